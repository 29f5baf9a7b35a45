#include "command.h"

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
  if (!IsMissing(errno)) Fail(ErrorCodeForErrno(errno));
  return false;
}

bool IsProgram(FileSystem& fs, const std::string& host_path) {
  FileInfo info;
  return fs.Stat(host_path, &info) == 0 && info.kind == FileInfo::Kind::kRegular &&
         (info.permissions & 0111) != 0;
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
    const DosPaths in_folder(paths_.fs(), {}, folder);
    for (const std::string& name : names) {
      if (name.find_first_of("/\\:") != std::string::npos) continue;  // a bare name only
      const std::string host = in_folder.ToHost(name);
      if (IsProgram(paths_.fs(), host)) return host;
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
    if (Exists(paths_.fs(), paths_.ToHost(words[3]))) return;
    const std::string program = FindProgram(words[5]);
    // A program that is nowhere to be found runs nothing, as the interpreter would go on.
    if (!program.empty()) starter_.StartAndWait(program);
    return;
  }
  // No other command is ever given; an unknown one does nothing, as a missing program would.
}

}  // namespace ql
