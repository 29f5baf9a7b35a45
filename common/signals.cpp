#include "signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdlib>

namespace ql {

namespace {

volatile std::sig_atomic_t g_termination = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_stopped = 0;

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

struct sigaction g_saved[4];
struct sigaction g_saved_winch;
struct sigaction g_saved_tstp;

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

void Install(int signal_number, void (*handler)(int), struct sigaction* saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must return and look at the flags
  sigaction(signal_number, &action, saved);
}

}  // namespace

SignalCatcher::SignalCatcher() {
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  for (int i = 0; i < 4; ++i)
    Install(kTerminationSignals[i], OnTermination, &g_saved[i]);
  Install(SIGWINCH, OnResize, &g_saved_winch);
  Install(SIGTSTP, OnStop, &g_saved_tstp);
}

SignalCatcher::~SignalCatcher() {
  for (int i = 0; i < 4; ++i)
    sigaction(kTerminationSignals[i], &g_saved[i], nullptr);
  sigaction(SIGWINCH, &g_saved_winch, nullptr);
  sigaction(SIGTSTP, &g_saved_tstp, nullptr);
  for (int& fd : g_wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

int SignalWakeFd() {
  return g_wake[0];
}

void DrainSignalWake() {
  char bytes[64];
  if (g_wake[0] < 0) return;
  while (read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

int PendingTermination() {
  return g_termination;
}

bool TakeResize() {
  if (g_resized == 0) return false;
  g_resized = 0;
  return true;
}

bool TakeStop() {
  if (g_stopped == 0) return false;
  g_stopped = 0;
  return true;
}

void EndBySignal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  std::_Exit(128 + signal_number);  // a signal whose default action does not end the process
}

}  // namespace ql
