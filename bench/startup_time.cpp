// Start-up: the time from starting a program in a pseudo-terminal to the end of its first frame
// (the last byte before it waits), next to `true` started the same way (to its end), in pairs
// whose order alternates. Prints medians in milliseconds: "program true difference", the last
// the median of each pair's difference. The pseudo-terminal answers the program's questions at
// once, or REPLY_DELAY_MS later, as over a remote link.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "pty_program.h"

namespace {

using namespace std::chrono_literals;
using qlbench::Clock;

double MillisecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// The program waits once its output has been quiet this long; the frame ended at its last byte.
double ToFirstFrame(const std::string& program, const std::string& folder, const std::string& term,
                    std::chrono::milliseconds quiet, std::chrono::milliseconds reply_delay) {
  qlbench::PtyProgram pty({program, folder, term, reply_delay});
  const qlbench::PtyProgram::Burst burst = pty.ReadUntilQuiet(quiet, 5s);
  return burst.bytes == 0 ? -1 : MillisecondsBetween(pty.started(), burst.last_byte);
}

double ToEnd(const std::string& program, const std::string& folder, const std::string& term) {
  qlbench::PtyProgram pty({program, folder, term});
  return MillisecondsBetween(pty.started(), pty.ReadToEnd(5s));
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int Measure(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: startup_time PROGRAM BOARD_FOLDER [PAIRS [TERM [QUIET_MS "
                 "[REPLY_DELAY_MS]]]]\n");
    return 2;
  }
  const std::string program = std::filesystem::absolute(argv[1]).string();
  const std::string folder = std::filesystem::absolute(argv[2]).string();
  const int pairs = argc > 3 ? std::stoi(argv[3]) : 50;
  const std::string term = argc > 4 ? argv[4] : "xterm-256color";
  const std::chrono::milliseconds quiet(argc > 5 ? std::stoi(argv[5]) : 150);
  const std::chrono::milliseconds reply_delay(argc > 6 ? std::stoi(argv[6]) : 0);
  std::vector<double> ours, baseline, differences;
  for (int i = 0; i < pairs; ++i) {
    // Alternating which goes first, so neither always runs on a warmer machine.
    double first_frame = 0;
    double true_end = 0;
    if (i % 2 == 0) {
      first_frame = ToFirstFrame(program, folder, term, quiet, reply_delay);
      true_end = ToEnd("/bin/true", folder, term);
    } else {
      true_end = ToEnd("/bin/true", folder, term);
      first_frame = ToFirstFrame(program, folder, term, quiet, reply_delay);
    }
    if (first_frame < 0) {
      std::fprintf(stderr, "startup_time: %s showed nothing\n", program.c_str());
      return 1;
    }
    ours.push_back(first_frame);
    baseline.push_back(true_end);
    differences.push_back(first_frame - true_end);
  }
  std::printf("%.3f %.3f %.3f\n", Median(ours), Median(baseline), Median(differences));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Measure(argc, argv);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "startup_time: %s\n", failure.what());
    return 1;
  }
}
