// The one retry of interrupted system calls: a call that a signal interrupted is made again,
// unless a termination signal came, which ends the call's wait at once.
#include "retry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "console.h"
#include "signals.h"

namespace qltest {
namespace {

TEST(RetryInterrupted, MakesAnInterruptedCallAgainAndKeepsAnyOtherFailure) {
  int calls = 0;
  const int result = ql::RetryInterrupted([&] {
    errno = ++calls < 3 ? EINTR : 0;
    return calls < 3 ? -1 : 7;
  });
  EXPECT_EQ(result, 7);
  EXPECT_EQ(calls, 3);
  calls = 0;
  EXPECT_EQ(ql::RetryInterrupted([&] {
              ++calls;
              errno = EIO;
              return -1;
            }),
            -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(calls, 1);
}

// Whoever retries says what an interruption means: here, the third one ends the retries, and
// the call's failure is returned as it was.
TEST(RetryInterrupted, AsksAfterEachInterruptionWhetherToGoOn) {
  int calls = 0;
  int asked = 0;
  const int result = ql::RetryInterrupted(
      [&] {
        ++calls;
        errno = EINTR;
        return -1;
      },
      [&] {
        errno = EAGAIN;  // what the question does to errno is not the call's failure
        return ++asked < 3;
      });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(errno, EINTR);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(asked, 3);
}

// In a process of its own: the termination flag, once set, stays set for the whole run.
TEST(RetryInterruptedDeathTest, ATerminationSignalEndsTheCallInsteadOfARetry) {
  EXPECT_EXIT(
      {
        const ql::SignalHandlers handlers;
        raise(SIGTERM);
        int calls = 0;
        try {
          ql::RetryInterrupted([&] {
            ++calls;
            errno = EINTR;
            return -1;
          });
        } catch (const ql::Interrupted& interrupted) {
          std::_Exit(interrupted.signal_number == SIGTERM && calls == 1 ? 0 : 2);
        }
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// In a process of its own: the last calls of a run that is ending are made again all the same.
TEST(RetryInterruptedDeathTest, AlwaysAgainRetriesWhileTheRunEnds) {
  EXPECT_EXIT(
      {
        const ql::SignalHandlers handlers;
        raise(SIGTERM);
        int calls = 0;
        const int result = ql::RetryInterrupted(
            [&] {
              errno = ++calls < 3 ? EINTR : 0;
              return calls < 3 ? -1 : 7;
            },
            ql::AlwaysAgain);
        std::_Exit(result == 7 && calls == 3 && ql::TerminationSignal() == SIGTERM ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qltest
