// quotaline and quotaline-setup as Unix commands: --help and --version answered, any other
// argument refused with one usage line and status 2, and neither the terminal's modes nor any
// file of the board touched by either.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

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
    for (const std::string arg : {"--help", "--version"}) {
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

TEST(CommandLine, AnyOtherArgumentIsOneUsageLineAndStatus2) {
  for (const Program& program : kPrograms) {
    for (const std::string args :
         {"--bogus", "-x", "BULLETIN.BBS", "-", "--help extra", "--version --help", "-- x",
          "'\x1b[2J'", "--again x", "-- --again"}) {
      SCOPED_TRACE(std::string(program.binary) + " " + args);
      const Board board;
      const auto before = board.Files();
      const TempDir output;
      const int status =
          Shell("cd \"$1\" && exec \"$2\" " + args + " < /dev/null > \"$3\" 2> \"$4\"",
                {board.dir.path(), BinPath(program.binary), output / "out", output / "err"});
      const std::string said = ReadBytes(output / "err");
      EXPECT_EQ(status, 2);
      EXPECT_EQ(ReadBytes(output / "out"), "");
      EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
      EXPECT_TRUE(said.starts_with(std::string(program.name) + ": ")) << said;
      EXPECT_TRUE(
          said.ends_with("; usage: " + std::string(program.binary) + " " + program.options + "\n"))
          << said;
      EXPECT_EQ(said.find('\x1b'), std::string::npos) << "the argument is shown harmless";
      EXPECT_EQ(board.Files(), before);
    }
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
