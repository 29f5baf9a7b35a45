// DOS paths on the host: "\" and "/" separate, "X:" is the folder given as drive X's root (the
// host reads them from QUOTALINE_DRIVE_X) or "/", a leading separator means drive C, and names
// match without regard to case.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "file_system.h"

namespace ql {

class DosPaths {
 public:
  // Drive roots by upper-case letter; relative names resolve against `base`. Names are looked
  // up in `fs`; with `utf8_names` a name's code-page-437 letters beyond ASCII are matched and
  // made in UTF-8, as emulators show DOS names on a UTF-8 disk.
  explicit DosPaths(FileSystem& fs, std::map<char, std::string> drive_roots = {},
                    std::string base = ".", bool utf8_names = false);

  // The host path for a DOS path. Each component is matched without regard to case (an exact match
  // wins, else a unique case-insensitive one); a component that matches nothing keeps its spelling,
  // so a file that is created gets the name as given. ".." goes up, but never above the root of a
  // drive. A lookup that fails for another reason than a missing name is the run-time error of
  // its kind.
  std::string ToHost(std::string_view dos_path) const;

  const std::string& base() const { return base_; }
  FileSystem& fs() const { return *fs_; }

 private:
  std::string DriveRoot(char letter) const;
  std::string JoinMatching(const std::string& dir, const std::string& name) const;

  FileSystem* fs_;
  std::map<char, std::string> drive_roots_;
  std::string base_;
  bool utf8_names_;
};

// A failure of a lookup that means the name, or a folder on its way, is not there.
bool IsMissing(int error_number);

// Upper-casing as DOS does it: the letters a to z only.
std::string UpperCase(std::string_view text);

}  // namespace ql
