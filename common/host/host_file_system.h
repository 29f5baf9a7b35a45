// The host's own file calls behind the FileSystem interface. Interrupted calls are tried again,
// unless a termination signal came: then the call ends the run (Interrupted).
#pragma once

#include "file_system.h"

namespace ql {

class HostFileSystem : public FileSystem {
 public:
  int Open(const std::string& path, unsigned flags, unsigned permissions) override;
  long Read(int handle, void* buffer, std::size_t size) override;
  long Write(int handle, const void* buffer, std::size_t size) override;
  long ReadAt(int handle, void* buffer, std::size_t size, long long offset) override;
  int Truncate(int handle, long long length) override;
  int Sync(int handle) override;
  int Close(int handle) override;
  int StatOpen(int handle, FileInfo* info) override;
  int SetPermissions(int handle, unsigned permissions) override;
  int SetOwner(int handle, unsigned owner, unsigned group) override;
  int OpenUnnamed(const std::string& path, unsigned permissions) override;
  int LinkOpen(int handle, const std::string& path) override;
  int Lock(int handle, bool wait) override;
  int Stat(const std::string& path, FileInfo* info) override;
  int LinkStat(const std::string& path, FileInfo* info) override;
  int ListFolder(const std::string& path, std::vector<std::string>* names) override;
  int ReadLink(const std::string& path, std::string* target) override;
  int Rename(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  unsigned CurrentUser() override;
};

}  // namespace ql
