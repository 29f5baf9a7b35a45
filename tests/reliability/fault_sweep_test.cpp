// The fault sweep: the typical session run again and again, the Nth file call failing in run N,
// until a run no longer reaches its fault. Every run must return normally on the exit screen;
// a fault either ends in the error trap with its code (and a complete ERROR.LOG) or changes
// nothing at all; and every byte written before the fault is still in its file.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cerrno>

#include <cstring>
#include <map>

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

// Bytes each file must hold at least: what it held before the run (unless a run truncated it)
// and every byte a write put out before the fault.
std::map<std::string, std::size_t> WrittenBeforeFault(
    const FaultBoard& board, const std::map<std::string, std::size_t>& before) {
  std::map<std::string, std::size_t> written = before;
  for (const FsEvent& event : board.fs.log()) {
    if (event.injected) break;
    if (event.call == FsCall::kWrite && event.result > 0) {
      written[Relative(board, event.path)] += static_cast<std::size_t>(event.result);
    }
  }
  return written;
}

struct SweepFigures {
  long runs = 0;
  long trapped = 0;
  long unchanged = 0;
  std::vector<std::string> passed_over;  // the calls whose failure changed nothing
};

// The code the trap must show for a failed call of this kind.
int MappedCode(const FsEvent& event) {
  const int code = ql::ErrorCodeForErrno(event.error_number);
  return event.call != FsCall::kOpen && code == ql::kFileNotFound ? ql::kDeviceIoError : code;
}

SweepFigures Sweep(int error_number, bool sticky) {
  SweepFigures figures;
  FaultBoard clean;
  EXPECT_TRUE(clean.Run());
  EXPECT_EQ(clean.Read("error.log"), "") << "the session itself must not fail";
  const FileSet expected = clean.Files();
  const long calls = static_cast<long>(clean.fs.log().size());
  const std::map<std::string, std::size_t> before = {
      {"NODE1/BULLETIN.MNU", kOldMenu.size()}, {"QUOTALIN.CFG", 0}, {"DLIMITS.DAT", 0}};
  for (long n = 1;; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " fails with " + strerrorname_np(error_number) +
                 (sticky ? ", and every call after it" : ""));
    FaultBoard board;
    Fault fault;
    fault.error_number = error_number;
    fault.nth = n;
    fault.sticky = sticky;
    board.fs.Arm(fault);
    EXPECT_TRUE(board.Run()) << "the run left by an exception";
    if (!board.fs.hit()) {
      EXPECT_EQ(n, calls + 1) << "a fault-free run makes " << calls << " calls";
      EXPECT_EQ(board.Files(), expected);
      break;
    }
    ++figures.runs;
    const FsEvent& fault_event = *board.fs.FirstInjected();
    SCOPED_TRACE(std::string("the failed call: ") + FsCallName(fault_event.call) + " " +
                 Relative(board, fault_event.path));
    EXPECT_TRUE(board.EndedOnExitScreen());

    const int shown = board.ShownCode();
    FileSet files = board.Files();
    if (shown < 0) {
      // A failure the program may pass over: it must have changed nothing.
      ++figures.unchanged;
      figures.passed_over.push_back(std::string(FsCallName(fault_event.call)) + " " +
                                    Relative(board, fault_event.path));
      EXPECT_EQ(files, expected) << "a fault that reached no trap changed the files";
      // Only a failed directory check after an open, or a failed close of a file that was only
      // read, can be passed over: neither loses a byte.
      const bool read_only =
          fault_event.path.ends_with("/QUOTALIN.CFG") || fault_event.path.ends_with("/DLIMITS.DAT");
      EXPECT_TRUE(fault_event.call == FsCall::kStatOpen ||
                  (fault_event.call == FsCall::kClose && read_only))
          << "a failure that must reach the trap was passed over";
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
    // Every file is a beginning of its fault-free bytes, at least as long as what was written.
    const std::map<std::string, std::size_t> written = WrittenBeforeFault(board, before);
    std::map<std::string, std::string> clean_bytes(expected.begin(), expected.end());
    for (const auto& [name, bytes] : files) {
      if (name == "error.log") continue;
      if (!clean_bytes.count(name)) {
        ADD_FAILURE() << "a file the session never makes: " << name;
        continue;
      }
      const std::string& full = clean_bytes[name];
      EXPECT_TRUE(SameBytes(full.substr(0, bytes.size()), bytes))
          << name << " is no beginning of its bytes";
      const auto need = written.find(name);
      if (need != written.end()) {
        EXPECT_GE(bytes.size(), need->second) << name << " lost bytes written before the fault";
      }
    }
    for (const auto& [name, need] : written) {
      if (need == 0) continue;
      bool found = false;
      for (const auto& file : files)
        found = found || file.first == name;
      EXPECT_TRUE(found) << name << " is gone";
    }
    if (::testing::Test::HasFailure()) break;  // one failing run says enough
  }
  return figures;
}

void Report(const char* what, const SweepFigures& figures) {
  std::printf("[ figures  ] %s: %ld faults injected, %ld ended in the trap, %ld changed nothing\n",
              what, figures.runs, figures.trapped, figures.unchanged);
  for (const std::string& call : figures.passed_over)
    std::printf("[ figures  ]   passed over: %s\n", call.c_str());
}

TEST(FaultSweep, EachCallFailingOnceWithADeviceError) {
  Report("EIO once", Sweep(EIO, false));
}

TEST(FaultSweep, EachCallFailingOnceWithAFullDisk) {
  Report("ENOSPC once", Sweep(ENOSPC, false));
}

TEST(FaultSweep, EachCallFailingOnceWithAccessRefused) {
  Report("EACCES once", Sweep(EACCES, false));
}

TEST(FaultSweep, TheDiskDiesAtEachCall) {
  Report("EIO from then on", Sweep(EIO, true));
}

// The setup program's four answers, swept the same way: a fault ends the run through the failure
// report with its code's message, and QUOTALIN.CFG keeps every line written before it.
const std::string kSetupKeys = "c:\\tribbs\\dlimits.dat\rVelmora BBS\rJoe Sysop\rbullet1.ans\r";

struct SetupResult {
  bool returned;
  std::string report;  // the message before " in module SETUP", or empty without a report
  std::string configuration;
};

SetupResult RunSetupOn(FaultBoard& board) {
  unlink(board.File("QUOTALIN.CFG").c_str());
  SetupResult result{true, {}, {}};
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
  result.configuration = board.Read("QUOTALIN.CFG");
  return result;
}

TEST(FaultSweep, SetupEndsInItsFailureReportAtEachCall) {
  FaultBoard clean(kSetupKeys);
  const SetupResult expected = RunSetupOn(clean);
  ASSERT_TRUE(expected.returned);
  ASSERT_EQ(expected.report, "");
  ASSERT_EQ(expected.configuration,
            CrLfLines({"C:\\TRIBBS\\DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLET1.BBS"}));
  SweepFigures figures;
  for (const int error_number : {EIO, ENOSPC, EROFS}) {
    for (long n = 1;; ++n) {
      SCOPED_TRACE("setup: call " + std::to_string(n) + " fails with " +
                   strerrorname_np(error_number));
      FaultBoard board(kSetupKeys);
      Fault fault;
      fault.error_number = error_number;
      fault.nth = n;
      board.fs.Arm(fault);
      const SetupResult result = RunSetupOn(board);
      EXPECT_TRUE(result.returned);
      if (!board.fs.hit()) {
        EXPECT_EQ(result.configuration, expected.configuration);
        break;
      }
      ++figures.runs;
      const FsEvent& event = *board.fs.FirstInjected();
      if (result.report.empty()) {
        ++figures.unchanged;
        figures.passed_over.push_back(FsCallName(event.call));
        EXPECT_EQ(event.call, FsCall::kStatOpen)
            << "only the folder check after an open may be passed over";
        EXPECT_EQ(result.configuration, expected.configuration) << FsCallName(event.call);
      } else {
        ++figures.trapped;
        EXPECT_EQ(result.report, ql::ErrorMessage(MappedCode(event))) << FsCallName(event.call);
        EXPECT_TRUE(SameBytes(expected.configuration.substr(0, result.configuration.size()),
                              result.configuration));
        std::size_t written = 0;
        for (const FsEvent& e : board.fs.log()) {
          if (e.injected) break;
          if (e.call == FsCall::kWrite && e.result > 0)
            written += static_cast<std::size_t>(e.result);
        }
        EXPECT_GE(result.configuration.size(), written)
            << "lines written before the fault were lost";
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
  Report("setup, EIO, ENOSPC and EROFS once", figures);
}

}  // namespace
}  // namespace qltest
