// A file system that passes every call to another (the host's, usually) and fails the one a
// test chooses: the Nth call, or the Nth call of one kind, or the Nth on a named file, with a
// chosen errno. It keeps a log of every call, so a test can tell what was done before the fault.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "file_system.h"

namespace qltest {

enum class FsCall {
  kOpen,
  kRead,
  kWrite,
  kReadAt,
  kTruncate,
  kSync,
  kClose,
  kStatOpen,
  kSetPermissions,
  kSetOwner,
  kOpenUnnamed,
  kLinkOpen,
  kLock,
  kStat,
  kLinkStat,
  kListFolder,
  kReadLink,
  kRename,
  kRemove,
};

const char* FsCallName(FsCall call);

struct FsEvent {
  FsCall call;
  std::string path;  // the host path, for handle calls the one it was opened with
  std::size_t size;  // bytes asked to read or write
  long result;       // what the call returned
  int error_number;  // errno when it failed
  bool injected;     // the failure was ours
};

struct Fault {
  int error_number = 5;        // EIO
  std::optional<FsCall> call;  // count only calls of this kind
  std::string file_name;       // count only calls on this file (or a new version of it)
  long nth = 1;                // the nth counted call fails
  bool sticky = false;         // and every counted call after it
  // A write that fails first puts this many bytes out, as a disk that fills up does; the
  // failure comes with the next write to the same handle.
  std::size_t written_first = 0;
  // Count only the calls that change a file: an open for writing, a write, a truncation, a
  // sync, a change of permissions or owner, the making or naming of a new file, a rename, a
  // removal.
  bool changes_only = false;
  // Called in place of the failure, when set: a test's way to stop the process right there.
  std::function<void()> instead;
  // With `instead`: the struck call then goes through as if nothing had happened, a test's way
  // to have something happen just before it (another run's step, say).
  bool then_go_through = false;
  // The struck write takes nothing and reports it (returns 0), as no error number says.
  bool takes_nothing = false;
};

class FaultyFileSystem : public ql::FileSystem {
 public:
  explicit FaultyFileSystem(ql::FileSystem& real) : real_(real) {}

  void Arm(const Fault& fault);
  // Writes put out at most `bytes` at a time, as a slow device may.
  void LimitWrites(std::size_t bytes) { max_write_ = bytes; }
  // As a file system that cannot make unnamed files.
  void RefuseUnnamedFiles() { unnamed_files_ = false; }
  bool hit() const { return hit_; }
  // Handles opened through this file system and not yet closed.
  std::size_t open_handles() const { return open_paths_.size(); }
  long counted() const { return counted_; }
  const std::vector<FsEvent>& log() const { return log_; }
  // The event of the first injected failure, if any.
  const FsEvent* FirstInjected() const;

  int Open(const std::string& path, unsigned flags, unsigned permissions) override;
  long Read(int handle, void* buffer, std::size_t size) override;
  long Write(int handle, const void* buffer, std::size_t size) override;
  long ReadAt(int handle, void* buffer, std::size_t size, long long offset) override;
  int Truncate(int handle, long long length) override;
  int Sync(int handle) override;
  int Close(int handle) override;
  int StatOpen(int handle, ql::FileInfo* info) override;
  int SetPermissions(int handle, unsigned permissions) override;
  int SetOwner(int handle, unsigned owner, unsigned group) override;
  int OpenUnnamed(const std::string& path, unsigned permissions) override;
  int LinkOpen(int handle, const std::string& path) override;
  int Lock(int handle, bool wait) override;
  int Stat(const std::string& path, ql::FileInfo* info) override;
  int LinkStat(const std::string& path, ql::FileInfo* info) override;
  int ListFolder(const std::string& path, std::vector<std::string>* names) override;
  int ReadLink(const std::string& path, std::string* target) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  unsigned CurrentUser() override { return real_.CurrentUser(); }

 private:
  // True when this call is the one to fail.
  bool Strikes(FsCall call, const std::string& path, bool changes);
  std::string PathOf(int handle) const;
  long Note(FsCall call, const std::string& path, std::size_t size, long result, bool injected);
  // The call on `path` through `real`, or the armed failure in its place.
  template <typename Real>
  long Through(FsCall call, const std::string& path, std::size_t size, bool changes, Real real);

  ql::FileSystem& real_;
  std::optional<Fault> fault_;
  long counted_ = 0;
  bool hit_ = false;
  std::map<int, std::string> open_paths_;
  std::map<int, bool> fail_next_write_;
  std::size_t max_write_ = static_cast<std::size_t>(-1);
  bool unnamed_files_ = true;
  std::vector<FsEvent> log_;
};

}  // namespace qltest
