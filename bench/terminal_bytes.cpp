// Bytes sent to the terminal for the typical main run and a whole setup run: the terminal layer,
// next to the payload bound, a naive full repaint at every flush, and ncurses drawing the same
// screens.
#include <curses.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "cp437.h"
#include "frames.h"
#include "terminal.h"

namespace {

using qlbench::Frame;

bool IsBlank(const ql::Cell& cell) { return cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF; }

std::size_t Utf8Size(std::uint8_t byte) {
  std::string out;
  ql::AppendUtf8(out, ql::Cp437Glyph(byte));
  return out.size();
}

// What must be sent at the least: the glyphs of the cells that change and are not blank after.
std::size_t PayloadBound(const std::vector<Frame>& frames) {
  ql::Screen shown;
  std::size_t bytes = 0;
  for (const Frame& frame : frames) {
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const ql::Cell& now = frame.screen.At(row, col);
        if (!(now == shown.At(row, col)) && !IsBlank(now)) bytes += Utf8Size(now.ch);
      }
    }
    shown = frame.screen;
  }
  return bytes;
}

std::size_t RendererBytes(const std::vector<Frame>& frames) {
  ql::Renderer renderer(ql::Charset::kUtf8);
  std::size_t bytes = 0;
  for (const Frame& frame : frames) {
    bytes += renderer.Frame(frame.screen, frame.reading || frame.screen.CursorVisible()).size();
  }
  return bytes + renderer.Leave().size();
}

std::size_t NaiveBytes(const std::vector<Frame>& frames) {
  std::size_t bytes = 0;
  for (const Frame& frame : frames) {
    ql::Renderer renderer(ql::Charset::kUtf8);  // knows nothing: draws every cell
    bytes += renderer.Frame(frame.screen, frame.reading || frame.screen.CursorVisible()).size();
  }
  return bytes;
}

constexpr int kPcToAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN, COLOR_CYAN,
                              COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// ncurses drawing each frame into stdscr and refreshing; only the refreshes are counted.
std::size_t NcursesBytes(const std::vector<Frame>& frames) {
  std::setlocale(LC_ALL, "C.UTF-8");
  FILE* out = std::tmpfile();
  FILE* in = std::fopen("/dev/null", "r");
  SCREEN* screen = newterm("xterm-256color", out, in);
  set_term(screen);
  start_color();
  for (int fg = 0; fg < 16; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      init_pair(static_cast<short>(1 + fg * 8 + bg),
                static_cast<short>(kPcToAnsi[fg & 7] + (fg >= 8 ? 8 : 0)),
                static_cast<short>(kPcToAnsi[bg]));
    }
  }
  std::fflush(out);
  std::size_t bytes = 0;
  for (const Frame& frame : frames) {
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col) {
        const ql::Cell& cell = frame.screen.At(row, col);
        wchar_t glyph[2] = {static_cast<wchar_t>(ql::Cp437Glyph(cell.ch)), 0};
        cchar_t cc;
        setcchar(&cc, glyph, cell.fg >= 16 ? A_BLINK : A_NORMAL,
                 static_cast<short>(1 + (cell.fg & 15) * 8 + cell.bg), nullptr);
        // The last cell of the screen: ncurses would scroll on it through the window.
        if (row == 25 && col == 80) {
          mvins_wch(row - 1, col - 1, &cc);
        } else {
          mvadd_wch(row - 1, col - 1, &cc);
        }
      }
    }
    const bool cursor = frame.reading || frame.screen.CursorVisible();
    curs_set(cursor ? 1 : 0);
    move(frame.screen.CursorRow() - 1, std::min(frame.screen.CursorCol(), 80) - 1);
    const long before = std::ftell(out);
    refresh();
    std::fflush(out);
    bytes += static_cast<std::size_t>(std::ftell(out) - before);
  }
  endwin();
  delscreen(screen);
  std::fclose(out);
  std::fclose(in);
  return bytes;
}

void Report(const char* name, const std::vector<Frame>& frames) {
  const std::size_t ours = RendererBytes(frames);
  const std::size_t payload = PayloadBound(frames);
  const std::size_t naive = NaiveBytes(frames);
  const std::size_t curses = NcursesBytes(frames);
  std::printf("%-6s flushes %3zu | quotaline %6zu | payload bound %6zu | naive repaint %7zu | ncurses %6zu | "
              "quotaline/ncurses %.2f\n",
              name, frames.size(), ours, payload, naive, curses,
              static_cast<double>(ours) / static_cast<double>(curses));
}

}  // namespace

int main() {
  Report("main", qlbench::MainRunFrames());
  Report("setup", qlbench::SetupRunFrames());
  return 0;
}
