// The console model: the wait past column 80, scrolling only inside the region, clearing and
// setting the region, and error 5 for every position outside the screen or the region.
#include "screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "error.h"
#include "test_support.h"

namespace qltest {
namespace {

bool FailsWith5(const std::function<void()>& action) {
  return ErrorOf(action) == ql::kIllegalFunctionCall;
}

// Every row from 1 to 25 marked with its own letter, A to Y, across the whole row.
void MarkRows(ql::Screen& screen) {
  screen.SetRegion(1, 25);
  for (int row = 1; row <= 25; ++row) {
    screen.Locate(row, 1);
    screen.Repeat(static_cast<std::uint8_t>('A' + row - 1), 80);
  }
}

std::string Marks(const ql::Screen& screen) {
  std::string marks;
  for (int row = 1; row <= 25; ++row)
    marks += static_cast<char>(screen.At(row, 40).ch);
  return marks;
}

TEST(Screen, TheCursorWaitsPastColumn80) {
  ql::Screen screen;
  screen.Locate(5, 79);
  screen.Write("ab");
  EXPECT_EQ(Cells(screen, 5, 79, 80), "ab");
  EXPECT_EQ(screen.CursorRow(), 5);
  EXPECT_EQ(screen.CursorCol(), 80);
  EXPECT_TRUE(screen.WrapPending());
  // A newline then moves to column 1 of the next row only.
  screen.NewLine();
  EXPECT_EQ(screen.CursorRow(), 6);
  EXPECT_EQ(screen.CursorCol(), 1);
  // A character after column 80 goes to column 1 of the next row.
  screen.Repeat('x', 80);
  screen.Write("y");
  EXPECT_EQ(screen.At(7, 1).ch, 'y');
  EXPECT_EQ(screen.CursorRow(), 7);
  EXPECT_EQ(screen.CursorCol(), 2);
  // Placing the cursor ends the wait.
  screen.Locate(8, 80);
  screen.Write("1");
  screen.Locate(8, 80);
  screen.Write("2");
  EXPECT_EQ(screen.At(8, 80).ch, '2');
  EXPECT_EQ(screen.At(9, 1).ch, ' ');
  // Text that ends in column 79 leaves the cursor in column 80, not waiting.
  screen.Locate(10, 79);
  screen.Write("c");
  EXPECT_FALSE(screen.WrapPending());
  screen.Write("d");
  EXPECT_EQ(Cells(screen, 10, 79, 80), "cd");
  EXPECT_EQ(screen.At(11, 1).ch, ' ');
}

TEST(Screen, FullRowsWithNewlinesFillRowAfterRow) {
  ql::Screen screen;
  for (int row = 1; row <= 3; ++row) {
    screen.Repeat(static_cast<std::uint8_t>('0' + row), 80);
    screen.NewLine();
  }
  EXPECT_EQ(screen.RowText(1), std::string(80, '1'));
  EXPECT_EQ(screen.RowText(2), std::string(80, '2'));
  EXPECT_EQ(screen.RowText(3), std::string(80, '3'));
  EXPECT_EQ(screen.CursorRow(), 4);
}

// A row is cleared over cells that are mostly blank already, as when a work area is cleared
// again: whichever cell differs, in its byte or either colour, every cell of the run ends up
// blank, and none beside it changes.
TEST(Screen, ClearRowBlanksEveryCellOfItsRunWhateverStoodThere) {
  const ql::Cell blank{' ', 0, 0};
  struct Case {
    const char* name;
    int col;  // the cell that differs
    ql::Cell differing;
  };
  const Case cases[] = {
      {"the first cell's byte", 5, {'x', 0, 0}},
      {"a middle cell's byte", 40, {'x', 0, 0}},
      {"the last cell's byte", 77, {'x', 0, 0}},
      {"the last cell's foreground", 77, {' ', 7, 0}},
      {"the first cell's background", 5, {' ', 0, 1}},
      {"a middle cell's byte just below the blank", 40, {0x1F, 0, 0}},
      {"every cell, as the screen starts", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ql::Screen screen;  // grey on black
    screen.SetColour(0, 0);
    if (c.col != 0) {
      screen.Locate(5, 5);
      screen.Repeat(' ', 73);
      screen.SetColour(c.differing.fg, c.differing.bg);
      screen.Locate(5, c.col);
      screen.Put(c.differing.ch);
      screen.SetColour(0, 0);
    }
    screen.ClearRow(5, 5, 73);
    for (int col = 5; col <= 77; ++col)
      ASSERT_EQ(screen.At(5, col), blank) << "column " << col;
    EXPECT_EQ(screen.At(5, 4), ql::Cell{});
    EXPECT_EQ(screen.At(5, 78), ql::Cell{});
  }
  // Runs of one and two cells, and a run whose every cell is a byte other than the blank.
  struct Short {
    int count;
    int col;  // the cell that differs
  };
  for (const Short& c : {Short{1, 5}, Short{2, 6}, Short{73, 0}}) {
    SCOPED_TRACE(c.count);
    ql::Screen screen;
    screen.SetColour(0, 0);
    screen.Locate(5, 5);
    screen.Repeat(c.col == 0 ? '!' : ' ', 75);
    if (c.col != 0) {
      screen.Locate(5, c.col);
      screen.Put('x');
    }
    screen.ClearRow(5, 5, c.count);
    for (int col = 5; col < 5 + c.count; ++col)
      ASSERT_EQ(screen.At(5, col), blank) << "column " << col;
  }
  // Across the end of a row: the run goes on at column 1 of the next, and the cursor to the row
  // after that, whether the cells were blank already or not.
  for (const int count : {3, 4}) {
    SCOPED_TRACE(count);
    ql::Screen screen;
    screen.SetColour(0, 0);
    screen.ClearRow(6, 79, count);
    EXPECT_EQ(screen.At(6, 80), blank);
    EXPECT_EQ(screen.At(7, count - 2), blank);
    EXPECT_EQ(screen.At(7, count - 1), ql::Cell{});
    EXPECT_EQ(screen.CursorRow(), 8);
    ql::Screen blank_already;
    blank_already.ClearRow(6, 79, count);
    EXPECT_EQ(blank_already.CursorRow(), 8);
    EXPECT_EQ(blank_already.CursorCol(), 1);
  }
  // No cells at all: only the line ends.
  ql::Screen none;
  none.ClearRow(6, 79, 0);
  EXPECT_EQ(none.CursorRow(), 7);
  EXPECT_EQ(none.CursorCol(), 1);
}

TEST(Screen, EveryByteIsAGlyphAndNoneIsAControl) {
  ql::Screen screen;
  screen.Locate(3, 1);
  screen.Write(std::string("\r\n\a\b\t\x1a\x1b\0", 8));
  EXPECT_EQ(Cells(screen, 3, 1, 8), std::string("\r\n\a\b\t\x1a\x1b\0", 8));
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorCol(), 9);
  EXPECT_EQ(screen.Bells(), 0u);
}

TEST(Screen, ScrollingMovesOnlyTheRegionAndFillsInTheCurrentColour) {
  ql::Screen screen;
  MarkRows(screen);
  screen.SetRegion(3, 21);
  screen.SetColour(14, 1);
  screen.Locate(21, 5);
  screen.NewLine();
  EXPECT_EQ(Marks(screen),
            "AB"
            "DEFGHIJKLMNOPQRSTU "
            "VWXY");
  EXPECT_EQ(screen.At(21, 1), (ql::Cell{' ', 14, 1}));
  EXPECT_EQ(screen.At(21, 80), (ql::Cell{' ', 14, 1}));
  EXPECT_EQ(screen.CursorRow(), 21);
  EXPECT_EQ(screen.CursorCol(), 1);
  // A character past column 80 of the bottom row scrolls too.
  screen.Locate(21, 80);
  screen.Write("ab");
  EXPECT_EQ(screen.At(20, 80).ch, 'a');
  EXPECT_EQ(screen.At(21, 1).ch, 'b');
  EXPECT_EQ(Marks(screen),
            "AB"
            "EFGHIJKLMNOPQRSTU  "
            "VWXY");
  EXPECT_EQ(screen.Scrolls(), 2u);
}

TEST(Screen, TheStartRegionIsRows1To24) {
  ql::Screen screen;
  MarkRows(screen);
  screen.SetRegion(1, 24);
  screen.Locate(24, 1);
  screen.NewLine();
  EXPECT_EQ(Marks(screen), "BCDEFGHIJKLMNOPQRSTUVWX Y");
  // With the whole screen as the region, row 24 goes on to row 25 without a scroll.
  ql::Screen whole;
  EXPECT_EQ(whole.RegionTop(), 1);
  EXPECT_EQ(whole.RegionBottom(), 24);
  MarkRows(whole);
  whole.Locate(24, 1);
  whole.NewLine();
  EXPECT_EQ(whole.CursorRow(), 25);
  EXPECT_EQ(Marks(whole), "ABCDEFGHIJKLMNOPQRSTUVWXY");
  whole.NewLine();
  EXPECT_EQ(Marks(whole), "BCDEFGHIJKLMNOPQRSTUVWXY ");
}

TEST(Screen, PositionsOutsideTheScreenOrRegionAreError5) {
  ql::Screen screen;
  screen.SetRegion(3, 21);
  screen.Locate(10, 10);
  struct Case {
    int row;
    int col;
    bool allowed;    // for the cursor, in the region or on row 25
    bool on_screen;  // a cell that can be read
  };
  const Case cases[] = {
      {3, 1, true, true},     {21, 80, true, true},   {25, 1, true, true},   {25, 80, true, true},
      {2, 1, false, true},    {22, 1, false, true},   {1, 1, false, true},   {24, 5, false, true},
      {0, 1, false, false},   {0, 80, false, false},  {26, 1, false, false}, {10, 0, false, false},
      {10, 81, false, false}, {-1, -1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
    if (c.on_screen) {
      EXPECT_NO_THROW(screen.At(c.row, c.col));
    } else {
      EXPECT_TRUE(FailsWith5([&] { screen.At(c.row, c.col); }));
    }
    if (c.allowed) {
      EXPECT_NO_THROW(screen.Locate(c.row, c.col));
    } else {
      screen.Locate(10, 10);
      EXPECT_TRUE(FailsWith5([&] { screen.Locate(c.row, c.col); }));
      EXPECT_EQ(screen.CursorRow(), 10) << "a refused position moves nothing";
      EXPECT_EQ(screen.CursorCol(), 10);
    }
  }
  EXPECT_TRUE(FailsWith5([&] { screen.SetRegion(0, 10); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetRegion(5, 26); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetRegion(10, 9); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetColour(32, 0); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetColour(-1, 0); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetColour(7, 8); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetCursorShape(0, 32); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetCursorShape(32, 0); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetCursorShape(-1, 7); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetCursorShape(6, -1); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetBorderColour(16); }));
  EXPECT_TRUE(FailsWith5([&] { screen.SetBorderColour(-1); }));
  EXPECT_EQ(screen.RegionTop(), 3);
  EXPECT_EQ(screen.RegionBottom(), 21);
  // The line on standard error says which position and which window.
  EXPECT_EQ(DiagnosisOf([&] { screen.Locate(22, 7); }),
            "error 5 (Illegal function call) placing the cursor: row 22, column 7 is outside the "
            "text window (rows 3 to 21, columns 1 to 80)");
  EXPECT_NO_THROW(screen.SetColour(31, 7));
  EXPECT_NO_THROW(screen.SetCursorShape(31, 31));
  EXPECT_NO_THROW(screen.SetCursorShape(0, 0));
  EXPECT_NO_THROW(screen.SetBorderColour(15));
  EXPECT_EQ(screen.BorderColour(), 15);
  EXPECT_NO_THROW(screen.SetRegion(5, 5)) << "a region of one row";
}

TEST(Screen, SetRegionMovesTheCursorToItsTopRow) {
  ql::Screen screen;
  screen.Locate(10, 80);
  screen.Write("x");
  screen.SetRegion(3, 25);
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorCol(), 1);
  EXPECT_FALSE(screen.WrapPending());
}

TEST(Screen, ClearRegionBlanksOnlyTheRegionInTheCurrentColour) {
  ql::Screen screen;
  MarkRows(screen);
  screen.SetRegion(3, 25);
  screen.SetColour(15, 1);
  screen.Locate(12, 40);
  screen.ClearRegion();
  EXPECT_EQ(Marks(screen), "AB" + std::string(23, ' '));
  EXPECT_EQ(screen.At(3, 1), (ql::Cell{' ', 15, 1}));
  EXPECT_EQ(screen.At(25, 80), (ql::Cell{' ', 15, 1}));
  EXPECT_EQ(screen.At(2, 1).ch, 'B');
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorCol(), 1);
}

TEST(Screen, ClearAllIsGreyOnBlackWhateverTheColour) {
  ql::Screen screen;
  MarkRows(screen);
  screen.SetRegion(3, 21);
  screen.SetColour(12, 4);
  screen.ClearAll();
  for (const int row : {1, 2, 12, 22, 25}) {
    EXPECT_EQ(screen.At(row, 1), ql::Cell{}) << row;
    EXPECT_EQ(screen.At(row, 80), ql::Cell{}) << row;
  }
  EXPECT_EQ(screen.CursorRow(), 3);
  EXPECT_EQ(screen.CursorCol(), 1);
}

}  // namespace
}  // namespace qltest
