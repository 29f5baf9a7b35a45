// The screens a display file shows a caller, as still pictures: what the exports draw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "screen.h"

namespace ql {

// One screen between two clears. Rows that scrolled off the top are kept above the screen's 25,
// so a page is 80 columns by 25 rows or more. Positions are row, column, 1-based.
struct Page {
  std::vector<Cell> cells;  // row after row, 80 to a row
  int drawn_rows = 0;       // the rows from the top down to the last one anything was put on
  bool cleared = false;     // the page begins with @CLS@, which blanked it in the colour of `blank`
  Cell blank;

  int Rows() const { return static_cast<int>(cells.size()) / Screen::kCols; }
  const Cell& At(int row, int col) const {
    return cells[static_cast<std::size_t>((row - 1) * Screen::kCols + (col - 1))];
  }
};

// The pages of a display file, in order: one for each clear that is followed by something drawn,
// and one for what is drawn before the first clear. A file that draws nothing gives one page
// with no drawn rows.
std::vector<Page> PagesOf(std::string_view bytes, std::string_view security_level);

// What a Quotaline bulletin says of itself in its heading line "Daily Limits for NAME": the
// heading and NAME, in CP437; both empty for any other display file.
struct Heading {
  std::string title;
  std::string name;
};
Heading HeadingOf(const std::vector<Page>& pages);

// Blank glyphs show nothing but their background.
inline bool IsBlankGlyph(std::uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

}  // namespace ql
