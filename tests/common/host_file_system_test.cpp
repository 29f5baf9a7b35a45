// The host's file calls as the programs' file code sees them: each fails as its POSIX namesake
// does (-1 and the host's code), an unnamed file is made in the folder of its name and can be
// named by any user the kernel lets name it, and a run that is ending opens, reads, writes and
// renames no more.
#include "host_file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "signals.h"
#include "test_support.h"

namespace qltest {
namespace {

constexpr unsigned kNobody = 65534;

// The folder an open handle's file is in, as the kernel names it ("/tmp/x" for the unnamed
// "/tmp/x/#1234 (deleted)").
std::string FolderOfHandle(int handle) {
  std::error_code error;
  const std::filesystem::path name =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(handle), error);
  return error ? "(" + error.message() + ")" : name.parent_path().string();
}

constexpr int kNoFilter = 100;

// In a child process: every call of system call `number` fails with `error` from the kernel,
// then `body` runs; its result is the child's exit status (kNoFilter where the kernel takes no
// filter).
int WithFailingCall(long number, int error, const std::function<int()>& body) {
  const pid_t child = fork();
  if (child == 0) {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(number), 0, 1),
        BPF_STMT(BPF_RET | BPF_K,
                 SECCOMP_RET_ERRNO | (static_cast<__u32>(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      std::_Exit(kNoFilter);
    }
    std::_Exit(body());
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// --- failures ------------------------------------------------------------------------------

// The file code maps the host's code to the DOS error a user sees, and tells a failure by -1.
TEST(HostFileSystem, AFailedCallReturnsMinusOneAndTheHostsCode) {
  const TempDir dir;
  WriteBytes(dir / "FILE", "old");
  ASSERT_EQ(symlink("FILE", (dir / "LINK").c_str()), 0);
  ql::HostFileSystem fs;
  ql::FileInfo info;
  std::vector<std::string> names;
  std::string target;
  struct Case {
    const char* name;
    std::function<long()> call;
    int error;
  };
  const Case cases[] = {
      {"opening a missing file", [&] { return fs.Open(dir / "NONE", ql::kOpenRead, 0); }, ENOENT},
      {"opening a symlink not to be followed",
       [&] { return fs.Open(dir / "LINK", ql::kOpenRead | ql::kOpenNoFollow, 0); }, ELOOP},
      {"closing a handle not open", [&] { return fs.Close(-1); }, EBADF},
      {"looking at a handle not open", [&] { return fs.StatOpen(-1, &info); }, EBADF},
      {"looking at a missing name", [&] { return fs.Stat(dir / "NONE", &info); }, ENOENT},
      {"looking at a missing link", [&] { return fs.LinkStat(dir / "NONE", &info); }, ENOENT},
      {"listing a missing folder", [&] { return fs.ListFolder(dir / "NONE", &names); }, ENOENT},
      {"listing a file", [&] { return fs.ListFolder(dir / "FILE", &names); }, ENOTDIR},
      {"reading a file as a symlink", [&] { return fs.ReadLink(dir / "FILE", &target); }, EINVAL},
      {"reading a missing symlink", [&] { return fs.ReadLink(dir / "NONE", &target); }, ENOENT},
      {"naming an unnamed file with a name taken",
       [&] {
         const int unnamed = fs.OpenUnnamed(dir / "FILE", 0644);
         if (unnamed < 0) return -2L;
         const int result = fs.LinkOpen(unnamed, dir / "FILE");
         const int error = errno;
         ::close(unnamed);
         errno = error;
         return static_cast<long>(result);
       },
       EEXIST},
      {"renaming a missing file", [&] { return fs.Rename(dir / "NONE", dir / "OTHER"); }, ENOENT},
      {"removing a missing file", [&] { return fs.Remove(dir / "NONE"); }, ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    const long result = c.call();
    const int error = errno;
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, c.error) << std::strerror(error);
  }
  EXPECT_EQ(ReadBytes(dir / "FILE"), "old");
  EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"FILE", "LINK"}));
}

// Failures a test cannot bring about on a local disk, made by the kernel on cue: a close that
// a signal cut short (a network file system's) is done, the handle gone, so it is no failure;
// a folder that cannot be read to its end is one, not a shorter list.
TEST(HostFileSystem, ACloseCutShortIsDoneAndAListingCutShortFails) {
  const TempDir dir;
  WriteBytes(dir / "FILE", "old");
  ql::HostFileSystem fs;
  const int handle = ::open((dir / "FILE").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(handle, 0);
  const int closed =
      WithFailingCall(SYS_close, EINTR, [&] { return fs.Close(handle) == 0 ? 0 : 1; });
  ::close(handle);
  if (closed == kNoFilter) GTEST_SKIP() << "the kernel takes no seccomp filter here";
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(WithFailingCall(SYS_getdents64, EIO,
                            [&] {
                              std::vector<std::string> names;
                              const int result = fs.ListFolder(dir.path(), &names);
                              return result == -1 && errno == EIO ? 0 : 1;
                            }),
            0);
}

// --- what the calls give --------------------------------------------------------------------

TEST(HostFileSystem, ASymlinkIsFollowedUnlessToldNotAndReadWhole) {
  const TempDir dir;
  WriteBytes(dir / "FILE", "old");
  ASSERT_EQ(symlink("FILE", (dir / "LINK").c_str()), 0);
  // The longest target a symlink can hold: PATH_MAX less its NUL.
  const std::string longest(4095, 'x');
  ASSERT_EQ(symlink(longest.c_str(), (dir / "LONG").c_str()), 0);
  ql::HostFileSystem fs;
  const int handle = fs.Open(dir / "LINK", ql::kOpenRead, 0);
  ASSERT_GE(handle, 0) << std::strerror(errno);
  char bytes[8] = {};
  EXPECT_EQ(fs.Read(handle, bytes, sizeof bytes), 3);
  EXPECT_EQ(std::string(bytes), "old");
  EXPECT_EQ(fs.Close(handle), 0);
  std::string target;
  EXPECT_EQ(fs.ReadLink(dir / "LONG", &target), 0) << std::strerror(errno);
  EXPECT_EQ(target, longest);
}

TEST(HostFileSystem, AnUnnamedFileIsMadeInTheFolderOfItsName) {
  const TempDir dir;
  MakeDir(dir / "sub");
  const std::string folder = std::filesystem::canonical(dir.path()).string();
  ql::HostFileSystem fs;
  struct Case {
    const char* name;
    std::string path;
    std::string folder;
  };
  const Case cases[] = {
      {"a name in a folder", dir / "sub/NEW.TXT", folder + "/sub"},
      {"a name in the current folder", "NEW.TXT", folder},
      {"a name in the root", "/NEW.TXT", "/"},
  };
  const InFolder here(dir.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int handle = fs.OpenUnnamed(c.path, 0644);
    if (handle < 0 && c.folder == "/") {
      // The root's file system may make no unnamed file; it is the root it refuses.
      EXPECT_NE(errno, ENOENT) << std::strerror(errno);
      continue;
    }
    ASSERT_GE(handle, 0) << std::strerror(errno);
    EXPECT_EQ(FolderOfHandle(handle), c.folder);
    EXPECT_EQ(fs.Close(handle), 0);
  }
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"sub"});
  EXPECT_TRUE(Names(dir / "sub").empty());
}

// Whether /proc can be hidden in a mount namespace of a child's own.
bool CanHideProc() {
  if (geteuid() != 0) return false;
  const pid_t child = fork();
  if (child == 0) {
    std::_Exit(unshare(CLONE_NEWNS) == 0 &&
                       mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       mount("hidden", "/proc", "tmpfs", 0, nullptr) == 0
                   ? 0
                   : 1);
  }
  int status = 0;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// What came of making an unnamed file and naming it.
enum Outcome { kNamed = 0, kRefused = 1, kFailed = 2, kCannotArrange = 3 };

// As `user` and with /proc hidden or not, makes an unnamed file in a folder of its own, names
// it, and reads it back by its name.
Outcome MakeAndName(unsigned user, bool hide_proc) {
  char folder[] = "/tmp/quotaline-unnamed.XXXXXX";
  if (mkdtemp(folder) == nullptr) return kCannotArrange;
  if (user != geteuid() && chown(folder, user, user) != 0) return kCannotArrange;
  if (hide_proc && (unshare(CLONE_NEWNS) != 0 ||
                    mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                    mount("hidden", "/proc", "tmpfs", 0, nullptr) != 0)) {
    return kCannotArrange;
  }
  if (user != geteuid() && (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0)) {
    return kCannotArrange;
  }
  const std::string name = std::string(folder) + "/NEW.TXT";
  ql::HostFileSystem fs;
  const int handle = fs.OpenUnnamed(name, 0644);
  Outcome outcome = kFailed;
  if (handle == -1 && errno == EOPNOTSUPP) {
    outcome = kRefused;
  } else if (handle >= 0 && fs.Write(handle, "new", 3) == 3 && fs.LinkOpen(handle, name) == 0) {
    if (ReadBytes(name) == "new") outcome = kNamed;
  } else {
    std::fprintf(stderr, "%s\n", std::strerror(errno));
  }
  if (handle >= 0) fs.Close(handle);
  ::unlink(name.c_str());
  ::rmdir(folder);
  return outcome;
}

// The kernel names an unnamed file by its name under /proc, or by its descriptor for root; a
// user for whom neither can be done gets the named way (EOPNOTSUPP). Each case in a process
// just started: whether unnamed files can be named is asked once a process.
TEST(HostFileSystemDeathTest, AnUnnamedFileIsNamedByEveryUserTheKernelLetsNameIt) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const bool root = geteuid() == 0;
  const bool can_hide = CanHideProc();
  struct Case {
    const char* name;
    bool as_nobody;
    bool hide_proc;
    Outcome outcome;
  };
  const Case cases[] = {
      {"this user with /proc", false, false, kNamed},
      {"root without /proc", false, true, kNamed},
      {"another user with /proc", true, false, kNamed},
      {"another user without /proc", true, true, kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if ((c.as_nobody && !root) || (c.hide_proc && !can_hide)) {
      std::printf("[ skipped  ] %s: only root can become another user or hide /proc\n", c.name);
      continue;
    }
    const unsigned user = c.as_nobody ? kNobody : geteuid();
    EXPECT_EXIT(std::_Exit(MakeAndName(user, c.hide_proc)), ::testing::ExitedWithCode(c.outcome),
                "");
  }
  GTEST_FLAG_SET(death_test_style, style);
}

// Once a termination signal came, each call by which the run goes on: 0 when each ended the
// run before it changed anything and a close and a removal, which clean up, were still done.
int GoOnWhileEnding(const TempDir& dir) {
  ql::HostFileSystem fs;
  const int handle = ::open((dir / "FILE").c_str(), O_RDWR | O_CLOEXEC);
  const ql::SignalHandlers handlers;
  raise(SIGTERM);
  char bytes[8] = {};
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"open", [&] { fs.Open(dir / "FILE", ql::kOpenRead, 0); }},
      {"read", [&] { fs.Read(handle, bytes, sizeof bytes); }},
      {"write", [&] { fs.Write(handle, "new", 3); }},
      {"rename", [&] { fs.Rename(dir / "FILE", dir / "MOVED"); }},
      {"open unnamed", [&] { fs.OpenUnnamed(dir / "FILE", 0644); }},
  };
  for (const auto& call : calls) {
    try {
      call.second();
      std::fprintf(stderr, "%s went on\n", call.first);
      return 1;
    } catch (const ql::Interrupted& interrupted) {
      if (interrupted.signal_number != SIGTERM) return 2;
    }
  }
  return fs.Remove(dir / "LEFTOVER") == 0 && fs.Close(handle) == 0 ? 0 : 3;
}

// In a process of its own: the termination flag, once set, stays set for the whole run.
TEST(HostFileSystemDeathTest, ARunThatIsEndingGoesOnNoFurther) {
  const TempDir dir;
  WriteBytes(dir / "FILE", "old");
  WriteBytes(dir / "LEFTOVER", "");
  EXPECT_EXIT(std::_Exit(GoOnWhileEnding(dir)), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ReadBytes(dir / "FILE"), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"FILE"});
}

}  // namespace
}  // namespace qltest
