// Helpers shared by the tests: temporary folders, file bytes, golden comparisons, and a whole
// platform on the model (scripted keys, fixed clock, no terminal).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "command.h"
#include "displays.h"
#include "file_access.h"
#include "file_system.h"
#include "platform.h"
#include "recording_starter.h"
#include "screen.h"
#include "scripted_keyboard.h"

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

// The current folder of the process, another for as long as this lives.
class InFolder {
 public:
  explicit InFolder(const std::string& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  std::string before_;
};

void WriteBytes(const std::string& path, const std::string& bytes);
std::string ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& folder);
void MakeDir(const std::string& path);

// Runs a shell script with positional arguments ($1, $2, ...) and no descriptor beyond the
// standard three; its exit status, or 128 + the signal that ended it.
int Shell(const std::string& script, const std::vector<std::string>& args);

// The code of the run-time error `action` raises, or nothing when it raises none.
std::optional<int> ErrorOf(const std::function<void()>& action);
// The line that tells the user of the run-time error `action` raises, or nothing.
std::optional<std::string> DiagnosisOf(const std::function<void()>& action);

// A copy of a text that ends where readable memory ends: a read past its end stops the test
// (SIGSEGV), where the terminator that follows a std::string's bytes would hide it.
class AtTheEndOfMemory {
 public:
  explicit AtTheEndOfMemory(std::string_view text);
  ~AtTheEndOfMemory();
  AtTheEndOfMemory(const AtTheEndOfMemory&) = delete;
  AtTheEndOfMemory& operator=(const AtTheEndOfMemory&) = delete;
  std::string_view text() const { return text_; }

 private:
  void* pages_ = nullptr;
  std::size_t size_ = 0;
  std::string_view text_;
};

// The host's own file calls, one instance for every test.
ql::FileSystem& HostFs();

// A temporary folder that is drive C and the current directory of the DOS names.
struct DataFolder {
  TempDir dir;
  ql::FileAccess files{HostFs(), {{'C', dir.path()}}, dir.path()};

  // A file holding `bytes`, open for reading.
  ql::InputFile Holding(const std::string& bytes);
};

// The lines of a text, split at LF (a last line without one counts too).
std::vector<std::string> Lines(const std::string& text);

// Lines joined with CR LF after each, as the programs write them.
std::string CrLfLines(const std::vector<std::string>& lines);

// Equal bytes, or a message naming the first differing byte, its line and both lines.
::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual);

// Columns `from` to `to` of a row of the model, as bytes.
std::string Cells(const ql::Screen& screen, int row, int from, int to);

// A whole platform on the model: the files live in a temporary folder (also drive C), the
// clock is fixed, the keys are scripted, and the screen is kept as each answer began.
struct ModelPlatform {
  explicit ModelPlatform(std::string typed = {}, std::string date = "03-15-1996",
                         std::string time = "09:05:07");

  TempDir dir;
  ql::Screen screen;
  SnapshotDisplay display;
  ScriptedKeyboard keyboard;
  ql::FixedClock clock;
  ql::FileAccess files;
  RecordingStarter starter;
  ql::BuiltinCommands commands;
  ql::Platform platform;

  std::string File(const std::string& name) const { return dir / name; }
};

}  // namespace qltest
