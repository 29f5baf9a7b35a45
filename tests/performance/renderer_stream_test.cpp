// Whatever the renderer leaves out to save bytes (unchanged cells, colour parameters already in
// force, blank runs erased, glyph runs repeated), the stream must rebuild the model's screen
// exactly: checked after every flush of whole runs, in a terminal emulator.
#include <gtest/gtest.h>

#include "cp437.h"
#include "frames.h"
#include "pty_session.h"
#include "render.h"
#include "screen_check.h"

namespace qltest {
namespace {

// Cell by cell, and the cursor's place when it is shown.
::testing::AssertionResult SameScreen(const ql::Screen& model, const VtScreen& terminal,
                                      bool cursor_shown) {
  if (::testing::AssertionResult cells = ShowsModel(terminal, model); !cells) return cells;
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

TEST(RendererStream, MainRunRebuildsEveryScreen) {
  for (const ql::TerminalCaps& caps : {kPlainTerminal, kAsciiRepeatTerminal, kFullTerminal})
    ExpectEveryFrameRebuilt(qlbench::MainRunFrames(), caps);
}
TEST(RendererStream, SetupRunRebuildsEveryScreen) {
  for (const ql::TerminalCaps& caps : {kPlainTerminal, kAsciiRepeatTerminal, kFullTerminal})
    ExpectEveryFrameRebuilt(qlbench::SetupRunFrames(), caps);
}

}  // namespace
}  // namespace qltest
