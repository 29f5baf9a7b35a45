#include "signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "console.h"
#include "emergency_restore.h"

namespace ql {

namespace {

// --- what the handlers touch: flags, and a pipe that wakes a wait ----------------------------

volatile std::sig_atomic_t g_termination = 0;
volatile std::sig_atomic_t g_resized = 0;
volatile std::sig_atomic_t g_stopped = 0;

// Every handler writes a byte to it, so that a wait that polls it cannot miss a signal that
// came just before it began.
int g_wake[2] = {-1, -1};

// The crash handler runs on a stack of its own, so that a stack overflow is put back too.
alignas(16) char g_crash_stack[64 * 1024];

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
// A child that ended or stopped: only a wait for it looks, by waitpid.
void OnChild(int) {
  Wake();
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

bool Take(volatile std::sig_atomic_t& flag) {
  if (flag == 0) return false;
  flag = 0;
  return true;
}

void Install(int signal_number, void (*handler)(int), int flags, struct sigaction* saved) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART but for SIGCHLD: a blocked call must return and look at the flags.
  action.sa_flags = flags;
  sigaction(signal_number, &action, saved);
}

}  // namespace

// --- the lists ------------------------------------------------------------------------------

bool IsTerminationSignal(int signal_number) {
  return std::find(std::begin(kTerminationSignals), std::end(kTerminationSignals), signal_number) !=
         std::end(kTerminationSignals);
}

sigset_t SignalsOfTheRun() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal_number : kTerminationSignals)
    sigaddset(&signals, signal_number);
  for (const int signal_number : kCrashSignals)
    sigaddset(&signals, signal_number);
  for (const int signal_number : kIgnoredSignals)
    sigaddset(&signals, signal_number);
  sigaddset(&signals, SIGTSTP);
  sigaddset(&signals, SIGWINCH);
  return signals;
}

// --- the flags ------------------------------------------------------------------------------

int TerminationSignal() {
  return g_termination;
}

void EndIfTerminating() {
  if (const int signal_number = g_termination) throw Interrupted{signal_number};
}

bool TakeStop() {
  return Take(g_stopped);
}

bool TakeResize() {
  return Take(g_resized);
}

bool AnySignalPending() {
  return g_termination != 0 || g_stopped != 0 || g_resized != 0;
}

int WakeDescriptor() {
  return g_wake[0];
}

void DrainWakeUps() {
  char bytes[64];
  if (g_wake[0] < 0) return;
  while (read(g_wake[0], bytes, sizeof bytes) > 0) {
  }
}

// --- the handlers ---------------------------------------------------------------------------

IgnorePipeAndFileSize::IgnorePipeAndFileSize() {
  for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i)
    Install(kIgnoredSignals[i], SIG_IGN, 0, &saved_[i]);
}

IgnorePipeAndFileSize::~IgnorePipeAndFileSize() {
  for (std::size_t i = 0; i < std::size(kIgnoredSignals); ++i)
    sigaction(kIgnoredSignals[i], &saved_[i], nullptr);
}

SignalHandlers::SignalHandlers() {
  // A run starts with no signal come.
  g_termination = 0;
  g_resized = 0;
  g_stopped = 0;
  if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
    Install(kTerminationSignals[i], OnTermination, 0, &termination_[i]);
  Install(SIGWINCH, OnResize, 0, &resize_);
  Install(SIGTSTP, OnStop, 0, &stop_);
  // Its wake-up is enough: no other call need give up for it.
  Install(SIGCHLD, OnChild, SA_RESTART, &child_);
  stack_t stack{};
  stack.ss_sp = g_crash_stack;
  stack.ss_size = sizeof g_crash_stack;
  sigaltstack(&stack, &stack_);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    Install(kCrashSignals[i], OnCrash, SA_ONSTACK | SA_NODEFER, &crash_[i]);
  terminate_ = std::set_terminate(OnTerminate);
}

SignalHandlers::~SignalHandlers() {
  for (std::size_t i = 0; i < std::size(kTerminationSignals); ++i)
    sigaction(kTerminationSignals[i], &termination_[i], nullptr);
  sigaction(SIGWINCH, &resize_, nullptr);
  sigaction(SIGTSTP, &stop_, nullptr);
  sigaction(SIGCHLD, &child_, nullptr);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
    sigaction(kCrashSignals[i], &crash_[i], nullptr);
  sigaltstack(&stack_, nullptr);
  std::set_terminate(terminate_);
  for (int& fd : g_wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// --- the end --------------------------------------------------------------------------------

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
