/*
 * Runs a program callback against the real terminal, files and clock, and turns the way it ended
 * into an exit status or a death by signal. The objects it needs live in an inner block, later
 * ones built on earlier ones. Exceptions are caught inside that block and only noted, so the
 * outcome is acted on after the destructors have run.
 */
#include "host.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "signals.h"
#include "terminal.h"

namespace ql {

int RunOnHost(std::string_view name, std::vector<std::string> program_folders,
              const std::function<void(Platform&)>& program) {
  const Charset charset = CharsetFromLocale();
  int end_signal = 0;
  bool input_ended = false;
  {
    // Declared first, so it is destroyed last and outlives the terminal.
    const SignalCatcher signals;
    Screen screen;
    Terminal terminal(STDIN_FILENO, STDOUT_FILENO, charset);
    screen.SetObserver(terminal.TranscriptObserver());
    FdKeyboard keyboard(STDIN_FILENO, charset, terminal);
    FileAccess files(HostFileSystem(), DosPaths::FromEnvironment());
    const SystemClock clock;
    ChildProgramStarter starter(terminal);
    BuiltinCommands commands(screen, files.paths(), std::move(program_folders), starter);
    Platform platform{{screen, terminal, keyboard}, files, clock, commands};
    try {
      program(platform);
    } catch (const Interrupted& interrupted) {
      end_signal = interrupted.signal_number;
    } catch (const InputEnded&) {
      input_ended = true;
    }
  }  // the terminal is restored and every file closed here
  if (end_signal != 0) EndBySignal(end_signal);
  if (input_ended) {
    std::fprintf(stderr, "%.*s: the input ended where an answer was due; the run stopped there.\n",
                 static_cast<int>(name.size()), name.data());
    return 1;
  }
  return 0;
}

}  // namespace ql
