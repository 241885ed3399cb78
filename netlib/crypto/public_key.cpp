// The public-key facade: X25519, NIST curves, modular exponentiation and the byte-string helpers.
#include "netlib/crypto/public_key.h"

#include "netlib/crypto/big_integer.h"
#include "netlib/crypto/bytes.h"
#include "netlib/crypto/internal/ct_check.h"
#include "netlib/crypto/internal/mont_pairs.h"
#include "netlib/crypto/support.h"

#include <string>

namespace {

[[noreturn]] void Fail(const std::string& Message) { throw EVantroCryptoError(seInternalError, Message); }

void CheckKey32(const TBytes& Key, const char* What) {
  if (Key.size() != 32) Fail(std::string(What) + " must be 32 bytes");
}

void CheckCurve(TVantroCryptoEcCurve Curve) {
  if (Curve > ecP521) Fail("Unsupported elliptic curve");
}

// ---- Montgomery arithmetic on k-word arrays (R = 2^(32k)) ----

// k words, least significant first; byte j from the end of Bytes goes to bits 8 (j mod 4) of word j div 4.
TLongWordArr BytesToWords(const TBytes& Bytes, size_t K) {
  if (Bytes.size() > 4 * K) Fail("Integer is wider than the modulus");
  TLongWordArr W(K, 0);
  for (size_t J = 0; J < Bytes.size(); ++J)
    W[J / 4] |= uint32_t(Bytes[Bytes.size() - 1 - J]) << (8 * (J % 4));
  return W;
}

bool WordsLess(const TLongWordArr& A, const TLongWordArr& B) {
  for (size_t I = A.size(); I-- > 0;) {
    if (A[I] != B[I]) return A[I] < B[I];
  }
  return false;
}

uint32_t MontgomeryN0Inv(uint32_t W) {
  if ((W & 1) == 0) Fail("Modulus must be odd");
  uint32_t X = 1;
  for (int I = 0; I < 5; ++I) X *= 2 - W * X;
  return 0u - X;
}

// Out = Mask ? B : A, word by word.
void SelectWords(const TLongWordArr& A, const TLongWordArr& B, uint32_t Mask, TLongWordArr& Out) {
  for (size_t I = 0; I < Out.size(); ++I) Out[I] = (A[I] & ~Mask) | (B[I] & Mask);
}

// D = A - B over the words of A; returns the borrow.
uint32_t SubWords(const uint32_t* A, const uint32_t* B, size_t K, uint32_t* D) {
  uint32_t Borrow = 0;
  for (size_t I = 0; I < K; ++I) {
    const uint64_t T = uint64_t(A[I]) - B[I] - Borrow;
    D[I] = static_cast<uint32_t>(T);
    Borrow = static_cast<uint32_t>(T >> 63);
  }
  return Borrow;
}

// R^2 mod M by 64k modular doublings of 1.
TLongWordArr MontgomeryRSquared(const TLongWordArr& M) {
  const size_t K = M.size();
  TLongWordArr X(K, 0), D(K, 0);
  X[0] = 1;
  for (size_t Step = 0; Step < 64 * K; ++Step) {
    uint32_t Carry = 0;
    for (size_t I = 0; I < K; ++I) {
      const uint32_t Next = X[I] >> 31;
      X[I] = (X[I] << 1) | Carry;
      Carry = Next;
    }
    const uint32_t Borrow = SubWords(X.data(), M.data(), K, D.data());
    SelectWords(X, D, 0u - (Carry | (Borrow ^ 1)), X);
  }
  WipeWords(D);
  return X;
}

// The Montgomery product on 64-bit digits (pairs of words) for an even word count; R = 2^(32k) as before.
void MontgomeryMultiplyPairs(const TLongWordArr& A, const TLongWordArr& B, const TLongWordArr& M,
                             uint32_t MInv, TLongWordArr& Out) {
  const size_t K = M.size(), Q = K / 2;
  std::vector<uint64_t> Buffer(6 * Q + 1, 0);
  Out.resize(K);
  uint64_t* X = Buffer.data();  // X, Y, N (Q digits each), T (2Q + 1), D (Q)
  MontMulPairWords(A.data(), B.data(), M.data(), MInv, Q, X, X + Q, X + 2 * Q, X + 3 * Q, X + 5 * Q + 1,
                   Out.data());
  SecureZero(Buffer.data(), Buffer.size() * sizeof(uint64_t));
}

// A x B x R^-1 mod M for A, B < M, with a constant-time final subtraction.
void MontgomeryMultiply(const TLongWordArr& A, const TLongWordArr& B, const TLongWordArr& M, uint32_t MInv,
                        TLongWordArr& Out) {
  const size_t K = M.size();
  if (K == 0 || A.size() != K || B.size() != K) Fail("Invalid Montgomery operand size");
  if (K % 2 == 0) {
    MontgomeryMultiplyPairs(A, B, M, MInv, Out);
    return;
  }
  TLongWordArr T(2 * K + 1, 0);
  for (size_t I = 0; I < K; ++I) {
    uint64_t Carry = 0;
    const uint64_t AI = A[I];
    for (size_t J = 0; J < K; ++J) {
      const uint64_t S = AI * B[J] + T[I + J] + Carry;
      T[I + J] = static_cast<uint32_t>(S);
      Carry = S >> 32;
    }
    T[I + K] = static_cast<uint32_t>(Carry);
  }
  for (size_t I = 0; I < K; ++I) {
    const uint64_t Q = uint32_t(T[I] * MInv);
    uint64_t Carry = 0;
    for (size_t J = 0; J < K; ++J) {
      const uint64_t S = Q * M[J] + T[I + J] + Carry;
      T[I + J] = static_cast<uint32_t>(S);
      Carry = S >> 32;
    }
    for (size_t J = I + K; J <= 2 * K; ++J) {
      const uint64_t S = uint64_t(T[J]) + Carry;
      T[J] = static_cast<uint32_t>(S);
      Carry = S >> 32;
    }
  }
  TLongWordArr High(T.begin() + K, T.begin() + 2 * K), D(K, 0);
  const uint32_t Borrow = SubWords(High.data(), M.data(), K, D.data());
  Out.resize(K);
  SelectWords(High, D, 0u - (T[2 * K] | (Borrow ^ 1)), Out);
  WipeWords(T);
  WipeWords(High);
  WipeWords(D);
}

TBytes WordsToBytes(const TLongWordArr& W, size_t Length) {
  TBytes Out(Length, 0);
  for (size_t J = 0; J < Length && J / 4 < W.size(); ++J) {
    Out[Length - 1 - J] = static_cast<uint8_t>(W[J / 4] >> (8 * (J % 4)));
  }
  return Out;
}

struct TCurveText {
  uint8_t Kind;
  uint32_t FieldBytes;
  const char *P, *A, *B, *Gx, *Gy, *N;
};

// SEC 2 domain parameters, each exactly 2 x FieldBytes hexadecimal digits.
const TCurveText kCurveTexts[3] = {
    {1, 32, "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF",
     "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFC",
     "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"},
    {2, 48,
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFF",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFF0000000000000000FFFFFFFC",
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973"},
    {3, 66,
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFF",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"
     "FFFFF"
     "FFFFFFFFFFFFFFFFFFFFFFFC",
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF07357"
     "3DF"
     "883D2C34F1EF451FD46B503F00",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE334"
     "8B3"
     "C1856A429BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353"
     "C"
     "7086A272C24088BE94769FD16650",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D0"
     "3BB5C9B8899C47AEBB6FB71E91386409"},
};

}  // namespace

// ---- X25519 ----

TBytes X25519PublicKey(const TBytes& Private) {
  CheckKey32(Private, "X25519 private key");
  uint8_t Key[32], Base[32] = {9}, Out[32];
  std::copy(Private.begin(), Private.end(), Key);
  X25519(Out, Key, Base);
  SecureZero(Key, sizeof Key);
  return TBytes(Out, Out + 32);
}

TBytes X25519SharedSecret(const TBytes& Private, const TBytes& Public) {
  CheckKey32(Private, "X25519 private key");
  CheckKey32(Public, "X25519 public key");
  uint8_t Key[32], Peer[32], Out[32];
  std::copy(Private.begin(), Private.end(), Key);
  std::copy(Public.begin(), Public.end(), Peer);
  X25519(Out, Key, Peer);
  SecureZero(Key, sizeof Key);
  uint8_t Acc = 0;
  for (uint8_t B : Out) Acc |= B;
  // Whether the secret is all zero is public: the handshake fails on it.
  CtDeclassify(Acc);
  if (Acc == 0) {
    SecureZero(Out, sizeof Out);
    Fail("X25519 produced an all-zero secret");
  }
  TBytes Result(Out, Out + 32);
  SecureZero(Out, sizeof Out);
  return Result;
}

// ---- NIST curves ----

void EcCurveParameters(TVantroCryptoECParameters& Params, TVantroCryptoEcCurve Curve) {
  CheckCurve(Curve);
  const TCurveText& T = kCurveTexts[Curve];
  Params = TVantroCryptoECParameters{};
  Params.CurveKind = T.Kind;
  Params.CryptographyClass = &TVantroCryptoECCryptographyFp::CreateFromParameters;
  Params.FieldBytes = T.FieldBytes;
  Params.P = T.P;
  Params.A = T.A;
  Params.B = T.B;
  Params.Gx = T.Gx;
  Params.Gy = T.Gy;
  Params.N = T.N;
}

std::unique_ptr<TVantroCryptoECCryptographyFp> CreateEcCurve(TVantroCryptoEcCurve Curve) {
  TVantroCryptoECParameters Params;
  EcCurveParameters(Params, Curve);
  auto Made = TVantroCryptoECCryptographyFp::CreateFromParameters(Params);
  return std::unique_ptr<TVantroCryptoECCryptographyFp>(
      static_cast<TVantroCryptoECCryptographyFp*>(Made.release()));
}

TBytes EcPublicKey(TVantroCryptoEcCurve Curve, const TBytes& Private) {
  CheckCurve(Curve);
  return NistDerivePublicKey(Curve, Private);
}

TBytes EcdhSharedSecret(TVantroCryptoEcCurve Curve, const TBytes& Private, const TBytes& PeerPublic) {
  CheckCurve(Curve);
  return NistEcdh(Curve, Private, PeerPublic);
}

bool EcdsaVerify(TVantroCryptoEcCurve Curve, const TBytes& Hash, const TBytes& Signature,
                 const TBytes& PublicKey) {
  if (PublicKey.size() == 1 && PublicKey[0] == 0x00) return false;
  const auto Ec = CreateEcCurve(Curve);
  try {
    const auto Point = Ec->DecodePoint(PublicKey, 0, int32_t(PublicKey.size()));
    return Ec->VerifyHash(Hash, Signature, Point.get());
  } catch (const EVantroCryptoError& E) {
    if (E.Code == seInvalidEcPointFormat) return false;
    throw;
  }
}

// ---- Modular exponentiation ----

TBytes ModPowPublic(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  if (Modulus.empty() || Exponent.empty()) Fail("Exponent and modulus must not be empty");
  const TBigInteger M = TBigInteger::CreateFromBytes(Modulus);
  if (M.IsZero()) Fail("Modulus must be positive");
  const TBigInteger B = TBigInteger::CreateFromBytes(Base), E = TBigInteger::CreateFromBytes(Exponent);
  return B.ModPow(E, M).ToBytes(int32_t(Modulus.size()));
}

TBytes ModPowSecret(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  if (Exponent.empty()) Fail("Secret exponent must not be empty");
  return ModPowConstantTime(Base, Exponent, Modulus);
}

TBytes ModPowConstantTime(const TBytes& Base, const TBytes& Exponent, const TBytes& Modulus) {
  const size_t K = (Modulus.size() + 3) / 4;
  if (K == 0) Fail("Modulus must not be empty");
  TLongWordArr M = BytesToWords(Modulus, K), B = BytesToWords(Base, K), X = BytesToWords(Exponent, K);
  struct TWipe {
    std::initializer_list<TLongWordArr*> Arrays;
    ~TWipe() {
      for (TLongWordArr* A : Arrays) WipeWords(*A);
    }
  };
  TLongWordArr RR, One(K, 0), Bm, Acc, Sq, Mu;
  TWipe Wipe{{&M, &B, &X, &RR, &One, &Bm, &Acc, &Sq, &Mu}};
  if (!WordsLess(B, M)) Fail("Base must be smaller than the modulus");
  const uint32_t MInv = MontgomeryN0Inv(M[0]);
  RR = MontgomeryRSquared(M);
  One[0] = 1;
  MontgomeryMultiply(B, RR, M, MInv, Bm);
  MontgomeryMultiply(One, RR, M, MInv, Acc);
  for (size_t I = 32 * K; I-- > 0;) {
    MontgomeryMultiply(Acc, Acc, M, MInv, Sq);
    MontgomeryMultiply(Sq, Bm, M, MInv, Mu);
    const uint32_t Bit = (X[I / 32] >> (I % 32)) & 1;
    SelectWords(Sq, Mu, 0u - Bit, Acc);
  }
  MontgomeryMultiply(Acc, One, M, MInv, Sq);
  return WordsToBytes(Sq, Modulus.size());
}

// ---- Byte-string helpers ----

TBytes StripLeadingZeros(const TBytes& Bytes) {
  size_t First = 0;
  while (First < Bytes.size() && Bytes[First] == 0) ++First;
  return TBytes(Bytes.begin() + First, Bytes.end());
}

bool MagnitudeLess(const TBytes& A, const TBytes& B) {
  if (A.size() != B.size()) return A.size() < B.size();
  for (size_t I = 0; I < A.size(); ++I) {
    if (A[I] != B[I]) return A[I] < B[I];
  }
  return false;
}

int32_t BitLength(const TBytes& Bytes) {
  if (Bytes.empty()) return 0;
  int32_t TopBits = 0;
  for (uint8_t B = Bytes[0]; B != 0; B >>= 1) ++TopBits;
  return int32_t(8 * (Bytes.size() - 1)) + TopBits;
}

bool ConstantTimeEquals(const TBytes& A, const TBytes& B) {
  if (A.size() != B.size()) return false;
  return ConstantTimeDiff(A.data(), B.data(), A.size()) == 0;
}
