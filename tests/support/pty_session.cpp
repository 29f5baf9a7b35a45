#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#ifndef QUOTALINE_BIN_DIR
#define QUOTALINE_BIN_DIR "."
#endif

namespace qltest {

std::string BinPath(const std::string& program) {
  return std::string(QUOTALINE_BIN_DIR) + "/" + program;
}

// --- the emulator -------------------------------------------------------------------------

VtScreen::VtScreen(int rows, int cols) : rows_(rows), cols_(cols), cells_(rows * cols) {}

void VtScreen::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (in_escape_) {
      escape_ += c;
      if (escape_.size() == 1 && byte != '[') {
        in_escape_ = false;  // ESC and one byte: nothing the programs use
        continue;
      }
      if (escape_.size() > 1 && byte >= 0x40 && byte <= 0x7E) {
        in_escape_ = false;
        Csi(escape_.substr(1, escape_.size() - 2), static_cast<char>(byte));
      }
      continue;
    }
    if (utf8_left_ > 0) {
      utf8_ += c;
      if (--utf8_left_ == 0) {
        const auto* s = reinterpret_cast<const unsigned char*>(utf8_.data());
        char32_t cp = 0;
        if (utf8_.size() == 2) cp = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        if (utf8_.size() == 3) cp = ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        if (utf8_.size() == 4)
          cp = ((s[0] & 0x07) << 18) | ((s[1] & 0x3F) << 12) | ((s[2] & 0x3F) << 6) | (s[3] & 0x3F);
        PutChar(cp);
      }
      continue;
    }
    if (byte == 0x1B) {
      in_escape_ = true;
      escape_.clear();
    } else if (byte == '\a') {
      ++bells_;
    } else if (byte == '\r') {
      col_ = 1;
      pending_ = false;
    } else if (byte == '\n') {
      if (row_ < rows_) ++row_;
      pending_ = false;
    } else if (byte == '\b') {
      if (col_ > 1) --col_;
    } else if (byte >= 0xC0) {
      utf8_.assign(1, c);
      utf8_left_ = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
    } else if (byte >= 0x20) {
      PutChar(byte);
    }
  }
}

void VtScreen::PutChar(char32_t ch) {
  if (pending_ && autowrap_) {
    col_ = 1;
    if (row_ < rows_) ++row_;
  }
  pending_ = false;
  cells_[(row_ - 1) * cols_ + (col_ - 1)] = Cell{ch, attr_};
  if (col_ < cols_) {
    ++col_;
  } else {
    pending_ = true;
  }
}

void VtScreen::Csi(const std::string& params, char final_byte) {
  const bool private_mode = !params.empty() && params[0] == '?';
  std::vector<int> numbers;
  {
    std::string digits = private_mode ? params.substr(1) : params;
    std::size_t start = 0;
    while (start <= digits.size()) {
      const std::size_t end = digits.find(';', start);
      const std::string part =
          digits.substr(start, end == std::string::npos ? std::string::npos : end - start);
      numbers.push_back(part.empty() ? -1 : std::atoi(part.c_str()));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  auto arg = [&](std::size_t i, int fallback) {
    return i < numbers.size() && numbers[i] >= 0 ? numbers[i] : fallback;
  };
  auto erase = [&](int row, int from, int to) {
    for (int col = from; col <= to; ++col) {
      cells_[(row - 1) * cols_ + (col - 1)] = Cell{U' ', Attr{-1, attr_.bg, false, false}};
    }
  };
  switch (final_byte) {
    case 'H':
      row_ = std::min(std::max(arg(0, 1), 1), rows_);
      col_ = std::min(std::max(arg(1, 1), 1), cols_);
      pending_ = false;
      break;
    case 'C':
      col_ = std::min(col_ + arg(0, 1), cols_);
      pending_ = false;
      break;
    case 'D':
      col_ = std::max(col_ - arg(0, 1), 1);
      pending_ = false;
      break;
    case 'A':
      row_ = std::max(row_ - arg(0, 1), 1);
      pending_ = false;
      break;
    case 'B':
      row_ = std::min(row_ + arg(0, 1), rows_);
      pending_ = false;
      break;
    case 'G':
      col_ = std::min(std::max(arg(0, 1), 1), cols_);
      pending_ = false;
      break;
    case 'd':
      row_ = std::min(std::max(arg(0, 1), 1), rows_);
      pending_ = false;
      break;
    case 'X':
      erase(row_, col_, std::min(cols_, col_ + arg(0, 1) - 1));
      break;
    case 'K':
      erase(row_, col_, cols_);
      break;
    case 'J':
      if (arg(0, 0) == 2) {
        for (int row = 1; row <= rows_; ++row)
          erase(row, 1, cols_);
      }
      break;
    case 'b':  // repeat the last character
      if (col_ > 1 || pending_) {
        const char32_t last = cells_[(row_ - 1) * cols_ + (pending_ ? col_ : col_ - 1) - 1].ch;
        for (int i = 0; i < arg(0, 1); ++i)
          PutChar(last);
      }
      break;
    case 'm':
      for (std::size_t i = 0; i < numbers.size(); ++i) {
        const int n = numbers[i] < 0 ? 0 : numbers[i];
        if (n == 0)
          attr_ = Attr{};
        else if (n == 1)
          attr_.bold = true;
        else if (n == 5)
          attr_.blink = true;
        else if (n == 22)
          attr_.bold = false;
        else if (n == 25)
          attr_.blink = false;
        else if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97))
          attr_.fg = n;
        else if (n == 39)
          attr_.fg = -1;
        else if (n >= 40 && n <= 47)
          attr_.bg = n;
        else if (n == 49)
          attr_.bg = -1;
      }
      break;
    case 'h':
    case 'l':
      if (private_mode && arg(0, 0) == 25) cursor_visible_ = final_byte == 'h';
      if (private_mode && arg(0, 0) == 7) autowrap_ = final_byte == 'h';
      break;
    default:
      break;
  }
}

std::string VtScreen::Row(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) {
    const char32_t cp = CharAt(row, col);
    if (cp < 0x80) {
      text += static_cast<char>(cp);
    } else if (cp < 0x800) {
      text += static_cast<char>(0xC0 | (cp >> 6));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      text += static_cast<char>(0xE0 | (cp >> 12));
      text += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return text;
}

std::string VtScreen::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row)
    text += Row(row) + "\n";
  return text;
}

VtScreen::Attr VtScreen::AttrAt(int row, int col) const {
  return cells_[(row - 1) * cols_ + (col - 1)].attr;
}
char32_t VtScreen::CharAt(int row, int col) const {
  return cells_[(row - 1) * cols_ + (col - 1)].ch;
}

// --- the session --------------------------------------------------------------------------

PtySession::PtySession(const Options& options) : screen_(options.rows, options.cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    for (const std::string& entry : options.env)
      putenv(strdup(entry.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(options.program.c_str()));
    for (const std::string& arg : options.args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(options.program.c_str(), argv.data());
    _exit(127);
  }
}

PtySession::~PtySession() {
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::Type(std::string_view keys) {
  while (!keys.empty()) {
    const ssize_t put = write(master_, keys.data(), keys.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    keys.remove_prefix(static_cast<std::size_t>(put));
  }
}

void PtySession::Drain(int timeout_ms) {
  pollfd entry{master_, POLLIN, 0};
  if (poll(&entry, 1, timeout_ms) <= 0) return;
  char buffer[8192];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got > 0) {
    output_.append(buffer, static_cast<std::size_t>(got));
    screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
}

bool PtySession::WaitFor(const std::function<bool(const VtScreen&)>& done,
                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(screen_)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Drain(20);
  }
  return true;
}

bool PtySession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor([&](const VtScreen& s) { return s.Text().find(text) != std::string::npos; },
                 timeout);
}

int PtySession::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (status_ == -1) {
    Drain(20);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) return -1;
  }
  for (int i = 0; i < 5; ++i)
    Drain(5);
  return status_;
}

void PtySession::Signal(int signal_number) {
  kill(pid_, signal_number);
}

void PtySession::HangUp() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

void PtySession::Resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
  kill(pid_, SIGWINCH);
}

termios PtySession::Settings() const {
  termios settings{};
  tcgetattr(master_, &settings);
  return settings;
}

// --- checks ---------------------------------------------------------------------------

termios FreshSettings() {
  int master = -1, slave = -1;
  termios settings{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &settings);
    close(slave);
    close(master);
  }
  return settings;
}

::testing::AssertionResult SameSettings(const termios& expected, const termios& actual) {
  const std::pair<const char*, bool> checks[] = {
      {"input flags", actual.c_iflag == expected.c_iflag},
      {"output flags", actual.c_oflag == expected.c_oflag},
      {"control flags", actual.c_cflag == expected.c_cflag},
      {"local flags (echo, canonical input, signals)", actual.c_lflag == expected.c_lflag},
      {"VMIN", actual.c_cc[VMIN] == expected.c_cc[VMIN]},
      {"VTIME", actual.c_cc[VTIME] == expected.c_cc[VTIME]},
  };
  for (const auto& [what, same] : checks) {
    if (!same) return ::testing::AssertionFailure() << "the terminal's " << what << " differ";
  }
  return ::testing::AssertionSuccess();
}

std::string ThisMonthStamp() {
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::string(kMonths[local.tm_mon]) + "/" + std::to_string(local.tm_year + 1900);
}

}  // namespace qltest
