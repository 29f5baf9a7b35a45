// The file system as the programs see it: a small set of calls on host paths and handles, in
// our own terms, so that the host's calls, a file system in memory and one that fails on cue can
// stand in for each other. Each call returns what its POSIX namesake returns (-1 on failure)
// and sets errno the same way.
#pragma once

#include <string>
#include <vector>

namespace ql {

struct FileInfo {
  enum class Kind { kRegular, kDirectory, kSymlink, kOther };  // kOther: a FIFO, device, socket
  Kind kind = Kind::kRegular;
  long long size = 0;
  unsigned permissions = 0644;  // the permission bits of the mode
  unsigned owner = 0;           // the user that owns it
  unsigned group = 0;           // and its group
  unsigned links = 1;           // the names it has (hard links)
  // Which file it is: two names with the same device and file number are one file.
  unsigned long long device = 0;
  unsigned long long number = 0;
};

// How a file is opened; combine with |.
enum OpenFlag : unsigned {
  kOpenRead = 1u << 0,
  kOpenWrite = 1u << 1,
  kOpenCreate = 1u << 2,
  kOpenExclusive = 1u << 3,  // with kOpenCreate: fail when the name exists
  kOpenTruncate = 1u << 4,
  kOpenAppend = 1u << 5,
  kOpenNoFollow = 1u << 6,     // a symlink as the last component is refused (ELOOP)
  kOpenNonBlocking = 1u << 7,  // a FIFO or device does not hold the open
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // --- handles ---
  virtual int Open(const std::string& path, unsigned flags, unsigned permissions) = 0;
  virtual long Read(int handle, void* buffer, std::size_t size) = 0;
  virtual long Write(int handle, const void* buffer, std::size_t size) = 0;
  virtual long ReadAt(int handle, void* buffer, std::size_t size, long long offset) = 0;
  virtual int Truncate(int handle, long long length) = 0;
  virtual int Sync(int handle) = 0;
  virtual int Close(int handle) = 0;
  virtual int StatOpen(int handle, FileInfo* info) = 0;
  virtual int SetPermissions(int handle, unsigned permissions) = 0;
  virtual int SetOwner(int handle, unsigned owner, unsigned group) = 0;
  // An exclusive advisory lock, held until the handle is closed. With `wait`, a lock another
  // holds is waited for; without, the call fails at once (EWOULDBLOCK).
  virtual int Lock(int handle, bool wait) = 0;

  // A file with no name yet, open for reading and writing, in the folder of `path` (the file it
  // is meant for): nobody else can see it, and it is gone with its last handle unless it is
  // named. Fails with EOPNOTSUPP where the folder's file system cannot make one, or where it
  // could not be named later.
  virtual int OpenUnnamed(const std::string& path, unsigned permissions) = 0;
  // Gives an unnamed file its first name.
  virtual int LinkOpen(int handle, const std::string& path) = 0;

  // --- names ---
  virtual int Stat(const std::string& path, FileInfo* info) = 0;      // follows symlinks
  virtual int LinkStat(const std::string& path, FileInfo* info) = 0;  // does not
  virtual int ListFolder(const std::string& path, std::vector<std::string>* names) = 0;
  // Where a symlink points, as written in it.
  virtual int ReadLink(const std::string& path, std::string* target) = 0;
  virtual int Rename(const std::string& from, const std::string& to) = 0;
  virtual int Remove(const std::string& path) = 0;

  // The user the files are written for (the effective user id).
  virtual unsigned CurrentUser() = 0;
};

}  // namespace ql
