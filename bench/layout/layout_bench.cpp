// Benchmarks of layout: a status-line-sized document styled, laid out and painted (also from its HTML text,
// parse included); 100 KB of text around floats; blocks nested 1 to 8 deep; memory per element.
#include "render/layout/render_item.h"
#include "render/view/document.h"
#include "tests/support/engine/fake_host.h"

#include <benchmark/benchmark.h>

#include <string>

#include "bench/heap_bytes.h"

namespace {

const char* const kMaster = "html,body,div,p,span{margin:0} html,body,div,p{display:block}";

// Gives Doc an <html> root with an empty <body>; returns the body.
TLumoraElement* NewBody(TLumoraDocument& Doc) {
  TLumoraElement* html = Doc.CreateElement("html", {});
  Doc.SetRoot(html);
  TLumoraElement* body = Doc.CreateElement("body", {});
  html->AppendChild(body);
  return body;
}

// A status line: a row of a dozen labelled counts, links and separators.
std::unique_ptr<TLumoraDocument> StatusLine(TFakeHost& Host) {
  auto doc = std::make_unique<TLumoraDocument>(&Host);
  TLumoraElement* html = doc->CreateElement("html", {});
  doc->SetRoot(html);
  TLumoraElement* style = doc->CreateElement("style", {});
  html->AppendChild(style);
  doc->AppendTextNode(style,
                      "body{font-size:12px;white-space:nowrap} .s{padding:0 4px} .on{color:green}"
                      " .off{color:red} a{color:blue;text-decoration:underline} .sep{color:gray}",
                      false);
  TLumoraElement* body = doc->CreateElement("body", {});
  html->AppendChild(body);
  const char* labels[] = {"Online", "Degraded", "Offline", "Paused", "Hosts", "Probes"};
  for (int i = 0; i < 12; ++i) {
    TLumoraElement* span = doc->CreateElement("span", {{"class", i % 2 ? "s off" : "s on"}});
    body->AppendChild(span);
    doc->AppendTextNode(span, std::string(labels[i % 6]) + ": " + std::to_string(i * 7), false);
    TLumoraElement* sep = doc->CreateElement("span", {{"class", "sep"}});
    body->AppendChild(sep);
    doc->AppendTextNode(sep, " | ", false);
  }
  TLumoraElement* a = doc->CreateElement("a", {{"href", "#settings"}});
  body->AppendChild(a);
  doc->AppendTextNode(a, "Settings", false);
  doc->SetStylesheets(kMaster, "");
  return doc;
}

void BM_StatusLineStyleLayoutPaint(benchmark::State& State) {
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc = StatusLine(host);
  TLumoraPosition clip;
  for (auto _ : State) {
    doc->Restyle();
    doc->Render(800);
    doc->Paint(nullptr, 0, 0, clip);
  }
}
BENCHMARK(BM_StatusLineStyleLayoutPaint)->Unit(benchmark::kMicrosecond);

// The same kind of status line from its HTML text: parse, build, style, lay out and paint.
void BM_StatusLineFromHtml(benchmark::State& State) {
  std::string html =
      "<html><head><style>body{font-size:12px;white-space:nowrap} .s{padding:0 4px} .on{color:green}"
      " .off{color:red} a{color:blue;text-decoration:underline} .sep{color:gray}</style></head><body>";
  const char* labels[] = {"Online", "Degraded", "Offline", "Paused", "Hosts", "Probes"};
  for (int i = 0; i < 12; ++i)
    html += std::string("<span class=\"s ") + (i % 2 ? "off" : "on") + "\">" + labels[i % 6] + ": " +
            std::to_string(i * 7) + "</span><span class=\"sep\"> | </span>";
  html += "<a href=\"#settings\">Settings</a></body></html>";
  TFakeHost host;
  TLumoraPosition clip;
  for (auto _ : State) {
    std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(html, &host, kMaster, "");
    doc->Render(800);
    doc->Paint(nullptr, 0, 0, clip);
  }
}
BENCHMARK(BM_StatusLineFromHtml)->Unit(benchmark::kMicrosecond);

void BM_TextAroundFloats100KB(benchmark::State& State) {
  TFakeHost host;
  TLumoraDocument doc(&host);
  TLumoraElement* body = NewBody(doc);
  size_t bytes = 0;
  for (int i = 0; bytes < 100000; ++i) {
    if (i % 5 == 0) {
      TLumoraElement* f = doc.CreateElement(
          "div",
          {{"style", i % 10 ? "float:left;width:120px;height:90px" : "float:right;width:80px;height:140px"}});
      body->AppendChild(f);
    }
    TLumoraElement* p = doc.CreateElement("p", {});
    body->AppendChild(p);
    const std::string text =
        "The monitor pings every host each second and keeps the last hour of results in memory, with "
        "statistics written to the database every minute. ";
    doc.AppendTextNode(p, text + text + text, false);
    bytes += 3 * text.size();
  }
  doc.SetStylesheets(kMaster, "");
  doc.Restyle();
  for (auto _ : State) doc.Render(800);
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_TextAroundFloats100KB)->Unit(benchmark::kMillisecond);

void BM_NestedBlocks(benchmark::State& State) {
  const int depth = static_cast<int>(State.range(0));
  TFakeHost host;
  TLumoraDocument doc(&host);
  TLumoraElement* body = NewBody(doc);
  for (int i = 0; i < 200; ++i) {
    TLumoraElement* e = body;
    for (int d = 0; d < depth; ++d) {
      TLumoraElement* div = doc.CreateElement("div", {{"style", "margin:2px;padding:1px"}});
      e->AppendChild(div);
      e = div;
    }
    doc.AppendTextNode(e, "cell text", false);
  }
  doc.SetStylesheets(kMaster, "");
  doc.Restyle();
  for (auto _ : State) doc.Render(800);
}
BENCHMARK(BM_NestedBlocks)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

void BM_MemoryPerElement(benchmark::State& State) {
  for (auto _ : State) {
    const size_t before = HeapBytes();
    TFakeHost host;
    auto doc = std::make_unique<TLumoraDocument>(&host);
    TLumoraElement* html = doc->CreateElement("html", {});
    doc->SetRoot(html);
    for (int i = 0; i < 2000; ++i) {
      TLumoraElement* div = doc->CreateElement("div", {{"class", "row"}});
      html->AppendChild(div);
      doc->AppendTextNode(div, "cell", false);
    }
    doc->SetStylesheets(kMaster, "");
    doc->Restyle();
    doc->Render(800);
    const size_t after = HeapBytes();
    State.counters["bytes_per_element"] =
        static_cast<double>(after - before) / static_cast<double>(doc->ElementCount());
  }
}
BENCHMARK(BM_MemoryPerElement)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
