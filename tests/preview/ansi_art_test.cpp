// The ANSI art's bytes: the sequences it writes, its line ends, its SAUCE record, and nothing of
// a file's own acted on by a reader.
#include <gtest/gtest.h>

#include <algorithm>

#include "ansi_art.h"
#include "cp437.h"
#include "preview_support.h"
#include "test_support.h"

namespace qltest {
namespace {

constexpr std::size_t kSauceSize = 128;

std::string ArtOf(const std::string& art) {
  return art.substr(0, art.size() - kSauceSize - 1);
}
std::string SauceOf(const std::string& art) {
  return art.substr(art.size() - kSauceSize);
}
unsigned LittleEndian(const std::string& bytes, std::size_t at, int size) {
  unsigned value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

TEST(PreviewAnsiArt, SequencesForClearColoursBlinkAndLineEnds) {
  const std::string art = ql::AnsiArt("@CLS@@X1Fab@X0Cc\r\n@X00  @X8Ex  \r\n@X08d@X07e\r\n", {});
  EXPECT_TRUE(SameBytes(ArtOf(art),
                        "\x1b[0;37;40m"  // grey on black, whatever the reader's defaults
                        "\x1b[2J"        // @CLS@, in that colour
                        "\x1b[1;44m"     // @X1F: bright white (grey and bold) on blue
                        "ab"
                        "\x1b[31;40m"  // @X0C: light red, bold kept, on black
                        "c\r\n"
                        "  "               // blanks on black need no foreground
                        "\x1b[5;33m"       // @X8E: yellow, blinking
                        "x\r\n"            // the blanks after it, on black, are left out
                        "\x1b[0;1;30;40m"  // @X08: dark grey (black and bold), blinking off
                        "d"
                        "\x1b[0;37;40m"  // @X07: grey, bold off by a reset
                        "e\r\n"
                        "\x1b[0m"));  // the reader's own colours again
  EXPECT_EQ(art[art.size() - kSauceSize - 1], '\x1a') << "DOS TYPE stops before the record";
}

// Between two colours only what changes is sent, from a reset where bold or blink must go off.
TEST(PreviewAnsiArt, EachColourChangeSendsWhatItMust) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string art;
  };
  const Case cases[] = {
      {"grey to cyan: the foreground alone", "@X07a@X03b", "\x1b[0;37;40ma\x1b[36mb\r\n\x1b[0m"},
      {"dark grey to light blue: bold stays on", "@X08a@X09b",
       "\x1b[0;1;30;40ma\x1b[34mb\r\n\x1b[0m"},
      {"black blinking, the lowest colour that blinks", "@X80a", "\x1b[0;5;30;40ma\r\n\x1b[0m"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(SameBytes(ArtOf(ql::AnsiArt(c.bytes, {})), c.art)) << c.what;
  }
}

// The art goes out row by row as it is made, so that a long file never stands whole in memory
// and a reader of the pipe sees its first rows at once.
TEST(PreviewAnsiArt, WrittenRowByRow) {
  class Writes : public ql::ByteSink {
   public:
    void Write(std::string_view bytes) override {
      ++count;
      largest = std::max(largest, bytes.size());
    }
    int count = 0;
    std::size_t largest = 0;
  };
  std::string lines;
  for (int i = 0; i < 100; ++i)
    lines += std::string(60, 'x') + "\r\n";
  Writes writes;
  ql::WriteAnsiArt(lines, {}, writes);
  EXPECT_GE(writes.count, 100);
  EXPECT_LT(writes.largest, 200u) << "no write holds more than a row and the record";
}

TEST(PreviewAnsiArt, RowsAndPages) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string art;  // after the first SGR, before the last
  };
  const Case cases[] = {
      {"a row filled to column 80 ends by wrapping, not by CR LF", std::string(80, 'x') + "\r\ny",
       std::string(80, 'x') + "y\r\n"},
      {"a line past column 80 goes on in the next row", std::string(82, 'x'),
       std::string(82, 'x') + "\r\n"},
      {"empty lines stay", "a\r\n\r\nb", "a\r\n\r\nb\r\n"},
      {"a lone CR overwrites", "abc\rX", "Xbc\r\n"},
      {"each page begins with its clear", "one@CLS@two@PAUSE@@CLS@\r\n", "one\r\n\x1b[2Jtwo\r\n"},
      {"a clear in colour keeps the row's blanks, which a reader may not clear in colour",
       "@X1F@CLS@ab", "\x1b[2Jab" + std::string(78, ' ')},
  };
  for (const Case& c : cases) {
    std::string art = ArtOf(ql::AnsiArt(c.bytes, {}));
    art = art.substr(art.find('m') + 1);
    art.resize(art.size() - 4);
    EXPECT_TRUE(SameBytes(c.art, art)) << c.what;
  }
}

// Every byte of the art is one of: an SGR, ED or CUP sequence; CR LF; a glyph that prints. Then
// the end-of-file byte and the record.
::testing::AssertionResult OnlyTheConvertersSequences(const std::string& art) {
  const std::string body = ArtOf(art);
  for (std::size_t at = 0; at < body.size();) {
    const auto byte = static_cast<unsigned char>(body[at]);
    if (byte == 0x1B) {
      std::size_t end = at + 1;
      if (end >= body.size() || body[end] != '[')
        return ::testing::AssertionFailure() << "a lone ESC at " << at;
      ++end;
      while (end < body.size() && ((body[end] >= '0' && body[end] <= '9') || body[end] == ';'))
        ++end;
      if (end >= body.size() || std::string_view("mJH").find(body[end]) == std::string::npos)
        return ::testing::AssertionFailure() << "an unknown sequence at " << at;
      at = end + 1;
    } else if (byte == '\r') {
      if (at + 1 >= body.size() || body[at + 1] != '\n')
        return ::testing::AssertionFailure() << "a CR without its LF at " << at;
      at += 2;
    } else if (byte < 0x20 || byte == 0x7F) {
      return ::testing::AssertionFailure() << "control byte " << int{byte} << " at " << at;
    } else {
      ++at;
    }
  }
  if (art[body.size()] != '\x1a' || !SauceOf(art).starts_with("SAUCE00"))
    return ::testing::AssertionFailure() << "no end-of-file byte and record at the end";
  for (const char c : SauceOf(art).substr(7, 83)) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
      return ::testing::AssertionFailure() << "a control byte in the record's text";
  }
  return ::testing::AssertionSuccess();
}

TEST(PreviewAnsiArt, NothingOfAFilesOwnIsActedOn) {
  for (const std::string& bytes : {HostileDisplayFile(), PaletteDisplayFile(), DemoBulletin()})
    EXPECT_TRUE(OnlyTheConvertersSequences(ql::AnsiArt(bytes, {})));
  // Every control byte, each in a row of its own, and a title made of them.
  std::string controls;
  for (int byte = 0; byte < 0x20; ++byte)
    controls += std::string("@X1F") + static_cast<char>(byte) + "|\n";
  controls += "\x7f|";
  EXPECT_TRUE(OnlyTheConvertersSequences(ql::AnsiArt(controls, {})));
  EXPECT_TRUE(
      OnlyTheConvertersSequences(ql::AnsiArt("x", {"10", "\x1b[2J", "\x07", "\x1a\x0d\x0a", ""})));
  const std::vector<std::string> random = RandomDisplayFiles(300, 1996);
  for (std::size_t i = 0; i < random.size(); ++i)
    ASSERT_TRUE(OnlyTheConvertersSequences(ql::AnsiArt(random[i], {}))) << "random file " << i;
}

TEST(PreviewAnsiArt, ControlGlyphsGetALookAlikeThatPrints) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::uint8_t stand_in = ql::AnsiStandIn(static_cast<std::uint8_t>(byte));
    const bool control = byte < 0x20 || byte == 0x7F;
    EXPECT_EQ(stand_in == byte, !control) << byte;
    EXPECT_TRUE(stand_in >= 0x20 && stand_in != 0x7F) << byte;
  }
  // Each looks the part: 0x00 to 0x1F, then 0x7F.
  EXPECT_EQ(ql::AnsiStandIn(0x1B), 0xAE) << "the left arrow, as the terminal's CP437 mode shows it";
  std::string shown;
  for (int byte = 0; byte < 0x20; ++byte)
    shown += ql::Cp437Utf8(ql::AnsiStandIn(static_cast<std::uint8_t>(byte)));
  shown += ql::Cp437Utf8(ql::AnsiStandIn(0x7F));
  EXPECT_EQ(shown, " ■■■■■■∙█°█■■■■*><│!■■▄│^v»«└─^v^");
}

TEST(PreviewAnsiArt, TheSauceRecordOfTheTypicalBulletin) {
  const std::string art = ql::AnsiArt(TypicalBulletin(), {"10", "", "Joe Sysop", "", "19960315"});
  const std::string sauce = SauceOf(art);
  ASSERT_EQ(sauce.size(), kSauceSize);
  EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
  EXPECT_EQ(sauce.substr(7, 35), "Daily Limits for Velmora BBS       ") << "the heading";
  EXPECT_EQ(sauce.substr(42, 20), "Joe Sysop           ");
  EXPECT_EQ(sauce.substr(62, 20), "Velmora BBS         ") << "the board's name";
  EXPECT_EQ(sauce.substr(82, 8), "19960315");
  EXPECT_EQ(LittleEndian(sauce, 90, 4), art.size() - kSauceSize - 1) << "the art's size";
  EXPECT_EQ(sauce[94], 1) << "character data";
  EXPECT_EQ(sauce[95], 1) << "ANSi";
  EXPECT_EQ(LittleEndian(sauce, 96, 2), 80u) << "columns";
  EXPECT_EQ(LittleEndian(sauce, 98, 2), 15u) << "lines";
  EXPECT_EQ(LittleEndian(sauce, 100, 4), 0u);
  EXPECT_EQ(sauce[104], 0) << "no comment block";
  EXPECT_EQ(sauce[105], 0) << "blink, not bright backgrounds";
  EXPECT_EQ(sauce.substr(106), std::string("IBM VGA") + std::string(15, '\0'));
}

TEST(PreviewAnsiArt, SauceFieldsFromOptionsAndTheirLimits) {
  auto sauce = [](const std::string& bytes, ql::AnsiArtOptions options) {
    return SauceOf(ql::AnsiArt(bytes, options));
  };
  // Options win over the heading; fields are cut to their widths.
  const std::string given =
      sauce(TypicalBulletin(), {"10", "Fees", std::string(30, 'a'), "Group", "bad date"});
  EXPECT_EQ(given.substr(7, 35), "Fees" + std::string(31, ' '));
  EXPECT_EQ(given.substr(42, 20), std::string(20, 'a'));
  EXPECT_EQ(given.substr(62, 20), "Group" + std::string(15, ' '));
  EXPECT_EQ(given.substr(82, 8), std::string(8, ' ')) << "no date rather than a wrong one";
  EXPECT_EQ(sauce("x", {"10", "", "", "", "1996031:"}).substr(82, 8), std::string(8, ' '))
      << "eight digits or none";
  // A heading too long for the title gives what it is about; a file with none, blanks.
  const std::string long_name = "\xB3 Daily Limits for  " + std::string(30, 'N') + "\xB3";
  EXPECT_EQ(sauce(long_name, {}).substr(7, 35), "Daily Limits" + std::string(23, ' '));
  EXPECT_EQ(sauce("Welcome!", {}).substr(7, 75), std::string(75, ' '));
  // A heading of just the title's width is the title.
  const std::string fits = "\xB3 Daily Limits for " + std::string(18, 'N') + "\xB3";
  EXPECT_EQ(sauce(fits, {}).substr(7, 35), "Daily Limits for " + std::string(18, 'N'));
  // The lines of the tallest page; none for an empty file, and no more than the field holds.
  EXPECT_EQ(LittleEndian(sauce("a\r\nb\r\nc@CLS@d", {}), 98, 2), 3u);
  EXPECT_EQ(LittleEndian(sauce("", {}), 98, 2), 0u);
  std::string tall;
  for (int i = 0; i < 70000; ++i)
    tall += "x\r\n";
  EXPECT_EQ(LittleEndian(sauce(tall, {}), 98, 2), 0xFFFFu) << "70,000 lines";
}

}  // namespace
}  // namespace qltest
