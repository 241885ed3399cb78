// The CSS benchmarks program.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
