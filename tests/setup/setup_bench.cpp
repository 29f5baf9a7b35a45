/*
 * Paints expected 80 by 25 screens, compares them cell by cell with what setup drew, and records a
 * run as it happens. A question's picture is the bare setup picture with more painted over it. The
 * keyboard and command wrappers write to a log they share with the display, so the order of its
 * entries is the order of events across all three.
 */
#include "setup_bench.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <sstream>

#include "error.h"
#include "setup_screen.h"

namespace qltest {

// Coordinates count from 1 and both ends are included: row 25, column 80 is cell 24 * 80 + 79 =
// 1999, the last. Nothing is clipped, so callers must stay on the screen.
Picture& Picture::Fill(int top, int bottom, int left, int right, std::uint8_t ch, int fg, int bg) {
  for (int row = top; row <= bottom; ++row) {
    for (int col = left; col <= right; ++col) {
      cells_[(row - 1) * 80 + (col - 1)] =
          ql::Cell{ch, static_cast<std::uint8_t>(fg), static_cast<std::uint8_t>(bg)};
    }
  }
  return *this;
}

// Does not wrap or stop at column 80; a longer text would run on into the next row's cells.
Picture& Picture::Text(int row, int col, std::string_view text, int fg, int bg) {
  for (const char c : text)
    Fill(row, row, col, col, static_cast<std::uint8_t>(c), fg, bg), ++col;
  return *this;
}

Picture SetupPicture() {
  struct Area {
    int top, bottom, left, right;
    std::uint8_t ch;
    int fg, bg;
  };
  // The layout table, row by row; later areas lie over earlier ones.
  static constexpr Area kLayout[] = {
      {1, 2, 1, 80, ' ', 0, 7},       // header band
      {3, 24, 1, 80, 0xB0, 15, 1},    // background pattern
      {11, 11, 19, 19, 0xDA, 15, 1},  // box corners and sides
      {11, 11, 20, 65, 0xC4, 15, 1}, {11, 11, 66, 66, 0xBF, 15, 1}, {12, 14, 19, 19, 0xB3, 15, 1},
      {12, 14, 66, 66, 0xB3, 15, 1}, {12, 14, 20, 65, ' ', 1, 1},  // box interior
      {15, 15, 19, 19, 0xC0, 15, 1}, {15, 15, 20, 65, 0xC4, 15, 1}, {15, 15, 66, 66, 0xD9, 15, 1},
      {12, 15, 67, 68, 0xB0, 7, 0},  // right shadow
      {16, 16, 21, 68, 0xB0, 7, 0},  // bottom shadow
      {25, 25, 1, 80, ' ', 0, 1},
  };
  Picture picture;
  for (const Area& area : kLayout) {
    picture.Fill(area.top, area.bottom, area.left, area.right, area.ch, area.fg, area.bg);
  }
  picture.Text(1, 31, "Quotaline v1.0 SETUP", 0, 7);
  picture.Text(2, 21, ql::kSetupCredit, 0, 7);
  return picture;
}

// Starts from a fresh setup picture, so remains of an earlier answer on the real screen count as
// differences.
Picture QuestionPicture(const ql::SetupQuestion& question) {
  Picture picture = SetupPicture();
  picture.Text(10, 21, question.prompt, 14, 1);
  picture.Text(12, 20, "\x1A", 14, 1);
  picture.Fill(12, 12, 22, 64, 0xDB, 7, 1);
  picture.Text(14, 20, question.example, 15, 1);
  return picture;
}

::testing::AssertionResult SamePicture(const Picture& expected, const ql::Screen& actual) {
  std::ostringstream differences;
  int count = 0;
  for (int row = 1; row <= 25; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const ql::Cell& want = expected.At(row, col);
      const ql::Cell& have = actual.At(row, col);
      if (want == have) continue;
      // Every difference is counted but only the first eight are described, which keeps the
      // message short when the whole screen is off.
      if (++count <= 8) {
        differences << "\n  row " << row << " column " << col << ": expected 0x" << std::hex
                    << int{want.ch} << std::dec << " in " << int{want.fg} << " on " << int{want.bg}
                    << ", got 0x" << std::hex << int{have.ch} << std::dec << " in " << int{have.fg}
                    << " on " << int{have.bg};
      }
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << count << " cells differ:" << differences.str();
}

// The key is taken before it is logged, as the entry depends on it: "key k" for a character, plain
// "key" for others such as Enter.
std::optional<ql::Key> WatchedKeyboard::NextKey() {
  const std::optional<ql::Key> key = keys_.NextKey();
  if (key && key->kind == ql::Key::Kind::kChar) {
    log_.push_back(std::string("key ") + static_cast<char>(key->ch));
  } else if (key) {
    log_.push_back("key");
  } else {
    log_.push_back("end of input");
  }
  return key;
}

bool WatchedKeyboard::WaitForKey(int milliseconds) {
  log_.push_back("pause " + std::to_string(milliseconds));
  // The screen is copied before the callback and the wait, so neither can alter the record.
  paused.push_back(screen_);
  if (at_pause) at_pause();
  return keys_.WaitForKey(milliseconds);
}

void WatchedCommands::RunCommand(std::string_view command_line) {
  // Logged first, so a command made to fail still appears.
  log_.push_back("command " + std::string(command_line));
  if (fail_code != 0) ql::Fail(fail_code);
  inner_.RunCommand(command_line);
}

// Members are built in the order the struct declares them: dir must precede files, which takes its
// path, and platform comes last because it is assembled from the others.
SetupBench::SetupBench(std::string typed)
    : display(log),
      keyboard(std::move(typed), screen, log),
      files(fs, {{'C', dir.path()}}, dir.path()),
      builtin(screen, files.paths(), {dir.path()}, starter),
      commands(builtin, log),
      platform{{screen, display, keyboard}, files, clock, commands} {}

}  // namespace qltest
