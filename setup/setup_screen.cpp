#include "setup_screen.h"

namespace ql {

static_assert(!kSetupCredit.empty() && 21 + kSetupCredit.size() - 1 <= Screen::kCols);

namespace {

// `count` copies of `ch` from (row, col) in the colour, then a newline.
void DrawRun(Screen& screen, int row, int col, int fg, int bg, std::uint8_t ch, int count) {
  screen.Locate(row, col);
  screen.SetColour(fg, bg);
  screen.Repeat(ch, count);
  screen.NewLine();
}

}  // namespace

void DrawSetupScreen(Screen& screen) {
  // The header band is built in a four-row region: the two newlines on its bottom row scroll
  // the title up from row 3 to row 1 and the credit line from row 4 to row 2.
  screen.SetRegion(1, 4);
  screen.SetColour(0, 7);
  screen.ClearRegion();
  screen.Locate(1, 1);
  screen.SetCursorVisible(true);
  screen.SetCursorShape(31, 31);
  screen.Locate(3, 31);
  screen.WriteLine(kSetupTitle);
  screen.Locate(4, 21);
  screen.WriteLine(kSetupCredit);
  DrawRun(screen, 4, 1, 11, 1, kSingleBar, 80);
  screen.SetColour(0, 1);
  screen.SetBorderColour(0);

  // The rest of the screen; clearing it also wipes the line of bars that scrolled onto row 3.
  screen.SetRegion(3, 25);
  screen.ClearRegion();
  // Row 25 stays blank: the newline after row 24 only moves the cursor down.
  for (int row = 3; row <= 24; ++row)
    DrawRun(screen, row, 1, 15, 1, kLightShade, 80);

  screen.SetCursorVisible(false);
  DrawRun(screen, 11, 19, 15, 1, kSingleTopLeft, 1);
  DrawRun(screen, 11, 20, 15, 1, kSingleBar, 46);
  DrawRun(screen, 11, 66, 15, 1, kSingleTopRight, 1);
  for (int row = 12; row <= 14; ++row) {
    DrawRun(screen, row, 19, 15, 1, kSingleSide, 1);
    DrawRun(screen, row, 66, 15, 1, kSingleSide, 1);
    DrawRun(screen, row, 67, 7, 0, kLightShade, 2);
  }
  DrawRun(screen, 15, 19, 15, 1, kSingleBottomLeft, 1);
  DrawRun(screen, 15, 20, 15, 1, kSingleBar, 46);
  DrawRun(screen, 15, 66, 15, 1, kSingleBottomRight, 1);
  DrawRun(screen, 15, 67, 7, 0, kLightShade, 2);
  DrawRun(screen, 16, 21, 7, 0, kLightShade, 48);
  // The box interior last: this leaves the cursor at row 15, column 1 in 1 on 1.
  for (int row = 12; row <= 14; ++row)
    DrawRun(screen, row, 20, 1, 1, ' ', 46);
}

}  // namespace ql
