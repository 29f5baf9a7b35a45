// UTF-8 decoding, one character at a time: the one decoder of the keys typed, of the lines written
// for the terminal and of the preview's options. Each caller decides what a character that is not
// whole becomes; the decoder only tells what the bytes hold.
#pragma once

#include <cstddef>
#include <string_view>

namespace ql {

struct Utf8Char {
  enum class Form {
    kWhole,          // a Unicode character in its shortest form (ASCII included)
    kUnfinished,     // the bytes end before the character does
    kNoLead,         // the first byte begins no character: 0x80-0xC1, 0xF5-0xFF
    kCut,            // a byte that is no continuation came before the character's end
    kOverlong,       // a longer form than the code point needs
    kSurrogate,      // U+D800-U+DFFF, which UTF-16 uses in pairs and no text holds alone
    kBeyondUnicode,  // above U+10FFFF
  };
  Form form = Form::kNoLead;
  // The code point of a whole character, and of the three forms that have one (an overlong, a
  // surrogate, beyond Unicode); 0 for the others.
  char32_t code_point = 0;
  // The bytes it spans: the whole sequence where its length was reached (whole, overlong,
  // surrogate, beyond Unicode), all of them when unfinished, those before the byte that cut it,
  // and 1 for a byte that begins nothing.
  std::size_t length = 0;
};

// The character that `bytes` begin with; `bytes` must not be empty.
Utf8Char DecodeUtf8Char(std::string_view bytes);

}  // namespace ql
