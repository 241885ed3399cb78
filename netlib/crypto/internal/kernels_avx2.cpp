// ChaCha20 (eight blocks) and four-lane Poly1305 with AVX2.
#include "netlib/crypto/internal/kernels.h"

#include <immintrin.h>

#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "netlib/crypto/internal/poly1305_lanes.h"

namespace {

template <int N>
inline __m256i Rotl(__m256i X) {
  return _mm256_or_si256(_mm256_slli_epi32(X, N), _mm256_srli_epi32(X, 32 - N));
}

inline void Quarter(__m256i& A, __m256i& B, __m256i& C, __m256i& D, __m256i R16, __m256i R8) {
  A = _mm256_add_epi32(A, B);
  D = _mm256_shuffle_epi8(_mm256_xor_si256(D, A), R16);
  C = _mm256_add_epi32(C, D);
  B = Rotl<12>(_mm256_xor_si256(B, C));
  A = _mm256_add_epi32(A, B);
  D = _mm256_shuffle_epi8(_mm256_xor_si256(D, A), R8);
  C = _mm256_add_epi32(C, D);
  B = Rotl<7>(_mm256_xor_si256(B, C));
}

struct TAvx2 {
  using T = __m256i;
  static constexpr int kLanes = 4;
  static T Set(const uint64_t* V) {
    return _mm256_set_epi64x(static_cast<long long>(V[3]), static_cast<long long>(V[2]),
                             static_cast<long long>(V[1]), static_cast<long long>(V[0]));
  }
  static T Broadcast(uint64_t V) { return _mm256_set1_epi64x(static_cast<long long>(V)); }
  static T Mul(T A, T B) { return _mm256_mul_epu32(A, B); }
  static T Add(T A, T B) { return _mm256_add_epi64(A, B); }
  static T And(T A, T B) { return _mm256_and_si256(A, B); }
  static T Shr26(T A) { return _mm256_srli_epi64(A, 26); }
  static T Shl2(T A) { return _mm256_slli_epi64(A, 2); }
  static T Shr(T A, int N) { return _mm256_srli_epi64(A, N); }
  static T Shl(T A, int N) { return _mm256_slli_epi64(A, N); }
  static T Or(T A, T B) { return _mm256_or_si256(A, B); }
  // Blocks 0 and 1 in A, 2 and 3 in B; unpacking gives lanes in the order 0, 2, 1, 3, which the permute
  // fixes.
  static void Halves(const uint8_t* P, T& Lo, T& Hi) {
    const T a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    const T b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 32));
    Lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    Hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
  }
  static uint64_t Sum(T A) {
    uint64_t v[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v), A);
    return v[0] + v[1] + v[2] + v[3];
  }
};

}  // namespace

bool Avx2ChaCha20Blocks8(uint8_t* Data, uint32_t* State, size_t Blocks) {
  if (Blocks % 8 != 0) return false;
  const __m256i r16 = _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9,
                                      8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2);
  const __m256i r8 = _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14, 13, 12, 15, 10,
                                     9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3);
  const __m256i lanes = _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  __m256i x[16], t[4][4];
  for (size_t done = 0; done < Blocks; done += 8, Data += 512) {
    // The input words are broadcast again for the final addition rather than kept: sixteen vectors of state
    // already fill the register file.
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) x[i] = _mm256_set1_epi32(static_cast<int>(State[i]));
    x[12] = _mm256_add_epi32(x[12], lanes);
    for (int r = 0; r < 10; ++r) {
      Quarter(x[0], x[4], x[8], x[12], r16, r8);
      Quarter(x[1], x[5], x[9], x[13], r16, r8);
      Quarter(x[2], x[6], x[10], x[14], r16, r8);
      Quarter(x[3], x[7], x[11], x[15], r16, r8);
      Quarter(x[0], x[5], x[10], x[15], r16, r8);
      Quarter(x[1], x[6], x[11], x[12], r16, r8);
      Quarter(x[2], x[7], x[8], x[13], r16, r8);
      Quarter(x[3], x[4], x[9], x[14], r16, r8);
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], _mm256_set1_epi32(static_cast<int>(State[i])));
    x[12] = _mm256_add_epi32(x[12], lanes);
    // Within each 128-bit half a 4x4 transpose per group of four words: the low half then holds blocks 0-3,
    // the high half blocks 4-7.
    for (int g = 0; g < 4; ++g) {
      const __m256i t0 = _mm256_unpacklo_epi32(x[4 * g], x[4 * g + 1]);
      const __m256i t1 = _mm256_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
      const __m256i t2 = _mm256_unpackhi_epi32(x[4 * g], x[4 * g + 1]);
      const __m256i t3 = _mm256_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
      t[g][0] = _mm256_unpacklo_epi64(t0, t1);
      t[g][1] = _mm256_unpackhi_epi64(t0, t1);
      t[g][2] = _mm256_unpacklo_epi64(t2, t3);
      t[g][3] = _mm256_unpackhi_epi64(t2, t3);
    }
    for (int b = 0; b < 4; ++b) {
      const __m256i parts[4] = {_mm256_permute2x128_si256(t[0][b], t[1][b], 0x20),
                                _mm256_permute2x128_si256(t[2][b], t[3][b], 0x20),
                                _mm256_permute2x128_si256(t[0][b], t[1][b], 0x31),
                                _mm256_permute2x128_si256(t[2][b], t[3][b], 0x31)};
      for (int k = 0; k < 4; ++k) {
        // Parts 0 and 1 are block b, parts 2 and 3 block b + 4.
        __m256i* p = reinterpret_cast<__m256i*>(Data + 64 * (b + 4 * (k / 2)) + 32 * (k % 2));
        _mm256_storeu_si256(p, _mm256_xor_si256(_mm256_loadu_si256(p), parts[k]));
      }
    }
    State[12] += 8;
  }
  WipeKernelStack(x, sizeof x);
  WipeKernelStack(t, sizeof t);
  _mm256_zeroupper();
  return true;
}

size_t Avx2Poly1305(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length) {
  const size_t done = TPolyLanes<TAvx2>::Run(H, Powers, Data, Length);
  _mm256_zeroupper();
  return done;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
