// The terminal session on its own: what its waits tell the display and when, the signals that
// end its writes, the keys typed ahead that it drops, and its end when nobody called End.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "console.h"
#include "pty_session.h"
#include "signals.h"
#include "terminal_session.h"

namespace qltest {
namespace {

// A pseudo-terminal of the screen's size as xterm, its output read only when asked.
struct Terminal : PtyPair {
  Terminal() : PtyPair(25, 80) { setenv("TERM", "xterm-256color", 1); }

  // A key typed on the terminal in raw mode, there to be read once this returns.
  void Type(char key) const {
    ASSERT_EQ(write(master, &key, 1), 1);
    pollfd entry{slave, POLLIN, 0};
    ASSERT_EQ(poll(&entry, 1, 10000), 1);
  }
  bool KeyWaiting() const {
    pollfd entry{slave, POLLIN, 0};
    return poll(&entry, 1, 0) == 1;
  }
  // Everything the terminal was sent and not yet read.
  std::string Sent() const {
    std::string sent;
    char buffer[4096];
    for (pollfd entry{master, POLLIN, 0}; poll(&entry, 1, 0) == 1;) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      sent.append(buffer, static_cast<std::size_t>(got));
    }
    return sent;
  }
};

// The display as the session sees it: what it was told. Told to write out once more than
// `waits_allowed`, it throws, so that a wait that keeps telling it ends.
struct RecordingClient : ql::TerminalSession::Client {
  void BeforeWait() override {
    if (++waits > waits_allowed) throw std::runtime_error("told to write out once too often");
    if (on_wait) on_wait();
  }
  void BeforeLeave() override {}
  void AfterResume() override { ++resumes; }

  int waits = 0;
  int resumes = 0;
  int waits_allowed = 0;
  std::function<void()> on_wait;
};

// Input already there is taken without a word to the display; only before a real wait is the
// display told to write out. A resize that comes is dealt with (the display draws everything
// again) before the wait returns, however its wake-up was missed or shared.
TEST(TerminalSession, AWaitForInputTellsTheDisplayOnlyBeforeItReallyWaits) {
  struct Case {
    const char* name;
    int milliseconds;
    std::function<void(const Terminal&, RecordingClient&)> before;
    bool input;   // what the wait answers
    int waits;    // how often the display was told to write out
    int resumes;  // and to draw everything again
  };
  const auto nothing = [](const Terminal&, RecordingClient&) {};
  const Case cases[] = {
      {"a key already there", -1, [](const Terminal& t, RecordingClient&) { t.Type('y'); }, true, 0,
       0},
      {"no time to wait, and nothing there", 0, nothing, false, 0, 0},
      {"no time to wait, woken by a child's end (no flag)", 0,
       [](const Terminal&, RecordingClient&) { raise(SIGCHLD); }, false, 0, 0},
      {"a time to wait, and nothing comes", 10, nothing, false, 1, 0},
      {"a resize whose wake-up was taken away", 0,
       [](const Terminal&, RecordingClient&) {
         raise(SIGWINCH);
         ql::DrainWakeUps();
       },
       false, 0, 1},
      {"a resize and a key that come while the display writes out", -1,
       [](const Terminal& t, RecordingClient& client) {
         client.on_wait = [&t] {
           raise(SIGWINCH);
           t.Type('y');
         };
       },
       true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Terminal terminal;
    ql::TerminalSession session(terminal.slave, terminal.slave);
    session.EnterRawInput();
    RecordingClient client;
    client.waits_allowed = c.waits;
    session.SetClient(&client);
    c.before(terminal, client);
    std::optional<bool> input;
    EXPECT_NO_THROW(input = session.WaitForInput(terminal.slave, c.milliseconds));
    EXPECT_EQ(input, c.input);
    EXPECT_EQ(client.waits, c.waits);
    EXPECT_EQ(client.resumes, c.resumes);
    session.SetClient(nullptr);
  }
}

// A termination signal that came before a write lets what was due go out, briefly, as on the
// way out (a transcript written to a file would lose a piece of its middle otherwise), and the
// run then ends.
TEST(TerminalSession, ATerminationSignalComeBeforeAWriteLetsItOutAndEndsTheRun) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int in = open("/dev/null", O_RDONLY);
  {
    ql::TerminalSession session(in, out[1]);
    raise(SIGTERM);
    session.Send("due");
    try {
      session.Flush();
      ADD_FAILURE() << "the run went on";
    } catch (const ql::Interrupted& interrupted) {
      EXPECT_EQ(interrupted.signal_number, SIGTERM);
    }
  }
  char bytes[16] = {};
  EXPECT_EQ(read(out[0], bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes, 3), "due");
  for (const int fd : {in, out[0], out[1]})
    close(fd);
}

// On an output that someone made non-blocking, a write waits for room; a termination signal ends
// that wait by its wake-up alone, as when it came just before the wait began. Here another
// thread takes the signal, so the wait itself is not interrupted.
TEST(TerminalSession, AWaitForRoomToWriteEndsOnTheWakeUpOfATerminationSignal) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  fcntl(out[1], F_SETFL, O_NONBLOCK);
  const int capacity = fcntl(out[0], F_GETPIPE_SZ);
  const int in = open("/dev/null", O_RDONLY);
  std::optional<int> ended_by;
  {
    ql::TerminalSession session(in, out[1]);
    std::atomic<bool> done{false};
    std::atomic<bool> room_given{false};
    std::thread signaller([&] {
      // Once the pipe is full the write waits for room; the signal comes then.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      for (int held = 0; held < capacity && std::chrono::steady_clock::now() < deadline;) {
        ioctl(out[0], FIONREAD, &held);
        poll(nullptr, 0, 1);
      }
      raise(SIGTERM);
      // A wait that the wake-up does not end is given room, so that it fails instead of hanging.
      const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!done && std::chrono::steady_clock::now() < given_up)
        poll(nullptr, 0, 1);
      fcntl(out[0], F_SETFL, O_NONBLOCK);
      room_given = !done;
      char buffer[4096];
      while (!done) {
        if (read(out[0], buffer, sizeof buffer) <= 0) poll(nullptr, 0, 1);
      }
    });
    session.Send(std::string(static_cast<std::size_t>(capacity) * 2, 'x'));
    try {
      session.Flush();
    } catch (const ql::Interrupted& interrupted) {
      ended_by = interrupted.signal_number;
    }
    done = true;
    signaller.join();
    EXPECT_FALSE(room_given) << "the wait went on until there was room";
  }
  EXPECT_EQ(ended_by, SIGTERM);
  for (const int fd : {in, out[0], out[1]})
    close(fd);
}

// Keys typed ahead on a terminal are dropped; a pipe's bytes stay for whoever reads next.
TEST(TerminalSession, TypeAheadIsDroppedOnATerminalOnly) {
  for (const bool terminal_input : {true, false}) {
    SCOPED_TRACE(terminal_input ? "a terminal" : "a pipe");
    const Terminal terminal;
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    const int in = terminal_input ? terminal.slave : answers[0];
    {
      ql::TerminalSession session(in, terminal.slave);
      session.EnterRawInput();
      if (terminal_input) {
        terminal.Type('y');
      } else {
        ASSERT_EQ(write(answers[1], "y", 1), 1);
      }
      session.DiscardTypeAhead();
      pollfd entry{in, POLLIN, 0};
      EXPECT_EQ(poll(&entry, 1, 0), terminal_input ? 0 : 1);
    }
    close(answers[0]);
    close(answers[1]);
  }
}

// A session that nobody ended ends as it goes: the terminal's settings and modes put back.
TEST(TerminalSession, ASessionNeverEndedIsEndedWhenItGoes) {
  const Terminal terminal;
  termios before{};
  ASSERT_EQ(tcgetattr(terminal.slave, &before), 0);
  {
    ql::TerminalSession session(terminal.slave, terminal.slave);
    session.EnterRawInput();
    session.BeginDrawing();
    session.Send("drawn");
    session.Flush();
  }
  termios after{};
  ASSERT_EQ(tcgetattr(terminal.slave, &after), 0);
  EXPECT_TRUE(SameSettings(before, after));
  VtScreen shown;
  shown.Feed(terminal.Sent());
  EXPECT_EQ(shown.Row(1).rfind("drawn", 0), 0u) << shown.Row(1);
  EXPECT_TRUE(shown.autowrap());
  EXPECT_TRUE(shown.cursor_visible());
}

// A resize while a child program had the terminal is answered by the one redraw that taking the
// terminal back brings: the next wait draws nothing again.
TEST(TerminalSession, AResizeWhileAChildRanCostsNoSecondRedraw) {
  const Terminal terminal;
  ql::TerminalSession session(terminal.slave, terminal.slave);
  session.EnterRawInput();
  RecordingClient client;
  session.SetClient(&client);
  session.HandOver();
  raise(SIGWINCH);
  session.TakeBack();
  EXPECT_EQ(client.resumes, 1);
  EXPECT_FALSE(session.WaitForInput(terminal.slave, 0));
  EXPECT_EQ(client.resumes, 1);
  session.SetClient(nullptr);
}

// In a process of its own, whose descriptors are all taken so that no wake-up pipe can be made:
// exits 0 when a wait of no time sees the key typed.
[[noreturn]] void WaitWithoutAWakeUpPipe(const Terminal& terminal) {
  const rlimit few{64, 64};
  setrlimit(RLIMIT_NOFILE, &few);
  while (dup(terminal.master) >= 0) {
  }
  ql::TerminalSession session(terminal.slave, terminal.slave);
  session.EnterRawInput();
  terminal.Type('y');
  std::_Exit(session.WaitForInput(terminal.slave, 0) ? 0 : 1);
}

// A run that could not make its wake-up pipe still sees its input: a wait then watches the input
// alone.
TEST(TerminalSessionDeathTest, WithoutAWakeUpPipeAWaitStillSeesTheInput) {
  const Terminal terminal;
  EXPECT_EXIT(WaitWithoutAWakeUpPipe(terminal), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qltest
