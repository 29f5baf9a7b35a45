#include "ansi_art.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "pages.h"
#include "render.h"

namespace ql {

namespace {

// Readers act on these bytes, or drop them; each glyph gets a printable look-alike.
constexpr std::array<std::uint8_t, 32> kControlStandIns = {
    ' ',   // 0x00 blank
    0xFE,  // 0x01 ☺ -> ■
    0xFE,  // 0x02 ☻ -> ■
    0xFE,  // 0x03 ♥ -> ■
    0xFE,  // 0x04 ♦ -> ■
    0xFE,  // 0x05 ♣ -> ■
    0xFE,  // 0x06 ♠ -> ■
    0xF9,  // 0x07 • -> ∙
    0xDB,  // 0x08 ◘ -> █
    0xF8,  // 0x09 ○ -> °
    0xDB,  // 0x0A ◙ -> █
    0xFE,  // 0x0B ♂ -> ■
    0xFE,  // 0x0C ♀ -> ■
    0xFE,  // 0x0D ♪ -> ■
    0xFE,  // 0x0E ♫ -> ■
    '*',   // 0x0F ☼ -> *
    '>',   // 0x10 ► -> >
    '<',   // 0x11 ◄ -> <
    0xB3,  // 0x12 ↕ -> │
    '!',   // 0x13 ‼ -> !
    0xFE,  // 0x14 ¶ -> ■
    0xFE,  // 0x15 § -> ■
    0xDC,  // 0x16 ▬ -> ▄
    0xB3,  // 0x17 ↨ -> │
    '^',   // 0x18 ↑ -> ^
    'v',   // 0x19 ↓ -> v
    0xAF,  // 0x1A → -> »
    0xAE,  // 0x1B ← -> «
    0xC0,  // 0x1C ∟ -> └
    0xC4,  // 0x1D ↔ -> ─
    '^',   // 0x1E ▲ -> ^
    'v',   // 0x1F ▼ -> v
};
constexpr std::uint8_t kHouseStandIn = '^';  // 0x7F ⌂

// What SGR has set on the reader: the PC colour and whether bold and blink are on.
struct Attributes {
  int fg = 7;  // 0-15
  int bg = 0;  // 0-7
  bool blink = false;
  bool operator==(const Attributes&) const = default;
};

Attributes AttributesOf(const Cell& cell) {
  return {cell.fg & 15, cell.bg, cell.fg >= 16};
}

void AppendParameter(std::string& out, int value) {
  out += out.back() == '[' ? "" : ";";
  out += std::to_string(value);
}

// The SGR that turns `from` into `to`: only what changes, but all of it from a reset where
// bold or blink must go off (ANSI.SYS has no other way) or nothing is known yet, so that no
// cell takes a reader's own default colours.
std::string Sgr(const std::optional<Attributes>& from, const Attributes& to) {
  const bool to_bold = to.fg >= 8;
  const bool reset = !from || (from->fg >= 8 && !to_bold) || (from->blink && !to.blink);
  std::string out = "\x1b[";
  if (reset) AppendParameter(out, 0);
  if (to_bold && (reset || from->fg < 8)) AppendParameter(out, 1);
  if (to.blink && (reset || !from->blink)) AppendParameter(out, 5);
  if (reset || (to.fg & 7) != (from->fg & 7)) AppendParameter(out, 30 + AnsiColour(to.fg));
  if (reset || to.bg != from->bg) AppendParameter(out, 40 + AnsiColour(to.bg));
  return out + "m";
}

// The art's bytes; each row goes out once it is written.
class ArtWriter {
 public:
  explicit ArtWriter(ByteSink& out) : out_(out) {}
  void Colour(const Attributes& to) {
    if (now_ == to) return;
    art_ += Sgr(now_, to);
    now_ = to;
  }
  void Clear(const Cell& blank) {
    Colour(AttributesOf(blank));
    art_ += "\x1b[2J";  // ANSI.SYS clears in the colour in force and homes the cursor
  }
  void Glyph(const Cell& cell) {
    // A blank shows only its background, so it keeps the foreground in force.
    if (IsBlankGlyph(cell.ch) && now_) {
      Colour({now_->fg, cell.bg, now_->blink});
    } else {
      Colour(AttributesOf(cell));
    }
    art_ += static_cast<char>(AnsiStandIn(cell.ch));
  }
  void LineEnd() { art_ += "\r\n"; }
  void Flush() {
    out_.Write(art_);
    written_ += art_.size();
    art_.clear();
  }
  // The art's end; the bytes written in all.
  std::size_t Finish() {
    if (now_) art_ += "\x1b[0m";  // a terminal that is shown the art keeps its own colours
    Flush();
    return written_;
  }

 private:
  ByteSink& out_;
  std::string art_;
  std::size_t written_ = 0;
  std::optional<Attributes> now_;  // nothing before the first SGR
};

// Draws each page row by row, and notes what the SAUCE record tells of them.
class PageDrawer : public PageListener {
 public:
  explicit PageDrawer(ArtWriter& writer) : writer_(writer) {}

  void PageBegins(bool cleared, const Cell& blank) override {
    if (cleared) writer_.Clear(blank);
    // A reader's clear is black where it cannot clear in colour, so only black blanks may go.
    black_ = blank.bg == 0;
  }
  void DrawnRow(const Row& row) override {
    auto at = [&](int col) -> const Cell& { return row[static_cast<std::size_t>(col - 1)]; };
    int last = Screen::kCols;
    while (black_ && last > 0 && IsBlankGlyph(at(last).ch) && at(last).bg == 0)
      --last;
    for (int col = 1; col <= last; ++col)
      writer_.Glyph(at(col));
    if (last < Screen::kCols) writer_.LineEnd();
    writer_.Flush();
    if (!heading_.Found()) heading_ = HeadingIn(row);
  }
  void PageEnds(int drawn_rows, const std::vector<BlankRows>& /*below*/) override {
    lines_ = std::max(lines_, drawn_rows);
  }

  int lines() const { return lines_; }
  const Heading& heading() const { return heading_; }

 private:
  ArtWriter& writer_;
  bool black_ = true;
  int lines_ = 0;
  Heading heading_;
};

void AppendLittleEndian(std::string& out, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A text field: blanks fill it, and a control byte never goes in.
void AppendField(std::string& out, std::string_view text, std::size_t width) {
  std::string field(width, ' ');
  for (std::size_t i = 0; i < std::min(width, text.size()); ++i)
    field[i] = static_cast<char>(AnsiStandIn(static_cast<std::uint8_t>(text[i])));
  out += field;
}

bool IsDate(std::string_view date) {
  return date.size() == 8 &&
         std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Sauce(const AnsiArtOptions& options, const Heading& heading, std::size_t art_size,
                  int lines) {
  // The heading may be too long for the title; the title is then what it is about.
  std::string title = options.title;
  if (title.empty())
    title = heading.title.size() <= kSauceTitleWidth ? heading.title : "Daily Limits";
  const std::string& group = options.group.empty() ? heading.name : options.group;
  std::string record = "SAUCE00";
  AppendField(record, title, kSauceTitleWidth);
  AppendField(record, options.author, kSauceAuthorWidth);
  AppendField(record, group, kSauceGroupWidth);
  AppendField(record, IsDate(options.date) ? options.date : "", 8);
  AppendLittleEndian(record, static_cast<std::uint32_t>(art_size), 4);
  record += '\x01';                   // data type: character
  record += '\x01';                   // file type: ANSi
  AppendLittleEndian(record, 80, 2);  // width in columns
  AppendLittleEndian(record, static_cast<std::uint32_t>(std::min(lines, 0xFFFF)), 2);
  AppendLittleEndian(record, 0, 4);  // TInfo3 and TInfo4
  record += '\x00';                  // no comment lines
  record += '\x00';                  // flags: blink, not bright backgrounds
  std::string font = "IBM VGA";
  font.resize(22, '\0');
  return record + font;
}

}  // namespace

std::uint8_t AnsiStandIn(std::uint8_t glyph) {
  if (glyph < kControlStandIns.size()) return kControlStandIns[glyph];
  return glyph == 0x7F ? kHouseStandIn : glyph;
}

void WriteAnsiArt(std::string_view bytes, const AnsiArtOptions& options, ByteSink& out) {
  ArtWriter writer(out);
  PageDrawer drawer(writer);
  PlayPages(bytes, options.security_level, drawer);
  const std::size_t art_size = writer.Finish();
  out.Write("\x1a");  // DOS TYPE stops here, before the record
  out.Write(Sauce(options, drawer.heading(), art_size, drawer.lines()));
}

std::string AnsiArt(std::string_view bytes, const AnsiArtOptions& options) {
  StringSink out;
  WriteAnsiArt(bytes, options, out);
  return out.Take();
}

}  // namespace ql
