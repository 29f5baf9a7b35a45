// A display file as one self-contained HTML page: no external file, no script.
#pragma once

#include <string>
#include <string_view>

namespace ql {

struct HtmlPageOptions {
  std::string security_level = "10";
  std::string title;  // in CP437; empty: a Quotaline bulletin's heading, or a plain name
};

// Each page of the file (pages.h) as an 80-column grid of its rows in a monospace font: the
// glyphs as Unicode text that can be selected and copied, the colours from the VGA palette, the
// blinking cells blinking by CSS (and still where the reader asks for reduced motion). Nothing
// of the file's own reaches the page as markup.
std::string HtmlPage(std::string_view bytes, const HtmlPageOptions& options);

}  // namespace ql
