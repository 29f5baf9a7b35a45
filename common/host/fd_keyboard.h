// Keys from standard input: a terminal in raw mode, a pipe or a file. It reads one byte at a
// time, so that nothing meant for the next program that reads the same input is taken; on a
// pipe the LF of a CR LF is taken with its CR. Every wait goes through the session, which deals
// with the signals meanwhile. A terminal that hangs up ends the run as SIGHUP does
// (Interrupted); a pipe or a file that ends is the end of the input.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "console.h"
#include "keys.h"
#include "terminal_session.h"

namespace ql {

class FdKeyboard : public Keyboard {
 public:
  FdKeyboard(int fd, Charset charset, TerminalSession& session);
  std::optional<Key> NextKey() override;
  bool WaitForKey(int milliseconds) override;
  void DiscardTypeAhead() override;
  // Takes the terminal's answers still due to the session's question, for a short while at
  // most, so that none ends a pause or is left for the shell to read as typed; keys that come
  // meanwhile are kept for the next reads.
  void AwaitReplies();

 private:
  std::optional<std::uint8_t> ReadByte();
  std::optional<Key> Decode(std::uint8_t byte);
  void TakeLineFeed();

  int fd_;
  bool tty_;
  KeyDecoder decoder_;
  TerminalSession& session_;
  int pending_byte_ = -1;   // a byte read after a CR on a pipe that was not its LF
  std::deque<Key> queued_;  // keys that came while the terminal's answers were taken
};

}  // namespace ql
