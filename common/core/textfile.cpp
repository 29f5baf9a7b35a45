#include "textfile.h"

#include <cerrno>
#include <cstring>
#include <initializer_list>

namespace ql {

namespace {

constexpr unsigned char kCtrlZ = 0x1A;
constexpr unsigned char kCr = 0x0D;
constexpr unsigned char kLf = 0x0A;
// Reads start small and double up to the largest block: the files a run reads are mostly a few
// hundred bytes, and a large one is still read in a handful of calls.
constexpr std::size_t kFirstReadBlock = 4 * 1024;
constexpr std::size_t kLargestReadBlock = 64 * 1024;

}  // namespace

InputFile::InputFile(FileHandle handle, FileLabel label)
    : handle_(std::move(handle)), label_(std::move(label)) {}

void InputFile::Close() {
  handle_.Close();
  ended_ = true;
  pos_ = len_ = 0;
}

bool InputFile::Fill() {
  if (ended_) return false;
  // Every byte of the block was taken before it is filled again, so a larger one loses nothing.
  if (!buffer_ || (len_ == block_ && block_ < kLargestReadBlock)) {
    block_ = buffer_ ? block_ * 2 : kFirstReadBlock;
    buffer_.reset(new unsigned char[block_]);
  }
  const long got = handle_.fs().Read(handle_.get(), buffer_.get(), block_);
  if (got < 0) Fail(ErrorCodeOnOpenFile(errno), About(label_, "reading", errno));
  if (got == 0) {
    ended_ = true;
    return false;
  }
  pos_ = 0;
  len_ = static_cast<std::size_t>(got);
  // The data ends at the first ^Z: nothing after it is ever read.
  if (const void* z = std::memchr(buffer_.get(), kCtrlZ, len_)) {
    len_ = static_cast<std::size_t>(static_cast<const unsigned char*>(z) - buffer_.get());
    ended_ = true;
  }
  NoteLfAlone();
  return len_ > 0;
}

void InputFile::NoteLfAlone() {
  const unsigned char* data = buffer_.get();
  for (const unsigned char* lf = data; !lf_alone_ && lf < data + len_; ++lf) {
    lf = static_cast<const unsigned char*>(std::memchr(lf, kLf, len_ - (lf - data)));
    if (lf == nullptr) break;
    if ((lf == data ? last_ : lf[-1]) != kCr) lf_alone_ = true;
  }
  if (len_ > 0) last_ = data[len_ - 1];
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
  if (!file.DataLeft()) Fail(kInputPastEndOfFile, About(file.label(), "reading"));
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
  if (!file.DataLeft()) Fail(kInputPastEndOfFile, About(file.label(), "reading"));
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

}  // namespace ql
