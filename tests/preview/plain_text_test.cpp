// Plain text for a pipe: every drawn row of every page, box lines and empty lines included.
#include <gtest/gtest.h>

#include "plain_text.h"
#include "preview_support.h"
#include "test_support.h"

namespace qltest {
namespace {

std::string Repeated(const std::string& glyph, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += glyph;
  return out;
}

TEST(PreviewPlainText, TheTypicalBulletinLineByLine) {
  const std::string text = ql::PlainText(TypicalBulletin(), "10");
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[0], "") << "the line of control words shows nothing";
  EXPECT_EQ(lines[1], std::string(25, ' ') + "Your Security Level is: 10");
  EXPECT_EQ(lines[2], "  ┌" + Repeated("─", 71) + "┐");
  EXPECT_EQ(lines[4], "  │" + std::string(71, ' ') + "│") << "the box's empty line";
  EXPECT_EQ(lines[8].substr(0, 16), "  │     10  10") << "a row with a fee";
  EXPECT_EQ(lines[9].substr(0, 16), "  │  Free!  30") << "a free row";
  EXPECT_EQ(lines[13], "  └" + Repeated("─", 71) + "┘");
  EXPECT_EQ(lines[14], "") << "the blanks before the pause";
}

TEST(PreviewPlainText, PagesControlBytesAndLongLines) {
  // A form feed line between pages; a control byte is its glyph; a long line wraps at 80.
  EXPECT_EQ(ql::PlainText("one@CLS@two\x1b\x07" + std::string(82, 'x') + "\r\n", "10"),
            "one\n\f\ntwo←•" + std::string(75, 'x') + "\n" + std::string(7, 'x') + "\n");
  // The level; a file that draws nothing writes nothing.
  EXPECT_EQ(ql::PlainText("@SECURITY@", "42"), "42\n");
  EXPECT_EQ(ql::PlainText("@CLS@\r\n", "10"), "");
  // A NUL shows as a blank, and goes with the others at a line's end.
  EXPECT_EQ(ql::PlainText(std::string("a\0 \0\r\nb", 7), "10"), "a\nb\n");
}

}  // namespace
}  // namespace qltest
