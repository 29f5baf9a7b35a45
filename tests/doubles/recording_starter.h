// A program starter that records what it is asked to start; `on_start` may stand in for the
// program's work, and a path in `cannot_run` is refused as the system refuses a file it cannot
// execute.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "command.h"

namespace qltest {

class RecordingStarter : public ql::ProgramStarter {
 public:
  bool StartAndWait(const std::string& host_path) override {
    started.push_back(host_path);
    if (std::find(cannot_run.begin(), cannot_run.end(), host_path) != cannot_run.end())
      return false;
    if (on_start) on_start();
    return true;
  }
  std::vector<std::string> started;  // every path asked for, run or refused
  std::vector<std::string> cannot_run;
  std::function<void()> on_start;
};

}  // namespace qltest
