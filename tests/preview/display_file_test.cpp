// The one reader of the @-code language, and the pages it makes of a file for the exports.
#include <gtest/gtest.h>

#include "display_file.h"
#include "pages.h"
#include "preview_support.h"
#include "test_support.h"

namespace qltest {
namespace {

// One screen's worth: the page the file leaves last.
ql::Page LastPage(std::string_view bytes, std::string_view level = "10") {
  return ql::PagesOf(bytes, level).back();
}

struct CodeCase {
  const char* what;
  std::string bytes;
  std::string row1;   // the first columns of row 1
  ql::Cell at_col_1;  // the first cell
};

TEST(PreviewDisplayFile, CodesAndTheTextAroundThem) {
  const CodeCase cases[] = {
      {"a colour code", "@X1Fa", "a", {'a', 15, 1}},
      {"lower-case hex digits", "@X1fa", "a", {'a', 15, 1}},
      {"a background of 8-F blinks", "@X9Aa", "a", {'a', 10 + 16, 1}},
      {"the last background that does not blink", "@X7Fa", "a", {'a', 15, 7}},
      {"a bad hex digit is text", "@X1Ga", "@X1Ga", {'@', 7, 0}},
      {"the byte after f is no digit", "@X1ga", "@X1ga", {'@', 7, 0}},
      {"the first lower-case digit and the last decimal one", "@Xa9b", "b", {'b', 9 + 16, 2}},
      {"the byte after 9 is no digit", "@X:7a", "@X:7a", {'@', 7, 0}},
      {"a lower-case x is text", "@x1Fa", "@x1Fa", {'@', 7, 0}},
      {"a code cut short by the end", "a@X1", "a@X1", {'a', 7, 0}},
      {"a code that ends the file", "a@X1F", "a ", {'a', 7, 0}},
      {"the level", "@SECURITY@!", "42!", {'4', 7, 0}},
      {"words that show nothing", "@BREAKOFF@@MOREON@x", "x", {'x', 7, 0}},
      {"an unknown word is text", "@FOO@x", "@FOO@x", {'@', 7, 0}},
      {"a word missing its last @", "@PAUSEx", "@PAUSEx", {'@', 7, 0}},
      {"a lone @ before a code", "@@X1Fa", "@a", {'@', 7, 0}},
      {"a lone CR goes back to column 1", "abc\rX\n", "Xbc", {'X', 7, 0}},
      {"a CR before a byte that is no LF", "abc\r\v\nY", "\vbc", {0x0B, 7, 0}},
      {"control bytes are glyphs",
       std::string("\x1b\x07\x1a\x00", 4),
       std::string("\x1b\x07\x1a\x00", 4),
       {0x1B, 7, 0}},
  };
  for (const CodeCase& c : cases) {
    const ql::Page page = LastPage(c.bytes, "42");
    EXPECT_EQ(PageCells(page, 1, 1, static_cast<int>(c.row1.size())), c.row1) << c.what;
    EXPECT_EQ(page.At(1, 1), c.at_col_1) << c.what;
  }
}

TEST(PreviewDisplayFile, TheFileEndsWhereItsBytesEnd) {
  // Each file is the start of a longer buffer: what follows it in memory is none of it.
  struct Case {
    const char* what;
    std::string buffer;
    std::size_t length;
    std::string row25;  // the first columns of the page's last row
  };
  const Case cases[] = {
      {"a code cut short by the end", std::string(24, '\n') + "a@X1F", 28, "a@X1 "},
      {"a CR at the end", std::string(24, '\n') + "x\r\n", 26, "x "},
  };
  for (const Case& c : cases) {
    const ql::Page page = LastPage(std::string_view(c.buffer).substr(0, c.length));
    EXPECT_EQ(page.Rows(), ql::Screen::kRows) << c.what << ": nothing scrolled";
    EXPECT_EQ(PageCells(page, ql::Screen::kRows, 1, static_cast<int>(c.row25.size())), c.row25)
        << c.what;
  }
}

TEST(PreviewDisplayFile, LinesWrapAfterColumn80AndEndWithCrLfOrLf) {
  // 100 glyphs fill row 1 and go on in row 2; exactly 80 and a line end add no empty row.
  const ql::Page page =
      LastPage(std::string(100, 'x') + "\r\n" + std::string(80, 'y') + "\r\nz\nw\r\n");
  EXPECT_EQ(PageCells(page, 1), std::string(80, 'x'));
  EXPECT_EQ(PageCells(page, 2, 1, 21), std::string(20, 'x') + " ");
  EXPECT_EQ(PageCells(page, 3), std::string(80, 'y'));
  EXPECT_EQ(PageCells(page, 4, 1, 2), "z ");
  EXPECT_EQ(PageCells(page, 5, 1, 2), "w ");
  EXPECT_EQ(page.drawn_rows, 5);
}

TEST(PreviewDisplayFile, PagesBreakAtEachClearThatHasSomethingAfterIt) {
  const std::vector<ql::Page> pages =
      ql::PagesOf("one\r\n@PAUSE@@X1F@CLS@two\r\n\r\nthree@PAUSE@@X07@CLS@\r\n", "10");
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_FALSE(pages[0].cleared);
  EXPECT_EQ(PageCells(pages[0], 1, 1, 4), "one ");
  EXPECT_EQ(pages[0].drawn_rows, 1);
  // The second page was cleared in white on blue, everywhere it was not written on.
  EXPECT_TRUE(pages[1].cleared);
  EXPECT_EQ(pages[1].blank, (ql::Cell{' ', 15, 1}));
  EXPECT_EQ(pages[1].At(25, 80), (ql::Cell{' ', 15, 1}));
  EXPECT_EQ(PageCells(pages[1], 3, 1, 5), "three");
  EXPECT_EQ(pages[1].drawn_rows, 3) << "the empty line between counts";
  // The last clear, with nothing after it, was left out: the page keeps its text.
  EXPECT_EQ(pages[1].At(1, 1), (ql::Cell{'t', 15, 1}));
}

TEST(PreviewDisplayFile, APageKeepsTheRowsThatScrolledAway) {
  std::string bytes = "@CLS@";
  for (int line = 1; line <= 30; ++line)
    bytes += "line " + std::to_string(line) + "\r\n";
  const std::vector<ql::Page> pages = ql::PagesOf(bytes, "10");
  ASSERT_EQ(pages.size(), 1u);
  const ql::Page& page = pages[0];
  // Rows 1-6 scrolled off the screen, whose last row is left empty by the last line end.
  EXPECT_EQ(page.Rows(), 31);
  EXPECT_EQ(page.drawn_rows, 30);
  EXPECT_EQ(PageCells(page, 1, 1, 7), "line 1 ");
  EXPECT_EQ(PageCells(page, 30, 1, 7), "line 30");
  EXPECT_EQ(PageCells(page, 31), std::string(80, ' '));
}

// A page's rows by their first cell, as runs.
std::vector<std::pair<ql::Cell, int>> FirstCellRuns(const ql::Page& page) {
  std::vector<std::pair<ql::Cell, int>> runs;
  for (int row = 1; row <= page.Rows(); ++row) {
    if (!runs.empty() && runs.back().first == page.At(row, 1)) {
      ++runs.back().second;
    } else {
      runs.push_back({page.At(row, 1), 1});
    }
  }
  return runs;
}

TEST(PreviewDisplayFile, AFloodOfLineEndsScrollsInTheColourInForce) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::pair<ql::Cell, int>> runs;  // the page's rows, by their first cell
  };
  const Case cases[] = {
      {"two colours, each scrolling more than a screen",
       "@X1F@CLS@a" + std::string(60, '\n') + "@X2E" + std::string(30, '\n') + "b",
       {{{'a', 15, 1}, 1}, {{' ', 15, 1}, 60}, {{' ', 14, 2}, 29}, {{'b', 14, 2}, 1}}},
      {"a new foreground alone",
       "@X1F@CLS@a" + std::string(60, '\n') + "@X1E" + std::string(30, '\n') + "b",
       {{{'a', 15, 1}, 1}, {{' ', 15, 1}, 60}, {{' ', 14, 1}, 29}, {{'b', 14, 1}, 1}}},
      {"a clear with nothing drawn on it yet",
       "@X4F@CLS@" + std::string(50, '\n') + "c",
       {{{' ', 15, 4}, 50}, {{'c', 15, 4}, 1}}},
      {"the level, the only thing drawn on a cleared screen, scrolls away with the rest",
       "@X4F@CLS@@SECURITY@" + std::string(30, '\n') + "c",
       {{{'1', 15, 4}, 1}, {{' ', 15, 4}, 29}, {{'c', 15, 4}, 1}}},
      {"line ends with lone CRs between",
       "x" +
           [] {
             std::string ends;
             for (int i = 0; i < 60; ++i)
               ends += "\n\r";
             return ends;
           }() +
           "y",
       {{{'x', 7, 0}, 1}, {{' ', 7, 0}, 59}, {{'y', 7, 0}, 1}}},
  };
  for (const Case& c : cases) {
    const std::vector<ql::Page> pages = ql::PagesOf(c.bytes, "10");
    ASSERT_EQ(pages.size(), 1u) << c.what;
    const ql::Page& page = pages[0];
    EXPECT_EQ(FirstCellRuns(page), c.runs) << c.what;
    EXPECT_EQ(page.drawn_rows, page.Rows()) << c.what;
    // The terminal's screen is the page's last 25 rows.
    const ql::Screen model = ModelAtPause(c.bytes);
    for (int row = 1; row <= ql::Screen::kRows; ++row) {
      for (int col = 1; col <= ql::Screen::kCols; ++col)
        ASSERT_EQ(model.At(row, col), page.At(page.Rows() - ql::Screen::kRows + row, col))
            << c.what << ": row " << row << ", column " << col;
    }
  }
}

TEST(PreviewDisplayFile, AFileThatDrawsNothingLeavesOneBlankPage) {
  for (const std::string bytes : {"", "\r\n\r\n", "@X1F@CLS@\r\n", "@CLS@@PAUSE@@MOREON@"}) {
    const std::vector<ql::Page> pages = ql::PagesOf(bytes, "10");
    ASSERT_EQ(pages.size(), 1u) << bytes;
    EXPECT_EQ(pages[0].drawn_rows, 0) << bytes;
    EXPECT_FALSE(pages[0].cleared) << bytes << ": a clear with nothing after it is left out";
    EXPECT_EQ(pages[0].At(1, 1), (ql::Cell{' ', 7, 0})) << bytes;
  }
}

TEST(PreviewDisplayFile, TheTypicalBulletinIsOnePageOf15Rows) {
  const std::vector<ql::Page> pages = ql::PagesOf(TypicalBulletin(), "10");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages[0].cleared);
  EXPECT_EQ(pages[0].drawn_rows, 15) << "up to the blanks before the pause";
  EXPECT_EQ(pages[0].At(3, 3), (ql::Cell{0xDA, 15, 1}));
  EXPECT_EQ(pages[0].At(14, 75), (ql::Cell{0xD9, 15, 1}));
}

TEST(PreviewDisplayFile, TheHeadingOfABulletin) {
  const ql::Heading typical = ql::HeadingOf(TypicalBulletin(), "10");
  EXPECT_EQ(typical.title, "Daily Limits for Velmora BBS");
  EXPECT_EQ(typical.name, "Velmora BBS");
  // A board with no name; a display file that is no bulletin.
  const ql::Heading unnamed = ql::HeadingOf("\xB3 Daily Limits for   \xB3", "10");
  EXPECT_EQ(unnamed.title, "Daily Limits");
  EXPECT_EQ(unnamed.name, "");
  EXPECT_EQ(ql::HeadingOf("Welcome!", "10").title, "");
}

}  // namespace
}  // namespace qltest
