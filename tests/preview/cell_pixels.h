// Reading character cells out of a picture: where a cell lies, and whether it shows a glyph in
// the colours it should, judged against a picture of the same glyph in light ink on black.
#pragma once

#include <string>

#include "png_image.h"

namespace qltest {

// The VGA's 16 text colours in PC order: what a cell of each colour must show.
Rgb VgaColour(int pc_colour);

struct CellBox {
  int x0, y0, x1, y1;  // the pixels [x0, x1) x [y0, y1)
};

// Cells laid out evenly from a top-left corner, with row and column 1-based.
struct CellGrid {
  double left = 0, top = 0, width = 8, height = 16;
  CellBox Box(int row, int col) const;
};

// How `box` of `shot` differs from the glyph in `reference_box` of `reference` drawn in `fg` on
// `bg`; empty when it does not. Exact: every pixel is the one colour or the other, as a bitmap
// font draws them. Otherwise the text is anti-aliased: the background must be exact away from
// the reference's ink, every other pixel a blend of the two colours, the pixels the reference
// is sure of agree with it, and the fullest ink be as full as the reference's.
std::string CellMismatch(const Image& shot, CellBox box, const Image& reference,
                         CellBox reference_box, Rgb fg, Rgb bg, bool exact);

}  // namespace qltest
