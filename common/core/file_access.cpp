#include "file_access.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include "host_path.h"

namespace ql {

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr long long kCtrlZWindow = 128;
// As many symlinks as the kernel follows on one path.
constexpr int kLongestSymlinkChain = 40;

// The folder above `folder`, a path with no symlink and no ".." but at its start ("/" is its
// own, as ParentFolder has it).
std::string Above(const std::string& folder) {
  const std::string last = LastPart(folder);
  if (folder == "." || last == "..") return folder == "." ? ".." : folder + "/..";
  return ParentFolder(folder);
}

// The parts of `path` after its first, in order.
void PushParts(std::string_view path, std::deque<std::string>* parts) {
  std::deque<std::string> ahead;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    if (end > at) ahead.emplace_back(path.substr(at, end - at));
    at = end + 1;
  }
  // A "/" at the end names a folder, as the host reads it: the part before it must be one.
  if (!ahead.empty() && path.back() == '/') ahead.emplace_back(".");
  parts->insert(parts->begin(), ahead.begin(), ahead.end());
}

// Where a failure of the opening arose, and the system's reason.
Circumstances At(const std::string& host_path, int system_error, std::string rule = {}) {
  return About({{}, {}, host_path}, {}, system_error, std::move(rule));
}

void RefuseOddFile(const FileInfo& info, const std::string& host) {
  // A folder, a FIFO, a device or a socket is no text file of the programs'.
  if (info.kind == FileInfo::Kind::kDirectory) {
    Fail(kPathFileAccessError, At(host, 0, "it is a folder"));
  }
  if (info.kind != FileInfo::Kind::kRegular) {
    Fail(kPathFileAccessError,
         At(host, 0, "it is no regular file but a FIFO, a device or a socket"));
  }
}

}  // namespace

std::string FileAccess::HostPath(std::string_view dos_name) const {
  return paths_.ToHost(dos_name);
}

std::string FileAccess::CheckedHost(std::string_view dos_name) const {
  if (dos_name.empty()) Fail(kBadFileNameOrNumber, At({}, 0, "the name is empty"));
  if (dos_name.find('\0') != std::string_view::npos) {
    Fail(kBadFileName, At({}, 0, "the name holds a NUL byte"));
  }
  return paths_.ToHost(dos_name);
}

std::string FileAccess::WriteTarget(std::string_view dos_name) {
  const std::string host = CheckedHost(dos_name);
  // Walked part by part, so that a symlink is judged wherever it stands: the folders walked so
  // far are real folders, and a link's target takes its place in what is left to walk.
  std::deque<std::string> rest;
  PushParts(host, &rest);
  std::string walked = !host.empty() && host[0] == '/' ? "/" : ".";
  int links = 0;
  while (!rest.empty()) {
    const std::string part = rest.front();
    rest.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      walked = Above(walked);
      continue;
    }
    const std::string path = JoinPath(walked, part);
    FileInfo info;
    if (fs_.LinkStat(path, &info) != 0) {
      const int error_number = errno;
      if (!IsMissing(error_number)) Fail(ErrorCodeForErrno(error_number), At(host, error_number));
      // Nothing of that name: the file is made, in the folder walked so far; a folder on the
      // way that is not there is a missing path.
      if (!rest.empty()) Fail(kPathNotFound, At(host, error_number));
      return path;
    }
    if (info.kind == FileInfo::Kind::kSymlink) {
      if (++links > kLongestSymlinkChain) Fail(kBadFileName, At(host, ELOOP));
      FileInfo folder;
      if (fs_.Stat(walked, &folder) != 0) Fail(ErrorCodeForErrno(errno), At(host, errno));
      if (info.owner != fs_.CurrentUser() && info.owner != folder.owner) {
        // The kernel's rule in shared folders: a link of a stranger is not followed.
        Fail(kPathFileAccessError,
             At(host, 0, path + " is a symlink of another user in a folder that is not theirs"));
      }
      std::string points_to;
      if (fs_.ReadLink(path, &points_to) != 0) Fail(ErrorCodeForErrno(errno), At(host, errno));
      if (!points_to.empty() && points_to[0] == '/') walked = "/";
      PushParts(points_to, &rest);
      continue;
    }
    if (rest.empty()) return path;  // a folder here is refused by the caller, as any odd file
    if (info.kind != FileInfo::Kind::kDirectory) {
      Fail(kPathNotFound, At(host, ENOTDIR, path + " is no folder"));
    }
    walked = path;
  }
  // The name ends in a folder: it is refused as a folder named as a file.
  return walked;
}

void FileAccess::RemoveLeftovers(const std::string& target) {
  RemoveLeftoversIn(ParentFolder(target), LastPart(target));
}

void FileAccess::RemoveLeftoversIn(const std::string& folder, const std::string& base) {
  std::vector<std::string> entries;
  if (fs_.ListFolder(folder, &entries) != 0) return;
  for (const std::string& entry : entries) {
    if (!IsNewVersionOf(entry, base)) continue;
    const std::string path = JoinPath(folder, entry);
    const FileHandle leftover(fs_, fs_.Open(path, kOpenRead | kOpenNoFollow | kOpenNonBlocking, 0));
    if (!leftover.IsOpen()) continue;
    // A run that is writing it holds its lock; a name that went to another file meanwhile is
    // another run's.
    if (fs_.Lock(leftover.get(), false) == 0 && IsNamedBy(fs_, leftover.get(), path)) {
      fs_.Remove(path);
    }
  }
}

void FileAccess::RemoveLeftoversOf(std::string_view dos_name) {
  try {
    RemoveLeftovers(WriteTarget(dos_name));
  } catch (const RunError&) {
    // A file that cannot be reached has no leftovers this run could remove.
  }
}

InputFile FileAccess::OpenForReading(std::string_view dos_name, std::string_view what) {
  try {
    return Open(dos_name, std::string(what));
  } catch (const RunError& error) {
    throw error.In(About({std::string(what), std::string(dos_name), {}}, "opening"));
  }
}

Replacement FileAccess::OpenForReplacing(std::string_view dos_name, std::string_view what) {
  try {
    return Replace(dos_name, std::string(what));
  } catch (const RunError& error) {
    throw error.In(About({std::string(what), std::string(dos_name), {}}, "opening"));
  }
}

void FileAccess::AppendLine(std::string_view dos_name, std::string_view text,
                            std::string_view what) {
  try {
    Append(dos_name, text, std::string(what));
  } catch (const RunError& error) {
    throw error.In(About({std::string(what), std::string(dos_name), {}}, "appending a line to"));
  }
}

InputFile FileAccess::Open(std::string_view dos_name, const std::string& what) {
  const std::string host = CheckedHost(dos_name);
  // Non-blocking, so that a FIFO named here does not hold the run before it is refused.
  FileHandle handle(fs_, fs_.Open(host, kOpenRead | kOpenNonBlocking, 0));
  if (!handle.IsOpen()) {
    const int error_number = errno;
    if (error_number == ENOENT) {
      // A missing file and a missing directory are told apart by the folder it should be in.
      FileInfo folder;
      if (fs_.Stat(ParentFolder(host), &folder) != 0) {
        Fail(IsMissing(errno) ? kPathNotFound : ErrorCodeForErrno(errno), At(host, errno));
      }
      Fail(folder.kind == FileInfo::Kind::kDirectory ? kFileNotFound : kPathNotFound,
           At(host, error_number));
    }
    Fail(ErrorCodeForErrno(error_number), At(host, error_number));
  }
  FileInfo info;
  if (fs_.StatOpen(handle.get(), &info) != 0) Fail(ErrorCodeOnOpenFile(errno), At(host, errno));
  RefuseOddFile(info, host);
  return InputFile(std::move(handle), {what, std::string(dos_name), host});
}

Replacement FileAccess::Replace(std::string_view dos_name, const std::string& what) {
  const std::string target = WriteTarget(dos_name);
  FileInfo info;
  const bool old_exists = fs_.LinkStat(target, &info) == 0;
  if (old_exists) {
    RefuseOddFile(info, target);
    // The old file must be one the host would let this run write, as a rename would replace it
    // whatever its permissions: a read-only file is still 75, one in use 70.
    const FileHandle probe(fs_, fs_.Open(target, kOpenWrite | kOpenNonBlocking | kOpenNoFollow, 0));
    if (!probe.IsOpen()) Fail(ErrorCodeForMaking(errno), At(target, errno));
  } else if (!IsMissing(errno)) {
    Fail(ErrorCodeForErrno(errno), At(target, errno));
  }
  RemoveLeftovers(target);
  Replacement replacement = Replacement::Begin(
      fs_, target, old_exists, {what, std::string(dos_name), target}, scratch_folder_);
  // What a killed run left in the scratch folder goes when a new version is made there too, and
  // only then: that folder is often a crowded /tmp, which every run would otherwise list.
  if (!replacement.MadeBeside()) RemoveLeftoversIn(scratch_folder_, LastPart(target));
  return replacement;
}

void FileAccess::Append(std::string_view dos_name, std::string_view text, const std::string& what) {
  const std::string target = WriteTarget(dos_name);
  FileHandle handle(fs_, fs_.Open(target,
                                  kOpenRead | kOpenWrite | kOpenCreate | kOpenAppend |
                                      kOpenNonBlocking | kOpenNoFollow,
                                  0666));
  if (!handle.IsOpen()) Fail(ErrorCodeForMaking(errno), At(target, errno));
  const int fd = handle.get();
  OutputFile file(std::move(handle), {what, std::string(dos_name), target});
  FileInfo info;
  if (fs_.StatOpen(fd, &info) != 0) Fail(ErrorCodeOnOpenFile(errno), At(target, errno));
  RefuseOddFile(info, target);
  // Another run that appends to the same menu waits here until this line is in.
  if (fs_.Lock(fd, true) != 0) Fail(ErrorCodeOnOpenFile(errno), At(target, errno));
  if (fs_.StatOpen(fd, &info) != 0) Fail(ErrorCodeOnOpenFile(errno), At(target, errno));
  long long end = info.size;
  if (end > 0) {
    // A ^Z in the last block ends the old data; the new line replaces it.
    const long long start = end > kCtrlZWindow ? end - kCtrlZWindow : 0;
    unsigned char tail[kCtrlZWindow];
    const long got = fs_.ReadAt(fd, tail, static_cast<std::size_t>(end - start), start);
    if (got < 0) Fail(ErrorCodeOnOpenFile(errno), At(target, errno));
    if (const void* z = std::memchr(tail, kCtrlZ, static_cast<std::size_t>(got))) {
      end = start + (static_cast<const unsigned char*>(z) - tail);
      if (fs_.Truncate(fd, end) != 0) Fail(ErrorCodeOnOpenFile(errno), At(target, errno));
    }
  }
  std::string line(text);
  line += "\r\n";
  file.Write(line);
  try {
    file.Flush();
  } catch (const RunError&) {
    fs_.Truncate(fd, end);  // no fragment of the line stays
    throw;
  }
  file.Close();
}

}  // namespace ql
