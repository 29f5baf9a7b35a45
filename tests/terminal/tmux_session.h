// A program running in a real terminal emulator: a private tmux server with one window, driven
// with send-keys and read back with capture-pane, its escape sequences included.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pty_session.h"
#include "test_support.h"

namespace qltest {

// The path of the tmux program, or nothing where it is not installed.
std::optional<std::string> FindTmux();

// A window's contents as capture-pane reports them. tmux reports a row only up to its last
// written cell: blanks erased after it keep their colour on the screen but are not captured, so
// for those only their blankness is known.
struct TmuxScreen {
  VtScreen screen;
  std::vector<int> reported;  // per row, the columns the capture covers
};

class TmuxSession {
 public:
  struct Options {
    std::string program;
    std::string cwd;
    std::vector<std::string> env;  // NAME=value, given to the program
    int rows = 25;
    int cols = 80;
  };
  struct Cursor {
    int row = 0;  // 1-based
    int col = 0;
    bool visible = false;
  };

  // Starts a server of its own (its socket in a temporary folder) running `options.program`.
  explicit TmuxSession(const Options& options);
  ~TmuxSession();  // the server is killed, and the program with it
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Types keys: "\r" is Enter, "\x03" Ctrl-C, everything else is sent as literal text.
  void Type(std::string_view keys);
  // What the window shows, rebuilt from `capture-pane -p -e` (colours and attributes kept).
  TmuxScreen Screen() const;
  std::string Capture() const;
  Cursor CursorState() const;
  pid_t ProgramPid() const;
  // Holds the program still (SIGSTOP), so a screen that stands only for a pause can be read;
  // it goes on when released, at the latest when the session ends.
  void HoldProgram();
  void ReleaseProgram();
  void Resize(int rows, int cols);

  // Captures until `done` holds for the screen and cursor, or the time is up; true if it held.
  bool WaitFor(const std::function<bool(const TmuxScreen&, const Cursor&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  int rows() const { return rows_; }
  int cols() const { return cols_; }

 private:
  // Runs tmux on this server with `args`; its standard output, empty when it failed.
  std::string Tmux(const std::vector<std::string>& args, bool* ok = nullptr) const;

  TempDir sockets_;
  std::string tmux_;
  int rows_;
  int cols_;
  pid_t held_ = -1;
};

}  // namespace qltest
