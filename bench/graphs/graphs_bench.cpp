// Graph drawing cost: the detail panel's latency graph with a full hour of samples, a screen of table-row
// sparklines and a week's heat strip, each drawn into an off-screen surface (time per frame).
#include "gui/graphs.h"
#include "render/graphics/engine.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// An hour of one-second samples: a wavy latency with a lost sample now and then.
void MakeHour(std::vector<int32_t>& Latencies, std::vector<TDateTime>& Times, TDateTime Start) {
  Latencies.clear();
  Times.clear();
  for (int i = 0; i < 3600; ++i) {
    Latencies.push_back(i % 97 == 0 ? -1 : 20 + (i * 37) % 60 + (i / 300) * 5);
    Times.push_back(Start + i * kOneSecond);
  }
}

// Draws Fn into a W × H surface of a new canvas once per iteration.
template <typename F>
void RunOnSurface(benchmark::State& State, int W, int H, F&& Fn) {
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  std::unique_ptr<TLumoraSurface> surface = canvas->CreateSurfaceChecked(W, H);
  if (!surface) {
    State.SkipWithError("no surface");
    return;
  }
  TLumoraDrawingCanvas d;
  for (auto _ : State) {
    canvas->BeginSurfaceDraw(surface.get(), 1.0f);
    d.AttachSized(canvas.get(), static_cast<float>(W), static_cast<float>(H), 1.0f);
    Fn(d);
    d.Detach();
    canvas->EndSurfaceDraw();
  }
}

void BM_LatencyGraph3600At1000x300(benchmark::State& State) {
  const TDateTime start = EncodeDateTime(2026, 3, 2, 10, 0, 0);
  std::vector<int32_t> latencies;
  std::vector<TDateTime> times;
  MakeHour(latencies, times, start);
  TLatencyGraphRenderer graph(*FindColorScheme("Citrus"));
  RunOnSurface(State, 1000, 300, [&](TLumoraDrawingCanvas& d) {
    graph.Draw(d, TLumoraRect{0, 0, 1000, 300}, &latencies, &times, start, start + kOneHour, 0);
    graph.DrawHover(d, start + 0.5 * kOneHour, 42, start, start + kOneHour, "42 ms", true);
  });
}
BENCHMARK(BM_LatencyGraph3600At1000x300)->Unit(benchmark::kMillisecond);

void BM_Sparklines1000x3600In100x20(benchmark::State& State) {
  std::vector<int32_t> latencies;
  std::vector<TDateTime> times;
  MakeHour(latencies, times, 0);
  TSparklineRenderer sparkline(*FindColorScheme("Citrus"));
  // Ten columns of a hundred rows.
  RunOnSurface(State, 1000, 2000, [&](TLumoraDrawingCanvas& d) {
    for (int i = 0; i < 1000; ++i) {
      const int x = (i % 10) * 100, y = (i / 10) * 20;
      sparkline.DrawHistory(d, TLumoraRect{x, y, x + 100, y + 20}, latencies);
    }
  });
  State.SetItemsProcessed(State.iterations() * 1000);
}
BENCHMARK(BM_Sparklines1000x3600In100x20)->Unit(benchmark::kMillisecond);

void BM_HeatStripSevenDays(benchmark::State& State) {
  // One cell per hour of a week.
  std::vector<uint8_t> values;
  for (int i = 0; i < 7 * 24; ++i) values.push_back(static_cast<uint8_t>((i * 7) % 6));
  THeatStripRenderer strip(*FindColorScheme("Citrus"));
  RunOnSurface(State, 1000, 16, [&](TLumoraDrawingCanvas& d) {
    strip.Draw(d, TLumoraRect{0, 0, 1000, 16}, values);
  });
}
BENCHMARK(BM_HeatStripSevenDays)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
