// The constant-time NIST curve operations against published vectors and their documented refusals.
#include "netlib/crypto/backend.h"
#include "netlib/crypto/big_integer.h"
#include "netlib/crypto/ec_cryptography.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/internal/nist_field.h"
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/test_util.h"
#include "tests/netlib/crypto/vector_files.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using cryptotest::MessageOf;
using cryptotest::ToHex;

namespace {

// Runs key derivation, ECDH and signing on the NIST curves, and the field arithmetic under them,
// against known points, test vectors, expected error messages and a second implementation. Tests
// of the public functions take their curve constants from one table, while the field tests feed
// the same values to two field types and compare the results. The P-256 routines in use depend on
// the backend's feature setting, which outlasts the call that changes it. A test that switches it
// therefore holds a guard whose destructor resets it, and builds its list of feature sets before
// the first switch.
struct TCurveInfo {
  uint8_t Id;
  const char* Name;
  // Length of one coordinate and of a private key. P-521 needs 66 because 521 bits round up to
  // 528.
  int Bytes;
  // Big-endian hex. The coordinates must keep their leading zeros and lower case, since they are
  // joined directly into "04" + x + y strings and compared with ToHex output.
  const char *N, *P, *Gx, *Gy;
  const char* KasSection;  // the CAVP KAS section of this curve
};

// P-256 has to stay first, because P256SameResultsOnEveryRoutine takes entry 0.
const TCurveInfo kCtCurves[] = {
    {kNistP256, "P-256", 32, "ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551",
     "ffffffff00000001000000000000000000000000ffffffffffffffffffffffff",
     "6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296",
     "4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5", "EC - SHA256"},
    {kNistP384, "P-384", 48,
     "ffffffffffffffffffffffffffffffffffffffffffffffffc7634d81f4372ddf581a0db248b0a77aecec196accc52973",
     "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffff0000000000000000ffffffff",
     "aa87ca22be8b05378eb1c71ef320ad746e1d3b628ba79b9859f741e082542a385502f25dbf55296c3a545e3872760ab7",
     "3617de4a96262c6f5d9e98bf9292dc29f8f41dbd289a147ce9da3113b5f0b8c00a60b1ce1d7e819d7a431d7c90ea0e5f",
     "ED - SHA384"},
    {kNistP521, "P-521", 66,
     "01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffa51868783bf2f966b7fcc0148f709a5d03bb"
     "5c9"
     "b8899c47aebb6fb71e91386409",
     "01fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"
     "fff"
     "ffffffffffffffffffffffffff",
     "00c6858e06b70404e9cd9e3ecb662395b4429c648139053fb521f828af606b4d3dbaa14b5e77efe75928fe1dc127a2ffa8de334"
     "8b3"
     "c1856a429bf97e7e31c2e5bd66",
     "011839296a789a3bc0045c8a5fb42c7d1bd998f54449579b446817afbd17273e662c97ee72995ef42640c550b9013fad0761353"
     "c"
     "7086a272c24088be94769fd16650",
     "EE - SHA512"},
};

// Brings a big-endian value to exactly Bytes bytes without changing the number: with Bytes = 32, a
// 34-byte value loses two leading zero bytes and a 31-byte one gains one. Only zero bytes are
// dropped, so a value that is really too large stays too long.
TBytes Padded(const std::string& Hex, int Bytes) {
  TBytes B = HexToBytes(Hex);
  // The files write some values with extra leading zero digits.
  while (int(B.size()) > Bytes && B[0] == 0) B.erase(B.begin());
  while (int(B.size()) < Bytes) B.insert(B.begin(), 0);
  return B;
}

// Parses the text as a number, so it may have an odd count of digits, such as the 31-digit scalars
// below, and still come out at the full width.
TBytes Big(const std::string& Hex, int Bytes) {
  return TBigInteger::CreateFromString(Hex, 16).ToBytes(Bytes);
}

// The processor's features, and the same without MULX/ADX where it has them: P-256 runs on different
// routines under each.
std::vector<std::pair<std::string, TCpuFeatures>> P256Routines() {
  std::vector<std::pair<std::string, TCpuFeatures>> out{{"detected features", GetCpuFeatures()}};
  TCpuFeatures plain = GetCpuFeatures();
  // Both flags are cleared together, on a copy. A processor lacking either one gets a single
  // entry, so the tests then make one pass.
  if (plain.BMI2 && plain.ADX) {
    plain.BMI2 = plain.ADX = false;
    out.emplace_back("without MULX/ADX", plain);
  }
  return out;
}

// Puts the detected features back when a test ends.
struct TFeatureReset {
  // Being a destructor, this also runs when a fatal assertion returns early or an exception leaves
  // the test, so later tests do not inherit the changed features.
  ~TFeatureReset() { ResetBackendFeatures(); }
};

}  // namespace

TEST(NistCurves, SmallAndLargestKeysGiveKnownPoints) {
  for (const TCurveInfo& C : kCtCurves) {
    SCOPED_TRACE(C.Name);
    TBytes One(size_t(C.Bytes), 0);
    // The scalar is big-endian, so 1 goes in the last byte, and 1 G must be the base point itself.
    One.back() = 1;
    EXPECT_EQ(ToHex(NistDerivePublicKey(C.Id, One)), std::string("04") + C.Gx + C.Gy);
    // n - 1 gives -G = (Gx, p - Gy).
    const TBigInteger N = TBigInteger::CreateFromString(C.N, 16);
    const TBigInteger P = TBigInteger::CreateFromString(C.P, 16);
    // The largest key allowed. Since n G is the point at infinity, (n - 1) G = -G, which has the
    // same x and the negated y.
    const TBytes Last = N.Subtract(TBigInteger::CreateFromInt64(1)).ToBytes(C.Bytes);
    const TBytes NegY = P.Subtract(TBigInteger::CreateFromString(C.Gy, 16)).ToBytes(C.Bytes);
    EXPECT_EQ(ToHex(NistDerivePublicKey(C.Id, Last)), std::string("04") + C.Gx + ToHex(NegY));
  }
}

TEST(NistCurves, RefusesBadPrivateKeys) {
  for (const TCurveInfo& C : kCtCurves) {
    SCOPED_TRACE(C.Name);
    // The valid range is 1 to n - 1. Zero and n are the values just outside it, and all 0xFF bytes
    // lie above n on each curve.
    EXPECT_EQ(MessageOf([&] { NistDerivePublicKey(C.Id, TBytes(size_t(C.Bytes), 0)); }),
              "EC private key is outside the valid range");
    EXPECT_EQ(MessageOf([&] { NistDerivePublicKey(C.Id, Padded(C.N, C.Bytes)); }),
              "EC private key is outside the valid range");
    EXPECT_EQ(MessageOf([&] { NistDerivePublicKey(C.Id, TBytes(size_t(C.Bytes), 0xFF)); }),
              "EC private key is outside the valid range");
    // One byte short. The value itself would be in range, so only the length check can refuse it.
    EXPECT_EQ(MessageOf([&] { NistDerivePublicKey(C.Id, TBytes(size_t(C.Bytes - 1), 1)); }),
              "EC private key must be " + std::to_string(C.Bytes) + " bytes");
  }
  EXPECT_EQ(MessageOf([] { NistDerivePublicKey(3, TBytes(32, 1)); }), "Unsupported NIST elliptic curve");
}

TEST(NistCurves, RefusesBadPeerPoints) {
  for (const TCurveInfo& C : kCtCurves) {
    SCOPED_TRACE(C.Name);
    TBytes Key(size_t(C.Bytes), 0);
    Key.back() = 7;
    const TBytes G = HexToBytes(std::string("04") + C.Gx + C.Gy);
    // y + 1
    TBytes Off = HexToBytes(std::string("04") + C.Gx);
    // For a given x only y and p - y are on the curve. y + 1 is still below p, so the curve
    // equation has to catch it and not the field range check.
    const TBytes YPlus1 =
        TBigInteger::CreateFromString(C.Gy, 16).Add(TBigInteger::CreateFromInt64(1)).ToBytes(C.Bytes);
    Off.insert(Off.end(), YPlus1.begin(), YPlus1.end());
    EXPECT_EQ(MessageOf([&] { NistEcdh(C.Id, Key, Off); }), "EC public key is not on the selected curve");
    // x = p
    TBytes OutOfField = HexToBytes(std::string("04") + C.P + C.Gy);
    // p is 0 modulo p, so the coordinate must be refused as it stands and not quietly reduced.
    EXPECT_EQ(MessageOf([&] { NistEcdh(C.Id, Key, OutOfField); }),
              "EC public key coordinates are outside the field");
    // A compressed point, and the point at infinity.
    const TBytes Compressed = HexToBytes(std::string("02") + C.Gx);
    EXPECT_EQ(MessageOf([&] { NistEcdh(C.Id, Key, Compressed); }),
              "EC public key must be an uncompressed point");
    // A single zero byte is the standard encoding of the point at infinity.
    EXPECT_EQ(MessageOf([&] { NistEcdh(C.Id, Key, TBytes{0}); }),
              "EC public key must be an uncompressed point");
    // 7 G through ECDH with G equals the x-coordinate of the public key of 7.
    EXPECT_EQ(ToHex(NistEcdh(C.Id, Key, G)), ToHex(NistDerivePublicKey(C.Id, Key)).substr(2, 2 * C.Bytes));
  }
}

// The CAVP ECC key-agreement validity vectors (the ECC CDH primitive, "ZZ only") for the three curves:
// every correct case reproduces the shared secret and the IUT's public key; every corrupted one is caught.
TEST(NistCurves, CavpEccCdhVectors) {
  REQUIRE_CRYPTO_VECTORS();
  TFeatureReset reset;
  int Checked = 0;
  for (const auto& [Routines, Features] : P256Routines()) {
    SCOPED_TRACE(Routines);
    SetBackendFeatures(Features);
    for (const char* File : {"init", "resp"}) {
      const auto Records = ReadVectorFile(
          std::string("asymmetric/ECDH/KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_") + File + ".fax");
      for (const TCurveInfo& C : kCtCurves) {
        for (const auto& R : Records) {
          const auto Direction = R.Section.find("DIRECTION");
          // One file holds the records of several curves, told apart by the section's DIRECTION
          // value. Records without a Z have no secret to compare.
          if (Direction == R.Section.end() || Direction->second != C.KasSection || !R.Has("Z")) continue;
          SCOPED_TRACE(std::string(C.Name) + " COUNT " + R.Get("COUNT") + " " + R.Get("RESULT"));
          const TBytes D = Padded(R.Get("DSIUT"), C.Bytes);
          TBytes Peer{0x04};
          for (const char* K : {"QSCAVSX", "QSCAVSY"}) {
            const TBytes V = Padded(R.Get(K), C.Bytes);
            Peer.insert(Peer.end(), V.begin(), V.end());
          }
          const std::string OwnPublic =
              "04" + ToHex(Padded(R.Get("QSIUTX"), C.Bytes)) + ToHex(Padded(R.Get("QSIUTY"), C.Bytes));
          const std::string Z = ToHex(Padded(R.Get("Z"), C.Bytes));
          const std::string Result = R.Get("RESULT");
          // The fourth character is the reason digit: a result starting "F (5" gives '5'. Results
          // too short to have one count as '0'.
          const char Reason = Result.size() > 3 ? Result[3] : '0';
          if (Result[0] == 'P') {
            EXPECT_EQ(ToHex(NistDerivePublicKey(C.Id, D)), OwnPublic);
            EXPECT_EQ(ToHex(NistEcdh(C.Id, D, Peer)), Z);
          } else if (Reason == '1' || Reason == '2') {
            // For these reasons the peer's point itself is unacceptable, so NistEcdh must throw
            // and return no secret.
            EXPECT_THROW(NistEcdh(C.Id, D, Peer), EVantroCryptoError);
          } else if (Reason == '8') {
            // Here the inputs are still usable, and the damage shows only as a secret that differs
            // from the file's Z.
            EXPECT_NE(ToHex(NistEcdh(C.Id, D, Peer)), Z);
          } else {
            // The IUT's key pair does not match (5, 6: public key changed; 7: private key changed).
            std::string Derived;
            // A changed private key may also fall outside the valid range. Derived then stays
            // empty, which differs from OwnPublic too, so a refusal counts as detection.
            try {
              Derived = ToHex(NistDerivePublicKey(C.Id, D));
            } catch (const EVantroCryptoError&) {
            }
            EXPECT_NE(Derived, OwnPublic);
          }
          ++Checked;
        }
      }
    }
  }
  // Counts over all passes and both files. Without this floor, a section name that matched nothing
  // would let the test pass with no case checked.
  EXPECT_GE(Checked, 150);
}

TEST(NistCurves, EcdhBothSidesAgree) {
  for (const TCurveInfo& C : kCtCurves) {
    SCOPED_TRACE(C.Name);
    const TBytes A = Big("123456789ABCDEF0123456789ABCDEF", C.Bytes);
    const TBytes B = Big("FEDCBA9876543210FEDCBA987654321", C.Bytes);
    // Both sides compute A B G, one as A (B G) and the other as B (A G), so the x-coordinates must
    // be equal.
    EXPECT_EQ(NistEcdh(C.Id, A, NistDerivePublicKey(C.Id, B)),
              NistEcdh(C.Id, B, NistDerivePublicKey(C.Id, A)));
  }
}

// P-521's unsaturated field against the Montgomery field on the same values: products, squares, sums,
// differences, negation and inversion, for random values and for edge cases that reach the limb bounds
// (non-reduced forms of 0 and p - 1, every limb at its largest).
TEST(NistCurves, P521UnsaturatedFieldAgreesWithMontgomery) {
  using U = nistfield::TP521Field;
  using M = nistfield::TMont<nistfield::TP521P>;
  using Fe = nistfield::TLimbs<9>;
  // Limbs carry 58 bits, but a result may leave a small excess in them: the largest limb allowed
  // is 2^58 + 1023.
  constexpr uint64_t kLimbMax = (uint64_t(1) << 58) + (uint64_t(1) << 10) - 1;
  std::vector<Fe> values;
  // Plain values are nine 64-bit digits, lowest first. p = 2^521 - 1 has a lowest digit of all
  // ones, so taking off 1 or 2 needs no borrow.
  const Fe pPlain = nistfield::TP521P::M;
  Fe pMinus1 = pPlain, pMinus2 = pPlain;
  pMinus1[0] -= 1;
  pMinus2[0] -= 2;
  // In the last value, 0x100 in digit 8 is bit 512 + 8, so the number is 2^520, the top bit of the
  // field alone.
  for (const Fe& plain : {Fe{}, Fe{1}, Fe{2}, pMinus1, pMinus2, Fe{0, 0, 0, 0, 0, 0, 0, 0, 0x100}}) {
    Fe limbs{};
    U::ToMont(plain, limbs);
    values.push_back(limbs);
  }
  Fe pLimbs{}, allMax{}, maxExceptTop{};
  for (int i = 0; i < 9; ++i) {
    // Eight limbs of 58 ones and one of 57 make 8 * 58 + 57 = 521 ones, which is p.
    pLimbs[i] = i < 8 ? (uint64_t(1) << 58) - 1 : (uint64_t(1) << 57) - 1;  // p itself, i.e. 0
    allMax[i] = kLimbMax;
    maxExceptTop[i] = i < 8 ? kLimbMax : 0;
  }
  Fe twoP = pLimbs;
  // Each of the lower limbs becomes 2^59 - 2, so this input is wider than the bound that
  // checkBound puts on results.
  for (uint64_t& l : twoP) l *= 2;  // 2p, also 0
  values.push_back(pLimbs);
  values.push_back(twoP);
  values.push_back(allMax);
  values.push_back(maxExceptTop);
  std::mt19937_64 random(521);
  for (int i = 0; i < 40; ++i) {
    Fe v{};
    // The remainder covers 0 to kLimbMax inclusive, so these values are generally not reduced. The
    // fixed seed makes a failing index repeatable.
    for (uint64_t& l : v) l = random() % (kLimbMax + 1);
    values.push_back(v);
  }

  // Turns limbs into the one reduced form below p. Results have to be compared through it, because
  // the same value can have several limb forms.
  auto plainOf = [](const Fe& X) {
    Fe out{};
    U::FromMont(X, out);
    EXPECT_EQ(nistfield::Less<9>(out, nistfield::TP521P::M), 1u);
    return out;
  };
  // Results must stay within the limb bound, or a following operation could receive limbs larger
  // than it expects.
  auto checkBound = [&](const Fe& X) {
    for (uint64_t l : X) EXPECT_LE(l, kLimbMax);
  };
  auto viaMont = [](const Fe& Plain) {
    Fe m{};
    M::ToMont(Plain, m);
    return m;
  };
  auto fromMont = [](const Fe& X) {
    Fe out{};
    M::FromMont(X, out);
    return out;
  };
  for (size_t i = 0; i < values.size(); ++i) {
    SCOPED_TRACE(i);
    const Fe& a = values[i];
    // The Montgomery side starts from the reduced value, so the unreduced limb forms put only the
    // unsaturated field to the test.
    const Fe ap = plainOf(a), am = viaMont(ap);
    Fe r{}, e{};
    U::Sqr(a, r);
    checkBound(r);
    M::Sqr(am, e);
    EXPECT_EQ(plainOf(r), fromMont(e));
    U::Neg(a, r);
    checkBound(r);
    M::Neg(am, e);
    EXPECT_EQ(plainOf(r), fromMont(e));
    // The list holds 0 in three forms (0, p and 2p), so this also checks that both fields treat
    // the inverse of 0 alike.
    U::Invert(a, r);
    M::Invert(am, e);
    EXPECT_EQ(plainOf(r), fromMont(e));
    // p and 2p must be recognised as zero although their limbs are not zero.
    EXPECT_EQ(U::ZeroMask(a), M::ZeroMask(am));
    // Taking each third value as the second operand keeps the pairs down, yet still includes 0, p
    // - 1, p and maxExceptTop at indices 0, 3, 6 and 9.
    for (size_t j = 0; j < values.size(); j += 3) {
      const Fe& b = values[j];
      const Fe bm = viaMont(plainOf(b));
      U::Mul(a, b, r);
      checkBound(r);
      M::Mul(am, bm, e);
      EXPECT_EQ(plainOf(r), fromMont(e));
      U::Add(a, b, r);
      checkBound(r);
      M::Add(am, bm, e);
      EXPECT_EQ(plainOf(r), fromMont(e));
      U::Sub(a, b, r);
      checkBound(r);
      M::Sub(am, bm, e);
      EXPECT_EQ(plainOf(r), fromMont(e));
      // Equality must go by value and not by limbs: with i = 0 and j = 6 it compares 0 with p.
      EXPECT_EQ(U::SameMask(a, b), M::SameMask(am, bm));
    }
  }
}

// The P-256 prime's own routines (add-with-carry intrinsics, and MULX/ADX where the processor has them)
// and the group order's MULX/ADX product against the generic code, on the edges of the range (0, 1, m - 1,
// m - 2, values whose sums and products land on either side of the final subtraction) and random values.
TEST(NistCurves, P256RoutinesAgreeWithTheGenericCode) {
  using Fe = nistfield::TLimbs<4>;
  // The MULX/ADX types are called directly below, past the backend's own choice of routine, so the
  // test must find out first whether they can run.
  const bool adx = GetCpuFeatures().BMI2 && GetCpuFeatures().ADX && HaveX86Kernels();
  auto values = [](const Fe& M) {
    Fe m1 = M, m2 = M, half{};
    m1[0] -= 1;
    m2[0] -= 2;
    // Shifts the four digits right by one, each taking the lowest bit of the next as its top bit.
    // half + half is m - 1, the largest sum that needs no final subtraction.
    for (int i = 0; i < 4; ++i) half[i] = (M[i] >> 1) | (i < 3 ? M[i + 1] << 63 : 0);  // (m - 1) / 2
    Fe halfUp = half;
    halfUp[0] += 1;
    std::vector<Fe> out = {Fe{}, Fe{1}, Fe{2},  m1,
                           m2,   half,  halfUp, Fe{~0ull, ~0ull, ~0ull, 0x7FFFFFFFFFFFFFFF}};
    std::mt19937_64 random(256);
    for (int i = 0; i < 40; ++i) {
      Fe v{};
      for (uint64_t& l : v) l = random();
      // The inputs must be below the modulus. Halving the top digit brings the value under 2^255,
      // which is less than both moduli used here.
      if (!nistfield::Less<4>(v, M)) v[3] >>= 1;
      out.push_back(v);
    }
    return out;
  };
  // The first two arguments carry only their types, from which the static routines are called. M
  // must be the modulus of both.
  auto check = [&](auto generic, auto own, const char* Name, const Fe& M) {
    using G = decltype(generic);
    using K = decltype(own);
    const std::vector<Fe> v = values(M);
    for (size_t i = 0; i < v.size(); ++i) {
      for (size_t j = 0; j < v.size(); ++j) {
        SCOPED_TRACE(std::string(Name) + " " + std::to_string(i) + " " + std::to_string(j));
        Fe e{}, r{};
        G::Mul(v[i], v[j], e);
        K::Mul(v[i], v[j], r);
        // Compares raw digits with no conversion, so both sides must use the same Montgomery form
        // and reduce fully.
        EXPECT_EQ(r, e);
        G::Add(v[i], v[j], e);
        K::Add(v[i], v[j], r);
        EXPECT_EQ(r, e);
        G::Sub(v[i], v[j], e);
        K::Sub(v[i], v[j], r);
        EXPECT_EQ(r, e);
        // Squaring and inversion take one operand, so they run once for each i and not again for
        // each pair.
        if (j == 0) {
          G::Sqr(v[i], e);
          K::Sqr(v[i], r);
          EXPECT_EQ(r, e);
          G::Invert(v[i], e);
          K::Invert(v[i], r);
          EXPECT_EQ(r, e);
          // The inverse times the value is 1 (in Montgomery form), or 0 for 0.
          K::Mul(r, v[i], e);
          // Index 0 is the value 0, whose expected product is 0. Without this case the check would
          // demand an inverse that does not exist.
          EXPECT_EQ(e, i == 0 ? Fe{} : K::One);
        }
      }
    }
  };
  using Generic = nistfield::TMont<nistfield::TP256PGeneric>;
  check(Generic{}, nistfield::TMont<nistfield::TP256P>{}, "prime", nistfield::TP256P::M);
  if (adx) {
    check(Generic{}, nistfield::TMont<nistfield::TP256PAdx>{}, "prime, MULX/ADX", nistfield::TP256P::M);
    // The order has its own reference, the ordinary TP256N code, because Generic above works
    // modulo the prime.
    check(nistfield::TMont<nistfield::TP256N>{}, nistfield::TMont<nistfield::TP256NAdx>{}, "order, MULX/ADX",
          nistfield::TP256N::M);
  }
}

// Key derivation, ECDH and signing give the same results on every set of P-256 routines: known points,
// both sides of an exchange, and signatures that the other routines verify.
TEST(NistCurves, P256SameResultsOnEveryRoutine) {
  TFeatureReset reset;
  const TCurveInfo& C = kCtCurves[0];
  const TBytes A = Big("C0FFEE123456789ABCDEF0123456789ABCDEF", C.Bytes);
  const TBytes B = Big("FEDCBA9876543210FEDCBA9876543210FEDCBA9876543210", C.Bytes);
  const TBytes Hash = Big("1234", 32);
  std::vector<TBytes> publics, secrets, signatures;
  for (const auto& [Routines, Features] : P256Routines()) {
    SCOPED_TRACE(Routines);
    SetBackendFeatures(Features);
    publics.push_back(NistDerivePublicKey(C.Id, A));
    // Multiplies A's public key by B, and the next line does the same exchange from A's side.
    secrets.push_back(NistEcdh(C.Id, B, publics.back()));
    EXPECT_EQ(secrets.back(), NistEcdh(C.Id, A, NistDerivePublicKey(C.Id, B)));
    signatures.push_back(NistEcdsaSign(C.Id, Hash, A));
  }
  // A second loop, so that signatures from all passes exist before the first check. With two sets
  // of routines, each then verifies its own signature and the other's.
  for (const auto& [Routines, Features] : P256Routines()) {
    SCOPED_TRACE(Routines);
    SetBackendFeatures(Features);
    for (size_t i = 0; i < publics.size(); ++i) {
      // Keys and secrets are fixed by their inputs and must match byte for byte, whereas
      // signatures are only verified and not compared with one another.
      EXPECT_EQ(publics[i], publics[0]);
      EXPECT_EQ(secrets[i], secrets[0]);
      EXPECT_TRUE(EcdsaVerify(ecP256, Hash, signatures[i], publics[0]));
    }
  }
}
