// Stylesheets: parsing and indexing a 100 KB sheet of mixed selectors, and re-evaluating 1,000 @media rules.
#include "render/css/stylesheet.h"

#include <benchmark/benchmark.h>

#include <string>

#include "bench/css/css_bench_data.h"

namespace {

// Times building a sheet, with a new one parsed and indexed in every iteration, and separately
// re-evaluating the media conditions of a single sheet parsed before the timing starts, while the
// viewport width changes from call to call.
void BM_ParseAndIndexStylesheet(benchmark::State& State) {
  const std::string css = MakeBenchStylesheet(100 * 1024);
  for (auto _ : State) {
    TLumoraStylesheet sheet;
    sheet.ParseStylesheet(css, "http://example.test/", 0, nullptr, /*TopLevel=*/true);
    sheet.BuildSelectorIndex();
    benchmark::DoNotOptimize(sheet.SelectorCount());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(css.size()));
}
BENCHMARK(BM_ParseAndIndexStylesheet);

void BM_UpdateMedia1000Rules(benchmark::State& State) {
  std::string css;
  for (int i = 0; i < 1000; ++i)
    css += "@media screen and (min-width: " + std::to_string(300 + i) +
           "px) and (orientation: landscape), print {"
           " .c" +
           std::to_string(i) + " { color: red } }\n";
  TLumoraStylesheet sheet;
  sheet.ParseStylesheet(css, "", 0, nullptr, /*TopLevel=*/true);
  TLumoraMediaFeatures f;
  f.MediaType = mtScreen;
  // In CSS, landscape means wider than high, so with this height the widths up to 594 fail the
  // orientation test and those from 601 pass.
  f.Height = f.DeviceHeight = 600;
  f.Color = 8;
  f.Resolution = 96;
  int width = 300;
  for (auto _ : State) {
    f.Width = f.DeviceWidth = static_cast<float>(width);
    // Climbs 300, 307 and so on to 1301, then restarts. The min-width test holds for one rule at
    // 300, eight at 307 and all 1000 at 1301.
    width = width >= 1300 ? 300 : width + 7;
    sheet.UpdateMedia(f);
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * 1000);
}
BENCHMARK(BM_UpdateMedia1000Rules);

}  // namespace
