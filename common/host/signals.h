// The signals of a run, in one place: which end it, which are a crash, which it ignores, and the
// handlers. A handler does no work: it sets a flag and wakes whatever waits, and the run's waits
// (the terminal session's) end, stop or redraw by the flags. Only a crash is dealt with in the
// handler itself, by the emergency restore of the terminal.
#pragma once

#include <signal.h>

#include <exception>
#include <iterator>

namespace ql {

// --- the lists ------------------------------------------------------------------------------

// Every standard signal whose default ends the process, but a crash's and the two ignored
// below: each ends the run (Interrupted), and once the terminal is restored and the files are
// closed, the process by that signal.
inline constexpr int kTerminationSignals[] = {
    SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2,   SIGALRM, SIGVTALRM,
    SIGPROF, SIGXCPU, SIGSYS, SIGTRAP, SIGPWR,  SIGSTKFLT, SIGIO,
};
// The signals of a crash: the terminal is put back at once, then the signal does its work.
inline constexpr int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// A reader that went away and a file grown past its limit are failed writes, not deaths.
inline constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

bool IsTerminationSignal(int signal_number);

// Every signal the run takes over: a child program gets each at its default.
sigset_t SignalsOfTheRun();

// --- the flags, set by the handlers ---------------------------------------------------------

// The first termination signal that came, 0 for none; it stays for the whole run.
int TerminationSignal();
// Throws Interrupted when a termination signal came.
void EndIfTerminating();
// Whether Ctrl-Z (SIGTSTP) came, or the terminal changed size (SIGWINCH), since last asked.
bool TakeStop();
bool TakeResize();
// Whether any of the three came and was not yet dealt with.
bool AnySignalPending();
// A descriptor that is readable once a signal came (-1 when there is none): a wait that polls it
// beside its own cannot miss a signal that came just before it began.
int WakeDescriptor();
// Empties it, before the flags are looked at.
void DrainWakeUps();

// --- the handlers ---------------------------------------------------------------------------

// While SIGPIPE and SIGXFSZ are ignored, a write to a reader that went away or past a file size
// limit fails (EPIPE, EFBIG) instead of ending the process.
class IgnorePipeAndFileSize {
 public:
  IgnorePipeAndFileSize();
  ~IgnorePipeAndFileSize();  // puts back what was there
  IgnorePipeAndFileSize(const IgnorePipeAndFileSize&) = delete;
  IgnorePipeAndFileSize& operator=(const IgnorePipeAndFileSize&) = delete;

 private:
  struct sigaction saved_[std::size(kIgnoredSignals)];
};

// The run's handlers, installed for its lifetime (one at a time): a termination signal, Ctrl-Z
// and a resize each set their flag; a child that ends or stops (SIGCHLD) only wakes the wait for
// it; a crash and std::terminate put the terminal back in emergency and then do their work;
// SIGPIPE and SIGXFSZ are ignored. None but SIGCHLD restarts an interrupted call (no
// SA_RESTART), so that a blocked call returns and the flags are looked at.
class SignalHandlers {
 public:
  SignalHandlers();
  ~SignalHandlers();  // puts back what was there
  SignalHandlers(const SignalHandlers&) = delete;
  SignalHandlers& operator=(const SignalHandlers&) = delete;

 private:
  struct sigaction termination_[std::size(kTerminationSignals)];
  struct sigaction crash_[std::size(kCrashSignals)];
  struct sigaction stop_;
  struct sigaction resize_;
  struct sigaction child_;
  stack_t stack_;
  std::terminate_handler terminate_;
  IgnorePipeAndFileSize ignored_;
};

// --- the end --------------------------------------------------------------------------------

// Ends the process by `signal_number` with its default action, so the exit status shows it.
[[noreturn]] void EndBySignal(int signal_number);

}  // namespace ql
