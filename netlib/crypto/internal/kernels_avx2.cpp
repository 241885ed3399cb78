// ChaCha20 (eight blocks) and four-lane Poly1305 with AVX2.
#include "netlib/crypto/internal/kernels.h"

#ifdef PULSARIN_X86_KERNELS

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
    const T A = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    const T B = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 32));
    Lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(A, B), 0xD8);
    Hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(A, B), 0xD8);
  }
  static uint64_t Sum(T A) {
    uint64_t V[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(V), A);
    return V[0] + V[1] + V[2] + V[3];
  }
};

}  // namespace

bool Avx2ChaCha20Blocks8(uint8_t* Data, uint32_t* State, size_t Blocks) {
  if (Blocks % 8 != 0) return false;
  const __m256i R16 = _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9,
                                      8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2);
  const __m256i R8 = _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14, 13, 12, 15, 10,
                                     9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3);
  __m256i In[16], X[16], T[4][4];
  for (size_t Done = 0; Done < Blocks; Done += 8, Data += 512) {
    for (int I = 0; I < 16; ++I) In[I] = _mm256_set1_epi32(static_cast<int>(State[I]));
    In[12] = _mm256_add_epi32(In[12], _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    for (int I = 0; I < 16; ++I) X[I] = In[I];
    for (int R = 0; R < 10; ++R) {
      Quarter(X[0], X[4], X[8], X[12], R16, R8);
      Quarter(X[1], X[5], X[9], X[13], R16, R8);
      Quarter(X[2], X[6], X[10], X[14], R16, R8);
      Quarter(X[3], X[7], X[11], X[15], R16, R8);
      Quarter(X[0], X[5], X[10], X[15], R16, R8);
      Quarter(X[1], X[6], X[11], X[12], R16, R8);
      Quarter(X[2], X[7], X[8], X[13], R16, R8);
      Quarter(X[3], X[4], X[9], X[14], R16, R8);
    }
    for (int I = 0; I < 16; ++I) X[I] = _mm256_add_epi32(X[I], In[I]);
    // Within each 128-bit half a 4x4 transpose per group of four words: the low half then holds blocks 0-3,
    // the high half blocks 4-7.
    for (int G = 0; G < 4; ++G) {
      const __m256i T0 = _mm256_unpacklo_epi32(X[4 * G], X[4 * G + 1]);
      const __m256i T1 = _mm256_unpacklo_epi32(X[4 * G + 2], X[4 * G + 3]);
      const __m256i T2 = _mm256_unpackhi_epi32(X[4 * G], X[4 * G + 1]);
      const __m256i T3 = _mm256_unpackhi_epi32(X[4 * G + 2], X[4 * G + 3]);
      T[G][0] = _mm256_unpacklo_epi64(T0, T1);
      T[G][1] = _mm256_unpackhi_epi64(T0, T1);
      T[G][2] = _mm256_unpacklo_epi64(T2, T3);
      T[G][3] = _mm256_unpackhi_epi64(T2, T3);
    }
    for (int B = 0; B < 4; ++B) {
      const __m256i Parts[4] = {_mm256_permute2x128_si256(T[0][B], T[1][B], 0x20),
                                _mm256_permute2x128_si256(T[2][B], T[3][B], 0x20),
                                _mm256_permute2x128_si256(T[0][B], T[1][B], 0x31),
                                _mm256_permute2x128_si256(T[2][B], T[3][B], 0x31)};
      for (int K = 0; K < 4; ++K) {
        // Parts 0 and 1 are block B, parts 2 and 3 block B + 4.
        __m256i* P = reinterpret_cast<__m256i*>(Data + 64 * (B + 4 * (K / 2)) + 32 * (K % 2));
        _mm256_storeu_si256(P, _mm256_xor_si256(_mm256_loadu_si256(P), Parts[K]));
      }
    }
    State[12] += 8;
  }
  WipeKernelStack(In, sizeof In);
  WipeKernelStack(X, sizeof X);
  WipeKernelStack(T, sizeof T);
  _mm256_zeroupper();
  return true;
}

size_t Avx2Poly1305(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length) {
  const size_t Done = TPolyLanes<TAvx2>::Run(H, Powers, Data, Length);
  _mm256_zeroupper();
  return Done;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
