/*
 * Runs a program's entry point inside this process on scripted answers and records each screen it
 * shows. RecordOnModel sets up a Board from the Run, then builds a Platform whose display appends
 * to a Recording and whose keyboard looks at the end of that same Recording. The order of shows
 * and key requests therefore decides the flush points: a request that finds no keys left marks the
 * screen last shown, and only then brings in the next answer.
 */
#include "frames.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "host_file_system.h"
#include "quotaline.h"
#include "scripted_keyboard.h"
#include "setup.h"

namespace qlbench {

namespace {

// Keys one answer at a time: the next answer is given only when the program asks for a key and
// none is left, which is a wait, and the screen then shown is a flush point. A pause with no
// answer left runs out, as it does in the pseudo-terminal when nothing is typed.
class PacedKeyboard : public ql::Keyboard {
 public:
  PacedKeyboard(const std::vector<std::string>& answers, Recording& recording)
      : answers_(answers), recording_(recording) {}

  std::optional<ql::Key> NextKey() override {
    if (current_.Remaining() == 0) Wait();
    return current_.NextKey();
  }
  bool WaitForKey(int milliseconds) override {
    if (current_.Remaining() == 0) Wait();
    return current_.WaitForKey(milliseconds);
  }
  void DiscardTypeAhead() override { current_.DiscardTypeAhead(); }

 private:
  void Wait() {
    // Nothing may have been shown yet, and back() on an empty vector is undefined. Once the
    // answers run out, current_ stays empty, so each further request marks a flush point again.
    if (!recording_.shows.empty()) recording_.flush_points.push_back(recording_.shows.back());
    if (next_ < answers_.size()) current_ = qltest::ScriptedKeyboard(answers_[next_++]);
  }

  const std::vector<std::string>& answers_;
  Recording& recording_;
  std::size_t next_ = 0;
  // Empty at first, so the very first request for a key already counts as a wait and takes
  // answers_[0].
  qltest::ScriptedKeyboard current_{""};
};

// Shows go straight into the recording, so the keyboard sees the screen last shown.
class RecordingDisplay : public ql::Display {
 public:
  explicit RecordingDisplay(Recording& recording) : recording_(recording) {}
  void Show(const ql::Screen& screen, bool reading) override {
    recording_.shows.push_back({screen, reading});
  }

 private:
  Recording& recording_;
};

}  // namespace

const Run& MainRun() {
  static const Run run{
      "main",
      "quotaline",
      ql::RunQuotaline,
      {{"QUOTALIN.CFG", "DLIMITS.DAT\r\nVelmora BBS\r\nJoe Sysop\r\nBULLETIN.BBS\r\n"},
       {"DLIMITS.DAT", "10,60,3,30,10,1024000\r\n20,90,4,45,25,2048000\r\n30,0,0,0,0,0\r\n"}},
      {"NODE1"},
      {"\r", "10\r", "n\r", "\r", "0\r", "\r", "y\r", "1\r", "C:\\NODE1\r", "10\r",
       "Daily Limits\r"},
  };
  return run;
}

const Run& SetupRun() {
  static const Run run{
      "setup",
      "quotaline-setup",
      ql::RunSetup,
      {},
      {},
      {"c:\\tribbs\\mwork\\dlimits.dat\r", "Velmora BBS\r", "Joe Sysop\r",
       "c:\\tribbs\\display\\bullet1.bbs\r"},
  };
  return run;
}

Board::Board(const Run& run) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "quotaline-bench.XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
  for (const auto& [name, bytes] : run.files) {
    std::ofstream(path_ + "/" + name, std::ios::binary) << bytes;
  }
  for (const std::string& folder : run.folders) {
    std::filesystem::create_directory(path_ + "/" + folder);
  }
}

Board::~Board() {
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

Recording RecordOnModel(const Run& run) {
  // Declared first and so destroyed last: the folder outlives everything below that works in it.
  const Board board(run);
  Recording recording;
  ql::Screen screen;
  RecordingDisplay display(recording);
  PacedKeyboard keyboard(run.answers, recording);
  const ql::FixedClock clock("03-15-1996", "09:05:07");
  ql::HostFileSystem host_fs;
  // Drive C is the board's folder, so the answer C:\NODE1 means the NODE1 folder made there.
  ql::FileAccess files(host_fs, {{'C', board.path()}}, board.path());
  struct NoPrograms : ql::ProgramStarter {
    bool StartAndWait(const std::string&) override { return true; }
  } starter;
  ql::BuiltinCommands commands(screen, files.paths(), {}, starter);
  ql::Platform platform{{screen, display, keyboard}, files, clock, commands};
  run.on_model(platform);
  // The end of a run asks for no key, so its last screen is added here, even if a final wait has
  // already marked the same one.
  if (!recording.shows.empty()) recording.flush_points.push_back(recording.shows.back());
  return recording;
}

std::vector<Frame> MainRunFrames() {
  return RecordOnModel(MainRun()).shows;
}

std::vector<Frame> SetupRunFrames() {
  return RecordOnModel(SetupRun()).shows;
}

}  // namespace qlbench
