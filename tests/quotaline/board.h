// A board on the model for whole runs of the main program: QUOTALIN.CFG and DLIMITS.DAT in a
// temporary folder, the sysop's keys scripted, the clock fixed at 09:05:07 on 03-15-1996.
#pragma once

#include <string>
#include <vector>

#include "test_support.h"

namespace qltest {

inline const std::string kTypicalLimits =
    "10,60,3,30,10,1024000\r\n"
    "20,90,4,45,25,2048000\r\n"
    "30,0,0,0,0,0\r\n";

// The configuration lines for a board whose files lie in the board's folder.
std::string BoardConfiguration(const std::string& bbs_name = "Velmora BBS",
                               const std::string& sysop_name = "Joe Sysop");

struct Board {
  explicit Board(std::string typed, std::string limits = kTypicalLimits,
                 std::string configuration = BoardConfiguration());
  // Runs quotaline once from start to end; the lines it has for standard error.
  std::vector<std::string> Run();

  ModelPlatform model;
  std::string Bulletin() const { return ReadBytes(model.File("BULLETIN.BBS")); }
  std::string ErrorLog() const { return ReadBytes(model.File("error.log")); }
  // The code on line 1 of ERROR.LOG, or -1 when there is no log.
  int LoggedCode() const;
};

// The typical session of the main program, menus included: each question as the transcript
// gives it, and the answer typed.
struct DialogStep {
  std::string question;
  std::string answer;
};
const std::vector<DialogStep>& TypicalDialog();

// A golden file of tests/quotaline/golden.
std::string Golden(const std::string& name);

// Every line of the bulletin's box is 75 columns once its four-character colour codes are left out.
::testing::AssertionResult BoxLinesAre75Wide(const std::string& bulletin);

}  // namespace qltest
