// SHA-512 with AVX2 byte shuffles for the message and BMI2 rotates for the rounds.
#include "netlib/crypto/internal/hash_constants.h"
#include "netlib/crypto/internal/kernels.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi2")
#endif

namespace {

inline uint64_t Ror(uint64_t X, unsigned N) { return (X >> N) | (X << (64 - N)); }

}  // namespace

// The rounds read W + K from a buffer; the message schedule is computed with vector instructions, two blocks
// at a time where there are two, a pair of blocks ahead of the rounds. Maj is computed as
// b ^ ((a ^ b) & (b ^ c)), reusing a ^ b as the next round's b ^ c; the rotates are BMI2's rorx.
#define SHA512_ROUND(A, B, C, D, E, F, G, H, N)                          \
  do {                                                                   \
    const uint64_t HK = H + WK[Stride * ((N) / 2) + (N) % 2];            \
    const uint64_t T = HK + (G ^ (E & (F ^ G)));                         \
    const uint64_t T1 = T + (Ror(E, 14) ^ Ror(E, 18) ^ Ror(E, 41));      \
    const uint64_t AB = A ^ B;                                           \
    D += T1;                                                             \
    H = T1 + ((Ror(A, 28) ^ Ror(A, 34) ^ Ror(A, 39)) + (B ^ (AB & BC))); \
    BC = AB;                                                             \
  } while (0)

namespace {

// The working variables of one block.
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

// Sixteen rounds; W + K of round N is WK[Stride (N / 2) + N % 2] (pairs of words Stride apart).
template <int Stride>
__attribute__((always_inline)) inline void Rounds16(TSha512Vars& V, const uint64_t* WK) {
  uint64_t a = V.a, b = V.b, c = V.c, d = V.d, e = V.e, f = V.f, g = V.g, h = V.h, BC = V.BC;
  SHA512_ROUND(a, b, C, d, e, f, g, h, 0);
  SHA512_ROUND(h, a, B, c, d, e, f, g, 1);
  SHA512_ROUND(g, h, A, b, c, d, e, f, 2);
  SHA512_ROUND(f, g, H, a, b, c, d, e, 3);
  SHA512_ROUND(e, f, G, h, a, b, c, d, 4);
  SHA512_ROUND(d, e, F, g, h, a, b, c, 5);
  SHA512_ROUND(c, d, E, f, g, h, a, b, 6);
  SHA512_ROUND(b, c, D, e, f, g, h, a, 7);
  SHA512_ROUND(a, b, C, d, e, f, g, h, 8);
  SHA512_ROUND(h, a, B, c, d, e, f, g, 9);
  SHA512_ROUND(g, h, A, b, c, d, e, f, 10);
  SHA512_ROUND(f, g, H, a, b, c, d, e, 11);
  SHA512_ROUND(e, f, G, h, a, b, c, d, 12);
  SHA512_ROUND(d, e, F, g, h, a, b, c, 13);
  SHA512_ROUND(c, d, E, f, g, h, a, b, 14);
  SHA512_ROUND(b, c, D, e, f, g, h, a, 15);
  V.a = a, V.b = b, V.c = c, V.d = d, V.e = e, V.f = f, V.g = g, V.h = h, V.BC = BC;
}

// The message schedule, two words per 128-bit lane: W[t] = s1(W[t-2]) + W[t-7] + s0(W[t-15]) + W[t-16],
// and W[t + 1] needs only words up to t - 1. With 256-bit vectors each half serves its own block.
struct TSchedule128 {
  using T = __m128i;
  template <int N>
  static __m128i Ror(__m128i X) {
    return _mm_or_si128(_mm_srli_epi64(X, N), _mm_slli_epi64(X, 64 - N));
  }
  static __m128i Xor(__m128i A, __m128i B) { return _mm_xor_si128(A, B); }
  static __m128i Add(__m128i A, __m128i B) { return _mm_add_epi64(A, B); }
  static __m128i Shr(__m128i X, int N) { return _mm_srli_epi64(X, N); }
  static __m128i Align8(__m128i Hi, __m128i Lo) { return _mm_alignr_epi8(Hi, Lo, 8); }
};

struct TSchedule256 {
  using T = __m256i;
  template <int N>
  static __m256i Ror(__m256i X) {
    return _mm256_or_si256(_mm256_srli_epi64(X, N), _mm256_slli_epi64(X, 64 - N));
  }
  static __m256i Xor(__m256i A, __m256i B) { return _mm256_xor_si256(A, B); }
  static __m256i Add(__m256i A, __m256i B) { return _mm256_add_epi64(A, B); }
  static __m256i Shr(__m256i X, int N) { return _mm256_srli_epi64(X, N); }
  static __m256i Align8(__m256i Hi, __m256i Lo) { return _mm256_alignr_epi8(Hi, Lo, 8); }
};

// The next sixteen schedule words from the last sixteen, kept as eight pairs P[0..7] (P[i] is the pair 8
// back when pair i is replaced).
template <class O>
inline void NextSchedule(typename O::T* P) {
  using T = typename O::T;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    const T w16 = P[i];
    const T w15 = O::Align8(P[(i + 1) & 7], P[i]);           // t-15, t-14
    const T w7 = O::Align8(P[(i + 5) & 7], P[(i + 4) & 7]);  // t-7, t-6
    const T w2 = P[(i + 7) & 7];                             // t-2, t-1
    const T s0 = O::Xor(O::Xor(O::template Ror<1>(w15), O::template Ror<8>(w15)), O::Shr(w15, 7));
    const T s1 = O::Xor(O::Xor(O::template Ror<19>(w2), O::template Ror<61>(w2)), O::Shr(w2, 6));
    P[i] = O::Add(O::Add(w16, s0), O::Add(w7, s1));
  }
}

// One block: the schedule in 128-bit vectors beside the rounds.
void OneBlock(uint64_t* S, const uint8_t* Data, uint64_t* WK, __m128i* W) {
  const __m128i swap = _mm_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i)
    W[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i)), swap);
  TSha512Vars v;
  v.Load(S);
  for (int J = 0; J < 80; J += 16) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
      _mm_store_si128(
          reinterpret_cast<__m128i*>(WK + 2 * i),
          _mm_add_epi64(W[i], _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha512K + J + 2 * i))));
    if (J < 64) NextSchedule<TSchedule128>(W);
    Rounds16<2>(v, WK);
  }
  v.AddTo(S);
}

// Two blocks' message words, byte-swapped, side by side (the low half the first block's, the high half the
// second's).
__attribute__((always_inline)) inline void LoadPair(__m256i* W, const uint8_t* Data) {
  const __m256i swap = _mm256_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL, 0x08090a0b0c0d0e0fLL,
                                         0x0001020304050607LL);
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 16 * i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Data + 128 + 16 * i));
    W[i] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), swap);
  }
}

// Words J .. J + 15 of both schedules plus their round constants into WK (pairs of words of the first
// block, then of the second), and the next sixteen words made while there are more.
__attribute__((always_inline)) inline void SchedulePart(__m256i* W, uint64_t* WK, int J) {
  uint64_t* wk = WK + 2 * J;
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) {
    const __m256i k =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSha512K + J + 2 * i)));
    _mm256_store_si256(reinterpret_cast<__m256i*>(wk + 4 * i), _mm256_add_epi64(W[i], k));
  }
  if (J < 64) NextSchedule<TSchedule256>(W);
}

}  // namespace

// Pairs of blocks: the schedules of the next pair are worked out in vector registers while the integer units
// run the rounds of the current pair, so that the rounds read values stored long before and the two kinds of
// work overlap. An odd last block takes its schedule beside its own rounds.
bool Avx2Sha512Blocks(uint64_t* S, const uint8_t* Data, size_t Blocks) {
  alignas(32) uint64_t WK[2][160];
  alignas(32) __m256i w[8];
  const size_t pairs = Blocks / 2;
  if (pairs != 0) {
    LoadPair(w, Data);
    for (int J = 0; J < 80; J += 16) SchedulePart(w, WK[0], J);
  }
  TSha512Vars v;
  for (size_t p = 0; p < pairs; ++p) {
    const uint64_t* cur = WK[p & 1];
    uint64_t* next = WK[(p + 1) & 1];
    const bool more = p + 1 < pairs;
    if (more) LoadPair(w, Data + 256 * (p + 1));
    v.Load(S);
    // The next pair's schedule spread over both blocks' rounds: three parts during the first, two during the
    // second.
    for (int J = 0; J < 80; J += 16) {
      if (more && J < 48) SchedulePart(w, next, J);
      Rounds16<4>(v, cur + 2 * J);
    }
    v.AddTo(S);
    v.Load(S);
    for (int J = 0; J < 80; J += 16) {
      if (more && J < 32) SchedulePart(w, next, J + 48);
      Rounds16<4>(v, cur + 2 * J + 2);
    }
    v.AddTo(S);
  }
  if (Blocks % 2 != 0) OneBlock(S, Data + 256 * pairs, WK[0], reinterpret_cast<__m128i*>(w));
  WipeKernelStack(WK, sizeof WK);
  WipeKernelStack(w, sizeof w);
  _mm256_zeroupper();
  return true;
}

#undef SHA512_ROUND

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
