// Declaration blocks: storing a mix of declarations, and merging rule blocks into an element's block.
#include "render/css/css_parser.h"
#include "render/css/string_id.h"
#include "render/css/style.h"

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Times two ways of filling a TLumoraStyle, both fed from this one table. MakeMix turns the
// entries into property ids and token lists for BM_AddProperty, so tokenizing stays outside its
// measurement. BM_Combine50Rules parses entries into 50 blocks beforehand and measures merging
// them. Both start each iteration with an empty block.
const char* const kDeclarations[] = {
    "color: #336699",
    "margin: 0 auto 4px 2em",
    "font: bold 13px/1.4 \"Segoe UI\", sans-serif",
    "background: url(img/bg.png) no-repeat 50% 0 / cover",
    "border: 1px solid rgba(0, 0, 0, 0.25)",
    "width: calc(100% - 24px)",
    "display: flex",
    "transform: rotate(45deg)",
    "padding: 0.5em 1em !important",
    "grid-template-columns: repeat(3, minmax(100px, 1fr))",
    "opacity: 0.5",
    "text-decoration: underline red",
    "flex: 1 1 0",
    "z-index: 3",
    "overflow: hidden auto",
    "--accent: #f80",
    "border-radius: 4px / 2px",
};

// 1,000 declarations as (property id, component values).
std::vector<std::pair<int32_t, TLumoraCssTokenList>> MakeMix() {
  std::vector<std::pair<int32_t, TLumoraCssTokenList>> mix;
  // The bound is on the stored declarations, not on i, so the table is repeated as needed; at one
  // declaration per entry that takes 58 rounds of 17 and 14 more.
  for (int i = 0; static_cast<int>(mix.size()) < 1000; ++i) {
    const std::string text = kDeclarations[i % std::size(kDeclarations)];
    TLumoraCssTokenList tokens = TokenizeCss(text);
    TLumoraCssRawDeclarationList declarations;
    TLumoraCssRawRuleList rules;
    ParseDeclarationList(tokens, declarations, rules);
    for (auto& d : declarations) {
      RemoveWhitespaceTokens(d.Value, nullptr);
      mix.emplace_back(NameToStringId(d.Name), std::move(d.Value));
    }
  }
  return mix;
}

void BM_AddProperty(benchmark::State& State) {
  const auto mix = MakeMix();
  for (auto _ : State) {
    TLumoraStyle style;
    // Names repeat with the table, so after its first round each id is one this block has already
    // been given.
    for (const auto& [id, values] : mix) style.AddProperty(id, values, "http://example.test/", false);
    benchmark::DoNotOptimize(style.Count());
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(mix.size()));
}
BENCHMARK(BM_AddProperty);

void BM_Combine50Rules(benchmark::State& State) {
  std::vector<std::unique_ptr<TLumoraStyle>> rules;
  for (int r = 0; r < 50; ++r) {
    auto style = std::make_unique<TLumoraStyle>();
    std::string css;
    // Six consecutive entries, starting five further on for each rule: r = 0 takes 0 to 5, r = 1
    // takes 5 to 10, and r = 3 wraps round with 15, 16 and 0 to 3. Neighbouring rules thus share
    // an entry.
    for (int k = 0; k < 6; ++k)
      css += std::string(kDeclarations[(r * 5 + k) % std::size(kDeclarations)]) + ";";
    style->Parse(css, "");
    rules.push_back(std::move(style));
  }
  for (auto _ : State) {
    TLumoraStyle element;
    for (const auto& rule : rules) element.Combine(*rule);
    benchmark::DoNotOptimize(element.Count());
  }
  // An item is one merged rule, not one declaration.
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * 50);
}
BENCHMARK(BM_Combine50Rules);

}  // namespace
