// What a killed run left beside a file ("." NAME "." 8 hex digits ".new", where the file system
// made it named, or a kill came between naming and renaming) is removed by a later run of the
// real quotaline, when that run replaces the file or, for a killed setup's QUOTALIN.CFG, when it
// reads the configuration; but only a leftover whose lock can be taken: one that a run is
// writing stays, as does any name that is not a new version of the file. A symlink with such a
// name is not followed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "board.h"
#include "fault_board.h"
#include "oracles.h"
#include "pty_session.h"
#include "real_runs.h"

namespace qltest {
namespace {

const std::string kLeftoverBytes = "@CLS@ a new version cut short by a kill";

enum class Kind { kLeftFile, kFileBeingWritten, kSymlink };

struct Leftover {
  const char* name;
  std::string file_name;
  Kind kind;
  bool failing_run;  // the run fails (no DLIMITS.DAT), so that it replaces ERROR.LOG
  bool removed;
};

const Leftover kLeftovers[] = {
    {"KilledRunsBulletin", ".BULLETIN.BBS.0123abcd.new", Kind::kLeftFile, false, true},
    {"KilledSetupsConfiguration", ".QUOTALIN.CFG.89abcdef.new", Kind::kLeftFile, false, true},
    {"KilledRunsErrorLog", ".error.log.00ff00ff.new", Kind::kLeftFile, true, true},
    // Another run is writing these: it holds the lock.
    {"BulletinBeingWritten", ".BULLETIN.BBS.0123abcd.new", Kind::kFileBeingWritten, false, false},
    {"ConfigurationBeingWritten", ".QUOTALIN.CFG.0123abcd.new", Kind::kFileBeingWritten, false,
     false},
    // Names that no run gives its new version.
    {"SevenDigits", ".BULLETIN.BBS.0123abc.new", Kind::kLeftFile, false, false},
    {"NotHex", ".BULLETIN.BBS.0123abcg.new", Kind::kLeftFile, false, false},
    {"NoLeadingDot", "BULLETIN.BBS.0123abcd.new", Kind::kLeftFile, false, false},
    {"AnotherFilesLeftover", ".BULLETIN.BAK.0123abcd.new", Kind::kLeftFile, false, false},
    {"ErrorLogOfARunThatDidNotFail", ".error.log.00ff00ff.new", Kind::kLeftFile, false, false},
    // The file it points to is no new version of anything; it stays as it is.
    {"Symlink", ".BULLETIN.BBS.0123abcd.new", Kind::kSymlink, false, false},
};

void PrintTo(const Leftover& leftover, std::ostream* out) {
  *out << leftover.file_name;
}

class LeftoverTest : public ::testing::TestWithParam<Leftover> {};

TEST_P(LeftoverTest, IsRemovedOnlyWhenNoRunHoldsIt) {
  const Leftover& leftover = GetParam();
  TempDir board;
  TempDir side;
  WriteBytes(board / "QUOTALIN.CFG",
             CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
  if (!leftover.failing_run) WriteBytes(board / "DLIMITS.DAT", kSessionLimits);
  const std::string path = board / leftover.file_name;
  int held = -1;
  if (leftover.kind == Kind::kSymlink) {
    WriteBytes(side / "victim", kLeftoverBytes);
    ASSERT_EQ(symlink((side / "victim").c_str(), path.c_str()), 0);
  } else {
    WriteBytes(path, kLeftoverBytes);
  }
  if (leftover.kind == Kind::kFileBeingWritten) {
    held = open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
  }
  std::vector<std::string> names = Names(board.path());

  WriteBytes(side / "answers", "\n10\nn\n\n0\n\n\n");
  RunOptions options;
  options.argv = {BinPath("quotaline")};
  options.cwd = board.path();
  options.answers_file = side / "answers";
  options.errors_file = side / "errors";
  RealRun run(options);
  const int status = run.Wait();
  if (held >= 0) close(held);
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status);

  if (leftover.failing_run) {
    int code = -1;
    EXPECT_EQ(qlcheck::ErrorLogProblem(ReadBytes(board / "error.log"), &code), "");
    EXPECT_EQ(code, 53);
    names.push_back("error.log");
  } else {
    EXPECT_TRUE(SameBytes(ThisMonthsTypicalBulletin(), ReadBytes(board / "BULLETIN.BBS")));
    EXPECT_EQ(ReadBytes(side / "errors"), "");
    names.push_back("BULLETIN.BBS");
    names.push_back("QUOTALIN.ANS");
  }
  if (leftover.removed) {
    names.erase(std::find(names.begin(), names.end(), leftover.file_name));
  } else {
    EXPECT_EQ(ReadBytes(path), kLeftoverBytes) << "left as it was";
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Names(board.path()), names);
  if (leftover.kind == Kind::kSymlink) {
    EXPECT_EQ(ReadBytes(side / "victim"), kLeftoverBytes);
    EXPECT_EQ(Names(side.path()), (std::vector<std::string>{"answers", "errors", "victim"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Leftovers, LeftoverTest, ::testing::ValuesIn(kLeftovers),
                         [](const ::testing::TestParamInfo<Leftover>& param) {
                           return std::string(param.param.name);
                         });

// Where the folder may not be written, the new version is made in TMPDIR; where it is named
// there too, a run killed meanwhile leaves it there. The next run over that file removes it, as
// it would beside the file.
TEST(Leftover, AKilledRunsVersionInTmpdirIsRemovedByTheNextRun) {
  if (!NoNamedWay().empty()) GTEST_SKIP() << NoNamedWay();
  TempDir base;
  ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
  const std::string board = base / "board";  // root's, and the bulletin in it nobody's
  const std::string scratch = base / "scratch";
  MakeDir(board);
  MakeDir(scratch);
  MakeDir(base / "bin");
  ASSERT_EQ(chmod(board.c_str(), 0755), 0);
  WriteBytes(board + "/QUOTALIN.CFG",
             CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
  WriteBytes(board + "/DLIMITS.DAT", kSessionLimits);
  WriteBytes(board + "/BULLETIN.BBS", kOldBulletin);
  ASSERT_EQ(chown((board + "/BULLETIN.BBS").c_str(), kNobody, kNobody), 0);
  const std::string program = GiveToNobody(scratch, base / "bin", BinPath("quotaline"));
  RunOptions options;
  options.argv = NamedWay(program);
  options.cwd = board;
  options.env = {"TMPDIR=" + scratch};
  {
    RealRun killed(options);
    ASSERT_NE(killed.WaitForText("Insert Security Level 10 ? (Y/n)"), std::string::npos)
        << killed.transcript();
    killed.Signal(SIGKILL);
    ASSERT_TRUE(EndedBySignal(killed.Wait(), SIGKILL));
  }
  const std::vector<std::string> left = Names(scratch);
  ASSERT_EQ(left.size(), 1u) << "the killed run's new version, named in TMPDIR";
  ASSERT_TRUE(left[0].starts_with(".BULLETIN.BBS.") && left[0].ends_with(".new")) << left[0];

  WriteBytes(base / "answers", "\n10\nn\n\n0\n\n\n");
  options.answers_file = base / "answers";
  options.errors_file = base / "errors";
  RealRun next(options);
  const int status = next.Wait();
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << ReadBytes(base / "errors");
  EXPECT_TRUE(SameBytes(ThisMonthsTypicalBulletin(), ReadBytes(board + "/BULLETIN.BBS")));
  EXPECT_EQ(Names(scratch), std::vector<std::string>{})
      << "what the killed run left in TMPDIR is still there";
}

}  // namespace
}  // namespace qltest
