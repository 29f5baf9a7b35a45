#include "signals.h"

#include <signal.h>
#include <unistd.h>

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

void OnTermination(int signal_number) {
  if (g_termination == 0) g_termination = signal_number;
}
void OnResize(int) { g_resized = 1; }
void OnStop(int) { g_stopped = 1; }

void Install(int signal_number, void (*handler)(int), struct sigaction* saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read must return and look at the flags
  sigaction(signal_number, &action, saved);
}

}  // namespace

SignalCatcher::SignalCatcher() {
  for (int i = 0; i < 4; ++i) Install(kTerminationSignals[i], OnTermination, &g_saved[i]);
  Install(SIGWINCH, OnResize, &g_saved_winch);
  Install(SIGTSTP, OnStop, &g_saved_tstp);
}

SignalCatcher::~SignalCatcher() {
  for (int i = 0; i < 4; ++i) sigaction(kTerminationSignals[i], &g_saved[i], nullptr);
  sigaction(SIGWINCH, &g_saved_winch, nullptr);
  sigaction(SIGTSTP, &g_saved_tstp, nullptr);
}

int PendingTermination() { return g_termination; }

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
