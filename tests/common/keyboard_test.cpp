// The keyboard: keys decoded from bytes, the answer line with its echo, limit, bell and
// Backspace, answers read from a pipe, and the pause that a key ends without taking the key.
#include "fd_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "line_editor.h"
#include "pty_session.h"
#include "terminal_session.h"
#include "test_support.h"

namespace qltest {
namespace {

struct Keys {
  explicit Keys(std::string typed, ql::Charset charset = ql::Charset::kUtf8)
      : keyboard(std::move(typed), charset) {}
  ql::Screen screen;
  NullDisplay display;
  ScriptedKeyboard keyboard;
  ql::Console console{screen, display, keyboard};

  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    while (keyboard.Remaining() > 0)
      lines.push_back(ql::ReadLine(console));
    return lines;
  }
};

TEST(ReadLine, TypedBytesBecomeTheLine) {
  struct Case {
    const char* name;
    std::string typed;
    std::vector<std::string> lines;
    unsigned long bells;
  };
  const Case cases[] = {
      {"CR, LF and CR LF each end one line", "a\rb\nc\r\nd\r", {"a", "b", "c", "d"}, 0},
      {"an empty line", "\r", {""}, 0},
      {"Backspace and DEL delete",
       "abc\b\x7f"
       "d\r",
       {"ad"},
       0},
      {"Backspace on an empty line does nothing", "\b\bx\r", {"x"}, 0},
      {"UTF-8 becomes CP437", "\xC3\xA9\xE2\x96\x91\xC2\xA0\r", {"\x82\xB0\xFF"}, 0},
      // DOS showed and stored '?' for a character it had no byte for; nothing typed is lost.
      {"a character CP437 lacks becomes '?'",
       "a\xE2\x82\xAC"
       "b\xE2\x80\x93\r",
       {"a?b?"},
       0},
      {"so do the glyphs of control bytes",
       "\xE2\x98\xBA\xE2\x86\x92\xE2\x96\xBC\xE2\x8C\x82\r",
       {"????"},
       0},
      {"cursor and function keys are consumed",
       "a\x1b[Db\x1bOAc\x1b[1;5C\x1b[3~d\x1b[15~\r",
       {"abcd"},
       0},
      {"control keys are not typed", "a\tb\x01\r", {"ab"}, 0},
      {"four-byte characters, surrogates and code points beyond Unicode are '?'",
       "\xF0\x9F\x98\x80\xED\xA0\x80\xF4\x90\x80\x80!\r",
       {"???"
        "!"},
       0},
      {"an overlong UTF-8 form is '?'", "\xE0\x80\xAFx\r", {"?x"}, 0},
      {"each stray byte is '?'", "\x80\xC0\xFFx\r", {"???x"}, 0},
      {"a broken UTF-8 character is '?' and loses no Enter",
       "caf\xE9\rnext\r",
       {"caf?", "next"},
       0},
      {"nor the character after it", "\xC3x\r", {"?x"}, 0},
      {"nor the cursor key after it", "\xC3\x1b[Dx\r", {"?x"}, 0},
      {"a '?' is a character: the 256th rings the bell",
       std::string(255, 'a') + "\xE2\x82\xAC\r",
       {std::string(255, 'a')},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keys keys(c.typed);
    EXPECT_EQ(keys.Lines(), c.lines);
    EXPECT_EQ(keys.screen.Bells(), c.bells);
  }
}

TEST(ReadLine, CodePage437KeysAreTakenAsTheyCome) {
  Keys keys("\x82\xB0\x1b[A\r", ql::Charset::kCp437);
  EXPECT_EQ(ql::ReadLine(keys.console), "\x82\xB0");
}

// A key as text: a printable ASCII character as itself, any other typed byte in hex, the other
// keys by name (an answer of the terminal as "<reply>").
std::string KeyText(const ql::Key& key) {
  switch (key.kind) {
    case ql::Key::Kind::kNone:
      return "";
    case ql::Key::Kind::kChar: {
      if (key.ch >= 0x20 && key.ch < 0x7F) return std::string(1, static_cast<char>(key.ch));
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", key.ch);
      return hex;
    }
    case ql::Key::Kind::kEnter:
      return "<Enter>";
    case ql::Key::Kind::kBackspace:
      return "<BS>";
    case ql::Key::Kind::kOther:
      return "<key>";
    case ql::Key::Kind::kReply:
      return "<reply>";
  }
  return "?";
}

// The keys of `chunks` fed one after another, the input going quiet between two of them, as
// text (KeyText), an answer of the terminal with its bytes (ESC as ^[).
std::string Decoded(const std::vector<std::string>& chunks, ql::Charset charset) {
  ql::KeyDecoder decoder(charset);
  std::string out;
  auto describe = [&](const ql::Key& key) {
    if (key.kind != ql::Key::Kind::kReply) {
      out += KeyText(key);
      return;
    }
    out += "<reply ";
    for (const char c : decoder.reply())
      out += c == '\x1b' ? std::string("^[") : std::string(1, c);
    out += ">";
  };
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0) describe(decoder.Quiet());
    for (const char byte : chunks[i]) {
      for (const ql::Key& key : decoder.Feed(static_cast<std::uint8_t>(byte)))
        describe(key);
    }
  }
  return out;
}

// A terminal's answer or a key's sequence cut short eats nothing that follows: a control byte or
// a character beyond ASCII ends it and is taken as itself, and so is the key after a quiet time.
TEST(KeyDecoder, ASequenceCutShortEatsNothingThatFollows) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;  // the input is quiet between two chunks
    std::string keys;
    ql::Charset charset = ql::Charset::kUtf8;
  };
  const Case cases[] = {
      {"a cut answer ends at CR", {"\x1b[?64;\rN\r"}, "<Enter>N<Enter>"},
      {"at LF", {"\x1b[?64;\n"}, "<Enter>"},
      {"at BS", {"x\x1b[?64;\b"}, "x<BS>"},
      {"at DEL", {"x\x1b[?64;\x7f"}, "x<BS>"},
      {"at another control key", {"\x1b[?64;\ty"}, "<key>y"},
      {"at ESC, whose key follows whole", {"\x1b[?64;\x1b[Ay"}, "<key>y"},
      {"at ESC, whose answer follows whole", {"\x1b[?64;\x1b[?64;1;2c"}, "<reply ^[[?64;1;2c>"},
      {"at a character beyond ASCII", {"\x1b[?64;\xC3\xA9"}, "<82>"},
      {"at a CP437 letter", {"\x1b[?64;\x82"}, "<82>", ql::Charset::kCp437},
      {"and after a quiet time", {"\x1b[?64;", "N\r"}, "N<Enter>"},
      {"a cut key", {"\x1b[1;5", "a\r"}, "a<Enter>"},
      {"a cut key, then Enter", {"\x1b[1;5\r"}, "<Enter>"},
      {"a cut version answer, then Enter", {"\x1bP>|XTerm(3\r"}, "<Enter>"},
      {"and after a quiet time", {"\x1bP>|XTerm(3", "y"}, "y"},
      {"and the answers after it", {"\x1bP>|XTerm(3\x1b[?64;1;2c"}, "<reply ^[[?64;1;2c>"},
      {"cut at its start", {"\x1bP>\r"}, "<Enter>"},
      {"and there after a quiet time", {"\x1bP>", "y"}, "y"},
      {"an Escape alone is a key", {"\x1b", "a"}, "<key>a"},
      {"so are two", {"\x1b\x1b", "a"}, "<key>a"},
      {"an Escape and Enter at once are the Enter", {"\x1b\r"}, "<Enter>"},
      {"Alt and a key", {"\x1bxy"}, "<key>y"},
      {"Alt and [ alone", {"\x1b[", "a"}, "<key>a"},
      {"Alt and O alone", {"\x1bO", "a"}, "<key>a"},
      {"Alt and P alone", {"\x1bP", "a"}, "<key>a"},
      {"Alt and P, then a key at once", {"\x1bPa"}, "a"},
      {"a cut character is '?'", {"\xE2\x82", "a"}, "?a"},
      {"and ends at the byte after it", {"\xE2\x82\r"}, "?<Enter>"},
      {"at the last control byte", {"\x1b[?64;\x1fy"}, "<key>y"},
      {"a version answer cut at it", {"\x1bP>|XTerm(3\x1fy"}, "<key>y"},
      {"a device control string that is no version answer", {"\x1bP>xy"}, "xy"},
      {"Alt and the space bar", {"\x1b y"}, "<key>y"},
      {"whole keys stay whole", {"\x1b[A\x1bOP\x1b[15~\x1b[1;5C"}, "<key><key><key><key>"},
      // ECMA-48: parameter and intermediate bytes 0x20-0x3F, a final byte from 0x40 on.
      {"a key with an intermediate byte", {"\x1b[2 qy"}, "<key>y"},
      {"a key that ends at '@'", {"\x1b[@y"}, "<key>y"},
      {"a key that ends at 'c' is no answer", {"\x1b[cy"}, "<key>y"},
      {"nor one with a '?' that ends elsewhere", {"\x1b[?1Ay"}, "<key>y"},
      {"the shortest answers", {"\x1b[?c\x1b[>c"}, "<reply ^[[?c><reply ^[[>c>"},
      // Kept to 256 bytes, its end added; no answer a terminal sends is as long.
      {"an answer too long",
       {"\x1b[?" + std::string(300, '1') + "c"},
       "<reply ^[[?" + std::string(253, '1') + "c>"},
      {"a version answer of 256 bytes",
       {"\x1bP>|" + std::string(252, 'x') + "\x1b\\"},
       "<reply ^[P>|" + std::string(252, 'x') + "^[\\>"},
      {"one byte longer is cut", {"\x1bP>|" + std::string(253, 'x') + "\x1b\\"}, "x<key>"},
      {"whole answers too",
       {"\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2c\x1b[>0;276;0c"},
       "<reply ^[P>|XTerm(379)^[\\><reply ^[[?64;1;2c><reply ^[[>0;276;0c>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Decoded(c.chunks, c.charset), c.keys);
  }
}

TEST(ReadLine, EchoedInTheCurrentColourAndEnterGoesToTheNextRow) {
  Keys keys("Yes\xC3\xA9\r");
  keys.screen.SetColour(15, 1);
  keys.screen.Locate(5, 39);
  EXPECT_EQ(ql::ReadLine(keys.console), "Yes\x82");
  EXPECT_EQ(Cells(keys.screen, 5, 39, 42), "Yes\x82");
  for (int col = 39; col <= 42; ++col) {
    EXPECT_EQ(keys.screen.At(5, col), (ql::Cell{keys.screen.At(5, col).ch, 15, 1}));
  }
  EXPECT_EQ(keys.screen.At(5, 43), ql::Cell{}) << "nothing beyond the answer";
  EXPECT_EQ(keys.screen.CursorRow(), 6);
  EXPECT_EQ(keys.screen.CursorCol(), 1);
}

TEST(ReadLine, At255CharactersFurtherKeysRingTheBell) {
  Keys keys(std::string(260, 'a') + "\b" + "zz\r");
  keys.screen.Locate(5, 1);
  const std::string line = ql::ReadLine(keys.console);
  EXPECT_EQ(line, std::string(254, 'a') + "z");
  EXPECT_EQ(keys.screen.Bells(), 6u);  // five a's and the second z
  // 255 characters from column 1: three full rows and 15 columns of the fourth.
  EXPECT_EQ(Cells(keys.screen, 8, 1, 16), std::string(14, 'a') + "z ");
  EXPECT_EQ(keys.screen.CursorRow(), 9);
}

TEST(ReadLine, EnterAfterColumn80LeavesNoEmptyRow) {
  Keys keys(std::string(80, 'a') + "\r");
  keys.screen.Locate(5, 1);
  ql::ReadLine(keys.console);
  EXPECT_EQ(keys.screen.CursorRow(), 6);
  EXPECT_EQ(keys.screen.CursorCol(), 1);
}

// Backspace wipes the echo of the character it deletes wherever that stands now: across the
// wrap, after the region scrolled, on row 25 below the region, or nowhere once it scrolled off.
TEST(ReadLine, BackspaceWipesAcrossTheWrapAndAfterAScroll) {
  struct Shown {
    int row;
    int col;
    std::string text;
  };
  struct Case {
    const char* name;
    int top;
    int bottom;
    int row;
    int col;
    std::string typed;
    std::string line;
    std::vector<Shown> shown;  // every other cell of the screen stays blank
  };
  const Case cases[] = {
      {"the last one deleted is wiped too", 1, 24, 1, 1, "ab\b\r", "a", {{1, 1, "a"}}},
      // b stands in column 80, c at column 1 of the next row; both are wiped.
      {"across the wrap",
       1,
       24,
       5,
       75,
       std::string(5, 'a') + "bc\b\bQ\r",
       "aaaaaQ",
       {{5, 75, "aaaaaQ"}}},
      // Typed on the bottom row of the region: the wrap scrolls it, and Backspace follows.
      {"after a scroll", 3, 21, 21, 79, "xyz\b\b\b\bW\r", "W", {{20, 79, "W"}}},
      // The a's scroll off the region's top row: nothing is wiped for them, and Q goes where
      // the last b was.
      {"once scrolled off the region",
       20,
       21,
       20,
       79,
       "aa" + std::string(80, 'b') + "c" + std::string(83, '\b') + "Q\r",
       "Q",
       {{20, 1, "Q"}}},
      // Row 25 lies below the region; the wrap from it scrolls the region, not row 25.
      {"on row 25", 1, 24, 25, 79, "xyz\b\b\b\r", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keys keys(c.typed);
    keys.screen.SetRegion(c.top, c.bottom);
    keys.screen.Locate(c.row, c.col);
    EXPECT_EQ(ql::ReadLine(keys.console), c.line);
    std::vector<std::string> expected(ql::Screen::kRows, std::string(ql::Screen::kCols, ' '));
    for (const Shown& shown : c.shown)
      expected[static_cast<std::size_t>(shown.row - 1)].replace(
          static_cast<std::size_t>(shown.col - 1), shown.text.size(), shown.text);
    for (int row = 1; row <= ql::Screen::kRows; ++row) {
      EXPECT_EQ(keys.screen.RowText(row), expected[static_cast<std::size_t>(row - 1)])
          << "row " << row;
    }
  }
}

TEST(PauseForKey, AKeyEndsThePauseAndStaysForTheNextRead) {
  Keys keys("k\r");
  ql::PauseForKey(keys.console, 3);
  EXPECT_EQ(keys.keyboard.pauses(), 1);
  EXPECT_EQ(keys.keyboard.paused_milliseconds(), 3000);
  EXPECT_EQ(ql::ReadLine(keys.console), "k");
  Keys any("xy\r");
  ql::WaitForAnyKey(any.console);
  EXPECT_EQ(ql::ReadLine(any.console), "y") << "the key that ended the wait is taken";
}

// A pipe that holds `bytes` and then ends.
struct Pipe {
  explicit Pipe(const std::string& bytes, bool close_end = true) {
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (close_end) CloseWriteEnd();
  }
  ~Pipe() {
    close(ends[0]);
    CloseWriteEnd();
  }
  void CloseWriteEnd() {
    if (ends[1] >= 0) close(ends[1]);
    ends[1] = -1;
  }
  int ends[2] = {-1, -1};
};

// The bytes still to be read from `fd`: what the next program that reads it would get.
std::string Rest(int fd) {
  std::string rest;
  char bytes[4096];
  for (ssize_t got; (got = read(fd, bytes, sizeof bytes)) > 0;)
    rest.append(bytes, static_cast<std::size_t>(got));
  return rest;
}

// Standard input as a pipe or as a regular file that holds `bytes`.
struct Input {
  enum class Kind { kPipe, kFile };
  Input(Kind kind, const std::string& bytes) : pipe(kind == Kind::kPipe ? bytes : "") {
    fd = pipe.ends[0];
    if (kind == Kind::kFile) {
      WriteBytes(dir / "answers.txt", bytes);
      fd = open((dir / "answers.txt").c_str(), O_RDONLY);
    }
  }
  ~Input() {
    if (fd != pipe.ends[0]) close(fd);
  }
  TempDir dir;
  Pipe pipe;
  int fd = -1;
};

const Input::Kind kBothKinds[] = {Input::Kind::kPipe, Input::Kind::kFile};
const char* KindName(Input::Kind kind) {
  return kind == Input::Kind::kPipe ? "a pipe" : "a file";
}

// The session over standard input, writing nowhere, and the keyboard that reads it.
struct PipeSession {
  explicit PipeSession(int in) : out(open("/dev/null", O_WRONLY)), session(in, out) {}
  ~PipeSession() { close(out); }
  int out;
  ql::TerminalSession session;
};

struct FdKeys {
  explicit FdKeys(int fd) : terminal(fd), keyboard(fd, ql::Charset::kUtf8, terminal.session) {}
  ql::Screen screen;
  NullDisplay display;
  PipeSession terminal;
  ql::FdKeyboard keyboard;
  ql::Console console{screen, display, keyboard};
};

// A session's client that counts the times the screen is to be drawn again.
struct Redraws : ql::TerminalSession::Client {
  void BeforeWait() override {}
  void BeforeLeave() override {}
  void AfterResume() override { ++count; }
  int count = 0;
};

// No read of a file waits, so its pauses and reads deal with Ctrl-Z and a resize themselves:
// Ctrl-Z stops the program until it is continued, and after either the screen is drawn again,
// by the pause that comes first. In a process of its own, that may stop.
TEST(FdKeyboard, CtrlZAndAResizeAreDealtWithByThePausesAndReadsOfAFile) {
  struct Case {
    const char* name;
    int signal_number;
    bool stops;
  };
  const Case cases[] = {{"Ctrl-Z", SIGTSTP, true}, {"a resize", SIGWINCH, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Input input(Input::Kind::kFile, "one\ntwo\n");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FdKeys keys(input.fd);
      Redraws redraws;
      keys.terminal.session.SetClient(&redraws);
      const std::string first = ql::ReadLine(keys.console);
      raise(c.signal_number);
      keys.keyboard.WaitForKey(3'000);
      const int at_the_pause = redraws.count;
      const std::string second = ql::ReadLine(keys.console);
      keys.terminal.session.SetClient(nullptr);
      _exit(first == "one" && second == "two" && redraws.count == at_the_pause ? at_the_pause : 9);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    EXPECT_EQ(WIFSTOPPED(status), c.stops) << status;
    if (WIFSTOPPED(status)) {
      kill(child, SIGCONT);
      ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the times the screen was drawn again at the pause";
  }
}

TEST(FdKeyboard, AnswersAndTheEndOfInput) {
  for (const Input::Kind kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    Input input(kind, "one\r\ntwo\n\r\n\nthree\rfour\r\xC3\xA9\rfive");
    FdKeys keys(input.fd);
    for (const char* line : {"one", "two", "", "", "three", "four", "\x82"}) {
      EXPECT_EQ(ql::ReadLine(keys.console), line);
    }
    // A last line without its line end is no answer.
    EXPECT_THROW(ql::ReadLine(keys.console), ql::InputEnded);
    EXPECT_TRUE(keys.keyboard.WaitForKey(0)) << "no pause outlasts the end of the input";
  }
}

TEST(FdKeyboard, NothingTypedAheadIsTakenFromTheNextReader) {
  for (const Input::Kind kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    Input input(kind, "first\r\nfor the next program\r\n");
    FdKeys keys(input.fd);
    EXPECT_EQ(ql::ReadLine(keys.console), "first");
    EXPECT_TRUE(keys.keyboard.WaitForKey(0));
    ql::PauseForKey(keys.console, 3);  // ends at once: a key is waiting
    keys.terminal.session.End();
    // The LF of the CR LF was taken with the Enter; the rest is left for the next reader.
    EXPECT_EQ(Rest(input.fd), "for the next program\r\n");
  }
}

// A file is read ahead in blocks; before a child program and at the end the keyboard gives
// back every byte it has not used, so the file's offset stands where one-byte reads would
// have left it.
TEST(FdKeyboard, AFileGivesBackWhatItReadAhead) {
  struct Case {
    std::string name;
    std::string bytes;
    std::size_t lines;  // answer lines read before the hand-back
    std::string rest;
  };
  const std::size_t block = 64 * 1024;
  std::vector<Case> cases = {
      {"nothing read, nothing taken", "one\ntwo\n", 0, "one\ntwo\n"},
      {"LF lines", "one\ntwo\nthree\n", 1, "two\nthree\n"},
      {"the LF of a CR LF goes with its CR", "one\r\ntwo\r\n", 1, "two\r\n"},
      {"a lone CR leaves the byte after it", "one\rtwo\r", 1, "two\r"},
      {"an empty line after an LF stays", "one\n\ntwo\n", 1, "\ntwo\n"},
      {"everything read", "one\r\n", 1, ""},
      // The block ends between a CR and its LF, then after a CR whose next byte is no LF.
      {"a CR LF across the end of a block", std::string(block - 1, '\n') + "\r\nnext\n", block,
       "next\n"},
      {"a lone CR at the end of a block", std::string(block - 1, '\n') + "\rnext\n", block,
       "next\n"},
      {"lines of a later block", std::string(block + 10, '\n') + "rest", block + 3,
       std::string(7, '\n') + "rest"},
  };
  for (const bool before_child : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (before_child ? ", before a child" : ", at the end"));
      Input input(Input::Kind::kFile, c.bytes);
      FdKeys keys(input.fd);
      for (std::size_t i = 0; i < c.lines; ++i)
        ql::ReadLine(keys.console);
      if (before_child) {
        keys.terminal.session.HandOver();
      } else {
        keys.terminal.session.End();
      }
      EXPECT_EQ(Rest(input.fd), c.rest);
    }
  }
}

TEST(FdKeyboard, AfterAChildTheFileIsReadOnWhereTheChildStopped) {
  Input input(Input::Kind::kFile, "mine\nthe child's\nmine again\n");
  FdKeys keys(input.fd);
  EXPECT_EQ(ql::ReadLine(keys.console), "mine");
  keys.terminal.session.HandOver();
  char childs[12] = {};
  ASSERT_EQ(read(input.fd, childs, sizeof childs), 12);  // the child reads its own line
  EXPECT_EQ(std::string(childs, sizeof childs), "the child's\n");
  keys.terminal.session.TakeBack();
  EXPECT_EQ(ql::ReadLine(keys.console), "mine again");
  EXPECT_THROW(ql::ReadLine(keys.console), ql::InputEnded);
}

// Only a terminal answers the probe: reading for its answer takes nothing of a pipe or a file,
// whose bytes are the next reader's, nor does finishing a sequence at the end.
TEST(FdKeyboard, ThePipesAndFilesBytesStayForTheNextReaderWhenTheProbeReads) {
  for (const Input::Kind kind : kBothKinds) {
    SCOPED_TRACE(KindName(kind));
    Input input(kind, "\x1b[?64;1;2cfor the next program\n");
    FdKeys keys(input.fd);
    keys.keyboard.TakeWithin(0);
    keys.keyboard.FinishSequence();
    EXPECT_EQ(Rest(input.fd), "\x1b[?64;1;2cfor the next program\n");
  }
}

TEST(FdKeyboard, AnOpenPipeWithNothingInItHasNoKey) {
  Pipe input("", false);
  PipeSession terminal(input.ends[0]);
  ql::FdKeyboard keyboard(input.ends[0], ql::Charset::kUtf8, terminal.session);
  EXPECT_FALSE(keyboard.WaitForKey(0));
}

// Nothing more comes on an open pipe: what was unfinished ends after the quiet time.
TEST(FdKeyboard, WhatIsUnfinishedEndsWhenTheInputGoesQuiet) {
  struct Case {
    const char* name;
    std::string bytes;
    ql::Key::Kind kind;
    std::uint8_t ch;
  };
  const Case cases[] = {
      {"a lone Escape is a key", "\x1b", ql::Key::Kind::kOther, 0},
      {"Alt and [ alone is a key", "\x1b[", ql::Key::Kind::kOther, 0},
      {"a cut character is '?'", "\xE2\x82", ql::Key::Kind::kChar, '?'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe input(c.bytes, false);
    PipeSession terminal(input.ends[0]);
    ql::FdKeyboard keyboard(input.ends[0], ql::Charset::kUtf8, terminal.session);
    const std::optional<ql::Key> key = keyboard.NextKey();
    ASSERT_TRUE(key);
    EXPECT_EQ(key->kind, c.kind);
    EXPECT_EQ(key->ch, c.ch);
  }
}

// The keys `keyboard` gives until its input ends, as text (KeyText).
std::string KeysToTheEnd(ql::FdKeyboard& keyboard) {
  std::string keys;
  while (const std::optional<ql::Key> key = keyboard.NextKey())
    keys += KeyText(*key);
  return keys;
}

// The byte after a CR of a pipe or a file is read at once, for the LF of a CR LF; any other
// byte is the next key, whatever it is, and waits for the next read as a key does.
TEST(FdKeyboard, TheByteAfterALoneCrIsTheNextKey) {
  struct Case {
    const char* name;
    std::string after;  // what follows "a\r"
    std::string keys;   // of all the input
    bool waits;         // whether a key waits after the Enter on a pipe that stays open
  };
  const Case cases[] = {
      {"the LF of a CR LF goes with it", "\n", "a<Enter>", false},
      {"a letter", "b", "a<Enter>b", true},
      {"a second CR", "\r", "a<Enter><Enter>", true},
      {"a NUL", std::string(1, '\0'), "a<Enter><key>", true},
      {"an Escape", "\x1b[A", "a<Enter><key>", true},
  };
  for (const Input::Kind kind : kBothKinds) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(KindName(kind)) + ": " + c.name);
      Input input(kind, "a\r" + c.after);
      PipeSession terminal(input.fd);
      ql::FdKeyboard keyboard(input.fd, ql::Charset::kUtf8, terminal.session);
      EXPECT_EQ(KeysToTheEnd(keyboard), c.keys);
    }
    if (kind == Input::Kind::kFile) continue;  // a file's keys are always there
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("a pipe that stays open: ") + c.name);
      Pipe input("a\r" + c.after, false);
      PipeSession terminal(input.ends[0]);
      ql::FdKeyboard keyboard(input.ends[0], ql::Charset::kUtf8, terminal.session);
      EXPECT_EQ(KeyText(*keyboard.NextKey()), "a");
      EXPECT_EQ(KeyText(*keyboard.NextKey()), "<Enter>");
      EXPECT_EQ(keyboard.WaitForKey(0), c.waits);
    }
  }
}

// A file's bytes came together: no quiet lies between them, however long the reader takes
// between two keys, so a sequence begun when a key was taken is read on to its end.
TEST(FdKeyboard, AFilesBytesHaveNoQuietBetweenThemHoweverSlowTheReader) {
  Input input(Input::Kind::kFile, "\xC3\x1b[Ax\r");
  PipeSession terminal(input.fd);
  ql::FdKeyboard keyboard(input.fd, ql::Charset::kUtf8, terminal.session);
  EXPECT_EQ(KeyText(*keyboard.NextKey()), "?") << "the Escape that broke it begins a sequence";
  // Longer than the quiet time: the condition under test, not a wait for the program.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(KeysToTheEnd(keyboard), "<key>x<Enter>");
}

// A keyboard that goes before its session has ended gives back what it read ahead itself, and
// the session's end then asks nothing more of it.
TEST(FdKeyboard, AKeyboardThatGoesFirstGivesBackWhatItReadAhead) {
  Input input(Input::Kind::kFile, "one\ntwo\n");
  PipeSession terminal(input.fd);
  // On the heap, so that a session that still called it would call freed memory.
  auto keyboard = std::make_unique<ql::FdKeyboard>(input.fd, ql::Charset::kUtf8, terminal.session);
  std::string keys;
  for (int i = 0; i < 4; ++i)
    keys += KeyText(*keyboard->NextKey());
  EXPECT_EQ(keys, "one<Enter>");
  keyboard.reset();
  EXPECT_EQ(Rest(input.fd), "two\n");
  terminal.session.End();
}

// A pseudo-terminal whose slave side is the keyboard's; the test types on its master side. It
// is not the process's controlling terminal: its hangup sends no SIGHUP.
struct Pty : PtyPair {
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void HangUp() {
    close(master);
    master = -1;
  }
};

// A terminal gives nothing only when it has hung up: the run ends as the SIGHUP of the hangup
// does, even where none comes, rather than as an input that ended.
TEST(FdKeyboard, ATerminalThatHangsUpEndsTheRunAsItsSighupDoes) {
  Pty pty;
  PipeSession terminal(pty.slave);
  terminal.session.EnterRawInput();
  ql::FdKeyboard keyboard(pty.slave, ql::Charset::kUtf8, terminal.session);
  pty.HangUp();
  try {
    keyboard.NextKey();
    ADD_FAILURE() << "the hangup was taken for a key or the end of the input";
  } catch (const ql::Interrupted& interrupted) {
    EXPECT_EQ(interrupted.signal_number, SIGHUP);
  }
}

// Dropping what was typed ahead drops all of it: the bytes still in the terminal, the keys
// decoded and not yet taken, and a sequence begun, which a key typed after it does not end.
TEST(FdKeyboard, DiscardingTypeAheadDropsAllThatWasTypedBeforeIt) {
  struct Case {
    const char* name;
    std::string typed;  // before the discard
    std::string taken;  // the keys read of it before the discard
    std::string after;  // typed after the discard
    std::string next;   // the next key
  };
  const Case cases[] = {
      {"bytes the terminal holds", "a", "", "b", "b"},
      {"a key decoded and not taken", "\xC3x", "?", "b", "b"},
      {"an Escape begun", "\xC3\x1b", "?", "b", "b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    PipeSession terminal(pty.slave);
    terminal.session.EnterRawInput();
    ql::FdKeyboard keyboard(pty.slave, ql::Charset::kUtf8, terminal.session);
    pty.Type(c.typed);
    ASSERT_TRUE(keyboard.WaitForKey(10'000)) << "what was typed is in";
    std::string taken;
    while (taken.size() < c.taken.size())
      taken += KeyText(*keyboard.NextKey());
    EXPECT_EQ(taken, c.taken);
    keyboard.DiscardTypeAhead();
    pty.Type(c.after);
    EXPECT_EQ(KeyText(*keyboard.NextKey()), c.next);
  }
}

}  // namespace
}  // namespace qltest

namespace qltest {
namespace {

// Kills this process with SIGKILL unless it has ended within `seconds`: a wait that never ends
// fails the test. No signal the run catches would do, since one that came would end the wait
// itself, and with it hide a wait that missed the signal under test.
void KillIfStillRunningAfter(int seconds) {
  int alive[2];
  if (pipe(alive) != 0) _exit(2);
  const pid_t watched = getpid();
  const pid_t watchdog = fork();
  if (watchdog < 0) _exit(2);
  if (watchdog == 0) {
    close(alive[1]);
    // The watched process's end closes the pipe's other end, and this ends at once.
    pollfd entry{alive[0], POLLIN, 0};
    if (poll(&entry, 1, seconds * 1000) == 0) kill(watched, SIGKILL);
    _exit(0);
  }
  close(alive[0]);
}

TEST(FdKeyboardDeathTest, ASignalJustBeforeTheWaitStillEndsIt) {
  // The signal comes before the keyboard blocks, where no read is there to be interrupted; the
  // wait must see it at once instead of sleeping until a key comes.
  EXPECT_EXIT(
      {
        KillIfStillRunningAfter(10);
        int fds[2];
        if (pipe(fds) != 0) _exit(2);
        PipeSession terminal(fds[0]);
        ql::FdKeyboard keyboard(fds[0], ql::Charset::kUtf8, terminal.session);
        raise(SIGTERM);
        try {
          keyboard.NextKey();
        } catch (const ql::Interrupted& interrupted) {
          _exit(interrupted.signal_number == SIGTERM ? 0 : 3);
        }
        _exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(TerminalSessionDeathTest, ASignalJustBeforeAPauseEndsIt) {
  // A pause looks at no flag before it waits: only the wake-up the signal left can end it, and
  // the signal is dealt with then: a termination ends the run, a resize has the screen drawn
  // again. One that runs its course returns as if no signal had come. (No alarm to end it:
  // SIGALRM would end it as a signal come during the pause.)
  for (const int signal_number : {SIGTERM, SIGWINCH}) {
    SCOPED_TRACE(signal_number);
    EXPECT_EXIT(
        {
          int fds[2];
          if (pipe(fds) != 0) _exit(2);
          PipeSession terminal(fds[0]);
          Redraws redraws;
          terminal.session.SetClient(&redraws);
          raise(signal_number);
          try {
            terminal.session.Sleep(3'000);
          } catch (const ql::Interrupted& interrupted) {
            _exit(interrupted.signal_number == SIGTERM ? 0 : 3);
          }
          terminal.session.SetClient(nullptr);
          _exit(signal_number == SIGWINCH && redraws.count == 1 ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

TEST(FdKeyboardDeathTest, ASignalEndsTheReadsOfAFileThatNeverWait) {
  // No read of a file waits, so no wait is there to see the signal: the reads must.
  EXPECT_EXIT(
      {
        Input input(Input::Kind::kFile, "one\ntwo\n");
        FdKeys keys(input.fd);
        ql::ReadLine(keys.console);
        raise(SIGTERM);
        try {
          ql::ReadLine(keys.console);
        } catch (const ql::Interrupted& interrupted) {
          _exit(interrupted.signal_number == SIGTERM ? 0 : 3);
        }
        _exit(4);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qltest
