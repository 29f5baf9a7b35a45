// The folders that stand for DOS drives, as the user names them in the environment.
#pragma once

#include <map>
#include <string>

namespace ql {

// The root of drive X for each QUOTALINE_DRIVE_X (A to Z) that is set and not empty, by
// upper-case letter; a drive not named here is the host's root.
std::map<char, std::string> DriveRootsFromEnvironment();

}  // namespace ql
