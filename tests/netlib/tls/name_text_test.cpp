// Distinguished names of certificates as text, for names that hold separators and control bytes.
#include "netlib/tls/verify.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

TEST(DistinguishedNameText, EscapesWhatWouldChangeHowTheNameReads) {
  if (!RunOpenSsl({"version"})) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir("pulsarin-dn-text");
  // openssl's -subj takes \, \+ and \\ as literal characters; ESC is a control byte a hostile server could
  // use to recolour or rewrite a terminal line.
  const std::string subject = "/CN=a\\,b <c>; \x1b[31m/O=x\\+y\\\\z/OU=#lead ";
  ASSERT_TRUE(MakeSelfSignedCertificate(
      dir.Path(), "c", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, subject, "", /*Days=*/2));
  const TBytes der = PemFileDer(dir.File("c.pem"));
  ASSERT_FALSE(der.empty());
  const TX509CertificateInfo info = ReadCertificateInfo(der);
  EXPECT_EQ(info.Subject, "CN=a\\,b \\<c\\>\\; \\1B[31m, O=x\\+y\\\\z, OU=\\#lead\\ ");
  EXPECT_EQ(info.Issuer, info.Subject);
}

TEST(DistinguishedNameText, ValuesThatAreNotStringsShowTheirWholeEncoding) {
  if (!RunOpenSsl({"version"})) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir("pulsarin-dn-text");
  ASSERT_TRUE(MakeSelfSignedCertificate(
      dir.Path(), "c", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}, "/CN=QQQQ", "", /*Days=*/2));
  TBytes der = PemFileDer(dir.File("c.pem"));
  // The common name "QQQQ" (a UTF8String) becomes the INTEGER 0x01020304 of the same size in both names;
  // the signature no longer matches, which reading the names does not look at.
  const TBytes text = {0x0C, 4, 'Q', 'Q', 'Q', 'Q'}, integer = {0x02, 4, 1, 2, 3, 4};
  int replaced = 0;
  for (auto it = std::search(der.begin(), der.end(), text.begin(), text.end()); it != der.end();
       it = std::search(it, der.end(), text.begin(), text.end()), ++replaced)
    it = std::copy(integer.begin(), integer.end(), it);
  ASSERT_EQ(replaced, 2);
  const TX509CertificateInfo info = ReadCertificateInfo(der);
  EXPECT_EQ(info.Subject, "CN=#020401020304");
  EXPECT_EQ(info.Issuer, "CN=#020401020304");
}

}  // namespace
