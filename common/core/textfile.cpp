#include "textfile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <random>

#include "error.h"

namespace ql {

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kWriteBlock = 8 * 1024;
constexpr long long kCtrlZWindow = 128;

// A failure on a descriptor that is already open: no name is looked up any more, so a
// missing-file answer from the host can only be a device fault.
int IoFailureCode(int error_number) {
  const int code = ErrorCodeForErrno(error_number);
  return code == kFileNotFound ? kDeviceIoError : code;
}

// What a failure on a labelled file was doing.
Circumstances Doing(const FileLabel& file, const std::string& verb, int system_error = 0,
                    std::string rule = {}) {
  return {verb + " " + file.what, file.dos_path, file.host_path, system_error, std::move(rule)};
}

// What a caller of the opening was doing, for a failure that did not say.
Circumstances Acting(std::string action, std::string_view dos_path) {
  Circumstances c;
  c.action = std::move(action);
  c.dos_path = std::string(dos_path);
  return c;
}

// Where a failure of the opening arose, and the system's reason.
Circumstances At(const std::string& host_path, int system_error = 0, std::string rule = {}) {
  return {{}, {}, host_path, system_error, std::move(rule)};
}

// A failure to open a file for writing: no such file means a folder on the way is missing.
int WriteOpenCode(int error_number) {
  return error_number == ENOENT ? kPathNotFound : ErrorCodeForErrno(error_number);
}

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// --- reading ------------------------------------------------------------------------------

InputFile::InputFile(FileSystem& fs, int fd, FileLabel label)
    : fs_(&fs), fd_(fd), label_(std::move(label)) {}

InputFile::InputFile(InputFile&& other) noexcept
    : fs_(other.fs_),
      fd_(other.fd_),
      label_(std::move(other.label_)),
      buffer_(std::move(other.buffer_)),
      pos_(other.pos_),
      len_(other.len_),
      ended_(other.ended_) {
  other.fd_ = -1;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    Close();
    fs_ = other.fs_;
    fd_ = other.fd_;
    label_ = std::move(other.label_);
    buffer_ = std::move(other.buffer_);
    pos_ = other.pos_;
    len_ = other.len_;
    ended_ = other.ended_;
    other.fd_ = -1;
  }
  return *this;
}

InputFile::~InputFile() {
  Close();
}

void InputFile::Close() {
  if (fd_ >= 0) fs_->Close(fd_);  // nothing was written, so a failed close loses nothing
  fd_ = -1;
  ended_ = true;
  pos_ = len_ = 0;
}

bool InputFile::Fill() {
  if (ended_) return false;
  if (buffer_.empty()) buffer_.resize(kReadBlock);
  const long got = fs_->Read(fd_, buffer_.data(), buffer_.size());
  if (got < 0) Fail(IoFailureCode(errno), Doing(label_, "reading", errno));
  if (got == 0) {
    ended_ = true;
    return false;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(got);
  // The data ends at the first ^Z: nothing after it is ever read.
  if (const void* z = std::memchr(buffer_.data(), kCtrlZ, len_)) {
    len_ = static_cast<std::size_t>(static_cast<const unsigned char*>(z) - buffer_.data());
    ended_ = true;
    return len_ > 0;
  }
  return true;
}

namespace {

// A set of bytes at which a scan stops.
struct StopBytes {
  constexpr StopBytes(std::initializer_list<unsigned char> bytes) {
    for (const unsigned char b : bytes)
      stop[b] = true;
  }
  bool stop[256] = {};
};

constexpr StopBytes kLineStops{kCr, kLf, 0};
constexpr StopBytes kItemStops{',', kCr, kLf, 0};
constexpr StopBytes kQuotedStops{'"', 0};

// Takes bytes up to the next stop byte (left unread) or the end of data, adding them to `out`
// unless that is null. Scans the read-ahead buffer a stretch at a time.
void TakeUntil(InputFile& file, const StopBytes& stops, std::string* out) {
  for (std::string_view ahead = file.Ahead(); !ahead.empty(); ahead = file.Ahead()) {
    std::size_t i = 0;
    while (i < ahead.size() && !stops.stop[static_cast<unsigned char>(ahead[i])])
      ++i;
    if (out != nullptr) out->append(ahead.substr(0, i));
    file.Skip(i);
    if (i < ahead.size()) return;
  }
}

// Walks one line by the line rules, keeping its bytes in `line` unless that is null.
void ScanLine(InputFile& file, std::string* line) {
  if (!file.DataLeft()) Fail(kInputPastEndOfFile, Doing(file.label(), "reading"));
  for (;;) {
    TakeUntil(file, kLineStops, line);
    const int c = file.Get();
    if (c < 0) return;
    if (c == kCr) {
      if (file.Peek() == kLf) file.Get();
      return;
    }
    if (c == 0) continue;
    // A LF alone does not end the line, nor does a CR right after it.
    if (line != nullptr) *line += static_cast<char>(c);
    if (file.Peek() == kCr) {
      file.Get();
      if (line != nullptr) *line += static_cast<char>(kCr);
    }
  }
}

}  // namespace

std::string ReadFileLine(InputFile& file) {
  std::string line;
  ScanLine(file, &line);
  return line;
}

void SkipFileLine(InputFile& file) {
  ScanLine(file, nullptr);
}

std::string ReadFileItem(InputFile& file) {
  if (!file.DataLeft()) Fail(kInputPastEndOfFile, Doing(file.label(), "reading"));
  while (file.Peek() == ' ')
    file.Get();
  std::string item;
  if (file.Peek() == '"') {
    file.Get();
    for (;;) {
      TakeUntil(file, kQuotedStops, &item);
      const int c = file.Get();
      if (c < 0 || c == '"') break;  // c == 0: a NUL, dropped
    }
    while (file.Peek() == ' ')
      file.Get();
    if (file.Peek() == ',') {
      file.Get();
    } else if (file.Peek() == kCr) {
      file.Get();
      if (file.Peek() == kLf) file.Get();
    }
    return item;
  }
  for (;;) {
    TakeUntil(file, kItemStops, &item);
    const int c = file.Get();
    if (c < 0 || c == ',') break;
    if (c == kCr) {
      if (file.Peek() == kLf) file.Get();
      break;
    }
    // A LF is dropped, and so is a CR right after it; a NUL is dropped.
    if (c == kLf && file.Peek() == kCr) file.Get();
  }
  // Blanks and tabs at the start go, blanks at the end go; tabs at the end stay.
  std::size_t first = 0;
  while (first < item.size() && (item[first] == ' ' || item[first] == '\t'))
    ++first;
  std::size_t end = item.size();
  while (end > first && item[end - 1] == ' ')
    --end;
  item.erase(end);
  item.erase(0, first);
  return item;
}

// --- writing ------------------------------------------------------------------------------

OutputFile::OutputFile(FileSystem& fs, int fd, FileLabel label)
    : fs_(&fs), fd_(fd), label_(std::move(label)) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fs_(other.fs_),
      fd_(other.fd_),
      label_(std::move(other.label_)),
      buffer_(std::move(other.buffer_)) {
  other.fd_ = -1;
  other.buffer_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    fs_ = other.fs_;
    fd_ = other.fd_;
    label_ = std::move(other.label_);
    buffer_ = std::move(other.buffer_);
    other.fd_ = -1;
    other.buffer_.clear();
  }
  return *this;
}

OutputFile::~OutputFile() {
  CloseQuietly();
}

void OutputFile::CloseQuietly() noexcept {
  if (fd_ < 0) return;
  try {
    Close();
  } catch (const RunError&) {
    // Already closed by Close(); the failure has nowhere to go from a destructor.
  }
}

void OutputFile::Write(std::string_view bytes) {
  if (fd_ < 0) Fail(kBadFileNameOrNumber, Doing(label_, "writing", 0, "it is closed"));
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteBlock) Flush();
}

void OutputFile::WriteLine(std::string_view text) {
  if (fd_ < 0) Fail(kBadFileNameOrNumber, Doing(label_, "writing", 0, "it is closed"));
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kWriteBlock) Flush();
}

void OutputFile::WriteOut(const char* data, std::size_t size) {
  while (size > 0) {
    const long put = fs_->Write(fd_, data, size);
    if (put < 0) Fail(IoFailureCode(errno), Doing(label_, "writing", errno));
    if (put == 0) Fail(kDiskFull, Doing(label_, "writing", 0, "the disk takes no more"));
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

void OutputFile::Flush() {
  if (fd_ < 0 || buffer_.empty()) return;
  // What could not be written is dropped, so that a later close does not try it again.
  const std::string pending = std::move(buffer_);
  buffer_.clear();
  WriteOut(pending.data(), pending.size());
}

void OutputFile::CloseUnwritten() noexcept {
  buffer_.clear();
  if (fd_ >= 0) fs_->Close(fd_);
  fd_ = -1;
}

void OutputFile::Sync() {
  Flush();
  if (fs_->Sync(fd_) != 0) Fail(IoFailureCode(errno), Doing(label_, "writing out", errno));
}

void OutputFile::Close() {
  if (fd_ < 0) return;
  const int fd = fd_;
  try {
    Flush();
  } catch (const RunError&) {
    fd_ = -1;
    fs_->Close(fd);
    throw;
  }
  fd_ = -1;
  if (fs_->Close(fd) != 0) Fail(IoFailureCode(errno), Doing(label_, "closing", errno));
}

// --- replacing ----------------------------------------------------------------------------

ReplacementFile::ReplacementFile(FileSystem& fs, std::string target, std::string temporary,
                                 OutputFile out, std::optional<unsigned> permissions)
    : fs_(&fs),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      out_(std::move(out)),
      permissions_(permissions) {}

ReplacementFile::ReplacementFile(ReplacementFile&& other) noexcept
    : fs_(other.fs_),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)),
      out_(std::move(other.out_)),
      permissions_(other.permissions_) {
  other.temporary_.clear();
}

ReplacementFile& ReplacementFile::operator=(ReplacementFile&& other) noexcept {
  if (this != &other) {
    Discard();
    fs_ = other.fs_;
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    out_ = std::move(other.out_);
    permissions_ = other.permissions_;
    other.temporary_.clear();
  }
  return *this;
}

ReplacementFile::~ReplacementFile() {
  Discard();
}

void ReplacementFile::PutInPlace() {
  if (!out_.IsOpen()) return;
  try {
    out_.Sync();
  } catch (const RunError&) {
    Discard();
    throw;
  }
  TakeThePlace();
  out_.Close();
}

void ReplacementFile::PutInPlaceAsWritten() {
  if (!out_.IsOpen()) return;
  std::optional<RunError> failure;
  try {
    out_.Sync();
  } catch (const RunError& error) {
    failure = error;  // what could not be written is left out; what was written stays
  }
  TakeThePlace();
  if (failure) {
    out_.CloseUnwritten();
    throw *failure;
  }
  out_.Close();
}

void ReplacementFile::TakeThePlace() {
  try {
    if (permissions_ && fs_->SetPermissions(out_.handle(), *permissions_) != 0) {
      Fail(IoFailureCode(errno), Doing(out_.label(), "giving the old permissions to", errno));
    }
    if (fs_->Rename(temporary_, target_) != 0) {
      Fail(IoFailureCode(errno), Doing(out_.label(), "putting in place the new version of", errno));
    }
  } catch (const RunError&) {
    Discard();
    throw;
  }
  temporary_.clear();  // it has the target's name now
}

void ReplacementFile::PutInPlaceAsWrittenQuietly() noexcept {
  try {
    PutInPlaceAsWritten();
  } catch (const RunError&) {
    // Reported already, or nowhere to report it: the run is ending.
  }
}

void ReplacementFile::Discard() noexcept {
  if (!out_.IsOpen() && temporary_.empty()) return;
  out_.CloseUnwritten();
  if (!temporary_.empty()) fs_->Remove(temporary_);
  temporary_.clear();
}

// --- opening ------------------------------------------------------------------------------

namespace {

constexpr int kLongestSymlinkChain = 8;
// A new version is named ".NAME.<8 hex digits>.new" beside the file NAME it is to replace.
constexpr std::string_view kNewSuffix = ".new";

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool IsNewVersionOf(const std::string& entry, const std::string& base) {
  const std::string prefix = "." + base + ".";
  if (entry.size() != prefix.size() + 8 + kNewSuffix.size()) return false;
  if (entry.compare(0, prefix.size(), prefix) != 0) return false;
  if (entry.compare(entry.size() - kNewSuffix.size(), kNewSuffix.size(), kNewSuffix) != 0) {
    return false;
  }
  for (std::size_t i = prefix.size(); i < prefix.size() + 8; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
  }
  return true;
}

std::string NewVersionName(const std::string& target) {
  static std::mt19937 random(std::random_device{}());
  char digits[9];
  std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(random()));
  return Join(ParentOf(target), "." + BaseName(target) + "." + digits + std::string(kNewSuffix));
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
  std::string path = CheckedHost(dos_name);
  for (int hops = 0;; ++hops) {
    FileInfo info;
    if (fs_.LinkStat(path, &info) != 0) {
      if (!IsMissing(errno)) Fail(ErrorCodeForErrno(errno), At(path, errno));
      // Nothing of that name: it is made, in a folder that must be there.
      FileInfo folder;
      if (fs_.Stat(ParentOf(path), &folder) != 0) {
        Fail(IsMissing(errno) ? kPathNotFound : ErrorCodeForErrno(errno), At(path, errno));
      }
      if (folder.kind != FileInfo::Kind::kDirectory) {
        Fail(kPathNotFound, At(path, 0, "its folder is no folder"));
      }
      return path;
    }
    if (info.kind != FileInfo::Kind::kSymlink) return path;
    if (hops == kLongestSymlinkChain) Fail(kBadFileName, At(path, ELOOP));
    FileInfo folder;
    if (fs_.Stat(ParentOf(path), &folder) != 0) Fail(ErrorCodeForErrno(errno), At(path, errno));
    if (info.owner != fs_.CurrentUser() && info.owner != folder.owner) {
      // The kernel's rule in shared folders: a link of a stranger is not followed.
      Fail(kPathFileAccessError,
           At(path, 0, "it is a symlink of another user in a folder that is not theirs"));
    }
    std::string points_to;
    if (fs_.ReadLink(path, &points_to) != 0) Fail(ErrorCodeForErrno(errno), At(path, errno));
    path = !points_to.empty() && points_to[0] == '/' ? points_to : Join(ParentOf(path), points_to);
  }
}

void FileAccess::RemoveLeftovers(const std::string& target) {
  // A new version that no run holds any more (its lock is free) was left by a run that was
  // killed: it goes. One that another run is writing stays.
  std::vector<std::string> entries;
  const std::string folder = ParentOf(target);
  if (fs_.ListFolder(folder, &entries) != 0) return;
  const std::string base = BaseName(target);
  for (const std::string& entry : entries) {
    if (!IsNewVersionOf(entry, base)) continue;
    const std::string path = Join(folder, entry);
    const int fd = fs_.Open(path, kOpenRead | kOpenNoFollow | kOpenNonBlocking, 0);
    if (fd < 0) continue;
    if (fs_.Lock(fd, false) == 0) fs_.Remove(path);
    fs_.Close(fd);
  }
}

InputFile FileAccess::OpenForReading(std::string_view dos_name, std::string_view what) {
  try {
    return Open(dos_name, std::string(what));
  } catch (const RunError& error) {
    throw error.In(Acting("opening " + std::string(what), dos_name));
  }
}

ReplacementFile FileAccess::OpenForReplacing(std::string_view dos_name, std::string_view what) {
  try {
    return Replace(dos_name, std::string(what));
  } catch (const RunError& error) {
    throw error.In(Acting("opening " + std::string(what), dos_name));
  }
}

void FileAccess::AppendLine(std::string_view dos_name, std::string_view text,
                            std::string_view what) {
  try {
    Append(dos_name, text, std::string(what));
  } catch (const RunError& error) {
    throw error.In(Acting("appending a line to " + std::string(what), dos_name));
  }
}

InputFile FileAccess::Open(std::string_view dos_name, const std::string& what) {
  const std::string host = CheckedHost(dos_name);
  // Non-blocking, so that a FIFO named here does not hold the run before it is refused.
  const int fd = fs_.Open(host, kOpenRead | kOpenNonBlocking, 0);
  if (fd < 0) {
    const int error_number = errno;
    if (error_number == ENOENT) {
      // A missing file and a missing directory are told apart by the folder it should be in.
      FileInfo folder;
      if (fs_.Stat(ParentOf(host), &folder) != 0) {
        Fail(IsMissing(errno) ? kPathNotFound : ErrorCodeForErrno(errno), At(host, errno));
      }
      Fail(folder.kind == FileInfo::Kind::kDirectory ? kFileNotFound : kPathNotFound,
           At(host, error_number));
    }
    Fail(ErrorCodeForErrno(error_number), At(host, error_number));
  }
  InputFile file(fs_, fd, {what, std::string(dos_name), host});  // closed if refused
  FileInfo info;
  if (fs_.StatOpen(fd, &info) != 0) Fail(IoFailureCode(errno), At(host, errno));
  RefuseOddFile(info, host);
  return file;
}

ReplacementFile FileAccess::Replace(std::string_view dos_name, const std::string& what) {
  const std::string target = WriteTarget(dos_name);
  std::optional<unsigned> permissions;
  FileInfo info;
  if (fs_.Stat(target, &info) == 0) {
    RefuseOddFile(info, target);
    // The old file must be one the host would let this run write, as a rename would replace it
    // whatever its permissions: a read-only file is still 75, one in use 70.
    const int probe = fs_.Open(target, kOpenWrite | kOpenNonBlocking | kOpenNoFollow, 0);
    if (probe < 0) Fail(WriteOpenCode(errno), At(target, errno));
    fs_.Close(probe);
    permissions = info.permissions;
  } else if (!IsMissing(errno)) {
    Fail(ErrorCodeForErrno(errno), At(target, errno));
  }
  RemoveLeftovers(target);
  const std::string temporary = NewVersionName(target);
  const int fd =
      fs_.Open(temporary, kOpenWrite | kOpenCreate | kOpenExclusive | kOpenNoFollow, 0666);
  if (fd < 0) {
    Fail(WriteOpenCode(errno),
         {"making a new version of " + what + " beside", {}, target, errno, {}});
  }
  // The lock says, to a later run, that this new version is being written.
  fs_.Lock(fd, false);
  return ReplacementFile(fs_, target, temporary,
                         OutputFile(fs_, fd, {what, std::string(dos_name), target}), permissions);
}

void FileAccess::Append(std::string_view dos_name, std::string_view text, const std::string& what) {
  const std::string target = WriteTarget(dos_name);
  const int fd = fs_.Open(
      target, kOpenRead | kOpenWrite | kOpenCreate | kOpenAppend | kOpenNonBlocking | kOpenNoFollow,
      0666);
  if (fd < 0) Fail(WriteOpenCode(errno), At(target, errno));
  OutputFile file(fs_, fd, {what, std::string(dos_name), target});  // closed on every way out
  FileInfo info;
  if (fs_.StatOpen(fd, &info) != 0) Fail(IoFailureCode(errno), At(target, errno));
  RefuseOddFile(info, target);
  // Another run that appends to the same menu waits here until this line is in.
  if (fs_.Lock(fd, true) != 0) Fail(IoFailureCode(errno), At(target, errno));
  if (fs_.StatOpen(fd, &info) != 0) Fail(IoFailureCode(errno), At(target, errno));
  long long end = info.size;
  if (end > 0) {
    // A ^Z in the last block ends the old data; the new line replaces it.
    const long long start = end > kCtrlZWindow ? end - kCtrlZWindow : 0;
    unsigned char tail[kCtrlZWindow];
    const long got = fs_.ReadAt(fd, tail, static_cast<std::size_t>(end - start), start);
    if (got < 0) Fail(IoFailureCode(errno), At(target, errno));
    if (const void* z = std::memchr(tail, kCtrlZ, static_cast<std::size_t>(got))) {
      end = start + (static_cast<const unsigned char*>(z) - tail);
      if (fs_.Truncate(fd, end) != 0) Fail(IoFailureCode(errno), At(target, errno));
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
