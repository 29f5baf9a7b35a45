#include "terminal_display.h"

#include <string>

namespace ql {

namespace {

constexpr int kRoomCheckMs = 250;

// The text broken at blanks into lines of at most `width` columns, each but the last followed by
// CR LF: autowrap is off while the program draws.
std::string WrappedAt(const std::string& text, int width) {
  std::string out;
  std::size_t line_start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    if (end - line_start > static_cast<std::size_t>(width) && at > line_start) {
      out += "\r\n";
      line_start = at;
    }
    out.append(text, at, end - at);
    if (end < text.size()) out += ' ';
    at = end + 1;
  }
  return out;
}

}  // namespace

TerminalDisplay::TerminalDisplay(TerminalSession& session, Charset charset)
    : session_(session), renderer_(charset, session.caps()) {
  session_.SetClient(this);
}

TerminalDisplay::~TerminalDisplay() {
  session_.SetClient(nullptr);
}

void TerminalDisplay::Show(const Screen& screen, bool reading) {
  screen_ = &screen;
  reading_ = reading;
  pending_ = true;
  // Answers from a file or a pipe come without a wait: each question is drawn as it is answered,
  // for whoever watches.
  if (reading && !session_.InputIsTerminal()) BeforeWait();
}

void TerminalDisplay::BeforeWait() {
  if (!pending_ || screen_ == nullptr || waiting_for_room_) return;
  session_.BeginDrawing();
  if (!size_known_) {
    renderer_.Invalidate();
    WaitForRoom();
  }
  const bool cursor = reading_ || screen_->CursorVisible();
  session_.Send(renderer_.Frame(*screen_, cursor));
  session_.SetCursorVisible(cursor);
  session_.Flush();
  pending_ = false;
}

void TerminalDisplay::BeforeLeave() {
  // On the way out nothing waits for a larger window: a frame goes out only where it fits. A
  // run that never waited (a display file with no pause) has not looked yet.
  if (waiting_for_room_) return;
  if (!size_known_) {
    const auto size = session_.WindowSize();
    if (size && (size->first < Screen::kRows || size->second < Screen::kCols)) return;
  }
  BeforeWait();
  // The terminal's cursor where the model's stands, for whatever is written after.
  session_.Send(renderer_.ParkCursor());
  renderer_.ForgetColours();
}

void TerminalDisplay::AfterResume() {
  ++resumes_;
  renderer_.Invalidate();
  size_known_ = false;
  pending_ = screen_ != nullptr;
}

void TerminalDisplay::CapsChanged() {
  renderer_.SetCaps(session_.caps());
}

void TerminalDisplay::WaitForRoom() {
  waiting_for_room_ = true;
  std::pair<int, int> told{0, 0};
  unsigned long told_at = resumes_;
  for (;;) {
    const auto size = session_.WindowSize();
    if (!size || (size->first >= Screen::kRows && size->second >= Screen::kCols)) break;
    // Told again after a resize, and after a stop: the terminal was someone else's meanwhile.
    if (*size != told || resumes_ != told_at) {
      const std::string message = "This screen needs 80 x 25; the terminal has " +
                                  std::to_string(size->second) + " x " +
                                  std::to_string(size->first) + ". Please enlarge the window.";
      session_.Send("\x1b[0m\x1b[H\x1b[2J" + WrappedAt(message, size->second));
      session_.Flush();
      told = *size;
      told_at = resumes_;
    }
    try {
      session_.Sleep(kRoomCheckMs);
    } catch (...) {
      waiting_for_room_ = false;
      throw;
    }
  }
  waiting_for_room_ = false;
  size_known_ = true;
  renderer_.Invalidate();
  // Erasing to the end of a row or of the screen stays inside 80 x 25 only on a terminal of
  // exactly that size.
  const auto size = session_.WindowSize();
  renderer_.SetTerminalSize(size ? size->first : 0, size ? size->second : 0);
}

}  // namespace ql
