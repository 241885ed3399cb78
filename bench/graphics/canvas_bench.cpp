// Canvas frame cost: mixed-style bordered boxes, gradient fills and a table frame drawn into a 1920×1080
// CSS-pixel surface at device scale 1 and 2 (time per frame), the whole scene and each part alone.
#include "render/graphics/engine.h"

#include <benchmark/benchmark.h>

namespace {

TLumoraWebColor Rgb(int R, int G, int B) {
  return TLumoraWebColor::Create(static_cast<uint8_t>(R), static_cast<uint8_t>(G), static_cast<uint8_t>(B));
}

void DrawBoxes(TLumoraCanvas& C) {
  // 1,000 bordered boxes, cycling through the styles, a third of them rounded.
  for (int i = 0; i < 1000; ++i) {
    const float x = static_cast<float>((i % 40) * 47), y = static_cast<float>((i / 40) * 41);
    TLumoraBorders b;
    b.Init(static_cast<float>(1 + i % 6), static_cast<uint8_t>(2 + i % 8),
           Rgb(i * 7 % 256, i * 13 % 256, 200));
    if (i % 3 == 0) b.Radii = TLumoraBorderRadii{8, 8, 8, 8, 8, 8, 8, 8};
    if (i % 5 == 0) b.Right.Color = Rgb(200, 40, 40);
    C.DrawBorders(b, TLumoraPosition{x, y, 44, 38});
  }
}

void DrawGradients(TLumoraCanvas& C) {
  TLumoraLinearGradientLayer lin;
  lin.StartX = 0;
  lin.EndX = 1920;
  lin.Stops = {TLumoraColorPoint::Create(0, Rgb(255, 0, 0)), TLumoraColorPoint::Create(1, Rgb(0, 0, 255))};
  TLumoraRadialGradientLayer rad;
  rad.CenterX = 960;
  rad.CenterY = 540;
  rad.RadiusX = 400;
  rad.RadiusY = 200;
  rad.Stops = lin.Stops;
  for (int i = 0; i < 20; ++i) {
    C.FillLinearGradient(0, 20.0f * i, 1920, 20, {}, &lin);
    C.FillRadialGradient(400, 600, 1120, 300, TLumoraBorderRadii{30, 30, 30, 30, 30, 30, 30, 30}, &rad);
  }
}

void DrawTable(TLumoraCanvas& C) {
  // A 50 × 8 cell table frame.
  for (int row = 0; row < 50; ++row)
    for (int col = 0; col < 8; ++col) {
      TLumoraBorders cell;
      cell.Init(1, bsSolid, Rgb(160, 160, 160));
      C.DrawBorders(cell, TLumoraPosition{100.0f + col * 200, 20.0f + row * 20, 201, 21});
    }
}

void DrawScene(TLumoraCanvas& C) {
  DrawBoxes(C);
  DrawGradients(C);
  DrawTable(C);
}

// The surface holds the whole scene at either scale (1920×1080 CSS pixels; 3840×2160 device pixels at 2).
template <void (*Draw)(TLumoraCanvas&)>
void BM_Frame(benchmark::State& State) {
  TLumoraCanvas& c = *GetThreadCanvas();
  const int scale = static_cast<int>(State.range(0));
  auto surface = c.CreateSurfaceChecked(1920 * scale, 1080 * scale);
  for (auto _ : State) {
    c.BeginSurfaceDraw(surface.get(), static_cast<float>(scale));
    c.Clear(TLumoraWebColor::White());
    Draw(c);
    c.EndSurfaceDraw();
    benchmark::DoNotOptimize(surface->Bits()[0]);
  }
}
BENCHMARK_TEMPLATE(BM_Frame, DrawScene)->Name("Frame/all")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Frame, DrawBoxes)->Name("Frame/borders")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Frame, DrawGradients)
    ->Name("Frame/gradients")
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Frame, DrawTable)->Name("Frame/table")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
