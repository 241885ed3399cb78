// Distinguished names of certificates as text, for names that hold separators and control bytes.
#include "netlib/tls/verify.h"
#include "tests/netlib/support/tls_test_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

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

}  // namespace
