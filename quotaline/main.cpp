// quotaline: turns the host's daily-limits file into a bulletin of fees and limits.
#include <string>

#include "child_program.h"
#include "host.h"
#include "quotaline.h"

int main() {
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
