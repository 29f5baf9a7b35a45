// The real programs as the tests run them: the answers from a file, or typed one at a time
// through a pipe as each question appears in the transcript; a signal sent while a question
// waits; a file size limit or another user set in the child; many runs held at one start gate
// so that they begin together; a tmpfs of the run's own in a mount namespace.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "test_support.h"

namespace qltest {

// Runs started with a gate wait before they start the program, until Open; so that many of
// them begin at the same moment.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;
  void Open();
  int waiting_end() const { return fds_[0]; }
  int opening_end() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

// The environment entry for a run that strace traces: the leak checker of a sanitized build
// cannot work under ptrace, and fails the run as it ends.
std::string NoLeakCheckUnderPtrace();

struct RunOptions {
  std::vector<std::string> argv;  // the program first; a name without a slash is looked up
  std::string cwd;
  std::vector<std::string> env;       // NAME=value, over the test's own environment
  std::string answers_file;           // standard input; empty: a pipe that Type writes to
  std::string errors_file;            // standard error; empty: discarded
  bool errors_in_transcript = false;  // standard error goes with standard output instead
  long long file_size_limit = -1;     // RLIMIT_FSIZE in bytes; -1 keeps the test's
  int user = -1;                      // run as this user and group with no other groups;
  int group = -1;                     //   -1 keeps the test's
  const StartGate* gate = nullptr;
};

// One run of a program, its transcript (standard output) read from a pipe. Every signal
// starts at its default action in the run, whatever the test runner ignores.
class RealRun {
 public:
  explicit RealRun(const RunOptions& options);
  ~RealRun();  // a run still going is killed
  RealRun(const RealRun&) = delete;
  RealRun& operator=(const RealRun&) = delete;

  // Reads the transcript until `text` appears at or after `from`: the position just after it,
  // or npos when the transcript ended or the time ran out first.
  std::size_t WaitForText(const std::string& text, std::size_t from = 0,
                          std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Type(const std::string& bytes);
  void CloseInput();
  void Signal(int signal_number);
  // The wait status once the run has ended and its transcript is read; -1 when it did not end
  // in time (it is killed then).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

  const std::string& transcript() const { return transcript_; }
  pid_t pid() const { return pid_; }

 private:
  bool ReadSome(int timeout_ms);  // false once the transcript has ended

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int status_ = -1;
  bool waited_ = false;
  std::string transcript_;
};

// "exit status 1", "ended by Terminated", "still running".
std::string DescribeStatus(int status);
bool ExitedWith(int status, int code);
bool EndedBySignal(int status, int signal_number);
// "SIGTERM", as the tests' names give a signal.
std::string SignalName(int signal_number);

// The bulletin of the typical session, stamped with this month as the programs stamp it.
std::string ThisMonthsTypicalBulletin();

// What the typical session's answers leave in QUOTALIN.ANS.
inline const std::string kSessionAnswers = CrLfLines({
    "; The answers of the last complete quotaline run, for quotaline --again.",
    "Accept \"10\" fee \"10\"",
    "Decline \"20\"",
    "Accept \"30\" fee \"0\"",
    "Comment \"\"",
});

// Where the kernel cannot name an unnamed file later (no /proc, and not root), a run makes its
// new versions as named files and locks them. As root, a run can be made to take that way: as
// nobody, in a mount namespace of its own whose /proc is hidden.
constexpr int kNobody = 65534;
// Why runs cannot be made to take the named way here; empty where they can.
std::string NoNamedWay();
// The command line that runs `program` the named way, under `tracer` (a command line to which
// the rest is added), which runs as root.
std::vector<std::string> NamedWay(const std::string& program,
                                  const std::vector<std::string>& tracer = {});
// Gives `folder` and all in it to nobody, and copies `program` into `bin` (made readable to all)
// where nobody can run it: the copy's path.
std::string GiveToNobody(const std::string& folder, const std::string& bin,
                         const std::string& program);

// True where a tmpfs can be mounted in a user namespace of the test's own (unshare -rm).
bool MountsAllowed();

// Runs quotaline in `folder` (its answers in `folder`/keys, its output and standard error in
// `folder`/transcript) with a tmpfs mounted on `folder`/mnt, mount options `mount_options`, in a
// mount namespace of its own; the tmpfs is drive D for the program and starts with a copy of
// what `folder`/old holds, if it is there. What the run left on the tmpfs is copied to
// `folder`/kept before the namespace goes. The exit status, or 128 + the signal that ended it;
// 200 when the tmpfs could not be mounted, 201 when it could not be filled.
int RunOnTmpfsInNamespace(const std::string& folder, const std::string& mount_options);

}  // namespace qltest
