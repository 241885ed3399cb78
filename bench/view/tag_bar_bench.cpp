// Tag bar cost with the real canvas and fonts: laying out N tags cold (every pill measured) and warm (the
// measuring cache full), painting a 900 × 600 bar of N tags into an image (only the visible pills are drawn),
// and the layout after one tag is renamed (one pill measured again).
#include "render/graphics/engine.h"
#include "render/view/tag_bar_base.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <memory>
#include <string>

namespace {

constexpr int32_t kWidth = 900, kHeight = 600;

void Fill(TLumoraTagBarCore& Bar, int64_t Count) {
  Bar.Hooks.ClientWidth = [] { return kWidth; };
  Bar.Hooks.ClientHeight = [] { return kHeight; };
  Bar.SetAutoHeight(false);
  Bar.SetScrollMode(smVertical);
  Bar.SetOptions({tboShowAll, tboAllowCheck, tboAllowEdit, tboShowDismiss, tboShowColorSwatch});
  const TLumoraTagPaletteArray palette = DefaultTagPalette();
  for (int64_t i = 0; i < Count; ++i) {
    const std::string name = (i % 3 == 0 ? "site:" : "host-") + std::to_string(i * 7919 % 100000);
    Bar.AddTag(name, palette[i % palette.size()]);
    if (i % 4 == 0) Bar.SetTagChecked(static_cast<int32_t>(i + 1), true);
  }
}

void BM_LayoutCold(benchmark::State& State) {
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  for (auto _ : State) {
    TLumoraTagBarCore bar(canvas.get());
    Fill(bar, State.range(0));
    bar.DoLayout();
    benchmark::DoNotOptimize(bar.ContentHeight());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_LayoutCold)->Arg(50)->Arg(500);

void BM_LayoutWarm(benchmark::State& State) {
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraTagBarCore bar(canvas.get());
  Fill(bar, State.range(0));
  bar.DoLayout();
  for (auto _ : State) {
    bar.Changed();
    bar.DoLayout();
    benchmark::DoNotOptimize(bar.ContentHeight());
  }
  State.SetItemsProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_LayoutWarm)->Arg(50)->Arg(500);

void BM_Paint(benchmark::State& State) {
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraTagBarCore bar(canvas.get());
  Fill(bar, State.range(0));
  bar.DoLayout();
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  for (auto _ : State) bar.Paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_Paint)->Arg(50)->Arg(500)->Unit(benchmark::kMicrosecond);

// F2 on the focused tag, one character typed, Enter: the renamed pill is measured again and all are placed.
void BM_RelayoutAfterRename(benchmark::State& State) {
  std::unique_ptr<TLumoraCanvas> canvas = CreateDefaultCanvas();
  TLumoraTagBarCore bar(canvas.get());
  Fill(bar, State.range(0));
  bar.DoLayout();
  bar.KeyDown(vkRight, {});
  int64_t n = 0;
  for (auto _ : State) {
    bar.KeyDown(vkF2, {});
    bar.TextInput(std::string(1, static_cast<char>('a' + n++ % 26)));
    bar.KeyDown(vkReturn, {});
    bar.DoLayout();
    benchmark::DoNotOptimize(bar.ContentHeight());
  }
}
BENCHMARK(BM_RelayoutAfterRename)->Arg(500);

}  // namespace

BENCHMARK_MAIN();
