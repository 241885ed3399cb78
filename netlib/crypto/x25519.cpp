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
  for (int I = 0; I < 10; ++I) H[I] = 0;
}

void FeOne(Fe25519 H) {
  FeZero(H);
  H[0] = 1;
}

void FeCopy(Fe25519 H, const Fe25519 F) {
  for (int I = 0; I < 10; ++I) H[I] = F[I];
}

void FeAdd(Fe25519 H, const Fe25519 F, const Fe25519 G) {
  for (int I = 0; I < 10; ++I) H[I] = F[I] + G[I];
}

void FeSub(Fe25519 H, const Fe25519 F, const Fe25519 G) {
  for (int I = 0; I < 10; ++I) H[I] = F[I] - G[I];
}

// One rounded carry from limb I into limb I + 1 (limb 9 into limb 0, times 19).
inline void CarryStep(int64_t A[10], int I) {
  const int W = kLimbBits[I];
  const int64_t C = (A[I] + (int64_t(1) << (W - 1))) >> W;
  A[I] -= C * (int64_t(1) << W);
  if (I == 9) {
    A[0] += C * 19;
  } else {
    A[I + 1] += C;
  }
}

void FeCarry(Fe25519 H, int64_t A[10]) {
  static constexpr int kOrder[] = {0, 4, 1, 5, 2, 6, 3, 7, 4, 8, 9, 0};
  for (int I : kOrder) CarryStep(A, I);
  for (int I = 0; I < 10; ++I) H[I] = static_cast<int32_t>(A[I]);
}

void FeMul(Fe25519 H, const Fe25519 F, const Fe25519 G) {
  // Odd limbs of F doubled (used where both indexes are odd), limbs of G times 19 (used past 2^255).
  int64_t F2[10], G19[10];
  for (int I = 0; I < 10; ++I) {
    F2[I] = (I & 1) != 0 ? 2 * int64_t(F[I]) : int64_t(F[I]);
    G19[I] = 19 * int64_t(G[I]);
  }
  int64_t A[10] = {0};
#pragma GCC unroll 10
  for (int I = 0; I < 10; ++I) {
#pragma GCC unroll 10
    for (int J = 0; J < 10; ++J) {
      // Two odd limbs weigh one bit more than the limb their indexes add up to; 2^255 = 19.
      const int64_t FI = (J & 1) != 0 ? F2[I] : int64_t(F[I]);
      const int64_t GJ = I + J >= 10 ? G19[J] : int64_t(G[J]);
      A[(I + J) % 10] += FI * GJ;
    }
  }
  FeCarry(H, A);
}

// The square: each cross product once, doubled (factors 2, 19 and 38 as the indexes ask).
void FeSquare(Fe25519 H, const Fe25519 F) {
  int64_t A[10] = {0};
#pragma GCC unroll 10
  for (int I = 0; I < 10; ++I) {
#pragma GCC unroll 10
    for (int J = I; J < 10; ++J) {
      const int64_t Factor =
          (I != J ? 2 : 1) * ((I & 1) != 0 && (J & 1) != 0 ? 2 : 1) * (I + J >= 10 ? 19 : 1);
      A[(I + J) % 10] += int64_t(F[I]) * F[J] * Factor;
    }
  }
  FeCarry(H, A);
}

void FeMul121666(Fe25519 H, const Fe25519 F) {
  int64_t A[10];
  for (int I = 0; I < 10; ++I) A[I] = int64_t(F[I]) * 121666;
  FeCarry(H, A);
}

void FeSquareTimes(Fe25519 H, const Fe25519 F, int Count) {
  FeSquare(H, F);
  for (int I = 1; I < Count; ++I) FeSquare(H, H);
}

// Z^(p - 2) by a fixed chain of 254 squarings and 11 multiplications.
void FeInvert(Fe25519 Out, const Fe25519 Z) {
  Fe25519 Z2, Z9, Z11, Z2_5_0, Z2_10_0, Z2_20_0, Z2_50_0, Z2_100_0, T;
  FeSquare(Z2, Z);              // 2
  FeSquare(T, Z2);              // 4
  FeSquare(T, T);               // 8
  FeMul(Z9, T, Z);              // 9
  FeMul(Z11, Z9, Z2);           // 11
  FeSquare(T, Z11);             // 22
  FeMul(Z2_5_0, T, Z9);         // 2^5 - 1
  FeSquareTimes(T, Z2_5_0, 5);  // 2^10 - 2^5
  FeMul(Z2_10_0, T, Z2_5_0);    // 2^10 - 1
  FeSquareTimes(T, Z2_10_0, 10);
  FeMul(Z2_20_0, T, Z2_10_0);  // 2^20 - 1
  FeSquareTimes(T, Z2_20_0, 20);
  FeMul(T, T, Z2_20_0);  // 2^40 - 1
  FeSquareTimes(T, T, 10);
  FeMul(Z2_50_0, T, Z2_10_0);  // 2^50 - 1
  FeSquareTimes(T, Z2_50_0, 50);
  FeMul(Z2_100_0, T, Z2_50_0);  // 2^100 - 1
  FeSquareTimes(T, Z2_100_0, 100);
  FeMul(T, T, Z2_100_0);  // 2^200 - 1
  FeSquareTimes(T, T, 50);
  FeMul(T, T, Z2_50_0);  // 2^250 - 1
  FeSquareTimes(T, T, 5);
  FeMul(Out, T, Z11);  // 2^255 - 21 = p - 2
  SecureZero(Z2, sizeof Z2);
  SecureZero(Z9, sizeof Z9);
  SecureZero(Z11, sizeof Z11);
  SecureZero(Z2_5_0, sizeof Z2_5_0);
  SecureZero(Z2_10_0, sizeof Z2_10_0);
  SecureZero(Z2_20_0, sizeof Z2_20_0);
  SecureZero(Z2_50_0, sizeof Z2_50_0);
  SecureZero(Z2_100_0, sizeof Z2_100_0);
  SecureZero(T, sizeof T);
}

void FeCSwap(Fe25519 F, Fe25519 G, uint32_t Bit) {
  const int32_t Mask = -static_cast<int32_t>(Bit);
  for (int I = 0; I < 10; ++I) {
    const int32_t T = Mask & (F[I] ^ G[I]);
    F[I] ^= T;
    G[I] ^= T;
  }
}

int64_t Load3(const uint8_t* S) { return int64_t(S[0]) | (int64_t(S[1]) << 8) | (int64_t(S[2]) << 16); }

int64_t Load4(const uint8_t* S) { return Load3(S) | (int64_t(S[3]) << 24); }

void FeFromBytes(Fe25519 H, const uint8_t S[32]) {
  int64_t A[10];
  A[0] = Load4(S);
  A[1] = Load3(S + 4) << 6;
  A[2] = Load3(S + 7) << 5;
  A[3] = Load3(S + 10) << 3;
  A[4] = Load3(S + 13) << 2;
  A[5] = Load4(S + 16);
  A[6] = Load3(S + 20) << 7;
  A[7] = Load3(S + 23) << 5;
  A[8] = Load3(S + 26) << 4;
  A[9] = (Load3(S + 29) & 0x7FFFFF) << 2;  // bit 255 is ignored
  FeCarry(H, A);
  SecureZero(A, sizeof A);
}

void FeToBytes(uint8_t S[32], const Fe25519 F) {
  int64_t H[10];
  for (int I = 0; I < 10; ++I) H[I] = F[I];
  // Q is 1 exactly when the value is p or above: adding 19 then carries out of bit 255.
  int64_t Q = (19 * H[9] + (int64_t(1) << 24)) >> 25;
  for (int I = 0; I < 10; ++I) Q = (H[I] + Q) >> kLimbBits[I];
  H[0] += 19 * Q;
  for (int I = 0; I < 9; ++I) {
    const int64_t C = H[I] >> kLimbBits[I];
    H[I + 1] += C;
    H[I] -= C * (int64_t(1) << kLimbBits[I]);
  }
  H[9] &= (int64_t(1) << 25) - 1;  // the carry out of the top limb is dropped
  uint64_t Words[5] = {0, 0, 0, 0, 0};
  for (int I = 0; I < 10; ++I) {
    const uint64_t V = static_cast<uint64_t>(H[I]);
    const int Pos = kLimbWeight[I];
    Words[Pos / 64] |= V << (Pos % 64);
    if (Pos % 64 != 0) Words[Pos / 64 + 1] |= V >> (64 - Pos % 64);
  }
  for (int I = 0; I < 32; ++I) S[I] = static_cast<uint8_t>(Words[I / 8] >> (8 * (I % 8)));
  SecureZero(H, sizeof H);
  SecureZero(Words, sizeof Words);
}

}  // namespace

void X25519(uint8_t Out[32], const uint8_t Scalar[32], const uint8_t U[32]) {
  uint8_t E[32];
  std::memcpy(E, Scalar, 32);
  E[0] &= 248;
  E[31] &= 127;
  E[31] |= 64;
  Fe25519 X1, X2, Z2, X3, Z3, Tmp0, Tmp1;
  FeFromBytes(X1, U);
  FeOne(X2);
  FeZero(Z2);
  FeCopy(X3, X1);
  FeOne(Z3);
  uint32_t Swap = 0;
  for (int Pos = 254; Pos >= 0; --Pos) {
    const uint32_t B = (E[Pos / 8] >> (Pos & 7)) & 1;
    Swap ^= B;
    FeCSwap(X2, X3, Swap);
    FeCSwap(Z2, Z3, Swap);
    Swap = B;
    FeSub(Tmp0, X3, Z3);
    FeSub(Tmp1, X2, Z2);
    FeAdd(X2, X2, Z2);
    FeAdd(Z2, X3, Z3);
    FeMul(Z3, Tmp0, X2);
    FeMul(Z2, Z2, Tmp1);
    FeSquare(Tmp0, Tmp1);
    FeSquare(Tmp1, X2);
    FeAdd(X3, Z3, Z2);
    FeSub(Z2, Z3, Z2);
    FeMul(X2, Tmp1, Tmp0);
    FeSub(Tmp1, Tmp1, Tmp0);
    FeSquare(Z2, Z2);
    FeMul121666(Z3, Tmp1);
    FeSquare(X3, X3);
    FeAdd(Tmp0, Tmp0, Z3);
    FeMul(Z3, X1, Z2);
    FeMul(Z2, Tmp1, Tmp0);
  }
  FeCSwap(X2, X3, Swap);
  FeCSwap(Z2, Z3, Swap);
  FeInvert(Z2, Z2);
  FeMul(X2, X2, Z2);
  FeToBytes(Out, X2);
  // The ladder state.
  SecureZero(X1, sizeof X1);
  SecureZero(X2, sizeof X2);
  SecureZero(Z2, sizeof Z2);
  SecureZero(X3, sizeof X3);
  SecureZero(Z3, sizeof Z3);
  SecureZero(Tmp0, sizeof Tmp0);
  SecureZero(Tmp1, sizeof Tmp1);
  SecureZero(E, sizeof E);
  SecureZero(&Swap, sizeof Swap);
}
