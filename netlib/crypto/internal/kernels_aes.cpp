// AES rounds with AES-NI and the GHASH multiplication with carry-less multiply.
#include "netlib/crypto/internal/kernels.h"

#ifdef PULSARIN_X86_KERNELS

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("aes,pclmul,sse4.1,ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("aes,pclmul,sse4.1,ssse3")
#endif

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

namespace {

inline __m128i Rev() { return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }

// The 256-bit carry-less product of two 128-bit numbers as Hi:Lo.
inline void ClMul(__m128i A, __m128i B, __m128i& Lo, __m128i& Hi) {
  Lo = _mm_clmulepi64_si128(A, B, 0x00);
  Hi = _mm_clmulepi64_si128(A, B, 0x11);
  const __m128i Mid = _mm_xor_si128(_mm_clmulepi64_si128(A, B, 0x01), _mm_clmulepi64_si128(A, B, 0x10));
  Lo = _mm_xor_si128(Lo, _mm_slli_si128(Mid, 8));
  Hi = _mm_xor_si128(Hi, _mm_srli_si128(Mid, 8));
}

// X and H are read as big-endian 128-bit numbers. In GCM's reflected bit order the carry-less product of the
// two numbers, shifted left by one bit, holds the coefficients of x^0..x^127 in its upper half and those of
// x^128..x^255 in its lower half (L). Folding uses x^128 = x^7 + x^2 + x + 1; multiplying by x^j is a right
// shift by j, and the bits a shift pushes out (O, the upper seven coefficients) fold once more. Shift and
// reduction are linear, so a sum of products may be reduced once.
inline __m128i Reduce(__m128i Lo, __m128i Hi) {
  const __m128i CarryLo = _mm_srli_epi64(Lo, 63);
  const __m128i CarryHi = _mm_srli_epi64(Hi, 63);
  Lo = _mm_or_si128(_mm_slli_epi64(Lo, 1), _mm_slli_si128(CarryLo, 8));
  Hi = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(Hi, 1), _mm_slli_si128(CarryHi, 8)),
                    _mm_srli_si128(CarryLo, 8));
  const __m128i L64 = _mm_slli_si128(Lo, 8);
  const __m128i O =
      _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(L64, 63), _mm_slli_epi64(L64, 62)), _mm_slli_epi64(L64, 57));
  const __m128i T = _mm_xor_si128(Lo, O);
  __m128i R = _mm_xor_si128(Hi, T);
  R = _mm_xor_si128(R, Shr128(T, 1));
  R = _mm_xor_si128(R, Shr128(T, 2));
  return _mm_xor_si128(R, Shr128(T, 7));
}

inline __m128i LoadReversed(const uint8_t* P) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)), Rev());
}

}  // namespace

bool PclmulGhash(uint8_t* XBytes, const uint8_t* HBytes) {
  __m128i Lo, Hi;
  ClMul(LoadReversed(XBytes), LoadReversed(HBytes), Lo, Hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(XBytes), _mm_shuffle_epi8(Reduce(Lo, Hi), Rev()));
  return true;
}

// Eight blocks per reduction: X := (X + D0) H^8 + D1 H^7 + ... + D7 H. Products are summed unreduced.
bool PclmulGhashBlocks(uint8_t* XBytes, const uint8_t* Powers, const uint8_t* Data, size_t Blocks) {
  if (Blocks % 8 != 0) return false;
  __m128i H[8];
  for (int I = 0; I < 8; ++I) H[I] = LoadReversed(Powers + 16 * I);  // H[i] = H^(i+1)
  __m128i X = LoadReversed(XBytes);
  for (size_t B = 0; B < Blocks; B += 8, Data += 128) {
    __m128i Lo, Hi;
    ClMul(_mm_xor_si128(X, LoadReversed(Data)), H[7], Lo, Hi);
    for (int I = 1; I < 8; ++I) {
      __m128i L, T;
      ClMul(LoadReversed(Data + 16 * I), H[7 - I], L, T);
      Lo = _mm_xor_si128(Lo, L);
      Hi = _mm_xor_si128(Hi, T);
    }
    X = Reduce(Lo, Hi);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(XBytes), _mm_shuffle_epi8(X, Rev()));
  return true;
}

namespace {

// The counter block as two big-endian 64-bit halves, incremented as GCM (low 32 bits) or CTR (all 128) does.
struct TCounter {
  uint64_t Hi, Lo;
  bool Inc32;
  void Next() {
    if (Inc32) {
      Lo = (Lo & 0xFFFFFFFF00000000ULL) | static_cast<uint32_t>(Lo + 1);
    } else if (++Lo == 0) {
      ++Hi;
    }
  }
  __m128i Block() const {
    return _mm_shuffle_epi8(_mm_set_epi64x(static_cast<long long>(Hi), static_cast<long long>(Lo)), Rev());
  }
};

}  // namespace

bool AesNiCtrBlocks(uint8_t* Data, size_t Blocks, uint8_t* CounterBytes, const uint8_t* RoundKeys, int Rounds,
                    bool Inc32) {
  uint64_t Words[2];
  __builtin_memcpy(Words, CounterBytes, 16);
  TCounter C{__builtin_bswap64(Words[0]), __builtin_bswap64(Words[1]), Inc32};
  __m128i K[15];
  for (int R = 0; R <= Rounds; ++R) K[R] = RoundKey(RoundKeys, R);
  size_t B = 0;
  __m128i S[8];
  for (; B + 8 <= Blocks; B += 8, Data += 128) {
    for (int I = 0; I < 8; ++I) {
      S[I] = _mm_xor_si128(C.Block(), K[0]);
      C.Next();
    }
    for (int R = 1; R < Rounds; ++R)
      for (int I = 0; I < 8; ++I) S[I] = _mm_aesenc_si128(S[I], K[R]);
    for (int I = 0; I < 8; ++I) {
      __m128i* P = reinterpret_cast<__m128i*>(Data + 16 * I);
      _mm_storeu_si128(P, _mm_xor_si128(_mm_loadu_si128(P), _mm_aesenclast_si128(S[I], K[Rounds])));
    }
  }
  for (; B < Blocks; ++B, Data += 16) {
    __m128i S = _mm_xor_si128(C.Block(), K[0]);
    C.Next();
    for (int R = 1; R < Rounds; ++R) S = _mm_aesenc_si128(S, K[R]);
    __m128i* P = reinterpret_cast<__m128i*>(Data);
    _mm_storeu_si128(P, _mm_xor_si128(_mm_loadu_si128(P), _mm_aesenclast_si128(S, K[Rounds])));
  }
  const uint64_t Hi = __builtin_bswap64(C.Hi), Lo = __builtin_bswap64(C.Lo);
  __builtin_memcpy(CounterBytes, &Hi, 8);
  __builtin_memcpy(CounterBytes + 8, &Lo, 8);
  WipeKernelStack(K, sizeof K);
  WipeKernelStack(S, sizeof S);
  return true;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif
