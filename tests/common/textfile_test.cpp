// Text files: the line and item rules as byte fixtures, the error codes of opening, appending
// over a ^Z, CR LF on every line, and buffered writes whose failures still carry their codes.
#include "textfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "faulty_file_system.h"
#include "host_file_system.h"
#include "test_support.h"

namespace qltest {
namespace {

using namespace std::string_literals;
using Texts = std::vector<std::string>;

// Reads while data is left, then checks that one more read is error 62.
Texts ReadAll(ql::InputFile& file, std::string (*read)(ql::InputFile&)) {
  Texts texts;
  while (file.DataLeft())
    texts.push_back(read(file));
  EXPECT_EQ(ErrorOf([&] { read(file); }), ql::kInputPastEndOfFile) << "reading past the data";
  return texts;
}

struct ReadCase {
  const char* name;
  std::string bytes;
  Texts expected;
};

TEST(ReadFileLine, LineRules) {
  const ReadCase cases[] = {
      {"CR LF ends lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"the last line without CR LF", "one\r\ntwo", {"one", "two"}},
      {"CR LF at the end adds no empty line", "one\r\n", {"one"}},
      {"a CR alone ends the line", "one\rtwo\r", {"one", "two"}},
      {"a CR then CR LF is an empty line", "one\r\r\ntwo", {"one", "", "two"}},
      {"a LF alone stays in the line", "one\ntwo\r\n", {"one\ntwo"}},
      {"so does a CR right after it", "one\n\rtwo\r\nthree", {"one\n\rtwo", "three"}},
      {"a LF at the start of a line stays", "one\r\n\ntwo\r\n", {"one", "\ntwo"}},
      {"LF-only lines are one line", "a\nb\nc\n", {"a\nb\nc\n"}},
      {"NULs are dropped", "o\0n\0e\r\n\0\r\n"s, {"one", ""}},
      {"empty lines are empty texts", "\r\n\r\n", {"", ""}},
      {"commas, quotes and blanks are ordinary", " a, \"b\" ,c \r\n", {" a, \"b\" ,c "}},
      {"^Z ends the data", "one\r\n\x1atwo\r\n", {"one"}},
      {"^Z inside a line ends it", "one\x1a\r\ntwo", {"one"}},
      {"^Z as the first byte", "\x1a\r\n", {}},
      {"an empty file", "", {}},
      {"a file of one NUL", "\0"s, {""}},
  };
  DataFolder folder;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ql::InputFile file = folder.Holding(c.bytes);
    EXPECT_EQ(ReadAll(file, ql::ReadFileLine), c.expected);
  }
}

TEST(SkipFileLine, TakesTheSameBytesAsReadFileLine) {
  DataFolder folder;
  ql::InputFile file = folder.Holding("one\n\rstill one\r\ntwo\r\r\nfour");
  ql::SkipFileLine(file);
  EXPECT_EQ(ql::ReadFileLine(file), "two");
  ql::SkipFileLine(file);
  EXPECT_EQ(ql::ReadFileLine(file), "four");
  EXPECT_EQ(ErrorOf([&] { ql::SkipFileLine(file); }), ql::kInputPastEndOfFile);
}

TEST(ReadFileItem, ItemRules) {
  const ReadCase cases[] = {
      {"commas and line ends divide alike", "1,2\r\n3\r\n", {"1", "2", "3"}},
      {"a seventh item on a line is just the next item",
       "1,2,3,4,5,6,7\r\n",
       {"1", "2", "3", "4", "5", "6", "7"}},
      {"blanks around an item go, blanks inside stay", "  a b  , c\r\n", {"a b", "c"}},
      {"leading tabs go, trailing tabs stay", "\t a\t ,\tb \t\r\n", {"a\t", "b \t"}},
      {"a 0 with blanks around it is 0", " 0 ,00\r\n", {"0", "00"}},
      {"quotes hold commas", "\"1,000\",2\r\n", {"1,000", "2"}},
      {"quotes hold CR and LF", "\"a\r\nb\nc\",d", {"a\r\nb\nc", "d"}},
      {"blanks before a quote are skipped", "   \"x y\"  ,z", {"x y", "z"}},
      {"blanks then CR LF after the closing quote", "\"x\"  \r\ny", {"x", "y"}},
      {"text after the closing quote begins the next item", "\"ab\"cd,e", {"ab", "cd", "e"}},
      {"a LF after the closing quote is not taken", "\"ab\"\n c,d", {"ab", "c", "d"}},
      {"an unclosed quote runs to the end of data", "\"a,b\r\nc", {"a,b\r\nc"}},
      {"an empty quoted item", "\"\",x", {"", "x"}},
      {"NULs are dropped, in quotes too", "a\0b,\"c\0d\""s, {"ab", "cd"}},
      {"two commas in a row", "a,,b", {"a", "", "b"}},
      {"a comma at the end of a line", "a,\r\nb", {"a", "", "b"}},
      {"an empty line is an empty item", "a\r\n\r\nb", {"a", "", "b"}},
      {"a trailing comma ends with the data", "a,", {"a"}},
      {"LFs in an item are dropped, and a CR after them", "a\nb\n\rc,d", {"abc", "d"}},
      {"a CR alone ends an item", "a\rb", {"a", "b"}},
      {"the last item needs no line end", "a,b", {"a", "b"}},
      {"^Z ends the data", "1,2\x1a,3\r\n", {"1", "2"}},
      {"only blanks left", "1\r\n   ", {"1", ""}},
      {"only an empty line left", "1\r\n\r\n", {"1", ""}},
      {"an empty file", "", {}},
      {"only a ^Z", "\x1a", {}},
  };
  DataFolder folder;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ql::InputFile file = folder.Holding(c.bytes);
    EXPECT_EQ(ReadAll(file, ql::ReadFileItem), c.expected);
  }
}

TEST(ReadFileItem, OneRecordPerLineOrOneValuePerLineReadTheSame) {
  DataFolder folder;
  const Texts expected{"10", "60", "0", "30", "No,Limit", "100"};
  for (const std::string& bytes : {std::string("10,60,0,30,\"No,Limit\",100\r\n"),
                                   CrLfLines({"10", "60", "0", "30", "\"No,Limit\"", "100"})}) {
    ql::InputFile file = folder.Holding(bytes);
    EXPECT_EQ(ReadAll(file, ql::ReadFileItem), expected);
  }
}

// --- opening -----------------------------------------------------------------------------

TEST(FileAccess, OpeningFailuresCarryTheirCodes) {
  DataFolder folder;
  MakeDir(folder.dir / "SUB");
  ASSERT_EQ(mkfifo((folder.dir / "FIFO").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string dos_name;
    int reading;
    int writing;  // replacing and appending
  };
  const Case cases[] = {
      {"an empty name", "", ql::kBadFileNameOrNumber, ql::kBadFileNameOrNumber},
      {"a missing file", "MISSING.DAT", ql::kFileNotFound, 0},
      {"a missing directory", "NODIR\\FILE.DAT", ql::kPathNotFound, ql::kPathNotFound},
      {"a missing directory further up", "C:\\A\\B\\FILE.DAT", ql::kPathNotFound,
       ql::kPathNotFound},
      {"a directory named as the file", "SUB", ql::kPathFileAccessError, ql::kPathFileAccessError},
      {"a file named as a directory", "SUB\\X\\Y", ql::kPathNotFound, ql::kPathNotFound},
      {"a NUL in the name", std::string("A\0B", 3), ql::kBadFileName, ql::kBadFileName},
      // Refused at once: opening a FIFO would wait for a writer, reading a device never end.
      {"a FIFO", "FIFO", ql::kPathFileAccessError, ql::kPathFileAccessError},
  };
  auto code = [](const std::function<void()>& open) { return ErrorOf(open).value_or(0); };
  WriteBytes(folder.dir / "SUB/X", "a file");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(code([&] { folder.files.OpenForReading(c.dos_name); }), c.reading);
    EXPECT_EQ(code([&] { folder.files.OpenForReplacing(c.dos_name); }), c.writing);
    EXPECT_EQ(code([&] { folder.files.AppendLine(c.dos_name, "x"); }), c.writing);
  }
  ql::FileAccess devices(HostFs(), {{'C', "/"}});
  for (const char* device : {"C:\\dev\\zero", "\\dev\\null", "C:/dev/full"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(code([&] { devices.OpenForReading(device); }), ql::kPathFileAccessError);
    EXPECT_EQ(code([&] { devices.OpenForReplacing(device); }), ql::kPathFileAccessError);
  }
}

TEST(FileAccess, AReplacementIsSeenOnlyWholeAndEveryLineEndsWithCrLf) {
  DataFolder folder;
  WriteBytes(folder.dir / "OUT.TXT", "a much longer old content\r\n\x1a");
  ql::Replacement out = folder.files.OpenForReplacing("out.txt");
  out.out().WriteLine("first");
  out.out().WriteLine("");
  out.out().Write("part ");
  out.out().WriteLine("\xC4\xDB done");
  out.out().Flush();
  // Written out, yet the old file is still the one every reader sees.
  EXPECT_EQ(ReadBytes(folder.dir / "OUT.TXT"), "a much longer old content\r\n\x1a");
  out.Commit();
  EXPECT_TRUE(SameBytes("first\r\n\r\npart \xC4\xDB done\r\n", ReadBytes(folder.dir / "OUT.TXT")));
  EXPECT_EQ(Names(folder.dir.path()), std::vector<std::string>{"OUT.TXT"}) << "nothing left over";
  EXPECT_EQ(ErrorOf([&] { out.out().WriteLine("after the close"); }), ql::kBadFileNameOrNumber);
}

TEST(FileAccess, AReplacementNotPutInPlaceLeavesTheOldFileOrNone) {
  DataFolder folder;
  WriteBytes(folder.dir / "OLD.TXT", "old\r\n");
  {
    ql::Replacement old_one = folder.files.OpenForReplacing("OLD.TXT");
    old_one.out().WriteLine("new, but never finished");
    old_one.out().Flush();
    ql::Replacement new_one = folder.files.OpenForReplacing("NEW.TXT");
    new_one.out().WriteLine("never finished either");
  }
  EXPECT_EQ(ReadBytes(folder.dir / "OLD.TXT"), "old\r\n");
  EXPECT_EQ(Names(folder.dir.path()), std::vector<std::string>{"OLD.TXT"});
}

TEST(FileAccess, TheNewVersionKeepsTheOldPermissions) {
  DataFolder folder;
  WriteBytes(folder.dir / "CFG", "old\r\n");
  ASSERT_EQ(chmod((folder.dir / "CFG").c_str(), 0640), 0);
  ql::Replacement out = folder.files.OpenForReplacing("CFG");
  out.out().WriteLine("new");
  out.Commit();
  struct stat info {};
  ASSERT_EQ(stat((folder.dir / "CFG").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(FileAccess, WhatAKilledRunLeftGoesAndWhatAnotherRunWritesStays) {
  DataFolder folder;
  WriteBytes(folder.dir / "BULLETIN.BBS", "old\r\n");
  // A run killed while writing left its new version; nothing holds it any more.
  WriteBytes(folder.dir / ".BULLETIN.BBS.0badc0de.new", "half a bulle");
  WriteBytes(folder.dir / ".OTHER.BBS.0badc0de.new", "another file's");
  ql::Replacement first = folder.files.OpenForReplacing("BULLETIN.BBS");
  EXPECT_FALSE(FileExists(folder.dir / ".BULLETIN.BBS.0badc0de.new"));
  EXPECT_TRUE(FileExists(folder.dir / ".OTHER.BBS.0badc0de.new"));
  // Two runs over one bulletin: neither takes the other's new version away, and the file is
  // the whole output of the one that finished last.
  ql::Replacement second = folder.files.OpenForReplacing("BULLETIN.BBS");
  first.out().WriteLine("first run");
  second.out().WriteLine("second run");
  first.Commit();
  EXPECT_EQ(ReadBytes(folder.dir / "BULLETIN.BBS"), "first run\r\n");
  second.Commit();
  EXPECT_EQ(ReadBytes(folder.dir / "BULLETIN.BBS"), "second run\r\n");
  EXPECT_EQ(Names(folder.dir.path()),
            (std::vector<std::string>{".OTHER.BBS.0badc0de.new", "BULLETIN.BBS"}));
}

TEST(FileAccess, ASymlinkIsFollowedOnlyWhereItsOwnerMayBeTrusted) {
  DataFolder folder;
  MakeDir(folder.dir / "real");
  WriteBytes(folder.dir / "real/BULLETIN.BBS", "old\r\n");
  ASSERT_EQ(symlink("real/BULLETIN.BBS", (folder.dir / "BULLETIN.BBS").c_str()), 0);
  // The running user's own link: the file it points to is replaced, the link stays.
  ql::Replacement out = folder.files.OpenForReplacing("BULLETIN.BBS");
  out.out().WriteLine("new");
  out.Commit();
  EXPECT_EQ(ReadBytes(folder.dir / "real/BULLETIN.BBS"), "new\r\n");
  struct stat link {};
  ASSERT_EQ(lstat((folder.dir / "BULLETIN.BBS").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  folder.files.AppendLine("BULLETIN.BBS", "appended");
  EXPECT_EQ(ReadBytes(folder.dir / "real/BULLETIN.BBS"), "new\r\nappended\r\n");

  if (geteuid() != 0) GTEST_SKIP() << "links of other users can only be made as root";
  // Someone else's link in a folder that is not theirs either: refused, nothing written.
  const uid_t stranger = 54321;
  ASSERT_EQ(lchown((folder.dir / "BULLETIN.BBS").c_str(), stranger, stranger), 0);
  EXPECT_EQ(ErrorOf([&] { folder.files.OpenForReplacing("BULLETIN.BBS"); }),
            ql::kPathFileAccessError);
  EXPECT_EQ(ErrorOf([&] { folder.files.AppendLine("BULLETIN.BBS", "x"); }),
            ql::kPathFileAccessError);
  EXPECT_EQ(ReadBytes(folder.dir / "real/BULLETIN.BBS"), "new\r\nappended\r\n");
  // The same link in a folder of the link's owner is followed.
  ASSERT_EQ(chown(folder.dir.path().c_str(), stranger, stranger), 0);
  folder.files.AppendLine("BULLETIN.BBS", "by the folder's owner");
  EXPECT_EQ(ReadBytes(folder.dir / "real/BULLETIN.BBS"),
            "new\r\nappended\r\nby the folder's owner\r\n");
  ASSERT_EQ(chown(folder.dir.path().c_str(), 0, 0), 0);
}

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
  TempDir dir;
  WriteBytes(dir / "BULLETIN.MNU", "old\r\n\x1a");
  FaultyFileSystem fs(HostFs());
  ql::FileAccess files(fs, {{'C', dir.path()}}, dir.path());
  Fault fault;
  fault.error_number = ENOSPC;
  fault.call = FsCall::kWrite;
  fault.written_first = 4;  // the disk fills up four bytes into the line
  fs.Arm(fault);
  EXPECT_EQ(ErrorOf([&] { files.AppendLine("BULLETIN.MNU", "Daily Limits, 10 "); }), ql::kDiskFull);
  EXPECT_TRUE(fs.hit());
  EXPECT_EQ(ReadBytes(dir / "BULLETIN.MNU"), "old\r\n");
}

TEST(FileAccess, NamesMatchWithoutRegardToCase) {
  DataFolder folder;
  WriteBytes(folder.dir / "QuotaLin.Cfg", "line\r\n");
  ql::InputFile file = folder.files.OpenForReading("quotalin.cfg");
  EXPECT_EQ(ql::ReadFileLine(file), "line");
}

// --- writing failures --------------------------------------------------------------------

// The host's calls, with failures and short writes put in where a test asks for them.
class FlakyFileSystem : public ql::HostFileSystem {
 public:
  int Open(const std::string& path, unsigned flags, unsigned permissions) override {
    if (open_errno != 0) return Failing(open_errno);
    const int fd = HostFileSystem::Open(path, flags, permissions);
    if (fd >= 0) ++open_files;
    return fd;
  }
  int OpenUnnamed(const std::string& path, unsigned permissions) override {
    if (open_errno != 0) return Failing(open_errno);
    const int fd = HostFileSystem::OpenUnnamed(path, permissions);
    if (fd >= 0) ++open_files;
    return fd;
  }
  long Read(int fd, void* buffer, std::size_t size) override {
    if (read_errno != 0) return Failing(read_errno);
    return HostFileSystem::Read(fd, buffer, size);
  }
  long Write(int fd, const void* buffer, std::size_t size) override {
    ++writes;
    if (write_errno != 0) return Failing(write_errno);
    if (write_returns_zero) return 0;
    return HostFileSystem::Write(fd, buffer, std::min(size, max_write));
  }
  int Sync(int fd) override {
    if (sync_errno != 0) return Failing(sync_errno);
    return HostFileSystem::Sync(fd);
  }
  int Rename(const std::string& from, const std::string& to) override {
    if (rename_errno != 0) return Failing(rename_errno);
    return HostFileSystem::Rename(from, to);
  }
  int Close(int fd) override {
    --open_files;
    const int result = HostFileSystem::Close(fd);
    if (close_errno != 0) return Failing(close_errno);
    return result;
  }

  int open_errno = 0;
  int read_errno = 0;
  int write_errno = 0;
  int sync_errno = 0;
  int rename_errno = 0;
  int close_errno = 0;
  bool write_returns_zero = false;
  std::size_t max_write = static_cast<std::size_t>(-1);
  int open_files = 0;
  int writes = 0;

 private:
  static int Failing(int error_number) {
    errno = error_number;
    return -1;
  }
};

struct FlakyDataFolder {
  TempDir dir;
  FlakyFileSystem fs;
  ql::FileAccess files{fs, {{'C', dir.path()}}, dir.path()};
};

TEST(Replacement, AFailureAtAnyStepReportsItsCodeAndLeavesTheOldFile) {
  struct Case {
    const char* name;
    int FlakyFileSystem::*error;
    int error_number;
    int code;
  };
  const Case cases[] = {
      {"no space", &FlakyFileSystem::write_errno, ENOSPC, ql::kDiskFull},
      {"over quota", &FlakyFileSystem::write_errno, EDQUOT, ql::kDiskFull},
      {"past the file size limit", &FlakyFileSystem::write_errno, EFBIG, ql::kDiskFull},
      {"a read-only file system", &FlakyFileSystem::write_errno, EROFS, ql::kPermissionDenied},
      {"a device fault", &FlakyFileSystem::write_errno, EIO, ql::kDeviceIoError},
      {"a vanished file is no missing file", &FlakyFileSystem::write_errno, ENOENT,
       ql::kDeviceIoError},
      {"a sync that finds the disk full", &FlakyFileSystem::sync_errno, ENOSPC, ql::kDiskFull},
      {"a sync that fails", &FlakyFileSystem::sync_errno, EIO, ql::kDeviceIoError},
      {"a rename that is refused", &FlakyFileSystem::rename_errno, EACCES,
       ql::kPathFileAccessError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FlakyDataFolder folder;
    WriteBytes(folder.dir / "OUT.TXT", "old\r\n");
    ql::Replacement out = folder.files.OpenForReplacing("OUT.TXT");
    out.out().WriteLine("buffered");
    folder.fs.*c.error = c.error_number;
    EXPECT_EQ(ErrorOf([&] { out.Commit(); }), c.code);
    EXPECT_EQ(folder.fs.open_files, 0) << "the descriptor is closed even so";
    EXPECT_EQ(ReadBytes(folder.dir / "OUT.TXT"), "old\r\n");
    EXPECT_EQ(Names(folder.dir.path()), std::vector<std::string>{"OUT.TXT"});
  }
  FlakyDataFolder folder;
  ql::Replacement out = folder.files.OpenForReplacing("OUT.TXT");
  out.out().WriteLine("buffered");
  folder.fs.write_returns_zero = true;
  EXPECT_EQ(ErrorOf([&] { out.Commit(); }), ql::kDiskFull) << "a write that takes nothing";
}

TEST(OutputFile, AFailedFlushOfALargeWriteReportsAtTheWrite) {
  FlakyDataFolder folder;
  ql::Replacement out = folder.files.OpenForReplacing("OUT.TXT");
  folder.fs.write_errno = EIO;
  EXPECT_EQ(ErrorOf([&] { out.out().Write(std::string(100 * 1024, 'x')); }), ql::kDeviceIoError);
}

TEST(OutputFile, ShortWritesLoseNothing) {
  FlakyDataFolder folder;
  folder.fs.max_write = 7;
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
  EXPECT_GT(folder.fs.writes, 1000) << "short writes were looped over";
}

TEST(OutputFile, WrittenOutAndClosedOnDestructionEvenWhenThatFails) {
  FlakyDataFolder folder;
  const std::string path = folder.dir / "OUT.TXT";
  {
    ql::OutputFile out(
        ql::FileHandle(folder.fs, folder.fs.Open(path, ql::kOpenWrite | ql::kOpenCreate, 0644)));
    out.WriteLine("kept");
    ql::OutputFile moved = std::move(out);
    EXPECT_FALSE(out.IsOpen());
    ql::InputFile in = folder.files.OpenForReading("OUT.TXT");
    EXPECT_EQ(folder.fs.open_files, 2);
  }
  EXPECT_EQ(folder.fs.open_files, 0);
  EXPECT_TRUE(SameBytes("kept\r\n", ReadBytes(path)));
  {
    ql::OutputFile out(
        ql::FileHandle(folder.fs, folder.fs.Open(path, ql::kOpenWrite | ql::kOpenAppend, 0)));
    out.WriteLine("lost");
    folder.fs.write_errno = ENOSPC;  // a destructor can only drop this
  }
  EXPECT_EQ(folder.fs.open_files, 0);
}

TEST(FileAccess, HostFailuresAtOpeningAndReading) {
  struct Case {
    const char* name;
    int open_errno;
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
    FlakyDataFolder folder;
    folder.fs.open_errno = c.open_errno;
    EXPECT_EQ(ErrorOf([&] { folder.files.OpenForReading("X"); }), c.code);
    EXPECT_EQ(ErrorOf([&] { folder.files.OpenForReplacing("X"); }), c.code);
    // An old file that the host would not open for writing is refused as such, although a
    // rename would replace it.
    WriteBytes(folder.dir / "OLD", "old\r\n");
    EXPECT_EQ(ErrorOf([&] { folder.files.OpenForReplacing("OLD"); }), c.code);
    EXPECT_EQ(ReadBytes(folder.dir / "OLD"), "old\r\n");
  }
  FlakyDataFolder folder;
  WriteBytes(folder.dir / "X", "data\r\n");
  ql::InputFile file = folder.files.OpenForReading("X");
  folder.fs.read_errno = EIO;
  EXPECT_EQ(ErrorOf([&] { file.DataLeft(); }), ql::kDeviceIoError);
}

}  // namespace
}  // namespace qltest
