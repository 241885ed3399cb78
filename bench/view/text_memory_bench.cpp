// What text costs the engine with the real canvas and fonts: heap bytes per word of a paragraph (counted
// through the allocator, counting_new.h), and the time and peak heap of large pages built, laid out at
// 800 px and painted (the first screen): 100,000 one-word spans, one text node of 5 MB, and the ninja
// manual of this machine's documentation repeated 16 times (skipped where it is not installed).
#include "render/graphics/engine.h"
#include "render/view/document.h"
#include "render/view/native_container.h"
#include "tests/support/alloc/counting_new.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr float kPageWidth = 800, kPageHeight = 600;

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "monitor", "network", "packet", "latency"};

std::string Page(const std::string& Body) { return "<!DOCTYPE html><html><body>" + Body + "</body></html>"; }

// Builds, lays out and paints Html on every iteration; reports the peak heap above what was held before
// (MB) and, with Words, the heap the laid-out document holds per word (bytes).
void BuildLayoutPaint(benchmark::State& State, const std::string& Html, int64_t Words) {
  TLumoraCanvas& canvas = *GetThreadCanvas();
  TLumoraNativeContainer host(&canvas);
  host.ClientWidth = kPageWidth;
  host.ClientHeight = kPageHeight;
  const TLumoraPosition clip = TLumoraPosition::Create(0, 0, kPageWidth, kPageHeight);
  int64_t peak = 0, held = 0;
  for (auto _ : State) {
    const int64_t before = LiveHeapBytes();
    ResetPeakHeapBytes();
    std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(Html, &host, std::nullopt, "");
    doc->Render(kPageWidth);
    held = LiveHeapBytes() - before;
    canvas.BeginPixelCapture(static_cast<int32_t>(kPageWidth), static_cast<int32_t>(kPageHeight),
                             TLumoraWebColor::White());
    doc->Paint(nullptr, 0, 0, clip);
    canvas.EndPixelCapture();
    peak = PeakHeapBytes() - before;
  }
  State.counters["peak_MB"] = static_cast<double>(peak) / 1e6;
  if (Words > 0) State.counters["bytes_per_word"] = static_cast<double>(held) / static_cast<double>(Words);
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Html.size()));
}

void BM_WordsOfOneParagraph(benchmark::State& State) {
  std::string body = "<p>";
  for (int64_t i = 0; i < State.range(0); ++i) (body += kWords[i % 8]) += ' ';
  BuildLayoutPaint(State, Page(body + "</p>"), State.range(0));
}
BENCHMARK(BM_WordsOfOneParagraph)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Spans100000(benchmark::State& State) {
  std::string body = "<p>";
  for (int i = 0; i < 100000; ++i) ((body += "<span>") += kWords[i % 8]) += "</span> ";
  BuildLayoutPaint(State, Page(body + "</p>"), 100000);
}
BENCHMARK(BM_Spans100000)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_OneTextNode5MB(benchmark::State& State) {
  std::string text;
  int64_t words = 0;
  for (; text.size() < 5 * 1024 * 1024; ++words) (text += kWords[(words * 7 + words / 3) % 8]) += ' ';
  BuildLayoutPaint(State, Page("<p>" + text + "</p>"), words);
}
BENCHMARK(BM_OneTextNode5MB)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

void BM_NinjaManual16Times(benchmark::State& State) {
  std::ifstream in("/usr/share/doc/ninja-build/manual.html", std::ios::binary);
  if (!in) {
    State.SkipWithError("/usr/share/doc/ninja-build/manual.html is not installed");
    return;
  }
  const std::string manual{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::string html;
  for (int i = 0; i < 16; ++i) html += manual;
  BuildLayoutPaint(State, html, 0);
}
BENCHMARK(BM_NinjaManual16Times)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

}  // namespace
