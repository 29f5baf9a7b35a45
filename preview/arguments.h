// The preview's command line, checked whole before anything is touched.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ql {

// Where the file goes: the terminal (plain text when standard output is no terminal), ANSI
// art or an HTML page on standard output.
enum class PreviewOutput { kTerminal, kAnsi, kHtml };

struct PreviewArguments {
  bool help = false;
  bool version = false;
  PreviewOutput output = PreviewOutput::kTerminal;
  std::string security_level = "10";  // a whole number, written without leading zeros
  std::string title;                  // for the exports, in CP437; empty: from the bulletin
  std::string author;
  std::string group;
  std::string path;
};

// The arguments, or in `error` what is wrong with them (empty when nothing is). Reading stops
// at --help or --version.
struct ParsedArguments {
  PreviewArguments arguments;
  std::string error;
};
ParsedArguments ParsePreviewArguments(const std::vector<std::string>& args);

// The synopsis, one line.
extern const std::string_view kPreviewSynopsis;

// Text for a message, with every byte that is not printable ASCII written as \xNN, so that no
// name or argument can send a control to the terminal.
std::string Printable(std::string_view bytes);

}  // namespace ql
