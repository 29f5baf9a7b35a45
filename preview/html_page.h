// A display file as one self-contained HTML page: no external file, no script.
#pragma once

#include <string>
#include <string_view>

#include "byte_sink.h"

namespace ql {

// The most rows a page holds, some 4,000 screens: what a file shows past them (a flood of clears
// or of line ends) is left out, and a line at the page's end says how much the file has.
constexpr long kPageRowsShown = 100000;

struct HtmlPageOptions {
  std::string security_level = "10";
  std::string title;  // in CP437; empty: a Quotaline bulletin's heading, or a plain name
};

// Each page of the file (pages.h) as an 80-column grid of its rows in a monospace font: the
// glyphs as Unicode text that can be selected and copied, the colours from the VGA palette, the
// blinking cells blinking by CSS (and still where the reader asks for reduced motion). Nothing
// of the file's own reaches the page as markup. Below a page's last drawn row comes the rest of
// the screen as it was at the end; where more than a screen of empty rows lies there (they
// scrolled off with nothing on them), only the last 25 are written, that screen. Written to `out`
// as the file plays.
void WriteHtmlPage(std::string_view bytes, const HtmlPageOptions& options, ByteSink& out);
std::string HtmlPage(std::string_view bytes, const HtmlPageOptions& options);

}  // namespace ql
