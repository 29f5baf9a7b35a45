/*
 * Reads the daily-limits file in two separate passes, each with its own open and close. The first
 * runs to the end by lines and yields a note when lone LFs were seen. The second is driven by the
 * caller, who asks LevelDataLeft before each ReadLevelRecord and then closes the file.
 */
#include "daily_limits.h"

#include "error.h"

namespace ql {

namespace {

constexpr std::string_view kLimitsFile = "the daily-limits file";
constexpr std::string_view kLfAlone = "its lines end in LF alone";

}  // namespace

std::string PreReadLimits(FileAccess& files, std::string_view limits_path) {
  InputFile file = files.OpenForReading(limits_path, kLimitsFile);
  while (file.DataLeft())
    SkipFileLine(file);
  file.Close();
  // The flag covers the whole file only once the loop above has read it to the end.
  if (!file.LfAloneSeen()) return {};
  const FileLabel& label = file.label();
  return std::string(kLimitsFile) + " " + label.dos_path +
         (label.host_path != label.dos_path ? " as " + label.host_path : "") + ": " +
         std::string(kLfAlone) + ", where the host writes CR LF; it was read by the DOS rules, " +
         "which take no LF alone for a line end";
}

InputFile OpenLevelRecords(FileAccess& files, std::string_view limits_path) {
  return files.OpenForReading(limits_path, kLimitsFile);
}

bool LevelDataLeft(InputFile& limits) {
  return limits.DataLeft();
}

LevelRecord ReadLevelRecord(InputFile& limits) {
  LevelRecord record;
  std::size_t items = 0;
  try {
    // The count grows after an item is read, so data that ends at the fourth item leaves it at 3
    // for the message below.
    for (; items < record.items.size(); ++items)
      record.items[items] = ReadFileItem(limits);
  } catch (const RunError& failure) {
    if (failure.code() != kInputPastEndOfFile) throw;
    Circumstances rule;
    rule.rule =
        "a record holds six items separated by commas; the last one has " + std::to_string(items);
    if (limits.LfAloneSeen()) rule.rule += "; " + std::string(kLfAlone);
    throw failure.In(rule);
  }
  // Starts past the security level, so a level of "0" stays as it is.
  for (std::size_t i = 1; i < record.items.size(); ++i) {
    if (record.items[i] == "0") record.items[i] = "No Limit";
  }
  return record;
}

void CloseLevelRecords(InputFile& limits) {
  limits.Close();
}

}  // namespace ql
