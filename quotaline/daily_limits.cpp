#include "daily_limits.h"

namespace ql {

void PreReadLimits(FileAccess& files, std::string_view limits_path) {
  InputFile file = files.OpenForReading(limits_path);
  while (file.DataLeft())
    SkipFileLine(file);
  file.Close();
}

InputFile OpenLevelRecords(FileAccess& files, std::string_view limits_path) {
  return files.OpenForReading(limits_path);
}

bool LevelDataLeft(InputFile& limits) {
  return limits.DataLeft();
}

LevelRecord ReadLevelRecord(InputFile& limits) {
  LevelRecord record;
  for (std::string& item : record.items)
    item = ReadFileItem(limits);
  for (std::size_t i = 1; i < record.items.size(); ++i) {
    if (record.items[i] == "0") record.items[i] = "No Limit";
  }
  return record;
}

void CloseLevelRecords(InputFile& limits) {
  limits.Close();
}

}  // namespace ql
