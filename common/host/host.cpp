#include "host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "child_program.h"
#include "fd_keyboard.h"
#include "host_file_system.h"
#include "system_clock.h"
#include "terminal_display.h"
#include "terminal_session.h"
#include "transcript_display.h"

namespace ql {

namespace {

// A closed standard descriptor would be taken by the first file opened, and the run would read
// or write its own files as the terminal; it is opened on /dev/null first (an ended input).
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

// Under a UTF-8 locale the disk's names are UTF-8: a DOS name's letters beyond ASCII are matched
// and made so.
bool NamesAreUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::string_view(codeset) == "UTF-8";
}

// The display is chosen once: the screen drawn on a terminal that can place the cursor, else a
// plain transcript (on a terminal that cannot, such as TERM=dumb, the terminal's own echo shows
// each answer as it is typed).
std::unique_ptr<Display> MakeDisplay(TerminalSession& session, Screen& screen, Charset charset) {
  if (session.CanDraw()) return std::make_unique<TerminalDisplay>(session, charset);
  const bool terminal_echoes = session.InputIsTerminal() && session.OutputIsTerminal();
  return std::make_unique<TranscriptDisplay>(session, screen, terminal_echoes);
}

}  // namespace

int RunOnHost(std::string_view name, std::vector<ProgramFolder> program_folders,
              const std::function<void(Platform&)>& program) {
  OpenStandardDescriptors();
  const Charset charset = CharsetFromLocale();
  int end_signal = 0;
  bool input_ended = false;
  {
    TerminalSession session(STDIN_FILENO, STDOUT_FILENO);
    // Keys one at a time where the screen is drawn; a transcript leaves a terminal's own line
    // editing and echo in place.
    if (session.CanDraw()) {
      session.EnterRawInput();
      session.AskWhoItIs();
    }
    Screen screen;
    const std::unique_ptr<Display> display = MakeDisplay(session, screen, charset);
    FdKeyboard keyboard(STDIN_FILENO, charset, session);
    HostFileSystem fs;
    FileAccess files(fs, DosPaths::FromEnvironment(fs, NamesAreUtf8()));
    const SystemClock clock;
    ChildProgramStarter starter(session);
    BuiltinCommands commands(screen, files.paths(), std::move(program_folders), starter);
    Platform platform{{screen, *display, keyboard}, files, clock, commands};
    try {
      try {
        program(platform);
      } catch (const InputEnded&) {
        input_ended = true;
      }
      keyboard.AwaitReplies();
      session.End();
    } catch (const Interrupted& interrupted) {
      end_signal = interrupted.signal_number;
      try {
        session.End();  // what is pending still goes out; a second signal changes nothing
      } catch (const Interrupted&) {
      }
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

void EndBySignal(int signal_number) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
  std::_Exit(128 + signal_number);  // a signal whose default action does not end the process
}

}  // namespace ql
