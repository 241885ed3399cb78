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
  const size_t length = std::strlen(Text);
  if (length % 2 != 0) Fail("Curve parameters must contain complete bytes");
  for (size_t i = 0; i < length / 2; ++i) {
    // Byte i counted from the end of the text.
    const size_t pos = length - 2 * (i + 1);
    const uint32_t byte = uint32_t(HexDigitValueOf(Text[pos]) * 16 + HexDigitValueOf(Text[pos + 1]));
    if (i / 4 < kMaxLimbs) Out[i / 4] |= byte << (8 * (i % 4));
  }
}

void LoadNistCurve(uint8_t Identifier, TEcMontCurve& C) {
  if (Identifier > kNistP521) Fail("Unsupported NIST elliptic curve");
  std::memset(&C, 0, sizeof C);
  const TNistCurveText& t = kNistCurves[Identifier];
  C.Limbs = t.Limbs;
  C.Bytes = t.Bytes;
  ParseHexLimbs(t.P, C.Modulus);
  ParseHexLimbs(t.N, C.Order);
  ParseHexLimbs(t.B, C.B);
  ParseHexLimbs(t.Gx, C.Gx);
  ParseHexLimbs(t.Gy, C.Gy);
}

uint32_t MontInverse32(uint32_t W) {
  if ((W & 1) == 0) Fail("Montgomery modulus must be odd");
  uint32_t x = 1;
  for (int i = 0; i < 5; ++i) x *= 2 - W * x;  // Newton: each step doubles the correct low bits
  return 0u - x;
}

// Out = A - B over Count words; returns the borrow (0 or 1).
uint32_t LimbsSub(const TEcLimbs& A, const TEcLimbs& B, int Count, TEcLimbs& Out) {
  TEcLimbs r{};
  uint32_t borrow = 0;
  for (int i = 0; i < Count; ++i) {
    const uint64_t d = uint64_t(A[i]) - B[i] - borrow;
    r[i] = static_cast<uint32_t>(d);
    borrow = static_cast<uint32_t>(d >> 63);
  }
  Out = r;
  return borrow;
}

// Out = Mask ? B : A, word by word.
void LimbsSelect(const TEcLimbs& A, const TEcLimbs& B, uint32_t Mask, int Count, TEcLimbs& Out) {
  for (int i = 0; i < Count; ++i) Out[i] = (A[i] & ~Mask) | (B[i] & Mask);
}

// All ones when X is zero, else 0.
uint32_t MaskIsZero(const TEcLimbs& X, int Count) {
  uint32_t acc = 0;
  for (int i = 0; i < Count; ++i) acc |= X[i];
  // (acc | -acc) has its top bit set exactly when acc is not zero.
  return ((acc | (0u - acc)) >> 31) - 1;
}

uint32_t MaskEqual(const TEcLimbs& A, const TEcLimbs& B, int Count) {
  uint32_t acc = 0;
  for (int i = 0; i < Count; ++i) acc |= A[i] ^ B[i];
  return ((acc | (0u - acc)) >> 31) - 1;
}

// 1 when A < B, else 0.
uint32_t LimbsLess(const TEcLimbs& A, const TEcLimbs& B, int Count) {
  TEcLimbs d;
  const uint32_t borrow = LimbsSub(A, B, Count, d);
  CtWipe(&d, sizeof d);
  return borrow;
}

// X mod M for X < 2M.
void ReduceOnce(const TEcLimbs& X, const TEcLimbs& M, int Count, TEcLimbs& Out) {
  TEcLimbs d;
  const uint32_t borrow = LimbsSub(X, M, Count, d);
  LimbsSelect(d, X, 0u - borrow, Count, Out);
  CtWipe(&d, sizeof d);
}

template <int N>
void ModAddN(const TEcLimbs& M, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  uint32_t s[N], d[N];
  uint32_t carry = 0;
  for (int i = 0; i < N; ++i) {
    const uint64_t t = uint64_t(A[i]) + B[i] + carry;
    s[i] = static_cast<uint32_t>(t);
    carry = static_cast<uint32_t>(t >> 32);
  }
  uint32_t borrow = 0;
  for (int i = 0; i < N; ++i) {
    const uint64_t t = uint64_t(s[i]) - M[i] - borrow;
    d[i] = static_cast<uint32_t>(t);
    borrow = static_cast<uint32_t>(t >> 63);
  }
  // d when the sum carried out or d did not borrow.
  const uint32_t mask = 0u - (carry | (borrow ^ 1));
  for (int i = 0; i < N; ++i) Out[i] = (s[i] & ~mask) | (d[i] & mask);
  CtWipe(s, sizeof s);
  CtWipe(d, sizeof d);
}

template <int N>
void ModSubN(const TEcLimbs& M, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  uint32_t d[N];
  uint32_t borrow = 0;
  for (int i = 0; i < N; ++i) {
    const uint64_t t = uint64_t(A[i]) - B[i] - borrow;
    d[i] = static_cast<uint32_t>(t);
    borrow = static_cast<uint32_t>(t >> 63);
  }
  // Add m back when the difference borrowed.
  const uint32_t mask = 0u - borrow;
  uint32_t carry = 0;
  for (int i = 0; i < N; ++i) {
    const uint64_t t = uint64_t(d[i]) + (M[i] & mask) + carry;
    Out[i] = static_cast<uint32_t>(t);
    carry = static_cast<uint32_t>(t >> 32);
  }
  CtWipe(d, sizeof d);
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
  uint32_t t[2 * N + 1] = {0};
  for (int i = 0; i < N; ++i) {
    uint64_t carry = 0;
    const uint64_t ai = A[i];
    for (int j = 0; j < N; ++j) {
      const uint64_t s = ai * B[j] + t[i + j] + carry;
      t[i + j] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
    t[i + N] = static_cast<uint32_t>(carry);
  }
  for (int i = 0; i < N; ++i) {
    const uint64_t q = uint32_t(t[i] * C.N0Inv);
    uint64_t carry = 0;
    for (int j = 0; j < N; ++j) {
      const uint64_t s = q * C.Modulus[j] + t[i + j] + carry;
      t[i + j] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
    for (int k = i + N; k <= 2 * N; ++k) {
      const uint64_t s = uint64_t(t[k]) + carry;
      t[k] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
  }
  // The result is t[N .. 2N - 1] plus the top bit t[2N]; subtract m once unless that borrows past it.
  uint32_t d[N];
  uint32_t borrow = 0;
  for (int i = 0; i < N; ++i) {
    const uint64_t v = uint64_t(t[N + i]) - C.Modulus[i] - borrow;
    d[i] = static_cast<uint32_t>(v);
    borrow = static_cast<uint32_t>(v >> 63);
  }
  const uint32_t mask = 0u - (t[2 * N] | (borrow ^ 1));
  for (int i = 0; i < N; ++i) Out[i] = (t[N + i] & ~mask) | (d[i] & mask);
  CtWipe(t, sizeof t);
  CtWipe(d, sizeof d);
}

// The same product for an even word count, on pairs of words as 64-bit digits (R = 2^(32 N) either way).
template <int N>
void MontMulPairs(const TEcMontCurve& C, const TEcLimbs& A, const TEcLimbs& B, TEcLimbs& Out) {
  constexpr int q = N / 2;
  uint64_t x[q], y[q], m[q], t[2 * q + 1] = {0}, d[q];
  MontMulPairWords(A.data(), B.data(), C.Modulus.data(), C.N0Inv, q, x, y, m, t, d, Out.data());
  CtWipe(x, sizeof x);
  CtWipe(y, sizeof y);
  CtWipe(t, sizeof t);
  CtWipe(d, sizeof d);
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
  TEcLimbs r = X;
  for (int i = 0; i < 32 * C.Limbs; ++i) ModAdd(C, r, r, r);
  Out = r;
  CtWipe(&r, sizeof r);
}

void FromMont(const TEcMontCurve& C, const TEcLimbs& X, TEcLimbs& Out) {
  TEcLimbs one{};
  one[0] = 1;
  MontMul(C, X, one, Out);
}

void PrepareCurve(TEcMontCurve& C) {
  C.N0Inv = MontInverse32(C.Modulus[0]);
  TEcLimbs one{};
  one[0] = 1;
  ToMont(C, one, C.One);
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
  TEcLimbs one{};
  one[0] = 1;
  ToMont(O, one, O.One);
}

// X^(m - 2) in Montgomery form (m is prime, so this is the inverse).
void ModInvertFermat(const TEcMontCurve& C, const TEcLimbs& X, TEcLimbs& Out) {
  TEcLimbs two{}, e, acc = C.One, t, u;
  two[0] = 2;
  LimbsSub(C.Modulus, two, C.Limbs, e);
  for (int i = 32 * C.Limbs - 1; i >= 0; --i) {
    MontMul(C, acc, acc, t);
    MontMul(C, t, X, u);
    const uint32_t bit = (e[i / 32] >> (i % 32)) & 1;
    LimbsSelect(t, u, 0u - bit, C.Limbs, acc);
  }
  Out = acc;
  CtWipe(&acc, sizeof acc);
  CtWipe(&t, sizeof t);
  CtWipe(&u, sizeof u);
}

void BytesToLimbs(const uint8_t* Bytes, int Count, TEcLimbs& Out) {
  Out.fill(0);
  for (int i = 0; i < Count; ++i) {
    Out[i / 4] |= uint32_t(Bytes[Count - 1 - i]) << (8 * (i % 4));
  }
}

void LimbsToBytes(const TEcLimbs& Limbs, int Count, uint8_t* Out) {
  for (int i = 0; i < Count; ++i) Out[Count - 1 - i] = static_cast<uint8_t>(Limbs[i / 4] >> (8 * (i % 4)));
}

int LimbsBitLength(const TEcLimbs& Limbs, int Count) {
  uint32_t top = Limbs[Count - 1];
  int zeros = 0;
  while (zeros < 32 && (top & 0x80000000u) == 0) {
    top <<= 1;
    ++zeros;
  }
  return 32 * Count - zeros;
}

void PointSelect(const TEcMontCurve& C, const TEcJacobianPoint& A, const TEcJacobianPoint& B, uint32_t Mask,
                 TEcJacobianPoint& Out) {
  LimbsSelect(A.X, B.X, Mask, C.Limbs, Out.X);
  LimbsSelect(A.Y, B.Y, Mask, C.Limbs, Out.Y);
  LimbsSelect(A.Z, B.Z, Mask, C.Limbs, Out.Z);
}

// 2P for a = -3 (a point at infinity stays there).
void PointDouble(const TEcMontCurve& C, const TEcJacobianPoint& P, TEcJacobianPoint& Out) {
  TEcLimbs delta, gamma, beta, alpha, t, u, x3, y3, z3;
  MontMul(C, P.Z, P.Z, delta);
  MontMul(C, P.Y, P.Y, gamma);
  MontMul(C, P.X, gamma, beta);
  ModSub(C, P.X, delta, t);
  ModAdd(C, P.X, delta, u);
  MontMul(C, t, u, t);
  ModAdd(C, t, t, alpha);
  ModAdd(C, alpha, t, alpha);  // 3 (X - delta)(X + delta)
  // x3 = alpha^2 - 8 beta
  MontMul(C, alpha, alpha, x3);
  ModAdd(C, beta, beta, u);  // 2 beta
  ModAdd(C, u, u, u);        // 4 beta
  ModAdd(C, u, u, t);        // 8 beta
  ModSub(C, x3, t, x3);
  // z3 = (Y + Z)^2 - gamma - delta
  ModAdd(C, P.Y, P.Z, z3);
  MontMul(C, z3, z3, z3);
  ModSub(C, z3, gamma, z3);
  ModSub(C, z3, delta, z3);
  // y3 = alpha (4 beta - x3) - 8 gamma^2
  ModSub(C, u, x3, y3);
  MontMul(C, alpha, y3, y3);
  MontMul(C, gamma, gamma, t);
  ModAdd(C, t, t, t);
  ModAdd(C, t, t, t);
  ModAdd(C, t, t, t);
  ModSub(C, y3, t, y3);
  Out.X = x3;
  Out.Y = y3;
  Out.Z = z3;
  for (TEcLimbs* l : {&delta, &gamma, &beta, &alpha, &t, &u, &x3, &y3, &z3}) CtWipe(l, sizeof *l);
}

// P1 + P2 for every pair of points, infinity and equal points included, without a branch.
void PointAdd(const TEcMontCurve& C, const TEcJacobianPoint& P1, const TEcJacobianPoint& P2,
              TEcJacobianPoint& Out) {
  const int n = C.Limbs;
  TEcLimbs z1z1, z2z2, u1, u2, s1, s2, h, r, hh, hhh, v, t;
  TEcJacobianPoint sum, d, inf;
  MontMul(C, P1.Z, P1.Z, z1z1);
  MontMul(C, P2.Z, P2.Z, z2z2);
  MontMul(C, P1.X, z2z2, u1);
  MontMul(C, P2.X, z1z1, u2);
  MontMul(C, P1.Y, z2z2, s1);
  MontMul(C, s1, P2.Z, s1);
  MontMul(C, P2.Y, z1z1, s2);
  MontMul(C, s2, P1.Z, s2);
  ModSub(C, u2, u1, h);
  ModSub(C, s2, s1, r);
  MontMul(C, h, h, hh);
  MontMul(C, hh, h, hhh);
  MontMul(C, u1, hh, v);
  // X3 = r^2 - h^3 - 2 u1 h^2
  MontMul(C, r, r, sum.X);
  ModSub(C, sum.X, hhh, sum.X);
  ModAdd(C, v, v, t);
  ModSub(C, sum.X, t, sum.X);
  // Y3 = r (u1 h^2 - X3) - s1 h^3
  ModSub(C, v, sum.X, t);
  MontMul(C, r, t, sum.Y);
  MontMul(C, s1, hhh, t);
  ModSub(C, sum.Y, t, sum.Y);
  // Z3 = Z1 Z2 h
  MontMul(C, P1.Z, P2.Z, t);
  MontMul(C, t, h, sum.Z);
  PointDouble(C, P1, d);
  inf.X.fill(0);
  inf.Y = C.One;
  inf.Z.fill(0);
  const uint32_t hZero = MaskIsZero(h, n);
  const uint32_t both = hZero & MaskIsZero(r, n);
  const uint32_t infMask = hZero & ~both;
  PointSelect(C, sum, inf, infMask, sum);
  PointSelect(C, sum, d, both, sum);
  PointSelect(C, sum, P2, MaskIsZero(P1.Z, n), sum);
  PointSelect(C, sum, P1, MaskIsZero(P2.Z, n), sum);
  Out = sum;
  for (TEcLimbs* l : {&z1z1, &z2z2, &u1, &u2, &s1, &s2, &h, &r, &hh, &hhh, &v, &t}) CtWipe(l, sizeof *l);
  CtWipe(&sum, sizeof sum);
  CtWipe(&d, sizeof d);
}

// Scalar x P, double-and-add-always over all 8 x Bytes bits of the big-endian scalar.
void ScalarMultiply(const TEcMontCurve& C, const TEcJacobianPoint& P, const uint8_t* Scalar,
                    TEcJacobianPoint& Out) {
  TEcJacobianPoint acc, t, u;
  acc.X.fill(0);
  acc.Y = C.One;
  acc.Z.fill(0);
  for (int i = 0; i < 8 * C.Bytes; ++i) {
    PointDouble(C, acc, t);
    PointAdd(C, t, P, u);
    const uint32_t bit = (Scalar[i / 8] >> (7 - i % 8)) & 1;
    PointSelect(C, t, u, 0u - bit, acc);
  }
  Out = acc;
  CtWipe(&acc, sizeof acc);
  CtWipe(&t, sizeof t);
  CtWipe(&u, sizeof u);
}

// Affine coordinates, still in Montgomery form.
void PointToAffine(const TEcMontCurve& C, const TEcJacobianPoint& P, TEcLimbs& X, TEcLimbs& Y) {
  TEcLimbs zi, zi2, zi3;
  ModInvertFermat(C, P.Z, zi);
  MontMul(C, zi, zi, zi2);
  MontMul(C, zi2, zi, zi3);
  MontMul(C, P.X, zi2, X);
  MontMul(C, P.Y, zi3, Y);
  CtWipe(&zi, sizeof zi);
  CtWipe(&zi2, sizeof zi2);
  CtWipe(&zi3, sizeof zi3);
}

// All ones when y^2 = x^3 - 3x + b.
uint32_t IsOnCurveMont(const TEcMontCurve& C, const TEcLimbs& X, const TEcLimbs& Y) {
  TEcLimbs l, r, t;
  MontMul(C, Y, Y, l);
  MontMul(C, X, X, r);
  MontMul(C, r, X, r);
  ModAdd(C, X, X, t);
  ModAdd(C, t, X, t);
  ModSub(C, r, t, r);
  ModAdd(C, r, C.B, r);
  return MaskEqual(l, r, C.Limbs);
}

// Checks the private key's length and range; D receives it as plain (not Montgomery) limbs.
void ParsePrivateKey(const TEcMontCurve& C, const TBytes& Key, TEcLimbs& D) {
  if (int32_t(Key.size()) != C.Bytes) Fail("EC private key must be " + std::to_string(C.Bytes) + " bytes");
  BytesToLimbs(Key.data(), C.Bytes, D);
  uint32_t valid = ~MaskIsZero(D, kMaxLimbs) & (0u - LimbsLess(D, C.Order, kMaxLimbs));
  CtDeclassify(valid);
  if (valid == 0) Fail("EC private key is outside the valid range");
}

// The peer's uncompressed point, checked and in Montgomery form.
void ParsePublicKey(const TEcMontCurve& C, const TBytes& Key, TEcJacobianPoint& Q) {
  if (int32_t(Key.size()) != 2 * C.Bytes + 1 || Key[0] != 0x04)
    Fail("EC public key must be an uncompressed point");
  TEcLimbs x, y;
  BytesToLimbs(Key.data() + 1, C.Bytes, x);
  BytesToLimbs(Key.data() + 1 + C.Bytes, C.Bytes, y);
  if (!LimbsLess(x, C.Modulus, kMaxLimbs) || !LimbsLess(y, C.Modulus, kMaxLimbs)) {
    Fail("EC public key coordinates are outside the field");
  }
  ToMont(C, x, Q.X);
  ToMont(C, y, Q.Y);
  Q.Z = C.One;
  if (IsOnCurveMont(C, Q.X, Q.Y) == 0) Fail("EC public key is not on the selected curve");
}

// The ECDSA hash conversion: the leftmost bits of the hash, as many as the order has, reduced once.
void HashToScalar(const TEcMontCurve& C, const TBytes& Hash, TEcLimbs& E) {
  TBytes h(Hash.begin(), Hash.begin() + std::min<size_t>(Hash.size(), size_t(C.Bytes)));
  const int orderBits = LimbsBitLength(C.Order, C.Limbs);
  const int excess = int(8 * h.size()) - orderBits;
  for (int s = 0; s < excess; ++s) {
    for (size_t i = h.size(); i-- > 0;) {
      h[i] = static_cast<uint8_t>((h[i] >> 1) | (i > 0 ? h[i - 1] << 7 : 0));
    }
  }
  BytesToLimbs(h.data(), int(h.size()), E);
  ReduceOnce(E, C.Order, C.Limbs, E);
  WipeBytes(h);
}

// The value's bytes without leading zeros (at least one), with a 00 in front when the top bit is set.
TBytes IntegerBytesForDer(const TEcLimbs& V, int Bytes) {
  TBytes raw(size_t(Bytes), 0);
  LimbsToBytes(V, Bytes, raw.data());
  size_t first = 0;
  while (first + 1 < raw.size() && raw[first] == 0) ++first;
  const size_t pad = raw[first] >= 0x80 ? 1 : 0;
  TBytes out(pad + raw.size() - first, 0);
  std::memcpy(out.data() + pad, raw.data() + first, raw.size() - first);
  return out;
}

TBytes EncodeEcdsaSignature(const TEcLimbs& R, const TEcLimbs& S, int Bytes) {
  const TBytes rb = IntegerBytesForDer(R, Bytes), sb = IntegerBytesForDer(S, Bytes);
  const size_t l = rb.size() + sb.size() + 4;
  TBytes out;
  out.reserve(l + 3);
  out.push_back(0x30);
  if (l >= 128) out.push_back(0x81);
  out.push_back(static_cast<uint8_t>(l));
  for (const TBytes* v : {&rb, &sb}) {
    out.push_back(0x02);
    out.push_back(static_cast<uint8_t>(v->size()));
    for (uint8_t b : *v) out.push_back(b);
  }
  return out;
}

// Scalar x (the curve's base point), affine, plain coordinates; raises Message at infinity.
void BaseOrPeerMultiply(const TEcMontCurve& C, const TEcJacobianPoint& P, const uint8_t* Scalar, TEcLimbs& X,
                        TEcLimbs& Y, const char* Message) {
  TEcJacobianPoint q;
  TWipeOnExit<TEcJacobianPoint> wipeQ(q);
  ScalarMultiply(C, P, Scalar, q);
  uint32_t atInfinity = MaskIsZero(q.Z, C.Limbs);
  CtDeclassify(atInfinity);
  if (atInfinity != 0) Fail(Message);
  TEcLimbs mx, my;
  TWipeOnExit<TEcLimbs> wipeX(mx), wipeY(my);
  PointToAffine(C, q, mx, my);
  FromMont(C, mx, X);
  FromMont(C, my, Y);
}

}  // namespace

TBytes NistDerivePublicKey(uint8_t Curve, const TBytes& PrivateKey) {
  TEcMontCurve c;
  TWipeOnExit<TEcMontCurve> wipeC(c);
  LoadNistCurve(Curve, c);
  PrepareCurve(c);
  TEcLimbs d, x, y;
  TWipeOnExit<TEcLimbs> wipeD(d), wipeX(x), wipeY(y);
  ParsePrivateKey(c, PrivateKey, d);
  const TEcJacobianPoint g{c.Gx, c.Gy, c.One};
  BaseOrPeerMultiply(c, g, PrivateKey.data(), x, y,
                     "EC public-key derivation produced the point at infinity");
  TBytes out(size_t(2 * c.Bytes + 1), 0);
  out[0] = 0x04;
  LimbsToBytes(x, c.Bytes, out.data() + 1);
  LimbsToBytes(y, c.Bytes, out.data() + 1 + c.Bytes);
  return out;
}

TBytes NistEcdh(uint8_t Curve, const TBytes& PrivateKey, const TBytes& PeerPublic) {
  TEcMontCurve c;
  TWipeOnExit<TEcMontCurve> wipeC(c);
  LoadNistCurve(Curve, c);
  PrepareCurve(c);
  TEcLimbs d, x, y;
  TWipeOnExit<TEcLimbs> wipeD(d), wipeX(x), wipeY(y);
  ParsePrivateKey(c, PrivateKey, d);
  TEcJacobianPoint q;
  ParsePublicKey(c, PeerPublic, q);
  BaseOrPeerMultiply(c, q, PrivateKey.data(), x, y, "ECDH produced the point at infinity");
  TBytes out(size_t(c.Bytes), 0);
  LimbsToBytes(x, c.Bytes, out.data());
  return out;
}

TBytes NistEcdsaSign(uint8_t Curve, const TBytes& Hash, const TBytes& PrivateKey) {
  TEcMontCurve c, o;
  TWipeOnExit<TEcMontCurve> wipeC(c), wipeO(o);
  LoadNistCurve(Curve, c);
  PrepareCurve(c);
  MakeOrderCurve(c, o);
  TEcLimbs d, e, k, r, s, x, y, t;
  TWipeOnExit<TEcLimbs> w1(d), w2(e), w3(k), w4(r), w5(s), w6(x), w7(y), w8(t);
  ParsePrivateKey(c, PrivateKey, d);
  HashToScalar(c, Hash, e);
  ToMont(o, d, d);
  ToMont(o, e, e);
  const int orderBits = LimbsBitLength(c.Order, c.Limbs);
  const uint8_t topMask = static_cast<uint8_t>(0xFF >> (8 * c.Bytes - orderBits));
  const TEcJacobianPoint g{c.Gx, c.Gy, c.One};
  TBytes nonce(size_t(c.Bytes), 0);
  struct TNonceWipe {
    TBytes& B;
    ~TNonceWipe() { WipeBytes(B); }
  } wipeNonce{nonce};
  for (int attempt = 0; attempt < 128; ++attempt) {
    FillRandom(nonce.data(), int64_t(nonce.size()));
    nonce[0] &= topMask;
    BytesToLimbs(nonce.data(), c.Bytes, k);
    uint32_t usable = ~MaskIsZero(k, c.Limbs) & (0u - LimbsLess(k, c.Order, c.Limbs));
    CtDeclassify(usable);
    if (usable == 0) continue;
    TEcJacobianPoint q;
    TWipeOnExit<TEcJacobianPoint> wipeQ(q);
    ScalarMultiply(c, g, nonce.data(), q);
    PointToAffine(c, q, x, y);
    FromMont(c, x, t);
    ReduceOnce(t, c.Order, c.Limbs, r);
    // r is part of the signature.
    CtDeclassify(r);
    if (MaskIsZero(r, c.Limbs) != 0) continue;
    // s = k^-1 (e + r d) mod n, in Montgomery form modulo n.
    ToMont(o, r, t);
    MontMul(o, t, d, t);
    ModAdd(o, e, t, s);
    ToMont(o, k, t);
    ModInvertFermat(o, t, t);
    MontMul(o, t, s, s);
    FromMont(o, s, s);
    CtDeclassify(s);
    if (MaskIsZero(s, c.Limbs) != 0) continue;
    return EncodeEcdsaSignature(r, s, c.Bytes);
  }
  Fail("Unable to generate an ECDSA nonce");
}
