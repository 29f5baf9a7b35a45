#include "host.h"

#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "child_program.h"
#include "cp437.h"
#include "drive_roots.h"
#include "fd_keyboard.h"
#include "host_file_system.h"
#include "render.h"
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

// A line on standard error that cannot end the run: a closed reader or a file-size limit that
// stops it loses the line, not the exit status.
void TellStandardError(const std::string& line) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  struct sigaction pipe_action {};
  struct sigaction size_action {};
  sigaction(SIGPIPE, &ignore, &pipe_action);
  sigaction(SIGXFSZ, &ignore, &size_action);
  std::fflush(stderr);
  // The session's handlers are gone by now: an interruption is only tried again.
  for (std::size_t done = 0; done < line.size();) {
    const ssize_t put = write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += static_cast<std::size_t>(put);
  }
  sigaction(SIGPIPE, &pipe_action, nullptr);
  sigaction(SIGXFSZ, &size_action, nullptr);
}

}  // namespace

int RunOnHost(std::string_view name, std::vector<ProgramFolder> program_folders,
              const std::function<std::string(Platform&)>& program) {
  OpenStandardDescriptors();
  const Charset charset = CharsetFromLocale();
  int end_signal = 0;
  bool input_ended = false;
  std::string diagnosis;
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
    FileAccess files(fs, DosPaths(fs, DriveRootsFromEnvironment(), ".", NamesAreUtf8()));
    const SystemClock clock;
    ChildProgramStarter starter(session);
    BuiltinCommands commands(screen, files.paths(), std::move(program_folders), starter);
    Platform platform{{screen, *display, keyboard}, files, clock, commands};
    try {
      try {
        diagnosis = program(platform);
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
  if (!diagnosis.empty()) {
    TellStandardError(std::string(name) + ": " +
                      ForTheTerminal(diagnosis, charset == Charset::kUtf8) + "\n");
  }
  if (input_ended) {
    TellStandardError(std::string(name) +
                      ": the input ended where an answer was due; the run stopped there.\n");
    return 1;
  }
  return 0;
}

std::string ForTheTerminal(std::string_view bytes, bool utf8) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x20 || byte == 0x7F) {
      out += '?';
      ++i;
      continue;
    }
    if (byte < 0x80) {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    if (!utf8) {
      // The letters stay; the C1 bytes an 8-bit terminal takes as controls get stand-ins.
      out += GlyphBytes(byte, Charset::kCp437);
      ++i;
      continue;
    }
    // A whole UTF-8 character beyond the C1 range stays; any other byte is a CP437 letter of a
    // DOS name, shown as its glyph.
    const int length = byte >= 0xF5   ? 0
                       : byte >= 0xF0 ? 4
                       : byte >= 0xE0 ? 3
                       : byte >= 0xC2 ? 2
                                      : 0;
    char32_t code_point = length == 4 ? byte & 0x07 : length == 3 ? byte & 0x0F : byte & 0x1F;
    bool whole = length > 0 && i + length <= bytes.size();
    for (int k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      whole = (next & 0xC0) == 0x80;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    whole = whole && code_point >= 0xA0 && code_point <= 0x10FFFF &&
            !(code_point >= 0xD800 && code_point <= 0xDFFF) &&
            !(length == 3 && code_point < 0x800) && !(length == 4 && code_point < 0x10000);
    if (whole) {
      out.append(bytes.substr(i, length));
      i += length;
    } else {
      out += Cp437Utf8(byte);
      ++i;
    }
  }
  return out;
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
