// Each host error, injected at each file call of the bulletin and of a node's BULLETIN.MNU,
// through the whole run: the code on the screen and in ERROR.LOG, the bytes each file kept, and
// a run that still ends normally on the exit screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "answers.h"
#include "board.h"
#include "fault_board.h"
#include "oracles.h"

namespace qltest {
namespace {

struct HostError {
  int error_number;
  int code_at_open;  // opening a file to write or append
  int code_on_file;  // a write or close on a file that is open
};

// The host's errors and the codes of the error table they stand for.
const HostError kHostErrors[] = {
    {ENOENT, 76, 57},   // no such file: on a path being created, a folder is missing
    {ENOTDIR, 76, 76},  // a file stands where a folder should
    {EACCES, 75, 75},  {EPERM, 75, 75},  {EISDIR, 75, 75},    {EROFS, 70, 70},
    {ETXTBSY, 70, 70}, {EAGAIN, 70, 70}, {ENOSPC, 61, 61},    {EDQUOT, 61, 61},
    {EFBIG, 61, 61},   {EMFILE, 67, 67}, {ENFILE, 67, 67},    {ENAMETOOLONG, 64, 64},
    {ELOOP, 64, 64},   {ENXIO, 71, 71},  {ENOMEDIUM, 71, 71}, {ENOMEM, 7, 7},
    {EIO, 57, 57},     {EBADF, 57, 57},  {ESTALE, 57, 57},
};

enum class Kept { kOld, kWhole, kWholeAndLine };

struct Point {
  const char* name;
  Fault fault;  // error_number is filled in per host error
  bool at_open;
  Kept bulletin;
  Kept menu;  // kOld, or kWholeAndLine for the old menu with the new line
  // Errors the run gets round and finishes all the same (another way to make the new version).
  std::vector<int> got_round = {};
};

Fault On(FsCall call, const char* file, long nth, std::size_t written_first = 0) {
  Fault fault;
  fault.call = call;
  fault.file_name = file;
  fault.nth = nth;
  fault.written_first = written_first;
  return fault;
}

class FaultTable : public ::testing::TestWithParam<Point> {};

TEST_P(FaultTable, EveryHostErrorEndsInTheTrapWithItsCode) {
  const Point& point = GetParam();
  const std::string whole = Golden("typical.bbs");
  ASSERT_FALSE(whole.empty());
  const std::string new_line = "Daily Limits, 10 \r\n";
  for (const HostError& error : kHostErrors) {
    SCOPED_TRACE(std::string(strerrorname_np(error.error_number)) + " at " + point.name);
    FaultBoard board;
    WriteBytes(board.File("BULLETIN.BBS"), kOldBulletin);
    Fault fault = point.fault;
    fault.error_number = error.error_number;
    board.fs.Arm(fault);
    ASSERT_TRUE(board.Run()) << "the run left by an exception";
    ASSERT_TRUE(board.fs.hit()) << "the fault was never reached";
    const std::vector<int>& round = point.got_round;
    if (std::find(round.begin(), round.end(), error.error_number) != round.end()) {
      EXPECT_EQ(board.LoggedCode(), -1);
      EXPECT_TRUE(SameBytes(whole, board.Read("BULLETIN.BBS")));
      EXPECT_TRUE(SameBytes(kOldMenu + new_line, board.Read("NODE1/BULLETIN.MNU")));
      continue;
    }

    const int code = point.at_open ? error.code_at_open : error.code_on_file;
    EXPECT_EQ(board.ShownCode(), code);
    EXPECT_EQ(board.LoggedCode(), code);
    EXPECT_EQ(qlcheck::ErrorLogProblem(board.Read("error.log")), "");
    EXPECT_TRUE(board.EndedOnExitScreen());

    const std::string bulletin = board.Read("BULLETIN.BBS");
    switch (point.bulletin) {
      case Kept::kOld:
        EXPECT_TRUE(SameBytes(kOldBulletin, bulletin));
        break;
      case Kept::kWhole:
      case Kept::kWholeAndLine:
        EXPECT_TRUE(SameBytes(whole, bulletin));
        break;
    }
    const std::string menu = board.Read("NODE1/BULLETIN.MNU");
    if (point.menu == Kept::kWholeAndLine) {
      EXPECT_TRUE(SameBytes(kOldMenu + new_line, menu));
    } else {
      EXPECT_TRUE(SameBytes(kOldMenu, menu));
    }
    EXPECT_EQ(board.Read("DLIMITS.DAT"), kSessionLimits);
    // The answers are kept once the bulletin is in place, before the menus.
    std::vector<std::string> names = {"BULLETIN.BBS", "DLIMITS.DAT", "NODE1", "QUOTALIN.CFG",
                                      "error.log"};
    if (point.fault.file_name == "BULLETIN.MNU") names.insert(names.begin() + 3, "QUOTALIN.ANS");
    EXPECT_EQ(Names(board.dir.path()), names) << "a new version was left behind";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Points, FaultTable,
    ::testing::Values(
        // The old bulletin is opened to see that it may be written, then the new version is
        // made unnamed in its folder: a failure there leaves the old one. A file system that
        // cannot make unnamed files gets a named one instead, and the run goes on.
        Point{"OldBulletinOpen", On(FsCall::kOpen, "BULLETIN.BBS", 1), true, Kept::kOld,
              Kept::kOld},
        Point{"NewBulletinOpen",
              On(FsCall::kOpenUnnamed, "BULLETIN.BBS", 1),
              true,
              Kept::kOld,
              Kept::kOld,
              {EISDIR}},
        // Until the footer completes it, the new version is dropped on any failure: the old
        // bulletin stays byte for byte.
        Point{"HeaderWrite", On(FsCall::kWrite, "BULLETIN.BBS", 1), false, Kept::kOld, Kept::kOld},
        Point{"RowsWrite", On(FsCall::kWrite, "BULLETIN.BBS", 2), false, Kept::kOld, Kept::kOld},
        // A disk that fills within the rows: nothing of what fitted takes the old one's place.
        Point{"RowsWriteAfter100Bytes", On(FsCall::kWrite, "BULLETIN.BBS", 2, 100), false,
              Kept::kOld, Kept::kOld},
        Point{"FooterSync", On(FsCall::kSync, "BULLETIN.BBS", 1), false, Kept::kOld, Kept::kOld},
        // The complete new version cannot be given the old one's mode, a name or its place.
        Point{"FooterPermissions", On(FsCall::kSetPermissions, "BULLETIN.BBS", 1), false,
              Kept::kOld, Kept::kOld},
        Point{"FooterName", On(FsCall::kLinkOpen, "BULLETIN.BBS", 1), true, Kept::kOld, Kept::kOld},
        Point{"FooterRename", On(FsCall::kRename, "BULLETIN.BBS", 1), false, Kept::kOld,
              Kept::kOld},
        // In place already: the failure is told, and the new bulletin stays.
        Point{"FooterClose", On(FsCall::kClose, "BULLETIN.BBS", 2), false, Kept::kWhole,
              Kept::kOld},
        Point{"MenuOpen", On(FsCall::kOpen, "BULLETIN.MNU", 1), true, Kept::kWhole, Kept::kOld},
        Point{"MenuLock", On(FsCall::kLock, "BULLETIN.MNU", 1), false, Kept::kWhole, Kept::kOld},
        Point{"MenuTailRead", On(FsCall::kReadAt, "BULLETIN.MNU", 1), false, Kept::kWhole,
              Kept::kOld},
        Point{"MenuWrite", On(FsCall::kWrite, "BULLETIN.MNU", 1), false, Kept::kWhole, Kept::kOld},
        // A line that the disk cuts off is taken back whole.
        Point{"MenuWriteAfter5Bytes", On(FsCall::kWrite, "BULLETIN.MNU", 1, 5), false, Kept::kWhole,
              Kept::kOld},
        Point{"MenuClose", On(FsCall::kClose, "BULLETIN.MNU", 1), false, Kept::kWhole,
              Kept::kWholeAndLine}),
    [](const auto& test) { return std::string(test.param.name); });

// The reads: a limits file or a configuration that cannot be read is a device fault, never a
// missing file, and nothing is written before the first question.
TEST(FaultTable, ReadFailuresEndBeforeTheBulletinIsTouched) {
  const struct {
    const char* file;
    long nth;
    int error_number;
    int code;
  } cases[] = {
      {"QUOTALIN.CFG", 1, EIO, 57},    {"QUOTALIN.CFG", 1, ENOENT, 57},
      {"QUOTALIN.CFG", 1, EISDIR, 75}, {"DLIMITS.DAT", 1, EIO, 57},
      {"DLIMITS.DAT", 1, ENOMEM, 7},   {"DLIMITS.DAT", 1, ENXIO, 71},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + strerrorname_np(c.error_number));
    FaultBoard board;
    WriteBytes(board.File("BULLETIN.BBS"), kOldBulletin);
    Fault fault = On(FsCall::kRead, c.file, c.nth);
    fault.error_number = c.error_number;
    board.fs.Arm(fault);
    ASSERT_TRUE(board.Run());
    EXPECT_EQ(board.LoggedCode(), c.code);
    EXPECT_EQ(board.Read("BULLETIN.BBS"), kOldBulletin);
    EXPECT_TRUE(board.EndedOnExitScreen());
  }
}

// QUOTALIN.ANS goes out as the levels are answered: a write that fails on the way keeps no
// answers, and the run is told so; the old answers stay as they were.
TEST(KeptAnswersFault, AWriteThatFailsOnTheWayKeepsNone) {
  FaultBoard board("");
  WriteBytes(board.File("QUOTALIN.ANS"), "old answers\r\n");
  Fault fault;
  fault.error_number = ENOSPC;
  fault.call = FsCall::kWrite;
  fault.file_name = "QUOTALIN.ANS";
  board.fs.Arm(fault);
  std::string problem;
  {
    ql::AnswersKeeper keeper(board.files);
    for (int level = 0; level < 5000; ++level)
      keeper.Take({std::to_string(level), true, "10"});
    ASSERT_TRUE(board.fs.hit()) << "the answers went out before the end";
    problem = keeper.Keep("");
  }
  EXPECT_TRUE(
      problem.starts_with("the answers were not kept, so quotaline --again has those of an "
                          "earlier run, if any: error 61 (Disk full) "))
      << problem;
  EXPECT_TRUE(SameBytes("old answers\r\n", board.Read("QUOTALIN.ANS")));
}

}  // namespace
}  // namespace qltest
