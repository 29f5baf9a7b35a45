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

// Draws the file's bytes on the console as PlayDisplayFile (display_file.h) reads them; at each
// "@PAUSE@" the screen is shown and, when asked, a key awaited.
void ShowDisplayFile(Console& console, std::string_view bytes, const PreviewOptions& options);

}  // namespace ql
