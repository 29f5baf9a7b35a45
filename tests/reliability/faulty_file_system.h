// A file system that passes every call to the host and fails the one a test chooses: the Nth
// call, or the Nth call of one kind, or the Nth on a named file, with a chosen errno. It keeps a
// log of every call, so a test can tell what was written before the fault.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "textfile.h"

namespace qltest {

enum class FsCall { kOpen, kRead, kWrite, kReadAt, kTruncate, kClose, kStat, kStatOpen };

const char* FsCallName(FsCall call);

struct FsEvent {
  FsCall call;
  std::string path;  // the host path, for descriptor calls the one it was opened with
  std::size_t size;  // bytes asked to read or write
  long result;       // what the call returned
  int error_number;  // errno when it failed
  bool injected;     // the failure was ours
};

struct Fault {
  int error_number = 5;        // EIO
  std::optional<FsCall> call;  // count only calls of this kind
  std::string file_name;       // count only calls on a host path ending in "/" + this name
  long nth = 1;                // the nth counted call fails
  bool sticky = false;         // and every counted call after it
  // A write that fails first puts this many bytes out, as a disk that fills up does; the
  // failure comes with the next write to the same descriptor.
  std::size_t written_first = 0;
};

class FaultyFileSystem : public ql::FileSystem {
 public:
  explicit FaultyFileSystem(ql::FileSystem& real = ql::HostFileSystem()) : real_(real) {}

  void Arm(const Fault& fault);
  bool hit() const { return hit_; }
  long counted() const { return counted_; }
  const std::vector<FsEvent>& log() const { return log_; }
  // The event of the first injected failure, if any.
  const FsEvent* FirstInjected() const;

  int Open(const std::string& path, int flags, mode_t mode) override;
  ssize_t Read(int fd, void* buffer, std::size_t size) override;
  ssize_t Write(int fd, const void* buffer, std::size_t size) override;
  ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override;
  int Truncate(int fd, off_t length) override;
  int Close(int fd) override;
  int Stat(const std::string& path, struct stat* info) override;
  int StatOpen(int fd, struct stat* info) override;

 private:
  // True when this call is the one to fail.
  bool Strikes(FsCall call, const std::string& path);
  std::string PathOf(int fd) const;
  long Note(FsCall call, const std::string& path, std::size_t size, long result, bool injected);

  ql::FileSystem& real_;
  std::optional<Fault> fault_;
  long counted_ = 0;
  bool hit_ = false;
  std::map<int, std::string> open_paths_;
  std::map<int, bool> fail_next_write_;
  std::vector<FsEvent> log_;
};

}  // namespace qltest
