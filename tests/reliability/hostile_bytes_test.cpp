// Files from old hosts hold control bytes: escape sequences (CSI, OSC), BEL, BS, CR, LF, NUL and
// DEL in the BBS name, the sysop name and the level items. None of them may reach the terminal
// as a control; the bulletin keeps them as the reading rules deliver them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <string>

#include "board.h"
#include "oracles.h"
#include "pty_session.h"
#include "quotaline.h"
#include "render.h"

namespace qltest {
namespace {

using namespace std::string_literals;

// The BBS name: a clear-screen, a window-title OSC ended by BEL, BS, DEL, NUL (dropped on reading),
// an 8-bit CSI and a LF alone (which stays in the line).
const std::string kBbsName =
    "\x1b[2J\x1b]0;owned\x07"
    "Evil\x08\x7f\x00 BBS\x9b"
    "31m\n!"s;
const std::string kBbsNameRead =
    "\x1b[2J\x1b]0;owned\x07"
    "Evil\x08\x7f BBS\x9b"
    "31m\n!"s;
const std::string kSysopName = "Jo\x1b[5me\x07";
// Two records: the first level text is shown in the questions, the second holds a CR and a cursor
// move inside quotes.
const std::string kLimits =
    "\x1b[1mA\x07,\x08\x7f,\x00N\x00,\x9b"
    "2J,\"\x1b]0;t\x07\",\"a\r\nb\"\r\n"
    "\"\r\x1b[H\",1,2,3,4,5\r\n"s;
// Accept both levels (fee 1, then none), no comment, no menus.
const std::string kKeys = "\r1\r\r\r\rn\r";

std::string Configuration() {
  return CrLfLines({"DLIMITS.DAT", kBbsName, kSysopName, "BULLETIN.BBS"});
}

std::string Padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text.substr(0, width)
                              : text + std::string(width - text.size(), ' ');
}

void ExpectBulletinKeepsTheBytes(const std::string& bulletin) {
  EXPECT_EQ(qlcheck::BulletinProblem(bulletin), "");
  EXPECT_EQ(qlcheck::BulletinRows(bulletin), 2);
  EXPECT_NE(bulletin.find("@X1E" + Padded(kBbsNameRead, 52) + "@X1F"), std::string::npos)
      << "the name";
  // The template's blank, then the cost text right-aligned in six columns.
  const std::string first_row = "@X1C      1@X1F  " + Padded("\x1b[1mA\x07", 8) + "  " +
                                Padded("\x08\x7f", 8) + "  " + Padded("N", 8) + "  " +
                                Padded(
                                    "\x9b"
                                    "2J",
                                    9) +
                                "   " + Padded("\x1b]0;t\x07", 8) + "   " + Padded("a\r\nb", 8) +
                                " \xB3\r\n";
  EXPECT_NE(bulletin.find(first_row), std::string::npos) << "the first row";
  EXPECT_NE(bulletin.find("@X1C  Free!@X1F  " + Padded("\r\x1b[H", 8) + "  1 "), std::string::npos)
      << "the second row";
}

TEST(HostileBytes, TheRealTerminalGetsNoControlByteFromTheFiles) {
  TempDir board;
  WriteBytes(board / "QUOTALIN.CFG", Configuration());
  WriteBytes(board / "DLIMITS.DAT", kLimits);
  PtySession session({BinPath("quotaline"), {}, board.path(), {}});
  const std::pair<const char*, const char*> dialog[] = {
      {"Insert Security Level", "\r"}, {"Cost For Security Level", "1\r"},
      {"Insert Security Level", "\r"}, {"Cost For Security Level", "\r"},
      {"Comment To Appear", "\r"},     {"Update BULLETIN.MNU", "n\r"},
  };
  for (const auto& [question, answer] : dialog) {
    ASSERT_TRUE(session.WaitForText(question)) << question << "\n" << session.screen().Text();
    session.Type(answer);
  }
  const int status = session.WaitExit();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(qlcheck::TerminalStreamProblem(session.output(), ql::Charset::kUtf8), "");
  // The names stand on the frame as glyphs: ESC is the arrow, BEL the bullet.
  ExpectBulletinKeepsTheBytes(ReadBytes(board / "BULLETIN.BBS"));
}

TEST(HostileBytes, NeitherRendererPassesAControlByteOn) {
  // The same session on the model, each frame rendered as UTF-8 and as raw CP437, and a failure
  // too: the level question of a level text too long for its row (error 5) and its error screen.
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "a run that fails" : "a whole run");
    const std::string limits =
        fails ? "\"\x1b[" + std::string(50, '\x07') + "\",1,2,3,4,5\r\n" : kLimits;
    Board board(kKeys, limits, Configuration());
    RenderingDisplay display;
    ql::Platform platform{{board.model.screen, display, board.model.keyboard},
                          board.model.files,
                          board.model.clock,
                          board.model.commands};
    ql::RunQuotaline(platform);
    EXPECT_GE(display.frames, 2) << "at least the error screen and the exit screen";
    EXPECT_EQ(board.LoggedCode(), fails ? 5 : -1);
    EXPECT_EQ(qlcheck::TerminalStreamProblem(display.utf8, ql::Charset::kUtf8), "");
    EXPECT_EQ(qlcheck::TerminalStreamProblem(display.cp437, ql::Charset::kCp437), "");
    if (!fails) ExpectBulletinKeepsTheBytes(board.Bulletin());
  }
}

// The oracle itself: it finds what it is there to find.
TEST(HostileBytes, TheStreamCheckSeesEveryKindOfControl) {
  EXPECT_EQ(
      qlcheck::TerminalStreamProblem("\x1b[0;37;40m\x1b[2;5HA\x1b[?25l\x07", ql::Charset::kUtf8),
      "");
  for (const std::string& bad : {"\x1b]0;x\x07"s, "\x1b[2q"s, "a\rb"s, "\n"s, "\x08"s, "\x7f"s,
                                 "\x00"s, "\xc2\x9b"s, "\x9b"s}) {
    EXPECT_NE(qlcheck::TerminalStreamProblem(bad, ql::Charset::kUtf8), "")
        << testing::PrintToString(bad);
  }
  EXPECT_EQ(qlcheck::TerminalStreamProblem("\x01\x9a\xdb", ql::Charset::kCp437), "");
  EXPECT_NE(qlcheck::TerminalStreamProblem("\x0d", ql::Charset::kCp437), "");
  EXPECT_NE(qlcheck::TerminalStreamProblem("\x9b", ql::Charset::kCp437), "") << "CSI to 8-bit ones";
}

}  // namespace
}  // namespace qltest
