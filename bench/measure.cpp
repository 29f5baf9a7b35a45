// Runs a program with its output redirected to a file and its input from a file (or, with
// --pipe, from a pipe that another process fills from the file, as `cat INPUT | PROGRAM` does),
// and prints what the program alone used:
// "user_seconds system_seconds max_rss_kilobytes elapsed_seconds".
// With --pty TERM in place of the input, the program runs in an 80x25 pseudo-terminal instead
// (its standard input, output and error, and its controlling terminal), with TERM set, and the
// harness answers its terminal queries as that terminal would; what the program sends the
// terminal is copied to the output file.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pty_program.h"

namespace {

double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

// Copies the file to the pipe in a process of its own, so its CPU is not the program's.
pid_t StartFeeder(const char* input, const int (&ends)[2]) {
  const pid_t feeder = fork();
  if (feeder != 0) return feeder;
  close(ends[0]);  // so that a program that stops reading ends the feeder with EPIPE
  const int pipe_out = ends[1];
  const int in = open(input, O_RDONLY);
  if (in < 0) _exit(126);
  char buffer[65536];
  for (ssize_t got; (got = read(in, buffer, sizeof buffer)) > 0;) {
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t wrote = write(pipe_out, buffer + sent, static_cast<size_t>(got - sent));
      if (wrote < 0) _exit(1);  // the program stopped reading: as cat would, give up
      sent += wrote;
    }
  }
  _exit(0);
}

// The program's standard input: the file itself, or the read end of a pipe the feeder fills.
int OpenInput(const char* input, bool through_pipe, pid_t& feeder) {
  if (!through_pipe) return open(input, O_RDONLY);
  int ends[2];
  if (pipe(ends) != 0) return -1;
  feeder = StartFeeder(input, ends);
  close(ends[1]);
  return ends[0];
}

// Copies what the program sends its terminal to the output file, until its side closes, and
// answers its queries.
void CopyTerminal(int master, int out, const qlbench::TerminalReplies& replies) {
  qlbench::QueryScanner scanner;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;  // EIO: the program's side of the terminal is closed
    for (ssize_t put = 0; put < got;) {
      const ssize_t wrote = write(out, buffer + put, static_cast<size_t>(got - put));
      if (wrote < 0) return;
      put += wrote;
    }
    for (const auto query : scanner.Feed(std::string_view(buffer, static_cast<size_t>(got)))) {
      using Query = qlbench::QueryScanner::Query;
      const std::string& reply = query == Query::kXtversion ? replies.xtversion
                                 : query == Query::kDa2     ? replies.da2
                                                            : replies.da1;
      if (!reply.empty() && write(master, reply.data(), reply.size()) < 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool through_pipe = argc > 1 && std::strcmp(argv[1], "--pipe") == 0;
  const bool on_terminal = argc > 1 && std::strcmp(argv[1], "--pty") == 0;
  const int skipped = through_pipe || on_terminal ? 1 : 0;
  char** args = argv + skipped;
  if (argc - skipped < 4) {
    std::fprintf(stderr,
                 "usage: measure [--pipe] INPUT OUTPUT PROGRAM [ARG...]\n"
                 "       measure --pty TERM OUTPUT PROGRAM [ARG...]\n");
    return 2;
  }
  pid_t feeder = -1;
  const int in =
      on_terminal ? open("/dev/null", O_RDONLY) : OpenInput(args[1], through_pipe, feeder);
  const int out = open(args[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int master = -1;
  int terminal = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  if (in < 0 || out < 0 ||
      (on_terminal && openpty(&master, &terminal, nullptr, nullptr, &size) != 0)) {
    std::perror("measure");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child == 0) {
    if (on_terminal) {
      setsid();
      ioctl(terminal, TIOCSCTTY, 0);
      for (const int fd : {0, 1, 2})
        dup2(terminal, fd);
      close(terminal);
      close(master);
      setenv("TERM", args[1], 1);
    } else {
      dup2(in, 0);
      dup2(out, 1);
    }
    execv(args[3], args + 3);
    _exit(127);
  }
  close(in);
  if (on_terminal) {
    close(terminal);
    CopyTerminal(master, out, qlbench::RepliesOf(args[1]));
    close(master);
  }
  close(out);
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 1;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (feeder > 0) waitpid(feeder, nullptr, 0);
  std::printf("%.3f %.3f %ld %.3f\n", Seconds(usage.ru_utime), Seconds(usage.ru_stime),
              usage.ru_maxrss, elapsed.count());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
