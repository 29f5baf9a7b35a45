#include "terminal_session.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "console.h"
#include "retry.h"
#include "terminfo.h"

namespace ql {

namespace {

// --- signals --------------------------------------------------------------------------------

// The signals that end a run; each ends it the way the signal would, once all is put back.
constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// The signals of a crash: the terminal is put back at once, then the signal does its work.
constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

volatile std::sig_atomic_t g_termination = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_stopped = 0;

// A pipe that every handler writes a byte to, so that a wait that polls it cannot miss a signal
// that came just before it began.
int g_wake[2] = {-1, -1};

void Wake() {
  const int saved_errno = errno;
  if (g_wake[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = write(g_wake[1], &byte, 1);
  }
  errno = saved_errno;
}

void OnTermination(int signal_number) {
  if (g_termination == 0) g_termination = signal_number;
  Wake();
}
void OnResize(int) {
  g_resized = 1;
  Wake();
}
void OnStop(int) {
  g_stopped = 1;
  Wake();
}

void DrainWake() {
  char bytes[64];
  if (g_wake[0] < 0) return;
  while (read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

bool Take(volatile std::sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

// --- the emergency restore -------------------------------------------------------------------

// What a crash must undo, kept where a signal handler may read it: the terminal's settings as
// found, and the bytes that undo every mode, in reverse order.
struct Emergency {
  volatile std::sig_atomic_t armed = 0;
  int in_fd = -1;
  int out_fd = -1;
  bool termios_saved = false;
  termios saved{};
  char bytes[512] = {};
  std::size_t length = 0;
};
Emergency g_emergency;
// The crash handler runs on a stack of its own, so that a stack overflow is put back too.
alignas(16) char g_crash_stack[64 * 1024];

void RestoreInEmergency() {
  if (g_emergency.armed == 0) return;
  g_emergency.armed = 0;
  if (g_emergency.length > 0) {
    [[maybe_unused]] const ssize_t ignored =
        write(g_emergency.out_fd, g_emergency.bytes, g_emergency.length);
  }
  if (g_emergency.termios_saved) tcsetattr(g_emergency.in_fd, TCSANOW, &g_emergency.saved);
}

void OnCrash(int signal_number) {
  RestoreInEmergency();
  // The default action again, so the status and a core dump show the signal.
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void OnTerminate() {
  RestoreInEmergency();
  std::abort();
}

struct SavedActions {
  struct sigaction termination[4];
  struct sigaction crash[5];
  struct sigaction winch;
  struct sigaction tstp;
  struct sigaction pipe;
  struct sigaction xfsz;
  std::terminate_handler terminate = nullptr;
  stack_t stack{};
};
SavedActions g_saved;

void Install(int signal_number, void (*handler)(int), int flags, struct sigaction* saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = flags;  // never SA_RESTART: a blocked call must return and look at the flags
  sigaction(signal_number, &action, saved);
}

void InstallHandlers() {
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  for (int i = 0; i < 4; ++i)
    Install(kTerminationSignals[i], OnTermination, 0, &g_saved.termination[i]);
  Install(SIGWINCH, OnResize, 0, &g_saved.winch);
  Install(SIGTSTP, OnStop, 0, &g_saved.tstp);
  // A reader that went away and a file grown past its limit are failed writes, not deaths.
  Install(SIGPIPE, SIG_IGN, 0, &g_saved.pipe);
  Install(SIGXFSZ, SIG_IGN, 0, &g_saved.xfsz);
  stack_t stack{};
  stack.ss_sp = g_crash_stack;
  stack.ss_size = sizeof g_crash_stack;
  sigaltstack(&stack, &g_saved.stack);
  for (int i = 0; i < 5; ++i)
    Install(kCrashSignals[i], OnCrash, SA_ONSTACK | SA_NODEFER, &g_saved.crash[i]);
  g_saved.terminate = std::set_terminate(OnTerminate);
}

void RemoveHandlers() {
  for (int i = 0; i < 4; ++i)
    sigaction(kTerminationSignals[i], &g_saved.termination[i], nullptr);
  sigaction(SIGWINCH, &g_saved.winch, nullptr);
  sigaction(SIGTSTP, &g_saved.tstp, nullptr);
  sigaction(SIGPIPE, &g_saved.pipe, nullptr);
  sigaction(SIGXFSZ, &g_saved.xfsz, nullptr);
  for (int i = 0; i < 5; ++i)
    sigaction(kCrashSignals[i], &g_saved.crash[i], nullptr);
  sigaltstack(&g_saved.stack, nullptr);
  std::set_terminate(g_saved.terminate);
  for (int& fd : g_wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// The settings for keys one at a time: no echo, no line editing, no output processing (a line
// end is sent as it is written); Ctrl-C and Ctrl-Z still raise their signals.
termios RawSettings(const termios& found) {
  termios raw = found;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
  raw.c_oflag &= static_cast<tcflag_t>(~OPOST);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

// Asks the terminal its name and version (XTVERSION), then for its primary attributes, which
// every terminal answers, so that the end of the answers is known.
constexpr std::string_view kWhoAreYou = "\x1b[>0q\x1b[c";
// A terminal answers at once; the answers are waited for no longer than this. One that comes
// later still does no harm: it is told apart from keys, and REP stays with ASCII.
constexpr int kReplyWaitMs = 200;
// How long a child program has to end on the termination signal passed on to it.
constexpr int kChildGraceMs = 500;

}  // namespace

void EndIfTerminating() {
  if (const int signal_number = g_termination) throw Interrupted{signal_number};
}

Charset CharsetFromLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return Charset::kUtf8;
  std::string name(codeset);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name == "CP437" || name == "IBM437" || name == "437") return Charset::kCp437;
  return Charset::kUtf8;
}

bool RepeatsAnyGlyph(std::string_view reply) {
  // XTVERSION: DCS > | XTerm(379) ST. Only xterm is known to repeat a multi-byte glyph; tmux and
  // screen answer with their own names.
  return reply.find(">|XTerm(") != std::string_view::npos;
}

// --- the session ----------------------------------------------------------------------------

TerminalSession::TerminalSession(int in_fd, int out_fd)
    : in_fd_(in_fd), out_fd_(out_fd), in_tty_(isatty(in_fd) == 1), out_tty_(isatty(out_fd) == 1) {
  if (out_tty_) {
    const TerminfoEntry entry = ReadTerminfo(out_fd_);
    addressable_ = entry.addressable;
    caps_ = entry.caps;
    cursor_hide_ = entry.cursor_hide;
    cursor_show_ = entry.cursor_show;
    autowrap_off_ = entry.autowrap_off;
    autowrap_on_ = entry.autowrap_on;
    reset_colours_ = entry.reset_colours;
  }
  InstallHandlers();
}

TerminalSession::~TerminalSession() {
  try {
    End();
  } catch (...) {
    // Nobody is left to tell: the terminal went away, or a signal ends the run anyway.
  }
  RemoveHandlers();
  g_emergency.armed = 0;
}

void TerminalSession::ArmEmergency() {
  g_emergency.armed = 0;
  g_emergency.in_fd = in_fd_;
  g_emergency.out_fd = out_fd_;
  g_emergency.termios_saved = false;
  std::string undo;
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if (step->termios) {
      std::memcpy(&g_emergency.saved, step->enter.data(), sizeof g_emergency.saved);
      g_emergency.termios_saved = true;
    }
    undo += step->leave;
  }
  g_emergency.length = std::min(undo.size(), sizeof g_emergency.bytes);
  std::memcpy(g_emergency.bytes, undo.data(), g_emergency.length);
  g_emergency.armed = entered_ ? 1 : 0;
}

void TerminalSession::EnterRawInput() {
  if (!in_tty_) return;
  termios found{};
  if (tcgetattr(in_fd_, &found) != 0) return;
  const termios raw = RawSettings(found);
  if (tcsetattr(in_fd_, TCSANOW, &raw) != 0) return;
  // The step keeps the settings as found, to undo with.
  steps_.push_back({true, std::string(reinterpret_cast<const char*>(&found), sizeof found), {}});
  entered_ = true;
  ArmEmergency();
}

void TerminalSession::BeginDrawing() {
  if (drawing_ || !CanDraw()) return;
  drawing_ = true;
  steps_.push_back({false, {}, reset_colours_});
  steps_.push_back({false, autowrap_off_, autowrap_on_});
  steps_.push_back({false, cursor_hide_, cursor_show_});
  Send(autowrap_off_);
  Send(cursor_hide_);
  cursor_visible_ = false;
  entered_ = true;
  ArmEmergency();
}

void TerminalSession::AskWhoItIs() {
  // Only the terminal's own answer says whether REP may repeat a glyph that is not ASCII:
  // inside tmux the outer terminal's variables are inherited, and tmux repeats ASCII alone.
  // Asked before the first frame is drawn, so that the answer is usually in when it is.
  if (!CanDraw() || !entered_ || caps_.repeat != TerminalCaps::Repeat::kAscii) return;
  Send(kWhoAreYou);
  Flush();
  reply_due_ = true;
  reply_deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
}

bool TerminalSession::ReplyDue() const {
  return reply_due_ && std::chrono::steady_clock::now() < reply_deadline_;
}

void TerminalSession::SetCursorVisible(bool visible) {
  if (!drawing_ || visible == cursor_visible_) return;
  Send(visible ? cursor_show_ : cursor_hide_);
  cursor_visible_ = visible;
}

void TerminalSession::TerminalReplied(std::string_view reply) {
  // The primary attributes come last: no more answers are due after them.
  if (reply.size() >= 3 && reply[0] == '\x1b' && reply[1] == '[' && reply[2] == '?') {
    reply_due_ = false;
  }
  if (RepeatsAnyGlyph(reply) && caps_.repeat == TerminalCaps::Repeat::kAscii) {
    caps_.repeat = TerminalCaps::Repeat::kAnyGlyph;
    if (client_ != nullptr) client_->CapsChanged();
  }
}

void TerminalSession::Send(std::string_view bytes) {
  pending_.append(bytes);
}

void TerminalSession::Flush() {
  if (pending_.empty()) return;
  const std::string bytes = std::move(pending_);
  pending_.clear();
  WriteOut(bytes, quiet_);
}

void TerminalSession::FlushQuietly() {
  const std::string bytes = std::move(pending_);
  pending_.clear();
  WriteOut(bytes, true);
}

void TerminalSession::WriteOut(std::string_view bytes, bool quiet) {
  // On the way out a write may not wait for long: the reader may be stopped, or gone.
  constexpr std::size_t kQuietChunk = 512;
  constexpr int kQuietWaitMs = 250;
  while (!bytes.empty()) {
    // A termination signal that came during a write which then went on ends the run before
    // the next write, which could wait for ever.
    if (!quiet) EndIfTerminating();
    if (quiet) {
      pollfd entry{out_fd_, POLLOUT, 0};
      if (poll(&entry, 1, kQuietWaitMs) <= 0 || (entry.revents & POLLOUT) == 0) return;
    }
    const std::size_t size = quiet ? std::min(bytes.size(), kQuietChunk) : bytes.size();
    const ssize_t put = write(out_fd_, bytes.data(), size);
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;  // a termination signal is seen at the top
    } else if (put < 0 && errno == EAGAIN && !quiet) {
      // Someone made the descriptor non-blocking: wait for room, or for a signal.
      pollfd entries[2] = {{out_fd_, POLLOUT, 0}, {g_wake[0], POLLIN, 0}};
      poll(entries, g_wake[0] >= 0 ? 2 : 1, -1);
      DrainWake();
    } else if (put < 0 && errno == EPIPE && !quiet) {
      throw Interrupted{SIGPIPE};
    } else {
      return;  // the terminal or the disk is gone; nobody is left to show anything to
    }
  }
}

void TerminalSession::ServiceSignals() {
  DrainWake();
  EndIfTerminating();
  if (Take(g_stopped)) StopHere();
  if (Take(g_resized) && client_ != nullptr) client_->AfterResume();
}

void TerminalSession::ServicePendingSignals() {
  if (g_termination != 0 || g_stopped != 0 || g_resized != 0) ServiceSignals();
}

void TerminalSession::StopHere() {
  // Ctrl-Z: the terminal goes back in its normal state, and the program stops until continued.
  Leave();
  raise(SIGSTOP);
  Resume();
  if (client_ != nullptr) client_->AfterResume();
}

bool TerminalSession::WaitForInput(int fd, int milliseconds) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  bool written_out = false;
  for (;;) {
    long left = -1;  // no limit
    if (milliseconds >= 0) {
      left = std::max<long>(
          0,
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    }
    // A signal whose wake-up a write took away is dealt with all the same.
    ServicePendingSignals();
    // Input already there is taken without a word to the display; before a real wait, the
    // display writes out what the user is to see.
    if (written_out && client_ != nullptr) client_->BeforeWait();
    pollfd entries[2] = {{fd, POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    const int ready =
        poll(entries, g_wake[0] >= 0 ? 2 : 1, written_out ? static_cast<int>(left) : 0);
    if (ready < 0 && errno != EINTR) return true;  // let the read report what is wrong
    if (ready < 0 || (g_wake[0] >= 0 && entries[1].revents != 0)) {
      ServiceSignals();
      if (entries[0].revents == 0) continue;
    }
    if (entries[0].revents != 0) return true;
    if (ready == 0 && (written_out || milliseconds == 0)) return false;
    written_out = true;
  }
}

void TerminalSession::Sleep(int milliseconds) {
  pollfd entry{g_wake[0], POLLIN, 0};
  if (poll(&entry, g_wake[0] >= 0 ? 1 : 0, milliseconds) != 0) ServiceSignals();
}

std::optional<std::pair<int, int>> TerminalSession::WindowSize() const {
  winsize size{};
  if (ioctl(out_fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return std::nullopt;
  }
  return std::pair<int, int>{size.ws_row, size.ws_col};
}

void TerminalSession::DiscardTypeAhead() {
  if (in_tty_) tcflush(in_fd_, TCIFLUSH);
}

void TerminalSession::Leave() {
  if (!entered_) return;
  // The modes are undone whatever happens to the display's last words.
  std::exception_ptr failure;
  if (client_ != nullptr) {
    try {
      client_->BeforeLeave();
    } catch (...) {
      failure = std::current_exception();
      pending_.clear();
    }
  }
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if (step->termios) {
      // TCSANOW, never TCSAFLUSH: a key that ended a pause stays for whoever reads next.
      FlushQuietly();
      termios found{};
      std::memcpy(&found, step->enter.data(), sizeof found);
      tcsetattr(in_fd_, TCSANOW, &found);
    } else {
      Send(step->leave);
    }
  }
  cursor_visible_ = true;
  FlushQuietly();
  entered_ = false;
  ArmEmergency();
  if (failure) std::rethrow_exception(failure);
}

void TerminalSession::Resume() {
  if (entered_ || ended_) return;
  for (Step& step : steps_) {
    if (step.termios) {
      // Whatever the terminal was left in meanwhile is what the end puts back.
      if (termios found{}; tcgetattr(in_fd_, &found) == 0) {
        step.enter.assign(reinterpret_cast<const char*>(&found), sizeof found);
        const termios raw = RawSettings(found);
        tcsetattr(in_fd_, TCSANOW, &raw);
      }
    } else {
      Send(step.enter);
    }
  }
  if (drawing_) {
    Send(cursor_hide_);
    cursor_visible_ = false;
  }
  Flush();
  entered_ = true;
  ArmEmergency();
}

void TerminalSession::GiveBackInput() {
  if (input_owner_ != nullptr) input_owner_->GiveBackReadAhead();
}

void TerminalSession::HandOver() {
  GiveBackInput();
  // A transcript changed no mode, yet what it holds comes before the child's own output.
  if (!entered_ && client_ != nullptr) client_->BeforeLeave();
  Leave();
}

int TerminalSession::WaitForChild(pid_t child) {
  using Clock = std::chrono::steady_clock;
  int status = 0;
  std::optional<Clock::time_point> passed_on;
  for (;;) {
    // A termination signal meant for this program is passed on; one that came while the child
    // was starting interrupted no wait, so it is looked at first. The child is then given a
    // moment to end, and made to if it does not: the run ends at once all the same.
    if (const int signal_number = g_termination; signal_number != 0 && !passed_on) {
      kill(child, signal_number);
      passed_on = Clock::now();
    }
    if (passed_on) {
      const pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child) return status;
      if (ended < 0 && errno != EINTR) return 0;
      if (Clock::now() - *passed_on > std::chrono::milliseconds(kChildGraceMs)) {
        kill(child, SIGKILL);
        while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
      }
      poll(nullptr, 0, 10);
      continue;
    }
    if (waitpid(child, &status, 0) >= 0) return status;
    if (errno != EINTR) return 0;
    DrainWake();
    // Ctrl-Z stops the child, which gave the terminal back itself; this program stops too, so
    // the shell sees the whole job stopped, and both go on when it is continued.
    if (Take(g_stopped)) raise(SIGSTOP);
  }
}

void TerminalSession::TakeBack() {
  Resume();
  Take(g_resized);
  if (client_ != nullptr) client_->AfterResume();
  EndIfTerminating();
}

void TerminalSession::End() {
  if (ended_) return;
  ended_ = true;
  // After a termination signal every last word is written without waiting for long.
  if (g_termination != 0) quiet_ = true;
  GiveBackInput();
  if (!entered_ && client_ != nullptr) client_->BeforeLeave();  // a transcript's last lines
  Leave();
  Flush();
}

}  // namespace ql
