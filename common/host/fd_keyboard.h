// Keys from standard input: a terminal in raw mode, a pipe or a file. It reads one byte at a
// time, so that nothing meant for the next program that reads the same input is taken; on a
// pipe the LF of a CR LF is taken with its CR. Every wait goes through the session, which deals
// with the signals meanwhile. A terminal that hangs up ends the run as SIGHUP does
// (Interrupted); a pipe or a file that ends is the end of the input.
#pragma once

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
  // Takes the terminal's answers still due to the session's question, for a short while, so
  // that none is left for the shell to read as typed.
  void AwaitReplies();

 private:
  std::optional<std::uint8_t> ReadByte();
  std::optional<Key> Decode(std::uint8_t byte);
  void TakeLineFeed();

  int fd_;
  bool tty_;
  KeyDecoder decoder_;
  TerminalSession& session_;
  int pending_byte_ = -1;           // a byte read after a CR on a pipe that was not its LF
  std::optional<Key> pending_key_;  // a key that came while a pause took the terminal's answers
};

}  // namespace ql
