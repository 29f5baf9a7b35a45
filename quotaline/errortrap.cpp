#include "errortrap.h"

#include "error.h"
#include "frame.h"

namespace ql {

namespace {

constexpr char kDoubleBar = '\xBA';

// Adds `text`, then blanks up to `width` bytes of it.
void AppendPadded(std::string& line, std::string_view text, std::size_t width) {
  line += text;
  if (text.size() < width) line.append(width - text.size(), ' ');
}

}  // namespace

void WriteErrorLog(FileAccess& files, const Clock& clock, int code) {
  const std::string first = ErrorLogFirstLine(code, clock.Date(), clock.Time());
  Replacement log = files.OpenForReplacing("error.log", "ERROR.LOG");
  log.out().WriteLine(first);
  for (const std::string& line : ErrorLogTableLines())
    log.out().WriteLine(line);
  log.Commit();
}

std::string ErrorLogFirstLine(int code, const std::string& date, const std::string& time) {
  std::string first = "On ";
  first += date;
  first += " at ";
  first += time;
  first += " error # [";
  first += NumberText(code);
  first += "] was experienced.";
  return first;
}

const std::vector<std::string>& ErrorLogTableLines() {
  // The same in every log: made once.
  static const std::vector<std::string> kLines = [] {
    std::vector<std::string> lines;
    lines.reserve(4 + ErrorTable().size() + 1);
    lines.emplace_back();
    lines.emplace_back();
    std::string heading = "Code    Message                     ";
    heading += kDoubleBar;
    heading += "  Code    Message";
    lines.push_back(std::move(heading));
    lines.push_back(std::string(36, ' ') + kDoubleBar);
    for (const ErrorTableRow& row : ErrorTable()) {
      // Column 1 blank, the left code in 2-9, its message up to column 36, the bar in 37, two
      // blanks, the right code in 40-47 and its message from 48.
      std::string line = " ";
      line.reserve(1 + 8 + 27 + 1 + 2 + 8 + row.right_message.size());
      AppendPadded(line, std::to_string(row.left_code), 8);
      AppendPadded(line, row.left_message, 27);
      line += kDoubleBar;
      line += "  ";
      AppendPadded(line, std::to_string(row.right_code), 8);
      line += row.right_message;
      lines.push_back(std::move(line));
    }
    lines.emplace_back();
    return lines;
  }();
  return kLines;
}

std::optional<RunError> ErrorTrap(Platform& platform, int code) {
  Screen& screen = platform.console.screen;
  std::optional<RunError> log_failure;
  // Nothing that fails in here is trapped again; the program still ends on the exit screen.
  try {
    ClearWorkArea(screen);
    screen.Bell();
    screen.SetColour(28, 0);
    screen.Locate(10, 36);
    screen.WriteLine("Error # " + NumberText(code));
    screen.Locate(11, 25);
    screen.WriteLine("Please read ERROR.LOG for details!");
    PauseForKey(platform.console, 3);
  } catch (const RunError&) {
  }
  try {
    // The moment of writing, after the pause, is the one the log gives.
    WriteErrorLog(platform.files, platform.clock, code);
  } catch (const RunError& failure) {
    log_failure = failure;
  }
  try {
    ExitScreen(platform);
  } catch (const RunError&) {
  }
  return log_failure;
}

}  // namespace ql
