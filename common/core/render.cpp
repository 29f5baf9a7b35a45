#include "render.h"

#include <algorithm>
#include <cstring>

#include "cp437.h"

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
// Taken by value: it is asked of every cell of every frame.
bool LooksSame(Cell a, Cell b) {
  if (a.ch != b.ch) return false;
  if (IsBlankGlyph(a.ch)) return a.bg == b.bg;
  if (a.ch == kFullBlock) return a.fg == b.fg;
  return a.fg == b.fg && a.bg == b.bg;
}

// A cell kept as the terminal shows it, a byte at a time: copied whole, the three bytes go as a
// call to memcpy, which under AddressSanitizer checks them the long way.
void Keep(Cell& shown, const Cell& want) {
  shown.ch = want.ch;
  shown.fg = want.fg;
  shown.bg = want.bg;
}

static_assert(sizeof(Cell) == 3, "cells are compared as bytes");

// How many of the `count` cells from `a` and from `b` on are the same, byte for byte, counted a
// word at a time as far as that goes: most rows of most frames are as the terminal shows them.
int SameCells(const Cell* a, const Cell* b, int count) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(Cell);
  std::size_t same = 0;
  for (std::uint64_t u = 0, v = 0; same + sizeof u <= bytes; same += sizeof u) {
    std::memcpy(&u, x + same, sizeof u);
    std::memcpy(&v, y + same, sizeof v);
    if (u != v) break;
  }
  return static_cast<int>(same / sizeof(Cell));
}

// Most glyphs are a byte, which is put without copying a text.
void AppendGlyph(std::string& out, std::string_view glyph) {
  if (glyph.size() == 1) {
    out += glyph[0];
  } else {
    out += glyph;
  }
}

void AppendNumber(std::string& out, int value) {
  out += std::to_string(value);
}

// Every byte as a text of its own, so that a glyph is handed out without making a string.
std::string_view RawByte(std::uint8_t byte) {
  static constexpr auto kBytes = [] {
    std::array<char, 256> bytes{};
    for (int b = 0; b < 256; ++b)
      bytes[static_cast<std::size_t>(b)] = static_cast<char>(b);
    return bytes;
  }();
  return {&kBytes[byte], 1};
}

}  // namespace

std::string_view GlyphBytes(std::uint8_t byte, Charset charset) {
  if (charset == Charset::kUtf8) return Cp437Utf8(byte);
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
    // 8-bit terminals take these C1 bytes as controls (0x9B is CSI on the Linux console).
    case 0x90:  // E acute: E
      return "E";
    case 0x98:  // y diaeresis: y
      return "y";
    case 0x9B:  // cent sign: c
      return "c";
    case 0x9D:  // yen sign: Y
      return "Y";
    case 0x9E:  // peseta sign: P
      return "P";
    case 0x9F:  // f with hook: f
      return "f";
    default:
      return RawByte(byte);
  }
}

namespace {

// A glyph's bytes for one kind of terminal, at most four, copied as one word.
struct Glyph {
  std::array<char, 4> bytes{};
  std::size_t size = 0;
};

std::array<Glyph, 256> GlyphTable(Charset charset) {
  std::array<Glyph, 256> table;
  for (std::size_t b = 0; b < table.size(); ++b) {
    const std::string_view bytes = GlyphBytes(static_cast<std::uint8_t>(b), charset);
    std::copy(bytes.begin(), bytes.end(), table[b].bytes.begin());
    table[b].size = bytes.size();
  }
  return table;
}

// Made once: the cells of a frame are drawn from these, with no choice of charset for each.
const std::array<Glyph, 256> kUtf8Glyphs = GlyphTable(Charset::kUtf8);
const std::array<Glyph, 256> kCp437Glyphs = GlyphTable(Charset::kCp437);

}  // namespace

int AnsiColour(int pc_colour) {
  return kPcToAnsi[pc_colour & 7];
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

// What each shortcut of a row costs against writing its cells out, a byte each for a blank or an
// ASCII glyph. The sequences: ESC, '[', a count where it is not 1, the final byte.
//
// Erase to the end of the row (EL, ESC [ K) is three bytes: from three changed cells it costs no
// more than writing them, and the unchanged ones among them need no moves to step over.
constexpr int kShortestEraseToEnd = 3;
// Erase a run (ECH, ESC [ n X) is four bytes for a run under ten cells, and leaves the cursor at
// the run's start, where writing the blanks leaves it after them for what follows: from five
// cells the erase is shorter; at four, a tie, the cursor decides for writing.
constexpr int kShortestErase = 5;
// Erase the rest of the screen (ED, ESC [ J), where it is all blanks of one background, ends
// the frame's rows at once: taken from as many changed cells as erasing a run.
constexpr int kShortestEraseOfTheRest = kShortestErase;
// Rewrite a gap: a move right (CUF, ESC [ n C) is three bytes for one column and four up to
// nine, so up to three unchanged one-byte cells between two changes are shorter written again.
constexpr int kLongestRewrite = 3;
// Repeat a run (REP, ESC [ n b): the framing around its count.
constexpr std::size_t kRepeatFraming = 3;

// "3x", "9x" or "4x": the kind of colour, then the ANSI number of the PC colour.
std::string ColourCode(char kind, int pc_colour) {
  return {kind, static_cast<char>('0' + kPcToAnsi[pc_colour & 7])};
}

void AppendCsi(std::string& out, int value, char final_byte) {
  out += "\x1b[";
  if (value != 1) AppendNumber(out, value);
  out += final_byte;
}

// What most frames take, so that a frame's text grows without being moved again and again.
constexpr std::size_t kFrameReserve = 4096;

int Index(int row, int col) {
  return (row - 1) * Screen::kCols + (col - 1);
}

}  // namespace

// The first column from which the rest of a row is blanks of one background (81: none).
int Renderer::BlankTailStart(Cells screen, int row) {
  const Cell* cells = &screen[Index(row, 1)];
  const std::uint8_t bg = cells[Screen::kCols - 1].bg;
  int col = Screen::kCols + 1;
  while (col > 1 && IsBlankGlyph(cells[col - 2].ch) && cells[col - 2].bg == bg)
    --col;
  return col;
}

void Renderer::TakeRowApart(Cells screen, int row) {
  tails_[row - 1] = BlankTailStart(screen, row);
  std::array<std::uint8_t, 8>& blanks = blanks_[row - 1];
  blanks.fill(0);
  for (const Cell& cell : screen.subspan(Index(row, 1), Screen::kCols)) {
    if (IsBlankGlyph(cell.ch)) ++blanks[cell.bg & 7];
  }
}

bool Renderer::RepeatsGlyph(std::uint8_t ch) const {
  switch (caps_.repeat) {
    case TerminalCaps::Repeat::kNone:
      return false;
    case TerminalCaps::Repeat::kAscii:
      return ch >= 0x20 && ch < 0x7F;
    case TerminalCaps::Repeat::kAnyGlyph:
      return true;
  }
  return false;
}

void Renderer::Repaint(std::string& out) {
  if (caps_.clears_in_background && rows_ == Screen::kRows && cols_ == Screen::kCols) {
    // The whole terminal is the screen, and a clear leaves the colour in force: cleared in grey
    // on black, the blanks of that colour need nothing more.
    out += ColourSequence(7, 0, charset_);
    out += "\x1b[H\x1b[2J";
    FillCells(shown_, Cell{' ', 7, 0});
    fg_ = 7;
    bg_ = 0;
  } else {
    // Default colours, then every cell of the screen is drawn, blanks included, as the
    // terminal's defaults are not known.
    out += "\x1b[0m\x1b[H\x1b[2J";
    FillCells(shown_, kUnknownCell);
    fg_ = bg_ = -1;
  }
  row_ = col_ = 1;
  valid_ = true;
}

void Renderer::MoveTo(std::string& out, int row, int col) {
  if (row == row_ && col == col_) return;
  if (row == row_ && col_ > 0 && col > col_) {
    AppendCsi(out, col - col_, 'C');
  } else if (row == row_ && caps_.moves_to_column) {
    AppendCsi(out, col, 'G');
  } else if (col == 1 && row == row_ + 1 && row_ > 0 && row_ < Screen::kRows) {
    out += "\r\n";  // never on the last row, where it would scroll
  } else if (col == col_ && col_ > 0 && caps_.moves_to_row) {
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

bool Renderer::ColourShows(const Cell& cell) const {
  // As UseColour chooses the colour to set.
  const bool known = fg_ >= 0 && bg_ >= 0;
  if (IsBlankGlyph(cell.ch) && known) return cell.bg == bg_;
  if (cell.ch == kFullBlock && known) return cell.fg == fg_;
  return cell.fg == fg_ && cell.bg == bg_;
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

bool Renderer::ClearToEnd(std::string& out, Cells screen, int row, int col) {
  // From (row, col) on, the screen holds nothing but blanks of one background: one erase of the
  // rest of the screen, on a terminal that erases in the current background.
  if (!caps_.clears_in_background || rows_ != Screen::kRows || cols_ != Screen::kCols) {
    return false;
  }
  const Cell& want = screen[Index(row, col)];
  for (int r = row; r <= Screen::kRows; ++r) {
    if (tails_[r - 1] > (r == row ? col : 1) || screen[Index(r, Screen::kCols)].bg != want.bg) {
      return false;
    }
  }
  int changed = 0;
  for (int i = Index(row, col); i < Screen::kRows * Screen::kCols; ++i)
    changed += LooksSame(shown_[i], want) ? 0 : 1;
  if (changed < kShortestEraseOfTheRest) return false;
  MoveTo(out, row, col);
  UseColour(out, want);
  out += "\x1b[J";
  // Kept as the screen has them, a NUL or a space each, so that the next frame finds them the same.
  std::copy(screen.begin() + Index(row, col), screen.end(), shown_.begin() + Index(row, col));
  return true;
}

bool Renderer::Changed(Cells screen, int row, int col) const {
  const int at = Index(row, col);
  return !LooksSame(screen[at], shown_[at]);
}

int Renderer::FirstChange(Cells screen, int row, int from) {
  const Cell* want = &screen[Index(row, 1)];
  Cell* shown = &shown_[Index(row, 1)];
  int col = from + SameCells(want + (from - 1), shown + (from - 1), Screen::kCols - from + 1);
  for (; col <= Screen::kCols && LooksSame(want[col - 1], shown[col - 1]); ++col) {
    // A cell that looks the same is the same to every step (they ask only LooksSame of it, or
    // its glyph and its colours that show): kept as the screen has it, its row is found the
    // same byte for byte in the next frame.
    Keep(shown[col - 1], want[col - 1]);
  }
  return col;
}

void Renderer::Mark(Cells screen, int row, int from, int to) {
  std::copy(&screen[Index(row, from)], &screen[Index(row, to)] + 1, &shown_[Index(row, from)]);
}

// The row's changes from left to right, each by the first of these steps that applies, the cell
// written out where none does.
void Renderer::DrawRow(std::string& out, Cells screen, int row) {
  int col = 1;
  while ((col = FirstChange(screen, row, col)) <= Screen::kCols) {
    if (EraseToEnd(out, screen, row, col)) {
      return;
    } else if (const int after = EraseRun(out, screen, row, col); after > col) {
      col = after;
    } else {
      RewriteGap(out, row, col);
      col = DrawCell(out, screen, row, col);
      col = DrawPlainCells(out, screen, row, col);
    }
  }
}

bool Renderer::EraseToEnd(std::string& out, Cells screen, int row, int col) {
  // Where the rest of the row is blanks of one background (its blank tail), on a terminal that
  // erases in the current background and is 80 columns wide, so that EL ends at the screen's edge.
  if (col < tails_[row - 1] || !caps_.clears_in_background || cols_ != Screen::kCols) return false;
  int changes = 0;
  for (int c = col; c <= Screen::kCols; ++c)
    changes += Changed(screen, row, c) ? 1 : 0;
  if (changes < kShortestEraseToEnd) return false;
  MoveTo(out, row, col);
  UseColour(out, screen[Index(row, col)]);
  out += "\x1b[K";
  Mark(screen, row, col, Screen::kCols);
  return true;
}

int Renderer::EraseRun(std::string& out, Cells screen, int row, int col) {
  // At a blank, on a terminal with ECH: the blanks of its background that follow, up to the last
  // of them that changed, are erased in one go.
  const Cell& want = screen[Index(row, col)];
  if (!caps_.erases_cells || !IsBlankGlyph(want.ch)) return col;
  int last = col;
  for (int next = col + 1; next <= Screen::kCols; ++next) {
    const Cell& cell = screen[Index(row, next)];
    if (!IsBlankGlyph(cell.ch) || cell.bg != want.bg) break;
    if (Changed(screen, row, next)) last = next;
  }
  if (last - col + 1 < kShortestErase) return col;
  MoveTo(out, row, col);
  UseColour(out, want);
  AppendCsi(out, last - col + 1, 'X');
  Mark(screen, row, col, last);
  return last + 1;
}

void Renderer::RewriteGap(std::string& out, int row, int col) {
  // Where the cursor stands on this row a little left of `col`, and the unchanged cells it would
  // step over are one byte each in the colour in force: they are written again instead.
  if (row != row_ || col_ <= 0 || col <= col_ || col - col_ > kLongestRewrite) return;
  for (int c = col_; c < col; ++c) {
    const Cell& cell = shown_[Index(row, c)];
    // A blank shows its background alone, whatever foreground is in force.
    const bool cheap =
        cell.ch >= 0x20 && cell.ch < 0x7F && cell.bg == bg_ && (cell.fg == fg_ || cell.ch == ' ');
    if (!cheap) return;
  }
  for (int c = col_; c < col; ++c)
    out += static_cast<char>(shown_[Index(row, c)].ch);
  col_ = col;
}

int Renderer::DrawCell(std::string& out, Cells screen, int row, int col) {
  // Where no shortcut applies: the cell's glyph, and the copies of it a repeat can take along.
  const Cell& want = screen[Index(row, col)];
  MoveTo(out, row, col);
  UseColour(out, want);
  const std::string_view glyph = GlyphBytes(want.ch, charset_);
  AppendGlyph(out, glyph);
  Keep(shown_[Index(row, col)], want);
  const int end = RepeatRun(out, screen, row, col, glyph.size());
  // With autowrap off the cursor stays on column 80; terminals differ, so forget it there.
  col_ = end <= Screen::kCols ? end : -1;
  return end;
}

int Renderer::DrawPlainCells(std::string& out, Cells screen, int row, int col) {
  // The changed cells right after a cell drawn, with the cursor already on them: where no
  // shortcut of DrawRow can apply to one, DrawRow would write it as DrawCell does, needing no
  // move. They are written here in one go, as a whole screen drawn afresh is, most of them; their
  // glyphs are gathered and added to the frame at each change of colour and at the end, and
  // they are kept as shown in one copy at the end.
  const bool erases_to_end = caps_.clears_in_background && cols_ == Screen::kCols;
  const int shortcuts_from = erases_to_end ? tails_[row - 1] : Screen::kCols + 1;
  const std::array<Glyph, 256>& table = charset_ == Charset::kUtf8 ? kUtf8Glyphs : kCp437Glyphs;
  // A glyph is at most 4 bytes, each copied as 4: room for 80 of them.
  std::array<char, Screen::kCols * 4> glyphs;
  std::size_t gathered = 0;
  const int first = col;
  for (; col <= Screen::kCols && col < shortcuts_from && row == row_ && col == col_; ++col) {
    const int at = Index(row, col);
    const Cell& want = screen[at];
    if (LooksSame(want, shown_[at]) || ShortcutMayStart(screen, row, col)) break;
    if (!ColourShows(want)) {
      out.append(glyphs.data(), gathered);
      gathered = 0;
      UseColour(out, want);
    }
    const Glyph& glyph = table[want.ch];
    std::memcpy(&glyphs[gathered], glyph.bytes.data(), glyph.bytes.size());
    gathered += glyph.size;
    col_ = col < Screen::kCols ? col + 1 : -1;
  }
  out.append(glyphs.data(), gathered);
  if (col > first) Mark(screen, row, first, col - 1);
  return col;
}

bool Renderer::ShortcutMayStart(Cells screen, int row, int col) const {
  // A blank erases a run only with four more blanks of its background after it, and a glyph is
  // repeated only onto a copy of it right after it: anything less is no shortcut (EraseRun and
  // RepeatRun would write the cell alone), and the cell is written as any other.
  const int at = Index(row, col);
  const Cell& want = screen[at];
  if (caps_.erases_cells && IsBlankGlyph(want.ch) && col + kShortestErase - 1 <= Screen::kCols) {
    bool blanks = true;
    for (int next = 1; next < kShortestErase && blanks; ++next) {
      const Cell& cell = screen[at + next];
      blanks = IsBlankGlyph(cell.ch) && cell.bg == want.bg;
    }
    if (blanks) return true;
  }
  return RepeatsGlyph(want.ch) && col < Screen::kCols && LooksSame(screen[at + 1], want);
}

int Renderer::RepeatRun(std::string& out, Cells screen, int row, int col, std::size_t glyph_bytes) {
  // After a glyph the terminal repeats (RepeatsGlyph): the copies of the cell just written that
  // follow, up to the last of them that changed, go as REP where that is shorter than the glyphs;
  // a blank is the same blank whatever its foreground.
  if (caps_.repeat == TerminalCaps::Repeat::kNone) return col + 1;
  const Cell& want = screen[Index(row, col)];
  if (!RepeatsGlyph(want.ch)) return col + 1;
  int last_changed = col;
  for (int next = col + 1; next <= Screen::kCols && LooksSame(screen[Index(row, next)], want);
       ++next) {
    if (Changed(screen, row, next)) last_changed = next;
  }
  const int copies = last_changed - col;
  const std::size_t repeat_bytes = kRepeatFraming + std::to_string(copies).size();
  if (copies == 0 || repeat_bytes >= glyph_bytes * static_cast<std::size_t>(copies)) {
    return col + 1;
  }
  AppendCsi(out, copies, 'b');
  Mark(screen, row, col + 1, last_changed);
  return last_changed + 1;
}

bool Renderer::ClearFirst(std::string& out, Cells screen,
                          const std::array<bool, Screen::kRows>& written) {
  // Most of the screen turns into blanks of one background, and little else is on it (a cleared
  // screen with a line or two): one clear of the whole screen, then only what stands on it.
  if (!caps_.clears_in_background || rows_ != Screen::kRows || cols_ != Screen::kCols) {
    return false;
  }
  const std::uint8_t bg = screen[Index(Screen::kRows, Screen::kCols)].bg;
  // Asked at every frame, where a few rows changed at most: only the rows written since can
  // have changed, so the cells to draw are counted first, from each row's blanks as they were
  // counted when it was last written; where they are half as many as those rows' cells or
  // more, no clear can pay, whatever changed. Otherwise the changes are counted, rows the same
  // byte for byte passed over a word at a time.
  int written_cells = 0;
  int to_draw = 0;
  for (int row = 1; row <= Screen::kRows; ++row) {
    written_cells += written[row - 1] ? Screen::kCols : 0;
    to_draw += Screen::kCols - blanks_[row - 1][bg & 7];
  }
  if (to_draw * 2 >= written_cells) return false;
  int changed = 0;
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (!written[static_cast<std::size_t>(row - 1)]) continue;
    const int at = Index(row, 1);
    for (int i = at + SameCells(&screen[at], &shown_[at], Screen::kCols); i < at + Screen::kCols;
         ++i)
      changed += LooksSame(screen[i], shown_[i]) ? 0 : 1;
  }
  if (to_draw * 2 >= changed) return false;
  const Cell blank{' ', 7, bg};
  UseColour(out, blank);
  out += "\x1b[2J";
  FillCells(shown_, blank);
  return true;
}

std::string Renderer::Frame(const Screen& screen, bool place_cursor) {
  std::string out;
  out.reserve(kFrameReserve);
  AppendFrame(out, screen, place_cursor);
  return out;
}

void Renderer::AppendFrame(std::string& out, const Screen& screen, bool place_cursor) {
  const Cells cells = screen.AllCells();
  // After the last frame every row looked as that screen had it: only the rows it wrote since
  // can differ, unless the terminal is to be drawn afresh or the screen is another.
  const bool afresh = !valid_ || screen.Identity() != drawn_screen_;
  std::array<bool, Screen::kRows> written;
  for (int row = 1; row <= Screen::kRows; ++row) {
    written[row - 1] = afresh || screen.RowWrites(row) != drawn_writes_[row - 1];
  }
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (written[row - 1]) TakeRowApart(cells, row);
  }
  if (!valid_) Repaint(out);
  if (ClearFirst(out, cells, written)) written.fill(true);
  drawn_screen_ = screen.Identity();
  for (int row = 1; row <= Screen::kRows; ++row)
    drawn_writes_[row - 1] = screen.RowWrites(row);
  for (int row = 1; row <= Screen::kRows; ++row) {
    if (!written[row - 1]) continue;
    // Where the rest of the screen is one blank background, one erase does it all.
    const int first_change = FirstChange(cells, row, 1);
    if (first_change > Screen::kCols) continue;
    if (ClearToEnd(out, cells, row, first_change)) break;
    DrawRow(out, cells, row);
  }
  if (screen.Bells() != bells_) {
    out += '\a';
    bells_ = screen.Bells();
  }
  final_row_ = screen.CursorRow();
  final_col_ = screen.CursorCol();
  if (place_cursor) MoveTo(out, final_row_, final_col_);
}

std::string Renderer::ParkCursor() {
  std::string out;
  if (final_row_ > 0) MoveTo(out, final_row_, final_col_);
  return out;
}

}  // namespace ql
