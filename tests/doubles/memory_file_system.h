// Files and folders held in memory, keyed by their whole normalised path, for the tests and
// harnesses that need no disk. Reads deliver at most a chosen number of bytes, so that every
// buffer boundary of the readers gets its turn.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "file_system.h"

namespace qltest {

class MemoryFileSystem : public ql::FileSystem {
 public:
  explicit MemoryFileSystem(std::size_t chunk = 65536);

  // A folder, with the folders it lies in.
  void AddFolder(const std::string& path);
  // The bytes of a file, created empty (with its folders) when missing.
  std::string& File(const std::string& path);
  bool Has(const std::string& path) const;
  // Every file that has a name, by its normalised path.
  std::vector<std::string> Paths() const;
  // Handles opened and not yet closed.
  std::size_t OpenHandles() const { return open_.size(); }
  // "a//b/./c" -> "a/b/c"; ".." goes up, never above the root; relative paths stay relative.
  static std::string Normalised(std::string_view path);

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
  unsigned CurrentUser() override { return kUser; }

  static constexpr unsigned kUser = 1000;

 private:
  struct Entry {
    std::string bytes;
    unsigned permissions = 0644;
    unsigned owner = kUser;
    unsigned group = kUser;
    unsigned long long number = 0;  // which file it is, for a test of identity
  };
  struct Handle {
    std::string path;  // empty for a folder
    std::size_t pos = 0;
    bool append = false;
    bool write = false;
  };
  static std::string ParentOf(const std::string& path);
  // `path` itself where it is in its normal form, as most are, else its normal form made in
  // `made`: looked up for every part of every path, with no copy of its own.
  static std::string_view NormalForm(const std::string& path, std::string& made);
  bool IsFolder(std::string_view path) const;
  Handle* Find(int handle);
  void Describe(const Entry& entry, ql::FileInfo* info) const;

  std::size_t chunk_;
  std::map<std::string, Entry, std::less<>> files_;
  // Files open with no name yet, by the key they go by until they are named.
  int next_unnamed_ = 0;
  unsigned long long next_number_ = 1;
  std::set<std::string, std::less<>> folders_;
  std::map<int, Handle> open_;
  int next_handle_ = 100;
};

}  // namespace qltest
