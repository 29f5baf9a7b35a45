// Helpers shared by the tests: temporary folders, file bytes, golden comparisons, and a whole
// platform on the model (scripted keys, fixed clock, no terminal).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "command.h"
#include "keyboard.h"
#include "platform.h"
#include "screen.h"
#include "textfile.h"

namespace qltest {

// A fresh folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
void MakeDir(const std::string& path);

// The code of the run-time error `action` raises, or nothing when it raises none.
std::optional<int> ErrorOf(const std::function<void()>& action);

// A temporary folder that is drive C and the current directory of the DOS names.
struct DataFolder {
  TempDir dir;
  ql::FileAccess files{ql::HostFileSystem(), ql::DosPaths({{'C', dir.path()}}, dir.path())};

  // A file holding `bytes`, open for reading.
  ql::InputFile Holding(const std::string& bytes);
};

// Lines joined with CR LF after each, as the programs write them.
std::string CrLfLines(const std::vector<std::string>& lines);

// Equal bytes, or a message naming the first differing byte, its line and both lines.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual);

// Columns `from` to `to` of a row of the model, as bytes.
std::string Cells(const ql::Screen& screen, int row, int from, int to);

// Keeps a copy of the screen at every moment it is shown while an answer is read, so a test can
// see each question as the sysop saw it.
class SnapshotDisplay : public ql::Display {
 public:
  void Show(const ql::Screen& screen, bool reading) override {
    if (reading && !same_answer_) answers.push_back(screen);
    if (!reading) still.push_back(screen);
    same_answer_ = reading;
  }
  std::vector<ql::Screen> answers;  // the screen as each answer began to be typed
  std::vector<ql::Screen> still;    // the screen at each pause and at the end

 private:
  bool same_answer_ = false;
};

// Records the programs it is asked to start; `on_start` may stand in for the program's work.
class RecordingStarter : public ql::ProgramStarter {
 public:
  void StartAndWait(const std::string& host_path) override;
  std::vector<std::string> started;
  std::function<void()> on_start;
};

// A whole platform on the model: the files live in a temporary folder (also drive C), the
// clock is fixed, the keys are scripted, and the screen is kept as each answer began.
struct ModelPlatform {
  explicit ModelPlatform(std::string typed = {}, std::string date = "03-15-1996",
                         std::string time = "09:05:07");

  TempDir dir;
  ql::Screen screen;
  SnapshotDisplay display;
  ql::ScriptedKeyboard keyboard;
  ql::FixedClock clock;
  ql::FileAccess files;
  RecordingStarter starter;
  ql::BuiltinCommands commands;
  ql::Platform platform;

  std::string File(const std::string& name) const { return dir / name; }
};

}  // namespace qltest
