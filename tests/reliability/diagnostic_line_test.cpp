// The one line a failed run leaves on standard error, through the real programs: it names the
// code, what was being done, the DOS path and the host file it became, and the system's reason
// or the rule of the format that was broken; the screen and ERROR.LOG stay as they always were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_board.h"
#include "host.h"
#include "oracles.h"
#include "pty_session.h"

namespace qltest {
namespace {

// The levels of the session, all declined but the first, then a comment and no menus.
std::string Answers(const std::string& fee, const std::string& comment) {
  return "\n" + fee + "\nn\nn\n" + comment + "\nn\n";
}

struct Failure {
  const char* name;
  std::vector<std::string> configuration;  // QUOTALIN.CFG's lines, CR LF after each
  std::string answers;
  std::function<void(const TempDir&)> arrange;
  std::string drive_c;   // QUOTALINE_DRIVE_C; $D is the board's folder
  std::string expected;  // the line, after "quotaline: "; $D is the board's folder
};

std::string Filled(std::string text, const std::string& folder) {
  for (std::size_t at = text.find("$D"); at != std::string::npos; at = text.find("$D", at))
    text.replace(at, 2, folder);
  return text;
}

void Nothing(const TempDir&) {}

// U+00A2, CP437's 0x9B.
const std::string kCent = "\xc2\xa2";

const std::vector<std::string> kGood = {"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "B.BBS"};

std::vector<std::string> WithLine(int index, const std::string& line) {
  std::vector<std::string> lines = kGood;
  lines[static_cast<std::size_t>(index)] = line;
  return lines;
}

const Failure kFailures[] = {
    {"AQuotedTildeInTheDrive", WithLine(0, "C:\\TRIBBS\\MWORK\\DLIMITS.DAT"), "", Nothing,
     "~/dosemu",
     "error 76 (Path not found) opening the daily-limits file C:\\TRIBBS\\MWORK\\DLIMITS.DAT as "
     "~/dosemu/TRIBBS/MWORK/DLIMITS.DAT: No such file or directory"},
    {"AMissingLimitsFile", WithLine(0, "C:\\DLIMITS.BAK"), "", Nothing, "$D",
     "error 53 (File not found) opening the daily-limits file C:\\DLIMITS.BAK as $D/DLIMITS.BAK: "
     "No such file or directory"},
    {"ABulletinInAMissingFolder", WithLine(3, "C:\\DISPLAY\\B.BBS"), "", Nothing, "$D",
     "error 76 (Path not found) opening the bulletin C:\\DISPLAY\\B.BBS as $D/DISPLAY/B.BBS: No "
     "such file or directory"},
    {"AFolderNamedAsTheBulletin", kGood, "", [](const TempDir& dir) { MakeDir(dir / "B.BBS"); },
     "$D",
     "error 75 (Path/File access error) opening the bulletin B.BBS as ./B.BBS: it is a folder"},
    {"AnEmptyBulletinName", WithLine(3, ""), "", Nothing, "$D",
     "error 52 (Bad file name or number) opening the bulletin: the name is empty"},
    {"ABulletinNameTooLong", WithLine(3, std::string(300, 'B') + ".BBS"), "", Nothing, "$D",
     "error 64 (Bad file name) opening the bulletin " + std::string(300, 'B') + ".BBS as ./" +
         std::string(300, 'B') + ".BBS: File name too long"},
    {"AShortRecord", kGood, "n\n",
     [](const TempDir& dir) {
       WriteBytes(dir / "DLIMITS.DAT", "10,60,3,30,10,1024000\r\n20,90\r\n");
     },
     "$D",
     "error 62 (Input past end of file) reading the daily-limits file DLIMITS.DAT as "
     "./DLIMITS.DAT: a record holds six items separated by commas; the last one has 2; the "
     "bulletin was left as it was"},
    {"AFeeOfSevenCharacters", kGood, Answers("$100/mo", ""), Nothing, "$D",
     "error 5 (Illegal function call) writing the row of security level 10 to the bulletin B.BBS "
     "as ./B.BBS: a fee is at most 6 characters; \"$100/mo\" has 7; the bulletin was left as it "
     "was"},
    // A fee typed as UTF-8 is kept as its CP437 letter, which the line shows as UTF-8 again.
    {"AFeeWithADosLetter", kGood, Answers(kCent + "100/mo", ""), Nothing, "$D",
     "error 5 (Illegal function call) writing the row of security level 10 to the bulletin B.BBS "
     "as ./B.BBS: a fee is at most 6 characters; \"" +
         kCent + "100/mo\" has 7; the bulletin was left as it was"},
    {"ACommentOfSeventyCharacters", kGood, Answers("0", std::string(70, 'c')), Nothing, "$D",
     "error 5 (Illegal function call) writing the comment to the bulletin B.BBS as ./B.BBS: a "
     "comment is at most 69 characters; it has 70; the bulletin was left as it was"},
    {"TooManyNodes", kGood, "n\nn\nn\n\ny\n20000\n", Nothing, "$D",
     "error 9 (Subscript out of range) counting the nodes: the number of nodes is 0 to 16383, not "
     "20000"},
    // A name that would steer the terminal is shown with its control bytes as '?'.
    {"ANameThatHoldsControls", WithLine(3, "X\x1b]2;owned\x07\\B.BBS"), "", Nothing, "$D",
     "error 76 (Path not found) opening the bulletin X?]2;owned?\\B.BBS as ./X?]2;owned?/B.BBS: "
     "No such file or directory"},
    {"AnErrorLogThatCannotBeWritten", kGood, Answers("$100/mo", ""),
     [](const TempDir& dir) { MakeDir(dir / "error.log"); }, "$D",
     "error 5 (Illegal function call) writing the row of security level 10 to the bulletin B.BBS "
     "as ./B.BBS: a fee is at most 6 characters; \"$100/mo\" has 7; the bulletin was left as it "
     "was; ERROR.LOG was not written: "
     "error 75 (Path/File access error) opening ERROR.LOG error.log as ./error.log: it is a "
     "folder"},
};

class DiagnosticLineTest : public ::testing::TestWithParam<Failure> {};

TEST_P(DiagnosticLineTest, NamesWhatWentWrongOnStandardErrorAlone) {
  const Failure& failure = GetParam();
  const TempDir dir;
  WriteBytes(dir / "QUOTALIN.CFG", CrLfLines(failure.configuration));
  WriteBytes(dir / "DLIMITS.DAT",
             "10,60,3,30,10,1024000\r\n20,90,4,45,25,2048000\r\n30,0,0,0,0,0\r\n");
  WriteBytes(dir / "answers", failure.answers);
  failure.arrange(dir);
  const int status =
      Shell("cd \"$1\" && QUOTALINE_DRIVE_C=\"$3\" exec \"$2\" < answers > out 2> err",
            {dir.path(), BinPath("quotaline"), Filled(failure.drive_c, dir.path())});
  EXPECT_EQ(status, 0) << "the program's own ending is kept";
  EXPECT_EQ(ReadBytes(dir / "err"), "quotaline: " + Filled(failure.expected, dir.path()) + "\n");
  const std::string transcript = ReadBytes(dir / "out");
  EXPECT_NE(transcript.find("Please read ERROR.LOG for details!"), std::string::npos)
      << "the exit screen is the one it always was:\n"
      << transcript;
  EXPECT_EQ(transcript.find("quotaline: "), std::string::npos)
      << "the line is not in the transcript";
  if (std::filesystem::is_regular_file(dir / "error.log")) {
    int code = -1;
    EXPECT_EQ(qlcheck::ErrorLogProblem(ReadBytes(dir / "error.log"), &code), "");
    EXPECT_EQ(std::to_string(code), failure.expected.substr(6, failure.expected.find(' ', 6) - 6));
  }
}

INSTANTIATE_TEST_SUITE_P(Failures, DiagnosticLineTest, ::testing::ValuesIn(kFailures),
                         [](const auto& test) { return std::string(test.param.name); });

// QUOTALIN.CFG as editors leave it: the rule it broke is said, and bare LF ends are named.
TEST(DiagnosticLine, AShortOrUnixConfigurationSaysWhatItNeeds) {
  const struct {
    const char* bytes;
    const char* rule;
  } cases[] = {
      {"DLIMITS.DAT\nVelmora BBS\nJoe Sysop\nB.BBS\n", "its lines end in LF alone"},
      {"DLIMITS.DAT\r\nVelmora BBS\r\nJoe Sysop\r\n", "it has 3"},
  };
  for (const auto& c : cases) {
    const TempDir dir;
    WriteBytes(dir / "QUOTALIN.CFG", c.bytes);
    ASSERT_EQ(Shell("cd \"$1\" && exec \"$2\" < /dev/null > out 2> err",
                    {dir.path(), BinPath("quotaline")}),
              0);
    EXPECT_EQ(ReadBytes(dir / "err"),
              std::string("quotaline: error 62 (Input past end of file) reading the configuration "
                          "file quotalin.cfg as ./QUOTALIN.CFG: QUOTALIN.CFG needs four lines "
                          "ending in CR LF; ") +
                  c.rule + "\n");
  }
}

// DLIMITS.DAT saved by a Unix editor: read by the DOS rules all the same, and named once; a
// failure it causes says so too. A good run says nothing else.
TEST(DiagnosticLine, ADailyLimitsFileWithLfLineEndsIsNamed) {
  const std::string note =
      "quotaline: the daily-limits file DLIMITS.DAT as ./DLIMITS.DAT: its lines end in LF alone, "
      "where the host writes CR LF; it was read by the DOS rules, which take no LF alone for a "
      "line end\n";
  const struct {
    const char* limits;
    const char* answers;
    std::string failure;  // the line after the note, if any
  } cases[] = {
      // One record: its LF is dropped from the last item, and the run goes on.
      {"10,60,3,30,10,1024000\n", "n\n\nn\n", ""},
      // Two: the last item of one and the first of the next run together, and the count of
      // items is no longer a multiple of six.
      {"10,60,3,30,10,1024000\n20,90,4,45,25,2048000\n", "n\n",
       "quotaline: error 62 (Input past end of file) reading the daily-limits file DLIMITS.DAT as "
       "./DLIMITS.DAT: a record holds six items separated by commas; the last one has 5; its "
       "lines end in LF alone; the bulletin was left as it was\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limits);
    const TempDir dir;
    WriteBytes(dir / "QUOTALIN.CFG", CrLfLines(kGood));
    WriteBytes(dir / "DLIMITS.DAT", c.limits);
    WriteBytes(dir / "answers", c.answers);
    ASSERT_EQ(Shell("cd \"$1\" && exec \"$2\" < answers > out 2> err",
                    {dir.path(), BinPath("quotaline")}),
              0);
    EXPECT_EQ(ReadBytes(dir / "err"), note + c.failure);
  }
}

// setup's failure report is followed by the line under setup's own name, whether it runs alone
// or from quotaline; the old QUOTALIN.CFG is left as it was.
TEST(DiagnosticLine, SetupNamesItself) {
  const TempDir dir;
  MakeDir(dir / "QUOTALIN.CFG");
  WriteBytes(dir / "answers", "C:\\DLIMITS.DAT\nVelmora BBS\nJoe Sysop\nB.BBS\n");
  ASSERT_EQ(Shell("cd \"$1\" && exec \"$2\" < answers > out 2> err",
                  {dir.path(), BinPath("quotaline-setup")}),
            0);
  EXPECT_EQ(ReadBytes(dir / "err"),
            "setup: error 75 (Path/File access error) opening the configuration file QUOTALIN.CFG "
            "as ./QUOTALIN.CFG: it is a folder\n");
  EXPECT_NE(ReadBytes(dir / "out").find("Path/File access error in module SETUP"),
            std::string::npos);
}

// On a terminal the line comes after the exit screen, once the modes are put back: it is the
// last thing shown, at the cursor, and nothing after it steers the terminal.
TEST(DiagnosticLine, OnATerminalItFollowsTheExitScreen) {
  const TempDir dir;
  WriteBytes(dir / "QUOTALIN.CFG", CrLfLines(WithLine(0, "C:\\MISSING.DAT")));
  PtySession session({BinPath("quotaline"), {}, dir.path(), {"QUOTALINE_DRIVE_C=" + dir.path()}});
  ASSERT_TRUE(session.WaitForText("Please read ERROR.LOG")) << session.screen().Text();
  session.Type(" ");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string line =
      "quotaline: error 53 (File not found) opening the daily-limits file "
      "C:\\MISSING.DAT as " +
      dir.path() + "/MISSING.DAT: No such file or directory\r\n";
  const std::string& output = session.output();
  ASSERT_TRUE(output.ends_with(line))
      << output.substr(output.size() > 400 ? output.size() - 400 : 0);
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

// The bytes of names and answers in the line: nothing in them reaches the terminal as a control,
// and a DOS name's CP437 letters show as letters.
TEST(DiagnosticLine, NoByteOfANameCanSteerTheTerminal) {
  const struct {
    const char* bytes;
    bool utf8;
    const char* shown;
  } cases[] = {
      {"a\x1b[2Jb\x07\x7f\r\n\x1f ~", true, "a?[2Jb????? ~"},
      {"J\xc3\xb6rg \xe2\x94\x80", true, "J\xc3\xb6rg \xe2\x94\x80"},  // UTF-8 stays
      {"\xc2\x9b", true, "\xe2\x94\xac\xc2\xa2"},          // U+009B, a C1 control: two CP437 glyphs
      {"\xc2\x9f", true, "\xe2\x94\xac\xc6\x92"},          // U+009F, the last of them
      {"\xc2\xa0", true, "\xc2\xa0"},                      // U+00A0, the first after them, stays
      {"J\x94RG", true, "J\xc3\xb6RG"},                    // a CP437 name, as its glyphs
      {"\xed\xa0\x80", true, "\xcf\x86\xc3\xa1\xc3\x87"},  // a surrogate is no UTF-8
      {"\xfc\x80\x80\x80", true, "\xe2\x81\xbf\xc3\x87\xc3\x87\xc3\x87"},  // no UTF-8 lead
      {"J\x94RG\x1b", false, "J\x94RG?"},  // to a CP437 terminal as it is
      {"\x9b\x9d\x90", false, "cYE"},      // but no 8-bit control
  };
  for (const auto& c : cases)
    EXPECT_EQ(ql::ForTheTerminal(c.bytes, c.utf8), c.shown) << c.bytes;
}

}  // namespace
}  // namespace qltest
