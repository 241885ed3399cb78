// SHA-1 and SHA-256 with the processor's SHA extensions (with SSSE3 byte shuffles and SSE4.1 blends).
#include "netlib/crypto/internal/kernels.h"

#ifdef PULSARIN_X86_KERNELS

#include "netlib/crypto/internal/hash_constants.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sha,ssse3,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sha,ssse3,sse4.1")
#endif

bool ShaNiSha256Blocks(uint32_t* State, const uint8_t* Data, size_t Blocks) {
  const __m128i Swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // State into the ABEF / CDGH layout of the round instruction.
  __m128i Tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0xB1);
  __m128i S1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4)), 0x1B);
  __m128i S0 = _mm_alignr_epi8(Tmp, S1, 8);
  S1 = _mm_blend_epi16(S1, Tmp, 0xF0);
  __m128i M[4];
  for (size_t B = 0; B < Blocks; ++B, Data += 64) {
    const __m128i Save0 = S0, Save1 = S1;
    for (int I = 0; I < 4; ++I)
      M[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * I)), Swap);
#pragma GCC unroll 16
    for (int G = 0; G < 16; ++G) {
      if (G >= 4) {
        __m128i T = _mm_sha256msg1_epu32(M[G % 4], M[(G + 1) % 4]);
        T = _mm_add_epi32(T, _mm_alignr_epi8(M[(G + 3) % 4], M[(G + 2) % 4], 4));
        M[G % 4] = _mm_sha256msg2_epu32(T, M[(G + 3) % 4]);
      }
      __m128i Wk =
          _mm_add_epi32(M[G % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * G)));
      S1 = _mm_sha256rnds2_epu32(S1, S0, Wk);
      Wk = _mm_shuffle_epi32(Wk, 0x0E);
      S0 = _mm_sha256rnds2_epu32(S0, S1, Wk);
    }
    S0 = _mm_add_epi32(S0, Save0);
    S1 = _mm_add_epi32(S1, Save1);
  }
  Tmp = _mm_shuffle_epi32(S0, 0x1B);
  S1 = _mm_shuffle_epi32(S1, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_blend_epi16(Tmp, S1, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State + 4), _mm_alignr_epi8(S1, Tmp, 8));
  WipeKernelStack(M, sizeof M);
  return true;
}

bool ShaNiSha1Blocks(uint32_t* State, const uint8_t* Data, size_t Blocks) {
  const __m128i Swap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i Abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
  __m128i E0 = _mm_set_epi32(static_cast<int>(State[4]), 0, 0, 0);
  __m128i M[4];
  for (size_t B = 0; B < Blocks; ++B, Data += 64) {
    const __m128i SaveAbcd = Abcd, SaveE = E0;
    for (int I = 0; I < 4; ++I)
      M[I] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * I)), Swap);
    __m128i E = _mm_add_epi32(E0, M[0]);
    __m128i Prev = Abcd;
    Abcd = _mm_sha1rnds4_epu32(Abcd, E, 0);
#pragma GCC unroll 19
    for (int G = 1; G < 20; ++G) {
      if (G >= 4) {
        __m128i T = _mm_sha1msg1_epu32(M[G % 4], M[(G + 1) % 4]);
        T = _mm_xor_si128(T, M[(G + 2) % 4]);
        M[G % 4] = _mm_sha1msg2_epu32(T, M[(G + 3) % 4]);
      }
      E = _mm_sha1nexte_epu32(Prev, M[G % 4]);
      Prev = Abcd;
      switch (G / 5) {
        case 0:
          Abcd = _mm_sha1rnds4_epu32(Abcd, E, 0);
          break;
        case 1:
          Abcd = _mm_sha1rnds4_epu32(Abcd, E, 1);
          break;
        case 2:
          Abcd = _mm_sha1rnds4_epu32(Abcd, E, 2);
          break;
        default:
          Abcd = _mm_sha1rnds4_epu32(Abcd, E, 3);
          break;
      }
    }
    E0 = _mm_sha1nexte_epu32(Prev, SaveE);
    Abcd = _mm_add_epi32(Abcd, SaveAbcd);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_shuffle_epi32(Abcd, 0x1B));
  State[4] = static_cast<uint32_t>(_mm_extract_epi32(E0, 3));
  WipeKernelStack(M, sizeof M);
  return true;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
