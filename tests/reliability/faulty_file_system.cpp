/*
 * Stands between the program and another file system, and makes chosen calls fail with a chosen
 * errno. Each operation first asks Strikes whether the armed fault applies. If it does, the
 * operation sets errno and returns -1, mostly without reaching the real file system; otherwise it
 * forwards the call. Both ways end in Note, which logs the outcome and hands the result back.
 * Descriptor calls carry no path, so Open records one per descriptor for the later matching and
 * logging.
 */
#include "faulty_file_system.h"

#include <cerrno>

namespace qltest {

const char* FsCallName(FsCall call) {
  switch (call) {
    case FsCall::kOpen:
      return "open";
    case FsCall::kRead:
      return "read";
    case FsCall::kWrite:
      return "write";
    case FsCall::kReadAt:
      return "pread";
    case FsCall::kTruncate:
      return "ftruncate";
    case FsCall::kClose:
      return "close";
    case FsCall::kStat:
      return "stat";
    case FsCall::kStatOpen:
      return "fstat";
  }
  return "?";
}

// Restarts the count and the hit flag, but the log keeps its earlier events, so FirstInjected may
// still find one from a previous fault.
void FaultyFileSystem::Arm(const Fault& fault) {
  fault_ = fault;
  counted_ = 0;
  hit_ = false;
}

// The pointer goes into the log vector, so a later call that appends an event can invalidate it.
const FsEvent* FaultyFileSystem::FirstInjected() const {
  for (const FsEvent& event : log_) {
    if (event.injected) return &event;
  }
  return nullptr;
}

// Only calls that pass both filters are counted. With nth = 2, the second match fails and the
// third passes, unless sticky is set, when the third fails too.
bool FaultyFileSystem::Strikes(FsCall call, const std::string& path) {
  if (!fault_) return false;
  if (fault_->call && *fault_->call != call) return false;
  if (!fault_->file_name.empty()) {
    const std::string tail = "/" + fault_->file_name;
    // The size test comes first because the unsigned subtraction would wrap on a shorter path. The
    // slash in the tail makes "A.DAT" match "/b/A.DAT" but not "/b/XA.DAT".
    if (path.size() < tail.size() ||
        path.compare(path.size() - tail.size(), tail.size(), tail) != 0) {
      return false;
    }
  }
  ++counted_;
  const bool strikes = counted_ == fault_->nth || (fault_->sticky && counted_ > fault_->nth);
  if (strikes) hit_ = true;
  return strikes;
}

// An unknown descriptor gives an empty path, which no file name filter matches, though a fault
// without one still counts the call.
std::string FaultyFileSystem::PathOf(int fd) const {
  const auto it = open_paths_.find(fd);
  return it == open_paths_.end() ? std::string() : it->second;
}

long FaultyFileSystem::Note(FsCall call, const std::string& path, std::size_t size, long result,
                            bool injected) {
  // Saved before the push_back, whose allocation may change errno.
  const int error_number = errno;
  log_.push_back(FsEvent{call, path, size, result, result < 0 ? error_number : 0, injected});
  errno = error_number;  // the caller reads it after we return
  return result;
}

int FaultyFileSystem::Open(const std::string& path, int flags, mode_t mode) {
  if (Strikes(FsCall::kOpen, path)) {
    errno = fault_->error_number;
    return static_cast<int>(Note(FsCall::kOpen, path, 0, -1, true));
  }
  const int fd = real_.Open(path, flags, mode);
  if (fd >= 0) {
    open_paths_[fd] = path;
    // The host reuses descriptor numbers, so a failure left pending for an earlier file must not
    // hit this one.
    fail_next_write_.erase(fd);
  }
  return static_cast<int>(Note(FsCall::kOpen, path, 0, fd, false));
}

ssize_t FaultyFileSystem::Read(int fd, void* buffer, std::size_t size) {
  const std::string path = PathOf(fd);
  if (Strikes(FsCall::kRead, path)) {
    errno = fault_->error_number;
    return Note(FsCall::kRead, path, size, -1, true);
  }
  return Note(FsCall::kRead, path, size, real_.Read(fd, buffer, size), false);
}

ssize_t FaultyFileSystem::Write(int fd, const void* buffer, std::size_t size) {
  const std::string path = PathOf(fd);
  if (fail_next_write_[fd]) {
    // The disk filled up within the last write: every further write fails with the same error.
    errno = fault_->error_number;
    return Note(FsCall::kWrite, path, size, -1, true);
  }
  if (Strikes(FsCall::kWrite, path)) {
    // With written_first = 4, a write of 10 bytes puts out 4 and returns the real short count,
    // logged as injected; the next write on this descriptor fails above without being counted. A
    // write of 4 bytes or fewer fails at once.
    if (fault_->written_first > 0 && size > fault_->written_first) {
      fail_next_write_[fd] = true;
      return Note(FsCall::kWrite, path, size, real_.Write(fd, buffer, fault_->written_first), true);
    }
    errno = fault_->error_number;
    return Note(FsCall::kWrite, path, size, -1, true);
  }
  return Note(FsCall::kWrite, path, size, real_.Write(fd, buffer, size), false);
}

ssize_t FaultyFileSystem::ReadAt(int fd, void* buffer, std::size_t size, off_t offset) {
  const std::string path = PathOf(fd);
  if (Strikes(FsCall::kReadAt, path)) {
    errno = fault_->error_number;
    return Note(FsCall::kReadAt, path, size, -1, true);
  }
  return Note(FsCall::kReadAt, path, size, real_.ReadAt(fd, buffer, size, offset), false);
}

int FaultyFileSystem::Truncate(int fd, off_t length) {
  const std::string path = PathOf(fd);
  if (Strikes(FsCall::kTruncate, path)) {
    errno = fault_->error_number;
    return static_cast<int>(Note(FsCall::kTruncate, path, 0, -1, true));
  }
  return static_cast<int>(Note(FsCall::kTruncate, path, 0, real_.Truncate(fd, length), false));
}

int FaultyFileSystem::Close(int fd) {
  const std::string path = PathOf(fd);
  // The path was copied above, so matching and logging still work once the entry is gone.
  open_paths_.erase(fd);
  fail_next_write_.erase(fd);
  if (Strikes(FsCall::kClose, path)) {
    // As on Linux, the descriptor is gone even when close reports a failure.
    real_.Close(fd);
    errno = fault_->error_number;
    return static_cast<int>(Note(FsCall::kClose, path, 0, -1, true));
  }
  return static_cast<int>(Note(FsCall::kClose, path, 0, real_.Close(fd), false));
}

int FaultyFileSystem::Stat(const std::string& path, struct stat* info) {
  if (Strikes(FsCall::kStat, path)) {
    errno = fault_->error_number;
    return static_cast<int>(Note(FsCall::kStat, path, 0, -1, true));
  }
  return static_cast<int>(Note(FsCall::kStat, path, 0, real_.Stat(path, info), false));
}

int FaultyFileSystem::StatOpen(int fd, struct stat* info) {
  const std::string path = PathOf(fd);
  if (Strikes(FsCall::kStatOpen, path)) {
    errno = fault_->error_number;
    return static_cast<int>(Note(FsCall::kStatOpen, path, 0, -1, true));
  }
  return static_cast<int>(Note(FsCall::kStatOpen, path, 0, real_.StatOpen(fd, info), false));
}

}  // namespace qltest
