#include "terminal_session.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>

#include "console.h"
#include "emergency_restore.h"
#include "retry.h"
#include "terminfo.h"
#include "write_all.h"

namespace ql {

namespace {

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

// How long a child program has to end on the termination signal passed on to it.
constexpr int kChildGraceMs = 500;

}  // namespace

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
}

TerminalSession::~TerminalSession() {
  try {
    End();
  } catch (...) {
    // Nobody is left to tell: the terminal went away, or a signal ends the run anyway.
  }
  DisarmEmergencyRestore();
}

void TerminalSession::ArmEmergency() {
  if (!entered_) {
    DisarmEmergencyRestore();
    return;
  }
  std::optional<termios> found;
  std::string undo;
  for (auto step = steps_.rbegin(); step != steps_.rend(); ++step) {
    if (step->found) found = step->found;
    undo += step->leave;
  }
  ArmEmergencyRestore(in_fd_, out_fd_, found, undo);
}

void TerminalSession::EnterRawInput() {
  if (!in_tty_) return;
  termios found{};
  if (tcgetattr(in_fd_, &found) != 0) return;
  const termios raw = RawSettings(found);
  if (tcsetattr(in_fd_, TCSANOW, &raw) != 0) return;
  steps_.push_back({found, {}, {}});
  raw_input_ = true;
  entered_ = true;
  ArmEmergency();
}

void TerminalSession::BeginDrawing() {
  if (drawing_ || !CanDraw()) return;
  drawing_ = true;
  steps_.push_back({std::nullopt, {}, reset_colours_});
  steps_.push_back({std::nullopt, autowrap_off_, autowrap_on_});
  steps_.push_back({std::nullopt, cursor_hide_, cursor_show_});
  Send(autowrap_off_);
  Send(cursor_hide_);
  cursor_visible_ = false;
  entered_ = true;
  ArmEmergency();
}

void TerminalSession::SetCursorVisible(bool visible) {
  if (!drawing_ || visible == cursor_visible_) return;
  Send(visible ? cursor_show_ : cursor_hide_);
  cursor_visible_ = visible;
}

void TerminalSession::SetCaps(const TerminalCaps& caps) {
  caps_ = caps;
  if (client_ != nullptr) client_->CapsChanged();
}

void TerminalSession::Send(std::string_view bytes) {
  pending_.append(bytes);
}

void TerminalSession::Flush() {
  if (pending_.empty()) return;
  const std::string bytes = std::move(pending_);
  pending_.clear();
  WriteOut(out_fd_, bytes, quiet_);
}

void TerminalSession::WriteElsewhere(int fd, std::string_view bytes) {
  WriteOut(fd, bytes, quiet_);
}

void TerminalSession::FlushQuietly() {
  const std::string bytes = std::move(pending_);
  pending_.clear();
  WriteOut(out_fd_, bytes, true);
}

void TerminalSession::WriteOut(int fd, std::string_view bytes, bool quiet) {
  // On the way out, or once a termination signal came, no write waits long: its reader may be gone.
  if (quiet || TerminationSignal() != 0) {
    WriteAll(fd, bytes, WritePatience::kBrief);
    if (!quiet) EndIfTerminating();  // what was due goes out first, not lost to the end
    return;
  }
  while (!bytes.empty()) {
    // A termination signal that came during a write which then went on ends the run before
    // the next write, which could wait for ever.
    EndIfTerminating();
    bytes = WriteAll(fd, bytes);
    if (bytes.empty()) return;
    if (errno == EAGAIN) {
      // Someone made the descriptor non-blocking: wait for room, or for a signal.
      const int wake = WakeDescriptor();
      pollfd entries[2] = {{fd, POLLOUT, 0}, {wake, POLLIN, 0}};
      RetryInterrupted([&] { return poll(entries, wake >= 0 ? 2 : 1, -1); });
      DrainWakeUps();
    } else if (errno == EPIPE) {
      throw Interrupted{SIGPIPE};
    } else {
      return;  // the terminal or the disk is gone; nobody is left to show anything to
    }
  }
}

void TerminalSession::ServiceSignals() {
  DrainWakeUps();
  EndIfTerminating();
  if (TakeStop()) StopHere();
  if (TakeResize() && client_ != nullptr) client_->AfterResume();
}

void TerminalSession::ServicePendingSignals() {
  if (AnySignalPending()) ServiceSignals();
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
    const int wake = WakeDescriptor();
    pollfd entries[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = poll(entries, wake >= 0 ? 2 : 1, written_out ? static_cast<int>(left) : 0);
    // Not a retry: an interruption is a signal come, dealt with as its wake-up is.
    if (ready < 0 && errno != EINTR) return true;  // let the read report what is wrong
    if (ready < 0 || (wake >= 0 && entries[1].revents != 0)) {
      ServiceSignals();
      if (entries[0].revents == 0) continue;
    }
    if (entries[0].revents != 0) return true;
    if (ready == 0 && (written_out || milliseconds == 0)) return false;
    written_out = true;
  }
}

void TerminalSession::Sleep(int milliseconds) {
  // Ended by any signal, which is dealt with: the pause is over early then.
  pollfd entry{WakeDescriptor(), POLLIN, 0};
  if (poll(&entry, entry.fd >= 0 ? 1 : 0, milliseconds) != 0) ServiceSignals();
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
    if (step->found) {
      // TCSANOW, never TCSAFLUSH: a key that ended a pause stays for whoever reads next.
      FlushQuietly();
      tcsetattr(in_fd_, TCSANOW, &*step->found);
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
    if (step.found) {
      // Whatever the terminal was left in meanwhile is what the end puts back.
      if (termios found{}; tcgetattr(in_fd_, &found) == 0) {
        step.found = found;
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
  int status = 0;
  // Every signal that matters here wakes the wait: a termination, and the child ending or
  // stopping (SIGCHLD), so that none is missed however early it came. Ctrl-Z is the child's: it
  // gives the terminal back and stops, and only then does this program stop too, so that the
  // shell sees the whole job stopped once the terminal is its own again; when this program is
  // continued, so is the child.
  const int wake = WakeDescriptor();
  while (TerminationSignal() == 0) {
    DrainWakeUps();
    TakeStop();
    if (TerminationSignal() != 0) break;
    const pid_t got = waitpid(child, &status, WUNTRACED | (wake >= 0 ? WNOHANG : 0));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 0;
    if (got == child && WIFSTOPPED(status)) {
      raise(SIGSTOP);
      kill(child, SIGCONT);
    } else if (got == child) {
      DrainWakeUps();  // the child's last SIGCHLD must not end a later pause
      return status;
    } else {
      pollfd entry{wake, POLLIN, 0};
      poll(&entry, 1, -1);
    }
  }
  // A termination signal meant for this program is passed on. The child is given a moment to
  // end, and made to if it does not: the run ends at once all the same.
  kill(child, TerminationSignal());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kChildGraceMs);
  for (;;) {
    const pid_t ended =
        RetryInterrupted([&] { return waitpid(child, &status, WNOHANG); }, AlwaysAgain);
    if (ended == child) return status;
    if (ended < 0) return 0;
    if (std::chrono::steady_clock::now() > deadline) break;
    poll(nullptr, 0, 10);
  }
  kill(child, SIGKILL);
  RetryInterrupted([&] { return waitpid(child, &status, 0); }, AlwaysAgain);
  return status;
}

void TerminalSession::TakeBack() {
  Resume();
  TakeResize();
  if (client_ != nullptr) client_->AfterResume();
  EndIfTerminating();
}

void TerminalSession::End() {
  if (ended_) return;
  ended_ = true;
  // After a termination signal every last word is written without waiting for long.
  if (TerminationSignal() != 0) quiet_ = true;
  GiveBackInput();
  if (!entered_ && client_ != nullptr) client_->BeforeLeave();  // a transcript's last lines
  Leave();
  Flush();
}

}  // namespace ql
