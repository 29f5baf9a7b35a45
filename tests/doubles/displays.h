// Displays for runs on the model: one that shows nothing, and one that keeps the screen at
// every moment the user would look at it.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "render.h"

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

// Every screen shown, rendered for both kinds of terminal, as the terminal display would send it.
class RenderingDisplay : public ql::Display {
 public:
  // `each_key`: a frame for every key echoed too; without, once as each answer begins and at
  // every pause (the keys echoed in between reach the terminal in the frame after them just the
  // same).
  explicit RenderingDisplay(bool each_key = true) : each_key_(each_key) {}
  void Show(const ql::Screen& screen, bool reading) override {
    if (!each_key_ && reading && reading_) return;
    reading_ = reading;
    utf8 += utf8_renderer_.Frame(screen, reading);
    cp437 += cp437_renderer_.Frame(screen, reading);
    ++frames;
  }
  std::string utf8;
  std::string cp437;
  int frames = 0;

 private:
  ql::Renderer utf8_renderer_{ql::Charset::kUtf8};
  ql::Renderer cp437_renderer_{ql::Charset::kCp437};
  bool each_key_;
  bool reading_ = false;
};

}  // namespace qltest
