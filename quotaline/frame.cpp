/*
 * Paints the fixed frame and gives the dialog its work area within it. DrawFrame opens the
 * scrolling region to the whole screen, paints the borders and texts, then narrows the region to
 * the rows inside. After that the work area is wiped with ClearWorkArea and written through
 * AtMargin and MarginLine, until ExitScreen opens the region again for the closing lines.
 */
#include "frame.h"

#include <string>

namespace ql {

// The lengths fit fixed places: from column 59 the title ends at 78, and from column 22 the label
// ends at 57.
static_assert(kTitleLabel.size() == 20);
static_assert(kLabelLine.size() == 36);
static_assert(kExitLine.size() <= 80 && kThanksLine.size() <= 80);

void DrawRun(Screen& screen, int row, int col, int colour, std::uint8_t ch, int count) {
  screen.Locate(row, col);
  screen.SetColour(colour, 0);
  screen.Repeat(ch, count);
  screen.NewLine();
}

void DrawFrame(Screen& screen, const Clock& clock, std::string_view sysop_name,
               std::string_view bbs_name) {
  // The whole screen first, so the newline after the label line on row 24 does not scroll.
  screen.SetRegion(1, 25);
  DrawRun(screen, 1, 1, 7, kFullBlock, 80);
  for (int row = 2; row <= 22; ++row) {
    DrawRun(screen, row, 1, 7, kFullBlock, 2);
    DrawRun(screen, row, 79, 7, kFullBlock, 2);
    DrawRun(screen, row, 78, 8, kFullBlock, 1);
    DrawRun(screen, row, 3, 8, kFullBlock, 1);
  }
  DrawRun(screen, 23, 1, 7, kFullBlock, 80);
  screen.SetColour(8, 0);
  screen.Locate(24, 22);
  screen.WriteLine(kLabelLine);
  DrawRun(screen, 2, 3, 8, kUpperHalf, 76);
  DrawRun(screen, 22, 3, 8, kLowerHalf, 76);
  // The half-block runs covered the inner border's corners; put them back.
  DrawRun(screen, 2, 78, 8, kFullBlock, 1);
  DrawRun(screen, 22, 78, 8, kFullBlock, 1);
  DrawRun(screen, 2, 3, 8, kFullBlock, 1);
  DrawRun(screen, 22, 3, 8, kFullBlock, 1);
  screen.Locate(1, 59);
  screen.SetColour(8, 7);
  screen.WriteLine(kTitleLabel);
  screen.Locate(1, 32);
  screen.SetColour(0, 7);
  screen.WriteLine("Quotaline v2.02");
  const std::string hours_minutes = clock.Time().substr(0, 5);
  screen.SetColour(1, 7);
  screen.Locate(1, 3);
  screen.WriteLine(hours_minutes);
  // Lengths count every byte as stored, outer blanks included.
  const std::size_t length = sysop_name.size() + bbs_name.size() + 10;
  // The 10 is the length of " SysOp of ". A total of 30 starts at column 26 and ends at 55, with
  // 25 columns free on either side; 70 starts at column 6, and a longer total leaves the line out.
  if (length <= 70) {
    screen.Locate(21, static_cast<int>((82 - length) / 2));
    screen.SetColour(9, 0);
    screen.Write(sysop_name);
    screen.Write(" SysOp of ");
    screen.Write(bbs_name);
    screen.NewLine();
  }
  // Comes last, since the newline after the sysop line on row 21 would scroll a region that ends
  // there.
  screen.SetRegion(3, 21);
}

void ClearWorkArea(Screen& screen) {
  screen.SetColour(0, 0);
  // Stops at row 20 because the sysop line stands on row 21.
  for (int row = 4; row <= 20; ++row)
    screen.ClearRow(row, 5, 73);
}

void AtMargin(Screen& screen, int row, int colour) {
  screen.Locate(row, kMargin);
  screen.SetColour(colour, 0);
}

void MarginLine(Screen& screen, int row, int colour, std::string_view text) {
  AtMargin(screen, row, colour);
  screen.WriteLine(text);
}

void MarginLine(Screen& screen, int row, int colour, std::initializer_list<std::string_view> text) {
  AtMargin(screen, row, colour);
  for (const std::string_view piece : text)
    screen.Write(piece);
  screen.NewLine();
}

void ExitScreen(Platform& platform) {
  Screen& screen = platform.console.screen;
  screen.SetRegion(1, 25);
  platform.commands.RunCommand("cls");
  screen.SetColour(3, 0);
  screen.Locate(22, 1);
  // Its newline puts the cursor on row 23 for the thanks line.
  screen.WriteLine(kExitLine);
  screen.SetColour(3, 0);
  screen.WriteLine(kThanksLine);
  screen.SetColour(12, 0);
  screen.Locate(1, 1);
  platform.console.display.Show(screen, false);
}

}  // namespace ql
