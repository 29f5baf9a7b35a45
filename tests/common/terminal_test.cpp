// The terminal layer: frames rendered from the model and rebuilt by a small emulator, only the
// changed cells sent, PC colours as ANSI, every byte as its glyph and no control byte of
// content in the stream; the plain transcript; the displays on a pipe and on a pseudo-terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "cp437.h"
#include "error.h"
#include "pty_session.h"
#include "render.h"
#include "screen_check.h"
#include "terminal_display.h"
#include "terminal_session.h"
#include "test_support.h"
#include "transcript.h"
#include "transcript_display.h"

namespace qltest {
namespace {

// The text a stream puts on the screen: the renderer's escape sequences, BEL and its CR LF moves
// are taken out; a control byte left over came from the content.
struct Stream {
  std::string glyph_bytes;
  int controls = 0;  // control bytes that are not the renderer's own
  int bells = 0;
};

// CP437 terminals act on NUL, BEL, BS, HT, LF, CR and ESC, and 8-bit ones on the C1 bytes that
// open a control string or sequence (0x9B is CSI on the Linux console); they show the others.
bool IsCp437Control(unsigned char byte) {
  return byte == 0x00 || byte == 0x07 || byte == 0x08 || byte == 0x09 || byte == 0x0A ||
         byte == 0x0D || byte == 0x1B || byte == 0x90 || byte == 0x98 || byte == 0x9B ||
         byte == 0x9D || byte == 0x9E || byte == 0x9F;
}

Stream Split(const std::string& out, ql::Charset charset = ql::Charset::kUtf8) {
  const bool utf8 = charset == ql::Charset::kUtf8;
  Stream stream;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const auto byte = static_cast<unsigned char>(out[i]);
    if (byte == 0x1B && i + 1 < out.size() && out[i + 1] == '[') {
      i += 2;
      while (i < out.size() && !(out[i] >= 0x40 && out[i] <= 0x7E))
        ++i;
    } else if (byte == 0x07) {
      ++stream.bells;
    } else if (byte == '\r' && i + 1 < out.size() && out[i + 1] == '\n') {
      ++i;
    } else if (utf8 ? byte < 0x20 || byte == 0x7F : IsCp437Control(byte)) {
      ++stream.controls;
    } else {
      stream.glyph_bytes += out[i];
    }
  }
  return stream;
}

// Code points of a UTF-8 text.
std::u32string Decode(const std::string& utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t cp = length == 1 ? lead : lead & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + k < utf8.size(); ++k) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    }
    out += cp;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// A screen of every byte in many colours, blinking ones included, with blanks between.
void PaintEverything(ql::Screen& screen, unsigned seed) {
  std::mt19937 random(seed);
  screen.SetRegion(1, 25);
  for (int row = 1; row <= 25; ++row) {
    screen.Locate(row, 1);
    for (int col = 1; col <= 80; ++col) {
      screen.SetColour(static_cast<int>(random() % 32), static_cast<int>(random() % 8));
      const auto ch = static_cast<std::uint8_t>(random() % 3 == 0 ? ' ' : random() % 256);
      screen.Locate(row, col);
      screen.Put(ch);
    }
  }
  // Every byte once, in order, on rows 2-5.
  screen.SetColour(7, 0);
  for (int byte = 0; byte < 256; ++byte) {
    screen.Locate(2 + byte / 64, 1 + byte % 64);
    screen.Put(static_cast<std::uint8_t>(byte));
  }
}

TEST(Renderer, FramesRebuildTheModelFrameAfterFrame) {
  for (const ql::TerminalCaps& caps : {kPlainTerminal, kAsciiRepeatTerminal, kFullTerminal}) {
    SCOPED_TRACE(caps.clears_in_background ? "xterm" : caps.erases_cells ? "tmux" : "vt100");
    ql::Screen screen;
    ql::Renderer renderer(ql::Charset::kUtf8, caps);
    VtScreen vt;
    vt.Feed("junk left on the terminal\r\n\x1b[41mred\x1b[0m");
    screen.SetColour(14, 1);
    screen.Locate(3, 5);
    screen.Write("Insert Security Level 10 ? (Y/n)");
    vt.Feed("\x1b[?7l");  // the session turns autowrap off before the first frame
    std::string out = renderer.Frame(screen, false);
    vt.Feed(out);
    EXPECT_TRUE(ShowsModel(vt, screen)) << "first frame";

    PaintEverything(screen, 1);
    vt.Feed(renderer.Frame(screen, true));
    EXPECT_TRUE(ShowsModel(vt, screen)) << "every byte in every colour";
    EXPECT_EQ(vt.cursor_row(), screen.CursorRow());
    EXPECT_EQ(vt.cursor_col(), screen.CursorCol());

    screen.SetRegion(3, 21);
    screen.Locate(21, 1);
    for (int i = 0; i < 5; ++i)
      screen.NewLine();
    screen.Bell();
    out = renderer.Frame(screen, false);
    EXPECT_EQ(Split(out).bells, 1);
    vt.Feed(out);
    EXPECT_TRUE(ShowsModel(vt, screen)) << "after a scroll of the region";

    // What the terminal shows is unknown: the next frame draws everything.
    vt.Feed("\x1b[H\x1b[44m\x1b[2Jgarbage from another program");
    renderer.Invalidate();
    vt.Feed(renderer.Frame(screen, false));
    EXPECT_TRUE(ShowsModel(vt, screen)) << "after Invalidate";

    vt.Feed(renderer.ParkCursor());
    EXPECT_EQ(vt.cursor_row(), screen.CursorRow());
    EXPECT_EQ(vt.cursor_col(), screen.CursorCol());
  }
}

TEST(Renderer, OnlyChangedCellsAreSent) {
  ql::Screen screen;
  PaintEverything(screen, 2);
  ql::Renderer renderer(ql::Charset::kUtf8);
  VtScreen vt;
  vt.Feed(renderer.Frame(screen, false));
  EXPECT_EQ(renderer.Frame(screen, false), "") << "an unchanged frame sends nothing";
  // Three cells on three rows, none next to another change.
  const int changes[][2] = {{4, 70}, {12, 3}, {25, 80}};
  for (const auto& at : changes) {
    screen.SetColour(12, 1);
    screen.Locate(at[0], at[1]);
    screen.Put('Z');
  }
  const std::string out = renderer.Frame(screen, false);
  EXPECT_EQ(Split(out).glyph_bytes, "ZZZ");
  vt.Feed(out);
  EXPECT_TRUE(ShowsModel(vt, screen));
  // A blank over a blank of the same background changes nothing that shows.
  ql::Screen blank;
  ql::Renderer blank_renderer(ql::Charset::kUtf8);
  blank_renderer.Frame(blank, false);
  blank.SetColour(9, 0);
  blank.Write("    ");
  EXPECT_EQ(Split(blank_renderer.Frame(blank, false)).glyph_bytes, "");
  // Nor does it in any later frame: only what changes after it is sent.
  blank.Write("Z");
  EXPECT_EQ(Split(blank_renderer.Frame(blank, false)).glyph_bytes, "Z");
  EXPECT_EQ(blank_renderer.Frame(blank, false), "");
  // A NUL and a 0xFF are blanks as much as a space, and a full block shows its foreground alone:
  // given a colour that does not show on them, they are not sent again.
  blank.Locate(3, 1);
  blank.SetColour(7, 0);
  blank.Write(std::string_view("\x00\xFF\xDB", 3));
  blank_renderer.Frame(blank, false);
  blank.Locate(3, 1);
  blank.SetColour(12, 0);
  blank.Write(std::string_view("\x00\xFF", 2));
  blank.SetColour(7, 4);
  blank.Put(0xDB);
  EXPECT_EQ(blank_renderer.Frame(blank, false), "");
}

TEST(Renderer, AppendFrameAddsTheBytesOfFrameToWhatIsThere) {
  for (const ql::TerminalCaps& caps : {kPlainTerminal, kAsciiRepeatTerminal, kFullTerminal}) {
    for (const ql::Charset charset : {ql::Charset::kUtf8, ql::Charset::kCp437}) {
      ql::Screen screen;
      ql::Renderer framed(charset, caps);
      ql::Renderer appended(charset, caps);
      std::string frames = "sent before";
      std::string stream = "sent before";
      for (int step = 0; step < 3; ++step) {
        if (step == 1) PaintEverything(screen, 3);
        if (step == 2) screen.ClearRegion();
        frames += framed.Frame(screen, step != 1);
        appended.AppendFrame(stream, screen, step != 1);
        EXPECT_EQ(stream, frames) << "step " << step;
      }
    }
  }
}

// Edits of every kind, some that change nothing that shows, from a seed.
void EditSomeRows(ql::Screen& screen, std::mt19937& random) {
  const int row = 1 + static_cast<int>(random() % 25);
  screen.SetColour(static_cast<int>(random() % 16), static_cast<int>(random() % 8));
  switch (random() % 7) {
    case 0:
      screen.Locate(row, 1 + static_cast<int>(random() % 80));
      screen.Put(static_cast<std::uint8_t>(random() % 256));
      break;
    case 1:  // the same text again, over itself
      screen.SetColour(7, 0);
      screen.Locate(row, 1);
      screen.Write(screen.RowText(row));
      break;
    case 2:
      screen.ClearRow(row, 1, 80);
      break;
    case 3:
      screen.Locate(row, 1);
      screen.Repeat(random() % 2 == 0 ? ' ' : 0xC4, 1 + static_cast<int>(random() % 200));
      break;
    case 4:
      screen.SetRegion(1 + static_cast<int>(random() % 10), 12 + static_cast<int>(random() % 13));
      screen.Locate(screen.RegionBottom(), 1);
      screen.NewLine();  // a scroll of the region
      screen.SetRegion(1, 25);
      break;
    case 5:  // most of the screen, under rows that stay as they are
      screen.SetRegion(1 + static_cast<int>(random() % 5), 25);
      screen.ClearRegion();
      screen.SetRegion(1, 25);
      break;
    default:
      screen.ClearAll();
      break;
  }
}

// A renderer looks again only at the rows the screen wrote since its last frame of that screen:
// its bytes are those of a renderer that compares every row, frame after frame, and another
// screen in between, or a copy, is compared whole.
TEST(Renderer, RowsNotWrittenSinceTheLastFrameAreAsTheyWere) {
  for (const ql::TerminalCaps& caps : {kPlainTerminal, kAsciiRepeatTerminal, kFullTerminal}) {
    std::mt19937 random(7);
    ql::Screen screen;
    PaintEverything(screen, 4);
    ql::Renderer renderer(ql::Charset::kUtf8, caps);
    ql::Renderer comparing_all(ql::Charset::kUtf8, caps);
    VtScreen vt;
    vt.Feed("\x1b[?7l");
    for (int frame = 0; frame < 300; ++frame) {
      const int edits = static_cast<int>(random() % 4);
      for (int i = 0; i < edits; ++i)
        EditSomeRows(screen, random);
      const std::string out = renderer.Frame(screen, true);
      // A copy is another screen, whose rows this renderer never drew.
      const ql::Screen copy = screen;
      ASSERT_EQ(out, comparing_all.Frame(copy, true)) << "frame " << frame;
      vt.Feed(out);
      ASSERT_TRUE(ShowsModel(vt, screen)) << "frame " << frame;
    }
    // One renderer, two screens by turns: each frame brings the terminal to the screen given.
    ql::Screen other;
    other.SetColour(14, 1);
    other.Locate(12, 30);
    other.Write("another screen");
    for (const ql::Screen* shown : {&other, &screen, &other}) {
      vt.Feed(renderer.Frame(*shown, true));
      EXPECT_TRUE(ShowsModel(vt, *shown));
    }
    // A copy, or a screen given another's cells, is another screen, though its rows were
    // written as often as those of the screen last drawn.
    ql::Screen twin = screen;
    twin.Locate(5, 1);
    twin.Write("the twin");
    screen.Locate(5, 1);
    screen.Write("the screen");
    vt.Feed(renderer.Frame(screen, true));
    vt.Feed(renderer.Frame(twin, true));
    EXPECT_TRUE(ShowsModel(vt, twin)) << "a copy";
    ql::Screen drawn;
    ql::Screen given;
    drawn.Write("drawn");
    given.Write("given");
    vt.Feed(renderer.Frame(drawn, true));
    drawn = given;
    vt.Feed(renderer.Frame(drawn, true));
    EXPECT_TRUE(ShowsModel(vt, drawn)) << "an assignment";
  }
}

// Each shortcut of a row by the bytes it sends, in a frame after one that drew `before`; the
// terminal then shows the model all the same.
TEST(Renderer, EachShortcutOfARowSendsItsBytes) {
  using Paint = std::function<void(ql::Screen&)>;
  struct Case {
    const char* name;
    ql::TerminalCaps caps;
    Paint before;
    Paint after;
    std::string bytes;
    bool cursor_placed = false;  // the frame of `before` left the cursor at the model's
  };
  const Paint nothing = [](ql::Screen&) {};
  // Half the screen full, which a clear of the whole screen would have to draw again.
  const auto busy = [](ql::Screen& s) {
    s.SetRegion(1, 25);
    for (int row = 1; row <= 12; ++row) {
      s.Locate(row, 1);
      s.Repeat('x', 80);
    }
  };
  // An ASCII repeat on a terminal without erases, where a run of spaces is repeated too.
  constexpr ql::TerminalCaps kRepeatOnly{false, false, false, false,
                                         ql::TerminalCaps::Repeat::kAscii};
  const Case cases[] = {
      {"the rest of the row erased in its own background", kFullTerminal, nothing,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.SetColour(15, 1);
         s.Put('x');
         s.SetColour(15, 4);
         s.Repeat(' ', 79);
       },
       "\x1b[5d"      // to row 5, in the column the cursor is in (1)
       "\x1b[97;44m"  // white on blue
       "x"
       "\x1b[41m"  // red for the blanks: the erase fills with the background in force
       "\x1b[K"},
      {"the rest of the row erased right after a glyph, on a terminal without an erase of a run",
       ql::TerminalCaps{false, true, false, false, ql::TerminalCaps::Repeat::kNone},
       [busy](ql::Screen& s) {
         busy(s);
         s.Locate(15, 1);
         s.Write("abcdefgh");
       },
       [](ql::Screen& s) {
         s.Locate(15, 1);
         s.Put('Z');
         s.Repeat(' ', 7);
       },
       "\x1b[15H"
       "Z"
       "\x1b[K"},
      {"a run of blanks erased", kAsciiRepeatTerminal,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("abcdefgh|");
       },
       [](ql::Screen& s) {
         s.Locate(5, 2);
         s.Repeat(' ', 7);
       },
       "\x1b[5;2H"
       "\x1b[7X"},  // seven cells blanked; the cursor stays
      {"unchanged cells between two changes written again, whatever the second one replaces",
       kPlainTerminal,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("Xab\xC4");
       },
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("ZabW");
       },
       "\x1b[5H"
       "ZabW"},  // "ab" again costs less than a move over it
      {"a longer gap stepped over", kPlainTerminal,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("Xabcd\xC4");
       },
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("ZabcdW");
       },
       "\x1b[5H"
       "Z"
       "\x1b[4C"  // four columns right
       "W"},
      {"changed cells side by side written in one go, with no move between them", kPlainTerminal,
       nothing,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("abcdef");
       },
       "\x1b[5H"
       "abcdef"},
      {"NUL cells in black on black, all bytes zero, drawn over when they change", kPlainTerminal,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.SetColour(0, 0);
         s.Repeat(0x00, 9);
       },
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.SetColour(7, 0);
         s.Write("abcdefghi");
       },
       "\x1b[5H"
       "abcdefghi"},  // the blanks were drawn in the grey in force: they show the background alone
      {"the erase of a row's tail found by that row, not by the rows around it, on a terminal "
       "that erases a tail but not a run",
       ql::TerminalCaps{false, true, false, false, ql::TerminalCaps::Repeat::kNone},
       [](ql::Screen& s) {
         for (const int row : {4, 6}) {
           s.Locate(row, 1);
           s.Repeat('y', 70);
         }
         s.Locate(5, 1);
         s.Repeat('x', 40);
       },
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("BBBB");
         s.Repeat(' ', 36);
       },
       "\x1b[5H"
       "BBBB"
       "\x1b[K"},
      {"a gap of one cell stepped over, unless it is an ASCII glyph", kPlainTerminal,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("X\x1FY~V\x7FU");
       },
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("Z\x1FW~T\x7FS");
       },
       "\x1b[5H"
       "Z"
       "\x1b[C"  // over the triangle, three bytes of UTF-8
       "W~T"
       "\x1b[C"  // over the house
       "S"},
      {"from the cursor in column 1, a gap written again or stepped over", kPlainTerminal,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("abcX");
         s.Locate(6, 1);
         s.Write("abcdY");
         s.Locate(5, 1);
       },
       [](ql::Screen& s) {
         s.Locate(5, 4);
         s.Put('Z');
         s.Locate(6, 5);
         s.Put('W');
         s.Locate(5, 1);
       },
       "abcZ"
       "\x1b[6;5H"
       "W",
       true},
      {"from the cursor in column 1, a longer gap stepped over", kPlainTerminal,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("abcdX");
         s.Locate(5, 1);
       },
       [](ql::Screen& s) {
         s.Locate(5, 5);
         s.Put('Z');
         s.Locate(5, 1);
       },
       "\x1b[4C"
       "Z",
       true},
      {"a run repeated where that is shorter, written out where it ties", kFullTerminal, nothing,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("xxxxx yyyyyy");
       },
       "\x1b[5d"
       "xxxxx"  // four copies repeated would take as many bytes
       " y"
       "\x1b[5b"},
      {"a run repeated where the terminal repeats the glyph, written out where it does not",
       kRepeatOnly, nothing,
       [](ql::Screen& s) {
         s.Locate(5, 1);
         s.Write("~~~~~~~~");
         s.SetColour(7, 1);
         s.Write("        \x7F\x7F\x7F\x7F\x7F\x1F\x1F\x1F\x1F\x1F");
       },
       "\x1b[5H"
       "~\x1b[7b"
       "\x1b[44m \x1b[7b"
       "\xE2\x8C\x82\xE2\x8C\x82\xE2\x8C\x82\xE2\x8C\x82\xE2\x8C\x82"
       "\xE2\x96\xBC\xE2\x96\xBC\xE2\x96\xBC\xE2\x96\xBC\xE2\x96\xBC"},
      {"the rest of the screen erased, from five changed cells on two rows", kFullTerminal,
       [busy](ql::Screen& s) {
         busy(s);
         s.Locate(24, 78);
         s.Write("abc");
         s.Locate(25, 1);
         s.Write("de");
       },
       [](ql::Screen& s) {
         s.Locate(24, 78);
         s.Repeat(' ', 3);
         s.Locate(25, 1);
         s.Repeat(' ', 80);
         s.Locate(25, 2);
         s.Put(0x00);  // a blank too, which the erase leaves as the screen has it
       },
       "\x1b[24;78H"
       "\x1b[J"},
      {"four changed cells erased row by row", kFullTerminal,
       [busy](ql::Screen& s) {
         busy(s);
         s.Locate(24, 78);
         s.Write("abc");
         s.Locate(25, 1);
         s.Put('d');
       },
       [](ql::Screen& s) {
         s.Locate(24, 78);
         s.Repeat(' ', 3);
         s.Locate(25, 1);
         s.Repeat(' ', 80);
       },
       "\x1b[24;78H"
       "\x1b[K"
       "\r\n"
       " "},
      {"the rest of the screen erased from the last column of a row", kFullTerminal, busy,
       [](ql::Screen& s) {
         s.SetColour(7, 1);
         s.Locate(24, 80);
         s.Put(' ');
         s.Locate(25, 1);
         s.Repeat(' ', 80);
       },
       "\x1b[24;80H"
       "\x1b[44m"
       "\x1b[J"},
      {"not over a glyph in the last column of a row", kFullTerminal, busy,
       [](ql::Screen& s) {
         s.SetColour(7, 1);
         s.Locate(24, 80);
         s.Put('Q');
         s.Locate(25, 1);
         s.Repeat(' ', 80);
       },
       "\x1b[24;80H"
       "\x1b[44m"
       "Q"
       "\r\n"
       "\x1b[J"},  // the last row: its erase is the rest of the screen's
      {"not over a glyph at the start of a later row", kFullTerminal,
       [busy](ql::Screen& s) {
         busy(s);
         s.Locate(24, 78);
         s.Write("abc");
         s.Locate(25, 1);
         s.Write("efghij");
       },
       [](ql::Screen& s) {
         s.Locate(24, 78);
         s.Repeat(' ', 3);
         s.Locate(25, 2);
         s.Repeat(' ', 79);
       },
       "\x1b[24;78H"
       "\x1b[K"
       "\x1b[25;2H"
       "\x1b[J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ql::Screen screen;
    ql::Renderer renderer(ql::Charset::kUtf8, c.caps);
    VtScreen vt;
    vt.Feed("\x1b[?7l");
    c.before(screen);
    vt.Feed(renderer.Frame(screen, c.cursor_placed));
    c.after(screen);
    const std::string out = renderer.Frame(screen, false);
    EXPECT_TRUE(SameBytes(c.bytes, out));
    vt.Feed(out);
    EXPECT_TRUE(ShowsModel(vt, screen));
    EXPECT_EQ(renderer.Frame(screen, false), "") << "the terminal shows the screen";
  }
}

// A clear of the whole screen first where the cells left to draw on it are fewer than half the
// cells that change; at a tie, the cells are drawn over what is there.
TEST(Renderer, AScreenMostlyClearedIsClearedFirst) {
  struct Case {
    int drawn;
    bool cleared;
    int first = 0;  // the cell the drawn ones begin at, counted from the top left
  };
  // Also from the second cell on, where the first row begins with a blank.
  const Case cases[] = {{999, true}, {1000, false}, {999, true, 1}, {1000, false, 1}};
  // A NUL is a blank as much as a space.
  for (const std::uint8_t blank : {std::uint8_t{' '}, std::uint8_t{0x00}})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.drawn);
      SCOPED_TRACE(static_cast<int>(blank));
      ql::Screen screen;
      screen.SetRegion(1, 25);
      for (int row = 1; row <= 25; ++row) {
        screen.Locate(row, 1);
        screen.Repeat('x', 80);
      }
      ql::Renderer renderer(ql::Charset::kUtf8, kFullTerminal);
      VtScreen vt;
      vt.Feed("\x1b[?7l");
      vt.Feed(renderer.Frame(screen, false));
      // All 2000 cells change.
      screen.SetColour(7, 0);
      for (int row = 1; row <= 25; ++row) {
        screen.Locate(row, 1);
        screen.Repeat(blank, 80);
      }
      for (int i = c.first; i < c.first + c.drawn; ++i) {
        screen.Locate(1 + i / 80, 1 + i % 80);
        screen.Put('o');
      }
      renderer.ForgetColours();  // as after a reset: the clear says its colour in full
      const std::string out = renderer.Frame(screen, false);
      EXPECT_EQ(out.find("\x1b[2J") != std::string::npos, c.cleared);
      if (c.cleared) {
        EXPECT_EQ(out.substr(0, 14), "\x1b[0;37;40m\x1b[2J");
      }
      vt.Feed(out);
      EXPECT_TRUE(ShowsModel(vt, screen));
    }
}

// One small edit at a random place, of a kind a row's shortcuts look at: a run of blanks or of
// one glyph, glyphs with gaps between them, the rest of a row or of the screen cleared, cells
// given another colour (one that shows, or one that does not).
void Edit(ql::Screen& screen, std::mt19937& random) {
  const auto pick = [&random](int n) { return static_cast<int>(random() % n); };
  const int fgs[] = {0, 7, 8, 14, 15, 23, 28};
  const int bgs[] = {0, 1, 4, 7};
  const std::uint8_t glyphs[] = {'-', 'x', 0xC4, 0xDB, 0xB0, 0x00};
  const int row = 1 + pick(25);
  const int col = 1 + pick(80);
  const int room = 81 - col;
  // One pick a statement: the order in which a call's arguments are worked out is the
  // compiler's.
  const int fg = fgs[pick(7)];
  const int bg = bgs[pick(4)];
  screen.SetColour(fg, bg);
  screen.Locate(row, col);
  switch (pick(6)) {
    case 0:
      screen.Repeat(' ', std::min(1 + pick(12), room));
      break;
    case 1: {
      const std::uint8_t glyph = glyphs[pick(6)];
      screen.Repeat(glyph, std::min(1 + pick(12), room));
      break;
    }
    case 2:
      for (int c = col; c <= 80 && c < col + 16; c += 1 + pick(5)) {
        screen.Locate(row, c);
        screen.Put(static_cast<std::uint8_t>('a' + pick(26)));
      }
      break;
    case 3:
      screen.ClearRow(row, col, room);
      break;
    case 4:
      screen.ClearRow(row, col, room);
      for (int r = row + 1; r <= 25; ++r)
        screen.ClearRow(r, 1, 80);
      break;
    default:
      for (int c = col; c <= std::min(col + 8, 80); ++c) {
        const ql::Cell cell = screen.At(row, c);
        const int new_fg = pick(2) == 0 ? cell.fg : fgs[pick(7)];
        const int new_bg = pick(2) == 0 ? cell.bg : bgs[pick(4)];
        screen.SetColour(new_fg, new_bg);
        screen.Locate(row, c);
        screen.Put(cell.ch);
      }
      break;
  }
}

// Frame after frame of edits, on each terminal and terminal size: the terminal shows every
// frame, and the bytes the whole sequence takes (on a UTF-8 terminal and on a CP437 one) are
// what each shortcut promises, pinned.
TEST(Renderer, EditsFrameAfterFrameTakeThePromisedBytes) {
  struct Case {
    const char* name;
    ql::TerminalCaps caps;
    int rows;
    int cols;
    std::size_t utf8_bytes;
    std::size_t cp437_bytes;
  };
  const Case cases[] = {
      {"vt100", kPlainTerminal, 25, 80, 53029, 52833},
      {"tmux", kAsciiRepeatTerminal, 25, 80, 10407, 10211},
      {"xterm", kFullTerminal, 25, 80, 6827, 6830},
      {"xterm of 30 rows", kFullTerminal, 30, 80, 8928, 8931},
      {"xterm of 100 columns", kFullTerminal, 25, 100, 10175, 10178},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ql::Renderer utf8(ql::Charset::kUtf8, c.caps);
    ql::Renderer cp437(ql::Charset::kCp437, c.caps);
    utf8.SetTerminalSize(c.rows, c.cols);
    cp437.SetTerminalSize(c.rows, c.cols);
    VtScreen vt(c.rows, c.cols);
    vt.Feed("\x1b[?7l");
    ql::Screen screen;
    std::mt19937 random(11);
    std::size_t utf8_bytes = 0;
    std::size_t cp437_bytes = 0;
    for (int frame = 1; frame <= 80; ++frame) {
      if (frame % 20 == 10) {
        screen.ClearAll();  // a screen cleared, with a line on it
        screen.Locate(12, 30);
        screen.Write("Press any key");
      }
      const int edits = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < edits; ++i)
        Edit(screen, random);
      if (frame == 30) {  // as after a reset of the terminal, on a frame that clears it
        utf8.ForgetColours();
        cp437.ForgetColours();
      }
      const bool place_cursor = frame % 3 != 0;
      const std::string out = utf8.Frame(screen, place_cursor);
      utf8_bytes += out.size();
      cp437_bytes += cp437.Frame(screen, place_cursor).size();
      vt.Feed(out);
      ASSERT_TRUE(ShowsModel(vt, screen)) << "frame " << frame;
      if (place_cursor) {
        ASSERT_EQ(vt.cursor_row(), screen.CursorRow()) << "frame " << frame;
        ASSERT_EQ(vt.cursor_col(), std::min(screen.CursorCol(), 80)) << "frame " << frame;
      }
    }
    EXPECT_EQ(utf8_bytes, c.utf8_bytes);
    EXPECT_EQ(cp437_bytes, c.cp437_bytes);
  }
}

TEST(Renderer, PcColoursMapToAnsi) {
  struct Case {
    int fg;
    int bg;
    std::string sequence;
  };
  const Case cases[] = {
      {7, 0, "\x1b[0;37;40m"},  {1, 0, "\x1b[0;34;40m"},    {4, 1, "\x1b[0;31;44m"},
      {6, 3, "\x1b[0;33;46m"},  {14, 4, "\x1b[0;93;41m"},   {9, 2, "\x1b[0;94;42m"},
      {8, 7, "\x1b[0;90;47m"},  {28, 0, "\x1b[0;5;91;40m"}, {16, 5, "\x1b[0;5;30;45m"},
      {15, 6, "\x1b[0;97;43m"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ql::ColourSequence(c.fg, c.bg, ql::Charset::kUtf8), c.sequence) << c.fg;
  }
  EXPECT_EQ(ql::ColourSequence(14, 1, ql::Charset::kCp437), "\x1b[0;1;33;44m") << "bold";
  EXPECT_EQ(ql::ColourSequence(28, 0, ql::Charset::kCp437), "\x1b[0;5;1;31;40m");
  EXPECT_EQ(ql::ColourSequence(8, 0, ql::Charset::kCp437), "\x1b[0;1;30;40m") << "bold black";
  // From one colour to the next the renderer says only what changes.
  struct Change {
    int from_fg;
    int from_bg;
    int to_fg;
    int to_bg;
    ql::Charset charset;
    std::string sequence;
  };
  const Change changes[] = {
      {16, 0, 17, 0, ql::Charset::kUtf8, "\x1b[34m"},  // blinking all along
      {17, 0, 1, 0, ql::Charset::kUtf8, "\x1b[25m"},
      {7, 0, 23, 0, ql::Charset::kUtf8, "\x1b[5m"},
      {15, 1, 14, 4, ql::Charset::kUtf8, "\x1b[93;41m"},
      {7, 0, 8, 0, ql::Charset::kCp437, "\x1b[1;30m"},
      {8, 0, 7, 0, ql::Charset::kCp437, "\x1b[22;37m"},
      {9, 0, 12, 0, ql::Charset::kCp437, "\x1b[31m"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.sequence);
    ql::Screen screen;
    screen.SetColour(c.from_fg, c.from_bg);
    screen.ClearRegion();
    screen.Put('A');
    ql::Renderer renderer(c.charset);
    renderer.Frame(screen, false);
    screen.SetColour(c.to_fg, c.to_bg);
    screen.Locate(1, 1);
    screen.Put('A');
    EXPECT_TRUE(SameBytes("\x1b[1H" + c.sequence + "A", renderer.Frame(screen, false)));
  }
  // Through the renderer and the emulator: all 32 foregrounds on all 8 backgrounds.
  ql::Screen screen;
  for (int fg = 0; fg < 32; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      screen.SetColour(fg, bg);
      screen.Locate(1 + fg / 2, 1 + (fg % 2) * 40 + bg * 2);
      screen.Write("Ab");
    }
  }
  ql::Renderer renderer(ql::Charset::kUtf8);
  VtScreen vt;
  vt.Feed(renderer.Frame(screen, false));
  EXPECT_TRUE(ShowsModel(vt, screen));
}

TEST(Renderer, NoControlByteOfContentReachesTheTerminal) {
  for (const ql::Charset charset : {ql::Charset::kUtf8, ql::Charset::kCp437}) {
    const bool utf8 = charset == ql::Charset::kUtf8;
    SCOPED_TRACE(utf8 ? "UTF-8" : "CP437");
    ql::Screen screen;
    PaintEverything(screen, 3);
    ql::Renderer renderer(charset);
    const Stream stream =
        Split(renderer.Frame(screen, true) + renderer.Frame(screen, false), charset);
    EXPECT_EQ(stream.controls, 0);
    EXPECT_EQ(stream.bells, 0);
    if (utf8) {
      for (const char32_t cp : Decode(stream.glyph_bytes)) {
        ASSERT_FALSE(cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) << static_cast<unsigned>(cp);
      }
    }
  }
}

TEST(GlyphBytes, EveryByteHasItsGlyph) {
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(byte);
    const auto b = static_cast<std::uint8_t>(byte);
    const std::u32string utf8 = Decode(std::string(ql::GlyphBytes(b, ql::Charset::kUtf8)));
    ASSERT_EQ(utf8.size(), 1u);
    EXPECT_EQ(utf8[0], ql::Cp437Glyph(b));
    const std::string raw(ql::GlyphBytes(b, ql::Charset::kCp437));
    ASSERT_EQ(raw.size(), 1u);
    const auto shown = static_cast<unsigned char>(raw[0]);
    if (IsCp437Control(b)) {
      EXPECT_FALSE(IsCp437Control(shown)) << "a look-alike stands in";
    } else {
      EXPECT_EQ(shown, b);
    }
  }
  // On a CP437 terminal each control byte of content shows as the glyph nearest its own.
  const std::pair<std::uint8_t, std::string_view> stand_ins[] = {
      {0x00, " "},    {0x07, "\xF9"}, {0x08, "\xDB"}, {0x09, "\xF8"}, {0x0A, "\xDB"},
      {0x0D, "\x0E"}, {0x1B, "\xAE"}, {0x90, "E"},    {0x98, "y"},    {0x9B, "c"},
      {0x9D, "Y"},    {0x9E, "P"},    {0x9F, "f"},
  };
  for (const auto& [byte, glyph] : stand_ins)
    EXPECT_EQ(ql::GlyphBytes(byte, ql::Charset::kCp437), glyph) << static_cast<int>(byte);
  EXPECT_EQ(ql::GlyphBytes(0x1A, ql::Charset::kUtf8), "\xE2\x86\x92");  // the arrow
  EXPECT_EQ(ql::GlyphBytes(0x07, ql::Charset::kUtf8), "\xE2\x80\xA2");  // the bullet
}

// --- the transcript ----------------------------------------------------------------------

TEST(Transcript, PlainTextWithoutEscapesOrFrameBlocks) {
  ql::Screen screen;
  ql::Transcript transcript;
  screen.SetObserver(&transcript);
  screen.SetColour(7, 0);
  screen.Repeat(0xDB, 80);  // a frame row: left out
  screen.NewLine();
  screen.Write("    ");  // blanks only: left out
  screen.NewLine();
  screen.SetColour(14, 0);
  screen.Locate(5, 6);
  screen.Write("Cost For Security Level 10:");
  screen.Locate(5, 33);  // a move ends the line
  screen.Put('1');
  screen.Put('0');
  screen.NewLine();
  screen.Locate(7, 1);
  screen.Write("caf\x82 \xDB\xB3 \x1a\x07  ");
  EXPECT_EQ(transcript.Take(false), "Cost For Security Level 10:\n10\n");
  const std::string rest = transcript.Take(true);
  EXPECT_EQ(rest, "caf\xC3\xA9 \xE2\x96\x88\xE2\x94\x82 \xE2\x86\x92\xE2\x80\xA2\n");
  EXPECT_EQ(transcript.Take(true), "");
}

// Runs of printable ASCII are copied whole: any other byte, at any place of a line, still
// comes out as its glyph, and the bytes around it as they are.
TEST(Transcript, EveryByteAtEveryPlaceOfALineComesOutAsItsGlyph) {
  for (int byte = 0; byte < 256; ++byte) {
    for (std::size_t at = 0; at < 20; ++at) {
      std::string line(24, 'a');
      line[at] = static_cast<char>(byte);
      line[0] = byte == 'x' ? 'y' : 'x';  // a telling byte first: no line is left out
      ql::Screen screen;
      ql::Transcript transcript;
      screen.SetObserver(&transcript);
      screen.WriteLine(line);
      std::string expected;
      for (const char c : line)
        expected += ql::Cp437Utf8(static_cast<std::uint8_t>(c));
      ASSERT_EQ(transcript.Take(false), expected + "\n") << "byte " << byte << " at " << at;
    }
  }
}

// Blanks repeated on a row, as a cleared work area has them, still stand where they stood
// before what follows them on the line; at its end, or before a move, they say nothing. Any
// other byte repeated is written as it is, and tells or not as it would written once.
TEST(Transcript, RepeatedCellsKeepTheirPlaceInTheLine) {
  struct Case {
    const char* name;
    std::function<void(ql::Screen&, ql::Transcript&)> write;
    std::string text;
  };
  const Case cases[] = {
      {"a cleared row says nothing",
       [](ql::Screen& s, ql::Transcript&) {
         s.Locate(4, 5);
         s.Repeat(' ', 73);
         s.NewLine();
       },
       ""},
      {"text after blanks",
       [](ql::Screen& s, ql::Transcript&) {
         s.Repeat(' ', 3);
         s.Write("abc");
         s.NewLine();
       },
       "   abc\n"},
      {"blanks, a frame block, blanks, text",
       [](ql::Screen& s, ql::Transcript&) {
         s.Repeat(' ', 2);
         s.Repeat(0xDB, 1);
         s.Repeat(' ', 2);
         s.Put('x');
         s.NewLine();
       },
       "  \xE2\x96\x88  x\n"},
      {"a repeated letter tells",
       [](ql::Screen& s, ql::Transcript&) {
         s.Repeat('=', 5);
         s.Repeat('!', 1);
         s.NewLine();
       },
       "=====!\n"},
      {"frame blocks repeated after text keep the line",
       [](ql::Screen& s, ql::Transcript&) {
         s.Write("abc");
         s.Repeat(0xDB, 2);
         s.NewLine();
       },
       "abc\xE2\x96\x88\xE2\x96\x88\n"},
      {"blanks after text are left out",
       [](ql::Screen& s, ql::Transcript&) {
         s.Write("abc");
         s.Repeat(' ', 10);
         s.NewLine();
       },
       "abc\n"},
      {"blanks across the end of a row",
       [](ql::Screen& s, ql::Transcript&) {
         s.Locate(5, 78);
         s.Repeat(' ', 5);
         s.Write("x");
         s.NewLine();
       },
       "     x\n"},
      {"NULs and blanks say nothing",
       [](ql::Screen& s, ql::Transcript&) {
         s.Repeat(0, 3);
         s.Write(std::string("\0 ", 2));
         s.NewLine();
       },
       ""},
      {"nor do the first and last of the frame blocks",
       [](ql::Screen& s, ql::Transcript&) {
         s.Repeat(0xB0, 2);
         s.Repeat(0xDF, 2);
         s.NewLine();
       },
       ""},
      {"the glyphs just beside them tell",
       [](ql::Screen& s, ql::Transcript&) {
         s.Repeat(0x01, 1);
         s.NewLine();
         s.Repeat(0xAF, 1);
         s.NewLine();
         s.Repeat(0xE0, 1);
         s.NewLine();
       },
       "\xE2\x98\xBA\n\xC2\xBB\n\xCE\xB1\n"},
      {"a short text and the blanks written after it",
       [](ql::Screen& s, ql::Transcript&) {
         s.Write("abc     ");
         s.NewLine();
       },
       "abc\n"},
      {"a letter repeated no times tells nothing",
       [](ql::Screen& s, ql::Transcript&) {
         s.Repeat(' ', 3);
         s.Repeat('x', 0);
         s.NewLine();
       },
       ""},
      {"setting the region is a move",
       [](ql::Screen& s, ql::Transcript&) {
         s.Write("ab");
         s.SetRegion(3, 21);
         s.Write("cd");
         s.NewLine();
       },
       "ab\ncd\n"},
      {"so are clearing the region and the screen",
       [](ql::Screen& s, ql::Transcript&) {
         s.Write("ab");
         s.ClearRegion();
         s.Write("cd");
         s.ClearAll();
         s.Write("ef");
         s.NewLine();
       },
       "ab\ncd\nef\n"},
      {"a move drops the blanks",
       [](ql::Screen& s, ql::Transcript&) {
         s.Repeat(' ', 4);
         s.Locate(6, 1);
         s.Write("x");
         s.NewLine();
       },
       "x\n"},
      {"an answer drops the blanks before it",
       [](ql::Screen& s, ql::Transcript& t) {
         s.Repeat(' ', 4);
         t.BeginAnswer();
         t.Answer("y");
         s.Write("z");
       },
       "> y\nz\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ql::Screen screen;
    ql::Transcript transcript;
    screen.SetObserver(&transcript);
    c.write(screen, transcript);
    EXPECT_EQ(transcript.Take(true), c.text);
  }
}

// ClearRow does what Locate, Repeat(' ') and NewLine do, to every cell, the cursor and the
// transcript, whatever came before it and wherever the row stands.
TEST(Transcript, AClearedRowIsAMoveBlanksAndALineEndInOne) {
  struct Case {
    const char* name;
    int row;
    int col;
    int count;
    std::function<void(ql::Screen&, ql::Transcript&)> before;
  };
  const auto nothing = [](ql::Screen&, ql::Transcript&) {};
  const Case cases[] = {
      {"a work-area row", 7, 5, 73, nothing},
      {"after a line not yet ended", 7, 5, 73,
       [](ql::Screen& s, ql::Transcript&) { s.Write("Insert Security Level 10"); }},
      {"over text on the row", 7, 5, 73,
       [](ql::Screen& s, ql::Transcript&) {
         s.Locate(7, 1);
         s.WriteLine("Cost For Security Level 10:");
       }},
      {"past column 80", 7, 70, 20, nothing},
      {"past column 80, blank already", 7, 70, 20,
       [](ql::Screen& s, ql::Transcript&) {
         s.SetColour(0, 0);
         s.Locate(7, 70);
         s.Repeat(' ', 20);
       }},
      {"a row blank already", 7, 5, 73,
       [](ql::Screen& s, ql::Transcript&) {
         s.SetColour(0, 0);
         s.Locate(7, 5);
         s.Repeat(' ', 73);
       }},
      {"on the region's bottom row, which scrolls", 21, 5, 73,
       [](ql::Screen& s, ql::Transcript&) {
         s.Locate(21, 1);
         s.Write("bottom");
       }},
      {"on row 25, below the region", 25, 1, 80, nothing},
      {"while an answer is typed", 7, 5, 73,
       [](ql::Screen& s, ql::Transcript& t) {
         s.Write("Question?");
         t.BeginAnswer();
         s.Write("typed");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ql::Screen by_steps;
    ql::Screen in_one;
    ql::Transcript steps_text;
    ql::Transcript one_text;
    for (auto [screen, transcript] :
         {std::pair{&by_steps, &steps_text}, std::pair{&in_one, &one_text}}) {
      screen->SetObserver(transcript);
      screen->SetRegion(3, 21);
      c.before(*screen, *transcript);
      screen->SetColour(0, 0);
    }
    by_steps.Locate(c.row, c.col);
    by_steps.Repeat(' ', c.count);
    by_steps.NewLine();
    in_one.ClearRow(c.row, c.col, c.count);
    for (int row = 1; row <= ql::Screen::kRows; ++row) {
      for (int col = 1; col <= ql::Screen::kCols; ++col)
        ASSERT_EQ(in_one.At(row, col), by_steps.At(row, col)) << row << ", " << col;
    }
    EXPECT_EQ(in_one.CursorRow(), by_steps.CursorRow());
    EXPECT_EQ(in_one.CursorCol(), by_steps.CursorCol());
    EXPECT_EQ(in_one.WrapPending(), by_steps.WrapPending());
    EXPECT_EQ(in_one.Scrolls(), by_steps.Scrolls());
    for (ql::Screen* screen : {&by_steps, &in_one})
      screen->Write("after");
    EXPECT_EQ(one_text.Take(true), steps_text.Take(true));
  }
  ql::Screen screen;
  screen.SetRegion(3, 21);
  EXPECT_EQ(ErrorOf([&] { screen.ClearRow(2, 5, 73); }), ql::kIllegalFunctionCall)
      << "a row outside the region, as Locate";
}

// --- the transcript display on a pipe -----------------------------------------------------

std::string ReadAll(int fd) {
  std::string bytes;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

TEST(TranscriptDisplay, OnAPipeOnlyPlainTextIsWritten) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int in = open("/dev/null", O_RDONLY);
  {
    ql::Screen screen;
    ql::TerminalSession session(in, out[1]);
    EXPECT_FALSE(session.CanDraw());
    ql::TranscriptDisplay display(session, screen, false);
    screen.SetColour(28, 0);
    screen.Locate(10, 36);
    screen.WriteLine("Error #  53 ");
    screen.Bell();
    display.Show(screen, false);
    display.BeforeWait();
    // A line not yet finished at a wait is held until it is: more may come on it.
    screen.Write("unfinished");
    display.Show(screen, false);
    display.BeforeWait();
    screen.Write(" line");
    display.Show(screen, false);
    // What the transcript holds, a line not finished too, comes before a child program's own
    // output.
    session.HandOver();
    ASSERT_EQ(write(out[1], "child\n", 6), 6);
    session.TakeBack();
    session.End();
  }
  close(out[1]);
  close(in);
  const std::string text = ReadAll(out[0]);
  close(out[0]);
  EXPECT_EQ(text, "Error #  53\nunfinished line\nchild\n");
}

// A transcript gone before its screen and its session is told nothing more: what the screen
// shows after it, and the session's end, write nothing of it.
TEST(TranscriptDisplay, ADisplayGoneBeforeItsScreenAndSessionIsToldNothing) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const int in = open("/dev/null", O_RDONLY);
  {
    ql::Screen screen;
    ql::TerminalSession session(in, out[1]);
    std::optional<ql::TranscriptDisplay> display;
    display.emplace(session, screen, false);
    screen.Write("held");
    display->Show(screen, false);
    display.reset();
    screen.WriteLine(" and written after");
    session.End();
  }
  close(out[1]);
  close(in);
  EXPECT_EQ(ReadAll(out[0]), "");
  close(out[0]);
}

// --- the terminal display on a pseudo-terminal -------------------------------------------

// A pseudo-terminal whose output is read all the time, as a terminal does, so that the
// program's writes never wait for room.
class Pty {
 public:
  explicit Pty(int rows = 25, int cols = 80) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    reader_ = std::thread([this] { Read(); });
  }
  ~Pty() {
    stop_ = true;
    reader_.join();
    close(slave);
    close(master);
  }
  // Feeds what the terminal received to `vt` until `done` holds; false if it never does.
  bool Drain(VtScreen& vt, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        vt.Feed(std::string_view(received_).substr(fed_));
        fed_ = received_.size();
      }
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  std::string Received() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

  int master = -1;
  int slave = -1;

 private:
  void Read() {
    while (!stop_) {
      pollfd entry{master, POLLIN, 0};
      if (poll(&entry, 1, 10) <= 0) continue;
      char buffer[8192];
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) continue;
      const std::lock_guard<std::mutex> lock(mutex_);
      received_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::size_t fed_ = 0;
};

// Runs `action` on a thread of its own. A wait for room that it starts is ended by making the
// terminal roomy once the message shows, so that a wrong wait fails the test instead of hanging
// it; true when no message showed.
bool WithoutWaitingForRoom(Pty& pty, const std::function<void()>& action) {
  std::atomic<bool> done{false};
  std::thread run([&] {
    action();
    done = true;
  });
  VtScreen vt;
  // The last word of the message, whole at any width.
  const auto told = [&] { return pty.Received().find("window.") != std::string::npos; };
  pty.Drain(vt, [&] { return done || told(); });
  const bool waited = told();
  if (!done) {
    winsize roomy{};
    roomy.ws_row = 25;
    roomy.ws_col = 80;
    ioctl(pty.master, TIOCSWINSZ, &roomy);
  }
  run.join();
  return !waited;
}

// What the terminal received before `marker`, written after everything else: the writes reach
// the terminal in order, so all that came before it is there once it is.
std::string ReceivedBefore(Pty& pty, int fd, const std::string& marker) {
  EXPECT_EQ(write(fd, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
  VtScreen vt;
  EXPECT_TRUE(pty.Drain(vt, [&] { return pty.Received().find(marker) != std::string::npos; }));
  const std::string received = pty.Received();
  return received.substr(0, received.find(marker));
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

// On a terminal that terminfo knows, and on one it does not, which gets the sequences every
// ANSI terminal understands.
TEST(TerminalDisplay, OnAPseudoTerminalRawModeAndTheScreenComeAndGo) {
  for (const char* term : {"xterm-256color", "a-terminal-no-database-knows"}) {
    SCOPED_TRACE(term);
    setenv("TERM", term, 1);
    Pty pty;
    termios before{};
    ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
    ql::Screen screen;
    PaintEverything(screen, 4);
    VtScreen vt;
    {
      ql::TerminalSession session(pty.slave, pty.slave);
      ASSERT_TRUE(session.CanDraw());
      session.EnterRawInput();
      ql::TerminalDisplay display(session, ql::Charset::kUtf8);
      termios raw{};
      tcgetattr(pty.slave, &raw);
      EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
      EXPECT_EQ(raw.c_oflag & OPOST, 0u) << "a line end goes out as it is written";
      EXPECT_EQ(raw.c_cc[VMIN], 1) << "a read returns each key as it comes, and waits for one";
      EXPECT_EQ(raw.c_cc[VTIME], 0);
      display.Show(screen, true);
      display.BeforeWait();
      EXPECT_TRUE(pty.Drain(vt, [&] { return static_cast<bool>(ShowsModel(vt, screen)); }));
      EXPECT_TRUE(vt.cursor_visible()) << "an answer is read";
      EXPECT_FALSE(vt.autowrap()) << "writing column 80 of row 25 must not scroll";
      // Another program uses the terminal in its normal mode, and the screen comes back whole.
      session.HandOver();
      termios released{};
      tcgetattr(pty.slave, &released);
      EXPECT_EQ(released.c_lflag, before.c_lflag);
      const std::string child = "\x1b[0m\x1b[H\x1b[2Jthe setup program was here";
      ASSERT_EQ(write(pty.slave, child.data(), child.size()), static_cast<ssize_t>(child.size()));
      session.TakeBack();
      display.Show(screen, false);
      display.BeforeWait();
      EXPECT_TRUE(pty.Drain(vt, [&] {
        return static_cast<bool>(ShowsModel(vt, screen)) && !vt.cursor_visible();
      })) << "no answer is read: the cursor is hidden";
      session.End();
    }
    termios after{};
    ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_TRUE(pty.Drain(vt, [&] { return vt.autowrap() && vt.cursor_visible(); }));
  }
}

TEST(TerminalDisplay, ATerminalSmallerThan80x25WaitsForARoomyOne) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty(20, 60);
  ql::Screen screen;
  screen.Write("the real screen");
  VtScreen vt;
  ql::TerminalSession session(pty.slave, pty.slave);
  ql::TerminalDisplay display(session, ql::Charset::kUtf8);
  std::thread show([&] {
    display.Show(screen, false);
    display.BeforeWait();
  });
  const bool told =
      pty.Drain(vt, [&] { return pty.Received().find("needs 80 x 25") != std::string::npos; });
  EXPECT_TRUE(told);
  EXPECT_EQ(pty.Received().find("the real screen"), std::string::npos) << "nothing garbled drawn";
  winsize roomy{};
  roomy.ws_row = 25;
  roomy.ws_col = 80;
  ioctl(pty.master, TIOCSWINSZ, &roomy);
  EXPECT_TRUE(pty.Drain(vt, [&] { return vt.Row(1).rfind("the real screen", 0) == 0; }));
  show.join();
  EXPECT_TRUE(ShowsModel(vt, screen));
}

// The message for a terminal too small is broken at blanks into lines as wide as the terminal,
// the first on the first row, whatever the width.
TEST(TerminalDisplay, TheMessageForASmallTerminalIsBrokenAtBlanks) {
  setenv("TERM", "xterm-256color", 1);
  struct Case {
    int rows;
    int cols;
    std::string text;  // what follows the clear of the screen
  };
  const Case cases[] = {
      {20, 60,
       "This screen needs 80 x 25; the terminal has 60 x 20. Please \r\n"
       "enlarge the window."},
      {20, 19,
       "This screen needs \r\n80 x 25; the \r\nterminal has 19 x \r\n20. Please enlarge \r\n"
       "the window."},
      // Narrower than a word: a word to a row.
      {20, 3,
       "This \r\nscreen \r\nneeds \r\n80 \r\nx \r\n25; \r\nthe \r\nterminal \r\nhas \r\n3 x \r\n"
       "20. \r\nPlease \r\nenlarge \r\nthe \r\nwindow."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cols);
    Pty pty(c.rows, c.cols);
    ql::Screen screen;
    ql::TerminalSession session(pty.slave, pty.slave);
    session.EnterRawInput();  // a line end goes out as it is sent
    ql::TerminalDisplay display(session, ql::Charset::kUtf8);
    EXPECT_FALSE(WithoutWaitingForRoom(pty, [&] {
      display.Show(screen, false);
      display.BeforeWait();
    }));
    const std::string clear = "\x1b[0m\x1b[H\x1b[2J";
    const std::string received = ReceivedBefore(pty, pty.slave, "|end|");
    const std::size_t from = received.find(clear);
    ASSERT_NE(from, std::string::npos);
    EXPECT_EQ(received.substr(from + clear.size(), c.text.size()), c.text);
  }
}

// On the way out nothing waits for room: a run that never waited draws its last frame where it
// fits, and where the terminal tells no size, and nothing where it does not fit.
TEST(TerminalDisplay, TheLastFrameGoesOutOnlyWhereItFits) {
  setenv("TERM", "xterm-256color", 1);
  struct Case {
    int rows;
    int cols;
    bool drawn;
  };
  const Case cases[] = {
      {25, 80, true},  {40, 120, true}, {0, 80, true},
      {25, 0, true},  // no rows or no columns: the size is not told
      {24, 80, false}, {25, 79, false}, {20, 60, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.cols));
    Pty pty(c.rows, c.cols);
    ql::Screen screen;
    screen.Write("the last frame");
    ql::TerminalSession session(pty.slave, pty.slave);
    ql::TerminalDisplay display(session, ql::Charset::kUtf8);
    display.Show(screen, false);
    EXPECT_TRUE(WithoutWaitingForRoom(pty, [&] { session.End(); }));
    const std::string received = ReceivedBefore(pty, pty.slave, "|end|");
    EXPECT_EQ(received.find("the last frame") != std::string::npos, c.drawn);
  }
}

// The display draws what it was shown: a change not yet shown goes out neither at the next wait
// nor at the end (a run ended by a signal in the middle of a change leaves the last whole frame).
TEST(TerminalDisplay, AChangeNotYetShownIsNotDrawn) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty;
  ql::Screen screen;
  screen.Write("shown");
  ql::TerminalSession session(pty.slave, pty.slave);
  ql::TerminalDisplay display(session, ql::Charset::kUtf8);
  display.Show(screen, false);
  display.BeforeWait();
  screen.Write(" and not yet shown");
  display.BeforeWait();
  session.End();
  const std::string received = ReceivedBefore(pty, pty.slave, "|end|");
  EXPECT_NE(received.find("shown"), std::string::npos);
  EXPECT_EQ(received.find("not yet"), std::string::npos);
}

// A display gone before its session ends is told nothing more.
TEST(TerminalDisplay, ADisplayGoneBeforeItsSessionIsToldNothing) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty;
  ql::Screen screen;
  screen.Write("never drawn");
  ql::TerminalSession session(pty.slave, pty.slave);
  std::optional<ql::TerminalDisplay> display;
  display.emplace(session, ql::Charset::kUtf8);
  display->Show(screen, false);
  display.reset();
  session.End();
  EXPECT_EQ(ReceivedBefore(pty, pty.slave, "|end|").find("never drawn"), std::string::npos);
}

// Answers from a file or a pipe come without a wait, so each question is drawn as it is shown;
// any other frame waits for the run to wait for the user, so that keys typed ahead cost none.
TEST(TerminalDisplay, AQuestionIsDrawnAtOnceOnlyWhereTheAnswersComeFromAPipe) {
  setenv("TERM", "xterm-256color", 1);
  struct Case {
    const char* name;
    bool answers_from_a_pipe;
    bool reading;
    bool drawn_at_once;
  };
  const Case cases[] = {
      {"a question, answered from a pipe", true, true, true},
      {"no question, answers from a pipe", true, false, false},
      {"a question, answered on the terminal", false, true, false},
      {"no question, answers on the terminal", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    int answers[2];
    ASSERT_EQ(pipe(answers), 0);
    {
      ql::Screen screen;
      screen.Write("the question");
      ql::TerminalSession session(c.answers_from_a_pipe ? answers[0] : pty.slave, pty.slave);
      ql::TerminalDisplay display(session, ql::Charset::kUtf8);
      display.Show(screen, c.reading);
      const std::string received = ReceivedBefore(pty, pty.slave, "|now|");
      EXPECT_EQ(received.find("the question") != std::string::npos, c.drawn_at_once);
    }
    close(answers[0]);
    close(answers[1]);
  }
}

// Each mode is sent when it changes and undone once when the terminal is handed over: a frame
// after the first adds no mode of its own, nor a cursor already as it should be. Here the input
// is no terminal, so no raw mode is undone (whose undo writes out what comes before it).
TEST(TerminalDisplay, EachModeIsSentWhenItChangesAndUndoneOnce) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty;
  const int in = open("/dev/null", O_RDONLY);
  {
    ql::Screen screen;
    ql::TerminalSession session(in, pty.slave);
    ql::TerminalDisplay display(session, ql::Charset::kUtf8);
    for (const char* step : {"a", "b", "c"}) {
      screen.Write(step);
      display.Show(screen, std::string(step) != "c");
      display.BeforeWait();
    }
    session.HandOver();
    const std::string sent = ReceivedBefore(pty, pty.slave, "the setup program was here");
    EXPECT_EQ(Count(sent, "\x1b[?7l"), 1u) << "autowrap off";
    EXPECT_EQ(Count(sent, "\x1b[?7h"), 1u) << "and on";
    EXPECT_EQ(Count(sent, "\x1b[?25l"), 2u) << "the cursor hidden to draw, and for the last frame";
    EXPECT_EQ(Count(sent, "\x1b[?25h"), 2u) << "shown for the answers, and given back";
    EXPECT_EQ(Count(sent, "\x1b[2J"), 1u) << "the screen cleared once: later frames send changes";
    session.TakeBack();
    display.Show(screen, false);
    display.BeforeWait();
    VtScreen vt;
    vt.Feed(ReceivedBefore(pty, pty.slave, "|end|"));
    EXPECT_EQ(vt.Row(1).rfind("abc", 0), 0u) << vt.Row(1);
    EXPECT_FALSE(vt.autowrap()) << "autowrap off again once the terminal is taken back";
    session.End();
  }
  close(in);
}

// A termination signal that comes as the terminal is handed over ends the run, with every mode
// undone all the same: no child program is started.
TEST(TerminalDisplay, ATerminationSignalAsTheTerminalIsHandedOverEndsTheRun) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty;
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  ql::Screen screen;
  screen.Write("drawn");
  ql::TerminalSession session(pty.slave, pty.slave);
  session.EnterRawInput();
  ql::TerminalDisplay display(session, ql::Charset::kUtf8);
  display.Show(screen, false);
  display.BeforeWait();
  screen.Write(" and more");
  display.Show(screen, false);
  raise(SIGTERM);
  std::optional<int> ended_by;
  try {
    session.HandOver();
  } catch (const ql::Interrupted& interrupted) {
    ended_by = interrupted.signal_number;
  }
  EXPECT_EQ(ended_by, SIGTERM);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  VtScreen vt;
  vt.Feed(ReceivedBefore(pty, pty.slave, "|end|"));
  EXPECT_TRUE(vt.autowrap());
  EXPECT_TRUE(vt.cursor_visible());
}

// At the end after a termination signal the last frame still goes out, briefly, and every mode
// is undone.
TEST(TerminalDisplay, AfterATerminationSignalTheLastFrameStillGoesOut) {
  setenv("TERM", "xterm-256color", 1);
  Pty pty;
  ql::Screen screen;
  screen.WriteLine("the last frame");
  std::string row_text;
  for (int col = 0; col < 79; ++col)
    row_text += static_cast<char>('a' + col % 26);
  for (int row = 2; row <= 20; ++row)  // more than one brief part of the write
    screen.WriteLine(row_text);
  ql::TerminalSession session(pty.slave, pty.slave);
  session.EnterRawInput();
  ql::TerminalDisplay display(session, ql::Charset::kUtf8);
  display.Show(screen, false);
  raise(SIGTERM);
  EXPECT_NO_THROW(session.End());
  VtScreen vt;
  vt.Feed(ReceivedBefore(pty, pty.slave, "|end|"));
  EXPECT_EQ(vt.Row(1).rfind("the last frame", 0), 0u) << vt.Row(1);
  EXPECT_TRUE(vt.autowrap());
  EXPECT_TRUE(vt.cursor_visible());
}

}  // namespace
}  // namespace qltest
