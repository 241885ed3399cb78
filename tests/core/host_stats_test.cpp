// Tests of the statistics: flushing buckets into a real database, retention with an injected clock, the
// history queries, and flushes the database refuses.
#include "core/host_stats.h"

#include "core/host_manager.h"
#include "core/settings.h"
#include "core/storage.h"
#include "tests/core/db_test_util.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

// Fixture for tests that run a THostManager against a real database. Samples enter through Ping
// with explicit times, a flush moves them into the tables, and Sql or Rows reads the file back
// without going through the manager, so a test compares what was really stored.
class THostStatsTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    Manager = std::make_unique<THostManager>();
    // The lambda reads FakeNow at each call, so a test moves the manager's time just by assigning
    // to FakeNow. It captures the fixture, which therefore has to outlive the manager.
    Manager->Clock = [this] { return FakeNow; };
    Host = Manager->AddHost("10.0.0.1", "")->ID;
  }
  void TearDown() override {
    // Reverse order of SetUp: the manager goes before the base fixture undoes its own part.
    Manager.reset();
    TCoreDBTest::TearDown();
  }
  // A negative Latency makes a lost ping, with Success false and a TTL of 0. HostID 0 stands for
  // the fixture's host, because a default argument cannot name the member Host.
  void Ping(TDateTime Time, int32_t Latency, int32_t HostID = 0) {
    Manager->AddResult(HostID ? HostID : Host,
                       TPingResult(Latency, Latency >= 0, Latency >= 0 ? 64 : 0, Time));
  }
  std::string Sql(const std::string& Query) { return RunSqlite(DbPath(), Query); }
  // SAMPLE_COUNT|SUCCESS_COUNT|LATENCY_SUM|LATENCY_MIN|LATENCY_MAX of each row of a table, in start order.
  std::string Rows(const std::string& Table) {
    // The two tables differ in the name of their start column. Each printed row begins with the
    // host and this start, and a NULL column prints as nothing, so a minute with two losses ends
    // in "|2|0|||".
    const std::string start = Table == "PING_STATS_HOURLY" ? "HOUR_START" : "MINUTE_START";
    return Sql("SELECT HOST_ID, " + start +
               ", SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, LATENCY_MIN, LATENCY_MAX FROM " + Table +
               " ORDER BY HOST_ID, " + start + ";");
  }
  // Uses the program's own connection under its lock. The lock ends with the call, so it is not
  // held when the test next calls the manager.
  static void DbExec(const std::string& SQL) {
    TSQLiteLockGuard lock(GetDatabase());
    GetDatabase().Exec(SQL);
  }
  // Sets how many milliseconds a statement waits for another connection's lock before it fails.
  static void SetBusyTimeout(int Ms) {
    TSQLiteLockGuard lock(GetDatabase());
    GetDatabase().SetBusyTimeout(Ms);
  }
  std::string HostText() const { return std::to_string(Host); }

  // The start of a minute, 15 minutes into the hour: offsets below 60 seconds stay in minute
  // 10:15, and offsets below 45 minutes stay in hour 10.
  const TDateTime T0 = EncodeDateTime(2026, 3, 10, 10, 15, 0);
  // Affects only what reads the manager's clock; samples carry their own times.
  TDateTime FakeNow = EncodeDateTime(2026, 3, 10, 12, 0, 0);
  std::unique_ptr<THostManager> Manager;
  int32_t Host = 0;
};

// Times are counted in days, so a second is a small fraction and FakeNow - 7 is a week earlier.
constexpr double kSec = kOneSecond;

TEST_F(THostStatsTest, FlushesAddPiecesToTheSameRows) {
  REQUIRE_SQLITE_TOOL();
  Ping(T0 + 10 * kSec, 20);
  Ping(T0 + 20 * kSec, -1);
  Manager->FlushStats();
  Ping(T0 + 40 * kSec, 10);
  Manager->FlushStats();
  // The first flush stores 2 samples, 1 success and sum 20; the second adds 1, 1 and 10. The
  // result is 3|2|30 with minimum 10 and maximum 20, which holds only if a flush adds to the row
  // and does not send the earlier samples again.
  const std::string expected = HostText() + "|2026-03-10 10:15:00|3|2|30|10|20\n";
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), expected);
  EXPECT_EQ(Rows("PING_STATS_HOURLY"), HostText() + "|2026-03-10 10:00:00|3|2|30|10|20\n");
  // A flush with nothing new writes nothing.
  Manager->FlushStats();
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), expected);
}

// There is no flush between the pings, so finished buckets have to wait in the host. It has one
// completed slot for the hour and one for the minute, and the order of the pings shows what the
// slots hold at the end.
TEST_F(THostStatsTest, CompletedAndCurrentBucketsBothReachTheDatabase) {
  REQUIRE_SQLITE_TOOL();
  Ping(T0 + 59 * kSec, 30);        // 10:15
  Ping(T0 + 60 * kSec, 40);        // 10:16 moves 10:15 to the completed slot
  Ping(T0 + 45 * kOneMinute, 50);  // 11:00 completes hour 10 and minute 10:16
  Manager->FlushStats();
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:16:00|1|1|40|40|40\n" + HostText() +
                                           "|2026-03-10 11:00:00|1|1|50|50|50\n")
      << "a completed minute that was never flushed is replaced by the next one";
  // Hour 10 still includes the sample of the lost minute 10:15: 30 + 40 = 70, minimum 30, maximum
  // 40.
  EXPECT_EQ(Rows("PING_STATS_HOURLY"), HostText() + "|2026-03-10 10:00:00|2|2|70|30|40\n" + HostText() +
                                           "|2026-03-10 11:00:00|1|1|50|50|50\n");
}

// Walks through the four ways a piece can meet a stored row: no success at all, a first success on
// a row of NULLs, no success on a row with values, and values on both sides.
TEST_F(THostStatsTest, LatencyColumnsStayNullUntilASuccessAndThenKeepTheirValues) {
  REQUIRE_SQLITE_TOOL();
  Ping(T0 + 1 * kSec, -1);
  Ping(T0 + 2 * kSec, -1);
  Manager->FlushStats();
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:15:00|2|0|||\n");
  Ping(T0 + 3 * kSec, 7);
  Ping(T0 + 4 * kSec, 9);
  Manager->FlushStats();
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:15:00|4|2|16|7|9\n");
  // This piece has no success, so its unset minimum must not reach the row: only the sample count
  // moves, from 4 to 5.
  Ping(T0 + 5 * kSec, -1);
  Manager->FlushStats();
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:15:00|5|2|16|7|9\n");
  Ping(T0 + 6 * kSec, 3);
  Ping(T0 + 7 * kSec, 12);
  Manager->FlushStats();
  // Sum 16 + 3 + 12 = 31. The new 3 lowers the minimum from 7, and the new 12 raises the maximum
  // from 9.
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:15:00|7|4|31|3|12\n");
}

TEST_F(THostStatsTest, QueryAveragesRoundHalfToEvenAndLossIsAPercentage) {
  const struct {
    const char* Start;
    int Samples, Successes;
    const char* Sum;  // SQL literal
    // Sum divided by successes, not by samples: 1515 / 30 = 50.5 gives 50, 1545 / 30 = 51.5 gives
    // 52, and the last case gives 7 / 1 = 7 although it has 4 samples.
    int32_t Avg;
    // Lost samples in percent: 1 success of 4 is 75. A row with no samples counts as 100, so the
    // query must not divide by its zero count.
    double Loss;
  } cases[] = {
      {"2026-03-10 00:00:00", 60, 30, "1515", 50, 50},  // 50.5: the even neighbour is below
      {"2026-03-10 01:00:00", 60, 30, "1545", 52, 50},  // 51.5: the even neighbour is above
      {"2026-03-10 02:00:00", 60, 30, "1546", 52, 50},  // 51.53
      {"2026-03-10 03:00:00", 3, 3, "5", 2, 0},         // 1.67
      {"2026-03-10 04:00:00", 3, 0, "NULL", -1, 100},   // no success
      {"2026-03-10 05:00:00", 0, 0, "NULL", -1, 100},   // no sample at all
      {"2026-03-10 06:00:00", 4, 1, "7", 7, 75},
  };
  for (const auto& c : cases) {
    // Minimum and maximum are fixed at 1 and 99, unrelated to the sums, so the checks below show
    // that they come from their own columns. Without a success they are NULL and are expected back
    // as -1.
    const bool none = c.Successes < 1;
    DbExec(std::string("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START, SAMPLE_COUNT, SUCCESS_COUNT, "
                       "LATENCY_SUM, LATENCY_MIN, LATENCY_MAX) VALUES (") +
           HostText() + ", '" + c.Start + "', " + std::to_string(c.Samples) + ", " +
           std::to_string(c.Successes) + ", " + c.Sum + ", " + (none ? "NULL" : "1") + ", " +
           (none ? "NULL" : "99") + ")");
  }
  std::vector<int32_t> avg, min, max;
  std::vector<TDateTime> times;
  std::vector<double> loss;
  // The first row starts exactly at the lower bound, so that bound has to be inclusive.
  ASSERT_TRUE(Manager->QueryHourlyStats(Host, EncodeDateTime(2026, 3, 10), EncodeDateTime(2026, 3, 11), avg,
                                        times, loss, min, max));
  // The lists are parallel, one entry per row. Asserting the sizes first keeps the loop below from
  // reading past an end.
  ASSERT_EQ(avg.size(), std::size(cases));
  ASSERT_EQ(times.size(), avg.size());
  ASSERT_EQ(loss.size(), avg.size());
  ASSERT_EQ(min.size(), avg.size());
  ASSERT_EQ(max.size(), avg.size());
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Start);
    EXPECT_EQ(avg[i], cases[i].Avg);
    EXPECT_DOUBLE_EQ(loss[i], cases[i].Loss);
    EXPECT_EQ(DateTimeToText(times[i]), cases[i].Start);
    EXPECT_EQ(min[i], cases[i].Successes < 1 ? -1 : 1);
    EXPECT_EQ(max[i], cases[i].Successes < 1 ? -1 : 99);
  }
}

TEST_F(THostStatsTest, QueryOfAHostWithoutRowsGivesFalseAndEmptyLists) {
  // Each list starts with an entry, which shows that the query empties them even when it finds
  // nothing.
  std::vector<int32_t> avg{1}, min{1}, max{1};
  std::vector<TDateTime> times{1};
  std::vector<double> loss{1};
  EXPECT_FALSE(Manager->QueryMinuteStats(Host, 0, FakeNow, avg, times, loss, min, max));
  EXPECT_TRUE(avg.empty() && times.empty() && loss.empty() && min.empty() && max.empty());
}

TEST_F(THostStatsTest, SevenDayMinuteQueryReturnsTheRangeOfOneHostInOrder) {
  // The second host gets the same minutes, so a query that ignored the host would return 20160
  // rows instead of 10080.
  const int32_t other = Manager->AddHost("10.0.0.2", "")->ID;
  // Eight days of minutes before FakeNow (12:00) for both hosts, SAMPLE_COUNT 60, SUCCESS_COUNT 60 - (n % 7),
  // latency sum 60 * (n % 50).
  for (int32_t id : {Host, other})
    DbExec(
        "WITH RECURSIVE m(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM m WHERE n < 11520) "
        "INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START, SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM, "
        "LATENCY_MIN, LATENCY_MAX) SELECT " +
        std::to_string(id) +
        ", strftime('%Y-%m-%d %H:%M:%S', '2026-03-10 12:00:00', '-' || n || ' minutes'), 60, 60 - (n % 7), "
        "(60 - (n % 7)) * (n % 50), n % 50, n % 50 FROM m");
  std::vector<int32_t> avg, min, max;
  std::vector<TDateTime> times;
  std::vector<double> loss;
  // The sum of each row is its successes times n % 50, so its average is exactly n % 50.
  ASSERT_TRUE(Manager->QueryMinuteStats(Host, FakeNow - 7, FakeNow, avg, times, loss, min, max));
  // Row n = 10080 lies exactly on the lower bound and is counted; the 1440 older rows are not.
  ASSERT_EQ(times.size(), 7u * 1440u);
  EXPECT_EQ(DateTimeToText(times.front()), "2026-03-03 12:00:00");
  EXPECT_EQ(DateTimeToText(times.back()), "2026-03-10 11:59:00");
  // A strict comparison rejects repeated times as well as a wrong order.
  for (size_t i = 1; i < times.size(); ++i) ASSERT_LT(times[i - 1], times[i]);
  // The newest row is n = 1.
  EXPECT_EQ(avg.back(), 1);
  // For n = 1 there are 59 successes in 60 samples, so one sixtieth is lost.
  EXPECT_DOUBLE_EQ(loss.back(), 1.0 / 60.0 * 100.0);
  EXPECT_EQ(min.back(), 1);
  // n = 10080 is the oldest in range: 10080 % 7 = 0, 10080 % 50 = 30.
  EXPECT_EQ(avg.front(), 30);
  EXPECT_DOUBLE_EQ(loss.front(), 0);
}

TEST_F(THostStatsTest, RetentionCutOffsFollowTheSetting) {
  REQUIRE_SQLITE_TOOL();
  // Rows 2, 5, 10 and 40 days old in both tables, plus one exactly 3 days old (kept by "older than").
  const char* ages[] = {"-2 days", "-3 days", "-5 days", "-10 days", "-40 days"};
  // Hourly rows follow the setting, minute rows the setting or 7 days, whichever is shorter. With
  // 30, the hourly rows of 2, 3, 5 and 10 days stay and the minute rows of 2, 3 and 5.
  const struct {
    int Days;
    const char* Hourly;  // rows left, youngest first
    const char* Minute;
  } cases[] = {
      {30, "4", "3"},  // hourly rows up to 30 days; minute rows never beyond 7
      {3, "2", "2"},  {7, "3", "3"},         {0, "5", "3"},  // hourly rows kept for ever
      {-5, "5", "3"}, {100000000, "5", "3"},                 // a cut-off before any date deletes nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Days);
    DbExec("DELETE FROM PING_STATS_HOURLY; DELETE FROM PING_STATS_MINUTE");
    for (const char* age : ages) {
      // This literal has to equal FakeNow, since the cut-off is taken from the manager's clock;
      // otherwise the row of exactly 3 days would miss the boundary.
      const std::string start =
          std::string("strftime('%Y-%m-%d %H:%M:%S', '2026-03-10 12:00:00', '") + age + "')";
      DbExec("INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START, SAMPLE_COUNT) VALUES (" + HostText() +
             ", " + start + ", 1)");
      DbExec("INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START, SAMPLE_COUNT) VALUES (" + HostText() +
             ", " + start + ", 1)");
    }
    // The same manager serves all cases, so RunRetention has to read the setting again at each
    // run.
    GetSettingsManager().WriteInteger("DATA_RETENTION_DAYS", c.Days);
    Manager->RunRetention();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PING_STATS_HOURLY;"), std::string(c.Hourly) + "\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PING_STATS_MINUTE;"), std::string(c.Minute) + "\n");
  }
}

TEST_F(THostStatsTest, RetentionRunsAtTheFirstFlushAndThenAtMostHourly) {
  // If the old row survived the last flush, OR IGNORE makes planting it again harmless, and the
  // count stays at 1.
  const auto plantOld = [] {
    DbExec(
        "INSERT OR IGNORE INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START, SAMPLE_COUNT) SELECT ID, "
        "'2000-01-01 00:00:00', 1 FROM HOST");
  };
  const auto oldRows = [] {
    TSQLiteLockGuard lock(GetDatabase());
    GetDatabase().Prepare("SELECT COUNT(*) AS N FROM PING_STATS_MINUTE WHERE MINUTE_START < '2001'");
    // Declared after the lock, so it is destroyed first and the query ends while the lock is still
    // held.
    TSQLiteQueryGuard q(GetDatabase());
    GetDatabase().Step();
    return GetDatabase().GetInt("N");
  };
  EXPECT_EQ(Manager->LastRetentionRun(), 0);
  plantOld();
  Manager->FlushAndPrune();
  EXPECT_EQ(oldRows(), 0) << "the first flush prunes";
  EXPECT_EQ(Manager->LastRetentionRun(), FakeNow);
  const TDateTime first = FakeNow;
  // The offsets count from the first run, but the manager measures from its latest one: 119
  // minutes is only 59 after the run at 60, while 120 is a full hour after it and runs again.
  const struct {
    double After;  // since the first run
    bool Runs;
  } steps[] = {{1 * kOneMinute, false},  {59 * kOneMinute, false},  {60 * kOneMinute, true},
               {61 * kOneMinute, false}, {119 * kOneMinute, false}, {120 * kOneMinute, true}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.After / kOneMinute);
    FakeNow = first + s.After;
    plantOld();
    Manager->FlushAndPrune();
    EXPECT_EQ(oldRows(), s.Runs ? 0 : 1);
  }
}

TEST_F(THostStatsTest, FlushWhileAnotherProcessLocksTheDatabaseKeepsTheData) {
  REQUIRE_SQLITE_TOOL();
  Ping(T0 + 1 * kSec, 10);
  Ping(T0 + 2 * kSec, -1);
  // Keeps the three refused flushes below short.
  SetBusyTimeout(50);
  {
    TLockingPeer peer(DbPath());
    ASSERT_TRUE(peer.Locked()) << peer.Output();
    EXPECT_THROW(Manager->FlushStats(), ESQLiteException);
    // More samples meanwhile: the same minute, then the next one.
    Ping(T0 + 3 * kSec, 30);
    // The piece kept from the first failure and the new sample belong to the same minute and have
    // to end up in one row.
    EXPECT_THROW(Manager->FlushStats(), ESQLiteException);
    // 10:16:01, so minute 10:15 completes while its earlier pieces are still unwritten.
    Ping(T0 + 61 * kSec, 5);
    EXPECT_THROW(Manager->FlushStats(), ESQLiteException);
    peer.Release();
  }
  Manager->FlushStats();
  // Minute 10:15 had 10, a loss and 30: 3 samples, 2 successes, sum 40. The hour adds the 5 for
  // 4|3|45, so three failed attempts have neither lost nor repeated a piece.
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:15:00|3|2|40|10|30\n" + HostText() +
                                           "|2026-03-10 10:16:00|1|1|5|5|5\n");
  EXPECT_EQ(Rows("PING_STATS_HOURLY"), HostText() + "|2026-03-10 10:00:00|4|3|45|5|30\n");
  // Nothing is written twice.
  Manager->FlushStats();
  EXPECT_EQ(Rows("PING_STATS_HOURLY"), HostText() + "|2026-03-10 10:00:00|4|3|45|5|30\n");
}

TEST_F(THostStatsTest, FlushInBackgroundLeavesTheCallerAloneWhileTheDatabaseIsLocked) {
  REQUIRE_SQLITE_TOOL();
  Ping(T0 + 1 * kSec, 10);
  // Were the flush done by the caller, it would wait the whole busy time-out and then fail; the peer lets
  // go only once the caller is back.
  SetBusyTimeout(600000);
  {
    TLockingPeer peer(DbPath());
    ASSERT_TRUE(peer.Locked()) << peer.Output();
    Manager->FlushInBackground();
    // The manager lock is free for the ping threads and the refresh tick meanwhile.
    Ping(T0 + 2 * kSec, 20);
    // Has to come before WaitForStatsWriter, which would otherwise wait for a writer that is
    // itself waiting for the peer.
    peer.Release();
  }
  Manager->WaitForStatsWriter();
  // The writer copied the buckets before or after the second sample; whatever it left goes with the next
  // flush, and nothing twice.
  EXPECT_NE(Rows("PING_STATS_MINUTE"), "");
  Manager->FlushInBackground();
  Manager->WaitForStatsWriter();
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:15:00|2|2|30|10|20\n");
}

TEST_F(THostStatsTest, ARefusedBackgroundFlushKeepsItsBucketsForTheNextOne) {
  REQUIRE_SQLITE_TOOL();
  Ping(T0 + 1 * kSec, 10);
  DbExec(
      "CREATE TRIGGER REFUSE_MINUTES BEFORE INSERT ON PING_STATS_MINUTE BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  Manager->FlushInBackground();
  // The failure reaches no caller, so the empty table is its only sign here. Without this wait the
  // trigger could be dropped before the writer had met it.
  Manager->WaitForStatsWriter();
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), "");
  DbExec("DROP TRIGGER REFUSE_MINUTES");
  Manager->FlushInBackground();
  Manager->WaitForStatsWriter();
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:15:00|1|1|10|10|10\n");
  EXPECT_EQ(Rows("PING_STATS_HOURLY"), HostText() + "|2026-03-10 10:00:00|1|1|10|10|10\n");
}

TEST_F(THostStatsTest, AFlushFailingHalfWayIsRolledBackAndWrittenOnceLater) {
  REQUIRE_SQLITE_TOOL();
  Ping(T0 + 1 * kSec, 10);
  // The hourly rows go in first; the minute rows are then refused, so the transaction must undo the hour.
  DbExec(
      "CREATE TRIGGER REFUSE_MINUTES BEFORE INSERT ON PING_STATS_MINUTE BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  EXPECT_THROW(Manager->FlushStats(), ESQLiteException);
  EXPECT_EQ(Rows("PING_STATS_HOURLY"), "");
  DbExec("DROP TRIGGER REFUSE_MINUTES");
  Manager->FlushStats();
  // One sample, not two: the hour that was undone is written again from the kept piece.
  EXPECT_EQ(Rows("PING_STATS_HOURLY"), HostText() + "|2026-03-10 10:00:00|1|1|10|10|10\n");
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:15:00|1|1|10|10|10\n");
}

TEST_F(THostStatsTest, KeptPiecesOfADeletedHostAreDropped) {
  REQUIRE_SQLITE_TOOL();
  const int32_t other = Manager->AddHost("10.0.0.2", "")->ID;
  Ping(T0 + 1 * kSec, 10);
  Ping(T0 + 1 * kSec, 20, other);
  DbExec(
      "CREATE TRIGGER REFUSE_MINUTES BEFORE INSERT ON PING_STATS_MINUTE BEGIN SELECT RAISE(ABORT, "
      "'refused'); END");
  // Both hosts' pieces are now held back for the next flush. Deleting the host only after this
  // failure tests those kept copies and not just its live buckets.
  EXPECT_THROW(Manager->FlushStats(), ESQLiteException);
  DbExec("DROP TRIGGER REFUSE_MINUTES");
  Manager->DeleteHost(other);
  Manager->FlushStats();
  EXPECT_EQ(Rows("PING_STATS_MINUTE"), HostText() + "|2026-03-10 10:15:00|1|1|10|10|10\n");
}

// Entries match on host and bucket start together: b joins a under host 1, the same b under host 2
// is a new entry, and so is c, which starts a minute later.
TEST(TBucketCopies, MergeKeepsOneEntryPerHostAndStart) {
  THourlyBucket a, b, c;
  InitBucket(a, 100);
  AddBucketSample(a, true, 10);
  InitBucket(b, 100);
  AddBucketSample(b, false, -1);
  AddBucketSample(b, true, 4);
  InitBucket(c, 100 + kOneMinute);
  AddBucketSample(c, false, -1);
  std::vector<TBucketCopy> into{{1, a}};
  MergeBucketCopies(into, {{1, b}, {2, b}, {1, c}});
  ASSERT_EQ(into.size(), 3u);
  EXPECT_EQ(into[0].Bucket.SampleCount, 3);
  EXPECT_EQ(into[0].Bucket.SuccessCount, 2);
  // 10 from a and 4 from b; the failed sample in b adds to the count but not to the sum.
  EXPECT_EQ(into[0].Bucket.LatencySum, 14);
  EXPECT_EQ(into[0].Bucket.LatencyMin, 4);
  EXPECT_EQ(into[0].Bucket.LatencyMax, 10);
  EXPECT_EQ(into[1].HostID, 2);
  EXPECT_EQ(into[2].Bucket.LatencyMin, 2147483647) << "no success: the minimum stays unset";
}

}  // namespace
