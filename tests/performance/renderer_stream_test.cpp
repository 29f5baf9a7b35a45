// Whatever the renderer leaves out to save bytes (unchanged cells, colour parameters already in
// force, blank runs erased, glyph runs repeated), the stream must rebuild the model's screen
// exactly: checked after every flush of whole runs, in a terminal emulator.
#include <gtest/gtest.h>

#include "cp437.h"
#include "frames.h"
#include "pty_session.h"
#include "render.h"

namespace qltest {
namespace {

constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Cell by cell, and the cursor's place when it is shown.
::testing::AssertionResult SameScreen(const ql::Screen& model, const VtScreen& terminal,
                                      bool cursor_shown) {
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ql::Cell& cell = model.At(row, col);
      const VtScreen::Attr attr = terminal.AttrAt(row, col);
      const bool blank = cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF;
      const char32_t glyph = ql::Cp437Glyph(cell.ch);
      const char32_t shown = terminal.CharAt(row, col);
      const bool glyph_ok = blank ? (shown == U' ' || shown == 0xA0) : shown == glyph;
      const int fg = (cell.fg & 8 ? 90 : 30) + kPcToAnsi[cell.fg & 7];
      // A blank shows only its background, a full block only its foreground.
      const bool fg_ok = attr.fg == fg && attr.blink == (cell.fg >= 16);
      const bool bg_ok = attr.bg == 40 + kPcToAnsi[cell.bg];
      const bool colour_ok = blank ? bg_ok : cell.ch == 0xDB ? fg_ok : fg_ok && bg_ok;
      if (!glyph_ok || !colour_ok) {
        return ::testing::AssertionFailure()
               << "row " << row << " column " << col << ": model 0x" << std::hex << int(cell.ch)
               << std::dec << " in " << int(cell.fg) << " on " << int(cell.bg) << ", terminal U+"
               << std::hex << uint32_t(shown) << std::dec << " fg " << attr.fg << " bg " << attr.bg
               << (attr.blink ? " blinking" : "");
      }
    }
  }
  if (cursor_shown && (terminal.cursor_row() != model.CursorRow() ||
                       terminal.cursor_col() != std::min(model.CursorCol(), 80))) {
    return ::testing::AssertionFailure()
           << "cursor at " << terminal.cursor_row() << "," << terminal.cursor_col() << ", model "
           << model.CursorRow() << "," << model.CursorCol();
  }
  return ::testing::AssertionSuccess();
}

void ExpectEveryFrameRebuilt(const std::vector<qlbench::Frame>& frames,
                             const ql::TerminalCaps& caps) {
  ql::Renderer renderer(ql::Charset::kUtf8, caps);
  VtScreen terminal;
  terminal.Feed("\x1b[?7l");  // the session turns autowrap off before the first frame
  int number = 0;
  for (const qlbench::Frame& frame : frames) {
    ++number;
    const bool cursor = frame.reading || frame.screen.CursorVisible();
    terminal.Feed(renderer.Frame(frame.screen, cursor));
    ASSERT_TRUE(SameScreen(frame.screen, terminal, cursor)) << "flush " << number;
  }
}

// A plain terminal (vt100: none of the extras), a terminal that repeats ASCII only and has no
// erase in the current background (tmux), and one that has everything (xterm).
const ql::TerminalCaps kPlain{};
const ql::TerminalCaps kAsciiRepeats{true, false, true, true, ql::TerminalCaps::Repeat::kAscii};
const ql::TerminalCaps kEverything{true, true, true, true, ql::TerminalCaps::Repeat::kAnyGlyph};

TEST(RendererStream, MainRunRebuildsEveryScreen) {
  for (const ql::TerminalCaps& caps : {kPlain, kAsciiRepeats, kEverything})
    ExpectEveryFrameRebuilt(qlbench::MainRunFrames(), caps);
}
TEST(RendererStream, SetupRunRebuildsEveryScreen) {
  for (const ql::TerminalCaps& caps : {kPlain, kAsciiRepeats, kEverything})
    ExpectEveryFrameRebuilt(qlbench::SetupRunFrames(), caps);
}

}  // namespace
}  // namespace qltest
