// A file open for writing: CP437 bytes and lines ending in CR LF, buffered and written out in
// whole blocks. Every failure is the run-time error of its kind.
#pragma once

#include <string>
#include <string_view>

#include "file_handle.h"

namespace ql {

// Writes every byte of `bytes` to the open `handle`, in as many writes as it takes: 0, or the
// errno of the write that failed (ENOSPC for one that took nothing).
int WriteEveryByte(FileSystem& fs, int handle, std::string_view bytes);

class OutputFile {
 public:
  OutputFile(FileHandle handle, FileLabel label = {});
  ~OutputFile();  // writes out and closes; a failure here can only be dropped
  OutputFile(OutputFile&&) = default;
  OutputFile& operator=(OutputFile&&) = default;

  void Write(std::string_view bytes);
  void WriteLine(std::string_view text);  // the text, then CR LF
  void Flush();
  // Writes out what is buffered and has the system put it on the disk.
  void Sync();
  void Close();  // writes out what is buffered, then closes; failures become run-time errors
  // Closes without writing out what is buffered, for a file that is being given up.
  void CloseUnwritten() noexcept;
  bool IsOpen() const { return handle_.IsOpen(); }
  int handle() const { return handle_.get(); }
  FileSystem& fs() const { return handle_.fs(); }
  const FileLabel& label() const { return label_; }

 private:
  void WriteOut(const char* data, std::size_t size);

  FileHandle handle_;
  FileLabel label_;
  std::string buffer_;
};

}  // namespace ql
