#include "fd_keyboard.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "retry.h"

namespace ql {

namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
// How long a lone Escape waits for the rest of a sequence before it counts as a key of its own.
constexpr int kEscapeWaitMs = 50;
// How often the end of a run looks again whether the terminal still owes answers.
constexpr int kReplyCheckMs = 20;
// A file's bytes are read this many at a time.
constexpr std::size_t kBlockBytes = 64 * 1024;

// A regular file whose offset can be set back: what is read ahead of it can be given back.
bool CanGiveBack(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0;
}

}  // namespace

FdKeyboard::FdKeyboard(int fd, Charset charset, TerminalSession& session)
    : fd_(fd),
      tty_(isatty(fd) == 1),
      blocks_(!tty_ && CanGiveBack(fd)),
      decoder_(charset),
      session_(session) {
  session_.SetInputOwner(this);
}

FdKeyboard::~FdKeyboard() {
  GiveBackReadAhead();
  session_.SetInputOwner(nullptr);
}

std::optional<std::uint8_t> FdKeyboard::ReadFromBlock() {
  // No read of a file waits, so the signals that came are dealt with here instead of in a wait.
  session_.ServicePendingSignals();
  if (next_ == end_) {
    block_.resize(kBlockBytes);
    const ssize_t got = RetryInterrupted([&] { return read(fd_, block_.data(), block_.size()); });
    next_ = 0;
    end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    if (end_ == 0) return std::nullopt;  // the end of the file
  }
  return block_[next_++];
}

void FdKeyboard::GiveBackReadAhead() {
  if (next_ == end_) return;
  const auto unused = static_cast<off_t>(end_ - next_);
  // Kept when the offset cannot be set back: the bytes are still this program's to use.
  if (lseek(fd_, -unused, SEEK_CUR) < 0) return;
  next_ = end_ = 0;
}

std::optional<std::uint8_t> FdKeyboard::ReadByte() {
  if (blocks_) return ReadFromBlock();
  if (pending_byte_ >= 0) {
    const auto byte = static_cast<std::uint8_t>(pending_byte_);
    pending_byte_ = -1;
    return byte;
  }
  session_.WaitForInput(fd_, -1);  // for a byte, or for a signal to be dealt with
  unsigned char byte = 0;
  const ssize_t got = RetryInterrupted([&] { return read(fd_, &byte, 1); });
  if (got <= 0 && tty_) {
    // In raw mode a terminal gives nothing only when it has hung up: end as the SIGHUP that
    // comes with the hangup does, whichever the program learns of first.
    EndIfTerminating();
    throw Interrupted{SIGHUP};
  }
  if (got <= 0) return std::nullopt;  // the end of a pipe or a file
  return byte;
}

std::optional<Key> FdKeyboard::Decode(std::uint8_t byte) {
  const Key key = decoder_.Feed(byte);
  if (key.kind == Key::Kind::kReply) {
    session_.TerminalReplied(decoder_.reply());
    return std::nullopt;
  }
  if (key.kind == Key::Kind::kNone) return std::nullopt;
  // The terminal answers before anyone can type: after a key, no answer is waited for.
  session_.RepliesOver();
  return key;
}

std::optional<Key> FdKeyboard::NextKey() {
  if (!queued_.empty()) {
    const Key key = queued_.front();
    queued_.pop_front();
    return key;
  }
  for (;;) {
    if (decoder_.InEscape() && pending_byte_ < 0 && !blocks_ &&
        !session_.WaitForInput(fd_, kEscapeWaitMs)) {
      decoder_.Reset();  // a lone Escape
      return Key{Key::Kind::kOther, 0};
    }
    const std::optional<std::uint8_t> byte = ReadByte();
    if (!byte) return std::nullopt;
    const std::optional<Key> key = Decode(*byte);
    if (!key) continue;
    if (key->kind == Key::Kind::kEnter && *byte == kCr && !tty_) TakeLineFeed();
    return key;
  }
}

void FdKeyboard::TakeLineFeed() {
  // A CR LF arrives whole; its LF must not be left behind for the program that reads the same
  // input next, which would take it as an empty answer.
  if (blocks_) {
    const std::optional<std::uint8_t> byte = ReadFromBlock();
    if (byte && *byte == kLf) decoder_.Feed(*byte);
    if (byte && *byte != kLf) --next_;  // left for the next read
    return;
  }
  if (!session_.WaitForInput(fd_, 0)) return;
  const std::optional<std::uint8_t> byte = ReadByte();
  if (!byte) return;
  if (*byte == kLf) {
    decoder_.Feed(*byte);
  } else {
    pending_byte_ = *byte;
  }
}

bool FdKeyboard::WaitForKey(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  if (blocks_) {
    // A file holds a key or has ended, and no pause outlasts the end of the input.
    session_.ServicePendingSignals();
    return true;
  }
  for (;;) {
    if (pending_byte_ >= 0 || !queued_.empty()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (!session_.WaitForInput(fd_, static_cast<int>(std::max<long long>(left, 0)))) return false;
    // What comes while the terminal owes its answers may be those answers, which are no key.
    if (!session_.ReplyDue()) return true;
    AwaitReplies();
  }
}

void FdKeyboard::DiscardTypeAhead() {
  session_.DiscardTypeAhead();
  queued_.clear();
  decoder_.Reset();
}

void FdKeyboard::AwaitReplies() {
  while (session_.ReplyDue()) {
    if (!session_.WaitForInput(fd_, kReplyCheckMs)) continue;
    const std::optional<std::uint8_t> byte = ReadByte();
    if (!byte) return;
    // A key typed meanwhile is kept for the next read.
    if (const std::optional<Key> key = Decode(*byte)) queued_.push_back(*key);
  }
}

}  // namespace ql
