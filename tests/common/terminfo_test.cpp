// What a terminfo entry gives the session: entries made for the test by tic, each with or without
// the capabilities that decide a shortcut, and the TERMs that name no entry.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "terminfo.h"
#include "test_support.h"

namespace qltest {
namespace {

// Entries in terminfo's source form; every one can place the cursor but the last.
const char kEntries[] =
    "ql-full|every capability,\n"
    "\tbce, colors#256, cup=\\E[%i%p1%d;%p2%dH, ech=\\E[%p1%dX, el=\\E[K, ed=\\E[J,\n"
    "\thpa=\\E[%i%p1%dG, vpa=\\E[%i%p1%dd, rep=%p1%c\\E[%p2%{1}%-%db,\n"
    "\tcivis=\\E[?25l$<5>, cnorm=\\E[?25h\\E[<1>, rmam=\\E[?7l$<2/>, smam=\\E[?7h,\n"
    "\tsgr0=\\E[0;10m,\n"
    "ql-no-bce|colours without bce,\n"
    "\tcolors#8, cup=\\E[%i%p1%d;%p2%dH, el=\\E[K, ed=\\E[J,\n"
    "ql-mono|no colours: an erase leaves the only background,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, el=\\E[K, ed=\\E[J,\n"
    "ql-mono-no-ed|no colours, no erase of the screen,\n"
    "\tcup=\\E[%i%p1%d;%p2%dH, el=\\E[K,\n"
    "ql-bce-no-el|bce, no erase of a row,\n"
    "\tbce, colors#8, cup=\\E[%i%p1%d;%p2%dH, ed=\\E[J,\n"
    "ql-no-cup|cannot place the cursor,\n"
    "\tel=\\E[K,\n";

struct Expected {
  bool addressable;
  bool erases_cells;
  bool clears_in_background;
  bool moves_to_column;
  bool moves_to_row;
  ql::TerminalCaps::Repeat repeat;
  std::string cursor_hide;
  std::string cursor_show;
  std::string autowrap_off;
  std::string autowrap_on;
  std::string reset_colours;
};

void ExpectEntry(const ql::TerminfoEntry& entry, const Expected& expected) {
  EXPECT_EQ(entry.addressable, expected.addressable);
  EXPECT_EQ(entry.caps.erases_cells, expected.erases_cells);
  EXPECT_EQ(entry.caps.clears_in_background, expected.clears_in_background);
  EXPECT_EQ(entry.caps.moves_to_column, expected.moves_to_column);
  EXPECT_EQ(entry.caps.moves_to_row, expected.moves_to_row);
  EXPECT_EQ(entry.caps.repeat, expected.repeat);
  EXPECT_EQ(entry.cursor_hide, expected.cursor_hide);
  EXPECT_EQ(entry.cursor_show, expected.cursor_show);
  EXPECT_EQ(entry.autowrap_off, expected.autowrap_off);
  EXPECT_EQ(entry.autowrap_on, expected.autowrap_on);
  EXPECT_EQ(entry.reset_colours, expected.reset_colours);
}

// Padding ($<5>) is dropped and every other byte kept, a '<' after no '$' too; an erase is taken
// to clear in the current background where the entry says bce, or has no colours, and can erase
// both a row and the rest of the screen; colours are reset where no sgr0 says how.
TEST(Terminfo, EachEntryGivesItsCapabilities) {
  using Repeat = ql::TerminalCaps::Repeat;
  struct Case {
    const char* term;
    Expected expected;
  };
  const Case cases[] = {
      {"ql-full",
       {true, true, true, true, true, Repeat::kAscii, "\x1b[?25l", "\x1b[?25h\x1b[<1>", "\x1b[?7l",
        "\x1b[?7h", "\x1b[0;10m"}},
      {"ql-no-bce", {true, false, false, false, false, Repeat::kNone, "", "", "", "", "\x1b[0m"}},
      {"ql-mono", {true, false, true, false, false, Repeat::kNone, "", "", "", "", "\x1b[0m"}},
      {"ql-mono-no-ed",
       {true, false, false, false, false, Repeat::kNone, "", "", "", "", "\x1b[0m"}},
      {"ql-bce-no-el",
       {true, false, false, false, false, Repeat::kNone, "", "", "", "", "\x1b[0m"}},
      {"ql-no-cup", {false, false, false, false, false, Repeat::kNone, "", "", "", "", "\x1b[0m"}},
      // An entry no database has: what every ANSI terminal understands.
      {"a-terminal-no-database-knows",
       {true, false, false, false, false, Repeat::kNone, "\x1b[?25l", "\x1b[?25h", "\x1b[?7l",
        "\x1b[?7h", "\x1b[0m"}},
      // No TERM at all, or an empty one: a dumb terminal, which is sent nothing.
      {"", {false, false, false, false, false, Repeat::kNone, "", "", "", "", ""}},
      {nullptr, {false, false, false, false, false, Repeat::kNone, "", "", "", "", ""}},
  };
  const TempDir database;
  WriteBytes(database / "entries.src", kEntries);
  ASSERT_EQ(Shell("tic -x -o \"$1\" \"$1/entries.src\"", {database.path()}), 0);
  const char* term_before = std::getenv("TERM");
  const std::optional<std::string> saved =
      term_before != nullptr ? std::optional<std::string>(term_before) : std::nullopt;
  setenv("TERMINFO", database.path().c_str(), 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term != nullptr ? c.term : "no TERM");
    if (c.term != nullptr) {
      setenv("TERM", c.term, 1);
    } else {
      unsetenv("TERM");
    }
    ExpectEntry(ql::ReadTerminfo(STDERR_FILENO), c.expected);
  }
  unsetenv("TERMINFO");
  if (saved) {
    setenv("TERM", saved->c_str(), 1);
  } else {
    unsetenv("TERM");
  }
}

}  // namespace
}  // namespace qltest
