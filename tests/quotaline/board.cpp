/*
 * Sets up a temporary board for whole runs of the program and reads back what a run leaves. The
 * constructor writes both input files into the model's folder, so Run finds them there; a second
 * Run works on the same folder and meets whatever the first one left. The rest gives the tests
 * their expected dialog, golden files and width check.
 */
#include "board.h"

#include <cstdlib>

#include "quotaline.h"

#ifndef QUOTALINE_SOURCE_DIR
#define QUOTALINE_SOURCE_DIR "."
#endif

namespace qltest {

const std::vector<DialogStep>& TypicalDialog() {
  // Level 20 is declined, so no cost question follows it.
  static const std::vector<DialogStep> dialog = {
      {"Insert Security Level 10 ? (Y/n)", ""},
      {"Cost For Security Level 10:", "10"},
      {"Insert Security Level 20 ? (Y/n)", "n"},
      {"Insert Security Level 30 ? (Y/n)", ""},
      {"Cost For Security Level 30:", "0"},
      {"Comment To Appear At Bottom Of Bulletin:", ""},
      {"Update BULLETIN.MNU..? (N/y)", "y"},
      {"How Many Nodes Do You Run?", "1"},
      {"FULL Path to node 1 's NWORK Directory:", "C:\\NODE1"},
      {"Minimum Security Level To View Bulletin:", "10"},
      {"Bulletin Description:", "Daily Limits"},
  };
  return dialog;
}

std::string BoardConfiguration(const std::string& bbs_name, const std::string& sysop_name) {
  return CrLfLines({"DLIMITS.DAT", bbs_name, sysop_name, "BULLETIN.BBS"});
}

Board::Board(std::string typed, std::string limits, std::string configuration)
    : model(std::move(typed)) {
  WriteBytes(model.File("QUOTALIN.CFG"), configuration);
  WriteBytes(model.File("DLIMITS.DAT"), limits);
}

std::vector<std::string> Board::Run() {
  return ql::RunQuotaline(model.platform);
}

int Board::LoggedCode() const {
  const std::string log = ErrorLog();
  const std::size_t open = log.find("error # [");
  if (open == std::string::npos) return -1;
  // The marker is 9 characters long, so atoi starts just past the bracket: for "[ 53 ]" it skips
  // the blank and stops at the next one, giving 53.
  return std::atoi(log.c_str() + open + 9);
}

std::string Golden(const std::string& name) {
  return ReadBytes(std::string(QUOTALINE_SOURCE_DIR) + "/tests/quotaline/golden/" + name);
}

::testing::AssertionResult BoxLinesAre75Wide(const std::string& bulletin) {
  std::size_t start = 0;
  int line_number = 0;
  // An empty bulletin passes, as there is no line to fail.
  while (start < bulletin.size()) {
    ++line_number;
    const std::size_t end = bulletin.find("\r\n", start);
    if (end == std::string::npos) {
      return ::testing::AssertionFailure() << "line " << line_number << " lacks its CR LF";
    }
    const std::string line = bulletin.substr(start, end - start);
    start = end + 2;
    if (line.find_first_of("\xB3\xDA\xC0") == std::string::npos) continue;  // not a box line
    std::size_t width = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The skip of 3 and the loop's own step pass over all four characters of a code; one cut
      // short by the line's end counts as visible.
      if (line.compare(i, 2, "@X") == 0 && i + 4 <= line.size()) {
        i += 3;
        continue;
      }
      ++width;
    }
    if (width != 75) {
      return ::testing::AssertionFailure()
             << "line " << line_number << " is " << width << " columns wide: " << line;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qltest
