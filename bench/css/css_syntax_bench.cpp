// CSS tokenizing and parsing: a 100 KB stylesheet to raw rules, and many short style attributes to
// declaration lists.
#include "render/css/css_parser.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/css/css_bench_data.h"

namespace {

// Times the CSS front end in stages: text to tokens alone, then tokens on to raw rules and their
// declarations, and last the same path without rules for short inline styles. The first two use
// the same generated sheet, so the difference between their times is roughly the cost of parsing.
// Input is built before the timed loops, while token and declaration lists are made and freed
// inside them.
void BM_TokenizeStylesheet(benchmark::State& State) {
  const std::string css = MakeBenchStylesheet(100 * 1024);
  for (auto _ : State) {
    TLumoraCssTokenList tokens = TokenizeCss(css);
    benchmark::DoNotOptimize(tokens.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(css.size()));
}
BENCHMARK(BM_TokenizeStylesheet);

void BM_TokenizeAndParseStylesheet(benchmark::State& State) {
  const std::string css = MakeBenchStylesheet(100 * 1024);
  for (auto _ : State) {
    TLumoraCssTokenList tokens = TokenizeCss(css);
    TLumoraCssRawRuleList rules = ParseRuleList(tokens, /*TopLevel=*/true);
    for (auto& rule : rules) {
      // A rule can lack a block, as an @import does, and then has no children to parse.
      if (!rule.Block) continue;
      TLumoraCssRawDeclarationList declarations;
      TLumoraCssRawRuleList nested;
      // Goes one level deep: rules found inside a block, as in @media, land in nested and are not
      // walked further.
      ParseDeclarationList(rule.Block->Children, declarations, nested);
      benchmark::DoNotOptimize(declarations.data());
    }
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(css.size()));
}
BENCHMARK(BM_TokenizeAndParseStylesheet);

void BM_StyleAttributes(benchmark::State& State) {
  std::vector<std::string> attributes;
  // The colour number stays within 100 to 899, hence always three digits; i = 5 gives #105, a 5px
  // margin and !important. The colour and margin cycles together repeat only after 13,600 strings,
  // so all 10,000 differ.
  for (int i = 0; i < 10000; ++i)
    attributes.push_back("color: #" + std::to_string(100 + i % 800) + "; margin: " + std::to_string(i % 17) +
                         "px 4px; font-weight: bold" + (i % 5 == 0 ? " !important" : ""));
  for (auto _ : State) {
    for (const std::string& a : attributes) {
      TLumoraCssTokenList tokens = TokenizeCss(a);
      TLumoraCssRawDeclarationList declarations;
      TLumoraCssRawRuleList rules;
      ParseDeclarationList(tokens, declarations, rules);
      benchmark::DoNotOptimize(declarations.data());
    }
  }
  State.SetItemsProcessed(static_cast<int64_t>(State.iterations()) * 10000);
}
BENCHMARK(BM_StyleAttributes);

}  // namespace
