// Frames to terminal bytes, pure: the renderer remembers what the terminal shows and sends only
// the differences, with the sequences the terminal is known to understand.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "keys.h"
#include "screen.h"

namespace ql {

// What a terminal can do beyond the plain ANSI cursor moves and colours every one of them has.
struct TerminalCaps {
  enum class Repeat {
    kNone,      // no REP: every glyph is sent
    kAscii,     // REP repeats a printable ASCII character only (tmux, screen)
    kAnyGlyph,  // REP repeats any character, a multi-byte one too (xterm)
  };
  bool erases_cells = false;          // ECH (CSI n X) blanks cells in the current background
  bool clears_in_background = false;  // EL and ED clear in the current background (bce)
  bool moves_to_column = false;       // CHA (CSI n G)
  bool moves_to_row = false;          // VPA (CSI n d)
  Repeat repeat = Repeat::kNone;
};

// The bytes that show one cell's glyph: UTF-8, or the raw byte (a stand-in for the bytes that
// CP437 terminals take as controls).
std::string_view GlyphBytes(std::uint8_t byte, Charset charset);

// The ANSI colour number (0-7) of a PC colour's hue: PC 1 is blue, ANSI 1 is red.
int AnsiColour(int pc_colour);

// The select-graphic-rendition sequence for a PC colour (foreground 0-31, background 0-7).
std::string ColourSequence(int fg, int bg, Charset charset);

class Renderer {
 public:
  explicit Renderer(Charset charset, TerminalCaps caps = {}) : charset_(charset), caps_(caps) {}

  // The bytes that bring the terminal from the last frame to this one; with `place_cursor` the
  // terminal's cursor ends at the model's.
  std::string Frame(const Screen& screen, bool place_cursor);
  // The same bytes, added to `out`.
  void AppendFrame(std::string& out, const Screen& screen, bool place_cursor);
  // The bytes that put the terminal's cursor where the model's stood at the last frame.
  std::string ParkCursor();
  // What the terminal shows is unknown (first frame, after another program, a resize).
  void Invalidate() { valid_ = false; }
  // Terminal colours become unknown (the session reset them).
  void ForgetColours() { fg_ = bg_ = -1; }
  void SetCaps(const TerminalCaps& caps) { caps_ = caps; }
  // The terminal's size, where known (0 for unknown): an erase to the end of a row or of the
  // screen is used only where it ends at the 80 x 25 screen's edge.
  void SetTerminalSize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
  }
  const TerminalCaps& caps() const { return caps_; }

 private:
  // The screen's cells, row by row, indexed as shown_ is.
  using Cells = std::span<const Cell, Screen::kRows * Screen::kCols>;

  void Repaint(std::string& out);
  // --- a row, by its steps (render.cpp says when each applies, and why) ---
  void DrawRow(std::string& out, Cells screen, int row);
  bool EraseToEnd(std::string& out, Cells screen, int row, int col);
  // The column after the run erased; `col` where there is none to erase.
  int EraseRun(std::string& out, Cells screen, int row, int col);
  void RewriteGap(std::string& out, int row, int col);
  // The column after the cell written, or after the copies of it repeated.
  int DrawCell(std::string& out, Cells screen, int row, int col);
  // The column after the changed cells that follow, drawn as DrawCell would draw them.
  int DrawPlainCells(std::string& out, Cells screen, int row, int col);
  // Whether EraseRun or RepeatRun may take the cell: DrawPlainCells leaves it to DrawRow.
  bool ShortcutMayStart(Cells screen, int row, int col) const;
  int RepeatRun(std::string& out, Cells screen, int row, int col, std::size_t glyph_bytes);
  // Whether the terminal shows a cell otherwise than the screen has it.
  bool Changed(Cells screen, int row, int col) const;
  // The first column from `from` on that changed (81: none).
  int FirstChange(Cells screen, int row, int from);
  // The cells from `from` to `to` of a row are shown as the screen has them.
  void Mark(Cells screen, int row, int from, int to);
  bool ClearToEnd(std::string& out, Cells screen, int row, int col);
  // Whether it cleared the screen.
  bool ClearFirst(std::string& out, Cells screen, const std::array<bool, Screen::kRows>& written);
  void MoveTo(std::string& out, int row, int col);
  void SetColour(std::string& out, int fg, int bg);
  void UseColour(std::string& out, const Cell& cell);
  // Whether UseColour would leave the colour in force as it is.
  bool ColourShows(const Cell& cell) const;
  bool RepeatsGlyph(std::uint8_t ch) const;
  static int BlankTailStart(Cells screen, int row);
  // What a frame needs to know of a row written since the last: its blank tail and its blanks.
  void TakeRowApart(Cells screen, int row);

  Charset charset_;
  TerminalCaps caps_;
  bool valid_ = false;
  std::array<Cell, Screen::kRows * Screen::kCols> shown_{};
  int fg_ = -1;  // colour in force on the terminal; -1 when unknown
  int bg_ = -1;
  int row_ = -1;  // cursor on the terminal; -1 when unknown
  int col_ = -1;
  unsigned long bells_ = 0;
  int final_row_ = -1;  // the model's cursor at the last frame, where the terminal is left
  int final_col_ = -1;
  std::array<int, Screen::kRows> tails_{};  // per row of the frame, where its blank tail starts
  // Per row of the frame, its blank cells of each background.
  std::array<std::array<std::uint8_t, 8>, Screen::kRows> blanks_{};
  // The screen of the last frame and its rows' write counts then: a row written no more since
  // is shown as that screen has it, its tail where it was.
  std::uint64_t drawn_screen_ = 0;
  std::array<std::uint64_t, Screen::kRows> drawn_writes_{};
  int rows_ = Screen::kRows;  // the terminal's size
  int cols_ = Screen::kCols;
};

}  // namespace ql
