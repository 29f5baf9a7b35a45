// Bytes sent to the terminal at each flush point of the typical main run and of a whole setup
// run, for each TERM named: the real program in a pseudo-terminal, typed into one answer at a
// time, next to ncurses drawing the model's screen of the same moment into a pseudo-terminal of
// its own. Flush points in the pseudo-terminal are found from outside: the program is waiting
// once its output has been quiet for a while. The pseudo-terminal answers the program's questions
// at once, or --reply-delay milliseconds later, as over a remote link.
//
// Prints, per run and terminal, a line per flush point and a total:
//   point RUN TERM N OURS NCURSES
//   total RUN TERM PTY_POINTS MODEL_POINTS OURS NCURSES NOT_BELOW ECHOED
#include <curses.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cp437.h"
#include "frames.h"
#include "pty_program.h"

namespace {

using namespace std::chrono_literals;
using qlbench::Frame;

// The real program's bytes at each flush point: from the start (or the answer typed) to the
// next wait, and from the last wait to its end.
struct PtyPoints {
  std::vector<std::size_t> bytes;
  int echoed_writes = 0;
};

PtyPoints RunInPty(const std::string& program, const qlbench::Run& run, const std::string& term,
                   std::chrono::milliseconds quiet, std::chrono::milliseconds reply_delay) {
  const qlbench::Board board(run);
  qlbench::PtyProgram pty({program, board.path(), term, reply_delay});
  // A pause outlasts the quiet; the patience outlasts any pause.
  constexpr auto kPatience = 10s;
  PtyPoints points;
  std::size_t typed = 0;
  for (;;) {
    const qlbench::PtyProgram::Burst burst = pty.ReadUntilQuiet(quiet, kPatience);
    // A program that ends after going quiet has nothing more to show: no new point.
    if (burst.ended && burst.bytes == 0 && !points.bytes.empty()) break;
    points.bytes.push_back(burst.bytes);
    if (burst.ended) break;
    if (typed < run.answers.size()) pty.Type(run.answers[typed++]);
  }
  points.echoed_writes = pty.echoed_writes();
  return points;
}

constexpr short kPcToAnsi[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short PairOf(const ql::Cell& cell) {
  return static_cast<short>(1 + (cell.fg & 15) * 8 + cell.bg);
}

// ncurses as a program built on it would draw: into a terminal of its own (80x25, raw, no
// output processing, as the program's), whose other side a thread reads and counts.
class NcursesTerminal {
 public:
  explicit NcursesTerminal(const std::string& term) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
      throw std::runtime_error("openpty failed");
    }
    out_ = fdopen(dup(slave_), "w");
    in_ = std::fopen("/dev/null", "r");
    // The size comes from the terminal, not from the harness's environment.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    screen_ = newterm(term.c_str(), out_, in_);
    if (screen_ == nullptr) throw std::runtime_error("ncurses does not know TERM=" + term);
    set_term(screen_);
    if (LINES != 25 || COLS != 80) throw std::runtime_error("ncurses screen is not 80x25");
    reader_ = std::thread([this] { CountOutput(); });
    raw();
    noecho();
    nonl();
    termios settings{};
    tcgetattr(slave_, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tcsetattr(slave_, TCSANOW, &settings);
    StartColours();
  }
  ~NcursesTerminal() {
    if (screen_ != nullptr) delscreen(screen_);
    std::fclose(out_);
    std::fclose(in_);
    close(slave_);
    stop_ = true;
    reader_.join();
    close(master_);
  }
  NcursesTerminal(const NcursesTerminal&) = delete;
  NcursesTerminal& operator=(const NcursesTerminal&) = delete;

  // The whole screen into stdscr and one refresh: the bytes that refresh sent.
  std::size_t Draw(const Frame& point) {
    for (int row = 1; row <= 25; ++row) {
      for (int col = 1; col <= 80; ++col)
        DrawCell(row, col, point.screen.At(row, col));
    }
    const bool cursor = point.reading || point.screen.CursorVisible();
    curs_set(cursor ? 1 : 0);
    move(point.screen.CursorRow() - 1, std::min(point.screen.CursorCol(), 80) - 1);
    return Counted([] { refresh(); });
  }
  // The bytes that give the terminal back.
  std::size_t End() {
    return Counted([] { endwin(); });
  }

 private:
  void StartColours() {
    if (start_color() != OK) return;  // a terminal without colours: attributes only
    for (short fg = 0; fg < 16; ++fg) {
      for (short bg = 0; bg < 8; ++bg) {
        init_pair(static_cast<short>(1 + fg * 8 + bg),
                  static_cast<short>(kPcToAnsi[fg & 7] + (fg >= 8 ? 8 : 0)), kPcToAnsi[bg]);
      }
    }
    std::fflush(out_);
    WaitForQuiet();
  }

  static void DrawCell(int row, int col, const ql::Cell& cell) {
    wchar_t glyph[2] = {static_cast<wchar_t>(ql::Cp437Glyph(cell.ch)), 0};
    cchar_t cc;
    setcchar(&cc, glyph, cell.fg >= 16 ? A_BLINK : A_NORMAL, PairOf(cell), nullptr);
    // The last cell of the screen: adding there would scroll the window.
    if (row == 25 && col == 80) {
      mvins_wch(row - 1, col - 1, &cc);
    } else {
      mvadd_wch(row - 1, col - 1, &cc);
    }
  }

  template <typename Step>
  std::size_t Counted(Step step) {
    WaitForQuiet();
    const std::size_t before = received_;
    step();
    std::fflush(out_);
    WaitForQuiet();
    return received_ - before;
  }

  // ncurses writes before it returns; what it wrote has reached the reader once the count has
  // stood still for a moment.
  void WaitForQuiet() const {
    for (std::size_t seen = received_;; seen = received_) {
      std::this_thread::sleep_for(20ms);
      if (received_ == seen) return;
    }
  }

  void CountOutput() {
    char buffer[4096];
    while (!stop_) {
      pollfd entry{master_, POLLIN, 0};
      if (poll(&entry, 1, 10) <= 0) continue;
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got > 0) received_ += static_cast<std::size_t>(got);
      if (got < 0) std::this_thread::sleep_for(1ms);  // EIO once the slave is closed
    }
  }

  int master_ = -1;
  int slave_ = -1;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
  std::atomic<std::size_t> received_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread reader_;
};

// ncurses's bytes at each of the model's flush points; the last point also gives the terminal
// back, as the program's last point does.
std::vector<std::size_t> NcursesPoints(const std::vector<Frame>& points, const std::string& term) {
  NcursesTerminal ncurses(term);
  std::vector<std::size_t> bytes;
  for (const Frame& point : points)
    bytes.push_back(ncurses.Draw(point));
  if (!bytes.empty()) bytes.back() += ncurses.End();
  return bytes;
}

std::size_t Sum(const std::vector<std::size_t>& values) {
  std::size_t sum = 0;
  for (const std::size_t value : values)
    sum += value;
  return sum;
}

void Report(const qlbench::Run& run, const std::string& term, const PtyPoints& ours,
            const std::vector<std::size_t>& curses) {
  const std::size_t paired = std::min(ours.bytes.size(), curses.size());
  int not_below = 0;
  for (std::size_t i = 0; i < paired; ++i) {
    std::printf("point %s %s %zu %zu %zu\n", run.name, term.c_str(), i + 1, ours.bytes[i],
                curses[i]);
    if (ours.bytes[i] >= curses[i]) ++not_below;
  }
  std::printf("total %s %s %zu %zu %zu %zu %d %d\n", run.name, term.c_str(), ours.bytes.size(),
              curses.size(), Sum(ours.bytes), Sum(curses), not_below, ours.echoed_writes);
}

int Measure(int argc, char** argv) {
  std::chrono::milliseconds quiet = 250ms;
  std::chrono::milliseconds reply_delay = 0ms;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    const std::string option = argv[first];
    if (option == "--quiet") {
      quiet = std::chrono::milliseconds(std::stoi(argv[first + 1]));
    } else if (option == "--reply-delay") {
      reply_delay = std::chrono::milliseconds(std::stoi(argv[first + 1]));
    } else {
      break;
    }
  }
  if (argc - first < 2) {
    std::fprintf(stderr,
                 "usage: terminal_bytes [--quiet MILLISECONDS] [--reply-delay MILLISECONDS] "
                 "BIN_FOLDER TERM...\n");
    return 2;
  }
  std::setlocale(LC_ALL, "C.UTF-8");
  // The programs run in their boards' folders, so their paths must not be relative.
  const std::filesystem::path bin = std::filesystem::absolute(argv[first]);
  for (const qlbench::Run* run : {&qlbench::MainRun(), &qlbench::SetupRun()}) {
    const std::vector<Frame> model_points = qlbench::RecordOnModel(*run).flush_points;
    for (int i = first + 1; i < argc; ++i) {
      const std::string term = argv[i];
      const PtyPoints ours =
          RunInPty((bin / run->program).string(), *run, term, quiet, reply_delay);
      Report(*run, term, ours, NcursesPoints(model_points, term));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Measure(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "terminal_bytes: %s\n", failure.what());
    return 1;
  }
}
