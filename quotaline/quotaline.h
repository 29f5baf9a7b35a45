// The main program: one run from start-up to the exit screen.
#pragma once

#include <string>

#include "platform.h"

namespace ql {

// Runs the whole program once. Every failure ends in the error trap; a quit, a declined menu
// offer and the last node all end on the exit screen. Files left open are written out and closed
// before it returns. Only a termination signal (Interrupted) or the end of the input
// (InputEnded) leave by exception. Returns the failure in one line for the user (what was being
// done, the file, the reason; whether ERROR.LOG could be written), or nothing after a good run.
std::string RunQuotaline(Platform& platform);

}  // namespace ql
