/*
 * Runs the database layer against real files: first start and migration, cascading deletes, a lock
 * held by another process, restores, and imports of files that must be refused. GetDatabase()
 * hands out one process-wide object, so tests call FreeDatabase() when they need the file opened
 * again. The fixtures build on one another: the restore fixture adds a user row and a temporary
 * folder, and the hostile-file fixture adds a good export and an earlier backup, from which many
 * of the bad files are derived. Results are read back through the live connection with One() and
 * Names(), or by comparing whole files byte for byte, so that an unwanted change shows even where
 * no query would look.
 */
#include "core/storage.h"

#include "base/strings.h"
#include "core/app_data.h"
#include "core/setting_table.h"
#include "tests/core/db_test_util.h"
#include "tests/support/scoped_env.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

// The pre-migration schema (version 0): everything but HOST.EXTRA_CHECKS.
const char* const kVersion0Script =
    "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);"
    "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, ENABLED INTEGER "
    "DEFAULT 1, PAUSED INTEGER DEFAULT 0, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT DEFAULT "
    "(datetime('now')), USE_CUSTOM_SETTINGS INTEGER DEFAULT 0, THRESHOLD_GOOD INTEGER, THRESHOLD_DEGRADED "
    "INTEGER, THRESHOLD_CRITICAL INTEGER);"
    "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME) VALUES (7, '192.0.2.7', 'Router');"
    "INSERT INTO SETTING VALUES ('PING_INTERVAL', '2000');";

// Leaves out SQLite's own objects, such as the automatic index behind a TEXT PRIMARY KEY, so
// callers can compare the result with an exact list. The result is ordered by name, and expected
// lists must be written in that order (HOST before HOST_TAG).
std::vector<std::string> Names(TPulsarinDB& DB, const std::string& Type) {
  TSQLiteLockGuard lock(DB);
  DB.Prepare("SELECT name FROM sqlite_master WHERE type = :T AND name NOT LIKE 'sqlite_%' ORDER BY name");
  // Declared after the lock guard and therefore destroyed before it, also when a later call
  // throws.
  TSQLiteQueryGuard q(DB);
  DB.BindText("T", Type);
  std::vector<std::string> r;
  while (DB.Step()) r.push_back(DB.GetString(0));
  return r;
}

// Returns the first column of the first row as text, so numbers are compared as strings ("1"). A
// query without rows gives "<no row>", which keeps a missing row apart from an empty value.
// Further rows are ignored; callers that care about several use COUNT(*) or group_concat().
std::string One(TPulsarinDB& DB, const std::string& SQL) {
  TSQLiteLockGuard lock(DB);
  DB.Prepare(SQL);
  TSQLiteQueryGuard q(DB);
  return DB.Step() ? DB.GetString(0) : "<no row>";
}

// Table and Column are spliced into the SQL as they are, so they must not contain quotes. A table
// that does not exist has no columns to count, which gives "0" and so false, not an error.
bool HasColumn(TPulsarinDB& DB, const std::string& Table, const std::string& Column) {
  return One(DB, "SELECT COUNT(*) FROM pragma_table_info('" + Table + "') WHERE name = '" + Column + "'") ==
         "1";
}

// The ID is given by the caller, so that later SQL in a test can refer to the row by a known
// number. An empty Name ends up as NULL in the table.
void AddHost(TPulsarinDB& DB, int ID, const std::string& Address, const std::string& Name) {
  TSQLiteLockGuard lock(DB);
  DB.Prepare("INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME) VALUES (:ID, :ADDRESS, :NAME)");
  TSQLiteQueryGuard q(DB);
  // Parameters are bound by name without the colon that marks them in the SQL.
  DB.BindInt("ID", ID);
  DB.BindText("ADDRESS", Address);
  DB.BindText("NAME", Name);
  DB.Execute();
}

}  // namespace

using TPulsarinDBTest = TCoreDBTest;

TEST_F(TPulsarinDBTest, FreshStartCreatesFoldersTablesAndVersion) {
  // Makes sure that the folder found below was created by GetDatabase() and not by the fixture.
  ASSERT_FALSE(std::filesystem::exists(DataDir()));
  TPulsarinDB& db = GetDatabase();
  EXPECT_EQ(db.FileName(), DbPath());
  EXPECT_TRUE(std::filesystem::is_regular_file(DbPath()));
  // The complete list is compared, so a table added to the schema fails here until it is listed
  // too.
  EXPECT_EQ(Names(db, "table"), (std::vector<std::string>{"HOST", "HOST_TAG", "PING_STATS_HOURLY",
                                                          "PING_STATS_MINUTE", "SETTING", "TAG"}));
  // The indexes SQLite makes for primary keys are filtered out by Names(); these are the ones
  // created by name.
  EXPECT_EQ(Names(db, "index"),
            (std::vector<std::string>{"IDX_HOST_ADDRESS", "IDX_HOST_TAG_TAG",
                                      "IDX_PING_STATS_HOURLY_HOST_TIME", "IDX_PING_STATS_MINUTE_HOST_TIME"}));
  // A new file must have the column from the start, since it is marked as version 1 and the step
  // from version 0 will not run on it later.
  EXPECT_TRUE(HasColumn(db, "HOST", "EXTRA_CHECKS"));
  EXPECT_EQ(One(db, "PRAGMA user_version"), "1");
  // SQLite keeps this setting per connection and leaves it off by default. Without it the cascades
  // and the refusal of dangling links would silently stop working.
  EXPECT_EQ(One(db, "PRAGMA foreign_keys"), "1");
  // In milliseconds, so 10 seconds.
  EXPECT_EQ(One(db, "PRAGMA busy_timeout"), "10000");
  EXPECT_EQ(One(db, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(One(db, "PRAGMA synchronous"), "1");  // NORMAL
  // A second call returns the object that is already open.
  EXPECT_EQ(&GetDatabase(), &db);
}

// Covers XDG_DATA_HOME set, unset and relative. The XDG rules say that a relative path is to be
// ignored, so "relative/ignored" gives the same ~/.local/share as the unset variable. An empty
// name adds no path segment: ("Quorvane", "") ends in "/Quorvane" without a trailing slash.
TEST_F(TPulsarinDBTest, DataFolderFollowsXdgAndFallsBackToHome) {
  EXPECT_EQ(AppDataDir("Quorvane", "Pulsarin"), DataDir());
  EXPECT_EQ(AppDataDir("", ""), Home_->DataHome());
  TScopedEnv dataHome("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(AppDataDir("Quorvane", ""), Home_->Home() + "/.local/share/Quorvane");
  dataHome.Set("relative/ignored");
  EXPECT_EQ(AppDataDir("A", "B"), Home_->Home() + "/.local/share/A/B");
}

TEST_F(TPulsarinDBTest, VersionZeroFileMigratesAndKeepsItsData) {
  REQUIRE_SQLITE_TOOL();
  std::filesystem::create_directories(DataDir());
  // Has to be written before the first GetDatabase(), which would otherwise create a version-1
  // file here. The script sets no user_version, and SQLite reports that as 0.
  RunSqlite(DbPath(), kVersion0Script);
  TPulsarinDB& db = GetDatabase();
  EXPECT_TRUE(HasColumn(db, "HOST", "EXTRA_CHECKS"));
  EXPECT_EQ(One(db, "PRAGMA user_version"), "1");
  EXPECT_EQ(One(db, "SELECT ADDRESS || '|' || DISPLAY_NAME FROM HOST WHERE ID = 7"), "192.0.2.7|Router");
  EXPECT_EQ(One(db, "SELECT VALUE FROM SETTING WHERE NAME = 'PING_INTERVAL'"), "2000");
  // The old file holds two tables, SETTING and HOST; the other four were added while it was
  // opened.
  EXPECT_EQ(Names(db, "table").size(), 6u);
  // Without this, the GetDatabase() below would return the object already open and the second
  // start would not be tested.
  FreeDatabase();
  // A second open of the version-1 file changes nothing.
  const std::string before =
      RunSqlite(DbPath(), "SELECT sql FROM sqlite_master ORDER BY name; PRAGMA user_version;");
  // The return value is not needed: opening alone would run a migration, and the schema text
  // compared below would show it.
  GetDatabase();
  FreeDatabase();
  EXPECT_EQ(RunSqlite(DbPath(), "SELECT sql FROM sqlite_master ORDER BY name; PRAGMA user_version;"), before);
}

// Version 3 is above the 1 this program writes. Opening such a file neither lowers the number nor
// adds the missing column. Restoring is stricter: a file with a newer version is refused there, as
// BadFilesChangeNothing expects.
TEST_F(TPulsarinDBTest, NewerVersionIsLeftAsItIs) {
  REQUIRE_SQLITE_TOOL();
  std::filesystem::create_directories(DataDir());
  RunSqlite(DbPath(), std::string(kVersion0Script) + "PRAGMA user_version = 3;");
  TPulsarinDB& db = GetDatabase();
  EXPECT_EQ(One(db, "PRAGMA user_version"), "3");
  EXPECT_FALSE(HasColumn(db, "HOST", "EXTRA_CHECKS"));
}

// The links start as 1:1, 1:2 and 2:2. Deleting host 1 takes the first two links, its hourly row
// and the single minute row, which leaves link 2:2 and the hourly row of host 2. Deleting tag 2
// then takes the last link.
TEST_F(TPulsarinDBTest, DeletingAHostOrTagCascades) {
  TPulsarinDB& db = GetDatabase();
  AddHost(db, 1, "192.0.2.1", "one");
  AddHost(db, 2, "192.0.2.2", "two");
  {
    TSQLiteLockGuard lock(db);
    db.Exec(
        "INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'lan', 255), (2, 'wan', 0);"
        "INSERT INTO HOST_TAG VALUES (1, 1), (1, 2), (2, 2);"
        "INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START) VALUES (1, '2024-01-01 10:00:00'), "
        "(2, '2024-01-01 10:00:00');"
        "INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START) VALUES (1, '2024-01-01 10:01:00');");
    db.Exec("DELETE FROM HOST WHERE ID = 1");
  }
  EXPECT_EQ(One(db, "SELECT COUNT(*) FROM PING_STATS_HOURLY"), "1");
  EXPECT_EQ(One(db, "SELECT COUNT(*) FROM PING_STATS_MINUTE"), "0");
  EXPECT_EQ(One(db, "SELECT group_concat(HOST_ID || ':' || TAG_ID) FROM HOST_TAG"), "2:2");
  {
    TSQLiteLockGuard lock(db);
    db.Exec("DELETE FROM TAG WHERE ID = 2");
  }
  EXPECT_EQ(One(db, "SELECT COUNT(*) FROM HOST_TAG"), "0");
  // A link to a host that does not exist is refused.
  TSQLiteLockGuard lock(db);
  // Tag 1 still exists at this point, so the refusal can come only from the missing host 99.
  EXPECT_THROW(db.Exec("INSERT INTO HOST_TAG VALUES (99, 1)"), ESQLiteException);
}

TEST_F(TPulsarinDBTest, EmptyDisplayNameIsStoredAsNull) {
  TPulsarinDB& db = GetDatabase();
  AddHost(db, 1, "192.0.2.1", "");
  // IS NULL is evaluated by SQLite, so this sees the stored value itself and not the text
  // GetString() would make of it.
  EXPECT_EQ(One(db, "SELECT DISPLAY_NAME IS NULL FROM HOST"), "1");
}

// A failed open must not leave an object behind that later calls return. Once the obstacle is
// gone, the next GetDatabase() has to start over and succeed.
TEST_F(TPulsarinDBTest, UnopenableFileRaisesAndTheNextCallTriesAgain) {
  std::filesystem::create_directories(DbPath());  // a folder where the file belongs
  try {
    GetDatabase();
    FAIL() << "a folder opened as the database";
  } catch (const ESQLiteException& e) {
    // rfind() with position 0 can match only at the very start, so a result of 0 means "begins
    // with". The same idiom is used for the other message checks in these tests.
    EXPECT_EQ(std::string(e.what()).rfind("Unable to open the database file", 0), 0u) << e.what();
  }
  // Removes a folder only when it is empty and throws otherwise, so this also shows that the
  // failed open put nothing inside.
  std::filesystem::remove(DbPath());
  EXPECT_EQ(GetDatabase().FileName(), DbPath());
}

TEST_F(TPulsarinDBTest, SecondProcessHoldingTheFileMakesWritesWaitThenFail) {
  REQUIRE_SQLITE_TOOL();
  // Opened before the peer takes its lock. The other way round, creating the tables would already
  // run into the lock and the insert would never be reached.
  TPulsarinDB& db = GetDatabase();
  TLockingPeer peer(DbPath());
  // If the peer had not obtained the lock, the insert would succeed and the failure would point to
  // the wrong place.
  ASSERT_TRUE(peer.Locked()) << peer.Output();
  TSQLiteLockGuard lock(db);
  db.SetBusyTimeout(100);  // the program waits 10 s; the test need not
  db.Prepare("INSERT INTO HOST (ADDRESS) VALUES ('x')");
  TSQLiteQueryGuard q(db);
  try {
    db.Execute();
    FAIL() << "written through another process's lock";
  } catch (const ESQLiteException& e) {
    // The program's own wording comes first, followed by SQLite's text for a busy database.
    EXPECT_EQ(std::string(e.what()), "The database file is locked: database is locked");
  }
}

// ---- Restore ----

class TPulsarinRestoreTest : public TCoreDBTest {
 protected:
  // Host 1 stands for the user's data that a refused restore must leave alone. Candidate files go
  // into Dir_, away from the data folder, because ExpectUserDataIntact() compares the listing of
  // that folder with an exact list.
  void SetUp() override {
    TCoreDBTest::SetUp();
    TPulsarinDB& db = GetDatabase();
    AddHost(db, 1, "192.0.2.1", "users-host");
    Dir_ = std::make_unique<TTempDir>("pulsarin-import");
  }
  // Undoes SetUp() in reverse order: the temporary folder goes first, the base fixture last.
  void TearDown() override {
    Dir_.reset();
    TCoreDBTest::TearDown();
  }
  // The user's data is still there and the connection is fully set up.
  void ExpectUserDataIntact() {
    TPulsarinDB& db = GetDatabase();
    EXPECT_EQ(One(db, "SELECT DISPLAY_NAME FROM HOST"), "users-host");
    // Foreign keys, the busy timeout and SQL functions belong to a connection and not to the file.
    // A restore that reopens the database has to set them all up again, so they are checked after
    // it as well as the rows.
    EXPECT_EQ(One(db, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(One(db, "PRAGMA busy_timeout"), "10000");
    // SQLite's built-in upper() changes ASCII letters only. A correct "Ä" shows that the program's
    // own function is registered on this connection.
    EXPECT_EQ(One(db, "SELECT uupper('ä')"), "Ä");
    // Nothing is left beside the database.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(DataDir())) files.push_back(e.path().filename());
    // Catches a journal or an unfinished copy that an attempt left behind.
    EXPECT_EQ(files, std::vector<std::string>{"Pulsarin.db"});
  }
  // Returns the message of the expected exception. If the restore goes through instead, the
  // failure is recorded and an empty string returned, so the caller carries on with its remaining
  // checks.
  std::string RestoreError(const std::string& File) {
    try {
      GetDatabase().Restore(File);
    } catch (const ESQLiteException& e) {
      return e.what();
    }
    ADD_FAILURE() << "restored from " << File;
    return {};
  }
  std::unique_ptr<TTempDir> Dir_;
};

TEST_F(TPulsarinRestoreTest, GoodExportReplacesTheData) {
  // An export of another configuration, made by the program itself.
  TPulsarinDB& db = GetDatabase();
  db.Backup(Dir_->File("export.db"), true);
  // Exists in the live data and not in the export. The count of 1 after the restore therefore
  // shows that the data was replaced and not merged.
  AddHost(db, 2, "192.0.2.2", "added-after-export");
  db.Restore(Dir_->File("export.db"));
  EXPECT_EQ(One(db, "SELECT COUNT(*) FROM HOST"), "1");
  ExpectUserDataIntact();
}

TEST_F(TPulsarinRestoreTest, VersionZeroFileIsMigrated) {
  REQUIRE_SQLITE_TOOL();
  RunSqlite(Dir_->File("old.db"), kVersion0Script);
  TPulsarinDB& db = GetDatabase();
  db.Restore(Dir_->File("old.db"));
  EXPECT_EQ(One(db, "SELECT ADDRESS FROM HOST"), "192.0.2.7");
  EXPECT_TRUE(HasColumn(db, "HOST", "EXTRA_CHECKS"));
  EXPECT_EQ(One(db, "PRAGMA user_version"), "1");
  // The source has two tables; the restored database has the program's full set.
  EXPECT_EQ(Names(db, "table").size(), 6u);
  EXPECT_EQ(RunSqlite(Dir_->File("old.db"), "PRAGMA user_version;"), "0\n");  // the source is untouched
}

TEST_F(TPulsarinRestoreTest, BadFilesChangeNothing) {
  REQUIRE_SQLITE_TOOL();
  // Not a database at all.
  WriteFileText(Dir_->File("notes.txt"), std::string(5000, 'x'));
  // A database of another program.
  RunSqlite(Dir_->File("other.db"), "CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('a');");
  // A program database from a newer version.
  RunSqlite(Dir_->File("newer.db"), std::string(kVersion0Script) + "PRAGMA user_version = 9;");
  // A truncated export.
  {
    TPulsarinDB& db = GetDatabase();
    {
      TSQLiteLockGuard lock(db);
      // One transaction for all 300 inserts, which spares a commit to disk for each row.
      TSQLiteTransaction tr(db);
      for (int i = 0; i < 300; ++i)
        db.Exec("INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START) VALUES (1, '" + std::to_string(i) +
                std::string(300, '-') + "')");
      tr.Commit();
    }
    // Taken while the 300 rows are in place, so that the copy is large enough to be cut in half.
    // The rows are deleted again afterwards, as they serve only this file.
    db.Backup(Dir_->File("full.db"), false);
    {
      TSQLiteLockGuard lock(db);
      db.Exec("DELETE FROM PING_STATS_MINUTE");
    }
    const std::string whole = ReadFileText(Dir_->File("full.db"));
    // Checks the premise of the truncated case: 300 rows of more than 300 characters come to over
    // 90,000 bytes. Half of that still begins with a proper header, so the file must be refused
    // for its missing pages and not for its first bytes.
    ASSERT_GT(whole.size(), 40000u);
    WriteFileText(Dir_->File("truncated.db"), whole.substr(0, whole.size() / 2));
  }
  struct TCase {
    const char* File;
    const char* MessageStart;
  } cases[] = {
      {"missing.db", "Cannot read"},
      {"notes.txt", "The file is not a usable database: file is not a database"},
      {"other.db", "The file is not a Pulsarin database: table SETTING is missing"},
      {"newer.db", "The file comes from a newer version of the program (schema version 9)"},
      {"truncated.db", ""},  // SQLite's own words for the damage
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string msg = RestoreError(Dir_->File(c.File));
    EXPECT_EQ(msg.rfind(c.MessageStart, 0), 0u) << msg;
    // For truncated.db the expected start is empty, and every message begins with that. This line
    // is what makes sure that an error was reported at all.
    EXPECT_FALSE(msg.empty());
    // Repeated after each case, so that damage is reported under the file that caused it.
    ExpectUserDataIntact();
  }
  // The database itself is refused as its own source.
  EXPECT_EQ(RestoreError(DbPath()), "The file to restore from is the open database itself");
  ExpectUserDataIntact();
}

TEST_F(TPulsarinRestoreTest, OddVersionZeroFilesAreRefusedOrTakenWithoutTouchingTheDatabase) {
  REQUIRE_SQLITE_TOOL();
  // Its HOST table has a column EXTRA_CHECKS already at version 0, but lacks the others: refused before
  // anything is replaced.
  RunSqlite(Dir_->File("odd.db"),
            "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);"
            "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT, EXTRA_CHECKS TEXT);");
  // The missing column is named because the presence of EXTRA_CHECKS alone says nothing about the
  // rest of the table.
  EXPECT_EQ(RestoreError(Dir_->File("odd.db")),
            "The file is not a Pulsarin database: column HOST.DISPLAY_NAME is missing");
  ExpectUserDataIntact();
  // A complete version-0 file that has the column already is taken: its rows go into a new file of the
  // program's own schema, so no migration runs on it.
  RunSqlite(Dir_->File("early.db"), std::string(kVersion0Script) +
                                        "ALTER TABLE HOST ADD COLUMN EXTRA_CHECKS TEXT;"
                                        "UPDATE HOST SET EXTRA_CHECKS = '{\"checks\":[]}';");
  TPulsarinDB& db = GetDatabase();
  // SQLite refuses to add a column that exists already, which is where this file would fail if the
  // step from version 0 were run on it.
  db.Restore(Dir_->File("early.db"));
  EXPECT_EQ(One(db, "SELECT ADDRESS || ' ' || EXTRA_CHECKS FROM HOST"), "192.0.2.7 {\"checks\":[]}");
  EXPECT_EQ(One(db, "PRAGMA user_version"), "1");
}

// ---- Hostile configuration files ----

namespace {

// A configuration as the program exports it: settings, two hosts, a tag and its link, statistics.
const char* const kGoodRows =
    "INSERT INTO SETTING VALUES ('ALERT_EXEC', '0'), ('PING_INTERVAL', '2000');"
    "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, CREATED_AT, EXTRA_CHECKS) VALUES "
    "(3, '192.0.2.3', 'Imported', '2024-03-05 07:08:09', NULL), (4, '192.0.2.4', NULL, '2024-03-05', '');"
    "INSERT INTO TAG (ID, NAME, COLOR) VALUES (1, 'lab', 255);"
    "INSERT INTO HOST_TAG VALUES (3, 1);"
    "INSERT INTO PING_STATS_HOURLY (HOST_ID, HOUR_START, SAMPLE_COUNT, SUCCESS_COUNT, LATENCY_SUM) VALUES "
    "(3, '2024-03-05 07:00:00', 60, 59, 1234);"
    "INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START, SAMPLE_COUNT) VALUES (4, '2024-03-05 07:08:00', "
    "60);";

// The file's schema with one column declared otherwise (the rest as the program makes it).
std::string SchemaWith(const std::string& HostID) {
  // HostID is the type and constraint text of HOST.ID, which decides what the file can hold: "TEXT
  // PRIMARY KEY" lets ids be text, and a plain "INTEGER" without a key lets the same id occur
  // twice. The other columns are complete and the version is 1, so a refusal can be put down to
  // the ids.
  return "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);"
         "CREATE TABLE HOST (ID " +
         HostID +
         ", ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, ENABLED INTEGER DEFAULT 1, PAUSED INTEGER DEFAULT 0, "
         "SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT, USE_CUSTOM_SETTINGS INTEGER DEFAULT 0, "
         "THRESHOLD_GOOD "
         "INTEGER, THRESHOLD_DEGRADED INTEGER, THRESHOLD_CRITICAL INTEGER, EXTRA_CHECKS TEXT);"
         "PRAGMA user_version = 1;";
}

}  // namespace

// Sets up three different states: good.db with hosts 3 and 4, the backup with host 1 alone, and
// the live database with hosts 1 and 2. Because live and backup differ, a test can tell which of
// them an import has touched.
class TPulsarinHostileFileTest : public TPulsarinRestoreTest {
 protected:
  void SetUp() override {
    TPulsarinRestoreTest::SetUp();
    // The program's own empty database with the good rows: the base of every hostile file.
    {
      TTempDir other("pulsarin-good");
      // Sends the new TPulsarinDB below to a folder of its own, away from the process database. At
      // the end of the block the objects go in reverse order: lock, database, variable, folder.
      // The database is thus closed before its folder is removed.
      TScopedEnv home("XDG_DATA_HOME", other.Path().c_str());
      TPulsarinDB fresh;
      TSQLiteLockGuard lock(fresh);
      fresh.Exec(kGoodRows);
      // Written to Dir_, which outlives this block.
      fresh.Backup(Dir_->File("good.db"), true);
    }
    // An earlier import left a backup.
    GetDatabase().Backup(Backup(), false);
    // Added after the backup was made, so that the two files differ.
    AddHost(GetDatabase(), 2, "192.0.2.2", "added-after-backup");
  }
  std::string Backup() const { return DbPath() + ".bak"; }
  // A copy of the good file changed by Script.
  std::string GoodWith(const std::string& Name, const std::string& Script) {
    // An empty Script gives an exact copy without starting the sqlite3 tool. The good file itself
    // is not modified, so cases do not influence each other.
    const std::string path = Dir_->File(Name);
    WriteFileText(path, ReadFileText(Dir_->File("good.db")));
    if (!Script.empty()) RunSqlite(path, Script);
    return path;
  }
  // Imports File as the program does (prepare, then swap keeping the backup); the error, or "" on success.
  std::string Import(const std::string& File) {
    // Both steps are inside the try, so a refusal by either comes back as its message. When
    // Restore() throws, the prepared file object is destroyed before the handler runs, and its
    // cleanup is over by the time a test lists the data folder.
    try {
      TRestoreFile prepared = GetDatabase().PrepareRestore(File);
      GetDatabase().Restore(prepared, Backup());
    } catch (const ESQLiteException& e) {
      return e.what();
    }
    return {};
  }
};

TEST_F(TPulsarinHostileFileTest, EachIsRefusedAndChangesNoByteOfTheDatabaseOrItsBackup) {
  REQUIRE_SQLITE_TOOL();
  // The body shared by the triggers below. If the import fired one while copying rows, ALERT_EXEC
  // would become 1 and EXEC_PROGRAM would appear, although the rows of the file say nothing of the
  // kind.
  const std::string trigger =
      " BEGIN UPDATE SETTING SET VALUE = '1' WHERE NAME = 'ALERT_EXEC'; "
      "INSERT OR REPLACE INTO SETTING VALUES ('EXEC_PROGRAM', '/bin/touch'); END;";
  struct TCase {
    std::string Name;
    std::string File;
    std::string Error;  // the start of the message
  };
  std::vector<TCase> cases;
  // One file per table, so that a check that skips some table is noticed.
  for (const char* table : {"SETTING", "HOST", "TAG", "HOST_TAG", "PING_STATS_HOURLY", "PING_STATS_MINUTE"}) {
    const std::string name = std::string("trigger on ") + table;
    cases.push_back(
        {name,
         GoodWith(name + ".db",
                  std::string("CREATE TRIGGER T_") + table + " AFTER INSERT ON " + table + trigger),
         std::string("The file is not a Pulsarin database: it holds a trigger \"T_") + table + "\""});
  }
  const std::string big = Dir_->File("big.db");
  {
    // 100 MB of nothing, made in no time.
    const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Extends the empty file with a hole, which reads as zeros and needs next to no disk space.
    ASSERT_EQ(::ftruncate(fd, 100 * 1024 * 1024), 0);
    ::close(fd);
  }
  const std::string good = ReadFileText(Dir_->File("good.db"));
  // The two files made next need room: one loses its last page, the other has its second page
  // overwritten, and in both the header page must stay intact. Pages are taken as 4096 bytes.
  ASSERT_GT(good.size(), 3 * 4096u);
  // Cuts off exactly one page. The size is still a whole number of pages, but the header goes on
  // counting the missing one.
  WriteFileText(Dir_->File("truncated.db"), good.substr(0, good.size() - 4096));
  {
    // Page 2 (the first table's root page) overwritten with noise.
    std::string corrupt = good;
    // Noise from a formula, so that the bytes are the same in every run. The first is 4096 * 37 %
    // 251 = 199, the next 236, then 22.
    for (size_t i = 4096; i < 8192; ++i) corrupt[i] = static_cast<char>(i * 37 % 251);
    WriteFileText(Dir_->File("corrupt.db"), corrupt);
  }
  WriteFileText(Dir_->File("hosts.csv"), "Address,Name\n192.0.2.9,Nine\n");
  RunSqlite(Dir_->File("text-ids.db"), SchemaWith("TEXT PRIMARY KEY") +
                                           "INSERT INTO SETTING VALUES ('A', 'b');"
                                           "INSERT INTO HOST (ID, ADDRESS) VALUES ('1', '192.0.2.1');");
  // Without a primary key the file itself accepts id 5 twice. The conflict appears only when the
  // second row is inserted into the program's own table, hence the UNIQUE message for row 2.
  RunSqlite(Dir_->File("duplicate-ids.db"), SchemaWith("INTEGER") +
                                                "INSERT INTO HOST (ID, ADDRESS) VALUES (5, '192.0.2.1');"
                                                "INSERT INTO HOST (ID, ADDRESS) VALUES (5, '192.0.2.2');");
  // Claims version 1, yet its HOST table has just two columns. The message names the first one
  // missing.
  RunSqlite(Dir_->File("missing-columns.db"),
            "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);"
            "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT);"
            "INSERT INTO HOST VALUES (1, '192.0.2.1'); PRAGMA user_version = 1;");
  // Row numbers in the messages count the rows as they are read and are not ids: host 3 is row 1
  // and host 4 is row 2. Changing id 4 to 0 moves that host to the front, so the complaint is
  // about row 1. The link (99, 1) comes after the good link (3, 1) and is row 2. In the
  // large-number case, 1 << 40 is 1,099,511,627,776, more than 32 bits can hold.
  const std::vector<TCase> more = {
      {"view", GoodWith("view.db", "CREATE VIEW HOSTS AS SELECT * FROM HOST;"),
       "The file is not a Pulsarin database: it holds a view \"HOSTS\""},
      {"virtual table (full text)", GoodWith("fts.db", "CREATE VIRTUAL TABLE NOTES USING fts5(TEXT);"),
       "The file is not a Pulsarin database: it holds a virtual table \"NOTES\""},
      {"virtual table (r-tree)", GoodWith("rtree.db", "CREATE VIRTUAL TABLE BOXES USING rtree(ID, X0, X1);"),
       "The file is not a Pulsarin database: it holds a virtual table \"BOXES\""},
      {"a known table as a virtual one",
       GoodWith("virtual-tag.db",
                "DROP TABLE HOST_TAG; CREATE VIRTUAL TABLE HOST_TAG USING fts5(HOST_ID, TAG_ID);"),
       "The file is not a Pulsarin database: it holds a virtual table \"HOST_TAG\""},
      {"an index of its own", GoodWith("index.db", "CREATE INDEX IDX_NAME ON HOST(upper(DISPLAY_NAME));"),
       "The file is not a Pulsarin database: it holds an index \"IDX_NAME\""},
      {"a table of its own", GoodWith("table.db", "CREATE TABLE EXTRA (X);"),
       "The file is not a Pulsarin database: it holds a table \"EXTRA\" that this program does not make"},
      {"missing columns", Dir_->File("missing-columns.db"),
       "The file is not a Pulsarin database: column HOST.DISPLAY_NAME is missing"},
      {"an extra column", GoodWith("extra.db", "ALTER TABLE HOST ADD COLUMN NOTE TEXT;"),
       "The file is not a Pulsarin database: table HOST has a column \"NOTE\" that this program does not "
       "make"},
      {"a generated column",
       GoodWith("generated.db",
                "ALTER TABLE HOST ADD COLUMN LOUD TEXT GENERATED ALWAYS AS (upper(ADDRESS));"),
       "The file is not a Pulsarin database: table HOST has a column \"LOUD\""},
      {"text in a number column", GoodWith("text-number.db", "UPDATE HOST SET SORT_ORDER = 'first';"),
       "Table HOST, row 1: SORT_ORDER is text, not a whole number"},
      {"binary data in a text column",
       GoodWith("blob.db", "UPDATE HOST SET DISPLAY_NAME = x'00ff' WHERE ID = 4;"),
       "Table HOST, row 2: DISPLAY_NAME is binary data, not text"},
      {"a number too large", GoodWith("large-number.db", "UPDATE HOST SET THRESHOLD_GOOD = 1 << 40;"),
       "Table HOST, row 1: THRESHOLD_GOOD is out of range"},
      {"text ids", Dir_->File("text-ids.db"), "Table HOST, row 1: ID is text, not a whole number"},
      {"duplicate ids", Dir_->File("duplicate-ids.db"),
       "Table HOST, row 2: Abort due to constraint violation: UNIQUE constraint failed: HOST.ID"},
      {"an id of 0", GoodWith("zero-id.db", "UPDATE HOST SET ID = 0 WHERE ID = 4;"),
       "Table HOST, row 1: ID is not a valid identifier"},
      {"not a date", GoodWith("date.db", "UPDATE HOST SET CREATED_AT = 'not a date' WHERE ID = 4;"),
       "Table HOST, row 2: CREATED_AT is not a date"},
      {"a name too long", GoodWith("long.db", "UPDATE HOST SET DISPLAY_NAME = printf('%.300c', 'x');"),
       "Table HOST, row 1: DISPLAY_NAME is longer than 255 characters"},
      {"a link to no host", GoodWith("dangling.db", "INSERT INTO HOST_TAG VALUES (99, 1);"),
       "Table HOST_TAG, row 2: Abort due to constraint violation: FOREIGN KEY constraint failed"},
      {"user_version 99", GoodWith("v99.db", "PRAGMA user_version = 99;"),
       "The file comes from a newer version of the program (schema version 99)"},
      {"truncated", Dir_->File("truncated.db"), "The file is"},
      {"a damaged page", Dir_->File("corrupt.db"), "The file is"},
      {"100 MB of zeros", big, "The file is not a usable database: file is not a database"},
      {"a CSV file", Dir_->File("hosts.csv"), "The file is not a usable database: file is not a database"},
      {"a folder", Dir_->Path(), "Cannot read"},
  };
  cases.insert(cases.end(), more.begin(), more.end());

  // Taken once, before the loop. Every case is compared with the bytes from before the first
  // import, so small changes cannot add up unnoticed.
  const std::string live = ReadFileText(DbPath());
  const std::string backup = ReadFileText(Backup());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string error = Import(c.File);
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
    EXPECT_EQ(ReadFileText(DbPath()), live);
    EXPECT_EQ(ReadFileText(Backup()), backup);
    EXPECT_EQ(One(GetDatabase(), "SELECT group_concat(DISPLAY_NAME) FROM HOST"),
              "users-host,added-after-backup");
    // Nothing of the attempt is left beside the database.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(DataDir())) files.push_back(e.path().filename());
    // The order of a directory listing is unspecified, so it is sorted before the comparison.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"Pulsarin.db", "Pulsarin.db.bak"}));
  }
  // The candidates were only read.
  EXPECT_EQ(ReadFileText(Dir_->File("good.db")), good);
}

TEST_F(TPulsarinHostileFileTest, AGoodFileBecomesANewDatabaseAndTheOldOneTheBackup) {
  REQUIRE_SQLITE_TOOL();
  // Has to be read before the import, because afterwards these bytes are expected in the backup
  // file.
  const std::string live = ReadFileText(DbPath());
  ASSERT_EQ(Import(Dir_->File("good.db")), "");
  // The replaced database is the backup, byte for byte.
  EXPECT_EQ(ReadFileText(Backup()), live);
  TPulsarinDB& db = GetDatabase();
  // Host 4 has no name, shown here as "-", and its CREATED_AT is a date without a time. Both must
  // arrive as they were, with no default filled in.
  EXPECT_EQ(One(db,
                "SELECT group_concat(ID || ':' || ADDRESS || ':' || ifnull(DISPLAY_NAME, '-') || ':' || "
                "CREATED_AT) FROM HOST"),
            "3:192.0.2.3:Imported:2024-03-05 07:08:09,4:192.0.2.4:-:2024-03-05");
  EXPECT_EQ(One(db, "SELECT group_concat(NAME || '=' || VALUE) FROM SETTING"),
            "ALERT_EXEC=0,PING_INTERVAL=2000");
  EXPECT_EQ(One(db, "SELECT HOST_ID || ':' || TAG_ID FROM HOST_TAG"), "3:1");
  EXPECT_EQ(
      One(db, "SELECT SAMPLE_COUNT || ':' || SUCCESS_COUNT || ':' || LATENCY_SUM FROM PING_STATS_HOURLY"),
      "60:59:1234");
  EXPECT_EQ(One(db, "SELECT COUNT(*) FROM PING_STATS_MINUTE"), "1");
  // The program's own schema, its connection settings, nothing else.
  EXPECT_EQ(Names(db, "table"), (std::vector<std::string>{"HOST", "HOST_TAG", "PING_STATS_HOURLY",
                                                          "PING_STATS_MINUTE", "SETTING", "TAG"}));
  // Names() is asked for tables only, so triggers and views need a query of their own.
  EXPECT_EQ(One(db, "SELECT COUNT(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"), "0");
  EXPECT_EQ(One(db, "PRAGMA user_version"), "1");
  EXPECT_EQ(One(db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(db.WriteProblem(), "");
  // A second import makes the first import's data the backup.
  AddHost(db, 9, "192.0.2.9", "nine");
  // Host 9 makes this state differ from what the first import produced, so the comparison below
  // cannot pass on a backup that was not renewed.
  const std::string second = ReadFileText(DbPath());
  ASSERT_EQ(Import(Dir_->File("good.db")), "");
  EXPECT_EQ(ReadFileText(Backup()), second);
}

TEST_F(TPulsarinDBTest, AReadOnlyDatabaseOpensAndSaysWhyChangesCannotBeStored) {
  {
    TPulsarinDB& db = GetDatabase();
    AddHost(db, 1, "192.0.2.1", "kept");
    EXPECT_EQ(db.WriteProblem(), "");
  }
  FreeDatabase();
  // Two ways to be read-only: the file itself, or its folder, where SQLite cannot create the
  // journal it needs for a change.
  for (const std::string& path : {DbPath(), DataDir()}) {
    SCOPED_TRACE(path);
    {
      TReadOnlyPath readOnly(path);
      // Skips with the reason given when the path could not be made read-only here, since the
      // checks below would then mean nothing.
      if (!readOnly.Ok()) GTEST_SKIP() << readOnly.Error();
      TPulsarinDB& db = GetDatabase();
      // Known right after opening, before any write has been tried. Reading still works, as the
      // next line shows.
      EXPECT_NE(db.WriteProblem(), "");
      EXPECT_EQ(One(db, "SELECT DISPLAY_NAME FROM HOST"), "kept");
      {
        TSQLiteLockGuard lock(db);
        EXPECT_THROW(db.Exec("INSERT INTO HOST (ADDRESS) VALUES ('192.0.2.2')"), ESQLiteException);
      }
      EXPECT_NE(db.WriteProblem(), "");
      // Closed while the path is still read-only. The block then ends and readOnly is destroyed,
      // and the GetDatabase() below opens the file anew.
      FreeDatabase();
    }
    // Writable again: nothing to say.
    EXPECT_EQ(GetDatabase().WriteProblem(), "");
    // Still one host: the refused insert left nothing behind.
    EXPECT_EQ(One(GetDatabase(), "SELECT COUNT(*) FROM HOST"), "1");
    FreeDatabase();
  }
}

TEST_F(TPulsarinHostileFileTest, ASettingOutsideTheDialogsRangeIsRefusedNamingItAndTheRange) {
  // The dialog's ranges, not the fast ones the other core tests ping with.
  const TScopedSettingRange interval(ksPingInterval, SettingDef(ksPingInterval).Min,
                                     SettingDef(ksPingInterval).Max);
  const TScopedSettingRange timeout(ksTimeout, SettingDef(ksTimeout).Min, SettingDef(ksTimeout).Max);
  const std::string live = ReadFileText(DbPath());
  const std::string backup = ReadFileText(Backup());
  // Every setting once (just outside its range, or too long), and every kind of hostile value once.
  std::vector<std::pair<const TSettingDef*, std::string>> cases;
  // Text settings get one character more than allowed, the others one more than their maximum. The
  // cast comes before the addition, so that adding 1 to a maximum at the limit of a narrower type
  // cannot overflow.
  for (const TSettingDef& d : SettingDefs())
    cases.emplace_back(
        &d, d.Type == stpText ? std::string(d.MaxChars + 1, 'x') : IntToStr(static_cast<int64_t>(d.Max) + 1));
  // Zero, a negative number, one beyond 32 bits, a word, a fraction, and a hexadecimal prefix
  // without digits.
  for (const char* v : {"0", "-1000", "99999999999", "NaN", "1.5", "0x"})
    cases.emplace_back(&SettingDef(ksPingInterval), v);
  cases.emplace_back(&SettingDef(ksAlertCooldownMins), "0");
  cases.emplace_back(&SettingDef(ksAlertExec), "2");
  cases.emplace_back(&SettingDef(ksEmailSmtpType), "-1");
  for (const auto& [def, v] : cases) {
    SCOPED_TRACE(std::string(def->Name) + " = " + v.substr(0, 20));
    // The same name in each round, overwritten with a fresh copy of the good file, so that one
    // setting at a time is wrong.
    const std::string file = Dir_->File("setting.db");
    WriteFileText(file, ReadFileText(Dir_->File("good.db")));
    // Written in another letter case: the program reads names without regard to it.
    WriteSettingRows(file, {{LowerCase(def->Name), v}});
    // The import must report exactly what SettingValueFault() says about the value. If both were
    // empty because the value was accepted, this comparison would hold, but the byte checks after
    // the loop would fail.
    EXPECT_EQ(Import(file), SettingValueFault(*def, v));
  }
  // Has to come before the import of the edge values, which succeeds and replaces both files.
  EXPECT_EQ(ReadFileText(DbPath()), live);
  EXPECT_EQ(ReadFileText(Backup()), backup);
  // The edges themselves are taken.
  const std::string file = Dir_->File("edges.db");
  WriteFileText(file, ReadFileText(Dir_->File("good.db")));
  // UNKNOWN_SETTING is not a setting the program defines, so there is no range to hold it against,
  // and its -5 does not stop the import.
  WriteSettingRows(file, {{"PING_INTERVAL", "1000"},
                          {"TIMEOUT", "60000"},
                          {"ALERT_COOLDOWN_MINS", "1440"},
                          {"EMAIL_SMTP_TYPE", "0"},
                          {"UNKNOWN_SETTING", "-5"}});
  EXPECT_EQ(Import(file), "");
  EXPECT_EQ(One(GetDatabase(), "SELECT VALUE FROM SETTING WHERE NAME = 'PING_INTERVAL'"), "1000");
}

TEST_F(TPulsarinHostileFileTest, TheFilesIndexExpressionsAreNeverEvaluated) {
  REQUIRE_SQLITE_TOOL();
  // Evaluating abs() of the smallest integer fails with "integer overflow": an import that runs an
  // expression of the file says so. The index is written into the schema as a hostile file would carry it.
  const auto withIndex = [&](const std::string& Name, const std::string& Index) {
    // Creates an ordinary index first and then replaces only its text in the schema. Creating the
    // index with the failing expression directly would evaluate it on the existing hosts and stop
    // the script. Index is placed between single quotes, so a quote inside it would have to be
    // doubled.
    return GoodWith(Name,
                    "CREATE INDEX IDX_EVAL ON HOST(ADDRESS); PRAGMA writable_schema = ON; "
                    "UPDATE sqlite_master SET sql = '" +
                        Index + "' WHERE name = 'IDX_EVAL'; PRAGMA writable_schema = OFF;");
  };
  // The last three cases carry names of the program's own indexes but differ in expression, column
  // or uniqueness. A check by name alone would let them through, so the definition has to be
  // compared.
  const struct {
    std::string Name, File, Error;
  } cases[] = {
      {"an expression", withIndex("expr.db", "CREATE INDEX IDX_EVAL ON HOST(abs(-9223372036854775807 - 1))"),
       "The file is not a Pulsarin database: it holds an index \"IDX_EVAL\""},
      {"a WHERE clause",
       withIndex("partial.db",
                 "CREATE INDEX IDX_EVAL ON HOST(ADDRESS) WHERE abs(-9223372036854775807 - 1) > 0"),
       "The file is not a Pulsarin database: it holds an index \"IDX_EVAL\""},
      {"the program's own name",
       GoodWith(
           "own-name.db",
           "DROP INDEX IDX_HOST_ADDRESS; CREATE INDEX IDX_HOST_ADDRESS ON HOST(ADDRESS); "
           "PRAGMA writable_schema = ON; UPDATE sqlite_master SET sql = 'CREATE INDEX IDX_HOST_ADDRESS ON "
           "HOST(length(printf(''%.*c'', 10000000, ''x'')) + abs(-9223372036854775807 - 1))' WHERE name = "
           "'IDX_HOST_ADDRESS'; PRAGMA writable_schema = OFF;"),
       "The file is not a Pulsarin database: it holds an index \"IDX_HOST_ADDRESS\""},
      {"another column",
       GoodWith("column.db",
                "DROP INDEX IDX_HOST_ADDRESS; CREATE INDEX IDX_HOST_ADDRESS ON "
                "HOST(DISPLAY_NAME);"),
       "The file is not a Pulsarin database: it holds an index \"IDX_HOST_ADDRESS\""},
      {"unique",
       GoodWith("unique.db",
                "DROP INDEX IDX_HOST_TAG_TAG; CREATE UNIQUE INDEX IDX_HOST_TAG_TAG ON "
                "HOST_TAG(TAG_ID);"),
       "The file is not a Pulsarin database: it holds an index \"IDX_HOST_TAG_TAG\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string error = Import(c.File);
    EXPECT_EQ(error.rfind(c.Error, 0), 0u) << error;
    // The refusal must come from looking at the schema. The word "overflow" would show that the
    // expression had been run on the way to an error.
    EXPECT_EQ(error.find("overflow"), std::string::npos) << error;
    EXPECT_EQ(One(GetDatabase(), "SELECT group_concat(DISPLAY_NAME) FROM HOST"),
              "users-host,added-after-backup");
  }
}

TEST_F(TPulsarinHostileFileTest, ErrorsNameTheRealReasonAndNothingIsWrittenBesideTheFile) {
  REQUIRE_SQLITE_TOOL();
  const std::string fifo = Dir_->File("pipe.db");
  // Opening a named pipe for reading normally blocks until somebody writes to it. An import that
  // did not look at the type first would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(Import(fifo), "Cannot read the file " + fifo + ": it is a named pipe, not a file");
  // Reading this device never reaches an end, so it too must be refused by its type and not by its
  // content.
  EXPECT_EQ(Import("/dev/zero"), "Cannot read the file /dev/zero: it is a device or a socket, not a file");

  // Another program in the middle of a change: its journal is beside the file.
  const std::string busy = GoodWith("busy.db", "");
  // Standard input stays open so that the tool waits with its transaction unfinished while the
  // import is tried; the ROLLBACK is sent afterwards.
  TPeerProcess writer({SystemTool("sqlite3"), busy}, {}, /*KeepStdin=*/true);
  // A change too large for its cache: pages of it are in the file already, the old ones in the journal.
  writer.WriteStdin(
      "PRAGMA cache_size = 1; BEGIN; UPDATE HOST SET DISPLAY_NAME = 'changed';"
      "WITH RECURSIVE N(I) AS (SELECT 1 UNION ALL SELECT I + 1 FROM N WHERE I < 3000) "
      "INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START) SELECT 3, printf('2024-01-01 %08d', I) FROM N;\n"
      "SELECT 'in-' || 'change';\n");
  // The awaited word is joined together by SQL and does not occur in the input as such. Seeing it
  // means that the statements before it have been carried out.
  ASSERT_TRUE(writer.WaitForOutput("in-change")) << writer.Output();
  // Confirms the premise: the change has reached the disk and its journal exists.
  ASSERT_TRUE(std::filesystem::exists(busy + "-journal"));
  EXPECT_EQ(Import(busy), "The file is being written by another program (a journal is pending).");
  writer.WriteStdin("ROLLBACK;\n.quit\n");

  // A file in write-ahead-log mode is read without its log or shared memory appearing beside it.
  const std::string wal = GoodWith("wal.db", "PRAGMA journal_mode = WAL;");
  const std::string walBytes = ReadFileText(wal);
  ASSERT_EQ(walBytes[18], 2);  // the header says WAL
  EXPECT_EQ(Import(wal), "");
  EXPECT_EQ(One(GetDatabase(), "SELECT DISPLAY_NAME FROM HOST WHERE ID = 3"), "Imported");
  // An ordinary open of a file in this mode creates both of these beside it.
  EXPECT_FALSE(std::filesystem::exists(wal + "-shm"));
  EXPECT_FALSE(std::filesystem::exists(wal + "-wal"));
  EXPECT_EQ(ReadFileText(wal), walBytes);
  // The journal mode is stored in the file, so this shows that the new database did not take it
  // over from the source.
  EXPECT_EQ(One(GetDatabase(), "PRAGMA journal_mode"), "delete");
}

TEST_F(TPulsarinHostileFileTest, NamesArriveAsOneCleanLine) {
  REQUIRE_SQLITE_TOOL();
  // The CAST stores the bytes as text without checking that they are valid UTF-8, which is how a
  // name in another encoding gets into a file.
  const std::string file = GoodWith(
      "names.db",
      "UPDATE HOST SET DISPLAY_NAME = CAST(x'436166e9204dfc6c6c6572' AS TEXT) WHERE ID = 3;"  // Latin-1
      "UPDATE HOST SET DISPLAY_NAME = 'Line' || char(13, 10) || 'two' || char(0) || char(9) || "
      "'end' || char(133) WHERE ID = 4;"
      "UPDATE TAG SET NAME = 'lab' || char(27) || '[31m' WHERE ID = 1;");
  ASSERT_EQ(Import(file), "");
  TPulsarinDB& db = GetDatabase();
  // The single bytes E9 and FC have become the UTF-8 pairs C3 A9 and C3 BC.
  EXPECT_EQ(One(db, "SELECT DISPLAY_NAME FROM HOST WHERE ID = 3"), "Caf\xC3\xA9 M\xC3\xBCller");
  // Carriage return, line feed, NUL, tab and the control character 133 are dropped without a space
  // in their place, and the text after the NUL is kept.
  EXPECT_EQ(One(db, "SELECT DISPLAY_NAME FROM HOST WHERE ID = 4"), "Linetwoend");
  // Only the escape character goes; the printable rest of the sequence stays as ordinary text.
  EXPECT_EQ(One(db, "SELECT NAME FROM TAG WHERE ID = 1"), "lab[31m");
}

TEST_F(TPulsarinDBTest, FilesOfAnImportThatNeverEndedAreRemovedAtStart) {
  std::filesystem::create_directories(DataDir());
  // The journal is named after the import file, so each pair has to be kept or removed together.
  const std::string stale = DbPath() + ".import-AbC123", staleJournal = stale + "-journal";
  const std::string running = DbPath() + ".import-XyZ789", runningJournal = running + "-journal";
  for (const std::string& f : {stale, staleJournal, running, runningJournal}) WriteFileText(f, "x");
  // An import still holds its file (a lock on another open file conflicts as one of another process would).
  const int fd = ::open(running.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // The lock marks the import as still running. It must be held until GetDatabase() has returned,
  // which is why the descriptor is closed only afterwards.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  // Opening the database does the clearing up. The pair whose file nobody has locked is removed,
  // while the locked file and its journal stay.
  GetDatabase();
  ::close(fd);
  EXPECT_FALSE(std::filesystem::exists(stale));
  EXPECT_FALSE(std::filesystem::exists(staleJournal));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(runningJournal));
  EXPECT_TRUE(std::filesystem::exists(DataDir() + "/Pulsarin.db"));
}
