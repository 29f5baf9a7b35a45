// A display file as a standard ANSI art file: CP437 bytes, ANSI.SYS sequences, CR LF line ends,
// and a SAUCE record at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "byte_sink.h"

namespace ql {

// The widths of the SAUCE record's text fields.
constexpr std::size_t kSauceTitleWidth = 35;
constexpr std::size_t kSauceAuthorWidth = 20;
constexpr std::size_t kSauceGroupWidth = 20;

struct AnsiArtOptions {
  std::string security_level = "10";
  // The SAUCE record's fields, in CP437, cut to their widths. An empty title or group is taken
  // from a Quotaline bulletin's heading: the heading, and the board's name.
  std::string title;
  std::string author;
  std::string group;
  std::string date;  // CCYYMMDD; anything else leaves the field blank
};

// Each page of the file (pages.h) drawn row by row: SGR colours (bold for the bright
// foregrounds, blink for the blinking ones), a clear (SGR of its colour, then ED 2) where the
// page begins with one, every row down to the last drawn one written out and ended by CR LF
// (a row filled to column 80 ends by wrapping, as ANSI.SYS does there), blanks on black at a
// row's end left out. No byte of the file's own reaches the art as a control: the glyphs of
// bytes 0x00-0x1F and 0x7F are written as a look-alike (AnsiStandIn). Written to `out` as the
// file plays.
void WriteAnsiArt(std::string_view bytes, const AnsiArtOptions& options, ByteSink& out);
std::string AnsiArt(std::string_view bytes, const AnsiArtOptions& options);

// The byte that stands for a glyph in the art: itself, or for a control byte a look-alike
// that prints.
std::uint8_t AnsiStandIn(std::uint8_t glyph);

}  // namespace ql
