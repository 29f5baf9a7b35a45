// The line and item readers over arbitrary bytes, read back in chunks of every size: each must
// give what the reading rules give, never hold a NUL or a ^Z, and end with error 62 past the end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "error.h"
#include "memory_file_system.h"
#include "textfile.h"

namespace {

constexpr char kCr = '\r';
constexpr char kLf = '\n';

// The data: everything before the first ^Z.
std::string Data(std::string bytes) {
  return bytes.substr(0, bytes.find('\x1a'));
}

// The line rules, on the whole text at once.
std::vector<std::string> ReferenceLines(const std::string& data) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    while (i < data.size()) {
      const char c = data[i++];
      if (c == kCr) {
        if (i < data.size() && data[i] == kLf) ++i;
        break;
      }
      if (c == '\0') continue;
      line += c;
      if (c == kLf && i < data.size() && data[i] == kCr) line += data[i++];
    }
    lines.push_back(line);
  }
  return lines;
}

// The item rules, on the whole text at once.
std::vector<std::string> ReferenceItems(const std::string& data) {
  std::vector<std::string> items;
  std::size_t i = 0;
  while (i < data.size()) {
    while (i < data.size() && data[i] == ' ')
      ++i;
    std::string item;
    if (i < data.size() && data[i] == '"') {
      ++i;
      while (i < data.size() && data[i] != '"') {
        if (data[i] != '\0') item += data[i];
        ++i;
      }
      if (i < data.size()) ++i;  // the closing quote
      while (i < data.size() && data[i] == ' ')
        ++i;
      if (i < data.size() && data[i] == ',') {
        ++i;
      } else if (i < data.size() && data[i] == kCr) {
        ++i;
        if (i < data.size() && data[i] == kLf) ++i;
      }
      items.push_back(item);
      continue;
    }
    while (i < data.size()) {
      const char c = data[i++];
      if (c == ',') break;
      if (c == kCr) {
        if (i < data.size() && data[i] == kLf) ++i;
        break;
      }
      if (c == kLf) {
        if (i < data.size() && data[i] == kCr) ++i;
        continue;
      }
      if (c != '\0') item += c;
    }
    std::size_t from = 0;
    while (from < item.size() && (item[from] == ' ' || item[from] == '\t'))
      ++from;
    std::size_t to = item.size();
    while (to > from && item[to - 1] == ' ')
      --to;
    items.push_back(item.substr(from, to - from));
  }
  return items;
}

template <typename ReadOne>
std::vector<std::string> ReadAll(const std::string& bytes, std::size_t chunk, ReadOne read_one) {
  qltest::MemoryFileSystem fs(chunk);
  fs.File("/DATA") = bytes;
  ql::InputFile file(ql::FileHandle(fs, fs.Open("/DATA", ql::kOpenRead, 0)));
  std::vector<std::string> got;
  while (file.DataLeft())
    got.push_back(read_one(file));
  try {
    read_one(file);
    std::abort();  // reading past the end must fail
  } catch (const ql::RunError& error) {
    if (error.code() != ql::kInputPastEndOfFile) std::abort();
  }
  return got;
}

void CheckClean(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    if (text.find('\0') != std::string::npos || text.find('\x1a') != std::string::npos)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || size > 4096) return -1;
  // The first byte chooses how many bytes each read delivers.
  const std::size_t chunk = (bytes[0] & 0x80) ? 65536 : 1 + (bytes[0] & 0x7F);
  const std::string input(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const std::string data = Data(input);

  const std::vector<std::string> lines =
      ReadAll(input, chunk, [](ql::InputFile& f) { return ql::ReadFileLine(f); });
  if (lines != ReferenceLines(data)) std::abort();
  CheckClean(lines);
  std::size_t skipped = 0;
  ReadAll(input, chunk, [&](ql::InputFile& f) {
    ql::SkipFileLine(f);
    ++skipped;
    return std::string();
  });
  if (skipped != lines.size()) std::abort();

  const std::vector<std::string> items =
      ReadAll(input, chunk, [](ql::InputFile& f) { return ql::ReadFileItem(f); });
  if (items != ReferenceItems(data)) std::abort();
  CheckClean(items);
  return 0;
}
