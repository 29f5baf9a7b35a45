// What the setup tests share: the expected pictures built from the screen's layout table, a
// comparison that names the differing cells, and a bench that runs setup on the model with every
// pause, key, command and file failure on record.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "faulty_file_system.h"
#include "setup.h"
#include "test_support.h"

namespace qltest {

// An expected screen, painted area by area.
class Picture {
 public:
  Picture() { cells_.fill(ql::Cell{}); }
  // Rows top-bottom, columns left-right, all showing `ch` in fg on bg.
  Picture& Fill(int top, int bottom, int left, int right, std::uint8_t ch, int fg, int bg);
  Picture& Text(int row, int col, std::string_view text, int fg, int bg);
  const ql::Cell& At(int row, int col) const { return cells_[(row - 1) * 80 + (col - 1)]; }

 private:
  std::array<ql::Cell, 25 * 80> cells_{};
};

}  // namespace qltest

namespace ql {
// Test names show the question by its prompt.
inline void PrintTo(const SetupQuestion& question, std::ostream* out) {
  *out << '"' << question.prompt << '"';
}
}  // namespace ql

namespace qltest {

// The setup screen as its layout table gives it.
Picture SetupPicture();
// The setup screen with a question shown: prompt, arrow, input field and example line.
Picture QuestionPicture(const ql::SetupQuestion& question);

// Every cell the same glyph and colour, or the first differing cells by row and column.
::testing::AssertionResult SamePicture(const Picture& expected, const ql::Screen& actual);

// The screens shown, kept as SnapshotDisplay keeps them, and each show on the log: "show", or
// "show reading" while an answer is typed.
class WatchedDisplay : public SnapshotDisplay {
 public:
  explicit WatchedDisplay(std::vector<std::string>& log) : log_(log) {}
  void Show(const ql::Screen& screen, bool reading) override {
    log_.push_back(reading ? "show reading" : "show");
    SnapshotDisplay::Show(screen, reading);
  }

 private:
  std::vector<std::string>& log_;
};

// Scripted keys; every pause (with the screen as it stood), discard and key taken goes on the log.
class WatchedKeyboard : public ql::Keyboard {
 public:
  WatchedKeyboard(std::string typed, const ql::Screen& screen, std::vector<std::string>& log)
      : keys_(std::move(typed)), screen_(screen), log_(log) {}
  std::optional<ql::Key> NextKey() override;
  bool WaitForKey(int milliseconds) override;
  void DiscardTypeAhead() override { log_.push_back("discard"); }
  std::size_t Remaining() const { return keys_.Remaining(); }

  std::vector<ql::Screen> paused;  // the screen at each pause
  std::function<void()> at_pause;  // called at each pause, when set

 private:
  ScriptedKeyboard keys_;
  const ql::Screen& screen_;
  std::vector<std::string>& log_;
};

// The built-in commands, each command line on the log first; `fail_code` makes them fail instead.
class WatchedCommands : public ql::CommandRunner {
 public:
  WatchedCommands(ql::CommandRunner& inner, std::vector<std::string>& log)
      : inner_(inner), log_(log) {}
  void RunCommand(std::string_view command_line) override;
  int fail_code = 0;

 private:
  ql::CommandRunner& inner_;
  std::vector<std::string>& log_;
};

// setup on the model: files in a temporary folder, the keys scripted, the screen, shows, pauses
// and commands recorded.
struct SetupBench {
  explicit SetupBench(std::string typed);
  void Run() { ql::RunSetup(platform); }
  std::string Configuration() const { return ReadBytes(dir / "QUOTALIN.CFG"); }

  TempDir dir;
  std::vector<std::string> log;
  ql::Screen screen;
  WatchedDisplay display;
  WatchedKeyboard keyboard;
  ql::FixedClock clock{"03-05-1996", "20:45:51"};
  FaultyFileSystem fs{HostFs()};
  ql::FileAccess files;
  RecordingStarter starter;
  ql::BuiltinCommands builtin;
  WatchedCommands commands;
  ql::Platform platform;
};

}  // namespace qltest
