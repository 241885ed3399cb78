// AES rounds with AES-NI and the GHASH multiplication with carry-less multiply.
#include "netlib/crypto/internal/kernels.h"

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
  __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), RoundKey(RoundKeys, 0));
  for (int r = 1; r < Rounds; ++r) x = _mm_aesenc_si128(x, RoundKey(RoundKeys, r));
  x = _mm_aesenclast_si128(x, RoundKey(RoundKeys, Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), x);
  return true;
}

bool AesNiDecryptBlock(uint8_t* Block, const uint8_t* RoundKeys, int Rounds) {
  __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Block)), RoundKey(RoundKeys, 0));
  for (int r = 1; r < Rounds; ++r) x = _mm_aesdec_si128(x, RoundKey(RoundKeys, r));
  x = _mm_aesdeclast_si128(x, RoundKey(RoundKeys, Rounds));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), x);
  return true;
}

namespace {

inline __m128i Rev() { return _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }

// The 256-bit carry-less product of two 128-bit numbers as Hi:Lo.
inline void ClMul(__m128i A, __m128i B, __m128i& Lo, __m128i& Hi) {
  Lo = _mm_clmulepi64_si128(A, B, 0x00);
  Hi = _mm_clmulepi64_si128(A, B, 0x11);
  const __m128i mid = _mm_xor_si128(_mm_clmulepi64_si128(A, B, 0x01), _mm_clmulepi64_si128(A, B, 0x10));
  Lo = _mm_xor_si128(Lo, _mm_slli_si128(mid, 8));
  Hi = _mm_xor_si128(Hi, _mm_srli_si128(mid, 8));
}

// X and H are read as big-endian 128-bit numbers. In GCM's reflected bit order the carry-less product of the
// two numbers, shifted left by one bit, holds the coefficients of x^0..x^127 in its upper half and those of
// x^128..x^255 in its lower half (Lo). Folding uses x^128 = x^7 + x^2 + x + 1; multiplying by x^j is a right
// shift by j, and the bits a shift pushes out (o, the upper seven coefficients) fold once more. Shift and
// reduction are linear, so a sum of products may be reduced once.
inline __m128i Reduce(__m128i Lo, __m128i Hi) {
  const __m128i carryLo = _mm_srli_epi64(Lo, 63);
  const __m128i carryHi = _mm_srli_epi64(Hi, 63);
  Lo = _mm_or_si128(_mm_slli_epi64(Lo, 1), _mm_slli_si128(carryLo, 8));
  Hi = _mm_or_si128(_mm_or_si128(_mm_slli_epi64(Hi, 1), _mm_slli_si128(carryHi, 8)),
                    _mm_srli_si128(carryLo, 8));
  const __m128i l64 = _mm_slli_si128(Lo, 8);
  const __m128i o =
      _mm_xor_si128(_mm_xor_si128(_mm_slli_epi64(l64, 63), _mm_slli_epi64(l64, 62)), _mm_slli_epi64(l64, 57));
  const __m128i t = _mm_xor_si128(Lo, o);
  __m128i r = _mm_xor_si128(Hi, t);
  r = _mm_xor_si128(r, Shr128(t, 1));
  r = _mm_xor_si128(r, Shr128(t, 2));
  return _mm_xor_si128(r, Shr128(t, 7));
}

inline __m128i LoadReversed(const uint8_t* P) {
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(P)), Rev());
}

}  // namespace

bool PclmulGhash(uint8_t* XBytes, const uint8_t* HBytes) {
  __m128i lo, hi;
  ClMul(LoadReversed(XBytes), LoadReversed(HBytes), lo, hi);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(XBytes), _mm_shuffle_epi8(Reduce(lo, hi), Rev()));
  return true;
}

// Eight blocks per reduction: x becomes (x + D0) H^8 + D1 H^7 + ... + D7 H. Products are summed unreduced.
bool PclmulGhashBlocks(uint8_t* XBytes, const uint8_t* Powers, const uint8_t* Data, size_t Blocks) {
  if (Blocks % 8 != 0) return false;
  __m128i h[8];
  for (int i = 0; i < 8; ++i) h[i] = LoadReversed(Powers + 16 * i);  // h[i] = H^(i+1)
  __m128i x = LoadReversed(XBytes);
  for (size_t b = 0; b < Blocks; b += 8, Data += 128) {
    __m128i lo, hi;
    ClMul(_mm_xor_si128(x, LoadReversed(Data)), h[7], lo, hi);
    for (int i = 1; i < 8; ++i) {
      __m128i l, t;
      ClMul(LoadReversed(Data + 16 * i), h[7 - i], l, t);
      lo = _mm_xor_si128(lo, l);
      hi = _mm_xor_si128(hi, t);
    }
    x = Reduce(lo, hi);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(XBytes), _mm_shuffle_epi8(x, Rev()));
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
  uint64_t words[2];
  __builtin_memcpy(words, CounterBytes, 16);
  TCounter c{__builtin_bswap64(words[0]), __builtin_bswap64(words[1]), Inc32};
  __m128i k[15];
  for (int r = 0; r <= Rounds; ++r) k[r] = RoundKey(RoundKeys, r);
  size_t b = 0;
  __m128i s[8];
  for (; b + 8 <= Blocks; b += 8, Data += 128) {
    for (int i = 0; i < 8; ++i) {
      s[i] = _mm_xor_si128(c.Block(), k[0]);
      c.Next();
    }
    for (int r = 1; r < Rounds; ++r)
      for (int i = 0; i < 8; ++i) s[i] = _mm_aesenc_si128(s[i], k[r]);
    for (int i = 0; i < 8; ++i) {
      __m128i* p = reinterpret_cast<__m128i*>(Data + 16 * i);
      _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), _mm_aesenclast_si128(s[i], k[Rounds])));
    }
  }
  for (; b < Blocks; ++b, Data += 16) {
    __m128i s = _mm_xor_si128(c.Block(), k[0]);
    c.Next();
    for (int r = 1; r < Rounds; ++r) s = _mm_aesenc_si128(s, k[r]);
    __m128i* p = reinterpret_cast<__m128i*>(Data);
    _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), _mm_aesenclast_si128(s, k[Rounds])));
  }
  const uint64_t hi = __builtin_bswap64(c.Hi), lo = __builtin_bswap64(c.Lo);
  __builtin_memcpy(CounterBytes, &hi, 8);
  __builtin_memcpy(CounterBytes + 8, &lo, 8);
  WipeKernelStack(k, sizeof k);
  WipeKernelStack(s, sizeof s);
  return true;
}

namespace {

// Eight blocks at a time through AES-GCM, counter mode and GHASH in one pass: while the AES rounds of one
// group run, the carry-less products of the previous group's ciphertext (encryption) or of the group's own
// ciphertext (decryption) are formed between them, so both units stay busy. The counter is kept
// byte-reversed, so that inc32 is a 32-bit add in the lowest lane.
template <int Rounds>
size_t GcmBlocks(uint8_t* Data, size_t Blocks, uint8_t* CounterBytes, const uint8_t* RoundKeys,
                 uint8_t* XBytes, const uint8_t* Powers, bool Encrypt) {
  const size_t groups = Blocks / 8;
  if (groups == 0) return 0;
  const __m128i rev = Rev();
  __m128i k[Rounds + 1];
#pragma GCC unroll 15
  for (int r = 0; r <= Rounds; ++r) k[r] = RoundKey(RoundKeys, r);
  __m128i h[8];
#pragma GCC unroll 8
  for (int i = 0; i < 8; ++i) h[i] = LoadReversed(Powers + 16 * i);  // h[i] = H^(i+1)
  __m128i x = LoadReversed(XBytes);
  __m128i counter = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(CounterBytes)), rev);
  const __m128i one = _mm_set_epi32(0, 0, 0, 1);
  // The ciphertext blocks whose GHASH is pending (byte-reversed), for encryption.
  __m128i pending[8];
  bool havePending = false;
  __m128i s[8], c[8];
  for (size_t g = 0; g < groups; ++g, Data += 128) {
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      counter = _mm_add_epi32(counter, one);
      s[i] = _mm_xor_si128(_mm_shuffle_epi8(counter, rev), k[0]);
    }
    // The blocks to hash in this round of work.
    const __m128i* hashBlocks = nullptr;
    if (Encrypt) {
      if (havePending) hashBlocks = pending;
    } else {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) c[i] = LoadReversed(Data + 16 * i);
      hashBlocks = c;
    }
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128(), mid = _mm_setzero_si128();
#pragma GCC unroll 15
    for (int r = 1; r < Rounds; ++r) {
#pragma GCC unroll 8
      for (int i = 0; i < 8; ++i) s[i] = _mm_aesenc_si128(s[i], k[r]);
      // One block's product per round, the first eight rounds.
      if (hashBlocks != nullptr && r <= 8) {
        const int i = r - 1;
        const __m128i d = i == 0 ? _mm_xor_si128(x, hashBlocks[0]) : hashBlocks[i];
        const __m128i hp = h[7 - i];
        lo = _mm_xor_si128(lo, _mm_clmulepi64_si128(d, hp, 0x00));
        hi = _mm_xor_si128(hi, _mm_clmulepi64_si128(d, hp, 0x11));
        mid = _mm_xor_si128(
            mid, _mm_xor_si128(_mm_clmulepi64_si128(d, hp, 0x01), _mm_clmulepi64_si128(d, hp, 0x10)));
      }
    }
    if (hashBlocks != nullptr) {
      lo = _mm_xor_si128(lo, _mm_slli_si128(mid, 8));
      hi = _mm_xor_si128(hi, _mm_srli_si128(mid, 8));
      x = Reduce(lo, hi);
    }
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
      __m128i* p = reinterpret_cast<__m128i*>(Data + 16 * i);
      const __m128i out = _mm_xor_si128(_mm_loadu_si128(p), _mm_aesenclast_si128(s[i], k[Rounds]));
      _mm_storeu_si128(p, out);
      if (Encrypt) pending[i] = _mm_shuffle_epi8(out, rev);
    }
    havePending = Encrypt;
  }
  if (havePending) {
    __m128i lo, hi;
    ClMul(_mm_xor_si128(x, pending[0]), h[7], lo, hi);
#pragma GCC unroll 8
    for (int i = 1; i < 8; ++i) {
      __m128i l, t;
      ClMul(pending[i], h[7 - i], l, t);
      lo = _mm_xor_si128(lo, l);
      hi = _mm_xor_si128(hi, t);
    }
    x = Reduce(lo, hi);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(XBytes), _mm_shuffle_epi8(x, rev));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(CounterBytes), _mm_shuffle_epi8(counter, rev));
  WipeKernelStack(k, sizeof k);
  WipeKernelStack(h, sizeof h);
  WipeKernelStack(pending, sizeof pending);
  WipeKernelStack(s, sizeof s);
  WipeKernelStack(c, sizeof c);
  return 8 * groups;
}

}  // namespace

size_t AesNiGcmBlocks(uint8_t* Data, size_t Blocks, uint8_t* Counter, const uint8_t* RoundKeys, int Rounds,
                      uint8_t* X, const uint8_t* Powers, bool Encrypt) {
  switch (Rounds) {
    case 10:
      return GcmBlocks<10>(Data, Blocks, Counter, RoundKeys, X, Powers, Encrypt);
    case 12:
      return GcmBlocks<12>(Data, Blocks, Counter, RoundKeys, X, Powers, Encrypt);
    case 14:
      return GcmBlocks<14>(Data, Blocks, Counter, RoundKeys, X, Powers, Encrypt);
    default:
      return 0;
  }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
