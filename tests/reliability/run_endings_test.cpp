// Every way a run of the real quotaline ends, against what each file of the board is afterwards.
// The new bulletin takes the old one's place only once its footer is written, and ERROR.LOG only
// once its 33 lines are; any other end leaves the old file byte for byte, or none where there was
// none. QUOTALIN.CFG and DLIMITS.DAT are only read, node 1's menu gains its line only at the end
// of a complete session, and nothing of a new version is left in any folder. Each ending runs over
// a board with an old bulletin and an old ERROR.LOG, and over one with neither.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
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

const std::string kOldErrorLog = "an old ERROR.LOG\r\n";
const std::string kSessionMenuLine = "Daily Limits, 10 \r\n";
const std::string kInputEnded =
    "quotaline: the input ended where an answer was due; the run stopped there.\n";

// What the typical session asks, in order, by short names for the tests' names.
const char* const kQuestionNames[] = {"Level10",   "Fee10",        "Level20",    "Level30",
                                      "Fee30",     "Comment",      "MenuOffer",  "NodeCount",
                                      "NworkPath", "MinimumLevel", "Description"};

// The first question asked once the footer is written: from there on the new bulletin stays.
std::size_t FirstQuestionAfterTheFooter() {
  const std::vector<DialogStep>& dialog = TypicalDialog();
  for (std::size_t i = 0; i < dialog.size(); ++i) {
    if (dialog[i].question.starts_with("Comment To Appear")) return i + 1;
  }
  ADD_FAILURE() << "the typical session asks for no comment";
  return dialog.size();
}

std::vector<std::string> TypicalAnswers() {
  std::vector<std::string> answers;
  for (const DialogStep& step : TypicalDialog())
    answers.push_back(step.answer);
  return answers;
}

// The typical answers up to (not including) question `question`, then `instead`.
std::vector<std::string> AnswersThen(std::size_t question, std::vector<std::string> instead) {
  std::vector<std::string> answers = TypicalAnswers();
  answers.resize(question);
  answers.insert(answers.end(), instead.begin(), instead.end());
  return answers;
}

std::string AnswerLines(const std::vector<std::string>& answers) {
  std::string text;
  for (const std::string& answer : answers)
    text += answer + "\n";
  return text;
}

// A board of the typical session on drive C; the answers and standard error are kept apart, so
// that the board's folder holds nothing but what the run leaves.
struct EndingsBoard {
  EndingsBoard(bool with_old_files, std::string limits_bytes = kSessionLimits)
      : old_files(with_old_files),
        configuration(CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"})),
        limits(std::move(limits_bytes)) {
    WriteBytes(dir / "QUOTALIN.CFG", configuration);
    WriteBytes(dir / "DLIMITS.DAT", limits);
    MakeDir(dir / "NODE1");
    WriteBytes(dir / "NODE1/BULLETIN.MNU", kOldMenu);
    if (old_files) {
      WriteBytes(dir / "BULLETIN.BBS", kOldBulletin);
      WriteBytes(dir / "error.log", kOldErrorLog);
    }
  }
  std::string Drive() const { return "QUOTALINE_DRIVE_C=" + dir.path(); }

  TempDir dir;
  TempDir side;
  bool old_files;
  std::string configuration;
  std::string limits;
};

enum class Bulletin { kOld, kNew };  // kOld: the old one byte for byte, or none

struct Outcome {
  int exit_code;   // -1 where the signal ends the run
  int end_signal;  // that signal
  Bulletin bulletin;
  int code;          // the code the trap shows; 0 where the run ends without it
  bool log_written;  // ERROR.LOG holds that code; else the old one, or none, stays
  bool menu_line;    // node 1's menu gained the session's line
};

constexpr Outcome Completes{0, 0, Bulletin::kNew, 0, false, true};
constexpr Outcome Quits(Bulletin bulletin) {
  return {0, 0, bulletin, 0, false, false};
}
constexpr Outcome Traps(int code, Bulletin bulletin) {
  return {0, 0, bulletin, code, true, false};
}

void CheckStatus(int status, const Outcome& expected) {
  if (expected.exit_code >= 0) {
    EXPECT_TRUE(ExitedWith(status, expected.exit_code))
        << "expected exit status " << expected.exit_code << ", got: " << DescribeStatus(status);
  } else {
    EXPECT_TRUE(EndedBySignal(status, expected.end_signal))
        << "expected the end by " << strsignal(expected.end_signal)
        << ", got: " << DescribeStatus(status);
  }
}

// The line on standard error: none, the input's end, or the failure with what it left.
void CheckErrorLine(const std::string& errors, const Outcome& expected) {
  if (expected.exit_code == 1) {
    EXPECT_EQ(errors, kInputEnded);
    return;
  }
  if (expected.code == 0) {
    EXPECT_EQ(errors, "");
    return;
  }
  const std::string start = "quotaline: error " + std::to_string(expected.code) + " (";
  EXPECT_TRUE(errors.starts_with(start)) << errors;
  EXPECT_TRUE(errors.ends_with("\n") && errors.find('\n') == errors.size() - 1)
      << "one line: " << errors;
  EXPECT_EQ(errors.find("; the bulletin was left as it was") != std::string::npos,
            expected.bulletin == Bulletin::kOld)
      << errors;
  EXPECT_EQ(errors.find("; ERROR.LOG was not written: ") != std::string::npos,
            !expected.log_written)
      << errors;
}

// Every file of the board against what the run must leave; `bulletin_file` is where the
// bulletin lies, `extra_names` what else the board's folder holds besides the run's files.
void CheckBoard(const EndingsBoard& board, const Outcome& expected,
                const std::string& bulletin_file, std::vector<std::string> extra_names = {}) {
  EXPECT_EQ(ReadBytes(board.dir / "QUOTALIN.CFG"), board.configuration);
  EXPECT_EQ(ReadBytes(board.dir / "DLIMITS.DAT"), board.limits);
  if (expected.bulletin == Bulletin::kNew) {
    EXPECT_TRUE(SameBytes(ThisMonthsTypicalBulletin(), ReadBytes(bulletin_file)))
        << "the new bulletin, whole";
  } else if (board.old_files) {
    EXPECT_TRUE(SameBytes(kOldBulletin, ReadBytes(bulletin_file))) << "the old bulletin";
  } else {
    EXPECT_FALSE(FileExists(bulletin_file)) << "no bulletin, as there was none";
  }
  const std::string log = ReadBytes(board.dir / "error.log");
  if (expected.code != 0 && expected.log_written) {
    int code = -1;
    EXPECT_EQ(qlcheck::ErrorLogProblem(log, &code), "");
    EXPECT_EQ(code, expected.code);
  } else if (board.old_files) {
    EXPECT_EQ(log, kOldErrorLog) << "the old ERROR.LOG";
  } else {
    EXPECT_FALSE(FileExists(board.dir / "error.log")) << log;
  }
  EXPECT_EQ(ReadBytes(board.dir / "NODE1/BULLETIN.MNU"),
            kOldMenu + (expected.menu_line ? kSessionMenuLine : ""));

  // A run that wrote its footer keeps its answers.
  if (expected.bulletin == Bulletin::kNew) {
    EXPECT_EQ(ReadBytes(board.dir / "QUOTALIN.ANS"), kSessionAnswers);
  } else {
    EXPECT_FALSE(FileExists(board.dir / "QUOTALIN.ANS"));
  }

  // Nothing else: no new version, named or not, in either folder.
  std::vector<std::string> names = {"DLIMITS.DAT", "NODE1", "QUOTALIN.CFG"};
  if (expected.bulletin == Bulletin::kNew) names.push_back("QUOTALIN.ANS");
  names.insert(names.end(), extra_names.begin(), extra_names.end());
  if (bulletin_file == board.dir / "BULLETIN.BBS" &&
      (board.old_files || expected.bulletin == Bulletin::kNew)) {
    names.push_back("BULLETIN.BBS");
  }
  if (board.old_files || (expected.code != 0 && expected.log_written)) names.push_back("error.log");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(Names(board.dir.path()), names);
  EXPECT_EQ(Names(board.dir / "NODE1"), std::vector<std::string>{"BULLETIN.MNU"});
}

std::string BoardName(bool old_files) {
  return old_files ? "OverOldFiles" : "OnAFreshBoard";
}

// --- endings of a run whose answers come from a file ------------------------------------------

enum class Runner { kAnswersFile, kFullTmpfs };

struct Ending {
  const char* name;
  std::vector<std::string> answers;
  Outcome outcome;
  std::string limits = kSessionLimits;
  long long file_size_limit = -1;
  Runner runner = Runner::kAnswersFile;
};

const std::size_t kFee10 = 1;
const std::size_t kLevel30 = 3;
const std::size_t kComment = 5;
const std::size_t kNodeCount = 7;
const std::size_t kNworkPath = 8;

const Ending kEndings[] = {
    {"Complete", TypicalAnswers(), Completes},
    {"QuitAtALevel", AnswersThen(kLevel30, {"/Q"}), Quits(Bulletin::kOld)},
    // The footer is written by then: the menus are a step of their own.
    {"QuitAtTheNworkPath", AnswersThen(kNworkPath, {"/Q"}), Quits(Bulletin::kNew)},
    {"FeeOfSevenCharacters", AnswersThen(kFee10, {"$100/mo"}), Traps(5, Bulletin::kOld)},
    {"CommentOfSeventyCharacters", AnswersThen(kComment, {std::string(70, 'c')}),
     Traps(5, Bulletin::kOld)},
    // Level 30's record holds two items of six.
    {"ShortRecord", AnswersThen(kLevel30, {}), Traps(62, Bulletin::kOld),
     "10,60,3,30,10,1024000\r\n20,90,4,45,25,2048000\r\n30,0\r\n"},
    {"NodeCountMinusOne", AnswersThen(kNodeCount, {"-1"}), Traps(9, Bulletin::kNew)},
    {"NodeCount16384", AnswersThen(kNodeCount, {"16384"}), Traps(9, Bulletin::kNew)},
    {"MissingNworkFolder", AnswersThen(kNworkPath, {"C:\\NOWHERE", "10", "Daily Limits"}),
     Traps(76, Bulletin::kNew)},
    {"FullTmpfs", TypicalAnswers(), Traps(61, Bulletin::kOld), kSessionLimits, -1,
     Runner::kFullTmpfs},
    // 1024 bytes: less than the bulletin (1240) and less than ERROR.LOG's 33 lines, so neither
    // can be completed; both old files stay.
    {"FileSizeLimit",
     TypicalAnswers(),
     {0, 0, Bulletin::kOld, 61, false, false},
     kSessionLimits,
     1024},
};

// The table's places in the dialog are the questions it means.
TEST(RunEndings, TheTablesPlacesAreTheQuestionsOfTheTypicalSession) {
  ASSERT_EQ(std::size(kQuestionNames), TypicalDialog().size());
  EXPECT_EQ(TypicalDialog()[kFee10].question, "Cost For Security Level 10:");
  EXPECT_EQ(TypicalDialog()[kLevel30].question, "Insert Security Level 30 ? (Y/n)");
  EXPECT_EQ(TypicalDialog()[kComment].question, "Comment To Appear At Bottom Of Bulletin:");
  EXPECT_EQ(TypicalDialog()[kNodeCount].question, "How Many Nodes Do You Run?");
  EXPECT_EQ(TypicalDialog()[kNworkPath].question, "FULL Path to node 1 's NWORK Directory:");
  EXPECT_EQ(FirstQuestionAfterTheFooter(), kComment + 1);
}

// gtest shows a case by its name, not its bytes.
void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class RunEndingTest : public ::testing::TestWithParam<std::tuple<Ending, bool>> {};

// The board on a full tmpfs: drive D holds the bulletin and a file that takes every page left.
void RunOnAFullTmpfs(EndingsBoard& board, const Ending& ending) {
  if (!MountsAllowed()) GTEST_SKIP() << "this machine allows no tmpfs in a user namespace";
  WriteBytes(board.dir / "QUOTALIN.CFG",
             CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "D:\\BULLETIN.BBS"}));
  board.configuration = ReadBytes(board.dir / "QUOTALIN.CFG");
  MakeDir(board.dir / "old");
  // Two pages of 4096 bytes in all; the old bulletin takes one of them.
  if (board.old_files) {
    ASSERT_EQ(
        rename((board.dir / "BULLETIN.BBS").c_str(), (board.dir / "old/BULLETIN.BBS").c_str()), 0);
  }
  WriteBytes(board.dir / "old/filler", std::string(board.old_files ? 4096 : 8192, 'f'));
  WriteBytes(board.dir / "keys", AnswerLines(ending.answers));
  const int status = RunOnTmpfsInNamespace(board.dir.path(), "size=8k");
  ASSERT_NE(status, 200) << "the tmpfs could not be mounted";
  ASSERT_NE(status, 201) << "the tmpfs could not be filled";
  CheckStatus(status < 128 ? W_EXITCODE(status, 0) : W_EXITCODE(0, status - 128), ending.outcome);
  const std::string transcript = ReadBytes(board.dir / "transcript");
  const std::size_t line = transcript.rfind("quotaline: ");
  CheckErrorLine(line == std::string::npos ? "" : transcript.substr(line), ending.outcome);
  CheckBoard(board, ending.outcome, board.dir / "kept/BULLETIN.BBS",
             {"keys", "kept", "mnt", "old", "transcript"});
  std::vector<std::string> kept = {"filler"};
  if (board.old_files) kept.insert(kept.begin(), "BULLETIN.BBS");
  EXPECT_EQ(Names(board.dir / "kept"), kept) << "nothing of the new version is left";
}

TEST_P(RunEndingTest, LeavesEachFileAsItShould) {
  const auto& [ending, old_files] = GetParam();
  EndingsBoard board(old_files, ending.limits);
  if (ending.runner == Runner::kFullTmpfs) {
    RunOnAFullTmpfs(board, ending);
    return;
  }
  WriteBytes(board.side / "answers", AnswerLines(ending.answers));
  RunOptions options;
  options.argv = {BinPath("quotaline")};
  options.cwd = board.dir.path();
  options.env = {board.Drive()};
  options.answers_file = board.side / "answers";
  options.errors_file = board.side / "errors";
  options.file_size_limit = ending.file_size_limit;
  RealRun run(options);
  CheckStatus(run.Wait(), ending.outcome);
  CheckErrorLine(ReadBytes(board.side / "errors"), ending.outcome);
  CheckBoard(board, ending.outcome, board.dir / "BULLETIN.BBS");
}

INSTANTIATE_TEST_SUITE_P(Endings, RunEndingTest,
                         ::testing::Combine(::testing::ValuesIn(kEndings), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Ending, bool>>& param) {
                           return std::string(std::get<0>(param.param).name) + "_" +
                                  BoardName(std::get<1>(param.param));
                         });

// --- a signal, or the input's end, while a question waits -------------------------------------

struct AtQuestion {
  int signal_number;  // 0: the input ends there
  std::size_t question;
  bool old_files;
  bool named = false;  // the run makes its new versions named (see NamedWay)
};

std::vector<AtQuestion> EveryQuestion(const std::vector<int>& signals, bool both_ways = false) {
  std::vector<AtQuestion> cases;
  for (const bool named : {false, true}) {
    if (named && !both_ways) continue;
    for (const int signal_number : signals) {
      for (std::size_t question = 0; question < TypicalDialog().size(); ++question) {
        for (const bool old_files : {false, true})
          cases.push_back({signal_number, question, old_files, named});
      }
    }
  }
  return cases;
}

std::string AtQuestionName(const ::testing::TestParamInfo<AtQuestion>& param) {
  const AtQuestion& c = param.param;
  return (c.signal_number == 0 ? std::string("InputEnds") : SignalName(c.signal_number)) + "_At" +
         kQuestionNames[c.question] + "_" + BoardName(c.old_files) +
         (c.named ? "_NamedNewVersions" : "");
}

void PrintTo(const AtQuestion& c, std::ostream* out) {
  *out << (c.signal_number == 0 ? "the input ends" : SignalName(c.signal_number)) << " at \""
       << TypicalDialog()[c.question].question << "\""
       << (c.old_files ? " over old files" : " on a fresh board")
       << (c.named ? ", new versions named" : "");
}

Outcome EndsAt(const AtQuestion& c) {
  const Bulletin bulletin =
      c.question >= FirstQuestionAfterTheFooter() ? Bulletin::kNew : Bulletin::kOld;
  if (c.signal_number == 0) return {1, 0, bulletin, 0, false, false};
  return {-1, c.signal_number, bulletin, 0, false, false};
}

class SignalAtQuestionTest : public ::testing::TestWithParam<AtQuestion> {};

// In a terminal, as a sysop's Ctrl-C, a closed window's SIGHUP or a shutdown's SIGTERM comes:
// the terminal is handed back as it was found, too. Where the run's new version is a named file,
// it is removed on the way out.
TEST_P(SignalAtQuestionTest, EndsByTheSignalAndLeavesEachFileAsItShould) {
  const AtQuestion& c = GetParam();
  if (c.named && !NoNamedWay().empty()) GTEST_SKIP() << NoNamedWay();
  EndingsBoard board(c.old_files);
  std::vector<std::string> argv = {BinPath("quotaline")};
  if (c.named) argv = NamedWay(GiveToNobody(board.dir.path(), board.side.path(), argv[0]));
  PtySession session({argv[0], {argv.begin() + 1, argv.end()}, board.dir.path(), {board.Drive()}});
  for (std::size_t i = 0; i < c.question; ++i) {
    ASSERT_TRUE(session.WaitForText(TypicalDialog()[i].question))
        << "waiting for \"" << TypicalDialog()[i].question << "\"\n"
        << session.screen().Text();
    session.Type(TypicalDialog()[i].answer + "\r");
  }
  ASSERT_TRUE(session.WaitForText(TypicalDialog()[c.question].question)) << session.screen().Text();
  session.Signal(c.signal_number);
  const int status = session.WaitExit(std::chrono::seconds(5));
  CheckStatus(status, EndsAt(c));
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
  CheckBoard(board, EndsAt(c), board.dir / "BULLETIN.BBS");
}

INSTANTIATE_TEST_SUITE_P(AtEveryQuestion, SignalAtQuestionTest,
                         ::testing::ValuesIn(EveryQuestion({SIGINT, SIGTERM, SIGHUP, SIGUSR1},
                                                           true)),
                         AtQuestionName);

// A signal while the error screen waits its three seconds: ERROR.LOG is written only after
// them, so the old one stays (or none); the bulletin is as the failure left it.
struct OnTheErrorScreen {
  int signal_number;
  bool after_the_footer;  // error 9 at the node count; else error 5 at the first fee
  bool old_files;
};

std::vector<OnTheErrorScreen> EveryErrorScreen() {
  std::vector<OnTheErrorScreen> cases;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
    for (const bool after_the_footer : {false, true}) {
      for (const bool old_files : {false, true})
        cases.push_back({signal_number, after_the_footer, old_files});
    }
  }
  return cases;
}

void PrintTo(const OnTheErrorScreen& c, std::ostream* out) {
  *out << SignalName(c.signal_number) << " on the screen of error " << (c.after_the_footer ? 9 : 5)
       << (c.old_files ? " over old files" : " on a fresh board");
}

class SignalOnTheErrorScreenTest : public ::testing::TestWithParam<OnTheErrorScreen> {};

TEST_P(SignalOnTheErrorScreenTest, EndsByTheSignalBeforeErrorLogIsWritten) {
  const OnTheErrorScreen& c = GetParam();
  EndingsBoard board(c.old_files);
  PtySession session({BinPath("quotaline"), {}, board.dir.path(), {board.Drive()}});
  const std::size_t failing = c.after_the_footer ? kNodeCount : kFee10;
  for (std::size_t i = 0; i <= failing; ++i) {
    ASSERT_TRUE(session.WaitForText(TypicalDialog()[i].question)) << session.screen().Text();
    session.Type((i < failing          ? TypicalDialog()[i].answer
                  : c.after_the_footer ? "-1"
                                       : "$100/mo") +
                 "\r");
  }
  ASSERT_TRUE(session.WaitForText(c.after_the_footer ? "Error #  9" : "Error #  5"))
      << session.screen().Text();
  session.Signal(c.signal_number);
  const int status = session.WaitExit(std::chrono::seconds(5));
  const Outcome outcome{-1, c.signal_number, c.after_the_footer ? Bulletin::kNew : Bulletin::kOld,
                        0,  false,           false};
  CheckStatus(status, outcome);
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
  CheckBoard(board, outcome, board.dir / "BULLETIN.BBS");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalOnTheErrorScreenTest,
                         ::testing::ValuesIn(EveryErrorScreen()),
                         [](const ::testing::TestParamInfo<OnTheErrorScreen>& param) {
                           return SignalName(param.param.signal_number) + "_OnTheScreenOfError" +
                                  (param.param.after_the_footer ? "9" : "5") + "_" +
                                  BoardName(param.param.old_files);
                         });

class PipedAtQuestionTest : public ::testing::TestWithParam<AtQuestion> {};

// Answers through a pipe, one at a time as each question appears, as a script feeds them; while
// a question waits the pipe closes (status 1), or SIGKILL comes, which no program can answer:
// the new versions are unnamed files until they are put in place, so nothing is left beside a
// file even then. (A named new version is left by SIGKILL, for a later run to remove.)
TEST_P(PipedAtQuestionTest, LeavesEachFileAsItShould) {
  const AtQuestion& c = GetParam();
  if (c.named && !NoNamedWay().empty()) GTEST_SKIP() << NoNamedWay();
  EndingsBoard board(c.old_files);
  RunOptions options;
  options.argv = {BinPath("quotaline")};
  if (c.named)
    options.argv = NamedWay(GiveToNobody(board.dir.path(), board.side.path(), options.argv[0]));
  options.cwd = board.dir.path();
  options.env = {board.Drive()};
  options.errors_file = board.side / "errors";
  RealRun run(options);
  std::size_t at = 0;
  for (std::size_t i = 0; i <= c.question; ++i) {
    at = run.WaitForText(TypicalDialog()[i].question, at);
    ASSERT_NE(at, std::string::npos) << "waiting for \"" << TypicalDialog()[i].question << "\"\n"
                                     << run.transcript();
    if (i < c.question) run.Type(TypicalDialog()[i].answer + "\n");
  }
  if (c.signal_number == 0) {
    run.CloseInput();
  } else {
    run.Signal(c.signal_number);
  }
  CheckStatus(run.Wait(), EndsAt(c));
  CheckErrorLine(ReadBytes(board.side / "errors"), EndsAt(c));
  CheckBoard(board, EndsAt(c), board.dir / "BULLETIN.BBS");
}

INSTANTIATE_TEST_SUITE_P(AtEveryQuestion, PipedAtQuestionTest, ::testing::ValuesIn([] {
                           std::vector<AtQuestion> cases = EveryQuestion({0}, true);
                           for (const AtQuestion& c : EveryQuestion({SIGKILL}))
                             cases.push_back(c);
                           return cases;
                         }()),
                         AtQuestionName);

// --- a termination signal at a call of the run's, sent by strace ------------------------------

// strace can run a program here and send it a signal at a call (ptrace is allowed, and this
// strace knows fault injection).
bool StraceCanSignal() {
  return Shell(
             "exec strace -o /dev/null -e inject=flock:signal=SIGTERM:when=1 true >/dev/null 2>&1",
             {}) == 0;
}

struct SignalAtACall {
  const char* name;
  bool again;        // quotaline --again over the typical session's answers; else the dialog
  const char* call;  // the system call at which SIGTERM comes
  int when;          // at its first call, and so on; 0: at its last one
  Bulletin bulletin;
};

const SignalAtACall kSignalsAtACall[] = {
    // The transcript's last lines go out last: no wait follows that could see the signal, which
    // ends the run all the same once the terminal is restored and every file closed.
    {"DialogAtItsLastWrite", false, "write", 0, Bulletin::kNew},
    // The bulletin's first lines are written: the next call sees the signal, and the new version
    // is dropped.
    {"AgainAtTheBulletinsFirstWrite", true, "write", 1, Bulletin::kOld},
    // The new bulletin takes the old one's place: nothing is left to do but end by the signal.
    {"AgainAsTheBulletinTakesItsPlace", true, "rename", 1, Bulletin::kNew},
};

void PrintTo(const SignalAtACall& c, std::ostream* out) {
  *out << c.name;
}

class SignalAtACallTest : public ::testing::TestWithParam<SignalAtACall> {};

TEST_P(SignalAtACallTest, EndsByTheSignalAndLeavesEachFileAsItShould) {
  const SignalAtACall& c = GetParam();
  if (!StraceCanSignal()) GTEST_SKIP() << "strace cannot send a signal at a call here";
  const auto run_options = [&](const EndingsBoard& board, std::vector<std::string> strace) {
    WriteBytes(board.side / "answers", AnswerLines(TypicalAnswers()));
    if (c.again) WriteBytes(board.dir / "QUOTALIN.ANS", kSessionAnswers);
    RunOptions options;
    options.argv = std::move(strace);
    options.argv.push_back(BinPath("quotaline"));
    if (c.again) options.argv.push_back("--again");
    options.cwd = board.dir.path();
    options.env = {board.Drive()};
    options.env.push_back(NoLeakCheckUnderPtrace());
    if (!c.again) options.answers_file = board.side / "answers";
    options.errors_file = board.side / "errors";
    return options;
  };
  int when = c.when;
  if (when == 0) {
    // The run's calls, counted on a board of its own with no signal.
    const EndingsBoard twin(true);
    const std::string trace = twin.side / "trace";
    RealRun counted(
        run_options(twin, {"strace", "-o", trace, "-e", std::string("trace=") + c.call}));
    ASSERT_TRUE(ExitedWith(counted.Wait(), 0));
    for (const std::string& line : Lines(ReadBytes(trace)))
      when += line.starts_with(std::string(c.call) + "(") ? 1 : 0;
    ASSERT_GT(when, 0);
  }
  const EndingsBoard board(true);
  RealRun run(run_options(
      board, {"strace", "-o", "/dev/null", "-e", std::string("trace=") + c.call, "-e",
              std::string("inject=") + c.call + ":signal=SIGTERM:when=" + std::to_string(when)}));
  const Outcome outcome{-1, SIGTERM, c.bulletin, 0, false, !c.again};
  CheckStatus(run.Wait(), outcome);
  EXPECT_EQ(ReadBytes(board.side / "errors"), "");
  if (!c.again) {
    CheckBoard(board, outcome, board.dir / "BULLETIN.BBS");
    return;
  }
  // --again reads its answers, makes the bulletin alone and touches no menu.
  EXPECT_TRUE(SameBytes(c.bulletin == Bulletin::kNew ? ThisMonthsTypicalBulletin() : kOldBulletin,
                        ReadBytes(board.dir / "BULLETIN.BBS")));
  EXPECT_EQ(ReadBytes(board.dir / "QUOTALIN.ANS"), kSessionAnswers);
  EXPECT_EQ(ReadBytes(board.dir / "NODE1/BULLETIN.MNU"), kOldMenu);
  EXPECT_EQ(ReadBytes(board.dir / "error.log"), kOldErrorLog);
  EXPECT_EQ(Names(board.dir.path()),
            (std::vector<std::string>{"BULLETIN.BBS", "DLIMITS.DAT", "NODE1", "QUOTALIN.ANS",
                                      "QUOTALIN.CFG", "error.log"}));
}

INSTANTIATE_TEST_SUITE_P(Calls, SignalAtACallTest, ::testing::ValuesIn(kSignalsAtACall),
                         [](const ::testing::TestParamInfo<SignalAtACall>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
}  // namespace qltest
