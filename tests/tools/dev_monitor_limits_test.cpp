// pulsarin-dev monitor at the open-file limit: a child process allowed 256 descriptors monitors 300 loopback
// hosts in a network namespace where ICMP datagram sockets are allowed. Every host has a socket of its own
// there, so the monitor raises its soft limit; where the hard limit is low too, the hosts it cannot serve say
// why. The monitor also stores the statistics at exit.
#include "tests/support/emulation.h"
#include "tests/support/loopback.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <string>

namespace {

constexpr int kHosts = 300;

// A database of kHosts hosts on 127.0.1.1 ... in the schema's first version (the program upgrades it).
std::string MakeDatabase(TTempDir& Dir) {
  const std::string db = Dir.File("hosts.db");
  std::string out;
  EXPECT_EQ(
      RunProgram({SystemTool("sqlite3"), db,
                  "PRAGMA user_version = 1; CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT "
                  "NULL, DISPLAY_NAME TEXT, ENABLED INTEGER DEFAULT 1, PAUSED INTEGER DEFAULT 0, "
                  "SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT, USE_CUSTOM_SETTINGS INTEGER DEFAULT 0, "
                  "THRESHOLD_GOOD INTEGER, THRESHOLD_DEGRADED INTEGER, THRESHOLD_CRITICAL INTEGER, "
                  "EXTRA_CHECKS TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                  "WHERE i < " +
                      std::to_string(kHosts) +
                      ") INSERT INTO HOST (ADDRESS, SORT_ORDER) SELECT '127.0.' || (1 + i / 250) || '.' "
                      "|| (1 + i % 250), i FROM n;"},
                 &out),
      0)
      << out;
  return db;
}

// The last block the monitor printed: per host address, its status word and its error line (if any).
struct THostLine {
  std::string Status;
  std::string Error;
};
std::map<std::string, THostLine> LastBlock(const std::string& Out) {
  const size_t start = Out.rfind("\n-- ");
  std::map<std::string, THostLine> hosts;
  std::istringstream in(Out.substr(start == std::string::npos ? 0 : start + 1));
  std::string line, last;
  while (std::getline(in, line)) {
    if (line.rfind("    error: ", 0) == 0) {
      hosts[last].Error = line.substr(11);
    } else if (line.rfind("127.", 0) == 0) {
      std::istringstream words(line);
      words >> last >> hosts[last].Status;
    }
  }
  return hosts;
}

// A host whose echoes come back: how fast (and so online or degraded) is up to the machine, which may be
// busy.
bool Answers(const THostLine& H) {
  return H.Error.empty() && (H.Status == "online" || H.Status == "degraded");
}

// How many hosts have at least one answered echo in the stored statistics; -1 when the database cannot be
// read.
int HostsThatAnswered(const std::string& Db) {
  std::string rows;
  if (RunProgram({SystemTool("sqlite3"), Db,
                  "SELECT COUNT(*) FROM (SELECT HOST_ID FROM PING_STATS_MINUTE GROUP BY HOST_ID "
                  "HAVING SUM(SUCCESS_COUNT) > 0);"},
                 &rows) != 0)
    return -1;
  return std::atoi(rows.c_str());
}

using THosts = std::map<std::string, THostLine>;

class TDevMonitorLimits : public testing::Test {
 protected:
  void SetUp() override {
    if (access(DevTool().c_str(), X_OK) != 0) GTEST_SKIP() << "pulsarin-dev is not built";
    if (SystemTool("sqlite3").empty() || SystemTool("prlimit").empty())
      GTEST_SKIP() << "the sqlite3 and prlimit commands are needed";
    if (!Ns.Ok()) GTEST_SKIP() << "network namespaces: " << Ns.Error();
    // Datagram sockets, one per host (where they are refused, one raw socket serves every host).
    ASSERT_TRUE(Ns.Sysctl("net.ipv4.ping_group_range", "0 2147483647"));
  }
  // Runs the monitor in the namespace with the given open-file limits until a second's block of hosts
  // satisfies Done (false when none did within a minute), then stops it as Ctrl+C would, so that it stores
  // the statistics. Last is the last block read; Stderr what the monitor wrote there.
  bool Monitor(const std::string& Db, int Soft, int Hard, const std::function<bool(const THosts&)>& Done,
               THosts& Last, std::string& Stderr) {
    // prlimit starts the monitor: the emulator of a cross build goes in front of the monitor, not of prlimit.
    std::vector<std::string> argv =
        Ns.Command({SystemTool("prlimit"), "--nofile=" + std::to_string(Soft) + ":" + std::to_string(Hard)});
    for (std::string& a : WithEmulator({DevTool(), "monitor", "--db", Db})) argv.push_back(std::move(a));
    TPeerProcess monitor(argv, {}, /*KeepStdin=*/false, /*PipeStdout=*/true);
    bool done = false;
    std::string block, line;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    const auto msLeft = [&] {
      return static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
              .count());
    };
    while (!done && msLeft() > 0 && monitor.ReadLine(line, msLeft())) {
      if (line.rfind("-- ", 0) == 0) {
        if (!block.empty()) {
          Last = LastBlock(block);
          done = Done(Last);
        }
        block.clear();
      }
      block += line + "\n";
    }
    kill(monitor.Pid(), SIGTERM);
    const bool exited = PollUntil([&] { return !monitor.Running(); }, 60000);
    const int status = monitor.Stop();
    Stderr = monitor.Output();
    EXPECT_TRUE(exited && WIFEXITED(status) && WEXITSTATUS(status) == 0) << Stderr.substr(0, 2000);
    return done;
  }
  TNetNamespace Ns;
};

TEST_F(TDevMonitorLimits, SoftLimitIsRaisedSoEveryHostIsPinged) {
  TTempDir dir;
  const std::string db = MakeDatabase(dir);
  THosts hosts;
  std::string stderrText;
  const bool allAnswer = Monitor(
      db, 256, 4096,
      [](const THosts& H) {
        return H.size() == kHosts &&
               std::all_of(H.begin(), H.end(), [](const auto& E) { return Answers(E.second); });
      },
      hosts, stderrText);
  EXPECT_TRUE(allAnswer) << stderrText.substr(0, 2000);
  ASSERT_EQ(hosts.size(), static_cast<size_t>(kHosts));
  for (const auto& [address, h] : hosts) {
    SCOPED_TRACE(address);
    EXPECT_EQ(h.Error, "");
    EXPECT_TRUE(Answers(h)) << h.Status;
  }
  // The statistics reached the database at exit.
  EXPECT_EQ(HostsThatAnswered(db), kHosts);
}

TEST_F(TDevMonitorLimits, MoreHostsThanTheHardLimitAllowsDescriptorsAreAllPinged) {
  // The hosts share one ICMP socket a family, so 300 of them need no more descriptors than one does.
  TTempDir dir;
  const std::string db = MakeDatabase(dir);
  THosts hosts;
  std::string stderrText;
  const bool allAnswer = Monitor(
      db, 256, 256,
      [](const THosts& H) {
        return H.size() == kHosts &&
               std::all_of(H.begin(), H.end(), [](const auto& E) { return Answers(E.second); });
      },
      hosts, stderrText);
  EXPECT_TRUE(allAnswer) << stderrText.substr(0, 2000);
  ASSERT_EQ(hosts.size(), static_cast<size_t>(kHosts));
  for (const auto& [address, h] : hosts) {
    SCOPED_TRACE(address);
    EXPECT_EQ(h.Error, "");
    EXPECT_TRUE(Answers(h)) << h.Status;
  }
  EXPECT_EQ(stderrText.find("Too many open files"), std::string::npos) << stderrText.substr(0, 3000);
}

}  // namespace
