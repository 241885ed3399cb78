// SVG renderer cost: loading the program's status icons, drawing them at 16 to 32 pixels (loaded once, and
// loaded and drawn each time), drawing a sample of Adwaita icons, drawing the set of icons in the folder
// PULSARIN_SVG_SET names (bench/svg/make-opacity-icons makes one), and the path-data parser's throughput.
// run.sh prints rsvg-convert's time for the same files beside ours.
#include "render/graphics/engine.h"
#include "render/svg/svg_renderer_canvas.h"
#include "resources/resources.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* kStatusIcons[] = {"STATUS_ONLINE_SVG",    "STATUS_DEGRADED_SVG",   "STATUS_OFFLINE_SVG",
                              "STATUS_PAUSED_SVG",    "STATUS_MONITORING_SVG", "STATUS_ALERT_ON_SVG",
                              "STATUS_ALERT_OFF_SVG", "STATUS_ALERT_HELD_SVG"};

std::string Resource(const char* Name) {
  const std::span<const uint8_t> r = FindResource(Name);
  return std::string(reinterpret_cast<const char*>(r.data()), r.size());
}

const std::vector<std::string>& StatusTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> t;
    for (const char* n : kStatusIcons) t.push_back(Resource(n));
    return t;
  }();
  return texts;
}

// Every 16th Adwaita icon in name order.
const std::vector<std::string>& AdwaitaTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> files, t;
    std::error_code ec;
    for (const auto& e :
         std::filesystem::recursive_directory_iterator("/usr/share/icons/Adwaita/scalable", ec))
      if (e.is_regular_file() && e.path().extension() == ".svg") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (size_t i = 0; i < files.size(); i += 16) {
      std::ifstream in(files[i], std::ios::binary);
      t.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return t;
  }();
  return texts;
}

// Every .svg file of the folder PULSARIN_SVG_SET names, in name order; none without it.
const std::vector<std::string>& SetTexts() {
  static const std::vector<std::string> texts = [] {
    std::vector<std::string> files, t;
    const char* folder = std::getenv("PULSARIN_SVG_SET");
    std::error_code ec;
    if (folder && *folder)
      for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file() && e.path().extension() == ".svg") files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
      std::ifstream in(f, std::ios::binary);
      t.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return t;
  }();
  return texts;
}

// Each file loaded and drawn into a Size × Size capture of its own, as the reference rasteriser does with a
// file.
void LoadAndDraw(benchmark::State& State, const std::vector<std::string>& Texts) {
  const int size = static_cast<int>(State.range(0));
  TLumoraCanvas& c = *GetThreadCanvas();
  for (auto _ : State)
    for (const std::string& t : Texts) {
      c.BeginPixelCapture(size, size, TLumoraWebColor::Transparent());
      TLumoraSvgCanvasRenderer r(&c);
      float w, h;
      r.LoadSvg(t, w, h);
      r.RenderSvg(0, 0, static_cast<float>(size), static_cast<float>(size));
      c.EndPixelCapture();
    }
  State.SetItemsProcessed(State.iterations() * static_cast<int64_t>(Texts.size()));
  State.counters["files"] = static_cast<double>(Texts.size());
}

void BM_LoadAndDrawSet(benchmark::State& State) {
  if (SetTexts().empty()) {
    State.SkipWithError("PULSARIN_SVG_SET names no folder of .svg files");
    return;
  }
  LoadAndDraw(State, SetTexts());
}
BENCHMARK(BM_LoadAndDrawSet)->Arg(48)->Arg(256);

void BM_LoadStatusIcons(benchmark::State& State) {
  TLumoraSvgCanvasRenderer r(GetThreadCanvas());
  float w, h;
  for (auto _ : State)
    for (const std::string& t : StatusTexts()) benchmark::DoNotOptimize(r.LoadSvg(t, w, h));
  State.SetItemsProcessed(State.iterations() * std::size(kStatusIcons));
}
BENCHMARK(BM_LoadStatusIcons);

// Drawing only: each icon loaded once, drawn into a Size × Size capture per iteration.
void BM_DrawStatusIcons(benchmark::State& State) {
  const int size = static_cast<int>(State.range(0));
  TLumoraCanvas& c = *GetThreadCanvas();
  std::vector<std::unique_ptr<TLumoraSvgCanvasRenderer>> renderers;
  for (const std::string& t : StatusTexts()) {
    renderers.push_back(std::make_unique<TLumoraSvgCanvasRenderer>(&c));
    float w, h;
    renderers.back()->LoadSvg(t, w, h);
  }
  c.BeginPixelCapture(size, size, TLumoraWebColor::Transparent());
  for (auto _ : State)
    for (auto& r : renderers) r->RenderSvg(0, 0, static_cast<float>(size), static_cast<float>(size));
  c.EndPixelCapture();
  State.SetItemsProcessed(State.iterations() * renderers.size());
}
BENCHMARK(BM_DrawStatusIcons)->Arg(16)->Arg(24)->Arg(32);

// What the status line does for an icon it has not drawn before: load and draw.
void BM_LoadAndDrawStatusIcons(benchmark::State& State) {
  const int size = static_cast<int>(State.range(0));
  TLumoraCanvas& c = *GetThreadCanvas();
  for (auto _ : State) {
    c.BeginPixelCapture(size, size, TLumoraWebColor::Transparent());
    for (const std::string& t : StatusTexts()) {
      TLumoraSvgCanvasRenderer r(&c);
      float w, h;
      r.LoadSvg(t, w, h);
      r.RenderSvg(0, 0, static_cast<float>(size), static_cast<float>(size));
    }
    c.EndPixelCapture();
  }
  State.SetItemsProcessed(State.iterations() * std::size(kStatusIcons));
}
BENCHMARK(BM_LoadAndDrawStatusIcons)->Arg(16)->Arg(32);

void BM_LoadAndDrawAdwaitaSample(benchmark::State& State) {
  const int size = static_cast<int>(State.range(0));
  TLumoraCanvas& c = *GetThreadCanvas();
  const std::vector<std::string>& texts = AdwaitaTexts();
  if (texts.empty()) {
    State.SkipWithError("adwaita-icon-theme is not installed");
    return;
  }
  for (auto _ : State) {
    c.BeginPixelCapture(size, size, TLumoraWebColor::Transparent());
    for (const std::string& t : texts) {
      TLumoraSvgCanvasRenderer r(&c);
      float w, h;
      r.LoadSvg(t, w, h);
      r.RenderSvg(0, 0, static_cast<float>(size), static_cast<float>(size));
    }
    c.EndPixelCapture();
  }
  State.SetItemsProcessed(State.iterations() * texts.size());
  State.counters["files"] = static_cast<double>(texts.size());
}
BENCHMARK(BM_LoadAndDrawAdwaitaSample)->Arg(32)->Arg(256);

// Path data of every Adwaita icon, one after another.
void BM_ParsePathData(benchmark::State& State) {
  std::string data;
  for (const std::string& t : AdwaitaTexts())
    for (size_t p = t.find(" d=\""); p != std::string::npos; p = t.find(" d=\"", p + 1)) {
      const size_t e = t.find('"', p + 4);
      if (e == std::string::npos) break;
      data.append(t, p + 4, e - p - 4);
      data += ' ';
    }
  if (data.empty()) data = "M10 10 L20 20 C30 30 40 40 50 50 A5 5 0 0 1 60 60 Z ";
  for (auto _ : State) benchmark::DoNotOptimize(TLumoraSvgRendererBase::ParsePathData(data));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_ParsePathData);

}  // namespace

BENCHMARK_MAIN();
