/*
 * Walks the 80 x 25 model and the emulated terminal together and turns each mismatch into a line
 * of text; a failed match prints the first of those lines with the terminal's whole screen. A
 * cell's glyph is judged first, and its colours only if the glyph passed and the colours are
 * known. PC colours are translated to ANSI codes before they are compared, with brightness
 * expressed as the charset demands. Rows and columns count from 1, and no state is kept between
 * calls, so a test may repeat a check while output arrives.
 */
#include "screen_check.h"

#include <sstream>

#include "cp437.h"

namespace qltest {

namespace {

// The PC's colour numbers in ANSI order: PC 1 is blue (ANSI 4), PC 4 red (ANSI 1), PC 6 brown
// (ANSI 3, yellow). Written out here, so a wrong table in the program shows as a difference.
constexpr int kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Judges the model's CP437 byte, not the glyph on the terminal: NUL and 0xFF draw nothing, like a
// space, so their foreground cannot be seen.
bool IsBlank(std::uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}

// What the terminal must show for one model cell; which parts of it show depends on the glyph.
VtScreen::Attr Expected(const ql::Cell& cell, ql::Charset charset) {
  // A foreground of 16 or more blinks, and its low four bits are the colour. 28 is a blinking 12:
  // base & 7 is 4, which is ANSI 1, so a UTF-8 terminal must show 91 and a CP437 one 31 with bold.
  const int base = cell.fg & 15;
  VtScreen::Attr attr;
  attr.blink = cell.fg >= 16;
  if (charset == ql::Charset::kCp437) {
    attr.fg = 30 + kAnsiOfPc[base & 7];
    attr.bold = base >= 8;
  } else {
    attr.fg = (base >= 8 ? 90 : 30) + kAnsiOfPc[base & 7];
  }
  attr.bg = 40 + kAnsiOfPc[cell.bg & 7];
  return attr;
}

std::string Describe(const VtScreen::Attr& attr) {
  std::ostringstream text;
  text << "fg " << attr.fg << " bg " << attr.bg << (attr.blink ? " blink" : "")
       << (attr.bold ? " bold" : "");
  return text.str();
}

std::string Utf8Of(char32_t code_point) {
  std::string text;
  ql::AppendUtf8(text, code_point);
  return text;
}

std::string Where(int row, int col) {
  return "row " + std::to_string(row) + " col " + std::to_string(col) + ": ";
}

::testing::AssertionResult Report(const std::vector<std::string>& differences,
                                  const VtScreen& shown) {
  if (differences.empty()) return ::testing::AssertionSuccess();
  ::testing::AssertionResult failure = ::testing::AssertionFailure();
  failure << differences.size() << " cells differ";
  // At most 12 lines are printed, to keep a wholly wrong screen readable; the count above still
  // covers them all.
  for (std::size_t i = 0; i < differences.size() && i < 12; ++i)
    failure << "\n  " << differences[i];
  failure << "\nThe terminal shows:\n" << shown.Text();
  return failure;
}

}  // namespace

std::vector<std::string> Differences(const VtScreen& shown, const ql::Screen& model,
                                     const MatchOptions& options) {
  std::vector<std::string> differences;
  for (int row = 1; row <= ql::Screen::kRows; ++row) {
    for (int col = 1; col <= ql::Screen::kCols; ++col) {
      const ql::Cell& cell = model.At(row, col);
      // Only the glyph of a clock cell is excused; its colours are still compared below.
      const bool clock = options.ignore_clock && row == 1 && col >= 3 && col <= 7;
      const char32_t glyph = ql::Cp437Glyph(cell.ch);
      if (!clock && shown.CharAt(row, col) != glyph) {
        differences.push_back(Where(row, col) + "glyph " + Utf8Of(shown.CharAt(row, col)) +
                              ", the model has " + Utf8Of(glyph));
        // Leaving here keeps a cell to one line at most, which is why Report can give the number
        // of lines as the number of cells.
        continue;
      }
      // The vector counts rows from 0 and needs an entry for each of the 25. With 60 reported for
      // a row, columns 61 to 80 get their glyphs checked but not their colours.
      const bool known = options.reported == nullptr ||
                         col <= (*options.reported)[static_cast<std::size_t>(row - 1)];
      if (!known) continue;
      const VtScreen::Attr want = Expected(cell, options.charset);
      VtScreen::Attr have = shown.AttrAt(row, col);
      // A blank shows only its background, a full block only its foreground.
      bool same = false;
      if (IsBlank(cell.ch)) {
        same = have.bg == want.bg;
      } else if (cell.ch == 0xDB) {
        same = have.fg == want.fg && have.blink == want.blink && have.bold == want.bold;
      } else {
        same = have == want;
      }
      if (!same) {
        differences.push_back(Where(row, col) + Describe(have) + ", the model wants " +
                              Describe(want) + " (PC " + std::to_string(cell.fg) + " on " +
                              std::to_string(cell.bg) + ")");
      }
    }
  }
  return differences;
}

::testing::AssertionResult ShowsModel(const VtScreen& shown, const ql::Screen& model,
                                      const MatchOptions& options) {
  return Report(Differences(shown, model, options), shown);
}

std::vector<std::string> DrawnOutside(const VtScreen& shown, int rows, int cols) {
  std::vector<std::string> drawn;
  for (int row = 1; row <= rows; ++row) {
    for (int col = 1; col <= cols; ++col) {
      // On a terminal of 30 rows and 100 columns this leaves 1000 of the 3000 cells to look at.
      if (row <= ql::Screen::kRows && col <= ql::Screen::kCols) continue;
      if (shown.CharAt(row, col) != U' ' || !(shown.AttrAt(row, col) == VtScreen::Attr{})) {
        drawn.push_back(Where(row, col) + Utf8Of(shown.CharAt(row, col)) + " in " +
                        Describe(shown.AttrAt(row, col)));
      }
    }
  }
  return drawn;
}

::testing::AssertionResult CursorAsModel(int row, int col, bool visible, const ql::Screen& model,
                                         bool reading) {
  // While no answer is read, a hidden cursor may stand anywhere; otherwise visibility, row and
  // column must all agree with the model.
  if (!reading) {
    if (!visible) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the cursor shows at row " << row << " col " << col << " where no answer is read";
  }
  if (visible && row == model.CursorRow() && col == model.CursorCol()) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "cursor " << (visible ? "shown" : "hidden") << " at row " << row << " col " << col
         << "; the answer is read at row " << model.CursorRow() << " col " << model.CursorCol();
}

}  // namespace qltest
