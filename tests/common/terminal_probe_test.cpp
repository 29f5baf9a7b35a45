// The terminal probe on a pseudo-terminal: what it asks and where, what each terminal's answer
// makes of REP, how long it waits (to the end of the answer, or its limit), and that the keys
// typed meanwhile, and an answer that comes after the limit, reach the keyboard as they should.
// Then a whole run: its bytes do not depend on how soon the terminal answers.
#include "terminal_probe.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fd_keyboard.h"
#include "pty_session.h"
#include "test_support.h"

namespace qltest {
namespace {

using namespace std::chrono_literals;
using Repeat = ql::TerminalCaps::Repeat;

constexpr std::string_view kQuestion = "\x1b[>0q\x1b[c";
constexpr std::string_view kAttributes = "\x1b[?64;1;2;6;9;15;18;21;22c";
// A limit no test reaches where the answer comes: the wait ended at the answer, not at it.
constexpr auto kNeverReached = 60s;

const char* RepeatName(Repeat repeat) {
  switch (repeat) {
    case Repeat::kNone:
      return "none";
    case Repeat::kAscii:
      return "ASCII";
    case Repeat::kAnyGlyph:
      return "any glyph";
  }
  return "?";
}

// An 80x25 pseudo-terminal of the given TERM; the test plays the terminal on its master side.
class Terminal : public PtyPair {
 public:
  explicit Terminal(const char* term) : PtyPair(25, 80) { setenv("TERM", term, 1); }

  // What the program wrote before `mark`, which it writes last: output that is not there yet
  // cannot be told from output that never comes, so the mark is waited for.
  std::string ReceivedBefore(std::string_view mark) {
    std::string bytes;
    pollfd entry{master, POLLIN, 0};
    char buffer[4096];
    while (!bytes.ends_with(mark) && poll(&entry, 1, 10'000) > 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_TRUE(bytes.ends_with(mark)) << bytes;
    return bytes.substr(0, bytes.size() - std::min(bytes.size(), mark.size()));
  }
  void Send(std::string_view bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

// Counts the times the display is told that the capabilities changed.
struct CountingClient : ql::TerminalSession::Client {
  void BeforeWait() override {}
  void BeforeLeave() override {}
  void AfterResume() override {}
  void CapsChanged() override { ++changes; }
  int changes = 0;
};

// The run's side: the session in raw mode on the terminal, the probe that has asked, and the
// keyboard that reads the answer.
struct ProbedRun {
  explicit ProbedRun(Terminal& terminal, std::chrono::milliseconds longest_wait = kNeverReached,
                     bool raw = true)
      : session(terminal.slave, terminal.slave),
        probe(session, longest_wait),
        keyboard(terminal.slave, ql::Charset::kUtf8, session, &probe) {
    session.SetClient(&client);
    if (raw) session.EnterRawInput();
    probe.Ask();
  }
  ~ProbedRun() { session.SetClient(nullptr); }

  // The keys up to and with the next Enter, as text (Enter as '\n').
  std::string Line() {
    std::string line;
    for (;;) {
      const std::optional<ql::Key> key = keyboard.NextKey();
      if (!key) return line + "<end>";
      if (key->kind == ql::Key::Kind::kEnter) return line + "\n";
      if (key->kind == ql::Key::Kind::kChar) line += static_cast<char>(key->ch);
    }
  }

  // What the run wrote to the terminal so far.
  std::string Written(Terminal& terminal) {
    constexpr std::string_view kMark = "<written so far>";
    session.Send(kMark);
    session.Flush();
    return terminal.ReceivedBefore(kMark);
  }

  CountingClient client;
  ql::TerminalSession session;
  ql::TerminalProbe probe;
  ql::FdKeyboard keyboard;
};

TEST(TerminalAnswer, WhatEachAnswerSays) {
  struct Case {
    const char* name;
    std::string reply;
    bool any_glyph;
    bool ends;
  };
  const Case cases[] = {
      {"xterm's version", std::string(kXtermVersion), true, false},
      {"another version of xterm", "\x1bP>|XTerm(396)\x1b\\", true, false},
      {"tmux's version", std::string(kTmuxVersion), false, false},
      {"a version that names no xterm", "\x1bP>|WezTerm 20240203\x1b\\", false, false},
      {"xterm's primary attributes", std::string(kAttributes), false, true},
      {"a VT100's", "\x1b[?1;2c", false, true},
      {"the secondary attributes come before", "\x1b[>41;379;0c", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ql::RepeatsAnyGlyph(c.reply), c.any_glyph);
    EXPECT_EQ(ql::EndsTheAnswer(c.reply), c.ends);
  }
}

// Each answer, there as the wait begins, ends it, and says what REP may repeat; keys typed
// around it are kept, in order, for the keyboard.
TEST(TerminalProbe, TheAnswerSaysWhatRepRepeatsAndTheKeysAroundItStay) {
  struct Case {
    const char* name;
    std::string sent;  // what the terminal sends before the wait
    Repeat repeat;
    std::string line;
  };
  const Case cases[] = {
      {"xterm", std::string(kXtermVersion) + std::string(kAttributes), Repeat::kAnyGlyph, ""},
      {"tmux", std::string(kTmuxVersion) + "\x1b[?1;2c", Repeat::kAscii, ""},
      {"a terminal that knows no version question", "\x1b[?1;2c", Repeat::kAscii, ""},
      {"keys typed ahead of the answer and after it",
       "ab" + std::string(kXtermVersion) + "c" + std::string(kAttributes) + "d\r",
       Repeat::kAnyGlyph, "abcd\n"},
      {"a cursor key between the answers",
       std::string(kXtermVersion) + "\x1b[Dx" + std::string(kAttributes) + "\r", Repeat::kAnyGlyph,
       "x\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal("xterm-256color");
    ProbedRun run(terminal);
    EXPECT_EQ(run.Written(terminal), kQuestion);
    terminal.Send(c.sent);
    if (c.line.empty()) terminal.Send("\r");
    run.probe.Await(run.keyboard);
    EXPECT_FALSE(run.probe.Due());
    EXPECT_STREQ(RepeatName(run.session.caps().repeat), RepeatName(c.repeat));
    EXPECT_EQ(run.client.changes, c.repeat == Repeat::kAnyGlyph ? 1 : 0);
    EXPECT_EQ(run.Line(), c.line.empty() ? "\n" : c.line);
  }
}

// One take reads a sequence it begins to its end: the version answer whole, while the
// attributes after it are left for the next take.
TEST(TerminalProbe, OneTakeReadsTheAnswerItBeginsToItsEnd) {
  Terminal terminal("xterm-256color");
  ProbedRun run(terminal);
  EXPECT_EQ(run.Written(terminal), kQuestion);
  terminal.Send(std::string(kXtermVersion) + std::string(kAttributes));
  run.keyboard.TakeWithin(10'000);
  EXPECT_STREQ(RepeatName(run.session.caps().repeat), RepeatName(Repeat::kAnyGlyph));
  EXPECT_TRUE(run.probe.Due()) << "the attributes are not read yet";
  run.keyboard.TakeWithin(10'000);
  EXPECT_FALSE(run.probe.Due());
}

// A sequence that the take begins and that then stops coming ends in the quiet: a lone Escape
// is a key, an answer cut short is dropped, and what is typed after is taken as itself.
TEST(TerminalProbe, ASequenceCutShortWhileTheProbeReadsEndsInTheQuiet) {
  struct Case {
    const char* name;
    std::string sent;
    std::string keys;  // with "x" typed after the quiet
  };
  const Case cases[] = {
      {"a lone Escape", "\x1b", "<key>x"},
      {"the attributes cut short", "\x1b[?64;1", "x"},
      {"the version cut short", "\x1bP>|XTerm(3", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal("xterm-256color");
    ProbedRun run(terminal);
    EXPECT_EQ(run.Written(terminal), kQuestion);
    terminal.Send(c.sent);
    run.keyboard.TakeWithin(10'000);
    terminal.Send("x");
    std::string keys;
    while (!keys.ends_with('x')) {
      const std::optional<ql::Key> key = run.keyboard.NextKey();
      ASSERT_TRUE(key);
      keys += key->kind == ql::Key::Kind::kChar ? std::string(1, static_cast<char>(key->ch))
                                                : std::string("<key>");
    }
    EXPECT_EQ(keys, c.keys);
    EXPECT_STREQ(RepeatName(run.session.caps().repeat), RepeatName(Repeat::kAscii));
    EXPECT_TRUE(run.probe.Due()) << "no answer ended";
  }
}

// Asked only where the answer can change something: a terminal with REP whose keys come raw.
TEST(TerminalProbe, AsksOnlyWhereTheAnswerCanChangeSomething) {
  struct Case {
    const char* name;
    const char* term;
    bool raw;
    bool asks;
  };
  const Case cases[] = {
      {"xterm in raw mode", "xterm-256color", true, true},
      {"plain xterm", "xterm", true, true},
      {"xterm with the terminal's own line editing", "xterm-256color", false, false},
      {"a VT100, which has no REP", "vt100", true, false},
      {"tmux, whose terminfo gives no REP", "tmux-256color", true, false},
      {"a terminal that cannot place the cursor", "dumb", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Terminal terminal(c.term);
    ProbedRun run(terminal, kNeverReached, c.raw);
    EXPECT_EQ(run.probe.Due(), c.asks);
    EXPECT_EQ(run.Written(terminal), c.asks ? kQuestion : "");
    // The wait ends at the answer where the question went out, at once where it did not.
    if (c.asks) terminal.Send("\x1b[?1;2c");
    run.probe.Await(run.keyboard);
    EXPECT_FALSE(run.probe.Due());
  }
}

// Over a remote link the answer comes a round trip late: the wait lasts until it is in.
TEST(TerminalProbe, AnAnswerThatComesLateIsWaitedFor) {
  // The link's round trip: the condition under test, not a wait for the program.
  constexpr auto kRoundTrip = 50ms;
  Terminal terminal("xterm-256color");
  ProbedRun run(terminal);
  const auto asked = std::chrono::steady_clock::now();
  std::thread link([&] {
    std::this_thread::sleep_for(kRoundTrip);
    terminal.Send(std::string(kXtermVersion) + std::string(kAttributes));
  });
  run.probe.Await(run.keyboard);
  const auto waited = std::chrono::steady_clock::now() - asked;
  link.join();
  EXPECT_GE(waited, kRoundTrip);
  EXPECT_LT(waited, kNeverReached) << "ended by the answer, not by the limit";
  EXPECT_STREQ(RepeatName(run.session.caps().repeat), RepeatName(Repeat::kAnyGlyph));
}

// A terminal that does not answer holds the run back only to the limit; an answer that comes
// after it is still no key, and REP may repeat any glyph from then on.
TEST(TerminalProbe, ATerminalThatDoesNotAnswerHoldsTheRunBackOnlyToTheLimit) {
  Terminal terminal("xterm-256color");
  const auto before_asking = std::chrono::steady_clock::now();
  ProbedRun run(terminal, ql::TerminalProbe::kLongestWait);
  run.probe.Await(run.keyboard);
  EXPECT_GE(std::chrono::steady_clock::now() - before_asking, ql::TerminalProbe::kLongestWait);
  EXPECT_FALSE(run.probe.Due());
  EXPECT_STREQ(RepeatName(run.session.caps().repeat), RepeatName(Repeat::kAscii));
  terminal.Send(std::string(kXtermVersion) + "n" + std::string(kAttributes) + "o\r");
  EXPECT_EQ(run.Line(), "no\n");
  EXPECT_STREQ(RepeatName(run.session.caps().repeat), RepeatName(Repeat::kAnyGlyph));
}

// Every byte setup sends to the terminal for its whole dialog, on a terminal that answers who it
// is with `version` (nothing: DA1 alone) `delay_ms` after the question; with `transcript_to_a_file`
// its standard output is a file, and the screen is drawn on the terminal beside it.
std::string SetupBytes(std::string_view version, int delay_ms, bool transcript_to_a_file = false) {
  TempDir board;
  PtySession::Options options{BinPath("quotaline-setup"), {}, board.path(), {}};
  if (transcript_to_a_file) {
    options.args = {"-c", "exec \"$0\" > transcript", options.program};
    options.program = "/bin/sh";
  }
  options.reply_delay_ms = delay_ms;
  PtySession session(options, std::string(version));
  const std::pair<const char*, const char*> dialog[] = {
      {" FULL PATH TO DLIMITS.DAT: ", "DLIMITS.DAT\r"},
      {" Name Of YOUR BBS: ", "Velmora BBS\r"},
      {" SysOp's FULL Name: ", "Joe Sysop\r"},
      {" FULL PATH To Bulletin: ", "BULLETIN.BBS\r"},
      {"Setup Complete!", " "},
  };
  for (const auto& [question, answer] : dialog) {
    EXPECT_TRUE(session.WaitForText(question)) << session.screen().Text();
    session.Type(answer);
  }
  const int status = session.WaitExit();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  return session.output();
}

// Over a remote link the answer comes after a round trip; the first frame waits for it, so the
// run sends what it sends on a terminal that answers at once, REP of any glyph included.
TEST(TerminalProbe, ARunSendsTheSameBytesWhenTheAnswerComesLate) {
  constexpr int kRoundTripMs = 50;
  const std::string xterm = SetupBytes(kXtermVersion, 0);
  EXPECT_TRUE(SameBytes(xterm, SetupBytes(kXtermVersion, kRoundTripMs)));
  const std::string unnamed = SetupBytes("", 0);
  EXPECT_TRUE(SameBytes(unnamed, SetupBytes("", kRoundTripMs)));
  EXPECT_LT(xterm.size(), unnamed.size()) << "xterm repeats the box's glyphs";
  EXPECT_TRUE(SameBytes(xterm, SetupBytes(kXtermVersion, kRoundTripMs, true)))
      << "the same where the transcript goes to a file";
}

}  // namespace
}  // namespace qltest
