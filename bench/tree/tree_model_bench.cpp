// Benchmarks of the tree control's model: creating a million rows, sorting 100,000 rows (with the number of
// comparisons), and deleting a million rows.
#include "treeview/base_tree.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "bench/heap_bytes.h"

namespace {

void BM_SetChildCount(benchmark::State& State) {
  const auto count = static_cast<uint32_t>(State.range(0));
  size_t bytes = 0;
  for (auto _ : State) {
    State.PauseTiming();
    auto tree = std::make_unique<TArborixBaseTree>();
    tree->SetNodeDataSize(8);
    // The baseline is taken once the empty tree exists, so the difference covers what
    // SetChildCount adds and not the tree object itself.
    const size_t before = HeapBytes();
    State.ResumeTiming();
    tree->SetChildCount(nullptr, count);
    State.PauseTiming();
    // Overwritten in each iteration: the counter reports the last one. It has to be read before
    // the reset below, which frees the nodes off the clock.
    bytes = HeapBytes() - before;
    tree.reset();
    State.ResumeTiming();
  }
  State.counters["bytes_per_node"] = static_cast<double>(bytes) / count;
  // The library multiplies count by the iterations and divides by the elapsed time: 1,000,000 rows
  // at 20 ms per iteration give 50,000,000 rows per second.
  State.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SetChildCount)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State& State) {
  const auto count = static_cast<uint32_t>(State.range(0));
  TArborixBaseTree tree;
  tree.SetNodeDataSize(8);
  int64_t comparisons = 0;
  // Counts its own calls, so the increment is part of the timed sort. Equal keys give 0, which
  // does occur: 100,000 rows draw from 1,000,000 values.
  tree.OnCompareNodes = [&](TArborixBaseTree* T, PArborixNode A, PArborixNode B, TColumnIndex, int32_t& R) {
    ++comparisons;
    const int64_t a = *T->GetNodeData<int64_t>(A), b = *T->GetNodeData<int64_t>(B);
    R = a < b ? -1 : a > b ? 1 : 0;
  };
  tree.SetChildCount(nullptr, count);
  std::mt19937_64 rng(1);
  int64_t total = 0;
  for (auto _ : State) {
    // Each Sort leaves the rows in order, so new keys are written before the next one. The
    // generator is seeded once, outside the loop, and every iteration therefore sorts different
    // data.
    State.PauseTiming();
    for (PArborixNode n = tree.GetFirstNoInit(); n; n = tree.GetNextNoInit(n))
      *tree.GetNodeData<int64_t>(n) = static_cast<int64_t>(rng() % 1000000);
    comparisons = 0;
    State.ResumeTiming();
    tree.Sort(nullptr, 0, sdAscending, false);
    total += comparisons;
  }
  State.counters["comparisons"] = static_cast<double>(total) / static_cast<double>(State.iterations());
}
BENCHMARK(BM_Sort)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DeleteChildren(benchmark::State& State) {
  const auto count = static_cast<uint32_t>(State.range(0));
  for (auto _ : State) {
    State.PauseTiming();
    // DeleteChildren empties the tree, so each iteration fills a new one while the clock is
    // stopped.
    TArborixBaseTree tree;
    tree.SetNodeDataSize(8);
    tree.SetChildCount(nullptr, count);
    State.ResumeTiming();
    tree.DeleteChildren(tree.RootNode());
  }
}
BENCHMARK(BM_DeleteChildren)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
