// Typed answers: the item and number parsers as tables, and the answer loops on the model: where
// "Redo from start" and "Overflow" stand and where the answer is read again.
#include "answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_support.h"

namespace qltest {
namespace {

TEST(ParseAnswerItem, ItemRules) {
  struct Case {
    std::string line;
    std::optional<std::string> item;  // nothing: refused
  };
  const Case cases[] = {
      {"", ""},
      {"    ", ""},
      {"abc", "abc"},
      {"  a b  ", "a b"},
      {"/q", "/q"},
      {"ab\"c", "ab\"c"},  // a quote that does not begin the item is a character
      {"\"1,000\"", "1,000"},
      {"  \" a \"   ", " a "},
      {"\"\"", ""},
      {"\"unclosed, with blanks  ", "unclosed, with blanks  "},
      {"Y,N", std::nullopt},
      {"1,000", std::nullopt},
      {"a,", std::nullopt},
      {",", std::nullopt},
      {"  ,  ", std::nullopt},
      {"\"a\"b", std::nullopt},
      {"\"a\" ,", std::nullopt},
      {"\"a\" \"b\"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ql::ParseAnswerItem(c.line), c.item) << "[" << c.line << "]";
  }
}

TEST(ParseNumberAnswer, NumberRules) {
  using Result = ql::NumberAnswer::Result;
  constexpr Result kRedo = Result::kRedo;
  constexpr Result kOverflow = Result::kOverflow;
  struct Case {
    std::string line;
    Result result;
    int value;
  };
  const Case cases[] = {
      {"", Result::kNumber, 0},
      {"   ", Result::kNumber, 0},
      {"  42  ", Result::kNumber, 42},
      {"+7", Result::kNumber, 7},
      {"-5", Result::kNumber, -5},
      {"-0", Result::kNumber, 0},
      {"00012", Result::kNumber, 12},
      {"1:", kRedo, 0},  // the character after 9 is no digit
      // Fractions to the nearest whole number, a half to the even one.
      {"10.4", Result::kNumber, 10},
      {"10.5", Result::kNumber, 10},
      {"11.5", Result::kNumber, 12},
      {"-10.5", Result::kNumber, -10},
      {"-11.5", Result::kNumber, -12},
      {"10.6", Result::kNumber, 11},
      {".5", Result::kNumber, 0},
      {"5.", Result::kNumber, 5},
      // The edges of the range.
      {"32767", Result::kNumber, 32767},
      {"-32768", Result::kNumber, -32768},
      {"32767.4", Result::kNumber, 32767},
      {"-32768.5", Result::kNumber, -32768},
      {"32767.5", kOverflow, 0},
      {"32768", kOverflow, 0},
      {"-32769", kOverflow, 0},
      {"40000", kOverflow, 0},
      {"99999999999999999999", kOverflow, 0},
      // Exponents.
      {"1e3", Result::kNumber, 1000},
      {"2.5E1", Result::kNumber, 25},
      {"1d2", Result::kNumber, 100},
      {"1D2", Result::kNumber, 100},
      {"1E+2", Result::kNumber, 100},
      {"1e-1", Result::kNumber, 0},
      {"1e5", kOverflow, 0},
      {"1e999", kOverflow, 0},
      {"1e", kRedo, 0},
      {"e5", kRedo, 0},
      {"1e2x", kRedo, 0},
      // Not a number, or something after it.
      {"three", kRedo, 0},
      {"2,3", kRedo, 0},
      {"10 a", kRedo, 0},
      {"1 2", kRedo, 0},
      {"1.2.3", kRedo, 0},
      {"-", kRedo, 0},
      {".", kRedo, 0},
      {"- 5", kRedo, 0},
      // Hexadecimal and octal words of 16 bits.
      {"&H10", Result::kNumber, 16},
      {"&hff", Result::kNumber, 255},
      {"&Ha", Result::kNumber, 10},
      {" &H7FFF ", Result::kNumber, 32767},
      {"&H8000", Result::kNumber, -32768},
      {"&HFFFF", Result::kNumber, -1},
      {"&H10000", kOverflow, 0},
      {"&H123456789ABCDEF0", kOverflow, 0},
      {"&O17", Result::kNumber, 15},
      {"&o777", Result::kNumber, 511},
      {"&17", Result::kNumber, 15},
      {"&177777", Result::kNumber, -1},
      {"&200000", kOverflow, 0},
      {"&H", kRedo, 0},
      {"&", kRedo, 0},
      {"&8", kRedo, 0},
      {"&HG", kRedo, 0},
      {"&H1:", kRedo, 0},
      {"&H1FFFFG", kRedo, 0},  // a letter after too many digits still makes it no number
      {"&2000008", kRedo, 0},  // and so does an 8 after too many octal digits
      {"&H-1", kRedo, 0},
  };
  for (const Case& c : cases) {
    // Nothing after the line is read, even where no terminator follows it.
    const AtTheEndOfMemory line(c.line);
    const ql::NumberAnswer answer = ql::ParseNumberAnswer(line.text());
    EXPECT_EQ(answer.result, c.result) << "[" << c.line << "]";
    if (c.result == Result::kNumber) {
      EXPECT_EQ(answer.value, c.value) << "[" << c.line << "]";
    }
  }
}

// --- the loops on the model --------------------------------------------------------------

struct Keys {
  explicit Keys(std::string typed) : keyboard(std::move(typed)) {}
  ql::Screen screen;
  SnapshotDisplay display;
  ScriptedKeyboard keyboard;
  ql::Console console{screen, display, keyboard};
};

// The text of a row from `col`, of `text`'s length, and all of it in colour fg on bg.
::testing::AssertionResult TextAt(const ql::Screen& screen, int row, int col,
                                  const std::string& text, int fg, int bg = 0) {
  const std::string found = Cells(screen, row, col, col + static_cast<int>(text.size()) - 1);
  if (found != text) {
    return ::testing::AssertionFailure() << "row " << row << " reads [" << found << "]";
  }
  for (int i = 0; i < static_cast<int>(text.size()); ++i) {
    const ql::Cell& cell = screen.At(row, col + i);
    if (cell.fg != fg || cell.bg != bg) {
      return ::testing::AssertionFailure() << "row " << row << " column " << col + i << " is "
                                           << int{cell.fg} << " on " << int{cell.bg};
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ReadAnswer, RefusedBelowTheAnswerAndReadAgainAfterTheMessage) {
  Keys keys("  Y,N  \r\"quoted, fine\" \r");
  keys.screen.SetColour(15, 1);
  keys.screen.Locate(5, 39);
  EXPECT_EQ(ql::ReadAnswer(keys.console), "quoted, fine");
  ASSERT_EQ(keys.display.answers.size(), 2u);
  const ql::Screen& again = keys.display.answers[1];
  EXPECT_TRUE(TextAt(again, 5, 39, "  Y,N  ", 15, 1));
  // Enter took the cursor to row 6; the message stands on the row below, in the colour in effect.
  EXPECT_TRUE(TextAt(again, 6, 1, std::string(80, ' '), 7));
  EXPECT_TRUE(TextAt(again, 7, 1, "Redo from start", 15, 1));
  EXPECT_EQ(again.CursorRow(), 8);
  EXPECT_EQ(again.CursorCol(), 1);
  EXPECT_TRUE(TextAt(keys.screen, 8, 1, "\"quoted, fine\" ", 15, 1));
  EXPECT_EQ(keys.screen.CursorRow(), 9);
  EXPECT_EQ(keys.screen.CursorCol(), 1);
}

TEST(AskAnswer, ThePromptIsWrittenAgainAfterTheMessage) {
  Keys keys("\"a\"b\ry\r");
  keys.screen.SetColour(14, 0);
  keys.screen.Locate(5, 6);
  EXPECT_EQ(ql::AskAnswer(keys.console, "Update BULLETIN.MNU..? (N/y) "), "y");
  EXPECT_TRUE(TextAt(keys.screen, 5, 6, "Update BULLETIN.MNU..? (N/y) \"a\"b", 14));
  EXPECT_TRUE(TextAt(keys.screen, 7, 1, "Redo from start", 14));
  EXPECT_TRUE(TextAt(keys.screen, 8, 1, "Update BULLETIN.MNU..? (N/y) y", 14));
  EXPECT_EQ(keys.display.answers.back().CursorCol(), 30) << "the answer is read right after it";
}

TEST(AskNumber, OverflowThenRedoEachOnItsOwnLine) {
  Keys keys("40000\r2,3\r  -7.5 \r");
  keys.screen.SetColour(15, 0);
  keys.screen.Locate(5, 6);
  const std::string prompt = "How Many Nodes Do You Run? ";
  EXPECT_EQ(ql::AskNumber(keys.console, prompt), -8);
  const ql::Screen& screen = keys.screen;
  EXPECT_TRUE(TextAt(screen, 5, 6, prompt + "40000", 15));
  EXPECT_TRUE(TextAt(screen, 7, 1, "Overflow", 15));
  EXPECT_TRUE(TextAt(screen, 8, 1, "Redo from start", 15));
  EXPECT_TRUE(TextAt(screen, 9, 1, prompt + "2,3", 15));
  EXPECT_TRUE(TextAt(screen, 11, 1, "Redo from start", 15)) << "no Overflow for a non-number";
  EXPECT_TRUE(TextAt(screen, 12, 1, prompt + "  -7.5 ", 15));
  EXPECT_EQ(screen.CursorRow(), 13);
}

TEST(ReadAnswer, ARefusalAtTheBottomScrollsOnlyTheRegion) {
  Keys keys("a,b\rok\r");
  keys.screen.Locate(1, 1);
  keys.screen.Write("title");
  keys.screen.Locate(22, 1);
  keys.screen.Write("below");
  keys.screen.SetRegion(3, 21);
  keys.screen.SetColour(11, 0);
  keys.screen.Locate(20, 47);
  EXPECT_EQ(ql::ReadAnswer(keys.console), "ok");
  const ql::Screen& again = keys.display.answers[1];
  // Enter reached row 21; the newline before the message and the one after it scrolled twice.
  EXPECT_TRUE(TextAt(again, 18, 47, "a,b", 11));
  EXPECT_TRUE(TextAt(again, 20, 1, "Redo from start", 11));
  EXPECT_EQ(again.CursorRow(), 21);
  EXPECT_EQ(again.CursorCol(), 1);
  EXPECT_EQ(Cells(again, 1, 1, 5), "title");
  EXPECT_EQ(Cells(again, 22, 1, 5), "below");
}

TEST(ReadAnswer, TheInputEndingWhereAnAnswerIsDueIsReported) {
  Keys keys("no Enter");
  EXPECT_THROW(ql::ReadAnswer(keys.console), ql::InputEnded);
  Keys refused("a,b\r");
  EXPECT_THROW(ql::AskNumber(refused.console, "N? "), ql::InputEnded);
}

}  // namespace
}  // namespace qltest
