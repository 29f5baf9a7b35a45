// quotaline: turns the host's daily-limits file into a bulletin of fees and limits.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "command.h"
#include "quotaline.h"
#include "signals.h"
#include "terminal.h"

#ifndef QUOTALINE_LIBEXECDIR
#define QUOTALINE_LIBEXECDIR "/usr/local/libexec/quotaline"
#endif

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
    // SETUP.EXE is looked for here, then beside this program, then where it is installed (also
    // relative to this program, for an installation that was moved).
    const std::string folder = ql::ExecutableFolder();
    ql::BuiltinCommands commands(
        screen, files.paths(),
        {".", folder, folder + "/../libexec/quotaline", QUOTALINE_LIBEXECDIR}, starter);
    ql::Platform platform{{screen, terminal, keyboard}, files, clock, commands};
    try {
      ql::RunQuotaline(platform);
    } catch (const ql::Interrupted& interrupted) {
      end_signal = interrupted.signal_number;
    } catch (const ql::InputEnded&) {
      input_ended = true;
    }
  }  // the terminal is restored and every file closed here
  if (end_signal != 0) ql::EndBySignal(end_signal);
  if (input_ended) {
    std::fputs("quotaline: the input ended where an answer was due; the run stopped there.\n",
               stderr);
    return 1;
  }
  return 0;
}
