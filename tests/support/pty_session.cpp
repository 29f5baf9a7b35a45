/*
 * Starts a program on a pseudo-terminal and feeds what it writes to libvterm, so that tests can
 * look at the resulting screen. PtySession owns the child process and the master end, and its
 * VtScreen rebuilds the picture. Output is read only inside WaitFor, WaitForText and WaitExit,
 * which call Drain; between those calls the screen stands still. Drain also answers the program's
 * question about the terminal. The helpers at the end compare terminal settings and build the
 * month stamp.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#ifndef QUOTALINE_BIN_DIR
#define QUOTALINE_BIN_DIR "."
#endif

#include "write_all.h"

namespace qltest {

// With `rows` at 0 the size is left to the system, whatever `cols` says. A failed openpty is
// recorded as a test failure, not thrown, and both ends stay -1.
PtyPair::PtyPair(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, rows > 0 ? &size : nullptr), 0);
}

PtyPair::~PtyPair() {
  if (slave >= 0) close(slave);
  if (master >= 0) close(master);
}

std::string BinPath(const std::string& program) {
  return std::string(QUOTALINE_BIN_DIR) + "/" + program;
}

// --- the emulator -------------------------------------------------------------------------

struct VtScreen::Emulator {
  Emulator(int rows, int cols) : vt(vterm_new(rows, cols)) {
    vterm_set_utf8(vt, 1);
    screen = vterm_obtain_screen(vt);
    // libvterm keeps the pointer to this table instead of copying it, so the table has to outlive
    // the emulator; hence static.
    static const VTermScreenCallbacks kCallbacks = [] {
      VTermScreenCallbacks callbacks{};
      callbacks.settermprop = [](VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
          static_cast<Emulator*>(user)->cursor_visible = value->boolean != 0;
        return 1;
      };
      callbacks.bell = [](void* user) {
        ++static_cast<Emulator*>(user)->bells;
        return 1;
      };
      return callbacks;
    }();
    // The callbacks are given `this`, so an Emulator must stay at one address: it cannot be
    // copied, and VtScreen holds it by pointer. They are set before the reset so that properties
    // the reset announces arrive too.
    vterm_screen_set_callbacks(screen, &kCallbacks, this);
    vterm_screen_reset(screen, 1);
  }
  ~Emulator() { vterm_free(vt); }
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Rows and columns are 1-based here and 0-based in libvterm.
  VTermScreenCell Cell(int row, int col) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &cell);
    return cell;
  }

  VTerm* vt;
  VTermScreen* screen;
  bool cursor_visible = true;
  int bells = 0;
};

VtScreen::VtScreen(int rows, int cols)
    : rows_(rows), cols_(cols), emulator_(std::make_unique<Emulator>(rows, cols)) {}
VtScreen::~VtScreen() = default;
// Moving hands over the pointer only, so the address the callbacks hold stays valid.
VtScreen::VtScreen(VtScreen&& other) noexcept = default;
VtScreen& VtScreen::operator=(VtScreen&& other) noexcept = default;

// libvterm's state has no copy operation, so the bytes are replayed, which also brings back the
// cursor, the bell count and autowrap.
VtScreen::VtScreen(const VtScreen& other) : VtScreen(other.rows_, other.cols_) {
  Feed(other.fed_);
}

VtScreen& VtScreen::operator=(const VtScreen& other) {
  if (this != &other) *this = VtScreen(other);
  return *this;
}

void VtScreen::Feed(std::string_view bytes) {
  // The DECAWM sequences are five bytes long. Looking back four finds one split between two reads,
  // such as ESC [ ? 7 and then l, without finding a whole older one again.
  const std::size_t from = fed_.size() > 4 ? fed_.size() - 4 : 0;
  fed_.append(bytes);
  vterm_input_write(emulator_->vt, bytes.data(), bytes.size());
  vterm_screen_flush_damage(emulator_->screen);
  // libvterm keeps autowrap to itself: the last DECAWM sequence says it.
  const std::string_view seen = std::string_view(fed_).substr(from);
  const std::size_t on = seen.rfind("\x1b[?7h");
  const std::size_t off = seen.rfind("\x1b[?7l");
  // With neither sequence in sight the earlier state stands; with both, the later one wins.
  if (on != std::string_view::npos || off != std::string_view::npos) {
    autowrap_ = off == std::string_view::npos || (on != std::string_view::npos && on > off);
  }
}

std::string VtScreen::Row(int row) const {
  std::string text;
  for (int col = 1; col <= cols_; ++col) {
    const char32_t cp = CharAt(row, col);
    // Encodes the character as UTF-8: U+2588 becomes E2 96 88. A byte offset in the row therefore
    // equals the column only while the text before it is ASCII.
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

namespace {

// libvterm's palette index as the SGR number that chose it; -1 for the terminal's default.
int AnsiNumber(const VTermColor& colour, bool foreground) {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return -1;
  }
  // -2 marks a colour outside the sixteen, so it cannot pass for the default's -1.
  if (!VTERM_COLOR_IS_INDEXED(&colour)) return -2;
  const int index = colour.indexed.idx;
  // Index 1 gives 31 as foreground and 41 as background; index 9 gives 91 and 101.
  if (index < 8) return (foreground ? 30 : 40) + index;
  if (index < 16) return (foreground ? 90 : 100) + index - 8;
  return -2;
}

}  // namespace

VtScreen::Attr VtScreen::AttrAt(int row, int col) const {
  const VTermScreenCell cell = emulator_->Cell(row, col);
  return Attr{AnsiNumber(cell.fg, true), AnsiNumber(cell.bg, false), cell.attrs.blink != 0,
              cell.attrs.bold != 0};
}

char32_t VtScreen::CharAt(int row, int col) const {
  const VTermScreenCell cell = emulator_->Cell(row, col);
  // A cell nothing was written to holds 0 and reads as a space, so rows keep their full width.
  return cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
}

int VtScreen::cursor_row() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator_->vt), &pos);
  return pos.row + 1;
}

int VtScreen::cursor_col() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(emulator_->vt), &pos);
  return pos.col + 1;
}

bool VtScreen::cursor_visible() const {
  return emulator_->cursor_visible;
}

int VtScreen::bells() const {
  return emulator_->bells;
}

// --- the session --------------------------------------------------------------------------

PtySession::PtySession(const Options& options, std::string version_answer)
    : screen_(options.rows, options.cols),
      version_answer_(std::move(version_answer)),
      reply_delay_ms_(options.reply_delay_ms) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  // forkpty makes the slave the child's controlling terminal, which is why closing the master
  // hangs the program up.
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) {
    // The child leaves through _exit, so the test process's exit handlers and buffered output do
    // not run twice.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // Added after TERM and LC_ALL, so an entry can override them. putenv keeps the string itself,
    // hence the copy.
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
  // A child already reaped is left alone, since its pid may belong to another process by now.
  if (pid_ > 0 && status_ == -1) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

void PtySession::Type(std::string_view keys) {
  ql::WriteAll(master_, keys);
}

void PtySession::Drain(int timeout_ms) {
  pollfd entry{master_, POLLIN, 0};
  // One call makes at most one read. After HangUp the descriptor is -1, which poll ignores, so
  // this just waits out the time.
  if (poll(&entry, 1, timeout_ms) <= 0) return;
  char buffer[8192];
  const ssize_t got = read(master_, buffer, sizeof buffer);
  if (got > 0) {
    output_.append(buffer, static_cast<std::size_t>(got));
    screen_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)));
  }
  // The terminal answers a question of who it is as the one it stands for would.
  constexpr std::string_view kQuestion = "\x1b[>0q";
  for (std::size_t at = output_.find(kQuestion, answered_); at != std::string::npos;
       at = output_.find(kQuestion, answered_)) {
    // Moved past the question before answering, so the same one is not answered again.
    answered_ = at + kQuestion.size();
    const std::string answer =
        version_answer_.empty() ? std::string("\x1b[?1;2c") : version_answer_ + "\x1b[?64;1;2c";
    if (reply_delay_ms_ > 0) usleep(static_cast<useconds_t>(reply_delay_ms_) * 1000);
    if (write(master_, answer.data(), answer.size()) < 0) break;
  }
  // The last six bytes stay open to the next search, enough for a five-byte question cut by a
  // read: after 100 bytes without one, it resumes at 94. The max keeps it from going back over an
  // answered question.
  answered_ = std::max(answered_, output_.size() > 6 ? output_.size() - 6 : 0);
}

bool PtySession::WaitFor(const std::function<bool(const VtScreen&)>& done,
                         std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The screen is tested before reading, so text already shown succeeds at once.
  while (!done(screen_)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    Drain(20);
  }
  return true;
}

bool PtySession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  // Rows are joined by newlines, so text that wraps onto the next row is not found.
  return WaitFor([&](const VtScreen& s) { return s.Text().find(text) != std::string::npos; },
                 timeout);
}

int PtySession::WaitExit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (status_ == -1) {
    // Reading goes on while waiting, or a program with much to write could block on a full
    // terminal and not end.
    Drain(20);
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      status_ = status;
      break;
    }
    // Nothing is stored on a timeout, so the caller can type more and wait again.
    if (std::chrono::steady_clock::now() > deadline) return -1;
  }
  // The program's last output may still be in the terminal after it has been reaped.
  for (int i = 0; i < 5; ++i)
    Drain(5);
  return status_;
}

void PtySession::Signal(int signal_number) {
  kill(pid_, signal_number);
}

void PtySession::HangUp() {
  if (master_ >= 0) close(master_);
  // Keeps the destructor from closing the descriptor a second time.
  master_ = -1;
}

void PtySession::Resize(int rows, int cols) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  ioctl(master_, TIOCSWINSZ, &size);
  // The system signals only a changed size; this reaches the program even when the size is the
  // same. The emulator keeps its original size.
  kill(pid_, SIGWINCH);
}

termios PtySession::Settings() const {
  termios settings{};
  // On Linux the master reports the slave's settings, so this still works once the program has
  // ended.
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
  // Only the first difference is reported.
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
  // tm_mon counts from 0 and tm_year from 1900: 2 and 96 give "Mar/1996".
  return std::string(kMonths[local.tm_mon]) + "/" + std::to_string(local.tm_year + 1900);
}

}  // namespace qltest
