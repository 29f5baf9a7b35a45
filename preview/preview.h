// Shows a host display file in the @-code colour language as a caller would see it.
#pragma once

#include <string>
#include <string_view>

#include "line_editor.h"

namespace ql {

struct PreviewOptions {
  std::string security_level = "10";  // what @SECURITY@ shows
  bool pause_for_keys = true;         // @PAUSE@ waits for a key (not when the input is no terminal)
};

// Draws the file's bytes on the console: "@X" and two hex digits set background and foreground,
// "@CLS@" clears, "@PAUSE@" waits for a key, "@SECURITY@" shows the level, "@BREAKOFF@" and
// "@MOREON@" show nothing; every other byte is a glyph, CR LF ends a line.
void ShowDisplayFile(Console& console, std::string_view bytes, const PreviewOptions& options);

}  // namespace ql
