// Fault injection under the database layer: a VFS shim makes the N-th write or read of any database file
// fail, looping N over a whole operation, and the test checks that nothing is lost or half-written.
#include "core/host_manager.h"
#include "core/settings.h"
#include "core/storage.h"
#include "tests/core/db_test_util.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

std::atomic<int> gWritesLeft{-1};  // -1: no fault; otherwise writes allowed before every further one fails
std::atomic<int> gReadsLeft{-1};
std::atomic<int> gFaults{0};

struct TFaultFile {
  sqlite3_file Base;
  sqlite3_file* Real;
};

sqlite3_vfs* gReal = nullptr;
sqlite3_vfs gFaultVfs;

sqlite3_file* Real(sqlite3_file* F) { return reinterpret_cast<TFaultFile*>(F)->Real; }

bool Trip(std::atomic<int>& Left) {
  int v = Left.load();
  while (v >= 0) {
    if (v == 0) {
      ++gFaults;
      return true;
    }
    if (Left.compare_exchange_weak(v, v - 1)) return false;
  }
  return false;
}

int FaultClose(sqlite3_file* F) {
  const int rc = Real(F)->pMethods->xClose(Real(F));
  F->pMethods = nullptr;
  return rc;
}
int FaultRead(sqlite3_file* F, void* Buf, int N, sqlite3_int64 Off) {
  if (Trip(gReadsLeft)) return SQLITE_IOERR_READ;
  return Real(F)->pMethods->xRead(Real(F), Buf, N, Off);
}
int FaultWrite(sqlite3_file* F, const void* Buf, int N, sqlite3_int64 Off) {
  if (Trip(gWritesLeft)) return SQLITE_IOERR_WRITE;
  return Real(F)->pMethods->xWrite(Real(F), Buf, N, Off);
}
int FaultTruncate(sqlite3_file* F, sqlite3_int64 Size) { return Real(F)->pMethods->xTruncate(Real(F), Size); }
int FaultSync(sqlite3_file* F, int Flags) { return Real(F)->pMethods->xSync(Real(F), Flags); }
int FaultFileSize(sqlite3_file* F, sqlite3_int64* Size) {
  return Real(F)->pMethods->xFileSize(Real(F), Size);
}
int FaultLock(sqlite3_file* F, int L) { return Real(F)->pMethods->xLock(Real(F), L); }
int FaultUnlock(sqlite3_file* F, int L) { return Real(F)->pMethods->xUnlock(Real(F), L); }
int FaultCheckReservedLock(sqlite3_file* F, int* Out) {
  return Real(F)->pMethods->xCheckReservedLock(Real(F), Out);
}
int FaultFileControl(sqlite3_file* F, int Op, void* Arg) {
  return Real(F)->pMethods->xFileControl(Real(F), Op, Arg);
}
int FaultSectorSize(sqlite3_file* F) { return Real(F)->pMethods->xSectorSize(Real(F)); }
int FaultDeviceCharacteristics(sqlite3_file* F) { return Real(F)->pMethods->xDeviceCharacteristics(Real(F)); }

const sqlite3_io_methods kFaultIo = {
    1,
    FaultClose,
    FaultRead,
    FaultWrite,
    FaultTruncate,
    FaultSync,
    FaultFileSize,
    FaultLock,
    FaultUnlock,
    FaultCheckReservedLock,
    FaultFileControl,
    FaultSectorSize,
    FaultDeviceCharacteristics,
};

int FaultOpen(sqlite3_vfs*, sqlite3_filename Name, sqlite3_file* F, int Flags, int* OutFlags) {
  auto* f = reinterpret_cast<TFaultFile*>(F);
  f->Real = reinterpret_cast<sqlite3_file*>(f + 1);
  const int rc = gReal->xOpen(gReal, Name, f->Real, Flags, OutFlags);
  F->pMethods = rc == SQLITE_OK && f->Real->pMethods ? &kFaultIo : nullptr;
  return rc;
}

// Makes the shim the default VFS for the test's lifetime.
class TFaultVfs {
 public:
  TFaultVfs() {
    gReal = sqlite3_vfs_find(nullptr);
    gFaultVfs = *gReal;
    gFaultVfs.iVersion = 1;  // no system-call overrides
    gFaultVfs.szOsFile = static_cast<int>(sizeof(TFaultFile)) + gReal->szOsFile;
    gFaultVfs.zName = "pulsarin-fault";
    gFaultVfs.pNext = nullptr;
    gFaultVfs.xOpen = FaultOpen;
    sqlite3_vfs_register(&gFaultVfs, /*makeDflt=*/1);
  }
  ~TFaultVfs() {
    gWritesLeft = gReadsLeft = -1;
    sqlite3_vfs_unregister(&gFaultVfs);
    sqlite3_vfs_register(gReal, 1);
  }
};

std::map<std::string, std::string> StoredSettings() {
  std::map<std::string, std::string> r;
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard lock(db);
  db.Prepare("SELECT NAME, VALUE FROM SETTING");
  TSQLiteQueryGuard q(db);
  while (db.Step()) r[db.GetString(0)] = db.GetString(1);
  return r;
}

std::string QuickCheck() {
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard lock(db);
  db.Prepare("PRAGMA quick_check");
  TSQLiteQueryGuard q(db);
  return db.Step() ? db.GetString(0) : "";
}

}  // namespace

using TSQLiteFaultTest = TCoreDBTest;

TEST_F(TSQLiteFaultTest, FailedWritesDuringSaveLoseNothing) {
  TFaultVfs vfs;
  {
    TSettingsManager& s = GetSettingsManager();
    for (int i = 0; i < 50; ++i) s.WriteString("OLD_" + std::to_string(i), "old");
    s.Save();
  }
  const auto before = StoredSettings();
  bool succeeded = false;
  int failures = 0;
  for (int n = 0; n < 200 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    TSettingsManager& s = GetSettingsManager();
    for (int i = 0; i < 50; ++i) s.WriteString("OLD_" + std::to_string(i), "new");
    s.WriteString("ADDED", std::string(3000, 'x'));  // enough to spill onto new pages
    gFaults = 0;
    gWritesLeft = n;
    try {
      s.Save();
      succeeded = true;
    } catch (const ESQLiteException&) {
      ++failures;
      EXPECT_TRUE(s.Modified());
      EXPECT_GT(gFaults.load(), 0);
    }
    gWritesLeft = -1;
    // All or nothing: a new connection sees either every new value or the old ones.
    FreeSettingsManager();  // its destructor saves again without faults; reopen to see the file itself
    EXPECT_EQ(QuickCheck(), "ok");
    const auto after = StoredSettings();
    EXPECT_EQ(after.at("OLD_0"), "new");  // the destructor's save went through
    EXPECT_EQ(after.size(), before.size() + 1);
    // Start the next round from the old state.
    {
      TPulsarinDB& db = GetDatabase();
      TSQLiteLockGuard lock(db);
      db.Exec("UPDATE SETTING SET VALUE = 'old'; DELETE FROM SETTING WHERE NAME = 'ADDED'");
    }
    FreeDatabase();
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 3);  // the loop went through several write points
}

TEST_F(TSQLiteFaultTest, FailedWritesInOneTransactionRollBackCompletely) {
  TFaultVfs vfs;
  bool succeeded = false;
  int failures = 0;
  for (int n = 0; n < 200 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    TPulsarinDB& db = GetDatabase();
    gWritesLeft = n;
    try {
      TSQLiteLockGuard lock(db);
      TSQLiteTransaction tr(db);
      db.Prepare("INSERT INTO HOST (ADDRESS, DISPLAY_NAME) VALUES (:A, :N)");
      TSQLiteQueryGuard q(db);
      for (int i = 0; i < 100; ++i) {
        db.BindText("A", "192.0.2." + std::to_string(i));
        db.BindText("N", std::string(200, 'n'));
        db.Execute();
      }
      db.CloseQuery();
      tr.Commit();
      succeeded = true;
    } catch (const ESQLiteException&) {
      ++failures;
    }
    gWritesLeft = -1;
    FreeDatabase();
    const std::string count = [] {
      TPulsarinDB& d = GetDatabase();
      TSQLiteLockGuard lock(d);
      d.Prepare("SELECT COUNT(*) FROM HOST");
      TSQLiteQueryGuard q(d);
      d.Step();
      return d.GetString(0);
    }();
    EXPECT_EQ(QuickCheck(), "ok");
    EXPECT_EQ(count, succeeded ? "100" : "0");
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 3);
}

TEST_F(TSQLiteFaultTest, FailedReadsRaiseInsteadOfEndingTheRows) {
  {
    TSettingsManager& s = GetSettingsManager();
    for (int i = 0; i < 300; ++i) s.WriteString("KEY_" + std::to_string(i), std::string(100, 'v'));
    s.Save();
  }
  FreeSettingsManager();
  FreeLocalSettings();
  FreeDatabase();
  TFaultVfs vfs;
  bool complete = false;
  int failures = 0;
  for (int n = 0; n < 500 && !complete; ++n) {
    SCOPED_TRACE(n);
    gReadsLeft = n;
    try {
      TSettingsManager s;  // opens nothing new: reads through the process database
      complete = true;
      gReadsLeft = -1;
      // When the load did not raise, it saw every row.
      EXPECT_EQ(s.ReadString("KEY_299", ""), std::string(100, 'v'));
      EXPECT_EQ(s.ReadString("KEY_0", ""), std::string(100, 'v'));
    } catch (const ESQLiteException&) {
      ++failures;
    }
    gReadsLeft = -1;
    FreeLocalSettings();
    FreeDatabase();
  }
  EXPECT_TRUE(complete);
  EXPECT_GT(failures, 3);
}

// The statistics flush under failing writes: whatever write fails, the buckets are kept and written by a
// later flush, each sample exactly once.
TEST_F(TSQLiteFaultTest, FailedWritesDuringAFlushLoseNoStatistics) {
  TFaultVfs vfs;
  THostManager m;
  std::vector<int32_t> ids;
  for (int i = 0; i < 20; ++i) ids.push_back(m.AddHost("192.0.2." + std::to_string(i), "")->ID);
  TDateTime t = EncodeDateTime(2026, 3, 10, 10, 0, 0);
  int64_t samples = 0, latencySum = 0;
  bool succeeded = false;
  int failures = 0;
  for (int n = 0; n < 300 && !succeeded; ++n) {
    SCOPED_TRACE(n);
    // A new minute per round, so that every flush inserts rows as well as adding to them.
    for (int32_t id : ids)
      for (int s = 0; s < 3; ++s) {
        const int32_t latency = (id + s + n) % 40;
        m.AddResult(id, TPingResult(s == 2 ? -1 : latency, s != 2, 64, t + s * 10 * kOneSecond));
        ++samples;
        if (s != 2) latencySum += latency;
      }
    t += kOneMinute;
    gFaults = 0;
    gWritesLeft = n;
    try {
      m.FlushStats();
      succeeded = true;
    } catch (const ESQLiteException&) {
      ++failures;
      EXPECT_GT(gFaults.load(), 0);
    }
    gWritesLeft = -1;
  }
  EXPECT_TRUE(succeeded);
  EXPECT_GT(failures, 3);
  m.FlushStats();
  EXPECT_EQ(QuickCheck(), "ok");
  for (const char* table : {"PING_STATS_HOURLY", "PING_STATS_MINUTE"}) {
    SCOPED_TRACE(table);
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard lock(db);
    db.Prepare(std::string("SELECT SUM(SAMPLE_COUNT) AS S, SUM(LATENCY_SUM) AS L FROM ") + table);
    TSQLiteQueryGuard q(db);
    ASSERT_TRUE(db.Step());
    EXPECT_EQ(db.GetInt64("S"), samples);
    EXPECT_EQ(db.GetInt64("L"), latencySum);
  }
}

// Opening a file of the first schema version upgrades it; whatever write of the upgrade fails, the next
// start opens the file and finishes the upgrade, with the rows kept.
TEST_F(TSQLiteFaultTest, FailedWritesDuringTheUpgradeLeaveAFileTheNextStartOpens) {
  REQUIRE_SQLITE_TOOL();
  std::filesystem::create_directories(DataDir());
  const std::string original = DataDir() + "/version0.db";
  RunSqlite(
      original,
      "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);"
      "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, ENABLED INTEGER "
      "DEFAULT 1, PAUSED INTEGER DEFAULT 0, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT DEFAULT "
      "(datetime('now')), USE_CUSTOM_SETTINGS INTEGER DEFAULT 0, THRESHOLD_GOOD INTEGER, "
      "THRESHOLD_DEGRADED INTEGER, THRESHOLD_CRITICAL INTEGER);"
      "INSERT INTO HOST (ID, ADDRESS) VALUES (7, '192.0.2.7');");
  TFaultVfs vfs;
  bool opened = false;
  int failures = 0;
  for (int n = 0; n < 300 && !opened; ++n) {
    SCOPED_TRACE(n);
    std::filesystem::remove(DbPath() + "-journal");
    std::filesystem::copy_file(original, DbPath(), std::filesystem::copy_options::overwrite_existing);
    gWritesLeft = n;
    try {
      GetDatabase();
      opened = true;
    } catch (const ESQLiteException&) {
      ++failures;
    }
    gWritesLeft = -1;
    FreeDatabase();
    try {
      TPulsarinDB& db = GetDatabase();
      TSQLiteLockGuard lock(db);
      EXPECT_EQ(db.GetUserVersion(), 1);
      db.Prepare("SELECT ADDRESS FROM HOST WHERE ID = 7 AND EXTRA_CHECKS IS NULL");
      TSQLiteQueryGuard q(db);
      ASSERT_TRUE(db.Step());
      EXPECT_EQ(db.GetString(0), "192.0.2.7");
    } catch (const ESQLiteException& e) {
      ADD_FAILURE() << "the next start cannot open the file: " << e.what();
    }
    FreeDatabase();
  }
  EXPECT_TRUE(opened);
  EXPECT_GT(failures, 3);  // the loop went through several write points
}
