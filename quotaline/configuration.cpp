#include "configuration.h"

#include "error.h"

namespace ql {

namespace {

// The rule a short QUOTALIN.CFG broke. A file saved by a Unix editor has LF line ends, which
// leave it one long line.
std::string ShortConfigurationRule(int lines, bool bare_lf) {
  std::string rule = "QUOTALIN.CFG needs four lines ending in CR LF; ";
  if (bare_lf) return rule + "its lines end in LF alone";
  return rule + "it has " + std::to_string(lines);
}

}  // namespace

Configuration ReadConfiguration(FileAccess& files) {
  // What a setup that was killed left of its new version goes first.
  files.RemoveLeftoversOf("QUOTALIN.CFG");
  InputFile file = files.OpenForReading("quotalin.cfg", "the configuration file");
  Configuration configuration;
  int lines = 0;
  bool bare_lf = false;
  try {
    for (std::string* line : {&configuration.limits_path, &configuration.bbs_name,
                              &configuration.sysop_name, &configuration.bulletin_path}) {
      *line = ReadFileLine(file);
      ++lines;
      bare_lf = bare_lf || line->find('\n') != std::string::npos;
    }
  } catch (const RunError& failure) {
    if (failure.code() != kInputPastEndOfFile) throw;
    Circumstances rule;
    rule.rule = ShortConfigurationRule(lines, bare_lf);
    throw failure.In(rule);
  }
  file.Close();
  return configuration;
}

}  // namespace ql
