// Benchmarks of point lookups with and without the position cache, of building the cache, and of selecting
// every row.
#include "tests/treeview/fake_host.h"
#include "treeview/base_tree.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

// A flat list of Rows rows without node data, attached to a fake host; with Cached set, the
// position cache is built before the constructor returns.
struct TBigTree {
  explicit TBigTree(uint32_t Rows, bool Cached) {
    Tree.SetNodeDataSize(0);
    Host.Attach(Tree);
    Tree.BeginUpdate();
    Tree.SetRootNodeCount(Rows);
    Tree.EndUpdate();
    // Validation is interrupted first, so that BuildCache does the work on this thread.
    Tree.InterruptValidation();
    if (Cached) BuildCache();
    // Taking off the root's own height leaves the height of the rows alone, so lookups at rng() %
    // Total stay between 0 and Total - 1.
    Total = Tree.RootNode()->TotalHeight - Tree.RootNode()->NodeHeight;
  }
  // Builds the cache on this thread, as the worker would.
  void BuildCache() {
    // The stop state is removed before DoValidateCache runs, and tsUseCache is entered only after
    // it returns.
    Tree.DoStateChange({}, {tsStopValidation});
    Tree.DoValidateCache();
    Tree.DoStateChange({tsUseCache});
  }
  TArborixBaseTree Tree;
  TFakeHost Host;
  uint32_t Total = 0;
};

void BM_GetNodeAt(benchmark::State& State) {
  TBigTree big(static_cast<uint32_t>(State.range(0)), State.range(1) != 0);
  // The fixed seed gives the cached and the uncached case the same sequence of positions.
  std::mt19937 rng(1);
  for (auto _ : State) {
    int32_t top;
    benchmark::DoNotOptimize(big.Tree.GetNodeAt(0, static_cast<int32_t>(rng() % big.Total), false, top));
  }
}
BENCHMARK(BM_GetNodeAt)->ArgsProduct({{100000, 1000000}, {0, 1}})->ArgNames({"rows", "cache"});

void BM_BuildCache(benchmark::State& State) {
  TBigTree big(static_cast<uint32_t>(State.range(0)), false);
  for (auto _ : State) big.BuildCache();
  State.counters["entries"] = static_cast<double>(big.Tree.PositionCache().size());
}
BENCHMARK(BM_BuildCache)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State& State) {
  TBigTree big(static_cast<uint32_t>(State.range(0)), false);
  big.Tree.TreeOptions().SetSelectionOptions(big.Tree.TreeOptions().SelectionOptions() + toMultiSelect);
  for (auto _ : State) {
    big.Tree.SelectAll(false);
    // Clearing is kept off the clock and lets each SelectAll start with nothing selected.
    State.PauseTiming();
    big.Tree.ClearSelection();
    State.ResumeTiming();
  }
}
BENCHMARK(BM_SelectAll)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
