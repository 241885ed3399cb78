// The server key taken from a certificate, and the signature checks made with it, on certificates made by
// openssl in the test (some with keys no sound server would have, put in with -force_pubkey).
#include "netlib/crypto/support.h"
#include "netlib/tls/keys.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

namespace {

// DER length octets.
void PutLength(TBytes& Out, size_t Length) {
  // Below 128 the length is its own single octet. From 128 up, the first octet is 0x80 plus the
  // number of length octets that follow, so 200 becomes 81 C8.
  if (Length < 128) {
    Out.push_back(static_cast<uint8_t>(Length));
  } else if (Length < 256) {
    Out.insert(Out.end(), {0x81, static_cast<uint8_t>(Length)});
  } else {
    // High byte first: 270 becomes 82 01 0E. Two octets hold at most 65535, so Length must not
    // exceed that.
    Out.insert(Out.end(), {0x82, static_cast<uint8_t>(Length >> 8), static_cast<uint8_t>(Length)});
  }
}

TBytes Tlv(uint8_t Tag, const TBytes& Content) {
  TBytes out{Tag};
  PutLength(out, Content.size());
  out.insert(out.end(), Content.begin(), Content.end());
  return out;
}

// A DER INTEGER is signed, so a magnitude whose top bit is set gets a zero byte in front to stay
// positive: C5 becomes 02 02 00 C5. An empty magnitude is written as zero. Leading zeros already
// present are kept.
TBytes UnsignedInteger(TBytes Magnitude) {
  if (Magnitude.empty() || (Magnitude[0] & 0x80)) Magnitude.insert(Magnitude.begin(), 0);
  return Tlv(0x02, Magnitude);
}

// SubjectPublicKeyInfo of an RSA key with the given modulus and exponent.
TBytes RsaPublicKeyInfo(const TBytes& Modulus, const TBytes& Exponent) {
  TBytes key = UnsignedInteger(Modulus);
  const TBytes e = UnsignedInteger(Exponent);
  key.insert(key.end(), e.begin(), e.end());
  // A BIT STRING starts with the count of unused bits in its last byte, here none.
  TBytes bits{0x00};
  const TBytes seq = Tlv(0x30, key);
  bits.insert(bits.end(), seq.begin(), seq.end());
  // A finished inner sequence: 0x0D counts the 13 bytes after it. The bit string with the key goes
  // behind it, and the outer Tlv wraps both.
  TBytes spki = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
  const TBytes bitString = Tlv(0x03, bits);
  spki.insert(spki.end(), bitString.begin(), bitString.end());
  return Tlv(0x30, spki);
}

// Googletest builds a new fixture for each test, so file names need to be unique only within one
// test.
class TTlsPeerKey : public ::testing::Test {
 protected:
  TTempDir Dir{"pulsarin-peerkey"};
  std::string File(const std::string& Name) { return Dir.File(Name); }

  // A self-signed DER certificate for the key in KeyFile, optionally carrying the public key of PubFile.
  TBytes Certificate(const std::string& Name, const std::string& KeyFile, const std::string& PubFile = "") {
    // The certificate is signed with KeyFile even when PubFile replaces the public key in it, so a
    // key that could not sign can still be put into a certificate. Name also names the output
    // file, so reusing it within a test overwrites the earlier certificate.
    std::vector<std::string> args = {"x509",  "-new", "-subj",    "/CN=" + Name, "-key", File(KeyFile),
                                     "-days", "30",   "-outform", "DER",         "-out", File(Name + ".der")};
    if (!PubFile.empty()) {
      args.push_back("-force_pubkey");
      args.push_back(File(PubFile));
    }
    if (!RunOpenSsl(args)) return {};
    return ReadFileData(File(Name + ".der"));
  }
  bool GenKey(const std::string& Name, const std::vector<std::string>& Options) {
    std::vector<std::string> args = {"genpkey", "-out", File(Name)};
    args.insert(args.end(), Options.begin(), Options.end());
    return RunOpenSsl(args);
  }
  // Each call overwrites content.bin and sig.bin; the signature is handed back as bytes, so
  // earlier results stay usable. An empty result means openssl failed.
  TBytes Sign(const std::string& KeyFile, const std::string& Digest, const TBytes& Content) {
    WriteFileData(File("content.bin"), Content);
    if (!RunOpenSsl(
            {"dgst", "-" + Digest, "-sign", File(KeyFile), "-out", File("sig.bin"), File("content.bin")}))
      return {};
    return ReadFileData(File("sig.bin"));
  }
  void SetUp() override {
    if (!RunOpenSsl({"version"})) GTEST_SKIP() << "openssl is not installed";
  }
};

// Only the constructor is exercised. The alert check does not stop the test, so the text is still
// returned for comparison, and a key that is taken yields a text that matches no expected message.
std::string RefusalText(const TBytes& Der) {
  try {
    TVantroTlsPeerKey key(Der);
  } catch (const EVantroTlsError& e) {
    EXPECT_EQ(e.Alert, 42) << e.what();
    return e.what();
  }
  return "(accepted)";
}

TEST_F(TTlsPeerKey, TakesAnRsaKeyAndSignsOnlyWithTheSchemesItMayUse) {
  ASSERT_TRUE(GenKey("rsa.key", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}));
  const TBytes der = Certificate("rsa", "rsa.key");
  ASSERT_FALSE(der.empty());
  TVantroTlsPeerKey key(der);
  EXPECT_EQ(key.Kind, 1);
  // 2048 bits are 256 bytes; the sign byte of the DER INTEGER would make it 257, so it must have
  // been dropped.
  EXPECT_EQ(key.Modulus.size(), 256u);
  EXPECT_EQ(key.Exponent, (TBytes{0x01, 0x00, 0x01}));

  const TBytes content = {'s', 'i', 'g', 'n', 'e', 'd'};
  const TBytes sig = Sign("rsa.key", "sha256", content);
  ASSERT_EQ(sig.size(), 256u);
  EXPECT_TRUE(key.Verify(0x0401, content, sig, /*Tls13=*/false));
  // TLS 1.3 allows no PKCS#1 v1.5 handshake signatures.
  EXPECT_FALSE(key.Verify(0x0401, content, sig, /*Tls13=*/true));
  // Content and signature are the pair accepted above, so only the scheme can cause these
  // refusals.
  EXPECT_FALSE(key.Verify(0x0807, content, sig, /*Tls13=*/false));
  EXPECT_FALSE(key.Verify(0x0403, content, sig, /*Tls13=*/false));
  // One byte short of the modulus: refused before any RSA computation.
  const TBytes shortSig(sig.begin(), sig.end() - 1);
  EXPECT_FALSE(key.VerifyLegacy(content, shortSig));
  EXPECT_FALSE(key.VerifyLegacy(content, TBytes()));
}

TEST_F(TTlsPeerKey, RefusesRsaKeysNoServerShouldHave) {
  ASSERT_TRUE(GenKey("signer.key", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}));
  const TBytes good = Certificate("signer", "signer.key");
  ASSERT_FALSE(good.empty());
  TVantroTlsPeerKey signer(good);
  TBytes smallModulus(32, 0xC5);
  // The last byte is made odd and the first has its top bit set, giving an odd modulus of exactly
  // 256 bits.
  smallModulus.back() = 0xC7;
  const struct {
    const char* Name;
    TBytes Modulus;
    TBytes Exponent;
  } kCases[] = {
      {"exponent1", signer.Modulus, {0x01}},
      {"exponent2", signer.Modulus, {0x02}},
      {"evenexponent", signer.Modulus, {0x01, 0x00, 0x00}},
      {"modulus256bits", smallModulus, {0x01, 0x00, 0x01}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Name);
    WriteFileData(File(std::string(c.Name) + ".pub"), RsaPublicKeyInfo(c.Modulus, c.Exponent));
    const TBytes der = Certificate(c.Name, "signer.key", std::string(c.Name) + ".pub");
    // Without this check, an openssl failure would pass empty input on and look like a fault in
    // the key check.
    ASSERT_FALSE(der.empty());
    EXPECT_EQ(RefusalText(der), "Unsupported RSA certificate public key");
  }
}

TEST_F(TTlsPeerKey, TakesEcKeysInUncompressedFormOnly) {
  ASSERT_TRUE(GenKey("p256.key", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}));
  ASSERT_TRUE(GenKey("p384.key", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-384"}));

  const TBytes p384 = Certificate("p384", "p384.key");
  ASSERT_FALSE(p384.empty());
  TVantroTlsPeerKey key384(p384);
  EXPECT_EQ(key384.Kind, 2);
  EXPECT_EQ(key384.Curve, 1);
  // One form byte and two 48-byte coordinates.
  EXPECT_EQ(key384.Point.size(), 97u);
  const TBytes content = {'h', 'e', 'l', 'l', 'o'};
  const TBytes sig = Sign("p384.key", "sha256", content);
  ASSERT_FALSE(sig.empty());
  // ecdsa_secp256r1_sha256 names the curve in TLS 1.3 only; TLS 1.2 takes it for any curve.
  EXPECT_FALSE(key384.Verify(0x0403, content, sig, /*Tls13=*/true));
  EXPECT_TRUE(key384.Verify(0x0403, content, sig, /*Tls13=*/false));
  EXPECT_FALSE(key384.Verify(0x0401, content, sig, /*Tls13=*/false));
  const TBytes sig384 = Sign("p384.key", "sha384", content);
  EXPECT_TRUE(key384.Verify(0x0503, content, sig384, /*Tls13=*/true));

  // A point in compressed form (33 bytes) has the wrong size for P-256.
  ASSERT_TRUE(RunOpenSsl(
      {"ec", "-in", File("p256.key"), "-pubout", "-conv_form", "compressed", "-out", File("p256c.pub")}));
  const TBytes compressed = Certificate("p256c", "p256.key", "p256c.pub");
  ASSERT_FALSE(compressed.empty());
  EXPECT_EQ(RefusalText(compressed), "Invalid P-256 certificate public key");

  // A 65-byte point whose first byte is not 04.
  TBytes p256 = Certificate("p256", "p256.key");
  ASSERT_FALSE(p256.empty());
  // The end of the key's header: tag 03, length 0x42 (66 = one unused-bits byte + 65 point bytes),
  // the zero count, then the point's first byte, which is at[3].
  const TBytes marker = {0x03, 0x42, 0x00, 0x04};
  auto at = std::search(p256.begin(), p256.end(), marker.begin(), marker.end());
  ASSERT_NE(at, p256.end());
  // Changed in place, so every enclosing length still holds and the point keeps its 65 bytes; only
  // its form byte differs.
  at[3] = 0x03;
  EXPECT_EQ(RefusalText(p256), "Compressed EC certificate key is unsupported");
}

TEST_F(TTlsPeerKey, EncryptsThePremasterWithPkcs1Padding) {
  ASSERT_TRUE(GenKey("small.key", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512"}));
  const TBytes der = Certificate("small", "small.key");
  ASSERT_FALSE(der.empty());
  TVantroTlsPeerKey key(der);
  TBytes premaster(48);
  // The factor 7 is odd, so all 48 byte values differ and a moved or swapped byte would show.
  for (size_t i = 0; i < premaster.size(); ++i) premaster[i] = static_cast<uint8_t>(i * 7 + 3);
  const TBytes sealed = key.EncryptPremaster(premaster);
  ASSERT_EQ(sealed.size(), 64u);
  WriteFileData(File("sealed.bin"), sealed);
  // With padding mode none, openssl returns the whole decrypted block, so the padding itself can
  // be checked.
  ASSERT_TRUE(RunOpenSsl({"pkeyutl", "-decrypt", "-inkey", File("small.key"), "-pkeyopt",
                          "rsa_padding_mode:none", "-in", File("sealed.bin"), "-out", File("plain.bin")}));
  const TBytes block = ReadFileData(File("plain.bin"));
  ASSERT_EQ(block.size(), 64u);
  EXPECT_EQ(block[0], 0x00);
  EXPECT_EQ(block[1], 0x02);
  // The 64 bytes are 2 header bytes, 13 of padding, a zero and the 48-byte premaster. A zero
  // within the padding would be taken as its end, and the premaster would seem to start too early.
  for (size_t i = 2; i < 15; ++i) EXPECT_NE(block[i], 0x00) << "padding byte " << i;
  EXPECT_EQ(block[15], 0x00);
  EXPECT_EQ(TBytes(block.begin() + 16, block.end()), premaster);
}

}  // namespace
