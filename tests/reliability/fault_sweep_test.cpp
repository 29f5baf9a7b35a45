// The sweeps: the typical session (the walkthrough with the menus) and setup, run again and
// again, the Nth file call failing in run N, or the process killed with SIGKILL at its Nth call
// that changes a file, until a run no longer reaches its fault. Every run that is not killed
// returns normally on the exit screen; a fault ends in the error trap with its code (and a
// complete ERROR.LOG) or changes nothing at all. After every run each file is its old version or
// its new one, a menu never holds a fragment of a line, and no new version is left beside a file;
// after a kill, the next run over the same board removes what the killed one left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>

#include "again.h"
#include "error.h"
#include "fault_board.h"
#include "oracles.h"
#include "setup.h"

namespace qltest {
namespace {

using FileSet = std::vector<std::pair<std::string, std::string>>;

std::string Relative(const FaultBoard& board, const std::string& host_path) {
  const std::string root = board.dir.path() + "/";
  return host_path.compare(0, root.size(), root) == 0 ? host_path.substr(root.size()) : host_path;
}

// A new version being written beside a file: ".NAME.<8 hex digits>.new".
bool IsNewVersion(const std::string& relative_path) {
  const std::string name = relative_path.substr(relative_path.find_last_of('/') + 1);
  return name.size() > 13 && name[0] == '.' && name.ends_with(".new");
}

// The file a call on `relative_path` is on: a new version counts as the file it is to replace.
std::string FileOf(const std::string& relative_path) {
  if (!IsNewVersion(relative_path)) return relative_path;
  const std::size_t slash = relative_path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "" : relative_path.substr(0, slash + 1);
  const std::string name = relative_path.substr(folder.size());
  return folder + name.substr(1, name.size() - 1 - 13);
}

std::map<std::string, std::string> AsMap(const FileSet& files) {
  return {files.begin(), files.end()};
}

// Every file of `now` is its version in `before` or in `after`, byte for byte (absent counts as
// a version). Other files of the board must not be there.
::testing::AssertionResult OldOrNew(const FileSet& now, const FileSet& before, const FileSet& after,
                                    bool new_versions_allowed = false) {
  const std::map<std::string, std::string> old_files = AsMap(before);
  const std::map<std::string, std::string> new_files = AsMap(after);
  const std::map<std::string, std::string> files = AsMap(now);
  std::map<std::string, bool> names;
  for (const auto* set : {&old_files, &new_files, &files}) {
    for (const auto& [name, bytes] : *set)
      names[name] = true;
  }
  for (const auto& [name, unused] : names) {
    if (name == "error.log") continue;  // the trap's own, checked apart
    if (IsNewVersion(name)) {
      if (new_versions_allowed) continue;
      return ::testing::AssertionFailure() << "a new version was left behind: " << name;
    }
    auto version = [](const std::map<std::string, std::string>& set, const std::string& key) {
      const auto it = set.find(key);
      return it == set.end() ? std::optional<std::string>() : std::optional(it->second);
    };
    const std::optional<std::string> got = version(files, name);
    const std::optional<std::string> old_bytes = version(old_files, name);
    const std::optional<std::string> new_bytes = version(new_files, name);
    if (got == old_bytes || got == new_bytes) continue;
    return ::testing::AssertionFailure()
           << name << " is neither its old version nor its new one"
           << (got ? ": " + std::to_string(got->size()) + " bytes" : ": it is gone");
  }
  return ::testing::AssertionSuccess();
}

// The code the trap must show for a failed call of this kind.
int MappedCode(const FsEvent& event) {
  const int code = ql::ErrorCodeForErrno(event.error_number);
  const bool opens_for_writing = event.call == FsCall::kOpenUnnamed ||
                                 event.call == FsCall::kLinkOpen ||
                                 (event.call == FsCall::kOpen &&
                                  (IsNewVersion(event.path) || event.path.ends_with(".MNU") ||
                                   event.path.ends_with(".BBS") || event.path.ends_with(".log")));
  if (code == ql::kFileNotFound) {
    return opens_for_writing ? ql::kPathNotFound
                             : (event.call == FsCall::kOpen ? code : ql::kDeviceIoError);
  }
  return code;
}

struct SweepFigures {
  long runs = 0;
  long trapped = 0;
  long unchanged = 0;
  std::vector<std::string> passed_over;  // the calls whose failure changed nothing
};

void Report(const char* what, const SweepFigures& figures) {
  std::printf("[ figures  ] %s: %ld faults injected, %ld ended in the trap, %ld changed nothing\n",
              what, figures.runs, figures.trapped, figures.unchanged);
  for (const std::string& call : figures.passed_over)
    std::printf("[ figures  ]   passed over: %s\n", call.c_str());
}

// The board before the session, with yesterday's bulletin; and what a clean session leaves.
struct Session {
  Session() {
    FaultBoard board;
    WriteBytes(board.File("BULLETIN.BBS"), kOldBulletin);
    before = board.Files();
    EXPECT_TRUE(board.Run());
    EXPECT_EQ(board.Read("error.log"), "") << "the session itself must not fail";
    after = board.Files();
  }
  FileSet before;
  FileSet after;
};

// What the next run over a board leaves: its new bulletin, and nothing that a run before it left
// half-done beside a file.
void ExpectCleanedUp(const FaultBoard& next, const Session& session) {
  const FileSet files = next.Files();
  for (const auto& [name, bytes] : files)
    EXPECT_FALSE(IsNewVersion(name)) << name << " is still there after the next run";
  EXPECT_EQ(AsMap(files)["BULLETIN.BBS"], AsMap(session.after)["BULLETIN.BBS"]);
}

SweepFigures ErrorSweep(int error_number, bool sticky) {
  SweepFigures figures;
  const Session session;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails with " + strerrorname_np(error_number) +
                 (sticky ? ", and every call after it" : ""));
    FaultBoard board;
    WriteBytes(board.File("BULLETIN.BBS"), kOldBulletin);
    Fault fault;
    fault.error_number = error_number;
    fault.nth = n;
    fault.sticky = sticky;
    board.fs.Arm(fault);
    EXPECT_TRUE(board.Run()) << "the run left by an exception";
    if (!board.fs.hit()) {
      EXPECT_EQ(board.Files(), session.after);
      break;
    }
    ++figures.runs;
    const FsEvent& fault_event = *board.fs.FirstInjected();
    const std::string failed =
        std::string(FsCallName(fault_event.call)) + " " + FileOf(Relative(board, fault_event.path));
    SCOPED_TRACE("the failed call: " + failed);
    EXPECT_TRUE(board.EndedOnExitScreen());

    const int shown = board.ShownCode();
    const FileSet files = board.Files();
    if (shown < 0) {
      // A failure the program may pass over must have changed nothing, but that the answers
      // were not kept when it struck them (which the run tells, and goes on).
      ++figures.unchanged;
      figures.passed_over.push_back(failed);
      FileSet expected = session.after;
      const bool answers_lost =
          board.lines.size() == 1 && board.lines[0].starts_with("the answers were not kept");
      if (answers_lost) {
        std::erase_if(expected, [](const auto& file) { return file.first == "QUOTALIN.ANS"; });
      }
      EXPECT_EQ(files, expected) << "a fault that reached no trap changed the files";
      if (::testing::Test::HasFailure()) break;
      continue;
    }
    ++figures.trapped;
    EXPECT_EQ(shown, MappedCode(fault_event));
    const std::string log = board.Read("error.log");
    if (sticky) {
      // ERROR.LOG's own calls failed too; no stale or partial log may be left.
      EXPECT_EQ(log, "");
    } else {
      int logged = -1;
      EXPECT_EQ(qlcheck::ErrorLogProblem(log, &logged), "");
      EXPECT_EQ(logged, shown);
    }
    // A failure before the footer leaves the old bulletin; one after it, the new one. A disk
    // that dies cannot even remove a named new version; the next run does.
    EXPECT_TRUE(OldOrNew(files, session.before, session.after, sticky));
    if (sticky) {
      FaultBoard next(board.dir, kSessionKeys);
      EXPECT_TRUE(next.Run());
      ExpectCleanedUp(next, session);
    }
    if (::testing::Test::HasFailure()) break;  // one failing run says enough
  }
  return figures;
}

TEST(FaultSweep, EachCallFailingOnceWithADeviceError) {
  Report("EIO once", ErrorSweep(EIO, false));
}

TEST(FaultSweep, EachCallFailingOnceWithAFullDisk) {
  Report("ENOSPC once", ErrorSweep(ENOSPC, false));
}

TEST(FaultSweep, EachCallFailingOnceWithAccessRefused) {
  Report("EACCES once", ErrorSweep(EACCES, false));
}

TEST(FaultSweep, TheDiskDiesAtEachCall) {
  Report("EIO from then on", ErrorSweep(EIO, true));
}

// quotaline --again with the Nth file call failing in run N: the bulletin is its old version or
// the new one, and the line that tells of the failure says the bulletin was left as it was only
// where it was.
TEST(FaultSweep, AgainEachCallFailingOnce) {
  const std::string answers = CrLfLines(
      {"Accept \"10\" fee \"10\"", "Decline \"20\"", "Accept \"30\" fee \"0\"", "Comment \"\""});
  std::string made;
  for (long n = 0;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails");
    FaultBoard board;
    WriteBytes(board.File("BULLETIN.BBS"), kOldBulletin);
    WriteBytes(board.File("QUOTALIN.ANS"), answers);
    Fault fault;
    fault.nth = n;
    if (n > 0) board.fs.Arm(fault);
    const ql::AgainResult result = ql::MakeBulletinAgain(board.files, board.clock);
    const std::string bulletin = board.Read("BULLETIN.BBS");
    if (n == 0) {
      ASSERT_EQ(result.status, 0) << "the clean run";
      made = bulletin;
      ASSERT_NE(made, kOldBulletin);
      continue;
    }
    if (!board.fs.hit()) break;
    EXPECT_TRUE(bulletin == kOldBulletin || bulletin == made);
    if (result.status == 0) continue;  // a failure passed over
    ASSERT_FALSE(result.lines.empty());
    const std::string& line = result.lines.back();
    const bool told_kept = line.find("; the bulletin was left as it was") != std::string::npos;
    if (told_kept) {
      EXPECT_EQ(bulletin, kOldBulletin) << line;
    }
    if (bulletin == made) {
      EXPECT_FALSE(told_kept) << line;
    }
    if (::testing::Test::HasFailure()) break;
  }
}

// Runs `run` in a child process, with a fault that kills it with SIGKILL at its `nth` call that
// changes a file; true when it was killed there, false when it ended before it got that far.
bool KilledAt(long nth, const std::function<void(const Fault&)>& run) {
  const pid_t child = fork();
  if (child == 0) {
    Fault fault;
    fault.changes_only = true;
    fault.nth = nth;
    fault.instead = [] { raise(SIGKILL); };
    try {
      run(fault);
    } catch (...) {
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Killed at each call that changes a file, the session leaves every file old or new, byte for
// byte; the next run over the board removes what the killed one left and ends as a clean run.
TEST(CrashSweep, TheSessionKilledAtEachFileChange) {
  const Session session;
  long stops = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("killed at file change " + std::to_string(n));
    FaultBoard board;
    WriteBytes(board.File("BULLETIN.BBS"), kOldBulletin);
    const bool killed = KilledAt(n, [&](const Fault& fault) {
      FaultBoard run(board.dir, kSessionKeys);
      run.fs.Arm(fault);
      run.Run();
    });
    if (!killed) {
      EXPECT_EQ(board.Files(), session.after) << "a run that was not stopped";
      break;
    }
    ++stops;
    EXPECT_TRUE(OldOrNew(board.Files(), session.before, session.after, true));
    EXPECT_EQ(board.Read("error.log"), "") << "no failure, no log";
    FaultBoard next(board.dir, kSessionKeys);
    EXPECT_TRUE(next.Run());
    ExpectCleanedUp(next, session);
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("[ figures  ] the session: %ld stop points\n", stops);
  EXPECT_GT(stops, 5);
}

// The positions in `keys` where a question waits for the first key of its answer.
std::vector<std::size_t> Questions(const std::string& keys) {
  std::vector<std::size_t> at = {0};
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    if (keys[i] == '\r') at.push_back(i + 1);
  }
  return at;
}

// A termination signal at each question: the run leaves by Interrupted, and every file is its
// old version byte for byte, or its new one where the run had finished it (the bulletin, once
// the menus are asked); nothing is left beside a file.
TEST(SignalSweep, TheSessionEndedAtEachQuestion) {
  const Session session;
  const std::vector<std::size_t> questions = Questions(kSessionKeys);
  const std::size_t offer = kSessionKeys.find("\ry\r") + 1;
  for (const std::size_t position : questions) {
    SCOPED_TRACE("a signal at the question answered from key " + std::to_string(position));
    FaultBoard board;
    WriteBytes(board.File("BULLETIN.BBS"), kOldBulletin);
    board.keyboard.InterruptBefore(position, SIGTERM);
    EXPECT_FALSE(board.Run()) << "the run leaves by Interrupted";
    const std::map<std::string, std::string> files = AsMap(board.Files());
    EXPECT_EQ(files.at("BULLETIN.BBS"),
              AsMap(position < offer ? session.before : session.after).at("BULLETIN.BBS"));
    EXPECT_EQ(files.at("NODE1/BULLETIN.MNU"), AsMap(session.before).at("NODE1/BULLETIN.MNU"));
    EXPECT_TRUE(OldOrNew(board.Files(), session.before, session.after));
    EXPECT_EQ(files.count("error.log"), 0u) << "a signal is no failure";
  }
  EXPECT_EQ(questions.size(), 11u);
}

// The setup program's four answers, swept the same way: a fault ends the run through the failure
// report with its code's message and leaves no QUOTALIN.CFG (there was none), so that quotaline
// starts setup again; a kill leaves none or the whole new one.
const std::string kSetupKeys = "c:\\tribbs\\dlimits.dat\rVelmora BBS\rJoe Sysop\rbullet1.ans\r";
const std::string kSetupConfiguration =
    CrLfLines({"C:\\TRIBBS\\DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLET1.BBS"});

struct SetupResult {
  bool returned;
  std::string report;  // the message before " in module SETUP", or empty without a report
};

SetupResult RunSetupOn(FaultBoard& board) {
  SetupResult result{true, {}};
  try {
    ql::RunSetup(board.platform);
  } catch (...) {
    result.returned = false;
  }
  for (int row = 1; row <= ql::Screen::kRows && !board.display.still.empty(); ++row) {
    const std::string text = board.display.still.back().RowText(row);
    const std::size_t at = text.find(" in module SETUP    at address ");
    if (at != std::string::npos) result.report = text.substr(0, at);
  }
  return result;
}

// A board for setup: no QUOTALIN.CFG yet.
void WithoutConfiguration(const FaultBoard& board) {
  unlink(board.File("QUOTALIN.CFG").c_str());
}

TEST(FaultSweep, SetupEndsInItsFailureReportAtEachCall) {
  FaultBoard clean(kSetupKeys);
  WithoutConfiguration(clean);
  const SetupResult expected = RunSetupOn(clean);
  ASSERT_TRUE(expected.returned);
  ASSERT_EQ(expected.report, "");
  ASSERT_EQ(clean.Read("QUOTALIN.CFG"), kSetupConfiguration);
  SweepFigures figures;
  for (const int error_number : {EIO, ENOSPC, EROFS}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE("setup: call " + std::to_string(n) + " fails with " +
                   strerrorname_np(error_number));
      FaultBoard board(kSetupKeys);
      WithoutConfiguration(board);
      Fault fault;
      fault.error_number = error_number;
      fault.nth = n;
      board.fs.Arm(fault);
      const SetupResult result = RunSetupOn(board);
      EXPECT_TRUE(result.returned);
      if (!board.fs.hit()) {
        EXPECT_EQ(board.Read("QUOTALIN.CFG"), kSetupConfiguration);
        break;
      }
      ++figures.runs;
      const FsEvent& event = *board.fs.FirstInjected();
      const std::string failed =
          std::string(FsCallName(event.call)) + " " + FileOf(Relative(board, event.path));
      if (result.report.empty()) {
        ++figures.unchanged;
        figures.passed_over.push_back(failed);
        EXPECT_EQ(board.Read("QUOTALIN.CFG"), kSetupConfiguration) << failed;
      } else {
        ++figures.trapped;
        EXPECT_EQ(result.report, ql::ErrorMessage(MappedCode(event))) << failed;
        // None, or the whole new one (a close that fails once it has taken the old one's place).
        EXPECT_TRUE(!FileExists(board.File("QUOTALIN.CFG")) ||
                    board.Read("QUOTALIN.CFG") == kSetupConfiguration)
            << failed;
      }
      for (const std::string& name : Names(board.dir.path()))
        EXPECT_FALSE(IsNewVersion(name)) << name << " was left behind";
      if (::testing::Test::HasFailure()) return;
    }
  }
  Report("setup, EIO, ENOSPC and EROFS once", figures);
}

TEST(SignalSweep, SetupEndedAtEachQuestion) {
  const std::vector<std::size_t> questions = Questions(kSetupKeys);
  for (const bool old : {false, true}) {
    for (const std::size_t position : questions) {
      SCOPED_TRACE("a signal at setup's question answered from key " + std::to_string(position) +
                   (old ? ", an old QUOTALIN.CFG" : ""));
      FaultBoard board(kSetupKeys);
      WithoutConfiguration(board);
      if (old) WriteBytes(board.File("QUOTALIN.CFG"), "old\r\n");
      board.keyboard.InterruptBefore(position, SIGTERM);
      EXPECT_FALSE(RunSetupOn(board).returned);
      EXPECT_EQ(FileExists(board.File("QUOTALIN.CFG")), old);
      EXPECT_EQ(board.Read("QUOTALIN.CFG"), old ? "old\r\n" : "");
      for (const std::string& name : Names(board.dir.path()))
        EXPECT_FALSE(IsNewVersion(name)) << name << " was left behind";
    }
  }
  EXPECT_EQ(questions.size(), 4u);
}

TEST(CrashSweep, SetupKilledAtEachFileChange) {
  long stops = 0;
  for (long n = 1;; ++n) {
    SCOPED_TRACE("setup killed at file change " + std::to_string(n));
    FaultBoard board(kSetupKeys);
    WithoutConfiguration(board);
    const bool killed = KilledAt(n, [&](const Fault& fault) {
      FaultBoard run(board.dir, kSetupKeys);
      run.fs.Arm(fault);
      RunSetupOn(run);
    });
    if (!killed) {
      EXPECT_EQ(board.Read("QUOTALIN.CFG"), kSetupConfiguration);
      break;
    }
    ++stops;
    const std::string configuration = board.Read("QUOTALIN.CFG");
    EXPECT_TRUE(configuration.empty() || configuration == kSetupConfiguration) << configuration;
    EXPECT_EQ(configuration.empty(), !FileExists(board.File("QUOTALIN.CFG")))
        << "an empty QUOTALIN.CFG";
    FaultBoard next(board.dir, kSetupKeys);
    EXPECT_TRUE(RunSetupOn(next).report.empty());
    EXPECT_EQ(next.Read("QUOTALIN.CFG"), kSetupConfiguration);
    for (const std::string& name : Names(board.dir.path()))
      EXPECT_FALSE(IsNewVersion(name)) << name << " is still there after the next run";
    if (::testing::Test::HasFailure()) break;
  }
  std::printf("[ figures  ] setup: %ld stop points\n", stops);
  EXPECT_GT(stops, 3);
}

}  // namespace
}  // namespace qltest
