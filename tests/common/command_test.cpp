// The command lines given to the command interpreter: the start-up command runs the program
// exactly when the file is missing, the program is found by its DOS name or its installed name
// and a candidate the system cannot run is passed over, CLS clears the model, a line over 124
// characters is error 5; and a real child program started and waited for.
#include "command.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "child_program.h"
#include "console.h"
#include "error.h"
#include "faulty_file_system.h"
#include "signals.h"
#include "terminal_session.h"
#include "test_support.h"

namespace qltest {
namespace {

const std::string kStartUp = "IF NOT EXIST QUOTALIN.CFG CALL SETUP.EXE";

void WriteExecutable(const std::string& path, const std::string& bytes) {
  WriteBytes(path, bytes);
  chmod(path.c_str(), 0755);
}

void WriteProgram(const std::string& path, const std::string& script) {
  WriteExecutable(path, "#!/bin/sh\n" + script);
}

// The start of a DOS executable's header, as a board under an emulator keeps SETUP.EXE; on a
// folder shared with DOS the execute bit is often set on every file.
const std::string kDosHeader = std::string("MZ\x90\0\x03\0\0\0\x04\0", 10);
// Bytes of no format the system knows (no "#!", no ELF header): execve says ENOEXEC.
const std::string kUnknownFormat = "\xb4\x09\xba\x0d\x01\xcd\x21";

struct Interpreter {
  explicit Interpreter(std::vector<ql::ProgramFolder> folders = {}) {
    if (folders.empty()) folders.push_back(dir.path());
    commands.emplace(screen, paths, std::move(folders), starter);
  }
  TempDir dir;
  ql::Screen screen;
  FaultyFileSystem fs{HostFs()};  // the host's own calls unless a test arms a fault
  ql::DosPaths paths{fs, {{'C', dir.path()}}, dir.path()};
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

// How a command line is read: words apart by blanks or tabs, in any case, with nothing read
// past its end; a line that is none of the commands does nothing.
TEST(BuiltinCommands, CommandLines) {
  struct Case {
    const char* line;
    bool runs;
    bool clears;
  };
  const Case cases[] = {
      {"IF NOT EXIST QUOTALIN.CFG CALL SETUP.EXE", true, false},
      {"if not exist quotalin.cfg call setup.exe", true, false},
      {"  IF NOT  EXIST QUOTALIN.CFG CALL SETUP.EXE  ", true, false},
      {"IF\tNOT\tEXIST\tQUOTALIN.CFG\tCALL\tSETUP.EXE", true, false},
      {"IS NOT EXIST QUOTALIN.CFG CALL SETUP.EXE", false, false},
      {"IF NO EXIST QUOTALIN.CFG CALL SETUP.EXE", false, false},
      {"IF NOT EXISTS QUOTALIN.CFG CALL SETUP.EXE", false, false},
      {"IF NOT EXIST QUOTALIN.CFG RUN SETUP.EXE", false, false},
      {"IF NOT EXIST QUOTALIN.CFG CALL", false, false},
      {"CLS", false, true},
      {"cls", false, true},
      {"\tCLS ", false, true},
      {"DIR", false, false},
      {"", false, false},
      {"   ", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Interpreter shell;
    WriteProgram(shell.dir / "setup", "");
    shell.screen.Write("kept");
    const AtTheEndOfMemory line(c.line);
    shell.commands->RunCommand(line.text());
    EXPECT_EQ(shell.starter.started.size(), c.runs ? 1u : 0u);
    EXPECT_EQ(shell.screen.At(1, 1).ch, c.clears ? ' ' : 'k');
  }
}

// A check for the file that fails for another reason than its absence is the failure of its
// kind, told with the file's DOS name; nothing is run on a guess.
TEST(BuiltinCommands, AFileThatCannotBeLookedForIsAFailure) {
  struct Case {
    const char* name;
    FsCall call;
  };
  const Case cases[] = {
      {"the spelling of its name", FsCall::kLinkStat},
      {"whether it is there", FsCall::kStat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Interpreter shell;
    WriteProgram(shell.dir / "setup", "");
    Fault fault;
    fault.error_number = EIO;
    fault.call = c.call;
    fault.file_name = "QUOTALIN.CFG";
    shell.fs.Arm(fault);
    EXPECT_EQ(DiagnosisOf([&] { shell.commands->RunCommand(kStartUp); }),
              "error 57 (Device I/O error) looking for QUOTALIN.CFG as " +
                  shell.dir / "QUOTALIN.CFG" + ": Input/output error");
    EXPECT_TRUE(shell.starter.started.empty());
  }
}

// Every open refused, as for a file that only its owner may read.
Fault EveryOpenRefused() {
  Fault fault;
  fault.error_number = EACCES;
  fault.call = FsCall::kOpen;
  fault.sticky = true;
  return fault;
}

TEST(BuiltinCommands, FindsTheProgramByItsDosName) {
  struct Case {
    const char* name;
    std::function<void(const TempDir&)> make;
    bool found;
    std::optional<Fault> fault = {};
    std::string program = "SETUP.EXE";
  };
  const Case cases[] = {
      {"setup", [](const TempDir& d) { WriteProgram(d / "setup", ""); }, true},
      {"SETUP.EXE", [](const TempDir& d) { WriteProgram(d / "SETUP.EXE", ""); }, true},
      {"Setup.exe", [](const TempDir& d) { WriteProgram(d / "Setup.exe", ""); }, true},
      {"not executable", [](const TempDir& d) { WriteBytes(d / "setup", ""); }, false},
      {"a folder", [](const TempDir& d) { MakeDir(d / "setup"); }, false},
      {"nothing", [](const TempDir&) {}, false},
      {"a DOS executable", [](const TempDir& d) { WriteExecutable(d / "SETUP.EXE", kDosHeader); },
       false},
      {"a DOS executable of the old signature",
       [](const TempDir& d) { WriteExecutable(d / "setup", "ZM" + kDosHeader.substr(2)); }, false},
      {"one byte of the signature", [](const TempDir& d) { WriteExecutable(d / "setup", "M"); },
       true},
      {"MM, which is no signature", [](const TempDir& d) { WriteExecutable(d / "setup", "MM"); },
       true},
      {"executable but not readable",
       [](const TempDir& d) {
         WriteBytes(d / "setup", kDosHeader);
         chmod((d / "setup").c_str(), 0111);
       },
       geteuid() != 0},  // root reads it all the same, and sees the DOS header
      {"a signature that cannot be read, for root too",
       [](const TempDir& d) { WriteExecutable(d / "setup", kDosHeader); }, true,
       EveryOpenRefused()},
      {"a name of one letter",
       [](const TempDir& d) { WriteProgram(d / "a", ""); },
       true,
       {},
       "A.EXE"},
      {"a name with a folder in it",
       [](const TempDir& d) {
         MakeDir(d / "bin");
         WriteProgram(d / "bin/setup", "");
       },
       false,
       {},
       "BIN/SETUP"},
      {"only the installed name", [](const TempDir& d) { WriteProgram(d / "quotaline-setup", ""); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Interpreter shell;
    c.make(shell.dir);
    if (c.fault) shell.fs.Arm(*c.fault);
    EXPECT_EQ(shell.commands->FindProgram(c.program).size(), c.found ? 1u : 0u);
    EXPECT_NO_THROW(shell.commands->RunCommand("IF NOT EXIST QUOTALIN.CFG CALL " + c.program))
        << "a missing program runs nothing";
    EXPECT_EQ(shell.starter.started.size(), c.found ? 1u : 0u);
    EXPECT_EQ(shell.fs.open_handles(), 0u) << "every file read for its signature is closed";
  }
}

// With standard input closed, the file opened to read the signature is descriptor 0.
TEST(BuiltinCommandsDeathTest, TheSignatureIsReadWithStandardInputClosed) {
  Interpreter shell;
  WriteExecutable(shell.dir / "SETUP.EXE", kDosHeader);
  EXPECT_EXIT(
      {
        close(STDIN_FILENO);
        std::_Exit(shell.commands->FindProgram("SETUP.EXE").empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(BuiltinCommands, ProgramFoldersAreSearchedInTurn) {
  TempDir first;
  TempDir second;
  MakeDir(first / "setup");  // not a program: the search goes on
  WriteProgram(second / "setup", "");
  Interpreter shell({first.path(), second.path()});
  EXPECT_EQ(shell.commands->FindProgram("SETUP.EXE"), std::vector<std::string>{second / "setup"});
}

// Where the package installs its programs only the installed name counts: a `setup` beside an
// installed quotaline, in /usr/bin say, is some other program.
TEST(BuiltinCommands, AnInstalledFolderGivesTheProgramByItsInstalledName) {
  TempDir board;
  TempDir installed;
  WriteProgram(installed / "setup", "");
  WriteProgram(installed / "SETUP.EXE", "");
  Interpreter shell({{board.path()}, {installed.path(), "quotaline-"}});
  EXPECT_TRUE(shell.commands->FindProgram("SETUP.EXE").empty());
  WriteProgram(installed / "quotaline-setup", "");
  EXPECT_EQ(shell.commands->FindProgram("SETUP.EXE"),
            std::vector<std::string>{installed / "quotaline-setup"});
  EXPECT_EQ(shell.commands->FindProgram("setup"),
            std::vector<std::string>{installed / "quotaline-setup"})
      << "with or without .EXE";
  WriteProgram(installed / "quotaline-", "");
  EXPECT_TRUE(shell.commands->FindProgram(".EXE").empty()) << "an extension alone is a whole name";
  WriteProgram(board / "Setup.Exe", "");
  EXPECT_EQ(shell.commands->FindProgram("SETUP.EXE"),
            (std::vector<std::string>{board / "Setup.Exe", installed / "quotaline-setup"}))
      << "the board's own program first";
}

TEST(BuiltinCommands, EveryCandidateIsListedOnceInTheOrderTried) {
  TempDir board;
  TempDir installed;
  WriteProgram(board / "SETUP.EXE", "");
  WriteProgram(board / "setup", "");
  WriteProgram(installed / "quotaline-setup", "");
  // As when quotaline runs from its installed folder: beside it and the configured folder agree.
  Interpreter shell(
      {{board.path()}, {installed.path(), "quotaline-"}, {installed.path(), "quotaline-"}});
  const std::vector<std::string> found = shell.commands->FindProgram("SETUP.EXE");
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0], board / "SETUP.EXE");
  EXPECT_EQ(found[1], board / "setup");
}

// The board's SETUP.EXE is a DOS program the system cannot run; quotaline's own setup runs in
// its place. A candidate refused at its start (ENOEXEC) is passed over the same way.
TEST(BuiltinCommands, ACandidateTheSystemCannotRunIsPassedOver) {
  TempDir board;
  TempDir installed;
  WriteExecutable(board / "SETUP.EXE", kDosHeader);
  WriteExecutable(board / "setup", kUnknownFormat);
  WriteProgram(installed / "quotaline-setup", "");
  Interpreter shell({{board.path()}, {installed.path(), "quotaline-"}});
  shell.starter.cannot_run = {board / "setup"};
  shell.commands->RunCommand(kStartUp);
  EXPECT_EQ(shell.starter.started,
            (std::vector<std::string>{board / "setup", installed / "quotaline-setup"}))
      << "the DOS executable is not even tried";

  Interpreter refused({board.path()});
  refused.starter.cannot_run = {board / "setup"};
  EXPECT_NO_THROW(refused.commands->RunCommand(kStartUp)) << "none runnable: nothing runs";
  EXPECT_EQ(refused.starter.started, std::vector<std::string>{board / "setup"});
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
  EXPECT_EQ(DiagnosisOf([&] { shell.commands->RunCommand("CLS" + std::string(122, ' ')); }),
            "error 5 (Illegal function call) running a command: a command line is at most 124 "
            "characters; it has 125");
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
  EXPECT_TRUE(starter.StartAndWait(dir / "child"));
  EXPECT_EQ(ReadBytes(dir / "marker"), "ran\n") << "waited for the child to end";
  EXPECT_EQ(terminal.client.reclaimed, 1);
}

TEST(ChildProgramStarter, AProgramThatCannotStartIsError5) {
  TempDir dir;
  WriteBytes(dir / "plain", "not a program");
  WriteBytes(dir / "badshebang", "#!/nonexistent/interpreter\n");
  chmod((dir / "badshebang").c_str(), 0755);
  const std::pair<std::string, std::string> cases[] = {
      {"missing", "No such file or directory"},
      {"plain", "Permission denied"},
      {"badshebang", "No such file or directory"},
  };
  for (const auto& [name, reason] : cases) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    HandOverSession terminal;
    ql::ChildProgramStarter starter(terminal.session);
    EXPECT_EQ(DiagnosisOf([&] { starter.StartAndWait(path); }),
              "error 5 (Illegal function call) starting the program as " + path + ": " + reason);
    EXPECT_EQ(terminal.client.reclaimed, 1) << "the terminal is taken back";
  }
}

// In a process of its own, whose address space is nearly full: a child that cannot be started
// for want of memory is error 7, not 5.
TEST(ChildProgramStarterDeathTest, NoMemoryForTheChildIsError7) {
#ifdef QUOTALINE_SANITIZED
  GTEST_SKIP() << "the sanitizers map memory of their own, which the limit takes away";
#endif
  TempDir dir;
  WriteProgram(dir / "child", "");
  EXPECT_EXIT(
      {
        HandOverSession terminal;
        ql::ChildProgramStarter starter(terminal.session);
        const std::string path = dir / "child";
        std::optional<int> error;
        {
          // What the process holds now, and a few pages more: no room for the child's stack.
          rlimit limit{};
          getrlimit(RLIMIT_AS, &limit);
          const std::string status = ReadBytes("/proc/self/status");
          const std::size_t at = status.find("VmSize:");
          const rlim_t held = std::stoull(status.substr(at + 7)) * 1024;
          limit.rlim_cur = held + 4 * 4096;
          setrlimit(RLIMIT_AS, &limit);
          error = ErrorOf([&] { starter.StartAndWait(path); });
        }
        std::_Exit(error == ql::kOutOfMemory ? 0 : error.value_or(1));
      },
      ::testing::ExitedWithCode(0), "");
}

// The system knows no way to run these: no error, but "not run", and no shell is tried on them
// (a shell would run the bytes as commands).
TEST(ChildProgramStarter, AFileOfAFormatTheSystemCannotRunIsNotRun) {
  TempDir dir;
  WriteExecutable(dir / "unknown", kUnknownFormat);
  WriteExecutable(dir / "text", "touch '" + dir / "marker" + "'\n");
  for (const std::string& path : {dir / "unknown", dir / "text"}) {
    SCOPED_TRACE(path);
    HandOverSession terminal;
    ql::ChildProgramStarter starter(terminal.session);
    EXPECT_FALSE(starter.StartAndWait(path));
    EXPECT_EQ(terminal.client.reclaimed, 1) << "the terminal is taken back";
  }
  EXPECT_FALSE(FileExists(dir / "marker"));
}

// The search and the real starter together: the refused candidates cost nothing but the try.
TEST(ChildProgramStarter, TheSearchGoesOnPastWhatTheSystemRefuses) {
  TempDir board;
  TempDir installed;
  WriteExecutable(board / "SETUP.EXE", kDosHeader);
  WriteExecutable(board / "Setup", kUnknownFormat);
  WriteProgram(installed / "quotaline-setup", "echo ran > '" + board / "marker" + "'\n");
  HandOverSession terminal;
  ql::ChildProgramStarter starter(terminal.session);
  ql::Screen screen;
  const ql::DosPaths paths(HostFs(), {}, board.path());
  ql::BuiltinCommands commands(screen, paths, {{board.path()}, {installed.path(), "quotaline-"}},
                               starter);
  commands.RunCommand(kStartUp);
  EXPECT_EQ(ReadBytes(board / "marker"), "ran\n");
}

// Only a child ended by a termination signal ends the run, by that signal; one that failed, or
// that was killed outright (as the kernel does when memory runs out), does not.
TEST(ChildProgramStarter, AChildEndedByATerminationSignalEndsTheRun) {
  struct Case {
    const char* script;
    int ends_run;  // the signal that ends the run, 0 for none
  };
  const Case cases[] = {
      {"kill -TERM $$\n", SIGTERM},
      {"kill -INT $$\n", SIGINT},
      {"kill -KILL $$\n", 0},
      {"exit 3\n", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    WriteProgram(dir / "child", c.script);
    HandOverSession terminal;
    ql::ChildProgramStarter starter(terminal.session);
    int ended_by = 0;
    try {
      EXPECT_TRUE(starter.StartAndWait(dir / "child"));
    } catch (const ql::Interrupted& interrupted) {
      ended_by = interrupted.signal_number;
    }
    EXPECT_EQ(ended_by, c.ends_run);
    EXPECT_EQ(terminal.client.reclaimed, 1);
  }
}

// This program ignores SIGPIPE and SIGXFSZ and handles the rest of its signals; the child gets
// every one of them at its default, so that, say, a pipeline in it ends when its reader does.
TEST(ChildProgramStarter, TheChildGetsEverySignalAtItsDefault) {
  TempDir dir;
  WriteProgram(dir / "child", "grep SigIgn /proc/$$/status > '" + dir / "ignored" + "'\n");
  HandOverSession terminal;
  ql::ChildProgramStarter starter(terminal.session);
  ASSERT_TRUE(starter.StartAndWait(dir / "child"));
  const std::string line = ReadBytes(dir / "ignored");
  ASSERT_TRUE(line.starts_with("SigIgn:")) << line;
  const unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
  const sigset_t run = ql::SignalsOfTheRun();
  for (int signal_number = 1; signal_number < SIGRTMIN; ++signal_number) {
    if (sigismember(&run, signal_number) != 1) continue;
    EXPECT_EQ(ignored >> (signal_number - 1) & 1, 0u) << "signal " << signal_number;
  }
  // Above all the two that the run itself ignores, which the child would otherwise inherit.
  for (const int signal_number : ql::kIgnoredSignals)
    EXPECT_EQ(ignored >> (signal_number - 1) & 1, 0u) << "signal " << signal_number;
}

// In a process of its own: the termination flag, once set, stays set for the whole run. The
// run goes on to its end only once the child is gone: one that ignores the signal is ended.
TEST(ChildProgramStarterDeathTest, ATerminationSignalForTheRunIsPassedOnToTheChild) {
  struct Case {
    const char* name;
    const char* before;  // what the child does first
  };
  const Case cases[] = {
      {"a child that ends by the signal", ""},
      {"a child that ignores it", "trap '' TERM\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The child tells its number and signals its parent, then would leave a marker if it lived
    // on. It lets go of every descriptor first, so that the test's own pipes are not held while
    // it sleeps.
    WriteProgram(dir / "child", "exec 0<&- 1>&- 2>&- 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&-\n" +
                                    std::string(c.before) + "echo $$ > '" + dir / "pid" +
                                    "'\nkill -TERM $PPID\nsleep 2\ntouch '" + dir / "marker" +
                                    "'\n");
    EXPECT_EXIT(
        {
          HandOverSession terminal;
          ql::ChildProgramStarter starter(terminal.session);
          try {
            starter.StartAndWait(dir / "child");
          } catch (const ql::Interrupted& interrupted) {
            const pid_t child = static_cast<pid_t>(std::stol(ReadBytes(dir / "pid")));
            const bool gone = kill(child, 0) != 0 && errno == ESRCH;
            std::_Exit(interrupted.signal_number == SIGTERM && terminal.client.reclaimed == 1
                           ? (gone ? 0 : 4)
                           : 2);
          }
          std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_FALSE(FileExists(dir / "marker")) << "the child was ended too";
  }
}

// What ExecutableFolder() says in a process of its own that has /proc hidden under an empty
// folder, in a mount namespace of its own; nullopt where this process may not make one.
std::optional<std::string> ExecutableFolderWithoutProc() {
  int fds[2];
  if (pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // Private first, so that the mount is seen by nobody else.
    std::string answer;
    if (unshare(CLONE_NEWNS) == 0 &&
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("none", "/proc", "tmpfs", 0, nullptr) == 0) {
      answer = "=" + ql::ExecutableFolder();
    }
    [[maybe_unused]] const ssize_t written = write(fds[1], answer.data(), answer.size());
    _exit(0);
  }
  close(fds[1]);
  std::string answer;
  char buffer[PATH_MAX];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  if (answer.empty()) return std::nullopt;
  return answer.substr(1);
}

// The folder that SETUP.EXE is looked for beside: where the running program is, and where the
// system cannot tell (no /proc, as in a bare chroot), the current folder, never the root.
TEST(ExecutableFolder, IsTheRunningProgramsOrElseTheCurrentOne) {
  char bin[PATH_MAX];
  ASSERT_NE(realpath(QUOTALINE_BIN_DIR, bin), nullptr);
  EXPECT_EQ(ql::ExecutableFolder(), bin);
  const std::optional<std::string> without_proc = ExecutableFolderWithoutProc();
  if (!without_proc) GTEST_SKIP() << "no mount namespace of its own for this process";
  EXPECT_EQ(*without_proc, ".");
}

// Mounts `from` at `to` inside the root being built, `to` made first as a folder.
bool BindInto(const std::string& from, const std::string& to) {
  return mkdir(to.c_str(), 0755) == 0 &&
         mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

// The real quotaline copied to the root of a file system of its own, as a container image may
// hold it, beside a quotaline-setup that is `setup_script`, and run from an empty board folder
// there: in a mount namespace of its own, whose root holds only the copies and the system's
// own folders (bound, and seen by nobody else), with descriptor 3 a pipe back here. What came
// through it; nullopt where this process may not make such a namespace.
std::optional<std::string> RunAtTheRoot(const std::string& setup_script, const TempDir& root) {
  const std::string program = ReadBytes(std::string(QUOTALINE_BIN_DIR) + "/quotaline");
  int fds[2];
  if (program.empty() || pipe(fds) != 0) return std::nullopt;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    // Private first, so that nothing mounted below is seen outside.
    const std::string top = root.path();
    bool made = unshare(CLONE_NEWNS) == 0 &&
                mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                mount("none", top.c_str(), "tmpfs", 0, nullptr) == 0;
    for (const char* name : {"usr", "etc", "dev", "proc"})
      made = made && BindInto(std::string("/") + name, top + "/" + name);
    for (const char* name : {"bin", "sbin", "lib", "lib32", "lib64"}) {
      char target[PATH_MAX];
      const ssize_t length = readlink((std::string("/") + name).c_str(), target, sizeof target - 1);
      if (length > 0) {
        made = made && symlink(std::string(target, static_cast<std::size_t>(length)).c_str(),
                               (top + "/" + name).c_str()) == 0;
      } else if (access((std::string("/") + name).c_str(), F_OK) == 0) {
        made = made && BindInto(std::string("/") + name, top + "/" + name);
      }
    }
    if (!made) _exit(77);
    WriteExecutable(top + "/quotaline", program);
    WriteExecutable(top + "/quotaline-setup", setup_script);
    MakeDir(top + "/board");
    if (chroot(top.c_str()) != 0 || chdir("/board") != 0) _exit(78);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    dup2(fds[1], 3);
    execl("/quotaline", "quotaline", static_cast<char*>(nullptr));
    _exit(79);
  }
  close(fds[1]);
  std::string said;
  char buffer[256];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
    said.append(buffer, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return std::nullopt;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  return said;
}

// At the root of the file system the folder beside the program is the root itself, not the
// current folder nor a folder named by a piece of the program's name.
TEST(ExecutableFolder, AtTheRootOfTheFileSystemIsTheRoot) {
  const TempDir root;
  const std::optional<std::string> said = RunAtTheRoot("#!/bin/sh\necho beside >&3\n", root);
  if (!said) GTEST_SKIP() << "no mount namespace of its own for this process";
  EXPECT_EQ(*said, "beside\n");
}

}  // namespace
}  // namespace qltest
