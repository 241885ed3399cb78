// Constant-time key operations on P-256, P-384 and P-521: public-key derivation, ECDH and ECDSA signing.
//
// All arithmetic is on fixed arrays of 17 32-bit words in Montgomery form, on the stack. Loop counts depend
// only on the curve, choices are made with masks, and point addition is complete (it computes the doubling
// and the infinity cases every time and selects), so nothing branches on or indexes by a private key or a
// nonce. The checks that refuse a bad key, and the retries of a signature attempt, branch on a one-bit
// result that is public by design; those are the only places marked with CtDeclassify. Every temporary is
// zeroed before the call returns, also when it raises.
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/ec_cryptography.h"
#include "netlib/crypto/internal/ct_check.h"
#include "netlib/crypto/internal/mont_pairs.h"
#include "netlib/crypto/rng.h"
#include "netlib/crypto/support.h"

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr int kMaxLimbs = 17;
using TEcLimbs = std::array<uint32_t, kMaxLimbs>;

struct TEcMontCurve {
  int32_t Limbs;
  int32_t Bytes;
  uint32_t N0Inv;
  TEcLimbs Modulus;
  TEcLimbs Order;
  TEcLimbs B;
  TEcLimbs Gx, Gy;
  TEcLimbs One;
};

struct TEcJacobianPoint {
  TEcLimbs X, Y, Z;
};

struct TNistCurveText {
  int32_t Limbs, Bytes;
  const char *P, *N, *B, *Gx, *Gy;
};

// The SEC 2 domain parameters (all three curves have a = -3).
const TNistCurveText kNistCurves[3] = {
    {8, 32, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5"},
    {12, 48,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F"},
    {17, 66,
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D0"
     "3BB5C9B8899C47AEBB6FB71E91386409",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF07357"
     "3DF"
     "883D2C34F1EF451FD46B503F00",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE334"
     "8B3"
     "C1856A429BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353"
     "C"
     "7086A272C24088BE94769FD16650"},
};

[[noreturn]] void Fail(const std::string& Message) { throw EVantroCryptoError(seInternalError, Message); }

// Zeroes a record when the scope ends, whichever way it ends.
template <typename T>
struct TWipeOnExit {
  explicit TWipeOnExit(T& Value) : Value(Value) {}
  ~TWipeOnExit() { CtWipe(&Value, sizeof(T)); }
  T& Value;
};

int HexDigitValueOf(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  Fail("Invalid hexadecimal curve parameter");
}

void ParseHexLimbs(const char* Text, TEcLimbs& Out) {
  Out.fill(0);
  const size_t Length = std::strlen(Text);
  if (Length % 2 != 0) Fail("Curve parameters must contain complete bytes");
  for (size_t I = 0; I < Length / 2; ++I) {
    // Byte I counted from the end of the text.
    const size_t Pos = Length - 2 * (I + 1);
    const uint32_t Byte = uint32_t(HexDigitValueOf(Text[Pos]) * 16 + HexDigitValueOf(Text[Pos + 1]));
    if (I / 4 < kMaxLimbs) Out[I / 4] |= Byte << (8 * (I % 4));
  }
}

void LoadNistCurve(uint8_t Identifier, TEcMontCurve& C) {
  if (Identifier > kNistP521) Fail("Unsupported NIST elliptic curve");
  std::memset(&C, 0, sizeof C);
  const TNistCurveText& T = kNistCurves[Identifier];
  C.Limbs = T.Limbs;
  C.Bytes = T.Bytes;
  ParseHexLimbs(T.P, C.Modulus);
  ParseHexLimbs(T.N, C.Order);
  ParseHexLimbs(T.B, C.B);
  ParseHexLimbs(T.Gx, C.Gx);
  ParseHexLimbs(T.Gy, C.Gy);
}

uint32_t MontInverse32(uint32_t W) {
  if ((W & 1) == 0) Fail("Montgomery modulus must be odd");
  uint32_t X = 1;
  for (int I = 0; I < 5; ++I) X *= 2 - W * X;  // Newton: each step doubles the correct low bits
  return 0u - X;
}

// Out = A - B over Count words; returns the borrow (0 or 1).
uint32_t LimbsSub(const TEcLimbs& A, const TEcLimbs& B, int Count, TEcLimbs& Out) {
  TEcLimbs R{};
  uint32_t Borrow = 0;
  for (int I = 0; I < Count; ++I) {
    const uint64_t D = uint64_t(A[I]) - B[I] - Borrow;
    R[I] = static_cast<uint32_t>(D);
    Borrow = static_cast<uint32_t>(D >> 63);
  }
  Out = R;
  return Borrow;
}

// Out = Mask ? B : A, word by word.
void LimbsSelect(const TEcLimbs& A, const TEcLimbs& B, uint32_t Mask, int Count, TEcLimbs& Out) {
  for (int I = 0; I < Count; ++I) Out[I] = (A[I] & ~Mask) | (B[I] & Mask);
}

// All ones when X is zero, else 0.
uint32_t MaskIsZero(const TEcLimbs& X, int Count) {
  uint32_t Acc = 0;
  for (int I = 0; I < Count; ++I) Acc |= X[I];
  // (Acc | -Acc) has its top bit set exactly when Acc is not zero.
  return ((Acc | (0u - Acc)) >> 31) - 1;
}

uint32_t MaskEqual(const TEcLimbs& A, const TEcLimbs& B, int Count) {
  uint32_t Acc = 0;
  for (int I = 0; I < Count; ++I) Acc |= A[I] ^ B[I];
  return ((Acc | (0u - Acc)) >> 31) - 1;
}

// 1 when A < B, else 0.
uint32_t LimbsLess(const TEcLimbs& A, const TEcLimbs& B, int Count) {
  TEcLimbs D;
  const uint32_t Borrow = LimbsSub(A, B, Count, D);
  CtWipe(&D, sizeof D);
  return Borrow;
}

// X mod M for X < 2M.
void ReduceOnce(const TEcLimbs& X, const TEcLimbs& M, int Count, TEcLimbs& Out) {
  TEcLimbs D;
  const uint32_t Borrow = LimbsSub(X, M, Count, D);
  LimbsSelect(D, X, 0u - Borrow, Count, Out);
  CtWipe(&D, sizeof D);
}

template <int N>
void ModAddN(const TEcLimbs& M, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  uint32_t S[N], D[N];
  uint32_t Carry = 0;
  for (int I = 0; I < N; ++I) {
    const uint64_t T = uint64_t(A[I]) + B[I] + Carry;
    S[I] = static_cast<uint32_t>(T);
    Carry = static_cast<uint32_t>(T >> 32);
  }
  uint32_t Borrow = 0;
  for (int I = 0; I < N; ++I) {
    const uint64_t T = uint64_t(S[I]) - M[I] - Borrow;
    D[I] = static_cast<uint32_t>(T);
    Borrow = static_cast<uint32_t>(T >> 63);
  }
  // D when the sum carried out or D did not borrow.
  const uint32_t Mask = 0u - (Carry | (Borrow ^ 1));
  for (int I = 0; I < N; ++I) Out[I] = (S[I] & ~Mask) | (D[I] & Mask);
  CtWipe(S, sizeof S);
  CtWipe(D, sizeof D);
}

template <int N>
void ModSubN(const TEcLimbs& M, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  uint32_t D[N];
  uint32_t Borrow = 0;
  for (int I = 0; I < N; ++I) {
    const uint64_t T = uint64_t(A[I]) - B[I] - Borrow;
    D[I] = static_cast<uint32_t>(T);
    Borrow = static_cast<uint32_t>(T >> 63);
  }
  // Add m back when the difference borrowed.
  const uint32_t Mask = 0u - Borrow;
  uint32_t Carry = 0;
  for (int I = 0; I < N; ++I) {
    const uint64_t T = uint64_t(D[I]) + (M[I] & Mask) + Carry;
    Out[I] = static_cast<uint32_t>(T);
    Carry = static_cast<uint32_t>(T >> 32);
  }
  CtWipe(D, sizeof D);
}

void ModAdd(const TEcMontCurve& C, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  switch (C.Limbs) {
    case 8:
      return ModAddN<8>(C.Modulus, A, B, Out);
    case 12:
      return ModAddN<12>(C.Modulus, A, B, Out);
    default:
      return ModAddN<17>(C.Modulus, A, B, Out);
  }
}

void ModSub(const TEcMontCurve& C, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  switch (C.Limbs) {
    case 8:
      return ModSubN<8>(C.Modulus, A, B, Out);
    case 12:
      return ModSubN<12>(C.Modulus, A, B, Out);
    default:
      return ModSubN<17>(C.Modulus, A, B, Out);
  }
}

// A x B x R^-1 mod m (separated operand scanning), for a word count known at compile time.
template <int N>
void MontMulN(const TEcMontCurve& C, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  uint32_t T[2 * N + 1] = {0};
  for (int I = 0; I < N; ++I) {
    uint64_t Carry = 0;
    const uint64_t AI = A[I];
    for (int J = 0; J < N; ++J) {
      const uint64_t S = AI * B[J] + T[I + J] + Carry;
      T[I + J] = static_cast<uint32_t>(S);
      Carry = S >> 32;
    }
    T[I + N] = static_cast<uint32_t>(Carry);
  }
  for (int I = 0; I < N; ++I) {
    const uint64_t Q = uint32_t(T[I] * C.N0Inv);
    uint64_t Carry = 0;
    for (int J = 0; J < N; ++J) {
      const uint64_t S = Q * C.Modulus[J] + T[I + J] + Carry;
      T[I + J] = static_cast<uint32_t>(S);
      Carry = S >> 32;
    }
    for (int K = I + N; K <= 2 * N; ++K) {
      const uint64_t S = uint64_t(T[K]) + Carry;
      T[K] = static_cast<uint32_t>(S);
      Carry = S >> 32;
    }
  }
  // The result is T[N .. 2N - 1] plus the top bit T[2N]; subtract m once unless that borrows past it.
  uint32_t D[N];
  uint32_t Borrow = 0;
  for (int I = 0; I < N; ++I) {
    const uint64_t V = uint64_t(T[N + I]) - C.Modulus[I] - Borrow;
    D[I] = static_cast<uint32_t>(V);
    Borrow = static_cast<uint32_t>(V >> 63);
  }
  const uint32_t Mask = 0u - (T[2 * N] | (Borrow ^ 1));
  for (int I = 0; I < N; ++I) Out[I] = (T[N + I] & ~Mask) | (D[I] & Mask);
  CtWipe(T, sizeof T);
  CtWipe(D, sizeof D);
}

// The same product for an even word count, on pairs of words as 64-bit digits (R = 2^(32 N) either way).
template <int N>
void MontMulPairs(const TEcMontCurve& C, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  constexpr int Q = N / 2;
  uint64_t X[Q], Y[Q], M[Q], T[2 * Q + 1] = {0}, D[Q];
  MontMulPairWords(A.data(), B.data(), C.Modulus.data(), C.N0Inv, Q, X, Y, M, T, D, Out.data());
  CtWipe(X, sizeof X);
  CtWipe(Y, sizeof Y);
  CtWipe(T, sizeof T);
  CtWipe(D, sizeof D);
}

void MontMul(const TEcMontCurve& C, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  switch (C.Limbs) {
    case 8:
      return MontMulPairs<8>(C, A, B, Out);
    case 12:
      return MontMulPairs<12>(C, A, B, Out);
    case 17:
      return MontMulN<17>(C, A, B, Out);
    default:
      Fail("Unsupported NIST elliptic curve");
  }
}

// X x R mod m by doubling X 32 x Limbs times; X must be below m.
void ToMont(const TEcMontCurve& C, const TEcLimbs& X, TEcLimbs& Out) {
  TEcLimbs R = X;
  for (int I = 0; I < 32 * C.Limbs; ++I) ModAdd(C, R, R, R);
  Out = R;
  CtWipe(&R, sizeof R);
}

void FromMont(const TEcMontCurve& C, const TEcLimbs& X, TEcLimbs& Out) {
  TEcLimbs One{};
  One[0] = 1;
  MontMul(C, X, One, Out);
}

void PrepareCurve(TEcMontCurve& C) {
  C.N0Inv = MontInverse32(C.Modulus[0]);
  TEcLimbs One{};
  One[0] = 1;
  ToMont(C, One, C.One);
  ToMont(C, C.B, C.B);
  ToMont(C, C.Gx, C.Gx);
  ToMont(C, C.Gy, C.Gy);
}

// The arithmetic modulo the group order n.
void MakeOrderCurve(const TEcMontCurve& C, TEcMontCurve& O) {
  std::memset(&O, 0, sizeof O);
  O.Limbs = C.Limbs;
  O.Bytes = C.Bytes;
  O.Modulus = C.Order;
  O.N0Inv = MontInverse32(O.Modulus[0]);
  TEcLimbs One{};
  One[0] = 1;
  ToMont(O, One, O.One);
}

// X^(m - 2) in Montgomery form (m is prime, so this is the inverse).
void ModInvertFermat(const TEcMontCurve& C, const TEcLimbs& X, TEcLimbs& Out) {
  TEcLimbs Two{}, E, Acc = C.One, T, U;
  Two[0] = 2;
  LimbsSub(C.Modulus, Two, C.Limbs, E);
  for (int I = 32 * C.Limbs - 1; I >= 0; --I) {
    MontMul(C, Acc, Acc, T);
    MontMul(C, T, X, U);
    const uint32_t Bit = (E[I / 32] >> (I % 32)) & 1;
    LimbsSelect(T, U, 0u - Bit, C.Limbs, Acc);
  }
  Out = Acc;
  CtWipe(&Acc, sizeof Acc);
  CtWipe(&T, sizeof T);
  CtWipe(&U, sizeof U);
}

void BytesToLimbs(const uint8_t* Bytes, int Count, TEcLimbs& Out) {
  Out.fill(0);
  for (int I = 0; I < Count; ++I) {
    Out[I / 4] |= uint32_t(Bytes[Count - 1 - I]) << (8 * (I % 4));
  }
}

void LimbsToBytes(const TEcLimbs& Limbs, int Count, uint8_t* Out) {
  for (int I = 0; I < Count; ++I) Out[Count - 1 - I] = static_cast<uint8_t>(Limbs[I / 4] >> (8 * (I % 4)));
}

int LimbsBitLength(const TEcLimbs& Limbs, int Count) {
  uint32_t Top = Limbs[Count - 1];
  int Zeros = 0;
  while (Zeros < 32 && (Top & 0x80000000u) == 0) {
    Top <<= 1;
    ++Zeros;
  }
  return 32 * Count - Zeros;
}

void PointSelect(const TEcMontCurve& C, const TEcJacobianPoint& A, const TEcJacobianPoint& B, uint32_t Mask,
                 TEcJacobianPoint& Out) {
  LimbsSelect(A.X, B.X, Mask, C.Limbs, Out.X);
  LimbsSelect(A.Y, B.Y, Mask, C.Limbs, Out.Y);
  LimbsSelect(A.Z, B.Z, Mask, C.Limbs, Out.Z);
}

// 2P for a = -3 (a point at infinity stays there).
void PointDouble(const TEcMontCurve& C, const TEcJacobianPoint& P, TEcJacobianPoint& Out) {
  TEcLimbs Delta, Gamma, Beta, Alpha, T, U, X3, Y3, Z3;
  MontMul(C, P.Z, P.Z, Delta);
  MontMul(C, P.Y, P.Y, Gamma);
  MontMul(C, P.X, Gamma, Beta);
  ModSub(C, P.X, Delta, T);
  ModAdd(C, P.X, Delta, U);
  MontMul(C, T, U, T);
  ModAdd(C, T, T, Alpha);
  ModAdd(C, Alpha, T, Alpha);  // 3 (X - delta)(X + delta)
  // X3 = alpha^2 - 8 beta
  MontMul(C, Alpha, Alpha, X3);
  ModAdd(C, Beta, Beta, U);  // 2 beta
  ModAdd(C, U, U, U);        // 4 beta
  ModAdd(C, U, U, T);        // 8 beta
  ModSub(C, X3, T, X3);
  // Z3 = (Y + Z)^2 - gamma - delta
  ModAdd(C, P.Y, P.Z, Z3);
  MontMul(C, Z3, Z3, Z3);
  ModSub(C, Z3, Gamma, Z3);
  ModSub(C, Z3, Delta, Z3);
  // Y3 = alpha (4 beta - X3) - 8 gamma^2
  ModSub(C, U, X3, Y3);
  MontMul(C, Alpha, Y3, Y3);
  MontMul(C, Gamma, Gamma, T);
  ModAdd(C, T, T, T);
  ModAdd(C, T, T, T);
  ModAdd(C, T, T, T);
  ModSub(C, Y3, T, Y3);
  Out.X = X3;
  Out.Y = Y3;
  Out.Z = Z3;
  for (TEcLimbs* L : {&Delta, &Gamma, &Beta, &Alpha, &T, &U, &X3, &Y3, &Z3}) CtWipe(L, sizeof *L);
}

// P1 + P2 for every pair of points, infinity and equal points included, without a branch.
void PointAdd(const TEcMontCurve& C, const TEcJacobianPoint& P1, const TEcJacobianPoint& P2,
              TEcJacobianPoint& Out) {
  const int N = C.Limbs;
  TEcLimbs Z1Z1, Z2Z2, U1, U2, S1, S2, H, R, HH, HHH, V, T;
  TEcJacobianPoint Sum, D, Inf;
  MontMul(C, P1.Z, P1.Z, Z1Z1);
  MontMul(C, P2.Z, P2.Z, Z2Z2);
  MontMul(C, P1.X, Z2Z2, U1);
  MontMul(C, P2.X, Z1Z1, U2);
  MontMul(C, P1.Y, Z2Z2, S1);
  MontMul(C, S1, P2.Z, S1);
  MontMul(C, P2.Y, Z1Z1, S2);
  MontMul(C, S2, P1.Z, S2);
  ModSub(C, U2, U1, H);
  ModSub(C, S2, S1, R);
  MontMul(C, H, H, HH);
  MontMul(C, HH, H, HHH);
  MontMul(C, U1, HH, V);
  // X3 = R^2 - H^3 - 2 U1 H^2
  MontMul(C, R, R, Sum.X);
  ModSub(C, Sum.X, HHH, Sum.X);
  ModAdd(C, V, V, T);
  ModSub(C, Sum.X, T, Sum.X);
  // Y3 = R (U1 H^2 - X3) - S1 H^3
  ModSub(C, V, Sum.X, T);
  MontMul(C, R, T, Sum.Y);
  MontMul(C, S1, HHH, T);
  ModSub(C, Sum.Y, T, Sum.Y);
  // Z3 = Z1 Z2 H
  MontMul(C, P1.Z, P2.Z, T);
  MontMul(C, T, H, Sum.Z);
  PointDouble(C, P1, D);
  Inf.X.fill(0);
  Inf.Y = C.One;
  Inf.Z.fill(0);
  const uint32_t HZero = MaskIsZero(H, N);
  const uint32_t Both = HZero & MaskIsZero(R, N);
  const uint32_t InfMask = HZero & ~Both;
  PointSelect(C, Sum, Inf, InfMask, Sum);
  PointSelect(C, Sum, D, Both, Sum);
  PointSelect(C, Sum, P2, MaskIsZero(P1.Z, N), Sum);
  PointSelect(C, Sum, P1, MaskIsZero(P2.Z, N), Sum);
  Out = Sum;
  for (TEcLimbs* L : {&Z1Z1, &Z2Z2, &U1, &U2, &S1, &S2, &H, &R, &HH, &HHH, &V, &T}) CtWipe(L, sizeof *L);
  CtWipe(&Sum, sizeof Sum);
  CtWipe(&D, sizeof D);
}

// Scalar x P, double-and-add-always over all 8 x Bytes bits of the big-endian scalar.
void ScalarMultiply(const TEcMontCurve& C, const TEcJacobianPoint& P, const uint8_t* Scalar,
                    TEcJacobianPoint& Out) {
  TEcJacobianPoint Acc, T, U;
  Acc.X.fill(0);
  Acc.Y = C.One;
  Acc.Z.fill(0);
  for (int I = 0; I < 8 * C.Bytes; ++I) {
    PointDouble(C, Acc, T);
    PointAdd(C, T, P, U);
    const uint32_t Bit = (Scalar[I / 8] >> (7 - I % 8)) & 1;
    PointSelect(C, T, U, 0u - Bit, Acc);
  }
  Out = Acc;
  CtWipe(&Acc, sizeof Acc);
  CtWipe(&T, sizeof T);
  CtWipe(&U, sizeof U);
}

// Affine coordinates, still in Montgomery form.
void PointToAffine(const TEcMontCurve& C, const TEcJacobianPoint& P, TEcLimbs& X, TEcLimbs& Y) {
  TEcLimbs Zi, Zi2, Zi3;
  ModInvertFermat(C, P.Z, Zi);
  MontMul(C, Zi, Zi, Zi2);
  MontMul(C, Zi2, Zi, Zi3);
  MontMul(C, P.X, Zi2, X);
  MontMul(C, P.Y, Zi3, Y);
  CtWipe(&Zi, sizeof Zi);
  CtWipe(&Zi2, sizeof Zi2);
  CtWipe(&Zi3, sizeof Zi3);
}

// All ones when y^2 = x^3 - 3x + b.
uint32_t IsOnCurveMont(const TEcMontCurve& C, const TEcLimbs& X, const TEcLimbs& Y) {
  TEcLimbs L, R, T;
  MontMul(C, Y, Y, L);
  MontMul(C, X, X, R);
  MontMul(C, R, X, R);
  ModAdd(C, X, X, T);
  ModAdd(C, T, X, T);
  ModSub(C, R, T, R);
  ModAdd(C, R, C.B, R);
  return MaskEqual(L, R, C.Limbs);
}

// Checks the private key's length and range; D receives it as plain (not Montgomery) limbs.
void ParsePrivateKey(const TEcMontCurve& C, const TBytes& Key, TEcLimbs& D) {
  if (int32_t(Key.size()) != C.Bytes) Fail("EC private key must be " + std::to_string(C.Bytes) + " bytes");
  BytesToLimbs(Key.data(), C.Bytes, D);
  uint32_t Valid = ~MaskIsZero(D, kMaxLimbs) & (0u - LimbsLess(D, C.Order, kMaxLimbs));
  CtDeclassify(Valid);
  if (Valid == 0) Fail("EC private key is outside the valid range");
}

// The peer's uncompressed point, checked and in Montgomery form.
void ParsePublicKey(const TEcMontCurve& C, const TBytes& Key, TEcJacobianPoint& Q) {
  if (int32_t(Key.size()) != 2 * C.Bytes + 1 || Key[0] != 0x04)
    Fail("EC public key must be an uncompressed point");
  TEcLimbs X, Y;
  BytesToLimbs(Key.data() + 1, C.Bytes, X);
  BytesToLimbs(Key.data() + 1 + C.Bytes, C.Bytes, Y);
  if (!LimbsLess(X, C.Modulus, kMaxLimbs) || !LimbsLess(Y, C.Modulus, kMaxLimbs)) {
    Fail("EC public key coordinates are outside the field");
  }
  ToMont(C, X, Q.X);
  ToMont(C, Y, Q.Y);
  Q.Z = C.One;
  if (IsOnCurveMont(C, Q.X, Q.Y) == 0) Fail("EC public key is not on the selected curve");
}

// The ECDSA hash conversion: the leftmost bits of the hash, as many as the order has, reduced once.
void HashToScalar(const TEcMontCurve& C, const TBytes& Hash, TEcLimbs& E) {
  TBytes H(Hash.begin(), Hash.begin() + std::min<size_t>(Hash.size(), size_t(C.Bytes)));
  const int OrderBits = LimbsBitLength(C.Order, C.Limbs);
  const int Excess = int(8 * H.size()) - OrderBits;
  for (int S = 0; S < Excess; ++S) {
    for (size_t I = H.size(); I-- > 0;) {
      H[I] = static_cast<uint8_t>((H[I] >> 1) | (I > 0 ? H[I - 1] << 7 : 0));
    }
  }
  BytesToLimbs(H.data(), int(H.size()), E);
  ReduceOnce(E, C.Order, C.Limbs, E);
  WipeBytes(H);
}

// The value's bytes without leading zeros (at least one), with a 00 in front when the top bit is set.
TBytes IntegerBytesForDer(const TEcLimbs& V, int Bytes) {
  TBytes Raw(size_t(Bytes), 0);
  LimbsToBytes(V, Bytes, Raw.data());
  size_t First = 0;
  while (First + 1 < Raw.size() && Raw[First] == 0) ++First;
  const size_t Pad = Raw[First] >= 0x80 ? 1 : 0;
  TBytes Out(Pad + Raw.size() - First, 0);
  std::memcpy(Out.data() + Pad, Raw.data() + First, Raw.size() - First);
  return Out;
}

TBytes EncodeEcdsaSignature(const TEcLimbs& R, const TEcLimbs& S, int Bytes) {
  const TBytes RB = IntegerBytesForDer(R, Bytes), SB = IntegerBytesForDer(S, Bytes);
  const size_t L = RB.size() + SB.size() + 4;
  TBytes Out;
  Out.reserve(L + 3);
  Out.push_back(0x30);
  if (L >= 128) Out.push_back(0x81);
  Out.push_back(static_cast<uint8_t>(L));
  for (const TBytes* V : {&RB, &SB}) {
    Out.push_back(0x02);
    Out.push_back(static_cast<uint8_t>(V->size()));
    for (uint8_t B : *V) Out.push_back(B);
  }
  return Out;
}

// Scalar x (the curve's base point), affine, plain coordinates; raises Message at infinity.
void BaseOrPeerMultiply(const TEcMontCurve& C, const TEcJacobianPoint& P, const uint8_t* Scalar, TEcLimbs& X,
                        TEcLimbs& Y, const char* Message) {
  TEcJacobianPoint Q;
  TWipeOnExit<TEcJacobianPoint> WipeQ(Q);
  ScalarMultiply(C, P, Scalar, Q);
  uint32_t AtInfinity = MaskIsZero(Q.Z, C.Limbs);
  CtDeclassify(AtInfinity);
  if (AtInfinity != 0) Fail(Message);
  TEcLimbs MX, MY;
  TWipeOnExit<TEcLimbs> WipeX(MX), WipeY(MY);
  PointToAffine(C, Q, MX, MY);
  FromMont(C, MX, X);
  FromMont(C, MY, Y);
}

}  // namespace

TBytes NistDerivePublicKey(uint8_t Curve, const TBytes& PrivateKey) {
  TEcMontCurve C;
  TWipeOnExit<TEcMontCurve> WipeC(C);
  LoadNistCurve(Curve, C);
  PrepareCurve(C);
  TEcLimbs D, X, Y;
  TWipeOnExit<TEcLimbs> WipeD(D), WipeX(X), WipeY(Y);
  ParsePrivateKey(C, PrivateKey, D);
  const TEcJacobianPoint G{C.Gx, C.Gy, C.One};
  BaseOrPeerMultiply(C, G, PrivateKey.data(), X, Y,
                     "EC public-key derivation produced the point at infinity");
  TBytes Out(size_t(2 * C.Bytes + 1), 0);
  Out[0] = 0x04;
  LimbsToBytes(X, C.Bytes, Out.data() + 1);
  LimbsToBytes(Y, C.Bytes, Out.data() + 1 + C.Bytes);
  return Out;
}

TBytes NistEcdh(uint8_t Curve, const TBytes& PrivateKey, const TBytes& PeerPublic) {
  TEcMontCurve C;
  TWipeOnExit<TEcMontCurve> WipeC(C);
  LoadNistCurve(Curve, C);
  PrepareCurve(C);
  TEcLimbs D, X, Y;
  TWipeOnExit<TEcLimbs> WipeD(D), WipeX(X), WipeY(Y);
  ParsePrivateKey(C, PrivateKey, D);
  TEcJacobianPoint Q;
  ParsePublicKey(C, PeerPublic, Q);
  BaseOrPeerMultiply(C, Q, PrivateKey.data(), X, Y, "ECDH produced the point at infinity");
  TBytes Out(size_t(C.Bytes), 0);
  LimbsToBytes(X, C.Bytes, Out.data());
  return Out;
}

TBytes NistEcdsaSign(uint8_t Curve, const TBytes& Hash, const TBytes& PrivateKey) {
  TEcMontCurve C, O;
  TWipeOnExit<TEcMontCurve> WipeC(C), WipeO(O);
  LoadNistCurve(Curve, C);
  PrepareCurve(C);
  MakeOrderCurve(C, O);
  TEcLimbs D, E, K, R, S, X, Y, T;
  TWipeOnExit<TEcLimbs> W1(D), W2(E), W3(K), W4(R), W5(S), W6(X), W7(Y), W8(T);
  ParsePrivateKey(C, PrivateKey, D);
  HashToScalar(C, Hash, E);
  ToMont(O, D, D);
  ToMont(O, E, E);
  const int OrderBits = LimbsBitLength(C.Order, C.Limbs);
  const uint8_t TopMask = static_cast<uint8_t>(0xFF >> (8 * C.Bytes - OrderBits));
  const TEcJacobianPoint G{C.Gx, C.Gy, C.One};
  TBytes Nonce(size_t(C.Bytes), 0);
  struct TNonceWipe {
    TBytes& B;
    ~TNonceWipe() { WipeBytes(B); }
  } WipeNonce{Nonce};
  for (int Attempt = 0; Attempt < 128; ++Attempt) {
    FillRandom(Nonce.data(), int64_t(Nonce.size()));
    Nonce[0] &= TopMask;
    BytesToLimbs(Nonce.data(), C.Bytes, K);
    uint32_t Usable = ~MaskIsZero(K, C.Limbs) & (0u - LimbsLess(K, C.Order, C.Limbs));
    CtDeclassify(Usable);
    if (Usable == 0) continue;
    TEcJacobianPoint Q;
    TWipeOnExit<TEcJacobianPoint> WipeQ(Q);
    ScalarMultiply(C, G, Nonce.data(), Q);
    PointToAffine(C, Q, X, Y);
    FromMont(C, X, T);
    ReduceOnce(T, C.Order, C.Limbs, R);
    // r is part of the signature.
    CtDeclassify(R);
    if (MaskIsZero(R, C.Limbs) != 0) continue;
    // s = k^-1 (e + r d) mod n, in Montgomery form modulo n.
    ToMont(O, R, T);
    MontMul(O, T, D, T);
    ModAdd(O, E, T, S);
    ToMont(O, K, T);
    ModInvertFermat(O, T, T);
    MontMul(O, T, S, S);
    FromMont(O, S, S);
    CtDeclassify(S);
    if (MaskIsZero(S, C.Limbs) != 0) continue;
    return EncodeEcdsaSignature(R, S, C.Bytes);
  }
  Fail("Unable to generate an ECDSA nonce");
}
