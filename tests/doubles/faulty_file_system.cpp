/*
 * Passes file calls on to the real file system unless the armed fault strikes them, and logs them
 * either way. Through carries the common path: Strikes counts the call and decides, then either
 * errno is set or the real call runs, and Note logs the outcome and returns it. Write and Close
 * take these steps themselves, because a struck write can go out in part and a struck close must
 * still free the handle. Calls on a handle carry no path, so Open and OpenUnnamed record it in
 * open_paths_ for the log and for faults on a named file, until Close drops it. Counting starts
 * with Arm.
 */
#include "faulty_file_system.h"

#include <algorithm>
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
    case FsCall::kSync:
      return "fsync";
    case FsCall::kClose:
      return "close";
    case FsCall::kStatOpen:
      return "fstat";
    case FsCall::kSetPermissions:
      return "fchmod";
    case FsCall::kSetOwner:
      return "fchown";
    case FsCall::kOpenUnnamed:
      return "open(O_TMPFILE)";
    case FsCall::kLinkOpen:
      return "linkat";
    case FsCall::kLock:
      return "flock";
    case FsCall::kStat:
      return "stat";
    case FsCall::kLinkStat:
      return "lstat";
    case FsCall::kListFolder:
      return "opendir";
    case FsCall::kReadLink:
      return "readlink";
    case FsCall::kRename:
      return "rename";
    case FsCall::kRemove:
      return "unlink";
  }
  // Reached only by a value outside the enum; with no default above, a compiler can warn when a
  // new kind lacks its case.
  return "?";
}

// Starts the count afresh, so `nth` is measured from here and not from the first call of the run.
// The log and the open handles are kept.
void FaultyFileSystem::Arm(const Fault& fault) {
  fault_ = fault;
  counted_ = 0;
  hit_ = false;
}

// The pointer leads into log_, so it holds only until the next logged call, which may move the
// vector's contents. Null when nothing was injected.
const FsEvent* FaultyFileSystem::FirstInjected() const {
  for (const FsEvent& event : log_) {
    if (event.injected) return &event;
  }
  return nullptr;
}

namespace {

// A host path of the file `name`, or of a new version of it that is being written beside it
// (".NAME.<8 hex digits>.new").
bool NamesFile(const std::string& path, const std::string& name) {
  // With no '/' in the path, npos + 1 wraps to 0 and the whole path is taken.
  const std::string last = path.substr(path.find_last_of('/') + 1);
  if (last == name) return true;
  const std::string prefix = "." + name + ".";
  // The 12 are eight digits and ".new": for "a.bas" the prefix ".a.bas." has 7 characters, so
  // ".a.bas.0123abcd.new" with its 19 fits. The digits themselves are not checked.
  return last.size() == prefix.size() + 12 && last.compare(0, prefix.size(), prefix) == 0 &&
         last.compare(last.size() - 4, 4, ".new") == 0;
}

}  // namespace

// The filters come before the count, so a call that fails one of them does not use up a turn. With
// nth 3 the third matching call is struck, and with `sticky` the fourth and later ones too. An nth
// of 0 without `sticky` strikes nothing and merely counts.
bool FaultyFileSystem::Strikes(FsCall call, const std::string& path, bool changes) {
  if (!fault_) return false;
  if (fault_->changes_only && !changes) return false;
  if (fault_->call && *fault_->call != call) return false;
  if (!fault_->file_name.empty() && !NamesFile(path, fault_->file_name)) return false;
  ++counted_;
  const bool strikes = counted_ == fault_->nth || (fault_->sticky && counted_ > fault_->nth);
  if (strikes) hit_ = true;
  if (strikes && fault_->instead) fault_->instead();
  // A call let through still sets hit_, but is logged with its real result and not as injected.
  return strikes && !fault_->then_go_through;
}

// Empty for a handle not opened through here, which no fault on a named file then matches.
std::string FaultyFileSystem::PathOf(int handle) const {
  const auto it = open_paths_.find(handle);
  return it == open_paths_.end() ? std::string() : it->second;
}

long FaultyFileSystem::Note(FsCall call, const std::string& path, std::size_t size, long result,
                            bool injected) {
  // Saved first, since growing the log may allocate and change errno.
  const int error_number = errno;
  log_.push_back(FsEvent{call, path, size, result, result < 0 ? error_number : 0, injected});
  errno = error_number;  // the caller reads it after we return
  return result;
}

// `real` runs only when the fault does not strike, so a struck call leaves the real file system
// untouched. `changes` says whether a fault with changes_only counts the call.
template <typename Real>
long FaultyFileSystem::Through(FsCall call, const std::string& path, std::size_t size, bool changes,
                               Real real) {
  if (Strikes(call, path, changes)) {
    errno = fault_->error_number;
    return Note(call, path, size, -1, true);
  }
  return Note(call, path, size, static_cast<long>(real()), false);
}

int FaultyFileSystem::Open(const std::string& path, unsigned flags, unsigned permissions) {
  const long handle = Through(FsCall::kOpen, path, 0, (flags & ql::kOpenWrite) != 0,
                              [&] { return real_.Open(path, flags, permissions); });
  if (handle >= 0) {
    open_paths_[static_cast<int>(handle)] = path;
    // Handle numbers are used again after a close; a new file must not inherit a failure meant for
    // an old one.
    fail_next_write_.erase(static_cast<int>(handle));
  }
  return static_cast<int>(handle);
}

long FaultyFileSystem::Read(int handle, void* buffer, std::size_t size) {
  return Through(FsCall::kRead, PathOf(handle), size, false,
                 [&] { return real_.Read(handle, buffer, size); });
}

long FaultyFileSystem::Write(int handle, const void* buffer, std::size_t size) {
  const std::string path = PathOf(handle);
  // Checked before Strikes, so the follow-up failure is not counted as another call.
  if (fail_next_write_[handle]) {
    // The disk filled up within the last write: every further write fails with the same error.
    errno = fault_->error_number;
    return Note(FsCall::kWrite, path, size, -1, true);
  }
  if (Strikes(FsCall::kWrite, path, true)) {
    if (fault_->takes_nothing) return Note(FsCall::kWrite, path, size, 0, true);
    // With written_first 100, a write of 4096 bytes puts out 100 and returns 100, and the next
    // write to the handle fails. A write of 100 bytes or fewer fails at once and puts out nothing.
    if (fault_->written_first > 0 && size > fault_->written_first) {
      fail_next_write_[handle] = true;
      return Note(FsCall::kWrite, path, size, real_.Write(handle, buffer, fault_->written_first),
                  true);
    }
    errno = fault_->error_number;
    return Note(FsCall::kWrite, path, size, -1, true);
  }
  return Note(FsCall::kWrite, path, size, real_.Write(handle, buffer, std::min(size, max_write_)),
              false);
}

long FaultyFileSystem::ReadAt(int handle, void* buffer, std::size_t size, long long offset) {
  return Through(FsCall::kReadAt, PathOf(handle), size, false,
                 [&] { return real_.ReadAt(handle, buffer, size, offset); });
}

int FaultyFileSystem::Truncate(int handle, long long length) {
  return static_cast<int>(Through(FsCall::kTruncate, PathOf(handle), 0, true,
                                  [&] { return real_.Truncate(handle, length); }));
}

int FaultyFileSystem::Sync(int handle) {
  return static_cast<int>(
      Through(FsCall::kSync, PathOf(handle), 0, true, [&] { return real_.Sync(handle); }));
}

int FaultyFileSystem::Close(int handle) {
  // Copied before the erase, as the log and the fault still need it. The handle is forgotten
  // before the outcome is known, so open_handles() falls even when the close fails.
  const std::string path = PathOf(handle);
  open_paths_.erase(handle);
  fail_next_write_.erase(handle);
  if (Strikes(FsCall::kClose, path, false)) {
    // As on Linux, the handle is gone even when close reports a failure.
    real_.Close(handle);
    // Set after the real close, which may change errno itself.
    errno = fault_->error_number;
    return static_cast<int>(Note(FsCall::kClose, path, 0, -1, true));
  }
  return static_cast<int>(Note(FsCall::kClose, path, 0, real_.Close(handle), false));
}

int FaultyFileSystem::StatOpen(int handle, ql::FileInfo* info) {
  return static_cast<int>(Through(FsCall::kStatOpen, PathOf(handle), 0, false,
                                  [&] { return real_.StatOpen(handle, info); }));
}

int FaultyFileSystem::SetPermissions(int handle, unsigned permissions) {
  return static_cast<int>(Through(FsCall::kSetPermissions, PathOf(handle), 0, true,
                                  [&] { return real_.SetPermissions(handle, permissions); }));
}

int FaultyFileSystem::SetOwner(int handle, unsigned owner, unsigned group) {
  return static_cast<int>(Through(FsCall::kSetOwner, PathOf(handle), 0, true,
                                  [&] { return real_.SetOwner(handle, owner, group); }));
}

int FaultyFileSystem::OpenUnnamed(const std::string& path, unsigned permissions) {
  // A refusal is a trait of the file system and not the fault, so it is neither counted nor logged
  // as injected.
  if (!unnamed_files_) {
    errno = EOPNOTSUPP;
    return static_cast<int>(Note(FsCall::kOpenUnnamed, path, 0, -1, false));
  }
  // An unnamed file counts as a file of the name it is meant for.
  const long handle = Through(FsCall::kOpenUnnamed, path, 0, true,
                              [&] { return real_.OpenUnnamed(path, permissions); });
  if (handle >= 0) {
    open_paths_[static_cast<int>(handle)] = path;
    fail_next_write_.erase(static_cast<int>(handle));
  }
  return static_cast<int>(handle);
}

// Goes by the name the file is given, not by the path its handle was opened with.
int FaultyFileSystem::LinkOpen(int handle, const std::string& path) {
  return static_cast<int>(
      Through(FsCall::kLinkOpen, path, 0, true, [&] { return real_.LinkOpen(handle, path); }));
}

int FaultyFileSystem::Lock(int handle, bool wait) {
  return static_cast<int>(
      Through(FsCall::kLock, PathOf(handle), 0, false, [&] { return real_.Lock(handle, wait); }));
}

int FaultyFileSystem::Stat(const std::string& path, ql::FileInfo* info) {
  return static_cast<int>(
      Through(FsCall::kStat, path, 0, false, [&] { return real_.Stat(path, info); }));
}

int FaultyFileSystem::LinkStat(const std::string& path, ql::FileInfo* info) {
  return static_cast<int>(
      Through(FsCall::kLinkStat, path, 0, false, [&] { return real_.LinkStat(path, info); }));
}

int FaultyFileSystem::ListFolder(const std::string& path, std::vector<std::string>* names) {
  return static_cast<int>(
      Through(FsCall::kListFolder, path, 0, false, [&] { return real_.ListFolder(path, names); }));
}

int FaultyFileSystem::ReadLink(const std::string& path, std::string* target) {
  return static_cast<int>(
      Through(FsCall::kReadLink, path, 0, false, [&] { return real_.ReadLink(path, target); }));
}

// Counted and logged under the target, so a fault on a file also strikes the rename that puts its
// new version in place.
int FaultyFileSystem::Rename(const std::string& from, const std::string& to) {
  return static_cast<int>(
      Through(FsCall::kRename, to, 0, true, [&] { return real_.Rename(from, to); }));
}

int FaultyFileSystem::Remove(const std::string& path) {
  return static_cast<int>(
      Through(FsCall::kRemove, path, 0, true, [&] { return real_.Remove(path); }));
}

}  // namespace qltest
