// Text files as the programs use them: opened by DOS name for reading, writing or appending,
// read by lines or by comma-separated items, written as CP437 lines ending in CR LF.
// Every host failure becomes the run-time error of its kind.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dospath.h"
#include "file_system.h"

namespace ql {

// Which file a failure is about, for the line that tells the user: what it is to the program
// ("the daily-limits file"), its DOS name and the host's file that stands for it.
struct FileLabel {
  std::string what = "the file";
  std::string dos_path;
  std::string host_path;
};

// A file open for reading. Its data ends at the last byte or at the first ^Z.
class InputFile {
 public:
  InputFile(FileSystem& fs, int fd, FileLabel label = {});
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // At least one byte before the end of data; reads nothing.
  bool DataLeft() { return Peek() >= 0; }
  // The next byte, or -1 at the end of data.
  int Peek() { return pos_ < len_ || Fill() ? buffer_[pos_] : -1; }
  // Takes the next byte, or -1 at the end of data.
  int Get() {
    const int c = Peek();
    if (c >= 0) ++pos_;
    return c;
  }
  // The bytes read ahead and not yet taken (empty only at the end of data), so that a reader
  // can scan a stretch at once; Skip takes that many of them.
  std::string_view Ahead() {
    if (pos_ == len_) Fill();
    return {reinterpret_cast<const char*>(buffer_.data()) + pos_, len_ - pos_};
  }
  void Skip(std::size_t count) { pos_ += count; }
  void Close();
  const FileLabel& label() const { return label_; }

 private:
  bool Fill();

  FileSystem* fs_;
  int fd_;
  FileLabel label_;
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;  // end of file or ^Z seen
};

// A file open for writing; output is buffered and written out in whole blocks.
class OutputFile {
 public:
  OutputFile(FileSystem& fs, int fd, FileLabel label = {});
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // writes out and closes; a failure here can only be dropped

  void Write(std::string_view bytes);
  void WriteLine(std::string_view text);  // the text, then CR LF
  void Flush();
  // Writes out what is buffered and has the system put it on the disk.
  void Sync();
  void Close();  // writes out what is buffered, then closes; failures become run-time errors
  // Closes without writing out what is buffered, for a file that is being given up.
  void CloseUnwritten() noexcept;
  bool IsOpen() const { return fd_ >= 0; }
  int handle() const { return fd_; }
  const FileLabel& label() const { return label_; }

 private:
  void WriteOut(const char* data, std::size_t size);
  void CloseQuietly() noexcept;

  FileSystem* fs_;
  int fd_;
  FileLabel label_;
  std::string buffer_;
};

// A file written whole under a name of its own beside the file it replaces, and put in that
// file's place by one rename once it is complete, so that every reader at every moment sees the
// old file whole or the new one whole. Until then the old file stays as it was. One that is
// neither put in place nor kept is removed when it goes.
class ReplacementFile {
 public:
  // `permissions` are the old file's, for the new one.
  ReplacementFile(FileSystem& fs, std::string target, std::string temporary, OutputFile out,
                  std::optional<unsigned> permissions);
  ReplacementFile(ReplacementFile&& other) noexcept;
  ReplacementFile& operator=(ReplacementFile&& other) noexcept;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();  // Discard

  OutputFile& out() { return out_; }
  // Writes out, syncs, gives the new file the old one's permissions, renames it over the old
  // one and closes it. A failure is the run-time error of its kind, and the new file is gone:
  // all or nothing.
  void PutInPlace();
  // The same, but what reached the new file takes the old one's place even where writing the
  // rest failed (a full disk keeps what fitted, as a file written in place would); the first
  // failure is reported after. Only a failed rename leaves the old file.
  void PutInPlaceAsWritten();
  // PutInPlaceAsWritten, for a way out where a failure has nowhere to go.
  void PutInPlaceAsWrittenQuietly() noexcept;
  // Closes the new file and removes it; the old one stays.
  void Discard() noexcept;
  bool IsOpen() const { return out_.IsOpen(); }
  const std::string& target() const { return target_; }

 private:
  // Gives the new file the old one's permissions and renames it over the old one.
  void TakeThePlace();

  FileSystem* fs_;
  std::string target_;
  std::string temporary_;
  OutputFile out_;
  std::optional<unsigned> permissions_;
};

// Opens files by DOS name; the failures carry their codes (empty name 52, missing file 53,
// missing directory 76, a directory named as a file 75, ...). Only regular files are read or
// written: a FIFO, a device or a socket is refused (75), and opening one does not wait. A symlink
// in place of a file that is written is followed only where it belongs to the running user or to
// the owner of its folder (the rule the kernel applies in shared folders); otherwise 75.
class FileAccess {
 public:
  FileAccess(FileSystem& fs, DosPaths paths) : fs_(fs), paths_(std::move(paths)) {}
  // Drive roots by upper-case letter; relative names resolve against `base`.
  FileAccess(FileSystem& fs, std::map<char, std::string> drive_roots, std::string base = ".")
      : fs_(fs), paths_(fs, std::move(drive_roots), std::move(base)) {}

  // `what` names the file in what a failure tells the user: "the daily-limits file".
  InputFile OpenForReading(std::string_view dos_name, std::string_view what = "the file");
  // The new version of a file, written whole and put in place by its owner. Opening checks the
  // file as the host would open it for writing (a read-only file 75, one in use 70, a missing
  // folder 76), and removes what a run that was killed left of its own new version.
  ReplacementFile OpenForReplacing(std::string_view dos_name, std::string_view what = "the file");
  // Appends one line (the text, then CR LF), under an exclusive lock held over the read of the
  // tail, the cut at a ^Z within the last 128 bytes and one write; a write that fails part-way is
  // cut back, so the file holds its old lines or those and the whole new one. A missing file is
  // created.
  void AppendLine(std::string_view dos_name, std::string_view text,
                  std::string_view what = "the file");

  FileSystem& fs() { return fs_; }
  const DosPaths& paths() const { return paths_; }
  std::string HostPath(std::string_view dos_name) const;

 private:
  std::string CheckedHost(std::string_view dos_name) const;
  // The host file a write of `dos_name` goes to, its symlinks followed by the rule above.
  std::string WriteTarget(std::string_view dos_name);
  InputFile Open(std::string_view dos_name, const std::string& what);
  ReplacementFile Replace(std::string_view dos_name, const std::string& what);
  void Append(std::string_view dos_name, std::string_view text, const std::string& what);
  void RemoveLeftovers(const std::string& target);

  FileSystem& fs_;
  DosPaths paths_;
};

// The line rules: a line runs up to CR (a LF right after it is taken too); a LF alone, and a CR
// right after such a LF, stay in the line; NULs are dropped. Past the end of data: error 62.
std::string ReadFileLine(InputFile& file);
// The same, keeping nothing of the line, so any length costs no memory.
void SkipFileLine(InputFile& file);
// The item rules: blanks skipped, a quoted item up to its closing quote, else up to a comma or
// CR with outer blanks (and leading tabs) removed. Past the end of data: error 62.
std::string ReadFileItem(InputFile& file);

}  // namespace ql
