#include "terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstring>

#include "cp437.h"
#include "signals.h"

namespace ql {

namespace {

// PC colour numbers are not in ANSI order: PC 1 is blue, ANSI 1 is red.
constexpr int kPcToAnsi[8] = {
    0,  // black
    4,  // blue
    2,  // green
    6,  // cyan
    1,  // red
    5,  // magenta
    3,  // brown (ANSI yellow)
    7,  // grey
};

bool IsBlankGlyph(std::uint8_t ch) { return ch == ' ' || ch == 0x00 || ch == 0xFF; }
constexpr std::uint8_t kFullBlock = 0xDB;

// Two cells look the same when the glyph is the same and the colours that show are: a blank
// shows only its background, a full block only its foreground.
bool LooksSame(const Cell& a, const Cell& b) {
  if (a.ch != b.ch) return false;
  if (IsBlankGlyph(a.ch)) return a.bg == b.bg;
  if (a.ch == kFullBlock) return a.fg == b.fg;
  return a.fg == b.fg && a.bg == b.bg;
}

void AppendNumber(std::string& out, int value) { out += std::to_string(value); }

}  // namespace

Charset CharsetFromLocale() {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset == nullptr) return Charset::kUtf8;
  std::string name(codeset);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (name == "CP437" || name == "IBM437" || name == "437") return Charset::kCp437;
  return Charset::kUtf8;
}

std::string GlyphBytes(std::uint8_t byte, Charset charset) {
  if (charset == Charset::kUtf8) {
    std::string out;
    AppendUtf8(out, Cp437Glyph(byte));
    return out;
  }
  // CP437 terminals act on these seven bytes, so a look-alike glyph stands in for each.
  switch (byte) {
    case 0x00:  // NUL: blank
      return " ";
    case 0x07:  // bullet: the small bullet
      return "\xF9";
    case 0x08:  // inverse bullet: a full block
      return "\xDB";
    case 0x09:  // white circle: the degree ring
      return "\xF8";
    case 0x0A:  // inverse white circle: a full block
      return "\xDB";
    case 0x0D:  // eighth note: beamed notes
      return "\x0E";
    case 0x1B:  // left arrow: the left guillemet
      return "\xAE";
    default:
      return std::string(1, static_cast<char>(byte));
  }
}

std::string ColourSequence(int fg, int bg, Charset charset) {
  const bool blink = fg >= 16;
  const int base = fg & 15;
  std::string out = "\x1b[0;";
  if (blink) out += "5;";
  if (base >= 8 && charset == Charset::kCp437) {
    out += "1;3";  // CP437 terminals show bright colours as bold
  } else {
    out += base >= 8 ? "9" : "3";
  }
  AppendNumber(out, kPcToAnsi[base & 7]);
  out += ";4";
  AppendNumber(out, kPcToAnsi[bg & 7]);
  out += 'm';
  return out;
}

// --- rendering ----------------------------------------------------------------------------

void Renderer::Repaint(std::string& out) {
  // Default colours outside the 80 x 25 screen, black inside it, autowrap off, cursor hidden.
  out += "\x1b[0m\x1b[?7l\x1b[?25l\x1b[H\x1b[2J";
  out += ColourSequence(7, 0, charset_);
  for (int row = 1; row <= Screen::kRows; ++row) {
    out += "\x1b[";
    AppendNumber(out, row);
    out += "H\x1b[80X";
  }
  shown_.fill(Cell{});
  fg_ = 7;
  bg_ = 0;
  row_ = Screen::kRows;
  col_ = 1;
  cursor_shown_ = false;
  valid_ = true;
}

void Renderer::MoveTo(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  out += "\x1b[";
  if (row == row_ && col_ > 0 && col > col_) {
    if (col - col_ > 1) AppendNumber(out, col - col_);
    out += 'C';
  } else {
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, col);
    out += 'H';
  }
  row_ = row;
  col_ = col;
}

void Renderer::UseColour(std::string& out, const Cell& cell) {
  const bool fits = IsBlankGlyph(cell.ch)    ? bg_ == cell.bg
                    : cell.ch == kFullBlock ? fg_ == cell.fg
                                            : fg_ == cell.fg && bg_ == cell.bg;
  if (fits) return;
  out += ColourSequence(cell.fg, cell.bg, charset_);
  fg_ = cell.fg;
  bg_ = cell.bg;
}

std::string Renderer::Frame(const Screen& screen, bool cursor_wanted) {
  std::string out;
  if (!valid_) Repaint(out);
  for (int row = 1; row <= Screen::kRows; ++row) {
    for (int col = 1; col <= Screen::kCols; ++col) {
      const Cell& want = screen.At(row, col);
      Cell& have = shown_[(row - 1) * Screen::kCols + (col - 1)];
      if (LooksSame(want, have)) {
        have = want;
        continue;
      }
      MoveTo(out, row, col);
      UseColour(out, want);
      out += GlyphBytes(want.ch, charset_);
      have = want;
      // With autowrap off the cursor stays on column 80; terminals differ, so forget it there.
      col_ = col < Screen::kCols ? col + 1 : -1;
    }
  }
  if (screen.Bells() != bells_) {
    out += '\a';
    bells_ = screen.Bells();
  }
  final_row_ = screen.CursorRow();
  final_col_ = screen.CursorCol();
  if (cursor_wanted) {
    MoveTo(out, final_row_, final_col_);
    if (!cursor_shown_) out += "\x1b[?25h";
    cursor_shown_ = true;
  } else if (cursor_shown_) {
    out += "\x1b[?25l";
    cursor_shown_ = false;
  }
  return out;
}

std::string Renderer::Leave() {
  std::string out = "\x1b[0m\x1b[?7h";
  if (final_row_ > 0) MoveTo(out, final_row_, final_col_);
  out += "\x1b[?25h";
  fg_ = bg_ = -1;
  cursor_shown_ = true;
  return out;
}

// --- the transcript -----------------------------------------------------------------------

void Transcript::EndLine() {
  // Blanks and the frame's blocks and box lines say nothing to a reader.
  bool telling = false;
  for (const char c : line_) {
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte != ' ' && byte != 0 && !(byte >= 0xB0 && byte <= 0xDF)) telling = true;
  }
  if (telling) {
    std::string_view text = line_;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
    out_ += Cp437ToUtf8(text);
    out_ += '\n';
  }
  line_.clear();
}

std::string Transcript::Take(bool all) {
  if (all && !line_.empty()) EndLine();
  std::string taken = std::move(out_);
  out_.clear();
  return taken;
}

// --- raw mode -----------------------------------------------------------------------------

RawMode::RawMode(int fd) : fd_(fd) {
  if (tcgetattr(fd_, &saved_) == 0) Enter();
}

RawMode::~RawMode() { Leave(); }

void RawMode::Enter() {
  if (active_) return;
  termios raw = saved_;
  // Keys one at a time, no echo; Ctrl-C still raises its signal.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IGNCR | IXON));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(fd_, TCSANOW, &raw) == 0) active_ = true;
}

void RawMode::Leave() {
  if (!active_) return;
  tcsetattr(fd_, TCSANOW, &saved_);
  active_ = false;
}

// --- the terminal -------------------------------------------------------------------------

Terminal::Terminal(int in_fd, int out_fd, Charset charset)
    : in_fd_(in_fd), out_fd_(out_fd), out_tty_(isatty(out_fd) == 1), renderer_(charset) {
  if (isatty(in_fd_) == 1) raw_.emplace(in_fd_);
}

Terminal::~Terminal() { Restore(); }

void Terminal::Restore() {
  if (!out_tty_) {
    WriteAll(transcript_.Take(true));
  } else if (drawn_) {
    WriteAll(renderer_.Leave());
    drawn_ = false;
  }
  renderer_.Invalidate();
  if (raw_) raw_->Leave();
}

void Terminal::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = write(out_fd_, bytes.data(), bytes.size());
    if (put > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && errno == EAGAIN) {
      pollfd entry{out_fd_, POLLOUT, 0};
      poll(&entry, 1, 1000);
    } else {
      return;  // the terminal is gone; nobody is left to show anything to
    }
  }
}

void Terminal::WaitForRoom() {
  for (bool told = false;;) {
    winsize size{};
    const bool known = ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
    if (!known || (size.ws_row >= Screen::kRows && size.ws_col >= Screen::kCols)) {
      if (told) renderer_.Invalidate();
      return;
    }
    if (!told) {
      const std::string message = "\x1b[0m\x1b[H\x1b[2JThis screen needs 80 x 25; the terminal has " +
                                  std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) +
                                  ". Please enlarge the window.";
      WriteAll(message);
      drawn_ = true;
      told = true;
    }
    poll(nullptr, 0, 250);
    if (const int signal_number = PendingTermination()) throw Interrupted{signal_number};
    TakeResize();
  }
}

void Terminal::Show(const Screen& screen, bool reading) {
  last_screen_ = &screen;
  last_reading_ = reading;
  if (!out_tty_) {
    WriteAll(transcript_.Take(false));
    return;
  }
  if (!size_checked_ || TakeResize()) {
    size_checked_ = true;
    renderer_.Invalidate();
    WaitForRoom();
  }
  WriteAll(renderer_.Frame(screen, reading || screen.CursorVisible()));
  drawn_ = true;
}

void Terminal::Release() {
  Restore();
  size_checked_ = false;
}

void Terminal::Reclaim() {
  if (raw_) raw_->Enter();
}

void Terminal::ServiceSignals() {
  if (const int signal_number = PendingTermination()) throw Interrupted{signal_number};
  if (TakeStop()) {
    // Ctrl-Z: give the terminal back in its normal state, stop, and redraw on return.
    Release();
    raise(SIGSTOP);
    Reclaim();
    if (last_screen_ != nullptr) Show(*last_screen_, last_reading_);
  }
  if (last_screen_ != nullptr && out_tty_ && TakeResize()) {
    renderer_.Invalidate();
    WaitForRoom();
    Show(*last_screen_, last_reading_);
  }
}

}  // namespace ql
