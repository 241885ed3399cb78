// The HTML benchmarks program.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
