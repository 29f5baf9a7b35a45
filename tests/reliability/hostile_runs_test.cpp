// The real programs under the conditions that used to lose, tear or hang: a reader that goes
// away, a file size limit, a closed standard input or every standard descriptor closed, FIFOs and
// devices named as files, output that nobody reads, a child that ignores the signal passed on to
// it, paths that climb out of a drive, and someone else's symlink in place of the bulletin. Each
// ends as it should, within a second of a signal where one is sent; and two runs at once on one
// board lose no line of a menu.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "board.h"
#include "fault_board.h"
#include "oracles.h"
#include "pty_session.h"

namespace qltest {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono_literals::operator""ms;

// The board of the typical session, its answers in `answers`.
struct RealBoard {
  explicit RealBoard(const std::string& bulletin_path = "BULLETIN.BBS",
                     const std::string& limits_path = "DLIMITS.DAT") {
    WriteBytes(dir / "QUOTALIN.CFG",
               CrLfLines({limits_path, "Velmora BBS", "Joe Sysop", bulletin_path}));
    WriteBytes(dir / "DLIMITS.DAT", kSessionLimits);
    MakeDir(dir / "NODE1");
    WriteBytes(dir / "NODE1/BULLETIN.MNU", kOldMenu);
    WriteBytes(dir / "answers", "\n10\nn\n\n0\n\ny\n1\nC:\\NODE1\n10\nDaily Limits\n");
    // For the scripts that want a pipe with a reader or a writer of their own choosing.
    EXPECT_EQ(mkfifo((dir / "fifo-in").c_str(), 0600), 0);
    EXPECT_EQ(mkfifo((dir / "fifo-out").c_str(), 0600), 0);
  }
  TempDir dir;
  std::string Read(const std::string& name) const { return ReadBytes(dir / name); }
};

// Starts `script` under /bin/sh in the board's folder, with $1 the folder and $2 quotaline.
pid_t Start(const RealBoard& board, const std::string& script) {
  const pid_t pid = fork();
  if (pid == 0) {
    closefrom(3);
    if (chdir(board.dir.path().c_str()) != 0) _exit(126);
    setenv("QUOTALINE_DRIVE_C", board.dir.path().c_str(), 1);
    const std::string quotaline = BinPath("quotaline");
    execl("/bin/sh", "sh", "-c", script.c_str(), "sh", board.dir.path().c_str(), quotaline.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// The wait status of `pid`, or -1 when it has not ended within `timeout` (it is killed then).
int WaitFor(pid_t pid, std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  int status = 0;
  while (Clock::now() < deadline) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    usleep(5000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

// The first child of `pid`, or -1.
pid_t ChildOf(pid_t pid) {
  const std::string children =
      ReadBytes("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  return children.empty() ? -1 : static_cast<pid_t>(std::stol(children));
}

// Whether `pid`, made quotaline by the script's `exec`, is asleep in a call that waits: for an
// answer, for room to write, or for a child.
bool AsleepInAWait(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  char exe[4096];
  const ssize_t length = readlink((proc + "/exe").c_str(), exe, sizeof exe);
  if (length <= 0 || std::string(exe, static_cast<std::size_t>(length)) != BinPath("quotaline")) {
    return false;
  }
  const std::string stat = ReadBytes(proc + "/stat");
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S')
    return false;
  const std::string call = ReadBytes(proc + "/syscall");
  const long number = call.empty() || call[0] < '0' || call[0] > '9' ? -1 : std::stol(call);
  return number == SYS_read || number == SYS_write || number == SYS_poll || number == SYS_ppoll ||
         number == SYS_wait4;
}

std::string Describe(int status) {
  if (status == -1) return "still running";
  if (WIFSIGNALED(status)) return std::string("ended by ") + strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

int LoggedCode(const std::string& log) {
  int code = -1;
  return qlcheck::ErrorLogProblem(log, &code).empty() ? code : -1;
}

struct HostileRun {
  const char* name;
  std::function<void(RealBoard&)> arrange;
  std::string script;  // run with `exec`, so that a signal reaches quotaline itself
  int signal_number;   // sent once the run waits; 0 for none
  int exit_status;     // -1 where a signal must end it
  int ends_by;         // that signal
  std::function<void(const RealBoard&)> check;
  // What shows that the run waits where the signal is meant to come.
  std::function<bool(pid_t)> waiting = AsleepInAWait;
};

class HostileRunTest : public ::testing::TestWithParam<HostileRun> {};

TEST_P(HostileRunTest, EndsAsItShould) {
  const HostileRun& test = GetParam();
  RealBoard board;
  test.arrange(board);
  const pid_t pid = Start(board, test.script);
  if (test.signal_number != 0) {
    const Clock::time_point deadline = Clock::now() + 10000ms;
    while (!test.waiting(pid) && Clock::now() < deadline)
      usleep(1000);
    if (!test.waiting(pid)) {
      WaitFor(pid, 0ms);  // ends it
      FAIL() << "the run never came to wait where the signal is meant";
    }
    kill(pid, test.signal_number);
  }
  const Clock::time_point from = Clock::now();
  const int status = WaitFor(pid, test.signal_number != 0 ? 1000ms : 10000ms);
  ASSERT_NE(status, -1) << "the run did not end"
                        << (test.signal_number != 0 ? " within a second of the signal" : "");
  if (test.exit_status >= 0) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == test.exit_status) << Describe(status);
  } else {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == test.ends_by) << Describe(status);
  }
  EXPECT_LT(Clock::now() - from, std::chrono::seconds(10));
  for (const std::string& name : Names(board.dir.path()))
    EXPECT_FALSE(name.ends_with(".new")) << "a new version was left behind: " << name;
  test.check(board);
}

std::string WholeBulletin() {
  std::string golden = Golden("typical.bbs");
  golden.replace(golden.find("Mar/1996"), 8, ThisMonthStamp());
  return golden;
}

void NoArrangement(RealBoard&) {}

// The run was refused at the start: code 75 in ERROR.LOG, the bulletin never touched.
void RefusedWith75(const RealBoard& board) {
  EXPECT_EQ(LoggedCode(board.Read("error.log")), 75);
  EXPECT_FALSE(FileExists(board.dir / "BULLETIN.BBS"));
  EXPECT_EQ(board.Read("NODE1/BULLETIN.MNU"), kOldMenu);
}

const HostileRun kHostileRuns[] = {
    // The reader of the transcript goes away: the run ends as SIGPIPE would, with every file
    // written out, and no error. The run starts once the reader is gone (its mark made), so
    // that no write of it can go into the pipe while a reader still holds it.
    {"StdoutReaderGoesAway", NoArrangement,
     "{ until [ -e gone ]; do sleep 0.01; done; \"$2\" < answers; echo $? > status; } | "
     "{ exec 0<&-; : > gone; sleep 0.5; }; exit \"$(cat status)\"",
     0, 128 + SIGPIPE, 0,
     [](const RealBoard& board) {
       EXPECT_TRUE(SameBytes(WholeBulletin(), board.Read("BULLETIN.BBS")));
       EXPECT_EQ(board.Read("NODE1/BULLETIN.MNU"), kOldMenu + "Daily Limits, 10 \r\n");
       EXPECT_EQ(board.Read("error.log"), "");
     }},
    // A file size limit: the bulletin cannot grow, which is a full disk (61), not a death.
    {"FileSizeLimit",
     [](RealBoard& board) {
       std::string limits;
       std::string answers;
       for (int level = 1; level <= 60; ++level) {
         limits += std::to_string(level) + ",60,3,30,10,1024000\r\n";
         answers += "\n\n";
       }
       WriteBytes(board.dir / "DLIMITS.DAT", limits);
       WriteBytes(board.dir / "answers", answers + "\nn\n");
     },
     "ulimit -f 4 && exec \"$2\" < answers > run.log 2>&1", 0, 0, 0,
     [](const RealBoard& board) { EXPECT_EQ(LoggedCode(board.Read("error.log")), 61); }},
    // A closed standard input is the end of the input, not a wait on a descriptor of its own.
    {"StdinClosed", NoArrangement, "exec \"$2\" <&- > run.log 2> errors.log", 0, 1, 0,
     [](const RealBoard& board) {
       EXPECT_NE(board.Read("errors.log").find("the input ended"), std::string::npos);
     }},
    // Every standard descriptor closed: each is /dev/null, opened the way it is used, for the
    // run and for the board's SETUP.EXE it starts (QUOTALIN.CFG is missing), so that neither
    // takes a file of its own for one.
    {"EveryStandardDescriptorClosed",
     [](RealBoard& board) {
       unlink((board.dir / "QUOTALIN.CFG").c_str());
       WriteBytes(board.dir / "SETUP.EXE",
                  "#!/bin/sh\n"
                  "seen=\n"
                  "for fd in 0 1 2; do\n"
                  "  seen=\"$seen$(readlink /proc/$$/fd/$fd) $(sed -n 's/^flags://p' "
                  "/proc/$$/fdinfo/$fd)\n\"\n"
                  "done\n"
                  "printf '%s' \"$seen\" > descriptors\n");
       chmod((board.dir / "SETUP.EXE").c_str(), 0755);
     },
     "exec \"$2\" <&- >&- 2>&-", 0, 0, 0,
     [](const RealBoard& board) {
       const std::vector<std::string> seen = Lines(board.Read("descriptors"));
       ASSERT_EQ(seen.size(), 3u) << board.Read("descriptors");
       for (int fd = 0; fd <= 2; ++fd) {
         const std::string& line = seen[static_cast<std::size_t>(fd)];
         const std::size_t blank = line.find(' ');
         EXPECT_EQ(line.substr(0, blank), "/dev/null") << "descriptor " << fd;
         const long flags =
             blank == std::string::npos ? -1 : std::strtol(line.c_str() + blank, nullptr, 8);
         EXPECT_EQ(flags & O_ACCMODE, fd == 0 ? O_RDONLY : O_WRONLY) << "descriptor " << fd;
       }
       EXPECT_EQ(LoggedCode(board.Read("error.log")), 53) << "QUOTALIN.CFG is still missing";
     }},
    {"LimitsFileIsAFifo",
     [](RealBoard& board) {
       ASSERT_EQ(mkfifo((board.dir / "PIPE.DAT").c_str(), 0600), 0);
       WriteBytes(board.dir / "QUOTALIN.CFG",
                  CrLfLines({"PIPE.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
     },
     "exec \"$2\" < answers > run.log 2>&1", 0, 0, 0, RefusedWith75},
    {"BulletinIsAFifo",
     [](RealBoard& board) {
       ASSERT_EQ(mkfifo((board.dir / "PIPE.BBS").c_str(), 0600), 0);
       WriteBytes(board.dir / "QUOTALIN.CFG",
                  CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "PIPE.BBS"}));
     },
     "exec \"$2\" < answers > run.log 2>&1", 0, 0, 0, RefusedWith75},
    {"LimitsFileIsAnEndlessDevice",
     [](RealBoard& board) {
       WriteBytes(board.dir / "QUOTALIN.CFG",
                  CrLfLines({"D:\\DEV\\ZERO", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
     },
     "exec \"$2\" < answers > run.log 2>&1", 0, 0, 0, RefusedWith75},
    // Answers that never come, from a pipe: a termination signal ends the wait at once, and the
    // new bulletin, begun before the first question, is dropped.
    {"SigtermWhileAnAnswerIsAwaited", NoArrangement,
     "sleep 5 > fifo-in & exec \"$2\" < fifo-in > run.log 2>&1", SIGTERM, -1, SIGTERM,
     [](const RealBoard& board) { EXPECT_FALSE(FileExists(board.dir / "BULLETIN.BBS")); }},
    // Output that nobody reads: the write waits, and a termination signal ends it.
    {"SigtermWhileTheOutputIsBlocked",
     [](RealBoard& board) {
       std::string limits;
       std::string answers;
       for (int level = 1; level <= 3000; ++level) {
         limits += std::to_string(level) + ",60,3,30,10,1024000\r\n";
         answers += "\n\n";
       }
       WriteBytes(board.dir / "DLIMITS.DAT", limits);
       WriteBytes(board.dir / "answers", answers + "\nn\n");
     },
     "sleep 5 < fifo-out & exec \"$2\" < answers > fifo-out", SIGTERM, -1, SIGTERM,
     [](const RealBoard& board) { EXPECT_FALSE(FileExists(board.dir / "BULLETIN.BBS")); }},
    // A setup program that ignores the signal passed on to it is made to end: quotaline does
    // not wait for it for ever.
    {"SigtermWhileAStubbornSetupRuns",
     [](RealBoard& board) {
       unlink((board.dir / "QUOTALIN.CFG").c_str());
       WriteBytes(board.dir / "SETUP.EXE", "#!/bin/sh\ntrap '' TERM INT HUP\nsleep 30\n");
       chmod((board.dir / "SETUP.EXE").c_str(), 0755);
     },
     "exec \"$2\" < answers > run.log 2>&1", SIGTERM, -1, SIGTERM,
     [](const RealBoard& board) { EXPECT_FALSE(FileExists(board.dir / "QUOTALIN.CFG")); },
     // The setup's sleep runs, so its trap is set.
     [](pid_t pid) { return AsleepInAWait(pid) && ChildOf(pid) > 0 && ChildOf(ChildOf(pid)) > 0; }},
    // A path that climbs above drive C stays inside the folder that stands for it.
    {"DotDotStopsAtTheDrive",
     [](RealBoard& board) {
       WriteBytes(board.dir / "QUOTALIN.CFG",
                  CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "C:\\..\\..\\X.BBS"}));
     },
     "exec \"$2\" < answers > run.log 2>&1", 0, 0, 0,
     [](const RealBoard& board) {
       EXPECT_TRUE(SameBytes(WholeBulletin(), board.Read("X.BBS")));
       EXPECT_FALSE(FileExists(board.dir.path() + "/../X.BBS"));
     }},
};

INSTANTIATE_TEST_SUITE_P(Hostile, HostileRunTest, ::testing::ValuesIn(kHostileRuns),
                         [](const ::testing::TestParamInfo<HostileRun>& param) {
                           return std::string(param.param.name);
                         });

// Someone else's symlink in place of the bulletin, in a folder that is not theirs: the classic
// attack on a job run as root in a folder that others can write. The run fails with 75 and the
// file the link points to is untouched.
TEST(HostileRun, SomeoneElsesSymlinkInPlaceOfTheBulletin) {
  if (geteuid() != 0) GTEST_SKIP() << "links of other users can only be made as root";
  RealBoard board;
  WriteBytes(board.dir / "precious", "not a bulletin\n");
  ASSERT_EQ(symlink((board.dir / "precious").c_str(), (board.dir / "BULLETIN.BBS").c_str()), 0);
  ASSERT_EQ(lchown((board.dir / "BULLETIN.BBS").c_str(), 54321, 54321), 0);
  const int status = WaitFor(Start(board, "exec \"$2\" < answers > run.log 2>&1"), 10000ms);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Describe(status);
  EXPECT_EQ(LoggedCode(board.Read("error.log")), 75);
  EXPECT_EQ(board.Read("precious"), "not a bulletin\n");
}

// Two runs at once over one board whose menu ends in ^Z, again and again: every menu line is
// whole and none is lost, and the bulletin is the whole output of one run.
TEST(HostileRun, TwoRunsAtOnceLoseNoMenuLine) {
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    RealBoard board;
    WriteBytes(board.dir / "NODE1/BULLETIN.MNU", kOldMenu + "\x1a");
    // The answers come slowly, so that the two dialogs overlap; the fees tell the runs apart.
    const std::string slow =
        "exec \"$2\" > /dev/null 2>&1 < \"$1/fifo-$3\" & pid=$!; "
        "(for a in '' $4 n '' 0 '' y 1 'C:\\NODE1' 10 \"Run $3\"; do printf '%s\\n' \"$a\"; "
        "sleep 0.01; done) > \"$1/fifo-$3\"; wait $pid";
    ASSERT_EQ(mkfifo((board.dir / "fifo-a").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((board.dir / "fifo-b").c_str(), 0600), 0);
    const pid_t first = Start(board, "set -- \"$1\" \"$2\" a 10; " + slow);
    const pid_t second = Start(board, "set -- \"$1\" \"$2\" b 20; " + slow);
    ASSERT_NE(WaitFor(first, 10000ms), -1);
    ASSERT_NE(WaitFor(second, 10000ms), -1);
    const std::string menu = board.Read("NODE1/BULLETIN.MNU");
    EXPECT_TRUE(menu == kOldMenu + "Run a, 10 \r\nRun b, 10 \r\n" ||
                menu == kOldMenu + "Run b, 10 \r\nRun a, 10 \r\n")
        << menu;
    const std::string bulletin = board.Read("BULLETIN.BBS");
    EXPECT_EQ(qlcheck::BulletinProblem(bulletin), "");
    EXPECT_EQ(qlcheck::BulletinRows(bulletin), 2) << "one run's two rows, not both runs'";
    EXPECT_TRUE((bulletin.find("@X1C     10") != std::string::npos) !=
                (bulletin.find("@X1C     20") != std::string::npos))
        << "the rows of one run";
  }
}

}  // namespace
}  // namespace qltest
