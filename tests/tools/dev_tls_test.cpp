// pulsarin-dev tls against openssl s_server on loopback.
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Starts a local TLS peer for each scenario, runs the tls subcommand against its port and searches
// the printed report for the expected lines. The openssl servers are pinned to one group or cipher
// suite, so the negotiated values are known beforehand, while a small Python peer stands in for
// servers that never finish a handshake. Exit status 0 means a completed handshake, with
// verification passed if it was asked for, 1 a failure and 2 bad arguments.
TEST(DevTls, PrintsWhatWasNegotiatedAndTheVerification) {
  if (SystemTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir("pulsarin-devtls");
  // The certificate's key is on P-384 while the server allows only P-256 for the key exchange, so
  // a tool that printed the certificate's curve as the group would be caught.
  ASSERT_TRUE(MakeSelfSignedCertificate(dir.Path(), "c",
                                        {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384"},
                                        "/CN=localhost", "DNS:localhost"));
  // Three accepts cover the two verifying runs and the one without verification; the last call has
  // no port and never connects.
  TSServer server = StartSServerWith(dir.File("c.pem"), dir.File("c.key"), {"-www", "-groups", "P-256"},
                                     /*KeepStdin=*/false, {}, "127.0.0.1", /*Accepts=*/3);
  ASSERT_TRUE(server.Ok()) << server.Error;
  const uint16_t port = server.Port;
  const std::string tool = BinaryDir() + "/tools/pulsarin-dev";
  std::string out;

  // The test certificate is the only anchor.
  auto certFile = std::make_unique<TScopedEnv>("SSL_CERT_FILE", dir.File("c.pem"));
  const int verified = RunProgram(
      {tool, "tls", "127.0.0.1", std::to_string(port), "--verify", "--servername", "localhost"}, &out);
  const std::string verifiedOut = out;
  // Same server and anchor as before, so only the name differs and the failure must come from the
  // name check.
  const int wrongName = RunProgram(
      {tool, "tls", "127.0.0.1", std::to_string(port), "--verify", "--servername", "other.test"}, &out);
  const std::string wrongOut = out;
  // The anchor is dropped before the checks, and the final connection runs without it. Both
  // outputs were copied because out is reused.
  certFile.reset();

  EXPECT_EQ(verified, 0) << verifiedOut;
  EXPECT_NE(verifiedOut.find("version: TLS 1.3\n"), std::string::npos) << verifiedOut;
  EXPECT_NE(verifiedOut.find("suite: 0x1301 TLS_AES_128_GCM_SHA256\n"), std::string::npos) << verifiedOut;
  EXPECT_NE(verifiedOut.find("group: secp256r1\n"), std::string::npos) << verifiedOut;
  EXPECT_NE(verifiedOut.find("subject: CN=localhost\n"), std::string::npos) << verifiedOut;
  EXPECT_NE(verifiedOut.find("verification: ok\n"), std::string::npos) << verifiedOut;

  EXPECT_EQ(wrongName, 1) << wrongOut;
  EXPECT_NE(
      wrongOut.find("verification: TLS certificate verification failed: certificate 'CN=localhost' does not "
                    "match the server name 'other.test'"),
      std::string::npos)
      << wrongOut;

  // Without --verify the self-signed certificate does not fail the run, and the report must say
  // that nothing was verified.
  EXPECT_EQ(RunProgram({tool, "tls", "127.0.0.1", std::to_string(port)}, &out), 0) << out;
  EXPECT_NE(out.find("verification: off\n"), std::string::npos) << out;
  EXPECT_EQ(RunProgram({tool, "tls", "127.0.0.1"}, &out), 2);
}

TEST(DevTls, NamesTls12Suites) {
  if (SystemTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir("pulsarin-devtls");
  // The ECDHE-RSA suite is signed with the server's key, so the certificate has to be RSA.
  ASSERT_TRUE(MakeSelfSignedCertificate(dir.Path(), "c", {"-newkey", "rsa:2048"}, "/CN=localhost"));
  TSServer server = StartSServerWith(dir.File("c.pem"), dir.File("c.key"),
                                     {"-www", "-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"});
  ASSERT_TRUE(server.Ok()) << server.Error;
  const uint16_t port = server.Port;
  std::string out;
  EXPECT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "tls", "127.0.0.1", std::to_string(port)}, &out),
            0)
      << out;
  EXPECT_NE(out.find("version: TLS 1.2\n"), std::string::npos) << out;
  // The server is given OpenSSL's name for the suite, but the tool prints the standard TLS name
  // with its code.
  EXPECT_NE(out.find("suite: 0xC02F TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256\n"), std::string::npos) << out;
}

// Finite-field DHE and RSA key transport use no named group: the tool must not show the client's
// offered key share as if it had been used.
TEST(DevTls, NamesNoGroupForLegacyKeyExchanges) {
  if (SystemTool("openssl").empty()) GTEST_SKIP() << "openssl is not installed";
  TTempDir dir("pulsarin-devtls-legacy");
  ASSERT_TRUE(MakeSelfSignedCertificate(dir.Path(), "c", {"-newkey", "rsa:2048"}, "/CN=localhost"));
  const std::string tool = BinaryDir() + "/tools/pulsarin-dev";
  const struct {
    const char* Cipher;
    const char* Group;
  } kCases[] = {
      {"DHE-RSA-AES128-GCM-SHA256", "group: none (finite-field DHE)\n"},
      {"AES128-GCM-SHA256", "group: none (RSA key transport)\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Cipher);
    // Each case needs its own server because the cipher is fixed at start.
    TSServer server =
        StartSServerWith(dir.File("c.pem"), dir.File("c.key"), {"-www", "-tls1_2", "-cipher", c.Cipher});
    ASSERT_TRUE(server.Ok()) << server.Error;
    std::string out;
    EXPECT_EQ(RunProgram({tool, "tls", "127.0.0.1", std::to_string(server.Port)}, &out), 0) << out;
    EXPECT_NE(out.find("version: TLS 1.2\n"), std::string::npos) << out;
    EXPECT_NE(out.find(c.Group), std::string::npos) << out;
  }
}

TEST(DevTls, SaysWhyAHandshakeStoppedShort) {
  const std::string python = SystemTool("python3");
  if (python.empty()) GTEST_SKIP() << "/usr/bin/python3 is not installed";
  // A peer that reads the ClientHello and then closes the connection or stays silent.
  const char kPeer[] =
      "import socket, sys, time\n"
      "s = socket.socket()\n"
      "s.bind(('127.0.0.1', 0))\n"
      "s.listen(1)\n"
      "print('PORT %d' % s.getsockname()[1], flush=True)\n"
      "c, _ = s.accept()\n"
      "c.recv(65536)\n"
      "if sys.argv[1] == 'silent':\n"
      "    time.sleep(60)\n"
      "c.close()\n";
  // The peer reads the ClientHello before closing, so the client sees an orderly end of the
  // stream. The silent peer sleeps for 60 seconds, far past the 500 ms limit, so the client's own
  // time-out must end the run.
  const struct {
    const char* Mode;
    std::vector<std::string> Options;
    const char* Error;
  } kCases[] = {
      {"close", {}, "pulsarin-dev tls: handshake failed: the server closed the connection\n"},
      {"silent",
       {"--timeout", "500"},
       "pulsarin-dev tls: handshake failed: time-out: the server did not complete the handshake within 500 "
       "ms\n"},
  };
  const std::string tool = BinaryDir() + "/tools/pulsarin-dev";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Mode);
    TPeerProcess peer({python, "-c", kPeer, c.Mode});
    // The port line is printed after listen, so once it arrives a connection can be made.
    ASSERT_TRUE(peer.WaitForOutput("\n")) << peer.Output();
    // Skips the five characters of "PORT "; stoi stops at the newline, so "PORT 40123" and its
    // line end give "40123".
    const std::string port = std::to_string(std::stoi(peer.Output().substr(5)));
    std::vector<std::string> argv = {tool, "tls", "127.0.0.1", port};
    argv.insert(argv.end(), c.Options.begin(), c.Options.end());
    std::string out;
    EXPECT_EQ(RunProgram(argv, &out), 1) << out;
    EXPECT_NE(out.find(c.Error), std::string::npos) << out;
    EXPECT_EQ(out.find("group:"), std::string::npos) << out;  // no group was agreed
  }
  std::string out;
  // A zero time-out is a usage error, 2 and not the 1 of a failed connection, so nothing has to
  // listen on port 1.
  EXPECT_EQ(RunProgram({tool, "tls", "127.0.0.1", "1", "--timeout", "0"}, &out), 2) << out;
}
