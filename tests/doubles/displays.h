// Displays for runs on the model: one that shows nothing, and one that keeps the screen at
// every moment the user would look at it.
#pragma once

#include <vector>

#include "console.h"

namespace qltest {

class NullDisplay : public ql::Display {
 public:
  void Show(const ql::Screen&, bool) override {}
};

// Keeps a copy of the screen as each answer begins to be read, and at every other moment it is
// shown, so a test can see each question as the sysop saw it.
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

}  // namespace qltest
