// Shared by the constant-time check programs: marking bytes secret or public for memcheck, random input.
#pragma once

#include "netlib/crypto/rng.h"

#include <valgrind/memcheck.h>

#include <cstddef>
#include <cstdint>

// From here on memcheck reports any branch or memory index that depends on these bytes.
inline void Secret(TBytes& B) { VALGRIND_MAKE_MEM_UNDEFINED(B.data(), B.size()); }
inline void Public(TBytes& B) { VALGRIND_MAKE_MEM_DEFINED(B.data(), B.size()); }

inline TBytes Random(size_t N) {
  TBytes B(N);
  FillRandom(B.data(), static_cast<int64_t>(N));
  return B;
}
