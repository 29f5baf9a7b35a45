// The framed screen of the main program: title bar with clock, block borders, label line,
// sysop line; the work area inside it; and the exit screen every run ends on.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "clock.h"
#include "platform.h"
#include "screen.h"

namespace ql {

inline constexpr std::uint8_t kFullBlock = 0xDB;
inline constexpr std::uint8_t kUpperHalf = 0xDF;
inline constexpr std::uint8_t kLowerHalf = 0xDC;
inline constexpr int kMargin = 6;

// Our wording for the fixed places: 20 columns on the title bar, 36 on the label line, and
// the two lines of the exit screen.
inline constexpr std::string_view kTitleLabel = "Fee & Limit Bulletin";
inline constexpr std::string_view kLabelLine = "  Answer /Q at a level to quit now  ";
inline constexpr std::string_view kExitLine =
    "Quotaline v2.02 - fee and daily-limit bulletins for TriBBS";
inline constexpr std::string_view kThanksLine = "Thank you for using Quotaline.";

// Draws the frame once; the scrolling region is rows 3-21 afterwards.
void DrawFrame(Screen& screen, const Clock& clock, std::string_view sysop_name,
               std::string_view bbs_name);
// Wipes rows 4-20, columns 5-77; leaves colour 0 on 0 and the cursor at row 21, column 1.
void ClearWorkArea(Screen& screen);
// Cursor to column 6 of the row, colour to the foreground on black.
void AtMargin(Screen& screen, int row, int colour);
// A question or note line: AtMargin, then the text and a newline.
void MarginLine(Screen& screen, int row, int colour, std::string_view text);
// The same with the text in pieces, such as a level between two phrases: written one after
// another, never joined first.
void MarginLine(Screen& screen, int row, int colour, std::initializer_list<std::string_view> text);
// `count` copies of `ch` from (row, col) in the colour on black, then a newline.
void DrawRun(Screen& screen, int row, int col, int colour, std::uint8_t ch, int count);
// The exit screen: the whole screen cleared, the two closing lines on rows 22 and 23, the
// cursor at row 1, column 1 in colour 12 on 0; then it is shown.
void ExitScreen(Platform& platform);

}  // namespace ql
