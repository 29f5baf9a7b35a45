#include "cp437.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ql {

namespace {

// The glyph of every byte, the control range included: on the PC console those bytes are
// pictures, not controls.
constexpr std::array<char32_t, 256> kGlyphs = {
    0x0020,  // 0x00   NUL, shown blank
    0x263A,  // 0x01 ☺ WHITE SMILING FACE
    0x263B,  // 0x02 ☻ BLACK SMILING FACE
    0x2665,  // 0x03 ♥ BLACK HEART SUIT
    0x2666,  // 0x04 ♦ BLACK DIAMOND SUIT
    0x2663,  // 0x05 ♣ BLACK CLUB SUIT
    0x2660,  // 0x06 ♠ BLACK SPADE SUIT
    0x2022,  // 0x07 • BULLET
    0x25D8,  // 0x08 ◘ INVERSE BULLET
    0x25CB,  // 0x09 ○ WHITE CIRCLE
    0x25D9,  // 0x0A ◙ INVERSE WHITE CIRCLE
    0x2642,  // 0x0B ♂ MALE SIGN
    0x2640,  // 0x0C ♀ FEMALE SIGN
    0x266A,  // 0x0D ♪ EIGHTH NOTE
    0x266B,  // 0x0E ♫ BEAMED EIGHTH NOTES
    0x263C,  // 0x0F ☼ WHITE SUN WITH RAYS
    0x25BA,  // 0x10 ► BLACK RIGHT-POINTING POINTER
    0x25C4,  // 0x11 ◄ BLACK LEFT-POINTING POINTER
    0x2195,  // 0x12 ↕ UP DOWN ARROW
    0x203C,  // 0x13 ‼ DOUBLE EXCLAMATION MARK
    0x00B6,  // 0x14 ¶ PILCROW SIGN
    0x00A7,  // 0x15 § SECTION SIGN
    0x25AC,  // 0x16 ▬ BLACK RECTANGLE
    0x21A8,  // 0x17 ↨ UP DOWN ARROW WITH BASE
    0x2191,  // 0x18 ↑ UPWARDS ARROW
    0x2193,  // 0x19 ↓ DOWNWARDS ARROW
    0x2192,  // 0x1A → RIGHTWARDS ARROW
    0x2190,  // 0x1B ← LEFTWARDS ARROW
    0x221F,  // 0x1C ∟ RIGHT ANGLE
    0x2194,  // 0x1D ↔ LEFT RIGHT ARROW
    0x25B2,  // 0x1E ▲ BLACK UP-POINTING TRIANGLE
    0x25BC,  // 0x1F ▼ BLACK DOWN-POINTING TRIANGLE
    0x0020,  // 0x20   SPACE
    0x0021,  // 0x21 ! EXCLAMATION MARK
    0x0022,  // 0x22 " QUOTATION MARK
    0x0023,  // 0x23 # NUMBER SIGN
    0x0024,  // 0x24 $ DOLLAR SIGN
    0x0025,  // 0x25 % PERCENT SIGN
    0x0026,  // 0x26 & AMPERSAND
    0x0027,  // 0x27 ' APOSTROPHE
    0x0028,  // 0x28 ( LEFT PARENTHESIS
    0x0029,  // 0x29 ) RIGHT PARENTHESIS
    0x002A,  // 0x2A * ASTERISK
    0x002B,  // 0x2B + PLUS SIGN
    0x002C,  // 0x2C , COMMA
    0x002D,  // 0x2D - HYPHEN-MINUS
    0x002E,  // 0x2E . FULL STOP
    0x002F,  // 0x2F / SOLIDUS
    0x0030,  // 0x30 0 DIGIT ZERO
    0x0031,  // 0x31 1 DIGIT ONE
    0x0032,  // 0x32 2 DIGIT TWO
    0x0033,  // 0x33 3 DIGIT THREE
    0x0034,  // 0x34 4 DIGIT FOUR
    0x0035,  // 0x35 5 DIGIT FIVE
    0x0036,  // 0x36 6 DIGIT SIX
    0x0037,  // 0x37 7 DIGIT SEVEN
    0x0038,  // 0x38 8 DIGIT EIGHT
    0x0039,  // 0x39 9 DIGIT NINE
    0x003A,  // 0x3A : COLON
    0x003B,  // 0x3B ; SEMICOLON
    0x003C,  // 0x3C < LESS-THAN SIGN
    0x003D,  // 0x3D = EQUALS SIGN
    0x003E,  // 0x3E > GREATER-THAN SIGN
    0x003F,  // 0x3F ? QUESTION MARK
    0x0040,  // 0x40 @ COMMERCIAL AT
    0x0041,  // 0x41 A LATIN CAPITAL LETTER A
    0x0042,  // 0x42 B LATIN CAPITAL LETTER B
    0x0043,  // 0x43 C LATIN CAPITAL LETTER C
    0x0044,  // 0x44 D LATIN CAPITAL LETTER D
    0x0045,  // 0x45 E LATIN CAPITAL LETTER E
    0x0046,  // 0x46 F LATIN CAPITAL LETTER F
    0x0047,  // 0x47 G LATIN CAPITAL LETTER G
    0x0048,  // 0x48 H LATIN CAPITAL LETTER H
    0x0049,  // 0x49 I LATIN CAPITAL LETTER I
    0x004A,  // 0x4A J LATIN CAPITAL LETTER J
    0x004B,  // 0x4B K LATIN CAPITAL LETTER K
    0x004C,  // 0x4C L LATIN CAPITAL LETTER L
    0x004D,  // 0x4D M LATIN CAPITAL LETTER M
    0x004E,  // 0x4E N LATIN CAPITAL LETTER N
    0x004F,  // 0x4F O LATIN CAPITAL LETTER O
    0x0050,  // 0x50 P LATIN CAPITAL LETTER P
    0x0051,  // 0x51 Q LATIN CAPITAL LETTER Q
    0x0052,  // 0x52 R LATIN CAPITAL LETTER R
    0x0053,  // 0x53 S LATIN CAPITAL LETTER S
    0x0054,  // 0x54 T LATIN CAPITAL LETTER T
    0x0055,  // 0x55 U LATIN CAPITAL LETTER U
    0x0056,  // 0x56 V LATIN CAPITAL LETTER V
    0x0057,  // 0x57 W LATIN CAPITAL LETTER W
    0x0058,  // 0x58 X LATIN CAPITAL LETTER X
    0x0059,  // 0x59 Y LATIN CAPITAL LETTER Y
    0x005A,  // 0x5A Z LATIN CAPITAL LETTER Z
    0x005B,  // 0x5B [ LEFT SQUARE BRACKET
    0x005C,  // 0x5C \ REVERSE SOLIDUS
    0x005D,  // 0x5D ] RIGHT SQUARE BRACKET
    0x005E,  // 0x5E ^ CIRCUMFLEX ACCENT
    0x005F,  // 0x5F _ LOW LINE
    0x0060,  // 0x60 ` GRAVE ACCENT
    0x0061,  // 0x61 a LATIN SMALL LETTER A
    0x0062,  // 0x62 b LATIN SMALL LETTER B
    0x0063,  // 0x63 c LATIN SMALL LETTER C
    0x0064,  // 0x64 d LATIN SMALL LETTER D
    0x0065,  // 0x65 e LATIN SMALL LETTER E
    0x0066,  // 0x66 f LATIN SMALL LETTER F
    0x0067,  // 0x67 g LATIN SMALL LETTER G
    0x0068,  // 0x68 h LATIN SMALL LETTER H
    0x0069,  // 0x69 i LATIN SMALL LETTER I
    0x006A,  // 0x6A j LATIN SMALL LETTER J
    0x006B,  // 0x6B k LATIN SMALL LETTER K
    0x006C,  // 0x6C l LATIN SMALL LETTER L
    0x006D,  // 0x6D m LATIN SMALL LETTER M
    0x006E,  // 0x6E n LATIN SMALL LETTER N
    0x006F,  // 0x6F o LATIN SMALL LETTER O
    0x0070,  // 0x70 p LATIN SMALL LETTER P
    0x0071,  // 0x71 q LATIN SMALL LETTER Q
    0x0072,  // 0x72 r LATIN SMALL LETTER R
    0x0073,  // 0x73 s LATIN SMALL LETTER S
    0x0074,  // 0x74 t LATIN SMALL LETTER T
    0x0075,  // 0x75 u LATIN SMALL LETTER U
    0x0076,  // 0x76 v LATIN SMALL LETTER V
    0x0077,  // 0x77 w LATIN SMALL LETTER W
    0x0078,  // 0x78 x LATIN SMALL LETTER X
    0x0079,  // 0x79 y LATIN SMALL LETTER Y
    0x007A,  // 0x7A z LATIN SMALL LETTER Z
    0x007B,  // 0x7B { LEFT CURLY BRACKET
    0x007C,  // 0x7C | VERTICAL LINE
    0x007D,  // 0x7D } RIGHT CURLY BRACKET
    0x007E,  // 0x7E ~ TILDE
    0x2302,  // 0x7F ⌂ HOUSE
    0x00C7,  // 0x80 Ç LATIN CAPITAL LETTER C WITH CEDILLA
    0x00FC,  // 0x81 ü LATIN SMALL LETTER U WITH DIAERESIS
    0x00E9,  // 0x82 é LATIN SMALL LETTER E WITH ACUTE
    0x00E2,  // 0x83 â LATIN SMALL LETTER A WITH CIRCUMFLEX
    0x00E4,  // 0x84 ä LATIN SMALL LETTER A WITH DIAERESIS
    0x00E0,  // 0x85 à LATIN SMALL LETTER A WITH GRAVE
    0x00E5,  // 0x86 å LATIN SMALL LETTER A WITH RING ABOVE
    0x00E7,  // 0x87 ç LATIN SMALL LETTER C WITH CEDILLA
    0x00EA,  // 0x88 ê LATIN SMALL LETTER E WITH CIRCUMFLEX
    0x00EB,  // 0x89 ë LATIN SMALL LETTER E WITH DIAERESIS
    0x00E8,  // 0x8A è LATIN SMALL LETTER E WITH GRAVE
    0x00EF,  // 0x8B ï LATIN SMALL LETTER I WITH DIAERESIS
    0x00EE,  // 0x8C î LATIN SMALL LETTER I WITH CIRCUMFLEX
    0x00EC,  // 0x8D ì LATIN SMALL LETTER I WITH GRAVE
    0x00C4,  // 0x8E Ä LATIN CAPITAL LETTER A WITH DIAERESIS
    0x00C5,  // 0x8F Å LATIN CAPITAL LETTER A WITH RING ABOVE
    0x00C9,  // 0x90 É LATIN CAPITAL LETTER E WITH ACUTE
    0x00E6,  // 0x91 æ LATIN SMALL LETTER AE
    0x00C6,  // 0x92 Æ LATIN CAPITAL LETTER AE
    0x00F4,  // 0x93 ô LATIN SMALL LETTER O WITH CIRCUMFLEX
    0x00F6,  // 0x94 ö LATIN SMALL LETTER O WITH DIAERESIS
    0x00F2,  // 0x95 ò LATIN SMALL LETTER O WITH GRAVE
    0x00FB,  // 0x96 û LATIN SMALL LETTER U WITH CIRCUMFLEX
    0x00F9,  // 0x97 ù LATIN SMALL LETTER U WITH GRAVE
    0x00FF,  // 0x98 ÿ LATIN SMALL LETTER Y WITH DIAERESIS
    0x00D6,  // 0x99 Ö LATIN CAPITAL LETTER O WITH DIAERESIS
    0x00DC,  // 0x9A Ü LATIN CAPITAL LETTER U WITH DIAERESIS
    0x00A2,  // 0x9B ¢ CENT SIGN
    0x00A3,  // 0x9C £ POUND SIGN
    0x00A5,  // 0x9D ¥ YEN SIGN
    0x20A7,  // 0x9E ₧ PESETA SIGN
    0x0192,  // 0x9F ƒ LATIN SMALL LETTER F WITH HOOK
    0x00E1,  // 0xA0 á LATIN SMALL LETTER A WITH ACUTE
    0x00ED,  // 0xA1 í LATIN SMALL LETTER I WITH ACUTE
    0x00F3,  // 0xA2 ó LATIN SMALL LETTER O WITH ACUTE
    0x00FA,  // 0xA3 ú LATIN SMALL LETTER U WITH ACUTE
    0x00F1,  // 0xA4 ñ LATIN SMALL LETTER N WITH TILDE
    0x00D1,  // 0xA5 Ñ LATIN CAPITAL LETTER N WITH TILDE
    0x00AA,  // 0xA6 ª FEMININE ORDINAL INDICATOR
    0x00BA,  // 0xA7 º MASCULINE ORDINAL INDICATOR
    0x00BF,  // 0xA8 ¿ INVERTED QUESTION MARK
    0x2310,  // 0xA9 ⌐ REVERSED NOT SIGN
    0x00AC,  // 0xAA ¬ NOT SIGN
    0x00BD,  // 0xAB ½ VULGAR FRACTION ONE HALF
    0x00BC,  // 0xAC ¼ VULGAR FRACTION ONE QUARTER
    0x00A1,  // 0xAD ¡ INVERTED EXCLAMATION MARK
    0x00AB,  // 0xAE « LEFT-POINTING DOUBLE ANGLE QUOTATION MARK
    0x00BB,  // 0xAF » RIGHT-POINTING DOUBLE ANGLE QUOTATION MARK
    0x2591,  // 0xB0 ░ LIGHT SHADE
    0x2592,  // 0xB1 ▒ MEDIUM SHADE
    0x2593,  // 0xB2 ▓ DARK SHADE
    0x2502,  // 0xB3 │ BOX DRAWINGS LIGHT VERTICAL
    0x2524,  // 0xB4 ┤ BOX DRAWINGS LIGHT VERTICAL AND LEFT
    0x2561,  // 0xB5 ╡ BOX DRAWINGS VERTICAL SINGLE AND LEFT DOUBLE
    0x2562,  // 0xB6 ╢ BOX DRAWINGS VERTICAL DOUBLE AND LEFT SINGLE
    0x2556,  // 0xB7 ╖ BOX DRAWINGS DOWN DOUBLE AND LEFT SINGLE
    0x2555,  // 0xB8 ╕ BOX DRAWINGS DOWN SINGLE AND LEFT DOUBLE
    0x2563,  // 0xB9 ╣ BOX DRAWINGS DOUBLE VERTICAL AND LEFT
    0x2551,  // 0xBA ║ BOX DRAWINGS DOUBLE VERTICAL
    0x2557,  // 0xBB ╗ BOX DRAWINGS DOUBLE DOWN AND LEFT
    0x255D,  // 0xBC ╝ BOX DRAWINGS DOUBLE UP AND LEFT
    0x255C,  // 0xBD ╜ BOX DRAWINGS UP DOUBLE AND LEFT SINGLE
    0x255B,  // 0xBE ╛ BOX DRAWINGS UP SINGLE AND LEFT DOUBLE
    0x2510,  // 0xBF ┐ BOX DRAWINGS LIGHT DOWN AND LEFT
    0x2514,  // 0xC0 └ BOX DRAWINGS LIGHT UP AND RIGHT
    0x2534,  // 0xC1 ┴ BOX DRAWINGS LIGHT UP AND HORIZONTAL
    0x252C,  // 0xC2 ┬ BOX DRAWINGS LIGHT DOWN AND HORIZONTAL
    0x251C,  // 0xC3 ├ BOX DRAWINGS LIGHT VERTICAL AND RIGHT
    0x2500,  // 0xC4 ─ BOX DRAWINGS LIGHT HORIZONTAL
    0x253C,  // 0xC5 ┼ BOX DRAWINGS LIGHT VERTICAL AND HORIZONTAL
    0x255E,  // 0xC6 ╞ BOX DRAWINGS VERTICAL SINGLE AND RIGHT DOUBLE
    0x255F,  // 0xC7 ╟ BOX DRAWINGS VERTICAL DOUBLE AND RIGHT SINGLE
    0x255A,  // 0xC8 ╚ BOX DRAWINGS DOUBLE UP AND RIGHT
    0x2554,  // 0xC9 ╔ BOX DRAWINGS DOUBLE DOWN AND RIGHT
    0x2569,  // 0xCA ╩ BOX DRAWINGS DOUBLE UP AND HORIZONTAL
    0x2566,  // 0xCB ╦ BOX DRAWINGS DOUBLE DOWN AND HORIZONTAL
    0x2560,  // 0xCC ╠ BOX DRAWINGS DOUBLE VERTICAL AND RIGHT
    0x2550,  // 0xCD ═ BOX DRAWINGS DOUBLE HORIZONTAL
    0x256C,  // 0xCE ╬ BOX DRAWINGS DOUBLE VERTICAL AND HORIZONTAL
    0x2567,  // 0xCF ╧ BOX DRAWINGS UP SINGLE AND HORIZONTAL DOUBLE
    0x2568,  // 0xD0 ╨ BOX DRAWINGS UP DOUBLE AND HORIZONTAL SINGLE
    0x2564,  // 0xD1 ╤ BOX DRAWINGS DOWN SINGLE AND HORIZONTAL DOUBLE
    0x2565,  // 0xD2 ╥ BOX DRAWINGS DOWN DOUBLE AND HORIZONTAL SINGLE
    0x2559,  // 0xD3 ╙ BOX DRAWINGS UP DOUBLE AND RIGHT SINGLE
    0x2558,  // 0xD4 ╘ BOX DRAWINGS UP SINGLE AND RIGHT DOUBLE
    0x2552,  // 0xD5 ╒ BOX DRAWINGS DOWN SINGLE AND RIGHT DOUBLE
    0x2553,  // 0xD6 ╓ BOX DRAWINGS DOWN DOUBLE AND RIGHT SINGLE
    0x256B,  // 0xD7 ╫ BOX DRAWINGS VERTICAL DOUBLE AND HORIZONTAL SINGLE
    0x256A,  // 0xD8 ╪ BOX DRAWINGS VERTICAL SINGLE AND HORIZONTAL DOUBLE
    0x2518,  // 0xD9 ┘ BOX DRAWINGS LIGHT UP AND LEFT
    0x250C,  // 0xDA ┌ BOX DRAWINGS LIGHT DOWN AND RIGHT
    0x2588,  // 0xDB █ FULL BLOCK
    0x2584,  // 0xDC ▄ LOWER HALF BLOCK
    0x258C,  // 0xDD ▌ LEFT HALF BLOCK
    0x2590,  // 0xDE ▐ RIGHT HALF BLOCK
    0x2580,  // 0xDF ▀ UPPER HALF BLOCK
    0x03B1,  // 0xE0 α GREEK SMALL LETTER ALPHA
    0x00DF,  // 0xE1 ß LATIN SMALL LETTER SHARP S
    0x0393,  // 0xE2 Γ GREEK CAPITAL LETTER GAMMA
    0x03C0,  // 0xE3 π GREEK SMALL LETTER PI
    0x03A3,  // 0xE4 Σ GREEK CAPITAL LETTER SIGMA
    0x03C3,  // 0xE5 σ GREEK SMALL LETTER SIGMA
    0x00B5,  // 0xE6 µ MICRO SIGN
    0x03C4,  // 0xE7 τ GREEK SMALL LETTER TAU
    0x03A6,  // 0xE8 Φ GREEK CAPITAL LETTER PHI
    0x0398,  // 0xE9 Θ GREEK CAPITAL LETTER THETA
    0x03A9,  // 0xEA Ω GREEK CAPITAL LETTER OMEGA
    0x03B4,  // 0xEB δ GREEK SMALL LETTER DELTA
    0x221E,  // 0xEC ∞ INFINITY
    0x03C6,  // 0xED φ GREEK SMALL LETTER PHI
    0x03B5,  // 0xEE ε GREEK SMALL LETTER EPSILON
    0x2229,  // 0xEF ∩ INTERSECTION
    0x2261,  // 0xF0 ≡ IDENTICAL TO
    0x00B1,  // 0xF1 ± PLUS-MINUS SIGN
    0x2265,  // 0xF2 ≥ GREATER-THAN OR EQUAL TO
    0x2264,  // 0xF3 ≤ LESS-THAN OR EQUAL TO
    0x2320,  // 0xF4 ⌠ TOP HALF INTEGRAL
    0x2321,  // 0xF5 ⌡ BOTTOM HALF INTEGRAL
    0x00F7,  // 0xF6 ÷ DIVISION SIGN
    0x2248,  // 0xF7 ≈ ALMOST EQUAL TO
    0x00B0,  // 0xF8 ° DEGREE SIGN
    0x2219,  // 0xF9 ∙ BULLET OPERATOR
    0x00B7,  // 0xFA · MIDDLE DOT
    0x221A,  // 0xFB √ SQUARE ROOT
    0x207F,  // 0xFC ⁿ SUPERSCRIPT LATIN SMALL LETTER N
    0x00B2,  // 0xFD ² SUPERSCRIPT TWO
    0x25A0,  // 0xFE ■ BLACK SQUARE
    0x00A0,  // 0xFF   NO-BREAK SPACE
};

// Characters that keyboards and fonts also use for a few glyphs.
constexpr std::pair<char32_t, std::uint8_t> kAliases[] = {
    {0x03B2, 0xE1},  // GREEK SMALL LETTER BETA, typed for SHARP S
    {0x03BC, 0xE6},  // GREEK SMALL LETTER MU, typed for MICRO SIGN
    {0x2126, 0xEA},  // OHM SIGN, typed for OMEGA
    {0x2211, 0xE4},  // N-ARY SUMMATION, typed for SIGMA
    {0x2208, 0xEE},  // ELEMENT OF, typed for EPSILON
};

std::vector<std::pair<char32_t, std::uint8_t>> BuildReverse() {
  std::vector<std::pair<char32_t, std::uint8_t>> reverse;
  for (int byte = 0; byte < 256; ++byte) {
    reverse.emplace_back(kGlyphs[byte], static_cast<std::uint8_t>(byte));
  }
  for (const auto& alias : kAliases)
    reverse.push_back(alias);
  // Byte 0x20 and byte 0x00 share the blank; the sort keeps the smaller code point first and
  // the stable order keeps the first byte listed, which is what a lookup should find.
  std::stable_sort(reverse.begin(), reverse.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return reverse;
}

}  // namespace

char32_t Cp437Glyph(std::uint8_t byte) {
  return kGlyphs[byte];
}

std::optional<std::uint8_t> Cp437FromUnicode(char32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<std::uint8_t>(code_point);
  static const std::vector<std::pair<char32_t, std::uint8_t>> kReverse = BuildReverse();
  const auto it = std::lower_bound(
      kReverse.begin(), kReverse.end(), code_point,
      [](const std::pair<char32_t, std::uint8_t>& entry, char32_t cp) { return entry.first < cp; });
  if (it == kReverse.end() || it->first != code_point) return std::nullopt;
  return it->second;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// A glyph's UTF-8 bytes, at most four.
struct Utf8Glyph {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

// Made by the compiler: a glyph is looked up for every cell drawn, with no string behind it.
constexpr std::array<Utf8Glyph, 256> kUtf8Glyphs = [] {
  std::array<Utf8Glyph, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    const char32_t cp = kGlyphs[b];
    Utf8Glyph& glyph = table[b];
    auto add = [&glyph](unsigned value) { glyph.bytes[glyph.size++] = static_cast<char>(value); };
    if (cp < 0x80) {
      add(cp);
    } else if (cp < 0x800) {
      add(0xC0 | (cp >> 6));
      add(0x80 | (cp & 0x3F));
    } else {
      // Every glyph of the code page lies in the Basic Multilingual Plane.
      add(0xE0 | (cp >> 12));
      add(0x80 | ((cp >> 6) & 0x3F));
      add(0x80 | (cp & 0x3F));
    }
  }
  return table;
}();

static_assert(std::all_of(kGlyphs.begin(), kGlyphs.end(), [](char32_t cp) { return cp < 0x10000; }),
              "every glyph takes three UTF-8 bytes at most");

}  // namespace

std::string_view Cp437Utf8(std::uint8_t byte) {
  const Utf8Glyph& glyph = kUtf8Glyphs[byte];
  return {glyph.bytes.data(), glyph.size};
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes)
    out += Cp437Utf8(static_cast<std::uint8_t>(c));
  return out;
}

}  // namespace ql
