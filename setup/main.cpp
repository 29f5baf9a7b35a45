// setup: asks for the four configuration values and writes QUOTALIN.CFG.
#include "host.h"
#include "setup.h"

int main() {
  // setup only ever clears the screen: no folder is searched for programs to start.
  return ql::RunOnHost("setup", {}, ql::RunSetup);
}
