// Text files that no host writes on purpose: binary garbage, NULs, files of CRs or LFs only, a ^Z
// in the middle, a 10 MB line, a million records. Each gives the rules' result or its error
// code, never a crash or a hang, and reading costs no memory that grows with the file.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "error.h"
#include "test_support.h"
#include "textfile.h"

namespace qltest {
namespace {

constexpr std::size_t kBlock = 64 * 1024;  // larger than any buffer of the reader

std::string Garbage(std::size_t size, bool with_ctrl_z) {
  std::mt19937 random(20240229);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(byte(random));
    if (!with_ctrl_z && c == '\x1a') c = '\r';
  }
  return bytes;
}

std::vector<std::string> AllLines(ql::InputFile& file) {
  std::vector<std::string> lines;
  while (file.DataLeft())
    lines.push_back(ql::ReadFileLine(file));
  return lines;
}

TEST(BadInput, BinaryGarbageReadsAsLinesByTheRules) {
  DataFolder folder;
  const std::string data = Garbage(3 * kBlock + 17, false);
  ql::InputFile file = folder.Holding(data);
  const std::vector<std::string> lines = AllLines(file);
  std::size_t kept = 0;
  for (const std::string& line : lines) {
    kept += line.size();
    ASSERT_EQ(line.find('\0'), std::string::npos);
    // A CR stays in a line only right after a LF.
    for (std::size_t at = line.find('\r'); at != std::string::npos; at = line.find('\r', at + 1)) {
      ASSERT_TRUE(at > 0 && line[at - 1] == '\n') << "a CR that should have ended the line";
    }
  }
  // Every byte but the NULs is in a line or one of its one- or two-byte line ends.
  const auto non_nul =
      static_cast<std::size_t>(std::count_if(data.begin(), data.end(), [](char c) { return c; }));
  EXPECT_LE(kept + lines.size() - 1, non_nul);
  EXPECT_GE(kept + 2 * lines.size(), non_nul);
  // Skipping takes the same lines.
  ql::InputFile again = folder.files.OpenForReading("DATA.TXT");
  std::size_t skipped = 0;
  for (; again.DataLeft(); ++skipped)
    ql::SkipFileLine(again);
  EXPECT_EQ(skipped, lines.size());
}

TEST(BadInput, BinaryGarbageReadsAsRecordsOrEndsWithError62) {
  DataFolder folder;
  for (const bool with_ctrl_z : {false, true}) {
    SCOPED_TRACE(with_ctrl_z ? "with ^Z" : "without ^Z");
    ql::InputFile file = folder.Holding(Garbage(2 * kBlock + 5, with_ctrl_z));
    std::size_t items = 0;
    try {
      while (file.DataLeft()) {
        for (int i = 0; i < 6; ++i, ++items) {
          const std::string item = ql::ReadFileItem(file);
          ASSERT_EQ(item.find('\0'), std::string::npos);
        }
      }
    } catch (const ql::RunError& error) {
      EXPECT_EQ(error.code(), ql::kInputPastEndOfFile);
      EXPECT_NE(items % 6, 0u) << "62 only inside a record";
    }
    EXPECT_GT(items, 0u);
  }
}

TEST(BadInput, NulsCrsAndLfsOnly) {
  DataFolder folder;
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t lines;
    std::size_t longest;
  };
  const Case cases[] = {
      {"NULs only: one empty line", std::string(kBlock + 3, '\0'), 1, 0},
      {"CRs only: an empty line each", std::string(kBlock + 3, '\r'), kBlock + 3, 0},
      {"CR LFs only: an empty line each", CrLfLines(std::vector<std::string>(50000, "")), 50000, 0},
      {"LFs only: one line of them all", std::string(kBlock + 3, '\n'), 1, kBlock + 3},
      {"LF CR pairs stay in one line",
       [] {
         std::string bytes;
         for (int i = 0; i < 40000; ++i)
           bytes += "\n\r";
         return bytes;
       }(),
       1, 80000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ql::InputFile file = folder.Holding(c.bytes);
    const std::vector<std::string> lines = AllLines(file);
    EXPECT_EQ(lines.size(), c.lines);
    std::size_t longest = 0;
    for (const std::string& line : lines)
      longest = std::max(longest, line.size());
    EXPECT_EQ(longest, c.longest);
  }
}

TEST(BadInput, LineEndsAndCtrlZAcrossTheReadBlocks) {
  DataFolder folder;
  const std::string first(kBlock - 1, 'x');
  {
    // The CR is the last byte of a block, its LF the first of the next.
    ql::InputFile file = folder.Holding(first + "\r\nnext");
    EXPECT_EQ(AllLines(file), (std::vector<std::string>{first, "next"}));
    EXPECT_FALSE(file.LfAloneSeen()) << "the LF follows its CR";
  }
  {
    // A LF alone as the first byte of a block is seen as such.
    ql::InputFile file = folder.Holding(first + "x\nnext\r\n");
    AllLines(file);
    EXPECT_TRUE(file.LfAloneSeen());
  }
  for (const std::size_t at : {kBlock - 1, kBlock, kBlock + 1, 3 * kBlock + 100}) {
    SCOPED_TRACE("^Z at byte " + std::to_string(at));
    std::string bytes = CrLfLines(std::vector<std::string>(at / 10 + 1, "123456789"));
    bytes.resize(at);
    bytes += "\x1a" + std::string(kBlock, 'z') + "\r\n";
    ql::InputFile file = folder.Holding(bytes);
    std::size_t kept = 0;
    for (const std::string& line : AllLines(file)) {
      kept += line.size() + 2;
      ASSERT_EQ(line.find('z'), std::string::npos) << "read past the ^Z";
    }
    EXPECT_GE(kept, at);
  }
}

// --- memory ------------------------------------------------------------------------------

struct Usage {
  long baseline_kb = 0;  // peak resident size before the work
  long peak_kb = 0;      // and after it
  long result = -1;      // what the work counted, or -code after a run-time error
  long Growth() const { return peak_kb - baseline_kb; }
};

// Runs `work` in a child process, so that its peak memory is its own.
Usage MeasureInChild(const std::function<long()>& work) {
  int channel[2];
  if (pipe(channel) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    Usage usage;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    usage.baseline_kb = before.ru_maxrss;
    try {
      usage.result = work();
    } catch (const ql::RunError& error) {
      usage.result = -error.code();
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    usage.peak_kb = after.ru_maxrss;
    const ssize_t put = write(channel[1], &usage, sizeof usage);
    _exit(put == static_cast<ssize_t>(sizeof usage) ? 0 : 1);
  }
  close(channel[1]);
  Usage usage;
  const ssize_t got = read(channel[0], &usage, sizeof usage);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(got, static_cast<ssize_t>(sizeof usage));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return usage;
}

// A daily-limits file of `records` records, written a block at a time.
void WriteRecords(const std::string& path, long records) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string block;
  for (long i = 1; i <= records; ++i) {
    block += std::to_string(i % 32768) + ", 60 ,\"5,0\",0,10,100000\r\n";
    if (block.size() > kBlock) {
      out << block;
      block.clear();
    }
  }
  out << block;
}

long CountRecords(ql::FileAccess& files, const std::string& name) {
  ql::InputFile file = files.OpenForReading(name);
  long records = 0;
  while (file.DataLeft()) {
    const std::string level = ql::ReadFileItem(file);
    const std::string per_day = ql::ReadFileItem(file);
    const std::string calls = ql::ReadFileItem(file);
    const std::string limit = ql::ReadFileItem(file);
    ql::ReadFileItem(file);
    const std::string bytes = ql::ReadFileItem(file);
    ++records;
    if (level != std::to_string(records % 32768) || per_day != "60" || calls != "5,0" ||
        limit != "0" || bytes != "100000") {
      return -1000;  // a record read wrong
    }
  }
  return records;
}

TEST(Scale, AMillionRecordsReadInTheMemoryOfTen) {
  DataFolder folder;
  WriteRecords(folder.dir / "SMALL.DAT", 10);
  WriteRecords(folder.dir / "LARGE.DAT", 1000000);
  const Usage small = MeasureInChild([&] { return CountRecords(folder.files, "SMALL.DAT"); });
  const Usage large = MeasureInChild([&] { return CountRecords(folder.files, "LARGE.DAT"); });
  EXPECT_EQ(small.result, 10);
  EXPECT_EQ(large.result, 1000000);
  std::printf("peak memory reading 10 records: %ld kB (grew by %ld kB)\n", small.peak_kb,
              small.Growth());
  std::printf("peak memory reading 1,000,000 records: %ld kB (grew by %ld kB)\n", large.peak_kb,
              large.Growth());
  RecordProperty("peak_kb_10_records", static_cast<int>(small.peak_kb));
  RecordProperty("peak_kb_1000000_records", static_cast<int>(large.peak_kb));
  // The file is some 30 MB; a reader that kept it, or grew with it, would pass this bound.
  EXPECT_LT(large.Growth(), small.Growth() + 4 * 1024);
}

TEST(Scale, ATenMegabyteLineIsSkippedWithoutBeingHeld) {
  DataFolder folder;
  const std::size_t size = 10 * 1024 * 1024;
  {
    std::ofstream out(folder.dir / "LONG.DAT", std::ios::binary | std::ios::trunc);
    const std::string block(kBlock, 'L');
    for (std::size_t put = 0; put < size; put += kBlock)
      out << block;
    out << "\r\nshort\r\n";
  }
  const Usage skip = MeasureInChild([&] {
    ql::InputFile file = folder.files.OpenForReading("LONG.DAT");
    ql::SkipFileLine(file);
    return ql::ReadFileLine(file) == "short" && !file.DataLeft() ? 1L : 0L;
  });
  EXPECT_EQ(skip.result, 1);
  std::printf("peak memory skipping a 10 MB line: %ld kB (grew by %ld kB)\n", skip.peak_kb,
              skip.Growth());
  EXPECT_LT(skip.Growth(), 4 * 1024);
  // Read, the line is whole.
  ql::InputFile file = folder.files.OpenForReading("LONG.DAT");
  EXPECT_EQ(ql::ReadFileLine(file).size(), size);
  EXPECT_EQ(ql::ReadFileLine(file), "short");
}

}  // namespace
}  // namespace qltest
