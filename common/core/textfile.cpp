#include "textfile.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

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

std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

// --- reading ------------------------------------------------------------------------------

InputFile::InputFile(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}

InputFile::InputFile(InputFile&& other) noexcept
    : fs_(other.fs_),
      fd_(other.fd_),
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
  if (got < 0) Fail(IoFailureCode(errno));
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
  if (!file.DataLeft()) Fail(kInputPastEndOfFile);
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
  if (!file.DataLeft()) Fail(kInputPastEndOfFile);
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

OutputFile::OutputFile(FileSystem& fs, int fd) : fs_(&fs), fd_(fd) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fs_(other.fs_), fd_(other.fd_), buffer_(std::move(other.buffer_)) {
  other.fd_ = -1;
  other.buffer_.clear();
}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    CloseQuietly();
    fs_ = other.fs_;
    fd_ = other.fd_;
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
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  buffer_.append(bytes);
  if (buffer_.size() >= kWriteBlock) Flush();
}

void OutputFile::WriteLine(std::string_view text) {
  if (fd_ < 0) Fail(kBadFileNameOrNumber);
  buffer_.append(text);
  buffer_.append("\r\n");
  if (buffer_.size() >= kWriteBlock) Flush();
}

void OutputFile::WriteOut(const char* data, std::size_t size) {
  while (size > 0) {
    const long put = fs_->Write(fd_, data, size);
    if (put < 0) Fail(IoFailureCode(errno));
    if (put == 0) Fail(kDiskFull);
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
  if (fs_->Close(fd) != 0) Fail(IoFailureCode(errno));
}

// --- opening ------------------------------------------------------------------------------

std::string FileAccess::HostPath(std::string_view dos_name) const {
  return paths_.ToHost(dos_name);
}

int FileAccess::OpenHost(std::string_view dos_name, unsigned flags, bool for_reading) {
  if (dos_name.empty()) Fail(kBadFileNameOrNumber);
  if (dos_name.find('\0') != std::string_view::npos) Fail(kBadFileName);
  const std::string host = paths_.ToHost(dos_name);
  const int fd = fs_.Open(host, flags, 0666);
  if (fd < 0) {
    const int error_number = errno;
    if (error_number == ENOENT) {
      // A missing file and a missing directory are told apart by the folder it should be in.
      FileInfo info;
      const bool folder_exists =
          fs_.Stat(ParentOf(host), &info) == 0 && info.kind == FileInfo::Kind::kDirectory;
      Fail(for_reading && folder_exists ? kFileNotFound : kPathNotFound);
    }
    Fail(ErrorCodeForErrno(error_number));
  }
  FileInfo info;
  if (fs_.StatOpen(fd, &info) == 0 && info.kind == FileInfo::Kind::kDirectory) {
    fs_.Close(fd);
    Fail(kPathFileAccessError);
  }
  return fd;
}

InputFile FileAccess::OpenForReading(std::string_view dos_name) {
  return InputFile(fs_, OpenHost(dos_name, kOpenRead, true));
}

OutputFile FileAccess::OpenForWriting(std::string_view dos_name) {
  return OutputFile(fs_, OpenHost(dos_name, kOpenWrite | kOpenCreate | kOpenTruncate, false));
}

OutputFile FileAccess::OpenForAppending(std::string_view dos_name) {
  const int fd = OpenHost(dos_name, kOpenRead | kOpenWrite | kOpenCreate | kOpenAppend, false);
  OutputFile file(fs_, fd);  // closes the descriptor if the ^Z search fails
  FileInfo info;
  if (fs_.StatOpen(fd, &info) != 0) Fail(IoFailureCode(errno));
  if (info.kind == FileInfo::Kind::kRegular && info.size > 0) {
    // A ^Z in the last block ends the old data; the new lines replace it.
    const long long start = info.size > kCtrlZWindow ? info.size - kCtrlZWindow : 0;
    unsigned char tail[kCtrlZWindow];
    const long got = fs_.ReadAt(fd, tail, static_cast<std::size_t>(info.size - start), start);
    if (got < 0) Fail(IoFailureCode(errno));
    if (const void* z = std::memchr(tail, kCtrlZ, static_cast<std::size_t>(got))) {
      const long long at = start + (static_cast<const unsigned char*>(z) - tail);
      if (fs_.Truncate(fd, at) != 0) Fail(IoFailureCode(errno));
    }
  }
  return file;
}

}  // namespace ql
