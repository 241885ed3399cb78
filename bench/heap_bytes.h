// The bytes the C heap has handed out and not yet taken back, for benchmarks that report memory per item.
#pragma once

#include <malloc.h>

#include <cstddef>

inline size_t HeapBytes() { return mallinfo2().uordblks; }
