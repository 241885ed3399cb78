// Benchmarks of shrink-to-fit boxes: inline blocks and floats nested 10, 20, 40 and 60 deep, each with a
// border and a word before the next. Each document is built once; the loop lays it out (Render). The boxes
// laid out afresh per layout are reported as "placed": both they and the time grow linearly with the depth.
#include "render/layout/render_item.h"
#include "render/view/document.h"
#include "tests/support/engine/fake_host.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char* const kShrinkMaster = "html,body,div{display:block;margin:0} span{border:1px solid}";

// Depth boxes one inside the other (Display: the style that makes them shrink to fit), a word in each.
std::string NestedPage(const char* Display, int Depth) {
  std::string html = "<html><body><div>";
  for (int i = 0; i < Depth; ++i)
    html += std::string("<span style=\"") + Display + "\">" + static_cast<char>('a' + i % 26) + " ";
  for (int i = 0; i < Depth; ++i) html += "</span>";
  return html + "</div></body></html>";
}

void LayOutNested(benchmark::State& State, const char* Display) {
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(
      NestedPage(Display, static_cast<int>(State.range(0))), &host, kShrinkMaster, "");
  for (auto _ : State) doc->Render(800);
  State.counters["placed"] = static_cast<double>(LastLayoutPlaceCount());
}

void BM_NestedInlineBlocks(benchmark::State& State) { LayOutNested(State, "display:inline-block"); }
BENCHMARK(BM_NestedInlineBlocks)->Arg(10)->Arg(20)->Arg(40)->Arg(60)->Unit(benchmark::kMicrosecond);

void BM_NestedFloats(benchmark::State& State) { LayOutNested(State, "float:left"); }
BENCHMARK(BM_NestedFloats)->Arg(10)->Arg(20)->Arg(40)->Arg(60)->Unit(benchmark::kMicrosecond);

}  // namespace
