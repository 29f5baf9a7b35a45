// The command lines the programs hand to the command interpreter. No DOS interpreter exists
// here, so the few commands they use are carried out directly, with the same effect:
// "IF NOT EXIST <file> CALL <program>" and "CLS".
#pragma once

#include <string>
#include <string_view>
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
  // A program that cannot be started is error 7 when memory is short, else error 5.
  virtual void StartAndWait(const std::string& host_path) = 0;
};

inline constexpr std::size_t kMaxCommandLength = 124;

class BuiltinCommands : public CommandRunner {
 public:
  // `paths` resolves the files the commands name (the current directory by default); programs
  // are looked for in each folder of `program_folders` in turn.
  BuiltinCommands(Screen& screen, const DosPaths& paths, std::vector<std::string> program_folders,
                  ProgramStarter& starter);
  void RunCommand(std::string_view command_line) override;

  // The host path of a program named as DOS would (SETUP.EXE finds "setup" or "SETUP.EXE"), or
  // an empty text when none of the folders has it.
  std::string FindProgram(std::string_view dos_name) const;

 private:
  Screen& screen_;
  const DosPaths& paths_;
  std::vector<std::string> program_folders_;
  ProgramStarter& starter_;
};

}  // namespace ql
