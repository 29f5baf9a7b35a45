// DOS paths on the host: drive letters, a leading separator as drive C, both separators, and
// names matched without regard to case, an exact match first.
#include "dospath.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "drive_roots.h"
#include "error.h"
#include "faulty_file_system.h"
#include "host_path.h"
#include "test_support.h"

namespace qltest {
namespace {

TEST(DosPaths, DrivesSeparatorsAndCase) {
  TempDir c_drive;
  TempDir d_drive;
  MakeDir(c_drive / "tribbs/mwork");
  WriteBytes(c_drive / "tribbs/mwork/DLimits.dat", "");
  MakeDir(d_drive / "Display");
  const ql::DosPaths paths(HostFs(), {{'C', c_drive.path()}, {'D', d_drive.path()}},
                           d_drive.path());
  struct Case {
    const char* dos;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\TRIBBS\\MWORK\\DLIMITS.DAT", c_drive / "tribbs/mwork/DLimits.dat"},
      {"c:\\tribbs\\mwork\\dlimits.dat", c_drive / "tribbs/mwork/DLimits.dat"},
      {"C:/TRIBBS/MWORK/DLIMITS.DAT", c_drive / "tribbs/mwork/DLimits.dat"},
      {"C:\\TRIBBS/MWORK\\DLIMITS.DAT", c_drive / "tribbs/mwork/DLimits.dat"},
      {"\\TRIBBS\\MWORK", c_drive / "tribbs/mwork"},  // no drive: drive C
      {"/TRIBBS", c_drive / "tribbs"},
      {"C:TRIBBS", c_drive / "tribbs"},
      {"C:\\TRIBBS\\\\MWORK\\", c_drive / "tribbs/mwork"},  // doubled and trailing separators
      {"D:\\DISPLAY\\BULLET1.BBS", d_drive / "Display/BULLET1.BBS"},  // a new name as given
      {"DISPLAY\\New.Bbs", d_drive / "Display/New.Bbs"},              // relative to the base
      {"BULLETIN.BBS", d_drive / "BULLETIN.BBS"},
      {"C:\\NOWHERE\\Sub\\X", c_drive / "NOWHERE/Sub/X"},
      // A drive with no root of its own is the host's root; the letters at either end of the
      // alphabet are drives too, in either case, and the characters just past them are not.
      {"Q:\\nowhere-at-all\\FILE", "/nowhere-at-all/FILE"},
      {"a:\\nowhere-at-all\\FILE", "/nowhere-at-all/FILE"},
      {"A:\\nowhere-at-all\\FILE", "/nowhere-at-all/FILE"},
      {"z:\\nowhere-at-all\\FILE", "/nowhere-at-all/FILE"},
      {"Z:\\nowhere-at-all\\FILE", "/nowhere-at-all/FILE"},
      {"[:X", d_drive / "[:X"},
      {"{:X", d_drive / "{:X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paths.ToHost(c.dos), c.host) << c.dos;
  }
  // A drive letter alone is its root; a letter alone is a name, and nothing past it is read.
  EXPECT_EQ(paths.ToHost("C:"), c_drive.path());
  EXPECT_EQ(paths.ToHost("d:"), d_drive.path());
  const AtTheEndOfMemory letter("C");
  EXPECT_EQ(paths.ToHost(letter.text()), d_drive / "C");
}

TEST(DosPaths, AnExactMatchWinsAndAnAmbiguousOneMatchesNothing) {
  TempDir dir;
  WriteBytes(dir / "file.txt", "lower");
  WriteBytes(dir / "FILE.TXT", "upper");
  WriteBytes(dir / "Only.Txt", "only");
  const ql::DosPaths paths(HostFs(), {}, dir.path());
  EXPECT_EQ(paths.ToHost("file.txt"), dir / "file.txt");
  EXPECT_EQ(paths.ToHost("FILE.TXT"), dir / "FILE.TXT");
  EXPECT_EQ(paths.ToHost("File.Txt"), dir / "File.Txt");
  EXPECT_EQ(paths.ToHost("ONLY.TXT"), dir / "Only.Txt");
  EXPECT_EQ(paths.ToHost("XNLY.TXT"), dir / "XNLY.TXT");  // every letter counts, the first too
  EXPECT_EQ(paths.ToHost("ONLY.TXX"), dir / "ONLY.TXX");
  // A base of "" is the current folder, listed as ".".
  const InFolder here(dir.path());
  const ql::DosPaths current(HostFs(), {}, "");
  EXPECT_EQ(current.ToHost("ONLY.TXT"), "Only.Txt");
}

TEST(DosPaths, DotDotStopsAtTheDrivesRoot) {
  TempDir c_drive;
  MakeDir(c_drive / "tribbs/mwork");
  const ql::DosPaths paths(HostFs(), {{'C', c_drive.path()}}, c_drive / "tribbs");
  struct Case {
    const char* dos;
    std::string host;
  };
  const Case cases[] = {
      {"C:\\..\\..\\X.BBS", c_drive / "X.BBS"},
      {"\\..\\ETC\\PASSWD", c_drive / "ETC/PASSWD"},
      {"C:\\TRIBBS\\..\\..\\..\\TRIBBS\\MWORK", c_drive / "tribbs/mwork"},
      {"C:\\TRIBBS\\.\\MWORK\\.", c_drive / "tribbs/mwork"},
      {"C:..\\X", c_drive / "X"},
      {"C:\\TRIBBS\\MWORK\\..\\..\\X.BBS", c_drive / "X.BBS"},
      // A relative path is the host's to resolve from the current folder.
      {"..\\X", c_drive / "tribbs/../X"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paths.ToHost(c.dos), c.host) << c.dos;
  }
  // A drive that stands for the root, whose name ends in its "/", and one that stands for the
  // current folder, whose name holds none.
  const ql::DosPaths at_root(HostFs(), {{'C', "/"}}, "/");
  EXPECT_EQ(at_root.ToHost("C:\\NOWHERE\\..\\X.BBS"), "/X.BBS");
  EXPECT_EQ(at_root.ToHost("C:\\.."), "/");
  const InFolder here(c_drive.path());
  const ql::DosPaths current(HostFs(), {{'C', ""}}, "");
  EXPECT_EQ(current.ToHost("C:\\TRIBBS\\..\\X.BBS"), "X.BBS");
  EXPECT_EQ(current.ToHost("C:\\TRIBBS\\MWORK\\.."), "tribbs");
}

TEST(DosPaths, NamesBeyondAsciiAreUtf8OnAUtf8Disk) {
  TempDir dir;
  MakeDir(dir / "j\xC3\xB6rg");  // "jörg", as a UTF-8 system names it
  const ql::DosPaths utf8(HostFs(), {{'C', dir.path()}}, dir.path(), true);
  // The name as setup stores it in code page 437 (0x94 is o with diaeresis).
  EXPECT_EQ(utf8.ToHost("C:\\J\x94RG\\D\x84T.BBS"), dir / "j\xC3\xB6rg/D\xC3\xA4T.BBS");
  // From 0x80 (C with cedilla) on; 0x7F is ASCII and stays.
  EXPECT_EQ(utf8.ToHost("C:\\\x80\x7F.BBS"), dir / "\xC3\x87\x7F.BBS");
  // Elsewhere the bytes are the name.
  const ql::DosPaths raw(HostFs(), {{'C', dir.path()}}, dir.path(), false);
  EXPECT_EQ(raw.ToHost("C:\\J\x94RG"), dir / "J\x94RG");
}

// A lookup on the way that fails for another reason than a missing name is the failure of its
// kind; "." and ".." are no names to look up.
TEST(DosPaths, ALookupThatFailsIsTheFailureOfItsKind) {
  struct Case {
    const char* name;
    std::string dos;
    FsCall call;
    const char* file_name;
    int error_number;
    std::optional<int> code;
  };
  const Case cases[] = {
      {"a name too long", "SUB\\" + std::string(300, 'X'), FsCall::kRead, "", 0, ql::kBadFileName},
      {"a name the host may not look up", "SUB\\X.BBS", FsCall::kLinkStat, "X.BBS", EACCES,
       ql::kPathFileAccessError},
      {"a folder that cannot be listed", "SUB\\X.BBS", FsCall::kListFolder, "SUB", EIO,
       ql::kDeviceIoError},
      {"\".\" is not looked up", "SUB\\.\\X.BBS", FsCall::kLinkStat, ".", EACCES, std::nullopt},
      {"\"..\" is not looked up", "SUB\\..\\X.BBS", FsCall::kLinkStat, "..", EACCES, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeDir(dir / "SUB");
    FaultyFileSystem fs(HostFs());
    Fault fault;
    fault.call = c.call;
    fault.file_name = c.file_name;
    fault.error_number = c.error_number;
    fault.sticky = true;
    if (c.error_number != 0) fs.Arm(fault);
    const ql::DosPaths paths(fs, {}, dir.path());
    EXPECT_EQ(ErrorOf([&] { paths.ToHost(c.dos); }), c.code);
  }
}

// The drive variables as given while the object lives, and as they were again after.
class DriveVariables {
 public:
  explicit DriveVariables(const std::map<std::string, std::string>& values) {
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      Save(std::string("QUOTALINE_DRIVE_") + letter);
    for (const auto& [name, value] : values)
      Save(name);
    for (const auto& [name, old] : saved_)
      unsetenv(name.c_str());
    for (const auto& [name, value] : values)
      setenv(name.c_str(), value.c_str(), 1);
  }
  ~DriveVariables() {
    for (const auto& [name, old] : saved_) {
      if (old) {
        setenv(name.c_str(), old->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  DriveVariables(const DriveVariables&) = delete;
  DriveVariables& operator=(const DriveVariables&) = delete;

 private:
  void Save(const std::string& name) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
  }

  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(DriveRoots, TheDrivesNamedInTheEnvironment) {
  // An empty value names no folder; a lower-case letter, or the characters either side of A
  // to Z, are no drive's variable.
  const DriveVariables set({{"QUOTALINE_DRIVE_A", "/a"},
                            {"QUOTALINE_DRIVE_C", "/srv/bbs/c"},
                            {"QUOTALINE_DRIVE_Z", "/mnt/z drive"},
                            {"QUOTALINE_DRIVE_D", ""},
                            {"QUOTALINE_DRIVE_e", "/lower"},
                            {"QUOTALINE_DRIVE_@", "/before a"},
                            {"QUOTALINE_DRIVE_[", "/after z"}});
  const std::map<char, std::string> expected = {
      {'A', "/a"}, {'C', "/srv/bbs/c"}, {'Z', "/mnt/z drive"}};
  EXPECT_EQ(ql::DriveRootsFromEnvironment(), expected);
}

TEST(HostPath, TheFolderAndTheLastPart) {
  struct Case {
    const char* path;
    const char* folder;
    const char* last;
  };
  const Case cases[] = {
      {"BULLETIN.BBS", ".", "BULLETIN.BBS"},  // a bare name, as with a base of ""
      {"./BULLETIN.BBS", ".", "BULLETIN.BBS"},
      {"/BULLETIN.BBS", "/", "BULLETIN.BBS"},
      {"/srv/c/BULLETIN.BBS", "/srv/c", "BULLETIN.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ql::ParentFolder(c.path), c.folder);
    EXPECT_EQ(ql::LastPart(c.path), c.last);
  }
  EXPECT_EQ(ql::JoinPath("", "X"), "X");  // no folder
  EXPECT_EQ(ql::JoinPath("/", "X"), "/X");
  EXPECT_EQ(ql::JoinPath("/srv/c", "X"), "/srv/c/X");
}

TEST(UpperCase, OnlyTheLettersAToZ) {
  EXPECT_EQ(ql::UpperCase("c:\\bbs\\node1 /q y{z}"), "C:\\BBS\\NODE1 /Q Y{Z}");
  EXPECT_EQ(ql::UpperCase("\x82\x84\x87\xA4`~"), "\x82\x84\x87\xA4`~");
}

}  // namespace
}  // namespace qltest
