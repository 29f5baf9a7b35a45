// Runs a real program in a pseudo-terminal, types into it, and rebuilds what it shows with a
// small terminal emulator that knows the sequences the programs send.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qltest {

// Both ends of a pseudo-terminal, each closed when it goes unless a test closed it first (set to
// -1); of `rows` x `cols` where given. It is not the process's controlling terminal.
struct PtyPair {
  explicit PtyPair(int rows = 0, int cols = 0);
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  int master = -1;
  int slave = -1;
};

// The screen a stream of bytes draws, rebuilt by libvterm, a terminal emulator that no one here
// wrote: cursor moves, colours, erasing, repeats, UTF-8 text.
class VtScreen {
 public:
  VtScreen(int rows = 25, int cols = 80);
  ~VtScreen();
  VtScreen(VtScreen&& other) noexcept;
  VtScreen& operator=(VtScreen&& other) noexcept;
  // A copy is rebuilt from every byte the original was fed.
  VtScreen(const VtScreen& other);
  VtScreen& operator=(const VtScreen& other);

  void Feed(std::string_view bytes);
  std::string Row(int row) const;  // UTF-8 text of a 1-based row
  std::string Text() const;        // every row, each followed by a newline
  // SGR attributes at a cell: foreground/background as ANSI numbers (30-37, 90-97; 40-47),
  // blink as 5; -1 for the default.
  struct Attr {
    int fg = -1;
    int bg = -1;
    bool blink = false;
    bool bold = false;
    bool operator==(const Attr&) const = default;
  };
  Attr AttrAt(int row, int col) const;
  char32_t CharAt(int row, int col) const;
  int cursor_row() const;
  int cursor_col() const;
  bool cursor_visible() const;
  bool autowrap() const { return autowrap_; }
  int bells() const;
  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  struct Emulator;
  int rows_;
  int cols_;
  std::unique_ptr<Emulator> emulator_;
  bool autowrap_ = true;
  std::string fed_;  // every byte so far
};

class PtySession {
 public:
  struct Options {
    std::string program;
    std::vector<std::string> args;
    std::string cwd;
    std::vector<std::string> env;  // NAME=value added to the environment
    int rows = 25;
    int cols = 80;
    // How long the terminal takes to answer a question of who it is, as over a slow link.
    int reply_delay_ms = 0;
  };
  // `version_answer` is what the terminal answers when the program asks who it is
  // (CSI > 0 q), nothing for a terminal that does not know the question; its answer to the
  // primary attributes (CSI c) follows.
  explicit PtySession(const Options& options, std::string version_answer = {});
  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void Type(std::string_view keys);
  // Reads output until `done` holds for the rebuilt screen, or the time is up; true if it held.
  bool WaitFor(const std::function<bool(const VtScreen&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the program to end; its wait status, or -1 when it did not end in time.
  int WaitExit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void Signal(int signal_number);
  void Resize(int rows, int cols);
  // Closes the terminal's side, as a terminal window that is closed does: the program's terminal
  // hangs up. Nothing more is read or typed afterwards.
  void HangUp();

  const VtScreen& screen() const { return screen_; }
  const std::string& output() const { return output_; }
  termios Settings() const;  // the terminal's settings as the program left them
  pid_t pid() const { return pid_; }
  int master() const { return master_; }

 private:
  void Drain(int timeout_ms);
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  VtScreen screen_;
  std::string output_;
  std::string version_answer_;
  int reply_delay_ms_ = 0;
  std::size_t answered_ = 0;  // how far the output was looked through for questions
};

// What xterm and tmux answer when asked who they are.
inline constexpr std::string_view kXtermVersion = "\x1bP>|XTerm(379)\x1b\\";
inline constexpr std::string_view kTmuxVersion = "\x1bP>|tmux 3.3a\x1b\\";

std::string BinPath(const std::string& program);

// The settings a fresh pseudo-terminal starts with: every way out must leave these behind.
termios FreshSettings();
::testing::AssertionResult SameSettings(const termios& expected, const termios& actual);

// "Mar/1996" as the programs stamp the bulletin this month.
std::string ThisMonthStamp();

}  // namespace qltest
