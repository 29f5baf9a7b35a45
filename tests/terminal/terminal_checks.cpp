/*
 * Judges what a program leaves behind from the bytes it wrote, the emulated screen and the
 * terminal settings. It also follows processes through waitpid and /proc, and builds an expected
 * bulletin by replaying keys on the model board. LeftAsFound relies on LastColourSequence; the
 * other functions stand alone.
 */
#include "terminal_checks.h"

#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "board.h"

namespace qltest {

std::optional<std::string> LastColourSequence(const std::string& output) {
  std::optional<std::string> last;
  for (std::size_t at = output.find("\x1b["); at != std::string::npos;
       at = output.find("\x1b[", at + 2)) {
    std::size_t end = at + 2;
    while (end < output.size() && static_cast<unsigned char>(output[end]) >= 0x20 &&
           static_cast<unsigned char>(output[end]) <= 0x3F) {
      ++end;
    }
    // Bytes 0x20 to 0x3F are parameters, so the byte that stops the scan is the final one, and
    // only 'm' marks a colour sequence. "\x1b[1;31mHi\x1b[0m\x1b[2J" gives "0"; a sequence cut off
    // by the end of the output is ignored.
    if (end < output.size() && output[end] == 'm') last = output.substr(at + 2, end - at - 2);
  }
  return last;
}

::testing::AssertionResult LeftAsFound(const termios& found, const termios& now,
                                       const VtScreen& screen, const std::string& output) {
  if (::testing::AssertionResult same = SameSettings(found, now); !same) return same;
  if (!screen.cursor_visible()) return ::testing::AssertionFailure() << "the cursor is hidden";
  if (!screen.autowrap()) return ::testing::AssertionFailure() << "autowrap is off";
  const std::optional<std::string> colours = LastColourSequence(output);
  // SGR without parameters means the same as SGR 0, and output with no SGR at all changed no
  // colours, so both pass.
  if (colours && *colours != "0" && !colours->empty()) {
    return ::testing::AssertionFailure() << "the colours are left at SGR " << *colours;
  }
  return ::testing::AssertionSuccess();
}

bool WaitStopped(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WUNTRACED makes waitpid report a stopped child, and WNOHANG keeps it from blocking past the
    // deadline.
    if (waitpid(pid, &status, WUNTRACED | WNOHANG) == pid && WIFSTOPPED(status)) return true;
    poll(nullptr, 0, 10);
  }
  return false;
}

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  // The state follows the command name, which is in parentheses and may hold blanks.
  const std::size_t close = text.rfind(')');
  // "42 (a b) S 1" gives 'S', two places after the last parenthesis.
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

pid_t ChildOf(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  pid_t child = -1;
  return children >> child ? child : -1;
}

std::string BulletinOnModel(const std::string& keys) {
  Board board(keys);
  try {
    board.Run();
  } catch (const ql::InputEnded&) {
    // The keys ran out where the real run was cut short.
  }
  std::string bulletin = board.Bulletin();
  // The model's clock is fixed in March 1996; the real run stamps the current month.
  if (const std::size_t at = bulletin.find("Mar/1996"); at != std::string::npos) {
    bulletin.replace(at, 8, ThisMonthStamp());
  }
  return bulletin;
}

}  // namespace qltest
