// X25519 against RFC 7748 and its documented edge cases.
#include "netlib/crypto/ec_cryptography.h"
#include "netlib/crypto/functions.h"
#include "tests/netlib/crypto/test_util.h"
#include "tests/netlib/crypto/vector_files.h"

#include <gtest/gtest.h>

#include <fstream>

using cryptotest::ToHex;

namespace {

TBytes Ladder(const TBytes& Scalar, const TBytes& U) {
  TBytes Out(32);
  X25519(Out.data(), Scalar.data(), U.data());
  return Out;
}

TBytes BasePoint() {
  TBytes U(32, 0);
  U[0] = 9;
  return U;
}

}  // namespace

TEST(X25519, Rfc7748SingleCalls) {
  struct {
    const char *Scalar, *U, *Out;
  } kCases[] = {
      {"a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
       "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
       "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
      // The u-coordinate has bit 255 set: it is ignored.
      {"4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
       "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
       "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
  };
  for (const auto& C : kCases) EXPECT_EQ(ToHex(Ladder(HexToBytes(C.Scalar), HexToBytes(C.U))), C.Out);
}

// The package's copy of the RFC's vectors, when installed.
TEST(X25519, PackagedRfc7748Vectors) {
  REQUIRE_CRYPTO_VECTORS();
  const auto Records = ReadVectorFile("asymmetric/X25519/rfc7748.txt");
  ASSERT_GE(Records.size(), 3u);
  for (const auto& R : Records) {
    EXPECT_EQ(ToHex(Ladder(R.Bytes("INPUT_SCALAR"), R.Bytes("INPUT_U"))), R.Get("OUTPUT_U"));
  }
}

// k = u = 9, then k, u = X25519(k, u), k for 1 and 1000 rounds.
TEST(X25519, Rfc7748Iterations) {
  TBytes K = BasePoint(), U = BasePoint();
  for (int I = 1; I <= 1000; ++I) {
    TBytes Next = Ladder(K, U);
    U = K;
    K = Next;
    if (I == 1) {
      EXPECT_EQ(ToHex(K), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
    }
  }
  EXPECT_EQ(ToHex(K), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

TEST(X25519, Rfc7748DiffieHellman) {
  const TBytes AlicePrivate = HexToBytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const TBytes BobPrivate = HexToBytes("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const TBytes AlicePublic = Ladder(AlicePrivate, BasePoint());
  const TBytes BobPublic = Ladder(BobPrivate, BasePoint());
  EXPECT_EQ(ToHex(AlicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(ToHex(BobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  const char* kShared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
  EXPECT_EQ(ToHex(Ladder(AlicePrivate, BobPublic)), kShared);
  EXPECT_EQ(ToHex(Ladder(BobPrivate, AlicePublic)), kShared);
}

TEST(X25519, InputEdgeCases) {
  const TBytes Scalar = HexToBytes("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4");
  const TBytes Nine = BasePoint();
  const TBytes Expected = Ladder(Scalar, Nine);
  // p + 9 acts as 9.
  TBytes PPlus9(32, 0xFF);
  PPlus9[0] = 0xED + 9;
  PPlus9[31] = 0x7F;
  EXPECT_EQ(Ladder(Scalar, PPlus9), Expected);
  // Bit 255 of u is ignored.
  TBytes High = Nine;
  High[31] |= 0x80;
  EXPECT_EQ(Ladder(Scalar, High), Expected);
  // u = 0 gives all zero bytes.
  EXPECT_EQ(Ladder(Scalar, TBytes(32, 0)), TBytes(32, 0));
  // The clamped bits do not matter: the low three bits, bit 255, and bit 254 (always set).
  TBytes Other = Scalar;
  Other[0] ^= 7;
  Other[31] ^= 0x80;
  EXPECT_EQ(Ladder(Other, Nine), Expected);
  Other = Scalar;
  Other[31] &= 0xBF;
  EXPECT_EQ(Ladder(Other, Nine), Expected);
}
