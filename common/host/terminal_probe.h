// Asking the terminal who it is, and reading its answer. Only the terminal's own answer tells
// whether REP may repeat a glyph beyond ASCII: xterm does, tmux and screen repeat ASCII alone, and
// inside tmux the outer terminal's TERM and variables are inherited. The terminal is asked its
// name and version (XTVERSION), then for its primary device attributes (DA1), which every
// terminal answers, and in order: the DA1 answer ends the exchange, one round trip after asking.
// The run begins once it has come, or kLongestWait after asking, so its first frame is drawn
// knowing what REP may do, and the bytes of a run do not depend on a race between the answer and
// that frame. An answer that comes later is still taken as an answer wherever the keyboard meets
// it, never as keys, and REP may repeat any glyph from the next frame on.
#pragma once

#include <chrono>
#include <string_view>

#include "terminal_session.h"

namespace ql {

// What an answer of the terminal says: the version of a terminal known to repeat any glyph with
// REP (XTerm(379), say), and the primary device attributes (CSI ? ... c), which come last.
bool RepeatsAnyGlyph(std::string_view reply);
bool EndsTheAnswer(std::string_view reply);

class TerminalProbe {
 public:
  // The longest wait for the answer: a round trip over a remote link fits in it, and a terminal
  // that does not answer holds the first frame back no longer. Without an answer REP repeats
  // ASCII alone.
  static constexpr std::chrono::milliseconds kLongestWait{150};

  // What the answer is read through: the run's keyboard, which tells the terminal's answers from
  // keys, gives each answer to Answered and keeps the keys typed meanwhile for its next reads.
  class Input {
   public:
    virtual ~Input() = default;
    // Takes what comes within `milliseconds`, if anything does; a sequence begun is read to
    // its end.
    virtual void TakeWithin(int milliseconds) = 0;
  };

  // `longest_wait` is kLongestWait but in tests.
  explicit TerminalProbe(TerminalSession& session,
                         std::chrono::milliseconds longest_wait = kLongestWait)
      : session_(session), longest_wait_(longest_wait) {}

  // Asks, where the answer can change something: the screen is drawn, the keys come raw (so the
  // answer is neither echoed nor held for a line), and terminfo gives REP for ASCII.
  void Ask();
  // Reads until the answer has ended, or the longest wait after asking. Called before the run's
  // first Show: nothing is drawn meanwhile.
  void Await(Input& input);
  // An answer of the terminal, whenever it comes.
  void Answered(std::string_view reply);
  bool Due() const { return due_; }

 private:
  TerminalSession& session_;
  std::chrono::milliseconds longest_wait_;
  bool due_ = false;  // asked, and the answer has not ended
  std::chrono::steady_clock::time_point deadline_;
};

}  // namespace ql
