#include "host_path.h"

namespace ql {

std::string ParentFolder(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

std::string LastPart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string JoinPath(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  // Made in one block: every part of every path looked up is joined so.
  std::string joined;
  joined.reserve(folder.size() + 1 + name.size());
  joined += folder;
  if (joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

}  // namespace ql
