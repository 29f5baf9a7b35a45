// Text files as the programs use them: opened by DOS name for reading, writing or appending,
// read by lines or by comma-separated items, written as CP437 lines ending in CR LF.
// Every host failure becomes the run-time error of its kind.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "dospath.h"
#include "file_system.h"

namespace ql {

// A file open for reading. Its data ends at the last byte or at the first ^Z.
class InputFile {
 public:
  InputFile(FileSystem& fs, int fd);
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

 private:
  bool Fill();

  FileSystem* fs_;
  int fd_;
  std::vector<unsigned char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool ended_ = false;  // end of file or ^Z seen
};

// A file open for writing or appending; output is buffered and written out in whole blocks.
class OutputFile {
 public:
  OutputFile(FileSystem& fs, int fd);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // writes out and closes; a failure here can only be dropped

  void Write(std::string_view bytes);
  void WriteLine(std::string_view text);  // the text, then CR LF
  void Flush();
  void Close();  // writes out what is buffered, then closes; failures become run-time errors
  bool IsOpen() const { return fd_ >= 0; }

 private:
  void WriteOut(const char* data, std::size_t size);
  void CloseQuietly() noexcept;

  FileSystem* fs_;
  int fd_;
  std::string buffer_;
};

// Opens files by DOS name; the failures carry their codes (empty name 52, missing file 53,
// missing directory 76, a directory named as a file 75, ...).
class FileAccess {
 public:
  FileAccess(FileSystem& fs, DosPaths paths) : fs_(fs), paths_(std::move(paths)) {}
  // Drive roots by upper-case letter; relative names resolve against `base`.
  FileAccess(FileSystem& fs, std::map<char, std::string> drive_roots, std::string base = ".")
      : fs_(fs), paths_(fs, std::move(drive_roots), std::move(base)) {}

  InputFile OpenForReading(std::string_view dos_name);
  OutputFile OpenForWriting(std::string_view dos_name);
  // New lines go after the existing ones, over a ^Z within the last 128 bytes; a missing file
  // is created.
  OutputFile OpenForAppending(std::string_view dos_name);

  FileSystem& fs() { return fs_; }
  const DosPaths& paths() const { return paths_; }
  std::string HostPath(std::string_view dos_name) const;

 private:
  int OpenHost(std::string_view dos_name, unsigned flags, bool for_reading);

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
