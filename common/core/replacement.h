// A file that a program writes whole (the bulletin, QUOTALIN.CFG, ERROR.LOG): its new version
// is written apart and takes the old file's place only once it is complete, by Commit. Every
// other end (Drop, or the replacement going out of scope: a quit, a failure, a signal, the
// input ending) leaves the old file byte for byte, or no file where there was none.
//
// The way in is chosen when the version is committed. Where the new version can take the old
// file's identity (its mode, owner and group; it has one name; the folder may be written), it
// is a file of its own in the same folder, unnamed or locked before another run can see it,
// put on the disk and renamed over the old one: every reader sees the old file whole or the new
// one whole. Where it cannot, the complete new content is written over the old file in one pass
// from its start, cut to its length and put on the disk, so the only torn moment is that write.
#pragma once

#include <string>
#include <string_view>

#include "output_file.h"

namespace ql {

class Replacement {
 public:
  // Begins the new version of `target` (a host path with its symlinks resolved; `old_exists`
  // says whether a file stands there now). Where the folder may not be written but the old file
  // may, the new version is made in `scratch_folder` instead, to be written over it in place.
  static Replacement Begin(FileSystem& fs, const std::string& target, bool old_exists,
                           FileLabel label, const std::string& scratch_folder);

  Replacement(Replacement&&) = default;
  Replacement& operator=(Replacement&&) = delete;
  ~Replacement() { Drop(); }

  OutputFile& out() { return out_; }
  // The new version is complete: it takes the old file's place. A failure is the run-time
  // error of its kind, naming the way that failed; the new version is gone then, and the old
  // file stays as it was unless the failure struck while writing over it in place.
  void Commit();
  // Gives the new version up; the old file stays. Later calls do nothing.
  void Drop() noexcept;
  bool committed() const { return committed_; }
  // Made in the target's folder, not in the scratch folder.
  bool MadeBeside() const { return beside_; }
  // Nothing has been written to the old file (true until a commit writes over it in place).
  bool OldFileUntouched() const { return old_untouched_; }
  const std::string& target() const { return target_; }

 private:
  Replacement(FileSystem& fs, std::string target, OutputFile out, std::string name, bool beside);
  // Gives the new version the old file's mode, owner and group; false where it cannot hold
  // them, so that the content must be written over the old file instead.
  bool TakeTheIdentity();
  void RenameOver();
  void WriteOver();

  FileSystem* fs_;
  std::string target_;
  OutputFile out_;    // the new version, open while it is pending
  std::string name_;  // its name while it has one (an unnamed file has none until it is renamed)
  bool beside_;       // made in the target's folder, so a rename can put it in place
  bool committed_ = false;
  bool old_untouched_ = true;
};

// A new version is named ".NAME.<8 hex digits>.new" beside the file NAME it is to replace, while
// it has a name at all; `entry` is such a name for `base`.
bool IsNewVersionOf(std::string_view entry, std::string_view base);

}  // namespace ql
