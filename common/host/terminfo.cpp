// The questions asked of the terminfo database. Kept apart: <term.h> defines a macro for every
// capability name.
#include <curses.h>
#include <term.h>

#include <cstdlib>
#include <cstring>

#include "terminfo.h"

namespace ql {

namespace {

// A string capability without its padding ("$<5>"), which only slow hardware needed.
std::string StringCap(const char* name) {
  const char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  std::string text;
  for (const char* p = value; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    text += *p;
  }
  return text;
}

bool FlagCap(const char* name) {
  return tigetflag(const_cast<char*>(name)) > 0;
}

// What every terminal that calls itself ANSI has understood for decades.
TerminfoEntry ConservativeAnsi() {
  TerminfoEntry entry;
  entry.addressable = true;
  entry.cursor_hide = "\x1b[?25l";
  entry.cursor_show = "\x1b[?25h";
  entry.autowrap_off = "\x1b[?7l";
  entry.autowrap_on = "\x1b[?7h";
  entry.reset_colours = "\x1b[0m";
  return entry;
}

}  // namespace

TerminfoEntry ReadTerminfo(int fd) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return {};
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return ConservativeAnsi();
  TerminfoEntry entry;
  entry.found = true;
  entry.addressable = !StringCap("cup").empty();
  entry.caps.erases_cells = !StringCap("ech").empty();
  // An erase shows the current background where the terminal says so (bce), and on one without
  // colours, whose only background is the one an erase leaves.
  const int colours = tigetnum(const_cast<char*>("colors"));
  entry.caps.clears_in_background =
      (FlagCap("bce") || colours < 8) && !StringCap("el").empty() && !StringCap("ed").empty();
  entry.caps.moves_to_column = !StringCap("hpa").empty();
  entry.caps.moves_to_row = !StringCap("vpa").empty();
  entry.caps.repeat =
      StringCap("rep").empty() ? TerminalCaps::Repeat::kNone : TerminalCaps::Repeat::kAscii;
  entry.cursor_hide = StringCap("civis");
  entry.cursor_show = StringCap("cnorm");
  entry.autowrap_off = StringCap("rmam");
  entry.autowrap_on = StringCap("smam");
  entry.reset_colours = StringCap("sgr0");
  // The screens are in colour: the 16 colours are sent even where the entry lists none, and a
  // terminal without colour ignores them; so colours are always reset.
  if (entry.reset_colours.empty()) entry.reset_colours = "\x1b[0m";
  del_curterm(cur_term);
  return entry;
}

}  // namespace ql
