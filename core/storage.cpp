// The program's database: location, pragmas, schema and migration.
#include "core/storage.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/threads.h"
#include "core/app_data.h"
#include "core/host.h"
#include "core/setting_table.h"
#include "core/unicode_text.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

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

// Creates what is missing of the schema and migrates an older version.
void ApplySchema(TSQLiteDB& DB) {
  for (const char* sql : kSchema) DB.Exec(sql);
  if (DB.GetUserVersion() == 0) {
    // The column and the version change in one transaction, so that an upgrade cut short leaves the file as
    // it was and the next start simply does it again.
    TSQLiteTransaction transaction(DB);
    DB.Exec("ALTER TABLE HOST ADD COLUMN EXTRA_CHECKS TEXT");
    DB.SetUserVersion(1);
    transaction.Commit();
  }
}

// Creation and freeing take the mutex; the common path only reads the pointer, so that a thread holding the
// database lock never waits for the creation mutex.
TMutex gDatabaseMutex;
std::unique_ptr<TPulsarinDB> gDatabase GUARDED_BY(gDatabaseMutex);
std::atomic<TPulsarinDB*> gDatabasePtr{nullptr};

// Frees the database when the program ends, if nobody did before.
struct TDatabaseFinalizer {
  ~TDatabaseFinalizer() { FreeDatabase(); }
};

// ---- Restoring from a file ----
//
// A configuration file is never used as it is: its rows are copied, value by value, into a new database that
// this program's own schema code made, so that nothing of the file's schema (triggers, views, virtual
// tables, odd column types) comes along. Only the tables and columns below are read, by names of our own;
// every value is bound, never written into SQL text.

// How a column's values are stored by the program.
enum TColumnKind : uint8_t {
  ckID,     // a row identifier: a whole number 1..2^31-1
  ckInt,    // a whole number that fits 32 bits
  ckInt64,  // any whole number
  ckText,   // text
  ckDate,   // text "yyyy-mm-dd hh:nn:ss" (or "yyyy-mm-dd") of a valid date
};

struct TColumnRule {
  const char* Name;
  TColumnKind Kind;
  bool Nullable;
  size_t MaxChars;     // for text: the longest value, in characters
  bool Since1;         // added by schema version 1: a version-0 file may lack it
  bool Clean = false;  // a name shown in one line: Latin-1 converted, control characters left out
};

struct TTableRule {
  const char* Name;
  bool Required;  // the oldest files already have it
  std::vector<TColumnRule> Columns;
};

// Texts the user does not type in a single line (probe lists, settings such as mail templates) may be long,
// but not without end.
constexpr size_t kMaxStoredTextChars = 1 << 20;

// The columns of the hourly and the per-minute statistics, which differ in the start column's name.
std::vector<TColumnRule> StatsColumns(const char* StartColumn) {
  return {{"ID", ckInt64, false, 0, false},
          {"HOST_ID", ckID, false, 0, false},
          {StartColumn, ckDate, false, 0, false},
          {"SAMPLE_COUNT", ckInt64, false, 0, false},
          {"SUCCESS_COUNT", ckInt64, false, 0, false},
          {"LATENCY_SUM", ckInt64, true, 0, false},
          {"LATENCY_MIN", ckInt64, true, 0, false},
          {"LATENCY_MAX", ckInt64, true, 0, false}};
}

// In the order of copying: a row's foreign keys point to tables copied before it.
const std::vector<TTableRule>& TableRules() {
  static const std::vector<TTableRule> kRules = {
      {"SETTING",
       true,
       {{"NAME", ckText, false, 255, false}, {"VALUE", ckText, true, kMaxStoredTextChars, false}}},
      {"HOST",
       true,
       {{"ID", ckID, false, 0, false},
        {"ADDRESS", ckText, false, kMaxHostAddressLength, false},
        {"DISPLAY_NAME", ckText, true, kMaxHostNameLength, false, /*Clean=*/true},
        {"ENABLED", ckInt, true, 0, false},
        {"PAUSED", ckInt, true, 0, false},
        {"SORT_ORDER", ckInt, true, 0, false},
        {"CREATED_AT", ckDate, true, 0, false},
        {"USE_CUSTOM_SETTINGS", ckInt, true, 0, false},
        {"THRESHOLD_GOOD", ckInt, true, 0, false},
        {"THRESHOLD_DEGRADED", ckInt, true, 0, false},
        {"THRESHOLD_CRITICAL", ckInt, true, 0, false},
        {"EXTRA_CHECKS", ckText, true, kMaxStoredTextChars, true}}},
      {"TAG",
       false,
       {{"ID", ckID, false, 0, false},
        {"NAME", ckText, false, 255, false, /*Clean=*/true},
        {"COLOR", ckInt64, false, 0, false},
        {"LEAD_ICON", ckText, true, kMaxStoredTextChars, false},
        {"TRAIL_ICON", ckText, true, kMaxStoredTextChars, false},
        {"SORT_ORDER", ckInt, true, 0, false}}},
      {"HOST_TAG", false, {{"HOST_ID", ckID, false, 0, false}, {"TAG_ID", ckID, false, 0, false}}},
      {"PING_STATS_HOURLY", false, StatsColumns("HOUR_START")},
      {"PING_STATS_MINUTE", false, StatsColumns("MINUTE_START")},
  };
  return kRules;
}

// The indexes the schema makes, with their columns; SQLite's own indexes for keys are named
// "sqlite_autoindex_...".
struct TIndexRule {
  const char* Name;
  const char* Table;
  std::vector<const char*> Columns;
};
const std::vector<TIndexRule>& IndexRules() {
  static const std::vector<TIndexRule> kRules = {
      {"IDX_HOST_ADDRESS", "HOST", {"ADDRESS"}},
      {"IDX_PING_STATS_HOURLY_HOST_TIME", "PING_STATS_HOURLY", {"HOST_ID", "HOUR_START"}},
      {"IDX_PING_STATS_MINUTE_HOST_TIME", "PING_STATS_MINUTE", {"HOST_ID", "MINUTE_START"}},
      {"IDX_HOST_TAG_TAG", "HOST_TAG", {"TAG_ID"}},
  };
  return kRules;
}
// SQLite's own tables, which it may add to any file (ANALYZE, AUTOINCREMENT); never copied.
constexpr const char* kInternalTables[] = {"sqlite_sequence", "sqlite_stat1", "sqlite_stat2", "sqlite_stat3",
                                           "sqlite_stat4"};

const TTableRule* FindTableRule(std::string_view Name) {
  for (const TTableRule& t : TableRules())
    if (SameText(t.Name, Name)) return &t;
  return nullptr;
}

// A name from the file, fit to be shown in a message: printable and short.
std::string ShownName(std::string_view Name) {
  std::string r;
  for (char c : Name) {
    if (r.size() >= 60) {
      r += "...";
      break;
    }
    r.push_back(static_cast<unsigned char>(c) < 32 || c == 127 ? '?' : c);
  }
  return r;
}

[[noreturn]] void NotOurs(const std::string& Why) {
  throw ESQLiteException("The file is not a Pulsarin database: " + Why);
}

// Whether the index Name on Table is one of the schema's: a plain index on the rule's columns in order (no
// expression, no WHERE clause, not unique) or SQLite's own index of a key. Nothing of it is evaluated.
bool IsOurIndex(TSQLiteDB& Candidate, const std::string& Name, const std::string& Table) {
  const TIndexRule* rule = nullptr;
  for (const TIndexRule& r : IndexRules())
    if (SameText(r.Name, Name) && SameText(r.Table, Table)) rule = &r;
  const bool key = StartsText("sqlite_autoindex_", Name);
  if (!rule && !key) return false;
  {
    Candidate.Prepare("SELECT \"unique\", partial, origin FROM pragma_index_list(:TABLE) WHERE name = :NAME");
    TSQLiteQueryGuard query(Candidate);
    Candidate.BindText("TABLE", Table);
    Candidate.BindText("NAME", Name);
    if (!Candidate.Step() || Candidate.GetInt(1) != 0) return false;
    if (key) return Candidate.GetString(2) != "c";
    if (Candidate.GetInt(0) != 0) return false;
  }
  Candidate.Prepare("SELECT cid, name FROM pragma_index_xinfo(:NAME) WHERE key = 1 ORDER BY seqno");
  TSQLiteQueryGuard query(Candidate);
  Candidate.BindText("NAME", Name);
  size_t i = 0;
  while (Candidate.Step()) {
    if (i >= rule->Columns.size() || Candidate.GetInt(0) < 0 ||
        !SameText(Candidate.GetString(1), rule->Columns[i]))
      return false;
    ++i;
  }
  return i == rule->Columns.size();
}

// Every object of the file's schema must be one this program makes.
void CheckSchemaObjects(TSQLiteDB& Candidate) {
  struct TObject {
    std::string Type, Name, Table, Sql;
  };
  std::vector<TObject> objects;
  {
    Candidate.Prepare("SELECT type, name, tbl_name, sql FROM sqlite_master");
    TSQLiteQueryGuard query(Candidate);
    while (Candidate.Step())
      objects.push_back(
          {Candidate.GetString(0), Candidate.GetString(1), Candidate.GetString(2), Candidate.GetString(3)});
  }
  for (const TObject& o : objects) {
    const std::string &type = o.Type, &name = o.Name, &table = o.Table, &sql = o.Sql;
    const auto isInternal = [&] {
      return std::any_of(std::begin(kInternalTables), std::end(kInternalTables),
                         [&](const char* n) { return SameText(n, name); });
    };
    if (type == "table") {
      if (isInternal()) continue;
      if (StartsText("CREATE VIRTUAL TABLE", sql))
        NotOurs(Format("it holds a virtual table \"%s\"", {ShownName(name)}));
      if (FindTableRule(name) && StartsText("CREATE TABLE", sql)) continue;
      NotOurs(Format("it holds a table \"%s\" that this program does not make", {ShownName(name)}));
    } else if (type == "index") {
      if (FindTableRule(table) && IsOurIndex(Candidate, name, table)) continue;
      NotOurs(Format("it holds an index \"%s\" that this program does not make", {ShownName(name)}));
    } else if (type == "trigger") {
      NotOurs(Format("it holds a trigger \"%s\"", {ShownName(name)}));
    } else if (type == "view") {
      NotOurs(Format("it holds a view \"%s\"", {ShownName(name)}));
    } else {
      NotOurs(Format("it holds a schema object \"%s\" that this program does not make", {ShownName(name)}));
    }
  }
}

// The columns of Table that the file has, in the rule's order; raises for a missing or unknown column.
std::vector<const TColumnRule*> CandidateColumns(TSQLiteDB& Candidate, const TTableRule& Table, int Version) {
  std::vector<std::string> names;
  {
    Candidate.Prepare("SELECT name, hidden FROM pragma_table_xinfo(:TABLE)");
    TSQLiteQueryGuard query(Candidate);
    Candidate.BindText("TABLE", Table.Name);
    while (Candidate.Step()) {
      const std::string name = Candidate.GetString(0);
      const bool known = std::any_of(Table.Columns.begin(), Table.Columns.end(),
                                     [&](const TColumnRule& c) { return SameText(c.Name, name); });
      if (!known || Candidate.GetInt(1) != 0)
        NotOurs(Format("table %s has a column \"%s\" that this program does not make",
                       {Table.Name, ShownName(name)}));
      names.push_back(name);
    }
  }
  std::vector<const TColumnRule*> present;
  for (const TColumnRule& c : Table.Columns) {
    if (std::any_of(names.begin(), names.end(), [&](const std::string& n) { return SameText(n, c.Name); }))
      present.push_back(&c);
    else if (!(c.Since1 && Version == 0))
      NotOurs(Format("column %s.%s is missing", {Table.Name, c.Name}));
  }
  return present;
}

const char* TypeName(TSQLiteType Type) {
  switch (Type) {
    case stInteger:
      return "a whole number";
    case stFloat:
      return "a fractional number";
    case stText:
      return "text";
    case stBlob:
      return "binary data";
    default:
      return "empty";
  }
}

// The text of column Index in the candidate's current row as it is stored: cleaned for a name.
std::string TextOf(TSQLiteDB& Candidate, int Index, const TColumnRule& Rule) {
  std::string text = Candidate.GetString(Index);
  return Rule.Clean ? CleanTextLine(text) : text;
}

// Why the value of column Index in the candidate's current row cannot be stored as Rule says; empty when it
// can.
std::string ValueFault(TSQLiteDB& Candidate, int Index, const TColumnRule& Rule) {
  const TSQLiteType type = Candidate.GetType(Index);
  if (type == stNull) return Rule.Nullable ? std::string() : "is empty";
  switch (Rule.Kind) {
    case ckID:
    case ckInt:
    case ckInt64: {
      if (type != stInteger) return Format("is %s, not a whole number", {TypeName(type)});
      const int64_t v = Candidate.GetInt64(Index);
      if (Rule.Kind == ckID && (v < 1 || v > INT32_MAX)) return "is not a valid identifier";
      if (Rule.Kind == ckInt && (v < INT32_MIN || v > INT32_MAX)) return "is out of range";
      return {};
    }
    case ckText: {
      if (type != stText) return Format("is %s, not text", {TypeName(type)});
      const std::string text = TextOf(Candidate, Index, Rule);
      if (!Rule.Nullable && text.empty()) return "is empty";
      if (Utf8CharCount(text) > Rule.MaxChars) return Format("is longer than %u characters", {Rule.MaxChars});
      return {};
    }
    case ckDate: {
      if (type != stText) return Format("is %s, not a date", {TypeName(type)});
      const std::string text = Candidate.GetString(Index);
      bool good = text.size() == 19 || text.size() == 10;
      if (good) {
        try {
          Candidate.GetDateTime(Index);
        } catch (const ESQLiteException&) {
          good = false;
        }
      }
      return good ? std::string() : "is not a date";
    }
  }
  return {};
}

// Copies the rows of one table from the candidate into the new database.
void CopyTable(TSQLiteDB& Candidate, TSQLiteDB& Target, const TTableRule& Table,
               const std::vector<const TColumnRule*>& Columns) {
  std::string select = "SELECT ", insert = std::string("INSERT INTO ") + Table.Name + " (", values;
  for (size_t i = 0; i < Columns.size(); ++i) {
    const char* sep = i ? ", " : "";
    select += sep + std::string(Columns[i]->Name);
    insert += sep + std::string(Columns[i]->Name);
    values += sep + std::string(":") + Columns[i]->Name;
  }
  // The rows in table order, never through an index of the file (whose expressions would run).
  select += std::string(" FROM ") + Table.Name + " NOT INDEXED";
  insert += ") VALUES (" + values + ")";
  const bool settings = SameText(Table.Name, "SETTING");

  Candidate.Prepare(select);
  TSQLiteQueryGuard reading(Candidate);
  Target.Prepare(insert);
  TSQLiteQueryGuard writing(Target);
  int64_t row = 0;
  while (Candidate.Step()) {
    ++row;
    const auto where = [&] { return Format("Table %s, row %d: ", {Table.Name, row}); };
    for (size_t i = 0; i < Columns.size(); ++i) {
      const TColumnRule& c = *Columns[i];
      const int index = static_cast<int>(i);
      const std::string fault = ValueFault(Candidate, index, c);
      if (!fault.empty()) throw ESQLiteException(where() + c.Name + " " + fault, 20 /*mismatch*/);
      switch (Candidate.GetType(index)) {
        case stNull:
          Target.BindNull(c.Name);
          break;
        case stInteger:
          Target.BindInt64(c.Name, Candidate.GetInt64(index));
          break;
        default:
          Target.BindText(c.Name, TextOf(Candidate, index, c));
          break;
      }
    }
    // A setting the program reads holds a value its dialog allows.
    if (settings)
      if (const TSettingDef* def = FindSettingDef(Candidate.GetString(0))) {
        const std::string fault = SettingValueFault(*def, Candidate.GetString(1));
        if (!fault.empty()) throw ESQLiteException(fault, 20 /*mismatch*/);
      }
    try {
      Target.Execute();
    } catch (const ESQLiteException& e) {
      throw ESQLiteException(where() + e.what(), e.ResultCode());
    }
  }
}

// A new database file that takes the program's schema.
class TNewDatabase : public TSQLiteDB {
 public:
  explicit TNewDatabase(const std::string& FileName) : TSQLiteDB(FileName) { Setup(); }

 protected:
  void Setup() override {
    // A file of its own, thrown away on any failure and made durable as a whole before it is used: written
    // without a journal and without waiting for the disk at each step.
    Exec("PRAGMA journal_mode = OFF");
    Exec("PRAGMA synchronous = OFF");
    Exec("PRAGMA foreign_keys = ON");
    ApplySchema(*this);
  }
};
}  // namespace

std::string TPulsarinDB::DatabaseDir() { return AppDataDir("Quorvane", "Pulsarin"); }

std::string TPulsarinDB::DatabasePath() { return DatabaseDir() + "/Pulsarin.db"; }

TPulsarinDB::TPulsarinDB()
    : TSQLiteDBEx([] {
        std::error_code ec;  // a folder that cannot be made shows as a file that cannot be opened
        std::filesystem::create_directories(DatabaseDir(), ec);
        // What an import that never ended (the program was killed) left beside the database.
        RemoveStaleRestoreFiles(DatabasePath());
        return DatabasePath();
      }()) {
  Setup();
}

void TPulsarinDB::Setup() {
  TSQLiteLockGuard lock(*this);
  SetEmptyTextAsNull(true);
  // A database that opens but cannot store changes (a read-only file or folder) is used as it is; the
  // window says so. Tried before the busy time-out is set, so that a file another process holds does not
  // keep the start waiting.
  const std::string problem = CheckWritable();
  if (!problem.empty()) LogError("database", FileName() + ": changes cannot be stored: " + problem);
  SetBusyTimeout(10000);
  Exec("PRAGMA foreign_keys = ON");
  Exec("PRAGMA synchronous = NORMAL");
  Exec("PRAGMA journal_mode = DELETE");
  ApplySchema(*this);
}

void TPulsarinDB::BuildRestoreFile(TSQLiteDB& Candidate, const std::string& Target) {
  const int version = Candidate.GetUserVersion();
  if (version < 0 || version > kSchemaVersion)
    throw ESQLiteException(
        Format("The file comes from a newer version of the program (schema version %d)", {version}));
  std::vector<const TTableRule*> present;
  {
    Candidate.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = :NAME COLLATE NOCASE");
    TSQLiteQueryGuard query(Candidate);
    for (const TTableRule& t : TableRules()) {
      Candidate.Reset();
      Candidate.BindText("NAME", t.Name);
      if (Candidate.Step())
        present.push_back(&t);
      else if (t.Required)
        NotOurs(Format("table %s is missing", {t.Name}));
    }
  }
  CheckSchemaObjects(Candidate);
  std::vector<std::vector<const TColumnRule*>> columns;
  for (const TTableRule* t : present) columns.push_back(CandidateColumns(Candidate, *t, version));

  TNewDatabase fresh(Target);
  TSQLiteTransaction transaction(fresh);
  for (size_t i = 0; i < present.size(); ++i) CopyTable(Candidate, fresh, *present[i], columns[i]);
  transaction.Commit();
}

namespace {
// A database file opened as it is, without the program's set-up.
class TPlainDatabase : public TSQLiteDB {
 public:
  explicit TPlainDatabase(const std::string& FileName) : TSQLiteDB(FileName) {}

 protected:
  void Setup() override {}
};
}  // namespace

std::vector<std::pair<std::string, std::string>> ReadSettingRows(const std::string& File) {
  TPlainDatabase db(File);
  db.Prepare("SELECT NAME, VALUE FROM SETTING ORDER BY rowid");
  TSQLiteQueryGuard query(db);
  std::vector<std::pair<std::string, std::string>> rows;
  while (db.Step()) rows.emplace_back(db.GetString(0), db.GetString(1));
  return rows;
}

void WriteSettingRows(const std::string& File, const std::vector<std::pair<std::string, std::string>>& Rows) {
  TPlainDatabase db(File);
  TSQLiteTransaction transaction(db);
  for (const auto& [name, value] : Rows) {
    db.Prepare("DELETE FROM SETTING WHERE NAME = :NAME COLLATE NOCASE");
    {
      TSQLiteQueryGuard query(db);
      db.BindText("NAME", name);
      db.Execute();
    }
    if (value.empty()) continue;
    db.Prepare("INSERT INTO SETTING (NAME, VALUE) VALUES (:NAME, :VALUE)");
    TSQLiteQueryGuard query(db);
    db.BindText("NAME", name);
    db.BindText("VALUE", value);
    db.Execute();
  }
  transaction.Commit();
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
