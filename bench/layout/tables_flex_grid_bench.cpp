// Benchmarks of table, flex and grid layout: a 500 x 10 table; flex in flex and table in table nested 1 to 8
// deep; a grid of 1,000 items; the hostile table (1,001 cells spanning 1000 columns and 65534 rows, then
// 10,000 rows of one cell); the saved inputs of the layout fuzz target. Each document is built once; the
// loop lays it out (Render).
#include "render/view/document.h"
#include "tests/support/engine/fake_host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const kTableMaster =
    "html,body,div,p{display:block;margin:0}"
    "table{display:table;border-collapse:separate;border-spacing:2px}"
    "thead{display:table-header-group} tbody{display:table-row-group} tfoot{display:table-footer-group}"
    "tr{display:table-row} td,th{display:table-cell;padding:1px}";

void LayOut(benchmark::State& State, const std::string& Html) {
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(Html, &host, kTableMaster, "");
  for (auto _ : State) doc->Render(1200);
}

void BM_Table500x10(benchmark::State& State) {
  std::string html = "<table>";
  for (int r = 0; r < 500; ++r) {
    html += "<tr>";
    for (int c = 0; c < 10; ++c) html += "<td>host " + std::to_string(r * 10 + c) + " ok</td>";
    html += "</tr>";
  }
  LayOut(State, html + "</table>");
}
BENCHMARK(BM_Table500x10)->Unit(benchmark::kMillisecond);

void BM_NestedFlex(benchmark::State& State) {
  std::string open, close;
  for (int64_t i = 0; i < State.range(0); ++i) {
    open += "<div style=\"display:flex;padding:1px\"><div style=\"flex:1\">a</div><div style=\"flex:2\">";
    close += "</div></div>";
  }
  LayOut(State, open + "inner words" + close);
}
BENCHMARK(BM_NestedFlex)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

void BM_NestedTables(benchmark::State& State) {
  std::string open, close;
  for (int64_t i = 0; i < State.range(0); ++i) {
    open += "<table><tr><td>a</td><td>";
    close += "</td></tr></table>";
  }
  LayOut(State, open + "inner words" + close);
}
BENCHMARK(BM_NestedTables)->DenseRange(1, 8)->Unit(benchmark::kMicrosecond);

void BM_Grid1000Items(benchmark::State& State) {
  std::string html = "<div style=\"display:grid;grid-template-columns:repeat(10,1fr) 100px auto\">";
  for (int i = 0; i < 1000; ++i)
    html +=
        i % 7 ? "<div>item " + std::to_string(i) + "</div>" : "<div style=\"grid-column:span 2\">wide</div>";
  LayOut(State, html + "</div>");
}
BENCHMARK(BM_Grid1000Items)->Unit(benchmark::kMillisecond);

void BM_HostileTable(benchmark::State& State) {
  std::string html = "<table><tr>";
  for (int i = 0; i < 1001; ++i) html += "<td colspan=1000 rowspan=65534>x</td>";
  html += "</tr>";
  for (int i = 0; i < 10000; ++i) html += "<tr><td>y</td></tr>";
  LayOut(State, html + "</table>");
}
BENCHMARK(BM_HostileTable)->Unit(benchmark::kMillisecond);

// Each saved input of the layout fuzz target (nested flex containers, tables and grids written to be slow)
// laid out at the two widths the target uses, one case per file.
void BM_LayoutCorpusInput(benchmark::State& State, const std::string& Html) {
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(
      Html, &host,
      std::string(kTableMaster) +
          "section{display:block} col{display:table-column} colgroup{display:table-column-group}"
          "caption{display:table-caption} img,br{display:inline-block}",
      "");
  for (auto _ : State) {
    doc->Render(800);
    doc->Render(37);
  }
}

// Registers BM_LayoutCorpusInput for every file of the corpus, in name order.
int RegisterCorpusInputs() {
  const std::filesystem::path folder = std::filesystem::path(PULSARIN_SOURCE_DIR) / "fuzz/corpus/html_layout";
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    benchmark::RegisterBenchmark(("BM_LayoutCorpusInput/" + file.filename().string().substr(0, 8)).c_str(),
                                 BM_LayoutCorpusInput, std::move(html))
        ->Unit(benchmark::kMillisecond);
  }
  return static_cast<int>(files.size());
}
const int kCorpusInputs = RegisterCorpusInputs();

}  // namespace
