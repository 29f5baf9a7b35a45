/*
 * Keeps a whole file system in memory and answers as the host would, with -1 and errno on failure.
 * Paths are brought to one normal form, which is the key into files_ and folders_. An open handle
 * holds such a key and a position rather than the file itself, so LinkOpen and Rename must also
 * change the key in the handles that are open. The key tells what a handle is for: empty means a
 * folder, a leading NUL a file not yet named, anything else a named file.
 */
#include "memory_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qltest {

namespace {

int Failing(int error_number) {
  errno = error_number;
  return -1;
}

// No empty, "." or ".." component and no trailing separator: the path is its own normal form.
// Most paths the programs build are, and every call of a run normalises its path.
bool AlreadyNormal(std::string_view path) {
  // False only means that the normal form must be built: "." and "../a" are refused here too,
  // though Normalised gives them back unchanged.
  if (path.empty()) return false;
  std::size_t at = path.front() == '/' ? 1 : 0;
  if (at == path.size()) return true;  // the root
  // The `<=` gives a trailing separator its own empty part: for "a/" the second round starts at 2,
  // the size, and finds it.
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

}  // namespace

// A chunk of 0 would make each read return 0, which callers take for the end of the file, so it is
// raised to 1. The two folders put in here are where AddFolder's climb ends.
MemoryFileSystem::MemoryFileSystem(std::size_t chunk) : chunk_(std::max<std::size_t>(chunk, 1)) {
  folders_.insert("/");
  folders_.insert(".");
}

// Works on the text alone: "a/./b//c" becomes "a/b/c", and an empty path becomes ".".
std::string MemoryFileSystem::Normalised(std::string_view path) {
  if (AlreadyNormal(path)) return std::string(path);
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    if (part == "..") {
      // A ".." takes back the part before it, unless that is itself a ".." that leads above the
      // start. So "a/../../b" becomes "../b", while "/a/../../b" becomes "/b", as nothing lies
      // above the root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.emplace_back("..");
      }
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    at = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out.empty() ? "." : out;
}

// Expects a normal path. The root and "." are their own parents.
std::string MemoryFileSystem::ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Spares Stat a new string when the path is normal already. The view leads into `path` or into
// `made`, so both must outlive it.
std::string_view MemoryFileSystem::NormalForm(const std::string& path, std::string& made) {
  if (AlreadyNormal(path)) return path;
  made = Normalised(path);
  return made;
}

bool MemoryFileSystem::IsFolder(std::string_view path) const {
  return folders_.find(path) != folders_.end();
}

void MemoryFileSystem::AddFolder(const std::string& path) {
  // Adds the missing parents from the bottom up: "/a/b" adds "/a/b", then "/a", and stops at "/".
  for (std::string folder = Normalised(path); !IsFolder(folder); folder = ParentOf(folder))
    folders_.insert(folder);
}

// Makes the file, empty, and its folders when they are not there yet, so a test can fill it by
// assigning to the result.
std::string& MemoryFileSystem::File(const std::string& path) {
  const std::string name = Normalised(path);
  AddFolder(ParentOf(name));
  return files_[name].bytes;
}

bool MemoryFileSystem::Has(const std::string& path) const {
  return files_.count(Normalised(path)) > 0;
}

std::vector<std::string> MemoryFileSystem::Paths() const {
  std::vector<std::string> paths;
  paths.reserve(files_.size());
  for (const auto& [name, entry] : files_) {
    // Leaves out the files that have no name yet.
    if (name[0] != '\0') paths.push_back(name);
  }
  return paths;
}

MemoryFileSystem::Handle* MemoryFileSystem::Find(int handle) {
  const auto it = open_.find(handle);
  return it == open_.end() ? nullptr : &it->second;
}

int MemoryFileSystem::Open(const std::string& path, unsigned flags, unsigned permissions) {
  const std::string name = Normalised(path);
  const bool write = (flags & ql::kOpenWrite) != 0;
  // A folder opens for reading only. Its handle has an empty path, which no file can have, since a
  // normal form is at least ".".
  if (IsFolder(name)) {
    if (write) return Failing(EISDIR);
    open_[next_handle_] = Handle{};
    return next_handle_++;
  }
  // A parent that is a file gives ENOTDIR, one that does not exist ENOENT.
  if (!IsFolder(ParentOf(name))) return Failing(files_.count(ParentOf(name)) ? ENOTDIR : ENOENT);
  const auto it = files_.find(name);
  if (it == files_.end()) {
    if ((flags & ql::kOpenCreate) == 0) return Failing(ENOENT);
    // Permissions count only when the file is made, and do not limit this open: a file made with
    // 0444 can still be written through the handle that made it.
    files_[name].permissions = permissions & 0777;
    files_[name].number = next_number_++;
  } else if ((flags & ql::kOpenCreate) && (flags & ql::kOpenExclusive)) {
    return Failing(EEXIST);
  } else if (write && (it->second.permissions & 0200) == 0) {
    return Failing(EACCES);
  }
  // Comes after the checks, so an open that fails leaves the bytes as they were.
  if (flags & ql::kOpenTruncate) files_[name].bytes.clear();
  open_[next_handle_] = Handle{name, 0, (flags & ql::kOpenAppend) != 0, write};
  return next_handle_++;
}

long MemoryFileSystem::Read(int handle, void* buffer, std::size_t size) {
  Handle* open = Find(handle);
  if (open == nullptr) return Failing(EBADF);
  if (open->path.empty()) return Failing(EISDIR);
  const std::string& bytes = files_[open->path].bytes;
  // The inner min keeps the subtraction from wrapping when the file was cut shorter than the
  // position. With a chunk of 3, a file of 8 bytes is read as 3, 3, 2 and then 0, however much is
  // asked for.
  const std::size_t n = std::min({size, chunk_, bytes.size() - std::min(open->pos, bytes.size())});
  std::memcpy(buffer, bytes.data() + open->pos, n);
  open->pos += n;
  return static_cast<long>(n);
}

long MemoryFileSystem::Write(int handle, const void* buffer, std::size_t size) {
  Handle* open = Find(handle);
  if (open == nullptr || !open->write) return Failing(EBADF);
  std::string& bytes = files_[open->path].bytes;
  // Looked up at each write, so an appending handle also lands after what other handles have
  // added.
  if (open->append) open->pos = bytes.size();
  // A position past the end leaves a gap of zero bytes: at 10 in a file of 4, writing 2 bytes
  // makes it 12 long. Writes are not limited by chunk_.
  if (bytes.size() < open->pos + size) bytes.resize(open->pos + size);
  bytes.replace(open->pos, size, static_cast<const char*>(buffer), size);
  open->pos += size;
  return static_cast<long>(size);
}

// Neither uses nor moves the handle's position, and is not limited by chunk_. An offset past the
// end reads 0 bytes.
long MemoryFileSystem::ReadAt(int handle, void* buffer, std::size_t size, long long offset) {
  Handle* open = Find(handle);
  if (open == nullptr) return Failing(EBADF);
  const std::string& bytes = files_[open->path].bytes;
  const std::size_t at = std::min(static_cast<std::size_t>(offset), bytes.size());
  const std::size_t n = std::min(size, bytes.size() - at);
  std::memcpy(buffer, bytes.data() + at, n);
  return static_cast<long>(n);
}

int MemoryFileSystem::Truncate(int handle, long long length) {
  Handle* open = Find(handle);
  if (open == nullptr || !open->write) return Failing(EBADF);
  // A greater length fills up with zero bytes. Positions of open handles stay where they are.
  files_[open->path].bytes.resize(static_cast<std::size_t>(length));
  return 0;
}

int MemoryFileSystem::Sync(int handle) {
  return Find(handle) == nullptr ? Failing(EBADF) : 0;
}

int MemoryFileSystem::Close(int handle) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return Failing(EBADF);
  // A copy, since the erase destroys the handle's own.
  const std::string key = it->second.path;
  open_.erase(it);
  // An unnamed file is gone with its last handle.
  const bool still_open = std::any_of(open_.begin(), open_.end(),
                                      [&](const auto& entry) { return entry.second.path == key; });
  // A file that LinkOpen has named no longer has the NUL key and stays.
  if (!key.empty() && key[0] == '\0' && !still_open) files_.erase(key);
  return 0;
}

void MemoryFileSystem::Describe(const Entry& entry, ql::FileInfo* info) const {
  *info = {};
  info->size = static_cast<long long>(entry.bytes.size());
  info->permissions = entry.permissions;
  info->owner = entry.owner;
  info->group = entry.group;
  info->number = entry.number;
}

int MemoryFileSystem::StatOpen(int handle, ql::FileInfo* info) {
  Handle* open = Find(handle);
  if (open == nullptr) return Failing(EBADF);
  if (open->path.empty()) {
    *info = {};
    info->owner = kUser;
    info->kind = ql::FileInfo::Kind::kDirectory;
    return 0;
  }
  Describe(files_[open->path], info);
  return 0;
}

int MemoryFileSystem::SetPermissions(int handle, unsigned permissions) {
  Handle* open = Find(handle);
  if (open == nullptr || open->path.empty()) return Failing(EBADF);
  // Handles already open for writing stay so, because the right to write is checked in Open.
  files_[open->path].permissions = permissions & 0777;
  return 0;
}

int MemoryFileSystem::SetOwner(int handle, unsigned owner, unsigned group) {
  Handle* open = Find(handle);
  if (open == nullptr || open->path.empty()) return Failing(EBADF);
  // As for a user that is not root: a file cannot be given away.
  if (owner != kUser) return Failing(EPERM);
  files_[open->path].owner = owner;
  files_[open->path].group = group;
  return 0;
}

int MemoryFileSystem::OpenUnnamed(const std::string& path, unsigned permissions) {
  // Only the folder of `path` matters here; the name is given later by LinkOpen.
  const std::string folder = ParentOf(Normalised(path));
  if (!IsFolder(folder)) return Failing(files_.count(folder) ? ENOTDIR : ENOENT);
  // Kept under a key no path can have, so no listing or lookup finds it until it is named.
  const std::string key = std::string(1, '\0') + std::to_string(next_unnamed_++);
  files_[key].permissions = permissions & 0777;
  files_[key].number = next_number_++;
  open_[next_handle_] = Handle{key, 0, false, true};
  return next_handle_++;
}

int MemoryFileSystem::LinkOpen(int handle, const std::string& path) {
  Handle* open = Find(handle);
  // Only a file still without a name can be linked, so a second link through the same handle
  // fails.
  if (open == nullptr || open->path.empty() || open->path[0] != '\0') return Failing(EBADF);
  const std::string name = Normalised(path);
  // A link never replaces what is there; Rename does that.
  if (files_.count(name) || IsFolder(name)) return Failing(EEXIST);
  if (!IsFolder(ParentOf(name))) return Failing(ENOENT);
  // A copy, because the loop below changes open->path, which is one of the paths it compares.
  const std::string key = open->path;
  files_[name] = std::move(files_[key]);
  files_.erase(key);
  for (auto& [other, entry] : open_) {
    if (entry.path == key) entry.path = name;
  }
  return 0;
}

// There is no other process to hold a lock, so an open handle gets it at once and the wait does
// not matter.
int MemoryFileSystem::Lock(int handle, bool) {
  return Find(handle) == nullptr ? Failing(EBADF) : 0;
}

int MemoryFileSystem::Stat(const std::string& path, ql::FileInfo* info) {
  std::string made;
  const std::string_view name = NormalForm(path, made);
  if (IsFolder(name)) {
    *info = {};
    info->owner = kUser;
    info->kind = ql::FileInfo::Kind::kDirectory;
    info->permissions = 0755;
    return 0;
  }
  const auto it = files_.find(name);
  if (it == files_.end()) return Failing(ENOENT);
  Describe(it->second, info);
  return 0;
}

int MemoryFileSystem::LinkStat(const std::string& path, ql::FileInfo* info) {
  return Stat(path, info);  // no symlinks here
}

int MemoryFileSystem::ListFolder(const std::string& path, std::vector<std::string>* names) {
  const std::string folder = Normalised(path);
  // Checked before the clear, so a failed listing leaves `names` alone.
  if (!IsFolder(folder)) return Failing(files_.count(folder) ? ENOTDIR : ENOENT);
  names->clear();
  names->reserve(files_.size() + folders_.size());  // a listing for every path looked up
  // What comes before a child's name: "/" in the root, nothing in ".", else the folder and "/".
  const std::string prefix = folder == "/" ? "/" : folder == "." ? "" : folder + "/";
  auto add_child = [&](const std::string& entry) {
    // Compared in place, with no parent made for each entry: the programs list a folder for
    // every part of every path they look up.
    const std::string_view child(entry);
    if (child.empty() || child[0] == '\0' || child.size() <= prefix.size() ||
        child.substr(0, prefix.size()) != prefix || child == folder) {
      return;
    }
    const std::string_view name = child.substr(prefix.size());
    // A further '/' means a deeper entry: in "/a", "/a/b" is listed as "b" and "/a/b/c" is not. It
    // also keeps absolute paths out of ".", whose prefix is empty.
    if (name.find('/') == std::string_view::npos) names->emplace_back(name);
  };
  for (const auto& [name, entry] : files_)
    add_child(name);
  for (const std::string& name : folders_)
    add_child(name);
  return 0;
}

int MemoryFileSystem::ReadLink(const std::string&, std::string*) {
  return Failing(EINVAL);  // no symlinks here
}

int MemoryFileSystem::Rename(const std::string& from, const std::string& to) {
  const std::string source = Normalised(from);
  const std::string target = Normalised(to);
  // Only files are looked up, so renaming a folder gives ENOENT.
  const auto it = files_.find(source);
  if (it == files_.end()) return Failing(ENOENT);
  if (IsFolder(target)) return Failing(EISDIR);
  if (!IsFolder(ParentOf(target))) return Failing(ENOENT);
  // Taken out before the old key goes and the new one is set, so a rename of a file to its own
  // name keeps it. An existing target is replaced.
  Entry moved = std::move(it->second);
  files_.erase(it);
  files_[target] = std::move(moved);
  for (auto& [handle, open] : open_) {
    if (open.path == source) open.path = target;
  }
  return 0;
}

int MemoryFileSystem::Remove(const std::string& path) {
  return files_.erase(Normalised(path)) == 1 ? 0 : Failing(ENOENT);
}

}  // namespace qltest
