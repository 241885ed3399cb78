// Poly1305 one block at a time in three 64-bit limbs: the scalar code that the portable cipher and the
// one-pass vector kernel share (the kernel runs it on the integer units beside its vector work).
//
// A number modulo p = 2^130 - 5 is kept partly reduced: limb 2 (the part from 2^128 up) stays small, below 8
// between steps; only PolyReduced brings it below p. Everything runs in constant time: no branch and no
// memory index depends on the key, the accumulator or the data. Included by the portable code and by the
// kernel files after their target pragmas.
#pragma once

#include "netlib/crypto/bytes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using TPolyWide = unsigned __int128;

inline uint64_t PolyLoad64(const uint8_t* P) {
  uint64_t V;
  std::memcpy(&V, P, 8);
  if constexpr (std::endian::native == std::endian::big) V = __builtin_bswap64(V);
  return V;
}

inline void PolyStore64(uint64_t V, uint8_t* P) {
  if constexpr (std::endian::native == std::endian::big) V = __builtin_bswap64(V);
  std::memcpy(P, &V, 8);
}

// The two low limbs as one 128-bit number: GCC keeps a sum of two such numbers in a register pair (add, adc),
// where a sum of zero-extended words goes through the stack.
inline TPolyWide PolyJoin(uint64_t Low, uint64_t High) { return (static_cast<TPolyWide>(High) << 64) | Low; }

struct TPolyNumber {
  uint64_t L0 = 0, L1 = 0, L2 = 0;
};

// (D1, D0) + Top 2^128 with the bits from 2^130 up folded back (2^130 = 5 modulo p): Top = 4 q + t gives
// (D1, D0) + t 2^128 + 5 q, and 5 q = (Top & ~3) + (Top >> 2).
__attribute__((always_inline)) inline TPolyNumber PolyFold(uint64_t D0, uint64_t D1, uint64_t Top) {
  TPolyWide n;
  const bool carry =
      __builtin_add_overflow(PolyJoin(D0, D1), TPolyWide{(Top & ~uint64_t{3}) + (Top >> 2)}, &n);
  return TPolyNumber{static_cast<uint64_t>(n), static_cast<uint64_t>(n >> 64), (Top & 3) + carry};
}

// The unique representative below p.
inline TPolyNumber PolyReduced(TPolyNumber H) {
  H = PolyFold(H.L0, H.L1, H.L2);  // limb 2 at most 4
  H = PolyFold(H.L0, H.L1, H.L2);  // below 2^130
  // h - p = h + 5 - 2^130, taken when that reaches 2^130.
  TPolyWide t = static_cast<TPolyWide>(H.L0) + 5;
  const uint64_t g0 = static_cast<uint64_t>(t);
  t = static_cast<TPolyWide>(H.L1) + static_cast<uint64_t>(t >> 64);
  const uint64_t g1 = static_cast<uint64_t>(t);
  const uint64_t g2 = H.L2 + static_cast<uint64_t>(t >> 64);
  const uint64_t useG = 0 - (g2 >> 2);  // all ones when h + 5 >= 2^130
  H.L0 = (H.L0 & ~useG) | (g0 & useG);
  H.L1 = (H.L1 & ~useG) | (g1 & useG);
  H.L2 = (H.L2 & ~useG) | ((g2 & 3) & useG);
  return H;
}

// The tag: (h mod p + s) mod 2^128, s the second key half.
inline void PolyTag(const TPolyNumber& H, const uint8_t* S, uint8_t* Tag) {
  const TPolyNumber h = PolyReduced(H);
  TPolyWide t = static_cast<TPolyWide>(h.L0) + PolyLoad64(S);
  PolyStore64(static_cast<uint64_t>(t), Tag);
  t = static_cast<TPolyWide>(h.L1) + PolyLoad64(S + 8) + static_cast<uint64_t>(t >> 64);
  PolyStore64(static_cast<uint64_t>(t), Tag + 8);
}

// Five 26-bit limbs (as the vector lanes keep them; the top one may be a little above 2^26) and back.
inline void PolyToLimbs26(const TPolyNumber& H, uint32_t* L) {
  constexpr uint64_t kMask = 0x3FFFFFF;
  L[0] = static_cast<uint32_t>(H.L0 & kMask);
  L[1] = static_cast<uint32_t>((H.L0 >> 26) & kMask);
  L[2] = static_cast<uint32_t>(((H.L0 >> 52) | (H.L1 << 12)) & kMask);
  L[3] = static_cast<uint32_t>((H.L1 >> 14) & kMask);
  L[4] = static_cast<uint32_t>((H.L1 >> 40) | (H.L2 << 24));
}

inline TPolyNumber PolyFromLimbs26(const uint32_t* L) {
  TPolyWide acc = static_cast<TPolyWide>(L[0]) + (static_cast<TPolyWide>(L[1]) << 26) +
                  (static_cast<TPolyWide>(L[2]) << 52);
  TPolyNumber N;
  N.L0 = static_cast<uint64_t>(acc);
  acc = (acc >> 64) + (static_cast<TPolyWide>(L[3]) << 14) + (static_cast<TPolyWide>(L[4]) << 40);
  N.L1 = static_cast<uint64_t>(acc);
  N.L2 = static_cast<uint64_t>(acc >> 64);
  return N;
}

// X Y for any two partly reduced numbers (limb 2 below 16), partly reduced: the block step's product needs
// a clamped factor, this one does not (a power of r, say). In three limbs of 44, 44 and 42 bits, where
// 2^132 = 20 modulo p folds every product at 2^132 and above back into the lower limbs.
inline TPolyNumber PolyMul(const TPolyNumber& X, const TPolyNumber& Y) {
  constexpr uint64_t kMask44 = (uint64_t{1} << 44) - 1, kMask42 = (uint64_t{1} << 42) - 1;
  const uint64_t x0 = X.L0 & kMask44, x1 = ((X.L0 >> 44) | (X.L1 << 20)) & kMask44,
                 x2 = (X.L1 >> 24) | (X.L2 << 40);
  const uint64_t y0 = Y.L0 & kMask44, y1 = ((Y.L0 >> 44) | (Y.L1 << 20)) & kMask44,
                 y2 = (Y.L1 >> 24) | (Y.L2 << 40);
  const uint64_t s1 = y1 * 20, s2 = y2 * 20;
  TPolyWide d0 =
      static_cast<TPolyWide>(x0) * y0 + static_cast<TPolyWide>(x1) * s2 + static_cast<TPolyWide>(x2) * s1;
  TPolyWide d1 =
      static_cast<TPolyWide>(x0) * y1 + static_cast<TPolyWide>(x1) * y0 + static_cast<TPolyWide>(x2) * s2;
  TPolyWide d2 =
      static_cast<TPolyWide>(x0) * y2 + static_cast<TPolyWide>(x1) * y1 + static_cast<TPolyWide>(x2) * y0;
  d1 += static_cast<uint64_t>(d0 >> 44);
  uint64_t l0 = static_cast<uint64_t>(d0) & kMask44;
  d2 += static_cast<uint64_t>(d1 >> 44);
  const uint64_t l1 = static_cast<uint64_t>(d1) & kMask44;
  const uint64_t l2 = static_cast<uint64_t>(d2) & kMask42;
  l0 += static_cast<uint64_t>(d2 >> 42) * 5;  // 2^130 = 5 modulo p
  // Back to 64-bit limbs; l0 may have grown past 44 bits, which the sums carry.
  TPolyWide acc = static_cast<TPolyWide>(l0) + (static_cast<TPolyWide>(l1) << 44);
  TPolyNumber N;
  N.L0 = static_cast<uint64_t>(acc);
  acc = (acc >> 64) + (static_cast<TPolyWide>(l2) << 24);
  N.L1 = static_cast<uint64_t>(acc);
  N.L2 = static_cast<uint64_t>(acc >> 64);
  return N;
}

#if defined(__x86_64__)
// The end of a block step in x86-64 assembly (TPoly1305::Block and the one-pass kernel's MULX form): with
// d0 in (h0, D0High), d1 in (d1, d1High) and h2 r0 in h2, the high word of d0 goes into d1, the high word of
// d1 into the top (h2), and the top is folded back as in PolyFold, leaving the result in (h0, d1, h2). T0
// and T1 are scratch registers (T0 may be D0High).
// clang-format off
#define PULSARIN_POLY1305_ASM_FOLD(D0High, T0, T1)   \
  "addq %[" #D0High "], %[d1]\n\t"                  \
  "adcq %[d1High], %[h2]\n\t"                       \
  "movq %[h2], %[" #T0 "]\n\t"                      \
  "andq $-4, %[" #T0 "]\n\t"                        \
  "movq %[h2], %[" #T1 "]\n\t"                      \
  "shrq $2, %[" #T1 "]\n\t"                         \
  "addq %[" #T1 "], %[" #T0 "]\n\t"                 \
  "andq $3, %[h2]\n\t"                              \
  "addq %[" #T0 "], %[h0]\n\t"                      \
  "adcq $0, %[d1]\n\t"                              \
  "adcq $0, %[h2]"
// clang-format on
#endif

// The accumulator with a clamped r. r1 is a multiple of 4 (clamping), so r1 2^128 is 5 (r1 / 4) modulo p:
// S1 = r1 + r1 / 4 takes the place of r1 where a product reaches 2^128.
struct TPoly1305 {
  TPolyNumber H;
  uint64_t R0 = 0, R1 = 0, S1 = 0;

  // Key: the first 16 bytes of the one-time key, clamped here.
  void SetKey(const uint8_t* Key) {
    R0 = PolyLoad64(Key) & 0x0FFFFFFC0FFFFFFFull;
    R1 = PolyLoad64(Key + 8) & 0x0FFFFFFC0FFFFFFCull;
    S1 = R1 + (R1 >> 2);
    H = TPolyNumber{};
  }
  TPolyNumber R() const { return TPolyNumber{R0, R1, 0}; }

  // X r for a partly reduced X (limb 2 below 16), partly reduced.
  __attribute__((always_inline)) TPolyNumber TimesR(const TPolyNumber& X) const {
    const TPolyWide d0 = static_cast<TPolyWide>(X.L0) * R0 + static_cast<TPolyWide>(X.L1) * S1;
    TPolyWide d1 = static_cast<TPolyWide>(X.L0) * R1 + static_cast<TPolyWide>(X.L1) * R0 +
                   static_cast<TPolyWide>(X.L2 * S1);
    d1 += static_cast<uint64_t>(d0 >> 64);
    return PolyFold(static_cast<uint64_t>(d0), static_cast<uint64_t>(d1),
                    X.L2 * R0 + static_cast<uint64_t>(d1 >> 64));
  }

  // h = (h + block + 2^128) r for one 16-byte block, in C: the step on processors without an assembly form,
  // and the reference the assembly forms are tested against.
  __attribute__((always_inline)) void BlockPortable(const uint8_t* P) {
    TPolyWide s;
    const bool carry =
        __builtin_add_overflow(PolyJoin(H.L0, H.L1), PolyJoin(PolyLoad64(P), PolyLoad64(P + 8)), &s);
    H = TimesR(TPolyNumber{static_cast<uint64_t>(s), static_cast<uint64_t>(s >> 64), H.L2 + 1 + carry});
  }

  // BlockPortable, in assembly on x86-64.
  __attribute__((always_inline)) void Block(const uint8_t* P) {
#if defined(__x86_64__)
    // TimesR on the sum, written out: the compiler's code for the 128-bit sums in C keeps moving words
    // through the stack, on the chain from one block to the next, and more so inside the one-pass kernel.
    uint64_t h0 = H.L0, h1 = H.L1, h2 = H.L2, t, d1, d1High;
    __asm__(
        "addq %[m0], %[h0]\n\t"
        "adcq %[m1], %[h1]\n\t"
        "adcq $1, %[h2]\n\t"
        "movq %[r1], %%rax\n\t"
        "mulq %[h0]\n\t"  // h0 r1
        "movq %%rax, %[d1]\n\t"
        "movq %%rdx, %[d1High]\n\t"
        "movq %[r0], %%rax\n\t"
        "mulq %[h0]\n\t"  // h0 r0, the start of d0 in (h0, t)
        "movq %%rax, %[h0]\n\t"
        "movq %%rdx, %[t]\n\t"
        "movq %[s1], %%rax\n\t"
        "mulq %[h1]\n\t"  // h1 s1
        "addq %%rax, %[h0]\n\t"
        "adcq %%rdx, %[t]\n\t"
        "movq %[r0], %%rax\n\t"
        "mulq %[h1]\n\t"  // h1 r0
        "addq %%rax, %[d1]\n\t"
        "adcq %%rdx, %[d1High]\n\t"
        "movq %[h2], %[h1]\n\t"
        "imulq %[s1], %[h1]\n\t"  // h2 s1
        "imulq %[r0], %[h2]\n\t"  // h2 r0
        "addq %[h1], %[d1]\n\t"
        "adcq $0, %[d1High]\n\t"  //
        PULSARIN_POLY1305_ASM_FOLD(t, t, h1)
        : [h0] "+&r"(h0), [h1] "+&r"(h1), [h2] "+&r"(h2), [t] "=&r"(t), [d1] "=&r"(d1), [d1High] "=&r"(d1High)
        : [m0] "rm"(PolyLoad64(P)), [m1] "rm"(PolyLoad64(P + 8)), [r0] "rm"(R0), [r1] "rm"(R1), [s1] "rm"(S1)
        : "rax", "rdx", "cc");
    H = TPolyNumber{h0, d1, h2};
#else
    BlockPortable(P);
#endif
  }

  // r, r^2, .., r^Count as the vector lanes take them: five 26-bit limbs each, fully reduced so that every
  // limb is below 2^26.
  void PowerTable(uint32_t* Table, int Count) const {
    TPolyNumber p = R();
    for (int k = 0; k < Count; ++k) {
      PolyToLimbs26(PolyReduced(p), Table + 5 * k);
      p = TimesR(p);
    }
    SecureZero(&p, sizeof p);
  }

  // Count bytes as 16-byte blocks through Step (a block step, called with the accumulator and a block), a
  // shorter last one padded with zeros (as the AEAD construction pads) in Pad: 16 bytes the caller wipes.
  template <typename TStep>
  __attribute__((always_inline)) void BlocksThrough(TStep Step, const uint8_t* Data, size_t Count,
                                                    uint8_t* Pad) {
    size_t pos = 0;
    for (; pos + 16 <= Count; pos += 16) Step(*this, Data + pos);
    if (pos < Count) {
      std::memset(Pad, 0, 16);
      std::memcpy(Pad, Data + pos, Count - pos);
      Step(*this, Pad);
    }
  }

  // Count bytes through Block.
  void Blocks(const uint8_t* Data, size_t Count) {
    uint8_t pad[16];
    BlocksThrough(
        [](TPoly1305 & Mac, const uint8_t* P) __attribute__((always_inline)) { Mac.Block(P); }, Data, Count,
        pad);
    SecureZero(pad, sizeof pad);
  }

  // Count bytes through BlockPortable.
  void BlocksPortable(const uint8_t* Data, size_t Count) {
    uint8_t pad[16];
    BlocksThrough(
        [](TPoly1305 & Mac, const uint8_t* P) __attribute__((always_inline)) { Mac.BlockPortable(P); }, Data,
        Count, pad);
    SecureZero(pad, sizeof pad);
  }
};

}  // namespace
