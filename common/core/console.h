// What a program talks to on its console: the Screen model, the display that shows it, and the
// keyboard. The display and the keyboard are interfaces: a terminal, a transcript, or a test.
#pragma once

#include <exception>
#include <optional>
#include <string_view>

#include "keys.h"
#include "screen.h"

namespace ql {

class Display {
 public:
  virtual ~Display() = default;
  // The model as it now is, for the user to see; `reading` while an answer is typed, so the
  // cursor shows. A display may write it out at once or at the next wait for the user.
  virtual void Show(const Screen& screen, bool reading) = 0;
  // The answer line just read, as typed, for a transcript to give in place of its echo.
  virtual void Answered(std::string_view /*line*/) {}
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // The next key; nothing when the input has ended.
  virtual std::optional<Key> NextKey() = 0;
  // Waits up to `milliseconds` for a key without taking it; true when one is waiting (or the
  // input has ended, so that no pause outlasts it).
  virtual bool WaitForKey(int milliseconds) = 0;
  // Drops keys typed ahead on a terminal; a pipe keeps them for whoever reads next.
  virtual void DiscardTypeAhead() {}
};

struct Console {
  Screen& screen;
  Display& display;
  Keyboard& keyboard;
};

// The input ended where an answer was due.
class InputEnded : public std::exception {
 public:
  const char* what() const noexcept override { return "the input ended where an answer was due"; }
};

// Thrown when a termination signal (Ctrl-C, SIGTERM, SIGHUP, SIGUSR1 and every other whose
// default ends a process) or a reader that went away (SIGPIPE) ends the run; the program closes
// its files, restores the terminal and ends by that signal.
struct Interrupted {
  int signal_number;
};

}  // namespace ql
