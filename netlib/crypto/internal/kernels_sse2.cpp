// ChaCha20 (one and four blocks) and two-lane Poly1305 with SSE2.
#include "netlib/crypto/internal/kernels.h"

#ifdef PULSARIN_X86_KERNELS

#include <emmintrin.h>

#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

#include "netlib/crypto/internal/poly1305_lanes.h"

namespace {

template <int N>
inline __m128i Rotl(__m128i X) {
  return _mm_or_si128(_mm_slli_epi32(X, N), _mm_srli_epi32(X, 32 - N));
}

inline void Quarter(__m128i& A, __m128i& B, __m128i& C, __m128i& D) {
  A = _mm_add_epi32(A, B);
  D = Rotl<16>(_mm_xor_si128(D, A));
  C = _mm_add_epi32(C, D);
  B = Rotl<12>(_mm_xor_si128(B, C));
  A = _mm_add_epi32(A, B);
  D = Rotl<8>(_mm_xor_si128(D, A));
  C = _mm_add_epi32(C, D);
  B = Rotl<7>(_mm_xor_si128(B, C));
}

struct TSse2 {
  using T = __m128i;
  static constexpr int kLanes = 2;
  static T Set(const uint64_t* V) {
    return _mm_set_epi64x(static_cast<long long>(V[1]), static_cast<long long>(V[0]));
  }
  static T Broadcast(uint64_t V) { return _mm_set1_epi64x(static_cast<long long>(V)); }
  static T Mul(T A, T B) { return _mm_mul_epu32(A, B); }
  static T Add(T A, T B) { return _mm_add_epi64(A, B); }
  static T And(T A, T B) { return _mm_and_si128(A, B); }
  static T Shr26(T A) { return _mm_srli_epi64(A, 26); }
  static T Shl2(T A) { return _mm_slli_epi64(A, 2); }
  static T Shr(T A, int N) { return _mm_srli_epi64(A, N); }
  static T Shl(T A, int N) { return _mm_slli_epi64(A, N); }
  static T Or(T A, T B) { return _mm_or_si128(A, B); }
  static void Halves(const uint8_t* P, T& Lo, T& Hi) {
    const T A = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const T B = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16));
    Lo = _mm_unpacklo_epi64(A, B);
    Hi = _mm_unpackhi_epi64(A, B);
  }
  static uint64_t Sum(T A) {
    uint64_t V[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(V), A);
    return V[0] + V[1];
  }
};

}  // namespace

bool Sse2ChaCha20Block(uint8_t* Block, const uint32_t* State) {
  const __m128i S0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State));
  const __m128i S1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4));
  const __m128i S2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 8));
  const __m128i S3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 12));
  __m128i A = S0, B = S1, C = S2, D = S3;
  for (int I = 0; I < 10; ++I) {
    Quarter(A, B, C, D);
    B = _mm_shuffle_epi32(B, 0x39);
    C = _mm_shuffle_epi32(C, 0x4E);
    D = _mm_shuffle_epi32(D, 0x93);
    Quarter(A, B, C, D);
    B = _mm_shuffle_epi32(B, 0x93);
    C = _mm_shuffle_epi32(C, 0x4E);
    D = _mm_shuffle_epi32(D, 0x39);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), _mm_add_epi32(A, S0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block + 16), _mm_add_epi32(B, S1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block + 32), _mm_add_epi32(C, S2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block + 48), _mm_add_epi32(D, S3));
  return true;
}

bool Sse2ChaCha20Blocks4(uint8_t* Data, uint32_t* State, size_t Blocks) {
  if (Blocks % 4 != 0) return false;
  __m128i In[16], X[16];
  for (size_t Done = 0; Done < Blocks; Done += 4, Data += 256) {
    for (int I = 0; I < 16; ++I) In[I] = _mm_set1_epi32(static_cast<int>(State[I]));
    In[12] = _mm_add_epi32(In[12], _mm_set_epi32(3, 2, 1, 0));
    for (int I = 0; I < 16; ++I) X[I] = In[I];
    for (int R = 0; R < 10; ++R) {
      Quarter(X[0], X[4], X[8], X[12]);
      Quarter(X[1], X[5], X[9], X[13]);
      Quarter(X[2], X[6], X[10], X[14]);
      Quarter(X[3], X[7], X[11], X[15]);
      Quarter(X[0], X[5], X[10], X[15]);
      Quarter(X[1], X[6], X[11], X[12]);
      Quarter(X[2], X[7], X[8], X[13]);
      Quarter(X[3], X[4], X[9], X[14]);
    }
    for (int I = 0; I < 16; ++I) X[I] = _mm_add_epi32(X[I], In[I]);
    for (int G = 0; G < 4; ++G) {
      const __m128i T0 = _mm_unpacklo_epi32(X[4 * G], X[4 * G + 1]);
      const __m128i T1 = _mm_unpacklo_epi32(X[4 * G + 2], X[4 * G + 3]);
      const __m128i T2 = _mm_unpackhi_epi32(X[4 * G], X[4 * G + 1]);
      const __m128i T3 = _mm_unpackhi_epi32(X[4 * G + 2], X[4 * G + 3]);
      const __m128i Out[4] = {_mm_unpacklo_epi64(T0, T1), _mm_unpackhi_epi64(T0, T1),
                              _mm_unpacklo_epi64(T2, T3), _mm_unpackhi_epi64(T2, T3)};
      for (int B = 0; B < 4; ++B) {
        __m128i* P = reinterpret_cast<__m128i*>(Data + 64 * B + 16 * G);
        _mm_storeu_si128(P, _mm_xor_si128(_mm_loadu_si128(P), Out[B]));
      }
    }
    State[12] += 4;
  }
  WipeKernelStack(In, sizeof In);
  WipeKernelStack(X, sizeof X);
  return true;
}

size_t Sse2Poly1305(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length) {
  return TPolyLanes<TSse2>::Run(H, Powers, Data, Length);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
