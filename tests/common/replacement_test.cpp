// Files written whole: the new version is seen only once it is committed, and then whole; until
// then the old file stays byte for byte. It takes the old file's mode, owner and group, or, where
// it cannot, is written over the old file in place; a failure at any step says which way failed
// and leaves nothing beside the file.
#include "replacement.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "error.h"
#include "faulty_file_system.h"
#include "file_access.h"
#include "host_file_system.h"
#include "test_support.h"

namespace qltest {
namespace {

TEST(Replacement, IsSeenOnlyWholeAndEveryLineEndsWithCrLf) {
  DataFolder folder;
  WriteBytes(folder.dir / "OUT.TXT", "a much longer old content\r\n\x1a");
  ql::Replacement out = folder.files.OpenForReplacing("out.txt");
  out.out().WriteLine("first");
  out.out().WriteLine("");
  out.out().Write("part ");
  out.out().WriteLine("\xC4\xDB done");
  out.out().Flush();
  // Written out, yet the old file is still the one every reader sees, and nothing else is there.
  EXPECT_EQ(ReadBytes(folder.dir / "OUT.TXT"), "a much longer old content\r\n\x1a");
  EXPECT_EQ(Names(folder.dir.path()), std::vector<std::string>{"OUT.TXT"});
  out.Commit();
  EXPECT_TRUE(out.committed());
  EXPECT_TRUE(SameBytes("first\r\n\r\npart \xC4\xDB done\r\n", ReadBytes(folder.dir / "OUT.TXT")));
  EXPECT_EQ(Names(folder.dir.path()), std::vector<std::string>{"OUT.TXT"}) << "nothing left over";
  // Nothing more goes in once it is committed, and the line on standard error says why.
  const std::function<void()> late_writes[] = {[&] { out.out().WriteLine("after the close"); },
                                               [&] { out.out().Write("after the close"); }};
  for (const std::function<void()>& write : late_writes) {
    try {
      write();
      ADD_FAILURE() << "written after the close";
    } catch (const ql::RunError& error) {
      EXPECT_EQ(error.code(), ql::kBadFileNameOrNumber);
      EXPECT_EQ(ql::Diagnosis(error),
                "error 52 (Bad file name or number) writing the file out.txt as " +
                    folder.dir / "OUT.TXT" + ": it is closed");
    }
  }
}

TEST(Replacement, OneNotCommittedLeavesTheOldFileOrNone) {
  DataFolder folder;
  WriteBytes(folder.dir / "OLD.TXT", "old\r\n");
  {
    ql::Replacement old_one = folder.files.OpenForReplacing("OLD.TXT");
    old_one.out().WriteLine("new, but never finished");
    old_one.out().Flush();
    ql::Replacement new_one = folder.files.OpenForReplacing("NEW.TXT");
    new_one.out().WriteLine("never finished either");
    ql::Replacement dropped = folder.files.OpenForReplacing("OLD.TXT");
    dropped.out().WriteLine("given up");
    dropped.Drop();
    EXPECT_FALSE(dropped.committed());
    dropped.Commit();  // too late: it is gone
  }
  EXPECT_EQ(ReadBytes(folder.dir / "OLD.TXT"), "old\r\n");
  EXPECT_EQ(Names(folder.dir.path()), std::vector<std::string>{"OLD.TXT"});
}

// --- the old file's identity ---------------------------------------------------------------

struct Identity {
  struct stat before {};
  struct stat after {};
};

struct IdentityCase {
  const char* name;
  bool needs_root;
  std::function<void(const TempDir&)> arrange;  // with OUT.TXT holding the old text
  bool as_nobody;                               // replaced by an unprivileged user
  bool in_place;                                // the old file keeps its inode
  std::function<void(const Identity&)> check;
};

// Replaces OUT.TXT in `dir` by "new", as this process or, with `as_nobody`, as the user nobody
// in a child process; scratch files go to /tmp.
void ReplaceOut(const TempDir& dir, bool as_nobody) {
  auto replace = [&] {
    ql::HostFileSystem fs;
    ql::FileAccess files(fs, ql::DosPaths(fs, {{'C', dir.path()}}, dir.path()), "/tmp");
    ql::Replacement out = files.OpenForReplacing("OUT.TXT");
    out.out().WriteLine("new");
    out.Commit();
    // Either way in, it is committed and takes nothing more.
    return out.committed() && !out.out().IsOpen();
  };
  if (!as_nobody) {
    EXPECT_TRUE(replace()) << "not committed, or still open";
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    int status = 0;
    try {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      if (!replace()) status = 4;
    } catch (const ql::RunError& error) {
      std::fprintf(stderr, "%s\n", ql::Diagnosis(error).c_str());
      status = 1;
    } catch (...) {
      status = 2;
    }
    _exit(status);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(Replacement, TheNewVersionKeepsTheOldFilesIdentity) {
  const IdentityCase cases[] = {
      {"mode 0640", false,
       [](const TempDir& dir) { ASSERT_EQ(chmod((dir / "OUT.TXT").c_str(), 0640), 0); }, false,
       false, [](const Identity& id) { EXPECT_EQ(id.after.st_mode & 07777, 0640u); }},
      {"a file of another user and group", true,
       [](const TempDir& dir) { ASSERT_EQ(chown((dir / "OUT.TXT").c_str(), 65534, 100), 0); },
       false, false,
       [](const Identity& id) {
         EXPECT_EQ(id.after.st_uid, 65534u);
         EXPECT_EQ(id.after.st_gid, 100u);
       }},
      {"a file of another user in this group", true,
       [](const TempDir& dir) { ASSERT_EQ(chown((dir / "OUT.TXT").c_str(), 65534, getegid()), 0); },
       false, false,
       [](const Identity& id) {
         EXPECT_EQ(id.after.st_uid, 65534u);
         EXPECT_EQ(id.after.st_gid, getegid());
       }},
      // A rename could not change what the second name shows.
      {"a second hard link", false,
       [](const TempDir& dir) {
         ASSERT_EQ(link((dir / "OUT.TXT").c_str(), (dir / "OTHER.TXT").c_str()), 0);
       },
       false, true,
       [](const Identity& id) {
         EXPECT_EQ(id.after.st_nlink, 2u);
         EXPECT_EQ(id.after.st_mode & 07777, id.before.st_mode & 07777);
       }},
      // A shared board: the file is the user's to write, the folder is not.
      {"a folder the user may not write", true,
       [](const TempDir& dir) {
         ASSERT_EQ(chown((dir / "OUT.TXT").c_str(), 65534, 65534), 0);
         ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
       },
       true, true,
       [](const Identity& id) {
         EXPECT_EQ(id.after.st_uid, 65534u);
         EXPECT_EQ(id.after.st_gid, 65534u);
       }},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) {
      std::printf("[ skipped  ] %s: files of other users can only be made as root\n", c.name);
      continue;
    }
    TempDir dir;
    WriteBytes(dir / "OUT.TXT", "old\r\n");
    c.arrange(dir);
    Identity id;
    ASSERT_EQ(stat((dir / "OUT.TXT").c_str(), &id.before), 0);
    ReplaceOut(dir, c.as_nobody);
    ASSERT_EQ(stat((dir / "OUT.TXT").c_str(), &id.after), 0);
    EXPECT_EQ(ReadBytes(dir / "OUT.TXT"), "new\r\n");
    EXPECT_EQ(id.after.st_ino == id.before.st_ino, c.in_place);
    c.check(id);
    if (FileExists(dir / "OTHER.TXT")) {
      EXPECT_EQ(ReadBytes(dir / "OTHER.TXT"), "new\r\n");
    }
    for (const std::string& name : Names(dir.path()))
      EXPECT_TRUE(name == "OUT.TXT" || name == "OTHER.TXT") << name << " was left behind";
  }
}

// --- failures ------------------------------------------------------------------------------

struct Faulty {
  TempDir dir;
  FaultyFileSystem fs{HostFs()};
  ql::FileAccess files{fs, {{'C', dir.path()}}, dir.path()};
};

Fault On(FsCall call, int error_number, long nth = 1) {
  Fault fault;
  fault.call = call;
  fault.error_number = error_number;
  fault.file_name = "OUT.TXT";
  fault.nth = nth;
  return fault;
}

TEST(Replacement, AFailureAtAnyStepReportsItsCodeAndLeavesTheOldFile) {
  struct Case {
    const char* name;
    Fault fault;
    int code;
    const char* action;      // what the failure line says was being done
    bool of_nobody = false;  // the old file is another user's, so the owner is given too
  };
  Fault takes_nothing = On(FsCall::kWrite, 0);
  takes_nothing.takes_nothing = true;
  Fault every_name_taken = On(FsCall::kLinkOpen, EEXIST);
  every_name_taken.sticky = true;
  const Case cases[] = {
      {"no space", On(FsCall::kWrite, ENOSPC), ql::kDiskFull, "writing the file"},
      {"over quota", On(FsCall::kWrite, EDQUOT), ql::kDiskFull, "writing the file"},
      {"past the file size limit", On(FsCall::kWrite, EFBIG), ql::kDiskFull, "writing the file"},
      {"a read-only file system", On(FsCall::kWrite, EROFS), ql::kPermissionDenied,
       "writing the file"},
      {"a device fault", On(FsCall::kWrite, EIO), ql::kDeviceIoError, "writing the file"},
      {"a vanished file is no missing file", On(FsCall::kWrite, ENOENT), ql::kDeviceIoError,
       "writing the file"},
      {"a write that takes nothing", takes_nothing, ql::kDiskFull, "writing the file"},
      {"a sync that finds the disk full", On(FsCall::kSync, ENOSPC), ql::kDiskFull,
       "writing out the file"},
      {"a sync that fails", On(FsCall::kSync, EIO), ql::kDeviceIoError, "writing out the file"},
      {"the old file cannot be looked at", On(FsCall::kLinkStat, EIO), ql::kDeviceIoError,
       "looking at the file"},
      {"nor the new version", On(FsCall::kStatOpen, EIO), ql::kDeviceIoError,
       "looking at the new version of the file"},
      {"the old owner refused by the device", On(FsCall::kSetOwner, EIO), ql::kDeviceIoError,
       "giving the old owner to the file", true},
      {"the old mode refused", On(FsCall::kSetPermissions, EIO), ql::kDeviceIoError,
       "giving the old permissions to the file"},
      {"no name for the new version", On(FsCall::kLinkOpen, ENOSPC), ql::kDiskFull,
       "naming the new version of the file"},
      {"every name tried is taken", every_name_taken, ql::kDeviceIoError,
       "naming the new version of the file"},
      {"a rename that is refused", On(FsCall::kRename, EACCES), ql::kPathFileAccessError,
       "putting in place the new version of the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.of_nobody && geteuid() != 0) {
      std::printf("[ skipped  ] %s: files of other users can only be made as root\n", c.name);
      continue;
    }
    Faulty folder;
    WriteBytes(folder.dir / "OUT.TXT", "old\r\n");
    if (c.of_nobody) {
      ASSERT_EQ(chown((folder.dir / "OUT.TXT").c_str(), 65534, 65534), 0);
    }
    ql::Replacement out = folder.files.OpenForReplacing("OUT.TXT");
    out.out().WriteLine("buffered");
    folder.fs.Arm(c.fault);
    std::string line;
    try {
      out.Commit();
      ADD_FAILURE() << "the commit went through";
    } catch (const ql::RunError& error) {
      EXPECT_EQ(error.code(), c.code);
      line = ql::Diagnosis(error);
    }
    EXPECT_NE(line.find(c.action), std::string::npos) << line;
    EXPECT_FALSE(out.committed());
    EXPECT_TRUE(out.OldFileUntouched());
    EXPECT_EQ(folder.fs.open_handles(), 0u) << "the descriptor is closed even so";
    EXPECT_EQ(ReadBytes(folder.dir / "OUT.TXT"), "old\r\n");
    EXPECT_EQ(Names(folder.dir.path()), std::vector<std::string>{"OUT.TXT"});
  }
}

// A new version that cannot be made, or locked, ends the run before anything is written: the
// old file stays and no descriptor or file is left.
TEST(Replacement, ANewVersionThatCannotBeMadeLeavesNothing) {
  struct Case {
    const char* name;
    Fault fault;
    int code;
    std::string line_part;  // of the failure line
  };
  Fault refused_everywhere = On(FsCall::kOpenUnnamed, EACCES);
  refused_everywhere.sticky = true;
  const Case cases[] = {
      {"a device fault", On(FsCall::kOpenUnnamed, EIO), ql::kDeviceIoError,
       "making a new version of the file beside"},
      // A folder refused counts, and only then is the scratch folder tried.
      {"a full disk", On(FsCall::kOpenUnnamed, ENOSPC), ql::kDiskFull,
       "making a new version of the file beside"},
      {"no lock on the file system", On(FsCall::kLock, ENOLCK), ql::kDeviceIoError,
       "making a new version of the file beside"},
      {"refused in the folder and in the scratch folder", refused_everywhere,
       ql::kPathFileAccessError, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Faulty folder;
    WriteBytes(folder.dir / "OUT.TXT", "old\r\n");
    const TempDir scratch;
    ql::FileAccess files(folder.fs,
                         ql::DosPaths(folder.fs, {{'C', folder.dir.path()}}, folder.dir.path()),
                         scratch.path());
    folder.fs.Arm(c.fault);
    const std::string part = c.line_part.empty()
                                 ? "making a new version of the file in " + scratch.path() + " for"
                                 : c.line_part;
    std::string line;
    try {
      files.OpenForReplacing("OUT.TXT");
      ADD_FAILURE() << "a new version was made";
    } catch (const ql::RunError& error) {
      EXPECT_EQ(error.code(), c.code);
      line = ql::Diagnosis(error);
    }
    EXPECT_NE(line.find(part), std::string::npos) << line;
    EXPECT_EQ(folder.fs.open_handles(), 0u);
    EXPECT_EQ(ReadBytes(folder.dir / "OUT.TXT"), "old\r\n");
    EXPECT_EQ(Names(folder.dir.path()), std::vector<std::string>{"OUT.TXT"});
    EXPECT_EQ(Names(scratch.path()), std::vector<std::string>{});
  }
}

// Written over in place, the old file is changed by the write itself: a failure there says so.
TEST(Replacement, AFailureWritingInPlaceSaysWhichWayItWent) {
  struct Case {
    const char* name;
    Fault fault;
    int code;
    bool old_untouched;
    std::string line = "buffered";  // the new version's text
    bool fifo = false;  // the old file turns into a FIFO, with a reader, before the commit
  };
  const Case cases[] = {
      {"the write over the old file", On(FsCall::kWrite, ENOSPC), ql::kDiskFull, false},
      {"the read of the new version", On(FsCall::kReadAt, EIO), ql::kDeviceIoError, true},
      {"the old file's open", On(FsCall::kOpen, EACCES), ql::kPathFileAccessError, true},
      {"the look at the old file", On(FsCall::kStatOpen, EIO), ql::kDeviceIoError, true},
      {"its lock", On(FsCall::kLock, ENOLCK), ql::kDeviceIoError, true},
      {"the cut to the new length", On(FsCall::kTruncate, EIO), ql::kDeviceIoError, false},
      // Nothing to copy, yet the cut changes the old file.
      {"the cut of a file emptied", On(FsCall::kTruncate, EIO), ql::kDeviceIoError, false, ""},
      {"its sync", On(FsCall::kSync, EIO, 2), ql::kDeviceIoError, false},
      {"its close", On(FsCall::kClose, EIO), ql::kDeviceIoError, false},
      // Another program put a FIFO in the file's place: it is not written to.
      {"no regular file any more", On(FsCall::kLinkStat, 0), ql::kPathFileAccessError, true,
       "buffered", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Faulty folder;
    WriteBytes(folder.dir / "OUT.TXT", "old\r\n");
    ASSERT_EQ(link((folder.dir / "OUT.TXT").c_str(), (folder.dir / "OTHER.TXT").c_str()), 0);
    ql::Replacement out = folder.files.OpenForReplacing("OUT.TXT");
    if (!c.line.empty()) out.out().WriteLine(c.line);
    out.out().Flush();
    // The new version is written out: the next write is the one over the old file.
    Fault fault = c.fault;
    int reader = -1;
    if (c.fifo) {
      const std::string old_path = folder.dir / "OUT.TXT";
      fault.then_go_through = true;
      fault.instead = [&reader, old_path] {
        ASSERT_EQ(unlink(old_path.c_str()), 0);
        ASSERT_EQ(mkfifo(old_path.c_str(), 0644), 0);
        reader = open(old_path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
      };
    }
    folder.fs.Arm(fault);
    std::string line;
    try {
      out.Commit();
      ADD_FAILURE() << "the commit went through";
    } catch (const ql::RunError& error) {
      EXPECT_EQ(error.code(), c.code);
      line = ql::Diagnosis(error);
    }
    EXPECT_NE(line.find("writing the new version over the file in place"), std::string::npos)
        << line;
    if (c.fifo) {
      EXPECT_TRUE(line.ends_with("/OUT.TXT")) << "no system error to tell: " << line;
      close(reader);
    }
    EXPECT_EQ(out.OldFileUntouched(), c.old_untouched);
    EXPECT_EQ(folder.fs.open_handles(), 0u);
    EXPECT_EQ(Names(folder.dir.path()), (std::vector<std::string>{"OTHER.TXT", "OUT.TXT"}));
  }
}

// Where no unnamed file can be made, the new version is named from the start; until it is locked
// another run may take it for a leftover and remove it. This run then makes another, and loses
// nothing.
TEST(Replacement, ANamedNewVersionTakenForALeftoverIsMadeAgain) {
  for (const bool removed : {true, false}) {
    SCOPED_TRACE(removed ? "removed by the other run" : "held by the other run's cleanup");
    Faulty folder;
    WriteBytes(folder.dir / "OUT.TXT", "old\r\n");
    folder.fs.RefuseUnnamedFiles();
    Fault race = On(FsCall::kLock, 0);
    race.then_go_through = true;
    ql::FileAccess other_run(HostFs(), {{'C', folder.dir.path()}}, folder.dir.path());
    std::string held_name;
    int held = -1;
    race.instead = [&] {
      if (removed) return other_run.RemoveLeftoversOf("OUT.TXT");
      // The other run's cleanup has it locked, about to remove it: this run does not wait.
      for (const FsEvent& event : folder.fs.log()) {
        if (event.call == FsCall::kOpen && event.path.ends_with(".new")) held_name = event.path;
      }
      held = open(held_name.c_str(), O_RDONLY);
      ASSERT_GE(held, 0);
      ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    };
    folder.fs.Arm(race);
    ql::Replacement out = folder.files.OpenForReplacing("OUT.TXT");
    EXPECT_TRUE(folder.fs.hit()) << "the other run came between the making and the lock";
    if (!removed) {
      ASSERT_EQ(unlink(held_name.c_str()), 0);
      close(held);
    }
    out.out().WriteLine("new");
    out.Commit();
    EXPECT_EQ(ReadBytes(folder.dir / "OUT.TXT"), "new\r\n");
    EXPECT_EQ(Names(folder.dir.path()), std::vector<std::string>{"OUT.TXT"});
    long made = 0;
    for (const FsEvent& event : folder.fs.log()) {
      if (event.call == FsCall::kOpen && event.path.ends_with(".new") && event.result >= 0) ++made;
    }
    EXPECT_EQ(made, 2) << "one taken by the other run, one put in place";
  }
}

// --- the output file -----------------------------------------------------------------------

TEST(OutputFile, AFailedFlushOfALargeWriteReportsAtTheWrite) {
  Faulty folder;
  ql::Replacement out = folder.files.OpenForReplacing("OUT.TXT");
  folder.fs.Arm(On(FsCall::kWrite, EIO));
  EXPECT_EQ(ErrorOf([&] { out.out().Write(std::string(100 * 1024, 'x')); }), ql::kDeviceIoError);
}

// What is buffered goes out a whole block (8 KB) at a time, at the write that fills the block:
// a long bulletin reaches the disk in few writes, and a full disk fails at that write.
TEST(OutputFile, WritesOutAtTheWriteThatFillsABlock) {
  struct Step {
    bool line;  // WriteLine, which adds CR LF, or Write
    std::size_t size;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::size_t> writes;  // the sizes of the writes made by the steps
  };
  const Case cases[] = {
      {"a byte short of a block stays buffered", {{false, 8191}}, {}},
      {"the byte that fills the block writes it out", {{false, 8191}, {false, 1}}, {8192}},
      {"more than a block goes out whole", {{false, 8191}, {false, 3}}, {8194}},
      {"a line with its CR LF a byte short", {{true, 8189}}, {}},
      {"the CR LF that fills the block", {{true, 8190}}, {8192}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Faulty folder;
    ql::Replacement out = folder.files.OpenForReplacing("OUT.TXT");
    std::string expected;
    for (const Step& step : c.steps) {
      const std::string text(step.size, 'x');
      if (step.line) {
        out.out().WriteLine(text);
        expected += text + "\r\n";
      } else {
        out.out().Write(text);
        expected += text;
      }
    }
    std::vector<std::size_t> writes;
    for (const FsEvent& event : folder.fs.log()) {
      if (event.call == FsCall::kWrite) writes.push_back(event.size);
    }
    EXPECT_EQ(writes, c.writes);
    out.Commit();
    EXPECT_TRUE(SameBytes(expected, ReadBytes(folder.dir / "OUT.TXT")));
  }
}

TEST(OutputFile, ShortWritesLoseNothing) {
  Faulty folder;
  folder.fs.LimitWrites(7);
  std::string expected;
  {
    ql::Replacement out = folder.files.OpenForReplacing("OUT.TXT");
    for (int i = 0; i < 3000; ++i) {
      const std::string line = "line " + std::to_string(i);
      out.out().WriteLine(line);
      expected += line + "\r\n";
    }
    out.Commit();
  }
  EXPECT_TRUE(SameBytes(expected, ReadBytes(folder.dir / "OUT.TXT")));
  long writes = 0;
  for (const FsEvent& event : folder.fs.log())
    writes += event.call == FsCall::kWrite ? 1 : 0;
  EXPECT_GT(writes, 1000) << "short writes were looped over";
}

// Every handle is closed once, by whichever owner holds it last: one taken over by another is
// closed first, and descriptor 0 (a run started with standard input closed gets it for its first
// file) is a handle like any other.
TEST(FileHandle, EachIsClosedOnceByItsLastOwner) {
  Faulty folder;
  WriteBytes(folder.dir / "A", "a");
  WriteBytes(folder.dir / "B", "b");
  {
    ql::FileHandle a(folder.fs, folder.fs.Open(folder.dir / "A", ql::kOpenRead, 0));
    ql::FileHandle b(folder.fs, folder.fs.Open(folder.dir / "B", ql::kOpenRead, 0));
    ASSERT_EQ(folder.fs.open_handles(), 2u);
    a = std::move(b);
    EXPECT_EQ(folder.fs.open_handles(), 1u) << "the handle taken over is closed";
    EXPECT_FALSE(b.IsOpen());
    EXPECT_EQ(b.Close(), 0) << "a handle that owns nothing has nothing to fail";
  }
  EXPECT_EQ(folder.fs.open_handles(), 0u);
  const int input = dup(0);  // -1 where the test has no standard input at all
  close(0);
  {
    const ql::FileHandle first(folder.fs, folder.fs.Open(folder.dir / "A", ql::kOpenRead, 0));
    EXPECT_EQ(first.get(), 0);
  }
  const bool left_open = fcntl(0, F_GETFD) != -1;
  if (input >= 0) {
    ASSERT_EQ(dup2(input, 0), 0);
    close(input);
  }
  EXPECT_FALSE(left_open) << "descriptor 0 was not closed";
  EXPECT_EQ(folder.fs.open_handles(), 0u);
}

TEST(OutputFile, WrittenOutAndClosedOnDestructionEvenWhenThatFails) {
  Faulty folder;
  const std::string path = folder.dir / "OUT.TXT";
  {
    ql::OutputFile out(
        ql::FileHandle(folder.fs, folder.fs.Open(path, ql::kOpenWrite | ql::kOpenCreate, 0644)));
    out.WriteLine("kept");
    ql::OutputFile moved = std::move(out);
    EXPECT_FALSE(out.IsOpen());
    ql::InputFile in = folder.files.OpenForReading("OUT.TXT");
    EXPECT_EQ(folder.fs.open_handles(), 2u);
  }
  EXPECT_EQ(folder.fs.open_handles(), 0u);
  EXPECT_TRUE(SameBytes("kept\r\n", ReadBytes(path)));
  {
    ql::OutputFile out(
        ql::FileHandle(folder.fs, folder.fs.Open(path, ql::kOpenWrite | ql::kOpenAppend, 0)));
    out.WriteLine("lost");
    folder.fs.Arm(On(FsCall::kWrite, ENOSPC));  // a destructor can only drop this
  }
  EXPECT_EQ(folder.fs.open_handles(), 0u);
  // Closed by a failing Close too, at once, whichever step failed.
  struct Case {
    Fault fault;
    const char* line;
  };
  const Case cases[] = {
      {On(FsCall::kWrite, ENOSPC), "error 61 (Disk full) writing the file"},
      {On(FsCall::kClose, EIO), "error 57 (Device I/O error) closing the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ql::OutputFile out(
        ql::FileHandle(folder.fs, folder.fs.Open(path, ql::kOpenWrite | ql::kOpenAppend, 0)),
        {"the file", "OUT.TXT", path});
    out.WriteLine("lost");
    folder.fs.Arm(c.fault);
    const std::optional<std::string> line = DiagnosisOf([&] { out.Close(); });
    EXPECT_EQ(line.value_or("").substr(0, std::string_view(c.line).size()), c.line)
        << line.value_or("no failure");
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(folder.fs.open_handles(), 0u);
  }
}

}  // namespace
}  // namespace qltest
