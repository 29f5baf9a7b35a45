/*
 * Turns the interface's calls into Linux system calls on plain descriptors, with failures reported
 * as -1 and the reason in errno. Opening, reading, writing and renaming pass through GoingOn,
 * which looks for a termination signal before the call, while most others go straight to
 * RetryInterrupted and look only after an interruption. A new file can be built unseen:
 * OpenUnnamed makes it without a name, Write fills it, and LinkOpen names it while the descriptor
 * is still open. The object holds no state, so the caller owns each descriptor until Close.
 */
#include "host_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "retry.h"

namespace ql {

namespace {

// Without kOpenWrite the result is read-only, even when kOpenRead is missing too. O_CLOEXEC is set
// on each open so that a program started by exec does not inherit the descriptor.
int HostFlags(unsigned flags) {
  int host = O_CLOEXEC;
  const bool read = (flags & kOpenRead) != 0;
  const bool write = (flags & kOpenWrite) != 0;
  host |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  if (flags & kOpenCreate) host |= O_CREAT;
  if (flags & kOpenExclusive) host |= O_EXCL;
  if (flags & kOpenTruncate) host |= O_TRUNC;
  if (flags & kOpenAppend) host |= O_APPEND;
  if (flags & kOpenNoFollow) host |= O_NOFOLLOW;
  if (flags & kOpenNonBlocking) host |= O_NONBLOCK;
  return host;
}

void Describe(const struct stat& host, FileInfo* info) {
  if (S_ISREG(host.st_mode)) {
    info->kind = FileInfo::Kind::kRegular;
  } else if (S_ISDIR(host.st_mode)) {
    info->kind = FileInfo::Kind::kDirectory;
  } else if (S_ISLNK(host.st_mode)) {
    info->kind = FileInfo::Kind::kSymlink;
  } else {
    info->kind = FileInfo::Kind::kOther;
  }
  info->size = static_cast<long long>(host.st_size);
  // The mask drops the file type and keeps the set-id and sticky bits: a mode of 0100644 becomes
  // 0644.
  info->permissions = static_cast<unsigned>(host.st_mode & 07777);
  info->owner = static_cast<unsigned>(host.st_uid);
  info->group = static_cast<unsigned>(host.st_gid);
  info->links = static_cast<unsigned>(host.st_nlink);
  info->device = static_cast<unsigned long long>(host.st_dev);
  info->number = static_cast<unsigned long long>(host.st_ino);
}

// "a/b" gives "a", "/b" gives "/" and a bare "b" gives ".", so the result is never empty and can
// be opened as a folder.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The name of an open descriptor that linkat can give a second name to without privilege.
std::string ProcName(int handle) {
  char name[40];
  std::snprintf(name, sizeof name, "/proc/self/fd/%d", handle);
  return name;
}

// An unnamed file can be named later through /proc, or by a user the kernel lets name it by its
// descriptor alone.
bool CanNameUnnamedFiles() {
  // Looked up once and kept for the life of the process.
  static const bool can = ::access("/proc/self/fd", F_OK) == 0 || ::geteuid() == 0;
  return can;
}

// A call by which the run goes on (opening, reading, writing, putting a file in place): a
// termination signal that came ends the run before it, whether it cut a call short or came
// between two, so that a run busy with a large file still ends promptly and changes no more.
template <typename Call>
auto GoingOn(Call call) {
  EndIfTerminating();
  return RetryInterrupted(call);
}

}  // namespace

int HostFileSystem::Open(const std::string& path, unsigned flags, unsigned permissions) {
  return GoingOn(
      [&] { return ::open(path.c_str(), HostFlags(flags), static_cast<mode_t>(permissions)); });
}

long HostFileSystem::Read(int handle, void* buffer, std::size_t size) {
  return GoingOn([&] { return ::read(handle, buffer, size); });
}

long HostFileSystem::Write(int handle, const void* buffer, std::size_t size) {
  return GoingOn([&] { return ::write(handle, buffer, size); });
}

// Leaves the descriptor's own position where it was, so it can be mixed with Read and Write.
long HostFileSystem::ReadAt(int handle, void* buffer, std::size_t size, long long offset) {
  return RetryInterrupted(
      [&] { return ::pread(handle, buffer, size, static_cast<off_t>(offset)); });
}

int HostFileSystem::Truncate(int handle, long long length) {
  return RetryInterrupted([&] { return ::ftruncate(handle, static_cast<off_t>(length)); });
}

int HostFileSystem::Sync(int handle) {
  return RetryInterrupted([&] { return ::fsync(handle); });
}

int HostFileSystem::Close(int handle) {
  // Never retried: after EINTR the descriptor is already gone on Linux.
  const int result = ::close(handle);
  // EINTR is reported as success because the descriptor is gone; other errors still reach the
  // caller.
  return result != 0 && errno == EINTR ? 0 : result;
}

int HostFileSystem::StatOpen(int handle, FileInfo* info) {
  struct stat host {};
  if (::fstat(handle, &host) != 0) return -1;
  Describe(host, info);
  return 0;
}

// The umask does not apply here, unlike to the permissions given to Open.
int HostFileSystem::SetPermissions(int handle, unsigned permissions) {
  return RetryInterrupted([&] { return ::fchmod(handle, static_cast<mode_t>(permissions)); });
}

int HostFileSystem::SetOwner(int handle, unsigned owner, unsigned group) {
  return RetryInterrupted(
      [&] { return ::fchown(handle, static_cast<uid_t>(owner), static_cast<gid_t>(group)); });
}

int HostFileSystem::OpenUnnamed(const std::string& path, unsigned permissions) {
  if (!CanNameUnnamedFiles()) {
    // The same error a file system without O_TMPFILE gives, so a caller can treat both cases
    // alike.
    errno = EOPNOTSUPP;
    return -1;
  }
  return GoingOn([&] {
    // Made in the folder of the final path because a link cannot cross file systems.
    return ::open(FolderOf(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC,
                  static_cast<mode_t>(permissions));
  });
}

// Fails with EEXIST when the path is already taken; it does not replace a file as Rename does.
int HostFileSystem::LinkOpen(int handle, const std::string& path) {
  const std::string proc = ProcName(handle);
  if (RetryInterrupted([&] {
        return ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
      }) == 0) {
    return 0;
  }
  // With /proc present, ENOENT concerns the target path and is final. Only when /proc is missing
  // is the link tried by the descriptor itself.
  if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0) return -1;
  return RetryInterrupted(
      [&] { return ::linkat(handle, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH); });
}

// The lock belongs to the open file, not the process, and goes when its last descriptor is closed.
// Without `wait`, a lock held elsewhere fails at once with EWOULDBLOCK.
int HostFileSystem::Lock(int handle, bool wait) {
  return RetryInterrupted([&] { return ::flock(handle, LOCK_EX | (wait ? 0 : LOCK_NB)); });
}

// Follows symbolic links, so the kind is that of the target; LinkStat describes the link itself.
int HostFileSystem::Stat(const std::string& path, FileInfo* info) {
  struct stat host {};
  if (RetryInterrupted([&] { return ::stat(path.c_str(), &host); }) != 0) return -1;
  Describe(host, info);
  return 0;
}

int HostFileSystem::LinkStat(const std::string& path, FileInfo* info) {
  struct stat host {};
  if (RetryInterrupted([&] { return ::lstat(path.c_str(), &host); }) != 0) return -1;
  Describe(host, info);
  return 0;
}

int HostFileSystem::ListFolder(const std::string& path, std::vector<std::string>* names) {
  DIR* opened = nullptr;
  if (RetryInterrupted([&] {
        opened = ::opendir(path.c_str());
        // RetryInterrupted tests for a negative result, so the null pointer is turned into -1.
        return opened == nullptr ? -1 : 0;
      }) != 0) {
    return -1;
  }
  const std::unique_ptr<DIR, int (*)(DIR*)> folder(opened, ::closedir);
  names->clear();
  // readdir returns null both at the end and on an error; only errno tells them apart, so it must
  // be zero beforehand. After a failure `names` may hold part of the list.
  errno = 0;
  while (const dirent* entry = ::readdir(folder.get())) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names->push_back(name);
  }
  return errno == 0 ? 0 : -1;
}

int HostFileSystem::ReadLink(const std::string& path, std::string* target) {
  char buffer[4096];
  const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
  if (length < 0) return -1;
  // readlink cuts a long target without saying so, so a full buffer counts as too long: 4095 bytes
  // is the longest target accepted.
  if (static_cast<std::size_t>(length) == sizeof buffer) {
    errno = ENAMETOOLONG;
    return -1;
  }
  target->assign(buffer, static_cast<std::size_t>(length));
  return 0;
}

int HostFileSystem::Rename(const std::string& from, const std::string& to) {
  return GoingOn([&] { return ::rename(from.c_str(), to.c_str()); });
}

int HostFileSystem::Remove(const std::string& path) {
  // A removal cleans up, on the way out too: it never ends the run.
  return RetryInterrupted([&] { return ::unlink(path.c_str()); }, AlwaysAgain);
}

unsigned HostFileSystem::CurrentUser() {
  return static_cast<unsigned>(::geteuid());
}

}  // namespace ql
