// Failing conditions made for real, where the model's injected faults might flatter: few file
// descriptors, a full and a read-only file system (tmpfs in a user namespace, where the machine
// allows one), and an ERROR.LOG that cannot be written. All of them hold for root as well.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "board.h"
#include "fault_board.h"
#include "oracles.h"
#include "pty_session.h"
#include "real_runs.h"

namespace qltest {
namespace {

#ifdef QUOTALINE_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A board folder for the real binary, its answers in a file that stands for the keyboard.
struct RealBoard {
  RealBoard(const std::string& keys, const std::string& limits,
            const std::string& bulletin_path = "BULLETIN.BBS") {
    WriteBytes(dir / "QUOTALIN.CFG",
               CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", bulletin_path}));
    WriteBytes(dir / "DLIMITS.DAT", limits);
    WriteBytes(dir / "keys", keys);
    MakeDir(dir / "mnt");
    MakeDir(dir / "kept");
  }
  TempDir dir;
  std::string Read(const std::string& name) const { return ReadBytes(dir / name); }
};

// The error screen in the transcript the program writes where standard output is no terminal
// (which drops the blank after the code at the end of the line).
bool ShowsErrorScreen(const std::string& transcript, int code) {
  const std::string row = "Error #  " + std::to_string(code);
  const std::size_t at = transcript.find(row);
  return at != std::string::npos &&
         (at + row.size() == transcript.size() || transcript[at + row.size()] == ' ' ||
          transcript[at + row.size()] == '\n');
}

TEST(FewFileDescriptors, TheSecondOpenFileFailsWithTooManyFiles) {
  if (kSanitized) {
    GTEST_SKIP()
        << "the sanitizers' runtime needs descriptors of its own (UBSan checks memory through a "
           "pipe), so four are too few for it; the normal build runs this test";
  }
  // Four descriptors: the three standard ones and one file. The new bulletin holds the fourth,
  // so the second pass cannot open DLIMITS.DAT; ERROR.LOG cannot be opened either.
  RealBoard board("\r10\r", kSessionLimits);
  // The redirections come first: the shell cannot set them aside once the limit is in force.
  const int status =
      Shell("cd \"$1\" && exec < keys > transcript 2>&1 && ulimit -n 4 && exec \"$2\"",
            {board.dir.path(), BinPath("quotaline")});
  EXPECT_EQ(status, 0);
  const std::string transcript = board.Read("transcript");
  EXPECT_TRUE(ShowsErrorScreen(transcript, 67)) << transcript;
  EXPECT_EQ(board.Read("error.log"), "") << "its own open has no descriptor left";
  EXPECT_NE(transcript.find("quotaline: error 67 (Too many files) opening the daily-limits file "
                            "DLIMITS.DAT as ./DLIMITS.DAT: Too many open files; the bulletin was "
                            "left as it was; ERROR.LOG was not written: error 67 (Too many files) "
                            "opening ERROR.LOG error.log as ./error.log: the folder . could not be "
                            "listed: Too many open files\n"),
            std::string::npos)
      << transcript;
  EXPECT_FALSE(FileExists(board.dir / "BULLETIN.BBS")) << "no bulletin, as there was none";
  EXPECT_EQ(Names(board.dir.path()),
            (std::vector<std::string>{"DLIMITS.DAT", "QUOTALIN.CFG", "kept", "keys", "mnt",
                                      "transcript"}));
}

std::string ManyLevels(int count) {
  std::string limits;
  for (int level = 1; level <= count; ++level)
    limits += std::to_string(level) + ",60,3,30,10,1024000\r\n";
  return limits;
}

TEST(SmallTmpfs, AFullDiskLeavesTheOldBulletinOrNoneAndTheLogSaysDiskFull) {
  if (!MountsAllowed())
    GTEST_SKIP() << "this machine allows no tmpfs in a user namespace (unshare -rm)";
  // A hundred accepted levels make a bulletin longer than the file system has room for.
  std::string keys;
  for (int i = 0; i < 100; ++i)
    keys += "\r\r";
  keys += "\rn\r";
  RealBoard full_run(keys, ManyLevels(100));
  ASSERT_EQ(Shell("cd \"$1\" && exec \"$2\" < keys > transcript 2>&1",
                  {full_run.dir.path(), BinPath("quotaline")}),
            0);
  ASSERT_EQ(qlcheck::BulletinRows(full_run.Read("BULLETIN.BBS")), 100);
  ASSERT_GT(full_run.Read("BULLETIN.BBS").size(), 8192u);

  for (const bool old : {false, true}) {
    SCOPED_TRACE(old ? "an old bulletin" : "no bulletin yet");
    // Two pages: one for the old bulletin, one for the start of the new one.
    RealBoard board(keys, ManyLevels(100), "D:\\BULLETIN.BBS");
    if (old) {
      MakeDir(board.dir / "old");
      WriteBytes(board.dir / "old/BULLETIN.BBS", kOldBulletin);
    }
    EXPECT_EQ(RunOnTmpfsInNamespace(board.dir.path(), "size=8k"), 0);
    if (old) {
      EXPECT_TRUE(SameBytes(kOldBulletin, board.Read("kept/BULLETIN.BBS")));
    } else {
      EXPECT_FALSE(FileExists(board.dir / "kept/BULLETIN.BBS"));
    }
    EXPECT_EQ(Names(board.dir / "kept"),
              old ? std::vector<std::string>{"BULLETIN.BBS"} : std::vector<std::string>{})
        << "nothing of the new version is left";
    int code = -1;
    EXPECT_EQ(qlcheck::ErrorLogProblem(board.Read("error.log"), &code), "");
    EXPECT_EQ(code, 61);
    EXPECT_TRUE(ShowsErrorScreen(board.Read("transcript"), 61));
    EXPECT_NE(board.Read("transcript")
                  .find("quotaline: error 61 (Disk full) writing the bulletin "
                        "D:\\BULLETIN.BBS as " +
                        board.dir.path() +
                        "/mnt/BULLETIN.BBS: No space left on device; the bulletin was left as "
                        "it was\n"),
              std::string::npos)
        << board.Read("transcript");
  }
}

TEST(ReadOnlyTmpfs, NeitherTheBulletinNorAMenuCanBeWrittenThere) {
  if (!MountsAllowed())
    GTEST_SKIP() << "this machine allows no tmpfs in a user namespace (unshare -rm)";
  {
    SCOPED_TRACE("the bulletin on the read-only disk");
    RealBoard board("", kSessionLimits, "D:\\BULLETIN.BBS");
    EXPECT_EQ(RunOnTmpfsInNamespace(board.dir.path(), "ro"), 0);
    int code = -1;
    EXPECT_EQ(qlcheck::ErrorLogProblem(board.Read("error.log"), &code), "");
    EXPECT_EQ(code, 70);
    EXPECT_FALSE(FileExists(board.dir / "kept/BULLETIN.BBS"));
    EXPECT_NE(board.Read("transcript")
                  .find("quotaline: error 70 (Permission denied) making a new version of the "
                        "bulletin beside "
                        "D:\\BULLETIN.BBS as " +
                        board.dir.path() + "/mnt/BULLETIN.BBS: Read-only file system\n"),
              std::string::npos)
        << board.Read("transcript");
  }
  {
    SCOPED_TRACE("node 1's menu on the read-only disk");
    RealBoard board("\r10\rn\r\r0\r\ry\r1\rD:\\\r10\rDaily Limits\r", kSessionLimits);
    EXPECT_EQ(RunOnTmpfsInNamespace(board.dir.path(), "ro"), 0);
    int code = -1;
    EXPECT_EQ(qlcheck::ErrorLogProblem(board.Read("error.log"), &code), "");
    EXPECT_EQ(code, 70);
    EXPECT_EQ(qlcheck::BulletinProblem(board.Read("BULLETIN.BBS")), "");
    EXPECT_EQ(qlcheck::BulletinRows(board.Read("BULLETIN.BBS")), 2) << "the bulletin is whole";
  }
}

// The trap's own file: a run whose ERROR.LOG cannot be written still ends on the exit screen.
TEST(ErrorLogUnwritable, TheRunStillEndsOnTheExitScreen) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> arrange;
  } cases[] = {
      {"a full disk",
       [](const std::string& log) { ASSERT_EQ(symlink("/dev/full", log.c_str()), 0); }},
      {"a folder", [](const std::string& log) { MakeDir(log); }},
      {"a missing folder",
       [](const std::string& log) { ASSERT_EQ(symlink("nowhere/error.log", log.c_str()), 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("ERROR.LOG is ") + c.name);
    FaultBoard board("");
    unlink(board.File("DLIMITS.DAT").c_str());
    c.arrange(board.File("error.log"));
    ASSERT_TRUE(board.Run());
    EXPECT_EQ(board.ShownCode(), 53);
    EXPECT_TRUE(board.EndedOnExitScreen());
  }
}

// Memory too short for an item of DLIMITS.DAT: error 7 in the trap, as the DOS program's was, and
// the bulletin left as it was; in a dialog and in quotaline --again alike.
TEST(LittleMemory, AnItemTooLargeForTheMemoryIsErrorSeven) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime reserves more address space than this";
  RealBoard board("", std::string(32 << 20, 'x'));  // one item of 32 MB, no comma, no line end
  WriteBytes(board.dir / "BULLETIN.BBS", kOldBulletin);
  WriteBytes(board.dir / "QUOTALIN.ANS", "Comment \"\"\r\n");
  for (const std::string mode : {"", "--again"}) {
    SCOPED_TRACE(mode.empty() ? "a dialog" : mode);
    // 24 MB of address space: the program starts in a third of it.
    ASSERT_EQ(Shell("cd \"$1\" && ulimit -v 24000 && exec \"$2\" " + mode +
                        " < /dev/null > transcript 2> err",
                    {board.dir.path(), BinPath("quotaline")}),
              mode.empty() ? 0 : 1);
    EXPECT_EQ(board.Read("err"),
              "quotaline: error 7 (Out of memory); the bulletin was left as it was\n");
    EXPECT_NE(board.Read("error.log").find("error # [ 7 ] was experienced."), std::string::npos);
    EXPECT_EQ(board.Read("BULLETIN.BBS"), kOldBulletin);
    ASSERT_EQ(unlink((board.dir / "error.log").c_str()), 0);
  }
}

}  // namespace
}  // namespace qltest
