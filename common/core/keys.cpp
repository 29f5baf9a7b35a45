#include "keys.h"

#include "cp437.h"

namespace ql {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
// No answer of a terminal is longer; a longer sequence is kept only this far.
constexpr std::size_t kLongestSequence = 256;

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
        sequence_ = "\x1b[";
      } else if (byte == 'P') {
        state_ = State::kDcs;  // a device control string, or Alt and P
        sequence_ = "\x1bP";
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
      if (byte >= 0x20 && byte <= 0x3F) {
        if (sequence_.size() < kLongestSequence) sequence_ += static_cast<char>(byte);
        return MakeKey(Key::Kind::kNone);
      }
      state_ = State::kGround;
      return EndOfCsi(byte);
    case State::kDcs:
    case State::kDcsIntro:
      // Only the terminal's version ("> |") is taken as a string; anything else was Alt and P.
      if (byte != (state_ == State::kDcs ? '>' : '|')) {
        state_ = State::kGround;
        return MakeKey(Key::Kind::kOther);
      }
      sequence_ += static_cast<char>(byte);
      state_ = state_ == State::kDcs ? State::kDcsIntro : State::kString;
      return MakeKey(Key::Kind::kNone);
    case State::kString:
      if (byte == kEsc) {
        state_ = State::kStringEscape;
      } else if (byte == kCr || byte == kLf || sequence_.size() >= kLongestSequence) {
        // A broken answer: what follows is typed again.
        state_ = State::kGround;
        return Ground(byte);
      } else {
        sequence_ += static_cast<char>(byte);
      }
      return MakeKey(Key::Kind::kNone);
    case State::kStringEscape:
      if (byte != '\\') {
        state_ = State::kString;
        return MakeKey(Key::Kind::kNone);
      }
      state_ = State::kGround;
      reply_ = sequence_ + "\x1b\\";
      return MakeKey(Key::Kind::kReply);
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

Key KeyDecoder::EndOfCsi(std::uint8_t final_byte) {
  const bool attributes =
      sequence_.size() > 2 && (sequence_[2] == '?' || sequence_[2] == '>') && final_byte == 'c';
  if (!attributes) return MakeKey(Key::Kind::kOther);
  reply_ = sequence_ + static_cast<char>(final_byte);
  return MakeKey(Key::Kind::kReply);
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

}  // namespace ql
