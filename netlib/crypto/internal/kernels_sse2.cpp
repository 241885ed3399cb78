// ChaCha20 (one and four blocks) and two-lane Poly1305 with SSE2.
#include "netlib/crypto/internal/kernels.h"

#include <emmintrin.h>

#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse2")
#endif

#include "netlib/crypto/internal/poly1305_lanes.h"

namespace {

// Provides ChaCha20 and Poly1305 kernels on 128-bit vectors. Both ChaCha20 functions share the
// same quarter round but lay the state out differently: the single block keeps a row of the state
// per vector and writes bare keystream, while the four-block version keeps one state word per
// vector, a lane per block, and XORs into Data in place. Poly1305 is the shared lane template run
// with the two-lane operations defined here.
template <int N>
inline __m128i Rotl(__m128i X) {
  return _mm_or_si128(_mm_slli_epi32(X, N), _mm_srli_epi32(X, 32 - N));
}

// Runs four independent quarter rounds, one per 32-bit lane, updating all four arguments in place;
// each step uses the result of the one before, so the order is fixed.
inline void Quarter(__m128i& A, __m128i& B, __m128i& C, __m128i& D) {
  A = _mm_add_epi32(A, B);
  D = Rotl<16>(_mm_xor_si128(D, A));
  C = _mm_add_epi32(C, D);
  B = Rotl<12>(_mm_xor_si128(B, C));
  A = _mm_add_epi32(A, B);
  D = Rotl<8>(_mm_xor_si128(D, A));
  C = _mm_add_epi32(C, D);
  B = Rotl<7>(_mm_xor_si128(B, C));
}

struct TSse2 {
  using T = __m128i;
  static constexpr int kLanes = 2;
  static T Broadcast(uint64_t V) { return _mm_set1_epi64x(static_cast<long long>(V)); }
  // V in lane 0, zero in lane 1.
  static T Low(uint64_t V) { return _mm_set_epi64x(0, static_cast<long long>(V)); }
  // Lane i from P[-5 i]: one limb of r^k and r^(k-1) in a table of five limbs per power.
  static T PowerLanes(const uint32_t* P) { return _mm_set_epi64x(P[-5], P[0]); }
  // Only the low 32 bits of each 64-bit lane are multiplied, so factors must fit in 32 bits; the
  // product fills the lane.
  static T Mul(T A, T B) { return _mm_mul_epu32(A, B); }
  static T Add(T A, T B) { return _mm_add_epi64(A, B); }
  static T And(T A, T B) { return _mm_and_si128(A, B); }
  static T Shr26(T A) { return _mm_srli_epi64(A, 26); }
  static T Shl2(T A) { return _mm_slli_epi64(A, 2); }
  static T Shr(T A, int N) { return _mm_srli_epi64(A, N); }
  static T Shl(T A, int N) { return _mm_slli_epi64(A, N); }
  static T Or(T A, T B) { return _mm_or_si128(A, B); }
  // Reads 32 bytes as two 16-byte blocks: Lo gets bytes 0..7 and 16..23, Hi gets 8..15 and 24..31,
  // so each lane belongs to one block.
  static void Halves(const uint8_t* P, T& Lo, T& Hi) {
    const T a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
    const T b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 16));
    Lo = _mm_unpacklo_epi64(a, b);
    Hi = _mm_unpackhi_epi64(a, b);
  }
  static uint64_t Sum(T A) {
    uint64_t v[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), A);
    return v[0] + v[1];
  }
};

}  // namespace

bool Sse2ChaCha20Block(uint8_t* Block, const uint32_t* State) {
  const __m128i s0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State));
  const __m128i s1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 4));
  const __m128i s2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 8));
  const __m128i s3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(State + 12));
  __m128i a = s0, b = s1, c = s2, d = s3;
  for (int i = 0; i < 10; ++i) {
    Quarter(a, b, c, d);
    // Rotating the rows by one, two and three lanes lines the diagonals up as columns: lane 0 then
    // holds words 0, 5, 10 and 15. The second set of shuffles undoes this, and ten passes make the
    // twenty rounds.
    b = _mm_shuffle_epi32(b, 0x39);
    c = _mm_shuffle_epi32(c, 0x4E);
    d = _mm_shuffle_epi32(d, 0x93);
    Quarter(a, b, c, d);
    b = _mm_shuffle_epi32(b, 0x93);
    c = _mm_shuffle_epi32(c, 0x4E);
    d = _mm_shuffle_epi32(d, 0x39);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block), _mm_add_epi32(a, s0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block + 16), _mm_add_epi32(b, s1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block + 32), _mm_add_epi32(c, s2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(Block + 48), _mm_add_epi32(d, s3));
  return true;
}

bool Sse2ChaCha20Blocks4(uint8_t* Data, uint32_t* State, size_t Blocks) {
  // Rejected before Data or State is touched; zero blocks pass and change nothing.
  if (Blocks % 4 != 0) return false;
  __m128i in[16], x[16];
  for (size_t done = 0; done < Blocks; done += 4, Data += 256) {
    for (int i = 0; i < 16; ++i) in[i] = _mm_set1_epi32(static_cast<int>(State[i]));
    // Each lane gets its own block counter: State[12] = 7 gives 7, 8, 9 and 10.
    in[12] = _mm_add_epi32(in[12], _mm_set_epi32(3, 2, 1, 0));
    for (int i = 0; i < 16; ++i) x[i] = in[i];
    for (int r = 0; r < 10; ++r) {
      Quarter(x[0], x[4], x[8], x[12]);
      Quarter(x[1], x[5], x[9], x[13]);
      Quarter(x[2], x[6], x[10], x[14]);
      Quarter(x[3], x[7], x[11], x[15]);
      Quarter(x[0], x[5], x[10], x[15]);
      Quarter(x[1], x[6], x[11], x[12]);
      Quarter(x[2], x[7], x[8], x[13]);
      Quarter(x[3], x[4], x[9], x[14]);
    }
    for (int i = 0; i < 16; ++i) x[i] = _mm_add_epi32(x[i], in[i]);
    for (int g = 0; g < 4; ++g) {
      // Transposes four words by four blocks, so that out[b] holds words 4 g to 4 g + 3 of block
      // b. For g = 2 and b = 1 that is words 8..11, written at byte 64 + 32 = 96.
      const __m128i t0 = _mm_unpacklo_epi32(x[4 * g], x[4 * g + 1]);
      const __m128i t1 = _mm_unpacklo_epi32(x[4 * g + 2], x[4 * g + 3]);
      const __m128i t2 = _mm_unpackhi_epi32(x[4 * g], x[4 * g + 1]);
      const __m128i t3 = _mm_unpackhi_epi32(x[4 * g + 2], x[4 * g + 3]);
      const __m128i out[4] = {_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1),
                              _mm_unpacklo_epi64(t2, t3), _mm_unpackhi_epi64(t2, t3)};
      for (int b = 0; b < 4; ++b) {
        __m128i* p = reinterpret_cast<__m128i*>(Data + 64 * b + 16 * g);
        _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), out[b]));
      }
    }
    // Leaves the counter at the next unused block for the following batch or call; it wraps modulo
    // 2^32 without a carry into State[13].
    State[12] += 4;
  }
  WipeKernelStack(in, sizeof in);
  WipeKernelStack(x, sizeof x);
  return true;
}

size_t Sse2Poly1305(uint32_t* H, const uint32_t* Powers, const uint8_t* Data, size_t Length) {
  return TPolyLanes<TSse2>::Run(H, Powers, Data, Length);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
