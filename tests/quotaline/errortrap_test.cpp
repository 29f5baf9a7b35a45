// The error trap: the blinking error screen, ERROR.LOG byte for byte, and the way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include "board.h"
#include "error.h"
#include "errortrap.h"

namespace qltest {
namespace {

TEST(ErrorLog, GoldenForACodeInTheTableAndOneOutsideIt) {
  for (const auto& [code, golden] :
       {std::pair{53, "error53.log"}, std::pair{255, "error255.log"}}) {
    ModelPlatform model("", "12-24-1996", "09:05:07");
    ql::ErrorTrap(model.platform, code);
    EXPECT_TRUE(SameBytes(Golden(golden), ReadBytes(model.File("error.log")))) << code;
  }
}

TEST(ErrorLog, DateAndTimeAreReadAfterThePause) {
  // The clock is asked when the log is written; a fixed clock cannot tell the moments apart,
  // so count the questions instead: one for the date, one for the time, after the pause.
  struct CountingClock : ql::Clock {
    std::string Date() const override { return ++calls, "12-24-1996"; }
    std::string Time() const override { return ++calls, "09:05:07"; }
    mutable int calls = 0;
  } clock;
  ModelPlatform model;
  ql::Platform platform{model.platform.console, model.files, clock, model.commands};
  ql::ErrorTrap(platform, 5);
  EXPECT_EQ(clock.calls, 2);
  EXPECT_EQ(model.keyboard.pauses(), 1);
  EXPECT_NE(ReadBytes(model.File("error.log")).find("error # [ 5 ]"), std::string::npos);
}

TEST(ErrorScreen, BlinkingCodeAndNoteAtTheirPlaces) {
  ModelPlatform model("x");  // a key waiting: it ends the pause and stays unread
  // The trap strikes in the middle of the dialog, with the work area full.
  model.screen.SetColour(15, 1);
  for (int row = 4; row <= 20; ++row) {
    model.screen.Locate(row, 5);
    model.screen.Write(std::string(73, 'q'));
  }
  ql::ErrorTrap(model.platform, 53);
  ASSERT_GE(model.display.still.size(), 2u);
  const ql::Screen& screen = model.display.still[model.display.still.size() - 2];
  EXPECT_EQ(Cells(screen, 10, 36, 47), "Error #  53 ");
  EXPECT_EQ(Cells(screen, 11, 25, 58), "Please read ERROR.LOG for details!");
  // Nothing of the dialog is left: the work area holds the two lines alone, on black.
  for (int row = 4; row <= 20; ++row) {
    std::string text(73, ' ');
    if (row == 10) text.replace(36 - 5, 12, "Error #  53 ");
    if (row == 11) text.replace(25 - 5, 34, "Please read ERROR.LOG for details!");
    EXPECT_EQ(Cells(screen, row, 5, 77), text) << "row " << row;
    int not_on_black = 0;
    for (int col = 5; col <= 77; ++col)
      not_on_black += screen.At(row, col).bg != 0 ? 1 : 0;
    EXPECT_EQ(not_on_black, 0) << "row " << row;
  }
  for (int col : {36, 47}) {
    EXPECT_EQ(screen.At(10, col).fg, 28);
    EXPECT_EQ(screen.At(10, col).bg, 0);
  }
  EXPECT_EQ(screen.At(11, 58).fg, 28);
  EXPECT_EQ(screen.Bells(), 1u);
  EXPECT_EQ(model.keyboard.paused_milliseconds(), 3000);
  EXPECT_EQ(model.keyboard.Remaining(), 1u) << "the key that ended the pause was not taken";
  // And then the exit screen.
  EXPECT_EQ(Cells(model.display.still.back(), 10, 36, 47), std::string(12, ' '));
}

TEST(ErrorScreen, CodeFiveReadsWithItsSignPosition) {
  ModelPlatform model;
  ql::ErrorTrap(model.platform, 5);
  const ql::Screen& screen = model.display.still[model.display.still.size() - 2];
  EXPECT_EQ(Cells(screen, 10, 36, 46), "Error #  5 ");
}

TEST(ErrorLog, TwoFailingRunsLeaveOnlyTheSecondLog) {
  Board board("");
  unlink(board.model.File("DLIMITS.DAT").c_str());
  board.Run();
  EXPECT_EQ(board.LoggedCode(), 53);
  WriteBytes(board.model.File("QUOTALIN.CFG"), "short\r\n");
  board.Run();
  const std::string log = board.ErrorLog();
  EXPECT_EQ(board.LoggedCode(), 62);
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 33);
  EXPECT_EQ(log.find("[ 53 ]"), std::string::npos);
}

TEST(ErrorLog, ARunWithoutFailureLeavesAnOldLogAlone) {
  Board board("\r10\rn\r\r0\r\rn\r");
  WriteBytes(board.model.File("ERROR.LOG"), "an old failure\r\n");
  board.Run();
  EXPECT_EQ(ReadBytes(board.model.File("ERROR.LOG")), "an old failure\r\n");
  EXPECT_FALSE(FileExists(board.model.File("error.log")));
}

TEST(ErrorLog, AnOldLogOfAnotherCaseIsReplaced) {
  ModelPlatform model;
  WriteBytes(model.File("ERROR.LOG"), "an old failure\r\n");
  ql::ErrorTrap(model.platform, 61);
  EXPECT_NE(ReadBytes(model.File("ERROR.LOG")).find("error # [ 61 ]"), std::string::npos);
}

TEST(ErrorTrap, ALogThatCannotBeWrittenStillEndsOnTheExitScreen) {
  ModelPlatform model;
  MakeDir(model.File("error.log"));  // a folder where the log should go: error 75 inside the trap
  const std::optional<ql::RunError> failure = ql::ErrorTrap(model.platform, 53);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(ql::Diagnosis(*failure),
            "error 75 (Path/File access error) opening ERROR.LOG error.log as " +
                model.File("error.log") + ": it is a folder");
  ASSERT_FALSE(model.display.still.empty());
  EXPECT_EQ(Cells(model.display.still.back(), 22, 1, 15), "Quotaline v2.02");
}

TEST(ErrorTrap, StrikesBeforeTheFrameOnThePlainScreen) {
  Board board("");
  unlink(board.model.File("DLIMITS.DAT").c_str());
  board.Run();
  const ql::Screen& screen = board.model.display.still[board.model.display.still.size() - 2];
  EXPECT_EQ(Cells(screen, 10, 36, 47), "Error #  53 ");
  EXPECT_EQ(Cells(screen, 1, 1, 80), std::string(80, ' ')) << "no frame was drawn";
  EXPECT_EQ(screen.RegionBottom(), 24);
}

}  // namespace
}  // namespace qltest
