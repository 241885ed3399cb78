// Tests of the host manager: database rows, tags, order, counts, thread life cycle and a real monitoring run.
#include "core/host_manager.h"

#include "core/ping_provider.h"
#include "core/settings.h"
#include "core/storage.h"
#include "tests/core/db_test_util.h"
#include "tests/core/fake_net.h"
#include "tests/core/net_chain.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Gives each test a manager whose ping threads use fakes instead of the network. Every fake shares
// Net, so a test scripts the answers and counts the echoes in one place. Rows are written with
// DbExec and read back with Sql, which bypasses the manager and so shows what really reached the
// database.
class THostManagerTest : public TCoreDBTest {
 protected:
  // The base goes first because the settings and the manager build on what it sets up. The
  // interval is written before any thread starts, and a small one keeps the waits for several
  // echoes short.
  void SetUp() override {
    TCoreDBTest::SetUp();
    GetSettingsManager().WriteInteger("PING_INTERVAL", 40);
    Manager = MakeManager();
  }
  // The manager must go while the base's set-up still exists, as its threads and rows depend on
  // it.
  void TearDown() override {
    Manager.reset();
    TCoreDBTest::TearDown();
  }
  // The factory captures the fixture, so a manager made here must not outlive the test.
  std::unique_ptr<THostManager> MakeManager() {
    auto m = std::make_unique<THostManager>();
    m->ProviderFactory = [this] {
      // Starting a host's thread makes one provider, so this count tells how many threads were
      // started.
      ++ProvidersMade;
      return std::make_unique<TPingProvider>(std::make_unique<TFakePing>(Net),
                                             std::make_unique<TFakeHostInfo>(Net));
    };
    return m;
  }
  // Fixed identifiers from 1 to N let the tests name tags directly. The rows must exist first,
  // because HOST_TAG has a foreign key to them.
  void AddTagRows(int N) {
    for (int i = 1; i <= N; ++i)
      DbExec("INSERT INTO TAG (ID, NAME, COLOR) VALUES (" + std::to_string(i) + ", 't" + std::to_string(i) +
             "', 0)");
  }
  // Needs the external sqlite tool, so tests that call it begin with REQUIRE_SQLITE_TOOL. The
  // result has "|" between columns and a line feed after each row.
  std::string Sql(const std::string& Query) { return RunSqlite(DbPath(), Query); }
  // Holds the database lock, since the manager and its threads may use the same connection.
  static void DbExec(const std::string& SQL) {
    TSQLiteLockGuard lock(GetDatabase());
    GetDatabase().Exec(SQL);
  }
  // Copies the tags while the lock is held. The host must exist: the result of FindByID is used
  // without a check.
  std::vector<int32_t> Tags(int32_t ID) {
    std::lock_guard g(Manager->LockObject());
    return Manager->FindByID(ID)->TagIDs;
  }
  // The addresses in list order.
  std::vector<std::string> Order(THostManager& M) {
    std::lock_guard g(M.LockObject());
    std::vector<std::string> v;
    for (int i = 0; i < M.Count(); ++i) v.push_back(M.GetHost(i)->Address);
    return v;
  }

  // Declared before Manager and therefore destroyed after it; the fakes hold shares of their own
  // as well.
  std::shared_ptr<TFakeNet> Net = std::make_shared<TFakeNet>();
  // Atomic, so that the count stays right on whichever thread the factory is called.
  std::atomic<int> ProvidersMade{0};
  std::unique_ptr<THostManager> Manager;
};

TEST_F(THostManagerTest, SaveAndLoadRoundTrip) {
  REQUIRE_SQLITE_TOOL();
  THost* a = Manager->AddHost("10.0.0.1", "");
  THost* b = Manager->AddHost("router.test", "Router");
  EXPECT_NE(a->ID, 0);
  EXPECT_NE(b->ID, a->ID);
  EXPECT_EQ(b->SortOrder, 1);
  {
    // AddHost returned the manager's own object, so its fields are changed under the lock. These
    // plain assignments do not touch the row; UpdateHost below writes them.
    std::lock_guard g(Manager->LockObject());
    b->Enabled = false;
    b->Paused = true;
    b->UseCustomSettings = true;
    b->ThresholdGood = 11;
    b->ThresholdDegraded = 22;
    b->ThresholdCritical = 33;
    b->Checks.Add(ckHttp)->Port = 8080;
    b->Checks.Add(ckTcp);
    b->Checks.Interval = 45;
  }
  Manager->UpdateHost(*b);
  EXPECT_EQ(Sql("SELECT DISPLAY_NAME IS NULL FROM HOST WHERE ID = " + std::to_string(a->ID) + ";"), "1\n")
      << "an empty display name is stored as NULL";
  EXPECT_EQ(Sql("SELECT EXTRA_CHECKS IS NULL FROM HOST WHERE ID = " + std::to_string(a->ID) + ";"), "1\n")
      << "no probes: no text";
  EXPECT_EQ(Sql("SELECT ADDRESS, DISPLAY_NAME, ENABLED, PAUSED, SORT_ORDER, THRESHOLD_CRITICAL FROM HOST "
                "WHERE ID = " +
                std::to_string(b->ID) + ";"),
            "router.test|Router|0|1|1|33\n");

  // A second manager has nothing in memory, so whatever it shows must have come from the rows.
  auto other = MakeManager();
  other->LoadHosts();
  ASSERT_EQ(other->Count(), 2);
  // Held to the end of the test because lb refers to a host inside the manager. The guard is
  // declared after the manager and so lets go before it is destroyed.
  std::lock_guard g(other->LockObject());
  const THost& lb = *other->GetHost(1);
  EXPECT_EQ(lb.ID, b->ID);
  EXPECT_EQ(lb.Address, "router.test");
  EXPECT_EQ(lb.DisplayName, "Router");
  EXPECT_FALSE(lb.Enabled);
  EXPECT_TRUE(lb.Paused);
  EXPECT_TRUE(lb.UseCustomSettings);
  EXPECT_EQ(lb.ThresholdGood, 11);
  EXPECT_EQ(lb.ThresholdDegraded, 22);
  EXPECT_EQ(lb.ThresholdCritical, 33);
  // Compared as text, so a difference finer than the text can show does not matter.
  EXPECT_EQ(DateTimeToText(lb.CreatedAt), DateTimeToText(b->CreatedAt));
  EXPECT_EQ(other->GetHost(0)->DisplayName, "");
  ASSERT_EQ(lb.Checks.Count(), 2);
  EXPECT_EQ(lb.Checks.Interval, 45);
  EXPECT_EQ(lb.Checks.Items[0]->Kind, ckHttp);
  EXPECT_EQ(lb.Checks.Items[0]->Port, 8080);
  EXPECT_EQ(lb.Checks.SaveToJson(), b->Checks.SaveToJson());
  EXPECT_EQ(other->GetHost(0)->Checks.Count(), 0);
  EXPECT_EQ(other->FindByAddress("router.test"), &lb);
  EXPECT_EQ(other->FindByAddress("ROUTER.TEST"), nullptr) << "exact comparison";
}

TEST_F(THostManagerTest, LoadReadsNullsTagsAndSkipsUnknownHostsTags) {
  AddTagRows(3);
  DbExec(
      "INSERT INTO HOST (ID, ADDRESS, SORT_ORDER, CREATED_AT, THRESHOLD_GOOD) VALUES (7, 'b', 2, NULL, NULL);"
      "INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (9, 'a', 1);"
      "INSERT INTO HOST_TAG (HOST_ID, TAG_ID) VALUES (7, 2), (7, 1), (9, 3);");
  // Taken before the load, so the manager's own time cannot be earlier; the second of tolerance
  // below covers rounding.
  const TDateTime before = Now();
  Manager->LoadHosts();
  // Host 9 comes first because its SORT_ORDER is 1, although host 7 has the lower identifier and
  // was inserted earlier.
  EXPECT_EQ(Order(*Manager), (std::vector<std::string>{"a", "b"}));
  std::lock_guard g(Manager->LockObject());
  const THost& b = *Manager->FindByID(7);
  EXPECT_EQ(b.ThresholdGood, 0);
  EXPECT_GE(b.CreatedAt, before - kOneSecond) << "a NULL creation time keeps the constructor's";
  // Only the number is compared: the test does not rely on the order in which the two tag rows are
  // read.
  EXPECT_EQ(b.TagIDs.size(), 2u);
  EXPECT_EQ(Manager->FindByID(9)->TagIDs, (std::vector<int32_t>{3}));
  EXPECT_EQ(Manager->FindByID(8), nullptr);
}

// A host that keeps both identifier and address keeps its object, history and status through a
// reload. With another address the identifier means another machine, so the old results must go.
TEST_F(THostManagerTest, AReloadKeepsTheHostsWhoseIDAndAddressStayed) {
  DbExec(
      "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME) VALUES (1, '10.0.0.1', 'one'), (2, '10.0.0.2', 'two');");
  EXPECT_TRUE(Manager->LoadHosts().empty());
  const TPingResult r(5, true, 64);
  Manager->AddResult(1, r);
  Manager->AddResult(2, r);
  // Remembered only to compare addresses later: code that holds a pointer to an unchanged host
  // must find the same object after the reload.
  const THost* first = nullptr;
  {
    std::lock_guard g(Manager->LockObject());
    first = Manager->FindByID(1);
  }
  // Host 1 is renamed, host 2 now names another address, host 3 is new.
  DbExec(
      "UPDATE HOST SET DISPLAY_NAME = 'renamed' WHERE ID = 1; UPDATE HOST SET ADDRESS = '10.0.0.9' WHERE ID "
      "= 2;"
      "INSERT INTO HOST (ID, ADDRESS) VALUES (3, '10.0.0.3');");
  // The returned list names host 2, whose address changed, but neither the renamed host 1 nor the
  // new host 3.
  EXPECT_EQ(Manager->LoadHosts(), std::vector<int32_t>{2});
  std::lock_guard g(Manager->LockObject());
  const THost* one = Manager->FindByID(1);
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one, first);
  EXPECT_EQ(one->DisplayName, "renamed");
  EXPECT_EQ(one->ResultCount(), 1);
  EXPECT_EQ(one->Status, hsOnline);
  EXPECT_EQ(Manager->FindByID(2)->ResultCount(), 0);
  EXPECT_EQ(Manager->FindByID(2)->Address, "10.0.0.9");
  EXPECT_EQ(Manager->FindByID(3)->ResultCount(), 0);
}

TEST_F(THostManagerTest, ThreadsFollowStartStopAddAndDelete) {
  THost* a = Manager->AddHost("10.0.0.1", "");
  EXPECT_EQ(ProvidersMade, 0) << "adding while stopped starts no thread";
  Manager->Start();
  Manager->Start();
  EXPECT_EQ(ProvidersMade, 1) << "starting twice starts each thread once";
  Manager->AddHost("10.0.0.2", "");
  EXPECT_EQ(ProvidersMade, 2) << "adding while running starts the thread";
  // Four echoes in total, from both hosts together.
  ASSERT_TRUE(Net->WaitForCalls(4));
  // Copied now, because a must not be used once the host is deleted.
  const int32_t id = a->ID;
  Manager->DeleteHost(id);
  {
    std::lock_guard g(Manager->LockObject());
    EXPECT_EQ(Manager->FindByID(id), nullptr);
    EXPECT_EQ(Manager->Count(), 1);
  }
  // A result for a host deleted a moment earlier is dropped.
  Manager->AddResult(id, TPingResult(5, true, 64));
  Manager->Stop();
  EXPECT_FALSE(Manager->Running());
}

// The tag and hourly rows are there so that the test can see them go together with the host.
TEST_F(THostManagerTest, DeleteRemovesTheRowWithItsStatisticsAndTags) {
  REQUIRE_SQLITE_TOOL();
  AddTagRows(1);
  const int32_t id = Manager->AddHost("10.0.0.1", "")->ID;
  const std::vector<int32_t> tags{1};
  Manager->SetHostTags(id, &tags);
  DbExec("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START) VALUES (" + std::to_string(id) +
         ", '2026-01-01 10:00:00')");
  Manager->DeleteHost(id);
  // The three counts are joined into one string, so "000" means that all three tables are empty.
  EXPECT_EQ(Sql("SELECT (SELECT COUNT(*) FROM HOST) || (SELECT COUNT(*) FROM HOST_TAG) || "
                "(SELECT COUNT(*) FROM PING_STATS_HOURLY);"),
            "000\n");
}

TEST_F(THostManagerTest, TagsUpToEightPerHost) {
  REQUIRE_SQLITE_TOOL();
  AddTagRows(10);
  const int32_t full = Manager->AddHost("a", "")->ID;
  const int32_t seven = Manager->AddHost("b", "")->ID;
  const std::vector<int32_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<int32_t> first7 = {1, 2, 3, 4, 5, 6, 7};
  Manager->SetHostTags(full, &eight);
  Manager->SetHostTags(seven, &first7);
  // AddTags returns how many hosts could not take every tag, not how many tags were added.
  EXPECT_EQ(Manager->AddTags({full}, {9}), 1) << "a host with 8 tags is left unchanged and counted";
  EXPECT_EQ(Tags(full), eight);
  // Tag 9 becomes the eighth tag and 10 no longer fits, so this host counts once. The unknown host
  // 12345 is passed over without being counted.
  EXPECT_EQ(Manager->AddTags({seven, 12345}, {9, 10}), 1) << "the first tag fits, the host is counted";
  EXPECT_EQ(Tags(seven), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 9}));
  // The host is full, but as nothing new is asked for, it does not count as refused.
  EXPECT_EQ(Manager->AddTags({seven}, {1, 9}), 0) << "tags it already has";
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM HOST_TAG WHERE HOST_ID = " + std::to_string(seven) + ";"), "8\n");

  // The first host has 1 but not 9 and drops from 8 tags to 7; the second has both and drops from
  // 8 to 6. That makes the 13 rows expected below.
  Manager->RemoveTags({full, seven}, {1, 9});
  EXPECT_EQ(Tags(full), (std::vector<int32_t>{2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(Tags(seven), (std::vector<int32_t>{2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM HOST_TAG;"), "13\n");
  // A null pointer removes every tag.
  Manager->SetHostTags(full, nullptr);
  EXPECT_TRUE(Tags(full).empty());
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM HOST_TAG WHERE HOST_ID = " + std::to_string(full) + ";"), "0\n");
  // An unknown tag breaks the foreign key: the transaction is rolled back and the error raised.
  const std::vector<int32_t> bad = {2, 999};
  EXPECT_THROW(Manager->SetHostTags(seven, &bad), ESQLiteException);
  // The six earlier rows are still there, so nothing of the failed change has lasted, not even the
  // valid tag 2.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM HOST_TAG WHERE HOST_ID = " + std::to_string(seven) + ";"), "6\n");
}

TEST_F(THostManagerTest, ReorderGivesEveryHostADistinctLastingPosition) {
  REQUIRE_SQLITE_TOOL();
  std::vector<int32_t> ids;
  for (const char* a : {"h0", "h1", "h2", "h3", "h4"}) ids.push_back(Manager->AddHost(a, "")->ID);
  // The named hosts move to the front in the order given, the unknown 4242 is skipped, and the
  // others follow in their old order.
  Manager->Reorder({ids[3], ids[1], 4242});
  EXPECT_EQ(Order(*Manager), (std::vector<std::string>{"h3", "h1", "h0", "h2", "h4"}));
  // Positions run from 0 without gaps, so hosts that were not named are renumbered and saved too.
  EXPECT_EQ(Sql("SELECT ADDRESS || ':' || SORT_ORDER FROM HOST ORDER BY SORT_ORDER;"),
            "h3:0\nh1:1\nh0:2\nh2:3\nh4:4\n");
  auto other = MakeManager();
  other->LoadHosts();
  EXPECT_EQ(Order(*other), Order(*Manager)) << "the order survives a restart";
  std::lock_guard g(Manager->LockObject());
  for (int i = 0; i < Manager->Count(); ++i) EXPECT_EQ(Manager->GetHost(i)->SortOrder, i);
}

// The manager is never started, so no ping thread can overwrite the statuses set by hand.
TEST_F(THostManagerTest, CountsAndGroupsFollowTheTagFilter) {
  AddTagRows(2);
  THost* on = Manager->AddHost("on", "");
  THost* off = Manager->AddHost("off", "");
  THost* paused = Manager->AddHost("paused", "");
  THost* unknown = Manager->AddHost("unknown", "");
  {
    std::lock_guard g(Manager->LockObject());
    on->Status = hsOnline;
    off->Status = hsOffline;
    paused->Status = hsOnline;
    paused->Paused = true;
    // A host that is enabled but has no result yet belongs to no narrower group and counts only in
    // the total.
    EXPECT_EQ(Manager->StatusGroupOf(*unknown), sgAll);
    unknown->Enabled = false;
    EXPECT_EQ(Manager->StatusGroupOf(*unknown), sgPaused) << "disabled counts as paused";
    unknown->Enabled = true;
  }
  TStatusGroupCounts c;
  Manager->CountByGroup(c);
  // The groups add up to 3 of the 4 hosts because the unknown one is only in the total. The paused
  // host is online by its status but counts once, as paused; otherwise the second number would be
  // 2.
  EXPECT_EQ(c, (TStatusGroupCounts{4, 1, 0, 1, 1}));
  const std::vector<int32_t> t1 = {1}, t2 = {2};
  Manager->SetHostTags(on->ID, &t1);
  Manager->SetHostTags(paused->ID, &t2);
  Manager->SetTagFilter(&t1);
  EXPECT_TRUE(Manager->HasTagFilter());
  EXPECT_EQ(Manager->GetTagFilter(), t1);
  Manager->CountByGroup(c);
  // The filter also reduces the total: hosts with another tag or with none drop out.
  EXPECT_EQ(c, (TStatusGroupCounts{1, 1, 0, 0, 0}));
  Manager->SetTagFilter(nullptr);
  EXPECT_FALSE(Manager->HasTagFilter());
  Manager->CountByGroup(c);
  EXPECT_EQ(c[sgAll], 4);
}

// The caller holds the manager lock (twice over) while a ping thread waits for it: stopping must not
// deadlock.
TEST_F(THostManagerTest, StoppingWithTheLockHeldDoesNotDeadlock) {
  // Both ways of stopping must cope with a held lock, so each gets its own round with a new host.
  for (bool wholeManager : {false, true}) {
    SCOPED_TRACE(wholeManager ? "Stop" : "StopHostThread");
    // The script refers to this local, so the threads must have ended before the round does.
    std::atomic<bool> release{false};
    // Set while no ping thread runs, as the fake reads Script without a lock.
    Net->Script = [&](const TIPAddr&, uint32_t, int) {
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return TPingReply{kPingReply, 3, 64};
    };
    const int32_t id = Manager->AddHost(wholeManager ? "10.0.0.8" : "10.0.0.9", "")->ID;
    // Calls add up over both rounds, so the wait below counts from here.
    const size_t before = Net->CallCount();
    Manager->Start();
    ASSERT_TRUE(Net->WaitForCalls(before + 1));
    // Locked twice because giving up a single level would still keep the ping thread out: the stop
    // has to release the full depth and take it again.
    Manager->Lock();
    Manager->Lock();
    // The thread finishes its echo and then blocks on the lock to add the result.
    release = true;
    // Gives the thread time to reach the lock. If it is slower than that, the test still passes
    // but has not met the blocked case.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (wholeManager)
      Manager->Stop();
    else
      Manager->StopHostThread(id);
    EXPECT_EQ(Manager->LockObject().EnterCount(), 2) << "the caller's depth is restored";
    Manager->Unlock();
    Manager->Unlock();
    // Needed after the StopHostThread round, where the manager itself is still running.
    Manager->Stop();
    Manager->DeleteHost(id);
    Net->Script = nullptr;
  }
}

TEST_F(THostManagerTest, AddWhileOthersPingAndDeleteWhilePinging) {
  Manager->Start();
  std::vector<int32_t> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(Manager->AddHost("10.0.1." + std::to_string(i), "")->ID);
  // Sixteen echoes over all hosts, which does not promise two from each.
  ASSERT_TRUE(Net->WaitForCalls(16));
  // Pauses the first four hosts while the main thread deletes the last four, so both change the
  // manager at once without touching the same host.
  std::thread pauser([&] {
    for (int i = 0; i < 4; ++i) {
      std::lock_guard g(Manager->LockObject());
      Manager->StopHostThread(ids[static_cast<size_t>(i)]);
      // Looked up after the stop, not before: the lock can be given up while the thread ends, and
      // the list may change in that time.
      THost* h = Manager->FindByID(ids[static_cast<size_t>(i)]);
      h->Paused = true;
      Manager->UpdateHost(*h);
    }
  });
  for (int i = 4; i < 8; ++i) Manager->DeleteHost(ids[static_cast<size_t>(i)]);
  // Joined before the checks, so that all four hosts are paused and stopped by then.
  pauser.join();
  {
    std::lock_guard g(Manager->LockObject());
    EXPECT_EQ(Manager->Count(), 4);
    for (int i = 0; i < 4; ++i) {
      THost* h = Manager->FindByID(ids[static_cast<size_t>(i)]);
      // Cleared before the thread starts, so that it finds a host it may ping.
      h->Paused = false;
      Manager->StartHostThread(*h);
    }
  }
  // Read after the four threads were started, so only echoes made from here on count towards the
  // eight.
  const size_t now = Net->CallCount();
  ASSERT_TRUE(Net->WaitForCalls(now + 8)) << "resumed hosts ping again";
  Manager->Stop();
}

// The real road: hosts from the database, pinged by real echoes on loopback and through the namespace chain.
TEST_F(THostManagerTest, RealMonitoringRunInNamespaces) {
  // Declared before the manager, so the namespaces outlive its threads.
  TNetChain chain;
  PULSARIN_REQUIRE_CHAIN(chain);
  // Makes B ignore IPv6 echoes, so that fd01:2::1 stays silent while its IPv4 address still
  // answers.
  ASSERT_TRUE(chain.B.Sysctl("net.ipv6.icmp.echo_ignore_all", "1"));
  GetSettingsManager().WriteInteger("PING_INTERVAL", 200);
  GetSettingsManager().WriteInteger("TIMEOUT", 150);
  DbExec(
      "INSERT INTO HOST (ADDRESS, SORT_ORDER) VALUES ('127.0.0.1', 0), ('::1', 1), ('10.201.2.1', 2), "
      "('fd01:2::1', 3), ('10.201.1.254', 4)");
  THostManager m;  // the platform's echo
  m.LoadHosts();
  ASSERT_EQ(m.Count(), 5);
  // Threads started inside A live in A.
  chain.A.RunInside([&] { m.Start(); });
  // Builds one status digit per host in list order, so a single comparison covers all five.
  auto statuses = [&] {
    std::lock_guard g(m.LockObject());
    std::string s;
    for (int i = 0; i < m.Count(); ++i) s += std::to_string(m.GetHost(i)->Status);
    return s;
  };
  std::string s;
  // Stores each reading in s, so a timeout leaves the last state for the message of the check
  // below.
  PollUntil([&] { return (s = statuses()) == "11131"; });
  EXPECT_EQ(s, "11131") << "online, online, online, offline (silent), online";
  {
    std::lock_guard g(m.LockObject());
    // One router lies between A and this address, which lowers a starting TTL of 64 to 63.
    EXPECT_EQ(m.GetHost(2)->Result(0).TTL, 63);
    // No echo of this host has succeeded, so there is no latency to show and the loss is complete.
    EXPECT_EQ(m.GetHost(3)->LastLatency, -1);
    EXPECT_DOUBLE_EQ(m.GetHost(3)->PacketLoss, 100);
  }
  m.Stop();
}

}  // namespace
