// pulsarin-dev monitor runs a database's probes and prints their outcomes.
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

namespace {

// A database with a single loopback host is made with the sqlite3 command, its probes stored as
// JSON in EXTRA_CHECKS, and the monitor is run on it for a few seconds. One probe goes to a
// listening port and two to a port that refuses, so both outcomes appear in one run's output.
TEST(DevMonitor, RunsAndPrintsTheProbes) {
  if (access(DevTool().c_str(), X_OK) != 0) GTEST_SKIP() << "pulsarin-dev is not built";
  if (SystemTool("sqlite3").empty()) GTEST_SKIP() << "the sqlite3 command is not installed";
  TTestListener open(false);
  // Holding the port without listening on it makes connections to it be refused, and the number
  // stays reserved for the length of the test.
  TTestListener closed(false, 16, /*Listen=*/false);
  TTempDir dir;
  const std::string db = dir.File("hosts.db");
  // The ids 1 to 3 are taken, so nextId is 4. The interval of 1 s lets each probe run more than
  // once within the three seconds below.
  const std::string checks = R"({"v":1,"nextId":4,"interval":1,"checks":[{"id":1,"kind":"tcp","port":)" +
                             std::to_string(open.Port()) + R"(},{"id":2,"kind":"tcp","port":)" +
                             std::to_string(closed.Port()) + R"(},{"id":3,"kind":"http","port":)" +
                             std::to_string(closed.Port()) +
                             R"(,"scheme":"http","path":"/x","method":"GET","status":200,"contains":""}]})";
  std::string out;
  // The JSON goes into a single-quoted SQL string as it is, which works because it holds no single
  // quote itself.
  ASSERT_EQ(
      RunProgram({SystemTool("sqlite3"), db,
                  "PRAGMA user_version = 1; CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT "
                  "NULL, DISPLAY_NAME TEXT, "
                  "ENABLED INTEGER DEFAULT 1, PAUSED INTEGER DEFAULT 0, SORT_ORDER INTEGER DEFAULT 0, "
                  "CREATED_AT TEXT, USE_CUSTOM_SETTINGS INTEGER DEFAULT 0, THRESHOLD_GOOD INTEGER, "
                  "THRESHOLD_DEGRADED INTEGER, THRESHOLD_CRITICAL INTEGER, EXTRA_CHECKS TEXT);"
                  "INSERT INTO HOST (ADDRESS, DISPLAY_NAME, EXTRA_CHECKS) VALUES ('127.0.0.1', 'loop', '" +
                      checks + "');"},
                 &out),
      0)
      << out;
  out.clear();
  EXPECT_EQ(RunProgram({DevTool(), "monitor", "--db", db, "--seconds", "3"}, &out), 0) << out;
  // The port numbers are part of the expected text, as each run gets other ones.
  const std::string o = std::to_string(open.Port()), c = std::to_string(closed.Port());
  EXPECT_NE(out.find("    probe 127.0.0.1:" + o + ": ok\n"), std::string::npos) << out;
  // Three seconds at a 1 s interval give two failures on time; a slow machine may count one more or one
  // fewer.
  EXPECT_TRUE(std::regex_search(
      out, std::regex("    probe 127\\.0\\.0\\.1:" + c + ": refused, failing [1-9][0-9]* times?\n")))
      << out;
  // The http probe shares the refusing port with the tcp one; the URL form of its name tells the
  // two lines apart.
  EXPECT_NE(out.find("    probe http://127.0.0.1:" + c + "/x: refused"), std::string::npos) << out;
}

}  // namespace
