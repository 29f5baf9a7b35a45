// Window sizes in a pseudo-terminal: smaller than 80 x 25 gets a plain message, whole even on a
// narrow terminal, and a wait; back at full size the screen is drawn again and the dialog goes
// on; on a larger terminal the screen stands at the top-left and nothing else is drawn.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "board.h"
#include "pty_session.h"
#include "screen_match.h"
#include "terminal_checks.h"

namespace qltest {
namespace {

const std::string kFirstQuestion = "Insert Security Level 10 ? (Y/n)";

// What a terminal of `rows` x `cols` shows after everything the program sent from `from` on
// (a terminal of that size from the start, so a narrow one wraps or clips as real ones do).
VtScreen ShownSince(const PtySession& session, std::size_t from, int rows = 25, int cols = 80) {
  VtScreen screen(rows, cols);
  screen.Feed(std::string_view(session.output()).substr(from));
  return screen;
}

// The text of a screen with its rows run together, and whether anything but that text shows.
std::string Joined(const VtScreen& screen, int rows) {
  std::string text;
  for (int row = 1; row <= rows; ++row)
    text += screen.Row(row);
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  return text;
}

std::string Message(int cols, int rows) {
  return "This screen needs 80 x 25; the terminal has " + std::to_string(cols) + " x " +
         std::to_string(rows) + ". Please enlarge the window.";
}

struct Board80x25 {
  Board80x25() {
    WriteBytes(dir / "QUOTALIN.CFG", BoardConfiguration());
    WriteBytes(dir / "DLIMITS.DAT", kTypicalLimits);
  }
  TempDir dir;
  const ql::Screen first_question =
      QuotalineOnModel("", BoardConfiguration(), kTypicalLimits).answers.front();
  const MatchOptions options{ql::Charset::kUtf8, true};
};

// Waits until a terminal of `rows` x `cols` fed from `from` shows exactly `message` and nothing
// else; the check the caller then makes repeats it with a clear failure.
bool WaitForMessage(PtySession& session, std::size_t from, int rows, int cols,
                    const std::string& message) {
  return session.WaitFor([&](const VtScreen&) {
    return Joined(ShownSince(session, from, rows, cols), rows) == message;
  });
}

// The full screen drawn again from `from` on, with the cursor where the answer is typed.
::testing::AssertionResult RedrawnWhole(PtySession& session, std::size_t from,
                                        const Board80x25& board) {
  session.WaitFor([&](const VtScreen&) {
    const VtScreen redrawn = ShownSince(session, from);
    return Differences(redrawn, board.first_question, board.options).empty() &&
           redrawn.cursor_visible();
  });
  const VtScreen redrawn = ShownSince(session, from);
  if (::testing::AssertionResult same = ShowsModel(redrawn, board.first_question, board.options);
      !same) {
    return same;
  }
  return CursorAsModel(redrawn.cursor_row(), redrawn.cursor_col(), redrawn.cursor_visible(),
                       board.first_question, true);
}

TEST(Resize, SmallerGetsAPlainMessageAndFullSizeTheScreenAgain) {
  // Run as it is, and with its transcript going to a file: the screen is on the terminal both ways.
  for (const bool transcript_to_a_file : {false, true}) {
    SCOPED_TRACE(transcript_to_a_file ? "transcript to a file" : "on the terminal alone");
    Board80x25 board;
    PtySession::Options options{BinPath("quotaline"), {}, board.dir.path(), {}};
    if (transcript_to_a_file) {
      options.args = {"-c", "exec \"$0\" > run.log", options.program};
      options.program = "/bin/sh";
    }
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(kFirstQuestion)) << session.screen().Text();

    // 60 columns: the message wraps instead of losing its end at the right margin.
    std::size_t mark = session.output().size();
    session.Resize(20, 60);
    ASSERT_TRUE(WaitForMessage(session, 0, 20, 60, Message(60, 20)))
        << ShownSince(session, 0, 20, 60).Text();
    // Another size that is still too small: the message says so.
    mark = session.output().size();
    session.Resize(24, 79);
    EXPECT_TRUE(WaitForMessage(session, 0, 24, 79, Message(79, 24)))
        << ShownSince(session, 0, 24, 79).Text();
    EXPECT_GT(session.output().size(), mark);

    mark = session.output().size();
    session.Resize(25, 80);
    EXPECT_TRUE(RedrawnWhole(session, mark, board));

    // Keys typed go on with the same question.
    session.Type("/q\r");
    const int status = session.WaitExit();
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(
        LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));
  }
}

TEST(Resize, ATerminalTooSmallFromTheStartWaitsForRoom) {
  Board80x25 board;
  PtySession session({BinPath("quotaline"), {}, board.dir.path(), {}, 24, 80});
  EXPECT_TRUE(WaitForMessage(session, 0, 24, 80, Message(80, 24)))
      << ShownSince(session, 0, 24, 80).Text();
  const std::size_t mark = session.output().size();
  session.Resize(25, 80);
  EXPECT_TRUE(RedrawnWhole(session, mark, board));
}

TEST(Resize, TheWaitForRoomEndsAtOnceOnATerminationSignal) {
  Board80x25 board;
  PtySession session({BinPath("quotaline"), {}, board.dir.path(), {}});
  ASSERT_TRUE(session.WaitForText(kFirstQuestion)) << session.screen().Text();
  session.Resize(20, 60);
  ASSERT_TRUE(WaitForMessage(session, 0, 20, 60, Message(60, 20)));
  session.Signal(SIGTERM);
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));
  // The bulletin's header was written before the frame; it stays.
  EXPECT_TRUE(SameBytes(BulletinOnModel(""), ReadBytes(board.dir / "BULLETIN.BBS")));
}

TEST(Resize, CtrlZWhileWaitingForRoomStopsAndTheWaitGoesOnAfter) {
  Board80x25 board;
  PtySession session({BinPath("quotaline"), {}, board.dir.path(), {}, 20, 60});
  ASSERT_TRUE(WaitForMessage(session, 0, 20, 60, Message(60, 20)));
  session.Type("\x1a");
  ASSERT_TRUE(WaitStopped(session.pid())) << "Ctrl-Z was not taken while waiting for room";
  session.WaitFor([](const VtScreen& screen) { return screen.cursor_visible(); },
                  std::chrono::seconds(1));
  EXPECT_TRUE(LeftAsFound(FreshSettings(), session.Settings(), session.screen(), session.output()));

  std::size_t mark = session.output().size();
  kill(session.pid(), SIGCONT);
  EXPECT_TRUE(WaitForMessage(session, mark, 20, 60, Message(60, 20)))
      << ShownSince(session, mark, 20, 60).Text();
  mark = session.output().size();
  session.Resize(25, 80);
  EXPECT_TRUE(RedrawnWhole(session, mark, board));
}

// The terminal's own emulator of 120 x 40 from the first byte: the screen at the top-left,
// every cell beyond it blank in the terminal's default colours.
TEST(LargerTerminal, TheScreenStandsAtTheTopLeftAndNothingElseIsDrawn) {
  for (const char* program : {"quotaline", "quotaline-setup"}) {
    SCOPED_TRACE(program);
    Board80x25 board;
    PtySession session({BinPath(program), {}, board.dir.path(), {}, 40, 120});
    const bool quotaline = std::string(program) == "quotaline";
    const ql::Screen model = quotaline ? board.first_question : SetupOnModel("").answers.front();
    const MatchOptions options{ql::Charset::kUtf8, quotaline};
    session.WaitFor([&](const VtScreen&) {
      return Differences(ShownSince(session, 0, 40, 120), model, options).empty();
    });
    const VtScreen shown = ShownSince(session, 0, 40, 120);
    EXPECT_TRUE(ShowsModel(shown, model, options));
    const std::vector<std::string> outside = DrawnOutside(shown, 40, 120);
    EXPECT_TRUE(outside.empty()) << outside.size() << " cells drawn outside, first " << outside[0];
  }
}

}  // namespace
}  // namespace qltest
