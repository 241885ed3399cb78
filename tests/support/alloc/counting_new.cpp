// Counting replacements of the global operator new and delete (see counting_new.h).
#include "tests/support/alloc/counting_new.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Replaces the global new and delete with malloc and free, adding each block to process-wide
// counts in Allocate and taking it off again in Release. The throwing and nothrow forms differ
// only in what they do with a null from Allocate. The counts are relaxed atomics, so two of them
// read one after the other may describe different moments.
std::atomic<int64_t> Live{0};
std::atomic<int64_t> Peak{0};
std::atomic<int64_t> Blocks{0};

void* Allocate(size_t Size) noexcept {
  // malloc(0) may return null, which would pass for a failed allocation, so an empty request takes
  // one byte.
  void* p = std::malloc(Size ? Size : 1);
  if (!p) return nullptr;
  const auto size = static_cast<int64_t>(malloc_usable_size(p));
  Blocks.fetch_add(1, std::memory_order_relaxed);
  const int64_t now = Live.fetch_add(size, std::memory_order_relaxed) + size;
  int64_t peak = Peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this total is stored or another thread
  // has stored one as high. With Peak 110 and Live going from 100 to 124, Peak becomes 124.
  while (now > peak && !Peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void Release(void* P) noexcept {
  if (!P) return;
  // The size must be read while the block is still allocated; it cancels what Allocate added.
  Live.fetch_sub(static_cast<int64_t>(malloc_usable_size(P)), std::memory_order_relaxed);
  Blocks.fetch_sub(1, std::memory_order_relaxed);
  std::free(P);
}

void* AllocateOrThrow(size_t Size) {
  void* p = Allocate(Size);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

int64_t LiveHeapBytes() { return Live.load(std::memory_order_relaxed); }
int64_t LiveHeapBlocks() { return Blocks.load(std::memory_order_relaxed); }
int64_t PeakHeapBytes() { return Peak.load(std::memory_order_relaxed); }
void ResetPeakHeapBytes() { Peak.store(Live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

void* operator new(size_t Size) { return AllocateOrThrow(Size); }
void* operator new[](size_t Size) { return AllocateOrThrow(Size); }
void* operator new(size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void* operator new[](size_t Size, const std::nothrow_t&) noexcept { return Allocate(Size); }
void operator delete(void* P) noexcept { Release(P); }
void operator delete[](void* P) noexcept { Release(P); }
void operator delete(void* P, size_t) noexcept { Release(P); }
void operator delete[](void* P, size_t) noexcept { Release(P); }
void operator delete(void* P, const std::nothrow_t&) noexcept { Release(P); }
void operator delete[](void* P, const std::nothrow_t&) noexcept { Release(P); }
