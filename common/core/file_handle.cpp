/*
 * Keeps one owner for each open handle: a move or a close leaves -1 behind, and Close does nothing
 * on -1, so the old owner's destructor closes nothing.
 */
#include "file_handle.h"

#include <utility>

namespace ql {

Circumstances About(const FileLabel& file, std::string_view action, int system_error,
                    std::string rule) {
  Circumstances about;
  if (!action.empty()) about.action = std::string(action) + " " + file.what;
  about.dos_path = file.dos_path;
  about.host_path = file.host_path;
  about.system_error = system_error;
  about.rule = std::move(rule);
  return about;
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fs_(other.fs_), handle_(std::exchange(other.handle_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fs_ = other.fs_;
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  Close();
}

int FileHandle::Close() {
  if (handle_ < 0) return 0;
  // The handle becomes -1 before the call, so a close that fails is not tried again by the
  // destructor.
  return fs_->Close(std::exchange(handle_, -1));
}

bool IsNamedBy(FileSystem& fs, int handle, const std::string& path) {
  FileInfo open;
  FileInfo named;
  // LinkStat does not follow symlinks, so a symlink at the path counts as another file.
  return fs.StatOpen(handle, &open) == 0 && fs.LinkStat(path, &named) == 0 &&
         open.device == named.device && open.number == named.number;
}

}  // namespace ql
