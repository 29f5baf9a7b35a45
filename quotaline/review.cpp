/*
 * Puts the bulletin's questions to the user and turns the answers into results for the caller.
 * ReviewLevel redraws its question until it gets a valid answer, and only acceptance leads on to
 * AskFee, which writes the row before the outcome is returned. AskComment writes nothing to the
 * bulletin; it just hands the text back.
 */
#include "review.h"

#include "answer.h"
#include "bulletin.h"
#include "dospath.h"
#include "frame.h"

namespace ql {

namespace {

// The fee question; its answer, empty meaning "0", goes into the level's row.
std::string AskFee(Console& console, const LevelRecord& record, OutputFile& bulletin) {
  Screen& screen = console.screen;
  const std::string& level = record.security_level();
  ClearWorkArea(screen);
  MarginLine(screen, 9, 13, "Note: Here You Must Input The Registration Fee");
  MarginLine(screen, 10, 13, {"      For Security Level ", level, ". Input 0 If Security"});
  MarginLine(screen, 11, 13, {"      Level ", level, " Does Not Have A Fee."});
  // The answer column set below counts on this prompt's 25 fixed characters, so new wording must
  // move it too: level "20" puts the answer at column 34.
  MarginLine(screen, 5, 15, {"Cost For Security Level ", level, ":"});
  // One blank column after the colon; a level too long for the row fails here (error 5).
  screen.Locate(5, 32 + static_cast<int>(level.size()));
  screen.SetColour(14, 0);
  std::string fee = ReadAnswer(console);
  // Replaced before the row is written, so that the row and the returned fee agree.
  if (fee.empty()) fee = "0";
  AppendLevelRow(bulletin, fee, record);
  return fee;
}

}  // namespace

LevelReview ReviewLevel(Console& console, const LevelRecord& record, OutputFile& bulletin) {
  Screen& screen = console.screen;
  const std::string& level = record.security_level();
  for (;;) {
    ClearWorkArea(screen);
    screen.ClearRow(5, 4, 73);
    MarginLine(screen, 9, 13, "Note: Press <\xC4\xD9 To Accept Current Security Level,");
    MarginLine(screen, 10, 13, "      Press N   To Decline Current Security Level.");
    MarginLine(screen, 11, 12, "      Press /Q To Quit Quotaline now.");
    MarginLine(screen, 5, 14, {"Insert Security Level ", level, " ? (Y/n)"});
    // One blank column after the parenthesis; a level too long for the row fails here (error 5).
    screen.Locate(5, 37 + static_cast<int>(level.size()));
    screen.SetColour(15, 0);
    // Upper-cased so that "n" and "/q" count as well.
    const std::string answer = UpperCase(ReadAnswer(console));
    if (answer == "/Q") return {ReviewOutcome::kQuit, {}};
    if (answer == "N") return {ReviewOutcome::kDeclined, {}};
    // Any other answer, such as "yes", matches nothing and the loop asks again on a redrawn
    // screen.
    if (answer.empty() || answer == "Y") {
      return {ReviewOutcome::kAccepted, AskFee(console, record, bulletin)};
    }
  }
}

std::string AskComment(Console& console) {
  Screen& screen = console.screen;
  ClearWorkArea(screen);
  MarginLine(screen, 9, 13, "Note:  You May Optionally Input A SINGLE Line");
  MarginLine(screen, 10, 13, "       Of Text To Be Added To The Bulletin.");
  MarginLine(screen, 11, 13, "       Eg: `Please Download REGISTER.ZIP For More Information.'");
  MarginLine(screen, 12, 13, "       Press <ENTER> For No Comment.");
  MarginLine(screen, 5, 2, "Comment To Appear At Bottom Of Bulletin: ");
  AtMargin(screen, 6, 1);
  screen.Repeat(kFullBlock, 65);
  screen.NewLine();
  // Back to the start of the bar, so that the typed text overwrites its blocks.
  screen.Locate(6, kMargin);
  screen.SetColour(15, 1);
  return ReadAnswer(console);
}

}  // namespace ql
