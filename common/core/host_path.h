// Host paths taken apart and put together, as strings: the parts every file rule needs.
#pragma once

#include <string>
#include <string_view>

namespace ql {

// The folder a path names its last part in: "." for a bare name, "/" for one at the root.
std::string ParentFolder(std::string_view path);
// The last part of a path.
std::string LastPart(std::string_view path);
// `name` in `folder` (a folder of "" is none, one ending in "/" needs no other).
std::string JoinPath(std::string_view folder, std::string_view name);

}  // namespace ql
