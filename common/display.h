// Where a Screen model is shown: a real terminal, a plain transcript, or nothing in tests.
#pragma once

#include <string_view>

#include "screen.h"

namespace ql {

class Display {
 public:
  virtual ~Display() = default;
  // Brings what the user sees up to date with the model; `reading` shows the cursor for an answer.
  virtual void Show(const Screen& screen, bool reading) = 0;
  // Hands the terminal over to another program in its normal mode, and takes it back after;
  // the next Show draws everything again.
  virtual void Release() {}
  virtual void Reclaim() {}
  // Deals with a signal that cut a wait short: ends the run on a termination signal (by throwing
  // Interrupted), redraws after a resize or a stop.
  virtual void ServiceSignals() {}
  // The answer line just read, as typed, for a transcript to give in place of its echo.
  virtual void Answered(std::string_view /*line*/) {}
};

// Shows nothing: for tests that read the model.
class NullDisplay : public Display {
 public:
  void Show(const Screen&, bool) override {}
};

// Thrown when a termination signal (Ctrl-C, SIGTERM, SIGHUP) ends the run; the program closes its
// files, restores the terminal and ends by that signal.
struct Interrupted {
  int signal_number;
};

}  // namespace ql
