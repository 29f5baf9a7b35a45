// What the preview's tests share: the bulletins they show, and a page's text by row.
#pragma once

#include <string>
#include <vector>

#include "pages.h"
#include "screen.h"

namespace qltest {

// The golden bulletin of a typical run (level 10 for a fee of 10, level 30 free).
std::string TypicalBulletin();

// The demo board's bulletin, made by running quotaline on a copy of demo/ with the README's
// answers file (once per test program).
const std::string& DemoBulletin();

// A display file with what a careless or hostile one may hold: control bytes (an escape
// sequence of its own, a bell, a tab, an end-of-file byte, NUL, DEL), unknown @-codes, codes
// missing their @, a line past column 80, a blinking colour, and markup.
const std::string& HostileDisplayFile();

// Display files of random bytes, the same for a seed, weighted towards what the reader of
// @-codes looks at: "@", "X", hex digits, the control words, CR, LF and control bytes.
std::vector<std::string> RandomDisplayFiles(int count, unsigned seed);

// Every foreground on every background, a row a background: a full block in the colour, then a
// blank. Blinking backgrounds (8-F) in the last rows.
const std::string& PaletteDisplayFile();

// Cells of the demo bulletin by name, as the preview's model has them at its pause: the box's
// corners and sides, the coloured headings and texts, a Free! row, blanks.
struct NamedCell {
  const char* what;
  int row, col;
  ql::Cell cell;
};
extern const std::vector<NamedCell> kDemoCells;

// The demo bulletin's model at its pause, its named cells checked.
ql::Screen DemoModel();

// The preview's model of a file as a caller sees it at its first pause (or at its end when it
// has none): the terminal preview's screen, shown on a display that keeps it.
ql::Screen ModelAtPause(const std::string& bytes, const std::string& security_level = "10");

// The full path of a program on PATH; empty when there is none.
std::string FindOnPath(const std::string& program);

// Runs a shell command; its exit status, or -1 when it did not exit.
int RunCommand(const std::string& command);

// Columns `from` to `to` of a page's row, as CP437 bytes.
std::string PageCells(const ql::Page& page, int row, int from = 1, int to = 80);

}  // namespace qltest
