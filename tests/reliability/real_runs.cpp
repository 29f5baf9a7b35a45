/*
 * Runs a program as a child process with its input, output, user, limits and environment set by
 * the caller, and collects what it prints. The RealRun constructor builds argument and environment
 * arrays, forks, and the child sets itself up in StartChild before exec; the parent keeps the pipe
 * ends. WaitForText and Wait both pull output through ReadSome into one transcript, and waited_
 * records that the process has been reaped. A StartGate can hold the child just before its last
 * steps. The remaining functions interpret wait statuses and build shell commands for runs as
 * nobody, without /proc, or on a tmpfs.
 */
#include "real_runs.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "board.h"
#include "pty_session.h"
#include "test_support.h"

extern char** environ;

namespace qltest {

namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with `extra` over it, NAME=value each.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = false;
    // Names are compared up to the '=': with "TMPDIR=/x" in `extra`, an inherited "TMPDIR=/tmp" is
    // dropped, but "TMPDIR2=y" stays. Without the drop, the child would get the name twice.
    for (const std::string& over : extra)
      replaced = replaced || std::string_view(over).substr(0, over.find('=')) == name;
    if (!replaced) entries.emplace_back(text);
  }
  entries.insert(entries.end(), extra.begin(), extra.end());
  return entries;
}

// The pointers borrow the strings' own buffers, so `strings` must outlive the result and stay
// unchanged until exec. The closing null is how exec finds the end of the array.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (std::string& s : strings)
    pointers.push_back(s.data());
  pointers.push_back(nullptr);
  return pointers;
}

// In the child, between fork and exec: system calls alone.
// The path of `program` on the PATH, for callers that start a program by its path alone.
std::string OnThePath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  // With "/usr/bin:/bin", /usr/bin is tried first, then /bin. If no folder has an executable of
  // that name, the bare name is returned.
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string candidate = std::string(folders.substr(0, colon)) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
  }
  return program;
}

// The exit code tells which step failed: 123 for group or user, 124 for the file size limit, 125
// for the descriptors, 126 for the folder, 127 for exec itself.
[[noreturn]] void StartChild(const RunOptions& options, int input, int output, char* const* argv,
                             char* const* envp) {
  // Both files are opened before the change of user and folder, so the test's own rights apply and
  // relative paths start from the test's folder.
  const int in =
      options.answers_file.empty() ? input : open(options.answers_file.c_str(), O_RDONLY);
  const int err = open(options.errors_file.empty() ? "/dev/null" : options.errors_file.c_str(),
                       O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (in < 0 || err < 0 || dup2(in, STDIN_FILENO) < 0 || dup2(output, STDOUT_FILENO) < 0 ||
      dup2(options.errors_in_transcript ? output : err, STDERR_FILENO) < 0) {
    _exit(125);
  }
  if (options.gate != nullptr) {
    // The child inherited its own copy of the end that Open closes. While it kept that copy, the
    // read below would never see end of file and the child would wait for ever.
    close(options.gate->opening_end());
    char byte;
    while (read(options.gate->waiting_end(), &byte, 1) < 0 && errno == EINTR) {
    }
  }
  // Ignored signals and the blocked mask survive exec, so both are reset and the program doesn't
  // inherit the test's. The call fails for SIGKILL and SIGSTOP, which can't be changed, so its
  // result is not looked at.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int signal_number = 1; signal_number < NSIG; ++signal_number)
    sigaction(signal_number, &default_action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                       static_cast<rlim_t>(options.file_size_limit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(124);
  }
  // Groups go before the user: once setuid has given up root, the process may no longer change
  // them.
  if (options.group >= 0 && (setgroups(0, nullptr) != 0 || setgid(options.group) != 0)) _exit(123);
  if (options.user >= 0 && setuid(options.user) != 0) _exit(123);
  // Entered after the change of user, so a folder that user can't enter ends the child with 126.
  if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
  closefrom(3);
  execvpe(argv[0], argv, envp);
  _exit(127);
}

}  // namespace

StartGate::StartGate() {
  if (pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
}

StartGate::~StartGate() {
  for (const int fd : fds_) {
    if (fd >= 0) close(fd);
  }
}

void StartGate::Open() {
  if (fds_[1] >= 0) close(fds_[1]);
  // Marks the end as closed, so that a second Open or the destructor doesn't close a number that
  // may by then belong to another file.
  fds_[1] = -1;
}

RealRun::RealRun(const RunOptions& options) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  // Close-on-exec, so that no other run started meanwhile holds this run's input open.
  if (options.answers_file.empty() && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The arrays are built before the fork, so the child has no memory to allocate for them.
  std::vector<std::string> args = options.argv;
  std::vector<std::string> env = Environment(options.env);
  const std::vector<char*> argv = Pointers(args);
  const std::vector<char*> envp = Pointers(env);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) StartChild(options, in[0], out[1], argv.data(), envp.data());
  if (in[0] >= 0) close(in[0]);
  // The parent must drop its copy of the write end, or ReadSome would never see the transcript
  // end.
  close(out[1]);
  input_ = in[1];
  output_ = out[0];
}

RealRun::~RealRun() {
  if (!waited_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) close(input_);
  if (output_ >= 0) close(output_);
}

// False means the transcript has ended; true means that more may come, also when the timeout
// passed with nothing read.
bool RealRun::ReadSome(int timeout_ms) {
  if (output_ < 0) return false;
  pollfd ready{output_, POLLIN, 0};
  if (poll(&ready, 1, timeout_ms) <= 0) return true;
  char bytes[4096];
  const ssize_t got = read(output_, bytes, sizeof bytes);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) {
    close(output_);
    output_ = -1;
    return false;
  }
  transcript_.append(bytes, static_cast<std::size_t>(got));
  return true;
}

std::size_t RealRun::WaitForText(const std::string& text, std::size_t from,
                                 std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t at = transcript_.find(text, from);
    // The offset just past the match: a 3-byte text found at 10 gives 13, which can be passed as
    // `from` to look for what follows.
    if (at != std::string::npos) return at + text.size();
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || !ReadSome(static_cast<int>(left.count()))) {
      if (transcript_.find(text, from) != std::string::npos) continue;
      return std::string::npos;
    }
  }
}

void RealRun::Type(const std::string& bytes) {
  for (std::size_t done = 0; input_ >= 0 && done < bytes.size();) {
    // A pipe may take part of the bytes, so the loop goes on from what was accepted.
    const ssize_t put = write(input_, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;  // the run has gone; what it did is checked by the test
    done += static_cast<std::size_t>(put);
  }
}

void RealRun::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void RealRun::Signal(int signal_number) {
  // After the reaping, the process number may belong to another process.
  if (!waited_) kill(pid_, signal_number);
}

// Output is read while waiting, since a run that fills the pipe would block and never end. The
// input pipe stays open here, so a run that reads to the end of its input needs CloseInput first.
int RealRun::Wait(std::chrono::milliseconds timeout) {
  if (waited_) return status_;
  const Clock::time_point deadline = Clock::now() + timeout;
  bool ended = false;
  int status = 0;
  // The transcript is read to its end; a process the run left behind that holds it open is
  // given a moment after the run itself has ended.
  Clock::time_point drain_until = deadline;
  while (Clock::now() < std::min(deadline, drain_until)) {
    if (!ended && waitpid(pid_, &status, WNOHANG) == pid_) {
      ended = true;
      // A run that ends after 1 s is read until 1.2 s at the latest, or until the deadline if that
      // is sooner.
      drain_until = Clock::now() + std::chrono::milliseconds(200);
    }
    if (ended && output_ < 0) break;
    if (output_ >= 0) {
      ReadSome(10);
    } else {
      poll(nullptr, 0, 5);  // the transcript has ended before the run: waiting for its end
    }
  }
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    waited_ = true;
    // Kept as the status, so that later calls also report the timeout.
    status_ = -1;
    return -1;
  }
  waited_ = true;
  status_ = status;
  return status_;
}

std::string DescribeStatus(int status) {
  // Wait's value for a timeout, tested first because it is no real wait status: WEXITSTATUS would
  // turn it into 255.
  if (status == -1) return "still running";
  if (WIFSIGNALED(status)) return std::string("ended by ") + strsignal(WTERMSIG(status));
  return "exit status " + std::to_string(WEXITSTATUS(status));
}

bool ExitedWith(int status, int code) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == code;
}

bool EndedBySignal(int status, int signal_number) {
  return status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal_number;
}

std::string SignalName(int signal_number) {
  // Null for a number with no abbreviation, such as a real-time signal: 15 gives "SIGTERM", 40
  // gives "Signal40".
  const char* abbreviation = sigabbrev_np(signal_number);
  return abbreviation != nullptr ? std::string("SIG") + abbreviation
                                 : "Signal" + std::to_string(signal_number);
}

std::string ThisMonthsTypicalBulletin() {
  std::string golden = Golden("typical.bbs");
  // The 8 is the length of "Mar/1996", and the first occurrence is replaced. If the golden file
  // lacks it, replace throws std::out_of_range.
  golden.replace(golden.find("Mar/1996"), 8, ThisMonthStamp());
  return golden;
}

std::string NoNamedWay() {
#ifdef QUOTALINE_SANITIZED
  constexpr bool kSanitized = true;
#else
  constexpr bool kSanitized = false;
#endif
  // An empty result means that NamedWay can be used; otherwise the text is the reason to skip.
  if (kSanitized) return "the sanitizers' runtime cannot start without /proc";
  if (geteuid() != 0) return "only root can hide /proc from a run and make it nobody";
  if (Shell("command -v unshare >/dev/null && command -v setpriv >/dev/null && "
            "exec unshare -m sh -c 'mount -t tmpfs hidden /proc && ! [ -e /proc/self/fd ]'",
            {}) != 0) {
    return "unshare or setpriv is missing, or /proc cannot be hidden in a mount namespace";
  }
  return {};
}

std::vector<std::string> NamedWay(const std::string& program,
                                  const std::vector<std::string>& tracer) {
  // unshare and sh exec what follows, so the run keeps the process it was started as.
  std::vector<std::string> argv = {
      OnThePath("unshare"), "-m", "sh", "-c", "mount -t tmpfs hidden /proc && exec \"$@\"", "sh"};
  // The tracer comes after the mount and before setpriv, so it starts as root with /proc already
  // hidden, and the program alone runs as nobody.
  argv.insert(argv.end(), tracer.begin(), tracer.end());
  argv.insert(argv.end(), {OnThePath("setpriv"), "--reuid=" + std::to_string(kNobody),
                           "--regid=" + std::to_string(kNobody), "--clear-groups", program});
  return argv;
}

std::string GiveToNobody(const std::string& folder, const std::string& bin,
                         const std::string& program) {
  // "/x/quotaline" becomes bin + "/quotaline"; a name without a slash is taken whole.
  const std::string copy = bin + "/" + program.substr(program.find_last_of('/') + 1);
  EXPECT_EQ(Shell("chmod 755 \"$1\" \"$2\" && chown -R 65534:65534 \"$1\" && cp \"$3\" \"$4\" && "
                  "chmod 755 \"$4\"",
                  {folder, bin, program, copy}),
            0);
  return copy;
}

bool MountsAllowed() {
  // The -r makes the caller root inside a new user namespace, so this can succeed without real
  // root. The status is saved in s, so that rmdir doesn't replace it.
  return Shell(
             "unshare -rm sh -c 'd=$(mktemp -d) && mount -t tmpfs x \"$d\" && umount \"$d\"; s=$?; "
             "rmdir \"$d\"; exit $s'",
             {}) == 0;
}

int RunOnTmpfsInNamespace(const std::string& folder, const std::string& mount_options) {
  // The inner script sees the folder as $1, the program as $2 and the mount options as $3. The
  // tmpfs goes away with its namespace, so its files are copied to "kept" before the exit. Codes
  // 200 and 201 mean that the preparation failed; otherwise the run's own status is returned.
  return Shell("exec unshare -rm sh -c \"$1\" sh \"$2\" \"$3\" \"$4\"",
               {"mkdir -p \"$1/mnt\" \"$1/kept\" || exit 200\n"
                "mount -t tmpfs -o \"$3\" quotaline \"$1/mnt\" || exit 200\n"
                "[ -d \"$1/old\" ] && { cp -a \"$1/old/.\" \"$1/mnt/\" || exit 201; }\n"
                "cd \"$1\" && QUOTALINE_DRIVE_D=\"$1/mnt\" \"$2\" < keys > transcript 2>&1\n"
                "status=$?\n"
                "cp -a \"$1/mnt/.\" \"$1/kept/\"\n"
                "exit $status",
                folder, BinPath("quotaline"), mount_options});
}

std::string NoLeakCheckUnderPtrace() {
  const char* sanitizer = std::getenv("ASAN_OPTIONS");
  // Put last so that it overrides an earlier detect_leaks. The leak check uses ptrace itself and
  // fails in a process that is already traced.
  return std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
}

}  // namespace qltest
