// The keyboard: keys decoded from a terminal or a pipe, the answer line with its echo, and the
// pause that a key ends.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "display.h"
#include "screen.h"

namespace ql {

struct Key {
  enum class Kind {
    kNone,       // in the middle of a sequence: nothing yet
    kChar,       // a code-page-437 character to type
    kEnter,      // CR, LF, or CR LF
    kBackspace,  // BS or DEL
    kRefused,    // a character code page 437 lacks: the bell
    kOther,      // a cursor or function key, or a control key: taken, not typed
  };
  Kind kind = Kind::kNone;
  std::uint8_t ch = 0;
};

enum class Charset { kUtf8, kCp437 };

// Bytes to keys, one byte at a time. UTF-8 characters become their CP437 bytes; escape
// sequences are swallowed whole; a LF right after a CR is part of the same Enter.
class KeyDecoder {
 public:
  explicit KeyDecoder(Charset charset = Charset::kUtf8) : charset_(charset) {}
  Key Feed(std::uint8_t byte);
  bool InEscape() const { return state_ == State::kEscape; }
  void Reset() { state_ = State::kGround; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kUtf8 };
  Key Ground(std::uint8_t byte);

  Charset charset_;
  State state_ = State::kGround;
  bool after_cr_ = false;
  int utf8_left_ = 0;
  char32_t code_point_ = 0;
  char32_t utf8_min_ = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key; nothing when the input has ended.
  virtual std::optional<Key> NextKey() = 0;
  // Waits up to `milliseconds` for a key without taking it; true when one is waiting (or the
  // input has ended, so that no pause outlasts it).
  virtual bool WaitForKey(int milliseconds) = 0;
  // Drops keys typed ahead on a terminal; a pipe keeps them for whoever reads next.
  virtual void DiscardTypeAhead() {}
};

// Keys from a file descriptor (a terminal in raw mode, or a pipe). It reads one byte at a time,
// so that nothing typed ahead is lost to the next program that reads the same input; on a pipe
// the LF of a CR LF is taken with its CR. A terminal that hangs up ends the run as SIGHUP does
// (Interrupted); a pipe that ends is the end of the input.
class FdKeyboard : public Keyboard {
 public:
  FdKeyboard(int fd, Charset charset, Display& display);
  std::optional<Key> NextKey() override;
  bool WaitForKey(int milliseconds) override;
  void DiscardTypeAhead() override;

 private:
  bool Readable(int milliseconds);
  std::optional<std::uint8_t> ReadByte();
  void TakeLineFeed();

  int fd_;
  bool tty_;
  KeyDecoder decoder_;
  Display& display_;
  int pending_ = -1;  // a byte read after a CR on a pipe that was not its LF
};

// Keys from a fixed text, as if typed ("\r" is Enter). Pauses end at once.
class ScriptedKeyboard : public Keyboard {
 public:
  explicit ScriptedKeyboard(std::string typed, Charset charset = Charset::kUtf8)
      : typed_(std::move(typed)), decoder_(charset) {}
  std::optional<Key> NextKey() override;
  bool WaitForKey(int milliseconds) override;
  void DiscardTypeAhead() override { discards_++; }

  std::size_t Remaining() const { return typed_.size() - pos_; }
  int pauses() const { return pauses_; }
  int paused_milliseconds() const { return paused_ms_; }
  int discards() const { return discards_; }

 private:
  std::string typed_;
  std::size_t pos_ = 0;
  KeyDecoder decoder_;
  int pauses_ = 0;
  int paused_ms_ = 0;
  int discards_ = 0;
};

// What a program talks to: the model, where it is shown, and the keys.
struct Console {
  Screen& screen;
  Display& display;
  Keyboard& keyboard;
};

// The input ended where an answer was due.
class InputEnded : public std::exception {
 public:
  const char* what() const noexcept override { return "the input ended where an answer was due"; }
};

// Longest answer line; a key that would add one more rings the bell.
inline constexpr std::size_t kMaxAnswerLength = 255;

// One answer line typed at the cursor, echoed in the current colour (wrapping and scrolling like
// printed text); Backspace deletes; Enter moves the cursor to column 1 of the next row.
std::string ReadLine(Console& console);

// Waits `seconds`; a key ends the wait early and stays for the next read.
void PauseForKey(Console& console, int seconds);

// Waits for one key and takes it; the end of the input ends the wait too.
void WaitForAnyKey(Console& console);

}  // namespace ql
