// Base64 and PEM blocks.
#include "netlib/crypto/base64.h"

#include "netlib/crypto/pem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Text(const TBytes& B) { return std::string(B.begin(), B.end()); }

}  // namespace

TEST(Base64, EncodesTheRfc4648Vectors) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    SCOPED_TRACE(plain);
    EXPECT_EQ(Base64EncodeText(plain), encoded);
    TBytes out{1, 2, 3};
    ASSERT_EQ(Base64Decode(encoded, out), b64Ok);
    EXPECT_EQ(Text(out), plain);
  }
  const TBytes all = {0x00, 0xFB, 0xFF, 0x3E, 0x7F};
  EXPECT_EQ(Base64Encode(all), "APv/Pn8=");
}

TEST(Base64, DecodingIsStrict) {
  struct {
    const char* Text;
    bool SkipLineBreaks;
    TBase64Error Expected;
  } cases[] = {
      {"Zm9", false, b64BadLength},
      {"Zm9v\r\nYmFy", false, b64BadLength},
      {"Zm9v\r\nYmFy", true, b64Ok},
      {" Zm 9v\tYg==\n", true, b64Ok},
      {"Zm9 YmFy", false, b64BadCharacter},
      {"Zm9*", false, b64BadCharacter},
      {"=m9v", false, b64BadCharacter},
      {"Z=9v", false, b64BadCharacter},
      {"Zg=v", false, b64BadPadding},      // padding then a character
      {"Zg==Zm9v", false, b64BadPadding},  // padding before the last group
      {"Zm8=", false, b64Ok},
      {"Zm9v-_==", false, b64BadCharacter},  // the URL alphabet is not this one
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TBytes out;
    EXPECT_EQ(Base64Decode(c.Text, out, c.SkipLineBreaks), c.Expected);
    if (c.Expected != b64Ok) {
      EXPECT_TRUE(out.empty());
    }
  }
}

TEST(PemDecode, FindsEveryWellFormedBlock) {
  const std::string text =
      "Bag Attributes: ignored\n"
      "-----BEGIN CERTIFICATE-----\r\n"
      "Zm9v\r\n"
      "YmFy\r\n"
      "-----END CERTIFICATE-----\r\n"
      "garbage between blocks\n"
      "-----BEGIN RSA PRIVATE KEY-----\n"
      "Proc-Type: 4,ENCRYPTED\n"
      "DEK-Info: AES-128-CBC,00\n"
      "\n"
      "YWJj\n"
      "-----END RSA PRIVATE KEY-----\n"
      "-----BEGIN CERTIFICATE-----\n"
      "YWJj\n"
      "-----END X509 CRL-----\n"  // mismatched end: left out
      "-----BEGIN CERTIFICATE-----\n"
      "Y*Jj\n"  // broken Base64: left out
      "-----END CERTIFICATE-----\n"
      "-----BEGIN CERTIFICATE-----\n"
      "Zm9v\n"  // no END line before the next BEGIN: left out
      "-----BEGIN X509 CERTIFICATE-----\n"
      "cXV4\n"
      "-----END X509 CERTIFICATE-----";  // no final line break
  const std::vector<TPemBlock> blocks = PemDecode(text);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].Label, "CERTIFICATE");
  EXPECT_EQ(Text(blocks[0].Data), "foobar");
  EXPECT_EQ(blocks[1].Label, "RSA PRIVATE KEY");
  EXPECT_EQ(Text(blocks[1].Data), "abc");
  EXPECT_EQ(blocks[2].Label, "X509 CERTIFICATE");
  EXPECT_EQ(Text(blocks[2].Data), "qux");
  EXPECT_TRUE(LooksLikePem(text));
  EXPECT_FALSE(LooksLikePem("\x30\x82\x01\x00"));
  EXPECT_TRUE(PemDecode("").empty());
  EXPECT_TRUE(PemDecode("-----BEGIN CERTIFICATE-----\nZm9v\n").empty());
}
