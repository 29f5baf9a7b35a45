// The menu registration as scripted sessions: what each node's BULLETIN.MNU gains, and what the
// sysop saw while answering.
#include <gtest/gtest.h>

#include "board.h"
#include "menus.h"

namespace qltest {
namespace {

// Accept 10 with fee 10, decline 20, accept 30 with fee 0, no comment; then the menu dialog.
const std::string kUpToTheOffer = "\r10\rn\r\r0\r\r";

// One scripted session. The test types kUpToTheOffer first, so keys starts with the answer to the
// offer. The menus list has to be complete: the test also counts the menu files made, so one left
// out of the list fails the session.
struct MenuSession {
  const char* name;
  std::string keys;                                        // from the offer on
  std::vector<std::pair<std::string, std::string>> menus;  // file below the board folder, bytes
  int code = -1;                                           // an error in ERROR.LOG, or -1
  std::vector<std::string> lines = {};                     // for standard error
};

class MenuSessionTest : public ::testing::TestWithParam<MenuSession> {};

// Runs one session from start to end, then compares what it left behind: the lines for standard
// error, the logged code, the unread keys and the menu files.
TEST_P(MenuSessionTest, AppendsTheLinesOfEachNode) {
  const MenuSession& session = GetParam();
  // The review answers come first because the menu dialog follows the bulletin. Without them the
  // session's first key would answer a level question.
  Board board(kUpToTheOffer + session.keys);
  // The node folders are made before the run, as a menu in a missing folder is an error (76) and
  // not a folder made on the way.
  for (const char* node : {"bbs/node1", "bbs/node2", "bbs/node3"})
    MakeDir(board.model.File(node));
  EXPECT_EQ(board.Run(), session.lines);
  EXPECT_EQ(board.LoggedCode(), session.code);
  // Keys left over would mean that the dialog ended earlier than the session says, even where the
  // menu files happen to match.
  EXPECT_EQ(board.model.keyboard.Remaining(), 0u) << "every key was read";
  for (const auto& [file, bytes] : session.menus) {
    EXPECT_TRUE(SameBytes(bytes, ReadBytes(board.model.File(file)))) << file;
  }
  // No other menu file was made.
  std::size_t made = 0;
  // These are the places a session's directory answers can lead to: the root, bbs and the three
  // node folders. Counting them catches a line that went to the wrong node, which the comparison
  // above does not look for.
  for (const char* file : {"BULLETIN.MNU", "bbs/BULLETIN.MNU", "bbs/node1/BULLETIN.MNU",
                           "bbs/node2/BULLETIN.MNU", "bbs/node3/BULLETIN.MNU"}) {
    // FileExists counts as 0 or 1, so made ends as the number of menus present. A session with an
    // empty list needs it to stay 0.
    made += FileExists(board.model.File(file));
  }
  EXPECT_EQ(made, session.menus.size());
}

// After y and the node count, a node takes three answers: directory, level, description.
// TwoNodesWithTheRememberedDescription types c:\bbs\node2, 20 and a bare Enter, which repeats
// Daily Limits. The level is written with a blank after it and a blank or a minus before it: "D,
// 10 " but "D,-5 ". 10.4 becomes 10, and 40000 is asked again. Node counts: three and 2,3 are
// asked again, 16383 is taken, while -1 and 16384 end the run with error 9. Quitting at the third
// node keeps the lines of the first two.
INSTANTIATE_TEST_SUITE_P(
    Sessions, MenuSessionTest,
    ::testing::Values(
        MenuSession{"DeclinedWithEnter", "\r", {}}, MenuSession{"DeclinedWithN", "n\r", {}},
        MenuSession{"YesIsAskedAgain", "yes\rN\r", {}}, MenuSession{"NoNodes", "y\r0\r", {}},
        MenuSession{"TwoNodesWithTheRememberedDescription",
                    "y\r2\rc:\\bbs\\node1\r10\rDaily Limits\rc:\\bbs\\node2\r20\r\r",
                    {{"bbs/node1/BULLETIN.MNU", "Daily Limits, 10 \r\n"},
                     {"bbs/node2/BULLETIN.MNU", "Daily Limits, 20 \r\n"}}},
        MenuSession{"TrailingBackslash",
                    "y\r1\rC:\\BBS\\NODE1\\\r10\rD\r",
                    {{"bbs/node1/BULLETIN.MNU", "D, 10 \r\n"}}},
        MenuSession{
            "EmptyDirectoryIsTheRootOfDriveC", "y\r1\r\r10\rD\r", {{"BULLETIN.MNU", "D, 10 \r\n"}}},
        MenuSession{"FirstDescriptionEmpty",
                    "y\r1\rc:\\bbs\\node1\r10\r\r",
                    {{"bbs/node1/BULLETIN.MNU", ", 10 \r\n"}}},
        MenuSession{
            "OneCharacterDescriptionIsStillRemembered",
            "y\r2\rc:\\bbs\\node1\r5\rX\rc:\\bbs\\node2\r5\r\r",
            {{"bbs/node1/BULLETIN.MNU", "X, 5 \r\n"}, {"bbs/node2/BULLETIN.MNU", "X, 5 \r\n"}}},
        MenuSession{"QuotedDescriptionWithCommas",
                    "y\r1\rc:\\bbs\\node1\r10\r\"Fees, Limits\"\r",
                    {{"bbs/node1/BULLETIN.MNU", "Fees, Limits, 10 \r\n"}}},
        MenuSession{
            "LevelsNegativeFractionAndOverflow",
            "y\r3\rc:\\bbs\\node1\r-5\rD\rc:\\bbs\\node2\r10.4\r\rc:\\bbs\\node3\r40000\r30\r\r",
            {{"bbs/node1/BULLETIN.MNU", "D,-5 \r\n"},
             {"bbs/node2/BULLETIN.MNU", "D, 10 \r\n"},
             {"bbs/node3/BULLETIN.MNU", "D, 30 \r\n"}}},
        MenuSession{"NodeCountsRefusedThenOne",
                    "y\rthree\r2,3\r1\rc:\\bbs\\node1\r10\rD\r",
                    {{"bbs/node1/BULLETIN.MNU", "D, 10 \r\n"}}},
        MenuSession{
            "QuitAtTheThirdNode",
            "y\r3\rc:\\bbs\\node1\r10\rD\rc:\\bbs\\node2\r10\r\r/q\r",
            {{"bbs/node1/BULLETIN.MNU", "D, 10 \r\n"}, {"bbs/node2/BULLETIN.MNU", "D, 10 \r\n"}}},
        MenuSession{"NodeCountAtTheLimit", "y\r16383\r/q\r", {}},
        MenuSession{"NodeCountBelowZero",
                    "y\r-1\r",
                    {},
                    9,
                    {"error 9 (Subscript out of range) counting the nodes: the number of nodes is "
                     "0 to 16383, not -1"}},
        MenuSession{"NodeCountAboveTheLimit",
                    "y\r16384\r",
                    {},
                    9,
                    {"error 9 (Subscript out of range) counting the nodes: the number of nodes is "
                     "0 to 16383, not 16384"}}),
    [](const auto& test) { return std::string(test.param.name); });

// The menu on disk has a lower-case name and ends in a ^Z. The new line must go into that same
// file and start where the ^Z stood; left in place, the ^Z would stand between the two entries.
TEST(RegisterMenus, AppendsAfterWhatTheMenuHeldAndOverItsCtrlZ) {
  Board board(kUpToTheOffer + "y\r1\rc:\\bbs\r10\rD\r");
  MakeDir(board.model.File("bbs"));
  // Twelve bytes of entry and line end, then the ^Z as the thirteenth. The result expected below
  // has "D, 10 " in the thirteenth place and no ^Z at its end.
  WriteBytes(board.model.File("bbs/bulletin.mnu"), "Other, 20 \r\n\x1a");
  board.Run();
  EXPECT_EQ(ReadBytes(board.model.File("bbs/bulletin.mnu")), "Other, 20 \r\nD, 10 \r\n");
}

// The screen as the n-th answer of the dialog began (0 is the offer).
const ql::Screen& DialogAnswer(const Board& board, std::size_t n) {
  // Holds only for sessions that begin with kUpToTheOffer: indexes 0 to 4 are the review, 5 is the
  // comment, 6 the offer. The reference points into the board, which must outlive it. If the
  // dialog ended early, at() throws and the test fails instead of reading past the end.
  return board.model.display.answers.at(6 + n);  // after 5 review answers and the comment
}

// Follows one two-node dialog through its screens. Answer 0 is the offer and 1 the node count;
// node n then has its directory at 2 + 3(n - 1), followed by its level and its description. Node 2
// therefore has answers 5, 6 and 7.
TEST(RegisterMenus, QuestionsStandWhereTheSysopTypes) {
  Board board(kUpToTheOffer + "y\r2\rc:\\bbs\\node1\r10\rDaily Limits\rc:\\bbs\\node2\r20\r\r");
  MakeDir(board.model.File("bbs/node1"));
  MakeDir(board.model.File("bbs/node2"));
  board.Run();

  // The work area inside the frame runs from column 5 to 77, which is 73 columns.
  const std::string blank_row(73, ' ');
  const ql::Screen& offer = DialogAnswer(board, 0);
  // The question has 29 characters with its closing blank, columns 6 to 34, so the cursor expected
  // below stands at 35.
  EXPECT_EQ(Cells(offer, 5, 6, 34), "Update BULLETIN.MNU..? (N/y) ");
  EXPECT_EQ(Cells(offer, 9, 6, 52), "Note:  This Only Needs To Be Done Once Provided");
  EXPECT_EQ(Cells(offer, 10, 6, 51), "       You have Not Deleted The Entry For This");
  EXPECT_EQ(Cells(offer, 11, 6, 54), "       Bulletin Using TriMAN Or Some Other Means.");
  for (int row : {9, 10, 11}) {
    // The notes end in columns 52, 51 and 54. Column 51 is thus the last one they share, and
    // checking both ends shows that the colour covers the whole text.
    EXPECT_EQ(offer.At(row, 6).fg, 13) << "row " << row;
    EXPECT_EQ(offer.At(row, 51).fg, 13) << "row " << row;
  }
  // The comment question before it is gone: its entry bar, its longer example, its last note.
  EXPECT_EQ(Cells(offer, 6, 5, 77), blank_row);
  // The comment question's example on this row ran to column 68 and this note ends at 54, so
  // without a wipe its tail would still stand in columns 55 to 68.
  EXPECT_EQ(Cells(offer, 11, 55, 77), std::string(23, ' '));
  EXPECT_EQ(Cells(offer, 12, 5, 77), blank_row);
  EXPECT_EQ(offer.CursorCol(), 35);
  EXPECT_EQ(offer.Foreground(), 14);

  const ql::Screen& count = DialogAnswer(board, 1);
  EXPECT_EQ(Cells(count, 5, 6, 32), "How Many Nodes Do You Run? ");
  EXPECT_EQ(Cells(count, 9, 5, 77), blank_row) << "the offer's notes are gone";
  EXPECT_EQ(count.Foreground(), 15);

  const ql::Screen& directory = DialogAnswer(board, 2);
  EXPECT_EQ(Cells(directory, 5, 6, 45), "FULL Path to node 1 's NWORK Directory: ");
  EXPECT_EQ(directory.At(5, 6).fg, 15);
  EXPECT_EQ(Cells(directory, 9, 6, 15), "/Q To EXIT");
  EXPECT_EQ(directory.At(9, 6).fg, 12);
  EXPECT_EQ(Cells(directory, 10, 6, 24), "Eg: C:\\TRIBBS\\NWORK");
  EXPECT_EQ(directory.At(10, 6).fg, 13);
  EXPECT_EQ(directory.CursorRow(), 5);
  // The answer column is 47 whatever the node number. The question for node 1 ends in column 45,
  // which leaves column 46 free; a longer number uses that gap up, as
  // NodeHundredQuestionEndsOnTheAnswerColumn shows.
  EXPECT_EQ(directory.CursorCol(), 47);
  EXPECT_EQ(directory.Foreground(), 11);
  EXPECT_EQ(directory.Background(), 0);

  const ql::Screen& level = DialogAnswer(board, 3);
  EXPECT_EQ(Cells(level, 6, 6, 46), "Minimum Security Level To View Bulletin: ");
  EXPECT_EQ(level.At(6, 6).fg, 15);
  // The level is asked on row 6, one below the directory question, so row 5 must be wiped
  // separately.
  EXPECT_EQ(level.CursorRow(), 6);
  EXPECT_EQ(level.Foreground(), 15);
  EXPECT_EQ(Cells(level, 5, 5, 77), blank_row) << "the directory question is gone";
  EXPECT_EQ(Cells(level, 9, 5, 77), blank_row) << "its notes too";

  const ql::Screen& first = DialogAnswer(board, 4);
  EXPECT_EQ(Cells(first, 5, 6, 27), "Bulletin Description: ");
  EXPECT_EQ(first.At(5, 6).fg, 12);
  // The description is typed on the row below its question, from column 6. That is the row the
  // level question stood on, so it has to be blank by now.
  EXPECT_EQ(first.CursorRow(), 6);
  EXPECT_EQ(first.CursorCol(), 6);
  EXPECT_EQ(Cells(first, 6, 5, 77), blank_row) << "the level question is gone";
  EXPECT_EQ(first.Foreground(), 15);
  EXPECT_EQ(first.Background(), 0);

  // The next node's question on a work area cleared of the last node's answers.
  const ql::Screen& next = DialogAnswer(board, 5);
  EXPECT_EQ(Cells(next, 5, 6, 45), "FULL Path to node 2 's NWORK Directory: ");
  EXPECT_EQ(Cells(next, 6, 5, 77), std::string(73, ' ')) << "the description typed is gone";
  // The directory typed for node 1 began in column 47 of this row; a remainder of it would look
  // like part of the new answer.
  EXPECT_EQ(Cells(next, 5, 48, 77), std::string(30, ' ')) << "nothing left after the question";

  const ql::Screen& second = DialogAnswer(board, 7);
  EXPECT_EQ(Cells(second, 5, 6, 61), "Bulletin Description (<ENTER> To Use Last Description): ");
  // The remembered text stands where the answer is typed, so a bare Enter leaves on the screen
  // what goes into the menu.
  EXPECT_EQ(Cells(second, 6, 6, 17), "Daily Limits") << "the remembered description is shown";
  EXPECT_EQ(second.At(6, 6).fg, 15);
}

// The last description is offered once it has two characters or more.
TEST(RegisterMenus, DescriptionOfTwoCharactersOrMoreIsOffered) {
  // The three nodes share one folder, so a single file collects their lines in order. The
  // descriptions are X, then XY, then a bare Enter.
  Board board(kUpToTheOffer + "y\r3\rc:\\bbs\r5\rX\rc:\\bbs\r5\rXY\rc:\\bbs\r5\r\r");
  MakeDir(board.model.File("bbs"));
  board.Run();
  // Answer 7 is node 2's description. The short question has 22 characters, and the 34 blanks fill
  // the 56 columns that the longer question would take.
  EXPECT_EQ(Cells(DialogAnswer(board, 7), 5, 6, 61),
            "Bulletin Description: " + std::string(34, ' '))
      << "after X";
  // Answer 10 is node 3's description, the first one asked with a two-character text remembered.
  EXPECT_EQ(Cells(DialogAnswer(board, 10), 5, 6, 61),
            "Bulletin Description (<ENTER> To Use Last Description): ")
      << "after XY";
  EXPECT_EQ(ReadBytes(board.model.File("bbs/BULLETIN.MNU")), "X, 5 \r\nXY, 5 \r\nXY, 5 \r\n");
}

// A description too long for its row runs over the frame's right and left edges, as it did when
// typed; taken again for the next node it is shown again where it stood, in its colour, and the
// work area cleared for the node after leaves its ends over the frame.
TEST(RegisterMenus, LongDescriptionTakenAgainStandsWhereItWasTyped) {
  // The 72 d's fill columns 6 to 77, so A, B and C fall on the right edge of the frame in 78 to
  // 80, and D, E and F wrap to columns 1 to 3 of row 7.
  const std::string description = std::string(72, 'd') + "ABCDEF";  // columns 6-80, then 1-3
  Board board(kUpToTheOffer + "y\r3\rc:\\bbs\r5\r" + description +
              "\rc:\\bbs\r5\r\rc:\\bbs\r5\rD\r");
  MakeDir(board.model.File("bbs"));
  board.Run();
  // Answer 8 is node 3's directory, the first screen after node 2 took the description again and
  // the work area was cleared.
  const ql::Screen& third = DialogAnswer(board, 8);
  EXPECT_EQ(Cells(third, 5, 6, 45), "FULL Path to node 3 's NWORK Directory: ");
  EXPECT_EQ(Cells(third, 6, 78, 80), "ABC");
  EXPECT_EQ(Cells(third, 7, 1, 3), "DEF");
  for (const auto& [row, col] : {std::pair{6, 78}, {6, 80}, {7, 1}, {7, 3}}) {
    EXPECT_EQ(third.At(row, col).fg, 15) << "row " << row << " column " << col;
    EXPECT_EQ(third.At(row, col).bg, 0) << "row " << row << " column " << col;
  }
  // Above and below it the frame stands.
  EXPECT_EQ(Cells(third, 5, 78, 80), "\xDB\xDB\xDB");
  EXPECT_EQ(Cells(third, 8, 1, 3), "\xDB\xDB\xDB");
  // The wrap belongs to the screen only: the menu gets the 78 characters on one line, once typed
  // and once taken again.
  EXPECT_EQ(ReadBytes(board.model.File("bbs/BULLETIN.MNU")),
            description + ", 5 \r\n" + description + ", 5 \r\nD, 5 \r\n");
}

// With three digits the question has 42 characters and ends in column 47, the fixed answer column.
// Its last character is a blank, so the first key typed covers no visible text.
TEST(RegisterMenus, NodeHundredQuestionEndsOnTheAnswerColumn) {
  std::string keys = kUpToTheOffer + "y\r100\r";
  for (int node = 1; node < 100; ++node)
    keys += "c:\\bbs\r10\rD\r";
  Board board(keys + "/q\r");
  MakeDir(board.model.File("bbs"));
  board.Run();
  // The session quits at node 100's directory question, which makes that the last answer read.
  const ql::Screen& hundredth = board.model.display.answers.back();
  EXPECT_EQ(Cells(hundredth, 5, 6, 47), "FULL Path to node 100 's NWORK Directory: ");
  EXPECT_EQ(hundredth.CursorCol(), 47) << "the answer starts on the question's last column";
  const std::string menu = ReadBytes(board.model.File("bbs/BULLETIN.MNU"));
  // One line for each of the 99 answered nodes: /q at the hundredth takes nothing back.
  EXPECT_EQ(std::count(menu.begin(), menu.end(), '\n'), 99);
}

// 40000 is refused while it is being read and asked again. This differs from 16384, which is read
// as a number and then ends the run with error 9.
TEST(RegisterMenus, RefusedNodeCountIsAskedAgainBelowTheMessage) {
  Board board(kUpToTheOffer + "y\r40000\r0\r");
  board.Run();
  const ql::Screen& again = DialogAnswer(board, 2);
  // Typed on row 5; Enter to row 6; "Overflow" on row 7, "Redo from start" on row 8, prompt on 9.
  EXPECT_EQ(Cells(again, 7, 1, 8), "Overflow");
  EXPECT_EQ(Cells(again, 8, 1, 15), "Redo from start");
  // The repeated prompt starts in column 1 and not in column 6. Its 27 characters put the cursor
  // in column 28.
  EXPECT_EQ(Cells(again, 9, 1, 27), "How Many Nodes Do You Run? ");
  EXPECT_EQ(again.CursorRow(), 9);
  EXPECT_EQ(again.CursorCol(), 28);
}

}  // namespace
}  // namespace qltest
