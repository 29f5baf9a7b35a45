// The display-file preview on the model: colours, control words and glyphs of a real bulletin.
#include <gtest/gtest.h>

#include "preview.h"
#include "preview_support.h"
#include "test_support.h"

namespace qltest {
namespace {

struct Preview {
  explicit Preview(std::string keys = {}) : keyboard(std::move(keys)) {}
  void Show(std::string_view bytes, ql::PreviewOptions options = {}) {
    ql::ShowDisplayFile(console, bytes, options);
  }
  ql::Screen screen;
  SnapshotDisplay display;
  ScriptedKeyboard keyboard;
  ql::Console console{screen, display, keyboard};
};

TEST(Preview, TheTypicalBulletinAsACallerSeesItAtThePause) {
  const std::string bulletin = TypicalBulletin();
  ASSERT_FALSE(bulletin.empty());
  Preview preview(" ");
  preview.Show(bulletin, {"25", true});
  ASSERT_EQ(preview.display.still.size(), 2u) << "shown at the pause and at the end";
  const ql::Screen& at_pause = preview.display.still[0];
  // Line 2: the level in yellow (@X0E) after the red label (@X0C), on black.
  EXPECT_EQ(Cells(at_pause, 2, 26, 51), "Your Security Level is: 25");
  EXPECT_EQ(at_pause.At(2, 26).fg, 12);
  EXPECT_EQ(at_pause.At(2, 50).fg, 14);
  // The box: white borders on blue (@X1F), the board's name in yellow on blue (@X1E).
  EXPECT_EQ(at_pause.At(3, 3), (ql::Cell{0xDA, 15, 1}));
  EXPECT_EQ(Cells(at_pause, 4, 4, 20), " Daily Limits for");
  EXPECT_EQ(at_pause.At(4, 23), (ql::Cell{'V', 14, 1}));
  EXPECT_EQ(at_pause.At(4, 75), (ql::Cell{0xB3, 15, 1}));
  // A row: the cost in light red on blue (@X1C), the level in white.
  EXPECT_EQ(Cells(at_pause, 9, 5, 10), "    10");
  EXPECT_EQ(at_pause.At(9, 10).fg, 12);
  EXPECT_EQ(at_pause.At(9, 13), (ql::Cell{'1', 15, 1}));
  // Outside the box, @X00 leaves black on black.
  EXPECT_EQ(at_pause.At(9, 1).bg, 0);
  // Control words show nothing: row 1 holds only the blanks between them.
  EXPECT_EQ(Cells(at_pause, 1, 1, 80), std::string(80, ' '));
  EXPECT_EQ(preview.keyboard.Remaining(), 0u) << "the pause took its key";
  // The clear after the pause has nothing after it, so it is left out: the bulletin stays.
  EXPECT_EQ(Cells(preview.display.still.back(), 9, 5, 10), "    10");
}

TEST(Preview, CodesAndBytes) {
  Preview preview;
  // A bad colour code stays text; a background of 8 or more blinks; any byte is a glyph.
  preview.Show("@XZZ@X9A\x1a\x07\r\nnext", {"10", false});
  const ql::Screen& screen = preview.screen;
  EXPECT_EQ(Cells(screen, 1, 1, 4), "@XZZ");
  EXPECT_EQ(screen.At(1, 5), (ql::Cell{0x1A, 10 + 16, 1}));
  EXPECT_EQ(screen.At(1, 6).ch, 0x07);
  EXPECT_EQ(Cells(screen, 2, 1, 4), "next");
}

TEST(Preview, PauseWaitsOnlyWhenAsked) {
  Preview preview("k");
  preview.Show("a@PAUSE@b", {"10", false});
  EXPECT_EQ(preview.keyboard.Remaining(), 1u);
  EXPECT_EQ(Cells(preview.screen, 1, 1, 2), "ab");
}

TEST(Preview, LongFileScrollsTheWholeScreen) {
  Preview preview;
  std::string bytes;
  for (int line = 1; line <= 30; ++line)
    bytes += "line " + std::to_string(line) + "\r\n";
  preview.Show(bytes, {"10", false});
  EXPECT_EQ(Cells(preview.screen, 24, 1, 7), "line 30");
  EXPECT_EQ(Cells(preview.screen, 1, 1, 6), "line 7");
}

TEST(Preview, LineEndsScrollAwayWhatTheScreenHeldBefore) {
  Preview preview;
  for (int row = 1; row <= ql::Screen::kRows; ++row) {
    preview.screen.Locate(row, 1);
    preview.screen.Write("old");
  }
  // Down to row 25, then a whole screen of scrolls.
  preview.Show(std::string(24 + ql::Screen::kRows, '\n'), {"10", false});
  for (int row = 1; row <= ql::Screen::kRows; ++row)
    EXPECT_EQ(Cells(preview.screen, row, 1, 3), "   ") << "row " << row;
}

}  // namespace
}  // namespace qltest
