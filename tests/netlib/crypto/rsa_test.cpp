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

using cryptotest::MessageOf;

namespace {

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
