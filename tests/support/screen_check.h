// Compares what a terminal shows with the 80 x 25 model it was given, cell by cell: the glyph,
// the colours that show (PC colours as ANSI ones), blinking and the cursor. The one checker every
// test of a terminal uses, with the one table of PC colours in ANSI order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keys.h"
#include "pty_session.h"
#include "render.h"
#include "screen.h"

namespace qltest {

// The terminals a renderer's stream is checked on: a plain one (vt100: none of the extras), one
// that repeats ASCII only and has no erase in the current background (tmux), and one that has
// everything (xterm).
inline constexpr ql::TerminalCaps kPlainTerminal{};
inline constexpr ql::TerminalCaps kAsciiRepeatTerminal{true, false, true, true,
                                                       ql::TerminalCaps::Repeat::kAscii};
inline constexpr ql::TerminalCaps kFullTerminal{true, true, true, true,
                                                ql::TerminalCaps::Repeat::kAnyGlyph};

struct MatchOptions {
  ql::Charset charset = ql::Charset::kUtf8;  // CP437 terminals get bright colours as bold
  bool ignore_clock = false;                 // row 1, columns 3-7: the time the frame was drawn
  // Per row, how many columns the terminal reported; the colours of blanks beyond are unknown.
  const std::vector<int>* reported = nullptr;
};

// Every difference between the terminal's top-left 80 x 25 cells and the model, one line each.
std::vector<std::string> Differences(const VtScreen& shown, const ql::Screen& model,
                                     const MatchOptions& options = {});
::testing::AssertionResult ShowsModel(const VtScreen& shown, const ql::Screen& model,
                                      const MatchOptions& options = {});

// Cells beyond the 80 x 25 screen (on a larger terminal) that are not blank in default colours.
std::vector<std::string> DrawnOutside(const VtScreen& shown, int rows, int cols);

// The cursor as the model wants it while an answer is read (shown, at the model's cursor), or
// while the program waits for nothing but a key (hidden).
::testing::AssertionResult CursorAsModel(int row, int col, bool visible, const ql::Screen& model,
                                         bool reading);

}  // namespace qltest
