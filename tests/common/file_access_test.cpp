// Files opened by their DOS names: the codes of every way an opening fails, names matched
// without regard to case, symlinks judged in every part of a path, what killed runs left, and
// lines appended whole over a ^Z.
#include "file_access.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "error.h"
#include "faulty_file_system.h"
#include "test_support.h"

namespace qltest {
namespace {

TEST(FileAccess, OpeningFailuresCarryTheirCodes) {
  DataFolder folder;
  MakeDir(folder.dir / "SUB");
  ASSERT_EQ(mkfifo((folder.dir / "FIFO").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string dos_name;
    int reading;
    int writing;       // replacing and appending
    const char* rule;  // what the line on standard error says, where no system reason does
  };
  const Case cases[] = {
      {"an empty name", "", ql::kBadFileNameOrNumber, ql::kBadFileNameOrNumber,
       "the name is empty"},
      {"a missing file", "MISSING.DAT", ql::kFileNotFound, 0, ""},
      {"a missing directory", "NODIR\\FILE.DAT", ql::kPathNotFound, ql::kPathNotFound, ""},
      {"a missing directory further up", "C:\\A\\B\\FILE.DAT", ql::kPathNotFound, ql::kPathNotFound,
       ""},
      {"a directory named as the file", "SUB", ql::kPathFileAccessError, ql::kPathFileAccessError,
       "it is a folder"},
      {"a file named as a directory", "SUB\\X\\Y", ql::kPathNotFound, ql::kPathNotFound, ""},
      {"a NUL in the name", std::string("A\0B", 3), ql::kBadFileName, ql::kBadFileName,
       "the name holds a NUL byte"},
      // Refused at once: opening a FIFO would wait for a writer, reading a device never end.
      {"a FIFO", "FIFO", ql::kPathFileAccessError, ql::kPathFileAccessError,
       "it is no regular file but a FIFO, a device or a socket"},
  };
  auto code = [](const std::function<void()>& open) { return ErrorOf(open).value_or(0); };
  WriteBytes(folder.dir / "SUB/X", "a file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int reading = 0;
    std::string rule;
    try {
      folder.files.OpenForReading(c.dos_name);
    } catch (const ql::RunError& error) {
      reading = error.code();
      rule = error.circumstances().rule;
    }
    EXPECT_EQ(reading, c.reading);
    EXPECT_EQ(rule, c.rule);
    EXPECT_EQ(code([&] { folder.files.OpenForReplacing(c.dos_name); }), c.writing);
    EXPECT_EQ(code([&] { folder.files.AppendLine(c.dos_name, "x"); }), c.writing);
  }
  // Written, the name is walked part by part, and the part that is no folder is named.
  const std::string no_folder = folder.dir / "SUB/X is no folder";
  for (const std::function<void()>& write :
       std::vector<std::function<void()>>{[&] { folder.files.OpenForReplacing("SUB\\X\\Y"); },
                                          [&] { folder.files.AppendLine("SUB\\X\\Y", "x"); }}) {
    const std::string line = DiagnosisOf(write).value_or("");
    EXPECT_NE(line.find(": " + no_folder), std::string::npos) << line;
  }
  ql::FileAccess devices(HostFs(), {{'C', "/"}});
  for (const char* device : {"C:\\dev\\zero", "\\dev\\null", "C:/dev/full"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(code([&] { devices.OpenForReading(device); }), ql::kPathFileAccessError);
    EXPECT_EQ(code([&] { devices.OpenForReplacing(device); }), ql::kPathFileAccessError);
  }
  // The folder of a file at the host's root is the root.
  EXPECT_EQ(code([&] { devices.OpenForReading("C:\\quotaline-test-no-such-file"); }),
            ql::kFileNotFound);
}

TEST(FileAccess, NamesMatchWithoutRegardToCase) {
  DataFolder folder;
  WriteBytes(folder.dir / "QuotaLin.Cfg", "line\r\n");
  ql::InputFile file = folder.files.OpenForReading("quotalin.cfg");
  EXPECT_EQ(ql::ReadFileLine(file), "line");
}

// The host's refusals at each opening: reading, the look at the old file and the check that it
// may be written, and the making of the new version.
TEST(FileAccess, HostFailuresAtOpening) {
  struct Case {
    const char* name;
    int error_number;
    int code;
  };
  const Case cases[] = {
      {"access refused", EACCES, ql::kPathFileAccessError},
      {"a read-only file system", EROFS, ql::kPermissionDenied},
      {"a file in use", ETXTBSY, ql::kPermissionDenied},
      {"too many open files", EMFILE, ql::kTooManyFiles},
      {"a name too long", ENAMETOOLONG, ql::kBadFileName},
      {"no space for a new file", ENOSPC, ql::kDiskFull},
      {"anything else", EIO, ql::kDeviceIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "OLD", "old\r\n");
    FaultyFileSystem fs(HostFs());
    ql::FileAccess files(fs, {{'C', dir.path()}}, dir.path());
    Fault fault;
    fault.error_number = c.error_number;
    fault.sticky = true;
    fault.call = FsCall::kOpen;
    fs.Arm(fault);
    EXPECT_EQ(ErrorOf([&] { files.OpenForReading("OLD"); }), c.code);
    // An old file that the host would not open for writing is refused as such, although a
    // rename would replace it.
    EXPECT_EQ(ErrorOf([&] { files.OpenForReplacing("OLD"); }), c.code);
    fault.call = FsCall::kOpenUnnamed;
    fs.Arm(fault);
    EXPECT_EQ(ErrorOf([&] { files.OpenForReplacing("NEW"); }), c.code);
    // The old file was there when its name was looked up and on the walk to it, then could not
    // be looked at (the third look): it is not taken for a missing one and replaced unchecked.
    Fault look = fault;
    look.call = FsCall::kLinkStat;
    look.file_name = "OLD";
    look.nth = 3;
    look.sticky = false;
    fs.Arm(look);
    EXPECT_EQ(ErrorOf([&] { files.OpenForReplacing("OLD"); }), c.code);
    EXPECT_TRUE(fs.hit());
    EXPECT_EQ(ReadBytes(dir / "OLD"), "old\r\n");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"OLD"});
    EXPECT_EQ(fs.open_handles(), 0u);
  }
}

// The host's refusals after the opening, on the walk through a link and on the look at what was
// opened: each is the failure of its kind, never taken for an answer.
TEST(FileAccess, HostFailuresAroundTheOpening) {
  enum class Way { kRead, kReplace, kAppend };
  struct Case {
    const char* name;
    Way way;
    const char* dos_name;
    FsCall call;
    int nth;
    int error_number;
    int code;
  };
  const Case cases[] = {
      {"the folder of a link cannot be looked at", Way::kReplace, "LINK", FsCall::kStat, 1, EIO,
       ql::kDeviceIoError},
      {"a link cannot be read", Way::kReplace, "LINK", FsCall::kReadLink, 1, EIO,
       ql::kDeviceIoError},
      {"a link cannot be read, appending", Way::kAppend, "LINK", FsCall::kReadLink, 1, EIO,
       ql::kDeviceIoError},
      {"the file read cannot be looked at", Way::kRead, "OLD", FsCall::kStatOpen, 1, EIO,
       ql::kDeviceIoError},
      {"the folder of a missing file cannot be looked at", Way::kRead, "MISSING", FsCall::kStat, 1,
       EIO, ql::kDeviceIoError},
      // The host said no such file, and the folder it should be in has become a file since.
      {"a missing file whose folder is a file", Way::kRead, "SUB\\X\\Y", FsCall::kOpen, 1, ENOENT,
       ql::kPathNotFound},
      {"the file appended to cannot be looked at", Way::kAppend, "OLD", FsCall::kStatOpen, 1, EIO,
       ql::kDeviceIoError},
      {"nor once it is locked", Way::kAppend, "OLD", FsCall::kStatOpen, 2, EIO, ql::kDeviceIoError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "OLD", "old\r\n");
    ASSERT_EQ(symlink("OLD", (dir / "LINK").c_str()), 0);
    MakeDir(dir / "SUB");
    WriteBytes(dir / "SUB/X", "a file");
    FaultyFileSystem fs(HostFs());
    ql::FileAccess files(fs, {{'C', dir.path()}}, dir.path());
    Fault fault;
    fault.error_number = c.error_number;
    fault.call = c.call;
    fault.nth = c.nth;
    fs.Arm(fault);
    EXPECT_EQ(ErrorOf([&] {
                switch (c.way) {
                  case Way::kRead:
                    files.OpenForReading(c.dos_name);
                    break;
                  case Way::kReplace:
                    files.OpenForReplacing(c.dos_name).Commit();
                    break;
                  case Way::kAppend:
                    files.AppendLine(c.dos_name, "new");
                    break;
                }
              }),
              c.code);
    EXPECT_TRUE(fs.hit());
    EXPECT_EQ(ReadBytes(dir / "OLD"), "old\r\n");
    EXPECT_EQ(fs.open_handles(), 0u);
  }
}

// --- symlinks ----------------------------------------------------------------------------

// A folder PUB (of a user of its own, sticky and open to all, or plain) in which SUB, or the file
// itself, is a symlink to somewhere else; whoever owns the link decides whether it is followed.
TEST(FileAccess, EverySymlinkOnTheWayIsJudgedByItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "links and folders of other users can only be made as root";
  constexpr uid_t kFolderOwner = 4321;
  constexpr uid_t kStranger = 54321;
  struct Case {
    const char* name;
    bool folder_part;  // the link is SUB in PUB\SUB\BULLETIN.BBS, else BULLETIN.BBS in PUB
    uid_t link_owner;
    mode_t folder_mode;
    bool followed;
  };
  const Case cases[] = {
      {"the user's link as a folder", true, 0, 01777, true},
      {"the folder owner's link as a folder", true, kFolderOwner, 01777, true},
      {"a stranger's link as a folder in a sticky folder", true, kStranger, 01777, false},
      {"a stranger's link as a folder in a plain folder", true, kStranger, 0755, false},
      {"the user's link as the file", false, 0, 01777, true},
      {"the folder owner's link as the file", false, kFolderOwner, 01777, true},
      {"a stranger's link as the file", false, kStranger, 01777, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder folder;
    MakeDir(folder.dir / "PUB");
    MakeDir(folder.dir / "victim");
    ASSERT_EQ(chown((folder.dir / "PUB").c_str(), kFolderOwner, kFolderOwner), 0);
    ASSERT_EQ(chmod((folder.dir / "PUB").c_str(), c.folder_mode), 0);
    WriteBytes(folder.dir / "victim/BULLETIN.BBS", "victim's\r\n");
    const std::string link =
        c.folder_part ? folder.dir / "PUB/SUB" : folder.dir / "PUB/BULLETIN.BBS";
    // Relative, through "..": the link's target is read from the folder that holds it.
    ASSERT_EQ(symlink(c.folder_part ? "../victim" : "../victim/BULLETIN.BBS", link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
    const std::string dos_name = c.folder_part ? "PUB\\SUB\\BULLETIN.BBS" : "PUB\\BULLETIN.BBS";

    if (c.followed) {
      ql::Replacement out = folder.files.OpenForReplacing(dos_name);
      out.out().WriteLine("new");
      out.Commit();
      folder.files.AppendLine(dos_name, "appended");
      EXPECT_EQ(ReadBytes(folder.dir / "victim/BULLETIN.BBS"), "new\r\nappended\r\n");
    } else {
      std::string line;
      try {
        folder.files.OpenForReplacing(dos_name);
      } catch (const ql::RunError& error) {
        EXPECT_EQ(error.code(), ql::kPathFileAccessError);
        line = ql::Diagnosis(error);
      }
      EXPECT_NE(line.find(": " + link +
                          " is a symlink of another user in a folder that is not "
                          "theirs"),
                std::string::npos)
          << line;
      EXPECT_EQ(ErrorOf([&] { folder.files.AppendLine(dos_name, "x"); }), ql::kPathFileAccessError);
      EXPECT_EQ(ReadBytes(folder.dir / "victim/BULLETIN.BBS"), "victim's\r\n");
    }
    struct stat info {};
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link itself stays";
  }
}

TEST(FileAccess, ALinkToAMissingFileIsMadeWhereItPoints) {
  DataFolder folder;
  MakeDir(folder.dir / "real");
  ASSERT_EQ(symlink("real/BULLETIN.BBS", (folder.dir / "BULLETIN.BBS").c_str()), 0);
  ql::Replacement out = folder.files.OpenForReplacing("BULLETIN.BBS");
  out.out().WriteLine("new");
  out.Commit();
  EXPECT_EQ(ReadBytes(folder.dir / "real/BULLETIN.BBS"), "new\r\n");
  // A link that runs in a circle is a bad name, not a hang.
  ASSERT_EQ(symlink("LOOP", (folder.dir / "LOOP").c_str()), 0);
  EXPECT_EQ(ErrorOf([&] { folder.files.OpenForReplacing("LOOP"); }), ql::kBadFileName);
  // A link whose target ends in "/" names a folder, as the host reads it.
  WriteBytes(folder.dir / "real/FILE", "a file");
  ASSERT_EQ(symlink("real/FILE/", (folder.dir / "TO.FILE").c_str()), 0);
  ASSERT_EQ(symlink("real/", (folder.dir / "TO.REAL").c_str()), 0);
  ASSERT_EQ(symlink("real/NEW/", (folder.dir / "TO.NEW").c_str()), 0);
  EXPECT_EQ(ErrorOf([&] { folder.files.AppendLine("TO.FILE", "x"); }), ql::kPathNotFound);
  EXPECT_EQ(ReadBytes(folder.dir / "real/FILE"), "a file");
  const std::string line =
      DiagnosisOf([&] { folder.files.AppendLine("TO.REAL", "x"); }).value_or("");
  EXPECT_NE(line.find("(Path/File access error) appending a line to the file TO.REAL as " +
                      folder.dir / "real: "),
            std::string::npos)
      << line;
  EXPECT_EQ(ErrorOf([&] { folder.files.OpenForReplacing("TO.NEW"); }), ql::kPathNotFound);
  EXPECT_FALSE(FileExists(folder.dir / "real/NEW"));
  // A chain is followed as far as the kernel follows one: 40 links, not 41.
  WriteBytes(folder.dir / "L0", "end of the chain\r\n");
  for (int link = 1; link <= 41; ++link) {
    const std::string name = "L" + std::to_string(link);
    ASSERT_EQ(symlink(("L" + std::to_string(link - 1)).c_str(), (folder.dir / name).c_str()), 0);
  }
  folder.files.AppendLine("L40", "appended");
  EXPECT_EQ(ReadBytes(folder.dir / "L0"), "end of the chain\r\nappended\r\n");
  EXPECT_EQ(ErrorOf([&] { folder.files.AppendLine("L41", "x"); }), ql::kBadFileName);
}

// Named from the current folder, as the programs name every file they are not given a drive
// for: ".." climbs out of it, in the name and in a link, and the file written is named without
// a detour, as a failure names it.
TEST(FileAccess, RelativeNamesClimbOutOfTheCurrentFolder) {
  TempDir dir;
  MakeDir(dir / "A");
  MakeDir(dir / "A/B");
  MakeDir(dir / "A/B/C");
  MakeDir(dir / "A/B/real");
  ASSERT_EQ(symlink("../real/LINKED.BBS", (dir / "A/B/C/LINKED.BBS").c_str()), 0);
  struct Case {
    const char* dos_name;
    std::string target;  // the host path written, from the current folder
    std::string file;    // the same, from the top
  };
  const Case cases[] = {
      {"HERE.BBS", "./HERE.BBS", "A/B/HERE.BBS"},
      {"..\\UP.BBS", "../UP.BBS", "A/UP.BBS"},
      {"..\\..\\TOP.BBS", "../../TOP.BBS", "TOP.BBS"},
      {"C\\..\\..\\BACK.BBS", "../BACK.BBS", "A/BACK.BBS"},
      {"C\\LINKED.BBS", "./real/LINKED.BBS", "A/B/real/LINKED.BBS"},
  };
  const InFolder here(dir / "A/B");
  ql::FileAccess files(HostFs(), {{'C', dir.path()}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dos_name);
    ql::Replacement out = files.OpenForReplacing(c.dos_name);
    EXPECT_EQ(out.target(), c.target);
    out.out().WriteLine("new");
    out.Commit();
    files.AppendLine(c.dos_name, "appended");
    EXPECT_EQ(ReadBytes(dir / c.file), "new\r\nappended\r\n");
  }
}

// --- what killed runs left -----------------------------------------------------------------

TEST(FileAccess, ALeftoverGoesOnlyWhenNoRunHoldsIt) {
  DataFolder folder;
  WriteBytes(folder.dir / "BULLETIN.BBS", "old\r\n");
  // A run killed between naming its new version and putting it in place left it; nothing holds
  // it any more. Another run is between those steps now, and holds its own.
  WriteBytes(folder.dir / ".BULLETIN.BBS.0badc0de.new", "half a bulle");
  WriteBytes(folder.dir / ".BULLETIN.BBS.feedf00d.new", "another run's");
  WriteBytes(folder.dir / ".OTHER.BBS.0badc0de.new", "another file's");
  WriteBytes(folder.dir / ".BULLETIN.BBS.notahexn.new", "no new version");
  WriteBytes(folder.dir / ".BULLETIN.BBS.0badc0de.old", "the sysop's own");
  const int held = open((folder.dir / ".BULLETIN.BBS.feedf00d.new").c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  ql::Replacement out = folder.files.OpenForReplacing("BULLETIN.BBS");
  EXPECT_EQ(Names(folder.dir.path()),
            (std::vector<std::string>{".BULLETIN.BBS.0badc0de.old", ".BULLETIN.BBS.feedf00d.new",
                                      ".BULLETIN.BBS.notahexn.new", ".OTHER.BBS.0badc0de.new",
                                      "BULLETIN.BBS"}));
  close(held);
  // Once it is free it goes too, by the next run over the file, or quotaline's look for what a
  // killed setup left of QUOTALIN.CFG.
  folder.files.RemoveLeftoversOf("BULLETIN.BBS");
  EXPECT_FALSE(FileExists(folder.dir / ".BULLETIN.BBS.feedf00d.new"));
  EXPECT_EQ(ReadBytes(folder.dir / "BULLETIN.BBS"), "old\r\n");
}

// Between the look at a leftover and its removal, another run put a file of its own at that
// name: that file is not the leftover, and stays.
TEST(FileAccess, ALeftoverWhoseNameWentToAnotherFileStays) {
  TempDir dir;
  WriteBytes(dir / "BULLETIN.BBS", "old\r\n");
  const std::string leftover = dir / ".BULLETIN.BBS.0badc0de.new";
  WriteBytes(leftover, "half a bulle");
  WriteBytes(dir / "theirs", "another run's");
  FaultyFileSystem fs(HostFs());
  ql::FileAccess files(fs, {{'C', dir.path()}}, dir.path());
  Fault meanwhile;
  meanwhile.call = FsCall::kLock;
  meanwhile.instead = [&] { ASSERT_EQ(rename((dir / "theirs").c_str(), leftover.c_str()), 0); };
  meanwhile.then_go_through = true;
  fs.Arm(meanwhile);
  files.RemoveLeftoversOf("BULLETIN.BBS");
  EXPECT_TRUE(fs.hit());
  EXPECT_EQ(ReadBytes(leftover), "another run's");
}

// --- appending -----------------------------------------------------------------------------

TEST(FileAccess, AppendingGoesOverACtrlZInTheLast128Bytes) {
  const std::string old_line = "old\r\n";
  const std::string filler(200, 'x');
  struct Case {
    const char* name;
    std::string before;  // the file before; absent when empty
    std::string after;
  };
  const Case cases[] = {
      {"a missing file is created", "", "new\r\n"},
      {"a file that is only a ^Z", "\x1a", "new\r\n"},
      {"a ^Z as the first byte",
       "\x1a"
       "junk",
       "new\r\n"},
      {"no ^Z", old_line, old_line + "new\r\n"},
      {"a ^Z at the end", old_line + "\x1a", old_line + "new\r\n"},
      {"the first ^Z of the window", old_line + "\x1a" + "junk\x1a", old_line + "new\r\n"},
      {"a ^Z exactly 128 bytes from the end", filler + "\x1a" + std::string(127, 'y'),
       filler + "new\r\n"},
      {"a ^Z 129 bytes from the end stays", filler + "\x1a" + std::string(128, 'y'),
       filler + "\x1a" + std::string(128, 'y') + "new\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFolder folder;
    if (!c.before.empty()) WriteBytes(folder.dir / "BULLETIN.MNU", c.before);
    folder.files.AppendLine("BULLETIN.MNU", "new");
    EXPECT_TRUE(SameBytes(c.after, ReadBytes(folder.dir / "BULLETIN.MNU")));
  }
}

TEST(FileAccess, AnAppendThatFailsPartWayLeavesNoFragment) {
  struct Case {
    const char* name;
    Fault fault;
    int code;
    const char* action;  // as the line on standard error tells it
    std::string after;   // the menu
  };
  Fault full_disk;
  full_disk.error_number = ENOSPC;
  full_disk.call = FsCall::kWrite;
  full_disk.written_first = 4;  // the disk fills up four bytes into the line
  Fault uncut;
  uncut.error_number = EIO;
  uncut.call = FsCall::kTruncate;
  const Case cases[] = {
      {"the disk fills up in the line", full_disk, ql::kDiskFull, "writing the file", "old\r\n"},
      // A line after the ^Z would be there for no reader of the menu.
      {"the ^Z cannot be cut off", uncut, ql::kDeviceIoError, "appending a line to the file",
       "old\r\n\x1a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteBytes(dir / "BULLETIN.MNU", "old\r\n\x1a");
    FaultyFileSystem fs(HostFs());
    ql::FileAccess files(fs, {{'C', dir.path()}}, dir.path());
    fs.Arm(c.fault);
    try {
      files.AppendLine("BULLETIN.MNU", "Daily Limits, 10 ");
      ADD_FAILURE() << "no failure";
    } catch (const ql::RunError& error) {
      EXPECT_EQ(error.code(), c.code);
      const std::string line = ql::Diagnosis(error);
      EXPECT_NE(line.find(std::string(") ") + c.action + " BULLETIN.MNU as "), std::string::npos)
          << line;
    }
    EXPECT_TRUE(fs.hit());
    EXPECT_EQ(ReadBytes(dir / "BULLETIN.MNU"), c.after);
  }
}

// The menu shrank under the lock, cut by a program that takes none: the line goes at its end.
TEST(FileAccess, AnAppendToAFileCutMeanwhileGoesAtItsEnd) {
  TempDir dir;
  WriteBytes(dir / "BULLETIN.MNU", "old\r\n\x1a");
  FaultyFileSystem fs(HostFs());
  ql::FileAccess files(fs, {{'C', dir.path()}}, dir.path());
  Fault cut;
  cut.call = FsCall::kReadAt;
  cut.instead = [&] { ASSERT_EQ(truncate((dir / "BULLETIN.MNU").c_str(), 0), 0); };
  cut.then_go_through = true;
  fs.Arm(cut);
  files.AppendLine("BULLETIN.MNU", "new");
  EXPECT_TRUE(fs.hit());
  EXPECT_EQ(ReadBytes(dir / "BULLETIN.MNU"), "new\r\n");
}

// Another run holds the menu's lock: the append waits for it, and is not refused.
TEST(FileAccess, AnAppendWaitsForTheLockOfAnotherRun) {
  DataFolder folder;
  const std::string menu = folder.dir / "BULLETIN.MNU";
  WriteBytes(menu, "old\r\n");
  struct stat info {};
  ASSERT_EQ(stat(menu.c_str(), &info), 0);
  const int held = open(menu.c_str(), O_RDONLY);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  std::atomic<bool> done = false;
  std::optional<int> code;
  std::thread append([&] {
    code = ErrorOf([&] { folder.files.AppendLine("BULLETIN.MNU", "new"); });
    done = true;
  });
  // The kernel lists a lock that is waited for with "->"; an append that does not wait ends.
  const std::string inode = ":" + std::to_string(info.st_ino) + " ";
  bool waited = false;
  while (!waited && !done) {
    for (const std::string& line : Lines(ReadBytes("/proc/locks"))) {
      if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) {
        waited = true;
      }
    }
    if (!waited) std::this_thread::yield();
  }
  close(held);
  append.join();
  EXPECT_TRUE(waited) << "the append ended while another run held the lock";
  EXPECT_EQ(code, std::nullopt);
  EXPECT_EQ(ReadBytes(menu), "old\r\nnew\r\n");
}

}  // namespace
}  // namespace qltest
