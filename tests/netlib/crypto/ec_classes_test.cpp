// The big-integer curve classes: point arithmetic, SEC 1 coding, strict DER signatures and FIPS 186-4
// ECDSA signature verification vectors.
#include "netlib/crypto/ec_cryptography.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/hash.h"
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/test_util.h"
#include "tests/netlib/crypto/vector_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using cryptotest::DerSignature;
using cryptotest::ToHex;

namespace {

// The tests that loop over curves take them from here. The field widths are 32, 48 and 66 bytes,
// so sizes in those tests come from FieldBytes() and are not written out.
const TVantroCryptoEcCurve kAllCurves[] = {ecP256, ecP384, ecP521};

TBigInteger Hex(const std::string& Text) { return TBigInteger::CreateFromString(Text, 16); }

// The cast to a reference throws std::bad_cast when the point is of another class, so a wrong type
// ends the test instead of being read as big integers. The result refers into the object that P
// owns: with a temporary, as in AsBI(Mul(K)), it is valid just to the end of that expression.
TVantroCryptoECPointBI& AsBI(const std::unique_ptr<TVantroCryptoCustomECPoint>& P) {
  return dynamic_cast<TVantroCryptoECPointBI&>(*P);
}

// Maps the hash name from a vector section to a fresh hash object. ADD_FAILURE does not leave the
// function, so an unknown name marks the test as failed and then yields empty bytes.
TBytes HashWith(const std::string& Name, const TBytes& Message) {
  std::unique_ptr<THashAlgorithm> H;
  if (Name == "SHA-1")
    H = std::make_unique<THash_SHA1>();
  else if (Name == "SHA-224")
    H = std::make_unique<THash_SHA2_224>();
  else if (Name == "SHA-256")
    H = std::make_unique<THash_SHA2_256>();
  else if (Name == "SHA-384")
    H = std::make_unique<THash_SHA2_384>();
  else if (Name == "SHA-512")
    H = std::make_unique<THash_SHA2_512>();
  else
    ADD_FAILURE() << "unknown hash " << Name;
  return H ? H->ComputeHash(Message) : TBytes();
}

}  // namespace

// FIPS 186-4 SigVer (CAVS 11.0) for P-256, P-384 and P-521 with every SHA-1/SHA-2 hash: valid signatures
// verify, and those with a changed message, key, r or s do not.
TEST(EcdsaVerify, Fips186SigVerVectors) {
  REQUIRE_CRYPTO_VECTORS();
  const auto Records = ReadVectorFile("asymmetric/ECDSA/FIPS_186-3/SigVer.rsp");
  const struct {
    const char* Name;
    TVantroCryptoEcCurve Curve;
    // Width of one coordinate. P-521 needs 66 bytes because 521 bits are 65 full bytes and one bit
    // more.
    int Bytes;
  } kCurves[] = {{"P-256", ecP256, 32}, {"P-384", ecP384, 48}, {"P-521", ecP521, 66}};
  int Passed = 0, Failed = 0;
  for (const auto& R : Records) {
    const auto Direction = R.Section.find("DIRECTION");
    if (Direction == R.Section.end() || !R.Has("RESULT")) continue;
    const std::string& Section = Direction->second;  // "P-256,SHA-384"
    // For "P-256,SHA-384" the comma is at index 5: the first five characters name the curve, and
    // the text from index 6 on names the hash.
    const size_t Comma = Section.find(',');
    for (const auto& C : kCurves) {
      // A section for a curve that is not in kCurves matches no entry, so its records are passed
      // over and counted neither as passed nor as failed.
      if (Section.substr(0, Comma) != C.Name) continue;
      SCOPED_TRACE(Section + " Msg " + R.Get("MSG").substr(0, 16) + " " + R.Get("RESULT"));
      const TBytes Hash = HashWith(Section.substr(Comma + 1), R.Bytes("MSG"));
      // Builds the uncompressed SEC 1 form, 04 || X || Y. Both coordinates go through a number and
      // back at the curve's full width, as a coordinate with leading zeros must still fill its
      // place: the key is 65, 97 or 133 bytes long.
      TBytes Q{0x04};
      for (const char* K : {"QX", "QY"}) {
        const TBytes V = Hex(R.Get(K)).ToBytes(C.Bytes);
        Q.insert(Q.end(), V.begin(), V.end());
      }
      const TBytes Sig = DerSignature(Hex(R.Get("R")), Hex(R.Get("S")));
      // The result text starts with P or F and may go on with a reason, so the first letter alone
      // decides.
      const bool Expected = R.Get("RESULT")[0] == 'P';
      EXPECT_EQ(EcdsaVerify(C.Curve, Hash, Sig, Q), Expected);
      if (Expected) {
        ++Passed;
        // One flipped bit of the hash or of s makes it fail.
        TBytes BadHash = Hash;
        // The first byte counts for every pairing of hash and curve. ECDSA keeps the leftmost bits
        // of a hash longer than the group order, so with SHA-512 on P-256 a flip in the last 32
        // bytes would change nothing.
        BadHash[0] ^= 0x01;
        EXPECT_FALSE(EcdsaVerify(C.Curve, BadHash, Sig, Q));
        const TBytes BadSig =
            DerSignature(Hex(R.Get("R")), Hex(R.Get("S")).Add(TBigInteger::CreateFromInt64(1)));
        EXPECT_FALSE(EcdsaVerify(C.Curve, Hash, BadSig, Q));
      } else {
        ++Failed;
      }
    }
  }
  // Lower bounds on both counts keep the test from passing when the file was read but its records
  // were not recognised.
  EXPECT_GE(Passed, 30);
  EXPECT_GE(Failed, 100);
}

TEST(EcCurveClasses, DecodeAndEncodePoints) {
  for (TVantroCryptoEcCurve Id : kAllCurves) {
    const auto C = CreateEcCurve(Id);
    SCOPED_TRACE(C->FieldBytes());
    const int32_t FB = int32_t(C->FieldBytes());
    // The single byte 00 is the point at infinity.
    const auto Inf = C->DecodePoint(TBytes{0x00}, 0, 1);
    EXPECT_TRUE(AsBI(Inf).IsInfinity());
    EXPECT_EQ(C->EncodePoint(Inf.get()), TBytes{0x00});
    // G round-trips with Z = 1, also from inside a larger buffer.
    TBytes GBytes = C->EncodePoint(C->G.get());
    // Fatal on a mismatch, because the copies and slices below rely on this length: 1 + 2 * 32 =
    // 65 bytes for P-256.
    ASSERT_EQ(GBytes.size(), size_t(2 * FB + 1));
    TBytes Framed(2 + GBytes.size() + 1, 0xCC);  // AA BB || G || CC
    Framed[0] = 0xAA;
    Framed[1] = 0xBB;
    std::copy(GBytes.begin(), GBytes.end(), Framed.begin() + 2);
    const auto G = C->DecodePoint(Framed, 2, int32_t(GBytes.size()));
    EXPECT_TRUE(AsBI(G).Z->Equals(TBigInteger::CreateFromInt64(1)));
    EXPECT_TRUE(G->IsEqual(C->G.get()));
    EXPECT_EQ(C->EncodePoint(G.get()), GBytes);
    // Refusals: 04 || 0 || 0 (not on the curve), the compressed form, bad lengths and ranges, x = p.
    const auto Refused = [&](const TBytes& B, int32_t Offset, int32_t Count) {
      try {
        C->DecodePoint(B, Offset, Count);
      } catch (const EVantroCryptoError& E) {
        return E.Code == seInvalidEcPointFormat;
      }
      return false;
    };
    // With x = y = 0 the curve equation y^2 = x^3 + ax + b shrinks to 0 = b, which holds on none
    // of these curves.
    TBytes Zero(size_t(2 * FB + 1), 0);
    Zero[0] = 0x04;
    EXPECT_TRUE(Refused(Zero, 0, int32_t(Zero.size())));
    TBytes Compressed(GBytes.begin(), GBytes.begin() + 1 + FB);
    Compressed[0] = 0x03;
    EXPECT_TRUE(Refused(Compressed, 0, int32_t(Compressed.size())));
    // One byte too few, for P-256 a count of 64 where 65 is needed. The next call has the right
    // count but starts at offset 1, so it would run one byte past the end of the array.
    EXPECT_TRUE(Refused(GBytes, 0, int32_t(GBytes.size()) - 1));
    EXPECT_TRUE(Refused(GBytes, 1, int32_t(GBytes.size())));
    EXPECT_TRUE(Refused(GBytes, -1, 1));
    // Puts p in the place of x and keeps the y of G. Coordinates must lie in 0..p-1, so p is the
    // smallest value out of range.
    TBytes XIsP = GBytes;
    const TBytes PB = C->P.ToBytes(FB);
    std::copy(PB.begin(), PB.end(), XIsP.begin() + 1);
    EXPECT_TRUE(Refused(XIsP, 0, int32_t(XIsP.size())));
  }
}

TEST(EcCurveClasses, ScalarMultiplicationIdentities) {
  for (TVantroCryptoEcCurve Id : kAllCurves) {
    const auto C = CreateEcCurve(Id);
    SCOPED_TRACE(C->FieldBytes());
    // The product comes back as a new point that can be compared with IsEqual at once, unlike the
    // results of DoublePoint and AddPoints, which are normalised first.
    const auto Mul = [&](const TBigInteger& K) { return C->MultiplyPoint(C->G.get(), &K); };
    // n is the order of G, so n G is the point at infinity, just as 0 G is.
    EXPECT_TRUE(AsBI(Mul(C->N)).IsInfinity());
    EXPECT_TRUE(AsBI(Mul(TBigInteger::CreateFromInt64(0))).IsInfinity());
    EXPECT_TRUE(Mul(TBigInteger::CreateFromInt64(1))->IsEqual(C->G.get()));
    TVantroCryptoECPointBI Twice;
    C->DoublePoint(*C->G, Twice);
    // Doubling leaves Jacobian coordinates, in which one point has many (X, Y, Z) forms. Bringing
    // Z to 1 makes the comparison by coordinates meaningful.
    C->NormalizePoint(Twice);
    EXPECT_TRUE(Mul(TBigInteger::CreateFromInt64(2))->IsEqual(&Twice));
    // P + P doubles; P + (-P) is the point at infinity.
    TVantroCryptoECPointBI Sum;
    // Equal inputs are a special case: the general addition formula divides by the difference of
    // the x coordinates, which is zero here, so the sum has to come from doubling.
    C->AddPoints(*C->G, *C->G, Sum);
    C->NormalizePoint(Sum);
    EXPECT_TRUE(Sum.IsEqual(&Twice));
    TVantroCryptoECPointBI Neg;
    // NegatePoint works in place, so it is given a copy and the curve's own G stays as it is.
    Neg.CopyFrom(C->G.get());
    C->NegatePoint(Neg);
    C->AddPoints(*C->G, Neg, Sum);
    EXPECT_TRUE(Sum.IsInfinity());
    // k G by the variable-time classes equals the constant-time public key of k, for a long scalar.
    const TBigInteger K = C->N.Subtract(Hex("123456789ABCDEF123456789ABCDEF"));
    EXPECT_EQ(C->EncodePoint(Mul(K).get()), EcPublicKey(Id, K.ToBytes(int32_t(C->FieldBytes()))));
    // Refusals: a negative scalar, a Jacobian (Z != 1) input.
    try {
      Mul(TBigInteger::CreateFromInt64(-3));
      ADD_FAILURE() << "negative scalar accepted";
    } catch (const EVantroCryptoError& E) {
      EXPECT_EQ(E.Code, seNegativeUnderflow);
    }
    TVantroCryptoECPointBI Jacobian;
    C->DoublePoint(*C->G, Jacobian);
    const TBigInteger Three = TBigInteger::CreateFromInt64(3);
    EXPECT_THROW(C->MultiplyPoint(&Jacobian, &Three), EVantroCryptoError);
    TVantroCryptoECPointBI Infinity;
    // Affine coordinates are found by dividing by powers of Z. Infinity has Z = 0 and no affine
    // form, so normalising it has to be an error.
    Infinity.SetInfinity();
    try {
      C->NormalizePoint(Infinity);
      ADD_FAILURE() << "infinity normalised";
    } catch (const EVantroCryptoError& E) {
      EXPECT_EQ(E.Code, sePointAtInfinity);
    }
  }
}

TEST(EcCurveClasses, WnafDigits) {
  for (const char* Text :
       {"1", "F", "1F", "10", "FFFFFFFF", "123456789ABCDEF0123456789", "8000000000000001"}) {
    SCOPED_TRACE(Text);
    const TBigInteger K = Hex(Text);
    const TIntArr Digits = ComputeWnaf(K);
    // The digits are 0 or odd in -15..15, the top one positive, and they add up to the scalar.
    TBigInteger Sum = TBigInteger::CreateFromInt64(0);
    // Digits are stored lowest first, so the loop starts at the top and doubles before it adds.
    // For 1F the digits -1, 0, 0, 0, 0, 1 would give 1, 2, 4, 8, 16 and then 32 - 1 = 31. That is
    // six digits for a five-bit number, which is why the length may exceed BitCount() by one.
    for (size_t I = Digits.size(); I-- > 0;) {
      EXPECT_TRUE(Digits[I] == 0 || (Digits[I] % 2 != 0 && Digits[I] > -16 && Digits[I] < 16));
      Sum = Sum.ShiftLeft(1).Add(TBigInteger::CreateFromInt64(Digits[I]));
    }
    EXPECT_GT(Digits.back(), 0);
    EXPECT_LE(int32_t(Digits.size()), K.BitCount() + 1);
    EXPECT_TRUE(Sum.Equals(K));
  }
  // Zero has no digits at all, so it is kept out of the loop above, where back() needs at least
  // one.
  EXPECT_TRUE(ComputeWnaf(TBigInteger::CreateFromInt64(0)).empty());
}

TEST(EcCurveClasses, StrictSignatureDecoding) {
  TBytes R, S;
  // SEQUENCE of 6 bytes holding two one-byte INTEGERs, 5 and 7. The outputs are plain magnitudes
  // without tag or length.
  EXPECT_TRUE(DecodeEcdsaSignature({0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07}, R, S));
  EXPECT_EQ(R, TBytes{5});
  EXPECT_EQ(S, TBytes{7});
  // 80 has its top bit set and would read as negative, so DER puts 00 before it. That byte is
  // required here and is dropped from the output.
  EXPECT_TRUE(DecodeEcdsaSignature({0x30, 0x07, 0x02, 0x02, 0x00, 0x80, 0x02, 0x01, 0x07}, R, S));
  EXPECT_EQ(R, TBytes{0x80});
  const TBytes kBad[] = {
      {0x30, 0x06, 0x02, 0x01, 0x85, 0x02, 0x01, 0x07},        // negative r
      {0x30, 0x07, 0x02, 0x02, 0x00, 0x05, 0x02, 0x01, 0x07},  // superfluous leading 00
      {0x30, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07, 0x00},  // trailing byte
      {0x30, 0x81, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07},  // long form below 128
      {0x30, 0x07, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07},        // SEQUENCE length too long
      {0x30, 0x05, 0x02, 0x00, 0x02, 0x01, 0x07},              // empty INTEGER
      {0x31, 0x06, 0x02, 0x01, 0x05, 0x02, 0x01, 0x07},        // not a SEQUENCE
      {0x30, 0x06, 0x04, 0x01, 0x05, 0x02, 0x01, 0x07},        // not an INTEGER
      {0x30, 0x83, 0x00, 0x00, 0x06},                          // three length bytes
      {0x30},                                                  // short
  };
  // Strict DER leaves one encoding for each pair (r, s). Just the return value is checked, so
  // nothing is said about R and S after a refusal.
  for (const TBytes& B : kBad) EXPECT_FALSE(DecodeEcdsaSignature(B, R, S)) << ToHex(B);
}

TEST(EcCurveClasses, SignaturesOutOfRangeAreFalse) {
  const TBytes Hash(32, 0x5A);
  for (TVantroCryptoEcCurve Id : kAllCurves) {
    const auto C = CreateEcCurve(Id);
    SCOPED_TRACE(C->FieldBytes());
    const TBigInteger D = C->N.Subtract(Hex("0123456789ABCDEF"));
    const auto QPoint = C->MultiplyPoint(C->G.get(), &D);
    const TBytes Q = C->EncodePoint(QPoint.get());
    TBytes Good;
    C->SignHash(Good, Hash, D);
    TBytes RBytes, SBytes;
    ASSERT_TRUE(DecodeEcdsaSignature(Good, RBytes, SBytes));
    const TBigInteger R = TBigInteger::CreateFromBytes(RBytes), S = TBigInteger::CreateFromBytes(SBytes);
    // The untouched signature must verify first. Otherwise the refusals below could come from a
    // bad key or hash and would show nothing about the changed part.
    ASSERT_TRUE(EcdsaVerify(Id, Hash, Good, Q));
    const TBigInteger One = TBigInteger::CreateFromInt64(1), Zero = TBigInteger::CreateFromInt64(0);
    // r and s are compared as they stand, never modulo n: r + n and s + n name the same residues.
    const struct {
      const char* Name;
      TBytes Sig;
    } kCases[] = {
        {"r + n", DerSignature(R.Add(C->N), S)},
        {"s + n", DerSignature(R, S.Add(C->N))},
        {"r 0", DerSignature(Zero, S)},
        {"s 0", DerSignature(R, Zero)},
        {"r n", DerSignature(C->N, S)},
        {"s n", DerSignature(R, C->N)},
        {"r 1, s 1", DerSignature(One, One)},
        {"empty", {}},
        {"one byte", {0x30}},
        {"empty sequence", {0x30, 0x00}},
    };
    // Both entry points have to refuse: EcdsaVerify, which takes the key as bytes, and VerifyHash,
    // which takes a decoded point. The pair r = 1, s = 1 is in range and so has to fail in the
    // curve arithmetic itself.
    for (const auto& c : kCases) {
      SCOPED_TRACE(c.Name);
      EXPECT_FALSE(EcdsaVerify(Id, Hash, c.Sig, Q));
      EXPECT_FALSE(C->VerifyHash(Hash, c.Sig, QPoint.get()));
    }
    EXPECT_FALSE(EcdsaVerify(Id, Hash, Good, TBytes{0x00}));
    TBytes Compressed(Q.begin(), Q.begin() + 1 + static_cast<std::ptrdiff_t>(C->FieldBytes()));
    // 02 stands for an even y and 03 for an odd one, so this is a correct compressed form of the
    // same key. It is refused for its form and not for the point it names.
    Compressed[0] = 0x02 | (Q.back() & 1);
    EXPECT_FALSE(EcdsaVerify(Id, Hash, Good, Compressed));
  }
}

// A signature made by the class (through the constant-time signer) verifies; two signatures differ.
TEST(EcCurveClasses, SignHashRoundTrip) {
  // 64 bytes are more than the order of P-256 and P-384 can hold and fewer than the 66 of P-521,
  // so the loop covers hashes that are shortened and one that is used whole.
  const TBytes Hash64(64, 0xA5);
  for (TVantroCryptoEcCurve Id : kAllCurves) {
    const auto C = CreateEcCurve(Id);
    SCOPED_TRACE(C->FieldBytes());
    const TBigInteger D = C->N.Subtract(Hex("FEDCBA9876543210"));
    const auto Q = C->MultiplyPoint(C->G.get(), &D);
    TBytes Sig1, Sig2;
    C->SignHash(Sig1, Hash64, D);
    C->SignHash(Sig2, Hash64, D);
    // Same key and same hash, so the difference comes from the per-signature secret. Were it
    // repeated for two different hashes, the private key could be computed from the signatures.
    EXPECT_NE(Sig1, Sig2);
    EXPECT_TRUE(C->VerifyHash(Hash64, Sig1, Q.get()));
    EXPECT_TRUE(C->VerifyHash(Hash64, Sig2, Q.get()));
    // P-521 signatures use the long length form.
    EXPECT_EQ(Sig1[1] == 0x81, Id == ecP521);
    TBytes KeyPriv, KeyPub;
    EXPECT_THROW(C->GenerateKeyPair(KeyPriv, KeyPub), EVantroCryptoError);
  }
}

TEST(EcCurveClasses, CopyAndCompare) {
  const auto A = CreateEcCurve(ecP384);
  TVantroCryptoECCryptographyFp B;
  B.CopyFrom(A.get());
  EXPECT_TRUE(B.IsEqual(A.get()));
  EXPECT_TRUE(B.Initialized());
  EXPECT_EQ(B.GetFieldBits(), 384);
  EXPECT_FALSE(B.IsEqual(CreateEcCurve(ecP256).get()));
}

// One curve object verifies on several threads at once (its prime's Barrett constant is shared).
TEST(EcCurveClasses, SharedCurveVerifiesOnThreads) {
  const auto C = CreateEcCurve(ecP256);
  const TBigInteger D = Hex("C0FFEE1234567890C0FFEE1234567890");
  const auto Q = C->MultiplyPoint(C->G.get(), &D);
  const TBytes Hash(32, 0x3C);
  TBytes Sig;
  C->SignHash(Sig, Hash, D);
  std::vector<std::thread> Threads;
  std::atomic<int> Good{0};
  for (int T = 0; T < 4; ++T) {
    // Captures by reference are valid because the threads are joined before these locals go out of
    // scope. The counter is atomic since the threads raise it together, and it is read after the
    // join: 4 threads times 3 rounds make 12.
    Threads.emplace_back([&] {
      for (int I = 0; I < 3; ++I) {
        if (C->VerifyHash(Hash, Sig, Q.get())) ++Good;
      }
    });
  }
  for (auto& T : Threads) T.join();
  EXPECT_EQ(Good.load(), 12);
}
