// AES rounds with AES-NI and the GHASH multiplication with carry-less multiply.
#include "netlib/internal/crypto_kernels.h"

#ifdef PULSARIN_X86_KERNELS

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("aes,pclmul,sse4.1,ssse3")

namespace {

inline __m128i RoundKey(const uint8_t* Keys, int I) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(Keys + 16 * I));
}

// Shift of a 128-bit value right by N (1..63) bits, across the two halves.
inline __m128i Shr128(__m128i X, int N) {
  return _mm_or_si128(_mm_srli_epi64(X, N), _mm_slli_epi64(_mm_srli_si128(X, 8), 64 - N));
}

}  // namespace

bool AesNiEncryptBlock(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  __m128i X = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), RoundKey(RoundKeys, 0));
  for (int R = 1; R < Rounds; ++R) X = _mm_aesenc_si128(X, RoundKey(RoundKeys, R));
  X = _mm_aesenclast_si128(X, RoundKey(RoundKeys, Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), X);
  return true;
}

bool AesNiDecryptBlock(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  __m128i X = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), RoundKey(RoundKeys, 0));
  for (int R = 1; R < Rounds; ++R) X = _mm_aesdec_si128(X, RoundKey(RoundKeys, R));
  X = _mm_aesdeclast_si128(X, RoundKey(RoundKeys, Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), X);
  return true;
}

// X and H are read as big-endian 128-bit numbers. In GCM's reflected bit order the carry-less product of the
// two numbers, shifted left by one bit, holds the coefficients of x^0..x^127 in its upper half and those of
// x^128..x^255 in its lower half (L). Folding uses x^128 = x^7 + x^2 + x + 1; multiplying by x^j is a right
// shift by j, and the bits a shift pushes out (O, the upper seven coefficients) fold once more.
bool PclmulGhash(uint8_t* XBytes, const uint8_t* HBytes) {
  const __m128i Rev = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i A = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(XBytes)), Rev);
  const __m128i B = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(HBytes)), Rev);
  __m128i Lo = _mm_clmulepi64_si128(A, B, 0x00);
  __m128i Hi = _mm_clmulepi64_si128(A, B, 0x11);
  const __m128i Mid = _mm_xor_si128(_mm_clmulepi64_si128(A, B, 0x01), _mm_clmulepi64_si128(A, B, 0x10));
  Lo = _mm_xor_si128(Lo, _mm_slli_si128(Mid, 8));
  Hi = _mm_xor_si128(Hi, _mm_srli_si128(Mid, 8));
  // The 256-bit value Hi:Lo shifted left by one bit.
  const __m128i CarryLo = _mm_srli_epi64(Lo, 63);
  const __m128i CarryHi = _mm_srli_epi64(Hi, 63);
  Lo = _mm_or_si128(_mm_slli_epi64(Lo, 1), _mm_slli_si128(CarryLo, 8));
  Hi = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(Hi, 1), _mm_slli_si128(CarryHi, 8)), _mm_srli_si128(CarryLo, 8));
  // Reduction.
  const __m128i L64 = _mm_slli_si128(Lo, 8);
  const __m128i O = _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(L64, 63), _mm_slli_epi64(L64, 62)), _mm_slli_epi64(L64, 57));
  const __m128i T = _mm_xor_si128(Lo, O);
  __m128i R = _mm_xor_si128(Hi, T);
  R = _mm_xor_si128(R, Shr128(T, 1));
  R = _mm_xor_si128(R, Shr128(T, 2));
  R = _mm_xor_si128(R, Shr128(T, 7));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(XBytes), _mm_shuffle_epi8(R, Rev));
  return true;
}

#pragma GCC pop_options

#endif
