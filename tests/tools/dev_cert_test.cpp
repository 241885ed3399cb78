// pulsarin-dev cert on certificates made by openssl, in PEM and DER form.
#include "tests/netlib/support/asn1_test_util.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DevCert, PrintsSubjectIssuerValidityAndKey) {
  const std::string openssl = SystemTool("openssl");
  if (openssl.empty()) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir("pulsarin-devcert");
  TScopedTZ tz("UTC0");
  struct {
    std::vector<std::string> NewKey;
    const char* Key;
  } cases[] = {
      {{"-newkey", "rsa:2048"}, "key: RSA 2048 bits"},
      {{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384"}, "key: EC P-384 (384 bits)"},
      {{"-newkey", "ed25519"}, "key: Ed25519 (256 bits)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    std::vector<std::string> args = {openssl,       "req",
                                     "-x509",       "-nodes",
                                     "-subj",       "/C=DE/O=Quorvane Test/CN=host.test",
                                     "-not_before", "20260101000000Z",
                                     "-not_after",  "20360101120000Z",
                                     "-set_serial", "4660",
                                     "-keyout",     dir.File("k.pem"),
                                     "-out",        dir.File("c.pem")};
    args.insert(args.end(), c.NewKey.begin(), c.NewKey.end());
    std::string out;
    if (RunProgram(args, &out) != 0) {
      // openssl before 3.2 has no -not_before: fall back to -days and check only the other lines.
      args.erase(args.begin() + 6, args.begin() + 10);
      args.insert(args.begin() + 6, {"-days", "30"});
      ASSERT_EQ(RunProgram(args, &out), 0) << out;
    }
    ASSERT_EQ(
        RunProgram({openssl, "x509", "-in", dir.File("c.pem"), "-outform", "DER", "-out", dir.File("c.der")}),
        0);
    for (const char* file : {"c.pem", "c.der"}) {
      SCOPED_TRACE(file);
      ASSERT_EQ(RunProgram({DevTool(), "cert", dir.File(file)}, &out), 0) << out;
      EXPECT_NE(out.find("subject: C=DE, O=Quorvane Test, CN=host.test\n"), std::string::npos) << out;
      EXPECT_NE(out.find("issuer: C=DE, O=Quorvane Test, CN=host.test\n"), std::string::npos) << out;
      EXPECT_NE(out.find("serial: 1234\n"), std::string::npos) << out;
      EXPECT_NE(out.find(std::string(c.Key) + "\n"), std::string::npos) << out;
      EXPECT_NE(out.find("valid from: "), std::string::npos) << out;
      if (args[6] == "-not_before") {
        EXPECT_NE(out.find("valid from: 2026-01-01 00:00:00"), std::string::npos) << out;
        EXPECT_NE(out.find("valid until: 2036-01-01 12:00:00"), std::string::npos) << out;
      }
    }
  }
}

TEST(DevCert, ReportsWhatItCannotRead) {
  TTempDir dir("pulsarin-devcert");
  WriteFileText(dir.File("bad.der"), std::string("\x30\x03\x02\x01", 4));
  WriteFileText(dir.File("key.pem"), "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n");
  std::string out;
  EXPECT_EQ(RunProgram({DevTool(), "cert", dir.File("bad.der")}, &out), 1);
  EXPECT_NE(out.find("The ASN.1 document is malformed"), std::string::npos) << out;
  EXPECT_EQ(RunProgram({DevTool(), "cert", dir.File("key.pem")}, &out), 1);
  EXPECT_NE(out.find("holds no PEM certificate"), std::string::npos) << out;
  EXPECT_EQ(RunProgram({DevTool(), "cert", dir.File("missing.der")}, &out), 1);
  EXPECT_EQ(RunProgram({DevTool(), "cert"}, &out), 2);
}
