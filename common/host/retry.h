// The one place where an interrupted system call is tried again. Every signal handler of the
// programs is installed without SA_RESTART, so that a blocked call returns when a signal comes;
// a termination signal then ends the call's wait at once (Interrupted) instead of a retry.
#pragma once

#include <cerrno>

namespace ql {

// Throws Interrupted when a termination signal is pending.
void EndIfTerminating();

// Calls `call` until it does not fail with EINTR; returns its result, errno kept.
template <typename Call>
auto RetryInterrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR)) return result;
    EndIfTerminating();
  }
}

}  // namespace ql
