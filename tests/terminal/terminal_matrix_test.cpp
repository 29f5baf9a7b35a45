// The typical run and a whole setup run on real terminals that no one here wrote: tmux, with
// TERM set inside to what users set, and libvterm fed the bytes of a pseudo-terminal. Every
// screen a person sees, as the terminal holds it, is the model's screen of that moment, cell by
// cell: the glyphs, the colours, blinking, and the cursor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "board.h"
#include "pty_session.h"
#include "screen_match.h"
#include "tmux_session.h"

namespace qltest {
namespace {

using Dialog = std::vector<std::pair<std::string, std::string>>;

// The typical session, menus included: each question waited for, then its answer typed.
const Dialog& QuotalineDialog() {
  static const Dialog dialog = [] {
    Dialog typed;
    for (const DialogStep& step : TypicalDialog())
      typed.emplace_back(step.question, step.answer + "\r");
    return typed;
  }();
  return dialog;
}

// A whole setup run; the blank ends the closing pause.
const Dialog kSetupDialog = {
    {" FULL PATH TO DLIMITS.DAT: ", "c:\\tribbs\\mwork\\dlimits.dat\r"},
    {" Name Of YOUR BBS: ", "Velmora BBS\r"},
    {" SysOp's FULL Name: ", "Joe Sysop\r"},
    {" FULL PATH To Bulletin: ", "c:\\tribbs\\display\\bullet1.bbs\r "},
};

enum class Program { kQuotaline, kSetup };

struct Terminal {
  std::string term;
};

const Terminal kTerminals[] = {
    {"xterm-256color"},
    {"tmux-256color"},
    {"screen-256color"},
    {"vt100"},
};

// The screens of the run on the model: as each answer begins, and the last one.
struct Moments {
  std::vector<ql::Screen> answers;
  ql::Screen last;
};

Moments OnModel(Program program, const Dialog& dialog) {
  std::string keys;
  for (const auto& step : dialog)
    keys += step.second;
  const ModelMoments moments = program == Program::kQuotaline
                                   ? QuotalineOnModel(keys, BoardConfiguration(), kTypicalLimits)
                                   : SetupOnModel(keys);
  return {moments.answers, moments.still.back()};
}

void MakeBoard(const TempDir& board, Program program) {
  if (program == Program::kSetup) return;
  WriteBytes(board / "QUOTALIN.CFG", BoardConfiguration());
  WriteBytes(board / "DLIMITS.DAT", kTypicalLimits);
  MakeDir(board / "NODE1");
}

std::string ProgramPath(Program program) {
  return BinPath(program == Program::kQuotaline ? "quotaline" : "quotaline-setup");
}

const Dialog& DialogOf(Program program) {
  return program == Program::kQuotaline ? QuotalineDialog() : kSetupDialog;
}

enum class Moment { kAnswer, kEnd };

// The cursor as the model wants it, where the terminal can show it so: at an answer, shown where
// it is read; at the end, once the terminal is the shell's again, where the model's stood.
::testing::AssertionResult CursorFits(int row, int col, bool visible, const ql::Screen& model,
                                      Moment moment) {
  if (moment == Moment::kAnswer) return CursorAsModel(row, col, visible, model, true);
  if (row == model.CursorRow() && col == model.CursorCol()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "the cursor was left at row " << row << " col " << col << ", the model's is at row "
         << model.CursorRow() << " col " << model.CursorCol();
}

// A script that runs the program, then stays, so that tmux shows the last screen as the program
// left it (a pane whose program ended gets a line of tmux's own).
std::string StayingAfter(const TempDir& board, Program program) {
  const std::string script = board / "run-and-stay";
  WriteBytes(script, "#!/bin/sh\n'" + ProgramPath(program) + "'\nexec sleep 600\n");
  chmod(script.c_str(), 0755);
  return script;
}

class TerminalMatrixTest : public ::testing::TestWithParam<std::tuple<Terminal, Program>> {};

TEST_P(TerminalMatrixTest, EveryScreenInTmuxIsTheModels) {
  const auto& [terminal, program] = GetParam();
  if (!FindTmux()) GTEST_SKIP() << "tmux is not installed; tools/deps.sh tmux installs it";
  const Moments model = OnModel(program, DialogOf(program));
  ASSERT_EQ(model.answers.size(), DialogOf(program).size());
  TempDir board;
  MakeBoard(board, program);
  TmuxSession session({StayingAfter(board, program),
                       board.path(),
                       {"TERM=" + terminal.term, "QUOTALINE_DRIVE_C=" + board.path()}});
  const MatchOptions base{ql::Charset::kUtf8, program == Program::kQuotaline};
  auto expect_shown = [&](const ql::Screen& want, Moment when, const std::string& moment) {
    TmuxScreen shown;
    TmuxSession::Cursor cursor;
    MatchOptions options = base;
    options.reported = &shown.reported;
    session.WaitFor([&](const TmuxScreen& now, const TmuxSession::Cursor& now_cursor) {
      shown = now;
      cursor = now_cursor;
      return Differences(shown.screen, want, options).empty() &&
             CursorFits(cursor.row, cursor.col, cursor.visible, want, when);
    });
    EXPECT_TRUE(ShowsModel(shown.screen, want, options)) << moment;
    EXPECT_TRUE(CursorFits(cursor.row, cursor.col, cursor.visible, want, when)) << moment;
  };
  for (std::size_t i = 0; i < model.answers.size(); ++i) {
    const auto& [question, answer] = DialogOf(program)[i];
    expect_shown(model.answers[i], Moment::kAnswer, "at \"" + question + "\"");
    if (::testing::Test::HasFailure()) return;
    session.Type(answer);
  }
  expect_shown(model.last, Moment::kEnd, "at the end");
}

TEST_P(TerminalMatrixTest, EveryScreenInLibvtermIsTheModels) {
  const auto& [terminal, program] = GetParam();
  const Moments model = OnModel(program, DialogOf(program));
  // xterm is the terminal that repeats any glyph, when it says who it is.
  for (const std::string_view version : {std::string_view(), kXtermVersion}) {
    if (!version.empty() && terminal.term != "xterm-256color") continue;
    SCOPED_TRACE(version.empty() ? "a terminal that does not say who it is" : "xterm");
    TempDir board;
    MakeBoard(board, program);
    PtySession session({ProgramPath(program),
                        {},
                        board.path(),
                        {"TERM=" + terminal.term, "QUOTALINE_DRIVE_C=" + board.path()}},
                       std::string(version));
    const MatchOptions options{ql::Charset::kUtf8, program == Program::kQuotaline};
    auto expect_shown = [&](const ql::Screen& want, Moment when, const std::string& moment) {
      session.WaitFor([&](const VtScreen& shown) {
        return Differences(shown, want, options).empty() &&
               CursorFits(shown.cursor_row(), shown.cursor_col(), shown.cursor_visible(), want,
                          when);
      });
      const VtScreen& shown = session.screen();
      EXPECT_TRUE(ShowsModel(shown, want, options)) << moment;
      EXPECT_TRUE(
          CursorFits(shown.cursor_row(), shown.cursor_col(), shown.cursor_visible(), want, when))
          << moment;
    };
    for (std::size_t i = 0; i < model.answers.size(); ++i) {
      const auto& [question, answer] = DialogOf(program)[i];
      expect_shown(model.answers[i], Moment::kAnswer, "at \"" + question + "\"");
      if (::testing::Test::HasFailure()) return;
      session.Type(answer);
    }
    expect_shown(model.last, Moment::kEnd, "at the end");
    const int status = session.WaitExit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
}

std::string CaseName(const ::testing::TestParamInfo<std::tuple<Terminal, Program>>& info) {
  std::string name = std::get<0>(info.param).term;
  for (char& c : name) {
    if (c == '-') c = '_';
  }
  return name + (std::get<1>(info.param) == Program::kQuotaline ? "_quotaline" : "_setup");
}

INSTANTIATE_TEST_SUITE_P(Matrix, TerminalMatrixTest,
                         ::testing::Combine(::testing::ValuesIn(kTerminals),
                                            ::testing::Values(Program::kQuotaline,
                                                              Program::kSetup)),
                         CaseName);

}  // namespace
}  // namespace qltest
