// The real programs in a real terminal emulator (tmux): each screen, as tmux holds it, is the
// screen of the same moment on the model, cell by cell, colours, blinking and cursor included;
// on a larger window the 80 x 25 screen stands at the top-left and nothing else is drawn.
#include <gtest/gtest.h>

#include "board.h"
#include "screen_match.h"
#include "tmux_session.h"

namespace qltest {
namespace {

using std::chrono_literals::operator""s;

enum class Program { kQuotaline, kSetup };
enum class Moment { kAnswer, kErrorScreen };

struct ScreenCase {
  std::string name;
  Program program;
  int rows;
  int cols;
  // Each question waited for, and the keys then typed; the screen compared comes after the last.
  std::vector<std::pair<std::string, std::string>> dialog;
  Moment moment = Moment::kAnswer;
};

const std::vector<std::pair<std::string, std::string>> kToTheComment = {
    {"Insert Security Level 10 ? (Y/n)", "\r"},  {"Cost For Security Level 10:", "10\r"},
    {"Insert Security Level 20 ? (Y/n)", "n\r"}, {"Insert Security Level 30 ? (Y/n)", "\r"},
    {"Cost For Security Level 30:", "0\r"},
};

const ScreenCase kScreenCases[] = {
    {"QuotalineFirstLevelQuestion", Program::kQuotaline, 25, 80, {}},
    {"QuotalineCommentQuestion", Program::kQuotaline, 25, 80, kToTheComment},
    // A fee of seven characters is error 5: the error screen, blinking light red.
    {"QuotalineErrorScreen",
     Program::kQuotaline,
     25,
     80,
     {{"Insert Security Level 10 ? (Y/n)", "\r"}, {"Cost For Security Level 10:", "1234567\r"}},
     Moment::kErrorScreen},
    {"SetupFirstQuestion", Program::kSetup, 25, 80, {}},
    // The second question is drawn over the first, whose typed answer must be gone.
    {"SetupSecondQuestion",
     Program::kSetup,
     25,
     80,
     {{" FULL PATH TO DLIMITS.DAT: ", "c:\\tribbs\\dlimits.dat\r"}}},
    {"QuotalineInALargerWindow", Program::kQuotaline, 40, 120, {}},
    {"SetupInALargerWindow", Program::kSetup, 40, 120, {}},
};

void PrintTo(const ScreenCase& test, std::ostream* out) {
  *out << test.name;
}

class TmuxScreenTest : public ::testing::TestWithParam<ScreenCase> {
 protected:
  void SetUp() override {
    if (!FindTmux()) GTEST_SKIP() << "tmux is not installed; tools/deps.sh tmux installs it";
  }
};

std::string ProgramName(Program program) {
  return program == Program::kQuotaline ? "quotaline" : "quotaline-setup";
}

TEST_P(TmuxScreenTest, ShowsTheModelsScreen) {
  const ScreenCase& test = GetParam();
  TempDir board;
  if (test.program == Program::kQuotaline) {
    WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
    WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  }
  TmuxSession session({BinPath(ProgramName(test.program)), board.path(), {}, test.rows, test.cols});
  std::string keys;
  for (const auto& [question, answer] : test.dialog) {
    ASSERT_TRUE(session.WaitForText(question)) << "waiting for \"" << question << "\"\n"
                                               << session.Screen().screen.Text();
    session.Type(answer);
    keys += answer;
  }

  const ModelMoments moments = test.program == Program::kQuotaline
                                   ? QuotalineOnModel(keys, BoardConfiguration(), kTypicalLimits)
                                   : SetupOnModel(keys);
  const ql::Screen* model = nullptr;
  bool reading = true;
  if (test.moment == Moment::kErrorScreen) {
    // The error screen stands for a 3-second pause: the program is held still while it is read.
    ASSERT_TRUE(session.WaitForText("Error #")) << session.Screen().screen.Text();
    session.HoldProgram();
    model = StillWith(moments, 10, "Error #");
    reading = false;
  } else {
    ASSERT_FALSE(moments.answers.empty());
    model = &moments.answers.back();
  }
  ASSERT_NE(model, nullptr);

  TmuxScreen shown;
  TmuxSession::Cursor cursor;
  MatchOptions options{ql::Charset::kUtf8, test.program == Program::kQuotaline, &shown.reported};
  session.WaitFor([&](const TmuxScreen& now, const TmuxSession::Cursor& now_cursor) {
    shown = now;
    cursor = now_cursor;
    return Differences(shown.screen, *model, options).empty() &&
           CursorAsModel(cursor.row, cursor.col, cursor.visible, *model, reading) &&
           DrawnOutside(shown.screen, test.rows, test.cols).empty();
  });
  EXPECT_TRUE(ShowsModel(shown.screen, *model, options));
  EXPECT_TRUE(CursorAsModel(cursor.row, cursor.col, cursor.visible, *model, reading));
  const std::vector<std::string> outside = DrawnOutside(shown.screen, test.rows, test.cols);
  EXPECT_TRUE(outside.empty()) << outside.size() << " cells drawn outside, first " << outside[0];
}

std::string CaseName(const ::testing::TestParamInfo<ScreenCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Screens, TmuxScreenTest, ::testing::ValuesIn(kScreenCases), CaseName);

// The window made too small and then large again: a plain message that a sysop can read whole,
// then the full screen once more, and the dialog goes on.
TEST(TmuxResize, ASmallWindowGetsAPlainMessageAndTheScreenComesBack) {
  if (!FindTmux()) GTEST_SKIP() << "tmux is not installed; tools/deps.sh tmux installs it";
  TempDir board;
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  TmuxSession session({BinPath("quotaline"), board.path(), {}, 25, 80});
  ASSERT_TRUE(session.WaitForText("Insert Security Level 10 ? (Y/n)"))
      << session.Screen().screen.Text();

  session.Resize(20, 60);
  const std::string message = "This screen needs 80 x 25; the terminal has 60 x 20.";
  std::string text;
  const bool told = session.WaitFor([&](const TmuxScreen& shown, const TmuxSession::Cursor&) {
    text.clear();
    for (int row = 1; row <= 20; ++row)
      text += shown.screen.Row(row);
    return text.find(message) != std::string::npos && text.find("enlarge") != std::string::npos;
  });
  EXPECT_TRUE(told) << session.Screen().screen.Text();
  // Nothing of the frame is left: the message's words and blanks only.
  EXPECT_EQ(text.find("\u2588"), std::string::npos) << session.Screen().screen.Text();

  session.Resize(25, 80);
  const ModelMoments moments = QuotalineOnModel("", BoardConfiguration(), kTypicalLimits);
  TmuxScreen shown;
  const MatchOptions options{ql::Charset::kUtf8, true, &shown.reported};
  session.WaitFor([&](const TmuxScreen& now, const TmuxSession::Cursor&) {
    shown = now;
    return Differences(shown.screen, moments.answers.back(), options).empty();
  });
  EXPECT_TRUE(ShowsModel(shown.screen, moments.answers.back(), options));
  session.Type("/q\r");
  EXPECT_TRUE(session.WaitForText("Quotaline v2.02"));
}

}  // namespace
}  // namespace qltest
