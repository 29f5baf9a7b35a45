// The one retry of interrupted system calls: a call that a signal interrupted is made again,
// unless a termination signal came, which ends the call's wait at once.
#include "retry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "console.h"
#include "terminal_session.h"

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

// In a process of its own: the termination flag, once set, stays set for the whole run.
TEST(RetryInterruptedDeathTest, ATerminationSignalEndsTheCallInsteadOfARetry) {
  EXPECT_EXIT(
      {
        const int null = open("/dev/null", O_RDWR);
        const ql::TerminalSession session(null, null);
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

}  // namespace
}  // namespace qltest
