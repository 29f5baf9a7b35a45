// setup: asks for the four configuration values and writes QUOTALIN.CFG.
#include "command_line.h"
#include "host.h"
#include "setup.h"

namespace {

constexpr std::string_view kHelp =
    "Asks where the host's DLIMITS.DAT is, the board's name, the sysop's name and where the\n"
    "bulletin goes, and writes them to QUOTALIN.CFG in the current directory for quotaline.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's name and version\n"
    "\n"
    "A failure is shown on the screen and told in one line on standard error.\n"
    "See quotaline-setup(1).\n";

}  // namespace

int main(int argc, char** argv) {
  if (const auto status =
          ql::AnswerCommandLine({"setup", "quotaline-setup", kHelp}, argc, argv).status)
    return *status;
  // setup only ever clears the screen: no folder is searched for programs to start.
  return ql::RunOnHost("setup", {}, ql::RunSetup);
}
