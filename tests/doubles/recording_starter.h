// A program starter that records what it is asked to start; `on_start` may stand in for the
// program's work.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "command.h"

namespace qltest {

class RecordingStarter : public ql::ProgramStarter {
 public:
  void StartAndWait(const std::string& host_path) override {
    started.push_back(host_path);
    if (on_start) on_start();
  }
  std::vector<std::string> started;
  std::function<void()> on_start;
};

}  // namespace qltest
