#include "preview.h"

namespace ql {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool StartsWith(std::string_view text, std::size_t at, std::string_view word) {
  return text.compare(at, word.size(), word) == 0;
}

// "@Xbf": b the background (8-F blink), f the foreground.
bool TakeColourCode(Screen& screen, std::string_view bytes, std::size_t& at) {
  if (!StartsWith(bytes, at, "@X") || at + 4 > bytes.size()) return false;
  const int background = HexDigit(bytes[at + 2]);
  const int foreground = HexDigit(bytes[at + 3]);
  if (background < 0 || foreground < 0) return false;
  screen.SetColour(foreground + (background >= 8 ? 16 : 0), background & 7);
  at += 4;
  return true;
}

}  // namespace

void ShowDisplayFile(Console& console, std::string_view bytes, const PreviewOptions& options) {
  Screen& screen = console.screen;
  screen.SetRegion(1, Screen::kRows);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const char c = bytes[at];
    if (c == '@') {
      if (TakeColourCode(screen, bytes, at)) continue;
      if (StartsWith(bytes, at, "@CLS@")) {
        screen.ClearRegion();
        at += 5;
        continue;
      }
      if (StartsWith(bytes, at, "@PAUSE@")) {
        if (options.pause_for_keys) WaitForAnyKey(console);
        at += 7;
        continue;
      }
      if (StartsWith(bytes, at, "@SECURITY@")) {
        screen.Write(options.security_level);
        at += 10;
        continue;
      }
      if (StartsWith(bytes, at, "@BREAKOFF@") || StartsWith(bytes, at, "@MOREON@")) {
        at += StartsWith(bytes, at, "@MOREON@") ? 8 : 10;
        continue;
      }
    }
    if (c == '\r') {
      // CR LF, or a lone LF, ends the line; a lone CR returns to column 1.
      if (at + 1 < bytes.size() && bytes[at + 1] == '\n') {
        screen.NewLine();
        at += 2;
      } else {
        screen.Locate(screen.CursorRow(), 1);
        ++at;
      }
      continue;
    }
    if (c == '\n') {
      screen.NewLine();
      ++at;
      continue;
    }
    screen.Put(static_cast<std::uint8_t>(c));
    ++at;
  }
  console.display.Show(screen, false);
}

}  // namespace ql
