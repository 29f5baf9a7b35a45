#include "emergency_restore.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

namespace ql {

namespace {

// Read by a signal handler, so kept in plain storage: no allocation, no destructor.
struct Emergency {
  volatile std::sig_atomic_t armed = 0;
  int in_fd = -1;
  int out_fd = -1;
  bool termios_saved = false;
  termios saved{};
  char bytes[512] = {};
  std::size_t length = 0;
};
Emergency g_emergency;

}  // namespace

void ArmEmergencyRestore(int in_fd, int out_fd, const std::optional<termios>& found,
                         std::string_view undo) {
  DisarmEmergencyRestore();
  g_emergency.in_fd = in_fd;
  g_emergency.out_fd = out_fd;
  g_emergency.termios_saved = found.has_value();
  if (found) g_emergency.saved = *found;
  g_emergency.length = std::min(undo.size(), sizeof g_emergency.bytes);
  std::memcpy(g_emergency.bytes, undo.data(), g_emergency.length);
  // A handler that sees it armed sees all of the above: the compiler may not move it past.
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_emergency.armed = 1;
}

void DisarmEmergencyRestore() {
  g_emergency.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

void RestoreInEmergency() {
  if (g_emergency.armed == 0) return;
  g_emergency.armed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (g_emergency.length > 0) {
    [[maybe_unused]] const ssize_t ignored =
        write(g_emergency.out_fd, g_emergency.bytes, g_emergency.length);
  }
  if (g_emergency.termios_saved) tcsetattr(g_emergency.in_fd, TCSANOW, &g_emergency.saved);
}

}  // namespace ql
