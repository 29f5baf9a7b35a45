// The one question asked of the terminfo database. Kept apart: <term.h> defines a macro for
// every capability name.
#include <curses.h>
#include <term.h>

#include "terminal.h"

namespace ql {

bool TerminfoDeclaresRepeat(int fd) {
  int error = 0;
  if (setupterm(nullptr, fd, &error) != OK) return false;
  const char* repeat = tigetstr(const_cast<char*>("rep"));
  const bool declared = repeat != nullptr && repeat != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return declared;
}

}  // namespace ql
