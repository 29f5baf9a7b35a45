// How fast the preview's views of a display file are made: the typical bulletin, and one of
// 10,000 table rows (a file of many screens, scrolling). Not a test: run it by hand.
#include <benchmark/benchmark.h>

#include "ansi_art.h"
#include "html_page.h"
#include "pages.h"
#include "plain_text.h"
#include "test_support.h"

namespace {

std::string Typical() {
  return qltest::ReadBytes(std::string(QUOTALINE_SOURCE_DIR) +
                           "/tests/quotaline/golden/typical.bbs");
}

// Copies one table row, from its colour codes through its CR LF (hence the + 2), 10,000 times
// ahead of the original, so the result holds that row 10,001 times between the unchanged top and
// bottom. The golden file must contain those codes: if the search fails, substr throws while the
// globals are being initialised, before main.
std::string Large() {
  const std::string typical = Typical();
  const std::size_t row = typical.find("@X00  @X1F\xB3@X1C");
  const std::string line = typical.substr(row, typical.find("\r\n", row) + 2 - row);
  std::string bytes = typical.substr(0, row);
  for (int i = 0; i < 10000; ++i)
    bytes += line;
  return bytes + typical.substr(row);
}

template <typename View>
void Measure(benchmark::State& state, const std::string& bytes, View view) {
  // DoNotOptimize keeps the compiler from dropping a view whose result nothing reads.
  for (auto _ : state)
    benchmark::DoNotOptimize(view(bytes));
  // Throughput counts the display file's bytes read, not the size of the view made, so the four
  // views compare directly on one input.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void Pages(benchmark::State& state, const std::string& bytes) {
  Measure(state, bytes, [](const std::string& b) { return ql::PagesOf(b, "10"); });
}
void Ansi(benchmark::State& state, const std::string& bytes) {
  Measure(state, bytes, [](const std::string& b) { return ql::AnsiArt(b, {}); });
}
void Html(benchmark::State& state, const std::string& bytes) {
  Measure(state, bytes, [](const std::string& b) { return ql::HtmlPage(b, {}); });
}
void Plain(benchmark::State& state, const std::string& bytes) {
  Measure(state, bytes, [](const std::string& b) { return ql::PlainText(b, "10"); });
}

// Both inputs are built before main runs, which keeps file reading and row copying out of the
// timed loops.
const std::string kTypical = Typical();
const std::string kLarge = Large();

BENCHMARK_CAPTURE(Pages, typical, kTypical);
BENCHMARK_CAPTURE(Ansi, typical, kTypical);
BENCHMARK_CAPTURE(Html, typical, kTypical);
BENCHMARK_CAPTURE(Plain, typical, kTypical);
BENCHMARK_CAPTURE(Pages, rows_10000, kLarge);
BENCHMARK_CAPTURE(Ansi, rows_10000, kLarge);
BENCHMARK_CAPTURE(Html, rows_10000, kLarge);
BENCHMARK_CAPTURE(Plain, rows_10000, kLarge);

}  // namespace

BENCHMARK_MAIN();
