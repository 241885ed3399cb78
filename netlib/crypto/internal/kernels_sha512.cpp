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

// The message schedule runs in a rolling window of sixteen words beside the rounds, so that the processor can
// overlap the two; Maj is computed as b ^ ((a ^ b) & (b ^ c)), reusing a ^ b as the next round's b ^ c.
#define SHA512_ROUND(A, B, C, D, E, F, G, H, N)                                                         \
  do {                                                                                                  \
    if (J > 0) W[N] += Sigma1(W[(N + 14) & 15]) + W[(N + 9) & 15] + Sigma0(W[(N + 1) & 15]);            \
    const uint64_t T1 = H + (Ror(E, 14) ^ Ror(E, 18) ^ Ror(E, 41)) + (G ^ (E & (F ^ G))) + K[N] + W[N]; \
    const uint64_t AB = A ^ B;                                                                          \
    D += T1;                                                                                            \
    H = T1 + (Ror(A, 28) ^ Ror(A, 34) ^ Ror(A, 39)) + (B ^ (AB & BC));                                  \
    BC = AB;                                                                                            \
  } while (0)

namespace {

inline uint64_t Sigma0(uint64_t X) { return Ror(X, 1) ^ Ror(X, 8) ^ (X >> 7); }
inline uint64_t Sigma1(uint64_t X) { return Ror(X, 19) ^ Ror(X, 61) ^ (X >> 6); }

}  // namespace

bool Avx2Sha512Blocks(uint64_t* S, const uint8_t* Data, size_t Blocks) {
  const __m256i swap = _mm256_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL, 0x08090a0b0c0d0e0fLL,
                                         0x0001020304050607LL);
  alignas(32) uint64_t W[16];
  for (size_t block = 0; block < Blocks; ++block, Data += 128) {
    for (int i = 0; i < 4; ++i) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + 32 * i));
      _mm256_store_si256(reinterpret_cast<__m256i*>(W + 4 * i), _mm256_shuffle_epi8(v, swap));
    }
    uint64_t a = S[0], b = S[1], c = S[2], d = S[3], e = S[4], f = S[5], g = S[6], h = S[7];
    uint64_t BC = b ^ c;
    for (int J = 0; J < 80; J += 16) {
      const uint64_t* K = kSha512K + J;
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
    }
    S[0] += a;
    S[1] += b;
    S[2] += c;
    S[3] += d;
    S[4] += e;
    S[5] += f;
    S[6] += g;
    S[7] += h;
  }
  WipeKernelStack(W, sizeof W);
  _mm256_zeroupper();
  return true;
}

#undef SHA512_ROUND

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
