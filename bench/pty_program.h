// A real program in an 80x25 pseudo-terminal, as a terminal of a given TERM would run it: the
// harness reads what it writes, answers its questions about the terminal as that terminal
// would (at once, or a set time later, as over a remote link), and types keys. What the harness
// writes is never counted as the program's.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace qlbench {

using Clock = std::chrono::steady_clock;

// What a terminal answers to the identification queries; empty where it ignores one.
struct TerminalReplies {
  std::string xtversion;  // to CSI > q (XTVERSION)
  std::string da2;        // to CSI > c (secondary device attributes)
  std::string da1;        // to CSI c (primary device attributes)
};
// xterm as version 379 answers; tmux and screen as tmux 3.3a does; vt100 only to DA1.
TerminalReplies RepliesOf(std::string_view term);

// Finds the identification queries in a stream of output, across reads.
class QueryScanner {
 public:
  enum class Query { kXtversion, kDa2, kDa1 };
  std::vector<Query> Feed(std::string_view bytes);

 private:
  enum class State { kGround, kEscape, kCsi };
  State state_ = State::kGround;
  std::string sequence_;  // the parameters and intermediates of the CSI being read
};

class PtyProgram {
 public:
  struct Options {
    std::string program;
    std::string folder;  // the working folder, also drive C
    std::string term;
    // How long after a question its answer reaches the program: a round trip of the link.
    std::chrono::milliseconds reply_delay{0};
  };
  explicit PtyProgram(const Options& options);
  ~PtyProgram();  // a program still running is killed
  PtyProgram(const PtyProgram&) = delete;
  PtyProgram& operator=(const PtyProgram&) = delete;

  // The output that comes until it has been quiet for `quiet` after its first byte, or until
  // `patience` passes with none, or until the program ends.
  struct Burst {
    std::size_t bytes = 0;
    bool ended = false;
    Clock::time_point last_byte{};
  };
  Burst ReadUntilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds patience);
  // Reads to the program's end; the moment its side of the terminal closed.
  Clock::time_point ReadToEnd(std::chrono::milliseconds patience);
  void Type(std::string_view keys);

  Clock::time_point started() const { return started_; }
  // Replies and keys written while the terminal still echoed: those come back as output.
  int echoed_writes() const { return echoed_writes_; }

 private:
  void WriteToProgram(std::string_view bytes);
  void Answer(std::string_view output);
  // Writes the answers whose time has come; the time of the next, or none.
  Clock::time_point SendDueReplies();

  struct DueReply {
    Clock::time_point at;
    std::string bytes;
  };
  TerminalReplies replies_;
  std::chrono::milliseconds reply_delay_;
  std::deque<DueReply> due_replies_;  // in the order asked, and so of their times
  QueryScanner scanner_;
  Clock::time_point started_;
  int master_ = -1;
  pid_t pid_ = -1;
  bool ended_ = false;
  int echoed_writes_ = 0;
};

}  // namespace qlbench
