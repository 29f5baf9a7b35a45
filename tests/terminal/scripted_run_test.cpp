// A scripted run, `quotaline < answers.txt > run.log`, against its twin typed by hand in a
// pseudo-terminal: the same bulletin and menu line, no escape sequence in the log, and a plain
// transcript that gives each question and each answer in order.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <sstream>

#include "board.h"
#include "pty_session.h"
#include "terminal_checks.h"

namespace qltest {
namespace {

// The typical session: each question as the transcript gives it, and the answer typed.
const std::pair<std::string, std::string> kDialog[] = {
    {"Insert Security Level 10 ? (Y/n)", ""},
    {"Cost For Security Level 10:", "10"},
    {"Insert Security Level 20 ? (Y/n)", "n"},
    {"Insert Security Level 30 ? (Y/n)", ""},
    {"Cost For Security Level 30:", "0"},
    {"Comment To Appear At Bottom Of Bulletin:", ""},
    {"Update BULLETIN.MNU..? (N/y)", "y"},
    {"How Many Nodes Do You Run?", "1"},
    {"FULL Path to node 1 's NWORK Directory:", "C:\\NODE1"},
    {"Minimum Security Level To View Bulletin:", "10"},
    {"Bulletin Description:", "Daily Limits"},
};

void MakeBoard(const TempDir& board) {
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  MakeDir(board / "node1");
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

TEST(ScriptedRun, MatchesItsTwinTypedByHandAndLeavesAPlainTranscript) {
  // By hand, in a pseudo-terminal.
  TempDir by_hand;
  MakeBoard(by_hand);
  {
    PtySession session(
        {BinPath("quotaline"), {}, by_hand.path(), {"QUOTALINE_DRIVE_C=" + by_hand.path()}});
    for (const auto& [question, answer] : kDialog) {
      ASSERT_TRUE(session.WaitForText(question)) << "waiting for \"" << question << "\"\n"
                                                 << session.screen().Text();
      session.Type(answer + "\r");
    }
    const int status = session.WaitExit();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  // From a file, as cron would run it: no terminal on either side.
  TempDir scripted;
  MakeBoard(scripted);
  std::string answers;
  for (const auto& [question, answer] : kDialog)
    answers += answer + "\n";
  WriteBytes(scripted / "answers.txt", answers);
  const std::string command = "cd '" + scripted.path() + "' && QUOTALINE_DRIVE_C='" +
                              scripted.path() + "' '" + BinPath("quotaline") +
                              "' < answers.txt > run.log 2> errors.log";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadBytes(scripted / "errors.log");

  const std::string bulletin = ReadBytes(scripted / "BULLETIN.BBS");
  EXPECT_TRUE(SameBytes(ReadBytes(by_hand / "BULLETIN.BBS"), bulletin));
  std::string golden = Golden("typical.bbs");
  golden.replace(golden.find("Mar/1996"), 8, ThisMonthStamp());
  EXPECT_TRUE(SameBytes(golden, bulletin));
  EXPECT_EQ(ReadBytes(scripted / "node1/BULLETIN.MNU"), ReadBytes(by_hand / "node1/BULLETIN.MNU"));
  EXPECT_EQ(ReadBytes(scripted / "node1/BULLETIN.MNU"), "Daily Limits, 10 \r\n");
  EXPECT_EQ(ReadBytes(scripted / "errors.log"), "");

  // The log is plain text: no escape sequence, no control byte but the line ends.
  const std::string log = ReadBytes(scripted / "run.log");
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto byte = static_cast<unsigned char>(log[i]);
    ASSERT_TRUE(byte >= 0x20 || byte == '\n') << "byte " << int{byte} << " at " << i << ":\n"
                                              << log;
  }
  // Each question, then its answer on a line of its own ("> " and what was typed; an empty
  // answer is a lone ">"), in the order asked.
  const std::vector<std::string> lines = Lines(log);
  std::size_t at = 0;
  for (const auto& [question, answer] : kDialog) {
    while (at < lines.size() && lines[at].find(question) == std::string::npos)
      ++at;
    ASSERT_LT(at, lines.size()) << "\"" << question << "\" is missing, or out of order:\n" << log;
    ++at;
    ASSERT_LT(at, lines.size()) << "no answer after \"" << question << "\":\n" << log;
    EXPECT_EQ(lines[at], answer.empty() ? ">" : "> " + answer) << "after \"" << question << "\"";
  }
  // The exit screen closes the transcript.
  EXPECT_NE(log.find("Quotaline v2.02"), std::string::npos);
}

// A terminal that cannot place the cursor gets the plain transcript too, with no escape sequence;
// the terminal's own line editing and echo show the answers as they are typed.
TEST(ScriptedRun, ADumbTerminalGetsThePlainTranscript) {
  TempDir board;
  MakeBoard(board);
  PtySession session(
      {BinPath("quotaline"), {}, board.path(), {"TERM=dumb", "QUOTALINE_DRIVE_C=" + board.path()}});
  for (const auto& [question, answer] : kDialog) {
    ASSERT_TRUE(session.WaitFor([&](const VtScreen&) {
      return session.output().rfind(question) != std::string::npos;
    })) << "waiting for \""
        << question << "\"\n"
        << session.output();
    session.Type(answer + "\r");
    ASSERT_TRUE(session.WaitFor([&](const VtScreen&) {
      return session.output().rfind(answer + "\r\n") != std::string::npos;
    })) << "the terminal's echo of \""
        << answer << "\"";
  }
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << session.output();
  EXPECT_EQ(session.output().find("> 10"), std::string::npos) << "an answer shown twice";
  std::string golden = Golden("typical.bbs");
  golden.replace(golden.find("Mar/1996"), 8, ThisMonthStamp());
  EXPECT_TRUE(SameBytes(golden, ReadBytes(board / "BULLETIN.BBS")));
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

// Where the answers run out, the run stops with a message and status 1; the transcript so far
// and the bulletin's header and accepted rows are kept.
TEST(ScriptedRun, AnswersThatRunOutStopTheRunWithAMessage) {
  TempDir board;
  MakeBoard(board);
  WriteBytes(board / "answers.txt", "\n10\n");
  const std::string command = "cd '" + board.path() + "' && '" + BinPath("quotaline") +
                              "' < answers.txt > run.log 2> errors.log";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(ReadBytes(board / "errors.log").find("the input ended"), std::string::npos);
  EXPECT_TRUE(SameBytes(BulletinOnModel("\r10\r"), ReadBytes(board / "BULLETIN.BBS")));
  const std::string log = ReadBytes(board / "run.log");
  EXPECT_NE(log.find("> 10\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Insert Security Level 20 ? (Y/n)"), std::string::npos) << log;
  EXPECT_EQ(log.find('\x1b'), std::string::npos);
}

// The README's worked example: a board under an emulator's drive folder, its folders in lower
// case, its QUOTALIN.CFG in DOS paths, drive C mapped by QUOTALINE_DRIVE_C.
TEST(ScriptedRun, ABoardUnderAnEmulatorsDriveFolder) {
  TempDir home;
  const std::string drive_c = home / "drive_c";
  for (const char* folder : {"tribbs/mwork", "tribbs/display", "tribbs/node1/nwork", "quotalin"}) {
    MakeDir(drive_c + "/" + folder);
  }
  WriteBytes(drive_c + "/tribbs/mwork/dlimits.dat", kTypicalLimits);
  WriteBytes(drive_c + "/tribbs/node1/nwork/bulletin.mnu", "Welcome, 10 \r\n");
  WriteBytes(drive_c + "/quotalin/QUOTALIN.CFG",
             CrLfLines({"C:\\TRIBBS\\MWORK\\DLIMITS.DAT", "Velmora BBS", "Joe Sysop",
                        "C:\\TRIBBS\\DISPLAY\\BULLET1.BBS"}));
  WriteBytes(drive_c + "/quotalin/answers.txt",
             "\n10\nn\n\n0\n\ny\n1\n\\TRIBBS\\NODE1\\NWORK\n10\nDaily Limits\n");
  const std::string command = "cd '" + drive_c + "/quotalin' && QUOTALINE_DRIVE_C='" + drive_c +
                              "' '" + BinPath("quotaline") + "' < answers.txt > run.log 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << status << "\n"
      << ReadBytes(drive_c + "/quotalin/run.log");

  std::string golden = Golden("typical.bbs");
  golden.replace(golden.find("Mar/1996"), 8, ThisMonthStamp());
  EXPECT_TRUE(SameBytes(golden, ReadBytes(drive_c + "/tribbs/display/BULLET1.BBS")));
  EXPECT_EQ(ReadBytes(drive_c + "/tribbs/node1/nwork/bulletin.mnu"),
            "Welcome, 10 \r\nDaily Limits, 10 \r\n");
}

}  // namespace
}  // namespace qltest
