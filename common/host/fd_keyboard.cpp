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
// How long the input may be quiet in the middle of an escape sequence or a character before
// what came of it ends there: a lone Escape is then a key of its own, a terminal's answer cut
// short is dropped, and the key typed after it is taken as itself.
constexpr std::chrono::milliseconds kQuietTime{50};
// A file's bytes are read this many at a time.
constexpr std::size_t kBlockBytes = 64 * 1024;

// A regular file whose offset can be set back: what is read ahead of it can be given back.
bool CanGiveBack(int fd) {
  struct stat status {};
  return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && lseek(fd, 0, SEEK_CUR) >= 0;
}

}  // namespace

FdKeyboard::FdKeyboard(int fd, Charset charset, TerminalSession& session, TerminalProbe* probe)
    : fd_(fd),
      tty_(isatty(fd) == 1),
      blocks_(!tty_ && CanGiveBack(fd)),
      decoder_(charset),
      session_(session),
      probe_(probe) {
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

void FdKeyboard::Decode(std::uint8_t byte) {
  last_byte_ = std::chrono::steady_clock::now();
  for (const Key& key : decoder_.Feed(byte)) {
    if (key.kind != Key::Kind::kReply) {
      queued_.push_back(key);
    } else if (probe_ != nullptr) {
      probe_->Answered(decoder_.reply());
    }
  }
}

bool FdKeyboard::WentQuiet() {
  // Bytes of a file, and a byte read after a CR, came together: no quiet lies between them.
  if (!decoder_.Unfinished() || blocks_ || pending_byte_ >= 0) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        last_byte_ + kQuietTime - std::chrono::steady_clock::now())
                        .count();
  return left <= 0 || !session_.WaitForInput(fd_, static_cast<int>(left));
}

void FdKeyboard::EndUnfinished() {
  const Key key = decoder_.Quiet();
  if (key.kind != Key::Kind::kNone) queued_.push_back(key);
}

std::optional<Key> FdKeyboard::NextKey() {
  for (;;) {
    if (!queued_.empty()) {
      const Key key = queued_.front();
      queued_.pop_front();
      return key;
    }
    if (WentQuiet()) {
      EndUnfinished();
      continue;
    }
    const std::optional<std::uint8_t> byte = ReadByte();
    if (!byte) return std::nullopt;
    Decode(*byte);
    if (*byte == kCr && !tty_ && !queued_.empty() && queued_.back().kind == Key::Kind::kEnter) {
      TakeLineFeed();
    }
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
  if (blocks_) {
    // A file holds a key or has ended, and no pause outlasts the end of the input.
    session_.ServicePendingSignals();
    return true;
  }
  if (pending_byte_ >= 0 || !queued_.empty()) return true;
  // Polled, not read: the key that ends a pause stays for whoever reads next. The terminal's
  // answer to the probe came before the run began.
  return session_.WaitForInput(fd_, milliseconds);
}

void FdKeyboard::DiscardTypeAhead() {
  session_.DiscardTypeAhead();
  queued_.clear();
  decoder_.Reset();
}

void FdKeyboard::TakeWithin(int milliseconds) {
  // Only a terminal answers; a pipe's or a file's bytes stay the next reader's.
  if (!tty_ || !session_.WaitForInput(fd_, milliseconds)) return;
  const std::optional<std::uint8_t> byte = ReadByte();
  if (byte) Decode(*byte);
  FinishSequence();
}

void FdKeyboard::FinishSequence() {
  while (tty_ && decoder_.Unfinished()) {
    if (WentQuiet()) {
      EndUnfinished();
      continue;
    }
    const std::optional<std::uint8_t> byte = ReadByte();
    if (!byte) return;
    Decode(*byte);  // a key typed meanwhile is kept for the next read
  }
}

}  // namespace ql
