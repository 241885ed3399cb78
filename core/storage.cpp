// The program's database: location, pragmas, schema and migration.
#include "core/storage.h"

#include "base/format.h"
#include "base/log.h"
#include "base/threads.h"
#include "core/app_data.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>

namespace {
constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)",
    "CREATE TABLE IF NOT EXISTS HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, "
    "ENABLED INTEGER DEFAULT 1, PAUSED INTEGER DEFAULT 0, SORT_ORDER INTEGER DEFAULT 0, "
    "CREATED_AT TEXT DEFAULT (datetime('now')), USE_CUSTOM_SETTINGS INTEGER DEFAULT 0, "
    "THRESHOLD_GOOD INTEGER, THRESHOLD_DEGRADED INTEGER, THRESHOLD_CRITICAL INTEGER)",
    "CREATE INDEX IF NOT EXISTS IDX_HOST_ADDRESS ON HOST(ADDRESS)",
    "CREATE TABLE IF NOT EXISTS PING_STATS_HOURLY (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT NULL, "
    "HOUR_START TEXT NOT NULL, SAMPLE_COUNT INTEGER NOT NULL DEFAULT 0, SUCCESS_COUNT INTEGER NOT NULL "
    "DEFAULT 0, LATENCY_SUM INTEGER, LATENCY_MIN INTEGER, LATENCY_MAX INTEGER, FOREIGN KEY (HOST_ID) "
    "REFERENCES HOST(ID) ON DELETE CASCADE, UNIQUE(HOST_ID, HOUR_START))",
    "CREATE INDEX IF NOT EXISTS IDX_PING_STATS_HOURLY_HOST_TIME ON PING_STATS_HOURLY(HOST_ID, HOUR_START)",
    "CREATE TABLE IF NOT EXISTS PING_STATS_MINUTE (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT NULL, "
    "MINUTE_START TEXT NOT NULL, SAMPLE_COUNT INTEGER NOT NULL DEFAULT 0, SUCCESS_COUNT INTEGER NOT NULL "
    "DEFAULT 0, LATENCY_SUM INTEGER, LATENCY_MIN INTEGER, LATENCY_MAX INTEGER, FOREIGN KEY (HOST_ID) "
    "REFERENCES HOST(ID) ON DELETE CASCADE, UNIQUE(HOST_ID, MINUTE_START))",
    "CREATE INDEX IF NOT EXISTS IDX_PING_STATS_MINUTE_HOST_TIME ON PING_STATS_MINUTE(HOST_ID, MINUTE_START)",
    "CREATE TABLE IF NOT EXISTS TAG (ID INTEGER PRIMARY KEY, NAME TEXT NOT NULL UNIQUE, COLOR INTEGER NOT "
    "NULL, LEAD_ICON TEXT, TRAIL_ICON TEXT, SORT_ORDER INTEGER DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS HOST_TAG (HOST_ID INTEGER NOT NULL, TAG_ID INTEGER NOT NULL, PRIMARY KEY "
    "(HOST_ID, TAG_ID), FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON DELETE CASCADE, FOREIGN KEY (TAG_ID) "
    "REFERENCES TAG(ID) ON DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS IDX_HOST_TAG_TAG ON HOST_TAG(TAG_ID)",
};

// Creation and freeing take the mutex; the common path only reads the pointer, so that a thread holding the
// database lock never waits for the creation mutex.
TMutex gDatabaseMutex;
std::unique_ptr<TPulsarinDB> gDatabase GUARDED_BY(gDatabaseMutex);
std::atomic<TPulsarinDB*> gDatabasePtr{nullptr};

// Frees the database when the program ends, if nobody did before.
struct TDatabaseFinalizer {
  ~TDatabaseFinalizer() { FreeDatabase(); }
};

bool HasRow(TSQLiteDB& DB, const char* SQL, std::string_view Name) {
  DB.Prepare(SQL);
  TSQLiteQueryGuard query(DB);
  DB.BindText("NAME", Name);
  return DB.Step();
}
}  // namespace

std::string TPulsarinDB::DatabaseDir() { return AppDataDir("Quorvane", "Pulsarin"); }

std::string TPulsarinDB::DatabasePath() { return DatabaseDir() + "/Pulsarin.db"; }

TPulsarinDB::TPulsarinDB()
    : TSQLiteDBEx([] {
        std::error_code ec;  // a folder that cannot be made shows as a file that cannot be opened
        std::filesystem::create_directories(DatabaseDir(), ec);
        return DatabasePath();
      }()) {
  Setup();
}

void TPulsarinDB::Setup() {
  TSQLiteLockGuard lock(*this);
  SetEmptyTextAsNull(true);
  SetBusyTimeout(10000);
  Exec("PRAGMA foreign_keys = ON");
  Exec("PRAGMA synchronous = NORMAL");
  Exec("PRAGMA journal_mode = DELETE");
  for (const char* sql : kSchema) Exec(sql);
  if (GetUserVersion() == 0) {
    // The column and the version change in one transaction, so that an upgrade cut short leaves the file as
    // it was and the next start simply does it again.
    TSQLiteTransaction transaction(*this);
    Exec("ALTER TABLE HOST ADD COLUMN EXTRA_CHECKS TEXT");
    SetUserVersion(1);
    transaction.Commit();
  }
}

void TPulsarinDB::CheckRestoreCandidate(TSQLiteDB& Candidate) {
  const int version = Candidate.GetUserVersion();
  if (version < 0 || version > kSchemaVersion)
    throw ESQLiteException(
        Format("The file comes from a newer version of the program (schema version %d)", {version}));
  for (const char* table : {"SETTING", "HOST"}) {
    if (!HasRow(Candidate, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :NAME", table))
      throw ESQLiteException(Format("The file is not a Pulsarin database: table %s is missing", {table}));
  }
  for (const char* column : {"ID", "ADDRESS"}) {
    if (!HasRow(Candidate, "SELECT 1 FROM pragma_table_info('HOST') WHERE name = :NAME", column))
      throw ESQLiteException(
          Format("The file is not a Pulsarin database: column HOST.%s is missing", {column}));
  }
}

void EnsureDatabaseFinalizer() { static TDatabaseFinalizer finalizer; }

TPulsarinDB& GetDatabase() {
  if (TPulsarinDB* db = gDatabasePtr.load(std::memory_order_acquire)) return *db;
  EnsureDatabaseFinalizer();
  TLockGuard lock(gDatabaseMutex);
  if (!gDatabase) {
    gDatabase = std::make_unique<TPulsarinDB>();
    gDatabasePtr.store(gDatabase.get(), std::memory_order_release);
  }
  return *gDatabase;
}

void FreeDatabase() {
  std::unique_ptr<TPulsarinDB> db;
  {
    TLockGuard lock(gDatabaseMutex);
    gDatabasePtr.store(nullptr, std::memory_order_release);
    db = std::move(gDatabase);
  }
}
