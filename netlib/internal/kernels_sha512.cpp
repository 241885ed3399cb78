// SHA-512 with AVX2 byte shuffles for the message and BMI2 rotates for the rounds.
#include "netlib/internal/crypto_kernels.h"

#ifdef PULSARIN_X86_KERNELS

#include <immintrin.h>

#include "netlib/internal/hash_constants.h"

#pragma GCC push_options
#pragma GCC target("avx2,bmi2")

namespace {

// Applies the SHA-512 compression function to whole 128-byte blocks, adding each result to the
// eight state words. AVX2 only loads and byte-swaps the message; schedule and rounds are scalar,
// and padding is the caller's task. Ror needs N from 1 to 63, since 0 would shift by 64, which is
// undefined.
inline uint64_t Ror(uint64_t X, unsigned N) { return (X >> N) | (X << (64 - N)); }

}  // namespace

bool Avx2Sha512Blocks(uint64_t* S, const uint8_t* Data, size_t Blocks) {
  // Reverses the bytes of each 64-bit word (byte 0 comes from byte 7). The pattern appears twice
  // because the shuffle works within 128-bit lanes.
  const __m256i Swap = _mm256_set_epi64x(0x08090a0b0c0d0e0fLL, 0x0001020304050607LL, 0x08090a0b0c0d0e0fLL,
                                         0x0001020304050607LL);
  alignas(32) uint64_t W[80];
  for (size_t N = 0; N < Blocks; ++N, Data += 128) {
    for (int I = 0; I < 4; ++I) {
      const __m256i V = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + 32 * I));
      _mm256_store_si256(reinterpret_cast<__m256i*>(W + 4 * I), _mm256_shuffle_epi8(V, Swap));
    }
    for (int I = 16; I < 80; ++I) {
      const uint64_t S0 = Ror(W[I - 15], 1) ^ Ror(W[I - 15], 8) ^ (W[I - 15] >> 7);
      const uint64_t S1 = Ror(W[I - 2], 19) ^ Ror(W[I - 2], 61) ^ (W[I - 2] >> 6);
      W[I] = W[I - 16] + S0 + W[I - 7] + S1;
    }
    uint64_t A = S[0], B = S[1], C = S[2], D = S[3], E = S[4], F = S[5], G = S[6], H = S[7];
#pragma GCC unroll 8
    for (int I = 0; I < 80; ++I) {
      // The E, F, G term takes F's bit where E has 1, else G's: 1100, 1010, 0110 give 1010.
      const uint64_t T1 = H + (Ror(E, 14) ^ Ror(E, 18) ^ Ror(E, 41)) + (G ^ (E & (F ^ G))) + kSha512K[I] + W[I];
      const uint64_t T2 = (Ror(A, 28) ^ Ror(A, 34) ^ Ror(A, 39)) + ((A & B) | (C & (A | B)));
      H = G;
      G = F;
      F = E;
      E = D + T1;
      D = C;
      C = B;
      B = A;
      A = T1 + T2;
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
  for (int I = 0; I < 80; I += 4) _mm256_store_si256(reinterpret_cast<__m256i*>(W + I), _mm256_setzero_si256());
  // Makes the compiler assume W is read, so the zeroing is not dropped as dead stores.
  __asm__ volatile("" : : "r"(W) : "memory");
  _mm256_zeroupper();
  return true;
}

#pragma GCC pop_options

#endif
