// Large buffers (decoded pixels, downloaded bodies): allocated so that their first touch is cheap.
//
// A decoded 64-megapixel image is 256 MiB that the decoder writes once, front to back. With ordinary 4 KiB
// pages the kernel takes a fault for every page on that first write, which costs more than the decoding
// itself on machines where faults are dear (virtual machines above all). The buffers below ask for huge
// pages where the kernel offers them on request (transparent huge pages in "madvise" mode); elsewhere the
// advice changes nothing.
#pragma once

#include "base/bytes.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

// Buffers from this size on are advised.
inline constexpr size_t kLargeBufferBytes = size_t{4} << 20;

// Advises huge pages for the whole 2 MiB pages inside [Data, Data + Bytes), before they are first written.
inline void AdviseHugePages(void* Data, size_t Bytes) {
#ifdef MADV_HUGEPAGE
  if (!Data || Bytes < kLargeBufferBytes) return;
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(Data) + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(Data) + Bytes) & ~(kHuge - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)Data;
  (void)Bytes;
#endif
}

// Makes Bytes a fresh buffer of Size bytes, advised before it is filled: zeros, or a copy of Source.
inline void AssignLargeBuffer(TBytes& Bytes, size_t Size) {
  TBytes fresh;
  fresh.reserve(Size);
  AdviseHugePages(fresh.data(), Size);
  fresh.resize(Size);
  Bytes.swap(fresh);
}
inline void AssignLargeBuffer(TBytes& Bytes, const TBytes& Source) {
  TBytes fresh;
  fresh.reserve(Source.size());
  AdviseHugePages(fresh.data(), Source.size());
  fresh.assign(Source.begin(), Source.end());
  Bytes.swap(fresh);
}
