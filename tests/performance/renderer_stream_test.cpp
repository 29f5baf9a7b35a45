// Whatever the renderer leaves out to save bytes (unchanged cells, colour parameters already in
// force, blank runs erased, glyph runs repeated), the stream must rebuild the model's screen
// exactly: checked after every flush of whole runs, in a terminal emulator. The bytes of each run
// are pinned too.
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

// The bytes of the whole run, every screen checked as it is rebuilt.
std::size_t ExpectEveryFrameRebuilt(const std::vector<qlbench::Frame>& frames,
                                    const ql::TerminalCaps& caps) {
  ql::Renderer renderer(ql::Charset::kUtf8, caps);
  VtScreen terminal;
  terminal.Feed("\x1b[?7l");  // the session turns autowrap off before the first frame
  std::size_t bytes = 0;
  int number = 0;
  for (const qlbench::Frame& frame : frames) {
    ++number;
    const bool cursor = frame.reading || frame.screen.CursorVisible();
    const std::string out = renderer.Frame(frame.screen, cursor);
    bytes += out.size();
    terminal.Feed(out);
    if (const ::testing::AssertionResult same = SameScreen(frame.screen, terminal, cursor); !same) {
      ADD_FAILURE() << "flush " << number << ": " << same.message();
      break;
    }
  }
  return bytes;
}

// The bytes a run takes on a CP437 terminal, which gets bright colours as bold.
std::size_t Cp437Bytes(const std::vector<qlbench::Frame>& frames, const ql::TerminalCaps& caps) {
  ql::Renderer renderer(ql::Charset::kCp437, caps);
  std::size_t bytes = 0;
  for (const qlbench::Frame& frame : frames)
    bytes += renderer.Frame(frame.screen, frame.reading || frame.screen.CursorVisible()).size();
  return bytes;
}

// The bytes each terminal takes for the run are a promise (the byte benchmarks measure them
// against ncurses): a shortcut that stops paying for itself shows here.
struct RunBytes {
  const ql::TerminalCaps* caps;
  const char* terminal;
  std::size_t utf8;
  std::size_t cp437;
};

void ExpectRunBytes(const std::vector<qlbench::Frame>& frames, const RunBytes (&expected)[3]) {
  for (const RunBytes& run : expected) {
    SCOPED_TRACE(run.terminal);
    EXPECT_EQ(ExpectEveryFrameRebuilt(frames, *run.caps), run.utf8);
    EXPECT_EQ(Cp437Bytes(frames, *run.caps), run.cp437);
  }
}

TEST(RendererStream, MainRunRebuildsEveryScreen) {
  const RunBytes expected[] = {
      {&kPlainTerminal, "vt100", 5883, 5077},
      {&kAsciiRepeatTerminal, "tmux", 4003, 3197},
      {&kFullTerminal, "xterm", 2771, 2611},
  };
  ExpectRunBytes(qlbench::MainRunFrames(), expected);
}
TEST(RendererStream, SetupRunRebuildsEveryScreen) {
  const RunBytes expected[] = {
      {&kPlainTerminal, "vt100", 8308, 4894},
      {&kAsciiRepeatTerminal, "tmux", 6354, 2940},
      {&kFullTerminal, "xterm", 1404, 1312},
  };
  ExpectRunBytes(qlbench::SetupRunFrames(), expected);
}

}  // namespace
}  // namespace qltest
