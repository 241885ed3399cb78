// The ping threads with the platform's echo: many hosts in a network namespace over datagram sockets and over
// the shared raw socket, and the errors of echoes that cannot be sent.
#include "core/host_manager.h"
#include "core/platform_net.h"
#include "core/settings.h"
#include "core/sqlite_db.h"
#include "core/storage.h"
#include "tests/core/db_test_util.h"
#include "tests/support/display.h"
#include "tests/support/emulation.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace {

// Lines of a /proc/net table of the calling thread's namespace, header excluded.
int TableEntries(const std::string& Name) {
  std::ifstream f("/proc/thread-self/net/" + Name);
  std::string line;
  int n = -1;
  while (std::getline(f, line)) ++n;
  return std::max(n, 0);
}

TEST(TPlatformPing, LinkLocalTargetWithoutAZoneSaysWhy) {
  TPlatformPing ping;
  TIPAddr target;
  ASSERT_TRUE(TryParseIPAddr("fe80::1", target));
  TPingReply r;
  EXPECT_FALSE(ping.Echo(target, 500, r));
  EXPECT_EQ(r.Status, kPingNoResult) << "nothing is sent";
  EXPECT_EQ(r.Error, kLinkLocalWithoutZone);
  // A zone whose interface has no link-local address says so too.
  target.ScopeID = 0x7FFFFFF0;
  EXPECT_FALSE(ping.Echo(target, 500, r));
  EXPECT_NE(r.Error.find("has no link-local address"), std::string::npos) << r.Error;
}

class TPingScaleTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    Manager = std::make_unique<THostManager>();
  }
  void TearDown() override {
    Manager.reset();
    TCoreDBTest::TearDown();
  }
  // Polls, under the lock, until every host has Results results or shows why its echoes cannot be sent
  // (or TimeoutMs has passed).
  bool AllHostsHave(int Results, int TimeoutMs = kWaitMs) {
    return PollUntil(
        [&] {
          std::lock_guard g(Manager->LockObject());
          for (int i = 0; i < Manager->Count(); ++i) {
            const THost& h = *Manager->GetHost(i);
            if (h.ResultCount() < Results && h.LastError.empty()) return false;
          }
          return true;
        },
        TimeoutMs);
  }

  std::unique_ptr<THostManager> Manager;
};

TEST_F(TPingScaleTest, LinkLocalHostWithoutAZoneShowsItsError) {
  const int32_t id = Manager->AddHost("fe80::1", "")->ID;
  GetSettingsManager().WriteInteger("PING_INTERVAL", 100);
  Manager->Start();
  ASSERT_TRUE(PollUntil([&] {
    std::lock_guard g(Manager->LockObject());
    return !Manager->FindByID(id)->LastError.empty();
  }));
  Manager->Stop();
  std::lock_guard g(Manager->LockObject());
  const THost& h = *Manager->FindByID(id);
  EXPECT_EQ(h.LastError, kLinkLocalWithoutZone);
  EXPECT_EQ(h.ResultCount(), 0) << "an echo that was never sent is no lost reply";
  EXPECT_EQ(h.Status, hsUnknown);
  EXPECT_EQ(h.LastLatency, -1);
  // The snapshot carries it to the views.
  EXPECT_EQ(Manager->GetSnapshots(false, sgAll)[0].LastError, kLinkLocalWithoutZone);
}

// What one host showed after a few rounds.
struct TOutcome {
  THostStatus Status;
  bool AllFailed;
  std::string Error;
  bool operator==(const TOutcome&) const = default;
};

TEST_F(TPingScaleTest, RawAndDatagramSocketsAgreeForFiveHundredHosts) {
  TNetNamespace ns;
  if (!ns.Ok()) GTEST_SKIP() << "network namespaces: " << ns.Error();
  // 400 hosts answer on loopback; 50 have no route (the send fails here, which the host shows); 50 are
  // routed into loopback where nobody has their address (no reply).
  ASSERT_TRUE(ns.Ip({"route", "add", "unreachable", "198.18.0.0/24"}));
  ASSERT_TRUE(ns.Ip({"route", "add", "198.19.0.0/24", "dev", "lo"}));
  std::vector<std::string> addresses;
  for (int i = 1; i <= 400; ++i)
    addresses.push_back("127.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
  for (int i = 1; i <= 50; ++i) addresses.push_back("198.18.0." + std::to_string(i));
  for (int i = 1; i <= 50; ++i) addresses.push_back("198.19.0." + std::to_string(i));
  for (const std::string& a : addresses) Manager->AddHost(a, "");
  // Status compares latency with the "good" threshold; with 500 threads on a slow or emulated machine
  // loopback answers can take longer than the usual 50 ms, so the threshold and the timeout are made roomy: a
  // loopback host is online however slow the machine, and one that never answers is offline. The timeout is
  // capped at the interval, so the interval is as long.
  GetSettingsManager().WriteInteger("PING_INTERVAL", 1000);
  GetSettingsManager().WriteInteger("TIMEOUT", 1000);
  GetSettingsManager().WriteInteger("THRESHOLD_GOOD", 1000);

  std::map<bool, std::map<std::string, TOutcome>> seen;
  for (bool raw : {false, true}) {
    SCOPED_TRACE(raw ? "raw socket" : "datagram sockets");
    ASSERT_TRUE(ns.Sysctl("net.ipv4.ping_group_range", raw ? "1 0" : "0 2147483647"));
    int raws = 0, pings = 0;
    ns.RunInside([&] {
      // The threads are made here, in the namespace.
      Manager->Start();
      ASSERT_TRUE(AllHostsHave(3, 90000));
      raws = TableEntries("raw");
      pings = TableEntries("icmp");
      // Read before stopping: Stop cancels the echoes under way, which count as lost.
      std::lock_guard g(Manager->LockObject());
      for (int i = 0; i < Manager->Count(); ++i) {
        const THost& h = *Manager->GetHost(i);
        bool allFailed = true;  // also with no result at all
        for (int r = 0; r < h.ResultCount(); ++r) allFailed = allFailed && !h.Result(r).Success;
        seen[raw][h.Address] = {h.Status, allFailed, h.LastError};
      }
    });
    Manager->Stop();
    // One socket for the whole process, raw or datagram.
    EXPECT_EQ(raws, raw ? 1 : 0);
    EXPECT_EQ(pings, raw ? 0 : 1);
    // The next round starts afresh.
    std::lock_guard g(Manager->LockObject());
    for (int i = 0; i < Manager->Count(); ++i) {
      THost& h = *Manager->GetHost(i);
      h.MaxResults = 0;
      h.AddResult(TPingResult(-1, false, 0));
      h.MaxResults = kDefaultMaxResults;
      h.LastError.clear();
    }
  }
  for (const std::string& a : addresses) {
    SCOPED_TRACE(a);
    EXPECT_EQ(seen[false][a], seen[true][a]);
    const bool answers = a.starts_with("127.");
    const bool unsent = a.starts_with("198.18.");
    // An echo that could not be sent adds no sample: such a host shows why, and is not offline.
    EXPECT_EQ(seen[true][a].Status, answers ? hsOnline : unsent ? hsUnknown : hsOffline);
    EXPECT_EQ(seen[true][a].AllFailed, !answers);
    EXPECT_EQ(seen[true][a].Error, unsent ? "The echo request could not be sent: No route to host" : "");
  }
}

TEST_F(TPingScaleTest, FiveThousandHostsStayOnlineUnderALowDescriptorLimit) {
  SKIP_UNDER_EMULATION("5,000 ping threads take minutes under the emulator");
  TNetNamespace ns;
  if (!ns.Ok()) GTEST_SKIP() << "network namespaces: " << ns.Error();
  ASSERT_TRUE(ns.Sysctl("net.ipv4.ping_group_range", "0 2147483647"));
  constexpr int kHosts = 5000;
  constexpr rlim_t kLimit = 1100;
  {
    // The hosts go into the database in one transaction, and are loaded from there.
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard lock(db);
    TSQLiteTransaction t(db);
    db.Prepare("INSERT INTO HOST (ADDRESS, SORT_ORDER) VALUES (:ADDRESS, :SORT_ORDER)");
    TSQLiteQueryGuard q(db);
    for (int i = 1; i <= kHosts; ++i) {
      db.BindText("ADDRESS", "127.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
      db.BindInt("SORT_ORDER", i);
      db.Execute();
    }
    db.CloseQuery();
    t.Commit();
  }
  Manager->LoadHosts();
  ASSERT_EQ(Manager->Count(), kHosts);
  GetSettingsManager().WriteInteger("PING_INTERVAL", 500);
  GetSettingsManager().WriteInteger("TIMEOUT", 500);
  GetSettingsManager().WriteInteger("THRESHOLD_GOOD", 500);

  // The hosts run in a child whose open-file limit, soft and hard, is far below one descriptor per host.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(out[0]);
    std::string report = "child set-up failed";
    ns.RunInside([&] {
      const rlimit l{kLimit, kLimit};
      if (setrlimit(RLIMIT_NOFILE, &l) != 0) return;
      Manager->Start();
      rlimit now{};
      getrlimit(RLIMIT_NOFILE, &now);
      if (now.rlim_max != kLimit) {
        report = "the limit was raised";
        return;
      }
      const bool done = AllHostsHave(2, 60000);
      int online = 0, offline = 0, failing = 0;
      std::string firstError;
      std::lock_guard g(Manager->LockObject());
      for (int i = 0; i < Manager->Count(); ++i) {
        const THost& h = *Manager->GetHost(i);
        online += h.Status == hsOnline;
        offline += h.Status == hsOffline;
        if (!h.LastError.empty() && failing++ == 0) firstError = h.LastError;
      }
      report = (done ? "" : "not every host has two results; ") + std::to_string(online) + " online, " +
               std::to_string(offline) + " offline, " + std::to_string(failing) + " failing " + firstError;
    });
    (void)!write(out[1], report.data(), report.size());
    _exit(0);  // the child's threads end with it
  }
  close(out[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(report, std::to_string(kHosts) + " online, 0 offline, 0 failing ");
}

}  // namespace
