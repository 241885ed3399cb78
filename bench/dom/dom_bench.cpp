// Benchmarks of the cascade: a full restyle of 10,000 elements under 500 rules, one hover change on that
// page, and a long descendant selector over 500 nested elements; a 10,000-item ordered list numbered by
// counters; 1,000 boxes with gradient backgrounds painted.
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
    TLumoraElement* html = d.CreateElement("html", {});
    d.SetRoot(html);
    TLumoraElement* body = d.CreateElement("body", {});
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
    TLumoraElement* style = d.CreateElement("style", {});
    html->AppendChild(style);
    d.AppendTextNode(style, css, false);
    int n = 0;
    for (int s = 0; s < 100; ++s) {
      TLumoraElement* section = d.CreateElement("section", {{"class", "s" + std::to_string(s)}});
      body->AppendChild(section);
      for (int i = 0; i < 100; ++i, ++n) {
        TLumoraElement* div =
            d.CreateElement("div", {{"id", "e" + std::to_string(n)},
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
  TLumoraElement* e = doc.CreateElement("html", {});
  doc.SetRoot(e);
  for (int i = 0; i < 500; ++i) {
    TLumoraElement* div = doc.CreateElement("div", {});
    e->AppendChild(div);
    e = div;
  }
  TLumoraElement* span = doc.CreateElement("span", {});
  e->AppendChild(span);
  const TLumoraCssTokenList tokens =
      TokenizeCssValues(".x div div div div div div div div div span", ppComponentValues, nullptr);
  TLumoraCssSelectorList list = ParseSelectorList(tokens, 0, 0);
  for (auto _ : State) benchmark::DoNotOptimize(span->MatchSelector(*list[0], true));
}
BENCHMARK(BM_DeepDescendantSelector)->Unit(benchmark::kMicrosecond);

}  // namespace

// An ordered list of 10,000 items numbered by the list-item counter and a counter of the page's own, with
// the numbers shown by ::before: a full restyle computes every counter.
void BM_OrderedList10000Counters(benchmark::State& State) {
  std::string html = "<html><body><ol>";
  for (int i = 0; i < 10000; ++i) html += "<li>item</li>";
  html += "</ol></body></html>";
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(
      html, &host, "html,body,ol{display:block} li{display:list-item}",
      "ol{counter-reset:n} li{counter-increment:n} li::before{content:counters(n, \".\") \" \"}");
  for (auto _ : State) doc->Restyle();
}
BENCHMARK(BM_OrderedList10000Counters)->Unit(benchmark::kMillisecond);

// 1,000 boxes with linear, radial and conic gradient backgrounds (stops, hints, repeating), painted on the
// recording host: background geometry and the colour points of every gradient.
void BM_Paint1000GradientBoxes(benchmark::State& State) {
  const char* gradients[] = {
      "linear-gradient(45deg, red, 30%, blue 60%, green)",
      "radial-gradient(circle closest-side at 20% 30%, yellow, transparent 70%)",
      "conic-gradient(from 90deg, red, blue, red)",
      "repeating-linear-gradient(90deg, black 0 2px, white 2px 4px)",
  };
  std::string html = "<html><body>";
  for (int i = 0; i < 1000; ++i)
    html += "<div style=\"background: " + std::string(gradients[i % 4]) + "\"></div>";
  html += "</body></html>";
  TRecordingHost host;
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(
      html, &host, "html,body,div{display:block} div{width:60px;height:20px;float:left;margin:1px}", "");
  doc->Render(800);
  const TLumoraPosition clip;
  for (auto _ : State) {
    host.Calls.clear();
    doc->Paint(nullptr, 0, 0, clip);
  }
}
BENCHMARK(BM_Paint1000GradientBoxes)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
