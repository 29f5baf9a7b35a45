// The framed screen, the work area and the exit screen, cell by cell on the model.
#include <gtest/gtest.h>

#include "board.h"
#include "frame.h"

namespace qltest {
namespace {

// The full block of code page 437; 0xDF and 0xDC in the table are its upper and lower halves.
constexpr std::uint8_t kBlock = 0xDB;

struct Expected {
  // Unsigned, so that a glyph above 0x7F such as 0xDB compares by its byte value and not as a
  // negative char.
  std::uint8_t ch;
  int fg;
  int bg;
};

// The finished frame as its table describes it, interior and row 25 blank.
std::vector<Expected> FrameTable(const std::string& time, const std::string& sysop_line,
                                 int sysop_col) {
  std::vector<Expected> cells(25 * 80, Expected{' ', 7, 0});
  // Rows and columns count from 1 as on the screen, the vector from 0: row 21, column 26 is cell
  // 20 * 80 + 25 = 1625.
  auto set = [&](int row, int col, Expected e) { cells[(row - 1) * 80 + (col - 1)] = e; };
  auto text = [&](int row, int col, const std::string& s, int fg, int bg) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      set(row, col + static_cast<int>(i), Expected{static_cast<std::uint8_t>(s[i]), fg, bg});
    }
  };
  // The bars go in before the texts, because a later set replaces an earlier one: the time, title
  // and label on row 1 overwrite blocks of the top bar.
  for (int col = 1; col <= 80; ++col) {
    set(1, col, {kBlock, 7, 0});
    set(23, col, {kBlock, 7, 0});
  }
  for (int row = 2; row <= 22; ++row) {
    for (int col : {1, 2, 79, 80})
      set(row, col, {kBlock, 7, 0});
    set(row, 3, {kBlock, 8, 0});
    set(row, 78, {kBlock, 8, 0});
  }
  for (int col = 4; col <= 77; ++col) {
    set(2, col, {0xDF, 8, 0});
    set(22, col, {0xDC, 8, 0});
  }
  text(1, 3, time, 1, 7);
  text(1, 32, "Quotaline v2.02", 0, 7);
  text(1, 59, std::string(ql::kTitleLabel), 8, 7);
  text(24, 22, std::string(ql::kLabelLine), 8, 0);
  // Column 0 stands for no sysop line. Without this test the text would start one cell early, in
  // column 80 of row 20.
  if (sysop_col > 0) text(21, sysop_col, sysop_line, 9, 0);
  return cells;
}

::testing::AssertionResult MatchesTable(const ql::Screen& screen,
                                        const std::vector<Expected>& table) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Expected& e = table[(row - 1) * 80 + (col - 1)];
      const ql::Cell& c = screen.At(row, col);
      const bool blank = e.ch == ' ' && c.ch == ' ';
      // A blank shows only its background; everything else must match in full.
      if (c.ch != e.ch || c.bg != e.bg || (!blank && c.fg != e.fg)) {
        // Only the first wrong cell is reported. The casts to int print glyphs as numbers, and
        // std::dec has to follow each std::hex because the base stays set on the stream.
        return ::testing::AssertionFailure()
               << "row " << row << " column " << col << ": expected 0x" << std::hex << int(e.ch)
               << std::dec << " in " << e.fg << " on " << e.bg << ", got 0x" << std::hex
               << int(c.ch) << std::dec << " in " << int(c.fg) << " on " << int(c.bg);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(DrawFrame, DrawsEveryCellOfTheFrame) {
  ql::Screen screen;
  ql::DrawFrame(screen, ql::FixedClock("03-15-1996", "09:05:07"), "Joe Sysop", "Velmora BBS");
  // L = 9 + 11 + 10 = 30: (82 - 30) / 2 = 26.
  EXPECT_TRUE(MatchesTable(screen, FrameTable("09:05", "Joe Sysop SysOp of Velmora BBS", 26)));
  // The region takes in the work area and the sysop line on row 21, but not the bars and edges
  // above and below.
  EXPECT_EQ(screen.RegionTop(), 3);
  EXPECT_EQ(screen.RegionBottom(), 21);
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorCol(), 1);
}

// The column is (82 - L) / 2 in whole numbers, where L counts both names and the 10 characters of
// " SysOp of ". An L of 70 is the longest line still drawn.
TEST(DrawFrame, SysopLineIsCentredOrLeftOut) {
  const struct {
    std::string sysop;
    std::string bbs;
    int col;  // 0: no sysop line
  } cases[] = {
      {"", "", 36},                                     // L = 10
      {"Joe", "Velmora", 31},                           // L = 20: 62 / 2
      {"Joe", "Velmora!", 30},                          // L = 21: 61 / 2, one left of centre
      {std::string(30, 's'), std::string(30, 'b'), 6},  // L = 70: columns 6 to 75
      {std::string(30, 's'), std::string(31, 'b'), 0},  // L = 71: left out
      {"Joe  ", " BBS ", 31},                           // outer blanks count: L = 20
  };
  for (const auto& c : cases) {
    // A new screen for each case, so that no sysop line from the case before can stand in for a
    // missing one.
    ql::Screen screen;
    ql::DrawFrame(screen, ql::FixedClock("03-15-1996", "23:59:59"), c.sysop, c.bbs);
    const std::string line = c.sysop + " SysOp of " + c.bbs;
    EXPECT_TRUE(MatchesTable(screen, FrameTable("23:59", line, c.col)))
        << "sysop \"" << c.sysop << "\", board \"" << c.bbs << "\"";
  }
}

TEST(DrawFrame, SysopLineKeepsItsBytesAsGlyphs) {
  // ESC [2J is the ANSI sequence that clears a screen; here its four bytes must show up as four
  // cells.
  ql::Screen screen;
  ql::DrawFrame(screen, ql::FixedClock("03-15-1996", "09:05:07"), "J\x1b[2Jo,\"e\"", "B\x07");
  // L = 10 + 2 + 10 = 22: column 30; ESC and BEL stand in their cells like any other byte.
  EXPECT_EQ(Cells(screen, 21, 30, 51), "J\x1b[2Jo,\"e\" SysOp of B\x07");
}

// A screen holding 'X' in 5 on 2 in every cell, with the frame's region in force.
ql::Screen DirtyScreen() {
  ql::Screen screen;
  // A new screen's region ends at row 24, so it is widened to reach row 25 before the fill.
  screen.SetRegion(1, 25);
  screen.SetColour(5, 2);
  for (int row = 1; row <= 25; ++row) {
    // Each row is placed afresh, so the fill does not depend on where the cursor goes after column
    // 80.
    screen.Locate(row, 1);
    screen.Repeat('X', 80);
  }
  screen.SetRegion(3, 21);
  return screen;
}

TEST(ClearWorkArea, WipesRows4To20Columns5To77Only) {
  ql::Screen screen = DirtyScreen();
  ql::ClearWorkArea(screen);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const bool inside = row >= 4 && row <= 20 && col >= 5 && col <= 77;
      // The fill colours differ from the wiped ones, so a cell cleared by mistake outside the
      // area, or missed inside it, shows up. Unlike MatchesTable, this compares the foreground of
      // blanks too.
      const ql::Cell expected = inside ? ql::Cell{' ', 0, 0} : ql::Cell{'X', 5, 2};
      ASSERT_EQ(screen.At(row, col), expected) << "row " << row << " column " << col;
    }
  }
  // Black on black stays in force after the wipe, so a caller has to set a colour, as AtMargin
  // does, before its text can be seen.
  EXPECT_EQ(screen.Foreground(), 0);
  EXPECT_EQ(screen.Background(), 0);
  EXPECT_EQ(screen.CursorRow(), 21);
  EXPECT_EQ(screen.CursorCol(), 1);
}

TEST(ClearWorkArea, WorksBeforeTheFrameInTheStartUpRegion) {
  ql::Screen screen;  // rows 1-24
  ql::ClearWorkArea(screen);
  EXPECT_EQ(screen.CursorRow(), 21);
  // The wipe leaves the region as it found it and does not bring in the frame's rows 3 to 21.
  EXPECT_EQ(screen.RegionBottom(), 24);
}

TEST(AtMargin, PlacesColumnSixInTheColourOnBlack) {
  // Starting from 5 on 2 proves that the call sets the background itself and does not just inherit
  // black.
  ql::Screen screen = DirtyScreen();
  ql::AtMargin(screen, 9, 13);
  EXPECT_EQ(screen.CursorRow(), 9);
  EXPECT_EQ(screen.CursorCol(), 6);
  EXPECT_EQ(screen.Foreground(), 13);
  EXPECT_EQ(screen.Background(), 0);
}

TEST(ExitScreen, LeavesOnlyTheTwoLinesAndTheCursorHome) {
  ModelPlatform model;
  ql::Screen& screen = model.screen;
  // Assigning through the reference replaces the model's own screen, region included, so
  // ExitScreen has a full screen to clear and a narrow region to widen.
  screen = DirtyScreen();
  ql::ExitScreen(model.platform);
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ql::Cell& cell = screen.At(row, col);
      if (row == 22 || row == 23) {
        const std::string_view line = row == 22 ? ql::kExitLine : ql::kThanksLine;
        // Both lines start in column 1, so a column is within the text up to the line's length;
        // past that only a blank on black is required, in whatever foreground.
        const bool in_text = col <= static_cast<int>(line.size());
        ASSERT_EQ(cell.ch, in_text ? static_cast<std::uint8_t>(line[col - 1]) : ' ')
            << "row " << row << " column " << col;
        ASSERT_EQ(cell.bg, 0) << "row " << row << " column " << col;
        if (in_text) {
          ASSERT_EQ(cell.fg, 3);
        }
      } else {
        ASSERT_EQ(cell, (ql::Cell{' ', 7, 0})) << "row " << row << " column " << col;
      }
    }
  }
  EXPECT_EQ(screen.CursorRow(), 1);
  EXPECT_EQ(screen.CursorCol(), 1);
  // The colour left behind is not the 3 of the two lines, so it is set after they are written.
  EXPECT_EQ(screen.Foreground(), 12);
  EXPECT_EQ(screen.Background(), 0);
  // DirtyScreen left rows 3 to 21 in force, which would shut out the two exit lines on rows 22 and
  // 23.
  EXPECT_EQ(screen.RegionTop(), 1);
  EXPECT_EQ(screen.RegionBottom(), 25);
}

}  // namespace
}  // namespace qltest
