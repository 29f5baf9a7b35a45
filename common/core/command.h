// The command lines the programs hand to the command interpreter. No DOS interpreter exists
// here, so the few commands they use are carried out directly, with the same effect:
// "IF NOT EXIST <file> CALL <program>" and "CLS".
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dospath.h"
#include "screen.h"

namespace ql {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Carries out a command line and waits until it ends. Longer than 124 characters: error 5.
  virtual void RunCommand(std::string_view command_line) = 0;
};

// Starts another program in the foreground and waits for it.
class ProgramStarter {
 public:
  virtual ~ProgramStarter() = default;
  // Whether the program ran: false, with nothing run, when the system knows no way to run the
  // file (a format it cannot execute), so that the next candidate may be tried. A program that
  // cannot be started for another reason is error 7 when memory is short, else error 5.
  virtual bool StartAndWait(const std::string& host_path) = 0;
};

// A folder that programs are looked for in, and the name a program has there: its DOS name
// (SETUP.EXE or SETUP) when `installed_prefix` is empty, else the name this package installs
// it under, the prefix and the DOS name without its extension ("quotaline-" + SETUP). Names
// match without regard to case either way.
struct ProgramFolder {
  // Not explicit: a folder alone, where programs go by their DOS names, stands for itself.
  ProgramFolder(std::string folder_path, std::string prefix = {})
      : folder(std::move(folder_path)), installed_prefix(std::move(prefix)) {}
  std::string folder;
  std::string installed_prefix;
};

inline constexpr std::size_t kMaxCommandLength = 124;

class BuiltinCommands : public CommandRunner {
 public:
  // `paths` resolves the files the commands name (the current directory by default); programs
  // are looked for in each of `program_folders` in turn.
  BuiltinCommands(Screen& screen, const DosPaths& paths, std::vector<ProgramFolder> program_folders,
                  ProgramStarter& starter);
  void RunCommand(std::string_view command_line) override;

  // The host paths that a program named as DOS would (SETUP.EXE) may stand for, in the order
  // they are tried: each an executable regular file, and none a DOS executable (one that starts
  // with "MZ"), which no system here runs. Empty when no folder has one.
  std::vector<std::string> FindProgram(std::string_view dos_name) const;

 private:
  Screen& screen_;
  const DosPaths& paths_;
  std::vector<ProgramFolder> program_folders_;
  ProgramStarter& starter_;
};

}  // namespace ql
