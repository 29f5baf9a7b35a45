// Everything a program talks to, each behind its own small interface, so that a whole run can
// go on a model in a test: the console, the files, the clock and the command interpreter.
#pragma once

#include "clock.h"
#include "command.h"
#include "file_access.h"
#include "line_editor.h"

namespace ql {

struct Platform {
  Console console;
  FileAccess& files;
  const Clock& clock;
  CommandRunner& commands;
};

}  // namespace ql
