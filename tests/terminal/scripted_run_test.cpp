// A scripted run, `quotaline < answers.txt > run.log`, against its twin typed by hand in a
// pseudo-terminal: the same bulletin and menu line, no escape sequence in the log, and a plain
// transcript that gives each question and each answer in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "board.h"
#include "pty_session.h"
#include "terminal_checks.h"

namespace qltest {
namespace {

void MakeBoard(const TempDir& board) {
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  MakeDir(board / "node1");
}

// The log is plain text: no escape sequence, no control byte but the line ends; each question,
// then its answer on a line of its own ("> " and what was typed; an empty answer is a lone ">"),
// in the order asked; the exit screen closes it.
void ExpectTranscriptOfTheDialog(const std::string& log) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    const auto byte = static_cast<unsigned char>(log[i]);
    ASSERT_TRUE(byte >= 0x20 || byte == '\n') << "byte " << int{byte} << " at " << i << ":\n"
                                              << log;
  }
  const std::vector<std::string> lines = Lines(log);
  std::size_t at = 0;
  for (const auto& [question, answer] : TypicalDialog()) {
    while (at < lines.size() && lines[at].find(question) == std::string::npos)
      ++at;
    ASSERT_LT(at, lines.size()) << "\"" << question << "\" is missing, or out of order:\n" << log;
    ++at;
    ASSERT_LT(at, lines.size()) << "no answer after \"" << question << "\":\n" << log;
    EXPECT_EQ(lines[at], answer.empty() ? ">" : "> " + answer) << "after \"" << question << "\"";
  }
  EXPECT_NE(log.find("Quotaline v2.02"), std::string::npos);
}

TEST(ScriptedRun, MatchesItsTwinTypedByHandAndLeavesAPlainTranscript) {
  // By hand, in a pseudo-terminal.
  TempDir by_hand;
  MakeBoard(by_hand);
  {
    PtySession session(
        {BinPath("quotaline"), {}, by_hand.path(), {"QUOTALINE_DRIVE_C=" + by_hand.path()}});
    for (const auto& [question, answer] : TypicalDialog()) {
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
  for (const auto& [question, answer] : TypicalDialog())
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

  ExpectTranscriptOfTheDialog(ReadBytes(scripted / "run.log"));
}

std::string TypicalAnswers() {
  std::string answers;
  for (const auto& [question, answer] : TypicalDialog())
    answers += answer + "\n";
  return answers;
}

std::string TypicalBulletin() {
  std::string golden = Golden("typical.bbs");
  golden.replace(golden.find("Mar/1996"), 8, ThisMonthStamp());
  return golden;
}

// Answers from a file with the screen a terminal: each question is drawn as it is answered, for
// whoever watches, and the run ends on its exit screen.
TEST(RedirectedRun, AnswersFromAFileAreDrawnOnTheTerminal) {
  TempDir board;
  MakeBoard(board);
  WriteBytes(board / "answers.txt", TypicalAnswers());
  PtySession session({"/bin/sh",
                      {"-c", "exec \"$0\" < answers.txt", BinPath("quotaline")},
                      board.path(),
                      {"QUOTALINE_DRIVE_C=" + board.path()}});
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Replayed a sequence at a time, the screen holds each question in turn.
  const std::string& output = session.output();
  VtScreen seen;
  std::size_t fed = 0;
  std::size_t asked = 0;
  for (std::size_t at = output.find('\x1b'); at != std::string::npos && asked < 11;
       at = output.find('\x1b', at + 1)) {
    seen.Feed(std::string_view(output).substr(fed, at - fed));
    fed = at;
    if (seen.Text().find(TypicalDialog()[asked].question) != std::string::npos) ++asked;
  }
  EXPECT_EQ(asked, TypicalDialog().size()) << "the questions drawn, in order";
  EXPECT_EQ(session.screen().Row(22).substr(0, 15), "Quotaline v2.02");
  EXPECT_TRUE(SameBytes(TypicalBulletin(), ReadBytes(board / "BULLETIN.BBS")));
}

// Questions answered on a terminal while standard output goes to a file: the screen is drawn on
// the terminal the answers are typed on, and the file gets the plain transcript, each question
// in it by the time the terminal shows it.
TEST(RedirectedRun, QuestionsOnATerminalAreSeenWhileTheTranscriptGoesToAFile) {
  TempDir board;
  MakeBoard(board);
  PtySession session({"/bin/sh",
                      {"-c", "exec \"$0\" > run.log", BinPath("quotaline")},
                      board.path(),
                      {"QUOTALINE_DRIVE_C=" + board.path()}});
  for (const auto& [question, answer] : TypicalDialog()) {
    ASSERT_TRUE(session.WaitForText(question)) << "waiting for \"" << question << "\"\n"
                                               << session.screen().Text();
    EXPECT_NE(ReadBytes(board / "run.log").find(question), std::string::npos)
        << "the transcript lags behind the terminal at \"" << question << "\"";
    session.Type(answer + "\r");
  }
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(session.screen().Row(22).substr(0, 15), "Quotaline v2.02");
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
  ExpectTranscriptOfTheDialog(ReadBytes(board / "run.log"));
  EXPECT_TRUE(SameBytes(TypicalBulletin(), ReadBytes(board / "BULLETIN.BBS")));
}

// A terminal that cannot place the cursor gets the plain transcript too, with no escape sequence;
// the terminal's own line editing and echo show the answers as they are typed.
TEST(ScriptedRun, ADumbTerminalGetsThePlainTranscript) {
  TempDir board;
  MakeBoard(board);
  PtySession session(
      {BinPath("quotaline"), {}, board.path(), {"TERM=dumb", "QUOTALINE_DRIVE_C=" + board.path()}});
  for (const auto& step : TypicalDialog()) {
    // Plain names, not a structured binding: clang 14 cannot capture one in a lambda.
    const std::string& question = step.question;
    const std::string& answer = step.answer;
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

// A terminal that cannot place the cursor with a file on the other side: the transcript has
// each answer after its question, as no echo of the terminal's shows it; the answers from a file
// with the transcript on the terminal, or typed on the terminal with the transcript to a file.
TEST(ScriptedRun, ADumbTerminalBesideAFileLeavesEveryAnswerInTheTranscript) {
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed, the transcript to a file" : "from a file, onto the terminal");
    TempDir board;
    MakeBoard(board);
    WriteBytes(board / "answers.txt", TypicalAnswers());
    PtySession session({"/bin/sh",
                        {"-c", typed ? "exec \"$0\" > run.log" : "exec \"$0\" < answers.txt",
                         BinPath("quotaline")},
                        board.path(),
                        {"TERM=dumb", "QUOTALINE_DRIVE_C=" + board.path()}});
    // Each answer typed once its question is in the transcript.
    if (typed) {
      for (const auto& step : TypicalDialog()) {
        const std::string& question = step.question;
        ASSERT_TRUE(session.WaitFor([&](const VtScreen&) {
          return ReadBytes(board / "run.log").find(question) != std::string::npos;
        })) << "waiting for \""
            << question << "\"\n"
            << ReadBytes(board / "run.log");
        session.Type(step.answer + "\r");
      }
    }
    const int status = session.WaitExit();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string transcript = typed ? ReadBytes(board / "run.log") : session.output();
    if (!typed) std::erase(transcript, '\r');  // the terminal's own line ends
    ExpectTranscriptOfTheDialog(transcript);
    EXPECT_TRUE(SameBytes(TypicalBulletin(), ReadBytes(board / "BULLETIN.BBS")));
    EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
  }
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

// An empty description takes the last one, and the transcript says which, after the answer.
TEST(ScriptedRun, TheTranscriptNamesTheLastDescriptionTakenForAnEmptyAnswer) {
  TempDir board;
  MakeBoard(board);
  MakeDir(board / "node2");
  WriteBytes(board / "answers.txt",
             "\n10\nn\n\n0\n\ny\n2\nC:\\NODE1\n10\nDaily Limits\nC:\\NODE2\n20\n\n");
  const std::string command = "cd '" + board.path() + "' && QUOTALINE_DRIVE_C='" + board.path() +
                              "' '" + BinPath("quotaline") + "' < answers.txt > run.log 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadBytes(board / "node2/BULLETIN.MNU"), "Daily Limits, 20 \r\n");
  const std::string log = ReadBytes(board / "run.log");
  EXPECT_NE(log.find("Daily Limits\nBulletin Description (<ENTER> To Use Last Description):\n>\n"
                     "Daily Limits\n"),
            std::string::npos)
      << log;
}

// A run from a file never waits, so its transcript is held and written out in large pieces; a
// termination signal in between still writes out what is held: every answer the run took (the
// lines of the file before the offset it gave back) is in the log.
TEST(ScriptedRun, ATerminationSignalWritesOutTheTranscriptHeldSoFar) {
  TempDir board;
  constexpr int kLevels = 300000;
  std::string limits;
  std::string answers;
  for (int level = 1; level <= kLevels; ++level) {
    limits += std::to_string(level % 10000) + ",60,3,30,10,1024000\r\n";
    answers += "\n10\n";
  }
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", limits);
  WriteBytes(board / "answers.txt", answers);
  WriteBytes(board / "BULLETIN.BBS", "old bulletin\r\n");
  // Shared with the run, so that its offset shows how far the run read.
  const int in = open((board / "answers.txt").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(in, 0);
  const pid_t run = fork();
  ASSERT_GE(run, 0);
  if (run == 0) {
    const int out = open((board / "run.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || chdir(board.path().c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    const std::string program = BinPath("quotaline");
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the first piece is out, the run is under way with more held.
  struct stat log {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((stat((board / "run.log").c_str(), &log) != 0 || log.st_size == 0) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(run, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(run, &status, 0), run);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
      << status << ": the run ended before the signal came";
  const off_t taken = lseek(in, 0, SEEK_CUR);
  close(in);
  ASSERT_GT(taken, 0);

  // The transcript shows every answer taken, in whole lines; the bulletin, unfinished, was
  // dropped, and the old one stays.
  std::size_t fees = 0;
  std::size_t answered = 0;
  const std::string log_text = ReadBytes(board / "run.log");
  for (const std::string& line : Lines(log_text)) {
    fees += line == "> 10" ? 1 : 0;
    answered += line == ">" || line.starts_with("> ") ? 1 : 0;
  }
  EXPECT_GT(fees, 0u);
  const std::string_view read(std::string_view(answers).substr(0, static_cast<std::size_t>(taken)));
  EXPECT_EQ(answered, static_cast<std::size_t>(std::count(read.begin(), read.end(), '\n')))
      << "answers taken but missing from the log";
  EXPECT_EQ(log_text.back(), '\n');
  EXPECT_EQ(ReadBytes(board / "BULLETIN.BBS"), "old bulletin\r\n");
  EXPECT_EQ(Names(board.path()),
            (std::vector<std::string>{"BULLETIN.BBS", "DLIMITS.DAT", "QUOTALIN.CFG", "answers.txt",
                                      "run.log"}));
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
