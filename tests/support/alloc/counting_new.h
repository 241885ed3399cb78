// Heap bytes held through operator new, for tests and benchmarks that measure what a structure costs.
//
// Only a binary that links tests/support/alloc/counting_new.cpp counts: that file replaces the global
// allocation functions (plain, array and nothrow new; every plain and array delete) with ones that call
// malloc and free and keep a running total of malloc_usable_size, which is what each block really takes
// from the allocator short of its header. Blocks from malloc itself (C libraries) and from the aligned
// forms of new are not counted. Thread-safe.
#pragma once

#include <cstdint>

// Bytes now held through operator new.
int64_t LiveHeapBytes();
// Blocks now held through operator new (one per allocation not yet freed).
int64_t LiveHeapBlocks();
// The most held at once since the last ResetPeakHeapBytes (or the start of the program).
int64_t PeakHeapBytes();
// Starts a new peak from what is held now.
void ResetPeakHeapBytes();
