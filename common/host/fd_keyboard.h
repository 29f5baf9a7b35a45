// Keys from standard input: a terminal in raw mode, a pipe or a file. A regular file is read in
// large blocks, and what was read ahead is given back (the file offset set to the first byte not
// used) before a child program starts and at the end, so that the next program that reads the
// same input gets its own answers; a terminal and a pipe, which cannot give back, are read one
// byte at a time. The LF of a CR LF is taken with its CR. An escape sequence or a character that
// stops coming ends after a short quiet time (KeyDecoder::Quiet). The terminal's answers to the
// probe's question go to the probe, whenever they come, and are no keys. Every wait goes through
// the session, which deals with the signals meanwhile. A terminal that hangs up ends the run as
// SIGHUP does (Interrupted); a pipe or a file that ends is the end of the input.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "keys.h"
#include "terminal_probe.h"
#include "terminal_session.h"

namespace ql {

class FdKeyboard : public Keyboard,
                   public TerminalSession::InputOwner,
                   public TerminalProbe::Input {
 public:
  // `probe`, where there is one, is given the terminal's answers.
  FdKeyboard(int fd, Charset charset, TerminalSession& session, TerminalProbe* probe = nullptr);
  ~FdKeyboard() override;
  FdKeyboard(const FdKeyboard&) = delete;
  FdKeyboard& operator=(const FdKeyboard&) = delete;

  std::optional<Key> NextKey() override;
  bool WaitForKey(int milliseconds) override;
  void DiscardTypeAhead() override;
  void GiveBackReadAhead() override;
  // For the probe: keys that come meanwhile are kept for the next reads.
  void TakeWithin(int milliseconds) override;
  // A sequence begun on the terminal (a key's or an answer's) is read to its end, or ends in the
  // quiet, so that its rest is not left for the shell to read as typed.
  void FinishSequence();

 private:
  std::optional<std::uint8_t> ReadByte();
  std::optional<std::uint8_t> ReadFromBlock();
  // Queues the keys a byte gives; the terminal's answers go to the probe.
  void Decode(std::uint8_t byte);
  // Whether the input stayed quiet in the middle of a sequence or a character; waits for the
  // rest of the quiet time to tell.
  bool WentQuiet();
  void EndUnfinished();
  void TakeLineFeed();

  int fd_;
  bool tty_;
  bool blocks_;  // a regular file, read in blocks
  KeyDecoder decoder_;
  TerminalSession& session_;
  TerminalProbe* probe_;
  int pending_byte_ = -1;   // a byte read after a CR on a pipe that was not its LF
  std::deque<Key> queued_;  // keys decoded and not yet taken
  std::chrono::steady_clock::time_point last_byte_;  // when the last byte was decoded
  std::vector<std::uint8_t> block_;                  // a file's bytes read ahead
  std::size_t next_ = 0;                             // the first of them not used
  std::size_t end_ = 0;                              // the end of those read
};

}  // namespace ql
