// Keys decoded from the bytes a terminal or a pipe sends, one byte at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace ql {

struct Utf8Char;

struct Key {
  enum class Kind {
    kNone,       // in the middle of a sequence: nothing yet
    kChar,       // a code-page-437 character to type
    kEnter,      // CR, LF, or CR LF
    kBackspace,  // BS or DEL
    kOther,      // a cursor or function key, or a control key: taken, not typed
    kReply,      // the terminal's answer to a question of the program (see reply())
  };
  Kind kind = Kind::kNone;
  std::uint8_t ch = 0;
};

// How bytes and glyphs are exchanged with the terminal: UTF-8, or raw code page 437.
enum class Charset { kUtf8, kCp437 };

// What an answer holds in place of a character it cannot: one code page 437 lacks, a control
// byte's glyph, or broken UTF-8. DOS showed and stored '?' where a character had no byte.
inline constexpr std::uint8_t kNoSuchCharacter = '?';

// The keys one byte gives: none, one, or two when the byte broke off a character (its '?'
// comes first) and is then taken as itself.
class FedKeys {
 public:
  void Add(Key key) {
    if (key.kind != Key::Kind::kNone) keys_[count_++] = key;
  }
  const Key* begin() const { return keys_.data(); }
  const Key* end() const { return keys_.data() + count_; }
  bool empty() const { return count_ == 0; }

 private:
  std::array<Key, 2> keys_{};
  std::size_t count_ = 0;
};

// Bytes to keys. UTF-8 characters become their CP437 bytes; escape sequences are swallowed
// whole; a LF right after a CR is part of the same Enter. The terminal's answers to questions of
// the program, device attributes (CSI ? ... c, CSI > ... c) and version (DCS > | ... ST), are
// told apart from keys, however late they come. A sequence cut short eats nothing that follows:
// it ends at a control byte (CR, LF, BS, DEL, ESC ...) or a character beyond ASCII, which is then
// taken as itself, and at Quiet(), when no byte has come for a while.
class KeyDecoder {
 public:
  explicit KeyDecoder(Charset charset = Charset::kUtf8) : charset_(charset) {}
  FedKeys Feed(std::uint8_t byte);
  // The input has been quiet in the middle of something: a lone Escape (or Alt and [, O or P)
  // is a key of its own, a broken character is '?', and a cut sequence is dropped.
  Key Quiet();
  bool Unfinished() const { return state_ != State::kGround; }
  void Reset() { state_ = State::kGround; }
  // The whole sequence of the last kReply.
  const std::string& reply() const { return reply_; }

 private:
  enum class State { kGround, kEscape, kCsi, kSs3, kUtf8, kDcs, kDcsIntro, kString, kStringEscape };
  FedKeys Ground(std::uint8_t byte);
  FedKeys CutBy(std::uint8_t byte);
  FedKeys EndOfCsi(std::uint8_t final_byte);
  FedKeys EndOfCharacter(const Utf8Char& decoded);

  Charset charset_;
  State state_ = State::kGround;
  bool after_cr_ = false;
  std::string utf8_;      // the bytes of the character so far
  std::string sequence_;  // the escape sequence so far
  std::string reply_;
};

}  // namespace ql
