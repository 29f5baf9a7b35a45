// Another program run in the foreground: the terminal is handed to it in its normal mode and
// taken back afterwards. A child that a termination signal ended ends this program the same way.
// A file the system refuses as a format it cannot execute (ENOEXEC) is reported as not run; it
// is not handed to a shell, as a command shell would, since no DOS interpreter would do so.
#pragma once

#include <string>

#include "command.h"
#include "terminal_session.h"

namespace ql {

class ChildProgramStarter : public ProgramStarter {
 public:
  explicit ChildProgramStarter(TerminalSession& session) : session_(session) {}
  bool StartAndWait(const std::string& host_path) override;

 private:
  TerminalSession& session_;
};

// The folder of the running executable.
std::string ExecutableFolder();

}  // namespace ql
