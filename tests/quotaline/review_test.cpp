// The level, fee and comment questions on the model: texts, colours, answer columns, and the
// branches taken on each answer.
#include <gtest/gtest.h>

#include "board.h"
#include "error.h"
#include "frame.h"
#include "review.h"

namespace qltest {
namespace {

// One review of a record with the given level, in a framed screen, with the keys typed.
struct Review {
  // The frame is drawn before the review, so that the tests can see whether a question keeps
  // inside it. Only the level varies; the other five items are fixed, and the replacement is
  // opened last because it comes from the model's files.
  Review(const std::string& level, const std::string& keys) : model(keys) {
    ql::DrawFrame(model.screen, model.clock, "Joe", "BBS");
    bulletin.emplace(model.files.OpenForReplacing("B.BBS"));
    record.items = {level, "60", "3", "30", "10", "1024000"};
  }
  ql::ReviewOutcome Run() {
    return ql::ReviewLevel(model.platform.console, record, bulletin->out()).outcome;
  }
  // Commits first, since the rows are written to a replacement and not to B.BBS itself. Call it
  // after Run(); a review that wrote no row gives an empty string.
  std::string Rows() {
    bulletin->Commit();
    return ReadBytes(model.File("B.BBS"));
  }

  ModelPlatform model;
  // Optional because it is made in the constructor's body, after the frame. Declared after the
  // model, it is destroyed before the model whose files it came from.
  std::optional<ql::Replacement> bulletin;
  ql::LevelRecord record;
};

::testing::AssertionResult TextAt(const ql::Screen& screen, int row, int col,
                                  const std::string& text, int fg, int bg = 0) {
  // Compares cell by cell and stops at the first difference, so the message names its exact
  // column. Blanks have their colours compared too: a wiped cell must be 0 on 0, not merely look
  // empty.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const ql::Cell& cell = screen.At(row, col + static_cast<int>(i));
    // The cast matters for characters such as \xDB: where char is signed it is -37, and it would
    // not equal the 219 of the cell.
    if (cell.ch != static_cast<std::uint8_t>(text[i]) || cell.fg != fg || cell.bg != bg) {
      return ::testing::AssertionFailure()
             << "row " << row << " column " << col + i << ": \""
             << Cells(screen, row, col, col + int(text.size()) - 1) << "\" in " << int(cell.fg)
             << " on " << int(cell.bg) << ", expected \"" << text << "\" in " << fg << " on " << bg;
    }
  }
  return ::testing::AssertionSuccess();
}

// Enter accepts level 10 and 25 is its fee, so two screens are recorded, one as each answer began.
TEST(ReviewLevel, LevelAndFeeQuestionsAsShown) {
  Review review("10", "\r25\r");
  EXPECT_EQ(review.Run(), ql::ReviewOutcome::kAccepted);
  ASSERT_EQ(review.model.display.answers.size(), 2u);

  const ql::Screen& level = review.model.display.answers[0];
  EXPECT_TRUE(TextAt(level, 5, 3, "\xDB", 8)) << "the inner border stays";
  // Columns 4 and 5, between the border and the text, belong to the wiped area and not to the
  // frame.
  EXPECT_TRUE(TextAt(level, 5, 4, "  ", 0));
  EXPECT_TRUE(TextAt(level, 5, 6, "Insert Security Level 10 ? (Y/n)", 14));
  EXPECT_TRUE(TextAt(level, 9, 6, "Note: Press <\xC4\xD9 To Accept Current Security Level,", 13));
  EXPECT_TRUE(TextAt(level, 10, 6, "      Press N   To Decline Current Security Level.", 13));
  EXPECT_TRUE(TextAt(level, 11, 6, "      Press /Q To Quit Quotaline now.", 12));
  EXPECT_EQ(level.CursorRow(), 5);
  // The question covers columns 6 to 37 and one column stays free before the answer.
  EXPECT_EQ(level.CursorCol(), 39);
  EXPECT_EQ(level.Foreground(), 15);
  EXPECT_EQ(level.Background(), 0);

  const ql::Screen& fee = review.model.display.answers[1];
  EXPECT_TRUE(TextAt(fee, 5, 6, "Cost For Security Level 10:", 15));
  EXPECT_TRUE(TextAt(fee, 9, 6, "Note: Here You Must Input The Registration Fee", 13));
  EXPECT_TRUE(TextAt(fee, 10, 6, "      For Security Level 10. Input 0 If Security", 13));
  EXPECT_TRUE(TextAt(fee, 11, 6, "      Level 10 Does Not Have A Fee.", 13));
  // The fee question ends in column 32, while the level question ran to 37. The 45 blanks from
  // column 33 reach the end of the work area at 77.
  EXPECT_TRUE(TextAt(fee, 5, 33, std::string(45, ' '), 0)) << "the old question is gone";
  EXPECT_EQ(fee.CursorRow(), 5);
  EXPECT_EQ(fee.CursorCol(), 34);
  // The colours change places between the two questions: the level is asked in 14 and answered in
  // 15, the fee asked in 15 and answered in 14.
  EXPECT_EQ(fee.Foreground(), 14);
  EXPECT_EQ(fee.Background(), 0);

  // The fee is set to the right in six columns, here four blanks and 25, and the next field of the
  // row begins with the level.
  EXPECT_NE(review.Rows().find("    25@X1F  10"), std::string::npos);
}

// The level's answer column is 37 plus the length of the level, the fee's 32 plus that length.
// Three digits give 40 and 35, and 43 digits give 80 and 75, the longest level whose answer still
// fits on the row.
TEST(ReviewLevel, AnswerColumnsFollowTheLevelLength) {
  const struct {
    std::string level;
    int level_col;
    int fee_col;
  } cases[] = {{"5", 38, 33}, {"10", 39, 34}, {"255", 40, 35}, {std::string(43, '9'), 80, 75}};
  for (const auto& c : cases) {
    Review review(c.level, "\r\r");
    review.Run();
    ASSERT_EQ(review.model.display.answers.size(), 2u);
    EXPECT_EQ(review.model.display.answers[0].CursorCol(), c.level_col) << c.level;
    EXPECT_EQ(review.model.display.answers[1].CursorCol(), c.fee_col) << c.level;
  }
}

TEST(ReviewLevel, LevelTooLongForItsAnswerColumnIsErrorFive) {
  // With 44 digits the answer column would be 37 + 44 = 81. The error comes before a key is read,
  // so no answer is recorded and no row written.
  Review review(std::string(44, '9'), "\r\r");
  EXPECT_EQ(ErrorOf([&] { review.Run(); }), 5) << "the answer is never read beyond column 80";
  EXPECT_TRUE(review.model.display.answers.empty());
  EXPECT_EQ(review.Rows(), "");
}

// Blanks around the answer and its case do not matter, but the whole word does: YES, NO and Q are
// asked again. At the fee nearly anything is text, so /Q there becomes the cost, and quotes let a
// comma through.
TEST(ReviewLevel, BranchesOnTheUpperCasedAnswer) {
  const struct {
    std::string keys;
    ql::ReviewOutcome outcome;
    std::size_t questions;  // answers read in all
    std::string cost;       // the row's cost text, "" for no row
  } cases[] = {
      {"\r\r", ql::ReviewOutcome::kAccepted, 2, " Free!"},
      {"y\r5\r", ql::ReviewOutcome::kAccepted, 2, "     5"},
      {" n \r", ql::ReviewOutcome::kDeclined, 1, ""},
      {"N\r", ql::ReviewOutcome::kDeclined, 1, ""},
      {"/q\r", ql::ReviewOutcome::kQuit, 1, ""},
      {"YES\rNO\rQ\rx\rn\r", ql::ReviewOutcome::kDeclined, 5, ""},  // asked again each time
      {"\r/Q\r", ql::ReviewOutcome::kAccepted, 2, "    /Q"},        // no quit at the fee
      {"\r\"1,000\"\r", ql::ReviewOutcome::kAccepted, 2, " 1,000"},
  };
  for (const auto& c : cases) {
    Review review("10", c.keys);
    EXPECT_EQ(review.Run(), c.outcome) << c.keys;
    EXPECT_EQ(review.model.display.answers.size(), c.questions) << c.keys;
    // A branch that asked too few questions would leave keys behind even when its outcome is
    // right.
    EXPECT_EQ(review.model.keyboard.Remaining(), 0u) << c.keys;
    const std::string rows = review.Rows();
    // A declined level and a quit write nothing, not even part of a row.
    if (c.cost.empty()) {
      EXPECT_EQ(rows, "") << c.keys;
    } else {
      // The cost fills six columns between its colour codes, as in "     5" or " Free!"; an empty
      // fee stands as Free!.
      EXPECT_NE(rows.find("@X1C " + c.cost + "@X1F"), std::string::npos) << c.keys << rows;
    }
  }
}

TEST(ReviewLevel, AskedAgainOnAFreshScreen) {
  // A comma is refused below the question, then "x" on the row after the message.
  Review review("10", "Y,N\rx\rn\r");
  // Three answers are read: Y,N is refused while reading, x is read below it and matches no
  // branch, and only then is the question drawn anew for n.
  review.Run();
  ASSERT_EQ(review.model.display.answers.size(), 3u);
  const ql::Screen& again = review.model.display.answers[2];
  EXPECT_TRUE(TextAt(again, 5, 6, "Insert Security Level 10 ? (Y/n)", 14));
  EXPECT_TRUE(TextAt(again, 5, 39, " ", 0)) << "the refused answer is wiped";
  EXPECT_TRUE(TextAt(again, 7, 5, std::string(73, ' '), 0)) << "the message is wiped";
  EXPECT_EQ(again.CursorCol(), 39);
}

// The comma is refused by the reading of the answer and not by the review, so nothing is redrawn:
// the old question and answer stay, and the message goes to column 1, over the frame.
TEST(ReviewLevel, CommaAnswerIsRefusedBelowTheQuestion) {
  Review review("10", "Y,N\rn\r");
  EXPECT_EQ(review.Run(), ql::ReviewOutcome::kDeclined);
  ASSERT_EQ(review.model.display.answers.size(), 2u);
  const ql::Screen& redo = review.model.display.answers[1];
  // Enter took the cursor to row 6; the message stands on row 7 and the answer is read on row 8.
  EXPECT_TRUE(TextAt(redo, 5, 39, "Y,N", 15));
  EXPECT_TRUE(TextAt(redo, 7, 1, "Redo from start", 15));
  EXPECT_EQ(redo.CursorRow(), 8);
  EXPECT_EQ(redo.CursorCol(), 1);
}

TEST(AskComment, QuestionEntryBarAndAnswer) {
  // The first line has a quote, but only after other text, so its comma still separates and the
  // line is refused. The second is quoted as a whole: it keeps the comma and loses the quotes.
  ModelPlatform model("  A comment, \"quoted\"\r\"A comment, quoted\"\r");
  ql::DrawFrame(model.screen, model.clock, "Joe", "BBS");
  // The last question's texts are longer than some of these: the work area is full of them.
  model.screen.SetColour(15, 1);
  for (int row = 4; row <= 20; ++row) {
    model.screen.Locate(row, 5);
    // Fills columns 5 to 77 in colours the question does not leave on blank cells, so an unwiped
    // cell shows up by its letter and by its colour.
    model.screen.Write(std::string(73, 'q'));
  }
  EXPECT_EQ(ql::AskComment(model.platform.console), "A comment, quoted");
  ASSERT_EQ(model.display.answers.size(), 2u) << "the comma outside quotes was refused";
  const ql::Screen& screen = model.display.answers[0];
  EXPECT_TRUE(TextAt(screen, 5, 6, "Comment To Appear At Bottom Of Bulletin: ", 2));
  // The bar is drawn in colour 1 and the answer typed on background 1, so the text replaces the
  // blocks without a visible seam. It covers columns 6 to 70.
  EXPECT_TRUE(TextAt(screen, 6, 6, std::string(65, '\xDB'), 1));
  EXPECT_TRUE(TextAt(screen, 6, 71, std::string(7, ' '), 0)) << "the bar is 65 wide";
  // This note ends in column 50, so the 27 columns after it must have been wiped of the q's.
  EXPECT_TRUE(TextAt(screen, 9, 51, std::string(27, ' '), 0));
  // Rows without text of their own: the first and last of the filled ones and some between, where
  // no new text could hide a missing wipe.
  for (int row : {4, 7, 8, 13, 20})
    EXPECT_TRUE(TextAt(screen, row, 5, std::string(73, ' '), 0)) << "row " << row;
  EXPECT_TRUE(TextAt(screen, 9, 6, "Note:  You May Optionally Input A SINGLE Line", 13));
  EXPECT_TRUE(TextAt(screen, 10, 6, "       Of Text To Be Added To The Bulletin.", 13));
  EXPECT_TRUE(
      TextAt(screen, 11, 6, "       Eg: `Please Download REGISTER.ZIP For More Information.'", 13));
  EXPECT_TRUE(TextAt(screen, 12, 6, "       Press <ENTER> For No Comment.", 13));
  EXPECT_EQ(screen.CursorRow(), 6);
  EXPECT_EQ(screen.CursorCol(), 6);
  EXPECT_EQ(screen.Foreground(), 15);
  EXPECT_EQ(screen.Background(), 1);
}

}  // namespace
}  // namespace qltest
