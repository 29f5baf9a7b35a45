// The setup screen cell by cell against its layout table, whatever the screen showed before; and
// one question on it: where the prompt, the field and the answer stand, and where a long or a
// refused answer goes.
#include <gtest/gtest.h>

#include <functional>

#include "setup_bench.h"
#include "setup_screen.h"

namespace qltest {
namespace {

void ExpectSetupState(const ql::Screen& screen) {
  EXPECT_EQ(screen.RegionTop(), 3);
  EXPECT_EQ(screen.RegionBottom(), 25);
  EXPECT_EQ(screen.CursorRow(), 15);
  EXPECT_EQ(screen.CursorCol(), 1);
  EXPECT_FALSE(screen.WrapPending());
  EXPECT_FALSE(screen.CursorVisible());
  EXPECT_EQ(screen.Foreground(), 1);
  EXPECT_EQ(screen.Background(), 1);
  EXPECT_EQ(screen.BorderColour(), 0);
}

// Text in every cell in changing colours, a small region, a bright colour, the cursor waiting
// past column 80, and cursor and border changed.
void Scribble(ql::Screen& screen) {
  screen.SetRegion(1, 25);
  for (int row = 1; row <= 25; ++row) {
    screen.Locate(row, 1);
    screen.SetColour(row % 16, row % 8);
    for (int col = 1; col <= 80; ++col)
      screen.Put(static_cast<std::uint8_t>('A' + (row + col) % 26));
  }
  screen.SetRegion(5, 10);
  screen.Locate(7, 71);
  screen.SetColour(30, 4);
  screen.Write("past the end");
  screen.SetCursorVisible(true);
  screen.SetCursorShape(0, 7);
  screen.SetBorderColour(9);
}

struct Before {
  const char* name;
  std::function<void(SetupBench&)> prepare;
};

void PrintTo(const Before& before, std::ostream* out) {
  *out << before.name;
}

class SetupScreenTest : public ::testing::TestWithParam<Before> {};

TEST_P(SetupScreenTest, DrawsTheSamePictureAndState) {
  SetupBench bench("Smith, Joe\r" + std::string(70, 'x') + "\r");
  GetParam().prepare(bench);
  ql::DrawSetupScreen(bench.screen);
  EXPECT_TRUE(SamePicture(SetupPicture(), bench.screen));
  ExpectSetupState(bench.screen);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, SetupScreenTest,
    ::testing::Values(
        Before{"Fresh", [](SetupBench&) {}},
        Before{"Scribbled", [](SetupBench& bench) { Scribble(bench.screen); }},
        Before{"DrawnTwice", [](SetupBench& bench) { ql::DrawSetupScreen(bench.screen); }},
        // A question, a refused answer with its message, and a long answer over the box.
        Before{"AfterAQuestion",
               [](SetupBench& bench) {
                 ql::DrawSetupScreen(bench.screen);
                 ql::AskSetupQuestion(bench.platform.console, ql::kBbsNameQuestion);
               }},
        // The closing screen's region 1-19 and the grey-on-black rows below it.
        Before{"AfterTheClosingScreen",
               [](SetupBench& bench) {
                 bench.screen.ClearAll();
                 bench.screen.SetColour(8, 0);
                 bench.screen.Locate(22, 2);
                 bench.screen.WriteLine(ql::kVersionLine);
                 bench.screen.SetRegion(1, 19);
               }}),
    [](const auto& test) { return std::string(test.param.name); });

class SetupQuestionTest : public ::testing::TestWithParam<ql::SetupQuestion> {};

TEST_P(SetupQuestionTest, StandsInTheBoxAndReadsInTheField) {
  SetupBench bench("\r");
  ql::DrawSetupScreen(bench.screen);
  EXPECT_EQ(ql::AskSetupQuestion(bench.platform.console, GetParam()), "");
  EXPECT_TRUE(SamePicture(QuestionPicture(GetParam()), bench.screen));
  // The answer was read at the field's start with the cursor shown as a line.
  ASSERT_EQ(bench.display.answers.size(), 1u);
  const ql::Screen& asked = bench.display.answers[0];
  EXPECT_EQ(asked.CursorRow(), 12);
  EXPECT_EQ(asked.CursorCol(), 22);
  EXPECT_TRUE(asked.CursorVisible());
  EXPECT_EQ(asked.CursorStartLine(), 31);
  EXPECT_EQ(asked.CursorEndLine(), 31);
  EXPECT_EQ(asked.Foreground(), 1);
  EXPECT_EQ(asked.Background(), 7);
  // Enter moved the cursor to the row below.
  EXPECT_EQ(bench.screen.CursorRow(), 13);
  EXPECT_EQ(bench.screen.CursorCol(), 1);
}

std::string QuestionName(const ::testing::TestParamInfo<ql::SetupQuestion>& info) {
  static constexpr const char* kNames[] = {"LimitsPath", "BbsName", "SysopName", "BulletinPath"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(FourQuestions, SetupQuestionTest,
                         ::testing::Values(ql::kLimitsPathQuestion, ql::kBbsNameQuestion,
                                           ql::kSysopNameQuestion, ql::kBulletinPathQuestion),
                         QuestionName);

TEST(SetupQuestion, LongAnswerRunsOnAtColumnOneOfTheNextRow) {
  std::string typed;
  for (int i = 0; i < 62; ++i)
    typed += static_cast<char>('a' + i % 26);
  SetupBench bench(typed + "\r");
  ql::DrawSetupScreen(bench.screen);
  EXPECT_EQ(ql::AskSetupQuestion(bench.platform.console, ql::kLimitsPathQuestion), typed);

  Picture expected = QuestionPicture(ql::kLimitsPathQuestion);
  expected.Text(12, 22, typed.substr(0, 59), 1, 7);
  expected.Text(13, 1, typed.substr(59), 1, 7);  // over the background and the box side
  EXPECT_TRUE(SamePicture(expected, bench.screen));
  EXPECT_EQ(bench.screen.CursorRow(), 14);
  EXPECT_EQ(bench.screen.CursorCol(), 1);
}

TEST(SetupQuestion, RefusedAnswerIsReadAgainBelowTheMessage) {
  SetupBench bench("Smith, Joe\r\"Smith, Joe\"\r");
  ql::DrawSetupScreen(bench.screen);
  EXPECT_EQ(ql::AskSetupQuestion(bench.platform.console, ql::kSysopNameQuestion), "Smith, Joe");

  // Nothing is drawn again: the first try stays in the field, the message stands at the start of
  // row 14, and the second try was typed from row 15, column 1, all in blue on grey.
  Picture expected = QuestionPicture(ql::kSysopNameQuestion);
  expected.Text(12, 22, "Smith, Joe", 1, 7);
  expected.Text(14, 1, "Redo from start", 1, 7);
  expected.Text(15, 1, "\"Smith, Joe\"", 1, 7);
  EXPECT_TRUE(SamePicture(expected, bench.screen));
  ASSERT_EQ(bench.display.answers.size(), 2u);
  EXPECT_EQ(bench.display.answers[1].CursorRow(), 15);
  EXPECT_EQ(bench.display.answers[1].CursorCol(), 1);
  EXPECT_EQ(bench.screen.CursorRow(), 16);
}

TEST(SetupBbsSuffix, ReplacesTheLastThreeCharactersUnlessTheyAreBbs) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"C:\\TRIBBS\\DISPLAY\\BULLET1.ANS", "C:\\TRIBBS\\DISPLAY\\BULLET1.BBS"},
      {"C:\\TRIBBS\\BULLETIN", "C:\\TRIBBS\\BULLEBBS"},  // no dot is looked for
      {"ABC", "BBS"},
      {"BBS", "BBS"},
      {"A.bbs", "A.BBS"},  // the comparison is exact
      {"A.CBS", "A.BBS"},  // and takes all three
      {"BULLETIN.BBS", "BULLETIN.BBS"},
      {"AB", std::nullopt},  // too short to take three characters from
      {"A", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [path, suffixed] : cases)
    EXPECT_EQ(ql::WithBbsSuffix(path), suffixed) << path;
}

}  // namespace
}  // namespace qltest
