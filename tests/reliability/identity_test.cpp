// What the old file was stays what it is, through the real programs: the bulletin replaced by a
// complete quotaline run, ERROR.LOG by a failing one, QUOTALIN.CFG by setup. Where the new
// version can take the old file's owner, group and mode, it is renamed over it (a new inode);
// where it cannot (a second hard link, a group the user cannot give, a folder the user may not
// write), the whole new content is written over the old file in place, which keeps its inode,
// its links, its owner, group and mode. The old content is longer than the new, so a write in
// place that is not cut to its length shows. Nothing is left beside the file or in TMPDIR.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fault_board.h"
#include "oracles.h"
#include "pty_session.h"
#include "real_runs.h"

namespace qltest {
namespace {

constexpr int kNobody = 65534;
constexpr int kUsersGroup = 100;
// Longer than any new version, so that a tail of it would be seen.
const std::string kOldContent = std::string(3000, 'o') + "\r\n";

// The file a program writes whole, and the run that writes it.
struct Target {
  const char* name;
  const char* file;                                        // its name on disk
  const char* program;                                     // the binary that writes it
  std::function<void(const std::string& folder)> prepare;  // what else the run reads
  std::string answers;
  std::function<void(const std::string& content, const std::string& errors)> check;
};

void WriteConfiguration(const std::string& folder) {
  WriteBytes(folder + "/QUOTALIN.CFG",
             CrLfLines({"DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "BULLETIN.BBS"}));
}

const Target kTargets[] = {
    {"Bulletin", "BULLETIN.BBS", "quotaline",
     [](const std::string& folder) {
       WriteConfiguration(folder);
       WriteBytes(folder + "/DLIMITS.DAT", kSessionLimits);
       WriteBytes(folder + "/QUOTALIN.ANS", "; answers of an earlier run\r\n");
     },
     "\n10\nn\n\n0\n\n\n",  // the typical levels, no comment, no menus
     [](const std::string& content, const std::string& errors) {
       EXPECT_TRUE(SameBytes(ThisMonthsTypicalBulletin(), content));
       EXPECT_EQ(errors, "");
     }},
    {"ErrorLog", "error.log", "quotaline",
     WriteConfiguration,  // and no DLIMITS.DAT: error 53
     "",
     [](const std::string& content, const std::string& errors) {
       int code = -1;
       EXPECT_EQ(qlcheck::ErrorLogProblem(content, &code), "");
       EXPECT_EQ(code, 53);
       EXPECT_TRUE(errors.starts_with("quotaline: error 53 (File not found)")) << errors;
       EXPECT_EQ(errors.find("ERROR.LOG was not written"), std::string::npos) << errors;
     }},
    {"Configuration", "QUOTALIN.CFG", "quotaline-setup", [](const std::string&) {},
     "C:\\DLIMITS.DAT\nVelmora BBS\nJoe Sysop\nB.BBS\n",
     [](const std::string& content, const std::string& errors) {
       EXPECT_EQ(content, CrLfLines({"C:\\DLIMITS.DAT", "Velmora BBS", "Joe Sysop", "B.BBS"}));
       EXPECT_EQ(errors, "");
     }},
};

enum class Way { kRenamed, kInPlace };

struct Identity {
  const char* name;
  const char* needs;  // why the case needs root, or nullptr
  int user;           // the run's user and group; -1: the test's own
  // Gives the old file (and its folder) what the case is about.
  std::function<void(const std::string& folder, const std::string& file)> arrange;
  int owner;  // afterwards; -1: the test's own user and group
  int group;
  unsigned mode;
  Way way;
  bool second_link;  // "second", another name of the file
  // TMPDIR for the run; nullptr: the scratch folder. One that is not absolute is no folder to
  // make a new version in: /tmp is taken instead.
  const char* tmpdir = nullptr;
};

void Chown(const std::string& path, int owner, int group) {
  ASSERT_EQ(chown(path.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(group)), 0) << path;
}

const Identity kIdentities[] = {
    {"OwnedByAnotherUser", "only root can give a file to another user", -1,
     [](const std::string&, const std::string& file) { Chown(file, kNobody, kUsersGroup); },
     kNobody, kUsersGroup, 0644, Way::kRenamed, false},
    {"Mode0640", nullptr, -1,
     [](const std::string&, const std::string& file) { ASSERT_EQ(chmod(file.c_str(), 0640), 0); },
     -1, -1, 0640, Way::kRenamed, false},
    {"SecondHardLink", nullptr, -1,
     [](const std::string& folder, const std::string& file) {
       ASSERT_EQ(link(file.c_str(), (folder + "/second").c_str()), 0);
     },
     -1, -1, 0644, Way::kInPlace, true},
    // A shared board: root's folder, the user's file.
    {"FolderTheUserCannotWrite", "the run is made as nobody (65534), which only root can do",
     kNobody, [](const std::string&, const std::string& file) { Chown(file, kNobody, kNobody); },
     kNobody, kNobody, 0644, Way::kInPlace, false},
    {"FolderTheUserCannotWriteAndARelativeTmpdir",
     "the run is made as nobody (65534), which only root can do", kNobody,
     [](const std::string&, const std::string& file) { Chown(file, kNobody, kNobody); }, kNobody,
     kNobody, 0644, Way::kInPlace, false, "scratch"},
    // The user's folder and file, but the file's group is root's, which nobody cannot give.
    {"GroupTheUserCannotGive", "the run is made as nobody (65534), which only root can do", kNobody,
     [](const std::string& folder, const std::string& file) {
       Chown(folder, kNobody, kNobody);
       Chown(file, kNobody, 0);
     },
     kNobody, 0, 0644, Way::kInPlace, false},
};

// gtest shows a case by its name, not its bytes.
void PrintTo(const Target& target, std::ostream* out) {
  *out << target.file;
}
void PrintTo(const Identity& identity, std::ostream* out) {
  *out << identity.name;
}

using Param = std::tuple<Identity, Target>;

class IdentityTest : public ::testing::TestWithParam<Param> {};

TEST_P(IdentityTest, TheOldFileKeepsWhatItWas) {
  const auto& [identity, target] = GetParam();
  if (identity.needs != nullptr && geteuid() != 0) GTEST_SKIP() << identity.needs;
  // base (0755) holds the board, the scratch folder for TMPDIR and, for another user, a copy
  // of the program that user can reach.
  TempDir base;
  ASSERT_EQ(chmod(base.path().c_str(), 0755), 0);
  const std::string folder = base / "board";
  const std::string scratch = base / "scratch";
  MakeDir(folder);
  MakeDir(scratch);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  std::string program = BinPath(target.program);
  if (identity.user >= 0) {
    Chown(scratch, identity.user, identity.user);
    MakeDir(base / "bin");
    std::filesystem::copy_file(program, base / ("bin/" + std::string(target.program)));
    program = base / ("bin/" + std::string(target.program));
    ASSERT_EQ(chmod(program.c_str(), 0755), 0);
  }
  target.prepare(folder);
  std::vector<std::string> names = Names(folder);
  const std::string file = folder + "/" + target.file;
  WriteBytes(file, kOldContent);
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  identity.arrange(folder, file);
  // The answers kept beside the configuration are the run's to replace, as the bulletin is.
  const std::string answers = folder + "/QUOTALIN.ANS";
  if (FileExists(answers) && identity.user >= 0) Chown(answers, identity.user, identity.user);
  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  names.push_back(target.file);
  if (identity.second_link) names.push_back("second");
  std::sort(names.begin(), names.end());

  WriteBytes(base / "answers", target.answers);
  RunOptions options;
  options.argv = {program};
  options.cwd = folder;
  options.env = {"TMPDIR=" + (identity.tmpdir != nullptr ? identity.tmpdir : scratch),
                 "QUOTALINE_DRIVE_C=" + folder};
  options.answers_file = base / "answers";
  options.errors_file = base / "errors";
  options.user = identity.user;
  options.group = identity.user;
  RealRun run(options);
  const int status = run.Wait();
  const std::string errors = ReadBytes(base / "errors");
  EXPECT_TRUE(ExitedWith(status, 0)) << DescribeStatus(status) << "; " << errors;

  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  target.check(ReadBytes(file), errors);
  if (FileExists(answers)) {
    EXPECT_EQ(ReadBytes(answers), kSessionAnswers);
  }
  EXPECT_EQ(after.st_uid, identity.owner >= 0 ? static_cast<uid_t>(identity.owner) : geteuid());
  EXPECT_EQ(after.st_gid, identity.group >= 0 ? static_cast<gid_t>(identity.group) : getegid());
  EXPECT_EQ(after.st_mode & 07777, identity.mode);
  EXPECT_EQ(after.st_nlink, identity.second_link ? 2u : 1u);
  if (identity.way == Way::kInPlace) {
    EXPECT_EQ(after.st_ino, before.st_ino) << "written over in place, the old file stays";
  } else {
    EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed over the old one";
  }
  if (identity.second_link) {
    struct stat second {};
    ASSERT_EQ(stat((folder + "/second").c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, after.st_ino);
    EXPECT_EQ(ReadBytes(folder + "/second"), ReadBytes(file)) << "the second name shows it too";
  }
  EXPECT_EQ(Names(folder), names) << "nothing left beside the file";
  EXPECT_EQ(Names(scratch), std::vector<std::string>{}) << "nothing left in TMPDIR";
}

INSTANTIATE_TEST_SUITE_P(Files, IdentityTest,
                         ::testing::Combine(::testing::ValuesIn(kIdentities),
                                            ::testing::ValuesIn(kTargets)),
                         [](const ::testing::TestParamInfo<Param>& param) {
                           return std::string(std::get<0>(param.param).name) + "_" +
                                  std::get<1>(param.param).name;
                         });

}  // namespace
}  // namespace qltest
