#include "fd_keyboard.h"

#include <signal.h>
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

}  // namespace

FdKeyboard::FdKeyboard(int fd, Charset charset, TerminalSession& session)
    : fd_(fd), tty_(isatty(fd) == 1), decoder_(charset), session_(session) {}

std::optional<std::uint8_t> FdKeyboard::ReadByte() {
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
    if (decoder_.InEscape() && pending_byte_ < 0 && !session_.WaitForInput(fd_, kEscapeWaitMs)) {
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
  // A pipe's CR LF arrives whole; its LF must not be left behind for the program that reads
  // the same input next, which would take it as an empty answer.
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
