// The real programs in a pseudo-terminal: quotaline starting setup for a missing QUOTALIN.CFG and
// going on with it, setup alone, its failure report, and the ways out that must leave the
// terminal and the file in order.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "pty_session.h"
#include "test_support.h"

namespace qltest {
namespace {

using std::chrono_literals::operator""ms;

const std::string kLimits = "10,60,3,30,10,1024000\r\n20,90,4,45,25,2048000\r\n";

// Waits for each question in turn and types its answer.
void Answer(PtySession& session, const std::vector<std::pair<std::string, std::string>>& dialog) {
  for (const auto& [question, answer] : dialog) {
    ASSERT_TRUE(session.WaitForText(question)) << "waiting for \"" << question << "\"\n"
                                               << session.screen().Text();
    session.Type(answer);
  }
}

TEST(SetupTerminal, QuotalineStartsSetupAndGoesOnWithTheNewConfiguration) {
  TempDir board;
  WriteBytes(board / "DLIMITS.DAT", kLimits);
  PtySession session({BinPath("quotaline"), {}, board.path(), {}});
  // The "n" typed with the last Enter cuts setup's closing pause short and stays in the input.
  Answer(session, {{" FULL PATH TO DLIMITS.DAT: ", "dlimits.dat\r"},
                   {" Name Of YOUR BBS: ", "The Attic\r"},
                   {" SysOp's FULL Name: ", "Jane Doe\r"},
                   {" FULL PATH To Bulletin: ", "\rn"}});

  // quotaline reads the new file: its frame names the sysop and the board, and the first level
  // question has the "n" as the first key of its answer, with nothing more typed yet.
  ASSERT_TRUE(session.WaitFor([](const VtScreen& screen) {
    return screen.Row(5).find("Insert Security Level 10 ? (Y/n) n") != std::string::npos;
  })) << session.screen().Text();
  EXPECT_NE(session.screen().Row(21).find("Jane Doe SysOp of The Attic"), std::string::npos);
  EXPECT_EQ(ReadBytes(board / "QUOTALIN.CFG"),
            "DLIMITS.DAT\r\nThe Attic\r\nJane Doe\r\nBULLETIN.BBS\r\n");

  // Enter makes it a decline; the next level is accepted, and the bulletin made of the new
  // configuration.
  Answer(session, {{"Insert Security Level 10 ? (Y/n) n", "\r"},
                   {"Insert Security Level 20 ? (Y/n)", "\r"},
                   {"Cost For Security Level 20:", "\r"},
                   {"Comment To Appear At Bottom Of Bulletin:", "\r"},
                   {"Update BULLETIN.MNU..? (N/y)", "\r"}});
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_NE(ReadBytes(board / "BULLETIN.BBS").find("The Attic"), std::string::npos);
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

TEST(SetupTerminal, SetupAloneEndsOnItsClosingLinesWithTheTerminalRestored) {
  TempDir board;
  PtySession session({BinPath("quotaline-setup"), {}, board.path(), {}});
  Answer(session, {{" FULL PATH TO DLIMITS.DAT: ", "c:\\tribbs\\mwork\\dlimits.dat\r"},
                   {" Name Of YOUR BBS: ", "\r"},
                   {" SysOp's FULL Name: ", "\r"},
                   {" FULL PATH To Bulletin: ", "c:\\tribbs\\display\\bullet1.ans\r"},
                   {"Setup Complete!", " "}});
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadBytes(board / "QUOTALIN.CFG"),
            "C:\\TRIBBS\\MWORK\\DLIMITS.DAT\r\nUnNamed BBS\r\nJoe SysOp\r\n"
            "C:\\TRIBBS\\DISPLAY\\BULLET1.BBS\r\n");

  const VtScreen& screen = session.screen();
  EXPECT_EQ(screen.Row(22).substr(0, 57),
            "  Quotaline v2.02 SETUP Compiled On: 05.03.96 at 20:45:51");
  EXPECT_EQ(screen.Row(1), std::string(80, ' '));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_col(), 1);
  EXPECT_TRUE(screen.cursor_visible());
  EXPECT_TRUE(screen.autowrap());
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

TEST(SetupTerminal, FailureReportWaitsForAKeyAndEndsWithStatusZero) {
  TempDir board;
  MakeDir(board / "QUOTALIN.CFG");
  PtySession session({BinPath("quotaline-setup"), {}, board.path(), {}});
  ASSERT_TRUE(session.WaitForText("Hit any key to return to system")) << session.screen().Text();
  EXPECT_NE(session.screen().Text().find(
                "Path/File access error in module SETUP    at address 0000:0004"),
            std::string::npos);
  // A key typed during the short delay is dropped, so keep typing until one is taken.
  int status = -1;
  for (int tries = 0; tries < 100 && status == -1; ++tries) {
    session.Type("x");
    status = session.WaitExit(100ms);
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

// A setup that a signal ends leaves the old QUOTALIN.CFG as it was, or none, so that quotaline
// starts setup again; even SIGKILL leaves nothing beside it, as the new version has no name
// until it is complete.
TEST(SetupTerminal, ASignalLeavesTheOldConfigurationOrNone) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGKILL}) {
    for (const std::string old : {"", "OLD.DAT\r\nOld BBS\r\nOld Sysop\r\nOLD.BBS\r\n"}) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + (old.empty() ? "" : ", an old file"));
      TempDir board;
      if (!old.empty()) WriteBytes(board / "QUOTALIN.CFG", old);
      {
        PtySession session({BinPath("quotaline-setup"), {}, board.path(), {}});
        Answer(session, {{" FULL PATH TO DLIMITS.DAT: ", "c:\\a.dat\r"},
                         {" Name Of YOUR BBS: ", "The Att"}});
        ASSERT_TRUE(session.WaitForText("The Att"));
        session.Signal(signal_number);
        const int status = session.WaitExit();
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), signal_number);
        if (signal_number != SIGKILL) {
          EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
        }
      }
      EXPECT_EQ(ReadBytes(board / "QUOTALIN.CFG"), old);
      const std::vector<std::string> left = Names(board.path());
      EXPECT_EQ(left.size(), old.empty() ? 0u : 1u);
      // The next setup over the same file finishes, and nothing is left over.
      PtySession again({BinPath("quotaline-setup"), {}, board.path(), {}});
      Answer(again, {{" FULL PATH TO DLIMITS.DAT: ", "c:\\a.dat\r"},
                     {" Name Of YOUR BBS: ", "\r"},
                     {" SysOp's FULL Name: ", "\r"},
                     {" FULL PATH To Bulletin: ", "\r "}});
      EXPECT_TRUE(WIFEXITED(again.WaitExit()));
      EXPECT_EQ(ReadBytes(board / "QUOTALIN.CFG"),
                "C:\\A.DAT\r\nUnNamed BBS\r\nJoe SysOp\r\nBULLETIN.BBS\r\n");
      EXPECT_EQ(Names(board.path()), std::vector<std::string>{"QUOTALIN.CFG"});
    }
  }
}

TEST(SetupTerminal, InputThatEndsEarlyStopsWithAMessageAndStatusOne) {
  TempDir board;
  const std::string command = "cd '" + board.path() +
                              "' && printf 'c:\\\\a.dat\\nThe Attic\\n' | '" +
                              BinPath("quotaline-setup") + "' >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_FALSE(FileExists(board / "QUOTALIN.CFG")) << "an unfinished configuration";
  EXPECT_NE(ReadBytes(board / "err.txt").find("the input ended"), std::string::npos);
  // No terminal on standard output: a plain transcript, no escape sequence.
  const std::string out = ReadBytes(board / "out.txt");
  EXPECT_NE(out.find(" Name Of YOUR BBS:"), std::string::npos);
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace qltest
