// Whole runs of setup on the model: the four answers into QUOTALIN.CFG as a table of sessions,
// the screens each question and the closing come up on, and the failure report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>

#include "setup_bench.h"

namespace qltest {
namespace {

struct Session {
  const char* name;
  std::string typed;
  std::vector<std::string> lines;              // QUOTALIN.CFG afterwards
  std::function<void(SetupBench&)> prepare{};  // the folder before the run
  std::string file_name = "QUOTALIN.CFG";      // where the lines are found afterwards
};

void PrintTo(const Session& session, std::ostream* out) {
  *out << session.name;
}

class SetupAnswersTest : public ::testing::TestWithParam<Session> {};

TEST_P(SetupAnswersTest, WritesTheFourLines) {
  SetupBench bench(GetParam().typed);
  if (GetParam().prepare) GetParam().prepare(bench);
  bench.Run();
  EXPECT_TRUE(SameBytes(CrLfLines(GetParam().lines), ReadBytes(bench.dir / GetParam().file_name)));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bench.dir.path()),
                          std::filesystem::directory_iterator()),
            1)
      << "one file, and no other";
  EXPECT_EQ(bench.keyboard.Remaining(), 0u) << "every key was read";
  const std::vector<std::string> tail(bench.log.end() - 2, bench.log.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"command CLS", "show"})) << "no failure report";
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, SetupAnswersTest,
    ::testing::Values(
        Session{"EnterAtAll", "\r\r\r\r", {"", "UnNamed BBS", "Joe SysOp", "BULLETIN.BBS"}},
        // Paths are upper-cased (a to z only), names written as typed.
        Session{
            "CaseOfPathsAndNames",
            "c:\\tribbs\\mwork\\dlimits.dat\rthe attic\rjoe sysop\rc:\\tribbs\\bull.bbs\r",
            {"C:\\TRIBBS\\MWORK\\DLIMITS.DAT", "the attic", "joe sysop", "C:\\TRIBBS\\BULL.BBS"}},
        Session{"OnlyAToZAreUpperCased",
                "c:\\caf\xC3\xA9\\dlimits.dat\rCaf\xC3\xA9 BBS\r\rc:\\caf\xC3\xA9\\b.bbs\r",
                {"C:\\CAF\x82\\DLIMITS.DAT", "Caf\x82 BBS", "Joe SysOp", "C:\\CAF\x82\\B.BBS"}},
        // Blanks around an answer go; blanks alone are an empty answer and take the default.
        Session{"BlanksAroundAnswers",
                "  c:\\a.dat  \r   Joe Smith   \r   \r  \r",
                {"C:\\A.DAT", "Joe Smith", "Joe SysOp", "BULLETIN.BBS"}},
        // The comma is refused and the same question read again; between quotes it is kept.
        Session{"CommaRefusedThenQuoted",
                "\r\rSmith, Joe\r\"Smith, Joe\"\r\r",
                {"", "UnNamed BBS", "Smith, Joe", "BULLETIN.BBS"}},
        Session{"QuotedPathKeepsItsBlanks",
                "\"  c:\\my bbs\\dlimits.dat\"\r\r\r\r",
                {"  C:\\MY BBS\\DLIMITS.DAT", "UnNamed BBS", "Joe SysOp", "BULLETIN.BBS"}},
        Session{"AnsBecomesBbs",
                "\r\r\rc:\\tribbs\\display\\bullet1.ans\r",
                {"", "UnNamed BBS", "Joe SysOp", "C:\\TRIBBS\\DISPLAY\\BULLET1.BBS"}},
        Session{"NameWithoutDot",
                "\r\r\rC:\\TRIBBS\\BULLETIN\r",
                {"", "UnNamed BBS", "Joe SysOp", "C:\\TRIBBS\\BULLEBBS"}},
        Session{"ThreeLetters", "\r\r\rABC\r", {"", "UnNamed BBS", "Joe SysOp", "BBS"}},
        Session{"BbsAlone", "\r\r\rbbs\r", {"", "UnNamed BBS", "Joe SysOp", "BBS"}},
        // One or two characters cannot take the suffix: asked again until it can.
        Session{"ShortPathsAskedAgain",
                "\r\r\ra\rab\r  x  \rnew.txt\r",
                {"", "UnNamed BBS", "Joe SysOp", "NEW.BBS"}},
        Session{"OldFileReplaced",
                "c:\\new.dat\r\r\r\r",
                {"C:\\NEW.DAT", "UnNamed BBS", "Joe SysOp", "BULLETIN.BBS"},
                [](SetupBench& bench) {
                  WriteBytes(bench.dir / "QUOTALIN.CFG",
                             CrLfLines({"C:\\OLD\\DLIMITS.DAT", "Old BBS", "Old Sysop",
                                        "C:\\OLD\\BULLETIN.BBS", "a fifth line",
                                        "and a sixth one that is much longer than the rest"}));
                }},
        // A name in another case is the same file on DOS, and is the one replaced.
        Session{"OldFileOfAnotherCase",
                "\r\r\r\r",
                {"", "UnNamed BBS", "Joe SysOp", "BULLETIN.BBS"},
                [](SetupBench& bench) {
                  WriteBytes(bench.dir / "quotalin.cfg", CrLfLines({"1", "2", "3", "4", "5"}));
                },
                "quotalin.cfg"}),
    [](const auto& test) { return std::string(test.param.name); });

// Each question comes up on a clean setup screen, the first on the one drawn before the file is
// opened, and a refused short path on a fresh one too. Every answer runs on past the field's row,
// where a question drawn over it would still show it.
TEST(SetupRun, EveryQuestionStartsOnACleanScreen) {
  const std::string run_on(60, '-');
  SetupBench bench("c:\\" + run_on + ".dat\rThe " + run_on + "Attic\rJoe " + run_on + "Sysop\r" +
                   std::string(60, ' ') + "ab\r\r");
  bench.Run();
  const ql::SetupQuestion order[] = {ql::kLimitsPathQuestion, ql::kBbsNameQuestion,
                                     ql::kSysopNameQuestion, ql::kBulletinPathQuestion,
                                     ql::kBulletinPathQuestion};
  ASSERT_EQ(bench.display.answers.size(), std::size(order));
  for (std::size_t i = 0; i < std::size(order); ++i) {
    EXPECT_TRUE(SamePicture(QuestionPicture(order[i]), bench.display.answers[i]))
        << "question " << i;
    EXPECT_EQ(bench.display.answers[i].CursorRow(), 12);
    EXPECT_EQ(bench.display.answers[i].CursorCol(), 22);
  }
}

// QUOTALIN.CFG takes the old one's place only with its four lines: until then a reader (such as
// quotaline, started again) sees the old file, or none.
TEST(SetupRun, TheNewConfigurationAppearsOnlyWhole) {
  for (const std::string old : {"", "OLD.DAT\r\nOld BBS\r\nOld Sysop\r\nOLD.BBS\r\n"}) {
    SCOPED_TRACE(old.empty() ? "no old file" : "an old file");
    SetupBench bench("c:\\a.dat\rThe Attic\r\r\r");
    if (!old.empty()) WriteBytes(bench.dir / "QUOTALIN.CFG", old);
    std::vector<std::string> on_disk;
    // The file as it stands whenever a question begins to be read.
    struct Peek : ql::Display {
      std::function<void()> at_question;
      bool reading = false;
      void Show(const ql::Screen&, bool now_reading) override {
        if (now_reading && !reading) at_question();
        reading = now_reading;
      }
    } peek;
    peek.at_question = [&] { on_disk.push_back(bench.Configuration()); };
    ql::Platform platform{
        {bench.screen, peek, bench.keyboard}, bench.files, bench.clock, bench.commands};
    ql::RunSetup(platform);
    EXPECT_EQ(on_disk, std::vector<std::string>(4, old));
    EXPECT_EQ(bench.Configuration(), "C:\\A.DAT\r\nThe Attic\r\nJoe SysOp\r\nBULLETIN.BBS\r\n");
  }
}

TEST(SetupRun, CompletesThenPausesThenClearsAndLeavesTheClosingLines) {
  SetupBench bench("\r\r\r\rq");
  bench.Run();

  // "Setup Complete!" blinks yellow on blue in the middle row of a fresh box during the pause.
  ASSERT_EQ(bench.keyboard.paused.size(), 1u);
  Picture complete = SetupPicture();
  complete.Text(13, 36, "Setup Complete!", 30, 1);
  EXPECT_TRUE(SamePicture(complete, bench.keyboard.paused[0]));
  // The last Enter shown, then the box before the pause, and the closing screen once it is
  // complete, as still screens.
  const std::vector<std::string> tail(bench.log.end() - 6, bench.log.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"key", "show", "show", "pause 3000", "command CLS", "show"}));
  EXPECT_EQ(bench.keyboard.Remaining(), 1u) << "the key that ended the pause stays unread";

  Picture closing;
  closing.Text(20, 2, ql::kClosingCredit, 8, 0);
  closing.Text(21, 2, ql::kClosingHint, 8, 0);
  closing.Text(22, 2, " Quotaline v2.02 SETUP Compiled On: 05.03.96 at 20:45:51", 8, 0);
  EXPECT_TRUE(SamePicture(closing, bench.screen));
  EXPECT_EQ(bench.screen.RegionTop(), 1);
  EXPECT_EQ(bench.screen.RegionBottom(), 19);
  EXPECT_EQ(bench.screen.CursorRow(), 1);
  EXPECT_EQ(bench.screen.CursorCol(), 1);
}

// Answers that end early leave no QUOTALIN.CFG, so that quotaline starts setup again; and
// nothing of the unfinished one.
TEST(SetupRun, EndOfInputLeavesNoConfiguration) {
  SetupBench bench("c:\\a.dat\rThe Attic\r");
  EXPECT_THROW(bench.Run(), ql::InputEnded);
  EXPECT_FALSE(FileExists(bench.dir / "QUOTALIN.CFG"));
  EXPECT_EQ(Names(bench.dir.path()), std::vector<std::string>{});
}

// --- the failure report ---

struct Failure {
  const char* name;
  std::string typed;  // the answers before the failure, then the key for the report
  std::function<bool(SetupBench&)> prepare;  // false: the machine cannot stage it
  std::string report;                        // the first line of the report
  int report_row;
  std::function<void(SetupBench&)> check_file;
};

void PrintTo(const Failure& failure, std::ostream* out) {
  *out << failure.name;
}

class SetupFailureTest : public ::testing::TestWithParam<Failure> {};

TEST_P(SetupFailureTest, ReportsAndEndsNormally) {
  SetupBench bench(GetParam().typed);
  if (!GetParam().prepare(bench)) GTEST_SKIP() << "cannot stage this failure here";
  // The unfinished configuration is given up before the report waits (its pause is the last):
  // no handle of it stays open meanwhile, and the folder already holds what it holds afterwards.
  std::optional<std::size_t> handles_at_report;
  std::vector<std::string> names_at_report;
  bench.keyboard.at_pause = [&] {
    handles_at_report = bench.fs.open_handles();
    names_at_report = Names(bench.dir.path());
  };
  bench.Run();  // returns: the exit status is 0
  EXPECT_EQ(handles_at_report, 0u);
  EXPECT_EQ(names_at_report, Names(bench.dir.path()));

  const ql::Screen& screen = bench.screen;
  const int row = GetParam().report_row;
  const std::string& report = GetParam().report;
  EXPECT_EQ(Cells(screen, row, 1, static_cast<int>(report.size())), report);
  EXPECT_EQ(Cells(screen, row + 2, 1, 31), "Hit any key to return to system");
  for (const int r : {row, row + 2}) {
    EXPECT_EQ(screen.At(r, 1).fg, 7);
    EXPECT_EQ(screen.At(r, 1).bg, 0);
  }
  EXPECT_EQ(screen.CursorRow(), row + 3);
  EXPECT_EQ(screen.CursorCol(), 1);
  // Shown at once; a short delay, the keys typed ahead dropped, then one key awaited, and the
  // line it ends shown.
  const std::vector<std::string> tail(bench.log.end() - 6, bench.log.end());
  EXPECT_EQ(tail,
            (std::vector<std::string>{"show", "pause 500", "discard", "show", "key k", "show"}));
  EXPECT_EQ(bench.keyboard.Remaining(), 0u);
  GetParam().check_file(bench);
}

// Answers up to the bulletin path, then the key for the report.
const std::string kThreeAnswers = "c:\\a.dat\rThe Attic\rJoe\r";
const std::string kThreeLines = "C:\\A.DAT\r\nThe Attic\r\nJoe\r\n";

// The `nth` call of a kind on QUOTALIN.CFG fails with `error_number`; each line goes out with a
// write of its own.
Fault OnTheConfiguration(FsCall call, int error_number, long nth) {
  Fault fault;
  fault.call = call;
  fault.error_number = error_number;
  fault.file_name = "QUOTALIN.CFG";
  fault.nth = nth;
  return fault;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, SetupFailureTest,
    ::testing::Values(
        // Before any question: the report follows the setup screen's cursor on row 15.
        Failure{"DirectoryNamedLikeTheFile", "k",
                [](SetupBench& bench) {
                  MakeDir(bench.dir / "QUOTALIN.CFG");
                  return true;
                },
                "Path/File access error in module SETUP    at address 0000:0004", 16,
                [](SetupBench& bench) { EXPECT_TRUE(FileExists(bench.dir / "QUOTALIN.CFG/.")); }},
        Failure{"ReadOnlyFileSystem", "k",
                [](SetupBench& bench) {
                  bench.fs.Arm(OnTheConfiguration(FsCall::kOpenUnnamed, EROFS, 1));
                  return true;
                },
                "Permission denied in module SETUP    at address 0000:0004", 16,
                [](SetupBench& bench) { EXPECT_FALSE(FileExists(bench.dir / "QUOTALIN.CFG")); }},
        // A device in place of the file is refused before any question.
        Failure{"DeviceInPlaceOfTheFile", "k",
                [](SetupBench& bench) {
                  return symlink("/dev/full", (bench.dir / "QUOTALIN.CFG").c_str()) == 0;
                },
                "Path/File access error in module SETUP    at address 0000:0004", 16,
                [](SetupBench& bench) {
                  char target[32] = {};
                  ASSERT_GT(readlink((bench.dir / "QUOTALIN.CFG").c_str(), target, 31), 0);
                  EXPECT_STREQ(target, "/dev/full");
                }},
        // A disk that fills at a line: the report names the step that writes it, and there is
        // no QUOTALIN.CFG, and nothing of the new one.
        Failure{"DiskFillsAtTheFirstLine", "c:\\a.dat\rk",
                [](SetupBench& bench) {
                  bench.fs.Arm(OnTheConfiguration(FsCall::kWrite, ENOSPC, 1));
                  return true;
                },
                "Disk full in module SETUP    at address 0000:0005", 14,
                [](SetupBench& bench) {
                  EXPECT_EQ(Names(bench.dir.path()), std::vector<std::string>{});
                }},
        Failure{"DiskFillsAtTheSecondLine", "c:\\a.dat\rThe Attic\rk",
                [](SetupBench& bench) {
                  bench.fs.Arm(OnTheConfiguration(FsCall::kWrite, ENOSPC, 2));
                  return true;
                },
                "Disk full in module SETUP    at address 0000:0006", 14,
                [](SetupBench& bench) {
                  EXPECT_EQ(Names(bench.dir.path()), std::vector<std::string>{});
                }},
        Failure{"DiskFillsAtTheThirdLine", kThreeAnswers + "k",
                [](SetupBench& bench) {
                  bench.fs.Arm(OnTheConfiguration(FsCall::kWrite, ENOSPC, 3));
                  return true;
                },
                "Disk full in module SETUP    at address 0000:0007", 14,
                [](SetupBench& bench) {
                  EXPECT_EQ(Names(bench.dir.path()), std::vector<std::string>{});
                }},
        // Where no unnamed file can be made the new version has a name until it is dropped.
        Failure{"DiskFillsAtTheFourthLine", kThreeAnswers + "\rk",
                [](SetupBench& bench) {
                  bench.fs.RefuseUnnamedFiles();
                  bench.fs.Arm(OnTheConfiguration(FsCall::kWrite, ENOSPC, 4));
                  return true;
                },
                "Disk full in module SETUP    at address 0000:0008", 14,
                [](SetupBench& bench) {
                  EXPECT_EQ(Names(bench.dir.path()), std::vector<std::string>{});
                }},
        Failure{"CloseFails", kThreeAnswers + "\rk",
                [](SetupBench& bench) {
                  bench.fs.Arm(OnTheConfiguration(FsCall::kClose, EIO, 1));
                  return true;
                },
                "Device I/O error in module SETUP    at address 0000:0009", 14,
                [](SetupBench& bench) {
                  EXPECT_EQ(bench.Configuration(), kThreeLines + "BULLETIN.BBS\r\n");
                }},
        // After "Setup Complete!" on row 13: the file is whole.
        Failure{"NoMemoryForTheInterpreter", kThreeAnswers + "\rk",
                [](SetupBench& bench) {
                  bench.commands.fail_code = 7;
                  return true;
                },
                "Out of memory in module SETUP    at address 0000:000D", 15,
                [](SetupBench& bench) {
                  EXPECT_EQ(bench.Configuration(), kThreeLines + "BULLETIN.BBS\r\n");
                }}),
    [](const auto& test) { return std::string(test.param.name); });

// Memory that runs out at the nth of the screen's notices to its observer (a transcript gathers
// its lines there) or of the shows; every later one goes through.
class ScarceMemory : public ql::ScreenObserver, public ql::Display {
 public:
  ScarceMemory(long nth, ql::Display& shown) : left_(nth), shown_(shown) {}
  void Printed(std::string_view) override { Spend(); }
  void Repeated(std::uint8_t, int) override { Spend(); }
  void LineEnded() override { Spend(); }
  void Moved() override { Spend(); }
  void RowCleared() override { Spend(); }
  void Show(const ql::Screen& screen, bool reading) override {
    Spend();
    shown_.Show(screen, reading);
  }

 private:
  void Spend() {
    if (--left_ == 0) throw std::bad_alloc();
  }
  long left_;
  ql::Display& shown_;
};

// Whichever step memory runs out in, the report says "Out of memory" at that step's address, and
// QUOTALIN.CFG is there only once it has been closed (step 9). Steps 3, 4 and 9 draw nothing.
TEST(SetupRun, MemoryRunningOutIsReportedAtTheStepUnderWay) {
  std::vector<std::string> addresses;  // each step once, in the order they failed in
  for (long n = 1;; ++n) {
    SCOPED_TRACE("memory runs out at notice or show " + std::to_string(n));
    SetupBench bench(kThreeAnswers + "\rk");
    ScarceMemory memory(n, bench.display);
    bench.screen.SetObserver(&memory);
    ql::Platform platform{
        {bench.screen, memory, bench.keyboard}, bench.files, bench.clock, bench.commands};
    const std::vector<std::string> told = ql::RunSetup(platform);
    bench.screen.SetObserver(nullptr);
    if (told.empty()) {
      EXPECT_EQ(bench.Configuration(), kThreeLines + "BULLETIN.BBS\r\n");
      break;
    }
    std::string report;
    for (int row = 1; row <= ql::Screen::kRows; ++row) {
      const std::string text = bench.screen.RowText(row);
      if (text.find(" in module SETUP ") != std::string::npos) report = text;
    }
    const std::string start = "Out of memory in module SETUP    at address 0000:";
    ASSERT_TRUE(report.starts_with(start)) << report;
    const std::string address = report.substr(start.size(), 4);
    if (addresses.empty() || addresses.back() != address) addresses.push_back(address);
    EXPECT_EQ(FileExists(bench.dir / "QUOTALIN.CFG"), address > "0009") << address;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(addresses,
            (std::vector<std::string>{"0001", "0002", "0005", "0006", "0007", "0008", "000A",
                                      "000B", "000C", "000D", "000E", "000F", "0010"}));
}

}  // namespace
}  // namespace qltest
