// ChaCha20 (eight blocks), ChaCha20-Poly1305 in one pass and four-lane Poly1305 with AVX2.
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/kernels.h"

#include <immintrin.h>

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

#include "netlib/crypto/internal/poly1305.h"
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
  static T Broadcast(uint64_t V) { return _mm256_set1_epi64x(static_cast<long long>(V)); }
  // V in lane 0, zeros elsewhere.
  static T Low(uint64_t V) { return _mm256_set_epi64x(0, 0, 0, static_cast<long long>(V)); }
  // Lane i from P[-5 i]: one limb of r^k, r^(k-1), .. in a table of five limbs per power.
  static T PowerLanes(const uint32_t* P) { return _mm256_set_epi64x(P[-15], P[-10], P[-5], P[0]); }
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

// Eight blocks at a time in sixteen vectors, one per state word, lane i for block i. The input words are kept
// broadcast in memory for the final addition (sixteen vectors of state already fill the register file), and
// the output is turned back into blocks a half at a time: words 0-7 give the first 32 bytes of every block,
// words 8-15 the rest.
namespace {

// Words W..W+7 of eight blocks (lane i of X[k] is word W + k of block i) XORed with bytes 4 W .. 4 W + 31
// of each block of Source into those of Data (Xor), or stored there (Source unused). Source is Data or does
// not overlap it.
template <bool Xor>
inline void HalfBlocks(uint8_t* Data, const uint8_t* Source, const __m256i* X) {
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
    __m256i l = _mm256_permute2x128_si256(t[0][b], t[1][b], 0x20);
    __m256i h = _mm256_permute2x128_si256(t[0][b], t[1][b], 0x31);
    if constexpr (Xor) {
      l = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source + 64 * b)), l);
      h = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source + 64 * (b + 4))), h);
    }
    _mm256_storeu_si256(lo, l);
    _mm256_storeu_si256(hi, h);
  }
}

// The sixteen state words of eight blocks added to their input, as 512 bytes of keystream XORed with Source
// into Data (Xor) or stored in Data.
template <bool Xor>
inline void Output(uint8_t* Data, const uint8_t* Source, __m256i* X, const __m256i* In) {
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) X[i] = _mm256_add_epi32(X[i], In[i]);
  HalfBlocks<Xor>(Data, Source, X);
  HalfBlocks<Xor>(Data + 32, Source + 32, X + 8);
}

// Data = Source ^ Key over Count bytes; Source is Data or does not overlap it.
inline void XorBytes(uint8_t* Data, const uint8_t* Source, const uint8_t* Key, size_t Count) {
  size_t i = 0;
  for (; i + 32 <= Count; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(Data + i),
                        _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(Source + i)),
                                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Key + i))));
  }
  for (; i < Count; ++i) Data[i] = Source[i] ^ Key[i];
}

// One block in 32-bit words on the integer units, a half round at a time, so that it can be spread over the
// rounds of an eight-block group, where the vector units are the busy ones.
struct TScalarBlock {
  uint32_t X[16];

  __attribute__((always_inline)) void Quarter(int A, int B, int C, int D) {
    X[A] += X[B];
    X[D] = std::rotl(X[D] ^ X[A], 16);
    X[C] += X[D];
    X[B] = std::rotl(X[B] ^ X[C], 12);
    X[A] += X[B];
    X[D] = std::rotl(X[D] ^ X[A], 8);
    X[C] += X[D];
    X[B] = std::rotl(X[B] ^ X[C], 7);
  }
  // Half 0: the column round; half 1: the diagonal round.
  __attribute__((always_inline)) void Half(int H) {
    if (H == 0) {
      Quarter(0, 4, 8, 12);
      Quarter(1, 5, 9, 13);
      Quarter(2, 6, 10, 14);
      Quarter(3, 7, 11, 15);
    } else {
      Quarter(0, 5, 10, 15);
      Quarter(1, 6, 11, 12);
      Quarter(2, 7, 8, 13);
      Quarter(3, 4, 9, 14);
    }
  }
};

// The byte shuffles that rotate every 32-bit word left by 16 and by 8.
struct TChaChaConstants {
  __m256i R16, R8;
  TChaChaConstants()
      : R16(_mm256_set_epi8(13, 12, 15, 14, 9, 8, 11, 10, 5, 4, 7, 6, 1, 0, 3, 2, 13, 12, 15, 14, 9, 8, 11,
                            10, 5, 4, 7, 6, 1, 0, 3, 2)),
        R8(_mm256_set_epi8(14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3, 14, 13, 12, 15, 10, 9, 8, 11,
                           6, 5, 4, 7, 2, 1, 0, 3)) {}
};

// The twenty rounds of eight blocks on X, with Side(R, Half) called after each half of double round R: the
// scalar or narrow work that runs beside the vector units.
template <class TSide>
__attribute__((always_inline)) inline void GroupRounds(__m256i* x, const TChaChaConstants& K, TSide&& Side) {
  for (int r = 0; r < 10; ++r) {
    Quarter(x[0], x[4], x[8], x[12], K.R16, K.R8);
    Quarter(x[1], x[5], x[9], x[13], K.R16, K.R8);
    Quarter(x[2], x[6], x[10], x[14], K.R16, K.R8);
    Quarter(x[3], x[7], x[11], x[15], K.R16, K.R8);
    Side(r, 0);
    Quarter(x[0], x[5], x[10], x[15], K.R16, K.R8);
    Quarter(x[1], x[6], x[11], x[12], K.R16, K.R8);
    Quarter(x[2], x[7], x[8], x[13], K.R16, K.R8);
    Quarter(x[3], x[4], x[9], x[14], K.R16, K.R8);
    Side(r, 1);
  }
}

// Sixteen vectors of eight blocks' input words from State, the lanes' counters First .. First + 7 past word
// 12.
inline void LoadGroupInput(__m256i* In, const uint32_t* State, uint32_t First) {
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) In[i] = _mm256_set1_epi32(static_cast<int>(State[i]));
  In[12] = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(State[12] + First)),
                            _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
}

// The product h r of the block step before its fold, on the operands both asm statements below name alike:
// d0 in (h0, d0High), d1 in (d1, d1High), h2 r0 in h2.
#define PULSARIN_MULX_TIMES_R                     \
  "movq %[h0], %%rdx\n\t"                         \
  "mulxq %[r1], %[d1], %[d1High]\n\t" /* h0 r1 */ \
  "mulxq %[r0], %[h0], %[d0High]\n\t" /* h0 r0 */ \
  "movq %[h1], %%rdx\n\t"                         \
  "mulxq %[s1], %[t0], %[t1]\n\t" /* h1 s1 */     \
  "addq %[t0], %[h0]\n\t"                         \
  "adcq %[t1], %[d0High]\n\t"                     \
  "mulxq %[r0], %[t0], %[t1]\n\t" /* h1 r0 */     \
  "addq %[t0], %[d1]\n\t"                         \
  "adcq %[t1], %[d1High]\n\t"                     \
  "movq %[h2], %[t0]\n\t"                         \
  "imulq %[s1], %[t0]\n\t" /* h2 s1 */            \
  "imulq %[r0], %[h2]\n\t" /* h2 r0 */            \
  "addq %[t0], %[d1]\n\t"                         \
  "adcq $0, %[d1High]\n\t"

// TPoly1305::Block with MULX (BMI2, which the one-pass kernel is chosen with), whose free choice of output
// registers saves the moves around each multiplication: fewer instructions for the integer units to issue
// beside the vector work.
__attribute__((always_inline)) inline void MulxBlock(TPoly1305& Mac, const uint8_t* P) {
  uint64_t h0 = Mac.H.L0, h1 = Mac.H.L1, h2 = Mac.H.L2, d0High, d1, d1High, t0, t1;
  __asm__(
      "addq %[m0], %[h0]\n\t"
      "adcq %[m1], %[h1]\n\t"
      "adcq $1, %[h2]\n\t" PULSARIN_MULX_TIMES_R PULSARIN_POLY1305_ASM_FOLD(d0High, t0, t1)
      : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0High] "=&r"(d0High), [d1] "=&r"(d1),
        [d1High] "=&r"(d1High), [t0] "=&r"(t0), [t1] "=&r"(t1)
      : [m0] "rm"(PolyLoad64(P)), [m1] "rm"(PolyLoad64(P + 8)), [r0] "rm"(Mac.R0), [r1] "rm"(Mac.R1),
        [s1] "rm"(Mac.S1)
      : "rdx", "cc");
  Mac.H = TPolyNumber{h0, d1, h2};
}

// X r for a partly reduced X (limb 2 below 16): MulxBlock without the block, for making a power of r on the
// integer units beside the vector work.
__attribute__((always_inline)) inline void MulxTimesR(const TPoly1305& Mac, TPolyNumber& X) {
  uint64_t h0 = X.L0, h1 = X.L1, h2 = X.L2, d0High, d1, d1High, t0, t1;
  __asm__(PULSARIN_MULX_TIMES_R PULSARIN_POLY1305_ASM_FOLD(d0High, t0, t1)
          : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [d0High] "=&r"(d0High), [d1] "=&r"(d1),
            [d1High] "=&r"(d1High), [t0] "=&r"(t0), [t1] "=&r"(t1)
          : [r0] "rm"(Mac.R0), [r1] "rm"(Mac.R1), [s1] "rm"(Mac.S1)
          : "rdx", "cc");
  X = TPolyNumber{h0, d1, h2};
}

// TPoly1305::Blocks with MulxBlock.
__attribute__((always_inline)) inline void MulxBlocks(TPoly1305& Mac, const uint8_t* Data, size_t Count,
                                                      uint8_t* Pad) {
  Mac.BlocksThrough(
      [](TPoly1305 & M, const uint8_t* P) __attribute__((always_inline)) { MulxBlock(M, P); }, Data, Count,
      Pad);
}

// Count bytes of the last group and then the lengths block Lengths into Mac; a shorter last block is padded
// in Pad. A whole last group after another (Split) goes through two chains side by side rather than one: a
// block step waits for the one before it, so a single chain leaves the integer units mostly idle here, after
// the loop. A continues Mac's accumulator over the group's first 16 blocks; B starts from zero on the last
// 16 and the lengths block; then A's accumulator times r^17 (Power, made during the group's rounds) plus B's
// is what one chain through all 33 blocks gives. Out of line, so that both chains get registers of their
// own.
__attribute__((noinline)) void MulxLastGroup(TPoly1305& Mac, const uint8_t* Data, size_t Count, bool Split,
                                             const uint8_t* Lengths, uint8_t* Pad, const TPolyNumber& Power) {
  if (!Split) {
    MulxBlocks(Mac, Data, Count, Pad);
    MulxBlock(Mac, Lengths);
    return;
  }
  struct {
    TPoly1305 A, B;
    TPolyNumber Power;
  } chains;  // its address is taken only for the wipe at the end
  chains.A = Mac;
  chains.B = Mac;
  chains.B.H = TPolyNumber{};
  chains.Power = Power;
  for (int i = 0; i < 16; ++i) {
    MulxBlock(chains.A, Data + 16 * i);
    MulxBlock(chains.B, Data + 256 + 16 * i);
  }
  const TPolyNumber a = PolyMul(chains.A.H, chains.Power);
  MulxBlock(chains.B, Lengths);
  const TPolyNumber& b = chains.B.H;
  TPolyWide sum;
  const bool carry = __builtin_add_overflow(PolyJoin(a.L0, a.L1), PolyJoin(b.L0, b.L1), &sum);
  Mac.H = PolyFold(static_cast<uint64_t>(sum), static_cast<uint64_t>(sum >> 64), a.L2 + b.L2 + carry);
  WipeKernelStack(&chains, sizeof chains);
}

}  // namespace

bool Avx2ChaCha20Blocks8(uint8_t* Data, uint32_t* State, size_t Blocks) {
  if (Blocks % 8 != 0) return false;
  const TChaChaConstants k;
  __m256i in[16], x[16];
  LoadGroupInput(in, State, 0);
  const __m256i eight = _mm256_set1_epi32(8);
  for (size_t done = 0; done < Blocks; done += 8, Data += 512) {
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) x[i] = in[i];
    GroupRounds(x, k, [](int, int) {});
    Output<true>(Data, Data, x, in);
    in[12] = _mm256_add_epi32(in[12], eight);
    State[12] += 8;
  }
  WipeKernelStack(x, sizeof x);
  WipeKernelStack(in, sizeof in);
  _mm256_zeroupper();
  return true;
}

// A whole message in groups of eight blocks. The one-time Poly1305 key (the block at the state's counter) is
// computed on the integer units during the first group (the vector units are the busy ones there); from the
// second group on, the integer units authenticate the previous group's ciphertext while the vector units
// compute the next keystream. Encrypting, a group's ciphertext exists once its keystream is XORed in;
// decrypting in place, a group's keystream waits in a buffer until its ciphertext has been authenticated
// during the next group (decrypting into another buffer, the ciphertext stays in the input). The last
// group's ciphertext is authenticated after the loop.
bool Avx2ChaCha20Poly1305(uint8_t* Data, const uint8_t* Source, size_t Length, const uint32_t* State,
                          const uint8_t* Aad, size_t AadLength, uint8_t* Tag, bool Encrypting) {
  const TChaChaConstants k;
  const size_t groups = Length == 0 ? 1 : (Length + 511) / 512;
  // Everything secret the kernel keeps on the stack but the key block (below), wiped with one call at the
  // end. The keystream buffer (last, so that the wipe can stop before it) is written only when decrypting in
  // place or for a last group short of eight blocks.
  struct alignas(32) TSecrets {
    __m256i In[16], X[16];
    uint8_t OneTime[32];
    TPoly1305 Mac;
    uint8_t Pad[16];  // a last partial block of the additional data or the message, zero-padded
    uint8_t Keystream[512];
  } s;
  // The one-time key's block stays apart from the rest: its address is taken only for the wipe at the end,
  // so its words can stay in registers through the rounds, where stores of the vector state (which may
  // alias any memory of the same object) would send every word back to the stack and again.
  TScalarBlock key;
  TPolyNumber power;      // r^17 for MulxLastGroup, also apart
  bool buffered = false;  // whether the keystream buffer was written, and so must be wiped
  // Whether a group's keystream goes straight from the input to the output: always but when decrypting in
  // place, where the ciphertext must stay until it has been authenticated.
  const bool direct = Encrypting || Source != Data;
  const uint8_t* const ciphertext = Encrypting ? Data : Source;
  // Whether the last group is whole and follows another, which MulxLastGroup takes in two chains.
  const bool split = groups > 1 && Length % 512 == 0;
  __m256i* const in = s.In;
  __m256i* const x = s.X;
  uint8_t* const keystream = s.Keystream;
  uint8_t* const oneTime = s.OneTime;
  TPoly1305& mac = s.Mac;
  for (size_t g = 0; g < groups; ++g) {
    uint8_t* group = Data + 512 * g;
    const uint8_t* source = Source + 512 * g;
    const size_t bytes = Length - 512 * g < 512 ? Length - 512 * g : 512;
    LoadGroupInput(in, State, static_cast<uint32_t>(1 + 8 * g));
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) x[i] = in[i];
    if (g == 0) {
      std::memcpy(key.X, State, 64);
      GroupRounds(
          x, k, [&](int, int Half) __attribute__((always_inline)) { key.Half(Half); });
      for (int i = 0; i < 8; ++i) {
        const uint32_t word = key.X[i] + State[i];
        std::memcpy(oneTime + 4 * i, &word, 4);
      }
      mac.SetKey(oneTime);
      MulxBlocks(mac, Aad, AadLength, s.Pad);
    } else {
      // The previous group, always whole: 32 Poly1305 blocks, four in each of the first eight double rounds.
      // In a whole last group, beside them, r^17 for MulxLastGroup: sixteen multiplications by r.
      const uint8_t* previous = ciphertext + 512 * (g - 1);
      const bool lastGroup = g + 1 == groups && split;
      power = mac.R();
      GroupRounds(
          x, k, [&](int R, int Half) __attribute__((always_inline)) {
            if (R < 8) {
              MulxBlock(mac, previous + 64 * R + 32 * Half);
              if (lastGroup) MulxTimesR(mac, power);
              MulxBlock(mac, previous + 64 * R + 32 * Half + 16);
            }
          });
    }
    if (direct && bytes == 512) {
      Output<true>(group, source, x, in);
    } else {
      if (!direct && g != 0) XorBytes(group - 512, group - 512, keystream, 512);
      Output<false>(keystream, keystream, x, in);
      buffered = true;
      if (direct) XorBytes(group, source, keystream, bytes);
    }
  }
  const size_t lastBytes = Length - 512 * (groups - 1);
  const size_t lastOffset = 512 * (groups - 1);
  uint8_t lengths[16];
  PolyStore64(AadLength, lengths);
  PolyStore64(Length, lengths + 8);
  MulxLastGroup(mac, ciphertext + lastOffset, lastBytes, split, lengths, s.Pad, power);
  if (!direct) XorBytes(Data + lastOffset, Data + lastOffset, keystream, lastBytes);
  PolyTag(mac.H, oneTime + 16, Tag);
  WipeKernelStack(&key, sizeof key);
  if (split) WipeKernelStack(&power, sizeof power);
  WipeKernelStack(&s, buffered ? sizeof s : offsetof(TSecrets, Keystream));
  _mm256_zeroupper();
  return true;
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
