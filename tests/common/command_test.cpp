// The command lines given to the command interpreter: the start-up command runs the program
// exactly when the file is missing, CLS clears the model, a line over 124 characters is error 5;
// and a real child program started and waited for.
#include "command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "child_program.h"
#include "console.h"
#include "error.h"
#include "terminal_session.h"
#include "test_support.h"

namespace qltest {
namespace {

const std::string kStartUp = "IF NOT EXIST QUOTALIN.CFG CALL SETUP.EXE";

void WriteProgram(const std::string& path, const std::string& script) {
  WriteBytes(path, "#!/bin/sh\n" + script);
  chmod(path.c_str(), 0755);
}

struct Interpreter {
  explicit Interpreter(std::vector<std::string> folders = {}) {
    if (folders.empty()) folders.push_back(dir.path());
    commands.emplace(screen, paths, std::move(folders), starter);
  }
  TempDir dir;
  ql::Screen screen;
  ql::DosPaths paths{HostFs(), {{'C', dir.path()}}, dir.path()};
  RecordingStarter starter;
  std::optional<ql::BuiltinCommands> commands;
};

TEST(BuiltinCommands, TheProgramRunsExactlyWhenTheFileIsMissing) {
  Interpreter shell;
  WriteProgram(shell.dir / "setup", "");
  shell.commands->RunCommand(kStartUp);
  EXPECT_EQ(shell.starter.started, std::vector<std::string>{shell.dir / "setup"});
  WriteBytes(shell.dir / "QuotaLin.Cfg", "");  // any case of the name counts
  shell.commands->RunCommand(kStartUp);
  shell.commands->RunCommand("if not exist quotalin.cfg call setup.exe");
  EXPECT_EQ(shell.starter.started.size(), 1u);
}

TEST(BuiltinCommands, FindsTheProgramByItsDosName) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    bool found;
  };
  const Case cases[] = {
      {"setup", [](const TempDir& d) { WriteProgram(d / "setup", ""); }, true},
      {"SETUP.EXE", [](const TempDir& d) { WriteProgram(d / "SETUP.EXE", ""); }, true},
      {"Setup.exe", [](const TempDir& d) { WriteProgram(d / "Setup.exe", ""); }, true},
      {"not executable", [](const TempDir& d) { WriteBytes(d / "setup", ""); }, false},
      {"a folder", [](const TempDir& d) { MakeDir(d / "setup"); }, false},
      {"nothing", [](const TempDir&) {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Interpreter shell;
    c.make(shell.dir);
    EXPECT_EQ(shell.commands->FindProgram("SETUP.EXE").empty(), !c.found);
    EXPECT_NO_THROW(shell.commands->RunCommand(kStartUp)) << "a missing program runs nothing";
    EXPECT_EQ(shell.starter.started.size(), c.found ? 1u : 0u);
  }
}

TEST(BuiltinCommands, ProgramFoldersAreSearchedInTurn) {
  TempDir first;
  TempDir second;
  MakeDir(first / "setup");  // not a program: the search goes on
  WriteProgram(second / "setup", "");
  Interpreter shell({first.path(), second.path()});
  EXPECT_EQ(shell.commands->FindProgram("SETUP.EXE"), second / "setup");
}

TEST(BuiltinCommands, ClsClearsTheModel) {
  Interpreter shell;
  shell.screen.SetColour(14, 1);
  shell.screen.WriteLine("left by the setup program");
  shell.commands->RunCommand("CLS");
  EXPECT_EQ(shell.screen.At(1, 1), ql::Cell{});
  EXPECT_EQ(shell.screen.CursorRow(), 1);
  EXPECT_EQ(shell.screen.CursorCol(), 1);
}

TEST(BuiltinCommands, ALineOver124CharactersIsError5) {
  Interpreter shell;
  shell.screen.Write("kept");
  EXPECT_EQ(ErrorOf([&] { shell.commands->RunCommand("CLS" + std::string(121, ' ')); }),
            std::nullopt);
  EXPECT_EQ(shell.screen.At(1, 1).ch, ' ') << "124 characters still run";
  shell.screen.Write("kept");
  EXPECT_EQ(ErrorOf([&] { shell.commands->RunCommand("CLS" + std::string(122, ' ')); }),
            ql::kIllegalFunctionCall);
  EXPECT_EQ(shell.screen.At(1, 1).ch, 'k');
  WriteProgram(shell.dir / "setup", "");
  const std::string long_name(120, 'A');
  EXPECT_EQ(ErrorOf([&] { shell.commands->RunCommand(kStartUp + " " + long_name); }),
            ql::kIllegalFunctionCall);
  EXPECT_TRUE(shell.starter.started.empty());
}

// A session on no terminal at all (standard input from /dev/null), counting the times the
// terminal came back to the program.
struct HandOverSession {
  HandOverSession() : in(open("/dev/null", O_RDONLY)), session(in, in) {
    session.SetClient(&client);
  }
  ~HandOverSession() {
    session.SetClient(nullptr);
    close(in);
  }
  struct Client : ql::TerminalSession::Client {
    void BeforeWait() override {}
    void BeforeLeave() override {}
    void AfterResume() override { ++reclaimed; }
    int reclaimed = 0;
  };
  int in;
  Client client;
  ql::TerminalSession session;
};

TEST(ChildProgramStarter, StartsWaitsAndHandsTheTerminalBack) {
  TempDir dir;
  WriteProgram(dir / "child", "sleep 0.1\necho ran > '" + dir / "marker" + "'\nexit 3\n");
  HandOverSession terminal;
  ql::ChildProgramStarter starter(terminal.session);
  starter.StartAndWait(dir / "child");
  EXPECT_EQ(ReadBytes(dir / "marker"), "ran\n") << "waited for the child to end";
  EXPECT_EQ(terminal.client.reclaimed, 1);
}

TEST(ChildProgramStarter, AProgramThatCannotStartIsError5) {
  TempDir dir;
  WriteBytes(dir / "plain", "not a program");
  WriteBytes(dir / "badshebang", "#!/nonexistent/interpreter\n");
  chmod((dir / "badshebang").c_str(), 0755);
  for (const std::string& path : {dir / "missing", dir / "plain", dir / "badshebang"}) {
    SCOPED_TRACE(path);
    HandOverSession terminal;
    ql::ChildProgramStarter starter(terminal.session);
    EXPECT_EQ(ErrorOf([&] { starter.StartAndWait(path); }), ql::kIllegalFunctionCall);
    EXPECT_EQ(terminal.client.reclaimed, 1) << "the terminal is taken back";
  }
}

TEST(ChildProgramStarter, AChildEndedByATerminationSignalEndsTheRun) {
  TempDir dir;
  WriteProgram(dir / "child", "kill -TERM $$\n");
  HandOverSession terminal;
  ql::ChildProgramStarter starter(terminal.session);
  try {
    starter.StartAndWait(dir / "child");
    ADD_FAILURE() << "the run went on";
  } catch (const ql::Interrupted& interrupted) {
    EXPECT_EQ(interrupted.signal_number, SIGTERM);
  }
  EXPECT_EQ(terminal.client.reclaimed, 1);
}

// In a process of its own: the termination flag, once set, stays set for the whole run.
TEST(ChildProgramStarterDeathTest, ATerminationSignalForTheRunIsPassedOnToTheChild) {
  TempDir dir;
  // The child signals its parent, then would leave a marker if it lived on. It lets go of
  // every descriptor first, so that the test's own pipes are not held while it sleeps.
  WriteProgram(dir / "child",
               "exec 0<&- 1>&- 2>&- 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-\n"
               "kill -TERM $PPID\nsleep 2\ntouch '" +
                   dir / "marker" + "'\n");
  EXPECT_EXIT(
      {
        HandOverSession terminal;
        ql::ChildProgramStarter starter(terminal.session);
        try {
          starter.StartAndWait(dir / "child");
        } catch (const ql::Interrupted& interrupted) {
          std::_Exit(interrupted.signal_number == SIGTERM && terminal.client.reclaimed == 1 ? 0
                                                                                            : 2);
        }
        std::_Exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(FileExists(dir / "marker")) << "the child was ended too";
}

}  // namespace
}  // namespace qltest
