// The main program: one run from start-up to the exit screen.
#pragma once

#include <string>
#include <vector>

#include "platform.h"

namespace ql {

// Runs the whole program once. Every failure ends in the error trap; a quit, a declined menu
// offer and the last node all end on the exit screen. Files left open are closed before it
// returns, and a bulletin the run did not finish is dropped. Only a termination signal
// (Interrupted) or the end of the input (InputEnded) leave by exception. Returns what the user
// is to hear, a line each: a daily-limits file with Unix line ends, and the failure (what was
// being done, the file, the reason; whether the bulletin was kept and ERROR.LOG could be
// written). Nothing after a good run.
std::vector<std::string> RunQuotaline(Platform& platform);

}  // namespace ql
