// pulsarin-dev fetch, and pulsarin-fetch (the same command as a program of its own), against nginx on
// loopback.
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"
#include "tests/support/web_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Each test runs through both programs: the subcommand of the developer driver and the standalone one.
class DevFetch : public testing::TestWithParam<bool> {
 protected:
  int RunFetch(const std::vector<std::string>& Args, std::string& Out) const {
    std::vector<std::string> argv;
    if (GetParam())
      argv = {BinaryDir() + "/tools/pulsarin-fetch"};
    else
      argv = {BinaryDir() + "/tools/pulsarin-dev", "fetch"};
    argv.insert(argv.end(), Args.begin(), Args.end());
    return RunProgram(argv, &Out);
  }
};

TEST_P(DevFetch, GetHeadAndFailures) {
  TNginxPeer server;
  if (!server.Ok()) GTEST_SKIP() << server.Error();
  WriteFileText(server.Root() + "/page.html", "<p>hello</p>\n");
  const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
  std::string out;
  ASSERT_EQ(RunFetch({base + "/page.html"}, out), 0) << out;
  EXPECT_EQ(out.rfind("HTTP 200 OK\n", 0), 0u) << out;
  EXPECT_NE(out.find("\nContent-Length: 13\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nbody: 13 bytes\n"), std::string::npos) << out;
  ASSERT_EQ(RunFetch({base + "/page.html", "--head"}, out), 0) << out;
  EXPECT_NE(out.find("\nbody: 0 bytes\n"), std::string::npos) << out;
  ASSERT_EQ(RunFetch({base + "/missing"}, out), 0) << out;
  EXPECT_EQ(out.rfind("HTTP 404 Not Found\n", 0), 0u) << out;
  EXPECT_EQ(RunFetch({"ftp://127.0.0.1/"}, out), 1);
  EXPECT_EQ(out, "error: HTTP: malformed or unsupported URL: ftp://127.0.0.1/\n");
  EXPECT_EQ(RunFetch({}, out), 2);
}

TEST_P(DevFetch, HttpsVerifiesUnlessInsecure) {
  if (SystemTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir("pulsarin-fetch-tls");
  const std::string d = dir.Path();
  ASSERT_TRUE(MakeTestCa(d, "ca", {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"}));
  ASSERT_TRUE(MakeServerCertificate(d, "leaf", "ca", {"-newkey", "rsa:2048"}, "IP:127.0.0.1,DNS:localhost",
                                    "",
                                    /*Days=*/2, "/CN=localhost"));
  TNginxPeer server("", d + "/leaf.pem", d + "/leaf.key");
  if (!server.Ok()) GTEST_SKIP() << server.Error();
  WriteFileText(server.Root() + "/page.html", "<p>hello</p>\n");
  const std::string url = "https://127.0.0.1:" + std::to_string(server.Port()) + "/page.html";
  std::string out;
  // The probe path: no verification.
  ASSERT_EQ(RunFetch({url, "--insecure"}, out), 0) << out;
  EXPECT_EQ(out.rfind("HTTP 200 OK\n", 0), 0u) << out;
  EXPECT_NE(out.find("\nbody: 13 bytes\n"), std::string::npos) << out;
  ASSERT_EQ(RunFetch({url, "--insecure", "--blocking", "--head"}, out), 0) << out;
  EXPECT_NE(out.find("\nbody: 0 bytes\n"), std::string::npos) << out;

  // Verified: the test CA is trusted only through SSL_CERT_FILE.
  auto certFile = std::make_unique<TScopedEnv>("SSL_CERT_FILE", d + "/ca.pem");
  const int verified = RunFetch({url}, out);
  const std::string verifiedOut = out;
  certFile->Set(d + "/leaf.csr");  // a file without any certificate
  const int untrusted = RunFetch({url}, out);
  certFile.reset();
  EXPECT_EQ(verified, 0) << verifiedOut;
  EXPECT_EQ(verifiedOut.rfind("HTTP 200 OK\n", 0), 0u) << verifiedOut;
  EXPECT_EQ(untrusted, 1) << out;
  EXPECT_EQ(out.rfind("error: TLS: TLS certificate verification failed: ", 0), 0u) << out;
}

INSTANTIATE_TEST_SUITE_P(Programs, DevFetch, testing::Bool(), [](const testing::TestParamInfo<bool>& P) {
  return P.param ? "Standalone" : "Dev";
});

// The standalone program needs no widget library or drawing library among the libraries it loads, which is
// what lets it start quickly.
TEST(DevFetchStandalone, LinksNoGraphicalLibrary) {
  std::string needed;
  ASSERT_EQ(RunProgram({"readelf", "-d", BinaryDir() + "/tools/pulsarin-fetch"}, &needed), 0) << needed;
  EXPECT_NE(needed.find("(NEEDED)"), std::string::npos) << needed;
  for (const char* gui : {"libgtk", "libgdk", "libwx_", "libcairo", "libpango", "libX11", "libpng"})
    EXPECT_EQ(needed.find(gui), std::string::npos) << gui << "\n" << needed;
}

}  // namespace
