// Micro-benchmarks: the item and line readers next to a plain memchr scan of the same bytes
// (the floor), the screen model's print, clear and scroll, and the renderer's diff.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "frame.h"
#include "frames.h"
#include "host_file_system.h"
#include "render.h"
#include "screen.h"
#include "textfile.h"

namespace {

// A daily-limits file of about 8 MB in the temporary folder, made once.
const std::string& LimitsFile() {
  // The lambda runs on the first call only. Its stream is closed when it returns, so the file is
  // complete before a caller opens it or asks its size.
  static const std::string path = [] {
    const std::string file =
        (std::filesystem::temp_directory_path() / "quotaline-bench-limits.dat").string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int record = 0; record < 300000; ++record) {
      // Lines are 24 to 26 bytes long, as the first number has one to three digits: 25,890 bytes
      // per thousand records, 7,767,000 in all.
      out << record % 1000 << ",60,3,\"30\",10,1024000\r\n";
    }
    return file;
  }();
  return path;
}

std::size_t FileSize() {
  return std::filesystem::file_size(LimitsFile());
}

void BM_MemchrScan(benchmark::State& state) {
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    const int fd = open(LimitsFile().c_str(), O_RDONLY);
    std::size_t lines = 0;
    ssize_t got;
    while ((got = read(fd, buffer.data(), buffer.size())) > 0) {
      const char* at = buffer.data();
      const char* end = at + got;
      // After a newline that ends the buffer, at equals end, the length is zero and memchr returns
      // null. A line cut by the buffer's edge needs no care, since only newlines are counted.
      while ((at = static_cast<const char*>(std::memchr(at, '\n', end - at))) != nullptr) {
        ++lines;
        ++at;
      }
    }
    close(fd);
    benchmark::DoNotOptimize(lines);
  }
  // ReadThrough reports bytes in the same way, so the readers' rates compare directly with this
  // one.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize()));
}
BENCHMARK(BM_MemchrScan)->Unit(benchmark::kMillisecond);

template <typename Reader>
void ReadThrough(benchmark::State& state, Reader reader) {
  ql::HostFileSystem host_fs;
  ql::FileAccess files(host_fs, {}, "/");
  for (auto _ : state) {
    // Opened anew in each iteration, so each one reads the whole file. The reader must consume
    // something on every call, or the loop would not end.
    ql::InputFile file = files.OpenForReading(LimitsFile());
    while (file.DataLeft())
      reader(file);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FileSize()));
}

void BM_ReadFileItem(benchmark::State& state) {
  ReadThrough(state, [](ql::InputFile& file) { benchmark::DoNotOptimize(ql::ReadFileItem(file)); });
}
BENCHMARK(BM_ReadFileItem)->Unit(benchmark::kMillisecond);

void BM_ReadFileLine(benchmark::State& state) {
  ReadThrough(state, [](ql::InputFile& file) { benchmark::DoNotOptimize(ql::ReadFileLine(file)); });
}
BENCHMARK(BM_ReadFileLine)->Unit(benchmark::kMillisecond);

void BM_SkipFileLine(benchmark::State& state) {
  ReadThrough(state, [](ql::InputFile& file) { ql::SkipFileLine(file); });
}
BENCHMARK(BM_SkipFileLine)->Unit(benchmark::kMillisecond);

// --- the screen model ---

void BM_ScreenPrintLine(benchmark::State& state) {
  ql::Screen screen;
  screen.SetRegion(3, 21);
  const std::string line = "      For Security Level 10. Input 0 If Security";
  for (auto _ : state) {
    // Going back to row 10 each time keeps the lines from walking down to row 21 and scrolling,
    // which BM_ScrollRegion measures. The 48 characters fill columns 6 to 53, so nothing wraps.
    screen.Locate(10, 6);
    screen.WriteLine(line);
  }
  benchmark::DoNotOptimize(screen.At(10, 6));
}
BENCHMARK(BM_ScreenPrintLine);

void BM_ClearWorkArea(benchmark::State& state) {
  ql::Screen screen;
  screen.SetRegion(3, 21);
  for (auto _ : state)
    ql::ClearWorkArea(screen);
  benchmark::DoNotOptimize(screen.At(10, 6));
}
BENCHMARK(BM_ClearWorkArea);

void BM_ScrollRegion(benchmark::State& state) {
  ql::Screen screen;
  screen.SetRegion(3, 21);
  screen.Locate(21, 1);
  for (auto _ : state)
    screen.NewLine();  // on the bottom row: every newline scrolls
  benchmark::DoNotOptimize(screen.At(10, 6));
}
BENCHMARK(BM_ScrollRegion);

// --- the renderer ---

void BM_RendererNextQuestion(benchmark::State& state) {
  // Two screens of the main run in a row: one level question to the next.
  const std::vector<qlbench::Frame> frames = qlbench::MainRunFrames();
  const ql::Screen& first = frames[0].screen;
  const ql::Screen& second = frames[2].screen;
  ql::Renderer renderer(ql::Charset::kUtf8);
  // Drawn before the timing starts, so that the first timed frame is already a diff, from first to
  // second.
  renderer.Frame(first, true);
  bool flip = false;
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The two screens alternate, because drawing the same one twice would leave nothing to change.
    // The bytes per frame are thus an average over both directions.
    bytes += renderer.Frame(flip ? first : second, true).size();
    flip = !flip;
  }
  state.counters["bytes/frame"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RendererNextQuestion);

void BM_RendererUnchanged(benchmark::State& state) {
  // A copy, not a reference: the vector it comes from is a temporary that is gone after this line.
  const ql::Screen screen = qlbench::MainRunFrames()[0].screen;
  ql::Renderer renderer(ql::Charset::kUtf8);
  // Puts the screen in place untimed, so every timed call compares it with itself.
  renderer.Frame(screen, true);
  for (auto _ : state)
    benchmark::DoNotOptimize(renderer.Frame(screen, true));
}
BENCHMARK(BM_RendererUnchanged);

void BM_RendererFullRepaint(benchmark::State& state) {
  const ql::Screen screen = qlbench::MainRunFrames()[0].screen;
  ql::Renderer renderer(ql::Charset::kUtf8);
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Makes the renderer forget what it drew; otherwise every frame after the first would be the
    // unchanged case above.
    renderer.Invalidate();
    bytes += renderer.Frame(screen, true).size();
  }
  state.counters["bytes/frame"] =
      static_cast<double>(bytes) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RendererFullRepaint);

}  // namespace

BENCHMARK_MAIN();
