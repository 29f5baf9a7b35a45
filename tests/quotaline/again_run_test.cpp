// quotaline --again through the real program, as cron runs it (no environment but what faketime
// adds for the date, a session of its own with no terminal, no input): a dialog in one month,
// the host's limits changed, then the bulletin made again in the next month is, byte for byte,
// what a dialog with the same answers makes then.
#include <gtest/gtest.h>

#include <string>

#include "pty_session.h"
#include "test_support.h"

namespace qltest {
namespace {

const std::string kLimits =
    "10,60,3,30,10,1024000\r\n"
    "20,90,4,45,25,2048000\r\n"
    "30,0,0,0,0,0\r\n";
// A level's limits changed, and a level added.
const std::string kChangedLimits =
    "10,90,3,30,10,1024000\r\n"
    "20,90,4,45,25,2048000\r\n"
    "25,120,5,45,30,4096000\r\n"
    "30,0,0,0,0,0\r\n";

struct CronBoard {
  CronBoard() {
    WriteBytes(dir / "QUOTALIN.CFG",
               CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
    WriteBytes(dir / "DLIMITS.DAT", kLimits);
    MakeDir(dir / "NODE1");
    WriteBytes(dir / "NODE1/BULLETIN.MNU", "Old Bulletin, 5 \r\n");
  }
  // A dialog run on `date`, its answers one per line.
  int Dialog(const std::string& date, const std::string& answers) {
    WriteBytes(dir / "answers", answers);
    return Shell(
        "cd \"$1\" && QUOTALINE_DRIVE_C=\"$1\" exec faketime \"$3\" \"$2\" < answers > run.log 2> "
        "err",
        {dir.path(), BinPath("quotaline"), date});
  }
  // quotaline --again on `date`, as cron starts it.
  int Again(const std::string& date) {
    return Shell(
        "cd \"$1\" && exec env -i \"$(command -v faketime)\" \"$3\" setsid \"$2\" --again "
        "< /dev/null > out 2> err",
        {dir.path(), BinPath("quotaline"), date});
  }
  std::string Read(const std::string& name) const { return ReadBytes(dir / name); }
  TempDir dir;
};

bool HaveFaketime() {
  return Shell("command -v faketime > /dev/null", {}) == 0;
}

TEST(AgainRun, NextMonthItIsWhatTheDialogWouldWriteThen) {
  if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed (tools/deps.sh faketime)";
  CronBoard board;
  // Accept 10 for 10, decline 20, accept 30 for nothing, a comment; the menu of node 1.
  ASSERT_EQ(board.Dialog("2026-03-15 10:00:00",
                         "\n10\nn\n\n0\nCall us\ny\n1\nC:\\NODE1\n10\nDaily Limits\n"),
            0)
      << board.Read("err");
  const std::string menu = board.Read("NODE1/BULLETIN.MNU");
  ASSERT_EQ(menu, "Old Bulletin, 5 \r\nDaily Limits, 10 \r\n");
  WriteBytes(board.dir / "DLIMITS.DAT", kChangedLimits);

  EXPECT_EQ(board.Again("2026-04-01 00:05:00"), 0);
  EXPECT_EQ(board.Read("out"), "") << "nothing on standard output";
  EXPECT_EQ(board.Read("err"),
            "quotaline: security level 25 of DLIMITS.DAT is not in QUOTALIN.ANS, so it was left "
            "out of the bulletin; answer it in a run of quotaline\n");
  EXPECT_EQ(board.Read("NODE1/BULLETIN.MNU"), menu) << "the menus are not touched";
  EXPECT_FALSE(FileExists(board.dir / "error.log"));
  const std::string again = board.Read("BULLETIN.BBS");
  EXPECT_NE(again.find("Valid as of: Apr/2026"), std::string::npos);

  // The same answers by hand in April on a board of its own, the new level declined.
  CronBoard by_hand;
  WriteBytes(by_hand.dir / "DLIMITS.DAT", kChangedLimits);
  ASSERT_EQ(by_hand.Dialog("2026-04-30 23:00:00", "\n10\nn\nn\n\n0\nCall us\nn\n"), 0);
  EXPECT_TRUE(SameBytes(by_hand.Read("BULLETIN.BBS"), again));
  EXPECT_EQ(Names(board.dir.path()),
            (std::vector<std::string>{"BULLETIN.BBS", "DLIMITS.DAT", "NODE1", "QUOTALIN.ANS",
                                      "QUOTALIN.CFG", "answers", "err", "out", "run.log"}));
}

TEST(AgainRun, AnswersThatCannotBeTakenSayWhyAndChangeNothing) {
  if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed (tools/deps.sh faketime)";
  CronBoard board;
  WriteBytes(board.dir / "BULLETIN.BBS", "old bulletin\r\n");
  EXPECT_EQ(board.Again("2026-04-01 00:05:00"), 1);
  EXPECT_EQ(board.Read("err"),
            "quotaline: QUOTALIN.ANS cannot be read: error 53 (File not found) opening the "
            "answers file QUOTALIN.ANS as ./QUOTALIN.ANS: No such file or directory; nothing was "
            "changed\n");
  // The fee's CP437 letter, 0x9B, is a C1 control byte as it stands: the line shows its glyph.
  WriteBytes(board.dir / "QUOTALIN.ANS",
             std::string("Accept \"10\" fee \"") + '\x9b' + "100/mo\"\r\nComment \"\"\r\n");
  EXPECT_EQ(board.Again("2026-04-01 00:05:00"), 1);
  EXPECT_EQ(
      board.Read("err"),
      "quotaline: QUOTALIN.ANS, line 1: a fee is at most 6 characters; \"\u00a2100/mo\" has 7; "
      "nothing was changed\n");
  EXPECT_EQ(board.Read("BULLETIN.BBS"), "old bulletin\r\n");
  EXPECT_FALSE(FileExists(board.dir / "error.log"));
}

// A failure while the bulletin is written is logged as a dialog run's is, with its line and a
// status that cron can see.
TEST(AgainRun, AFailureIsLoggedWithItsLine) {
  if (!HaveFaketime()) GTEST_SKIP() << "faketime is not installed (tools/deps.sh faketime)";
  CronBoard board;
  ASSERT_EQ(board.Dialog("2026-03-15 10:00:00", "\n10\nn\n\n0\n\nn\n"), 0);
  WriteBytes(board.dir / "QUOTALIN.CFG",
             CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "C:\\NOPE\\BULLETIN.BBS"}));
  EXPECT_EQ(board.Again("2026-04-01 00:05:00"), 1);
  EXPECT_EQ(board.Read("err"),
            "quotaline: error 76 (Path not found) opening the bulletin C:\\NOPE\\BULLETIN.BBS as "
            "/NOPE/BULLETIN.BBS: No such file or directory\n");
  const std::string log = board.Read("error.log");
  EXPECT_EQ(log.substr(0, 17), "On 04-01-2026 at ");
  EXPECT_NE(log.find("error # [ 76 ] was experienced."), std::string::npos);
}

}  // namespace
}  // namespace qltest
