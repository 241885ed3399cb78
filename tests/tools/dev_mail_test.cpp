// pulsarin-dev mail against aiosmtpd on loopback.
#include "tests/support/net_support.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_certs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

// A peer script plays the mail server with a throwaway certificate, and the tool is run against it
// several times with slightly different arguments. The runs build on each other: the full argument
// list is the base plus the CA, then plus a mechanism, and the bare base comes last to show that
// the CA was what made the first runs succeed. Exit status 1 means the sending failed, 2 that the
// arguments were refused.
TEST(DevMail, SendsOverStartTlsWithAuthentication) {
  const std::string python = SystemTool("python3");
  const std::string openssl = SystemTool("openssl");
  if (python.empty() || openssl.empty()) GTEST_SKIP() << "/usr/bin/python3 or openssl is not installed";
  // Importing the module is the check that it is there; without it the peer could not start.
  if (RunProgram({python, "-c", "import aiosmtpd"}) != 0) GTEST_SKIP() << "python3-aiosmtpd is not installed";
  TTempDir dir("pulsarin-devmail");
  ASSERT_TRUE(MakeSelfSignedCertificate(dir.Path(), "c",
                                        {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"},
                                        "/CN=localhost", "DNS:localhost,IP:127.0.0.1"));
  const uint16_t port = FreeLoopbackPort();
  TPeerProcess server({python, SourceDir() + "/tests/netlib/smtp/smtp_server_peer.py", std::to_string(port),
                       "starttls", dir.Path(), dir.File("c.pem"), dir.File("c.key"), "ops", "s3cret"});
  // The port was only picked beforehand; the tool must not connect until the peer reports that it
  // is listening on it.
  ASSERT_TRUE(server.WaitForOutput("READY")) << server.Output();
  const std::string tool = BinaryDir() + "/tools/pulsarin-dev";
  // The CA is left out here on purpose, since the last run in the block below needs a list without
  // it.
  const std::vector<std::string> base = {tool,         "mail",
                                         "--host",     "127.0.0.1",
                                         "--port",     std::to_string(port),
                                         "--security", "starttls",
                                         "--from",     "Pulsarin <monitor@pulsarin.test>",
                                         "--to",       "ops@pulsarin.test",
                                         "--subject",  "Test from pulsarin-dev",
                                         "--user",     "ops"};
  std::string out;
  {
    // The password reaches the tool through the environment, not the command line, and is set only
    // until this block ends.
    TScopedEnv password("PULSARIN_SMTP_PASSWORD", "s3cret");
    std::vector<std::string> argv = base;
    argv.insert(argv.end(), {"--ca", dir.File("c.pem")});
    EXPECT_EQ(RunProgram(argv, &out), 0) << out;
    EXPECT_NE(out.find("ready, TLS, authenticated\n"), std::string::npos) << out;
    EXPECT_NE(out.find("sent: 250 "), std::string::npos) << out;
    // The peer's message line has to come first, because the stored 1.eml is read right after it.
    EXPECT_TRUE(server.WaitForOutput("MESSAGE 1"));
    EXPECT_NE(server.Output().find("AUTH LOGIN ok"), std::string::npos) << server.Output();
    const std::string received = ReadFileText(dir.File("1.eml"));
    EXPECT_NE(received.find("Subject: Test from pulsarin-dev\r\n"), std::string::npos) << received;

    // A user name with no authentication asked for: the message goes, and nothing claims authentication.
    argv.insert(argv.end(), {"--mechanism", "none"});
    // The list still holds the CA and the user name from before, so only the mechanism differs
    // from the first run. The output is that of this run alone, or the search for "authenticated"
    // would find the earlier text.
    EXPECT_EQ(RunProgram(argv, &out), 0) << out;
    EXPECT_NE(out.find("ready, TLS\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("authenticated"), std::string::npos) << out;

    // Without the test CA the certificate is not trusted and nothing is sent.
    EXPECT_EQ(RunProgram(base, &out), 1) << out;
    EXPECT_NE(out.find("error: TLS: "), std::string::npos) << out;
  }
  // Port 0 and the unknown security word "ssl" below each give 2 rather than 1, so they are told
  // apart from a failed connection.
  EXPECT_EQ(RunProgram({tool, "mail", "--host", "127.0.0.1", "--port", "0", "--security", "none", "--from",
                        "a@b", "--to", "c@d", "--subject", "s"},
                       &out),
            2);
  EXPECT_EQ(RunProgram({tool, "mail", "--host", "127.0.0.1", "--port", "25", "--security", "ssl", "--from",
                        "a@b", "--to", "c@d", "--subject", "s"},
                       &out),
            2);
}

}  // namespace
