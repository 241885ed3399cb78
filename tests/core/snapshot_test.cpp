// Tests of the host snapshots: what they copy, the tag and group filters, and snapshots taken while ping
// threads and other writers change the hosts.
#include "core/snapshot.h"

#include "core/host_manager.h"
#include "core/ping_provider.h"
#include "core/settings.h"
#include "core/tag_manager.h"
#include "tests/core/db_test_util.h"
#include "tests/core/fake_net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// The host and tag managers can outlive a single test, so they are freed before each one, to be
// built anew on its database, and again before the base class tears down.
class TSnapshotTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    FreeTagManager();
    FreeHostManager();
  }
  void TearDown() override {
    FreeHostManager();
    FreeTagManager();
    TCoreDBTest::TearDown();
  }
  static THostManager& Hosts() { return GetHostManager(); }
  static std::vector<std::string> Addresses(const THostSnapshotList& List) {
    std::vector<std::string> v;
    for (const THostSnapshot& s : List) v.push_back(s.Address);
    return v;
  }
  // Runs Change on the host with the manager's lock held, as ping threads and snapshots may touch
  // the same host. ID must belong to an existing host, since the result of FindByID is used
  // unchecked.
  template <typename F>
  static void Edit(int32_t ID, F Change) {
    std::lock_guard g(Hosts().LockObject());
    Change(*Hosts().FindByID(ID));
  }
};

TEST_F(TSnapshotTest, CopiesTheHostAndDerivesQuality) {
  GetSettingsManager().WriteInteger("THRESHOLD_GOOD", 40);
  const int32_t id = Hosts().AddHost("192.0.2.7", "Printer")->ID;
  const TDateTime t0 = EncodeDateTime(2026, 5, 1, 8, 0, 0);
  Edit(id, [&](THost& h) {
    h.ResolvedAddress = "192.0.2.7";
    h.SortOrder = 4;
    h.Checks.Add(ckTcp)->Port = 22;
    for (int i = 0; i < 10; ++i)
      h.AddResult(TPingResult(i == 3 ? -1 : 30 + i, i != 3, 64, t0 + i * kOneSecond));
  });
  const THostSnapshotList list = Hosts().GetSnapshots(false, sgAll);
  ASSERT_EQ(list.size(), 1u);
  const THostSnapshot& s = list[0];
  EXPECT_EQ(s.ID, id);
  EXPECT_EQ(s.Address, "192.0.2.7");
  EXPECT_EQ(s.DisplayText(), "Printer");
  EXPECT_EQ(s.ResolvedAddress, "192.0.2.7");
  EXPECT_EQ(s.SortOrder, 4);
  EXPECT_EQ(s.LastLatency, 39);
  EXPECT_DOUBLE_EQ(s.PacketLoss, 10);
  // One loss in ten is 10 percent, which already counts as offline although the newest ping was
  // answered.
  EXPECT_EQ(s.Status, hsOffline);
  EXPECT_EQ(s.CheckSummary.Count, 1);
  ASSERT_EQ(s.Latencies().size(), 10u);
  ASSERT_EQ(s.Times().size(), 10u);
  EXPECT_EQ(s.Latencies()[3], -1);
  EXPECT_EQ(s.Latencies()[9], 39);
  EXPECT_DOUBLE_EQ(s.Times()[0], t0);
  EXPECT_EQ(s.GoodThreshold, 40);
  EXPECT_EQ(s.DegradedThreshold, 200);
  EXPECT_EQ(s.CriticalThreshold, 500);
  // The nine replies sum to 345 - 33 = 312, and 312 / 9 = 34.67 goes in as 34. Only THRESHOLD_GOOD
  // was written, so 200 and 500 are defaults.
  EXPECT_EQ(s.Quality, ConnectionQualityOf(34, 10, 40, 200, 500));
  // A changed setting applies to the next snapshot.
  GetSettingsManager().WriteInteger("THRESHOLD_DEGRADED", 150);
  EXPECT_EQ(Hosts().GetSnapshots(false, sgAll)[0].DegradedThreshold, 150);
}

TEST_F(TSnapshotTest, AHostWithoutResultsAndOneWithAFullHistory) {
  const int32_t empty = Hosts().AddHost("a.test", "")->ID;
  const int32_t full = Hosts().AddHost("b.test", "")->ID;
  const TDateTime t0 = EncodeDateTime(2026, 5, 1);
  Edit(full, [&](THost& h) {
    for (int i = 0; i < 5000; ++i) h.AddResult(TPingResult(i % 100, true, 64, t0 + i * kOneSecond));
  });
  const THostSnapshotList list = Hosts().GetSnapshots(false, sgAll);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ID, empty);
  EXPECT_EQ(list[0].DisplayText(), "a.test");
  EXPECT_TRUE(list[0].Latencies().empty());
  EXPECT_TRUE(list[0].Times().empty());
  // A host without results has the latency -1, the same value as a lost ping, and is rated bad.
  EXPECT_EQ(list[0].LastLatency, -1);
  EXPECT_EQ(list[0].Quality, cqBad);
  ASSERT_EQ(list[1].Latencies().size(), 3600u);
  // The 5000 - 3600 = 1400 oldest results are gone, so the history starts with result 1400, whose
  // latency is 0, and ends with 4999.
  EXPECT_EQ(list[1].Latencies().front(), 1400 % 100);
  EXPECT_DOUBLE_EQ(list[1].Times().front(), t0 + 1400 * kOneSecond);
  EXPECT_DOUBLE_EQ(list[1].Times().back(), t0 + 4999 * kOneSecond);
}

TEST_F(TSnapshotTest, AHostKeepingMoreThan3600ResultsGivesTheNewest3600) {
  const int32_t id = Hosts().AddHost("c.test", "")->ID;
  const TDateTime t0 = EncodeDateTime(2026, 5, 1);
  Edit(id, [&](THost& h) {
    // The host itself now keeps all 5000, so the cut to 3600 must come from the snapshot.
    h.MaxResults = 5000;
    // Every seventh result from 0 on is a loss. It is added with the latency i % 1000, yet the
    // snapshot must give it as -1.
    for (int i = 0; i < 5000; ++i) h.AddResult(TPingResult(i % 1000, i % 7 != 0, 64, t0 + i * kOneSecond));
    ASSERT_EQ(h.ResultCount(), 5000);
  });
  const THostSnapshotList list = Hosts().GetSnapshots(false, sgAll);
  ASSERT_EQ(list.size(), 1u);
  const THostSnapshot& s = list[0];
  EXPECT_EQ(s.History.Count(), 3600);
  const std::vector<int32_t> lat = s.Latencies();
  const std::vector<TDateTime> times = s.Times();
  ASSERT_EQ(lat.size(), 3600u);
  ASSERT_EQ(times.size(), 3600u);
  // Result 1400 is the oldest carried; 1400 % 7 == 0 was lost.
  EXPECT_EQ(lat.front(), -1);
  // Result 1401 is a reply, as 1401 % 7 = 1, and its latency is 1401 % 1000 = 401. History.At
  // below counts from the oldest in the same way.
  EXPECT_EQ(lat[1], 401);
  EXPECT_EQ(lat.back(), 999);
  EXPECT_DOUBLE_EQ(times.front(), t0 + 1400 * kOneSecond);
  EXPECT_DOUBLE_EQ(times.back(), t0 + 4999 * kOneSecond);
  EXPECT_EQ(s.History.At(1).Latency, 401);
}

TEST_F(TSnapshotTest, TagColoursFollowTheHostsTagsAndSkipDeletedOnes) {
  TTagManager& tags = GetTagManager();
  const int32_t red = tags.Add("red", 0x0000FF, "", "")->ID;
  const int32_t green = tags.Add("green", 0x00FF00, "", "")->ID;
  const int32_t blue = tags.Add("blue", 0xFF0000, "", "")->ID;
  const int32_t id = Hosts().AddHost("10.0.0.1", "")->ID;
  // Listed directly, so that the host still names the tag after the tag manager forgot it.
  Edit(id, [&](THost& h) { h.TagIDs = {blue, red, green, 4242}; });
  // The colours come in the order of TagIDs and not in that of creation, and 4242, which names no
  // tag, adds no entry.
  EXPECT_EQ(Hosts().GetSnapshots(false, sgAll)[0].TagColors,
            (std::vector<TColor>{0xFF0000, 0x0000FF, 0x00FF00}));
  tags.Delete(red);
  EXPECT_EQ(Hosts().GetSnapshots(false, sgAll)[0].TagColors, (std::vector<TColor>{0xFF0000, 0x00FF00}));
  Edit(id, [&](THost& h) { h.TagIDs.push_back(red); });
  EXPECT_EQ(Hosts().GetSnapshots(false, sgAll)[0].TagColors.size(), 2u) << "an unknown tag has no colour";
}

TEST_F(TSnapshotTest, TagAndGroupFilters) {
  const TDateTime t0 = EncodeDateTime(2026, 5, 1);
  // Lost is the number of losses among 30 results, all at the start; -1 adds no results, which
  // leaves the status unknown.
  const auto add = [&](const char* Address, std::vector<int32_t> Tags, int Lost, bool Paused) {
    const int32_t id = Hosts().AddHost(Address, "")->ID;
    Edit(id, [&](THost& h) {
      h.TagIDs = Tags;
      h.Paused = Paused;
      if (Lost >= 0)
        for (int i = 0; i < 30; ++i)
          h.AddResult(TPingResult(i < Lost ? -1 : 5, i >= Lost, 64, t0 + i * kOneSecond));
    });
  };
  // With 30 results, 0 losses give online, 1 loss (3.3 percent) degraded and 3 losses (10 percent)
  // offline.
  add("online", {1}, 0, false);
  add("degraded", {2}, 1, false);
  add("offline", {1, 2}, 3, false);
  add("unknown", {3}, -1, false);
  add("paused", {1}, 0, true);
  const std::vector<int32_t> filter{1};
  Hosts().SetTagFilter(&filter);
  // The paused host has no losses but is absent under sgOnline, because its pause decides its
  // group. In the last case the unknown host drops out as it lacks tag 1.
  const struct {
    bool FilterByTags;
    TStatusGroup Group;
    std::vector<std::string> Expected;
  } cases[] = {
      {false,
       sgAll,
       {"online", "degraded", "offline", "unknown", "paused"}},  // the filter set but not asked for
      {true, sgAll, {"online", "offline", "paused"}},
      {false, sgOnline, {"online", "unknown"}},  // unknown status belongs to every group
      {false, sgDegraded, {"degraded", "unknown"}},
      {false, sgOffline, {"offline", "unknown"}},
      {false, sgPaused, {"unknown", "paused"}},
      {true, sgOffline, {"offline"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.FilterByTags << " " << int(c.Group));
    EXPECT_EQ(Addresses(Hosts().GetSnapshots(c.FilterByTags, c.Group)), c.Expected);
  }
}

TEST_F(TSnapshotTest, SnapshotsWhilePingThreadsAndOtherWritersChangeTheHosts) {
  GetSettingsManager().WriteInteger("PING_INTERVAL", 2);
  auto net = std::make_shared<TFakeNet>();
  std::atomic<int> calls{0};
  // The ping threads call this concurrently, hence the atomic counter. Replies carry latencies
  // from 0 to 39, and one call in five stays unanswered.
  net->Script = [&](const TIPAddr&, uint32_t, int) {
    const int n = calls.fetch_add(1);
    return n % 5 == 0 ? TPingReply{kPingNoReply, 0, 0}
                      : TPingReply{kPingReply, static_cast<double>(n % 40), 64};
  };
  Hosts().ProviderFactory = [net] {
    return std::make_unique<TPingProvider>(std::make_unique<TFakePing>(net),
                                           std::make_unique<TFakeHostInfo>(net));
  };
  std::vector<int32_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(Hosts().AddHost("10.0.2." + std::to_string(i), "")->ID);
  Hosts().Start();
  std::atomic<bool> done{false};
  // A second kind of writer: results added directly, as fast as the lock allows.
  std::thread writer([&] {
    // Goes round the hosts with latencies 0 to 49, which sets the upper bound checked below.
    for (int i = 0; !done.load(); ++i)
      Hosts().AddResult(ids[static_cast<size_t>(i) % ids.size()], TPingResult(i % 50, true, 64));
  });
  ASSERT_TRUE(net->WaitForCalls(30));
  size_t seen = 0;
  for (int round = 0; round < 60; ++round) {
    const THostSnapshotList list = Hosts().GetSnapshots(false, sgAll);
    ASSERT_EQ(list.size(), ids.size());
    for (const THostSnapshot& s : list) {
      const std::vector<int32_t> latencies = s.Latencies();
      // Unequal lengths would mean that a result was added while the snapshot was being copied.
      ASSERT_EQ(latencies.size(), s.Times().size());
      ASSERT_LE(latencies.size(), 3600u);
      ASSERT_TRUE(
          std::all_of(latencies.begin(), latencies.end(), [](int32_t l) { return l >= -1 && l < 50; }));
      // LastLatency and the history must stem from the same moment; a result added between copying
      // the two could make them differ.
      if (!latencies.empty()) {
        EXPECT_EQ(s.LastLatency, latencies.back());
      }
      seen += latencies.size();
    }
  }
  done = true;
  // The thread uses ids and done by reference, so it has to end before they go out of scope.
  writer.join();
  Hosts().Stop();
  // Without this, rounds that saw only empty histories would pass.
  EXPECT_GT(seen, 0u);
}

}  // namespace
