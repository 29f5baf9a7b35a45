// Files opened by their DOS names, by the rules every file of the programs follows: the failures
// carry their codes (empty name 52, missing file 53, missing folder 76, a folder named as a file
// 75, ...); only regular files are read or written (a FIFO, a device or a socket is refused with
// 75, and opening one does not wait); every symlink on the way to a file that is written, in any
// part of its path, is followed only where it belongs to the running user or to the owner of the
// folder that holds it (the rule the kernel applies in shared folders), otherwise 75.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "dospath.h"
#include "replacement.h"
#include "textfile.h"

namespace ql {

class FileAccess {
 public:
  // `scratch_folder` is where a new version is made when the folder of the file it replaces may
  // not be written (empty: nowhere, and such a file cannot be replaced).
  FileAccess(FileSystem& fs, DosPaths paths, std::string scratch_folder = {})
      : fs_(fs), paths_(std::move(paths)), scratch_folder_(std::move(scratch_folder)) {}
  // Drive roots by upper-case letter; relative names resolve against `base`.
  FileAccess(FileSystem& fs, std::map<char, std::string> drive_roots, std::string base = ".")
      : fs_(fs), paths_(fs, std::move(drive_roots), std::move(base)) {}

  // `what` names the file in what a failure tells the user: "the daily-limits file".
  InputFile OpenForReading(std::string_view dos_name, std::string_view what = "the file");
  // The new version of a file that is written whole, put in place by its Commit. Opening checks
  // the old file as the host would open it for writing (a read-only file 75, one in use 70, a
  // missing folder 76), and removes what killed runs left of their new versions of it.
  Replacement OpenForReplacing(std::string_view dos_name, std::string_view what = "the file");
  // Appends one line (the text, then CR LF), under an exclusive lock held over the read of the
  // tail, the cut at a ^Z within the last 128 bytes and one write; a write that fails part-way is
  // cut back, so the file holds its old lines or those and the whole new one. A missing file is
  // created.
  void AppendLine(std::string_view dos_name, std::string_view text,
                  std::string_view what = "the file");
  // Removes what killed runs left of their new versions beside the file: a new version is
  // removed only when its lock can be taken (no run is writing it) and its name still names it.
  // Those left in the scratch folder go when a new version of the file is made there.
  void RemoveLeftoversOf(std::string_view dos_name);

  FileSystem& fs() { return fs_; }
  const DosPaths& paths() const { return paths_; }
  std::string HostPath(std::string_view dos_name) const;

 private:
  std::string CheckedHost(std::string_view dos_name) const;
  // The host file a write of `dos_name` goes to, every symlink on the way followed by the rule
  // above; the folder it lies in is there.
  std::string WriteTarget(std::string_view dos_name);
  InputFile Open(std::string_view dos_name, const std::string& what);
  Replacement Replace(std::string_view dos_name, const std::string& what);
  void Append(std::string_view dos_name, std::string_view text, const std::string& what);
  void RemoveLeftovers(const std::string& target);
  void RemoveLeftoversIn(const std::string& folder, const std::string& base);

  FileSystem& fs_;
  DosPaths paths_;
  std::string scratch_folder_;
};

}  // namespace ql
