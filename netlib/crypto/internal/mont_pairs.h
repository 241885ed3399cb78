// The Montgomery product on 64-bit digits, shared by the RSA and the NIST curve arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>

// Out (2 Q words) := A x B x 2^(-64 Q) mod M for A, B < M, all as little-endian 32-bit words, with a
// constant-time final subtraction. MInv is -M^-1 mod 2^32. The digit buffers are the caller's: X, Y, N and D
// hold Q digits, T holds 2 Q + 1 and must start zeroed; the caller wipes them afterwards. Inline, and with
// separate buffers, so that for a fixed Q the compiler unrolls the loops and keeps the digits in registers.
inline void MontMulPairWords(const uint32_t* A, const uint32_t* B, const uint32_t* M, uint32_t MInv, size_t Q,
                             uint64_t* X, uint64_t* Y, uint64_t* N, uint64_t* T, uint64_t* D, uint32_t* Out) {
  using U128 = unsigned __int128;
  for (size_t I = 0; I < Q; ++I) {
    X[I] = uint64_t(A[2 * I]) | (uint64_t(A[2 * I + 1]) << 32);
    Y[I] = uint64_t(B[2 * I]) | (uint64_t(B[2 * I + 1]) << 32);
    N[I] = uint64_t(M[2 * I]) | (uint64_t(M[2 * I + 1]) << 32);
  }
  // -M^-1 mod 2^64 from the 32-bit constant by one more Newton step.
  uint64_t Inv = uint64_t(0u - MInv);
  Inv *= 2 - N[0] * Inv;
  const uint64_t N0 = 0 - Inv;
  for (size_t I = 0; I < Q; ++I) {
    uint64_t Carry = 0;
    for (size_t J = 0; J < Q; ++J) {
      const U128 S = U128(X[I]) * Y[J] + T[I + J] + Carry;
      T[I + J] = uint64_t(S);
      Carry = uint64_t(S >> 64);
    }
    T[I + Q] = Carry;
  }
  for (size_t I = 0; I < Q; ++I) {
    const uint64_t Qi = T[I] * N0;
    uint64_t Carry = 0;
    for (size_t J = 0; J < Q; ++J) {
      const U128 S = U128(Qi) * N[J] + T[I + J] + Carry;
      T[I + J] = uint64_t(S);
      Carry = uint64_t(S >> 64);
    }
    for (size_t J = I + Q; J <= 2 * Q; ++J) {
      const U128 S = U128(T[J]) + Carry;
      T[J] = uint64_t(S);
      Carry = uint64_t(S >> 64);
    }
  }
  uint64_t Borrow = 0;
  for (size_t I = 0; I < Q; ++I) {
    const U128 V = U128(T[Q + I]) - N[I] - Borrow;
    D[I] = uint64_t(V);
    Borrow = uint64_t(V >> 64) & 1;
  }
  const uint64_t Mask = 0 - (T[2 * Q] | (Borrow ^ 1));
  for (size_t I = 0; I < Q; ++I) {
    const uint64_t R = (T[Q + I] & ~Mask) | (D[I] & Mask);
    Out[2 * I] = uint32_t(R);
    Out[2 * I + 1] = uint32_t(R >> 32);
  }
}
