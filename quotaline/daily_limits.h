// DLIMITS.DAT, the host's daily limits per security level: read through once by lines at
// start-up, then again as records of six comma-separated items.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "file_access.h"

namespace ql {

// Security level, time per day, calls per day, time per call, files per day, bytes per day.
struct LevelRecord {
  std::array<std::string, 6> items;
  const std::string& security_level() const { return items[0]; }
};

// The first pass: every line is read, whatever it holds, so an unreadable file fails early.
// Returns what a user should hear of the file, or nothing: its lines end in LF alone (a file
// saved by a Unix editor, read all the same by the DOS rules).
std::string PreReadLimits(FileAccess& files, std::string_view limits_path);

// The second pass.
InputFile OpenLevelRecords(FileAccess& files, std::string_view limits_path);
bool LevelDataLeft(InputFile& limits);
// Six items; a limit (items 2 to 6) that is exactly "0" becomes "No Limit". A record that the
// data ends inside is error 62, whose rule says when the file's lines end in LF alone.
LevelRecord ReadLevelRecord(InputFile& limits);
void CloseLevelRecords(InputFile& limits);

}  // namespace ql
