/*
 * Keeps an 80 by 25 grid of coloured character cells and moves a cursor through it as text
 * arrives. Printing fills the current row up to column 80 and then only marks a wrap as pending;
 * the next glyph carries it out through AdvanceRow, which scrolls the region at its bottom row.
 * Changes to cells raise the write counts of their rows, which a renderer compares to skip
 * unchanged ones. The observer is told after the model has changed, once per public operation, so
 * wraps inside a text are not reported as line ends.
 */
#include "screen.h"

#include <algorithm>
#include <cstring>

#include "error.h"

namespace ql {

namespace {

// Padding in a Cell could hold differing bytes that memcmp would report as a mismatch between
// equal cells.
static_assert(sizeof(Cell) == 3, "cells are compared as bytes");

// Whether `count` cells (one or more) are all `cell`: the first is, and each equals the next.
bool AllAre(const Cell* first, int count, Cell cell) {
  // Comparing the run with itself shifted by one cell checks every neighbouring pair. With a count
  // of 1 it compares zero bytes, so the first test alone decides.
  return first[0] == cell &&
         std::memcmp(first, first + 1, static_cast<std::size_t>(count - 1) * sizeof(Cell)) == 0;
}

}  // namespace

void FillCells(std::span<Cell> cells, Cell value) {
  if (cells.empty()) return;
  cells[0] = value;
  for (std::size_t filled = 1; filled < cells.size();) {
    // The block never exceeds what is already filled, so source and destination cannot overlap.
    // For 80 cells the filled part grows 1, 2, 4, 8, 16, 32, 64, and a last copy of 16 completes
    // it.
    const std::size_t take = std::min(filled, cells.size() - filled);
    std::copy_n(cells.begin(), take, cells.begin() + filled);
    filled += take;
  }
}

Screen::Screen() {
  FillCells(cells_, Cell{});
}

void Screen::OffTheScreen() {
  Fail(kIllegalFunctionCall);
}

Cell* Screen::CellsToWrite(int row, int col) {
  // Counted once per call, however many cells the caller then fills. Nothing is checked here: the
  // caller must stay within the row.
  ++row_writes_[static_cast<std::size_t>(row - 1)];
  return &cells_[static_cast<std::size_t>((row - 1) * kCols + (col - 1))];
}

void Screen::WroteRows(int first, int last) {
  for (int row = first; row <= last; ++row)
    ++row_writes_[static_cast<std::size_t>(row - 1)];
}

std::span<const Cell, Screen::kCols> Screen::RowCells(int row) const {
  return std::span<const Cell, kCols>(&At(row, 1), kCols);
}

std::string Screen::RowText(int row) const {
  std::string text;
  text.reserve(kCols);
  for (int col = 1; col <= kCols; ++col)
    text += static_cast<char>(At(row, col).ch);
  return text;
}

void Screen::SetColour(int fg, int bg) {
  if (fg < 0 || fg > 31 || bg < 0 || bg > 7) Fail(kIllegalFunctionCall);
  fg_ = fg;
  bg_ = bg;
}

void Screen::Locate(int row, int col) {
  Place(row, col);
  NoteMoved();
}

void Screen::Place(int row, int col) {
  // Row 25 is accepted even when the region ends above it. The check precedes any change, so a
  // refused position leaves the cursor and a pending wrap as they were.
  const bool row_ok = (row >= top_ && row <= bottom_) || row == kRows;
  if (!row_ok || col < 1 || col > kCols) {
    Circumstances rule;
    rule.action = "placing the cursor";
    rule.rule = "row " + std::to_string(row) + ", column " + std::to_string(col) +
                " is outside the text window (rows " + std::to_string(top_) + " to " +
                std::to_string(bottom_) + ", columns 1 to 80)";
    Fail(kIllegalFunctionCall, rule);
  }
  row_ = row;
  col_ = col;
  wrap_pending_ = false;
}

void Screen::SetCursorShape(int start_line, int end_line) {
  if (start_line < 0 || start_line > 31 || end_line < 0 || end_line > 31) {
    Fail(kIllegalFunctionCall);
  }
  cursor_start_ = start_line;
  cursor_end_ = end_line;
}

void Screen::SetBorderColour(int colour) {
  if (colour < 0 || colour > 15) Fail(kIllegalFunctionCall);
  border_ = colour;
}

void Screen::Put(std::uint8_t ch) {
  PutGlyph(ch);
  if (observer_ != nullptr)
    observer_->Printed(std::string_view(reinterpret_cast<const char*>(&ch), 1));
}

void Screen::PutGlyph(std::uint8_t ch) {
  // Wrapping is put off until another glyph comes, so filling the last column of the bottom row
  // does not scroll by itself.
  if (wrap_pending_) AdvanceRow();
  *CellsToWrite(row_, col_) =
      Cell{ch, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  if (col_ == kCols) {
    wrap_pending_ = true;  // the cursor waits past the end of the row
  } else {
    ++col_;
  }
}

void Screen::Write(std::string_view text) {
  // Row by row: the cells of one row are filled in one go, then the cursor wraps as Put does.
  std::size_t done = 0;
  while (done < text.size()) {
    if (wrap_pending_) AdvanceRow();
    // At column 78 there is room for 3: a text of 5 bytes puts 3 here, wraps, and leaves the
    // cursor at column 3 of the next row.
    const std::size_t room = static_cast<std::size_t>(kCols - col_ + 1);
    const std::size_t take = std::min(room, text.size() - done);
    Cell* cell = CellsToWrite(row_, col_);
    for (std::size_t i = 0; i < take; ++i) {
      cell[i] = Cell{static_cast<std::uint8_t>(text[done + i]), static_cast<std::uint8_t>(fg_),
                     static_cast<std::uint8_t>(bg_)};
    }
    MoveAlongRow(static_cast<int>(take));
    done += take;
  }
  if (observer_ != nullptr) observer_->Printed(text);
}

void Screen::Repeat(std::uint8_t ch, int count) {
  Fill(ch, count);
  if (observer_ != nullptr && count > 0) observer_->Repeated(ch, count);
}

void Screen::Fill(std::uint8_t ch, int count) {
  const Cell cell{ch, static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  for (int left = count; left > 0;) {
    if (wrap_pending_) AdvanceRow();
    const int take = std::min(kCols - col_ + 1, left);
    FillCells(std::span(CellsToWrite(row_, col_), take), cell);
    MoveAlongRow(take);
    left -= take;
  }
}

void Screen::ClearRow(int row, int col, int count) {
  // Place and Fill are used rather than Locate and Repeat because those would tell the observer of
  // each step.
  Place(row, col);
  // A run within the row that is blank in this colour already, as most rows of a work area
  // cleared once more are, is left alone.
  const Cell blank{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  // The bound on the column keeps the comparison inside this row. A skipped run leaves the row's
  // write count alone, so a renderer need not draw it again.
  if (count > 0 && col + count - 1 <= kCols && AllAre(&At(row, col), count, blank)) {
    MoveAlongRow(count);
  } else {
    Fill(' ', count);
  }
  // This also clears the wrap left pending by a full row, so 80 blanks advance one row, not two.
  AdvanceRow();
  if (observer_ != nullptr) observer_->RowCleared();
}

void Screen::MoveAlongRow(int written) {
  col_ += written;
  if (col_ > kCols) {
    col_ = kCols;
    wrap_pending_ = true;  // the cursor waits past the end of the row
  }
}

void Screen::NewLine() {
  AdvanceRow();
  if (observer_ != nullptr) observer_->LineEnded();
}

void Screen::WriteLine(std::string_view text) {
  Write(text);
  NewLine();
}

void Screen::AdvanceRow() {
  wrap_pending_ = false;
  col_ = 1;
  // On the region's bottom row (or below it, on row 25) the region scrolls instead.
  if (row_ >= bottom_) {
    ScrollRegion();
    row_ = bottom_;
  } else {
    ++row_;
  }
}

void Screen::ScrollRegion() {
  auto row_begin = [this](int row) { return cells_.begin() + (row - 1) * kCols; };
  // Copying forwards is sound as the destination lies before the source. In a region of one row
  // the range is empty and that row is just blanked.
  std::copy(row_begin(top_ + 1), row_begin(bottom_ + 1), row_begin(top_));
  FillCells(std::span(row_begin(bottom_), kCols),
            Cell{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)});
  WroteRows(top_, bottom_);
  ++scrolls_;
}

void Screen::SetRegion(int top, int bottom) {
  if (top < 1 || bottom > kRows || top > bottom) Fail(kIllegalFunctionCall);
  top_ = top;
  bottom_ = bottom;
  row_ = top;
  col_ = 1;
  wrap_pending_ = false;
  NoteMoved();
}

void Screen::ClearRegion() {
  const Cell blank{' ', static_cast<std::uint8_t>(fg_), static_cast<std::uint8_t>(bg_)};
  FillCells(std::span(cells_).subspan((top_ - 1) * kCols, (bottom_ - top_ + 1) * kCols), blank);
  WroteRows(top_, bottom_);
  row_ = top_;
  col_ = 1;
  wrap_pending_ = false;
  NoteMoved();
}

void Screen::ClearAll() {
  // The command interpreter clears in its own colour, grey on black, whatever the program set.
  FillCells(cells_, Cell{});
  WroteRows(1, kRows);
  // The cursor goes to the region's top row, which need not be row 1; region and current colour
  // are kept.
  row_ = top_;
  col_ = 1;
  wrap_pending_ = false;
  NoteMoved();
}

}  // namespace ql
