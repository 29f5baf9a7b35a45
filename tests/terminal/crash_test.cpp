// A crash leaves the terminal as it was found: the settings, byte for byte as `stty -g` gives
// them, and the modes the screen changed (cursor, autowrap, colours); the crash's signal still
// shows in the exit status. Each crash signal is sent to the real program in a pseudo-terminal,
// and std::terminate is called in-process on one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <string>

#include "board.h"
#include "pty_session.h"
#include "terminal_checks.h"
#include "terminal_display.h"
#include "terminal_session.h"

namespace qltest {
namespace {

// What `stty -g` says of the terminal whose device is `path`.
std::string SttySettings(const std::string& path) {
  const std::string command = "stty -g -F '" + path + "' 2>&1";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
      out += buffer;
    pclose(pipe);
  }
  return out;
}

// `stty -g` of a terminal that no program has touched yet.
std::string FreshStty() {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
  const std::string settings = SttySettings(ptsname(master));
  close(slave);
  close(master);
  return settings;
}

struct CrashCase {
  const char* name;
  int signal_number;
};

class CrashTest : public ::testing::TestWithParam<CrashCase> {};

TEST_P(CrashTest, TheTerminalIsPutBackAndTheSignalShows) {
  const CrashCase& test = GetParam();
  TempDir board;
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  PtySession session({BinPath("quotaline"), {}, board.path(), {}});
  const std::string device = ptsname(session.master());
  const std::string found = FreshStty();
  ASSERT_FALSE(found.empty());
  ASSERT_TRUE(session.WaitForText("Insert Security Level 10 ? (Y/n)")) << session.screen().Text();
  // The program has the terminal in raw mode now, and the screen drawn.
  ASSERT_NE(SttySettings(device), found);

  session.Signal(test.signal_number);
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), test.signal_number);
  EXPECT_EQ(SttySettings(device), found);
  EXPECT_TRUE(LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));
}

const CrashCase kCrashes[] = {
    {"SIGSEGV", SIGSEGV}, {"SIGABRT", SIGABRT}, {"SIGBUS", SIGBUS},
    {"SIGFPE", SIGFPE},   {"SIGILL", SIGILL},
};

INSTANTIATE_TEST_SUITE_P(Crashes, CrashTest, ::testing::ValuesIn(kCrashes),
                         [](const ::testing::TestParamInfo<CrashCase>& param) {
                           return std::string(param.param.name);
                         });

// Everything the terminal on `master` was sent and not yet read.
std::string SentTo(int master) {
  std::string sent;
  fcntl(master, F_SETFL, O_NONBLOCK);
  char buffer[4096];
  for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;)
    sent.append(buffer, static_cast<std::size_t>(got));
  return sent;
}

// A pseudo-terminal of the screen's size.
bool OpenScreenPty(int* master, int* slave) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  return openpty(master, slave, nullptr, nullptr, &size) == 0;
}

// A session on `fd` as xterm, in raw input, with "drawn" shown and the program about to wait.
struct DrawnTerminal {
  // Set before the session, which reads it.
  struct AsXterm {
    AsXterm() { setenv("TERM", "xterm-256color", 1); }
  };
  explicit DrawnTerminal(int fd) : session(fd, fd) {
    session.EnterRawInput();
    ql::Screen screen;
    screen.Write("drawn");
    display.Show(screen, false);
    display.BeforeWait();
  }
  AsXterm term;
  ql::TerminalSession session;
  ql::TerminalDisplay display{session, ql::Charset::kUtf8};
};

// In a process of its own, on a pseudo-terminal that this test holds open: std::terminate while
// the screen is drawn.
TEST(CrashDeathTest, StdTerminatePutsTheTerminalBack) {
  int master = -1;
  int slave = -1;
  ASSERT_TRUE(OpenScreenPty(&master, &slave));
  const std::string device = ptsname(master);
  const std::string found = SttySettings(device);
  EXPECT_EXIT(
      {
        DrawnTerminal drawn(slave);
        // std::abort reaches the crash handler of SIGABRT, which puts the terminal back too, so
        // that the terminate handler's own restore would go unseen; with SIGABRT at its default,
        // the terminate handler alone must do it.
        signal(SIGABRT, SIG_DFL);
        std::terminate();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  EXPECT_EQ(SttySettings(device), found);
  // What the terminal was sent ends by putting the cursor, autowrap and colours back.
  const std::string sent = SentTo(master);
  VtScreen shown;
  shown.Feed(sent);
  EXPECT_TRUE(LeftAsFound(FreshSettings(), FreshSettings(), shown, sent)) << sent.size();
  EXPECT_NE(sent.find("drawn"), std::string::npos);
  close(slave);
  close(master);
}

// Calls itself until the stack is gone: each call keeps a frame the compiler may not fold away,
// and adds to what the call beneath it gives, so that no call is a jump.
int OverflowTheStack(int depth) {
  volatile char frame[4096] = {};
  frame[static_cast<unsigned>(depth) % sizeof frame] = 1;
  if (depth == INT_MAX) return 0;  // never reached: the stack is gone long before
  return OverflowTheStack(depth + 1) + frame[0];
}

// In a process of its own, on a pseudo-terminal that this test holds open: a stack overflow while
// the screen is drawn. The crash handler has no stack left but its own to run on.
TEST(CrashDeathTest, AStackOverflowPutsTheTerminalBack) {
  int master = -1;
  int slave = -1;
  ASSERT_TRUE(OpenScreenPty(&master, &slave));
  const std::string device = ptsname(master);
  const std::string found = SttySettings(device);
  EXPECT_EXIT(
      {
        DrawnTerminal drawn(slave);
        // However large the stack may grow here, it is gone after a megabyte.
        rlimit limit{};
        getrlimit(RLIMIT_STACK, &limit);
        limit.rlim_cur = 1 << 20;
        setrlimit(RLIMIT_STACK, &limit);
        std::_Exit(OverflowTheStack(0));
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EQ(SttySettings(device), found);
  const std::string sent = SentTo(master);
  VtScreen shown;
  shown.Feed(sent);
  EXPECT_TRUE(LeftAsFound(FreshSettings(), FreshSettings(), shown, sent)) << sent.size();
  EXPECT_NE(sent.find("drawn"), std::string::npos);
  close(slave);
  close(master);
}

// std::terminate with the crash handler of SIGABRT in place: the abort that follows reaches it
// too, and the terminal is still sent its undo once, the same bytes as by the terminate handler
// alone.
TEST(CrashDeathTest, StdTerminateSendsTheUndoOnce) {
  std::string sent[2];
  for (const bool abort_handled : {false, true}) {
    SCOPED_TRACE(abort_handled ? "SIGABRT handled" : "SIGABRT at its default");
    int master = -1;
    int slave = -1;
    ASSERT_TRUE(OpenScreenPty(&master, &slave));
    EXPECT_EXIT(
        {
          DrawnTerminal drawn(slave);
          if (!abort_handled) signal(SIGABRT, SIG_DFL);
          std::terminate();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    sent[abort_handled] = SentTo(master);
    close(slave);
    close(master);
  }
  EXPECT_NE(sent[0].find("drawn"), std::string::npos);
  EXPECT_EQ(sent[1], sent[0]);
}

// Whenever the modes are in force a crash puts them back: before the first frame, when only
// the input is raw, and once the terminal is taken back from a child program.
TEST(CrashDeathTest, ACrashPutsBackTheModesInForceAtAnyStage) {
  struct Case {
    const char* name;
    std::function<void(int)> stage;
  };
  const Case cases[] = {
      {"before the first frame",
       [](int fd) {
         setenv("TERM", "xterm-256color", 1);
         ql::TerminalSession session(fd, fd);
         session.EnterRawInput();
         raise(SIGSEGV);
       }},
      {"taken back from a child program",
       [](int fd) {
         DrawnTerminal drawn(fd);
         drawn.session.HandOver();
         drawn.session.TakeBack();
         raise(SIGSEGV);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1;
    int slave = -1;
    ASSERT_TRUE(OpenScreenPty(&master, &slave));
    const std::string device = ptsname(master);
    const std::string found = SttySettings(device);
    EXPECT_EXIT(c.stage(slave), ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(SttySettings(device), found);
    VtScreen shown;
    shown.Feed(SentTo(master));
    EXPECT_TRUE(shown.autowrap());
    EXPECT_TRUE(shown.cursor_visible());
    close(slave);
    close(master);
  }
}

// Once the modes are left for a child program, a crash puts nothing back: the terminal is the
// child's, as it set it, and is sent nothing more.
TEST(CrashDeathTest, ACrashAfterTheModesWereLeftTouchesNothing) {
  int master = -1;
  int slave = -1;
  ASSERT_TRUE(OpenScreenPty(&master, &slave));
  EXPECT_EXIT(
      {
        DrawnTerminal drawn(slave);
        drawn.session.HandOver();
        // What a child program would do with the terminal it was given.
        termios settings{};
        tcgetattr(slave, &settings);
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
        tcsetattr(slave, TCSANOW, &settings);
        [[maybe_unused]] const ssize_t written = write(slave, "child|", 6);
        raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string sent = SentTo(master);
  const std::size_t child = sent.find("child|");
  ASSERT_NE(child, std::string::npos) << sent;
  EXPECT_EQ(sent.substr(child), "child|");
  termios settings{};
  ASSERT_EQ(tcgetattr(slave, &settings), 0);
  EXPECT_EQ(settings.c_lflag & (ECHO | ICANON), 0u);
  close(slave);
  close(master);
}

}  // namespace
}  // namespace qltest
