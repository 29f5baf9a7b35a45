#include "utf8.h"

namespace ql {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;
constexpr char32_t kFirstSurrogate = 0xD800;
constexpr char32_t kLastSurrogate = 0xDFFF;

// The sequence a first byte begins: its length, the bits of the code point it carries, and the
// smallest code point that needs that length (below it, the form is overlong).
struct Lead {
  std::size_t length;
  char32_t bits;
  char32_t smallest;
};

// 0xC0 and 0xC1 could begin only overlong forms of ASCII, and 0xF5 and above only code points
// beyond Unicode: none of them begins a character (length 0).
Lead LeadOf(unsigned char byte) {
  if (byte < 0x80) return {1, byte, 0};
  if (byte < 0xC2) return {0, 0, 0};
  if (byte < 0xE0) return {2, byte & 0x1Fu, 0x80};
  if (byte < 0xF0) return {3, byte & 0x0Fu, 0x800};
  if (byte < 0xF5) return {4, byte & 0x07u, 0x10000};
  return {0, 0, 0};
}

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

Utf8Char DecodeUtf8Char(std::string_view bytes) {
  using Form = Utf8Char::Form;
  const Lead lead = LeadOf(static_cast<unsigned char>(bytes.front()));
  if (lead.length == 0) return {Form::kNoLead, 0, 1};
  char32_t code_point = lead.bits;
  for (std::size_t at = 1; at < lead.length; ++at) {
    if (at == bytes.size()) return {Form::kUnfinished, 0, at};
    const auto next = static_cast<unsigned char>(bytes[at]);
    if (!IsContinuation(next)) return {Form::kCut, 0, at};
    code_point = (code_point << 6) | (next & 0x3Fu);
  }
  // The value is judged once the sequence is whole, so that a refused character spans all its
  // bytes, as a decoder fed one byte at a time sees it.
  Form form = Form::kWhole;
  if (code_point < lead.smallest) {
    form = Form::kOverlong;
  } else if (code_point >= kFirstSurrogate && code_point <= kLastSurrogate) {
    form = Form::kSurrogate;
  } else if (code_point > kLastCodePoint) {
    form = Form::kBeyondUnicode;
  }
  return {form, code_point, lead.length};
}

}  // namespace ql
