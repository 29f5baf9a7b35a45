// The host's @-code display language, read in one place: what each step of a display file does
// to a caller's 80 x 25 screen. The terminal preview and every export play a file through here.
#pragma once

#include <string_view>

#include "screen.h"

namespace ql {

// Told of the moments a view acts on; each call comes before the screen changes, except Drew.
class DisplayListener {
 public:
  virtual ~DisplayListener() = default;
  virtual void Pausing(const Screen& /*screen*/) {}    // at @PAUSE@
  virtual void Clearing(const Screen& /*screen*/) {}   // @CLS@ is about to clear the screen
  virtual void Scrolling(const Screen& /*screen*/) {}  // row 1 is about to scroll off the top
  virtual void Drew(const Screen& /*screen*/) {}       // a glyph went on the cursor's row
};

// Plays `bytes` on `screen` from its top-left, the whole screen scrolling: "@X" and two hex
// digits set the background (8-F: a blinking foreground on background & 7) and the foreground;
// "@CLS@" clears in the colour in force; "@SECURITY@" writes `security_level`; "@PAUSE@" only
// tells the listener; "@BREAKOFF@" and "@MOREON@" do nothing; CR LF or a lone LF ends a line and
// a lone CR goes back to column 1; every other byte is a glyph, wrapping after column 80.
// A clear after which nothing is drawn is left out: it readies the screen for what the host
// shows next, and would leave the caller nothing to see.
void PlayDisplayFile(Screen& screen, std::string_view bytes, std::string_view security_level,
                     DisplayListener& listener);

}  // namespace ql
