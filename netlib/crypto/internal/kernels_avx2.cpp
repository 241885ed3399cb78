// ChaCha20 (eight blocks) and four-lane Poly1305 with AVX2.
#include "netlib/crypto/internal/kernels.h"

#include <immintrin.h>

#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "netlib/crypto/internal/poly1305_lanes.h"

namespace {

template <int N>
inline __m256i Rotl(__m256i X) {
  return _mm256_or_si256(_mm256_slli_epi32(X, N), _mm256_srli_epi32(X, 32 - N));
}

inline void Quarter(__m256i& A, __m256i& B, __m256i& C, __m256i& D, __m256i R16, __m256i R8) {
  A = _mm256_add_epi32(A, B);
  D = _mm256_shuffle_epi8(_mm256_xor_si256(D, A), R16);
  C = _mm256_add_epi32(C, D);
  B = Rotl<12>(_mm256_xor_si256(B, C));
  A = _mm256_add_epi32(A, B);
  D = _mm256_shuffle_epi8(_mm256_xor_si256(D, A), R8);
  C = _mm256_add_epi32(C, D);
  B = Rotl<7>(_mm256_xor_si256(B, C));
}

struct TAvx2 {
  using T = __m256i;
  static constexpr int kLanes = 4;
  static T Set(const uint64_t* V) {
    return _mm256_set_epi64x(static_cast<long long>(V[3]), static_cast<long long>(V[2]),
                             static_cast<long long>(V[1]), static_cast<long long>(V[0]));
  }
  static T Broadcast(uint64_t V) { return _mm256_set1_epi64x(static_cast<long long>(V)); }
  static T Mul(T A, T B) { return _mm256_mul_epu32(A, B); }
  static T Add(T A, T B) { return _mm256_add_epi64(A, B); }
  static T And(T A, T B) { return _mm256_and_si256(A, B); }
  static T Shr26(T A) { return _mm256_srli_epi64(A, 26); }
  static T Shl2(T A) { return _mm256_slli_epi64(A, 2); }
  static T Shr(T A, int N) { return _mm256_srli_epi64(A, N); }
  static T Shl(T A, int N) { return _mm256_slli_epi64(A, N); }
  static T Or(T A, T B) { return _mm256_or_si256(A, B); }
  // Blocks 0 and 1 in A, 2 and 3 in B; unpacking gives lanes in the order 0, 2, 1, 3, which the permute
  // fixes.
  static void Halves(const uint8_t* P, T& Lo, T& Hi) {
    const T a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
    const T b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 32));
    Lo = _mm256_permute4x64_epi64(_mm256_unpacklo_epi64(a, b), 0xD8);
    Hi = _mm256_permute4x64_epi64(_mm256_unpackhi_epi64(a, b), 0xD8);
  }
  static uint64_t Sum(T A) {
    uint64_t v[4];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(v), A);
    return v[0] + v[1] + v[2] + v[3];
  }
};

}  // namespace

// Sixteen vectors, one per state word, lane i for block i. The input words are kept broadcast in memory for
// the final addition (sixteen vectors of state already fill the register file), and the output is turned
// back into blocks a half at a time: words 0-7 give the first 32 bytes of every block, words 8-15 the rest.
namespace {

// Words W..W+7 of eight blocks (lane i of X[k] is word W + k of block i) XORed into bytes 4 W .. 4 W + 31
// of each block.
inline void XorHalfBlocks(uint8_t* Data, const __m256i* X) {
  __m256i t[2][4];
  for (int g = 0; g < 2; ++g) {
    // Within each 128-bit half a 4x4 transpose: t[g][b] holds words 4 g .. 4 g + 3 of block b (low half)
    // and of block b + 4 (high half).
    const __m256i t0 = _mm256_unpacklo_epi32(X[4 * g], X[4 * g + 1]);
    const __m256i t1 = _mm256_unpacklo_epi32(X[4 * g + 2], X[4 * g + 3]);
    const __m256i t2 = _mm256_unpackhi_epi32(X[4 * g], X[4 * g + 1]);
    const __m256i t3 = _mm256_unpackhi_epi32(X[4 * g + 2], X[4 * g + 3]);
    t[g][0] = _mm256_unpacklo_epi64(t0, t1);
    t[g][1] = _mm256_unpackhi_epi64(t0, t1);
    t[g][2] = _mm256_unpacklo_epi64(t2, t3);
    t[g][3] = _mm256_unpackhi_epi64(t2, t3);
  }
#pragma GCC unroll 4
  for (int b = 0; b < 4; ++b) {
    __m256i* lo = reinterpret_cast<__m256i*>(Data + 64 * b);
    __m256i* hi = reinterpret_cast<__m256i*>(Data + 64 * (b + 4));
    _mm256_storeu_si256(
        lo, _mm256_xor_si256(_mm256_loadu_si256(lo), _mm256_permute2x128_si256(t[0][b], t[1][b], 0x20)));
    _mm256_storeu_si256(
        hi, _mm256_xor_si256(_mm256_loadu_si256(hi), _mm256_permute2x128_si256(t[0][b], t[1][b], 0x31)));
  }
}

// Poly1305 in three 64-bit limbs on the general-purpose registers (h2 stays below 8), so that it runs on the
// integer units while the vector units do ChaCha20. R1 is a multiple of 4 (clamping), so r1 2^128 is
// congruent to 5 (r1 / 4) modulo 2^130 - 5: S1 = r1 + r1 / 4.
struct TPoly64 {
  uint64_t H0, H1, H2, R0, R1, S1;

  __attribute__((always_inline)) void Block(const uint8_t* P) {
    uint64_t m0, m1;
    std::memcpy(&m0, P, 8);
    std::memcpy(&m1, P + 8, 8);
    unsigned __int128 t = static_cast<unsigned __int128>(H0) + m0;
    H0 = static_cast<uint64_t>(t);
    t = static_cast<unsigned __int128>(H1) + m1 + static_cast<uint64_t>(t >> 64);
    H1 = static_cast<uint64_t>(t);
    H2 += 1 + static_cast<uint64_t>(t >> 64);
    unsigned __int128 d0 = static_cast<unsigned __int128>(H0) * R0 + static_cast<unsigned __int128>(H1) * S1;
    unsigned __int128 d1 = static_cast<unsigned __int128>(H0) * R1 + static_cast<unsigned __int128>(H1) * R0 +
                           static_cast<unsigned __int128>(H2 * S1);
    const uint64_t d2 = H2 * R0;
    d1 += static_cast<uint64_t>(d0 >> 64);
    const uint64_t top = d2 + static_cast<uint64_t>(d1 >> 64);  // bits 128 and up
    // top = 4 q + h2: q 2^130 is congruent to 5 q.
    t = static_cast<unsigned __int128>(static_cast<uint64_t>(d0)) + ((top & ~uint64_t{3}) + (top >> 2));
    H0 = static_cast<uint64_t>(t);
    t = static_cast<unsigned __int128>(static_cast<uint64_t>(d1)) + static_cast<uint64_t>(t >> 64);
    H1 = static_cast<uint64_t>(t);
    H2 = (top & 3) + static_cast<uint64_t>(t >> 64);
  }
};

}  // namespace

// ChaCha20 over Blocks (a multiple of 8) with Poly1305 over the ciphertext in the same loop: while the vector
// units compute a group of eight blocks, the integer units authenticate the ciphertext of the group before
// (encrypting) or of this group, still unread (decrypting). H holds five 26-bit limbs, R the clamped key
// half as four words.
namespace {

// The eight-block loop, with (WithMac) or without Poly1305 in it.
template <bool WithMac>
bool ChaChaGroups(uint8_t* Data, uint32_t* State, size_t Blocks, uint32_t* H, const uint32_t* R,
                  bool Encrypting) {
  if (Blocks % 8 != 0) return false;
  TPoly64 poly{};
  if constexpr (WithMac) {
    unsigned __int128 acc = static_cast<unsigned __int128>(H[0]) +
                            (static_cast<unsigned __int128>(H[1]) << 26) +
                            (static_cast<unsigned __int128>(H[2]) << 52);
    poly.H0 = static_cast<uint64_t>(acc);
    acc = (acc >> 64) + (static_cast<unsigned __int128>(H[3]) << 14) +
          (static_cast<unsigned __int128>(H[4]) << 40);
    poly.H1 = static_cast<uint64_t>(acc);
    poly.H2 = static_cast<uint64_t>(acc >> 64);
    poly.R0 = R[0] | (static_cast<uint64_t>(R[1]) << 32);
    poly.R1 = R[2] | (static_cast<uint64_t>(R[3]) << 32);
    poly.S1 = poly.R1 + (poly.R1 >> 2);
  }
  const __m256i r16 = _mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9,
                                      8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2);
  const __m256i r8 = _mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14, 13, 12, 15, 10,
                                     9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3);
  __m256i in[16], x[16];
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) in[i] = _mm256_set1_epi32(static_cast<int>(State[i]));
  in[12] = _mm256_add_epi32(in[12], _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  const __m256i eight = _mm256_set1_epi32(8);
  for (size_t done = 0; done < Blocks; done += 8, Data += 512) {
    // The 512 bytes of ciphertext this group authenticates, if any: four 16-byte blocks per double round in
    // the first eight of the ten.
    const uint8_t* mac = !WithMac ? nullptr : Encrypting ? (done != 0 ? Data - 512 : nullptr) : Data;
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) x[i] = in[i];
    for (int r = 0; r < 10; ++r) {
      Quarter(x[0], x[4], x[8], x[12], r16, r8);
      Quarter(x[1], x[5], x[9], x[13], r16, r8);
      Quarter(x[2], x[6], x[10], x[14], r16, r8);
      Quarter(x[3], x[7], x[11], x[15], r16, r8);
      if (mac != nullptr && r < 8) {
        poly.Block(mac + 64 * r);
        poly.Block(mac + 64 * r + 16);
      }
      Quarter(x[0], x[5], x[10], x[15], r16, r8);
      Quarter(x[1], x[6], x[11], x[12], r16, r8);
      Quarter(x[2], x[7], x[8], x[13], r16, r8);
      Quarter(x[3], x[4], x[9], x[14], r16, r8);
      if (mac != nullptr && r < 8) {
        poly.Block(mac + 64 * r + 32);
        poly.Block(mac + 64 * r + 48);
      }
    }
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) x[i] = _mm256_add_epi32(x[i], in[i]);
    XorHalfBlocks(Data, x);
    XorHalfBlocks(Data + 32, x + 8);
    in[12] = _mm256_add_epi32(in[12], eight);
    State[12] += 8;
  }
  if (WithMac && Encrypting && Blocks != 0)
    for (int b = 0; b < 32; ++b) poly.Block(Data - 512 + 16 * b);
  // h2 brought down to at most 4, then back to 26-bit limbs (the top one a little above 2^26 at most).
  if constexpr (WithMac) {
    const uint64_t q = poly.H2 >> 2;
    unsigned __int128 t = static_cast<unsigned __int128>(poly.H0) + (q * 5);
    poly.H0 = static_cast<uint64_t>(t);
    t = static_cast<unsigned __int128>(poly.H1) + static_cast<uint64_t>(t >> 64);
    poly.H1 = static_cast<uint64_t>(t);
    poly.H2 = (poly.H2 & 3) + static_cast<uint64_t>(t >> 64);
    H[0] = static_cast<uint32_t>(poly.H0 & 0x3FFFFFF);
    H[1] = static_cast<uint32_t>((poly.H0 >> 26) & 0x3FFFFFF);
    H[2] = static_cast<uint32_t>(((poly.H0 >> 52) | (poly.H1 << 12)) & 0x3FFFFFF);
    H[3] = static_cast<uint32_t>((poly.H1 >> 14) & 0x3FFFFFF);
    H[4] = static_cast<uint32_t>((poly.H1 >> 40) | (poly.H2 << 24));
  }
  WipeKernelStack(&poly, sizeof poly);
  WipeKernelStack(x, sizeof x);
  WipeKernelStack(in, sizeof in);
  _mm256_zeroupper();
  return true;
}

}  // namespace

bool Avx2ChaCha20Blocks8(uint8_t* Data, uint32_t* State, size_t Blocks) {
  return ChaChaGroups<false>(Data, State, Blocks, nullptr, nullptr, false);
}

bool Avx2ChaCha20Poly1305Blocks8(uint8_t* Data, uint32_t* State, size_t Blocks, uint32_t* H,
                                 const uint32_t* R, bool Encrypting) {
  return ChaChaGroups<true>(Data, State, Blocks, H, R, Encrypting);
}

size_t Avx2Poly1305(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length) {
  const size_t done = TPolyLanes<TAvx2>::Run(H, Powers, Data, Length);
  _mm256_zeroupper();
  return done;
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
