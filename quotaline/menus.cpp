/*
 * Offers to add the bulletin to the menu of each node and, once accepted, asks for the node count
 * and walks the nodes in order. Each round asks for a directory, a minimum level and a
 * description, then appends one line to that node's menu file. The description is carried from
 * round to round, so that Enter alone reuses it.
 */
#include "menus.h"

#include "answer.h"
#include "dospath.h"
#include "error.h"
#include "frame.h"

namespace ql {

namespace {

constexpr std::string_view kLongDescriptionPrompt =
    "Bulletin Description (<ENTER> To Use Last Description): ";
constexpr std::string_view kShortDescriptionPrompt = "Bulletin Description: ";

// The offer, asked until the answer is Y or N (empty counts as N).
bool AcceptOffer(Console& console) {
  Screen& screen = console.screen;
  for (;;) {
    ClearWorkArea(screen);
    MarginLine(screen, 9, 13, "Note:  This Only Needs To Be Done Once Provided");
    MarginLine(screen, 10, 13, "       You have Not Deleted The Entry For This");
    MarginLine(screen, 11, 13, "       Bulletin Using TriMAN Or Some Other Means.");
    // Placed after the notes, so that the cursor is back on row 5 for the question.
    AtMargin(screen, 5, 14);
    const std::string answer = UpperCase(AskAnswer(console, "Update BULLETIN.MNU..? (N/y) "));
    if (answer.empty() || answer == "N") return false;
    if (answer == "Y") return true;
  }
}

}  // namespace

std::string MenuLine(std::string_view description, int minimum_level) {
  return std::string(description) + "," + NumberText(minimum_level);
}

void RegisterMenus(Platform& platform) {
  Console& console = platform.console;
  Screen& screen = console.screen;
  if (!AcceptOffer(console)) return;
  ClearWorkArea(screen);
  AtMargin(screen, 5, 15);
  const int nodes = AskNumber(console, "How Many Nodes Do You Run? ");
  // A count of 0 passes, and the loop below then runs no rounds; 16384 is refused here, before a
  // menu file is touched.
  if (nodes < 0 || nodes > kMaxNodes) {
    Circumstances rule;
    rule.action = "counting the nodes";
    rule.rule = "the number of nodes is 0 to " + std::to_string(kMaxNodes) + ", not " +
                std::to_string(nodes);
    Fail(kSubscriptOutOfRange, rule);
  }
  std::string remembered;  // the description of the previous node, offered for the next
  for (int node = 1; node <= nodes; ++node) {
    ClearWorkArea(screen);
    MarginLine(screen, 9, 12, "/Q To EXIT");
    MarginLine(screen, 10, 13, "Eg: C:\\TRIBBS\\NWORK");
    MarginLine(screen, 5, 15, "FULL Path to node" + NumberText(node) + "'s NWORK Directory: ");
    // The answer field stands at column 47 whatever the question's length.
    screen.Locate(5, 47);
    screen.SetColour(11, 0);
    const std::string directory = UpperCase(ReadAnswer(console));
    // Ends the whole dialog, not just this node; lines already appended for earlier nodes stay.
    if (directory == "/Q") return;
    const std::string menu_file = directory + "\\BULLETIN.MNU";

    ClearWorkArea(screen);
    AtMargin(screen, 6, 15);
    const int minimum_level = AskNumber(console, "Minimum Security Level To View Bulletin: ");

    ClearWorkArea(screen);
    const std::string_view prompt =
        remembered.size() >= 2 ? kLongDescriptionPrompt : kShortDescriptionPrompt;
    MarginLine(screen, 6, 15, remembered);
    MarginLine(screen, 5, 12, prompt);
    // Back to the start of the remembered text, so the answer is typed where that text stands.
    screen.Locate(6, 6);
    screen.SetColour(15, 0);
    std::string description = ReadAnswer(console);
    if (description.empty()) {
      MarginLine(screen, 6, 15, remembered);
      description = remembered;
    }

    // Comes after all three answers, so a run that ends at one of the questions adds nothing for
    // this node.
    platform.files.AppendLine(menu_file, MenuLine(description, minimum_level),
                              "the menu of node " + std::to_string(node));
    // Set on reuse too: "Fees" typed for node 1 and Enter alone for nodes 2 and 3 give all three
    // the same text.
    remembered = description;
  }
}

}  // namespace ql
