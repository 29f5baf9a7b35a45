#include "command.h"

#include <algorithm>
#include <cerrno>

#include "error.h"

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

// Whether the file is there; a check that fails for another reason is no answer, but the
// failure of its kind, so that nothing is done on a wrong guess.
bool Exists(FileSystem& fs, const std::string& host_path) {
  FileInfo info;
  if (fs.Stat(host_path, &info) == 0) return true;
  if (!IsMissing(errno)) {
    Circumstances where;
    where.action = "looking for";
    where.host_path = host_path;
    where.system_error = errno;
    Fail(ErrorCodeForErrno(errno), where);
  }
  return false;
}

bool IsProgram(FileSystem& fs, const std::string& host_path) {
  FileInfo info;
  return fs.Stat(host_path, &info) == 0 && info.kind == FileInfo::Kind::kRegular &&
         (info.permissions & 0111) != 0;
}

// A DOS or Windows executable, by its first two bytes ("ZM" too, which DOS also loads). A file
// that cannot be read is left for the system to judge: it may still be run.
bool IsDosExecutable(FileSystem& fs, const std::string& host_path) {
  const int handle = fs.Open(host_path, kOpenRead | kOpenNonBlocking, 0);
  if (handle < 0) return false;
  char magic[2] = {};
  const long got = fs.Read(handle, magic, sizeof magic);
  fs.Close(handle);
  return got == 2 && ((magic[0] == 'M' && magic[1] == 'Z') || (magic[0] == 'Z' && magic[1] == 'M'));
}

// The names a program goes by in `folder`.
std::vector<std::string> NamesIn(const ProgramFolder& folder, std::string_view dos_name) {
  std::string stem(dos_name);
  const std::string upper = UpperCase(dos_name);
  const bool exe = upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".EXE") == 0;
  if (exe) stem.resize(stem.size() - 4);
  if (!folder.installed_prefix.empty()) return {folder.installed_prefix + stem};
  std::vector<std::string> names{std::string(dos_name)};
  if (exe) names.push_back(stem);
  return names;
}

}  // namespace

BuiltinCommands::BuiltinCommands(Screen& screen, const DosPaths& paths,
                                 std::vector<ProgramFolder> program_folders,
                                 ProgramStarter& starter)
    : screen_(screen),
      paths_(paths),
      program_folders_(std::move(program_folders)),
      starter_(starter) {}

std::vector<std::string> BuiltinCommands::FindProgram(std::string_view dos_name) const {
  std::vector<std::string> found;
  if (dos_name.find_first_of("/\\:") != std::string_view::npos) return found;  // a bare name only
  for (const ProgramFolder& folder : program_folders_) {
    const DosPaths in_folder(paths_.fs(), {}, folder.folder);
    for (const std::string& name : NamesIn(folder, dos_name)) {
      const std::string host = in_folder.ToHost(name);
      if (std::find(found.begin(), found.end(), host) != found.end())
        continue;  // a folder named twice
      if (IsProgram(paths_.fs(), host) && !IsDosExecutable(paths_.fs(), host))
        found.push_back(host);
    }
  }
  return found;
}

void BuiltinCommands::RunCommand(std::string_view command_line) {
  if (command_line.size() > kMaxCommandLength) {
    Circumstances rule;
    rule.action = "running a command";
    rule.rule = "a command line is at most " + std::to_string(kMaxCommandLength) +
                " characters; it has " + std::to_string(command_line.size());
    Fail(kIllegalFunctionCall, rule);
  }
  const std::vector<std::string_view> words = Words(command_line);
  if (words.size() == 1 && IsWord(words[0], "CLS")) {
    screen_.ClearAll();
    return;
  }
  if (words.size() == 6 && IsWord(words[0], "IF") && IsWord(words[1], "NOT") &&
      IsWord(words[2], "EXIST") && IsWord(words[4], "CALL")) {
    bool exists = false;
    try {
      exists = Exists(paths_.fs(), paths_.ToHost(words[3]));
    } catch (const RunError& failure) {
      Circumstances where;
      where.action = "looking for";
      where.dos_path = std::string(words[3]);
      throw failure.In(where);
    }
    if (exists) return;
    for (const std::string& program : FindProgram(words[5])) {
      if (starter_.StartAndWait(program)) return;
    }
    // A program that is nowhere to be found, or found only in forms the system cannot run,
    // runs nothing, as the interpreter would go on.
    return;
  }
  // No other command is ever given; an unknown one does nothing, as a missing program would.
}

}  // namespace ql
