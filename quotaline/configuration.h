// QUOTALIN.CFG: four lines, written by setup, read once at start-up.
#pragma once

#include <string>

#include "file_access.h"

namespace ql {

struct Configuration {
  std::string limits_path;
  std::string bbs_name;
  std::string sysop_name;
  std::string bulletin_path;
};

// Reads the four lines as they stand (no trimming, no case change); a short file is error 62,
// a missing one error 53.
Configuration ReadConfiguration(FileAccess& files);

}  // namespace ql
