#include "keys.h"

#include <optional>

#include "cp437.h"
#include "utf8.h"

namespace ql {

namespace {

constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;
constexpr std::uint8_t kBs = 0x08;
constexpr std::uint8_t kDel = 0x7F;
// No answer of a terminal is longer; a longer sequence is kept only this far.
constexpr std::size_t kLongestSequence = 256;

FedKeys One(Key::Kind kind, std::uint8_t ch = 0) {
  FedKeys keys;
  keys.Add(Key{kind, ch});
  return keys;
}

// A control byte, or the first byte of a character beyond ASCII: no escape sequence of a key or
// of a terminal's answer holds one, so it ends a sequence cut short.
bool EndsASequence(std::uint8_t byte) {
  return byte < 0x20 || byte >= kDel;
}

}  // namespace

// --- decoding -----------------------------------------------------------------------------

FedKeys KeyDecoder::Feed(std::uint8_t byte) {
  switch (state_) {
    case State::kGround:
      return Ground(byte);
    case State::kEscape:
      if (byte == '[' || byte == 'P' || byte == 'O') {
        // A key's sequence, or a device control string (or Alt and P).
        state_ = byte == '[' ? State::kCsi : byte == 'P' ? State::kDcs : State::kSs3;
        sequence_ = {static_cast<char>(kEsc), static_cast<char>(byte)};
        return {};
      }
      if (byte == kEsc) return {};  // a second Escape: the first stood alone
      if (EndsASequence(byte)) return CutBy(byte);
      state_ = State::kGround;  // Alt and a key
      return One(Key::Kind::kOther);
    case State::kCsi:
      if (byte >= 0x20 && byte <= 0x3F) {
        if (sequence_.size() < kLongestSequence) sequence_ += static_cast<char>(byte);
        return {};
      }
      if (EndsASequence(byte)) return CutBy(byte);
      state_ = State::kGround;
      return EndOfCsi(byte);
    case State::kSs3:
      if (EndsASequence(byte)) return CutBy(byte);
      state_ = State::kGround;
      return One(Key::Kind::kOther);
    case State::kDcs:
    case State::kDcsIntro:
      // Only the terminal's version ("> |") is taken as a string; anything else follows Alt and
      // P, or an answer cut short, and is a key of its own.
      if (byte != (state_ == State::kDcs ? '>' : '|')) return CutBy(byte);
      sequence_ += static_cast<char>(byte);
      state_ = state_ == State::kDcs ? State::kDcsIntro : State::kString;
      return {};
    case State::kString:
      if (byte == kEsc) {
        state_ = State::kStringEscape;
        return {};
      }
      // A broken answer: what follows is typed again.
      if (byte < 0x20 || byte == kDel || sequence_.size() >= kLongestSequence) return CutBy(byte);
      sequence_ += static_cast<char>(byte);
      return {};
    case State::kStringEscape:
      if (byte == '\\') {
        state_ = State::kGround;
        reply_ = sequence_ + "\x1b\\";
        return One(Key::Kind::kReply);
      }
      // The answer broke off, and its Escape begins what follows.
      state_ = State::kEscape;
      return Feed(byte);
    case State::kUtf8: {
      utf8_ += static_cast<char>(byte);
      const Utf8Char decoded = DecodeUtf8Char(utf8_);
      if (decoded.form == Utf8Char::Form::kUnfinished) return {};
      state_ = State::kGround;
      if (decoded.form != Utf8Char::Form::kCut) return EndOfCharacter(decoded);
      // The character broke off and shows as '?'; the byte that broke it is a key of its own,
      // so an Enter or a letter after a stray Latin-1 byte is not lost.
      FedKeys keys = One(Key::Kind::kChar, kNoSuchCharacter);
      for (const Key& key : Ground(byte))
        keys.Add(key);
      return keys;
    }
  }
  return {};
}

Key KeyDecoder::Quiet() {
  const State state = state_;
  state_ = State::kGround;
  switch (state) {
    case State::kEscape:
    case State::kSs3:
    case State::kDcs:
      return Key{Key::Kind::kOther, 0};
    case State::kCsi:
      // Alt and [ alone; anything longer was a sequence cut short.
      return Key{sequence_.size() == 2 ? Key::Kind::kOther : Key::Kind::kNone, 0};
    case State::kUtf8:
      return Key{Key::Kind::kChar, kNoSuchCharacter};
    case State::kGround:
    case State::kDcsIntro:
    case State::kString:
    case State::kStringEscape:
      break;
  }
  return Key{};
}

FedKeys KeyDecoder::CutBy(std::uint8_t byte) {
  state_ = State::kGround;
  return Ground(byte);
}

FedKeys KeyDecoder::EndOfCsi(std::uint8_t final_byte) {
  const bool attributes =
      sequence_.size() > 2 && (sequence_[2] == '?' || sequence_[2] == '>') && final_byte == 'c';
  if (!attributes) return One(Key::Kind::kOther);
  reply_ = sequence_ + static_cast<char>(final_byte);
  return One(Key::Kind::kReply);
}

// A UTF-8 character come to its end: its CP437 byte, or '?' for an overlong form, a surrogate, a
// code point beyond Unicode, a character code page 437 lacks, or the glyph of a control byte,
// which would break the line structure of the files the answers go into.
FedKeys KeyDecoder::EndOfCharacter(const Utf8Char& decoded) {
  const std::optional<std::uint8_t> byte =
      decoded.form == Utf8Char::Form::kWhole ? Cp437FromUnicode(decoded.code_point) : std::nullopt;
  if (!byte || *byte < 0x20 || *byte == kDel) return One(Key::Kind::kChar, kNoSuchCharacter);
  return One(Key::Kind::kChar, *byte);
}

FedKeys KeyDecoder::Ground(std::uint8_t byte) {
  const bool after_cr = after_cr_;
  after_cr_ = false;
  if (byte == kCr) {
    after_cr_ = true;
    return One(Key::Kind::kEnter);
  }
  if (byte == kLf) return One(after_cr ? Key::Kind::kOther : Key::Kind::kEnter);
  if (byte == kBs || byte == kDel) return One(Key::Kind::kBackspace);
  if (byte == kEsc) {
    state_ = State::kEscape;  // the sequence, if one follows, begins with the byte after
    return {};
  }
  if (byte < 0x20) return One(Key::Kind::kOther);
  if (byte < 0x80 || charset_ == Charset::kCp437) return One(Key::Kind::kChar, byte);
  utf8_.assign(1, static_cast<char>(byte));
  // A byte no UTF-8 character begins with is a '?' of its own.
  if (DecodeUtf8Char(utf8_).form != Utf8Char::Form::kUnfinished) {
    return One(Key::Kind::kChar, kNoSuchCharacter);
  }
  state_ = State::kUtf8;
  return {};
}

}  // namespace ql
