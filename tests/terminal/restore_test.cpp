// Every way out of the real programs in a pseudo-terminal leaves the terminal as it was found;
// Ctrl-C and every other signal whose default ends a process (SIGTERM, SIGHUP, SIGUSR1 ...) end
// the run at once, with the files written so far kept and the signal in the exit status; Ctrl-Z
// gives the terminal back while stopped and redraws after.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>

#include "board.h"
#include "pty_session.h"
#include "screen_match.h"
#include "terminal_checks.h"

namespace qltest {
namespace {

using std::chrono_literals::operator""ms;

enum class Start {
  kQuotaline,               // on the typical board
  kQuotalineStartingSetup,  // on a board without QUOTALIN.CFG
  kSetup,                   // setup itself, on a board without QUOTALIN.CFG
  kSetupOverADirectory,     // setup where QUOTALIN.CFG is a directory: the failure report
};

enum class End {
  kTyped,            // the dialog's last keys end the run
  kAnyKeyUntilExit,  // a key for the failure report, which drops keys typed too early
  kCtrlC,
  kSignal,  // the case's signal, sent to the program started
  kHangUp,  // the terminal itself goes away, as when its window is closed
};

struct WayOutCase {
  std::string name;
  Start start;
  std::vector<std::pair<std::string, std::string>> dialog;
  End end;
  int signal_number;  // the signal that must end the run; 0 for exit status 0
  // Where setup was cut short: it leaves no QUOTALIN.CFG, so that quotaline starts it again.
  bool no_configuration = false;
};

const std::vector<std::pair<std::string, std::string>> kAcceptTheFirstLevel = {
    {"Insert Security Level 10 ? (Y/n)", "\r"},
    {"Cost For Security Level 10:", "10\r"},
    {"Insert Security Level 20 ? (Y/n)", ""},
};

std::vector<std::pair<std::string, std::string>> Then(
    std::vector<std::pair<std::string, std::string>> dialog,
    const std::vector<std::pair<std::string, std::string>>& more) {
  dialog.insert(dialog.end(), more.begin(), more.end());
  return dialog;
}

const std::vector<std::pair<std::string, std::string>> kIntoSetup = {
    {" FULL PATH TO DLIMITS.DAT: ", "dlimits.dat\r"},
    {" Name Of YOUR BBS: ", "The Att"},
    {"The Att", ""},
};

// Every signal whose default action ends a process, but those of a crash (crash_test.cpp) and the
// two that a run ignores (SIGPIPE, SIGXFSZ).
struct FatalSignal {
  const char* name;
  int number;
};
const FatalSignal kFatalSignals[] = {
    {"Sigint", SIGINT},   {"Sigterm", SIGTERM},     {"Sighup", SIGHUP},   {"Sigquit", SIGQUIT},
    {"Sigusr1", SIGUSR1}, {"Sigusr2", SIGUSR2},     {"Sigalrm", SIGALRM}, {"Sigvtalrm", SIGVTALRM},
    {"Sigprof", SIGPROF}, {"Sigxcpu", SIGXCPU},     {"Sigsys", SIGSYS},   {"Sigtrap", SIGTRAP},
    {"Sigpwr", SIGPWR},   {"Sigstkflt", SIGSTKFLT}, {"Sigio", SIGIO},
};

const WayOutCase kNamedWaysOut[] = {
    {"NormalEnd", Start::kQuotaline,
     Then(kAcceptTheFirstLevel, {{"Insert Security Level 20 ? (Y/n)", "n\r"},
                                 {"Insert Security Level 30 ? (Y/n)", "\r"},
                                 {"Cost For Security Level 30:", "0\r"},
                                 {"Comment To Appear At Bottom Of Bulletin:", "\r"},
                                 {"Update BULLETIN.MNU..? (N/y)", "\r"}}),
     End::kTyped, 0},
    {"QuitAtALevel", Start::kQuotaline,
     Then(kAcceptTheFirstLevel, {{"Insert Security Level 20 ? (Y/n)", "/q\r"}}), End::kTyped, 0},
    {"ErrorTrap",
     Start::kQuotaline,
     {{"Insert Security Level 10 ? (Y/n)", "\r"},
      {"Cost For Security Level 10:", "1234567\r"},
      {"Error #  5", " "}},
     End::kTyped,
     0},
    {"SetupFailureReport",
     Start::kSetupOverADirectory,
     {{"Hit any key to return to system", ""}},
     End::kAnyKeyUntilExit,
     0},
    {"CtrlC", Start::kQuotaline, kAcceptTheFirstLevel, End::kCtrlC, SIGINT},
    {"Sigterm", Start::kQuotaline, kAcceptTheFirstLevel, End::kSignal, SIGTERM},
    {"Sighup", Start::kQuotaline, kAcceptTheFirstLevel, End::kSignal, SIGHUP},
    // Ctrl-C reaches setup and quotaline alike; SIGTERM to quotaline is passed on to setup.
    {"CtrlCInSetupStartedByQuotaline", Start::kQuotalineStartingSetup, kIntoSetup, End::kCtrlC,
     SIGINT, true},
    {"SigtermWhileSetupRuns", Start::kQuotalineStartingSetup, kIntoSetup, End::kSignal, SIGTERM,
     true},
    {"SighupWhileSetupRuns", Start::kQuotalineStartingSetup, kIntoSetup, End::kSignal, SIGHUP,
     true},
    // A hangup is a SIGHUP, however the program learns of it first.
    {"TerminalHangsUp", Start::kQuotaline, kAcceptTheFirstLevel, End::kHangUp, SIGHUP},
    {"TerminalHangsUpWhileSetupRuns", Start::kQuotalineStartingSetup, kIntoSetup, End::kHangUp,
     SIGHUP, true},
};

// The named ways out, and every fatal signal at a question of quotaline, of setup, and of setup
// started by quotaline (sent to quotaline, which passes it on), where no named way sends it.
std::vector<WayOutCase> WaysOut() {
  std::vector<WayOutCase> ways(std::begin(kNamedWaysOut), std::end(kNamedWaysOut));
  const auto named = [&](const std::string& name) {
    return std::any_of(std::begin(kNamedWaysOut), std::end(kNamedWaysOut),
                       [&](const WayOutCase& way) { return way.name == name; });
  };
  for (const FatalSignal& fatal : kFatalSignals) {
    const std::string name = fatal.name;
    if (!named(name)) {
      ways.push_back({name, Start::kQuotaline, kAcceptTheFirstLevel, End::kSignal, fatal.number});
    }
    ways.push_back({name + "ToSetup", Start::kSetup, kIntoSetup, End::kSignal, fatal.number, true});
    if (!named(name + "WhileSetupRuns")) {
      ways.push_back({name + "WhileSetupRuns", Start::kQuotalineStartingSetup, kIntoSetup,
                      End::kSignal, fatal.number, true});
    }
  }
  return ways;
}

// A signal whose default dumps core would leave a core file among the board's files.
struct NoCoreDumps {
  NoCoreDumps() {
    getrlimit(RLIMIT_CORE, &found);
    rlimit none = found;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &none);
  }
  ~NoCoreDumps() { setrlimit(RLIMIT_CORE, &found); }
  rlimit found{};
};

class WayOutTest : public ::testing::TestWithParam<WayOutCase> {};

void PrintTo(const WayOutCase& test, std::ostream* out) {
  *out << test.name;
}

TEST_P(WayOutTest, LeavesTheTerminalAsFoundAndTheFilesWritten) {
  const WayOutCase& test = GetParam();
  const NoCoreDumps no_core_dumps;
  TempDir board;
  std::string program = "quotaline";
  if (test.start == Start::kSetup) program = "quotaline-setup";
  if (test.start == Start::kSetupOverADirectory) {
    program = "quotaline-setup";
    MakeDir(board / "QUOTALIN.CFG");
  } else {
    WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
    if (test.start == Start::kQuotaline) WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  }
  PtySession session({BinPath(program), {}, board.path(), {}});
  std::string keys;
  for (const auto& [question, answer] : test.dialog) {
    ASSERT_TRUE(session.WaitForText(question)) << "waiting for \"" << question << "\"\n"
                                               << session.screen().Text();
    session.Type(answer);
    keys += answer;
  }
  int status = -1;
  switch (test.end) {
    case End::kTyped:
      break;
    case End::kAnyKeyUntilExit:
      for (int tries = 0; tries < 100 && status == -1; ++tries) {
        session.Type("x");
        status = session.WaitExit(100ms);
      }
      break;
    case End::kCtrlC:
      session.Type("\x03");
      break;
    case End::kSignal:
      session.Signal(test.signal_number);
      break;
    case End::kHangUp:
      session.HangUp();
      break;
  }
  if (status == -1) status = session.WaitExit();
  if (test.signal_number != 0) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), test.signal_number);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  if (test.end != End::kHangUp) {
    EXPECT_TRUE(
        LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));
  }

  if (test.start == Start::kQuotaline) {
    // The bulletin holds what the same keys write on the model: the header and the rows
    // accepted before the run ended.
    EXPECT_TRUE(SameBytes(BulletinOnModel(keys), ReadBytes(board / "BULLETIN.BBS")));
  }
  if (test.no_configuration) {
    EXPECT_FALSE(FileExists(board / "QUOTALIN.CFG"));
    EXPECT_EQ(Names(board.path()), std::vector<std::string>{"DLIMITS.DAT"}) << "nothing left over";
  }
}

std::string CaseName(const ::testing::TestParamInfo<WayOutCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Restore, WayOutTest, ::testing::ValuesIn(WaysOut()), CaseName);

// A fresh emulator fed only with what the program sent from `from` on: a redraw must stand on
// its own, whatever the terminal showed before.
VtScreen ShownSince(const PtySession& session, std::size_t from) {
  VtScreen screen;
  screen.Feed(std::string_view(session.output()).substr(from));
  return screen;
}

TEST(StopAndContinue, CtrlZGivesTheTerminalBackAndTheScreenIsRedrawnAfter) {
  TempDir board;
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  PtySession session({BinPath("quotaline"), {}, board.path(), {}});
  ASSERT_TRUE(session.WaitForText("Insert Security Level 10 ? (Y/n)")) << session.screen().Text();

  session.Type("\x1a");
  ASSERT_TRUE(WaitStopped(session.pid()));
  session.WaitFor([](const VtScreen& screen) { return screen.autowrap(); }, 1000ms);
  EXPECT_TRUE(LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));

  const std::size_t mark = session.output().size();
  kill(session.pid(), SIGCONT);
  const ql::Screen model =
      QuotalineOnModel("", BoardConfiguration(), kTypicalLimits).answers.front();
  const MatchOptions options{ql::Charset::kUtf8, true};
  session.WaitFor([&](const VtScreen&) {
    const VtScreen redrawn = ShownSince(session, mark);
    return Differences(redrawn, model, options).empty() && redrawn.cursor_visible();
  });
  const VtScreen redrawn = ShownSince(session, mark);
  EXPECT_TRUE(ShowsModel(redrawn, model, options));
  EXPECT_TRUE(CursorAsModel(redrawn.cursor_row(), redrawn.cursor_col(), redrawn.cursor_visible(),
                            model, true));

  // The dialog goes on where it stopped.
  session.Type("/q\r");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));
}

// However setup is stopped while quotaline waits for it, both stop, quotaline only once setup
// has given the terminal back, as a shell expects of a job; both go on when the job is continued.
void CheckSetupStartedByQuotalineStopsTheWholeJob(
    const std::function<void(PtySession&, pid_t)>& stop, bool whole_job_continued = true) {
  TempDir board;
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  PtySession session({BinPath("quotaline"), {}, board.path(), {}});
  ASSERT_TRUE(session.WaitForText(" FULL PATH TO DLIMITS.DAT: ")) << session.screen().Text();
  session.Type("dlimits.dat\r");
  ASSERT_TRUE(session.WaitForText(" Name Of YOUR BBS: ")) << session.screen().Text();
  const pid_t setup = ChildOf(session.pid());
  ASSERT_GT(setup, 0);
  // Whatever fails below, the job is continued before the session ends, so nothing stays stopped.
  const struct ContinueJob {
    pid_t group;
    ~ContinueJob() { kill(-group, SIGCONT); }
  } continue_job{session.pid()};

  stop(session, setup);
  ASSERT_TRUE(WaitStopped(session.pid())) << "quotaline went on waiting for a stopped setup";
  EXPECT_EQ(ProcessState(setup), 'T') << "quotaline stopped before setup";
  session.WaitFor([](const VtScreen& screen) { return screen.autowrap(); }, 1000ms);
  EXPECT_TRUE(LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));

  const std::size_t mark = session.output().size();
  // As a shell continues a job, its whole process group; or quotaline alone, which continues
  // setup in turn.
  kill(whole_job_continued ? -session.pid() : session.pid(), SIGCONT);
  const ql::Screen model = SetupOnModel("dlimits.dat\r").answers.back();
  session.WaitFor(
      [&](const VtScreen&) { return Differences(ShownSince(session, mark), model).empty(); });
  EXPECT_TRUE(ShowsModel(ShownSince(session, mark), model));

  // The blank after the last answer ends setup's closing pause; quotaline's answer drops it.
  session.Type("The Attic\r\r\r ");
  ASSERT_TRUE(session.WaitForText("Insert Security Level 10 ? (Y/n)")) << session.screen().Text();
  session.Type("/q\r");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(board / "QUOTALIN.CFG"),
            "DLIMITS.DAT\r\nThe Attic\r\nJoe SysOp\r\nBULLETIN.BBS\r\n");
  EXPECT_TRUE(LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));
}

// Ctrl-Z reaches both programs; whichever takes it first, quotaline stops after setup.
TEST(StopAndContinue, CtrlZInSetupStartedByQuotalineStopsTheWholeJob) {
  CheckSetupStartedByQuotalineStopsTheWholeJob(
      [](PtySession& session, pid_t) { session.Type("\x1a"); });
}

TEST(StopAndContinue, QuotalineContinuedAloneContinuesSetup) {
  CheckSetupStartedByQuotalineStopsTheWholeJob(
      [](PtySession& session, pid_t) { session.Type("\x1a"); }, false);
}

// A stop that reaches setup alone stops quotaline all the same: the job's stop follows setup's,
// not a signal quotaline must have caught at the right moment.
TEST(StopAndContinue, SetupStoppedAloneStopsQuotalineToo) {
  CheckSetupStartedByQuotalineStopsTheWholeJob(
      [](PtySession&, pid_t setup) { kill(setup, SIGTSTP); });
}

}  // namespace
}  // namespace qltest
