// The fixed-size ECDSA check of the stored NIST curves against the big-integer one: the same answer for
// valid signatures, damaged ones, and the edge cases of the shared doubling chain (u1 G = u2 Q, a sum at
// infinity, a hash that is 0 or n modulo n).
#include "netlib/crypto/ec_cryptography.h"
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/rng.h"
#include "tests/netlib/crypto/test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cryptotest::DerSignature;

struct TVerifyCurve {
  const char* Name;
  TVantroCryptoEcCurve Curve;
  int Bytes;
};
const TVerifyCurve kVerifyCurves[] = {{"P-256", ecP256, 32}, {"P-384", ecP384, 48}, {"P-521", ecP521, 66}};

TBytes Random(size_t N) {
  TBytes B(N);
  FillRandom(B.data(), int64_t(N));
  return B;
}

TBigInteger Big(const TBytes& B) { return TBigInteger::CreateFromBytes(B); }

// A random scalar in [1, n - 1].
TBigInteger RandomScalar(const TBigInteger& N, int Bytes) {
  for (;;) {
    TBigInteger k = Big(Random(size_t(Bytes) + 8)).Modulo(N);
    if (!k.IsZero()) return k;
  }
}

// Checks one case with the facade (fixed-size), the curve object's VerifyHash (fixed-size for a stored
// curve) and its big-integer path; all three must give Expected.
void ExpectVerify(const TVerifyCurve& C, const TBytes& Hash, const TBytes& Sig, const TBytes& Key,
                  bool Expected) {
  const auto Curve = CreateEcCurve(C.Curve);
  const auto Point = Curve->DecodePoint(Key, 0, int32_t(Key.size()));
  EXPECT_EQ(Curve->VerifyHashBigInteger(Hash, Sig, Point.get()), Expected) << "big integers";
  EXPECT_EQ(Curve->VerifyHash(Hash, Sig, Point.get()), Expected) << "curve object";
  EXPECT_EQ(EcdsaVerify(C.Curve, Hash, Sig, Key), Expected) << "facade";
}

}  // namespace

TEST(NistVerify, AgreesWithBigIntegersOnRandomSignatures) {
  for (const auto& C : kVerifyCurves) {
    SCOPED_TRACE(C.Name);
    const auto Curve = CreateEcCurve(C.Curve);
    for (int i = 0; i < 6; ++i) {
      const TBytes Private = RandomScalar(Curve->N, C.Bytes).ToBytes(C.Bytes);
      const TBytes Key = EcPublicKey(C.Curve, Private);
      // Hashes shorter than, as long as and longer than the field (cut, and shifted for P-521's 66 bytes).
      const TBytes Hash = Random(i % 3 == 0 ? 20 : i % 3 == 1 ? size_t(C.Bytes) : 80);
      const TBytes Sig = NistEcdsaSign(uint8_t(C.Curve), Hash, Private);
      ExpectVerify(C, Hash, Sig, Key, true);
      TBytes BadHash = Hash;
      BadHash[size_t(i) % BadHash.size()] ^= 0x10;
      ExpectVerify(C, BadHash, Sig, Key, false);
      TBytes OtherKey = EcPublicKey(C.Curve, RandomScalar(Curve->N, C.Bytes).ToBytes(C.Bytes));
      ExpectVerify(C, Hash, Sig, OtherKey, false);
    }
  }
}

TEST(NistVerify, EdgeCasesOfTheSharedChain) {
  for (const auto& C : kVerifyCurves) {
    SCOPED_TRACE(C.Name);
    const auto Curve = CreateEcCurve(C.Curve);
    const TBigInteger& N = Curve->N;
    const TBigInteger d = RandomScalar(N, C.Bytes), k = RandomScalar(N, C.Bytes);
    const TBytes Key = EcPublicKey(C.Curve, d.ToBytes(C.Bytes));
    // r = x(k G) mod n.
    const TBytes KG = EcPublicKey(C.Curve, k.ToBytes(C.Bytes));
    const TBigInteger r = TBigInteger::CreateFromBytesRange(KG, 1, C.Bytes).Modulo(N);
    const TBigInteger rd = r.Multiply(d).Modulo(N);
    const TBigInteger two = TBigInteger::CreateFromInt64(2);
    // A hash of the field's size whose conversion gives E (P-521 keeps the leftmost 521 of 528 bits).
    const auto HashOf = [&](const TBigInteger& E) {
      return (C.Curve == ecP521 ? E.ShiftLeft(7) : E).ToBytes(C.Bytes);
    };
    {
      // e = r d and s = 2 r d / k: u1 = u2 d = k / 2, so u1 G = u2 Q and the sum is k G: valid.
      SCOPED_TRACE("u1 G = u2 Q");
      const TBigInteger s = two.Multiply(rd).Multiply(k.ModInverse(N)).Modulo(N);
      ExpectVerify(C, HashOf(rd), DerSignature(r, s), Key, true);
    }
    {
      // e = -r d: u1 G + u2 Q is the point at infinity for every s.
      SCOPED_TRACE("sum at infinity");
      const TBigInteger e = N.Subtract(rd);
      ExpectVerify(C, HashOf(e), DerSignature(r, RandomScalar(N, C.Bytes)), Key, false);
    }
    {
      // A hash of zeros and a hash equal to n: u1 = 0 is refused.
      SCOPED_TRACE("hash 0 and n");
      const TBigInteger s = RandomScalar(N, C.Bytes);
      ExpectVerify(C, TBytes(size_t(C.Bytes), 0), DerSignature(r, s), Key, false);
      ExpectVerify(C, HashOf(N), DerSignature(r, s), Key, false);
    }
    {
      // The largest r and s: n - 1 (false, but the whole chain runs).
      SCOPED_TRACE("r = s = n - 1");
      const TBigInteger top = N.Subtract(TBigInteger::CreateFromInt64(1));
      ExpectVerify(C, Random(size_t(C.Bytes)), DerSignature(top, top), Key, false);
    }
    {
      // r, s = 0 or n.
      SCOPED_TRACE("out of range");
      ExpectVerify(C, Random(16), DerSignature(TBigInteger::CreateFromInt64(0), r), Key, false);
      ExpectVerify(C, Random(16), DerSignature(r, N), Key, false);
    }
  }
}

// A curve object whose base point is not the stored one is not taken for a stored curve: with 2G as its
// base point, a signature made with G is false on both paths, and one made for 2G (the key's scalar
// halved) is true on both.
TEST(NistVerify, AnotherBasePointTakesTheBigIntegerPath) {
  TVantroCryptoECParameters Params;
  EcCurveParameters(Params, ecP256);
  const auto Standard = CreateEcCurve(ecP256);
  const TBigInteger two = TBigInteger::CreateFromInt64(2);
  const TBytes G2 = EcPublicKey(ecP256, two.ToBytes(32));
  const TBigInteger G2x = TBigInteger::CreateFromBytesRange(G2, 1, 32);
  const TBigInteger G2y = TBigInteger::CreateFromBytesRange(G2, 33, 32);
  Params.Gx = G2x.ToStringRadix(16);
  Params.Gy = G2y.ToStringRadix(16);
  const auto Other = TVantroCryptoECCryptographyFp::CreateFromParameters(Params);
  const auto& Curve = dynamic_cast<const TVantroCryptoECCryptographyBI&>(*Other);
  const TBigInteger d = RandomScalar(Standard->N, 32);
  const TBytes Key = EcPublicKey(ecP256, d.ToBytes(32));
  const auto Point = Curve.DecodePoint(Key, 0, int32_t(Key.size()));
  const TBytes Hash = Random(32);
  // Signed with G and the key d: false under the base point 2G.
  const TBytes Sig = NistEcdsaSign(kNistP256, Hash, d.ToBytes(32));
  EXPECT_FALSE(Curve.VerifyHash(Hash, Sig, Point.get()));
  EXPECT_FALSE(Curve.VerifyHashBigInteger(Hash, Sig, Point.get()));
  // Q = d G = (d / 2)(2G): sign with nonce k' for 2G by hand, r = x(k' 2G), s = (e + r d / 2) / k'.
  const TBigInteger& N = Standard->N;
  const TBigInteger k = RandomScalar(N, 32);
  const TBytes R = EcPublicKey(ecP256, k.Multiply(two).Modulo(N).ToBytes(32));
  const TBigInteger r = TBigInteger::CreateFromBytesRange(R, 1, 32).Modulo(N);
  const TBigInteger e = TBigInteger::CreateFromBytes(Hash);
  const TBigInteger dHalf = d.Multiply(two.ModInverse(N)).Modulo(N);
  const TBigInteger s = e.Add(r.Multiply(dHalf)).Multiply(k.ModInverse(N)).Modulo(N);
  const TBytes Sig2 = DerSignature(r, s);
  EXPECT_TRUE(Curve.VerifyHash(Hash, Sig2, Point.get()));
  EXPECT_TRUE(Curve.VerifyHashBigInteger(Hash, Sig2, Point.get()));
}
