/*
 * Gives tests real folders, files, child processes and memory to work on, and explains in readable
 * text where two byte strings part. The classes here that change the process or the disk do so in
 * their constructors and undo it in their destructors, so the order in which a test declares them
 * matters. File access through the program's own interface goes to one shared host file system,
 * while the small read and write helpers use the standard library directly. ModelPlatform puts a
 * temporary folder, a scripted keyboard and a fixed clock together into a platform.
 */
#include "test_support.h"

#include "error.h"
#include "host_file_system.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qltest {

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the six X's in place, so it needs a writable string, and
  // path_ is taken only afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "quotaline-test.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overloads keep a failed clean-up from throwing out of a destructor.
  std::error_code ignored;
  // Tests may leave folders without write permission behind; give them back first.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator opens a folder only when it is next incremented, so the permission restored
    // here comes in time for the descent.
    if (it->is_directory(ignored)) chmod(it->path().c_str(), 0700);
  }
  std::filesystem::remove_all(path_, ignored);
}

// The old folder is saved before the change. The current folder belongs to the whole process;
// declare this after the TempDir it enters, so that the process leaves before the folder is
// removed.
InFolder::InFolder(const std::string& folder) : before_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

InFolder::~InFolder() {
  std::filesystem::current_path(before_);
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open is caught here too, since it leaves the stream in a failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file reads the same as an empty one; FileExists tells them apart.
  if (!in) return {};
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

bool FileExists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  HostFs().ListFolder(folder, &names);
  std::sort(names.begin(), names.end());
  return names;
}

void MakeDir(const std::string& path) {
  std::filesystem::create_directories(path);
}

int Shell(const std::string& script, const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid == 0) {
    closefrom(3);  // descriptors the test runner left open would count against limits set there
    // The last "sh" becomes $0, so that args begin at $1.
    std::vector<const char*> argv = {"/bin/sh", "-c", script.c_str(), "sh"};
    for (const std::string& arg : args)
      argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    execv("/bin/sh", const_cast<char* const*>(argv.data()));
    // _exit skips the exit handlers and buffered output the child inherited from the test runner,
    // which would otherwise run or print twice.
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A shell ended by SIGKILL (9) gives 137; -1 above means it could not be started or waited for.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Only ql::RunError is caught; another exception passes through to the test.
std::optional<int> ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ql::RunError& error) {
    return error.code();
  }
  return std::nullopt;
}

std::optional<std::string> DiagnosisOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ql::RunError& error) {
    return ql::Diagnosis(error);
  }
  return std::nullopt;
}

AtTheEndOfMemory::AtTheEndOfMemory(std::string_view text) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Room for the text plus one guard page. With pages of 4096, 5000 bytes take 3 pages: the guard
  // starts at 8192 and the text at 3192, ending right against it. An empty text still gets a
  // readable page before the guard.
  size_ = (text.size() / page + 2) * page;
  pages_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages_ == MAP_FAILED) throw std::runtime_error("mmap failed");
  char* const guard = static_cast<char*>(pages_) + size_ - page;
  if (mprotect(guard, page, PROT_NONE) != 0) throw std::runtime_error("mprotect failed");
  char* const start = guard - text.size();
  std::copy(text.begin(), text.end(), start);
  // The view points into the mapping, so it must not be used after this object is gone.
  text_ = std::string_view(start, text.size());
}

AtTheEndOfMemory::~AtTheEndOfMemory() {
  munmap(pages_, size_);
}

// Written by host path and opened by DOS name, which meet because the current DOS directory is
// dir. Each call reuses DATA.TXT and replaces what it held.
ql::InputFile DataFolder::Holding(const std::string& bytes) {
  WriteBytes(dir / "DATA.TXT", bytes);
  return files.OpenForReading("DATA.TXT");
}

// A final LF adds no empty line, an empty text gives no lines, and the CR of a CR LF stays at the
// end of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

std::string CrLfLines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines)
    bytes += line + "\r\n";
  return bytes;
}

namespace {

std::string Printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    // Where char is signed, 0x82 would be negative and print as FFFFFF82 without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "<%02X>", byte);
      out += hex;
    }
  }
  return out;
}

std::string LineAround(const std::string& bytes, std::size_t at) {
  // The search starts before `at`, so a differing LF counts as the end of its own line: in
  // "ab\ncd", 2 gives "ab<0A>" and 3 gives "cd".
  const std::size_t start = bytes.rfind('\n', at == 0 ? 0 : at - 1);
  const std::size_t from = (start == std::string::npos || at == 0) ? 0 : start + 1;
  const std::size_t end = bytes.find('\n', at);
  return Printable(
      bytes.substr(from, end == std::string::npos ? std::string::npos : end - from + 1));
}

}  // namespace

::testing::AssertionResult SameBytes(const std::string& expected, const std::string& actual) {
  if (expected == actual) return ::testing::AssertionSuccess();
  // If one string is the start of the other, this stops at the shorter length, and byte_at reports
  // "end of data" for that side.
  std::size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at])
    ++at;
  std::size_t line = 1;
  for (std::size_t i = 0; i < at; ++i)
    line += expected[i] == '\n';
  auto byte_at = [](const std::string& bytes, std::size_t i) {
    if (i >= bytes.size()) return std::string("end of data");
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(bytes[i]));
    return std::string(hex);
  };
  return ::testing::AssertionFailure()
         << "first difference at byte " << at << " (line " << line << "): expected "
         << byte_at(expected, at) << ", got " << byte_at(actual, at)
         << "\n  expected line: " << LineAround(expected, at)
         << "\n  actual line:   " << LineAround(actual, at) << "\n  sizes: expected "
         << expected.size() << ", actual " << actual.size();
}

// Both ends are included, and the bytes stay CP437, not UTF-8.
std::string Cells(const ql::Screen& screen, int row, int from, int to) {
  std::string text;
  for (int col = from; col <= to; ++col)
    text += static_cast<char>(screen.At(row, col).ch);
  return text;
}

ql::FileSystem& HostFs() {
  static ql::HostFileSystem host;
  return host;
}

// Members are built in the order the struct declares them: dir must precede files and commands,
// which take its path, and is therefore removed after they are gone.
ModelPlatform::ModelPlatform(std::string typed, std::string date, std::string time)
    : keyboard(std::move(typed)),
      clock(std::move(date), std::move(time)),
      files(HostFs(), {{'C', dir.path()}}, dir.path()),
      commands(screen, files.paths(), {dir.path()}, starter),
      platform{{screen, display, keyboard}, files, clock, commands} {}

}  // namespace qltest
