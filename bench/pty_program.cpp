/*
 * Starts a program in a pseudo-terminal and plays the terminal's part from the master side.
 * ReadUntilQuiet drives it all: it sends the replies that are due, polls until the next reply or
 * its deadline, and passes what it reads to Answer, which turns the queries found into timed
 * entries of due_replies_. There is no thread behind this, so a delayed reply goes out only while
 * one of the read methods is running.
 */
#include "pty_program.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace qlbench {

namespace {

constexpr char kEscape = '\x1b';

// Rounded up, so that a wait does not end just before its time.
int MillisecondsUntil(Clock::time_point deadline) {
  // With 0.4 ms left this gives 1; cut down to 0, poll would return at once and the caller would
  // spin until the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// A clean environment, so that nothing of the harness's own terminal (COLORTERM, TMUX, LINES)
// reaches the program.
std::vector<std::string> ChildEnvironment(const PtyProgram::Options& options) {
  std::vector<std::string> env = {"TERM=" + options.term, "LC_ALL=C.UTF-8",
                                  "QUOTALINE_DRIVE_C=" + options.folder};
  for (const char* name : {"PATH", "HOME"}) {
    if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
  }
  return env;
}

[[noreturn]] void ExecInFolder(const PtyProgram::Options& options) {
  // This is the forked child: _exit leaves without flushing the harness's copied stdio buffers or
  // running its exit handlers.
  if (chdir(options.folder.c_str()) != 0) _exit(126);
  std::vector<std::string> env = ChildEnvironment(options);
  // These pointers lead into the strings of env, which must not change between here and execve.
  std::vector<char*> envp;
  for (std::string& entry : env)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* const argv[] = {const_cast<char*>(options.program.c_str()), nullptr};
  execve(options.program.c_str(), argv, envp.data());
  _exit(127);
}

}  // namespace

// Only the start of the name counts, so screen-256color answers as tmux does.
TerminalReplies RepliesOf(std::string_view term) {
  if (term.starts_with("xterm")) {
    return {"\x1bP>|XTerm(379)\x1b\\", "\x1b[>41;379;0c", "\x1b[?64;1;2;6;9;15;18;21;22c"};
  }
  if (term.starts_with("tmux") || term.starts_with("screen")) {
    return {"\x1bP>|tmux 3.3a\x1b\\", "\x1b[>84;0;0c", "\x1b[?1;2c"};
  }
  return {"", "", "\x1b[?1;2c"};
}

// state_ and sequence_ last between calls, so a query split over two reads is still found: ESC [ >
// in one and 0q in the next give kXtversion from the second.
std::vector<QueryScanner::Query> QueryScanner::Feed(std::string_view bytes) {
  std::vector<Query> found;
  for (const char byte : bytes) {
    switch (state_) {
      case State::kGround:
        if (byte == kEscape) state_ = State::kEscape;
        break;
      case State::kEscape:
        state_ = byte == '[' ? State::kCsi : byte == kEscape ? State::kEscape : State::kGround;
        sequence_.clear();
        break;
      case State::kCsi:
        if (byte >= 0x20 && byte <= 0x3F) {  // parameters, markers and intermediates
          sequence_ += byte;
          break;
        }
        // Any other byte ends the sequence, and an escape begins a new one. A missing parameter
        // means 0, so both spellings are accepted below.
        state_ = byte == kEscape ? State::kEscape : State::kGround;
        if (byte == 'q' && (sequence_ == ">" || sequence_ == ">0"))
          found.push_back(Query::kXtversion);
        if (byte == 'c' && (sequence_ == ">" || sequence_ == ">0")) found.push_back(Query::kDa2);
        if (byte == 'c' && (sequence_.empty() || sequence_ == "0")) found.push_back(Query::kDa1);
        break;
    }
  }
  return found;
}

PtyProgram::PtyProgram(const Options& options)
    : replies_(RepliesOf(options.term)), reply_delay_(options.reply_delay) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  // Taken before the fork, so times measured from started() include creating the process and
  // loading the program.
  started_ = Clock::now();
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) ExecInFolder(options);
}

PtyProgram::~PtyProgram() {
  // Without the kill, waitpid would block on a program that is still waiting for a key.
  if (!ended_) kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  close(master_);
}

PtyProgram::Burst PtyProgram::ReadUntilQuiet(std::chrono::milliseconds quiet,
                                             std::chrono::milliseconds patience) {
  Burst burst;
  // Patience covers only the wait for the first byte; each read then moves the deadline to quiet
  // after it. With 5 s and 150 ms, a single read at 40 ms ends the burst at 190 ms.
  Clock::time_point deadline = Clock::now() + patience;
  char buffer[4096];
  while (!ended_) {
    const Clock::time_point next_reply = SendDueReplies();
    pollfd entry{master_, POLLIN, 0};
    const int ready = poll(&entry, 1, MillisecondsUntil(std::min(deadline, next_reply)));
    if (ready == 0 && Clock::now() >= deadline) break;
    if (ready == 0) continue;  // an answer is due
    const ssize_t got = read(master_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {  // EIO: every descriptor of the program's side is closed
      ended_ = true;
      break;
    }
    burst.bytes += static_cast<std::size_t>(got);
    burst.last_byte = Clock::now();
    deadline = burst.last_byte + quiet;
    Answer(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  burst.ended = ended_;
  return burst;
}

Clock::time_point PtyProgram::ReadToEnd(std::chrono::milliseconds patience) {
  // A burst with no bytes means patience ran out, which also stops the loop.
  while (!ended_ && ReadUntilQuiet(patience, patience).bytes > 0) {
  }
  return Clock::now();
}

void PtyProgram::Type(std::string_view keys) {
  WriteToProgram(keys);
}

void PtyProgram::WriteToProgram(std::string_view bytes) {
  termios settings{};
  // The master sees the settings the program has made on its side, so this tells whether the bytes
  // about to be written will come back.
  if (tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0) ++echoed_writes_;
  while (!bytes.empty()) {
    const ssize_t wrote = write(master_, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return;  // the program has gone: nothing more to say to it
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

void PtyProgram::Answer(std::string_view output) {
  for (const QueryScanner::Query query : scanner_.Feed(output)) {
    const std::string& reply = query == QueryScanner::Query::kXtversion ? replies_.xtversion
                               : query == QueryScanner::Query::kDa2     ? replies_.da2
                                                                        : replies_.da1;
    if (!reply.empty()) due_replies_.push_back({Clock::now() + reply_delay_, reply});
  }
  SendDueReplies();
}

Clock::time_point PtyProgram::SendDueReplies() {
  // Looking at the front is enough: the delay is the same for all, so the times never decrease.
  while (!due_replies_.empty() && due_replies_.front().at <= Clock::now()) {
    WriteToProgram(due_replies_.front().bytes);
    due_replies_.pop_front();
  }
  // With nothing queued, max() lets the deadline win the std::min in ReadUntilQuiet.
  return due_replies_.empty() ? Clock::time_point::max() : due_replies_.front().at;
}

}  // namespace qlbench
