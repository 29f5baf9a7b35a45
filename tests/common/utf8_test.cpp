// The one UTF-8 decoder: what the first character of some bytes is, and how many bytes it spans.
#include "utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace qltest {
namespace {

using Form = ql::Utf8Char::Form;

const char* FormName(Form form) {
  switch (form) {
    case Form::kWhole:
      return "whole";
    case Form::kUnfinished:
      return "unfinished";
    case Form::kNoLead:
      return "no lead";
    case Form::kCut:
      return "cut";
    case Form::kOverlong:
      return "overlong";
    case Form::kSurrogate:
      return "surrogate";
    case Form::kBeyondUnicode:
      return "beyond Unicode";
  }
  return "?";
}

TEST(DecodeUtf8Char, TellsWhatTheBytesBeginWith) {
  struct Case {
    const char* name;
    std::string bytes;
    Form form;
    char32_t code_point;
    std::size_t length;
  };
  const Case cases[] = {
      // Whole characters of each length, at the ends of their ranges; what follows is not taken.
      {"ASCII", "Ab", Form::kWhole, U'A', 1},
      {"NUL is ASCII", std::string(1, '\0'), Form::kWhole, 0, 1},
      {"DEL is ASCII", "\x7f", Form::kWhole, 0x7F, 1},
      {"the first of two bytes", "\xC2\x80", Form::kWhole, 0x80, 2},
      {"e acute", "\xC3\xA9x", Form::kWhole, 0xE9, 2},
      {"the last of two bytes", "\xDF\xBF", Form::kWhole, 0x7FF, 2},
      {"the first of three bytes", "\xE0\xA0\x80", Form::kWhole, 0x800, 3},
      {"light shade", "\xE2\x96\x91", Form::kWhole, 0x2591, 3},
      {"just below the surrogates", "\xED\x9F\xBF", Form::kWhole, 0xD7FF, 3},
      {"just above them", "\xEE\x80\x80", Form::kWhole, 0xE000, 3},
      {"the last of three bytes", "\xEF\xBF\xBF", Form::kWhole, 0xFFFF, 3},
      {"the first of four bytes", "\xF0\x90\x80\x80", Form::kWhole, 0x10000, 4},
      {"the last code point", "\xF4\x8F\xBF\xBF", Form::kWhole, 0x10FFFF, 4},
      {"a tag, led by F3", "\xF3\xA0\x80\x81", Form::kWhole, 0xE0001, 4},
      // Overlong forms: a longer sequence than the code point needs.
      {"an overlong '/' in two bytes", "\xC0\xAF", Form::kNoLead, 0, 1},
      {"an overlong NUL in two bytes", "\xC1\x80", Form::kNoLead, 0, 1},
      {"an overlong '/' in three bytes", "\xE0\x80\xAF", Form::kOverlong, 0x2F, 3},
      {"the largest overlong in three bytes", "\xE0\x9F\xBF", Form::kOverlong, 0x7FF, 3},
      {"an overlong in four bytes", "\xF0\x80\x80\xAF", Form::kOverlong, 0x2F, 4},
      {"the largest overlong in four bytes", "\xF0\x8F\xBF\xBF", Form::kOverlong, 0xFFFF, 4},
      // Surrogates.
      {"the first surrogate", "\xED\xA0\x80", Form::kSurrogate, 0xD800, 3},
      {"the last surrogate", "\xED\xBF\xBF", Form::kSurrogate, 0xDFFF, 3},
      // Above U+10FFFF.
      {"just beyond Unicode", "\xF4\x90\x80\x80", Form::kBeyondUnicode, 0x110000, 4},
      {"the most F4 reaches", "\xF4\xBF\xBF\xBF", Form::kBeyondUnicode, 0x13FFFF, 4},
      // Bytes that begin no character.
      {"a continuation byte alone", "\x80", Form::kNoLead, 0, 1},
      {"the last continuation byte", "\xBF\x80", Form::kNoLead, 0, 1},
      {"F5", "\xF5\x80\x80\x80", Form::kNoLead, 0, 1},
      {"F8, once a five-byte lead", "\xF8\x88\x80\x80\x80", Form::kNoLead, 0, 1},
      {"FC, once a six-byte lead", "\xFC\x84\x80\x80\x80\x80", Form::kNoLead, 0, 1},
      {"FE", "\xFE", Form::kNoLead, 0, 1},
      {"FF", "\xFF", Form::kNoLead, 0, 1},
      // Truncated: the bytes end before the character does.
      {"a two-byte lead alone", "\xC3", Form::kUnfinished, 0, 1},
      {"two of three bytes", "\xE2\x96", Form::kUnfinished, 0, 2},
      {"three of four bytes", "\xF0\x9F\x98", Form::kUnfinished, 0, 3},
      // Cut: a byte that is no continuation comes first; it is not part of the length.
      {"cut by ASCII", "\xC3x", Form::kCut, 0, 1},
      {"cut by CR after two bytes", "\xE2\x82\r", Form::kCut, 0, 2},
      {"cut by a new lead", "\xF0\x9F\xC3\xA9", Form::kCut, 0, 2},
      {"cut by an Escape", "\xE2\x1b[A", Form::kCut, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ql::Utf8Char decoded = ql::DecodeUtf8Char(c.bytes);
    EXPECT_STREQ(FormName(decoded.form), FormName(c.form));
    EXPECT_EQ(decoded.code_point, c.code_point);
    EXPECT_EQ(decoded.length, c.length);
  }
}

// Every first byte: how long a sequence it begins, or that it begins none.
TEST(DecodeUtf8Char, EachFirstByteBeginsItsLength) {
  for (int lead = 0; lead < 256; ++lead) {
    SCOPED_TRACE(lead);
    const std::size_t expected = lead < 0x80   ? 1
                                 : lead < 0xC2 ? 0
                                 : lead < 0xE0 ? 2
                                 : lead < 0xF0 ? 3
                                 : lead < 0xF5 ? 4
                                               : 0;
    const ql::Utf8Char alone = ql::DecodeUtf8Char(std::string(1, static_cast<char>(lead)));
    if (expected == 0) {
      EXPECT_EQ(alone.form, Form::kNoLead);
      EXPECT_EQ(alone.length, 1u);
    } else if (expected == 1) {
      EXPECT_EQ(alone.form, Form::kWhole);
    } else {
      EXPECT_EQ(alone.form, Form::kUnfinished);
      // Followed by enough continuation bytes, the sequence is of that length, whatever its value.
      const std::string sequence = static_cast<char>(lead) + std::string(expected - 1, '\xA0');
      EXPECT_EQ(ql::DecodeUtf8Char(sequence + "x").length, expected);
    }
  }
}

}  // namespace
}  // namespace qltest
