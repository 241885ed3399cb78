// SHA-512 with the message schedule in vector registers (AVX2 encodings) and BMI2 rotates for the rounds.
#include "netlib/crypto/internal/hash_constants.h"
#include "netlib/crypto/internal/kernels.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2")
#endif

// One round in 24 instructions, reading W + K of round N at byte 8 N of WK, written out so that no register
// is copied that need not be: h takes W + K, Ch and Sigma1 into T1 (Ch as g ^ (e & (f ^ g))), d += T1, then
// h += Sigma0 + Maj with Maj computed as b ^ ((a ^ b) & (b ^ c)). The a ^ b of one round is the b ^ c of the
// next, so the registers BC and AB swap roles from round to round instead of being copied; the rotates are
// BMI2's rorx.
// clang-format off
#define SHA512_ROUND(A, B, C, D, E, F, G, H, BC, AB, OFF) \
  "addq " #OFF "(%[wk]), %[" #H "]\n\t" \
  "movq %[" #F "], %[t1]\n\t" \
  "xorq %[" #G "], %[t1]\n\t" \
  "andq %[" #E "], %[t1]\n\t" \
  "xorq %[" #G "], %[t1]\n\t" \
  "addq %[t1], %[" #H "]\n\t" \
  "rorxq $14, %[" #E "], %[t1]\n\t" \
  "rorxq $18, %[" #E "], %[t2]\n\t" \
  "xorq %[t2], %[t1]\n\t" \
  "rorxq $41, %[" #E "], %[t2]\n\t" \
  "xorq %[t2], %[t1]\n\t" \
  "addq %[t1], %[" #H "]\n\t" \
  "movq %[" #A "], %[" #AB "]\n\t" \
  "xorq %[" #B "], %[" #AB "]\n\t" \
  "addq %[" #H "], %[" #D "]\n\t" \
  "rorxq $28, %[" #A "], %[t1]\n\t" \
  "rorxq $34, %[" #A "], %[t2]\n\t" \
  "xorq %[t2], %[t1]\n\t" \
  "rorxq $39, %[" #A "], %[t2]\n\t" \
  "xorq %[t2], %[t1]\n\t" \
  "andq %[" #AB "], %[" #BC "]\n\t" \
  "xorq %[" #B "], %[" #BC "]\n\t" \
  "addq %[t1], %[" #H "]\n\t" \
  "addq %[" #BC "], %[" #H "]\n\t"
// clang-format on

namespace {

// The working variables of one block; BC is b ^ c.
struct TSha512Vars {
  uint64_t a, b, c, d, e, f, g, h, BC;
  void Load(const uint64_t* S) {
    a = S[0], b = S[1], c = S[2], d = S[3], e = S[4], f = S[5], g = S[6], h = S[7];
    BC = b ^ c;
  }
  void AddTo(uint64_t* S) const {
    S[0] += a, S[1] += b, S[2] += c, S[3] += d, S[4] += e, S[5] += f, S[6] += g, S[7] += h;
  }
};

// One round on the variables named, with the variables holding b ^ c and the scratch for a ^ b (c itself
// is read only through b ^ c, so it needs no register here).
#define SHA512_ROUND1(A, B, C, D, E, F, G, H, BCV, ABV, OFF)                                           \
  __asm__(SHA512_ROUND(a, b, c, d, e, f, g, h, bc, ab, OFF)                                            \
          : [a] "+r"(A), [b] "+r"(B), [d] "+r"(D), [e] "+r"(E), [f] "+r"(F), [g] "+r"(G), [h] "+r"(H), \
            [bc] "+r"(BCV), [ab] "=&r"(ABV), [t1] "=&r"(t1), [t2] "=&r"(t2)                            \
          : [wk] "r"(WK), "m"(*reinterpret_cast<const uint64_t(*)[16]>(WK))                            \
          : "cc")

// Sixteen rounds on W + K in WK[0 .. 15], with Step(i, 0) called after round 2 i and Step(i, 1) after
// round 2 i + 1 for i = 0 .. 7, so that the vector work of the message schedule sits among the rounds'
// integer work instead of arriving in long runs the processor would have to queue.
template <class TStep>
__attribute__((always_inline)) inline void Rounds16(TSha512Vars& V, const uint64_t* WK, TStep&& Step) {
  uint64_t a = V.a, b = V.b, c = V.c, d = V.d, e = V.e, f = V.f, g = V.g, h = V.h, BC = V.BC, AB, t1, t2;
  SHA512_ROUND1(a, b, c, d, e, f, g, h, BC, AB, 0);
  Step(0, 0);
  SHA512_ROUND1(h, a, b, c, d, e, f, g, AB, BC, 8);
  Step(0, 1);
  SHA512_ROUND1(g, h, a, b, c, d, e, f, BC, AB, 16);
  Step(1, 0);
  SHA512_ROUND1(f, g, h, a, b, c, d, e, AB, BC, 24);
  Step(1, 1);
  SHA512_ROUND1(e, f, g, h, a, b, c, d, BC, AB, 32);
  Step(2, 0);
  SHA512_ROUND1(d, e, f, g, h, a, b, c, AB, BC, 40);
  Step(2, 1);
  SHA512_ROUND1(c, d, e, f, g, h, a, b, BC, AB, 48);
  Step(3, 0);
  SHA512_ROUND1(b, c, d, e, f, g, h, a, AB, BC, 56);
  Step(3, 1);
  SHA512_ROUND1(a, b, c, d, e, f, g, h, BC, AB, 64);
  Step(4, 0);
  SHA512_ROUND1(h, a, b, c, d, e, f, g, AB, BC, 72);
  Step(4, 1);
  SHA512_ROUND1(g, h, a, b, c, d, e, f, BC, AB, 80);
  Step(5, 0);
  SHA512_ROUND1(f, g, h, a, b, c, d, e, AB, BC, 88);
  Step(5, 1);
  SHA512_ROUND1(e, f, g, h, a, b, c, d, BC, AB, 96);
  Step(6, 0);
  SHA512_ROUND1(d, e, f, g, h, a, b, c, AB, BC, 104);
  Step(6, 1);
  SHA512_ROUND1(c, d, e, f, g, h, a, b, BC, AB, 112);
  Step(7, 0);
  SHA512_ROUND1(b, c, d, e, f, g, h, a, AB, BC, 120);
  Step(7, 1);
  V.a = a, V.b = b, V.c = c, V.d = d, V.e = e, V.f = f, V.g = g, V.h = h, V.BC = BC;
}

template <int N>
inline __m128i Ror(__m128i X) {
  if constexpr (N == 8)  // a byte rotation: one shuffle instead of two shifts and an or
    return _mm_shuffle_epi8(X, _mm_set_epi64x(0x080f0e0d0c0b0a09LL, 0x0007060504030201LL));
  else
    return _mm_or_si128(_mm_srli_epi64(X, N), _mm_slli_epi64(X, 64 - N));
}

// Half Half of step i of making the next sixteen schedule words from the last sixteen, kept as eight pairs
// P[0..7]: replaces pair i by the pair 8 later, W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16] (W[t + 1]
// needs only words up to t - 1). The first half leaves W[t-16] + s0(W[t-15]) in Partial. The steps run in
// order 0 .. 7 (each reads pairs already replaced).
__attribute__((always_inline)) inline void NextScheduleStep(__m128i* P, int i, int Half, __m128i& Partial) {
  if (Half == 0) {
    const __m128i w15 = _mm_alignr_epi8(P[(i + 1) & 7], P[i], 8);  // t-15, t-14
    const __m128i s0 = _mm_xor_si128(_mm_xor_si128(Ror<1>(w15), Ror<8>(w15)), _mm_srli_epi64(w15, 7));
    Partial = _mm_add_epi64(P[i], s0);
    return;
  }
  const __m128i w7 = _mm_alignr_epi8(P[(i + 5) & 7], P[(i + 4) & 7], 8);  // t-7, t-6
  const __m128i w2 = P[(i + 7) & 7];                                      // t-2, t-1
  const __m128i s1 = _mm_xor_si128(_mm_xor_si128(Ror<19>(w2), Ror<61>(w2)), _mm_srli_epi64(w2, 6));
  P[i] = _mm_add_epi64(Partial, _mm_add_epi64(w7, s1));
}

// Words J + 2 i and J + 2 i + 1 of the schedule plus their round constants into WK + 2 i.
__attribute__((always_inline)) inline void StoreWK(uint64_t* WK, const __m128i* P, int J, int i) {
  _mm_store_si128(
      reinterpret_cast<__m128i*>(WK + 2 * i),
      _mm_add_epi64(P[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha512K + J + 2 * i))));
}

}  // namespace

// Block by block, the message schedule in 128-bit vectors (two words at a time) beside the rounds: the 16
// words of W + K for the next sixteen rounds are stored in WK, and while the integer units run those rounds
// the vector units make the following sixteen words in W.
bool Avx2Sha512Blocks(uint64_t* S, const uint8_t* Data, size_t Blocks) {
  alignas(16) uint64_t WK[16];
  // Kept at function scope so that it can be wiped: the compiler may keep the schedule on the stack.
  alignas(16) __m128i W[8];
  const __m128i swap = _mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL);
  for (size_t n = 0; n < Blocks; ++n, Data += 128) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
      W[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)), swap);
    TSha512Vars v;
    v.Load(S);
    for (int J = 0; J < 80; J += 16) {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) StoreWK(WK, W, J, i);
      __m128i partial = _mm_setzero_si128();
      Rounds16(v, WK, [&](int i, int Half) {
        if (J < 64) NextScheduleStep(W, i, Half, partial);
      });
    }
    v.AddTo(S);
  }
  WipeKernelStack(WK, sizeof WK);
  WipeKernelStack(W, sizeof W);
  // What the schedule left in vector registers goes too.
  _mm256_zeroall();
  return true;
}

#undef SHA512_ROUND
#undef SHA512_ROUND1

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
