// X25519 over GF(2^255 - 19) with a constant-time Montgomery ladder.
//
// Field elements are five unsigned limbs of 51 bits (limb i weighs 2^(51 i)) in 64-bit words; products are
// summed in 128-bit integers, the terms that wrap past 2^255 multiplied by 19 (2^255 = 19). After a carry
// chain every limb holds at most 51 bits plus a small excess; values stay unreduced between operations and
// are reduced fully only when encoded. A difference adds 4p first so that no limb goes negative. Nothing
// here branches on or indexes by the scalar or the u-coordinate.
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/ec_cryptography.h"

#include <cstring>

namespace {

using U128 = unsigned __int128;
using Fe = uint64_t[5];

constexpr uint64_t kMask51 = (uint64_t(1) << 51) - 1;

inline uint64_t GetUInt64LE(const uint8_t* P) {
  return uint64_t(GetUInt32LE(P)) | (uint64_t(GetUInt32LE(P + 4)) << 32);
}

inline void FeCopy(Fe H, const Fe F) {
  for (int i = 0; i < 5; ++i) H[i] = F[i];
}

inline void FeAdd(Fe H, const Fe F, const Fe G) {
  for (int i = 0; i < 5; ++i) H[i] = F[i] + G[i];
}

// F - G + 4p, limb by limb (4p = 4 (2^51 - 19), then 4 (2^51 - 1) four times).
inline void FeSub(Fe H, const Fe F, const Fe G) {
  H[0] = F[0] + 0x1FFFFFFFFFFFB4 - G[0];
  for (int i = 1; i < 5; ++i) H[i] = F[i] + 0x1FFFFFFFFFFFFC - G[i];
}

// The five sums to limbs: each carry moves up, the carry out of the top limb comes back times 19.
inline void FeCarry(Fe H, U128 A0, U128 A1, U128 A2, U128 A3, U128 A4) {
  A1 += uint64_t(A0 >> 51);
  A2 += uint64_t(A1 >> 51);
  A3 += uint64_t(A2 >> 51);
  A4 += uint64_t(A3 >> 51);
  uint64_t h0 = (uint64_t(A0) & kMask51) + 19 * uint64_t(A4 >> 51);
  uint64_t h1 = uint64_t(A1) & kMask51;
  h1 += h0 >> 51;
  h0 &= kMask51;
  H[0] = h0;
  H[1] = h1;
  H[2] = uint64_t(A2) & kMask51;
  H[3] = uint64_t(A3) & kMask51;
  H[4] = uint64_t(A4) & kMask51;
}

inline void FeMul(Fe H, const Fe F, const Fe G) {
  const uint64_t f0 = F[0], f1 = F[1], f2 = F[2], f3 = F[3], f4 = F[4];
  const uint64_t g0 = G[0], g1 = G[1], g2 = G[2], g3 = G[3], g4 = G[4];
  const uint64_t g1_19 = 19 * g1, g2_19 = 19 * g2, g3_19 = 19 * g3, g4_19 = 19 * g4;
  const U128 a0 = U128(f0) * g0 + U128(f1) * g4_19 + U128(f2) * g3_19 + U128(f3) * g2_19 + U128(f4) * g1_19;
  const U128 a1 = U128(f0) * g1 + U128(f1) * g0 + U128(f2) * g4_19 + U128(f3) * g3_19 + U128(f4) * g2_19;
  const U128 a2 = U128(f0) * g2 + U128(f1) * g1 + U128(f2) * g0 + U128(f3) * g4_19 + U128(f4) * g3_19;
  const U128 a3 = U128(f0) * g3 + U128(f1) * g2 + U128(f2) * g1 + U128(f3) * g0 + U128(f4) * g4_19;
  const U128 a4 = U128(f0) * g4 + U128(f1) * g3 + U128(f2) * g2 + U128(f3) * g1 + U128(f4) * g0;
  FeCarry(H, a0, a1, a2, a3, a4);
}

// The square: each cross product once, doubled (factors 2, 19 and 38).
inline void FeSquare(Fe H, const Fe F) {
  const uint64_t f0 = F[0], f1 = F[1], f2 = F[2], f3 = F[3], f4 = F[4];
  const uint64_t f0_2 = 2 * f0, f1_2 = 2 * f1, f1_38 = 38 * f1, f2_38 = 38 * f2, f3_38 = 38 * f3,
                 f3_19 = 19 * f3, f4_19 = 19 * f4;
  const U128 a0 = U128(f0) * f0 + U128(f1_38) * f4 + U128(f2_38) * f3;
  const U128 a1 = U128(f0_2) * f1 + U128(f2_38) * f4 + U128(f3_19) * f3;
  const U128 a2 = U128(f0_2) * f2 + U128(f1) * f1 + U128(f3_38) * f4;
  const U128 a3 = U128(f0_2) * f3 + U128(f1_2) * f2 + U128(f4_19) * f4;
  const U128 a4 = U128(f0_2) * f4 + U128(f1_2) * f3 + U128(f2) * f2;
  FeCarry(H, a0, a1, a2, a3, a4);
}

inline void FeMul121666(Fe H, const Fe F) {
  FeCarry(H, U128(F[0]) * 121666, U128(F[1]) * 121666, U128(F[2]) * 121666, U128(F[3]) * 121666,
          U128(F[4]) * 121666);
}

void FeSquareTimes(Fe H, const Fe F, int Count) {
  FeSquare(H, F);
  for (int i = 1; i < Count; ++i) FeSquare(H, H);
}

// Z^(p - 2) by a fixed chain of 254 squarings and 11 multiplications.
void FeInvert(Fe Out, const Fe Z) {
  Fe z2, z9, z11, z250, z2100, z2200, z2500, z21000, t;
  FeSquare(z2, Z);            // 2
  FeSquare(t, z2);            // 4
  FeSquare(t, t);             // 8
  FeMul(z9, t, Z);            // 9
  FeMul(z11, z9, z2);         // 11
  FeSquare(t, z11);           // 22
  FeMul(z250, t, z9);         // 2^5 - 1
  FeSquareTimes(t, z250, 5);  // 2^10 - 2^5
  FeMul(z2100, t, z250);      // 2^10 - 1
  FeSquareTimes(t, z2100, 10);
  FeMul(z2200, t, z2100);  // 2^20 - 1
  FeSquareTimes(t, z2200, 20);
  FeMul(t, t, z2200);  // 2^40 - 1
  FeSquareTimes(t, t, 10);
  FeMul(z2500, t, z2100);  // 2^50 - 1
  FeSquareTimes(t, z2500, 50);
  FeMul(z21000, t, z2500);  // 2^100 - 1
  FeSquareTimes(t, z21000, 100);
  FeMul(t, t, z21000);  // 2^200 - 1
  FeSquareTimes(t, t, 50);
  FeMul(t, t, z2500);  // 2^250 - 1
  FeSquareTimes(t, t, 5);
  FeMul(Out, t, z11);  // 2^255 - 21 = p - 2
  for (uint64_t* v : {z2, z9, z11, z250, z2100, z2200, z2500, z21000, t}) SecureZero(v, sizeof(Fe));
}

inline void FeCSwap(Fe F, Fe G, uint64_t Bit) {
  const uint64_t mask = 0 - Bit;
  for (int i = 0; i < 5; ++i) {
    const uint64_t t = mask & (F[i] ^ G[i]);
    F[i] ^= t;
    G[i] ^= t;
  }
}

// 32 little-endian bytes to limbs; bit 255 is ignored, values of p or above act as their residue.
void FeFromBytes(Fe H, const uint8_t S[32]) {
  const uint64_t w0 = GetUInt64LE(S), w1 = GetUInt64LE(S + 8), w2 = GetUInt64LE(S + 16),
                 w3 = GetUInt64LE(S + 24);
  H[0] = w0 & kMask51;
  H[1] = ((w0 >> 51) | (w1 << 13)) & kMask51;
  H[2] = ((w1 >> 38) | (w2 << 26)) & kMask51;
  H[3] = ((w2 >> 25) | (w3 << 39)) & kMask51;
  H[4] = (w3 >> 12) & kMask51;
}

// The canonical encoding: carried, then p subtracted when the value is p or above.
void FeToBytes(uint8_t S[32], const Fe F) {
  uint64_t h[5];
  FeCarry(h, F[0], F[1], F[2], F[3], F[4]);
  // q is 1 exactly when h >= p: adding 19 then carries out of bit 255.
  uint64_t q = (h[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (h[i] + q) >> 51;
  h[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    h[i + 1] += h[i] >> 51;
    h[i] &= kMask51;
  }
  h[4] &= kMask51;  // the carry out of the top limb is dropped
  const uint64_t w0 = h[0] | (h[1] << 51), w1 = (h[1] >> 13) | (h[2] << 38), w2 = (h[2] >> 26) | (h[3] << 25),
                 w3 = (h[3] >> 39) | (h[4] << 12);
  PutUInt64LE(w0, S, 0);
  PutUInt64LE(w1, S, 8);
  PutUInt64LE(w2, S, 16);
  PutUInt64LE(w3, S, 24);
  SecureZero(h, sizeof h);
}

}  // namespace

void X25519(uint8_t Out[32], const uint8_t Scalar[32], const uint8_t U[32]) {
  uint8_t e[32];
  std::memcpy(e, Scalar, 32);
  e[0] &= 248;
  e[31] &= 127;
  e[31] |= 64;
  Fe x1, x2 = {1, 0, 0, 0, 0}, z2 = {0, 0, 0, 0, 0}, x3, z3 = {1, 0, 0, 0, 0}, tmp0, tmp1;
  FeFromBytes(x1, U);
  FeCopy(x3, x1);
  uint64_t swap = 0;
  for (int pos = 254; pos >= 0; --pos) {
    const uint64_t b = (e[pos / 8] >> (pos & 7)) & 1;
    swap ^= b;
    FeCSwap(x2, x3, swap);
    FeCSwap(z2, z3, swap);
    swap = b;
    FeSub(tmp0, x3, z3);
    FeSub(tmp1, x2, z2);
    FeAdd(x2, x2, z2);
    FeAdd(z2, x3, z3);
    FeMul(z3, tmp0, x2);
    FeMul(z2, z2, tmp1);
    FeSquare(tmp0, tmp1);
    FeSquare(tmp1, x2);
    FeAdd(x3, z3, z2);
    FeSub(z2, z3, z2);
    FeMul(x2, tmp1, tmp0);
    FeSub(tmp1, tmp1, tmp0);
    FeSquare(z2, z2);
    FeMul121666(z3, tmp1);
    FeSquare(x3, x3);
    FeAdd(tmp0, tmp0, z3);
    FeMul(z3, x1, z2);
    FeMul(z2, tmp1, tmp0);
  }
  FeCSwap(x2, x3, swap);
  FeCSwap(z2, z3, swap);
  FeInvert(z2, z2);
  FeMul(x2, x2, z2);
  FeToBytes(Out, x2);
  // The ladder state.
  SecureZero(x1, sizeof x1);
  SecureZero(x2, sizeof x2);
  SecureZero(z2, sizeof z2);
  SecureZero(x3, sizeof x3);
  SecureZero(z3, sizeof z3);
  SecureZero(tmp0, sizeof tmp0);
  SecureZero(tmp1, sizeof tmp1);
  SecureZero(e, sizeof e);
  SecureZero(&swap, sizeof swap);
}
