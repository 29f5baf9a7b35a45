/*
 * Drives a program inside a private tmux server by running the tmux client once for each request.
 * Each request goes through Tmux(), which adds the socket options and hands the command to
 * RunTool. Screen() turns a capture back into an emulated screen, and WaitFor() polls it together
 * with the cursor until a condition holds. The constructor must succeed first, since it finds the
 * client and starts the session; the destructor ends the server.
 */
#include "tmux_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace qltest {

namespace {

// The tests' environment for tmux, without anything that would tie it to a tmux the tests
// themselves may run in, and with its socket folder set.
std::vector<std::string> TmuxEnvironment(const std::string& socket_folder) {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (text.rfind("TMUX=", 0) == 0 || text.rfind("TMUX_TMPDIR=", 0) == 0 ||
        text.rfind("TMUX_PANE=", 0) == 0) {
      continue;
    }
    env.push_back(text);
  }
  env.push_back("TMUX_TMPDIR=" + socket_folder);
  return env;
}

// Runs `argv` with `env`, returning what it wrote to standard output and whether it ended with 0.
std::string RunTool(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                    bool& ok) {
  // Stays false until the child has exited with 0, so a failed pipe or spawn counts as a failure
  // too.
  ok = false;
  int out[2];
  // Close-on-exec keeps the child from holding spare copies of the pipe; the copy that adddup2
  // puts on standard output does stay open.
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  // Both arrays need a closing null. They only point into argv and env, which must stay unchanged
  // until the spawn returns.
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : env)
    envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held this write end, the read loop below would never see the end of the
  // output.
  close(out[1]);
  std::string output;
  if (spawned == 0) {
    char buffer[16384];
    // The output is drained before the wait, because a child that fills the pipe would block and
    // never exit.
    for (;;) {
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      output.append(buffer, static_cast<std::size_t>(got));
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  close(out[0]);
  return output;
}

bool IsExecutable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> FindTmux() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  folders += ":/usr/bin:/usr/local/bin";
  std::size_t start = 0;
  while (start <= folders.size()) {
    const std::size_t end = folders.find(':', start);
    // A PATH of "/a::/b" gives "/a", an empty folder that is skipped, then "/b". On the last
    // folder end is npos, and substr takes the rest.
    const std::string folder = folders.substr(start, end == std::string::npos ? end : end - start);
    if (!folder.empty() && IsExecutable(folder + "/tmux")) return folder + "/tmux";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return std::nullopt;
}

TmuxSession::TmuxSession(const Options& options) : rows_(options.rows), cols_(options.cols) {
  const std::optional<std::string> tmux = FindTmux();
  if (!tmux) throw std::runtime_error("tmux is not installed");
  tmux_ = *tmux;
  // The program runs in a UTF-8 locale unless the test says otherwise, as on any modern desktop.
  std::vector<std::string> args = {
      "new-session", "-d", "-x",           std::to_string(cols_), "-y", std::to_string(rows_), "-c",
      options.cwd,   "--", "/usr/bin/env", "LC_ALL=C.UTF-8"};
  for (const std::string& entry : options.env)
    args.push_back(entry);
  args.push_back(options.program);
  // The window stays when the program ends, so its last screen can still be read.
  args.insert(args.end(), {";", "set-option", "-g", "remain-on-exit", "on"});
  bool ok = false;
  Tmux(args, &ok);
  if (!ok) throw std::runtime_error("tmux new-session failed");
}

TmuxSession::~TmuxSession() {
  // A program held still would not see the hangup that kill-server sends it.
  ReleaseProgram();
  Tmux({"kill-server"});
}

void TmuxSession::HoldProgram() {
  const pid_t pid = ProgramPid();
  // The pid is remembered only once the signal was sent, so ReleaseProgram continues just what was
  // stopped here.
  if (pid > 0 && kill(pid, SIGSTOP) == 0) held_ = pid;
}

void TmuxSession::ReleaseProgram() {
  if (held_ > 0) kill(held_, SIGCONT);
  held_ = -1;
}

std::string TmuxSession::Tmux(const std::vector<std::string>& args, bool* ok) const {
  // With /dev/null as its configuration, tmux ignores the user's own settings. The socket name is
  // fixed; the folder in TMUX_TMPDIR is what separates one server from another.
  std::vector<std::string> argv = {tmux_, "-u", "-L", "quotaline", "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  bool succeeded = false;
  std::string output = RunTool(argv, TmuxEnvironment(sockets_.path()), succeeded);
  if (ok != nullptr) *ok = succeeded;
  // Output of a failed command is dropped, so callers that pass no ok see an empty string.
  return succeeded ? output : std::string();
}

void TmuxSession::Type(std::string_view keys) {
  // Printable runs and control bytes alternate: "10\r" is sent as the literal text "10", then as
  // hex 0d. Without -l, a text such as "Enter" would be taken for a key name, and "--" lets a text
  // begin with a dash.
  while (!keys.empty()) {
    std::size_t text = 0;
    while (text < keys.size() && static_cast<unsigned char>(keys[text]) >= 0x20)
      ++text;
    if (text > 0) {
      Tmux({"send-keys", "-l", "--", std::string(keys.substr(0, text))});
      keys.remove_prefix(text);
      continue;
    }
    // A control byte goes as that byte: Enter as CR, Ctrl-C as ETX.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(keys[0]));
    Tmux({"send-keys", "-H", hex});
    keys.remove_prefix(1);
  }
}

std::string TmuxSession::Capture() const {
  return Tmux({"capture-pane", "-p", "-e", "-N"});
}

// Rebuilds the screen from the capture and counts the characters tmux gave for each row. The
// capture "ab\ncd\n" places "ab" on row 1 and "cd" on row 2, and reported starts with 2, 2.
TmuxScreen TmuxSession::Screen() const {
  const std::string capture = Capture();
  // The capture's lines end in a bare newline; each is placed on its own row instead, so that
  // the last one does not scroll the emulator.
  std::string stream = "\x1b[H";
  std::vector<int> reported;
  int cells = 0;
  for (std::size_t i = 0; i < capture.size(); ++i) {
    const auto byte = static_cast<unsigned char>(capture[i]);
    if (byte == '\n') {
      reported.push_back(cells);
      cells = 0;
      stream += "\x1b[" + std::to_string(reported.size() + 1) + "H";
      continue;
    }
    stream += capture[i];
    if (byte == 0x1B && i + 1 < capture.size() && capture[i + 1] == '[') {
      // A colour sequence takes no cell.
      for (++i; i < capture.size(); ++i) {
        stream += capture[i];
        const auto next = static_cast<unsigned char>(capture[i]);
        // The loop starts on the '[' itself, which lies within the range of final bytes and so
        // must not end the sequence.
        if (next >= 0x40 && next <= 0x7E && capture[i] != '[') break;
      }
    } else if ((byte & 0xC0) != 0x80) {
      ++cells;
    }
  }
  // One count for each row of the window; rows the capture did not reach get 0.
  reported.resize(static_cast<std::size_t>(rows_), 0);
  TmuxScreen screen{VtScreen(rows_, cols_), reported};
  screen.screen.Feed(stream);
  return screen;
}

TmuxSession::Cursor TmuxSession::CursorState() const {
  const std::string text =
      Tmux({"display-message", "-p", "#{cursor_x} #{cursor_y} #{cursor_flag}"});
  Cursor cursor;
  int x = -1, y = -1, flag = 0;
  if (std::sscanf(text.c_str(), "%d %d %d", &x, &y, &flag) == 3) {
    // tmux counts from 0 and Cursor from 1, so "3 0 1" becomes row 1, column 4, visible. If the
    // request fails, the text is empty and the default Cursor is returned.
    cursor.row = y + 1;
    cursor.col = x + 1;
    cursor.visible = flag != 0;
  }
  return cursor;
}

pid_t TmuxSession::ProgramPid() const {
  const std::string text = Tmux({"display-message", "-p", "#{pane_pid}"});
  // Empty text gives 0, which HoldProgram must refuse, as kill with pid 0 signals the caller's
  // whole process group.
  return static_cast<pid_t>(std::atoi(text.c_str()));
}

void TmuxSession::Resize(int rows, int cols) {
  Tmux({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
  // Screen() sizes its emulator from these, so they have to follow the window.
  rows_ = rows;
  cols_ = cols;
}

bool TmuxSession::WaitFor(const std::function<bool(const TmuxScreen&, const Cursor&)>& done,
                          std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Cursor and screen come from separate tmux calls and may differ by a moment; a mismatch is
    // simply tried again. The deadline is checked after the condition, so even a zero timeout gets
    // one try.
    const Cursor cursor = CursorState();
    if (done(Screen(), cursor)) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 20);
  }
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) const {
  return WaitFor([&](const TmuxScreen& shown,
                     const Cursor&) { return shown.screen.Text().find(text) != std::string::npos; },
                 timeout);
}

}  // namespace qltest
