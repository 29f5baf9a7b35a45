#include "keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

#include "cp437.h"
#include "signals.h"

namespace ql {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
// How long a lone Escape waits for the rest of a sequence before it counts as a key of its own.
constexpr int kEscapeWaitMs = 50;

Key MakeKey(Key::Kind kind, std::uint8_t ch = 0) {
  return Key{kind, ch};
}

// A typed character becomes a byte of the answer, unless it is one of the control bytes: those
// would break the line structure of the files the answers go into.
Key TypedByte(std::uint8_t byte) {
  if (byte < 0x20 || byte == 0x7F) return MakeKey(Key::Kind::kRefused);
  return MakeKey(Key::Kind::kChar, byte);
}

}  // namespace

// --- decoding -----------------------------------------------------------------------------

Key KeyDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      return Ground(byte);
    case State::kEscape:
      if (byte == '[') {
        state_ = State::kCsi;
      } else if (byte == 'O') {
        state_ = State::kSs3;
      } else if (byte == kEsc) {
        // A second Escape: the first stood alone.
      } else if (byte == kCr || byte == kLf) {
        state_ = State::kGround;
        return Ground(byte);
      } else {
        state_ = State::kGround;  // Alt and a key
        return MakeKey(Key::Kind::kOther);
      }
      return MakeKey(Key::Kind::kNone);
    case State::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) return MakeKey(Key::Kind::kNone);
      state_ = State::kGround;
      return MakeKey(Key::Kind::kOther);
    case State::kSs3:
      state_ = State::kGround;
      return MakeKey(Key::Kind::kOther);
    case State::kUtf8:
      if ((byte & 0xC0) != 0x80) {
        // The character broke off and is dropped; the byte that broke it is a key of its own,
        // so an Enter or a letter after a stray Latin-1 byte is not lost.
        state_ = State::kGround;
        return Ground(byte);
      }
      code_point_ = (code_point_ << 6) | (byte & 0x3F);
      if (--utf8_left_ > 0) return MakeKey(Key::Kind::kNone);
      state_ = State::kGround;
      if (code_point_ < utf8_min_ || (code_point_ >= 0xD800 && code_point_ <= 0xDFFF)) {
        return MakeKey(Key::Kind::kRefused);
      }
      if (const auto cp437 = Cp437FromUnicode(code_point_)) return TypedByte(*cp437);
      return MakeKey(Key::Kind::kRefused);
  }
  return MakeKey(Key::Kind::kNone);
}

Key KeyDecoder::Ground(std::uint8_t byte) {
  const bool after_cr = after_cr_;
  after_cr_ = false;
  if (byte == kCr) {
    after_cr_ = true;
    return MakeKey(Key::Kind::kEnter);
  }
  if (byte == kLf) return MakeKey(after_cr ? Key::Kind::kOther : Key::Kind::kEnter);
  if (byte == 0x08 || byte == 0x7F) return MakeKey(Key::Kind::kBackspace);
  if (byte == kEsc) {
    state_ = State::kEscape;
    return MakeKey(Key::Kind::kNone);
  }
  if (byte < 0x20) return MakeKey(Key::Kind::kOther);
  if (byte < 0x80 || charset_ == Charset::kCp437) return MakeKey(Key::Kind::kChar, byte);
  if (byte >= 0xC2 && byte <= 0xDF) {
    utf8_left_ = 1;
    code_point_ = byte & 0x1F;
    utf8_min_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    utf8_left_ = 2;
    code_point_ = byte & 0x0F;
    utf8_min_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    utf8_left_ = 3;
    code_point_ = byte & 0x07;
    utf8_min_ = 0x10000;
  } else {
    return MakeKey(Key::Kind::kRefused);
  }
  state_ = State::kUtf8;
  return MakeKey(Key::Kind::kNone);
}

// --- a file descriptor --------------------------------------------------------------------

FdKeyboard::FdKeyboard(int fd, Charset charset, Display& display)
    : fd_(fd), tty_(isatty(fd) == 1), decoder_(charset), display_(display) {}

bool FdKeyboard::Readable(int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    long left = -1;  // no limit
    if (milliseconds >= 0) {
      left = std::max<long>(
          0,
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    }
    // The signals' wake-up pipe is polled too: a signal that came just before the wait began
    // still ends it at once.
    pollfd entries[2] = {{fd_, POLLIN, 0}, {SignalWakeFd(), POLLIN, 0}};
    const int ready = poll(entries, entries[1].fd >= 0 ? 2 : 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return true;  // let the read report what is wrong
    if (ready < 0 || (entries[1].fd >= 0 && entries[1].revents != 0)) {
      DrainSignalWake();
      display_.ServiceSignals();
      if (entries[0].revents == 0) continue;
    }
    if (ready == 0) return false;
    if (entries[0].revents != 0) return true;
  }
}

std::optional<std::uint8_t> FdKeyboard::ReadByte() {
  if (pending_ >= 0) {
    const auto byte = static_cast<std::uint8_t>(pending_);
    pending_ = -1;
    return byte;
  }
  for (;;) {
    Readable(-1);  // waits for a byte, or for a signal to be dealt with
    unsigned char byte = 0;
    const ssize_t got = read(fd_, &byte, 1);
    if (got < 0 && errno == EINTR) {
      display_.ServiceSignals();
      continue;
    }
    if (got <= 0 && tty_) {
      // In raw mode a terminal gives nothing only when it has hung up: end as the SIGHUP that
      // comes with the hangup does, whichever the program learns of first.
      const int pending = PendingTermination();
      throw Interrupted{pending != 0 ? pending : SIGHUP};
    }
    if (got <= 0) return std::nullopt;  // the end of a pipe or a file
    return byte;
  }
}

std::optional<Key> FdKeyboard::NextKey() {
  for (;;) {
    if (decoder_.InEscape() && pending_ < 0 && !Readable(kEscapeWaitMs)) {
      decoder_.Reset();  // a lone Escape
      return MakeKey(Key::Kind::kOther);
    }
    const std::optional<std::uint8_t> byte = ReadByte();
    if (!byte) return std::nullopt;
    const Key key = decoder_.Feed(*byte);
    if (key.kind == Key::Kind::kEnter && *byte == kCr && !tty_) TakeLineFeed();
    if (key.kind != Key::Kind::kNone) return key;
  }
}

void FdKeyboard::TakeLineFeed() {
  // A pipe's CR LF arrives whole; its LF must not be left behind for the program that reads
  // the same input next, which would take it as an empty answer.
  if (!Readable(0)) return;
  const std::optional<std::uint8_t> byte = ReadByte();
  if (!byte) return;
  if (*byte == kLf) {
    decoder_.Feed(*byte);
  } else {
    pending_ = *byte;
  }
}

bool FdKeyboard::WaitForKey(int milliseconds) {
  return pending_ >= 0 || Readable(milliseconds);
}

void FdKeyboard::DiscardTypeAhead() {
  if (isatty(fd_)) tcflush(fd_, TCIFLUSH);
}

// --- a script -----------------------------------------------------------------------------

std::optional<Key> ScriptedKeyboard::NextKey() {
  while (pos_ < typed_.size()) {
    const Key key = decoder_.Feed(static_cast<std::uint8_t>(typed_[pos_++]));
    if (key.kind != Key::Kind::kNone) return key;
  }
  return std::nullopt;
}

bool ScriptedKeyboard::WaitForKey(int milliseconds) {
  ++pauses_;
  paused_ms_ += milliseconds;
  return pos_ < typed_.size();
}

// --- answer lines and pauses --------------------------------------------------------------

std::string ReadLine(Console& console) {
  Screen& screen = console.screen;
  // Where each typed character stands, so Backspace can wipe it even after the region scrolled.
  struct Echo {
    int row;
    int col;
    unsigned long scrolls;
  };
  std::string line;
  std::vector<Echo> echoes;
  for (;;) {
    console.display.Show(screen, true);
    const std::optional<Key> key = console.keyboard.NextKey();
    if (!key) throw InputEnded();
    switch (key->kind) {
      case Key::Kind::kEnter:
        console.display.Answered(line);
        screen.NewLine();
        console.display.Show(screen, false);
        return line;
      case Key::Kind::kChar:
        if (line.size() >= kMaxAnswerLength) {
          screen.Bell();
          break;
        }
        screen.Put(key->ch);
        echoes.push_back(Echo{screen.CursorRow(),
                              screen.WrapPending() ? Screen::kCols : screen.CursorCol() - 1,
                              screen.Scrolls()});
        line += static_cast<char>(key->ch);
        break;
      case Key::Kind::kBackspace: {
        if (line.empty()) break;
        line.pop_back();
        const Echo echo = echoes.back();
        echoes.pop_back();
        int row = echo.row;
        if (row >= screen.RegionTop() && row <= screen.RegionBottom()) {
          row -= static_cast<int>(screen.Scrolls() - echo.scrolls);
        }
        const bool on_screen =
            (row >= screen.RegionTop() && row <= screen.RegionBottom()) || row == Screen::kRows;
        if (on_screen) {
          screen.Locate(row, echo.col);
          screen.Put(' ');
          screen.Locate(row, echo.col);
        }
        break;
      }
      case Key::Kind::kRefused:
        screen.Bell();
        break;
      case Key::Kind::kNone:
      case Key::Kind::kOther:
        break;
    }
  }
}

void PauseForKey(Console& console, int seconds) {
  console.display.Show(console.screen, false);
  console.keyboard.WaitForKey(seconds * 1000);
}

void WaitForAnyKey(Console& console) {
  console.display.Show(console.screen, false);
  console.keyboard.NextKey();
}

}  // namespace ql
