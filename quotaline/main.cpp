// quotaline: turns the host's daily-limits file into a bulletin of fees and limits.
#include <string>
#include <string_view>
#include <vector>

#include "again.h"
#include "child_program.h"
#include "command_line.h"
#include "host.h"
#include "quotaline.h"

namespace {

constexpr std::string_view kHelp =
    "Makes the board's bulletin of fees and daily limits from the host's DLIMITS.DAT, as\n"
    "QUOTALIN.CFG in the current directory says (when it is missing, quotaline-setup asks\n"
    "for it first), and can add the bulletin to every node's BULLETIN.MNU. A complete run\n"
    "keeps its answers in QUOTALIN.ANS.\n"
    "\n"
    "  --again    make the bulletin again from QUOTALIN.ANS and today's DLIMITS.DAT, with no\n"
    "             dialog and no terminal: for cron, once a month\n"
    "  --help     this text\n"
    "  --version  the program's name and version\n"
    "\n"
    "From a file or a pipe it reads one answer per line, and into one it writes a plain\n"
    "transcript. A failure is shown on the screen, written to ERROR.LOG and told in one line\n"
    "on standard error. See quotaline(1).\n";

}  // namespace

int main(int argc, char** argv) {
  const ql::CommandLine command_line =
      ql::AnswerCommandLine({"quotaline", "quotaline", kHelp, "--again"}, argc, argv);
  if (command_line.status) return *command_line.status;
  if (command_line.mode) {
    return ql::RunWithoutTerminal("quotaline", [](ql::FileAccess& files, const ql::Clock& clock,
                                                  std::vector<std::string>& lines) {
      ql::AgainResult result = ql::MakeBulletinAgain(files, clock);
      lines = std::move(result.lines);
      return result.status;
    });
  }
  // SETUP.EXE is the board's own one in the current directory, else ours under the name it is
  // installed as: beside this program (the build's folder, or an installation that was moved),
  // then in the folder it was configured to be installed in. A `setup` elsewhere may be another
  // program of that name, so only the current directory may give it by its DOS name.
  const std::string installed_prefix = "quotaline-";
  return ql::RunOnHost("quotaline",
                       {{"."},
                        {ql::ExecutableFolder(), installed_prefix},
                        {QUOTALINE_INSTALL_BINDIR, installed_prefix}},
                       ql::RunQuotaline);
}
