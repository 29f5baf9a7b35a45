// Code page 437: the glyph of every byte, and typed Unicode characters back to their bytes.
#include "cp437.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <set>
#include <string_view>

namespace qltest {
namespace {

TEST(Cp437, EveryByteHasItsOwnGlyphAndComesBack) {
  std::set<char32_t> glyphs;
  for (int byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    const char32_t glyph = ql::Cp437Glyph(b);
    // No glyph is a control character of its own.
    EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7F && glyph < 0xA0)) << byte;
    glyphs.insert(glyph);
    const std::optional<std::uint8_t> back = ql::Cp437FromUnicode(glyph);
    ASSERT_TRUE(back.has_value()) << byte;
    EXPECT_EQ(*back, byte == 0 ? 0x20 : byte) << "NUL shows as the blank";
  }
  EXPECT_EQ(glyphs.size(), 255u) << "only NUL and the blank share a glyph";
}

// The C library's own table of code page 437, which gives the glyph of every byte but the
// control bytes (it gives those as controls).
std::string SystemGlyph(iconv_t to_utf8, std::uint8_t byte) {
  char in = static_cast<char>(byte);
  char out[8] = {};
  char* in_at = &in;
  char* out_at = out;
  std::size_t in_left = 1;
  std::size_t out_left = sizeof out;
  if (iconv(to_utf8, &in_at, &in_left, &out_at, &out_left) == static_cast<std::size_t>(-1)) {
    return "iconv failed: " + std::to_string(errno);
  }
  return std::string(out, sizeof out - out_left);
}

TEST(Cp437, EveryPrintableByteShowsAsTheCLibrarySaysIt) {
  const iconv_t to_utf8 = iconv_open("UTF-8", "IBM437");
  ASSERT_NE(to_utf8, reinterpret_cast<iconv_t>(-1)) << "the C library lacks code page 437";
  for (int byte = 0x20; byte < 0x100; ++byte) {
    if (byte == 0x7F) continue;
    const auto b = static_cast<std::uint8_t>(byte);
    EXPECT_EQ(ql::Cp437Utf8(b), SystemGlyph(to_utf8, b)) << "byte " << byte;
  }
  iconv_close(to_utf8);
}

// The IBM PC's pictures for the control bytes and DEL, as its manuals draw them.
TEST(Cp437, TheControlBytesShowTheirPictures) {
  const std::string_view pictures[] = {
      " ",  // 0x00 NUL, a blank
      "☺",  // 0x01 white smiling face
      "☻",  // 0x02 black smiling face
      "♥",  // 0x03 heart
      "♦",  // 0x04 diamond
      "♣",  // 0x05 club
      "♠",  // 0x06 spade
      "•",  // 0x07 bullet
      "◘",  // 0x08 inverse bullet
      "○",  // 0x09 white circle
      "◙",  // 0x0A inverse white circle
      "♂",  // 0x0B male sign
      "♀",  // 0x0C female sign
      "♪",  // 0x0D eighth note
      "♫",  // 0x0E beamed eighth notes
      "☼",  // 0x0F sun with rays
      "►",  // 0x10 right-pointing pointer
      "◄",  // 0x11 left-pointing pointer
      "↕",  // 0x12 up down arrow
      "‼",  // 0x13 double exclamation mark
      "¶",  // 0x14 pilcrow
      "§",  // 0x15 section sign
      "▬",  // 0x16 black rectangle
      "↨",  // 0x17 up down arrow with base
      "↑",  // 0x18 up arrow
      "↓",  // 0x19 down arrow
      "→",  // 0x1A right arrow
      "←",  // 0x1B left arrow
      "∟",  // 0x1C right angle
      "↔",  // 0x1D left right arrow
      "▲",  // 0x1E up-pointing triangle
      "▼",  // 0x1F down-pointing triangle
  };
  for (int byte = 0; byte < 0x20; ++byte) {
    EXPECT_EQ(ql::Cp437Utf8(static_cast<std::uint8_t>(byte)), pictures[byte]) << "byte " << byte;
  }
  EXPECT_EQ(ql::Cp437Utf8(0x7F), "⌂") << "DEL, the house";
}

// Characters that keyboards and fonts give for a few of the glyphs: each is taken for the byte
// of the glyph, as the glyph's own character is.
TEST(Cp437, CharactersTypedForAGlyphGiveItsByte) {
  struct Case {
    char32_t typed;
    char32_t glyph;
    std::uint8_t byte;
  };
  const Case cases[] = {
      {U'\u03B2', U'\u00DF', 0xE1},  // Greek beta for the sharp s
      {U'\u03BC', U'\u00B5', 0xE6},  // Greek mu for the micro sign
      {U'\u2126', U'\u03A9', 0xEA},  // the ohm sign for omega
      {U'\u2211', U'\u03A3', 0xE4},  // the summation sign for sigma
      {U'\u2208', U'\u03B5', 0xEE},  // "element of" for epsilon
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ql::Cp437FromUnicode(c.typed), c.byte) << std::hex << static_cast<unsigned>(c.typed);
    EXPECT_EQ(ql::Cp437FromUnicode(c.glyph), c.byte) << std::hex << static_cast<unsigned>(c.glyph);
  }
}

TEST(Cp437, KnownGlyphsAndCharactersItLacks) {
  EXPECT_EQ(ql::Cp437Glyph(0x1A), U'\u2192');
  EXPECT_EQ(ql::Cp437Glyph(0x07), U'\u2022');
  EXPECT_EQ(ql::Cp437Glyph(0xDB), U'\u2588');
  EXPECT_EQ(ql::Cp437Glyph(0xB3), U'\u2502');
  EXPECT_EQ(ql::Cp437Glyph(0x7F), U'\u2302');
  EXPECT_EQ(ql::Cp437FromUnicode(U'\u00E9'), 0x82);
  EXPECT_EQ(ql::Cp437FromUnicode(U'\u03B2'), 0xE1) << "beta typed for sharp s";
  EXPECT_EQ(ql::Cp437FromUnicode(U'\u20AC'), std::nullopt);
  EXPECT_EQ(ql::Cp437FromUnicode(U'\u0100'), std::nullopt);
  EXPECT_EQ(ql::Cp437FromUnicode(0x1F600), std::nullopt);
  EXPECT_EQ(ql::Cp437FromUnicode(0x7F), std::nullopt) << "DEL is no character";
  for (char32_t control = 0; control < 0x20; ++control) {
    EXPECT_EQ(ql::Cp437FromUnicode(control), std::nullopt)
        << "control " << static_cast<unsigned>(control);
  }
}

TEST(Cp437, TextToUtf8) {
  std::string all;
  std::string expected;
  for (int byte = 0; byte < 256; ++byte) {
    all += static_cast<char>(byte);
    ql::AppendUtf8(expected, ql::Cp437Glyph(static_cast<std::uint8_t>(byte)));
  }
  EXPECT_EQ(ql::Cp437ToUtf8(all), expected);
  EXPECT_EQ(ql::Cp437ToUtf8("caf\x82 \xC4\xD9"), "caf\xC3\xA9 \xE2\x94\x80\xE2\x94\x98");
}

// Each length of UTF-8 at both of its ends: the glyphs of code page 437 lie well inside the one-
// to three-byte ranges, but the preview writes back any character of its arguments.
TEST(Cp437, EachLengthOfUtf8AtItsBounds) {
  struct Case {
    char32_t code_point;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0x00, std::string_view("\0", 1)},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      // The lead byte carries the top three bits, which an emoji has clear and the last code
      // point has set.
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    std::string out = "x";
    ql::AppendUtf8(out, c.code_point);
    EXPECT_EQ(out, "x" + std::string(c.utf8)) << std::hex << static_cast<unsigned>(c.code_point);
  }
}

}  // namespace
}  // namespace qltest
