// Files held in memory for the harnesses that need no disk: named by their last path component
// (matched without regard to case), read back in chunks of a chosen size so that every buffer
// boundary of the readers gets its turn.
#pragma once

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "dospath.h"
#include "textfile.h"

namespace qlfuzz {

class MemoryFileSystem : public ql::FileSystem {
 public:
  explicit MemoryFileSystem(std::size_t chunk = 65536) : chunk_(std::max<std::size_t>(chunk, 1)) {}

  std::string& File(const std::string& name) { return files_[ql::UpperCase(name)]; }
  bool Has(const std::string& name) const { return files_.count(ql::UpperCase(name)) > 0; }

  int Open(const std::string& path, int flags, mode_t) override {
    const std::string name = ql::UpperCase(path.substr(path.find_last_of('/') + 1));
    if (!files_.count(name)) {
      if (!(flags & O_CREAT)) {
        errno = ENOENT;
        return -1;
      }
      files_[name];
    }
    if (flags & O_TRUNC) files_[name].clear();
    const int fd = next_fd_++;
    open_[fd] = Handle{name, 0};
    return fd;
  }
  ssize_t Read(int fd, void* buffer, std::size_t size) override {
    Handle& handle = open_.at(fd);
    const std::string& bytes = files_[handle.name];
    const std::size_t n =
        std::min({size, chunk_, bytes.size() - std::min(handle.pos, bytes.size())});
    std::memcpy(buffer, bytes.data() + handle.pos, n);
    handle.pos += n;
    return static_cast<ssize_t>(n);
  }
  ssize_t Write(int fd, const void* buffer, std::size_t size) override {
    files_[open_.at(fd).name].append(static_cast<const char*>(buffer), size);  // appends only
    return static_cast<ssize_t>(size);
  }
  ssize_t ReadAt(int fd, void* buffer, std::size_t size, off_t offset) override {
    const std::string& bytes = files_[open_.at(fd).name];
    const std::size_t at = std::min(static_cast<std::size_t>(offset), bytes.size());
    const std::size_t n = std::min(size, bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, n);
    return static_cast<ssize_t>(n);
  }
  int Truncate(int fd, off_t length) override {
    files_[open_.at(fd).name].resize(static_cast<std::size_t>(length));
    return 0;
  }
  int Close(int fd) override { return open_.erase(fd) == 1 ? 0 : (errno = EBADF, -1); }
  int Stat(const std::string&, struct stat* info) override {
    *info = {};
    info->st_mode = S_IFDIR;
    return 0;
  }
  int StatOpen(int fd, struct stat* info) override {
    *info = {};
    info->st_mode = S_IFREG;
    info->st_size = static_cast<off_t>(files_[open_.at(fd).name].size());
    return 0;
  }

 private:
  struct Handle {
    std::string name;
    std::size_t pos;
  };
  std::size_t chunk_;
  std::map<std::string, std::string> files_;
  std::map<int, Handle> open_;
  int next_fd_ = 100;
};

// The parts of a fuzz input: split at each "\n@@\n"; missing parts are empty.
inline std::string Part(std::string_view data, int index) {
  constexpr std::string_view kMark = "\n@@\n";
  for (int i = 0; i < index; ++i) {
    const std::size_t at = data.find(kMark);
    if (at == std::string_view::npos) return {};
    data.remove_prefix(at + kMark.size());
  }
  return std::string(data.substr(0, data.find(kMark)));
}

}  // namespace qlfuzz
