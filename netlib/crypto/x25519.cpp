// X25519 over GF(2^255 - 19) with a constant-time Montgomery ladder.
//
// Field elements are ten signed limbs in radix 2^25.5 (limb i weighs 2^ceil(25.5 i)); after a carry chain
// even limbs hold 26 bits and odd limbs 25, with sign. Values stay unreduced between operations and are
// reduced fully only when encoded. Nothing here branches on or indexes by the scalar or the u-coordinate.
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/ec_cryptography.h"

#include <cstring>

namespace {

using Fe25519 = int32_t[10];

constexpr int kLimbBits[10] = {26, 25, 26, 25, 26, 25, 26, 25, 26, 25};
constexpr int kLimbWeight[10] = {0, 26, 51, 77, 102, 128, 153, 179, 204, 230};

void FeZero(Fe25519 H) {
  for (int i = 0; i < 10; ++i) H[i] = 0;
}

void FeOne(Fe25519 H) {
  FeZero(H);
  H[0] = 1;
}

void FeCopy(Fe25519 H, const Fe25519 F) {
  for (int i = 0; i < 10; ++i) H[i] = F[i];
}

void FeAdd(Fe25519 H, const Fe25519 F, const Fe25519 G) {
  for (int i = 0; i < 10; ++i) H[i] = F[i] + G[i];
}

void FeSub(Fe25519 H, const Fe25519 F, const Fe25519 G) {
  for (int i = 0; i < 10; ++i) H[i] = F[i] - G[i];
}

// One rounded carry from limb I into limb I + 1 (limb 9 into limb 0, times 19).
inline void CarryStep(int64_t A[10], int I) {
  const int w = kLimbBits[I];
  const int64_t c = (A[I] + (int64_t(1) << (w - 1))) >> w;
  A[I] -= c * (int64_t(1) << w);
  if (I == 9) {
    A[0] += c * 19;
  } else {
    A[I + 1] += c;
  }
}

void FeCarry(Fe25519 H, int64_t A[10]) {
  static constexpr int kOrder[] = {0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 9, 0};
  for (int i : kOrder) CarryStep(A, i);
  for (int i = 0; i < 10; ++i) H[i] = static_cast<int32_t>(A[i]);
}

void FeMul(Fe25519 H, const Fe25519 F, const Fe25519 G) {
  // Odd limbs of F doubled (used where both indexes are odd), limbs of G times 19 (used past 2^255).
  int64_t f2[10], g19[10];
  for (int i = 0; i < 10; ++i) {
    f2[i] = (i & 1) != 0 ? 2 * int64_t(F[i]) : int64_t(F[i]);
    g19[i] = 19 * int64_t(G[i]);
  }
  int64_t a[10] = {0};
#pragma GCC unroll 10
  for (int i = 0; i < 10; ++i) {
#pragma GCC unroll 10
    for (int j = 0; j < 10; ++j) {
      // Two odd limbs weigh one bit more than the limb their indexes add up to; 2^255 = 19.
      const int64_t fi = (j & 1) != 0 ? f2[i] : int64_t(F[i]);
      const int64_t gj = i + j >= 10 ? g19[j] : int64_t(G[j]);
      a[(i + j) % 10] += fi * gj;
    }
  }
  FeCarry(H, a);
}

// The square: each cross product once, doubled (factors 2, 19 and 38 as the indexes ask).
void FeSquare(Fe25519 H, const Fe25519 F) {
  int64_t a[10] = {0};
#pragma GCC unroll 10
  for (int i = 0; i < 10; ++i) {
#pragma GCC unroll 10
    for (int j = i; j < 10; ++j) {
      const int64_t factor =
          (i != j ? 2 : 1) * ((i & 1) != 0 && (j & 1) != 0 ? 2 : 1) * (i + j >= 10 ? 19 : 1);
      a[(i + j) % 10] += int64_t(F[i]) * F[j] * factor;
    }
  }
  FeCarry(H, a);
}

void FeMul121666(Fe25519 H, const Fe25519 F) {
  int64_t a[10];
  for (int i = 0; i < 10; ++i) a[i] = int64_t(F[i]) * 121666;
  FeCarry(H, a);
}

void FeSquareTimes(Fe25519 H, const Fe25519 F, int Count) {
  FeSquare(H, F);
  for (int i = 1; i < Count; ++i) FeSquare(H, H);
}

// Z^(p - 2) by a fixed chain of 254 squarings and 11 multiplications.
void FeInvert(Fe25519 Out, const Fe25519 Z) {
  Fe25519 z2, z9, z11, z250, z2100, z2200, z2500, z21000, t;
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
  SecureZero(z2, sizeof z2);
  SecureZero(z9, sizeof z9);
  SecureZero(z11, sizeof z11);
  SecureZero(z250, sizeof z250);
  SecureZero(z2100, sizeof z2100);
  SecureZero(z2200, sizeof z2200);
  SecureZero(z2500, sizeof z2500);
  SecureZero(z21000, sizeof z21000);
  SecureZero(t, sizeof t);
}

void FeCSwap(Fe25519 F, Fe25519 G, uint32_t Bit) {
  const int32_t mask = -static_cast<int32_t>(Bit);
  for (int i = 0; i < 10; ++i) {
    const int32_t t = mask & (F[i] ^ G[i]);
    F[i] ^= t;
    G[i] ^= t;
  }
}

int64_t Load3(const uint8_t* S) { return int64_t(S[0]) | (int64_t(S[1]) << 8) | (int64_t(S[2]) << 16); }

int64_t Load4(const uint8_t* S) { return Load3(S) | (int64_t(S[3]) << 24); }

void FeFromBytes(Fe25519 H, const uint8_t S[32]) {
  int64_t a[10];
  a[0] = Load4(S);
  a[1] = Load3(S + 4) << 6;
  a[2] = Load3(S + 7) << 5;
  a[3] = Load3(S + 10) << 3;
  a[4] = Load3(S + 13) << 2;
  a[5] = Load4(S + 16);
  a[6] = Load3(S + 20) << 7;
  a[7] = Load3(S + 23) << 5;
  a[8] = Load3(S + 26) << 4;
  a[9] = (Load3(S + 29) & 0x7FFFFF) << 2;  // bit 255 is ignored
  FeCarry(H, a);
  SecureZero(a, sizeof a);
}

void FeToBytes(uint8_t S[32], const Fe25519 F) {
  int64_t h[10];
  for (int i = 0; i < 10; ++i) h[i] = F[i];
  // q is 1 exactly when the value is p or above: adding 19 then carries out of bit 255.
  int64_t q = (19 * h[9] + (int64_t(1) << 24)) >> 25;
  for (int i = 0; i < 10; ++i) q = (h[i] + q) >> kLimbBits[i];
  h[0] += 19 * q;
  for (int i = 0; i < 9; ++i) {
    const int64_t c = h[i] >> kLimbBits[i];
    h[i + 1] += c;
    h[i] -= c * (int64_t(1) << kLimbBits[i]);
  }
  h[9] &= (int64_t(1) << 25) - 1;  // the carry out of the top limb is dropped
  uint64_t words[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < 10; ++i) {
    const uint64_t v = static_cast<uint64_t>(h[i]);
    const int pos = kLimbWeight[i];
    words[pos / 64] |= v << (pos % 64);
    if (pos % 64 != 0) words[pos / 64 + 1] |= v >> (64 - pos % 64);
  }
  for (int i = 0; i < 32; ++i) S[i] = static_cast<uint8_t>(words[i / 8] >> (8 * (i % 8)));
  SecureZero(h, sizeof h);
  SecureZero(words, sizeof words);
}

}  // namespace

void X25519(uint8_t Out[32], const uint8_t Scalar[32], const uint8_t U[32]) {
  uint8_t e[32];
  std::memcpy(e, Scalar, 32);
  e[0] &= 248;
  e[31] &= 127;
  e[31] |= 64;
  Fe25519 x1, x2, z2, x3, z3, tmp0, tmp1;
  FeFromBytes(x1, U);
  FeOne(x2);
  FeZero(z2);
  FeCopy(x3, x1);
  FeOne(z3);
  uint32_t swap = 0;
  for (int pos = 254; pos >= 0; --pos) {
    const uint32_t b = (e[pos / 8] >> (pos & 7)) & 1;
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
