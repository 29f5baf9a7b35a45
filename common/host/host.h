// A program run from a shell: the platform on the host (the terminal on standard input and
// output, the host's files by DOS name, the system clock, the built-in command interpreter), and
// the way such a run ends.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace ql {

// Runs `program` once on the host's platform and returns the exit status: 0, or 1 when the input
// ended where an answer was due (said on standard error, under `name`). What `program` returns
// are lines for the user (a failure told in one line, say); once the terminal is restored each
// goes to standard error as "name: line", the exit status staying 0 as the programs' own ending
// is kept. A termination
// signal ends the process by that signal, once the terminal is restored and every file closed.
// `program_folders` are where the command interpreter looks for a program it is asked to start.
int RunOnHost(std::string_view name, std::vector<ProgramFolder> program_folders,
              const std::function<std::vector<std::string>(Platform&)>& program);

// Runs `program` on the host's files and clock alone, as cron runs it: no terminal is touched
// and no key is read. Each line it leaves goes to standard error as "name: line"; returns the
// status it gives. A termination signal ends the process by that signal, once every file is
// closed and an unfinished new version dropped.
int RunWithoutTerminal(
    std::string_view name,
    const std::function<int(FileAccess&, const Clock&, std::vector<std::string>&)>& program);

// A line for the terminal made of bytes from files and answers: every control byte is shown as
// '?', in UTF-8 every byte that is no UTF-8 as its CP437 glyph, and in raw CP437 (`utf8` false)
// the C1 bytes an 8-bit terminal obeys as their stand-ins, so nothing in it can steer the
// terminal.
std::string ForTheTerminal(std::string_view bytes, bool utf8);

}  // namespace ql
