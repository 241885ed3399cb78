// pulsarin-dev fetch against nginx on loopback.
#include <gtest/gtest.h>

#include <string>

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
  EXPECT_EQ(RunFetch({"https://127.0.0.1/"}, out), 1);
  EXPECT_EQ(out, "error: HTTP: https is not supported by this client -- TLS is a later layer\n");
  EXPECT_EQ(RunFetch({}, out), 2);
}

}  // namespace
