#include "display_file.h"

#include <cstdint>
#include <utility>

namespace ql {

namespace {

enum class StepKind { kGlyph, kColour, kClear, kPause, kSecurity, kNothing, kLineEnd, kReturn };

struct Step {
  StepKind kind;
  std::size_t length;  // bytes of the file it takes
  int fg = 7;          // for a colour: foreground 0-31, background 0-7
  int bg = 0;
};

constexpr std::pair<std::string_view, StepKind> kWords[] = {
    {"@CLS@", StepKind::kClear},         {"@PAUSE@", StepKind::kPause},
    {"@SECURITY@", StepKind::kSecurity}, {"@BREAKOFF@", StepKind::kNothing},
    {"@MOREON@", StepKind::kNothing},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The step that starts at `at`; anything that is no code is a glyph.
Step ReadStep(std::string_view bytes, std::size_t at) {
  const std::string_view rest = bytes.substr(at);
  if (rest[0] == '@') {
    if (rest.size() >= 4 && rest[1] == 'X') {
      const int background = HexDigit(rest[2]);
      const int foreground = HexDigit(rest[3]);
      if (background >= 0 && foreground >= 0)
        return {StepKind::kColour, 4, foreground + (background >= 8 ? 16 : 0), background & 7};
    }
    for (const auto& [word, kind] : kWords) {
      if (rest.starts_with(word)) return {kind, word.size()};
    }
  }
  if (rest[0] == '\r') {
    return rest.size() > 1 && rest[1] == '\n' ? Step{StepKind::kLineEnd, 2}
                                              : Step{StepKind::kReturn, 1};
  }
  if (rest[0] == '\n') return {StepKind::kLineEnd, 1};
  return {StepKind::kGlyph, 1};
}

bool Draws(const Step& step, std::string_view security_level) {
  return step.kind == StepKind::kGlyph ||
         (step.kind == StepKind::kSecurity && !security_level.empty());
}

// Where the last step that draws ends: a clear from there on is left out.
std::size_t EndOfDrawing(std::string_view bytes, std::string_view security_level) {
  std::size_t end = 0;
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = ReadStep(bytes, at);
    at += step.length;
    if (Draws(step, security_level)) end = at;
  }
  return end;
}

void PutGlyph(Screen& screen, char ch, DisplayListener& listener) {
  if (screen.WrapPending() && screen.CursorRow() == Screen::kRows) listener.Scrolling(screen);
  screen.Put(static_cast<std::uint8_t>(ch));
  listener.Drew(screen);
}

}  // namespace

void PlayDisplayFile(Screen& screen, std::string_view bytes, std::string_view security_level,
                     DisplayListener& listener) {
  screen.SetRegion(1, Screen::kRows);
  const std::size_t drawing_ends = EndOfDrawing(bytes, security_level);
  // A screen that is blank throughout in the colour in force is the same after a scroll, so a
  // flood of line ends on it costs the listener's call alone. It is so after a clear, or after
  // a whole screen of scrolls with no glyph and no colour between.
  bool blank_screen = false;
  int quiet_scrolls = 0;
  const auto changed = [&] {
    blank_screen = false;
    quiet_scrolls = 0;
  };
  for (std::size_t at = 0; at < bytes.size();) {
    const Step step = ReadStep(bytes, at);
    switch (step.kind) {
      case StepKind::kGlyph:
        changed();
        PutGlyph(screen, bytes[at], listener);
        break;
      case StepKind::kColour:
        if (step.fg != screen.Foreground() || step.bg != screen.Background()) changed();
        screen.SetColour(step.fg, step.bg);
        break;
      case StepKind::kClear:
        if (at < drawing_ends) {
          listener.Clearing(screen);
          screen.ClearRegion();
          blank_screen = true;
        }
        break;
      case StepKind::kPause:
        changed();  // the listener may show the screen, or wait
        listener.Pausing(screen);
        break;
      case StepKind::kSecurity:
        if (!security_level.empty()) changed();
        for (const char ch : security_level)
          PutGlyph(screen, ch, listener);
        break;
      case StepKind::kNothing:
        break;
      case StepKind::kLineEnd:
        if (screen.CursorRow() != Screen::kRows) {
          screen.NewLine();
          break;
        }
        listener.Scrolling(screen);
        // Nothing was written since the last line end or move, so the line end has no line
        // to end for an observer of the screen either.
        if (blank_screen && screen.CursorCol() == 1 && !screen.WrapPending()) break;
        screen.NewLine();
        if (++quiet_scrolls >= Screen::kRows) blank_screen = true;
        break;
      case StepKind::kReturn:
        screen.Locate(screen.CursorRow(), 1);
        break;
    }
    at += step.length;
  }
}

}  // namespace ql
