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

// Keys made for these tests from known primes, each with a PKCS #1 v1.5 SHA-256 signature of "pulsarin
// small exponent" that the arithmetic accepts: only the checks on the key and the signature's form refuse
// them.
// 2pq with e = 3 (x^3 is still a bijection modulo it)
const char* const kEvenModulus =
    "B3A6180C2654B5C3F8EECED61CA6B64E8970FE79D8F13D458A0AC800F74FA86757948B8C75FC3B64C234FEE62D217A41"
    "0CBD4E2CB54B3586DCA86D52A15CB7234476F140A4CE19A58415BCA906DE4D0134E411552BD1C03D0A2902EB0E8F39C8"
    "5E3781D649AD93520F0DEB4859D2C2CC7F9A2BD05F6FA7C07BB466E848CF287128510851D64D83FA6EFE03CA779565C6"
    "9DCDF345A25A90E4CEC65FC54F1E8A8671697AD202E9D4E8F4570C051C8104F656C1580E317A91839F497A297FAA4A75"
    "BACC7657CC79FF2089B4A4348C658C8C09E1132B9DF7C6AB73D22FA05F2681156A51A935C1AE0F081C5D65C05ADF1956"
    "5E9B6FEAB76466BC4B27DD3D8EC32E4E";
const char* const kEvenModulusSignature =
    "4408D19F3133E979EF06051F8FF79245D383F58BA75F11261D25B9C88F8BF6C7ED8215288D6693EC6865316772238E05"
    "20706FFB3EB9B177645811998143F59A29A3678EA30334F3AA22AAC40714841424A87B05A1075C92D19677A0518027C7"
    "140FC23BE054A29C36CF0FFC050F844963195AEEE4BC0565FA7220DD856E64BAED67C04544167CA77BBB0D86AC9C9658"
    "C9F0CABE783B6DDF94ACD1FE7D0697372725D8B7325DDACC4CA0C2FD54EB6E47CAD223BBC5A183892287CCA40E2630FA"
    "269DBE0D8EFF2FB1A86829A62CB50273DDBA13BCC0C65A1CE01578326A96621773251A3CCBC5CE9B0807CDDB3756E355"
    "4F23D10ACA9BC636191792CDCBA1E3A7";

// pq with e = 2: the signature is a square root of the encoding
const char* const kSquareModulus =
    "CB0E7A62398F1E2130AB42443055E90FC4A8F2D6E7481774CBEB4159BE4FC1E2C20C9542812A9D991A9C08D36DCEDDF1"
    "2B8ADF9103AEFCE84B9D38C14EE658DF084A851CDD6E247AC1F8454CAD29A808142A4C4872EBA1AAD7D7559B661DDD18"
    "D4AF7468ACC7278068C650644C2FB600C8F38F01953E77616BA8DBB459FF4BA438D2F196856CAE82F28191A47E2E384C"
    "152B6C0B0F3E0508E9BD45D6005231A28BE4C34055DEBAB7B8D590B636DFB997E31A1B51B4364FD54A3727E3DB169AEA"
    "F83CF98D6B9A5B3E0E726BC21243A6B424FACF18D3B7B2B51967A63D646801642359B43BE417BE0EDDD54ACF602CAEB8"
    "B6BC9661428AA6C1E3B7325D9C497E35";
const char* const kSquareRootSignature =
    "0735743E22DD590EECDAB53119525ECACF838573A96963334ACC842663F91873F3149E605B0DDBB8DC4FA42945EEFE0D"
    "D52CAD96A881430ED2C3A359AC352D2A477F0726CEFDBDB7BCB3C8D69EFEFF881A94D355E1AB4A2E8652D35131DA0133"
    "4AE1C1A78B208A0C043EFFEFC13CB97FA337C81EA526B11C6C1DC6759A356EDF4F95EF1BE4DCCC686E226A6F34AD5569"
    "0C1F28DBB83481490030A3F67654686C9D5C9457FBA9455A5FFA45E11801053F49C8AE3568684BABE2AFB54999D9B650"
    "10BAB9D898BC4DD45A842F3423124B5C56DFFAC1A363E9CF07C790994702E4F486039C2049F726ADE0AE5083114315A6"
    "44DDE8EEEA37C5E2EDBD2AAD8A7FE6DB";

// a 2047-bit pq with e = 3, so that signature + modulus still has 256 bytes
const char* const kShortModulus =
    "59D30C06132A5AE1FC77676B0E535B2744B87F3CEC789EA2C50564007BA7D433ABCA45C63AFE1DB2611A7F731690BD20"
    "865EA7165AA59AC36E5436A950AE5B91A23B78A052670CD2C20ADE54836F26809A7208AA95E8E01E8514817587479CE4"
    "2F1BC0EB24D6C9A90786F5A42CE961663FCD15E82FB7D3E03DDA33742467943894288428EB26C1FD377F01E53BCAB2E3"
    "4EE6F9A2D12D487267632FE2A78F454338B4BD690174EA747A2B86028E40827B2B60AC0718BD48C1CFA4BD14BFD5253A"
    "DD663B2BE63CFF9044DA521A4632C64604F08995CEFBE355B9E917D02F93408AB528D49AE0D707840E2EB2E02D6F8CAB"
    "2F4DB7F55BB2335E2593EE9EC7619727";
// The even modulus is twice this one, so the same signature serves both.
const char* const kShortModulusSignature = kEvenModulusSignature;

// The signature of "pulsarin short signature 21" under the 2047-bit key: its first byte is 0.
const char* const kLeadingZeroSignature =
    "00FFF591E038944BCA71F0842AD96DB489131E8C79E3543E9C90B29A27F5F3FC9823D94BDE598323273578F0060CF176"
    "503F36C901F64E797AF15F4271A94456D698BD22B9F96BF5103725A61A949272DEC97DC3639370F87B06F25E5D49B453"
    "8950192E94E299A78E96A0FADA24DBF07559A23AF0DF751C03F890F60897064321B168EB8DFDAD9E3D2AA687EB8970FD"
    "88BA963469536AFDA33037C629C9BA658FC0B1DBEAA71F4092202FFDDEBA22052CB521986596067F13D16C92D5CCD5C3"
    "76602C861BEE213E7161F4B1863FE13730E8106E09C7C3AA1898EDF392F4BC9C57473259BDB4570E6A6414D8E2B72B69"
    "9D035BBC90D6DDF0F3584E093867333F";

TEST(RsaVerify, KeysAndSignaturesOfTheWrongFormAreRefused) {
  const TBytes Hash = HashBytes(haSha256, TextBytes("pulsarin small exponent"));
  const TBytes E3 = {0x03};
  const struct {
    const char* Name;
    TBytes Modulus, Signature, Exponent;
  } kCases[] = {
      {"even modulus", HexToBytes(kEvenModulus), HexToBytes(kEvenModulusSignature), E3},
      {"even exponent", HexToBytes(kSquareModulus), HexToBytes(kSquareRootSignature), {0x02}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    ASSERT_TRUE(Pkcs1v15Verify(haSha256, Hash, ModPowPublic(c.Signature, c.Exponent, c.Modulus)));
    EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash, c.Signature, c.Modulus, c.Exponent, 0));
  }
  // A signature must be below the modulus and exactly as long: signature + modulus, or the signature with
  // a zero byte in front, stand for the same number modulo n and are still refused.
  const TBytes N = HexToBytes(kShortModulus), Sig = HexToBytes(kShortModulusSignature);
  ASSERT_LT(N[0], 0x80);
  EXPECT_TRUE(RsaVerify(haSha256, rpPkcs1v15, Hash, Sig, N, E3, 0));
  TBytes Plus(Sig.size());
  unsigned Carry = 0;
  for (size_t I = Sig.size(); I-- > 0;) {
    const unsigned Sum = unsigned(Sig[I]) + N[I] + Carry;
    Plus[I] = uint8_t(Sum);
    Carry = Sum >> 8;
  }
  ASSERT_EQ(Carry, 0u);
  ASSERT_EQ(ModPowPublic(Plus, E3, N), ModPowPublic(Sig, E3, N));
  EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash, Plus, N, E3, 0));
  TBytes Longer = Sig;
  Longer.insert(Longer.begin(), 0x00);
  EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, Hash, Longer, N, E3, 0));
  // A signature whose first byte is 0 keeps it: without it the signature is a byte short.
  const TBytes LeadingZero = HexToBytes(kLeadingZeroSignature);
  const TBytes OtherHash = HashBytes(haSha256, TextBytes("pulsarin short signature 21"));
  ASSERT_EQ(LeadingZero[0], 0);
  EXPECT_TRUE(RsaVerify(haSha256, rpPkcs1v15, OtherHash, LeadingZero, N, E3, 0));
  EXPECT_FALSE(RsaVerify(haSha256, rpPkcs1v15, OtherHash, TBytes(LeadingZero.begin() + 1, LeadingZero.end()),
                         N, E3, 0));
  // A modulus with a zero byte in front is the same key: the signature keeps the modulus's own length.
  TBytes PaddedN = N;
  PaddedN.insert(PaddedN.begin(), 0x00);
  EXPECT_TRUE(RsaVerify(haSha256, rpPkcs1v15, Hash, Sig, PaddedN, E3, 0));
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

// EMSA-PSS with SHA-256 for a modulus of ModulusBits bits; byte DamageAt of DB (when not -1) is changed
// before masking.
static TBytes PssEncode(const TBytes& Hash, const TBytes& Salt, int32_t ModulusBits, int DamageAt = -1) {
  const size_t EmBits = size_t(ModulusBits) - 1, EmLen = (EmBits + 7) / 8;
  TBytes MPrime(8, 0);
  MPrime.insert(MPrime.end(), Hash.begin(), Hash.end());
  MPrime.insert(MPrime.end(), Salt.begin(), Salt.end());
  const TBytes H = HashBytes(haSha256, MPrime);
  TBytes Em(EmLen - H.size() - 1 - Salt.size() - 1, 0);
  Em.push_back(0x01);
  Em.insert(Em.end(), Salt.begin(), Salt.end());
  if (DamageAt >= 0) Em[size_t(DamageAt)] ^= 0x02;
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

TEST(RsaPadding, PssFixedBytes) {
  const TBytes Hash = HashBytes(haSha256, TextBytes("pulsarin pss"));
  const TBytes Salt(32, 0x5A);
  // DB is zeros, 01 and the salt: 256 - 32 - 1 = 223 bytes for a 2048-bit modulus, the 01 at 190.
  ASSERT_TRUE(PssVerify(haSha256, Hash, PssEncode(Hash, Salt, 2048), 2048, -1));
  const struct {
    const char* What;
    int DamageAt;
  } kDamaged[] = {{"first padding byte", 0}, {"last padding byte", 189}, {"the 01 separator", 190}};
  for (const auto& d : kDamaged) {
    SCOPED_TRACE(d.What);
    EXPECT_FALSE(PssVerify(haSha256, Hash, PssEncode(Hash, Salt, 2048, d.DamageAt), 2048, -1));
  }
  TBytes Trailer = PssEncode(Hash, Salt, 2048);
  Trailer.back() = 0xBD;
  EXPECT_FALSE(PssVerify(haSha256, Hash, Trailer, 2048, -1));
  // A 2049-bit modulus: the encoding is a byte shorter than the modulus, whose first byte must be 0.
  const TBytes Em = PssEncode(Hash, Salt, 2049);
  ASSERT_EQ(Em.size(), 256u);
  TBytes Longer = Em;
  Longer.insert(Longer.begin(), 0x00);
  EXPECT_TRUE(PssVerify(haSha256, Hash, Longer, 2049, -1));
  Longer[0] = 0x01;
  EXPECT_FALSE(PssVerify(haSha256, Hash, Longer, 2049, -1));
}
