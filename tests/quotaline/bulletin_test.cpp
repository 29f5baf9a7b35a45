// The bulletin file, byte for byte: golden runs through the whole program, and the fee, comment
// and field rules as tables.
#include <gtest/gtest.h>

#include "board.h"
#include "bulletin.h"
#include "error.h"

namespace qltest {
namespace {

// Answers: accept 10 with fee 10, decline 20, accept 30 with fee 0, then a comment, then no menus.
std::string TypicalKeys(const std::string& comment) {
  return "\r10\rn\r\r0\r" + comment + "\rn\r";
}

struct GoldenRun {
  const char* name;
  std::string keys;
  const char* golden;
};

class GoldenRunTest : public ::testing::TestWithParam<GoldenRun> {};

TEST_P(GoldenRunTest, WritesTheGoldenBulletin) {
  Board board(GetParam().keys);
  board.Run();
  const std::string bulletin = board.Bulletin();
  EXPECT_TRUE(SameBytes(Golden(GetParam().golden), bulletin));
  EXPECT_TRUE(BoxLinesAre75Wide(bulletin));
  EXPECT_FALSE(FileExists(board.model.File("error.log")));
  EXPECT_EQ(board.model.keyboard.Remaining(), 0u) << "every key was read";
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, GoldenRunTest,
    ::testing::Values(GoldenRun{"Typical", TypicalKeys(""), "typical.bbs"},
                      GoldenRun{"AllDeclined", "n\rN\r n \r\rn\r", "all_declined.bbs"},
                      // Outer blanks go, and the comment is centred in the box.
                      GoldenRun{"CentredComment", TypicalKeys("  Please Download REGISTER.ZIP  "),
                                "comment.bbs"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Bulletin, GoldenFilesKeepTheBoxRule) {
  for (const char* name : {"typical.bbs", "all_declined.bbs", "comment.bbs"}) {
    EXPECT_TRUE(BoxLinesAre75Wide(Golden(name))) << name;
  }
}

// A quit is no bulletin: the callers keep the old one whole, or none where there was none.
TEST(Bulletin, AQuitLeavesTheOldBulletinOrNone) {
  for (const std::string keys : {"/q\r", "\r10\r/Q\r", "\r10\rn\r /q \r"}) {
    for (const std::string old : {"old bulletin\r\n", ""}) {
      SCOPED_TRACE(keys + (old.empty() ? ", no bulletin before" : ", an old bulletin"));
      Board board(keys);
      if (!old.empty()) WriteBytes(board.model.File("BULLETIN.BBS"), old);
      board.Run();
      EXPECT_EQ(board.model.keyboard.Remaining(), 0u);
      EXPECT_EQ(FileExists(board.model.File("BULLETIN.BBS")), !old.empty());
      EXPECT_EQ(board.Bulletin(), old);
      EXPECT_EQ(
          Names(board.model.dir.path()),
          (old.empty() ? std::vector<std::string>{"DLIMITS.DAT", "QUOTALIN.CFG"}
                       : std::vector<std::string>{"BULLETIN.BBS", "DLIMITS.DAT", "QUOTALIN.CFG"}));
    }
  }
}

TEST(Bulletin, OneValuePerLineReadsLikeOneRecordPerLine) {
  Board by_line(TypicalKeys(""),
                "10\r\n60\r\n3\r\n30\r\n10\r\n1024000\r\n20,90,4\r\n45,25,2048000\r\n"
                "30,0,0,0,0,\"0\"\r\n");
  by_line.Run();
  EXPECT_TRUE(SameBytes(Golden("typical.bbs"), by_line.Bulletin()));
}

// --- the formatted-field rule ---

struct FillCase {
  std::string field_template;
  std::vector<std::string> values;
  std::string line;
};

TEST(FillTemplate, FillsEachFieldInTurn) {
  const std::vector<FillCase> cases = {
      {"[\\  \\]", {"ab"}, "[ab  ]"},                 // padded to the width of 4
      {"[\\  \\]", {"abcdef"}, "[abcd]"},             // cut to it
      {"[\\\\]", {"abc"}, "[ab]"},                    // two backslashes: a field 2 wide
      {"a\\b\\  \\c", {"xy"}, "a\\bxy  c"},           // a backslash not opening a field is text
      {"\\ \\-\\ \\", {"1", "2"}, "1  -2  "},         // two fields, 3 wide each
      {"x\\ \\y", {"\\@X1F"}, "x\\@Xy"},              // a value is never interpreted
      {"\\ \\ rest \\ \\", {"v"}, "v   rest \\ \\"},  // no value left: the rest as it stands
      {"@X1E\\   \\@X1F", {""}, "@X1E     @X1F"},     // an empty value is all blanks
  };
  for (const FillCase& c : cases) {
    std::vector<std::string_view> values(c.values.begin(), c.values.end());
    EXPECT_EQ(ql::FillTemplate(c.field_template, values), c.line) << c.field_template;
  }
  // A field left open at the very end: nothing past the template is read.
  for (const std::string open : {"a\\", "a\\  "}) {
    const AtTheEndOfMemory at_the_end(open);
    EXPECT_EQ(ql::FillTemplate(at_the_end.text(), {"v"}), open);
  }
}

// --- rows: the cost text ---

TEST(AppendLevelRow, CostTextFromTheFee) {
  const struct {
    std::string fee;
    std::string cost;
  } cases[] = {
      {"0", " Free!"},          {"0.00", " Free!"}, {"00", " Free!"},     {"0.50", " Free!"},
      {"0123456789", " Free!"},  // begins with 0: never too long
      {"5", "     5"},          {"25", "    25"},   {"$10.00", "$10.00"}, {"/Q", "    /Q"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ql::CostText(c.fee), c.cost) << c.fee;
}

TEST(AppendLevelRow, SevenCharacterFeeIsErrorFiveAndWritesNothing) {
  TempDir dir;
  ql::FileAccess files(HostFs(), {}, dir.path());
  {
    ql::Replacement bulletin = files.OpenForReplacing("B.BBS");
    ql::LevelRecord record{{"10", "1", "2", "3", "4", "5"}};
    EXPECT_EQ(ErrorOf([&] { ql::AppendLevelRow(bulletin.out(), "$100.00", record); }), 5);
    bulletin.Commit();
  }
  EXPECT_EQ(ReadBytes(dir / "B.BBS"), "");
}

TEST(AppendLevelRow, LimitsArePaddedOrCutToTheirFields) {
  TempDir dir;
  ql::FileAccess files(HostFs(), {}, dir.path());
  ql::Replacement bulletin = files.OpenForReplacing("B.BBS");
  ql::LevelRecord record{{"123456789", "No Limit", "1", "No Limit", "abcdefghij", "1234567890"}};
  ql::AppendLevelRow(bulletin.out(), "5", record);
  bulletin.Commit();
  EXPECT_TRUE(
      SameBytes("@X00  @X1F\xB3@X1C      5@X1F  12345678  No Limit  1         No Limit "
                "   abcdefgh   12345678 \xB3\r\n",
                ReadBytes(dir / "B.BBS")));
}

// --- the footer: the comment line ---

std::string FooterFor(const std::string& comment) {
  TempDir dir;
  ql::FileAccess files(HostFs(), {}, dir.path());
  ql::Replacement bulletin = files.OpenForReplacing("B.BBS");
  ql::WriteBulletinFooter(bulletin, comment, "Mar/1996");
  return ReadBytes(dir / "B.BBS");
}

// The comment line of a footer, or "" when the footer has none.
std::string CommentLine(const std::string& footer) {
  const std::size_t second = footer.find("\r\n") + 2;
  const std::string line = footer.substr(second, footer.find("\r\n", second) - second);
  return line.find("@X1E") == std::string::npos ? "" : line;
}

TEST(WriteBulletinFooter, CommentIsTrimmedCentredOrLeftOut) {
  const std::string x67(67, 'x');
  const struct {
    std::string comment;
    std::string field;  // the 67 columns of the comment field; empty: no comment line
  } cases[] = {
      {"", ""},
      {"     ", ""},
      {"a", std::string(33, ' ') + "a" + std::string(33, ' ')},
      {"  ab  cd  ", std::string(31, ' ') + "ab  cd" + std::string(30, ' ')},
      {"   abc ", std::string(32, ' ') + "abc" + std::string(32, ' ')},  // odd counts of blanks
      {std::string(10, 'x'), std::string(29, ' ') + std::string(10, 'x') + std::string(28, ' ')},
      {std::string(11, 'x'), std::string(28, ' ') + std::string(11, 'x') + std::string(28, ' ')},
      {x67, x67},
      {x67 + "y", x67},   // 68: no blanks, the last character cut
      {x67 + "yz", x67},  // 69: (68 - 69) / 2 is 0, two characters cut
  };
  for (const auto& c : cases) {
    const std::string footer = FooterFor(c.comment);
    EXPECT_TRUE(BoxLinesAre75Wide(footer)) << "comment of " << c.comment.size();
    const std::string expected =
        c.field.empty() ? "" : "@X00  @X1F\xB3@X1E  " + c.field + "@X1F  \xB3";
    EXPECT_EQ(CommentLine(footer), expected) << "comment of " << c.comment.size();
  }
}

TEST(CommentTooLong, SixtyNineCharactersOnceTrimmedAreTheMost) {
  EXPECT_EQ(ql::CommentTooLong(std::string(69, 'c')), "");
  EXPECT_EQ(ql::CommentTooLong(" " + std::string(69, 'c') + "   "), "");
  EXPECT_EQ(ql::CommentTooLong(std::string(70, 'c')),
            "a comment is at most 69 characters; it has 70");
}

TEST(WriteBulletinFooter, SeventyCharacterCommentIsErrorFiveBeforeAnyLine) {
  TempDir dir;
  ql::FileAccess files(HostFs(), {}, dir.path());
  {
    ql::Replacement bulletin = files.OpenForReplacing("B.BBS");
    const std::string comment = "  " + std::string(70, 'x') + "  ";
    EXPECT_EQ(ErrorOf([&] { ql::WriteBulletinFooter(bulletin, comment, "Mar/1996"); }), 5);
  }
  EXPECT_EQ(ReadBytes(dir / "B.BBS"), "");
}

TEST(WriteBulletinFooter, ValidityStampStandsAtColumns42To49) {
  const std::string footer = FooterFor("");
  const std::size_t at = footer.find("Valid as of: ");
  ASSERT_NE(at, std::string::npos);
  const std::size_t line_start = footer.rfind("\r\n", at) + 2;
  std::string visible = footer.substr(line_start, footer.find("\r\n", at) - line_start);
  for (const char* code : {"@X00", "@X1F", "@X17"}) {
    for (std::size_t p; (p = visible.find(code)) != std::string::npos;)
      visible.erase(p, 4);
  }
  EXPECT_EQ(visible.substr(41, 8), "Mar/1996");
  EXPECT_EQ(visible.size(), 75u);
}

TEST(MonthStamp, MonthAndYearOfToday) {
  const struct {
    const char* date;
    const char* stamp;
  } cases[] = {{"01-01-2000", "Jan/2000"},
               {"02-29-2000", "Feb/2000"},
               {"03-15-1996", "Mar/1996"},
               {"04-01-1996", "Apr/1996"},
               {"05-31-1996", "May/1996"},
               {"06-30-1996", "Jun/1996"},
               {"07-04-1996", "Jul/1996"},
               {"08-01-1996", "Aug/1996"},
               {"09-30-2026", "Sep/2026"},
               {"10-31-1999", "Oct/1999"},
               {"11-11-1999", "Nov/1999"},
               {"12-31-1999", "Dec/1999"},
               // A date cut short keeps what it has.
               {"03", "Mar/03"},
               {"031", "Mar/031"},
               // Month digits that are no month: the year alone.
               {"00-01-2000", "2000"},
               {"13-01-2000", "2000"},
               {"0:-01-2000", "2000"},
               {"1/-01-2000", "2000"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ql::MonthStamp(ql::FixedClock(c.date, "00:00:00")), c.stamp) << c.date;
  }
}

TEST(WriteBulletinHeader, BbsNameFillsOrIsCutTo52Columns) {
  for (const std::string& name : {std::string(), std::string(52, 'N'), std::string(60, 'N')}) {
    TempDir dir;
    ql::FileAccess files(HostFs(), {}, dir.path());
    ql::Replacement bulletin = ql::NewBulletin(files, "B.BBS");
    ql::WriteBulletinHeader(bulletin, name);
    bulletin.Commit();
    const std::string header = ReadBytes(dir / "B.BBS");
    const std::string field =
        name.substr(0, 52) + std::string(52 - std::min<std::size_t>(52, name.size()), ' ');
    EXPECT_NE(header.find("@X1E" + field + "@X1F\xB3@X00\r\n"), std::string::npos) << name.size();
    EXPECT_TRUE(BoxLinesAre75Wide(header));
  }
}

}  // namespace
}  // namespace qltest
