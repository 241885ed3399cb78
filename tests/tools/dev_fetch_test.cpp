// pulsarin-dev fetch against nginx on loopback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/web_server.h"

namespace {

int RunFetch(const std::vector<std::string>& Args, std::string& Out) {
  std::vector<std::string> argv{BinaryDir() + "/tools/pulsarin-dev", "fetch"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return RunProgram(argv, &Out);
}

TEST(DevFetch, GetHeadAndFailures) {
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

// Runs openssl with an argument vector; true on success.
bool OpenSsl(const std::vector<std::string>& Args) {
  std::vector<std::string> argv{SystemTool("openssl")};
  argv.insert(argv.end(), Args.begin(), Args.end());
  std::string out;
  return RunProgram(argv, &out) == 0;
}

TEST(DevFetch, HttpsVerifiesUnlessInsecure) {
  if (SystemTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir("pulsarin-fetch-tls");
  const std::string d = dir.Path();
  WriteFileText(d + "/ca.cnf", "[req]\ndistinguished_name=dn\n[dn]\n[v3]\nbasicConstraints=critical,CA:TRUE\n"
                               "keyUsage=critical,keyCertSign\n");
  WriteFileText(d + "/leaf.ext", "[v3]\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n");
  ASSERT_TRUE(OpenSsl({"req", "-x509", "-nodes", "-days", "2", "-subj", "/CN=fetch test ca", "-newkey", "ec", "-pkeyopt",
                       "ec_paramgen_curve:P-256", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-config",
                       d + "/ca.cnf", "-extensions", "v3"}));
  ASSERT_TRUE(OpenSsl({"req", "-new", "-nodes", "-subj", "/CN=localhost", "-newkey", "rsa:2048", "-keyout",
                       d + "/leaf.key", "-out", d + "/leaf.csr"}));
  ASSERT_TRUE(OpenSsl({"x509", "-req", "-in", d + "/leaf.csr", "-CA", d + "/ca.pem", "-CAkey", d + "/ca.key",
                       "-set_serial", "7", "-days", "2", "-out", d + "/leaf.pem", "-extfile", d + "/leaf.ext",
                       "-extensions", "v3"}));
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
  const char* old = std::getenv("SSL_CERT_FILE");
  const std::string saved = old ? old : "";
  setenv("SSL_CERT_FILE", (d + "/ca.pem").c_str(), 1);
  const int verified = RunFetch({url}, out);
  const std::string verifiedOut = out;
  setenv("SSL_CERT_FILE", (d + "/leaf.csr").c_str(), 1);  // a file without any certificate
  const int untrusted = RunFetch({url}, out);
  if (old)
    setenv("SSL_CERT_FILE", saved.c_str(), 1);
  else
    unsetenv("SSL_CERT_FILE");
  EXPECT_EQ(verified, 0) << verifiedOut;
  EXPECT_EQ(verifiedOut.rfind("HTTP 200 OK\n", 0), 0u) << verifiedOut;
  EXPECT_EQ(untrusted, 1) << out;
  EXPECT_EQ(out.rfind("error: TLS: TLS certificate verification failed: ", 0), 0u) << out;
}

}  // namespace
