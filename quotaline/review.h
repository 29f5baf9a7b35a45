// The level review: for each level record, the level question and, for an accepted level, the
// fee question and its bulletin row; after the last record, the comment question.
#pragma once

#include <string>

#include "daily_limits.h"
#include "line_editor.h"
#include "output_file.h"

namespace ql {

enum class ReviewOutcome { kQuit, kDeclined, kAccepted };

struct LevelReview {
  ReviewOutcome outcome;
  std::string fee;  // for an accepted level: the fee as its row took it ("0" for an empty answer)
};

// Asks until the answer is "/Q", "N", "Y" or empty (Y); an accepted level's row is appended.
LevelReview ReviewLevel(Console& console, const LevelRecord& record, OutputFile& bulletin);

// The optional one-line comment for the foot of the bulletin, as typed.
std::string AskComment(Console& console);

}  // namespace ql
