/*
 * Sends bytes to a descriptor in a loop that drops what each write took and returns the rest. Full
 * patience waits in write itself; brief patience polls first, in small parts with a deadline each.
 */
#include "write_all.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "retry.h"
#include "signals.h"

namespace ql {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kBriefPart = 512;
constexpr std::chrono::milliseconds kBriefWait{250};

// One write of `size` bytes once `fd` has room, by `deadline`; EAGAIN when it has none by then.
ssize_t WriteWhenRoomBy(int fd, const char* data, std::size_t size, Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  pollfd entry{fd, POLLOUT, 0};
  // Clamped at zero, because poll takes a negative timeout as no limit.
  const int ready = poll(&entry, 1, static_cast<int>(std::max<decltype(left)>(0, left)));
  if (ready < 0) return -1;
  // An error or hang-up reported without POLLOUT ends here too, as EAGAIN.
  if (ready == 0 || (entry.revents & POLLOUT) == 0) {
    errno = EAGAIN;
    return -1;
  }
  return write(fd, data, size);
}

}  // namespace

std::string_view WriteAll(int fd, std::string_view bytes, WritePatience patience) {
  while (!bytes.empty()) {
    ssize_t put = 0;
    if (patience == WritePatience::kFull) {
      put = RetryInterrupted([&] { return write(fd, bytes.data(), bytes.size()); });
    } else {
      const std::size_t size = std::min(bytes.size(), kBriefPart);
      // Fixed before the retries, so signals cannot stretch a part's wait: interrupted after 100
      // ms, it has 150 ms left.
      const Clock::time_point deadline = Clock::now() + kBriefWait;
      put = RetryInterrupted([&] { return WriteWhenRoomBy(fd, bytes.data(), size, deadline); },
                             AlwaysAgain);
    }
    if (put <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(put));
    // A write cut short may be a signal's doing.
    if (patience == WritePatience::kFull && !bytes.empty()) EndIfTerminating();
  }
  return bytes;
}

}  // namespace ql
