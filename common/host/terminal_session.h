// The one owner of the terminal for a run. It changes the terminal's modes (raw input, autowrap
// off, cursor hidden, colours) as steps of an undo list that it replays in reverse on every way
// out, and arms the emergency restore that puts them back from a crash (SIGSEGV, SIGABRT,
// SIGBUS, SIGFPE, SIGILL, std::terminate). Its waits act on the signals that come (signals.h):
// a termination signal ends every wait (Interrupted), Ctrl-Z gives the terminal back and stops,
// a resize or a continue has the display draw everything again, and a child program is handed
// the terminal in its normal mode and waited for.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render.h"
#include "signals.h"

namespace ql {

class TerminalSession {
 public:
  // The display the session serves is told of the moments that matter to it.
  class Client {
   public:
    virtual ~Client() = default;
    // The run is about to wait for the user: write out what is pending.
    virtual void BeforeWait() = 0;
    // The terminal is about to be given back (the end, Ctrl-Z, a child program).
    virtual void BeforeLeave() = 0;
    // The terminal was someone else's, or changed size: draw everything again.
    virtual void AfterResume() = 0;
    // The capabilities changed (the terminal said who it is).
    virtual void CapsChanged() {}
  };
  // Whoever reads the run's input ahead of its use gives back what it has not used before a
  // child program starts and at the end, so that each program that reads the same input after
  // this one gets its own answers.
  class InputOwner {
   public:
    virtual ~InputOwner() = default;
    virtual void GiveBackReadAhead() = 0;
  };

  // Installs the run's signal handlers; changes no mode yet.
  TerminalSession(int in_fd, int out_fd);
  // Ends the session quietly if End has not: every step undone, the handlers removed.
  ~TerminalSession();
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  bool InputIsTerminal() const { return in_tty_; }
  bool OutputIsTerminal() const { return out_tty_; }
  // The keys come one at a time, unechoed (EnterRawInput took effect).
  bool InputIsRaw() const { return raw_input_; }
  // Standard output is a terminal that can place the cursor (not TERM=dumb).
  bool CanDraw() const { return out_tty_ && addressable_; }
  const TerminalCaps& caps() const { return caps_; }
  // What the terminal turned out to do beyond terminfo's word; the display is told.
  void SetCaps(const TerminalCaps& caps);
  void SetClient(Client* client) { client_ = client; }
  void SetInputOwner(InputOwner* owner) { input_owner_ = owner; }

  // --- modes, each a step of the undo list ---
  // Keys one at a time without echo, no output processing; Ctrl-C still raises its signal.
  void EnterRawInput();
  // Autowrap off and the cursor hidden while the screen is drawn; colours reset at the end.
  void BeginDrawing();
  void SetCursorVisible(bool visible);

  // --- output, written in one go at Flush ---
  void Send(std::string_view bytes);
  // A reader that went away ends the run as SIGPIPE would (Interrupted).
  void Flush();
  // Writes `bytes` at once to another output of the run, by the same rules: the transcript that
  // goes to standard output while the screen is drawn on the terminal.
  void WriteElsewhere(int fd, std::string_view bytes);

  // --- waits; each deals with the signals that come meanwhile ---
  // Until `fd` is readable or `milliseconds` pass (-1: no limit); true when readable. Before it
  // blocks, the display writes out what is pending.
  bool WaitForInput(int fd, int milliseconds);
  void Sleep(int milliseconds);
  // Deals with the signals that came, where no wait does: before a read that cannot block.
  void ServicePendingSignals();
  // The terminal's rows and columns, if it tells them.
  std::optional<std::pair<int, int>> WindowSize() const;
  // Drops keys typed ahead on the terminal.
  void DiscardTypeAhead();

  // --- a child program in the foreground ---
  // Gives the terminal back in its normal mode, and the input read ahead; `WaitForChild` waits for
  // the child, passing on a termination signal, and stopping once the child has stopped (Ctrl-Z);
  // `TakeBack` resumes the modes.
  void HandOver();
  int WaitForChild(pid_t child);
  void TakeBack();

  // Gives back the input read ahead, writes out what is pending and undoes every step, in
  // reverse. Later calls do nothing.
  void End();

 private:
  struct Step {
    std::optional<termios> found;  // raw input: the settings as found, to undo it with
    std::string enter;             // the bytes that enter the mode
    std::string leave;             // the bytes that undo it
  };
  void Leave();
  void Resume();
  void ServiceSignals();
  void StopHere();
  void WriteOut(int fd, std::string_view bytes, bool quiet);
  void FlushQuietly();
  void ArmEmergency();
  void GiveBackInput();

  int in_fd_;
  int out_fd_;
  bool in_tty_;
  bool out_tty_;
  bool addressable_ = false;
  bool raw_input_ = false;
  TerminalCaps caps_;
  std::string cursor_hide_;
  std::string cursor_show_;
  std::string autowrap_off_;
  std::string autowrap_on_;
  std::string reset_colours_;
  Client* client_ = nullptr;
  InputOwner* input_owner_ = nullptr;
  std::vector<Step> steps_;
  bool entered_ = false;  // the steps are in force
  bool cursor_visible_ = true;
  bool drawing_ = false;
  bool ended_ = false;
  bool quiet_ = false;  // writes wait only briefly: the run is ending by a signal
  std::string pending_;
  SignalHandlers handlers_;  // last, so that they are removed before anything else goes
};

}  // namespace ql
