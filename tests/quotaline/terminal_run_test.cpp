// The real quotaline binary in a pseudo-terminal: the typical session typed by hand, ending with
// the bulletin on disk and the terminal as it was found.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

#include "board.h"
#include "pty_session.h"

namespace qltest {
namespace {

TEST(TerminalRun, TypicalSessionTypedByHand) {
  TempDir board;
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  MakeDir(board / "node1");
  PtySession session(
      {BinPath("quotaline"), {}, board.path(), {"QUOTALINE_DRIVE_C=" + board.path()}});

  for (const auto& [question, answer] : TypicalDialog()) {
    ASSERT_TRUE(session.WaitForText(question)) << "waiting for \"" << question << "\"\n"
                                               << session.screen().Text();
    session.Type(answer + "\r");
  }
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::string golden = Golden("typical.bbs");
  golden.replace(golden.find("Mar/1996"), 8, ThisMonthStamp());
  EXPECT_TRUE(SameBytes(golden, ReadBytes(board / "BULLETIN.BBS")));
  EXPECT_EQ(ReadBytes(board / "node1/BULLETIN.MNU"), "Daily Limits, 10 \r\n");

  // The exit screen stays; the terminal is handed back with autowrap, cursor and settings restored.
  const VtScreen& screen = session.screen();
  EXPECT_EQ(screen.Row(22).substr(0, 15), "Quotaline v2.02");
  EXPECT_EQ(screen.Row(1), std::string(80, ' '));
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_TRUE(screen.autowrap());
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 1);
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

TEST(TerminalRun, FailureEndsWithStatusZeroAndTheTerminalRestored) {
  TempDir board;
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());  // no DLIMITS.DAT
  PtySession session({BinPath("quotaline"), {}, board.path(), {}});
  ASSERT_TRUE(session.WaitForText("Error #  53")) << session.screen().Text();
  session.Type(" ");  // ends the 3-second pause
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(ReadBytes(board / "error.log").find("error # [ 53 ]"), std::string::npos);
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

}  // namespace
}  // namespace qltest
