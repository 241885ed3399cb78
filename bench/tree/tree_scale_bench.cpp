// Flat lists of 100,000 to 4,000,000 rows, the tree control beside a GtkTreeView (list store, fixed-height
// mode, one text column) in the same run: one row added to a sorted list (at random, in front of every row,
// behind every row) and the window painted, End and a paint right after a full sort, hit tests in the window,
// and the heap bytes a row costs. Every GTK case does the same work through GTK's documented API; without a
// display the GTK cases skip.
#include "treeview/base_tree.h"
#include "treeview/image_host.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <random>

#include "bench/heap_bytes.h"

namespace {

constexpr int kWidth = 1000, kHeight = 600;

int64_t& Key(TArborixBaseTree& Tree, PArborixNode Node) { return *Tree.GetNodeData<int64_t>(Node); }

// A tree of Rows rows keyed 0, 2, 4, ... (or at random), one column, sorted ascending by the key, in a
// 1000 × 600 window painted into an image.
struct TScaleTree {
  TScaleTree(uint32_t Rows, bool Random) : Host(kWidth, kHeight) {
    Tree.SetNodeDataSize(sizeof(int64_t));
    Tree.OnCompareNodes = [](TArborixBaseTree* T, PArborixNode A, PArborixNode B, TColumnIndex, int32_t& R) {
      const int64_t a = Key(*T, A), b = Key(*T, B);
      R = a < b ? -1 : a > b ? 1 : 0;
    };
    Tree.OnInitNode = [this](TArborixBaseTree* T, PArborixNode, PArborixNode N, TArborixNodeInitStates&) {
      Key(*T, N) = NextKey;
    };
    Host.Attach(Tree);
    Tree.Header().Columns().Add()->SetWidth(kWidth);
    Tree.BeginUpdate();
    Tree.SetRootNodeCount(Rows);
    std::mt19937_64 rng(1);
    int64_t k = 0;
    // Every row initialised through the tree, as the program's rows are.
    for (PArborixNode n = Tree.GetFirstNoInit(); n; n = n->NextSibling) {
      NextKey = Random ? static_cast<int64_t>(rng() % (4ull * Rows)) : (k += 2);
      Tree.InitNode(n);
    }
    Tree.EndUpdate();
    Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    Cr = cairo_create(Surface);
  }
  ~TScaleTree() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
  }
  void Paint() { Tree.Paint(Cr, TRect{0, 0, kWidth, kHeight}); }
  void ScrollToMiddle() { Tree.SetOffsetY(-static_cast<int32_t>(Tree.RootNode()->TotalHeight / 2)); }
  // Lets the worker build the position cache and delivers its state changes.
  void WaitForCache() {
    for (int i = 0; i < 20000 && !Tree.TreeStates().Contains(tsUseCache); ++i) {
      Host.Pump();
      g_usleep(500);
    }
  }

  TArborixBaseTree Tree;
  TArborixImageHost Host;
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
  int64_t NextKey = 0;
};

// ---- GTK: a list store of one 64-bit column shown by a tree view in an offscreen window.

bool GtkReady() {
  static const bool ready = gtk_init_check(nullptr, nullptr);
  return ready;
}

// True (and the case marked skipped) when GTK has no display.
bool SkippedWithoutGtk(benchmark::State& State) {
  if (GtkReady()) return false;
  State.SkipWithError("no display for GTK");
  return true;
}

void Drain() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

struct TScaleGtk {
  TScaleGtk(uint32_t Rows, bool Random) {
    Store = gtk_list_store_new(1, G_TYPE_INT64);
    std::mt19937_64 rng(1);
    GtkTreeIter it;
    for (uint32_t i = 0; i < Rows; ++i) {
      const gint64 k = Random ? static_cast<gint64>(rng() % (4ull * Rows)) : 2 * (static_cast<gint64>(i) + 1);
      gtk_list_store_insert_with_values(Store, &it, -1, 0, k, -1);
    }
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(Store), 0, GTK_SORT_ASCENDING);
    View = gtk_tree_view_new_with_model(GTK_TREE_MODEL(Store));
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes("Key", text, "text", 0, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, kWidth);
    gtk_tree_view_append_column(GTK_TREE_VIEW(View), column);
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(View), TRUE);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(View), FALSE);
    Scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(Scrolled), View);
    Window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(Window), kWidth, kHeight);
    gtk_container_add(GTK_CONTAINER(Window), Scrolled);
    gtk_widget_show_all(Window);
    Drain();
    Surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    Cr = cairo_create(Surface);
  }
  ~TScaleGtk() {
    cairo_destroy(Cr);
    cairo_surface_destroy(Surface);
    gtk_widget_destroy(Window);
    g_object_unref(Store);
    Drain();
  }
  void Paint() {
    Drain();
    gtk_container_check_resize(GTK_CONTAINER(Window));
    gtk_widget_draw(Window, Cr);
  }
  void ScrollToMiddle(uint32_t Rows) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<gint>(Rows / 2), -1);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(View), path, nullptr, TRUE, 0.0f, 0.0f);
    gtk_tree_path_free(path);
    Drain();
  }

  GtkListStore* Store = nullptr;
  GtkWidget* View = nullptr;
  GtkWidget* Scrolled = nullptr;
  GtkWidget* Window = nullptr;
  cairo_surface_t* Surface = nullptr;
  cairo_t* Cr = nullptr;
};

void Sizes(benchmark::internal::Benchmark* B) {
  B->ArgName("rows")->Arg(100000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// ---- One row added to a sorted list, then the window (scrolled to the middle) painted.

// Where the added row's key puts it: between two rows at random, before every row (every row after it is
// renumbered) or behind every row (none is).
enum TPlace { plRandom, plFirst, plLast };

int64_t AddedKey(std::mt19937_64& Rng, uint32_t Rows, TPlace Place) {
  switch (Place) {
    case plFirst:
      return -1;
    case plLast:
      return 2 * (static_cast<int64_t>(Rows) + 1);
    default:
      return static_cast<int64_t>(Rng() % (2ull * Rows)) | 1;  // odd: between two rows
  }
}

void TreeAddToSortedListAndPaint(benchmark::State& State, TPlace Place) {
  const auto rows = static_cast<uint32_t>(State.range(0));
  TScaleTree t(rows, false);
  t.Tree.Header().SetSortColumn(0);
  t.Tree.Header().SetSortDirection(sdAscending);
  t.ScrollToMiddle();
  // As in a running program, the event loop has delivered the worker's cache before the user adds a row.
  t.WaitForCache();
  t.Paint();
  std::mt19937_64 rng(2);
  int misplaced = 0;
  for (auto _ : State) {
    t.NextKey = AddedKey(rng, rows, Place);
    PArborixNode added = t.Tree.AddChild(nullptr);
    t.Paint();
    State.PauseTiming();
    if ((added->PrevSibling && Key(t.Tree, added->PrevSibling) > t.NextKey) ||
        (added->NextSibling && Key(t.Tree, added->NextSibling) < t.NextKey))
      ++misplaced;
    t.Tree.DeleteNode(added);
    t.Paint();
    t.Host.Pump();
    State.ResumeTiming();
  }
  State.counters["misplaced"] = misplaced;
  State.counters["cache"] = t.Tree.TreeStates().Contains(tsUseCache);
}

void GtkAddToSortedListAndPaint(benchmark::State& State, TPlace Place) {
  if (SkippedWithoutGtk(State)) return;
  const auto rows = static_cast<uint32_t>(State.range(0));
  TScaleGtk g(rows, false);
  g.ScrollToMiddle(rows);
  g.Paint();
  std::mt19937_64 rng(2);
  for (auto _ : State) {
    GtkTreeIter it;
    const gint64 key = AddedKey(rng, rows, Place);
    gtk_list_store_insert_with_values(g.Store, &it, -1, 0, key, -1);
    g.Paint();
    State.PauseTiming();
    gtk_list_store_remove(g.Store, &it);
    g.Paint();
    State.ResumeTiming();
  }
}

void BM_TreeAddToSortedListAndPaint(benchmark::State& State) { TreeAddToSortedListAndPaint(State, plRandom); }
BENCHMARK(BM_TreeAddToSortedListAndPaint)->Apply(Sizes)->Iterations(20);
void BM_GtkAddToSortedListAndPaint(benchmark::State& State) { GtkAddToSortedListAndPaint(State, plRandom); }
BENCHMARK(BM_GtkAddToSortedListAndPaint)->Apply(Sizes)->Iterations(20);
void BM_TreeAddFirstToSortedListAndPaint(benchmark::State& State) {
  TreeAddToSortedListAndPaint(State, plFirst);
}
BENCHMARK(BM_TreeAddFirstToSortedListAndPaint)->Apply(Sizes)->Iterations(20);
void BM_GtkAddFirstToSortedListAndPaint(benchmark::State& State) {
  GtkAddToSortedListAndPaint(State, plFirst);
}
BENCHMARK(BM_GtkAddFirstToSortedListAndPaint)->Apply(Sizes)->Iterations(20);
void BM_TreeAddLastToSortedListAndPaint(benchmark::State& State) {
  TreeAddToSortedListAndPaint(State, plLast);
}
BENCHMARK(BM_TreeAddLastToSortedListAndPaint)->Apply(Sizes)->Iterations(20);
void BM_GtkAddLastToSortedListAndPaint(benchmark::State& State) { GtkAddToSortedListAndPaint(State, plLast); }
BENCHMARK(BM_GtkAddLastToSortedListAndPaint)->Apply(Sizes)->Iterations(20);

// ---- End and a paint right after a full sort of random keys.

void BM_TreeEndAfterSort(benchmark::State& State) {
  const auto rows = static_cast<uint32_t>(State.range(0));
  TScaleTree t(rows, true);
  std::mt19937_64 rng(3);
  bool ascending = true;
  for (auto _ : State) {
    State.PauseTiming();
    t.Tree.SetOffsetY(0);
    t.Tree.SetFocusedNode(t.Tree.GetFirst());
    ascending = !ascending;
    t.Tree.Sort(nullptr, 0, ascending ? sdAscending : sdDescending, false);
    State.ResumeTiming();
    t.Tree.KeyDown(VK_END, {});
    t.Paint();
  }
  State.counters["last_is_focused"] = t.Tree.FocusedNode() == t.Tree.RootNode()->LastChild;
}
BENCHMARK(BM_TreeEndAfterSort)->Apply(Sizes)->Iterations(5);

void BM_GtkEndAfterSort(benchmark::State& State) {
  if (SkippedWithoutGtk(State)) return;
  const auto rows = static_cast<uint32_t>(State.range(0));
  TScaleGtk g(rows, true);
  bool ascending = true;
  for (auto _ : State) {
    State.PauseTiming();
    GtkTreePath* first = gtk_tree_path_new_first();
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(g.View), first, nullptr, FALSE);
    gtk_tree_path_free(first);
    ascending = !ascending;
    gtk_tree_sortable_set_sort_column_id(GTK_TREE_SORTABLE(g.Store), 0,
                                         ascending ? GTK_SORT_ASCENDING : GTK_SORT_DESCENDING);
    State.ResumeTiming();
    // What the End key does: the cursor to the last row, scrolled into view.
    GtkTreePath* last = gtk_tree_path_new_from_indices(static_cast<gint>(rows - 1), -1);
    gtk_tree_view_set_cursor(GTK_TREE_VIEW(g.View), last, nullptr, FALSE);
    gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(g.View), last, nullptr, FALSE, 0.0f, 0.0f);
    gtk_tree_path_free(last);
    g.Paint();
  }
}
BENCHMARK(BM_GtkEndAfterSort)->Apply(Sizes)->Iterations(5);

// ---- Hit tests at random points of the window, scrolled to the middle.

void BM_TreeHitTest(benchmark::State& State) {
  const auto rows = static_cast<uint32_t>(State.range(0));
  TScaleTree t(rows, false);
  t.ScrollToMiddle();
  t.WaitForCache();
  t.Paint();
  std::mt19937 rng(4);
  THitInfo hit;
  for (auto _ : State) {
    t.Tree.GetHitTestInfoAt(static_cast<int32_t>(rng() % kWidth), static_cast<int32_t>(rng() % kHeight), true,
                            hit);
    benchmark::DoNotOptimize(hit.HitNode);
  }
  State.counters["cache"] = t.Tree.TreeStates().Contains(tsUseCache);
}
BENCHMARK(BM_TreeHitTest)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

void BM_GtkHitTest(benchmark::State& State) {
  if (SkippedWithoutGtk(State)) return;
  const auto rows = static_cast<uint32_t>(State.range(0));
  TScaleGtk g(rows, false);
  g.ScrollToMiddle(rows);
  g.Paint();
  std::mt19937 rng(4);
  for (auto _ : State) {
    GtkTreePath* path = nullptr;
    gtk_tree_view_get_path_at_pos(GTK_TREE_VIEW(g.View), static_cast<gint>(rng() % kWidth),
                                  static_cast<gint>(rng() % kHeight), &path, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(path);
    if (path) gtk_tree_path_free(path);
  }
}
BENCHMARK(BM_GtkHitTest)->Apply(Sizes)->Unit(benchmark::kMicrosecond);

// ---- Heap bytes per row (the list with its window, painted once).

template <typename TList>
void BytesPerRow(benchmark::State& State) {
  const auto rows = static_cast<uint32_t>(State.range(0));
  double perRow = 0;
  for (auto _ : State) {
    const size_t before = HeapBytes();
    auto list = std::make_unique<TList>(rows, false);
    list->Paint();
    perRow = static_cast<double>(HeapBytes() - before) / rows;
  }
  State.counters["bytes_per_row"] = perRow;
}

void BM_TreeBytesPerRow(benchmark::State& State) { BytesPerRow<TScaleTree>(State); }
BENCHMARK(BM_TreeBytesPerRow)->Apply(Sizes)->Iterations(1);

void BM_GtkBytesPerRow(benchmark::State& State) {
  if (SkippedWithoutGtk(State)) return;
  BytesPerRow<TScaleGtk>(State);
}
BENCHMARK(BM_GtkBytesPerRow)->Apply(Sizes)->Iterations(1);

}  // namespace
