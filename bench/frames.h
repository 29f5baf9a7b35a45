// The sequence of screens a program shows, recorded on the model: every flush of a whole run,
// as the terminal layer would receive it.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "screen.h"

namespace qlbench {

struct Frame {
  ql::Screen screen;
  bool reading;
};

class RecordingDisplay : public ql::Display {
 public:
  void Show(const ql::Screen& screen, bool reading) override {
    frames.push_back({screen, reading});
  }
  std::vector<Frame> frames;
};

// The frames of the typical main run (three records, fee 10, one declined, fee 0, no comment,
// menus: Y, one node, a directory, level 10, a description) and of a whole setup run.
std::vector<Frame> MainRunFrames();
std::vector<Frame> SetupRunFrames();

}  // namespace qlbench
