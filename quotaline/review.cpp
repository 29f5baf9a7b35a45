#include "review.h"

#include "answer.h"
#include "bulletin.h"
#include "dospath.h"
#include "frame.h"

namespace ql {

namespace {

// The fee question; its answer, empty meaning "0", goes into the level's row.
void AskFee(Console& console, const LevelRecord& record, OutputFile& bulletin) {
  Screen& screen = console.screen;
  const std::string& level = record.security_level();
  ClearWorkArea(screen);
  AtMargin(screen, 9, 13);
  screen.WriteLine("Note: Here You Must Input The Registration Fee");
  AtMargin(screen, 10, 13);
  screen.WriteLine("      For Security Level " + level + ". Input 0 If Security");
  AtMargin(screen, 11, 13);
  screen.WriteLine("      Level " + level + " Does Not Have A Fee.");
  AtMargin(screen, 5, 15);
  screen.WriteLine("Cost For Security Level " + level + ":");
  // One blank column after the colon; a level too long for the row fails here (error 5).
  screen.Locate(5, 32 + static_cast<int>(level.size()));
  screen.SetColour(14, 0);
  std::string fee = ReadAnswer(console);
  if (fee.empty()) fee = "0";
  AppendLevelRow(bulletin, fee, record);
}

}  // namespace

ReviewOutcome ReviewLevel(Console& console, const LevelRecord& record, OutputFile& bulletin) {
  Screen& screen = console.screen;
  const std::string& level = record.security_level();
  for (;;) {
    ClearWorkArea(screen);
    screen.Locate(5, 4);
    screen.SetColour(0, 0);
    screen.Repeat(' ', 73);
    screen.NewLine();
    AtMargin(screen, 9, 13);
    screen.WriteLine("Note: Press <\xC4\xD9 To Accept Current Security Level,");
    AtMargin(screen, 10, 13);
    screen.WriteLine("      Press N   To Decline Current Security Level.");
    AtMargin(screen, 11, 12);
    screen.WriteLine("      Press /Q To Quit Quotaline now.");
    AtMargin(screen, 5, 14);
    screen.WriteLine("Insert Security Level " + level + " ? (Y/n)");
    // One blank column after the parenthesis; a level too long for the row fails here (error 5).
    screen.Locate(5, 37 + static_cast<int>(level.size()));
    screen.SetColour(15, 0);
    const std::string answer = UpperCase(ReadAnswer(console));
    if (answer == "/Q") return ReviewOutcome::kQuit;
    if (answer == "N") return ReviewOutcome::kDeclined;
    if (answer.empty() || answer == "Y") {
      AskFee(console, record, bulletin);
      return ReviewOutcome::kAccepted;
    }
  }
}

std::string AskComment(Console& console) {
  Screen& screen = console.screen;
  ClearWorkArea(screen);
  AtMargin(screen, 9, 13);
  screen.WriteLine("Note:  You May Optionally Input A SINGLE Line");
  AtMargin(screen, 10, 13);
  screen.WriteLine("       Of Text To Be Added To The Bulletin.");
  AtMargin(screen, 11, 13);
  screen.WriteLine("       Eg: `Please Download REGISTER.ZIP For More Information.'");
  AtMargin(screen, 12, 13);
  screen.WriteLine("       Press <ENTER> For No Comment.");
  AtMargin(screen, 5, 2);
  screen.WriteLine("Comment To Appear At Bottom Of Bulletin: ");
  AtMargin(screen, 6, 1);
  screen.Repeat(kFullBlock, 65);
  screen.NewLine();
  screen.Locate(6, kMargin);
  screen.SetColour(15, 1);
  return ReadAnswer(console);
}

}  // namespace ql
