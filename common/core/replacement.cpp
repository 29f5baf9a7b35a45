#include "replacement.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>
#include "host_path.h"

namespace ql {

namespace {

constexpr std::string_view kNewSuffix = ".new";
constexpr std::size_t kHexDigits = 8;
// Names are drawn at random; a clash is retried, a run of them means something else is wrong.
constexpr int kNamingAttempts = 16;
constexpr std::size_t kCopyBlock = 64 * 1024;

std::string NewVersionName(const std::string& target) {
  static std::mt19937 random(std::random_device{}());
  char digits[kHexDigits + 1];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
  return JoinPath(ParentFolder(target),
                  "." + LastPart(target) + "." + digits + std::string(kNewSuffix));
}

// The file system cannot make an unnamed file there (or could not name it later).
bool Unsupported(int error_number) {
  return error_number == EOPNOTSUPP || error_number == EISDIR || error_number == EINVAL;
}

// A named new version beside `path`, where no unnamed one can be made. Until it is locked,
// another run may take it for a leftover of a killed run and remove it; it is this run's only
// once it is locked and its name still names it.
FileHandle OpenNamed(FileSystem& fs, const std::string& path, std::string* name) {
  for (int attempt = 0; attempt < kNamingAttempts; ++attempt) {
    *name = NewVersionName(path);
    FileHandle handle(
        fs, fs.Open(*name, kOpenRead | kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow,
                    0666));
    if (!handle.IsOpen()) {
      if (errno == EEXIST) continue;
      return handle;
    }
    // Held by another run's cleanup, which removes it, or removed already: another name.
    if (fs.Lock(handle.get(), false) == 0 && IsNamedBy(fs, handle.get(), *name)) return handle;
  }
  name->clear();
  errno = EEXIST;
  return {};
}

// The new version for `path`: unnamed where the file system can make one (nobody can see it,
// and a killed run leaves nothing), else named and locked.
FileHandle OpenNewVersion(FileSystem& fs, const std::string& path, std::string* name) {
  name->clear();
  FileHandle unnamed(fs, fs.OpenUnnamed(path, 0666));
  if (unnamed.IsOpen()) {
    // Locked now, so that once it has a name no other run takes it for a leftover. Nobody else
    // can hold it: a failure is the file system's.
    if (fs.Lock(unnamed.get(), false) != 0) {
      const int error_number = errno;
      unnamed.Close();
      errno = error_number;
    }
    return unnamed;
  }
  if (!Unsupported(errno)) return unnamed;
  return OpenNamed(fs, path, name);
}

bool FolderRefused(int error_number) {
  return error_number == EACCES || error_number == EPERM;
}

}  // namespace

bool IsNewVersionOf(std::string_view entry, std::string_view base) {
  const std::size_t prefix = 1 + base.size() + 1;
  if (entry.size() != prefix + kHexDigits + kNewSuffix.size()) return false;
  if (entry[0] != '.' || entry.substr(1, base.size()) != base || entry[prefix - 1] != '.') {
    return false;
  }
  if (!entry.ends_with(kNewSuffix)) return false;
  for (std::size_t i = prefix; i < prefix + kHexDigits; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
  }
  return true;
}

Replacement::Replacement(FileSystem& fs, std::string target, OutputFile out, std::string name,
                         bool beside)
    : fs_(&fs),
      target_(std::move(target)),
      out_(std::move(out)),
      name_(std::move(name)),
      beside_(beside) {}

Replacement Replacement::Begin(FileSystem& fs, const std::string& target, bool old_exists,
                               FileLabel label, const std::string& scratch_folder) {
  std::string name;
  bool beside = true;
  FileHandle handle = OpenNewVersion(fs, target, &name);
  if (!handle.IsOpen() && FolderRefused(errno) && old_exists && !scratch_folder.empty()) {
    // The folder is not this user's to write, the file is: as a program that writes the file
    // in place may, this one does, from a complete new version made elsewhere.
    beside = false;
    const std::string elsewhere = JoinPath(scratch_folder, LastPart(target));
    handle = OpenNewVersion(fs, elsewhere, &name);
  }
  if (!handle.IsOpen()) {
    const int error_number = errno;
    Circumstances where = About({label.what, {}, target}, "making a new version of", error_number);
    where.action += beside ? " beside" : " in " + scratch_folder + " for";
    Fail(ErrorCodeForMaking(error_number), where);
  }
  return Replacement(fs, target, OutputFile(std::move(handle), std::move(label)), std::move(name),
                     beside);
}

void Replacement::Commit() {
  if (!out_.IsOpen()) return;
  try {
    out_.Sync();  // every byte on the disk before anyone can see the new version
    if (beside_ && TakeTheIdentity()) {
      RenameOver();
      committed_ = true;
      out_.Close();  // in place already; a failure to close is still told
    } else {
      WriteOver();
      committed_ = true;
      Drop();
    }
  } catch (const RunError&) {
    Drop();
    throw;
  }
}

bool Replacement::TakeTheIdentity() {
  const FileLabel& label = out_.label();
  FileInfo old;
  if (fs_->LinkStat(target_, &old) != 0) {
    if (errno == ENOENT) return true;  // none there: the new file is made as any new file is
    Fail(ErrorCodeForErrno(errno), About(label, "looking at", errno));
  }
  // A second name would keep the old text; a rename cannot change what that name shows.
  if (old.kind != FileInfo::Kind::kRegular || old.links > 1) return false;
  FileInfo mine;
  if (fs_->StatOpen(out_.handle(), &mine) != 0) {
    Fail(ErrorCodeOnOpenFile(errno), About(label, "looking at the new version of", errno));
  }
  if ((mine.owner != old.owner || mine.group != old.group) &&
      fs_->SetOwner(out_.handle(), old.owner, old.group) != 0) {
    if (errno == EPERM || errno == EINVAL) return false;  // not this user's to give
    Fail(ErrorCodeOnOpenFile(errno), About(label, "giving the old owner to", errno));
  }
  if (fs_->SetPermissions(out_.handle(), old.permissions) != 0) {
    Fail(ErrorCodeOnOpenFile(errno), About(label, "giving the old permissions to", errno));
  }
  return true;
}

void Replacement::RenameOver() {
  const FileLabel& label = out_.label();
  for (int attempt = 0; name_.empty() && attempt < kNamingAttempts; ++attempt) {
    const std::string name = NewVersionName(target_);
    if (fs_->LinkOpen(out_.handle(), name) == 0) {
      name_ = name;
    } else if (errno != EEXIST) {
      Fail(ErrorCodeForMaking(errno), About(label, "naming the new version of", errno));
    }
  }
  if (name_.empty()) {
    Fail(kDeviceIoError, About(label, "naming the new version of", EEXIST));
  }
  if (fs_->Rename(name_, target_) != 0) {
    Fail(ErrorCodeOnOpenFile(errno), About(label, "putting in place the new version of", errno));
  }
  name_.clear();  // the name is the target's now
}

void Replacement::WriteOver() {
  // The failure line says which way was taken: this one may have changed the old file.
  auto fail = [this](int code, int error_number) {
    Circumstances where = About(out_.label(), {}, error_number);
    where.action = "writing the new version over " + out_.label().what + " in place";
    Fail(code, where);
  };
  FileHandle old(*fs_, fs_->Open(target_, kOpenWrite | kOpenNoFollow | kOpenNonBlocking, 0));
  if (!old.IsOpen()) fail(ErrorCodeForMaking(errno), errno);
  FileInfo info;
  if (fs_->StatOpen(old.get(), &info) != 0) fail(ErrorCodeOnOpenFile(errno), errno);
  if (info.kind != FileInfo::Kind::kRegular) fail(kPathFileAccessError, 0);
  // Two runs that both write over the file take turns.
  if (fs_->Lock(old.get(), true) != 0) fail(ErrorCodeOnOpenFile(errno), errno);
  std::vector<char> block(kCopyBlock);
  long long done = 0;
  for (;;) {
    const long got = fs_->ReadAt(out_.handle(), block.data(), block.size(), done);
    if (got < 0) fail(ErrorCodeOnOpenFile(errno), errno);
    if (got == 0) break;
    old_untouched_ = false;
    const std::string_view bytes(block.data(), static_cast<std::size_t>(got));
    if (const int error_number = WriteEveryByte(*fs_, old.get(), bytes)) {
      fail(ErrorCodeOnOpenFile(error_number), error_number);
    }
    done += got;
  }
  old_untouched_ = false;
  if (fs_->Truncate(old.get(), done) != 0) fail(ErrorCodeOnOpenFile(errno), errno);
  if (fs_->Sync(old.get()) != 0) fail(ErrorCodeOnOpenFile(errno), errno);
  if (old.Close() != 0) fail(ErrorCodeOnOpenFile(errno), errno);
}

void Replacement::Drop() noexcept {
  if (!out_.IsOpen()) return;
  if (!name_.empty()) fs_->Remove(name_);
  name_.clear();
  out_.CloseUnwritten();
}

}  // namespace ql
