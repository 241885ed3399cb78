// pulsarin-dev tcp-connect against loopback listeners.
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the tcp-connect subcommand against loopback sockets that the tests hold themselves, so each
// outcome is produced locally. RunDev puts the program and subcommand before the arguments and
// returns the exit status, which goes with the printed line: 0 for a connection, 1 for a failed
// one, 2 for bad arguments.
int RunDev(const std::vector<std::string>& Args, std::string& Out) {
  std::vector<std::string> argv{BinaryDir() + "/tools/pulsarin-dev", "tcp-connect"};
  argv.insert(argv.end(), Args.begin(), Args.end());
  return RunProgram(argv, &Out);
}

TEST(DevTcpConnect, ConnectedRefusedTimedOut) {
  std::string out;
  TTestListener open(false);
  EXPECT_EQ(RunDev({"127.0.0.1", std::to_string(open.Port())}, out), 0) << out;
  EXPECT_EQ(out, "connected: 127.0.0.1:" + std::to_string(open.Port()) + "\n");

  // Holding the port without listening makes the kernel refuse the connection.
  TTestListener closed(false, 0, /*Listen=*/false);
  EXPECT_EQ(RunDev({"127.0.0.1", std::to_string(closed.Port())}, out), 1) << out;
  // Finding the text at position 0 checks the prefix only; what follows the bracket may vary.
  EXPECT_EQ(out.rfind("refused: 127.0.0.1:" + std::to_string(closed.Port()) + " [", 0), 0u) << out;

  TTestListener full(false, 0);
  TBacklogFiller filler;
  if (!filler.Fill(full)) GTEST_SKIP() << "the kernel kept accepting connections into a full queue";
  EXPECT_EQ(RunDev({"127.0.0.1", std::to_string(full.Port()), "--timeout", "300"}, out), 1) << out;
  EXPECT_EQ(out, "timed out: 127.0.0.1:" + std::to_string(full.Port()) + " after 300 ms\n");
}

TEST(DevTcpConnect, IPv6AndArguments) {
  std::string out;
  if (HaveIPv6Loopback()) {
    TTestListener open(true);
    EXPECT_EQ(RunDev({"[::1]", std::to_string(open.Port())}, out), 0) << out;
    EXPECT_EQ(out, "connected: [::1]:" + std::to_string(open.Port()) + "\n");
  }
  EXPECT_EQ(RunDev({"127.0.0.1"}, out), 2);
  // Ports end at 65535.
  EXPECT_EQ(RunDev({"127.0.0.1", "70000"}, out), 2);
}

}  // namespace
