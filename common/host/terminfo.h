// What the terminal on a descriptor declares in the terminfo entry of its TERM.
#pragma once

#include <string>

#include "render.h"

namespace ql {

struct TerminfoEntry {
  bool found = false;        // TERM names an entry
  bool addressable = false;  // the cursor can be placed (not so on a dumb terminal)
  TerminalCaps caps;         // REP as declared: ASCII only, until the terminal names itself
  std::string cursor_hide;   // each empty where the terminal has no such sequence
  std::string cursor_show;
  std::string autowrap_off;
  std::string autowrap_on;
  std::string reset_colours;
};

// The entry for TERM; an unknown TERM gets a conservative ANSI set, no TERM a dumb terminal.
TerminfoEntry ReadTerminfo(int fd);

}  // namespace ql
