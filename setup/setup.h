// The setup program: four questions on the setup screen, their answers written as the four lines
// of QUOTALIN.CFG, and the closing screen; a failure ends the run with the failure report.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform.h"

namespace ql {

// One question: the example line in the box and the prompt above it, both written as they stand.
struct SetupQuestion {
  std::string_view example;
  std::string_view prompt;
};

inline constexpr SetupQuestion kLimitsPathQuestion{"Eg: C:\\TRIBBS\\MWORK\\DLIMITS.DAT",
                                                   " FULL PATH TO DLIMITS.DAT: "};
inline constexpr SetupQuestion kBbsNameQuestion{"Eg: Velmora BBS ", " Name Of YOUR BBS: "};
inline constexpr SetupQuestion kSysopNameQuestion{"Eg: Joe Sysop ", " SysOp's FULL Name: "};
inline constexpr SetupQuestion kBulletinPathQuestion{"Eg: C:\\TRIBBS\\DISPLAY\\BULLET1.BBS ",
                                                     " FULL PATH To Bulletin: "};

inline constexpr std::string_view kDefaultBbsName = "UnNamed BBS";
inline constexpr std::string_view kDefaultSysopName = "Joe SysOp";
inline constexpr std::string_view kDefaultBulletinPath = "BULLETIN.BBS";

// The closing screen's lines on rows 20-22; the first two are our wording.
inline constexpr std::string_view kClosingCredit =
    "Quotaline SETUP: the four answers are saved in QUOTALIN.CFG.";
inline constexpr std::string_view kClosingHint =
    "Run SETUP again (or delete QUOTALIN.CFG) to change them.";
inline constexpr std::string_view kVersionLine =
    " Quotaline v2.02 SETUP Compiled On: 05.03.96 at 20:45:51";

// Shows the question on the setup screen as DrawSetupScreen leaves it and reads the answer in
// the input field (blue on grey, the cursor visible). A long answer runs on over the rows below.
std::string AskSetupQuestion(Console& console, const SetupQuestion& question);

// The bulletin path made to end in "BBS": its last three characters are replaced unless they are
// "BBS" already. A path of fewer than three characters has no such form: nothing.
std::optional<std::string> WithBbsSuffix(std::string_view path);

// Runs the setup program once. A failure ends the run through the failure report, and the run
// still returns normally, and the old QUOTALIN.CFG (or none) stays as it was. Only a termination
// signal (Interrupted) or the end of the input (InputEnded) leave by exception. Returns what the
// user is to hear: the failure in one line, or nothing after a good run.
std::vector<std::string> RunSetup(Platform& platform);

// The report of a failure with `code` in step `step` of the run, at the cursor: the message and
// the address, "Hit any key to return to system", then one key is awaited.
void FailureReport(Console& console, int code, int step);

}  // namespace ql
