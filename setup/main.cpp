// setup: asks for the four configuration values and writes QUOTALIN.CFG.
#include <unistd.h>

#include <cstdio>

#include "command.h"
#include "setup.h"
#include "signals.h"
#include "terminal.h"

int main() {
  const ql::Charset charset = ql::CharsetFromLocale();
  int end_signal = 0;
  bool input_ended = false;
  {
    const ql::SignalCatcher signals;
    ql::Screen screen;
    ql::Terminal terminal(STDIN_FILENO, STDOUT_FILENO, charset);
    screen.SetObserver(terminal.TranscriptObserver());
    ql::FdKeyboard keyboard(STDIN_FILENO, charset, terminal);
    ql::FileAccess files(ql::HostFileSystem(), ql::DosPaths::FromEnvironment());
    const ql::SystemClock clock;
    ql::ChildProgramStarter starter(terminal);
    // setup only ever clears the screen: no folder is searched for programs to start.
    ql::BuiltinCommands commands(screen, files.paths(), {}, starter);
    ql::Platform platform{{screen, terminal, keyboard}, files, clock, commands};
    try {
      ql::RunSetup(platform);
    } catch (const ql::Interrupted& interrupted) {
      end_signal = interrupted.signal_number;
    } catch (const ql::InputEnded&) {
      input_ended = true;
    }
  }  // the terminal is restored and QUOTALIN.CFG closed here
  if (end_signal != 0) ql::EndBySignal(end_signal);
  if (input_ended) {
    std::fputs("setup: the input ended where an answer was due; the run stopped there.\n", stderr);
    return 1;
  }
  return 0;
}
