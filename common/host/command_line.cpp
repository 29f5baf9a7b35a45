/*
 * Decides from the arguments whether a program runs at all, and writes the answer when it does
 * not. An accepted form returns early, so whatever reaches the end is refused with status 2 and
 * one line on standard error. Help and version text go through WriteStandardOutput, whose result
 * becomes the exit status.
 */
#include "command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host.h"
#include "user_locale.h"

namespace ql {

const std::string_view kVersion = QUOTALINE_VERSION;

namespace {

// With the mode "--again" the brackets hold "--again | --help | --version".
std::string Usage(const CommandLineProgram& program) {
  const std::string mode = program.mode.empty() ? "" : std::string(program.mode) + " | ";
  return std::string(program.command) + " [" + mode + "--help | --version]";
}

}  // namespace

CommandLine AnswerCommandLine(const CommandLineProgram& program, int argc,
                              const char* const* argv) {
  if (argc <= 1) return {};
  const std::string_view arg = argv[1];
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    return {WriteStandardOutput(program.name,
                                "Usage: " + Usage(program) + "\n" + std::string(program.help))};
  }
  if (argc == 2 && arg == "--version") {
    return {WriteStandardOutput(program.name,
                                std::string(program.command) + " " + std::string(kVersion) + "\n")};
  }
  if (argc == 2 && arg == "--") return {};
  const bool mode = !program.mode.empty() && arg == program.mode;
  if (argc == 2 && mode) return {std::nullopt, true};
  // What is wrong, with the argument shown as the terminal can take it: it may hold any byte.
  const bool known = arg == "--help" || arg == "-h" || arg == "--version" || arg == "--" || mode;
  // A known argument gets here only with another after it, since each was answered above when
  // alone; so argv[2] exists. For "--help x" the one to blame is "x".
  const std::string_view wrong = known ? std::string_view(argv[2]) : arg;
  std::string what = program.mode.empty()
                         ? std::string("no arguments are taken, not '")
                         : "no argument but " + std::string(program.mode) + " is taken, not '";
  // After "--" the general wording stays, since what follows it is an operand.
  if (known && arg != "--") {
    what = std::string(arg) + " takes nothing after it, not '";
  } else if (!known && wrong.starts_with('-') && wrong != "-") {
    // A lone "-" is not called an option.
    what = "unknown option '";
  }
  const bool utf8 = ReadUserLocale().charset == Charset::kUtf8;
  // A string_view need not end in a zero, hence the explicit length.
  std::fprintf(stderr, "%.*s: %s%s'; usage: %s\n", static_cast<int>(program.name.size()),
               program.name.data(), what.c_str(), ForTheTerminal(wrong, utf8).c_str(),
               Usage(program).c_str());
  return {2};
}

int WriteStandardOutput(std::string_view name, std::string_view bytes) {
  // fwrite may only fill the buffer; the flush makes a full disk show here.
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size() &&
                       std::fflush(stdout) == 0;
  if (written) return 0;
  std::fprintf(stderr, "%.*s: cannot write the standard output: %s\n",
               static_cast<int>(name.size()), name.data(), std::strerror(errno));
  return 1;
}

}  // namespace ql
