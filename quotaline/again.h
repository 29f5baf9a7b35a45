// quotaline --again: the bulletin made anew, without a dialog and without a terminal, from the
// answers of the last complete run (QUOTALIN.ANS) and the limits DLIMITS.DAT holds now, dated
// this month. For cron: it prints nothing when all went well.
#pragma once

#include <string>
#include <vector>

#include "clock.h"
#include "file_access.h"

namespace ql {

struct AgainResult {
  int status = 0;                  // 0, or 1 when no bulletin could be made
  std::vector<std::string> lines;  // for standard error
};

// Reads QUOTALIN.CFG, QUOTALIN.ANS and DLIMITS.DAT and writes the bulletin a dialog run with
// the recorded answers would write: a row for each level recorded as accepted, with its fee;
// declined levels left out, and levels QUOTALIN.ANS does not name left out and named, a line
// each. It never touches BULLETIN.MNU. QUOTALIN.ANS that cannot be taken changes nothing; a
// failure while the files are read or written is logged in ERROR.LOG as a dialog run's is.
AgainResult MakeBulletinAgain(FileAccess& files, const Clock& clock);

}  // namespace ql
