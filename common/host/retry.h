// The one place where an interrupted system call is tried again. Every signal handler of the
// programs is installed without SA_RESTART, so that a blocked call returns when a signal comes;
// a termination signal then ends the call's wait at once (Interrupted) instead of a retry.
#pragma once

#include <cerrno>

#include "signals.h"

namespace ql {

// Calls `call` until it does not fail with EINTR, and returns its result, errno kept. After each
// interruption `go_on` deals with the signal that came and says whether to call again; when it
// says no, the interrupted result is returned.
template <typename Call, typename GoOn>
auto RetryInterrupted(Call call, GoOn go_on) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
    if (!go_on()) {
      errno = EINTR;
      return result;
    }
  }
}

// The same, where a termination signal ends the run (Interrupted) and any other is let be.
template <typename Call>
auto RetryInterrupted(Call call) {
  return RetryInterrupted(call, [] {
    EndIfTerminating();
    return true;
  });
}

// For the calls of a run that is ending already: an interruption is only tried again.
inline bool AlwaysAgain() {
  return true;
}

}  // namespace ql
