// Whole runs of the main program on the model: the start-up command, the configuration and
// daily-limits files, and every failure reaching the error trap with its code.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "board.h"
#include "frame.h"

namespace qltest {
namespace {

// Accept 10 with fee 10, decline 20, accept 30 with fee 0, no comment; then the menu offer.
const std::string kUpToTheOffer = "\r10\rn\r\r0\r\r";
// Declines the menu offer, so a run with these keys ends without a menu. With the default limits
// they give the bulletin kept as typical.bbs.
const std::string kTypicalKeys = kUpToTheOffer + "n\r";

TEST(StartUp, WithAConfigurationNothingIsStartedAndTheScreenIsCleared) {
  Board board(kTypicalKeys);
  // Puts text on the screen before the run. It has nine characters, the width checked on row 25
  // below.
  board.model.screen.WriteLine("left over");
  board.Run();
  EXPECT_TRUE(board.model.starter.started.empty());
  ASSERT_FALSE(board.model.display.answers.empty());
  EXPECT_EQ(Cells(board.model.display.answers[0], 1, 1, 2), "\xDB\xDB");
  EXPECT_EQ(Cells(board.model.display.answers[0], 25, 1, 9), std::string(9, ' '));
}

// Setup is only recorded by the model and not executed; on_start does its work by writing the
// configuration. The run must then read the new file and give the same bulletin as one that had it
// from the start.
TEST(StartUp, WithoutAConfigurationSetupRunsAndTheRunGoesOnWithItsFile) {
  Board board(kTypicalKeys);
  ASSERT_EQ(unlink(board.model.File("QUOTALIN.CFG").c_str()), 0);
  WriteBytes(board.model.File("SETUP"), "#!/bin/sh\n");
  // The file is made executable, as a real setup program would be. Without any SETUP the same
  // start ends in error 53, the ConfigurationMissing case.
  chmod(board.model.File("SETUP").c_str(), 0755);
  // Called during board.Run(), while the board captured by reference is still alive.
  board.model.starter.on_start = [&] {
    WriteBytes(board.model.File("QUOTALIN.CFG"), BoardConfiguration());
  };
  board.Run();
  // An assertion that stops the test, as the next line reads the first element.
  ASSERT_EQ(board.model.starter.started.size(), 1u);
  EXPECT_EQ(board.model.starter.started[0], board.model.File("SETUP"));
  EXPECT_TRUE(SameBytes(Golden("typical.bbs"), board.Bulletin()));
}

TEST(StartUp, ConfigurationFoundWhateverTheCaseOfItsName) {
  Board board(kTypicalKeys);
  // Renames the file instead of writing a second one, so only the mixed-case name is there to be
  // found.
  ASSERT_EQ(
      rename(board.model.File("QUOTALIN.CFG").c_str(), board.model.File("QuotaLin.Cfg").c_str()),
      0);
  board.Run();
  EXPECT_TRUE(board.model.starter.started.empty());
  EXPECT_TRUE(SameBytes(Golden("typical.bbs"), board.Bulletin()));
}

TEST(Configuration, ValuesAreTakenAsTheyStand) {
  // Blanks, commas and quotes stay; a fifth line and a ^Z after the fourth change nothing.
  Board board(
      kTypicalKeys, kTypicalLimits,
      CrLfLines({"DLIMITS.DAT", " A, \"B\" ", "Joe", "BULLETIN.BBS", "ignored"}) + "\x1a junk");
  board.Run();
  // The name has eight characters with its outer blanks, and 44 more fill its field of 52.
  // Trimmed, or cut at the comma, it would not match.
  EXPECT_NE(board.Bulletin().find("@X1E A, \"B\" " + std::string(44, ' ') + "@X1F"),
            std::string::npos);
  const ql::Screen& screen = board.model.display.answers[0];
  // L = 3 + 8 + 10 = 21: column 30.
  EXPECT_EQ(Cells(screen, 21, 30, 50), "Joe SysOp of  A, \"B\" ");
}

// A missing line end is no error as long as the fourth line has begun; with only two lines the run
// ends in error 62, as ConfigurationShort shows.
TEST(Configuration, LastLineWithoutItsLineEndStillCounts) {
  Board board(kTypicalKeys, kTypicalLimits,
              "DLIMITS.DAT\r\nVelmora BBS\r\nJoe Sysop\r\nBULLETIN.BBS");
  board.Run();
  EXPECT_TRUE(SameBytes(Golden("typical.bbs"), board.Bulletin()));
}

TEST(DailyLimits, EmptyFileGivesHeaderAndFooterOnly) {
  // A ^Z ends the file wherever it stands, so the record behind it in the third case is not read.
  // The three cases are told apart in a failure by their length.
  for (const std::string limits : {"", "\x1a", "\x1a\r\n10,1,2,3,4,5\r\n"}) {
    Board board("\rn\r", limits);
    board.Run();
    EXPECT_TRUE(SameBytes(Golden("all_declined.bbs"), board.Bulletin())) << limits.size();
    EXPECT_EQ(board.model.display.answers.size(), 2u) << "the comment and the offer only";
  }
}

// The first record is 0, 00, 0, 1,000, -0, 0. The 7 left on that line is the next record's level,
// and the four commas of the second line give its five empty items. The keys accept both levels
// with empty fees, give no comment and decline the menus.
TEST(DailyLimits, RecordsAcrossLinesAndTheNoLimitRule) {
  // Seven values on a line: the seventh begins the next record. A quoted 1,000 is one item;
  // 0 with blanks around it is "0"; 00 and the level 0 stay.
  Board board("\r\r\r\r\rn\r", "0,00, 0 ,\"1,000\",-0,0,7\r\n,,,,\r\n");
  board.Run();
  const std::string bulletin = board.Bulletin();
  // Only an item that is exactly 0 once its blanks are gone reads No Limit: 00 and -0 are kept as
  // text, and so is the level 0.
  EXPECT_NE(bulletin.find("@X1F  0         00        No Limit  1,000       -0         No Limit "),
            std::string::npos);
  // Empty items stay blank; they are not taken for 0 and do not become No Limit.
  EXPECT_NE(bulletin.find("@X1F  7                                                             "),
            std::string::npos);
  EXPECT_TRUE(BoxLinesAre75Wide(bulletin));
}

// --- failures, each produced for real, through the whole run ---

struct Failure {
  const char* name;
  // Called once the board and the old bulletin are in place and before the run, so it may remove
  // or replace what they set up.
  std::function<void(Board&)> arrange;  // makes the condition
  std::string keys;
  int code;
  bool after_the_footer;  // the new bulletin was complete, and took the old one's place
};

// Writes the configuration anew with its four lines. Only the two paths differ between failures,
// so an error can be traced to the path.
void SetConfiguration(Board& board, const std::string& limits, const std::string& bulletin) {
  WriteBytes(board.model.File("QUOTALIN.CFG"),
             CrLfLines({limits, "Velmora BBS", "Joe Sysop", bulletin}));
}

class FailureTest : public ::testing::TestWithParam<Failure> {};

// Each failure runs twice on a board of its own, with and without an old bulletin, since the run
// must neither damage the one nor leave a partial other.
TEST_P(FailureTest, EndsInTheTrapWithItsCode) {
  const Failure& failure = GetParam();
  // A failure before the footer leaves the old bulletin byte for byte, or none where there was
  // none; one after it (the menus) keeps the new, complete bulletin.
  for (const std::string old : {"old bulletin\r\n", ""}) {
    SCOPED_TRACE(old.empty() ? "no bulletin before" : "an old bulletin");
    Board board(failure.keys);
    if (!old.empty()) WriteBytes(board.model.File("BULLETIN.BBS"), old);
    // An ASSERT inside arrange leaves only that function and the run still follows, so one setup
    // fault can show up as several failures here.
    failure.arrange(board);
    board.Run();
    EXPECT_EQ(board.LoggedCode(), failure.code);
    const std::string log = board.ErrorLog();
    // The log has 33 lines whatever the code and however far the run came.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 33);
    if (failure.after_the_footer) {
      // The keys of these cases start with kUpToTheOffer, so the finished bulletin is the typical
      // one.
      EXPECT_TRUE(SameBytes(Golden("typical.bbs"), board.Bulletin()));
    } else if (old.empty()) {
      EXPECT_FALSE(FileExists(board.model.File("BULLETIN.BBS")));
    } else {
      // Where the configuration names another bulletin, this still shows that BULLETIN.BBS was not
      // touched.
      EXPECT_EQ(board.Bulletin(), old);
    }
    // The trap ended on the exit screen.
    ASSERT_FALSE(board.model.display.still.empty());
    EXPECT_EQ(Cells(board.model.display.still.back(), 22, 1, 15), "Quotaline v2.02");
  }
}

// The codes follow the condition: 53 for a missing file, 76 for a missing folder, 75 for a folder,
// device or FIFO in a file's place, 52 for an empty path, 62 for a file that ends too soon, 5 for
// a text too long for its place and 9 for a node count out of range. The last field is true just
// for the menu cases, which fail once the bulletin is complete.
INSTANTIATE_TEST_SUITE_P(
    Conditions, FailureTest,
    ::testing::Values(
        Failure{"ConfigurationMissing",
                [](Board& b) { unlink(b.model.File("QUOTALIN.CFG").c_str()); }, "", 53, false},
        Failure{"ConfigurationShort",
                [](Board& b) { WriteBytes(b.model.File("QUOTALIN.CFG"), "A\r\nB\r\n"); }, "", 62,
                false},
        Failure{"ConfigurationWithLfLineEnds",
                [](Board& b) {
                  // LF alone does not end a line, so the four names do not count as four lines and
                  // the file ends too soon.
                  WriteBytes(b.model.File("QUOTALIN.CFG"), "DLIMITS.DAT\nB\nC\nBULLETIN.BBS\n");
                },
                "", 62, false},
        Failure{"ConfigurationEmpty",
                [](Board& b) { WriteBytes(b.model.File("QUOTALIN.CFG"), ""); }, "", 62, false},
        Failure{"LimitsMissing", [](Board& b) { unlink(b.model.File("DLIMITS.DAT").c_str()); }, "",
                53, false},
        Failure{"LimitsFolderMissing",
                [](Board& b) { SetConfiguration(b, "C:\\NOPE\\DLIMITS.DAT", "BULLETIN.BBS"); }, "",
                76, false},
        Failure{"LimitsPathEmpty", [](Board& b) { SetConfiguration(b, "", "BULLETIN.BBS"); }, "",
                52, false},
        Failure{"LimitsPathIsAFolder",
                [](Board& b) {
                  MakeDir(b.model.File("LIMITS"));
                  SetConfiguration(b, "LIMITS", "BULLETIN.BBS");
                },
                "", 75, false},
        Failure{"LimitsRecordBroken",
                [](Board& b) {
                  // The first record is whole, and the keys answer its two questions. The second
                  // has two of its six items, and the file ends inside it.
                  WriteBytes(b.model.File("DLIMITS.DAT"), "10,60,3,30,10,1024000\r\n20,90\r\n");
                },
                "\r10\r", 62, false},
        Failure{"LimitsEndWithAnEmptyLine",
                [](Board& b) {
                  // The empty line after the last record counts as the first, empty item of
                  // another one, whose remaining five are not there.
                  WriteBytes(b.model.File("DLIMITS.DAT"), "10,60,3,30,10,1024000\r\n\r\n");
                },
                "\r10\r", 62, false},
        Failure{"BulletinPathEmpty", [](Board& b) { SetConfiguration(b, "DLIMITS.DAT", ""); }, "",
                52, false},
        Failure{"BulletinFolderMissing",
                [](Board& b) { SetConfiguration(b, "DLIMITS.DAT", "C:\\NOPE\\BULLETIN.BBS"); }, "",
                76, false},
        Failure{"BulletinPathIsAFolder",
                [](Board& b) {
                  MakeDir(b.model.File("OUT"));
                  SetConfiguration(b, "DLIMITS.DAT", "OUT");
                },
                "", 75, false},
        // A device or a FIFO is no bulletin, nor a daily-limits file: refused, without a wait.
        Failure{"BulletinIsADevice",
                [](Board& b) {
                  // /dev/full can be opened but refuses what is written to it. The error expected
                  // is 75, before a key is needed.
                  ASSERT_EQ(symlink("/dev/full", b.model.File("FULL.BBS").c_str()), 0);
                  SetConfiguration(b, "DLIMITS.DAT", "FULL.BBS");
                },
                "", 75, false},
        Failure{"BulletinIsAFifo",
                [](Board& b) {
                  // Opening a FIFO normally waits for the other end, and here nobody opens it, so
                  // a plain open would hang the test instead of failing it.
                  ASSERT_EQ(mkfifo(b.model.File("PIPE.BBS").c_str(), 0600), 0);
                  SetConfiguration(b, "DLIMITS.DAT", "PIPE.BBS");
                },
                "", 75, false},
        Failure{"LimitsAreAFifo",
                [](Board& b) {
                  ASSERT_EQ(mkfifo(b.model.File("PIPE.DAT").c_str(), 0600), 0);
                  SetConfiguration(b, "PIPE.DAT", "BULLETIN.BBS");
                },
                "", 75, false},
        Failure{"LimitsAreADevice",
                [](Board& b) { SetConfiguration(b, "D:\\DEV\\ZERO", "BULLETIN.BBS"); }, "", 75,
                false},
        Failure{"FeeTooLong", [](Board&) {}, "\r$100.00\r", 5, false},
        Failure{"LevelTooLongForItsAnswer",
                [](Board& b) {
                  // The answer to 44 digits would stand in column 37 + 44 = 81, beyond the row, so
                  // the run ends before the first answer.
                  WriteBytes(b.model.File("DLIMITS.DAT"), std::string(44, '1') + ",1,2,3,4,5\r\n");
                },
                "", 5, false},
        Failure{"CommentTooLong", [](Board&) {}, "\r10\rn\r\r0\r" + std::string(70, 'c') + "\r", 5,
                false},
        Failure{"NodeCountNegative", [](Board&) {}, kUpToTheOffer + "y\r-1\r", 9, true},
        Failure{"NodeCountTooLarge", [](Board&) {}, kUpToTheOffer + "y\r16384\r", 9, true},
        Failure{"MenuFolderMissing", [](Board&) {}, kUpToTheOffer + "y\r1\rC:\\NOPE\r10\r\r", 76,
                true},
        Failure{"MenuIsADevice",
                [](Board& b) {
                  MakeDir(b.model.File("NODE1"));
                  // Only the menu file is a device; its folder is real, so the error is 75 and not
                  // the 76 of MenuFolderMissing.
                  ASSERT_EQ(symlink("/dev/full", b.model.File("NODE1/BULLETIN.MNU").c_str()), 0);
                },
                kUpToTheOffer + "y\r1\rC:\\NODE1\r10\r\r", 75, true}),
    [](const auto& test) { return std::string(test.param.name); });

// The limits fail before any review, so nothing may have been done to the bulletin of the last run
// by then.
TEST(ErrorTrap, MissingLimitsLeaveAnExistingBulletinAsItWas) {
  Board board("");
  unlink(board.model.File("DLIMITS.DAT").c_str());
  WriteBytes(board.model.File("BULLETIN.BBS"), "yesterday's bulletin\r\n");
  board.Run();
  EXPECT_EQ(board.LoggedCode(), 53);
  EXPECT_EQ(board.Bulletin(), "yesterday's bulletin\r\n");
}

}  // namespace
}  // namespace qltest
