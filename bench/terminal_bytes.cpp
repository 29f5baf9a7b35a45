// Bytes sent to the terminal for the typical main run and a whole setup run: the terminal layer,
// next to the payload bound, a naive full repaint at every flush, and ncurses drawing the same
// screens.
#include <curses.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "cp437.h"
#include "frames.h"
#include "render.h"

namespace {

using qlbench::Frame;

bool IsBlank(const ql::Cell& cell) {
  return cell.ch == ' ' || cell.ch == 0 || cell.ch == 0xFF;
}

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
  return bytes + renderer.ParkCursor().size();
}

std::size_t NaiveBytes(const std::vector<Frame>& frames) {
  std::size_t bytes = 0;
  for (const Frame& frame : frames) {
    ql::Renderer renderer(ql::Charset::kUtf8);  // knows nothing: draws every cell
    bytes += renderer.Frame(frame.screen, frame.reading || frame.screen.CursorVisible()).size();
  }
  return bytes;
}

constexpr int kPcToAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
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

// The bytes a real program writes to a pseudo-terminal while the keys are typed, to its end.
std::size_t PtyBytes(const std::string& program, const std::string& folder,
                     const std::string& keys) {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("QUOTALINE_DRIVE_C", folder.c_str(), 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The keys go in once the first frame arrives: the terminal is in raw mode by then, so the
  // line discipline echoes nothing and every byte counted is the program's own.
  std::size_t bytes = 0;
  char buffer[4096];
  for (bool typed = false;;) {
    pollfd entry{master, POLLIN, 0};
    if (poll(&entry, 1, 10000) <= 0) break;
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // the program ended and closed its side
    bytes += static_cast<std::size_t>(got);
    if (!typed) {
      typed = true;
      if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) break;
    }
  }
  waitpid(child, nullptr, 0);
  close(master);
  return bytes;
}

// A board for the real programs, like the recorded runs'.
struct Board {
  Board() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quotaline-bytes.XXXXXX").string();
    path = mkdtemp(pattern.data());
    std::ofstream(path + "/QUOTALIN.CFG", std::ios::binary)
        << "DLIMITS.DAT\r\nVelmora BBS\r\nJoe Sysop\r\nBULLETIN.BBS\r\n";
    std::ofstream(path + "/DLIMITS.DAT", std::ios::binary)
        << "10,60,3,30,10,1024000\r\n20,90,4,45,25,2048000\r\n30,0,0,0,0,0\r\n";
    std::filesystem::create_directory(path + "/NODE1");
  }
  ~Board() { std::filesystem::remove_all(path); }
  std::string path;
};

void Report(const char* name, const std::vector<Frame>& frames, std::size_t in_pty) {
  const std::size_t ours = RendererBytes(frames);
  const std::size_t payload = PayloadBound(frames);
  const std::size_t naive = NaiveBytes(frames);
  const std::size_t curses = NcursesBytes(frames);
  // One line per run: name, flushes, bytes in the pty, bytes of the recorded frames, payload
  // bound, naive repaint, ncurses, and the ratio to ncurses.
  std::printf("%s %zu %zu %zu %zu %zu %zu %.2f\n", name, frames.size(), in_pty, ours, payload,
              naive, curses, static_cast<double>(in_pty) / static_cast<double>(curses));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: terminal_bytes QUOTALINE SETUP\n");
    return 2;
  }
  // The programs run in their boards' folders, so their paths must not be relative.
  const std::string quotaline = std::filesystem::absolute(argv[1]).string();
  const std::string setup = std::filesystem::absolute(argv[2]).string();
  const Board main_board;
  const std::size_t main_pty =
      PtyBytes(quotaline, main_board.path, "\r10\rn\r\r0\r\ry\r1\rC:\\NODE1\r10\rDaily Limits\r");
  const Board setup_board;
  const std::size_t setup_pty = PtyBytes(setup, setup_board.path,
                                         "c:\\tribbs\\mwork\\dlimits.dat\rVelmora BBS\rJoe "
                                         "Sysop\rc:\\tribbs\\display\\bullet1.bbs\r ");
  Report("main", qlbench::MainRunFrames(), main_pty);
  Report("setup", qlbench::SetupRunFrames(), setup_pty);
  return 0;
}
