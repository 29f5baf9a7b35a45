#include "host.h"

#include <fcntl.h>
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
#include "signals.h"
#include "system_clock.h"
#include "terminal_display.h"
#include "terminal_probe.h"
#include "terminal_session.h"
#include "transcript_display.h"
#include "user_locale.h"
#include "utf8.h"
#include "write_all.h"

namespace ql {

namespace {

// U+0080-U+009F are the C1 controls, which a terminal may obey.
constexpr char32_t kFirstAfterC1 = 0xA0;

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

// Where a new version is made when the folder of the file it replaces may not be written.
std::string ScratchFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && folder[0] == '/' ? folder : "/tmp";
}

// The host's files by DOS name: the drives the environment names, from the current directory.
FileAccess HostFiles(FileSystem& fs, const UserLocale& locale) {
  return FileAccess(fs, DosPaths(fs, DriveRootsFromEnvironment(), ".", locale.utf8_names),
                    ScratchFolder());
}

// Where the screen is drawn: standard output, or, where the answers are typed on a terminal
// and standard output goes to a file or a pipe, that terminal, so that the person answering sees
// the questions; the transcript then goes to standard output beside it.
class ScreenOutput {
 public:
  ScreenOutput() {
    if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) == 1) return;
    const char* terminal = ttyname(STDIN_FILENO);
    if (terminal != nullptr) own_ = open(terminal, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  ~ScreenOutput() {
    if (own_ >= 0) close(own_);
  }
  ScreenOutput(const ScreenOutput&) = delete;
  ScreenOutput& operator=(const ScreenOutput&) = delete;
  int fd() const { return own_ >= 0 ? own_ : STDOUT_FILENO; }
  bool BesideTheTranscript() const { return own_ >= 0; }

 private:
  int own_ = -1;
};

// The screen drawn on the terminal, and the same run as a transcript on standard output.
class DrawnAndTranscribed : public Display, public TerminalSession::Client {
 public:
  DrawnAndTranscribed(TerminalSession& session, Screen& screen, Charset charset)
      : session_(session),
        drawn_(session, charset),
        transcribed_(session, screen, false, STDOUT_FILENO) {
    session_.SetClient(this);
  }
  ~DrawnAndTranscribed() override { session_.SetClient(nullptr); }
  DrawnAndTranscribed(const DrawnAndTranscribed&) = delete;
  DrawnAndTranscribed& operator=(const DrawnAndTranscribed&) = delete;

  void Show(const Screen& screen, bool reading) override {
    transcribed_.Show(screen, reading);
    drawn_.Show(screen, reading);
  }
  void Answered(std::string_view line) override {
    transcribed_.Answered(line);
    drawn_.Answered(line);
  }
  void BeforeWait() override {
    transcribed_.BeforeWait();
    drawn_.BeforeWait();
  }
  void BeforeLeave() override {
    transcribed_.BeforeLeave();
    drawn_.BeforeLeave();
  }
  void AfterResume() override { drawn_.AfterResume(); }
  void CapsChanged() override { drawn_.CapsChanged(); }

 private:
  TerminalSession& session_;
  TerminalDisplay drawn_;
  TranscriptDisplay transcribed_;
};

// The display is chosen once: the screen drawn on a terminal that can place the cursor (with the
// transcript beside it where standard output is no terminal), else a plain transcript on standard
// output (on a terminal that cannot, such as TERM=dumb, the terminal's own echo shows each answer
// as it is typed).
std::unique_ptr<Display> MakeDisplay(TerminalSession& session, const ScreenOutput& output,
                                     Screen& screen, Charset charset) {
  if (session.CanDraw() && output.BesideTheTranscript()) {
    return std::make_unique<DrawnAndTranscribed>(session, screen, charset);
  }
  if (session.CanDraw()) return std::make_unique<TerminalDisplay>(session, charset);
  if (output.BesideTheTranscript()) {
    return std::make_unique<TranscriptDisplay>(session, screen, false, STDOUT_FILENO);
  }
  const bool terminal_echoes = session.InputIsTerminal() && session.OutputIsTerminal();
  return std::make_unique<TranscriptDisplay>(session, screen, terminal_echoes);
}

// A line on standard error that cannot end the run: a closed reader or a file-size limit that
// stops it loses the line, not the exit status.
void TellStandardError(const std::string& line) {
  const IgnorePipeAndFileSize writes_may_fail;
  std::fflush(stderr);
  // The session's handlers are gone by now, and a termination signal that came before has ended
  // the run already (RunOnHost): an interrupted write is only tried again.
  WriteAll(STDERR_FILENO, line);
}

}  // namespace

int RunOnHost(std::string_view name, std::vector<ProgramFolder> program_folders,
              const std::function<std::vector<std::string>(Platform&)>& program) {
  OpenStandardDescriptors();
  const UserLocale locale = ReadUserLocale();
  const Charset charset = locale.charset;
  int end_signal = 0;
  bool input_ended = false;
  std::vector<std::string> report;
  {
    const ScreenOutput output;
    TerminalSession session(STDIN_FILENO, output.fd());
    TerminalProbe probe(session);
    // Keys one at a time where the screen is drawn; a transcript leaves a terminal's own line
    // editing and echo in place.
    if (session.CanDraw()) {
      session.EnterRawInput();
      probe.Ask();
    }
    Screen screen;
    const std::unique_ptr<Display> display = MakeDisplay(session, output, screen, charset);
    FdKeyboard keyboard(STDIN_FILENO, charset, session, &probe);
    HostFileSystem fs;
    FileAccess files = HostFiles(fs, locale);
    const SystemClock clock;
    ChildProgramStarter starter(session);
    BuiltinCommands commands(screen, files.paths(), std::move(program_folders), starter);
    Platform platform{{screen, *display, keyboard}, files, clock, commands};
    try {
      // The first frame is drawn knowing what the terminal said of itself.
      probe.Await(keyboard);
      try {
        report = program(platform);
      } catch (const InputEnded&) {
        input_ended = true;
      }
      keyboard.FinishSequence();
      session.End();
    } catch (const Interrupted& interrupted) {
      end_signal = interrupted.signal_number;
      try {
        session.End();  // what is pending still goes out; a second signal changes nothing
      } catch (const Interrupted&) {
      }
    }
  }  // the terminal is restored and every file closed here
  // One that came too late for a wait to see it, while the session was ending, ends it as well.
  if (end_signal == 0) end_signal = TerminationSignal();
  if (end_signal != 0) EndBySignal(end_signal);
  for (const std::string& line : report) {
    TellStandardError(std::string(name) + ": " + ForTheTerminal(line, charset == Charset::kUtf8) +
                      "\n");
  }
  if (input_ended) {
    TellStandardError(std::string(name) +
                      ": the input ended where an answer was due; the run stopped there.\n");
    return 1;
  }
  return 0;
}

int RunWithoutTerminal(
    std::string_view name,
    const std::function<int(FileAccess&, const Clock&, std::vector<std::string>&)>& program) {
  OpenStandardDescriptors();
  const UserLocale locale = ReadUserLocale();
  const Charset charset = locale.charset;
  int status = 0;
  int end_signal = 0;
  std::vector<std::string> report;
  {
    const SignalHandlers handlers;
    HostFileSystem fs;
    FileAccess files = HostFiles(fs, locale);
    const SystemClock clock;
    try {
      status = program(files, clock, report);
    } catch (const Interrupted& interrupted) {
      end_signal = interrupted.signal_number;
    }
  }  // every file closed here
  if (end_signal == 0) end_signal = TerminationSignal();
  if (end_signal != 0) EndBySignal(end_signal);
  for (const std::string& line : report) {
    TellStandardError(std::string(name) + ": " + ForTheTerminal(line, charset == Charset::kUtf8) +
                      "\n");
  }
  return status;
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
    const Utf8Char decoded = DecodeUtf8Char(bytes.substr(i));
    if (decoded.form == Utf8Char::Form::kWhole && decoded.code_point >= kFirstAfterC1) {
      out.append(bytes.substr(i, decoded.length));
      i += decoded.length;
    } else {
      out += Cp437Utf8(byte);
      ++i;
    }
  }
  return out;
}

}  // namespace ql
