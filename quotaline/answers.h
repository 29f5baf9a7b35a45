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
// case. Each security level has one answer; the comment line is there once, its text possibly
// empty.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "file_access.h"
#include "replacement.h"

namespace ql {

inline constexpr std::string_view kAnswersFile = "QUOTALIN.ANS";

struct LevelAnswer {
  std::string security_level;
  bool accepted = false;
  std::string fee;  // as the row takes it: an empty answer is "0" already
};

// The lines of QUOTALIN.ANS, without their CR LF: its heading, one level's answer, the comment.
std::string_view AnswersHeading();
std::string AnswerLine(const LevelAnswer& answer);
std::string CommentLine(std::string_view comment);

// QUOTALIN.ANS written as the run goes, a line as each level is answered, so that it costs no
// memory however many levels there are; it takes the old file's place with the comment, once
// the bulletin is complete, and a run that stops before leaves the old one as it was. The
// answers are a help beside the run's own work: a failure to keep them is told, and ends nothing.
class AnswersKeeper {
 public:
  explicit AnswersKeeper(FileAccess& files);
  void Take(const LevelAnswer& answer);
  // The comment, the last line; then the answers are put in place. Returns what the user is to
  // hear when they could not be kept, or nothing.
  std::string Keep(std::string_view comment);

 private:
  void Write(std::string_view line);
  void Failed(const std::string& reason);

  std::optional<Replacement> file_;
  std::string problem_;  // why the answers are not kept
};

// The answers QUOTALIN.ANS holds.
struct Answers {
  std::unordered_map<std::string, LevelAnswer> levels;  // by security level
  std::string comment;                                  // as it was typed

  // The answer recorded for a security level, if any.
  const LevelAnswer* For(const std::string& security_level) const;
};

// QUOTALIN.ANS as read, or why it cannot be taken: the file, and the line with what is wrong
// in it ("QUOTALIN.ANS, line 3: security level 10 is answered twice, differently (first on
// line 2)"). A level named twice with the same answer, as a daily-limits file that holds it
// twice leaves it, is taken once.
struct KeptAnswers {
  Answers answers;
  std::string problem;  // empty when the answers can be used
};
KeptAnswers ReadKeptAnswers(FileAccess& files);

}  // namespace ql
