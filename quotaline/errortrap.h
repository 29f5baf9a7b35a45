// The error trap: every run-time failure of the main program ends here, on the blinking error
// screen, with ERROR.LOG written anew and the exit screen.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "error.h"

#include "platform.h"

namespace ql {

// The lines of ERROR.LOG, without their CR LF: the first, for a failure with `code` at a date and
// time, and the 32 that follow it in every log.
std::string ErrorLogFirstLine(int code, const std::string& date, const std::string& time);
const std::vector<std::string>& ErrorLogTableLines();

// Writes ERROR.LOG anew for a failure with `code`, dated now; it replaces the old log only
// once all its lines are written.
void WriteErrorLog(FileAccess& files, const Clock& clock, int code);

// Shows the code, pauses 3 seconds (a key ends it early and stays unread), writes ERROR.LOG and
// ends through the exit screen. A failure inside the trap is not trapped again; the one that kept
// ERROR.LOG from being written is returned, so that the user can be told.
std::optional<RunError> ErrorTrap(Platform& platform, int code);

}  // namespace ql
