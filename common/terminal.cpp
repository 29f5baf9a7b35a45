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

bool IsBlankGlyph(std::uint8_t ch) {
  return ch == ' ' || ch == 0x00 || ch == 0xFF;
}
constexpr std::uint8_t kFullBlock = 0xDB;

// Two cells look the same when the glyph is the same and the colours that show are: a blank
// shows only its background, a full block only its foreground.
bool LooksSame(const Cell& a, const Cell& b) {
  if (a.ch != b.ch) return false;
  if (IsBlankGlyph(a.ch)) return a.bg == b.bg;
  if (a.ch == kFullBlock) return a.fg == b.fg;
  return a.fg == b.fg && a.bg == b.bg;
}

void AppendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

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
  if (charset == Charset::kUtf8) return std::string(Cp437Utf8(byte));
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

namespace {

// A cell the terminal shows in its own default colours: after a full clear, nothing matches it.
constexpr Cell kUnknownCell{' ', 7, 0xFF};
// Shorter blank runs are cheaper written out than erased.
constexpr int kShortestErase = 5;
// Unchanged cells between two changes are written again when that is cheaper than a move.
constexpr int kLongestRewrite = 3;

// "3x", "9x" or "4x": the kind of colour, then the ANSI number of the PC colour.
std::string ColourCode(char kind, int pc_colour) {
  return {kind, static_cast<char>('0' + kPcToAnsi[pc_colour & 7])};
}

void AppendCsi(std::string& out, int value, char final_byte) {
  out += "\x1b[";
  if (value != 1) AppendNumber(out, value);
  out += final_byte;
}

}  // namespace

void Renderer::Repaint(std::string& out) {
  // Default colours outside the 80 x 25 screen, autowrap off, cursor hidden; every cell of the
  // screen is then drawn, blanks included, as the terminal's defaults are not known.
  out += "\x1b[0m\x1b[?7l\x1b[?25l\x1b[H\x1b[2J";
  shown_.fill(kUnknownCell);
  fg_ = bg_ = -1;
  row_ = col_ = 1;
  cursor_shown_ = false;
  valid_ = true;
}

void Renderer::MoveTo(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  if (row == row_ && col_ > 0 && col > col_) {
    AppendCsi(out, col - col_, 'C');
  } else if (row == row_) {
    AppendCsi(out, col, 'G');
  } else if (col == 1 && row == row_ + 1 && row_ > 0 && row_ < Screen::kRows) {
    out += "\r\n";  // never on the last row, where it would scroll
  } else if (col == col_ && col_ > 0) {
    AppendCsi(out, row, 'd');
  } else {
    out += "\x1b[";
    AppendNumber(out, row);
    if (col != 1) {
      out += ';';
      AppendNumber(out, col);
    }
    out += 'H';
  }
  row_ = row;
  col_ = col;
}

void Renderer::SetColour(std::string& out, int fg, int bg) {
  if (fg == fg_ && bg == bg_) return;
  if (fg_ < 0 || bg_ < 0) {
    out += ColourSequence(fg, bg, charset_);  // nothing known: say it all
  } else {
    // Only what changes: blinking, the foreground, the background.
    std::string params;
    auto add = [&params](std::string_view part) {
      if (!params.empty()) params += ';';
      params += part;
    };
    const int base = fg & 15;
    const int old_base = fg_ & 15;
    if (fg >= 16 && fg_ < 16) add("5");
    if (fg < 16 && fg_ >= 16) add("25");
    if (charset_ == Charset::kCp437) {
      // CP437 terminals show bright colours as bold and know nothing of SGR 90-97.
      if (base >= 8 && old_base < 8) add("1");
      if (base < 8 && old_base >= 8) add("22");
      if ((base & 7) != (old_base & 7)) add(ColourCode('3', base));
    } else if (base != old_base) {
      add(ColourCode(base >= 8 ? '9' : '3', base));
    }
    if (bg != bg_) add(ColourCode('4', bg));
    out += "\x1b[";
    out += params;
    out += 'm';
  }
  fg_ = fg;
  bg_ = bg;
}

void Renderer::UseColour(std::string& out, const Cell& cell) {
  // A blank needs only its background right, a full block only its foreground.
  const bool known = fg_ >= 0 && bg_ >= 0;
  if (IsBlankGlyph(cell.ch) && known) {
    SetColour(out, fg_, cell.bg);
  } else if (cell.ch == kFullBlock && known) {
    SetColour(out, cell.fg, bg_);
  } else {
    SetColour(out, cell.fg, cell.bg);
  }
}

void Renderer::DrawRow(std::string& out, const Screen& screen, int row) {
  Cell* shown = &shown_[(row - 1) * Screen::kCols];
  auto wanted = [&screen, row](int col) -> const Cell& { return screen.At(row, col); };
  auto changed = [&](int col) { return !LooksSame(wanted(col), shown[col - 1]); };
  int col = 1;
  while (col <= Screen::kCols) {
    if (!changed(col)) {
      ++col;
      continue;
    }
    const Cell& want = wanted(col);
    if (IsBlankGlyph(want.ch)) {
      // Erase a run of blanks of one background in one go, up to its last changed cell.
      int last = col;
      for (int next = col + 1; next <= Screen::kCols; ++next) {
        if (!IsBlankGlyph(wanted(next).ch) || wanted(next).bg != want.bg) break;
        if (changed(next)) last = next;
      }
      if (last - col + 1 >= kShortestErase) {
        MoveTo(out, row, col);
        UseColour(out, want);
        AppendCsi(out, last - col + 1, 'X');
        for (int c = col; c <= last; ++c)
          shown[c - 1] = wanted(c);
        col = last + 1;
        continue;
      }
    }
    // A short stretch of unchanged, one-byte cells in the colour in force is written again
    // rather than stepped over.
    if (row == row_ && col_ > 0 && col > col_ && col - col_ <= kLongestRewrite) {
      bool cheap = true;
      for (int c = col_; c < col && cheap; ++c) {
        const Cell& cell = shown[c - 1];
        cheap = cell.ch >= 0x20 && cell.ch < 0x7F && cell.fg == fg_ && cell.bg == bg_;
      }
      if (cheap) {
        for (int c = col_; c < col; ++c)
          out += static_cast<char>(shown[c - 1].ch);
        col_ = col;
      }
    }
    MoveTo(out, row, col);
    UseColour(out, want);
    const std::string glyph = GlyphBytes(want.ch, charset_);
    out += glyph;
    shown[col - 1] = want;
    int end = col + 1;
    if (can_repeat_) {
      // Copies of the same cell that follow are sent as a repeat when that is shorter.
      while (end <= Screen::kCols && wanted(end) == want)
        ++end;
      const int copies = end - col - 1;
      const std::size_t repeat_cost = 3 + std::to_string(copies).size();
      if (copies > 0 && repeat_cost < glyph.size() * static_cast<std::size_t>(copies)) {
        AppendCsi(out, copies, 'b');
        for (int c = col + 1; c < end; ++c)
          shown[c - 1] = want;
      } else {
        end = col + 1;
      }
    }
    // With autowrap off the cursor stays on column 80; terminals differ, so forget it there.
    col_ = end <= Screen::kCols ? end : -1;
    col = end;
  }
}

std::string Renderer::Frame(const Screen& screen, bool cursor_wanted) {
  std::string out;
  if (!valid_) Repaint(out);
  for (int row = 1; row <= Screen::kRows; ++row)
    DrawRow(out, screen, row);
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

namespace {

// Blanks and the frame's blocks and box lines say nothing to a reader.
bool TellingByte(std::uint8_t byte) {
  return byte != ' ' && byte != 0 && !(byte >= 0xB0 && byte <= 0xDF);
}

bool Telling(std::string_view bytes) {
  for (const char c : bytes) {
    if (TellingByte(static_cast<std::uint8_t>(c))) return true;
  }
  return false;
}

}  // namespace

void Transcript::Printed(std::string_view bytes) {
  if (answering_) return;
  line_.append(bytes);
  telling_ = telling_ || Telling(bytes);
}

void Transcript::Repeated(std::uint8_t ch, int count) {
  if (answering_) return;
  line_.append(static_cast<std::size_t>(count), static_cast<char>(ch));
  telling_ = telling_ || TellingByte(ch);
}

void Transcript::EndLine() {
  if (telling_) {
    std::string_view text = line_;
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
      text.remove_suffix(1);
    // Printable ASCII is its own glyph: copy such runs whole, look the rest up.
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t run = i;
      while (run < text.size() && text[run] >= 0x20 && text[run] < 0x7F)
        ++run;
      out_.append(text.substr(i, run - i));
      if (run < text.size()) out_ += Cp437Utf8(static_cast<std::uint8_t>(text[run++]));
      i = run;
    }
    out_ += '\n';
  }
  line_.clear();
  telling_ = false;
}

void Transcript::BeginAnswer() {
  if (answering_) return;
  if (!line_.empty()) EndLine();  // the question, or a prompt the answer follows on its line
  answering_ = true;
}

void Transcript::Answer(std::string_view line) {
  answering_ = false;
  line_ = line.empty() ? ">" : "> ";
  line_.append(line);
  telling_ = true;
  EndLine();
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

RawMode::~RawMode() {
  Leave();
}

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
    : in_fd_(in_fd),
      out_fd_(out_fd),
      out_tty_(isatty(out_fd) == 1),
      renderer_(charset, out_tty_ && TerminfoDeclaresRepeat(out_fd)) {
  if (isatty(in_fd_) == 1) raw_.emplace(in_fd_);
}

Terminal::~Terminal() {
  Restore();
}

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
  for (winsize told{};;) {
    winsize size{};
    const bool known = ioctl(out_fd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0;
    if (!known || (size.ws_row >= Screen::kRows && size.ws_col >= Screen::kCols)) {
      if (told.ws_col > 0) renderer_.Invalidate();
      return;
    }
    if (size.ws_row != told.ws_row || size.ws_col != told.ws_col) {
      // Autowrap on, so the whole message shows on a narrow terminal; the repaint that follows
      // the resize turns it off again.
      const std::string message =
          "\x1b[0m\x1b[?7h\x1b[H\x1b[2JThis screen needs 80 x 25; the terminal has " +
          std::to_string(size.ws_col) + " x " + std::to_string(size.ws_row) +
          ". Please enlarge the window.";
      WriteAll(message);
      drawn_ = true;
      told = size;
    }
    poll(nullptr, 0, 250);
    if (const int signal_number = PendingTermination()) throw Interrupted{signal_number};
    if (TakeStop()) {
      StopHere();
      told = winsize{};  // the terminal was someone else's meanwhile: tell again
    }
    TakeResize();
  }
}

void Terminal::StopHere() {
  // Ctrl-Z: give the terminal back in its normal state, and stop until continued.
  Release();
  raise(SIGSTOP);
  Reclaim();
}

void Terminal::Show(const Screen& screen, bool reading) {
  last_screen_ = &screen;
  last_reading_ = reading;
  if (!out_tty_) {
    if (reading) transcript_.BeginAnswer();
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

void Terminal::Answered(std::string_view line) {
  if (!out_tty_) transcript_.Answer(line);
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
    StopHere();
    if (last_screen_ != nullptr) Show(*last_screen_, last_reading_);  // redrawn whole
  }
  if (last_screen_ != nullptr && out_tty_ && TakeResize()) {
    renderer_.Invalidate();
    WaitForRoom();
    Show(*last_screen_, last_reading_);
  }
}

}  // namespace ql
