#include "configuration.h"

namespace ql {

Configuration ReadConfiguration(FileAccess& files) {
  InputFile file = files.OpenForReading("quotalin.cfg");
  Configuration configuration;
  configuration.limits_path = ReadFileLine(file);
  configuration.bbs_name = ReadFileLine(file);
  configuration.sysop_name = ReadFileLine(file);
  configuration.bulletin_path = ReadFileLine(file);
  file.Close();
  return configuration;
}

}  // namespace ql
