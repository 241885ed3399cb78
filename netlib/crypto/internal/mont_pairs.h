// The Montgomery product on 64-bit digits, shared by the RSA and the NIST curve arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

// Out (2 Q words) becomes A x B x 2^(-64 Q) mod M for A, B < M, all as little-endian 32-bit words, with a
// constant-time final subtraction. MInv is -M^-1 mod 2^32. The digit buffers are the caller's: X, Y, N and D
// hold Q digits, T holds 2 Q + 1 and must start zeroed; the caller wipes them afterwards. Inline, and with
// separate buffers, so that for a fixed Q the compiler unrolls the loops and keeps the digits in registers.
inline void MontMulPairWords(const uint32_t* A, const uint32_t* B, const uint32_t* M, uint32_t MInv, size_t Q,
                             uint64_t* X, uint64_t* Y, uint64_t* N, uint64_t* T, uint64_t* D, uint32_t* Out) {
  using U128 = unsigned __int128;
  for (size_t i = 0; i < Q; ++i) {
    X[i] = uint64_t(A[2 * i]) | (uint64_t(A[2 * i + 1]) << 32);
    Y[i] = uint64_t(B[2 * i]) | (uint64_t(B[2 * i + 1]) << 32);
    N[i] = uint64_t(M[2 * i]) | (uint64_t(M[2 * i + 1]) << 32);
  }
  // -M^-1 mod 2^64 from the 32-bit constant by one more Newton step.
  uint64_t inv = uint64_t(0u - MInv);
  inv *= 2 - N[0] * inv;
  const uint64_t n0 = 0 - inv;
  for (size_t i = 0; i < Q; ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < Q; ++j) {
      const U128 s = U128(X[i]) * Y[j] + T[i + j] + carry;
      T[i + j] = uint64_t(s);
      carry = uint64_t(s >> 64);
    }
    T[i + Q] = carry;
  }
  for (size_t i = 0; i < Q; ++i) {
    const uint64_t qi = T[i] * n0;
    uint64_t carry = 0;
    for (size_t j = 0; j < Q; ++j) {
      const U128 s = U128(qi) * N[j] + T[i + j] + carry;
      T[i + j] = uint64_t(s);
      carry = uint64_t(s >> 64);
    }
    for (size_t j = i + Q; j <= 2 * Q; ++j) {
      const U128 s = U128(T[j]) + carry;
      T[j] = uint64_t(s);
      carry = uint64_t(s >> 64);
    }
  }
  uint64_t borrow = 0;
  for (size_t i = 0; i < Q; ++i) {
    const U128 v = U128(T[Q + i]) - N[i] - borrow;
    D[i] = uint64_t(v);
    borrow = uint64_t(v >> 64) & 1;
  }
  const uint64_t mask = 0 - (T[2 * Q] | (borrow ^ 1));
  for (size_t i = 0; i < Q; ++i) {
    const uint64_t r = (T[Q + i] & ~mask) | (D[i] & mask);
    Out[2 * i] = uint32_t(r);
    Out[2 * i + 1] = uint32_t(r >> 32);
  }
}
