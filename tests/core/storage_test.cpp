#include "core/storage.h"

#include "core/app_data.h"
#include "tests/core/db_test_util.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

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

std::vector<std::string> Names(TPulsarinDB& DB, const std::string& Type) {
  TSQLiteLockGuard lock(DB);
  DB.Prepare("SELECT name FROM sqlite_master WHERE type = :T AND name NOT LIKE 'sqlite_%' ORDER BY name");
  TSQLiteQueryGuard q(DB);
  DB.BindText("T", Type);
  std::vector<std::string> r;
  while (DB.Step()) r.push_back(DB.GetString(0));
  return r;
}

std::string One(TPulsarinDB& DB, const std::string& SQL) {
  TSQLiteLockGuard lock(DB);
  DB.Prepare(SQL);
  TSQLiteQueryGuard q(DB);
  return DB.Step() ? DB.GetString(0) : "<no row>";
}

bool HasColumn(TPulsarinDB& DB, const std::string& Table, const std::string& Column) {
  return One(DB, "SELECT COUNT(*) FROM pragma_table_info('" + Table + "') WHERE name = '" + Column + "'") ==
         "1";
}

void AddHost(TPulsarinDB& DB, int ID, const std::string& Address, const std::string& Name) {
  TSQLiteLockGuard lock(DB);
  DB.Prepare("INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME) VALUES (:ID, :ADDRESS, :NAME)");
  TSQLiteQueryGuard q(DB);
  DB.BindInt("ID", ID);
  DB.BindText("ADDRESS", Address);
  DB.BindText("NAME", Name);
  DB.Execute();
}

}  // namespace

using TPulsarinDBTest = TCoreDBTest;

TEST_F(TPulsarinDBTest, FreshStartCreatesFoldersTablesAndVersion) {
  ASSERT_FALSE(std::filesystem::exists(DataDir()));
  TPulsarinDB& db = GetDatabase();
  EXPECT_EQ(db.FileName(), DbPath());
  EXPECT_TRUE(std::filesystem::is_regular_file(DbPath()));
  EXPECT_EQ(Names(db, "table"), (std::vector<std::string>{"HOST", "HOST_TAG", "PING_STATS_HOURLY",
                                                          "PING_STATS_MINUTE", "SETTING", "TAG"}));
  EXPECT_EQ(Names(db, "index"),
            (std::vector<std::string>{"IDX_HOST_ADDRESS", "IDX_HOST_TAG_TAG",
                                      "IDX_PING_STATS_HOURLY_HOST_TIME", "IDX_PING_STATS_MINUTE_HOST_TIME"}));
  EXPECT_TRUE(HasColumn(db, "HOST", "EXTRA_CHECKS"));
  EXPECT_EQ(One(db, "PRAGMA user_version"), "1");
  EXPECT_EQ(One(db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(One(db, "PRAGMA busy_timeout"), "10000");
  EXPECT_EQ(One(db, "PRAGMA journal_mode"), "delete");
  EXPECT_EQ(One(db, "PRAGMA synchronous"), "1");  // NORMAL
  EXPECT_EQ(&GetDatabase(), &db);
}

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
  RunSqlite(DbPath(), kVersion0Script);
  TPulsarinDB& db = GetDatabase();
  EXPECT_TRUE(HasColumn(db, "HOST", "EXTRA_CHECKS"));
  EXPECT_EQ(One(db, "PRAGMA user_version"), "1");
  EXPECT_EQ(One(db, "SELECT ADDRESS || '|' || DISPLAY_NAME FROM HOST WHERE ID = 7"), "192.0.2.7|Router");
  EXPECT_EQ(One(db, "SELECT VALUE FROM SETTING WHERE NAME = 'PING_INTERVAL'"), "2000");
  EXPECT_EQ(Names(db, "table").size(), 6u);
  FreeDatabase();
  // A second open of the version-1 file changes nothing.
  const std::string before =
      RunSqlite(DbPath(), "SELECT sql FROM sqlite_master ORDER BY name; PRAGMA user_version;");
  GetDatabase();
  FreeDatabase();
  EXPECT_EQ(RunSqlite(DbPath(), "SELECT sql FROM sqlite_master ORDER BY name; PRAGMA user_version;"), before);
}

TEST_F(TPulsarinDBTest, NewerVersionIsLeftAsItIs) {
  REQUIRE_SQLITE_TOOL();
  std::filesystem::create_directories(DataDir());
  RunSqlite(DbPath(), std::string(kVersion0Script) + "PRAGMA user_version = 3;");
  TPulsarinDB& db = GetDatabase();
  EXPECT_EQ(One(db, "PRAGMA user_version"), "3");
  EXPECT_FALSE(HasColumn(db, "HOST", "EXTRA_CHECKS"));
}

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
  EXPECT_THROW(db.Exec("INSERT INTO HOST_TAG VALUES (99, 1)"), ESQLiteException);
}

TEST_F(TPulsarinDBTest, EmptyDisplayNameIsStoredAsNull) {
  TPulsarinDB& db = GetDatabase();
  AddHost(db, 1, "192.0.2.1", "");
  EXPECT_EQ(One(db, "SELECT DISPLAY_NAME IS NULL FROM HOST"), "1");
}

TEST_F(TPulsarinDBTest, UnopenableFileRaisesAndTheNextCallTriesAgain) {
  std::filesystem::create_directories(DbPath());  // a folder where the file belongs
  try {
    GetDatabase();
    FAIL() << "a folder opened as the database";
  } catch (const ESQLiteException& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to open the database file", 0), 0u) << e.what();
  }
  std::filesystem::remove(DbPath());
  EXPECT_EQ(GetDatabase().FileName(), DbPath());
}

TEST_F(TPulsarinDBTest, SecondProcessHoldingTheFileMakesWritesWaitThenFail) {
  REQUIRE_SQLITE_TOOL();
  TPulsarinDB& db = GetDatabase();
  TLockingPeer peer(DbPath());
  ASSERT_TRUE(peer.Locked()) << peer.Output();
  TSQLiteLockGuard lock(db);
  db.SetBusyTimeout(100);  // the program waits 10 s; the test need not
  db.Prepare("INSERT INTO HOST (ADDRESS) VALUES ('x')");
  TSQLiteQueryGuard q(db);
  try {
    db.Execute();
    FAIL() << "written through another process's lock";
  } catch (const ESQLiteException& e) {
    EXPECT_EQ(std::string(e.what()), "The database file is locked: database is locked");
  }
}

// ---- Restore ----

class TPulsarinRestoreTest : public TCoreDBTest {
 protected:
  void SetUp() override {
    TCoreDBTest::SetUp();
    TPulsarinDB& db = GetDatabase();
    AddHost(db, 1, "192.0.2.1", "users-host");
    Dir_ = std::make_unique<TTempDir>("pulsarin-import");
  }
  void TearDown() override {
    Dir_.reset();
    TCoreDBTest::TearDown();
  }
  // The user's data is still there and the connection is fully set up.
  void ExpectUserDataIntact() {
    TPulsarinDB& db = GetDatabase();
    EXPECT_EQ(One(db, "SELECT DISPLAY_NAME FROM HOST"), "users-host");
    EXPECT_EQ(One(db, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(One(db, "PRAGMA busy_timeout"), "10000");
    EXPECT_EQ(One(db, "SELECT uupper('ä')"), "Ä");
    // Nothing is left beside the database.
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(DataDir())) files.push_back(e.path().filename());
    EXPECT_EQ(files, std::vector<std::string>{"Pulsarin.db"});
  }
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
      TSQLiteTransaction tr(db);
      for (int i = 0; i < 300; ++i)
        db.Exec("INSERT INTO PING_STATS_MINUTE (HOST_ID, MINUTE_START) VALUES (1, '" + std::to_string(i) +
                std::string(300, '-') + "')");
      tr.Commit();
    }
    db.Backup(Dir_->File("full.db"), false);
    {
      TSQLiteLockGuard lock(db);
      db.Exec("DELETE FROM PING_STATS_MINUTE");
    }
    const std::string whole = ReadFileText(Dir_->File("full.db"));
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
    EXPECT_FALSE(msg.empty());
    ExpectUserDataIntact();
  }
  // The database itself is refused as its own source.
  EXPECT_EQ(RestoreError(DbPath()), "The file to restore from is the open database itself");
  ExpectUserDataIntact();
}

TEST_F(TPulsarinRestoreTest, CandidateThatFailsSetupPutsTheOldFileBack) {
  REQUIRE_SQLITE_TOOL();
  // Passes the checks, but its HOST table has a column EXTRA_CHECKS already at version 0, so the migration
  // fails after the file was swapped in.
  RunSqlite(Dir_->File("odd.db"),
            "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);"
            "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT, EXTRA_CHECKS TEXT);");
  const std::string msg = RestoreError(Dir_->File("odd.db"));
  EXPECT_NE(msg.find("duplicate column name: EXTRA_CHECKS"), std::string::npos) << msg;
  ExpectUserDataIntact();
}
