// Signals that end or disturb a run, caught as flags: the handlers do nothing else, and every
// wait of the programs looks at the flags when a signal cuts it short.
#pragma once

namespace ql {

// Installs the handlers for SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH and SIGTSTP while it lives.
class SignalCatcher {
 public:
  SignalCatcher();
  ~SignalCatcher();
  SignalCatcher(const SignalCatcher&) = delete;
  SignalCatcher& operator=(const SignalCatcher&) = delete;
};

// A descriptor that turns readable whenever one of the caught signals arrives (-1 when no
// catcher is installed); a wait polls it beside its own, drains it, then looks at the flags.
int SignalWakeFd();
void DrainSignalWake();

// The termination signal that arrived, or 0.
int PendingTermination();
// True once after each window resize.
bool TakeResize();
// True once after each stop request (Ctrl-Z).
bool TakeStop();

// Ends the process by `signal_number` with its default action, so the exit status shows it.
[[noreturn]] void EndBySignal(int signal_number);

}  // namespace ql
