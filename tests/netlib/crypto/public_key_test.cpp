// The public-key facade: X25519, NIST-curve ECDH and ECDSA against openssl with fresh keys, and modular
// exponentiation.
#include "netlib/crypto/public_key.h"

#include "netlib/crypto/backend.h"
#include "netlib/crypto/big_integer.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/hash.h"
#include "netlib/crypto/internal/nist_verify.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/test_util.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using cryptotest::MessageOf;
using cryptotest::ToHex;

namespace {

// openssl as the other end: keys made fresh in a temporary folder.
class OpenSslPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    OpenSsl_ = SystemTool("openssl");
    if (OpenSsl_.empty()) GTEST_SKIP() << "openssl is not installed";
  }

  void Run(std::vector<std::string> Args) {
    Args.insert(Args.begin(), OpenSsl_);
    std::string Output;
    ASSERT_EQ(RunProgram(Args, &Output), 0) << Output;
  }

  // A new key of the algorithm in Name.pem; returns its DER form (private key, or SubjectPublicKeyInfo).
  std::string NewKey(const std::string& Name, const std::vector<std::string>& Options) {
    const std::string Pem = Dir_.File(Name + ".pem");
    std::vector<std::string> Args{"genpkey"};
    Args.insert(Args.end(), Options.begin(), Options.end());
    Args.insert(Args.end(), {"-out", Pem});
    Run(Args);
    Run({"pkey", "-in", Pem, "-pubout", "-out", Dir_.File(Name + ".pub.pem")});
    Run({"pkey", "-in", Pem, "-pubout", "-outform", "DER", "-out", Dir_.File(Name + ".pub.der")});
    return Pem;
  }

  // The raw public key: the BIT STRING at the end of the SubjectPublicKeyInfo.
  TBytes PublicRaw(const std::string& Name, size_t Length) {
    const TBytes Der = ReadFileData(Dir_.File(Name + ".pub.der"));
    return TBytes(Der.end() - std::ptrdiff_t(Length), Der.end());
  }

  // The raw private scalar of an EC key, from its SEC 1 DER form (after 02 01 01 04 LL).
  TBytes EcPrivateRaw(const std::string& Name) {
    Run({"ec", "-in", Dir_.File(Name + ".pem"), "-outform", "DER", "-out", Dir_.File(Name + ".der")});
    const TBytes Der = ReadFileData(Dir_.File(Name + ".der"));
    for (size_t I = 0; I + 5 < Der.size(); ++I) {
      if (Der[I] == 0x02 && Der[I + 1] == 0x01 && Der[I + 2] == 0x01 && Der[I + 3] == 0x04) {
        return TBytes(Der.begin() + std::ptrdiff_t(I + 5), Der.begin() + std::ptrdiff_t(I + 5 + Der[I + 4]));
      }
    }
    ADD_FAILURE() << "no private key in " << Name;
    return {};
  }

  // The raw private key of an X25519 key: the last 32 bytes of its PKCS #8 DER form.
  TBytes X25519PrivateRaw(const std::string& Name) {
    Run({"pkey", "-in", Dir_.File(Name + ".pem"), "-outform", "DER", "-out", Dir_.File(Name + ".der")});
    const TBytes Der = ReadFileData(Dir_.File(Name + ".der"));
    return TBytes(Der.end() - 32, Der.end());
  }

  TBytes Derive(const std::string& Own, const std::string& Peer) {
    const std::string Out = Dir_.File(Own + "-" + Peer + ".secret");
    Run({"pkeyutl", "-derive", "-inkey", Dir_.File(Own + ".pem"), "-peerkey", Dir_.File(Peer + ".pub.pem"),
         "-out", Out});
    return ReadFileData(Out);
  }

  std::string OpenSsl_;
  TTempDir Dir_{"pulsarin-pubkey"};
};

struct TCurveCase {
  TVantroCryptoEcCurve Curve;
  const char* OpenSslName;
  const char* Digest;
  size_t Bytes;
};

const TCurveCase kCurveCases[] = {
    {ecP256, "P-256", "sha256", 32}, {ecP384, "P-384", "sha384", 48}, {ecP521, "P-521", "sha512", 66}};

TBytes Sha(const char* Digest, const TBytes& Data) {
  const std::string D = Digest;
  if (D == "sha256") return THash_SHA2_256().ComputeHash(Data);
  if (D == "sha384") return THash_SHA2_384().ComputeHash(Data);
  return THash_SHA2_512().ComputeHash(Data);
}

}  // namespace

TEST_F(OpenSslPeer, X25519AgreesWithOpenSsl) {
  NewKey("a", {"-algorithm", "X25519"});
  NewKey("b", {"-algorithm", "X25519"});
  const TBytes APriv = X25519PrivateRaw("a");
  EXPECT_EQ(X25519PublicKey(APriv), PublicRaw("a", 32));
  EXPECT_EQ(X25519SharedSecret(APriv, PublicRaw("b", 32)), Derive("a", "b"));
}

TEST_F(OpenSslPeer, NistEcdhAndPublicKeysAgreeWithOpenSsl) {
  for (const TCurveCase& C : kCurveCases) {
    SCOPED_TRACE(C.OpenSslName);
    NewKey("a", {"-algorithm", "EC", "-pkeyopt", std::string("ec_paramgen_curve:") + C.OpenSslName});
    NewKey("b", {"-algorithm", "EC", "-pkeyopt", std::string("ec_paramgen_curve:") + C.OpenSslName});
    const TBytes APriv = EcPrivateRaw("a");
    ASSERT_EQ(APriv.size(), C.Bytes);
    EXPECT_EQ(EcPublicKey(C.Curve, APriv), PublicRaw("a", 2 * C.Bytes + 1));
    EXPECT_EQ(EcdhSharedSecret(C.Curve, APriv, PublicRaw("b", 2 * C.Bytes + 1)), Derive("a", "b"));
  }
}

// Signatures made by openssl verify with ours, and ours verify with openssl.
TEST_F(OpenSslPeer, EcdsaSignaturesInteroperate) {
  const TBytes Message = {'p', 'u', 'l', 's', 'a', 'r', 'i', 'n'};
  WriteFileData(Dir_.File("msg"), Message);
  for (const TCurveCase& C : kCurveCases) {
    SCOPED_TRACE(C.OpenSslName);
    NewKey("k", {"-algorithm", "EC", "-pkeyopt", std::string("ec_paramgen_curve:") + C.OpenSslName});
    const TBytes Q = PublicRaw("k", 2 * C.Bytes + 1);
    const TBytes Hash = Sha(C.Digest, Message);
    Run({"dgst", std::string("-") + C.Digest, "-sign", Dir_.File("k.pem"), "-out", Dir_.File("sig"),
         Dir_.File("msg")});
    const TBytes Theirs = ReadFileData(Dir_.File("sig"));
    EXPECT_TRUE(EcdsaVerify(C.Curve, Hash, Theirs, Q));
    TBytes Altered = Theirs;
    Altered[Altered.size() - 2] ^= 0x10;
    EXPECT_FALSE(EcdsaVerify(C.Curve, Hash, Altered, Q));

    const TBytes Ours = NistEcdsaSign(C.Curve, Hash, EcPrivateRaw("k"));
    WriteFileData(Dir_.File("hash"), Hash);
    WriteFileData(Dir_.File("oursig"), Ours);
    Run({"pkeyutl", "-verify", "-pubin", "-inkey", Dir_.File("k.pub.pem"), "-in", Dir_.File("hash"),
         "-sigfile", Dir_.File("oursig")});
  }
}

// A DER INTEGER of a non-negative value.
TBytes DerInteger(const TBigInteger& Value) {
  TBytes v = Value.ToBytes();
  while (v.size() > 1 && v[0] == 0) v.erase(v.begin());
  if (v.empty() || (v[0] & 0x80) != 0) v.insert(v.begin(), 0);
  TBytes out = {0x02, uint8_t(v.size())};
  out.insert(out.end(), v.begin(), v.end());
  return out;
}

// A public key off the curve is refused before any arithmetic. (0, 0) has order 2 on y^2 = x^3 - 3x, and
// the addition and doubling formulas never use b, so u2 (0, 0) vanishes for every even u2. With u2 a
// multiple of 2^16 and u1 = k small, the multiples of (0, 0) cancel before the first multiple of G is
// added, u1 G + u2 Q comes out as k G, and the signature below, made without any private key, passes the
// arithmetic.
TEST(PublicKeyFacade, EcdsaRefusesAPublicKeyOffTheCurve) {
  const struct {
    TVantroCryptoEcCurve Curve;
    uint8_t Kernel;
    size_t Bytes;
  } kCases[] = {{ecP256, kNistP256, 32}, {ecP384, kNistP384, 48}, {ecP521, kNistP521, 66}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(int(c.Curve));
    TVantroCryptoECParameters params;
    EcCurveParameters(params, c.Curve);
    const TBigInteger n = TBigInteger::CreateFromString(params.N, 16);
    const int64_t k = 5;
    TBytes scalar(c.Bytes, 0);
    scalar.back() = uint8_t(k);
    const TBytes kg = EcPublicKey(c.Curve, scalar);
    const TBigInteger r =
        TBigInteger::CreateFromBytes(TBytes(kg.begin() + 1, kg.begin() + 1 + c.Bytes)).Modulo(n);
    const TBigInteger u2 = TBigInteger::CreateFromInt64(3).ShiftLeft(16);
    const TBigInteger s = r.Multiply(u2.ModInverse(n)).Modulo(n);
    const TBigInteger e = TBigInteger::CreateFromInt64(k).Multiply(s).Modulo(n);
    // The hash whose leading order-size bits are e.
    const int32_t excess = int32_t(8 * c.Bytes) - n.BitCount();
    const TBytes hash = e.ShiftLeft(excess).ToBytes(int32_t(c.Bytes));
    TBytes signature = DerInteger(r);
    const TBytes sPart = DerInteger(s);
    signature.insert(signature.end(), sPart.begin(), sPart.end());
    signature.insert(signature.begin(), {0x30, uint8_t(signature.size())});
    if (signature.size() > 129) signature.insert(signature.begin() + 1, 0x81);
    const TBytes offCurve = [&] {
      TBytes q(2 * c.Bytes + 1, 0);
      q[0] = 0x04;
      return q;
    }();
    // The arithmetic alone takes it, and the same signature under the honest key k G does not verify.
    ASSERT_TRUE(NistEcdsaVerifyPoint(c.Kernel, hash, r.ToBytes(), s.ToBytes(), offCurve.data() + 1,
                                     offCurve.data() + 1 + c.Bytes));
    EXPECT_FALSE(EcdsaVerify(c.Curve, hash, signature, kg));
    EXPECT_FALSE(EcdsaVerify(c.Curve, hash, signature, offCurve));
  }
}

TEST(PublicKeyFacade, X25519Checks) {
  EXPECT_EQ(MessageOf([] { X25519PublicKey(TBytes(31, 1)); }), "X25519 private key must be 32 bytes");
  EXPECT_EQ(MessageOf([] { X25519SharedSecret(TBytes(32, 1), TBytes(33, 1)); }),
            "X25519 public key must be 32 bytes");
  EXPECT_EQ(MessageOf([] { X25519SharedSecret(TBytes(32, 1), TBytes(32, 0)); }),
            "X25519 produced an all-zero secret");
  // RFC 7748 section 6.1.
  const TBytes Alice = HexToBytes("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const TBytes BobPublic = HexToBytes("de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
  EXPECT_EQ(ToHex(X25519PublicKey(Alice)),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(ToHex(X25519SharedSecret(Alice, BobPublic)),
            "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
}

TEST(PublicKeyFacade, CurveChecks) {
  const auto Bad = TVantroCryptoEcCurve(3);
  EXPECT_EQ(MessageOf([&] { EcPublicKey(Bad, TBytes(32, 1)); }), "Unsupported elliptic curve");
  EXPECT_EQ(MessageOf([&] { CreateEcCurve(Bad); }), "Unsupported elliptic curve");
  TVantroCryptoECParameters Params;
  EcCurveParameters(Params, ecP521);
  EXPECT_EQ(Params.CurveKind, 3);
  EXPECT_EQ(Params.FieldBytes, 66u);
  for (const std::string* Text : {&Params.P, &Params.A, &Params.B, &Params.Gx, &Params.Gy, &Params.N}) {
    EXPECT_EQ(Text->size(), 132u);
  }
  EXPECT_EQ(Params.CryptographyClass(Params)->GetFieldBits(), 521);
  EXPECT_EQ(MessageOf([] { EcdhSharedSecret(ecP256, TBytes(32, 1), TBytes{0x00}); }),
            "EC public key must be an uncompressed point");
}

TEST(PublicKeyFacade, ModularExponentiation) {
  // 2^10 mod 1001 = 23, as wide as the modulus.
  EXPECT_EQ(ModPowPublic({0x02}, {0x0A}, {0x03, 0xE9}), (TBytes{0x00, 0x17}));
  EXPECT_EQ(ModPowSecret({0x02}, {0x0A}, {0x03, 0xE9}), (TBytes{0x00, 0x17}));
  EXPECT_EQ(MessageOf([] {
              ModPowSecret({0x03, 0xE9}, {0x0A}, {0x03, 0xE9});
            }),
            "Base must be smaller than the modulus");
  EXPECT_EQ(MessageOf([] { ModPowSecret({0x02}, {0x0A}, {0x03, 0xE8}); }), "Modulus must be odd");
  EXPECT_EQ(MessageOf([] {
              ModPowSecret({0x02}, {1, 0, 0, 0, 0}, {0x03, 0xE9});
            }),
            "Integer is wider than the modulus");
  EXPECT_EQ(ModPowSecret({0x02}, {0, 0, 0, 0x0A}, {0x03, 0xE9}), (TBytes{0x00, 0x17}));
  EXPECT_EQ(MessageOf([] { ModPowSecret({0x02}, {}, {0x03, 0xE9}); }), "Secret exponent must not be empty");
  EXPECT_EQ(MessageOf([] { ModPowConstantTime({0x02}, {0x01}, {}); }), "Modulus must not be empty");
  EXPECT_EQ(MessageOf([] { ModPowPublic({0x02}, {}, {0x03}); }), "Exponent and modulus must not be empty");
  EXPECT_EQ(MessageOf([] { ModPowPublic({0x02}, {0x01}, {0x00, 0x00}); }), "Modulus must be positive");
  // Both flavours agree on a 2048-bit modulus with a long exponent.
  TBytes M(256), B(256), E(256);
  for (size_t I = 0; I < 256; ++I) {
    M[I] = uint8_t(0xC3 ^ (I * 37));
    B[I] = uint8_t(I * 11 + 5);
    E[I] = uint8_t(0x5A + I * 3);
  }
  M[0] = 0xF1;
  M[255] |= 1;
  B[0] = 0x11;
  EXPECT_EQ(ModPowSecret(B, E, M), ModPowPublic(B, E, M));
}

TEST(PublicKeyFacade, ByteStringHelpers) {
  EXPECT_EQ(StripLeadingZeros({0, 0, 1, 0}), (TBytes{1, 0}));
  EXPECT_TRUE(StripLeadingZeros({0, 0}).empty());
  EXPECT_TRUE(MagnitudeLess({0xFF}, {1, 0}));
  EXPECT_TRUE(MagnitudeLess({1, 2}, {1, 3}));
  EXPECT_FALSE(MagnitudeLess({1, 3}, {1, 3}));
  EXPECT_EQ(BitLength({}), 0);
  EXPECT_EQ(BitLength({0x01, 0x00}), 9);
  EXPECT_EQ(BitLength({0x80}), 8);
  EXPECT_TRUE(ConstantTimeEquals({1, 2}, {1, 2}));
  EXPECT_FALSE(ConstantTimeEquals({1, 2}, {1, 3}));
  EXPECT_FALSE(ConstantTimeEquals({1, 2}, {1, 2, 0}));
}

// ModPowPublic runs odd moduli through Montgomery digits; the big-integer ModPow is the reference: moduli of
// one to nine 64-bit digits (with leading zero bytes, and an odd part of 64 k other than 1), bases at and
// above the modulus, exponents of 0, 1, 65537 and longer than 64 bits, and the modulus 1.
TEST(PublicKeyFacade, MontgomeryExponentiationMatchesBigIntegers) {
  uint32_t Seed = 12345;
  auto Byte = [&] {
    Seed = Seed * 1103515245u + 12345u;
    return uint8_t(Seed >> 16);
  };
  auto Bytes = [&](size_t N) {
    TBytes B(N);
    for (uint8_t& V : B) V = Byte();
    return B;
  };
  const TBytes kExponents[] = {{0x00}, {0x01}, {0x01, 0x00, 0x01}, {0x00, 0x00, 0x03}};
  for (size_t Size : {1u, 3u, 8u, 9u, 24u, 40u, 65u, 72u, 129u}) {
    for (int Round = 0; Round < 3; ++Round) {
      SCOPED_TRACE("modulus of " + std::to_string(Size) + " bytes, round " + std::to_string(Round));
      TBytes M(Size, 0);
      for (uint8_t& V : M) V = Byte();
      M[Size - 1] |= 1;
      if (Round == 1) M[0] = 0;  // a leading zero byte
      if (Round == 2 && Size > 1) M[0] |= 0x80;
      const TBigInteger Mb = TBigInteger::CreateFromBytes(M);
      if (Mb.BitCount() < 2) continue;
      std::vector<TBytes> Bases = {Bytes(Size), Bytes(Size + 5), M, {}};
      std::vector<TBytes> Exponents(std::begin(kExponents), std::end(kExponents));
      Exponents.push_back(Bytes(Size + 3));
      for (const TBytes& B : Bases)
        for (const TBytes& E : Exponents) {
          const TBytes Expected = TBigInteger::CreateFromBytes(B)
                                      .ModPow(TBigInteger::CreateFromBytes(E), Mb)
                                      .ToBytes(int32_t(M.size()));
          EXPECT_EQ(ModPowPublic(B, E, M), Expected) << cryptotest::ToHex(B) << " ^ " << cryptotest::ToHex(E);
        }
    }
  }
  EXPECT_EQ(ModPowPublic({0x05}, {0x03}, {0x00, 0x01}), (TBytes{0x00, 0x00}));
  EXPECT_EQ(ModPowPublic({0x05}, {0x00}, {0x01}), (TBytes{0x00}));
}

// ModPowSecret runs fixed windows over every exponent bit in Montgomery form on 64-bit digits; the
// big-integer ModPow is the reference: odd and even word counts, a leading zero byte in the modulus, bases
// 0, 1, M - 1 and random ones, exponents of zero, one byte, a full-length one and one as wide as the
// modulus's words allow. Both exponentiations run with the processor's multiply-accumulate kernel (where
// it has one) and with the portable rows.
TEST(PublicKeyFacade, ConstantTimeExponentiationMatchesBigIntegers) {
  for (bool Portable : {false, true}) {
    SCOPED_TRACE(Portable ? "portable rows" : "processor kernel");
    if (Portable) SetBackendFeatures(TCpuFeatures{});
    uint32_t Seed = 4242;
    auto Bytes = [&](size_t N) {
      TBytes B(N);
      for (uint8_t& V : B) {
        Seed = Seed * 1103515245u + 12345u;
        V = uint8_t(Seed >> 16);
      }
      return B;
    };
    for (size_t Size : {2u, 4u, 7u, 8u, 12u, 33u, 64u, 128u, 256u}) {
      for (int Round = 0; Round < 2; ++Round) {
        SCOPED_TRACE("modulus of " + std::to_string(Size) + " bytes, round " + std::to_string(Round));
        TBytes M = Bytes(Size);
        M[Size - 1] |= 1;
        M[0] = Round == 0 ? (M[0] | 0x80) : 0;
        const TBigInteger Mb = TBigInteger::CreateFromBytes(M);
        if (Mb.BitCount() < 2) continue;
        const TBytes MinusOne = Mb.Subtract(TBigInteger::CreateFromInt64(1)).ToBytes(int32_t(Size));
        TBytes Random = Bytes(Size);
        Random = TBigInteger::CreateFromBytes(Random).Modulo(Mb).ToBytes(-1);
        const std::vector<TBytes> Bases = {{0x00}, {0x01}, MinusOne, Random};
        const std::vector<TBytes> Exponents = {{0x00}, {0x03}, Bytes(Size), Bytes((Size + 3) / 4 * 4)};
        for (const TBytes& B : Bases)
          for (const TBytes& E : Exponents) {
            const TBytes Expected = TBigInteger::CreateFromBytes(B)
                                        .ModPow(TBigInteger::CreateFromBytes(E), Mb)
                                        .ToBytes(int32_t(M.size()));
            EXPECT_EQ(ModPowSecret(B, E, M), Expected)
                << cryptotest::ToHex(B) << " ^ " << cryptotest::ToHex(E);
            EXPECT_EQ(ModPowPublic(B, E, M), Expected)
                << cryptotest::ToHex(B) << " ^ " << cryptotest::ToHex(E);
          }
      }
    }
  }
  ResetBackendFeatures();
}
