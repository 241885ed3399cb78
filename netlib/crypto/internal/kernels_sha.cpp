// SHA-1 and SHA-256 with the processor's SHA extensions (with SSSE3 byte shuffles and SSE4.1 blends).
#include "netlib/crypto/internal/hash_constants.h"
#include "netlib/crypto/internal/kernels.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sha,ssse3,sse4.1"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sha,ssse3,sse4.1")
#endif

// Compresses whole 64-byte blocks into a SHA-256 or SHA-1 state, four rounds per group of message
// words. Both functions reorder the state once for the round instructions, keep it in vectors
// across blocks, and write State back only after the last block, so zero blocks leave its value
// unchanged. The four vectors in m act as a ring of the latest sixteen schedule words.
bool ShaNiSha256Blocks(uint32_t* State, const uint8_t* Data, size_t Blocks) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // State into the ABEF / CDGH layout of the round instruction.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0xB1);
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4)), 0x1B);
  // With lanes listed low to high, tmp is b a d c and s1 is h g f e; these two steps give s0 = f e
  // b a and s1 = h g d c.
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);
  __m128i m[4];
  for (size_t b = 0; b < Blocks; ++b, Data += 64) {
    const __m128i save0 = s0, save1 = s1;
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)), swap);
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      if (g >= 4) {
        // Group g replaces the words of group g - 4. For g = 4 this makes W[16..19], with the
        // alignr supplying W[9..12], the t - 7 terms.
        __m128i t = _mm_sha256msg1_epu32(m[g % 4], m[(g + 1) % 4]);
        t = _mm_add_epi32(t, _mm_alignr_epi8(m[(g + 3) % 4], m[(g + 2) % 4], 4));
        m[g % 4] = _mm_sha256msg2_epu32(t, m[(g + 3) % 4]);
      }
      __m128i wk =
          _mm_add_epi32(m[g % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha256K + 4 * g)));
      s1 = _mm_sha256rnds2_epu32(s1, s0, wk);
      // The round instruction reads only the low two words of wk, so the upper two move down for
      // the next two rounds.
      wk = _mm_shuffle_epi32(wk, 0x0E);
      s0 = _mm_sha256rnds2_epu32(s0, s1, wk);
    }
    s0 = _mm_add_epi32(s0, save0);
    s1 = _mm_add_epi32(s1, save1);
  }
  tmp = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_blend_epi16(tmp, s1, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State + 4), _mm_alignr_epi8(s1, tmp, 8));
  WipeKernelStack(m, sizeof m);
  return true;
}

bool ShaNiSha1Blocks(uint32_t* State, const uint8_t* Data, size_t Blocks) {
  const __m128i swap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(State)), 0x1B);
  // E belongs in the top lane, beside W[0]; the zeros keep the first add from changing W[1..3].
  __m128i e0 = _mm_set_epi32(static_cast<int>(State[4]), 0, 0, 0);
  __m128i m[4];
  for (size_t b = 0; b < Blocks; ++b, Data += 64) {
    const __m128i saveAbcd = abcd, saveE = e0;
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)), swap);
    __m128i e = _mm_add_epi32(e0, m[0]);
    __m128i prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
#pragma GCC unroll 19
    for (int g = 1; g < 20; ++g) {
      if (g >= 4) {
        __m128i t = _mm_sha1msg1_epu32(m[g % 4], m[(g + 1) % 4]);
        t = _mm_xor_si128(t, m[(g + 2) % 4]);
        m[g % 4] = _mm_sha1msg2_epu32(t, m[(g + 3) % 4]);
      }
      // prev is the state before the preceding four rounds; its a rotated left by 30 is the e this
      // group needs.
      e = _mm_sha1nexte_epu32(prev, m[g % 4]);
      prev = abcd;
      // The round selector must be a compile-time constant, hence the switch: g = 7 covers rounds
      // 28 to 31 and takes 7 / 5 = 1.
      switch (g / 5) {
        case 0:
          abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
          break;
        case 1:
          abcd = _mm_sha1rnds4_epu32(abcd, e, 1);
          break;
        case 2:
          abcd = _mm_sha1rnds4_epu32(abcd, e, 2);
          break;
        default:
          abcd = _mm_sha1rnds4_epu32(abcd, e, 3);
          break;
      }
    }
    e0 = _mm_sha1nexte_epu32(prev, saveE);
    abcd = _mm_add_epi32(abcd, saveAbcd);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(State), _mm_shuffle_epi32(abcd, 0x1B));
  State[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
  WipeKernelStack(m, sizeof m);
  return true;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
