// Benchmarks of what grows with a page's rules and attributes: a full restyle (the author sheet parsed and
// indexed, every element styled) of 2,000 divs under 50,000 rules `#iN div`, whose ids no ancestor has,
// beside the same with `#iN p`, which no element of the page matches by its type (the ancestor filter
// makes the first cost about what the second does); and a page whose one element has 25,000 or 100,000
// attributes, parsed, built and styled (the time grows with the count, not with its square).
#include "render/view/document.h"
#include "tests/support/engine/fake_host.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const char* const kMaster = "html,body,div,p{display:block} style{display:none}";

// 2,000 divs with a word each, and a style element with 50,000 rules "#iN TYPE" (no element has an id).
std::string RulesPage(const char* Type) {
  std::string html = "<html><head><style>";
  for (int i = 0; i < 50000; ++i) html += "#i" + std::to_string(i) + " " + Type + "{color:red}";
  html += "</style></head><body>";
  for (int i = 0; i < 2000; ++i) html += "<div>w" + std::to_string(i) + "</div>";
  return html + "</body></html>";
}

void Restyle(benchmark::State& State, const char* Type) {
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc =
      TLumoraDocument::CreateFromString(RulesPage(Type), &host, kMaster, "");
  for (auto _ : State) doc->Restyle();
}

void BM_Restyle50000DescendantRulesOfPresentType(benchmark::State& State) { Restyle(State, "div"); }
BENCHMARK(BM_Restyle50000DescendantRulesOfPresentType)->Unit(benchmark::kMillisecond);

void BM_Restyle50000DescendantRulesOfAbsentType(benchmark::State& State) { Restyle(State, "p"); }
BENCHMARK(BM_Restyle50000DescendantRulesOfAbsentType)->Unit(benchmark::kMillisecond);

void BM_ElementAttributes(benchmark::State& State) {
  const int64_t count = State.range(0);
  std::string html = "<html><body><div";
  for (int64_t i = 0; i < count; ++i) html += " a" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
  html += ">x</div></body></html>";
  TFakeHost host;
  for (auto _ : State) {
    std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(html, &host, kMaster, "");
    benchmark::DoNotOptimize(doc.get());
  }
  State.SetItemsProcessed(State.iterations() * count);
}
BENCHMARK(BM_ElementAttributes)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
