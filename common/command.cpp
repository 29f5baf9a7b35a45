#include "command.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "display.h"
#include "error.h"
#include "signals.h"

extern char** environ;

namespace ql {

namespace {

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
      ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t')
      ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool IsWord(std::string_view word, std::string_view keyword) {
  return UpperCase(word) == keyword;
}

bool Exists(const std::string& host_path) {
  struct stat info {};
  return stat(host_path.c_str(), &info) == 0;
}

bool IsProgram(const std::string& host_path) {
  struct stat info {};
  return stat(host_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         access(host_path.c_str(), X_OK) == 0;
}

}  // namespace

BuiltinCommands::BuiltinCommands(Screen& screen, const DosPaths& paths,
                                 std::vector<std::string> program_folders, ProgramStarter& starter)
    : screen_(screen),
      paths_(paths),
      program_folders_(std::move(program_folders)),
      starter_(starter) {}

std::string BuiltinCommands::FindProgram(std::string_view dos_name) const {
  // A name is looked for as given and, for NAME.EXE, also without its extension.
  std::vector<std::string> names{std::string(dos_name)};
  const std::string upper = UpperCase(dos_name);
  if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".EXE") == 0) {
    names.emplace_back(dos_name.substr(0, dos_name.size() - 4));
  }
  for (const std::string& folder : program_folders_) {
    const DosPaths in_folder({}, folder);
    for (const std::string& name : names) {
      if (name.find_first_of("/\\:") != std::string::npos) continue;  // a bare name only
      const std::string host = in_folder.ToHost(name);
      if (IsProgram(host)) return host;
    }
  }
  return {};
}

void BuiltinCommands::RunCommand(std::string_view command_line) {
  if (command_line.size() > kMaxCommandLength) Fail(kIllegalFunctionCall);
  const std::vector<std::string_view> words = Words(command_line);
  if (words.size() == 1 && IsWord(words[0], "CLS")) {
    screen_.ClearAll();
    return;
  }
  if (words.size() == 6 && IsWord(words[0], "IF") && IsWord(words[1], "NOT") &&
      IsWord(words[2], "EXIST") && IsWord(words[4], "CALL")) {
    if (Exists(paths_.ToHost(words[3]))) return;
    const std::string program = FindProgram(words[5]);
    // A program that is nowhere to be found runs nothing, as the interpreter would go on.
    if (!program.empty()) starter_.StartAndWait(program);
    return;
  }
  // No other command is ever given; an unknown one does nothing, as a missing program would.
}

void ChildProgramStarter::StartAndWait(const std::string& host_path) {
  display_.Release();
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  char* const argv[] = {const_cast<char*>(host_path.c_str()), nullptr};
  pid_t child = 0;
  const int error_number =
      posix_spawn(&child, host_path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (error_number != 0) {
    display_.Reclaim();
    Fail(error_number == ENOMEM || error_number == EAGAIN ? kOutOfMemory : kIllegalFunctionCall);
  }
  int status = 0;
  bool passed_on = false;
  // A termination signal that came while the child was starting interrupted no wait.
  if (const int signal_number = PendingTermination(); signal_number != 0) {
    kill(child, signal_number);
    passed_on = true;
  }
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) break;
    // A termination signal meant for this program is passed on, then the child is waited for.
    if (const int signal_number = PendingTermination(); signal_number != 0 && !passed_on) {
      kill(child, signal_number);
      passed_on = true;
    }
    // Ctrl-Z stops the child, which gave the terminal back itself; this program stops too, so
    // the shell sees the whole job stopped, and both go on when it is continued.
    if (TakeStop()) raise(SIGSTOP);
  }
  display_.Reclaim();
  if (const int signal_number = PendingTermination()) throw Interrupted{signal_number};
  if (WIFSIGNALED(status)) {
    const int signal_number = WTERMSIG(status);
    if (signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP ||
        signal_number == SIGQUIT) {
      throw Interrupted{signal_number};
    }
  }
}

std::string ExecutableFolder() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return ".";
  std::string folder(path, static_cast<std::size_t>(length));
  const std::size_t slash = folder.find_last_of('/');
  return slash == std::string::npos ? "." : folder.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace ql
