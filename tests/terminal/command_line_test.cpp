// quotaline and quotaline-setup as Unix commands: --help and --version answered, any other
// argument refused with one usage line and status 2, and neither the terminal's modes nor any
// file of the board touched by either.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "pty_session.h"
#include "test_support.h"

namespace qltest {
namespace {

struct Program {
  const char* binary;
  const char* name;     // as its messages start
  const char* options;  // as its usage line gives them
};

const Program kPrograms[] = {{"quotaline", "quotaline", "[--again | --help | --version]"},
                             {"quotaline-setup", "setup", "[--help | --version]"}};

// A board a run would change: its bulletin would be replaced, and setup would write the
// configuration.
struct Board {
  Board() {
    WriteBytes(dir / "QUOTALIN.CFG",
               CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
    WriteBytes(dir / "DLIMITS.DAT", "10,60,3,30,10,1024000\r\n20,90,4,45,25,2048000\r\n");
    WriteBytes(dir / "BULLETIN.BBS", "old bulletin\r\n");
  }
  std::vector<std::pair<std::string, std::string>> Files() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const std::string& name : Names(dir.path()))
      files.emplace_back(name, ReadBytes(dir / name));
    return files;
  }
  TempDir dir;
};

TEST(CommandLine, HelpAndVersionOnATerminalTouchNothing) {
  for (const Program& program : kPrograms) {
    for (const std::string arg : {"--help", "-h", "--version"}) {
      SCOPED_TRACE(std::string(program.binary) + " " + arg);
      const Board board;
      const auto before = board.Files();
      PtySession session({BinPath(program.binary), {arg}, board.dir.path(), {}});
      const int status = session.WaitExit();
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      const std::string expected = arg == "--version" ? std::string(program.binary) + " 2.02\r\n"
                                                      : "Usage: " + std::string(program.binary) +
                                                            " " + program.options + "\r\n";
      EXPECT_TRUE(session.output().starts_with(expected)) << session.output();
      EXPECT_EQ(session.output().find('\x1b'), std::string::npos) << "no mode was changed";
      EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
      EXPECT_EQ(board.Files(), before);
    }
  }
}

// Help or a version that cannot be written out is a failure, said on standard error (status 1):
// to a full disk, or to a standard output that is closed.
TEST(CommandLine, HelpAndVersionThatCannotBeWrittenAreStatus1) {
  struct Case {
    const char* arg;
    const char* output;  // the redirection of standard output
    const char* reason;
  };
  const Case cases[] = {
      {"--help", "> /dev/full", "No space left on device"},
      {"--version", "> /dev/full", "No space left on device"},
      {"-h", ">&-", "Bad file descriptor"},
  };
  for (const Program& program : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program.binary) + " " + c.arg + " " + c.output);
      const TempDir output;
      const int status = Shell("LC_ALL=C.UTF-8 exec \"$1\" " + std::string(c.arg) +
                                   " < /dev/null " + c.output + " 2> \"$2\"",
                               {BinPath(program.binary), output / "err"});
      EXPECT_EQ(status, 1);
      EXPECT_EQ(
          ReadBytes(output / "err"),
          std::string(program.name) + ": cannot write the standard output: " + c.reason + "\n");
    }
  }
}

// The help as a user reads it, word for word, into a file: plain lines that name the options the
// usage line gives, and a manual page that the project ships (docs/man).
TEST(CommandLine, HelpSaysWhatTheProgramDoesAndNamesItsManualPage) {
  const std::pair<const char*, const char*> helps[] = {
      {"quotaline",
       "Makes the board's bulletin of fees and daily limits from the host's DLIMITS.DAT, as\n"
       "QUOTALIN.CFG in the current directory says (when it is missing, quotaline-setup asks\n"
       "for it first), and can add the bulletin to every node's BULLETIN.MNU. A complete run\n"
       "keeps its answers in QUOTALIN.ANS.\n"
       "\n"
       "  --again    make the bulletin again from QUOTALIN.ANS and today's DLIMITS.DAT, with no\n"
       "             dialog and no terminal: for cron, once a month\n"
       "  --help     this text\n"
       "  --version  the program's name and version\n"
       "\n"
       "From a file or a pipe it reads one answer per line, and into one it writes a plain\n"
       "transcript. A failure is shown on the screen, written to ERROR.LOG and told in one line\n"
       "on standard error. See quotaline(1).\n"},
      {"quotaline-setup",
       "Asks where the host's DLIMITS.DAT is, the board's name, the sysop's name and where the\n"
       "bulletin goes, and writes them to QUOTALIN.CFG in the current directory for quotaline.\n"
       "\n"
       "  --help     this text\n"
       "  --version  the program's name and version\n"
       "\n"
       "A failure is shown on the screen and told in one line on standard error.\n"
       "See quotaline-setup(1).\n"},
  };
  ASSERT_EQ(std::size(helps), std::size(kPrograms));
  for (std::size_t i = 0; i < std::size(kPrograms); ++i) {
    const Program& program = kPrograms[i];
    SCOPED_TRACE(program.binary);
    ASSERT_STREQ(helps[i].first, program.binary);
    const TempDir output;
    const int status = Shell("exec \"$1\" --help < /dev/null > \"$2\" 2> \"$3\"",
                             {BinPath(program.binary), output / "out", output / "err"});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadBytes(output / "out"), "Usage: " + std::string(program.binary) + " " +
                                             program.options + "\n" + helps[i].second);
    EXPECT_EQ(ReadBytes(output / "err"), "");
    EXPECT_TRUE(
        FileExists(std::string(QUOTALINE_SOURCE_DIR) + "/docs/man/" + program.binary + ".1"));
  }
}

// What is wrong is said between the program's name and its usage, with the argument shown as
// the terminal can take it.
TEST(CommandLine, AnyOtherArgumentIsOneUsageLineAndStatus2) {
  struct Case {
    const char* args;       // as the shell is to read them
    const char* quotaline;  // what quotaline says is wrong
    const char* setup;      // what quotaline-setup says
  };
  const Case cases[] = {
      {"--bogus", "unknown option '--bogus'", "unknown option '--bogus'"},
      {"-x", "unknown option '-x'", "unknown option '-x'"},
      {"BULLETIN.BBS", "no argument but --again is taken, not 'BULLETIN.BBS'",
       "no arguments are taken, not 'BULLETIN.BBS'"},
      {"-", "no argument but --again is taken, not '-'", "no arguments are taken, not '-'"},
      {"--help extra", "--help takes nothing after it, not 'extra'",
       "--help takes nothing after it, not 'extra'"},
      {"-h extra", "-h takes nothing after it, not 'extra'",
       "-h takes nothing after it, not 'extra'"},
      {"--version --help", "--version takes nothing after it, not '--help'",
       "--version takes nothing after it, not '--help'"},
      {"-- x", "no argument but --again is taken, not 'x'", "no arguments are taken, not 'x'"},
      {"-- -x", "no argument but --again is taken, not '-x'", "no arguments are taken, not '-x'"},
      {"'\x1b[2J'", "no argument but --again is taken, not '?[2J'",
       "no arguments are taken, not '?[2J'"},
      // A DOS name in CP437 is shown by its letter.
      {"'\xC9TAT.TXT'", "no argument but --again is taken, not '\u2554TAT.TXT'",
       "no arguments are taken, not '\u2554TAT.TXT'"},
      {"--again x", "--again takes nothing after it, not 'x'", "unknown option '--again'"},
      {"-- --again", "no argument but --again is taken, not '--again'",
       "no arguments are taken, not '--again'"},
  };
  for (const Program& program : kPrograms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(program.binary) + " " + c.args);
      const Board board;
      const auto before = board.Files();
      const TempDir output;
      const int status =
          Shell("cd \"$1\" && LC_ALL=C.UTF-8 exec \"$2\" " + std::string(c.args) +
                    " < /dev/null > \"$3\" 2> \"$4\"",
                {board.dir.path(), BinPath(program.binary), output / "out", output / "err"});
      const std::string wrong = program.binary == std::string("quotaline") ? c.quotaline : c.setup;
      EXPECT_EQ(status, 2);
      EXPECT_EQ(ReadBytes(output / "out"), "");
      EXPECT_EQ(ReadBytes(output / "err"), std::string(program.name) + ": " + wrong + "; usage: " +
                                               program.binary + " " + program.options + "\n");
      EXPECT_EQ(board.Files(), before);
    }
  }
}

// "--" alone ends the options before any: the program runs as with no argument at all.
TEST(CommandLine, TwoDashesAloneRunTheProgram) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.binary);
    std::string run[2];
    for (const std::string args : {"", "--"}) {
      const Board board;
      const TempDir output;
      const int status =
          Shell("cd \"$1\" && exec \"$2\" " + args + " < /dev/null > \"$3\" 2> \"$4\"",
                {board.dir.path(), BinPath(program.binary), output / "out", output / "err"});
      run[args.empty()] = std::to_string(status) + "|" + ReadBytes(output / "out") + "|" +
                          ReadBytes(output / "err");
    }
    EXPECT_EQ(run[0], run[1]);
    EXPECT_NE(run[1].find("the input ended where an answer was due"), std::string::npos) << run[1];
  }
}

TEST(CommandLine, AWrongArgumentOnATerminalLeavesItsModes) {
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.binary);
    const Board board;
    PtySession session({BinPath(program.binary), {"--bogus"}, board.dir.path(), {}});
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_EQ(session.output(), std::string(program.name) + ": unknown option '--bogus'; usage: " +
                                    program.binary + " " + program.options + "\r\n");
    EXPECT_TRUE(SameSettings(FreshSettings(), session.Settings()));
  }
}

}  // namespace
}  // namespace qltest
