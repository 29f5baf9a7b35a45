// A display file as plain text, for a pipe: every drawn row of every page, no colour at all.
#pragma once

#include <string>
#include <string_view>

#include "byte_sink.h"

namespace ql {

// Each page's rows down to its last drawn one, empty rows included, as UTF-8 glyphs with the
// blanks at a row's end left out, each row ending in LF; a form feed on a line of its own
// stands between two pages. Written to `out` as the file plays.
void WritePlainText(std::string_view bytes, std::string_view security_level, ByteSink& out);
std::string PlainText(std::string_view bytes, std::string_view security_level);

}  // namespace ql
