// What the preview's tests share: the bulletins they show, and a page's text by row.
#pragma once

#include <string>

#include "pages.h"

namespace qltest {

// The golden bulletin of a typical run (level 10 for a fee of 10, level 30 free).
std::string TypicalBulletin();

// The demo board's bulletin, made by running quotaline on a copy of demo/ with the README's
// answers file (once per test program).
const std::string& DemoBulletin();

// Columns `from` to `to` of a page's row, as CP437 bytes.
std::string PageCells(const ql::Page& page, int row, int from = 1, int to = 80);

}  // namespace qltest
