// Text files read: the line and item rules as byte fixtures, and a read that fails.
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
  // One text is stored for each time DataLeft answers true, so a case's expected list checks
  // DataLeft as well as the read: "one\r\n" giving only "one" means no data is reported after the
  // final CR LF.
  Texts texts;
  while (file.DataLeft())
    texts.push_back(read(file));
  EXPECT_EQ(ErrorOf([&] { read(file); }), ql::kInputPastEndOfFile) << "reading past the data";
  return texts;
}

struct ReadCase {
  const char* name;
  // A std::string can hold NULs, but a plain literal is copied only up to its first one. Cases
  // with a NUL in the data therefore need the s suffix on the literal.
  std::string bytes;
  Texts expected;
};

// What follows a CR or comes before it decides the line. In "one\n\rtwo\r\nthree" the first CR
// comes right after a LF and stays, so the line runs on to the CR LF after "two". A file of one
// NUL still counts as data and gives one empty line, while an empty file gives none.
TEST(ReadFileLine, LineRules) {
  // A hex escape takes in every hex digit after it: "\x1atwo" works because t is not one, but text
  // starting with a digit or a to f would need a split literal.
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
      {"bytes above 0x7F are ordinary, 0xFF too", "\xB3\xFF\r\n\xFF", {"\xB3\xFF", "\xFF"}},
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
  // The first skip must run past the LF CR pair to the CR LF after "still one". The CR after "two"
  // ends that line alone, which leaves an empty line for the second skip.
  ql::InputFile file = folder.Holding("one\n\rstill one\r\ntwo\r\r\nfour");
  ql::SkipFileLine(file);
  EXPECT_EQ(ql::ReadFileLine(file), "two");
  ql::SkipFileLine(file);
  EXPECT_EQ(ql::ReadFileLine(file), "four");
  EXPECT_EQ(ErrorOf([&] { ql::SkipFileLine(file); }), ql::kInputPastEndOfFile);
}

// An empty last item depends on what is left. After "a," nothing is, so there is no second item;
// in "1\r\n   " the blanks are still data and give an empty one. After a closing quote, blanks and
// one comma or line end are taken, but a LF is left to the next item, which drops it.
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
      {"bytes above 0x7F are ordinary, 0xFF too", "\xFF\xB3,\"\xFF\"", {"\xFF\xB3", "\xFF"}},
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
  // The first element is spelled out as std::string because a braced list in a range-for needs
  // elements of one type.
  for (const std::string& bytes : {std::string("10,60,0,30,\"No,Limit\",100\r\n"),
                                   CrLfLines({"10", "60", "0", "30", "\"No,Limit\"", "100"})}) {
    ql::InputFile file = folder.Holding(bytes);
    EXPECT_EQ(ReadAll(file, ql::ReadFileItem), expected);
  }
}
TEST(InputFile, AReadThatFailsIsADeviceFault) {
  TempDir dir;
  WriteBytes(dir / "X", "data\r\n");
  FaultyFileSystem fs(HostFs());
  ql::FileAccess files(fs, {{'C', dir.path()}}, dir.path());
  // The file is opened before a fault is armed, so the failure can only fall on a read.
  ql::InputFile file = files.OpenForReading("X");
  // Both error numbers must give the same code. All four DataLeft calls use one file, so a failed
  // read must not leave it looking ended.
  for (const int error_number : {EIO, ENOENT}) {
    Fault fault;
    fault.call = FsCall::kRead;
    fault.error_number = error_number;
    fs.Arm(fault);
    EXPECT_EQ(ErrorOf([&] { file.DataLeft(); }), ql::kDeviceIoError) << error_number;
    fs.Arm(fault);
    // If nothing fails, the fallback text lacks " reading " and the check below reports it.
    const std::string line = DiagnosisOf([&] { file.DataLeft(); }).value_or("no failure");
    EXPECT_NE(line.find(" reading "), std::string::npos) << line;
  }
}

// The data ends where the file ended when it was read, or where it was closed: nothing added
// later is read, and a closed file holds no descriptor.
TEST(InputFile, NothingIsReadAfterTheEndOrTheClose) {
  TempDir dir;
  WriteBytes(dir / "X", "one\r\n");
  FaultyFileSystem fs(HostFs());
  ql::FileAccess files(fs, {{'C', dir.path()}}, dir.path());
  {
    // The inner scope destroys this file, so the handle count below sees only the second one.
    ql::InputFile file = files.OpenForReading("X");
    EXPECT_EQ(ql::ReadFileLine(file), "one");
    EXPECT_FALSE(file.DataLeft());
    // The file now holds a second line beyond the end already reported, which a fresh read could
    // find.
    WriteBytes(dir / "X", "one\r\ntwo\r\n");
    EXPECT_FALSE(file.DataLeft()) << "read on after the end";
  }
  ql::InputFile file = files.OpenForReading("X");
  EXPECT_EQ(fs.open_handles(), 1u);
  file.Close();
  EXPECT_EQ(fs.open_handles(), 0u);
  // Nothing was read before the close and both lines are still in the file, so this false comes
  // from the close, not from reaching the end.
  EXPECT_FALSE(file.DataLeft());
  EXPECT_EQ(ErrorOf([&] { ql::ReadFileLine(file); }), ql::kInputPastEndOfFile);
}

}  // namespace
}  // namespace qltest
