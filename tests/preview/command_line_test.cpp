// quotaline-preview as a user runs it: --help and --version, usage errors, a folder, and the
// picture into a pipe, a file of ANSI art or an HTML page.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>

#include "ansi_art.h"
#include "html_page.h"
#include "plain_text.h"
#include "preview_support.h"
#include "pty_session.h"
#include "test_support.h"

namespace qltest {
namespace {

struct Ran {
  int status;
  std::string out;
  std::string err;
};

// Runs the preview with `args` (already quoted for the shell), its input from /dev/null.
Ran Preview(const TempDir& dir, const std::string& args) {
  const std::string command = "'" + BinPath("quotaline-preview") + "' " + args +
                              " < /dev/null > '" + dir / "out" + "' 2> '" + dir / "err" + "'";
  return {RunCommand(command), ReadBytes(dir / "out"), ReadBytes(dir / "err")};
}

int LineCount(const std::string& text) {
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

TEST(PreviewCommandLine, HelpAndVersionLeaveTheTerminalAsItWas) {
  struct Case {
    const char* arg;
    const char* starts;
  };
  for (const Case& c : {Case{"--help", "Usage: quotaline-preview "},
                        Case{"--version", "quotaline-preview 2.02\r\n"}}) {
    PtySession session({BinPath("quotaline-preview"), {c.arg}, "", {}});
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.arg << ": " << status;
    EXPECT_TRUE(session.output().starts_with(c.starts)) << c.arg << ": " << session.output();
    EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << c.arg;
    EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings())) << c.arg;
  }
}

TEST(PreviewCommandLine, AWrongArgumentGivesOneUsageLineAndStatus2) {
  const TempDir dir;
  WriteBytes(dir / "B.BBS", "x");
  const std::string file = "'" + dir / "B.BBS" + "'";
  for (const std::string& args : {"--bogus " + file, "--security x " + file, "--security " + file,
                                  file + " " + file, "--ansi --html " + file, std::string("")}) {
    const Ran run = Preview(dir, args);
    EXPECT_EQ(run.status, 2) << args;
    EXPECT_EQ(run.out, "") << args;
    EXPECT_EQ(LineCount(run.err), 1) << args << ": " << run.err;
    EXPECT_TRUE(run.err.starts_with("quotaline-preview: ")) << run.err;
    EXPECT_NE(run.err.find("usage: quotaline-preview [--ansi | --html]"), std::string::npos)
        << run.err;
  }
}

TEST(PreviewCommandLine, AFolderOrAMissingFileIsOneClearLineAndStatus1) {
  const TempDir dir;
  MakeDir(dir / "DISPLAY");
  for (const std::string& name : {dir / "DISPLAY", dir / "MISSING.BBS"}) {
    for (const char* mode : {"", "--ansi ", "--html "}) {
      const Ran run = Preview(dir, mode + ("'" + name + "'"));
      EXPECT_EQ(run.status, 1) << name;
      EXPECT_EQ(run.out, "") << name;
      EXPECT_EQ(LineCount(run.err), 1) << run.err;
      EXPECT_NE(run.err.find(name), std::string::npos) << "names it: " << run.err;
    }
  }
  EXPECT_NE(Preview(dir, "'" + dir / "DISPLAY" + "'").err.find("is a folder"), std::string::npos);
}

TEST(PreviewCommandLine, OnATerminalItWaitsAtThePauseAndLeavesTheBulletinInView) {
  const TempDir dir;
  WriteBytes(dir / "B.BBS", DemoBulletin());
  PtySession session({BinPath("quotaline-preview"), {"--security", "42", "B.BBS"}, dir.path(), {}});
  ASSERT_TRUE(session.WaitForText("Your Security Level is: 42")) << session.screen().Text();
  EXPECT_EQ(session.WaitExit(std::chrono::milliseconds(300)), -1) << "it waits for a key";
  session.Type(" ");
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The clear after the pause has nothing after it: the box is still on the screen.
  EXPECT_NE(session.screen().Row(4).find("Daily Limits for  Velmora BBS"), std::string::npos)
      << session.screen().Text();
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
}

TEST(PreviewCommandLine, IntoAPipeEveryLineAsPlainTextWithoutWaitingOrTouchingTheTerminal) {
  const TempDir dir;
  WriteBytes(dir / "B.BBS", DemoBulletin());
  // The input is a terminal, so the terminal preview would wait at @PAUSE@; the output is not.
  PtySession session({"/bin/sh",
                      {"-c", "'" + BinPath("quotaline-preview") + "' --security 20 B.BBS > out"},
                      dir.path(),
                      {}});
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
  EXPECT_EQ(session.output(), "") << "nothing on the terminal";
  const std::string text = ReadBytes(dir / "out");
  EXPECT_TRUE(SameBytes(ql::PlainText(DemoBulletin(), "20"), text));
  EXPECT_EQ(LineCount(text), 18) << "every row down to the one before the pause";
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

TEST(PreviewCommandLine, AnsiAndHtmlOnStandardOutput) {
  const TempDir dir;
  const std::string file = dir / "B.BBS";
  WriteBytes(file, DemoBulletin());
  // The art's date is the file's: noon on 15 March 1996, local time.
  std::tm noon{};
  noon.tm_year = 96;
  noon.tm_mon = 2;
  noon.tm_mday = 15;
  noon.tm_hour = 12;
  noon.tm_isdst = -1;
  const utimbuf times{std::mktime(&noon), std::mktime(&noon)};
  ASSERT_EQ(utime(file.c_str(), &times), 0);

  const Ran art = Preview(dir, "--ansi --security 30 --author 'Joe Sysop' '" + file + "'");
  EXPECT_EQ(art.status, 0) << art.err;
  EXPECT_TRUE(
      SameBytes(ql::AnsiArt(DemoBulletin(), {"30", "", "Joe Sysop", "", "19960315"}), art.out));

  const Ran page = Preview(dir, "--html --title 'Caf\xc3\xa9' '" + file + "'");
  EXPECT_EQ(page.status, 0) << page.err;
  EXPECT_TRUE(SameBytes(ql::HtmlPage(DemoBulletin(), {"10", "Caf\x82"}), page.out));
}

}  // namespace
}  // namespace qltest
