// SHA-512 with AVX2 byte shuffles for the message and BMI2 rotates for the rounds.
#include "netlib/crypto/internal/kernels.h"

#ifdef PULSARIN_X86_KERNELS

#include "netlib/crypto/internal/hash_constants.h"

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
  const __m256i Swap = _mm256_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL, 0x08090a0b0c0d0e0fLL,
                                         0x0001020304050607LL);
  alignas(32) uint64_t W[16];
  for (size_t Block = 0; Block < Blocks; ++Block, Data += 128) {
    for (int I = 0; I < 4; ++I) {
      const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + 32 * I));
      _mm256_store_si256(reinterpret_cast<__m256i*>(W + 4 * I), _mm256_shuffle_epi8(V, Swap));
    }
    uint64_t A = S[0], B = S[1], C = S[2], D = S[3], E = S[4], F = S[5], G = S[6], H = S[7];
    uint64_t BC = B ^ C;
    for (int J = 0; J < 80; J += 16) {
      const uint64_t* K = kSha512K + J;
      SHA512_ROUND(A, B, C, D, E, F, G, H, 0);
      SHA512_ROUND(H, A, B, C, D, E, F, G, 1);
      SHA512_ROUND(G, H, A, B, C, D, E, F, 2);
      SHA512_ROUND(F, G, H, A, B, C, D, E, 3);
      SHA512_ROUND(E, F, G, H, A, B, C, D, 4);
      SHA512_ROUND(D, E, F, G, H, A, B, C, 5);
      SHA512_ROUND(C, D, E, F, G, H, A, B, 6);
      SHA512_ROUND(B, C, D, E, F, G, H, A, 7);
      SHA512_ROUND(A, B, C, D, E, F, G, H, 8);
      SHA512_ROUND(H, A, B, C, D, E, F, G, 9);
      SHA512_ROUND(G, H, A, B, C, D, E, F, 10);
      SHA512_ROUND(F, G, H, A, B, C, D, E, 11);
      SHA512_ROUND(E, F, G, H, A, B, C, D, 12);
      SHA512_ROUND(D, E, F, G, H, A, B, C, 13);
      SHA512_ROUND(C, D, E, F, G, H, A, B, 14);
      SHA512_ROUND(B, C, D, E, F, G, H, A, 15);
    }
    S[0] += A;
    S[1] += B;
    S[2] += C;
    S[3] += D;
    S[4] += E;
    S[5] += F;
    S[6] += G;
    S[7] += H;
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

#endif
