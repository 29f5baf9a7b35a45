/*
 * Writes the answers file during a dialog run and reads it back for a later one. AnswersKeeper
 * opens a replacement file, takes one line per answer and commits in Keep; after a failure it
 * drops the file, and later writes do nothing. ReadKeptAnswers goes the other way: TakeLine has
 * Split cut each line into words, checks their pattern and stores the answer, and the first
 * problem ends the reading. Both directions depend on the same quoting, done by Quoted and undone
 * by Split.
 */
#include "answers.h"

#include <cctype>

#include "bulletin.h"
#include "dospath.h"
#include "error.h"
#include "textfile.h"

namespace ql {

namespace {

constexpr std::string_view kHeading =
    "; The answers of the last complete quotaline run, for quotaline --again.";

// The text a"b becomes "a""b", which Split turns back into a"b.
std::string Quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

// A line taken apart: words and quoted texts, in order. Fails with what is wrong.
struct Tokens {
  std::vector<std::string> words;  // a quoted text is kept with a leading '"'
  std::string problem;
};

// Bare words are put in upper case so they can be compared in any case; quoted texts keep theirs.
// The leading quote mark kept on a text tells "fee" in quotes from the word fee.
Tokens Split(std::string_view line) {
  Tokens tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    if (line[at] != '"') {
      // A quote ends a word as well as a blank does, so Accept"10" still gives two words.
      const std::size_t end = line.find_first_of(" \t\"", at);
      // With no delimiter left, `end` is npos and the count is huge; substr cuts it to the rest of
      // the line.
      tokens.words.emplace_back(UpperCase(line.substr(at, end - at)));
      at = end == std::string_view::npos ? line.size() : end;
      continue;
    }
    std::string text = "\"";
    for (++at;; ++at) {
      if (at == line.size()) {
        tokens.problem = "a text in double quotes is not closed";
        return tokens;
      }
      if (line[at] == '"') {
        // Of a doubled quote, one mark is kept: this step passes the first and the loop's own step
        // the second.
        if (at + 1 < line.size() && line[at + 1] == '"') {
          text += '"';
          ++at;
          continue;
        }
        ++at;
        break;
      }
      text += line[at];
    }
    tokens.words.push_back(std::move(text));
  }
  return tokens;
}

// An empty quoted text is the mark alone, so it still counts as a text.
bool IsText(const std::string& word) {
  return !word.empty() && word[0] == '"';
}

// The rule a fee breaks that the bulletin's row could not take, or nothing.
std::string FeeProblem(const std::string& fee) {
  // CostText is run only for its exception, so a fee is held to the same rule here as when its row
  // is written.
  try {
    CostText(fee);
  } catch (const RunError& error) {
    return error.circumstances().rule;
  }
  return {};
}

// The lines each level was first answered on.
using FirstLines = std::unordered_map<std::string, int>;

// Takes one level's answer; a second answer for it must be the same.
std::string TakeLevel(LevelAnswer answer, int number, Answers* answers, FirstLines* first) {
  // emplace leaves an earlier entry alone, so `at` then points to the line of the first answer.
  const auto [at, is_new] = first->emplace(answer.security_level, number);
  if (is_new) {
    // Copied beforehand, since the key and the moved answer are arguments of one call and the move
    // could empty the key.
    const std::string level = answer.security_level;
    answers->levels.emplace(level, std::move(answer));
    return {};
  }
  const LevelAnswer& before = answers->levels.at(answer.security_level);
  // Fee 25 given twice passes; fee 25 and then 30 for the same level is refused.
  if (before.accepted == answer.accepted && before.fee == answer.fee) return {};
  return "security level " + answer.security_level +
         " is answered twice, differently (first on "
         "line " +
         std::to_string(at->second) + ")";
}

// Takes one line of the file into `answers`; what is wrong with it, or nothing.
std::string TakeLine(std::string_view line, int number, Answers* answers, FirstLines* first,
                     int* comment_line) {
  const Tokens tokens = Split(line);
  if (!tokens.problem.empty()) return tokens.problem;
  const std::vector<std::string>& w = tokens.words;
  // Drops the leading mark; use it only on words that IsText has accepted.
  auto text = [&](std::size_t i) { return w[i].substr(1); };
  if (w.size() == 4 && w[0] == "ACCEPT" && IsText(w[1]) && w[2] == "FEE" && IsText(w[3])) {
    // Checked before TakeLevel, so a refused fee is never stored.
    if (std::string problem = FeeProblem(text(3)); !problem.empty()) return problem;
    return TakeLevel({text(1), true, text(3)}, number, answers, first);
  }
  if (w.size() == 2 && w[0] == "DECLINE" && IsText(w[1])) {
    return TakeLevel({text(1), false, {}}, number, answers, first);
  }
  if (w.size() == 2 && w[0] == "COMMENT" && IsText(w[1])) {
    // Line numbers start at 1, so 0 means no comment has been seen yet.
    if (*comment_line != 0) {
      return "the comment is given twice (first on line " + std::to_string(*comment_line) + ")";
    }
    // The length is measured without the outer blanks, but the text is stored with them.
    if (std::string problem = CommentTooLong(text(1)); !problem.empty()) return problem;
    answers->comment = text(1);
    *comment_line = number;
    return {};
  }
  // A known word with the wrong number of parts, such as Accept "10" without a fee, ends here too.
  return "it is none of Accept \"level\" fee \"fee\", Decline \"level\" and Comment \"text\"";
}

}  // namespace

// Null means that the level was not recorded, which callers must keep apart from a declined one.
const LevelAnswer* Answers::For(const std::string& security_level) const {
  const auto it = levels.find(security_level);
  return it == levels.end() ? nullptr : &it->second;
}

std::string_view AnswersHeading() {
  return kHeading;
}

std::string AnswerLine(const LevelAnswer& answer) {
  if (!answer.accepted) return "Decline " + Quoted(answer.security_level);
  return "Accept " + Quoted(answer.security_level) + " fee " + Quoted(answer.fee);
}

std::string CommentLine(std::string_view comment) {
  return "Comment " + Quoted(comment);
}

AnswersKeeper::AnswersKeeper(FileAccess& files) {
  try {
    file_.emplace(files.OpenForReplacing(kAnswersFile, "the answers file"));
  } catch (const RunError& error) {
    Failed(Diagnosis(error));
  }
  // Does nothing if the opening failed.
  Write(kHeading);
}

void AnswersKeeper::Take(const LevelAnswer& answer) {
  // A level text may hold a CR (within double quotes in DLIMITS.DAT), which would end its line.
  if (file_ && answer.security_level.find('\r') != std::string::npos) {
    Failed("security level " + answer.security_level + " holds a CR, which no line of " +
           std::string(kAnswersFile) + " can hold");
  }
  Write(AnswerLine(answer));
}

void AnswersKeeper::Write(std::string_view line) {
  if (!file_) return;
  try {
    file_->out().WriteLine(line);
  } catch (const RunError& error) {
    Failed(Diagnosis(error));
  }
}

// Dropping the file uncommitted also switches off later writes. As the other methods call this
// only while a file is held, the first reason is the one kept.
void AnswersKeeper::Failed(const std::string& reason) {
  file_.reset();
  problem_ =
      "the answers were not kept, so quotaline --again has those of an earlier run, if "
      "any: " +
      reason;
}

// The commit comes after the comment line, so a file lacking its comment is never put in place.
std::string AnswersKeeper::Keep(std::string_view comment) {
  Write(CommentLine(comment));
  if (file_) {
    try {
      file_->Commit();
    } catch (const RunError& error) {
      // Put in place and on the disk already, a close that fails after loses nothing.
      if (!file_->committed()) Failed(Diagnosis(error));
    }
  }
  return problem_;
}

KeptAnswers ReadKeptAnswers(FileAccess& files) {
  KeptAnswers kept;
  const std::string name(kAnswersFile);
  try {
    InputFile file = files.OpenForReading(kAnswersFile, "the answers file");
    FirstLines first_lines;
    int comment_line = 0;
    // Skipped lines are counted too, so the number in a message is the line's place in the file.
    for (int number = 1; file.DataLeft(); ++number) {
      const std::string line = ReadFileLine(file);
      const std::size_t first = line.find_first_not_of(" \t");
      // The npos test must come first, as `first` is no valid index on a blank line.
      if (first == std::string::npos || line[first] == ';') continue;
      const std::string problem =
          TakeLine(line, number, &kept.answers, &first_lines, &comment_line);
      if (!problem.empty()) {
        kept.problem = name + ", line " + std::to_string(number) + ": " + problem;
        return kept;
      }
    }
    // A comment without levels is accepted; levels without a comment are not.
    if (kept.answers.levels.empty() && comment_line == 0) {
      kept.problem = name + " holds no answers";
    } else if (comment_line == 0) {
      kept.problem = name + " has no line Comment \"text\" (empty quotes for no comment)";
    }
  } catch (const RunError& error) {
    // On a problem, `answers` may be partly filled, so look at `problem` before using it.
    kept.problem = name + " cannot be read: " + Diagnosis(error);
  }
  return kept;
}

}  // namespace ql
