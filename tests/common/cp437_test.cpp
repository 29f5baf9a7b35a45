// Code page 437: the glyph of every byte, and typed Unicode characters back to their bytes.
#include "cp437.h"

#include <gtest/gtest.h>

#include <set>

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
  // Four bytes: the lead byte carries the top three bits, which an emoji has clear and the last
  // code point has set.
  std::string four;
  ql::AppendUtf8(four, 0x1F600);
  EXPECT_EQ(four, "\xF0\x9F\x98\x80");
  four.clear();
  ql::AppendUtf8(four, 0x10FFFF);
  EXPECT_EQ(four, "\xF4\x8F\xBF\xBF");
}

}  // namespace
}  // namespace qltest
