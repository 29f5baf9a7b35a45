// Another program run in the foreground: the terminal is handed to it in its normal mode and
// taken back afterwards. A child that a termination signal ended ends this program the same way.
#pragma once

#include <string>

#include "command.h"
#include "terminal_session.h"

namespace ql {

class ChildProgramStarter : public ProgramStarter {
 public:
  explicit ChildProgramStarter(TerminalSession& session) : session_(session) {}
  void StartAndWait(const std::string& host_path) override;

 private:
  TerminalSession& session_;
};

// The folder of the running executable.
std::string ExecutableFolder();

}  // namespace ql
