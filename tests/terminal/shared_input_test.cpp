// Input that several programs share. Scripted runs, from a regular file (read ahead in blocks,
// the rest given back) and from a pipe (read a byte at a time): setup started by quotaline
// reads its own answers, quotaline then its own, and the program after quotaline the rest; and
// answers that end early at each step. On a terminal, the answer to quotaline's question of who
// the terminal is stays quotaline's, however late it comes, and an answer of the terminal cut
// short takes nothing of what is typed after it, nor is a sequence begun as a run ends left for
// the program after it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "pty_session.h"
#include "terminal_checks.h"

namespace qltest {
namespace {

// Setup's four questions, then the typical session of the main program.
const std::vector<DialogStep>& Dialog() {
  static const std::vector<DialogStep> steps = [] {
    std::vector<DialogStep> both = {
        {"FULL PATH TO DLIMITS.DAT:", "DLIMITS.DAT"},
        {"Name Of YOUR BBS:", "Velmora BBS"},
        {"SysOp's FULL Name:", "Joe Sysop"},
        {"FULL PATH To Bulletin:", "BULLETIN.BBS"},
    };
    both.insert(both.end(), TypicalDialog().begin(), TypicalDialog().end());
    return both;
  }();
  return steps;
}
constexpr std::size_t kSetupSteps = 4;

enum class Source { kFile, kPipe };

struct Outcome {
  int status = -1;     // quotaline's
  std::string log;     // its transcript (setup's within it)
  std::string errors;  // its standard error and setup's
  std::string rest;    // what the program after quotaline read
};

// A board with no QUOTALIN.CFG, so quotaline starts setup (found beside quotaline).
void MakeBoard(const TempDir& board) {
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  MakeDir(board / "node1");
}

// `{ quotaline; cat; }` with the input from the answers file or through a pipe: quotaline and
// setup read their answers, cat what is left after them.
Outcome RunShared(const TempDir& board, const std::string& input, Source source) {
  WriteBytes(board / "answers.txt", input);
  const std::string programs = "{ QUOTALINE_DRIVE_C='" + board.path() + "' '" +
                               BinPath("quotaline") +
                               "' > run.log 2> errors.log; echo $? > status.txt; cat > rest.txt; }";
  const std::string command =
      "cd '" + board.path() + "' && " +
      (source == Source::kFile ? programs + " < answers.txt" : "cat answers.txt | " + programs);
  const int shell = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(shell) && WEXITSTATUS(shell) == 0) << shell;
  Outcome outcome;
  outcome.status = std::atoi(ReadBytes(board / "status.txt").c_str());
  outcome.log = ReadBytes(board / "run.log");
  outcome.errors = ReadBytes(board / "errors.log");
  outcome.rest = ReadBytes(board / "rest.txt");
  return outcome;
}

std::string Answers(std::size_t steps, const std::string& line_end) {
  std::string answers;
  for (std::size_t i = 0; i < steps; ++i)
    answers += Dialog()[i].answer + line_end;
  return answers;
}

// The answer lines of a transcript ("> " and the answer, a lone ">" for an empty one), in order.
std::vector<std::string> AnswerLines(const std::string& log) {
  std::vector<std::string> answers;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    if (line == ">") answers.push_back("");
    if (line.starts_with("> ")) answers.push_back(line.substr(2));
  }
  return answers;
}

std::vector<std::string> FirstAnswers(std::size_t steps) {
  std::vector<std::string> answers;
  for (std::size_t i = 0; i < steps; ++i)
    answers.push_back(Dialog()[i].answer);
  return answers;
}

struct Way {
  const char* name;
  Source source;
  const char* line_end;
};
const Way kWays[] = {
    {"a file, LF", Source::kFile, "\n"},
    {"a file, CR LF", Source::kFile, "\r\n"},
    {"a pipe, LF", Source::kPipe, "\n"},
    {"a pipe, CR LF", Source::kPipe, "\r\n"},
};

TEST(SharedInput, SetupStartedByQuotalineReadsItsOwnAnswersAndTheNextProgramTheRest) {
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    TempDir board;
    MakeBoard(board);
    const std::string next = std::string("for the next program") + way.line_end;
    const Outcome outcome =
        RunShared(board, Answers(Dialog().size(), way.line_end) + next, way.source);
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    EXPECT_EQ(outcome.errors, "");
    EXPECT_EQ(ReadBytes(board / "QUOTALIN.CFG"),
              CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
    std::string golden = Golden("typical.bbs");
    golden.replace(golden.find("Mar/1996"), 8, ThisMonthStamp());
    EXPECT_TRUE(SameBytes(golden, ReadBytes(board / "BULLETIN.BBS")));
    EXPECT_EQ(ReadBytes(board / "node1/BULLETIN.MNU"), "Daily Limits, 10 \r\n");
    EXPECT_EQ(AnswerLines(outcome.log), FirstAnswers(Dialog().size())) << outcome.log;
    EXPECT_EQ(outcome.rest, next);
  }
}

// Cut after each answer, or within the next one (a last line without its line end is no
// answer): the program asking stops there with a message, having taken nothing more. Setup's
// stop leaves no QUOTALIN.CFG, so the next run asks again; quotaline then fails on the missing
// file in its error trap, which ends with status 0.
TEST(SharedInput, AnswersThatEndEarlyAtEachStep) {
  for (const Way& way : kWays) {
    for (std::size_t steps = 0; steps < Dialog().size(); ++steps) {
      for (const bool unfinished : {false, true}) {
        SCOPED_TRACE(std::string(way.name) + ", " + std::to_string(steps) + " answers" +
                     (unfinished ? " and part of the next" : ""));
        TempDir board;
        MakeBoard(board);
        std::string input = Answers(steps, way.line_end);
        if (unfinished) input += Dialog()[steps].answer.empty() ? "x" : Dialog()[steps].answer;
        const Outcome outcome = RunShared(board, input, way.source);
        const bool in_setup = steps < kSetupSteps;
        EXPECT_EQ(outcome.status, in_setup ? 0 : 1);
        const std::string ended = std::string(in_setup ? "setup" : "quotaline") +
                                  ": the input ended where an answer was due";
        EXPECT_NE(outcome.errors.find(ended), std::string::npos) << outcome.errors;
        EXPECT_EQ(AnswerLines(outcome.log), FirstAnswers(steps)) << outcome.log;
        // The question left unanswered is the last one asked.
        const std::size_t asked = outcome.log.rfind(Dialog()[steps].question);
        EXPECT_NE(asked, std::string::npos) << outcome.log;
        if (steps > 0 && asked != std::string::npos) {
          EXPECT_EQ(outcome.log.find(Dialog()[steps - 1].question, asked), std::string::npos);
        }
        EXPECT_EQ(outcome.rest, "");
        if (in_setup) {
          EXPECT_FALSE(FileExists(board / "QUOTALIN.CFG"));
        }
      }
    }
  }
}

// A terminal that takes its time to say who it is (a slow link, a busy emulator): its answer to
// quotaline's question comes after setup would have started, and must not reach setup as keys.
TEST(SharedInput, ALateTerminalAnswerIsNoKeyForSetup) {
  TempDir board;
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  PtySession::Options options{BinPath("quotaline"), {}, board.path(), {}};
  options.reply_delay_ms = 60;
  PtySession session(options, std::string(kXtermVersion));
  const std::vector<std::pair<std::string, std::string>> setup = {
      {" FULL PATH TO DLIMITS.DAT: ", "DLIMITS.DAT\r"},
      {" Name Of YOUR BBS: ", "Velmora BBS\r"},
      {" SysOp's FULL Name: ", "Joe Sysop\r"},
      {" FULL PATH To Bulletin: ", "BULLETIN.BBS\r"},
  };
  for (const auto& [question, answer] : setup) {
    ASSERT_TRUE(session.WaitForText(question)) << session.screen().Text();
    session.Type(answer);
  }
  ASSERT_TRUE(session.WaitForText("Insert Security Level 10 ? (Y/n)")) << session.screen().Text();
  session.Type("/q\r");
  const int status = session.WaitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadBytes(board / "QUOTALIN.CFG"),
            CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
}

// The typical dialog typed by hand, with the terminal's answers (or a key's sequence) cut short
// before some of the answers: ended by the answer's own Enter, or followed by the answer a
// moment later. Each answer lands on its question: the bulletin and the menu line are the
// typical ones.
TEST(TerminalAnswers, AnAnswerTypedAfterACutTerminalAnswerLandsOnItsQuestion) {
  struct Cut {
    const char* question;
    const char* bytes;  // what comes before the answer
    bool pause;         // the answer follows a moment later, or at once
  };
  const Cut cuts[] = {
      {"Insert Security Level 10 ? (Y/n)", "\x1b[?64;", false},
      {"Cost For Security Level 10:", "\x1b[?64;", true},
      {"Insert Security Level 20 ? (Y/n)", "\x1bP>|XTerm(3", true},
      {"Insert Security Level 30 ? (Y/n)", "\x1bP>|XTerm(3", false},
      {"Cost For Security Level 30:", "\x1b[1;5", true},
  };
  // The typist's pause after the cut answer, well beyond the quiet time in which the program
  // waits for the rest of a sequence: the condition under test, not a wait for the program.
  constexpr std::chrono::milliseconds kTypistPause{300};
  TempDir board;
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  MakeDir(board / "node1");
  PtySession session(
      {BinPath("quotaline"), {}, board.path(), {"QUOTALINE_DRIVE_C=" + board.path()}});
  for (const auto& [question, answer] : TypicalDialog()) {
    ASSERT_TRUE(session.WaitForText(question)) << "waiting for \"" << question << "\"\n"
                                               << session.screen().Text();
    for (const Cut& cut : cuts) {
      if (question != cut.question) continue;
      session.Type(cut.bytes);
      if (cut.pause) std::this_thread::sleep_for(kTypistPause);
    }
    session.Type(answer + "\r");
  }
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::string golden = Golden("typical.bbs");
  golden.replace(golden.find("Mar/1996"), 8, ThisMonthStamp());
  EXPECT_TRUE(SameBytes(golden, ReadBytes(board / "BULLETIN.BBS")));
  EXPECT_EQ(ReadBytes(board / "node1/BULLETIN.MNU"), "Daily Limits, 10 \r\n");
}

// The key that ends a run can come with the next key's sequence begun: here a character cut
// short by an arrow key's Escape ends the preview's pause, its last wait. The run reads that
// sequence to its end, so the program after it (a shell) is left none of it to take as typed.
TEST(TerminalAnswers, ASequenceBegunAsTheRunEndsIsNotLeftForTheNextProgram) {
  TempDir dir;
  WriteBytes(dir / "B.BBS", "Hello@PAUSE@");
  // What is left to read once the preview has ended, in hex.
  PtySession session({"/bin/sh",
                      {"-c",
                       "\"$0\" B.BBS; stty -icanon min 0 time 0; "
                       "printf 'left:%s:\\n' \"$(od -An -tx1 | tr -d ' \\n')\"",
                       BinPath("quotaline-preview")},
                      dir.path(),
                      {}});
  ASSERT_TRUE(session.WaitForText("Hello")) << session.screen().Text();
  session.Type("\xc3\x1b[A");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_NE(session.output().find("left::"), std::string::npos) << session.output();
}

}  // namespace
}  // namespace qltest
