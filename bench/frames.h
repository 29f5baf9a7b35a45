// Whole runs of the programs, recorded on the model: every flush as the terminal layer receives
// it, and the flush points, the screens a person sees. The same runs are typed into the real
// programs in a pseudo-terminal (terminal_bytes), one answer at a time.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "platform.h"
#include "screen.h"

namespace qlbench {

struct Frame {
  ql::Screen screen;
  bool reading;
};

// A run: the program, the files of its board, and the answers typed, each ending in Enter.
struct Run {
  const char* name;
  const char* program;  // the executable's name in the build's bin folder
  std::vector<std::string> (*on_model)(ql::Platform&);
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::vector<std::string> folders;
  std::vector<std::string> answers;
};

// The typical main run (three records, fee 10, one declined, fee 0, no comment; menus: Y, one
// node, a directory, level 10, a description) and a whole setup run.
const Run& MainRun();
const Run& SetupRun();

// A temporary folder holding a run's board, removed with it.
class Board {
 public:
  explicit Board(const Run& run);
  ~Board();
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct Recording {
  std::vector<Frame> shows;  // every Show, in order
  // The flush points: the screen shown whenever the program waits for input and none has been
  // typed yet (an answer about to be read, a pause, a wait for a key), and the last screen.
  std::vector<Frame> flush_points;
};

// The run on the model, its answers given one at a time as the program asks for a key with none
// left, as they are typed into the real program; the clock is fixed.
Recording RecordOnModel(const Run& run);

// Every Show of the two runs.
std::vector<Frame> MainRunFrames();
std::vector<Frame> SetupRunFrames();

}  // namespace qlbench
