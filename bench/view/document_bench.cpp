// Document cost on the fixed-advance host with the built-in user-agent sheet: the status line and a 20 KB
// message built from HTML text, laid out and painted; the selected text of 100 KB after select-all; one hover
// move (with its dynamic restyle) over a page of 500 elements.
#include "render/view/document.h"
#include "tests/support/engine/fake_host.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <string>

namespace {

std::string StatusLineHtml() {
  std::string html =
      "<!DOCTYPE html><html><head><style>body{margin:0;font-size:12px;white-space:nowrap} .s{padding:0 4px}"
      " .on{color:green} .off{color:red} .sep{color:gray}</style></head><body>";
  const char* labels[] = {"Online", "Degraded", "Offline", "Paused", "Hosts", "Probes"};
  for (int i = 0; i < 12; ++i)
    html += std::string("<span class=\"s ") + (i % 2 ? "off" : "on") + "\">" + labels[i % 6] + ": " +
            std::to_string(i * 7) + "</span><span class=\"sep\"> | </span>";
  html += "<a href=\"kq:settings\">Settings</a></body></html>";
  return html;
}

// Paragraphs of plain words with a bold word and a link now and then, Bytes of text in all.
std::string MessageHtml(size_t Bytes) {
  std::string html = "<!DOCTYPE html><html><body>";
  size_t text = 0;
  for (int p = 0; text < Bytes; ++p) {
    html += "<p>";
    for (int w = 0; w < 60; ++w) {
      const std::string word = "word" + std::to_string((p * 60 + w) % 997);
      if (w % 17 == 0)
        html += "<b>" + word + "</b> ";
      else if (w % 29 == 0)
        html += "<a href=\"#x\">" + word + "</a> ";
      else
        html += word + " ";
      text += word.size() + 1;
    }
    html += "</p>";
  }
  html += "</body></html>";
  return html;
}

void BuildLayoutPaint(benchmark::State& State, const std::string& Html) {
  TFakeHost host;
  const TLumoraPosition clip = TLumoraPosition::Create(0, 0, 800, 600);
  for (auto _ : State) {
    std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(Html, &host, std::nullopt, "");
    doc->Render(800);
    doc->Paint(nullptr, 0, 0, clip);
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Html.size()));
}

void BM_StatusLine(benchmark::State& State) { BuildLayoutPaint(State, StatusLineHtml()); }
BENCHMARK(BM_StatusLine)->Unit(benchmark::kMicrosecond);

void BM_Message20KB(benchmark::State& State) { BuildLayoutPaint(State, MessageHtml(20000)); }
BENCHMARK(BM_Message20KB)->Unit(benchmark::kMillisecond);

void BM_SelectedText100KB(benchmark::State& State) {
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc =
      TLumoraDocument::CreateFromString(MessageHtml(100000), &host, std::nullopt, "");
  doc->Render(800);
  size_t bytes = 0;
  for (auto _ : State) {
    doc->SelectAll();
    const std::string text = doc->GetSelectedText();
    bytes = text.size();
    benchmark::DoNotOptimize(text.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_SelectedText100KB)->Unit(benchmark::kMillisecond);

// 500 cells in rows of ten, with hover rules on rows and cells; the pointer moves between two cells.
void BM_HoverRestyle500(benchmark::State& State) {
  std::string html =
      "<!DOCTYPE html><html><head><style>div.r:hover{background:#eef} span.c:hover{color:red}"
      " span.c{display:inline-block;width:70px}</style></head><body style='margin:0'>";
  for (int r = 0; r < 50; ++r) {
    html += "<div class=r>";
    for (int c = 0; c < 9; ++c) html += "<span class=c>cell" + std::to_string(r * 10 + c) + "</span>";
    html += "</div>";
  }
  html += "</body></html>";
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(html, &host, std::nullopt, "");
  doc->Render(800);
  bool flip = false;
  for (auto _ : State) {
    const float y = flip ? 8.0f : 200.0f;
    flip = !flip;
    benchmark::DoNotOptimize(doc->MouseMove(20, y, 20, y));
  }
}
BENCHMARK(BM_HoverRestyle500)->Unit(benchmark::kMicrosecond);

}  // namespace
