#include "answers.h"

#include <cctype>
#include <optional>

#include "bulletin.h"
#include "dospath.h"
#include "error.h"
#include "textfile.h"

namespace ql {

namespace {

constexpr std::string_view kHeading =
    "; The answers of the last complete quotaline run, for quotaline --again.";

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

Tokens Split(std::string_view line) {
  Tokens tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    if (line[at] != '"') {
      const std::size_t end = line.find_first_of(" \t\"", at);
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

bool IsText(const std::string& word) {
  return !word.empty() && word[0] == '"';
}

// The rule a fee breaks that the bulletin's row could not take, or nothing.
std::string FeeProblem(const std::string& fee) {
  try {
    CostText(fee);
  } catch (const RunError& error) {
    return error.circumstances().rule;
  }
  return {};
}

// Takes one line of the file into `answers`; what is wrong with it, or nothing.
std::string TakeLine(std::string_view line, int number, Answers* answers,
                     std::vector<int>* level_lines, int* comment_line) {
  const Tokens tokens = Split(line);
  if (!tokens.problem.empty()) return tokens.problem;
  const std::vector<std::string>& w = tokens.words;
  auto text = [&](std::size_t i) { return w[i].substr(1); };
  auto level_is_new = [&](const std::string& level) -> std::string {
    for (std::size_t i = 0; i < answers->levels.size(); ++i) {
      if (answers->levels[i].security_level == level) {
        return "security level " + level + " is named twice (first on line " +
               std::to_string((*level_lines)[i]) + ")";
      }
    }
    return {};
  };
  if (w.size() == 4 && w[0] == "ACCEPT" && IsText(w[1]) && w[2] == "FEE" && IsText(w[3])) {
    if (std::string twice = level_is_new(text(1)); !twice.empty()) return twice;
    if (std::string problem = FeeProblem(text(3)); !problem.empty()) return problem;
    answers->levels.push_back({text(1), true, text(3)});
    level_lines->push_back(number);
    return {};
  }
  if (w.size() == 2 && w[0] == "DECLINE" && IsText(w[1])) {
    if (std::string twice = level_is_new(text(1)); !twice.empty()) return twice;
    answers->levels.push_back({text(1), false, {}});
    level_lines->push_back(number);
    return {};
  }
  if (w.size() == 2 && w[0] == "COMMENT" && IsText(w[1])) {
    if (*comment_line != 0) {
      return "the comment is given twice (first on line " + std::to_string(*comment_line) + ")";
    }
    if (std::string problem = CommentTooLong(text(1)); !problem.empty()) return problem;
    answers->comment = text(1);
    *comment_line = number;
    return {};
  }
  return "it is none of Accept \"level\" fee \"fee\", Decline \"level\" and Comment \"text\"";
}

}  // namespace

void Answers::Add(const std::string& security_level, bool accepted, const std::string& fee) {
  if (For(security_level) == nullptr) levels.push_back({security_level, accepted, fee});
}

const LevelAnswer* Answers::For(std::string_view security_level) const {
  for (const LevelAnswer& level : levels) {
    if (level.security_level == security_level) return &level;
  }
  return nullptr;
}

std::vector<std::string> AnswerLines(const Answers& answers) {
  std::vector<std::string> lines = {std::string(kHeading)};
  for (const LevelAnswer& level : answers.levels) {
    if (level.accepted) {
      lines.push_back("Accept " + Quoted(level.security_level) + " fee " + Quoted(level.fee));
    } else {
      lines.push_back("Decline " + Quoted(level.security_level));
    }
  }
  lines.push_back("Comment " + Quoted(answers.comment));
  return lines;
}

std::string KeepAnswers(FileAccess& files, const Answers& answers) {
  std::optional<Replacement> file;
  try {
    file.emplace(files.OpenForReplacing(kAnswersFile, "the answers file"));
    for (const std::string& line : AnswerLines(answers))
      file->out().WriteLine(line);
    file->Commit();
    return {};
  } catch (const RunError& error) {
    // Put in place and on the disk already, a close that fails after loses nothing.
    if (file && file->committed()) return {};
    return "the answers were not kept, so quotaline --again has those of an earlier run, if "
           "any: " +
           Diagnosis(error);
  }
}

KeptAnswers ReadKeptAnswers(FileAccess& files) {
  KeptAnswers kept;
  const std::string name(kAnswersFile);
  try {
    InputFile file = files.OpenForReading(kAnswersFile, "the answers file");
    std::vector<int> level_lines;
    int comment_line = 0;
    for (int number = 1; file.DataLeft(); ++number) {
      const std::string line = ReadFileLine(file);
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string::npos || line[first] == ';') continue;
      const std::string problem =
          TakeLine(line, number, &kept.answers, &level_lines, &comment_line);
      if (!problem.empty()) {
        kept.problem = name + ", line " + std::to_string(number) + ": " + problem;
        return kept;
      }
    }
    if (kept.answers.levels.empty() && comment_line == 0) {
      kept.problem = name + " holds no answers";
    } else if (comment_line == 0) {
      kept.problem = name + " has no line Comment \"text\" (empty quotes for no comment)";
    }
  } catch (const RunError& error) {
    kept.problem = name + " cannot be read: " + Diagnosis(error);
  }
  return kept;
}

}  // namespace ql
