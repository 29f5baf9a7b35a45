// Start-up: the time from starting a program in a pseudo-terminal to the first byte of its first
// frame, next to `true` started the same way (to its end). Prints medians in milliseconds.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from fork to the first output byte (or, with `to_exit`, to the child's end).
double Once(const std::string& program, const std::string& folder, bool to_exit) {
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  const Clock::time_point start = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  double elapsed = -1;
  if (to_exit) {
    waitpid(child, nullptr, 0);
    elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  } else {
    pollfd entry{master, POLLIN, 0};
    if (poll(&entry, 1, 5000) > 0) {
      elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  close(master);
  return elapsed;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: startup_time QUOTALINE BOARD_FOLDER [RUNS]\n");
    return 2;
  }
  const int runs = argc > 3 ? std::stoi(argv[3]) : 50;
  std::vector<double> ours, baseline;
  for (int i = 0; i < runs; ++i) {
    ours.push_back(Once(argv[1], argv[2], false));
    baseline.push_back(Once("/bin/true", argv[2], true));
  }
  std::printf("%.2f %.2f\n", Median(ours), Median(baseline));
  return 0;
}
