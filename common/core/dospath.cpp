#include "dospath.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include "cp437.h"
#include "error.h"
#include "host_path.h"

namespace ql {

namespace {

// Letters beyond ASCII as UTF-8; ASCII (and the control bytes no name has) as they are.
std::string Cp437NameInUtf8(std::string_view name) {
  std::string utf8;
  for (const char c : name) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      utf8 += Cp437Utf8(byte);
    }
  }
  return utf8;
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

char ToUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ToUpper(a[i]) != ToUpper(b[i])) return false;
  }
  return true;
}

// A lookup that failed on the way: the host path it failed at, and why.
Circumstances LookupFailure(const std::string& host_path, int error_number) {
  Circumstances where;
  where.host_path = host_path;
  where.system_error = error_number;
  return where;
}

}  // namespace

bool IsMissing(int error_number) {
  return error_number == ENOENT || error_number == ENOTDIR;
}

// `name` inside `dir`, spelled as itself when it exists, else as its one case-insensitive twin.
// Only a name or a folder that is not there means "no such name": any other failure of the
// lookup is the failure of its kind.
std::string DosPaths::JoinMatching(const std::string& dir, const std::string& name) const {
  std::string path = JoinPath(dir, name);
  if (name == "." || name == "..") return path;
  FileInfo info;
  if (fs_->LinkStat(path, &info) == 0) return path;
  if (!IsMissing(errno)) Fail(ErrorCodeForErrno(errno), LookupFailure(path, errno));
  std::vector<std::string> entries;
  const std::string folder = dir.empty() ? "." : dir;
  if (fs_->ListFolder(folder, &entries) != 0) {
    if (!IsMissing(errno)) {
      // The name it was to become, and the folder whose listing failed on the way.
      Circumstances where = LookupFailure(JoinPath(folder, name), errno);
      where.rule = "the folder " + folder + " could not be listed: " + std::strerror(errno);
      Fail(ErrorCodeForErrno(errno), where);
    }
    return path;
  }
  const std::string* found = nullptr;
  int matches = 0;
  for (const std::string& entry : entries) {
    if (SameIgnoringCase(entry, name)) {
      found = &entry;
      ++matches;
    }
  }
  return matches == 1 ? JoinPath(dir, *found) : path;
}

std::string UpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper)
    c = ToUpper(c);
  return upper;
}

DosPaths::DosPaths(FileSystem& fs, std::map<char, std::string> drive_roots, std::string base,
                   bool utf8_names)
    : fs_(&fs),
      drive_roots_(std::move(drive_roots)),
      base_(std::move(base)),
      utf8_names_(utf8_names) {}

std::string DosPaths::DriveRoot(char letter) const {
  const auto it = drive_roots_.find(ToUpper(letter));
  return it == drive_roots_.end() ? std::string("/") : it->second;
}

std::string DosPaths::ToHost(std::string_view dos_path) const {
  std::string host;
  std::string_view rest = dos_path;
  const bool has_drive = rest.size() >= 2 && rest[1] == ':' &&
                         ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z'));
  const bool on_a_drive = has_drive || (!rest.empty() && IsSeparator(rest.front()));
  if (has_drive) {
    host = DriveRoot(rest[0]);
    rest.remove_prefix(2);
  } else if (on_a_drive) {
    host = DriveRoot('C');
  } else {
    host = base_;
  }
  // On a drive ".." takes the last component away again, and DOS stops at the drive's root, so a
  // path cannot climb out of the folder that stands for the drive. Each component is joined to
  // what comes before with a "/" (none after a root that ends in one), and no name holds one.
  const std::size_t root = host.size();
  // Empty components (a doubled separator) are dropped, as the host does.
  while (!rest.empty()) {
    std::size_t end = 0;
    while (end < rest.size() && !IsSeparator(rest[end]))
      ++end;
    const std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty() || (on_a_drive && component == ".")) continue;
    if (on_a_drive && component == "..") {
      // At the root already, the last "/" is the root's own, if it has one.
      const std::size_t slash = host.rfind('/');
      host.resize(slash == std::string::npos || slash < root ? root : slash);
      continue;
    }
    const std::string name = utf8_names_ ? Cp437NameInUtf8(component) : std::string(component);
    host = JoinMatching(host, name);
  }
  return host;
}

}  // namespace ql
