// pulsarin-dev ping and resolve, run as a user would run them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

namespace {

std::string DevTool() { return BinaryDir() + "/tools/pulsarin-dev"; }

#define REQUIRE_DEV_TOOL()                                                              \
  do {                                                                                  \
    if (access(DevTool().c_str(), X_OK) != 0) GTEST_SKIP() << "pulsarin-dev is not built"; \
  } while (0)

TEST(DevPing, EchoAndHopProbeOnLoopback) {
  REQUIRE_DEV_TOOL();
  std::string out;
  EXPECT_EQ(RunProgram({DevTool(), "ping", "127.0.0.1", "--timeout", "1000"}, &out), 0) << out;
  EXPECT_NE(out.find("reply from 127.0.0.1"), std::string::npos) << out;
  EXPECT_NE(out.find("TTL=64"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunProgram({DevTool(), "ping", "localhost", "--ttl", "1"}, &out), 0) << out;
  EXPECT_NE(out.find("target reached from 127.0.0.1"), std::string::npos) << out;
}

TEST(DevPing, BadArguments) {
  REQUIRE_DEV_TOOL();
  std::string out;
  EXPECT_EQ(RunProgram({DevTool(), "ping"}, &out), 2) << out;
  EXPECT_EQ(RunProgram({DevTool(), "ping", "127.0.0.1", "--ttl", "0"}, &out), 2) << out;
  EXPECT_EQ(RunProgram({DevTool(), "ping", "127.0.0.1", "--timeout", "x"}, &out), 2) << out;
}

TEST(DevResolve, ForwardAndReverse) {
  REQUIRE_DEV_TOOL();
  std::string out;
  EXPECT_EQ(RunProgram({DevTool(), "resolve", "localhost"}, &out), 0) << out;
  EXPECT_NE(out.find("IPv4 127.0.0.1"), std::string::npos) << out;
  out.clear();
  EXPECT_EQ(RunProgram({DevTool(), "resolve", "127.0.0.1"}, &out), 0) << out;
  EXPECT_NE(out.find("127.0.0.1: localhost"), std::string::npos) << out;
}

}  // namespace
