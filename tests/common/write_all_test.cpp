// The host's one write-all, on real pipes: every byte goes out however many writes it takes, and
// a termination signal ends a write that would wait for ever; the last words of a run that ends
// wait only briefly for a reader that takes nothing; and with SIGPIPE ignored for a while, a
// reader that went away is a failed write, not a death.
#include "write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "console.h"
#include "signals.h"

namespace qltest {
namespace {

struct Pipe {
  Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
  ~Pipe() {
    CloseReader();
    if (fds[1] >= 0) close(fds[1]);
  }
  void CloseReader() {
    if (fds[0] >= 0) close(fds[0]);
    fds[0] = -1;
  }
  int reader() const { return fds[0]; }
  int writer() const { return fds[1]; }
  int fds[2] = {-1, -1};
};

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>('A' + i % 23);
  return bytes;
}

// Far more than a pipe holds, read in small bites, while signals (a resize, which ends nothing)
// keep cutting the writes short: every byte goes out, in order.
TEST(WriteAll, PutsOutEveryByteHoweverOftenASignalCutsAWriteShort) {
  const ql::SignalHandlers handlers;
  Pipe pipe;
  const std::string bytes = Pattern(4 << 20);
  std::string read_back;
  std::thread reader([&] {
    char bite[1000];
    for (ssize_t got; (got = read(pipe.reader(), bite, sizeof bite)) > 0;)
      read_back.append(bite, static_cast<std::size_t>(got));
  });
  std::atomic<bool> written{false};
  const pthread_t writer = pthread_self();
  std::thread interrupter([&] {
    while (!written) {
      pthread_kill(writer, SIGWINCH);
      std::this_thread::yield();
    }
  });
  const std::string_view left = ql::WriteAll(pipe.writer(), bytes);
  written = true;
  interrupter.join();
  close(pipe.fds[1]);
  pipe.fds[1] = -1;
  reader.join();
  EXPECT_TRUE(left.empty()) << left.size() << " bytes left, errno " << errno;
  EXPECT_EQ(read_back.size(), bytes.size());
  EXPECT_TRUE(read_back == bytes);
}

// Short writes and the edges of a brief write's parts go out whole with either patience, a
// single byte too.
TEST(WriteAll, EveryLengthGoesOutWhole) {
  for (const ql::WritePatience patience : {ql::WritePatience::kFull, ql::WritePatience::kBrief}) {
    for (const std::size_t size : {1, 2, 511, 512, 513, 1025}) {
      SCOPED_TRACE(std::to_string(size) +
                   (patience == ql::WritePatience::kFull ? " full" : " brief"));
      Pipe pipe;
      const std::string bytes = Pattern(size);
      EXPECT_TRUE(ql::WriteAll(pipe.writer(), bytes, patience).empty());
      std::string read_back(size + 1, '\0');
      read_back.resize(static_cast<std::size_t>(read(pipe.reader(), read_back.data(), size + 1)));
      EXPECT_EQ(read_back, bytes);
    }
  }
}

// In a process of its own: a write that waits for ever on a reader that takes nothing ends when
// a termination signal comes (here the alarm of a timer).
TEST(WriteAllDeathTest, ATerminationSignalEndsAWriteThatWouldWaitForEver) {
  EXPECT_EXIT(
      {
        const ql::SignalHandlers handlers;
        Pipe pipe;
        const std::string bytes = Pattern(1 << 20);
        itimerval timer{};
        timer.it_value.tv_usec = 50000;
        setitimer(ITIMER_REAL, &timer, nullptr);
        try {
          ql::WriteAll(pipe.writer(), bytes);
        } catch (const ql::Interrupted& interrupted) {
          std::_Exit(interrupted.signal_number == SIGALRM ? 0 : 2);
        }
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
}

// A reader that takes nothing: what the pipe holds goes out, the rest is given back after a
// brief wait, not after for ever; signals that keep coming meanwhile change nothing.
TEST(WriteAll, BriefWritesGiveUpOnAReaderThatTakesNothing) {
  const ql::SignalHandlers handlers;
  Pipe pipe;
  const int capacity = fcntl(pipe.writer(), F_GETPIPE_SZ);
  ASSERT_GT(capacity, 0);
  const std::string bytes = Pattern(static_cast<std::size_t>(capacity) + 5000);
  std::atomic<bool> written{false};
  const pthread_t writer = pthread_self();
  std::thread interrupter([&] {
    while (!written) {
      pthread_kill(writer, SIGWINCH);
      std::this_thread::yield();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  const std::string_view left = ql::WriteAll(pipe.writer(), bytes, ql::WritePatience::kBrief);
  const int error = errno;
  const auto took = std::chrono::steady_clock::now() - start;
  written = true;
  interrupter.join();
  EXPECT_LT(took, std::chrono::seconds(5));  // one brief wait; a blocking write never returns
  EXPECT_EQ(error, EAGAIN);
  EXPECT_FALSE(left.empty());
  // What went out is what the pipe holds: the bytes before the rest given back.
  fcntl(pipe.reader(), F_SETFL, O_NONBLOCK);
  std::string read_back;
  char block[4096];
  for (ssize_t got; (got = read(pipe.reader(), block, sizeof block)) > 0;)
    read_back.append(block, static_cast<std::size_t>(got));
  EXPECT_EQ(read_back.size() + left.size(), bytes.size());
  EXPECT_TRUE(read_back + std::string(left) == bytes);
  // Parts of 512 bytes, each of which a pipe takes whole or not at all.
  EXPECT_EQ(read_back.size() % 512, 0u) << read_back.size();
}

TEST(IgnorePipeAndFileSize, MakesAGoneReaderAFailedWriteWhileItLasts) {
  struct sigaction before {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
  ASSERT_EQ(before.sa_handler, SIG_DFL) << "the test needs SIGPIPE at its default";
  Pipe pipe;
  pipe.CloseReader();
  {
    const ql::IgnorePipeAndFileSize ignoring;
    const std::string_view left = ql::WriteAll(pipe.writer(), "to nobody");
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(left, "to nobody");
    struct sigaction size_limit {};
    sigaction(SIGXFSZ, nullptr, &size_limit);
    EXPECT_EQ(size_limit.sa_handler, SIG_IGN);
  }
  struct sigaction after {};
  sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
  sigaction(SIGXFSZ, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

// In a process of its own, with every standard descriptor open: the handlers' end closes their
// own wake-up pipe and no other descriptor, and leaves none to wait on. With no descriptor left
// for the pipe there is none to wait on from the start, and the end closes nothing.
TEST(SignalHandlersDeathTest, TheirEndClosesOnlyTheirOwnDescriptors) {
  for (const bool descriptors_left : {true, false}) {
    SCOPED_TRACE(descriptors_left ? "descriptors left" : "none left");
    EXPECT_EXIT(
        {
          for (int fd = 0; fd < 3; ++fd) {
            const int null = open("/dev/null", O_RDWR);
            if (null != fd) dup2(null, fd);
          }
          if (!descriptors_left) {
            // No descriptor may be opened past the three standard ones.
            rlimit limit{};
            getrlimit(RLIMIT_NOFILE, &limit);
            limit.rlim_cur = 3;
            setrlimit(RLIMIT_NOFILE, &limit);
          }
          int wake = -1;
          {
            const ql::SignalHandlers handlers;
            wake = ql::WakeDescriptor();
          }
          bool open_still = true;
          for (int fd = 0; fd < 3; ++fd)
            open_still = open_still && fcntl(fd, F_GETFD) != -1;
          const bool wake_as_meant =
              descriptors_left ? wake > 2 && fcntl(wake, F_GETFD) == -1 : wake == -1;
          std::_Exit(wake_as_meant && open_still && ql::WakeDescriptor() == -1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
}  // namespace qltest
