// Benchmarks of painting: a full repaint of 50 rows × 8 columns on a 1920 × 1080 window at scale 1 and 2
// (with the number of text layouts per frame), and FilterByText over 10,000 rows of 8 cells.
#include "treeview/image_host.h"
#include "treeview/string_tree.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <string>

namespace {

// Shared by both benchmarks. The eight columns are 1840 wide together and 50 rows of 21 are 1050
// high, to fit a 1920 × 1080 window. Layouts is captured by reference and must outlive every paint
// of the tree.
void Setup(TArborixStringTree& Tree, uint32_t Rows, int64_t& Layouts) {
  for (int c = 0; c < 8; ++c) {
    TArborixColumn* col = Tree.Header().Columns().Add();
    col->SetWidth(230);
    col->SetText("Column " + std::to_string(c));
  }
  Tree.Header().SetOptions(Tree.Header().Options() + hoVisible);
  Tree.SetDefaultNodeHeight(21);
  Tree.TreeOptions().SetPaintOptions(Tree.TreeOptions().PaintOptions() + toShowHorzGridLines +
                                     toShowVertGridLines);
  // Cell text is made on request and not stored: the node with Index 3 gives "host-3.example.test
  // / 37 ms" in column 2, as 2 * 17 + 3 is 37.
  Tree.OnGetText = [](TArborixBaseTree*, PArborixNode N, TColumnIndex C, TArborixTextType, std::string& S) {
    S = "host-" + std::to_string(N->Index) + ".example.test / " + std::to_string(C * 17 + 3) + " ms";
  };
  Tree.OnDrawText = [&Layouts](TArborixBaseTree*, TLumoraDrawingCanvas&, PArborixNode, TColumnIndex,
                               const std::string&, const TRect&, bool&) { ++Layouts; };
  Tree.SetRootNodeCount(Rows);
}

void BM_FullRepaint(benchmark::State& State) {
  const double scale = static_cast<double>(State.range(0));
  TArborixStringTree tree;
  TArborixImageHost host(1920, 1080);
  host.Attach(tree);
  int64_t layouts = 0;
  Setup(tree, 50, layouts);
  // At scale 2 the image has 3840 × 2160 pixels, while the device scale keeps drawing coordinates
  // at 1920 × 1080, so Paint gets the same rectangle at both scales.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(1920 * scale),
                                                        static_cast<int>(1080 * scale));
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  // Drops whatever was counted during setup, so that the average below covers the timed frames
  // only.
  layouts = 0;
  for (auto _ : State) tree.Paint(cr, TRect{0, 0, 1920, 1080});
  State.counters["text_layouts_per_frame"] =
      static_cast<double>(layouts) / static_cast<double>(State.iterations());
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_FullRepaint)->Arg(1)->Arg(2)->ArgName("scale")->Unit(benchmark::kMillisecond);

void BM_FilterByText(benchmark::State& State) {
  TArborixStringTree tree;
  int64_t layouts = 0;
  Setup(tree, 10000, layouts);
  bool flip = false;
  for (auto _ : State) {
    // The text alternates, so no call repeats the filter of the one before. Ignoring case, HOST-99
    // occurs in rows 99, 990 to 999 and 9900 to 9999, which is 111 of 10,000.
    tree.FilterByText(flip ? "" : "HOST-99");
    flip = !flip;
  }
}
BENCHMARK(BM_FilterByText)->Unit(benchmark::kMillisecond);

}  // namespace
