// ParseHtml on 100 KB of ordinary markup, of misnested formatting tags and unclosed divs, and of
// entity-dense text (MB/s).
#include "render/dom/html_parser.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

constexpr size_t kSize = 100 * 1024;

// A status page: headings, paragraphs with inline markup and links, a table, a list and a form.
std::string OrdinaryMarkup() {
  std::string s =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Hosts</title>\n"
      "<style>td { padding: 2px 4px } .down { color: #c00 }</style>\n</head>\n<body>\n";
  for (int i = 0; s.size() < kSize - 200; ++i) {
    const std::string n = std::to_string(i);
    s += "<h2 id=\"h" + n + "\">Group " + n + "</h2>\n";
    s += "<p class=\"intro\">Hosts in this group answer <b>every second</b>; see <a href=\"/hosts/" + n +
         "?view=table#top\">the table</a> or <em>the tiles</em>.<br>Last change: 2024-05-0" +
         std::to_string(i % 9 + 1) + "</p>\n";
    s += "<table "
         "class=\"hosts\"><thead><tr><th>Host</th><th>Latency</th><th>Loss</th></tr></thead>\n<tbody>\n";
    for (int r = 0; r < 6; ++r)
      s += "<tr" + std::string(r % 3 == 2 ? " class=\"down\"" : "") + "><td>host-" + n + "-" +
           std::to_string(r) + ".example.net</td><td>" + std::to_string(10 + r * 7) + " ms</td><td>" +
           std::to_string(r % 3) + ".0 %</td></tr>\n";
    s += "</tbody></table>\n<ul><li>Online: 4</li><li>Degraded: 1</li><li>Offline: 1</li></ul>\n";
    s += "<form action=\"/ack\"><input type=\"checkbox\" name=\"ack" + n +
         "\" checked> <label>Acknowledge</label> <button>Save</button></form>\n<!-- group " + n + " -->\n";
  }
  return s + "</body>\n</html>\n";
}

// Formatting tags closed in the wrong order, interleaved with blocks, and divs never closed.
std::string MisnestedMarkup() {
  std::string s = "<!DOCTYPE html><body>";
  for (int i = 0; s.size() < kSize; ++i) {
    s += "<b>bold <i>both</b> italic</i> <a href=x><p>para<u>under</a> rest</u></p>";
    s += "<div><font color=red><s>one<div>two</font>three</s>";
    if (i % 4 == 0) s += "<table><tr><td><b>cell<i>x</td></b>y</i></table>";
  }
  return s;
}

// Text dense with named and numeric character references.
std::string EntityText() {
  std::string s = "<!DOCTYPE html><body><p>";
  for (int i = 0; s.size() < kSize; ++i)
    s += "&lt;a&gt; &amp; &quot;x&quot; &copy; &eacute;t&eacute; &#8364;&#x20AC; &NotEqualTilde; &nbsp;&ampx "
         "&notin; ";
  return s;
}

void Run(benchmark::State& State, const std::string& Html) {
  for (auto _ : State) {
    std::unique_ptr<TLumoraHtmlNode> document = ParseHtml(Html);
    benchmark::DoNotOptimize(document.get());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Html.size()));
}

void BM_ParseOrdinaryMarkup(benchmark::State& State) { Run(State, OrdinaryMarkup()); }
BENCHMARK(BM_ParseOrdinaryMarkup);

void BM_ParseMisnestedMarkup(benchmark::State& State) { Run(State, MisnestedMarkup()); }
BENCHMARK(BM_ParseMisnestedMarkup);

void BM_ParseEntityText(benchmark::State& State) { Run(State, EntityText()); }
BENCHMARK(BM_ParseEntityText);

}  // namespace
