// RSA signature verification: CAVP PKCS #1 v1.5 and PSS vectors, signatures made by openssl with fresh keys,
// and the padding checks' edge cases.
#include "base/strings.h"
#include "netlib/crypto/crypto.h"
#include "netlib/crypto/functions.h"
#include "netlib/crypto/public_key.h"
#include "netlib/crypto/support.h"
#include "tests/netlib/crypto/test_util.h"
#include "tests/netlib/crypto/vector_files.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>

using cryptotest::MessageOf;

namespace {

TBytes TextBytes(std::string_view Text) { return TBytes(Text.begin(), Text.end()); }

TVantroCryptoHashAlgorithm HashOfVectorName(const std::string& Name) {
  if (Name == "SHA1") return haSha1;
  if (Name == "SHA224") return haSha224;
  if (Name == "SHA256") return haSha256;
  if (Name == "SHA384") return haSha384;
  return haSha512;
}

// Walks a CAVP SigVer file: the modulus comes in a record of its own before the signatures that use it.
void RunSigVer(const char* File, TVantroCryptoRsaPadding Padding) {
  const auto Records = ReadVectorFile(File);
  std::string Modulus;
  int Passed = 0, Failed = 0;
  for (const auto& R : Records) {
    // The reader joins a key group with a neighbouring signature record: with the first signature of the
    // file (which uses that key), or with the last signature before the key (which uses the key before).
    const std::string NextModulus = R.Has("N") ? R.Get("N") : Modulus;
    if (Modulus.empty()) Modulus = NextModulus;
    if (!R.Has("RESULT")) {
      Modulus = NextModulus;
      continue;
    }
    SCOPED_TRACE(R.Get("SHAALG") + " S=" + R.Get("S").substr(0, 16) + " " + R.Get("RESULT"));
    const TVantroCryptoHashAlgorithm H = HashOfVectorName(R.Get("SHAALG"));
    const TBytes Hash = HashBytes(H, R.Bytes("MSG"));
    const int32_t Salt = R.Has("SALTVAL") ? int32_t(R.Bytes("SALTVAL").size()) : -1;
    const bool Expected = R.Get("RESULT")[0] == 'P';
    EXPECT_EQ(RsaVerify(H, Padding, Hash, R.Bytes("S"), HexToBytes(Modulus), R.Bytes("E"), Salt), Expected);
    (Expected ? Passed : Failed)++;
    Modulus = NextModulus;
  }
  EXPECT_GE(Passed, 50);
  EXPECT_GE(Failed, 200);
}

}  // namespace

TEST(RsaVerify, CavpPkcs1v15Vectors) {
  REQUIRE_CRYPTO_VECTORS();
  RunSigVer("asymmetric/RSA/FIPS_186-2/SigVer15_186-3.rsp", rpPkcs1v15);
}

TEST(RsaVerify, CavpPssVectors) {
  REQUIRE_CRYPTO_VECTORS();
  RunSigVer("asymmetric/RSA/FIPS_186-2/SigVerPSS_186-3.rsp", rpPss);
}

// A fresh RSA-2048 key and signatures made by openssl: PKCS #1 v1.5 and PSS with a hash-length and an empty
// salt.
class RsaOpenSsl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    OpenSsl_ = SystemTool("openssl");
    if (OpenSsl_.empty()) return;
    Dir_ = std::make_unique<TTempDir>("pulsarin-rsa");
    Key_ = Dir_->File("k.pem");
    std::string Out;
    ASSERT_EQ(RunProgram({OpenSsl_, "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                          "-out", Key_},
                         &Out),
              0)
        << Out;
    ASSERT_EQ(RunProgram({OpenSsl_, "rsa", "-in", Key_, "-noout", "-modulus"}, &Out), 0) << Out;
    const size_t Eq = Out.find('=');
    Modulus_ = HexToBytes(std::string(Trim(Out.substr(Eq + 1))));
    std::ofstream(Dir_->File("msg"), std::ios::binary) << "pulsarin rsa message";
    Hash_ = HashBytes(haSha256, ReadFileData(Dir_->File("msg")));
  }
  static void TearDownTestSuite() { Dir_.reset(); }
  void SetUp() override {
    if (OpenSsl_.empty()) GTEST_SKIP() << "openssl is not installed";
  }

  static TBytes Sign(const std::vector<std::string>& Options) {
    std::vector<std::string> Args{OpenSsl_, "dgst", "-sha256", "-sign", Key_};
    Args.insert(Args.end(), Options.begin(), Options.end());
    Args.insert(Args.end(), {"-out", Dir_->File("sig"), Dir_->File("msg")});
    std::string Out;
    EXPECT_EQ(RunProgram(Args, &Out), 0) << Out;
    return ReadFileData(Dir_->File("sig"));
  }

  static inline std::string OpenSsl_, Key_;
  static inline std::unique_ptr<TTempDir> Dir_;
  static inline TBytes Modulus_, Hash_;
  const TBytes E65537 = {0x01, 0x00, 0x01};
};

TEST_F(RsaOpenSsl, Pkcs1v15) {
  const TBytes Sig = Sign({});
  ASSERT_EQ(Sig.size(), 256u);
  EXPECT_TRUE(RsaVerify(haSha256, rpPkcs1v15, Hash_, Sig, Modulus_, E65537, 0));
  // A modulus with a leading zero byte is the same key.
  TBytes Padded = Modulus_;
  Padded.insert(Padded.begin(), 0);
  EXPECT_TRUE(RsaVerify(haSha256, rpPkcs1v15, Hash_, Sig, Padded, E65537, 0));
  TBytes Changed = Sig;
  Changed.back() ^= 1;
  EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash_, Changed, Modulus_, E65537, 0));
  EXPECT_FALSE(
      RsaVerify(haSha256, rpPkcs1v15, Hash_, TBytes(Sig.begin() + 1, Sig.end()), Modulus_, E65537, 0));
  EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash_, Modulus_, Modulus_, E65537, 0));
  EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash_, Sig, Modulus_, {0x01}, 0));
  EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash_, Sig, Modulus_, {0x02}, 0));
  EXPECT_FALSE(RsaVerify(haSha256, rpPss, Hash_, Sig, Modulus_, E65537, -1));
  EXPECT_FALSE(RsaVerify(haSha256, TVantroCryptoRsaPadding(7), Hash_, Sig, Modulus_, E65537, 0));
  EXPECT_FALSE(RsaVerify(haSha384, rpPkcs1v15, Hash_, Sig, Modulus_, E65537, 0));
  EXPECT_EQ(MessageOf([&] {
              RsaVerify(TVantroCryptoHashAlgorithm(9), rpPkcs1v15, Hash_, Sig, Modulus_, E65537, 0);
            }),
            "Unsupported hash algorithm");
}

TEST_F(RsaOpenSsl, Pss) {
  const TBytes Digest = Sign({"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest"});
  EXPECT_TRUE(RsaVerify(haSha256, rpPss, Hash_, Digest, Modulus_, E65537, -1));
  EXPECT_TRUE(RsaVerify(haSha256, rpPss, Hash_, Digest, Modulus_, E65537, 32));
  EXPECT_FALSE(RsaVerify(haSha256, rpPss, Hash_, Digest, Modulus_, E65537, 0));
  const TBytes Empty = Sign({"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:0"});
  EXPECT_FALSE(RsaVerify(haSha256, rpPss, Hash_, Empty, Modulus_, E65537, -1));
  EXPECT_TRUE(RsaVerify(haSha256, rpPss, Hash_, Empty, Modulus_, E65537, 0));
  TBytes OtherHash = Hash_;
  OtherHash[5] ^= 0x40;
  EXPECT_FALSE(RsaVerify(haSha256, rpPss, OtherHash, Empty, Modulus_, E65537, 0));
}

// A key with the public exponent 3 made by openssl, a PKCS #1 v1.5 and a PSS (salt as long as the hash)
// SHA-256 signature of "pulsarin small exponent".
const char* const kE3Modulus =
    "C9CF519083207C07658A5FB2FA07503A9B63B6782854C2B2982A493854C8237A62BF3CFA56417B663A1384A58DAC1B3B"
    "19892D3169F2A47473343D2A5AE6C109F86A48F9F4D2DDEC55CD6CAA2AC0ECEF7AFC3005A475BC7E4A244FF5623970B1"
    "532DC02049D4AFECC12E3160EB822E9B800691F305ED1B338FBF401C63C5DE1561FB8BE22955DA78AFB34FBD0E2DFAE5"
    "4607133C890A732ECF57E0E1EE060C2AE5E6A784E7011DD38A8D486AE735A57B5E7AE5E01FAAD93FA0C8232A8EAF8268"
    "6411857E53BC2E86FCDD2F031B2063308AC1ECE7A6524C5A57D449FE0976658C824D92656301C8C490166389F9C25624"
    "DE4DAB84E50C1607BB2842EFCF49C693";
const char* const kE3Pkcs1v15Signature =
    "4E137898BE55A1C2B9764AD0AFEDC0C18251657C297EC0F0D6BE5F8C911AF585AB8F51FBEE2B5FD2476DB71AB18CE742"
    "3869ECE033500EBEFB8104E632CF66AB4EFB6A750730F4505EA00A251962A32050F354E7A408955483CA69EDAE15204E"
    "AD8346318A0C4520ED6983EEE9FE761302035139309EDC65CA66B3B09E195BFCAFDA7C2CCCA90960A2FE83E4769695E1"
    "8B3EE1E2B6CEBF87D5F2F8B9225E1A3714029402A4A602A76A22DE04B3AC99AEE800C040EBDBF28B01BF41C0238CFEEB"
    "70ECAA31EA562FAB21567DD6FC63E20965C05D973D18CF9776655C1AA3BB2BFA6B7454B78AAEC51C0FAF84ABA82524EA"
    "E2DAF574FE90728532092E87C2D0BC72";
const char* const kE3PssSignature =
    "9A6ADAA293CE26B6B0DD843C7C70333D88DA330F8B79DCB36A68163A88C18D36B5D259E9E768CA561B922049055F5990"
    "357D27F3F8193843E4294D872AA22AD137F2C7A629753F8BFC836DEE1C9177841C13D5A414D45D26480D1857A8482059"
    "23079D96B07645BAD6BED47C7AC20227B911D68B25CF07BE4EC8F77B8AABF828E80146E8823A47E0984E1D4E92D37547"
    "4B251C6A0EDF159BB5B16D616AFAC9761D2DF66CB638E7EC64110D854DF1E064FC7FED0D8D5F3F956989C1594FB5E71F"
    "5F8449317966531D6A3A79198AAB1D8530300B1ADDC779BFA6DBD1A167A93384E059874E7A541B6F72C8654B6B17E179"
    "4C46790BA20658AA64DFCBFD000F4AF0";

TEST(RsaVerify, SmallPublicExponent) {
  const TBytes Hash = HashBytes(haSha256, TextBytes("pulsarin small exponent"));
  const TBytes N = HexToBytes(kE3Modulus), Sig = HexToBytes(kE3Pkcs1v15Signature),
               Pss = HexToBytes(kE3PssSignature);
  ASSERT_EQ(N.size(), 256u);
  EXPECT_TRUE(RsaVerify(haSha256, rpPkcs1v15, Hash, Sig, N, {0x03}, 0));
  EXPECT_TRUE(RsaVerify(haSha256, rpPss, Hash, Pss, N, {0x00, 0x03}, -1));
  TBytes Changed = Sig;
  Changed[100] ^= 0x10;
  EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash, Changed, N, {0x03}, 0));
  EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash, Sig, N, {0x05}, 0));
}

TEST(RsaVerify, ExponentOneIsRefused) {
  // With e = 1 the "signature" is the padded hash itself and needs no key at all: s^1 mod n = s whenever the
  // encoding is below the modulus. Such a key must verify nothing.
  const TBytes Hash = HashBytes(haSha256, TextBytes("forged with exponent one"));
  TBytes Encoded{0x00, 0x01};
  Encoded.insert(Encoded.end(), 256 - 3 - 19 - 32, 0xFF);
  Encoded.push_back(0x00);
  const TBytes Prefix = DigestInfoPrefix(haSha256);
  Encoded.insert(Encoded.end(), Prefix.begin(), Prefix.end());
  Encoded.insert(Encoded.end(), Hash.begin(), Hash.end());
  ASSERT_EQ(Encoded.size(), 256u);
  ASSERT_TRUE(Pkcs1v15Verify(haSha256, Hash, Encoded));
  // An odd 2048-bit modulus: the top byte set, the rest of any value.
  TBytes N(256, 0xA7);
  N[0] = 0xF1;
  N.back() = 0x3B;
  const TBytes Moduli[] = {N, HexToBytes(kE3Modulus)};
  for (const TBytes& M : Moduli) {
    ASSERT_EQ(ModPowPublic(Encoded, {0x01}, M), Encoded);
    EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash, Encoded, M, {0x01}, 0));
    EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash, Encoded, M, {0x00, 0x00, 0x01}, 0));
  }
}

TEST(RsaPadding, Pkcs1v15Encoding) {
  const TBytes Hash(32, 0x77);
  const auto Encode = [&](size_t FfCount) {
    TBytes E{0x00, 0x01};
    E.insert(E.end(), FfCount, 0xFF);
    E.push_back(0x00);
    const TBytes Prefix = DigestInfoPrefix(haSha256);
    E.insert(E.end(), Prefix.begin(), Prefix.end());
    E.insert(E.end(), Hash.begin(), Hash.end());
    return E;
  };
  EXPECT_TRUE(Pkcs1v15Verify(haSha256, Hash, Encode(8)));
  EXPECT_TRUE(Pkcs1v15Verify(haSha256, Hash, Encode(200)));
  EXPECT_FALSE(Pkcs1v15Verify(haSha256, Hash, Encode(7)));
  EXPECT_FALSE(Pkcs1v15Verify(haSha256, TBytes(31, 0x77), Encode(8)));
  // Each fixed byte of the encoding is checked: the leading 00, the block type 01, a padding byte other
  // than FF, and the 00 that ends the padding.
  const struct {
    const char* Name;
    size_t Index;
    uint8_t Value;
  } kDamaged[] = {
      {"leading byte", 0, 0x01}, {"block type", 1, 0x02}, {"padding", 5, 0xFE}, {"separator", 12, 0xFF}};
  for (const auto& d : kDamaged) {
    SCOPED_TRACE(d.Name);
    TBytes Damaged = Encode(10);
    ASSERT_TRUE(Pkcs1v15Verify(haSha256, Hash, Damaged));
    Damaged[d.Index] = d.Value;
    EXPECT_FALSE(Pkcs1v15Verify(haSha256, Hash, Damaged));
  }
  EXPECT_EQ(DigestInfoPrefix(haSha1).size(), 15u);
  EXPECT_EQ(MessageOf([] { DigestInfoPrefix(TVantroCryptoHashAlgorithm(6)); }), "Unsupported hash algorithm");
}

TEST(RsaPadding, Mgf1) {
  EXPECT_TRUE(Mgf1(haSha256, {1, 2, 3}, 0).empty());
  EXPECT_EQ(MessageOf([] { Mgf1(haSha256, {1}, -1); }), "Mask length must not be negative");
  // 33 bytes: all of Hash(seed || 0) and the first byte of Hash(seed || 1).
  const TBytes Seed = {0xAB, 0xCD};
  const TBytes Mask = Mgf1(haSha256, Seed, 33);
  TBytes First = HashBytes(haSha256, {0xAB, 0xCD, 0, 0, 0, 0});
  const TBytes Second = HashBytes(haSha256, {0xAB, 0xCD, 0, 0, 0, 1});
  First.push_back(Second[0]);
  EXPECT_EQ(Mask, First);
}

// EMSA-PSS with SHA-256 for a modulus of ModulusBits bits.
static TBytes PssEncode(const TBytes& Hash, const TBytes& Salt, int32_t ModulusBits) {
  const size_t EmBits = size_t(ModulusBits) - 1, EmLen = (EmBits + 7) / 8;
  TBytes MPrime(8, 0);
  MPrime.insert(MPrime.end(), Hash.begin(), Hash.end());
  MPrime.insert(MPrime.end(), Salt.begin(), Salt.end());
  const TBytes H = HashBytes(haSha256, MPrime);
  TBytes Em(EmLen - H.size() - 1 - Salt.size() - 1, 0);
  Em.push_back(0x01);
  Em.insert(Em.end(), Salt.begin(), Salt.end());
  const TBytes Mask = Mgf1(haSha256, H, int32_t(Em.size()));
  for (size_t I = 0; I < Em.size(); ++I) Em[I] ^= Mask[I];
  Em[0] &= uint8_t(0xFF >> (8 * EmLen - EmBits));
  Em.insert(Em.end(), H.begin(), H.end());
  Em.push_back(0xBC);
  return Em;
}

TEST(RsaPadding, PssBitsAboveTheModulusLength) {
  // The bits of the first byte above the encoding's length are cleared again after unmasking, so only the
  // explicit check refuses an encoding that has any of them set.
  const TBytes Hash = HashBytes(haSha256, TextBytes("pulsarin pss"));
  const TBytes Salt(32, 0x5A);
  for (const int32_t Bits : {2048, 2047, 2044, 2042, 1030}) {
    SCOPED_TRACE(Bits);
    const TBytes Em = PssEncode(Hash, Salt, Bits);
    ASSERT_TRUE(PssVerify(haSha256, Hash, Em, Bits, -1));
    const int Z = int(8 * Em.size()) - (Bits - 1);
    for (int Bit = 0; Bit < Z; ++Bit) {
      SCOPED_TRACE(Bit);
      TBytes High = Em;
      High[0] |= uint8_t(0x80 >> Bit);
      EXPECT_FALSE(PssVerify(haSha256, Hash, High, Bits, -1));
    }
  }
  // The same on the encoding inside a real signature (made with a key of public exponent 3).
  const TBytes N = HexToBytes(kE3Modulus);
  const TBytes Signed = HashBytes(haSha256, TextBytes("pulsarin small exponent"));
  TBytes Em = ModPowPublic(HexToBytes(kE3PssSignature), {0x03}, N);
  ASSERT_TRUE(PssVerify(haSha256, Signed, Em, BitLength(N), -1));
  Em[0] |= 0x80;
  EXPECT_FALSE(PssVerify(haSha256, Signed, Em, BitLength(N), -1));
}
