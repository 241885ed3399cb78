// pulsarin-dev ping and resolve, run as a user would run them.
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace {

// Ping, resolve and monitor are run as separate processes on loopback, and their exit status and
// printed text are checked: 0 for success, 1 for a database that cannot be opened, 2 for bad
// arguments. The skip is a macro because GTEST_SKIP returns from the function it stands in; in a
// helper function the test body would simply go on. The do-while makes it a single statement that
// takes a semicolon.
#define REQUIRE_DEV_TOOL()                                                                 \
  do {                                                                                     \
    if (access(DevTool().c_str(), X_OK) != 0) GTEST_SKIP() << "pulsarin-dev is not built"; \
  } while (0)

TEST(DevPing, EchoAndHopProbeOnLoopback) {
  REQUIRE_DEV_TOOL();
  std::string out;
  EXPECT_EQ(RunProgram({DevTool(), "ping", "127.0.0.1", "--timeout", "1000"}, &out), 0) << out;
  EXPECT_NE(out.find("reply from 127.0.0.1"), std::string::npos) << out;
  // Linux sends with a TTL of 64 by default and loopback has no router to lower it, so a system
  // set to another default would fail here.
  EXPECT_NE(out.find("TTL=64"), std::string::npos) << out;
  out.clear();
  // One hop is enough to reach loopback, so even the smallest TTL ends at the target and not at a
  // router on the way. The name must resolve to the IPv4 address for the text below to match.
  EXPECT_EQ(RunProgram({DevTool(), "ping", "localhost", "--ttl", "1"}, &out), 0) << out;
  EXPECT_NE(out.find("target reached from 127.0.0.1"), std::string::npos) << out;
}

TEST(DevPing, BadArguments) {
  REQUIRE_DEV_TOOL();
  std::string out;
  EXPECT_EQ(RunProgram({DevTool(), "ping"}, &out), 2) << out;
  // A TTL of 0 is below the valid range, and the timeout in the next call is not a number.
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

namespace {

TEST(DevMonitor, PrintsTheHostsOfADatabase) {
  REQUIRE_DEV_TOOL();
  if (SystemTool("sqlite3").empty()) GTEST_SKIP() << "the sqlite3 command is not installed";
  TTempDir dir;
  const std::string db = dir.File("hosts.db");
  std::string out;
  // This table has no EXTRA_CHECKS column and user_version stays at SQLite's default of 0, so the
  // monitor has to cope with a database older than one with probes. The second host is paused and
  // has no display name, so it is looked for by its address.
  ASSERT_EQ(
      RunProgram({SystemTool("sqlite3"), db,
                  "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, "
                  "ENABLED INTEGER DEFAULT 1, PAUSED INTEGER DEFAULT 0, SORT_ORDER INTEGER DEFAULT 0, "
                  "CREATED_AT TEXT, USE_CUSTOM_SETTINGS INTEGER DEFAULT 0, THRESHOLD_GOOD INTEGER, "
                  "THRESHOLD_DEGRADED INTEGER, THRESHOLD_CRITICAL INTEGER);"
                  "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, SORT_ORDER, PAUSED) VALUES "
                  "('127.0.0.1', 'loop', 0, 0), ('127.0.0.2', NULL, 1, 1);"},
                 &out),
      0)
      << out;
  out.clear();
  EXPECT_EQ(RunProgram({DevTool(), "monitor", "--db", db, "--seconds", "2"}, &out), 0) << out;
  EXPECT_NE(out.find("loop (127.0.0.1)"), std::string::npos) << out;
  // Loopback answers within a millisecond or two, however busy the machine is.
  EXPECT_TRUE(std::regex_search(out, std::regex("loop \\(127\\.0\\.0\\.1\\) +online +latency [0-9]+ ms")))
      << out;
  EXPECT_NE(out.find("127.0.0.2"), std::string::npos) << out;
  EXPECT_NE(out.find("paused"), std::string::npos) << out;

  out.clear();
  // The path lies in the temporary directory and was never written. SQLite by default creates a
  // missing file on opening, hence the check afterwards that none has appeared.
  EXPECT_EQ(RunProgram({DevTool(), "monitor", "--db", dir.File("missing.db"), "--seconds", "1"}, &out), 1)
      << out;
  EXPECT_EQ(access(dir.File("missing.db").c_str(), F_OK), -1) << "no empty database is made";
  // Leaving out the database is an argument error, so it gives 2, not the 1 of a missing file.
  EXPECT_EQ(RunProgram({DevTool(), "monitor", "--seconds", "1"}, &out), 2);
}

}  // namespace
