// Twenty runs of the real quotaline at once on one board, each with answers of its own (its own
// fee, its own description for node 1's menu), round after round: every run ends with status 0,
// the bulletin is one run's whole output, byte for byte what that run alone writes, and every
// run's menu line is there once and whole. Then one run is held for two seconds at its first
// flock, between making its new version and locking it, while the nineteen others run and clear
// what killed runs left; and one is held in the middle of writing over a file in place: nothing
// is lost either. All of it both where the new versions are unnamed files and where they are
// named and locked, as where the kernel cannot name an unnamed file later.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fault_board.h"
#include "pty_session.h"
#include "real_runs.h"

namespace qltest {
namespace {

constexpr int kRuns = 20;
constexpr int kRounds = 10;

std::string RunName(int run) {
  return std::string("Run ") + (run < 9 ? "0" : "") + std::to_string(run + 1);
}

// The typical session with run `run`'s own fee for level 10 and its own menu description. The
// first run declines level 30 as well, so that its bulletin is a row shorter than any other:
// another run's cut to its length would show.
std::string AnswersOf(int run) {
  std::vector<std::string> answers = {"", std::to_string(run + 1), "n", "", "0"};
  if (run == 0) answers = {"", "1", "n", "n"};
  for (const char* rest : {"", "y", "1", "C:\\NODE1", "10"})
    answers.push_back(rest);
  answers.push_back(RunName(run));
  std::string text;
  for (const std::string& answer : answers)
    text += answer + "\n";
  return text;
}

// How the runs make their new versions: as unnamed files, or named and locked (see NamedWay).
enum class Way { kUnnamed, kNamed };

struct CrowdBoard {
  explicit CrowdBoard(Way runs_way = Way::kUnnamed) : way(runs_way) {
    WriteBytes(dir / "QUOTALIN.CFG",
               CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
    WriteBytes(dir / "DLIMITS.DAT", kSessionLimits);
    MakeDir(dir / "NODE1");
    WriteBytes(dir / "NODE1/BULLETIN.MNU", kOldMenu);
    WriteBytes(dir / "BULLETIN.BBS", kOldBulletin);
    for (int run = 0; run < kRuns; ++run)
      WriteBytes(side / ("answers-" + std::to_string(run)), AnswersOf(run));
    if (way == Way::kNamed) program = GiveToNobody(dir.path(), side.path(), program);
  }
  // Run `run`, started at `gate`, under `tracer` (a command line to which the run's is added).
  RunOptions OptionsOf(int run, const StartGate* gate = nullptr,
                       const std::vector<std::string>& tracer = {}) const {
    RunOptions options;
    if (way == Way::kNamed) {
      options.argv = NamedWay(program, tracer);
    } else {
      options.argv = tracer;
      options.argv.push_back(program);
    }
    options.cwd = dir.path();
    options.env = {"QUOTALINE_DRIVE_C=" + dir.path()};
    if (!tracer.empty()) {
      options.env.push_back(NoLeakCheckUnderPtrace());
    }
    options.answers_file = side / ("answers-" + std::to_string(run));
    options.errors_file = side / ("errors-" + std::to_string(run));
    options.gate = gate;
    return options;
  }
  std::string Errors(int run) const { return ReadBytes(side / ("errors-" + std::to_string(run))); }

  Way way;
  TempDir dir;
  TempDir side;  // answers and standard error, out of the board's folder
  std::string program = BinPath("quotaline");
};

struct AloneOutput {
  std::string bulletin;
  std::string menu_line;
  std::string answers;  // QUOTALIN.ANS
};

// What each run writes when it runs alone on the board.
const std::vector<AloneOutput>& AloneOutputs() {
  static const std::vector<AloneOutput> outputs = [] {
    std::vector<AloneOutput> alone;
    for (int run = 0; run < kRuns; ++run) {
      CrowdBoard board;
      RealRun real(board.OptionsOf(run));
      const int status = real.Wait();
      EXPECT_TRUE(ExitedWith(status, 0)) << RunName(run) << " alone: " << DescribeStatus(status);
      const std::string menu = ReadBytes(board.dir / "NODE1/BULLETIN.MNU");
      EXPECT_TRUE(menu.starts_with(kOldMenu)) << menu;
      alone.push_back({ReadBytes(board.dir / "BULLETIN.BBS"), menu.substr(kOldMenu.size()),
                       ReadBytes(board.dir / "QUOTALIN.ANS")});
      EXPECT_EQ(alone.back().menu_line, RunName(run) + ", 10 \r\n");
    }
    return alone;
  }();
  return outputs;
}

// The menu's lines after the old ones, each with its CR LF; a fragment stays a piece of its own.
std::vector<std::string> AddedLines(const std::string& menu) {
  std::vector<std::string> lines;
  if (!menu.starts_with(kOldMenu)) return {"the old lines are gone: " + menu};
  for (std::size_t at = kOldMenu.size(); at < menu.size();) {
    const std::size_t end = menu.find("\r\n", at);
    const std::size_t next = end == std::string::npos ? menu.size() : end + 2;
    lines.push_back(menu.substr(at, next - at));
    at = next;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

void CheckNothingLost(const CrowdBoard& board, const std::vector<int>& statuses) {
  const std::vector<AloneOutput>& alone = AloneOutputs();
  for (int run = 0; run < kRuns; ++run) {
    EXPECT_TRUE(ExitedWith(statuses[static_cast<std::size_t>(run)], 0))
        << RunName(run) << ": " << DescribeStatus(statuses[static_cast<std::size_t>(run)]) << "; "
        << board.Errors(run);
    EXPECT_EQ(board.Errors(run), "") << RunName(run);
  }
  const std::string bulletin = ReadBytes(board.dir / "BULLETIN.BBS");
  const auto whose = std::find_if(alone.begin(), alone.end(), [&](const AloneOutput& output) {
    return output.bulletin == bulletin;
  });
  EXPECT_NE(whose, alone.end()) << "the bulletin is no run's whole output:\n" << bulletin;
  const std::string answers = ReadBytes(board.dir / "QUOTALIN.ANS");
  EXPECT_TRUE(std::any_of(alone.begin(), alone.end(),
                          [&](const AloneOutput& output) { return output.answers == answers; }))
      << "QUOTALIN.ANS is no run's whole answers:\n"
      << answers;
  std::vector<std::string> expected;
  for (const AloneOutput& output : alone)
    expected.push_back(output.menu_line);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(AddedLines(ReadBytes(board.dir / "NODE1/BULLETIN.MNU")), expected)
      << "each run's line once, whole";
  EXPECT_EQ(Names(board.dir.path()),
            (std::vector<std::string>{"BULLETIN.BBS", "DLIMITS.DAT", "NODE1", "QUOTALIN.ANS",
                                      "QUOTALIN.CFG"}))
      << "no ERROR.LOG, no new version left";
  EXPECT_EQ(Names(board.dir / "NODE1"), std::vector<std::string>{"BULLETIN.MNU"});
}

// Starts runs `first` to the last at one gate and waits for each; `after_each` is called as
// each has ended, in order.
std::vector<int> RunTogether(const CrowdBoard& board, int first,
                             const std::function<void(int)>& after_each = {}) {
  StartGate gate;
  std::vector<std::unique_ptr<RealRun>> runs;
  for (int run = first; run < kRuns; ++run)
    runs.push_back(std::make_unique<RealRun>(board.OptionsOf(run, &gate)));
  gate.Open();
  std::vector<int> statuses;
  for (int run = first; run < kRuns; ++run) {
    statuses.push_back(runs[static_cast<std::size_t>(run - first)]->Wait(std::chrono::seconds(60)));
    if (after_each) after_each(run);
  }
  return statuses;
}

void PrintTo(Way way, std::ostream* out) {
  *out << (way == Way::kNamed ? "named new versions" : "unnamed new versions");
}

class CrowdedRunsTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    if (GetParam() == Way::kNamed) {
      const std::string why = NoNamedWay();
      if (!why.empty()) GTEST_SKIP() << why;
    }
    ASSERT_EQ(AloneOutputs().size(), static_cast<std::size_t>(kRuns));
  }
};

TEST_P(CrowdedRunsTest, TwentyAtOnceTenRoundsOverLoseNothing) {
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    CrowdBoard board(GetParam());
    CheckNothingLost(board, RunTogether(board, 0));
  }
}

// strace can run a program here and delay a call of it (ptrace is allowed, and this strace
// knows fault injection).
bool StraceCanDelay() {
  return Shell(
             "exec strace -f -o /dev/null -e inject=flock:delay_enter=1:when=1 true "
             ">/dev/null 2>&1",
             {}) == 0;
}

// strace, holding the run for two seconds at its first call of `call` (strace's delays are in
// microseconds), and writing the calls that open, lock and cut files to `trace`.
std::vector<std::string> HeldAtItsFirst(const std::string& call, const std::string& trace) {
  return {"strace", "-f",
          "-o",     trace,
          "-e",     "trace=openat,flock,ftruncate",
          "-e",     "inject=" + call + ":delay_enter=2000000:when=1"};
}

// strace writes a call's start to the trace as its delay begins.
bool WaitForTheHold(const std::string& trace, const std::string& call) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ReadBytes(trace).find(call) == std::string::npos) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    poll(nullptr, 0, 5);
  }
  return true;
}

// The new versions of the bulletin the trace shows made by name.
int NamedVersionsMade(const std::string& trace) {
  int made = 0;
  for (const std::string& line : Lines(trace)) {
    if (line.find("openat(") != std::string::npos &&
        line.find(".BULLETIN.BBS.") != std::string::npos &&
        line.find("O_CREAT|O_EXCL") != std::string::npos) {
      ++made;
    }
  }
  return made;
}

TEST_P(CrowdedRunsTest, ARunHeldBetweenMakingAndLockingItsNewVersionLosesNothing) {
  if (!StraceCanDelay()) {
    GTEST_SKIP() << "strace is missing here, or ptrace is not allowed, or it cannot delay a call";
  }
  CrowdBoard board(GetParam());
  // Run 1 under strace: its first flock, the lock of the new bulletin it has just made, waits
  // two seconds.
  const std::string trace = board.side / "trace";
  RealRun held(board.OptionsOf(0, nullptr, HeldAtItsFirst("flock", trace)));
  ASSERT_TRUE(WaitForTheHold(trace, "flock(")) << "run 1 never reached its flock:\n"
                                               << ReadBytes(trace);
  const std::string at_hold = ReadBytes(trace);
  const std::size_t hold = at_hold.find("flock(");
  // The call before it made the new version, the way the case means: the hold is between
  // making and locking.
  const std::size_t made = at_hold.rfind("openat(", hold);
  ASSERT_NE(made, std::string::npos) << at_hold;
  const std::string making = at_hold.substr(made, at_hold.find('\n', made) - made);
  EXPECT_NE(making.find(GetParam() == Way::kNamed ? "O_CREAT|O_EXCL" : "O_TMPFILE"),
            std::string::npos)
      << "held at a flock that does not follow the making of a new version: " << making;

  int ended_during_hold = 0;
  std::vector<int> statuses = {0};
  const std::vector<int> others = RunTogether(board, 1, [&](int) {
    if (ReadBytes(trace).find("(DELAYED)") == std::string::npos) ++ended_during_hold;
  });
  statuses.insert(statuses.end(), others.begin(), others.end());
  statuses[0] = held.Wait(std::chrono::seconds(60));
  EXPECT_GT(ended_during_hold, 0)
      << "none of the nineteen ended while run 1 was held: the race was not forced";
  EXPECT_NE(ReadBytes(trace).find("(DELAYED)"), std::string::npos) << ReadBytes(trace);
  if (GetParam() == Way::kNamed) {
    // Unlocked while it was held, its first version was taken for a leftover and removed by
    // another run; it saw that once it held the lock, and made another.
    EXPECT_GE(NamedVersionsMade(ReadBytes(trace)), 2) << ReadBytes(trace);
  }
  CheckNothingLost(board, statuses);
}

// The lines of /proc/locks for runs that wait for a lock on the file `inode`.
bool SomeoneWaitsForTheLockOf(ino_t inode) {
  for (const std::string& line : Lines(ReadBytes("/proc/locks"))) {
    if (line.find("->") != std::string::npos &&
        line.find(":" + std::to_string(inode) + " ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// A bulletin with a second name is written over in place. One run is held for two seconds in
// the middle of that, its content written and not yet cut to its length, while the nineteen
// others come to write theirs: they wait for it, and the file ends as one run's whole output,
// under both names, still the same file.
TEST_P(CrowdedRunsTest, RunsWritingOverOneFileInPlaceTakeTurns) {
  if (!StraceCanDelay()) {
    GTEST_SKIP() << "strace is missing here, or ptrace is not allowed, or it cannot delay a call";
  }
  CrowdBoard board(GetParam());
  const std::string second = board.side / "second name";
  ASSERT_EQ(link((board.dir / "BULLETIN.BBS").c_str(), second.c_str()), 0);
  struct stat before {};
  ASSERT_EQ(stat(second.c_str(), &before), 0);
  const std::string trace = board.side / "trace";
  RealRun held(board.OptionsOf(0, nullptr, HeldAtItsFirst("ftruncate", trace)));
  ASSERT_TRUE(WaitForTheHold(trace, "ftruncate(")) << ReadBytes(trace);

  StartGate gate;
  std::vector<std::unique_ptr<RealRun>> others;
  for (int run = 1; run < kRuns; ++run)
    others.push_back(std::make_unique<RealRun>(board.OptionsOf(run, &gate)));
  gate.Open();
  bool waited = false;
  while (!waited && ReadBytes(trace).find("(DELAYED)") == std::string::npos) {
    waited = SomeoneWaitsForTheLockOf(before.st_ino);
    if (!waited) poll(nullptr, 0, 5);
  }
  std::vector<int> statuses = {0};
  for (const auto& other : others)
    statuses.push_back(other->Wait(std::chrono::seconds(60)));
  statuses[0] = held.Wait(std::chrono::seconds(60));
  EXPECT_TRUE(waited) << "no run waited for the held one while it was writing over the file";
  CheckNothingLost(board, statuses);
  struct stat after {};
  ASSERT_EQ(stat((board.dir / "BULLETIN.BBS").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "written over in place";
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(ReadBytes(second), ReadBytes(board.dir / "BULLETIN.BBS"));
}

INSTANTIATE_TEST_SUITE_P(Ways, CrowdedRunsTest, ::testing::Values(Way::kUnnamed, Way::kNamed),
                         [](const ::testing::TestParamInfo<Way>& param) {
                           return param.param == Way::kNamed ? "NamedNewVersions"
                                                             : "UnnamedNewVersions";
                         });

}  // namespace
}  // namespace qltest
