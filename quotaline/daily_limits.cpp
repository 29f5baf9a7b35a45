#include "daily_limits.h"

#include "error.h"

namespace ql {

namespace {

constexpr std::string_view kLimitsFile = "the daily-limits file";

}  // namespace

void PreReadLimits(FileAccess& files, std::string_view limits_path) {
  InputFile file = files.OpenForReading(limits_path, kLimitsFile);
  while (file.DataLeft())
    SkipFileLine(file);
  file.Close();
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
    for (; items < record.items.size(); ++items)
      record.items[items] = ReadFileItem(limits);
  } catch (const RunError& failure) {
    if (failure.code() != kInputPastEndOfFile) throw;
    Circumstances rule;
    rule.rule =
        "a record holds six items separated by commas; the last one has " + std::to_string(items);
    throw failure.In(rule);
  }
  for (std::size_t i = 1; i < record.items.size(); ++i) {
    if (record.items[i] == "0") record.items[i] = "No Limit";
  }
  return record;
}

void CloseLevelRecords(InputFile& limits) {
  limits.Close();
}

}  // namespace ql
