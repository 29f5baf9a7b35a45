// quotaline: turns the host's daily-limits file into a bulletin of fees and limits.
#include <string>

#include "child_program.h"
#include "host.h"
#include "quotaline.h"

#ifndef QUOTALINE_LIBEXECDIR
#define QUOTALINE_LIBEXECDIR "/usr/local/libexec/quotaline"
#endif

int main() {
  // SETUP.EXE is looked for here, then beside this program, then where it is installed (also
  // relative to this program, for an installation that was moved).
  const std::string folder = ql::ExecutableFolder();
  return ql::RunOnHost("quotaline",
                       {".", folder, folder + "/../libexec/quotaline", QUOTALINE_LIBEXECDIR},
                       ql::RunQuotaline);
}
