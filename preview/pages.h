// The screens a display file shows a caller, as still pictures: what the exports draw.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "screen.h"

namespace ql {

using Row = std::array<Cell, Screen::kCols>;

// Rows that nothing was put on: `count` rows, each of 80 copies of `cell` (the blank of a clear,
// or of a row scrolled in, in the colour then in force).
struct BlankRows {
  Cell cell;
  int count = 0;
};

// A page is one screen between two clears. Rows that scrolled off the top are kept above the
// screen's 25, so a page is 80 columns by 25 rows or more. A listener is told of each page's
// rows in order, top to bottom, once nothing can change them any more: a view is written as the
// file plays, and no page is ever held whole.
class PageListener {
 public:
  virtual ~PageListener() = default;
  // A page begins; `cleared` when with @CLS@, which blanked it in the colour of `blank`.
  virtual void PageBegins(bool cleared, const Cell& blank) = 0;
  // The page's next row, from its top down to the last row anything was put on.
  virtual void DrawnRow(const Row& row) = 0;
  // The page ends: `drawn_rows` rows were given, and `below` are the rows under them, down to
  // the last row of the screen as it was at the end, top to bottom.
  virtual void PageEnds(int drawn_rows, const std::vector<BlankRows>& below) = 0;
};

// Plays the file's pages, in order: one for each clear that is followed by something drawn,
// and one for what is drawn before the first clear. A file that draws nothing gives one page
// with no drawn rows.
void PlayPages(std::string_view bytes, std::string_view security_level, PageListener& listener);

// One page, held whole: for a file of a few screens.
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

// The pages of PlayPages, each held whole.
std::vector<Page> PagesOf(std::string_view bytes, std::string_view security_level);

// What a Quotaline bulletin says of itself in its heading line "Daily Limits for NAME": the
// heading and NAME, in CP437; both empty for any other display file.
struct Heading {
  std::string title;
  std::string name;
  bool Found() const { return !title.empty(); }
};
// The heading, if the row holds it.
Heading HeadingIn(const Row& row);
// The first heading on the drawn rows of the file's pages.
Heading HeadingOf(std::string_view bytes, std::string_view security_level);

// Blank glyphs show nothing but their background.
inline bool IsBlankGlyph(std::uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

}  // namespace ql
