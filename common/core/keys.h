// Keys decoded from the bytes a terminal or a pipe sends, one byte at a time.
#pragma once

#include <cstdint>
#include <string>

namespace ql {

struct Key {
  enum class Kind {
    kNone,       // in the middle of a sequence: nothing yet
    kChar,       // a code-page-437 character to type
    kEnter,      // CR, LF, or CR LF
    kBackspace,  // BS or DEL
    kRefused,    // a character code page 437 lacks: the bell
    kOther,      // a cursor or function key, or a control key: taken, not typed
    kReply,      // the terminal's answer to a question of the program (see reply())
  };
  Kind kind = Kind::kNone;
  std::uint8_t ch = 0;
};

// How bytes and glyphs are exchanged with the terminal: UTF-8, or raw code page 437.
enum class Charset { kUtf8, kCp437 };

// Bytes to keys. UTF-8 characters become their CP437 bytes; escape sequences are swallowed
// whole; a LF right after a CR is part of the same Enter. The terminal's answers to questions of
// the program, device attributes (CSI ? ... c, CSI > ... c) and version (DCS > | ... ST), are
// told apart from keys, however late they come.
class KeyDecoder {
 public:
  explicit KeyDecoder(Charset charset = Charset::kUtf8) : charset_(charset) {}
  Key Feed(std::uint8_t byte);
  bool InEscape() const { return state_ == State::kEscape; }
  void Reset() { state_ = State::kGround; }
  // The whole sequence of the last kReply.
  const std::string& reply() const { return reply_; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kUtf8, kDcs, kDcsIntro, kString, kStringEscape };
  Key Ground(std::uint8_t byte);
  Key EndOfCsi(std::uint8_t final_byte);

  Charset charset_;
  State state_ = State::kGround;
  bool after_cr_ = false;
  int utf8_left_ = 0;
  char32_t code_point_ = 0;
  char32_t utf8_min_ = 0;
  std::string sequence_;  // the escape sequence so far
  std::string reply_;
};

}  // namespace ql
