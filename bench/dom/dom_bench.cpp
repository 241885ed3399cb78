// Benchmarks of the cascade: a full restyle of 10,000 elements under 500 rules, one hover change on that
// page, and a long descendant selector over 500 nested elements.
#include "render/css/css_selector.h"
#include "render/dom/html_tag.h"
#include "render/view/document.h"
#include "tests/support/engine/fake_host.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// 100 sections of 100 divs, each div with an id and two classes, and a style element with 500 rules: ids,
// classes, descendant selectors, nth-child, and hover rules.
struct TPage {
  TFakeHost Host;
  std::unique_ptr<TLumoraDocument> Doc = std::make_unique<TLumoraDocument>(&Host);
  TLumoraElement* Target = nullptr;

  TPage() {
    TLumoraDocument& d = *Doc;
    TLumoraElement* html = d.CreateElementFor("html", {});
    d.SetRoot(html);
    TLumoraElement* body = d.CreateElementFor("body", {});
    html->AppendChild(body);
    std::string css;
    for (int i = 0; i < 100; ++i)
      css += "#e" + std::to_string(i * 97) + "{margin-left:" + std::to_string(i) + "px}";
    for (int i = 0; i < 100; ++i)
      css += ".c" + std::to_string(i) + "{color:#" + std::to_string(100 + i) + "}";
    for (int i = 0; i < 100; ++i)
      css += ".s" + std::to_string(i) + " .c" + std::to_string(i) + "{padding-top:1px}";
    for (int i = 0; i < 100; ++i)
      css += "section div:nth-child(" + std::to_string(i + 1) + "n+1){width:10px}";
    for (int i = 0; i < 100; ++i)
      css += ".s" + std::to_string(i) + ":hover div.d" + std::to_string(i % 7) + "{color:red}";
    TLumoraElement* style = d.CreateElementFor("style", {});
    html->AppendChild(style);
    d.AppendTextNode(style, css, false);
    int n = 0;
    for (int s = 0; s < 100; ++s) {
      TLumoraElement* section = d.CreateElementFor("section", {{"class", "s" + std::to_string(s)}});
      body->AppendChild(section);
      for (int i = 0; i < 100; ++i, ++n) {
        TLumoraElement* div = d.CreateElementFor(
            "div", {{"id", "e" + std::to_string(n)},
                    {"class", "c" + std::to_string(n % 100) + " d" + std::to_string(n % 7)}});
        section->AppendChild(div);
      }
      if (s == 50) Target = section;
    }
    d.SetStylesheets("html,body,section,div{display:block} style{display:none}", "");
    d.Restyle();
  }
};

void BM_FullRestyle10000Elements500Rules(benchmark::State& State) {
  TPage page;
  for (auto _ : State) page.Doc->Restyle();
  State.SetItemsProcessed(State.iterations() * 10000);
}
BENCHMARK(BM_FullRestyle10000Elements500Rules)->Unit(benchmark::kMillisecond);

void BM_OneHoverChange(benchmark::State& State) {
  TPage page;
  bool on = false;
  for (auto _ : State) {
    on = !on;
    const bool changed = on ? page.Target->MouseOver() : page.Target->MouseLeave();
    benchmark::DoNotOptimize(page.Doc->UpdateDynamicStyles(changed));
  }
}
BENCHMARK(BM_OneHoverChange)->Unit(benchmark::kMillisecond);

void BM_DeepDescendantSelector(benchmark::State& State) {
  TFakeHost host;
  TLumoraDocument doc(&host);
  TLumoraElement* e = doc.CreateElementFor("html", {});
  doc.SetRoot(e);
  for (int i = 0; i < 500; ++i) {
    TLumoraElement* div = doc.CreateElementFor("div", {});
    e->AppendChild(div);
    e = div;
  }
  TLumoraElement* span = doc.CreateElementFor("span", {});
  e->AppendChild(span);
  const TLumoraCssTokenList tokens =
      TokenizeCssValues(".x div div div div div div div div div span", ppComponentValues, nullptr);
  TLumoraCssSelectorList list = ParseSelectorList(tokens, 0, 0);
  for (auto _ : State) benchmark::DoNotOptimize(span->MatchSelector(*list[0], true));
}
BENCHMARK(BM_DeepDescendantSelector)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
