// An open handle of the file system, owned: closed when it goes. Every file the programs hold
// open stands on one, so that no file class needs a move of its own.
#pragma once

#include <string>

#include "error.h"
#include "file_system.h"

namespace ql {

// Which file a failure is about, for the line that tells the user: what it is to the program
// ("the daily-limits file"), its DOS name and the host's file that stands for it.
struct FileLabel {
  std::string what = "the file";
  std::string dos_path;
  std::string host_path;
};

// What a failure on `file` was doing ("reading" the daily-limits file), and why: the system's
// error, or the rule that was broken. A label may hold the host path alone, for a caller to add
// the rest (RunError::In).
Circumstances About(const FileLabel& file, std::string_view action = {}, int system_error = 0,
                    std::string rule = {});

class FileHandle {
 public:
  FileHandle() = default;
  // Takes `handle` (a failed open's -1 too, which owns nothing).
  FileHandle(FileSystem& fs, int handle) : fs_(&fs), handle_(handle) {}
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();  // closes; nothing is left to tell of a failure there

  bool IsOpen() const { return handle_ >= 0; }
  int get() const { return handle_; }
  FileSystem& fs() const { return *fs_; }
  // Closes; returns what the close returned (0, or -1 with errno). The handle is gone either way.
  int Close();

 private:
  FileSystem* fs_ = nullptr;
  int handle_ = -1;
};

// Whether the open `handle` is the file `path` names now (same device, same file number).
bool IsNamedBy(FileSystem& fs, int handle, const std::string& path);

}  // namespace ql
