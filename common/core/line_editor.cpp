/*
 * Builds an answer line key by key, showing the screen before each wait for a key. The echo of
 * each character is noted with its row, its column and the scroll count, which lets Backspace find
 * its cell later.
 */
#include "line_editor.h"

#include <array>

namespace ql {

// --- answer lines and pauses --------------------------------------------------------------

std::string ReadLine(Console& console) {
  Screen& screen = console.screen;
  // Where each typed character stands, so Backspace can wipe it even after the region scrolled.
  struct Echo {
    int row;
    int col;
    unsigned long scrolls;
  };
  std::string line;
  // One for each character of the line, in a block of its own: a line is at most 255 keys.
  std::array<Echo, kMaxAnswerLength> echoes;
  for (;;) {
    console.display.Show(screen, true);
    const std::optional<Key> key = console.keyboard.NextKey();
    if (!key) throw InputEnded();
    switch (key->kind) {
      case Key::Kind::kEnter:
        console.display.Answered(line);
        screen.NewLine();
        console.display.Show(screen, false);
        return line;
      case Key::Kind::kChar:
        if (line.size() >= kMaxAnswerLength) {
          screen.Bell();
          break;
        }
        screen.Put(key->ch);
        // Taken after Put: the cursor then stands one column past the character, except at the
        // right edge, where a pending wrap means the character is in column kCols itself.
        echoes[line.size()] =
            Echo{screen.CursorRow(), screen.WrapPending() ? Screen::kCols : screen.CursorCol() - 1,
                 screen.Scrolls()};
        line += static_cast<char>(key->ch);
        break;
      case Key::Kind::kBackspace: {
        if (line.empty()) break;
        line.pop_back();
        const Echo echo = echoes[line.size()];
        int row = echo.row;
        if (row >= screen.RegionTop() && row <= screen.RegionBottom()) {
          // A character echoed on row 20 at scroll count 3 stands on row 18 once the count is 5.
          row -= static_cast<int>(screen.Scrolls() - echo.scrolls);
        }
        // A character scrolled out of the region still leaves the line, but no cell is wiped; the
        // bottom row counts even outside the region.
        const bool on_screen =
            (row >= screen.RegionTop() && row <= screen.RegionBottom()) || row == Screen::kRows;
        if (on_screen) {
          screen.Locate(row, echo.col);
          screen.Put(' ');
          screen.Locate(row, echo.col);
        }
        break;
      }
      case Key::Kind::kNone:
      case Key::Kind::kOther:
      case Key::Kind::kReply:
        break;
    }
  }
}

void PauseForKey(Console& console, int seconds) {
  console.display.Show(console.screen, false);
  console.keyboard.WaitForKey(seconds * 1000);
}

void WaitForAnyKey(Console& console) {
  console.display.Show(console.screen, false);
  console.keyboard.NextKey();
}

}  // namespace ql
