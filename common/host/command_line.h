// The command line of a program that takes no operands: --help and --version are answered, and
// anything else refused, before the terminal or any file is touched.
#pragma once

#include <optional>
#include <string_view>

namespace ql {

// The version the programs report, the project's.
extern const std::string_view kVersion;

struct CommandLineProgram {
  std::string_view name;       // as its messages start: "setup"
  std::string_view command;    // as it is typed: "quotaline-setup"
  std::string_view help;       // the text of --help, after the usage line
  std::string_view mode = {};  // an option that runs the program another way ("--again"), if any
};

struct CommandLine {
  // The exit status when the arguments are the whole run: 0 after --help or --version, 2 after
  // one usage line on standard error for any other argument, 1 when standard output cannot take
  // the text. Nothing when the program is to run.
  std::optional<int> status;
  bool mode = false;  // the program is to run in its other mode
};

// Reads the arguments: none (or only "--") runs the program; its mode option alone runs it that
// way.
CommandLine AnswerCommandLine(const CommandLineProgram& program, int argc, const char* const* argv);

// Writes `bytes` to standard output: 0, or 1 with a line under `name` on standard error when they
// could not all be written (a full disk, a closed pipe).
int WriteStandardOutput(std::string_view name, std::string_view bytes);

}  // namespace ql
