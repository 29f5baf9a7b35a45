// A board on the model whose files go through a FaultyFileSystem: the typical session of a
// sysop, with its folders, and what a run left behind.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "test_support.h"

namespace qltest {

// Three records; accept 10 for a fee of 10, decline 20, accept 30 for nothing, no comment;
// then the menus: Y, 1 node, its NWORK folder, level 10 and a description.
inline const std::string kSessionLimits =
    "10,60,3,30,10,1024000\r\n"
    "20,90,4,45,25,2048000\r\n"
    "30,0,0,0,0,0\r\n";
inline const std::string kSessionKeys = "\r10\rn\r\r0\r\ry\r1\rC:\\NODE1\r10\rDaily Limits\r";
// What node 1's menu held before the run; the run appends one line.
inline const std::string kOldMenu = "Old Bulletin, 5 \r\n";

// The board a run leaves its bulletin over.
inline const std::string kOldBulletin = "old bulletin\r\n";

struct FaultBoard {
  explicit FaultBoard(std::string typed = kSessionKeys, std::string limits = kSessionLimits);
  // A run over a board another run left, in `folder`.
  FaultBoard(const TempDir& folder, std::string typed);
  // Runs quotaline once; false when it left by an exception. What it had to say is in `lines`.
  bool Run();
  std::vector<std::string> lines;

  std::string File(const std::string& name) const { return dir / name; }
  std::string Read(const std::string& name) const { return ReadBytes(File(name)); }
  // Every file of the board's folder (paths relative to it) with its bytes.
  std::vector<std::pair<std::string, std::string>> Files() const;
  // The code on line 1 of ERROR.LOG, or -1.
  int LoggedCode() const;
  // The run ended on the exit screen (its two lines on rows 22 and 23).
  bool EndedOnExitScreen() const;
  // The error screen was shown: the code on it, or -1.
  int ShownCode() const;

 private:
  FaultBoard(std::unique_ptr<TempDir> own_dir, const TempDir* folder, std::string typed);
  std::unique_ptr<TempDir> own_dir_;

 public:
  const TempDir& dir;
  ql::Screen screen;
  SnapshotDisplay display;
  ScriptedKeyboard keyboard;
  ql::FixedClock clock;
  FaultyFileSystem fs;
  ql::FileAccess files;
  RecordingStarter starter;
  ql::BuiltinCommands commands;
  ql::Platform platform;
};

}  // namespace qltest
