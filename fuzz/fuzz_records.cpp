// The configuration and the level records from arbitrary files, and the bulletin built from
// them: four lines or error 62; records of six items with the No Limit rule, or error 62 for a
// broken last record; and a bulletin whose every line has its form and width.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bulletin.h"
#include "configuration.h"
#include "daily_limits.h"
#include "error.h"
#include "fuzz_input.h"
#include "memory_file_system.h"
#include "oracles.h"

namespace {

ql::FileAccess Files(qltest::MemoryFileSystem& fs) {
  return ql::FileAccess(fs, {{'C', "/nowhere"}}, "/nowhere");
}

void Expect(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size > 8192) return -1;
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  qltest::MemoryFileSystem fs(size > 0 ? 1 + bytes[0] % 64 : 1);
  fs.File("/nowhere/QUOTALIN.CFG") = qlfuzz::Part(input, 0);
  fs.File("/nowhere/DLIMITS.DAT") = qlfuzz::Part(input, 1);
  ql::FileAccess files = Files(fs);

  ql::Configuration configuration;
  try {
    configuration = ql::ReadConfiguration(files);
  } catch (const ql::RunError& error) {
    Expect(error.code() == ql::kInputPastEndOfFile);
    configuration = {"DLIMITS.DAT", "BBS", "Sysop", "BULLETIN.BBS"};
  }
  for (const std::string* value : {&configuration.limits_path, &configuration.bbs_name,
                                   &configuration.sysop_name, &configuration.bulletin_path}) {
    Expect(value->find('\0') == std::string::npos && value->find('\x1a') == std::string::npos);
  }

  ql::PreReadLimits(files, "DLIMITS.DAT");  // whatever the bytes, the first pass reads them through
  ql::Replacement new_bulletin = ql::NewBulletin(files, "BULLETIN.BBS");
  ql::WriteBulletinHeader(new_bulletin, configuration.bbs_name);
  ql::InputFile limits = ql::OpenLevelRecords(files, "DLIMITS.DAT");
  ql::OutputFile& bulletin = ql::OpenBulletinForRows(new_bulletin);
  int rows = 0;
  bool complete = true;
  try {
    while (ql::LevelDataLeft(limits)) {
      const ql::LevelRecord record = ql::ReadLevelRecord(limits);
      for (std::size_t i = 1; i < record.items.size(); ++i)
        Expect(record.items[i] != "0");
      // The fee: the record's last item when it fits the cost column, else nothing ("0").
      const std::string& fee = record.items[5];
      ql::AppendLevelRow(bulletin, fee.size() <= 6 || fee[0] == '0' ? std::string_view(fee) : "0",
                         record);
      ++rows;
    }
    ql::CloseLevelRecords(limits);
  } catch (const ql::RunError& error) {
    Expect(error.code() == ql::kInputPastEndOfFile);
    complete = false;
  }
  if (complete) {
    try {
      ql::WriteBulletinFooter(new_bulletin, configuration.sysop_name, "Mar/1996");
    } catch (const ql::RunError& error) {
      Expect(error.code() == ql::kIllegalFunctionCall && configuration.sysop_name.size() >= 70);
    }
  }
  // An unfinished bulletin is put in place here too, so that every row written is checked.
  new_bulletin.Commit();
  const std::string& written = fs.File("/nowhere/BULLETIN.BBS");
  const std::string problem = qlcheck::BulletinProblem(written);
  if (!problem.empty()) {
    std::fprintf(stderr, "%s\n", problem.c_str());
    std::abort();
  }
  Expect(qlcheck::BulletinRows(written) == rows);
  return 0;
}
