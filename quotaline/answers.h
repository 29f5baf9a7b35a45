// QUOTALIN.ANS: the answers of the last complete run, kept beside QUOTALIN.CFG so that
// `quotaline --again` can make the bulletin anew without a dialog. Plain CP437 text, a line
// each, CR LF after every line:
//
//   ; a comment line (and blank lines) are passed over
//   Accept "10" fee "25"     security level 10 goes into the bulletin for the fee 25
//   Decline "20"             security level 20 is left out
//   Comment "Please Download REGISTER.ZIP For More Information."
//
// Every text stands in double quotes, a double quote in it doubled; the words may be in any
// case. Each security level is named once; the comment line is there once, its text possibly
// empty.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "file_access.h"

namespace ql {

inline constexpr std::string_view kAnswersFile = "QUOTALIN.ANS";

struct LevelAnswer {
  std::string security_level;
  bool accepted = false;
  std::string fee;  // as the row takes it: an empty answer is "0" already
};

struct Answers {
  std::vector<LevelAnswer> levels;  // in the order they were asked
  std::string comment;              // as it was typed

  // Records a level's answer; a level asked again keeps its first answer, as the one line
  // QUOTALIN.ANS has for it.
  void Add(const std::string& security_level, bool accepted, const std::string& fee);
  // The answer recorded for a security level, if any.
  const LevelAnswer* For(std::string_view security_level) const;
};

// The lines of QUOTALIN.ANS for `answers`, without their CR LF.
std::vector<std::string> AnswerLines(const Answers& answers);

// Writes QUOTALIN.ANS whole; the old one stays until the new one is complete. The answers are
// a help beside the run's own work, so a failure here is told (the line returned) and ends
// nothing; nothing is returned when they were kept.
std::string KeepAnswers(FileAccess& files, const Answers& answers);

// QUOTALIN.ANS as read, or why it cannot be taken: the file, and the line with what is wrong
// in it ("QUOTALIN.ANS, line 3: security level 10 is named twice (first on line 2)").
struct KeptAnswers {
  Answers answers;
  std::string problem;  // empty when the answers can be used
};
KeptAnswers ReadKeptAnswers(FileAccess& files);

}  // namespace ql
