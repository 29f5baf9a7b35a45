// The whole main program in-process on a model platform, in a folder of its own: a fuzzed
// QUOTALIN.CFG, DLIMITS.DAT and answer lines (the input's three parts, split at "\n@@\n").
// Every run must return, end on the exit screen, send no control byte but the renderer's own to
// either kind of terminal, fail only with a code of the table and leave a complete ERROR.LOG
// when it fails, and write a bulletin whose every line has its form.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <string>

#include "configuration.h"
#include "error.h"
#include "frame.h"
#include "fuzz_input.h"
#include "memory_file_system.h"
#include "oracles.h"
#include "quotaline.h"
#include "render.h"

namespace {

void Expect(bool holds, const std::string& what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what.c_str());
  std::abort();
}

// The answers as typed, then, for ever, lines that end every dialog: "/Q" quits a level question
// and a node's folder question, "0" ends a count, "N" declines the menu offer. None accepts.
class EndlessKeyboard : public ql::Keyboard {
 public:
  EndlessKeyboard(std::string typed, const ql::Screen& screen)
      : typed_(std::move(typed)), screen_(screen) {}
  std::optional<ql::Key> NextKey() override {
    while (decoded_.empty()) {
      const char byte =
          pos_ < typed_.size() ? typed_[pos_] : kTail[(pos_ - typed_.size()) % kTail.size()];
      ++pos_;
      for (const ql::Key& key : decoder_.Feed(static_cast<std::uint8_t>(byte)))
        decoded_.push_back(key);
    }
    const ql::Key key = decoded_.front();
    decoded_.pop_front();
    return key;
  }
  bool WaitForKey(int) override {
    // Only the error trap pauses: keep the code its screen shows.
    ++pauses_;
    shown_code_ = std::atoi(screen_.RowText(10).substr(43, 5).c_str());
    error_row_ = screen_.RowText(10).substr(35, 8);
    return false;
  }
  int pauses() const { return pauses_; }
  int shown_code() const { return shown_code_; }
  const std::string& error_row() const { return error_row_; }

 private:
  static constexpr std::string_view kTail = "/Q\r0\rN\r";
  std::string typed_;
  std::size_t pos_ = 0;
  ql::KeyDecoder decoder_;
  std::deque<ql::Key> decoded_;
  const ql::Screen& screen_;
  int pauses_ = 0;
  int shown_code_ = -1;
  std::string error_row_;
};

// Every screen shown, rendered for both kinds of terminal.
class RenderingDisplay : public ql::Display {
 public:
  void Show(const ql::Screen& screen, bool reading) override {
    // Once as each answer begins and at every pause: the keys echoed in between reach the
    // terminal in the frame after them just the same, and rendering per key would cost most runs.
    if (reading && reading_) return;
    reading_ = reading;
    utf8 += utf8_renderer_.Frame(screen, reading);
    cp437 += cp437_renderer_.Frame(screen, reading);
  }
  std::string utf8;
  std::string cp437;

 private:
  ql::Renderer utf8_renderer_{ql::Charset::kUtf8};
  ql::Renderer cp437_renderer_{ql::Charset::kCp437};
  bool reading_ = false;
};

class StartsNothing : public ql::ProgramStarter {
 public:
  bool StartAndWait(const std::string&) override { return true; }
};

// Keeps the run in its folder, and counts how often each file was opened.
class CountingFileSystem : public qlcheck::ConfinedFileSystem {
 public:
  using ConfinedFileSystem::ConfinedFileSystem;
  int Open(const std::string& path, unsigned flags, unsigned permissions) override {
    const int fd = ConfinedFileSystem::Open(path, flags, permissions);
    struct stat info {};
    if (fd >= 0 && fstat(fd, &info) == 0)
      ++((flags & ql::kOpenWrite) == 0 ? reads : writes)[info.st_ino];
    return fd;
  }
  // The harness needs no durability: a sync would only slow every run down.
  int Sync(int) override { return 0; }
  // A file that the run wrote, and never read, in at most `most` openings.
  bool WrittenOnly(ino_t inode, int most) {
    return inode != 0 && reads[inode] == 0 && writes[inode] >= 1 && writes[inode] <= most;
  }
  std::map<ino_t, int> reads;
  std::map<ino_t, int> writes;
};

ino_t Inode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? info.st_ino : 0;
}

// The run's folder, made once and removed when the fuzzer ends. It is never freed, so that the
// removal at exit still has its name.
const std::string& Folder() {
  static const std::string* const folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quotaline-fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(*folder, ignored);
    });
    return new std::string(pattern);
  }();
  return *folder;
}

void Empty(const std::string& folder) {
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    std::filesystem::remove_all(entry.path());
}

void Write(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

std::string Read(const std::string& path) {
  std::string bytes;
  if (std::FILE* file = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
      bytes.append(block, n);
    std::fclose(file);
  }
  return bytes;
}

// A BULLETIN.MNU line: the description, ",", the level by the number rule, CR LF.
bool MenuLinesWellFormed(const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == std::string::npos) return false;
    const std::string line = bytes.substr(at, end - at);
    const std::size_t comma = line.rfind(',');
    if (comma == std::string::npos || line.size() < comma + 4) return false;
    const std::string number = line.substr(comma + 1);
    if ((number[0] != ' ' && number[0] != '-') || number.back() != ' ') return false;
    for (std::size_t i = 1; i + 1 < number.size(); ++i) {
      if (number[i] < '0' || number[i] > '9') return false;
    }
    at = end + 2;
  }
  return true;
}

void CheckExitScreen(const ql::Screen& screen) {
  for (int row = 1; row <= ql::Screen::kRows; ++row) {
    std::string want(80, ' ');
    if (row == 22) want.replace(0, ql::kExitLine.size(), ql::kExitLine);
    if (row == 23) want.replace(0, ql::kThanksLine.size(), ql::kThanksLine);
    Expect(screen.RowText(row) == want, "row " + std::to_string(row) + " of the exit screen");
  }
  Expect(screen.CursorRow() == 1 && screen.CursorCol() == 1 && screen.Foreground() == 12 &&
             screen.Background() == 0,
         "the cursor and colour the exit screen leaves");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 8192) return -1;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  const std::string& folder = Folder();
  Empty(folder);
  Write(folder + "/QUOTALIN.CFG", qlfuzz::Part(input, 0));
  Write(folder + "/DLIMITS.DAT", qlfuzz::Part(input, 1));

  ql::Screen screen;
  RenderingDisplay display;
  EndlessKeyboard keyboard(qlfuzz::Part(input, 2), screen);
  const ql::FixedClock clock("03-15-1996", "09:05:07");
  CountingFileSystem fs(folder);
  ql::FileAccess files(fs, {{'C', folder}}, folder);
  StartsNothing starter;
  ql::BuiltinCommands commands(screen, files.paths(), {folder}, starter);
  ql::Platform platform{{screen, display, keyboard}, files, clock, commands};

  try {
    ql::RunQuotaline(platform);
  } catch (...) {
    Expect(false, "the run left by an exception");
  }
  CheckExitScreen(screen);
  for (const auto& [stream, charset] : {std::pair{&display.utf8, ql::Charset::kUtf8},
                                        std::pair{&display.cp437, ql::Charset::kCp437}}) {
    const std::string problem = qlcheck::TerminalStreamProblem(*stream, charset);
    Expect(problem.empty(), "the terminal stream: " + problem);
  }

  // Files that the run both read and wrote, or wrote twice over, are left out of the checks below.
  std::string bulletin_path;
  {
    qltest::MemoryFileSystem memory;
    memory.File("/QUOTALIN.CFG") = qlfuzz::Part(input, 0);
    ql::FileAccess configuration_files(memory, {}, "/");
    try {
      bulletin_path = ql::ReadConfiguration(configuration_files).bulletin_path;
    } catch (const ql::RunError&) {
    }
  }
  // The bulletin's host file, if its name leads to one: a lookup that fails (a name through a
  // file, too long a name) had failed the run in the same way, and there is nothing to check.
  std::string bulletin_host;
  if (!bulletin_path.empty() && bulletin_path.find('\0') == std::string::npos) {
    try {
      bulletin_host = files.HostPath(bulletin_path);
    } catch (const ql::RunError&) {
    }
  }
  const std::string error_log = files.HostPath("error.log");
  const ino_t log_inode = Inode(error_log);
  const bool log_shared = log_inode != 0 && !fs.WrittenOnly(log_inode, 1);
  // A bulletin named ERROR.LOG (in any case) is the file the trap's log is looked up as.
  const bool log_is_bulletin =
      log_inode != 0 && !bulletin_host.empty() && Inode(bulletin_host) == log_inode;

  if (keyboard.pauses() > 0) {
    Expect(keyboard.error_row() == "Error # ", "the error screen");
    Expect(qlcheck::IsTableCode(keyboard.shown_code()),
           "a code of the table: " + std::to_string(keyboard.shown_code()));
    if (!log_shared) {
      int logged = -1;
      const std::string problem = qlcheck::ErrorLogProblem(Read(error_log), &logged);
      Expect(problem.empty(), problem);
      Expect(logged == keyboard.shown_code(), "the logged code is the one shown");
    }
  } else {
    Expect(log_inode == 0 || log_shared || log_is_bulletin, "an ERROR.LOG without a failure");
  }

  if (!bulletin_host.empty()) {
    const std::string& host = bulletin_host;
    const ino_t inode = Inode(host);
    // A configuration may name ERROR.LOG as the bulletin: the trap's log then took its place.
    // The new bulletin is opened once, as the file that replaces the old one; a second opening
    // is another writer of the same file, a node's BULLETIN.MNU named as the bulletin, say.
    if (inode != log_inode && fs.WrittenOnly(inode, 1)) {
      const std::string problem = qlcheck::BulletinProblem(Read(host));
      Expect(problem.empty(), problem);
    }
  }
  const ino_t bulletin_inode = bulletin_host.empty() ? 0 : Inode(bulletin_host);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() ||
        ql::UpperCase(entry.path().filename().string()) != "BULLETIN.MNU")
      continue;
    const ino_t inode = Inode(entry.path().string());
    if (inode == bulletin_inode || !fs.WrittenOnly(inode, 1 << 20)) continue;
    Expect(MenuLinesWellFormed(Read(entry.path().string())), "a BULLETIN.MNU line");
  }
  return 0;
}
