// Every way a run of the real setup ends, against QUOTALIN.CFG afterwards: the new file takes the
// old one's place only once its four lines are written; a signal at any question, the input's
// end or a file size limit leaves the old file byte for byte, or none where there was none, so
// that quotaline starts setup again. Nothing of a new version is left beside it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <ostream>
#include <string>
#include <vector>

#include "board.h"
#include "pty_session.h"
#include "real_runs.h"

namespace qltest {
namespace {

const std::string kOldConfiguration = CrLfLines({"OLD.DAT", "Old BBS", "Old Sysop", "OLD.BBS"});
const std::string kNewConfiguration =
    CrLfLines({"C:\\DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "B.BBS"});

// setup's questions as its screen and its transcript show them, and the answers of a run.
const std::vector<DialogStep>& SetupDialog() {
  static const std::vector<DialogStep> dialog = {
      {"FULL PATH TO DLIMITS.DAT:", "C:\\DLIMITS.DAT"},
      {"Name Of YOUR BBS:", "Velmora BBS"},
      {"SysOp's FULL Name:", "Joe Sysop"},
      {"FULL PATH To Bulletin:", "B.BBS"},
  };
  return dialog;
}
const char* const kQuestionNames[] = {"LimitsPath", "BbsName", "SysopName", "BulletinPath"};
// Shown once the four lines are in place, for three seconds or until a key.
const std::string kComplete = "Setup Complete!";

std::string SetupAnswers() {
  std::string answers;
  for (const DialogStep& step : SetupDialog())
    answers += step.answer + "\n";
  return answers;
}

struct SetupBoard {
  explicit SetupBoard(bool with_old) : old_file(with_old) {
    if (old_file) WriteBytes(dir / "QUOTALIN.CFG", kOldConfiguration);
  }
  // QUOTALIN.CFG is the new one, or the old one as it was (or none), and nothing else is there.
  void Check(bool replaced) const {
    if (replaced) {
      EXPECT_EQ(ReadBytes(dir / "QUOTALIN.CFG"), kNewConfiguration);
    } else if (old_file) {
      EXPECT_EQ(ReadBytes(dir / "QUOTALIN.CFG"), kOldConfiguration) << "the old QUOTALIN.CFG";
    } else {
      EXPECT_FALSE(FileExists(dir / "QUOTALIN.CFG")) << ReadBytes(dir / "QUOTALIN.CFG");
    }
    EXPECT_EQ(Names(dir.path()), replaced || old_file ? std::vector<std::string>{"QUOTALIN.CFG"}
                                                      : std::vector<std::string>{})
        << "no new version left";
  }
  RunOptions Options() const {
    RunOptions options;
    options.argv = {BinPath("quotaline-setup")};
    options.cwd = dir.path();
    options.errors_file = side / "errors";
    return options;
  }

  TempDir dir;
  TempDir side;  // answers and standard error
  bool old_file;
};

std::string BoardName(bool old_file) {
  return old_file ? "OverAnOldFile" : "WithNoFile";
}

// --- answers from a file ------------------------------------------------------------------------

struct FileEnding {
  const char* name;
  long long file_size_limit;
  bool replaced;
  std::string errors_start;  // what standard error begins with; empty: nothing there
};

const FileEnding kFileEndings[] = {
    {"Complete", -1, true, ""},
    // Room for the first line and not the second: the write of the second fails.
    {"FileSizeLimit", 20, false, "setup: error 61 (Disk full) "},
};

void PrintTo(const FileEnding& ending, std::ostream* out) {
  *out << ending.name;
}

class SetupFileEndingTest : public ::testing::TestWithParam<std::tuple<FileEnding, bool>> {};

TEST_P(SetupFileEndingTest, LeavesQuotalinCfgAsItShould) {
  const auto& [ending, old_file] = GetParam();
  SetupBoard board(old_file);
  WriteBytes(board.side / "answers", SetupAnswers());
  RunOptions options = board.Options();
  options.answers_file = board.side / "answers";
  options.file_size_limit = ending.file_size_limit;
  // Through the pipe, which the limit does not bound.
  options.errors_in_transcript = true;
  RealRun run(options);
  const int status = run.Wait();
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status);
  const std::size_t line = run.transcript().rfind("setup: ");
  const std::string errors = line == std::string::npos ? "" : run.transcript().substr(line);
  if (ending.errors_start.empty()) {
    EXPECT_EQ(errors, "") << run.transcript();
  } else {
    EXPECT_TRUE(errors.starts_with(ending.errors_start)) << run.transcript();
  }
  board.Check(ending.replaced);
}

INSTANTIATE_TEST_SUITE_P(Endings, SetupFileEndingTest,
                         ::testing::Combine(::testing::ValuesIn(kFileEndings), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<FileEnding, bool>>& param) {
                           return std::string(std::get<0>(param.param).name) + "_" +
                                  BoardName(std::get<1>(param.param));
                         });

// --- a signal, or the input's end, while a question waits ---------------------------------------

struct AtQuestion {
  int signal_number;     // 0: the input ends there
  std::size_t question;  // the dialog's size: at "Setup Complete!", once the file is in place
  bool old_file;
};

std::vector<AtQuestion> EveryQuestion(const std::vector<int>& signals, bool and_complete) {
  std::vector<AtQuestion> cases;
  for (const int signal_number : signals) {
    for (std::size_t question = 0; question < SetupDialog().size() + (and_complete ? 1 : 0);
         ++question) {
      for (const bool old_file : {false, true})
        cases.push_back({signal_number, question, old_file});
    }
  }
  return cases;
}

const std::string& QuestionText(std::size_t question) {
  return question < SetupDialog().size() ? SetupDialog()[question].question : kComplete;
}

void PrintTo(const AtQuestion& c, std::ostream* out) {
  *out << (c.signal_number == 0 ? "the input ends" : SignalName(c.signal_number)) << " at \""
       << QuestionText(c.question) << "\"" << (c.old_file ? " over an old file" : " with no file");
}

std::string AtQuestionName(const ::testing::TestParamInfo<AtQuestion>& param) {
  const AtQuestion& c = param.param;
  return (c.signal_number == 0 ? std::string("InputEnds") : SignalName(c.signal_number)) + "_At" +
         (c.question < SetupDialog().size() ? kQuestionNames[c.question] : "SetupComplete") + "_" +
         BoardName(c.old_file);
}

class SetupSignalTest : public ::testing::TestWithParam<AtQuestion> {};

TEST_P(SetupSignalTest, EndsByTheSignalAndLeavesQuotalinCfgAsItShould) {
  ASSERT_EQ(std::size(kQuestionNames), SetupDialog().size());
  const AtQuestion& c = GetParam();
  SetupBoard board(c.old_file);
  PtySession session({BinPath("quotaline-setup"), {}, board.dir.path(), {}});
  for (std::size_t i = 0; i < c.question; ++i) {
    ASSERT_TRUE(session.WaitForText(SetupDialog()[i].question)) << session.screen().Text();
    session.Type(SetupDialog()[i].answer + "\r");
  }
  ASSERT_TRUE(session.WaitForText(QuestionText(c.question))) << session.screen().Text();
  session.Signal(c.signal_number);
  const int status = session.WaitExit(std::chrono::seconds(5));
  EXPECT_TRUE(EndedBySignal(status, c.signal_number)) << DescribeStatus(status);
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
  board.Check(c.question == SetupDialog().size());
}

INSTANTIATE_TEST_SUITE_P(AtEveryQuestion, SetupSignalTest,
                         ::testing::ValuesIn(EveryQuestion({SIGINT, SIGTERM, SIGHUP, SIGUSR1},
                                                           true)),
                         AtQuestionName);

class SetupInputEndsTest : public ::testing::TestWithParam<AtQuestion> {};

TEST_P(SetupInputEndsTest, StopsWithStatusOneAndLeavesQuotalinCfgAsItWas) {
  const AtQuestion& c = GetParam();
  SetupBoard board(c.old_file);
  RealRun run(board.Options());
  std::size_t at = 0;
  for (std::size_t i = 0; i <= c.question; ++i) {
    at = run.WaitForText(SetupDialog()[i].question, at);
    ASSERT_NE(at, std::string::npos) << run.transcript();
    if (i < c.question) run.Type(SetupDialog()[i].answer + "\n");
  }
  run.CloseInput();
  const int status = run.Wait();
  EXPECT_TRUE(ExitedWith(status, 1)) << DescribeStatus(status);
  EXPECT_EQ(ReadBytes(board.side / "errors"),
            "setup: the input ended where an answer was due; the run stopped there.\n");
  board.Check(false);
}

INSTANTIATE_TEST_SUITE_P(AtEveryQuestion, SetupInputEndsTest,
                         ::testing::ValuesIn(EveryQuestion({0}, false)), AtQuestionName);

}  // namespace
}  // namespace qltest
