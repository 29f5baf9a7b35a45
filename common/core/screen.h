// The 80 x 25 text console as a pure model: cells, current colour, cursor, scrolling region.
// Nothing here does I/O; the terminal layer shows a Screen, tests read its cells.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ql {

// One character cell: a code-page-437 byte, a foreground 0-31 (16-31 blink) on a background 0-7.
struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = 7;
  std::uint8_t bg = 0;
  bool operator==(const Cell&) const = default;
};

// Every cell of `cells` set to `value`: one cell, then copies in doubling blocks. Assigned one
// by one, three bytes at a time, a whole screen takes several times longer, and a display file
// may clear a region at every line.
void FillCells(std::span<Cell> cells, Cell value);

// Told about every text written and every line ended, so that a plain transcript can be kept
// where no terminal shows the screen.
class ScreenObserver {
 public:
  virtual ~ScreenObserver() = default;
  virtual void Printed(std::string_view bytes) = 0;
  virtual void Repeated(std::uint8_t ch, int count) = 0;  // `count` copies of one byte
  virtual void LineEnded() = 0;
  virtual void Moved() = 0;  // the cursor was placed, or a region was set or cleared
  // A row cleared (ClearRow): told once, in place of the move, the blanks and the line end.
  virtual void RowCleared() = 0;
};

// A number no other screen of the process has had. A copy takes a new one, as its rows' write
// counts say nothing about the copy's own later writes.
class ScreenIdentity {
 public:
  ScreenIdentity() : value_(next_++) {}
  ScreenIdentity(const ScreenIdentity&) : ScreenIdentity() {}
  ScreenIdentity& operator=(const ScreenIdentity&) {
    value_ = next_++;
    return *this;
  }
  std::uint64_t value() const { return value_; }

 private:
  static inline std::atomic<std::uint64_t> next_{1};
  std::uint64_t value_;
};

class Screen {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  Screen();

  // Reading the model. Positions are row, column, 1-based; one off the screen is error 5. At is
  // read for every cell of every frame, so it stands here, where callers can inline it.
  const Cell& At(int row, int col) const {
    if (row < 1 || row > kRows || col < 1 || col > kCols) OffTheScreen();
    return cells_[static_cast<std::size_t>((row - 1) * kCols + (col - 1))];
  }
  std::span<const Cell, kCols> RowCells(int row) const;  // the 80 cells of a row
  // Every cell, row by row: (row, col) at (row - 1) * kCols + (col - 1).
  std::span<const Cell, kRows * kCols> AllCells() const { return cells_; }
  std::string RowText(int row) const;  // the 80 bytes of a row
  int CursorRow() const { return row_; }
  int CursorCol() const { return col_; }
  bool WrapPending() const { return wrap_pending_; }
  int Foreground() const { return fg_; }
  int Background() const { return bg_; }
  int RegionTop() const { return top_; }
  int RegionBottom() const { return bottom_; }
  bool CursorVisible() const { return cursor_visible_; }
  int CursorStartLine() const { return cursor_start_; }
  int CursorEndLine() const { return cursor_end_; }
  int BorderColour() const { return border_; }
  unsigned long Bells() const { return bells_; }
  // Counts every scroll of the region, so a line editor can follow the rows it wrote on.
  unsigned long Scrolls() const { return scrolls_; }
  // Which screen this is, and how often each row's cells were written: a renderer that drew
  // this screen before passes over the rows written no more since, most rows of most frames.
  std::uint64_t Identity() const { return identity_.value(); }
  std::uint64_t RowWrites(int row) const { return row_writes_[static_cast<std::size_t>(row - 1)]; }

  // Colour: foreground 0-31, background 0-7; anything else is error 5.
  void SetColour(int fg, int bg);

  // The cursor: placing it outside the screen or the region (row 25 excepted) is error 5.
  void Locate(int row, int col);
  void SetCursorVisible(bool visible) { cursor_visible_ = visible; }
  void SetCursorShape(int start_line, int end_line);
  void SetBorderColour(int colour);

  // Output in the current colour. Every byte is a glyph; none is a control code.
  void Write(std::string_view text);
  void Put(std::uint8_t ch);
  void Repeat(std::uint8_t ch, int count);
  void NewLine();
  void WriteLine(std::string_view text);
  // Locate(row, col), Repeat(' ', count) and NewLine in one, as a work area is cleared row by
  // row: cells already blank in the current colour are left alone, and the observer is told
  // once.
  void ClearRow(int row, int col, int count);

  // The scrolling region: setting it puts the cursor at column 1 of its top row.
  void SetRegion(int top, int bottom);
  void ClearRegion();  // blanks in the current colour; cursor to column 1 of the top row
  void ClearAll();     // the whole screen in grey on black, as the interpreter's CLS does
  void Bell() { ++bells_; }

  void SetObserver(ScreenObserver* observer) { observer_ = observer; }

 private:
  [[noreturn]] static void OffTheScreen();
  // The cells from (row, col) on to the end of the row, to be written: the row is counted as
  // written. Every write to the cells goes through here or WroteRows.
  Cell* CellsToWrite(int row, int col);
  void WroteRows(int first, int last);
  void Place(int row, int col);
  void Fill(std::uint8_t ch, int count);
  void ScrollRegion();
  void AdvanceRow();
  void PutGlyph(std::uint8_t ch);
  void MoveAlongRow(int written);
  void NoteMoved() {
    if (observer_ != nullptr) observer_->Moved();
  }

  std::array<Cell, kRows * kCols> cells_{};
  ScreenIdentity identity_;
  std::array<std::uint64_t, kRows> row_writes_{};
  int row_ = 1;
  int col_ = 1;
  bool wrap_pending_ = false;
  int fg_ = 7;
  int bg_ = 0;
  int top_ = 1;
  int bottom_ = 24;
  bool cursor_visible_ = false;
  int cursor_start_ = 6;
  int cursor_end_ = 7;
  int border_ = 0;
  unsigned long bells_ = 0;
  unsigned long scrolls_ = 0;
  ScreenObserver* observer_ = nullptr;
};

}  // namespace ql
