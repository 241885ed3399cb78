/*
 * Drives the SQLite wrapper against real files in a temporary folder: locking, statements, error
 * reports, collations, backups and waiting on a lock. Work on a connection takes one path: lock,
 * Prepare, bind, then Step or Execute, and CloseQuery or a query guard at the end, with the lock
 * held all the way. Failures arrive as ESQLiteException, whose text ExpectThrowMessage hands back
 * for comparison. Where a write or a copy has to be blocked, a second process holds the file,
 * since the connection's own lock only orders threads within this one.
 */
#include "core/sqlite_db.h"

#include "base/strings.h"
#include "tests/core/db_test_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// A plain connection with a small schema of its own.
class TTestDB : public TSQLiteDBEx {
 public:
  // Calls Setup here because a virtual call from the base constructor cannot reach this override.
  explicit TTestDB(const std::string& Path) : TSQLiteDBEx(Path) { Setup(); }
  int SetupCount = 0;

 protected:
  void Setup() override {
    TSQLiteLockGuard lock(*this);
    ++SetupCount;
    SetBusyTimeout(2000);
    Exec("PRAGMA foreign_keys = ON");
    // IF NOT EXISTS lets a test open a filled file or a backup again. The UNIQUE column gives
    // tests a constraint to break.
    Exec("CREATE TABLE IF NOT EXISTS T (ID INTEGER PRIMARY KEY, A TEXT NOT NULL UNIQUE, D TEXT)");
  }
};

std::string ExpectThrowMessage(const std::function<void()>& Fn) {
  try {
    Fn();
  } catch (const ESQLiteException& e) {
    return e.what();
  }
  ADD_FAILURE() << "no ESQLiteException";
  return {};
}

// A parameter cannot stand for a table name, so the name is pasted into the SQL. The lock is
// re-entrant, so this also works while the caller holds it.
int64_t CountRows(TSQLiteDBEx& DB, const std::string& Table) {
  TSQLiteLockGuard lock(DB);
  DB.Prepare("SELECT COUNT(*) AS N FROM " + Table);
  TSQLiteQueryGuard q(DB);
  EXPECT_TRUE(DB.Step());
  return DB.GetInt64("N");
}

std::string QueryText(TSQLiteDBEx& DB, const std::string& SQL) {
  TSQLiteLockGuard lock(DB);
  DB.Prepare(SQL);
  TSQLiteQueryGuard q(DB);
  return DB.Step() ? DB.GetString(0) : std::string("<no row>");
}

}  // namespace

TEST(TSQLiteDB, RefusesWorkWithoutTheLockAndUnbalancedUnlocks) {
  TTempDir dir;
  TTestDB db(dir.File("t.db"));
  EXPECT_EQ(ExpectThrowMessage([&] { db.Exec("SELECT 1"); }), "Database access requires locking");
  EXPECT_EQ(ExpectThrowMessage([&] { db.Prepare("SELECT 1"); }), "Database access requires locking");

  db.Lock();
  db.Lock();  // re-entrant
  db.Exec("SELECT 1");
  // Another thread never gets in while this one holds the lock.
  std::string other;
  // Exec refuses at once instead of waiting for the lock; if it waited, join would hang, as this
  // thread does not let go before.
  std::thread t([&] { other = ExpectThrowMessage([&] { db.Exec("SELECT 1"); }); });
  t.join();
  EXPECT_EQ(other, "Database access requires locking");
  db.Unlock();
  db.Unlock();
  // The depth went 2, 1, 0 and is now -1, which gets a message of its own. The Lock below raises
  // it to 0, which still counts as not locked.
  db.Unlock();  // one too many
  EXPECT_EQ(ExpectThrowMessage([&] { db.Exec("SELECT 1"); }), "Database locking is not balanced");
  db.Lock();  // back to 0
  EXPECT_EQ(ExpectThrowMessage([&] { db.Exec("SELECT 1"); }), "Database access requires locking");
  db.Unlock();  // leaves the mutex this thread still holds
  EXPECT_FALSE(db.LockDepth() > 0);
}

TEST(TSQLiteDB, FailedStepRaisesAndTheStatementStaysUsable) {
  TTempDir dir;
  TTestDB db(dir.File("t.db"));
  TSQLiteLockGuard lock(db);
  db.Prepare("INSERT INTO T (A) VALUES (:A)");
  db.BindText("A", "x");
  // The binding stays after the run, so the next Step inserts x again and breaks the UNIQUE rule.
  db.Execute();
  // A constraint failure is an error, not the end of the rows.
  EXPECT_EQ(ExpectThrowMessage([&] { db.Step(); }),
            "Abort due to constraint violation: UNIQUE constraint failed: T.A");
  EXPECT_EQ(ExpectThrowMessage([&] { db.Execute(); }),
            "Abort due to constraint violation: UNIQUE constraint failed: T.A");
  // The error state is cleared: new bindings run and the statement closes without raising.
  db.BindText("A", "y");
  db.Execute();
  db.CloseQuery();
  EXPECT_EQ(CountRows(db, "T"), 2);
}

TEST(TSQLiteDB, StepOnADamagedFileRaisesInsteadOfEndingTheRows) {
  TTempDir dir;
  const std::string path = dir.File("t.db");
  {
    TTestDB db(path);
    TSQLiteLockGuard lock(db);
    TSQLiteTransaction tr(db);
    db.Prepare("INSERT INTO T (A, D) VALUES (:A, :D)");
    for (int i = 0; i < 2000; ++i) {
      db.BindText("A", "row " + std::to_string(i));
      db.BindText("D", std::string(100, 'd'));
      db.Execute();
    }
    db.CloseQuery();
    tr.Commit();
  }
  // Overwrite the pages past the first few with garbage (the schema on page 1 stays readable).
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // Skips three pages of 4096 bytes, SQLite's default page size, and overwrites the next 20. The
    // 2000 rows hold over 200,000 bytes, so the 81,920 bytes of junk fall inside the file.
    f.seekp(4096 * 3);
    const std::string junk(4096 * 20, '\xA5');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
  }
  TTestDB db(path);
  TSQLiteLockGuard lock(db);
  db.Prepare("SELECT A, D FROM T ORDER BY ID");
  TSQLiteQueryGuard q(db);
  int rows = 0;
  try {
    while (db.Step()) ++rows;
    FAIL() << "the damaged table read as " << rows << " rows without an error";
  } catch (const ESQLiteException& e) {
    // 11 is SQLITE_CORRUPT. Some rows may come through before the first bad page, so their number
    // is not checked.
    EXPECT_EQ(e.ResultCode(), 11) << e.what();
    EXPECT_EQ(std::string(e.what()).rfind("The database disk image is malformed", 0), 0u) << e.what();
  }
}

TEST(TSQLiteDB, BindingAndReadingByName) {
  TTempDir dir;
  TTestDB db(dir.File("t.db"));
  TSQLiteLockGuard lock(db);
  db.Exec("CREATE TABLE V (I INTEGER, B INTEGER, S TEXT, D TEXT, N TEXT NOT NULL DEFAULT 'n')");
  db.Prepare("INSERT INTO V (I, B, S, D) VALUES (:I, :B, :S, :D)");
  db.BindInt64("I", 1234567890123LL);
  db.BindBool("B", true);
  db.BindText("S", "Grüße");
  db.BindDateTime("D", EncodeDateTime(2024, 3, 5, 7, 8, 9));
  db.Execute();
  db.CloseQuery();
  EXPECT_EQ(db.LastInsertRowID(), 1);

  db.Prepare("SELECT I, B, S, D FROM V");
  EXPECT_EQ(db.Columns(), (std::vector<std::string>{"I", "B", "S", "D"}));
  ASSERT_TRUE(db.Step());
  EXPECT_EQ(db.GetInt64("I"), 1234567890123LL);
  EXPECT_TRUE(db.GetBool("B"));
  EXPECT_EQ(db.GetString("S"), "Grüße");
  EXPECT_EQ(db.GetString("D"), "2024-03-05 07:08:09");
  // An unknown column reads as empty, NULL and 0 and does not throw, unlike an unknown parameter
  // further down.
  EXPECT_EQ(db.GetString("MISSING"), "");
  EXPECT_TRUE(db.IsNull("MISSING"));
  EXPECT_EQ(db.GetInt("MISSING"), 0);
  EXPECT_FALSE(db.Step());
  db.CloseQuery();

  // An unknown parameter name is rejected by SQLite.
  db.Prepare("INSERT INTO V (I) VALUES (:I)");
  // SQLite gives index 0 for an unknown parameter name, and binding to 0 fails with 25,
  // SQLITE_RANGE.
  const std::string msg = ExpectThrowMessage([&] { db.BindInt("J", 1); });
  EXPECT_EQ(msg, "Unknown DB error (25): column index out of range");
  db.CloseQuery();

  // Empty texts become NULL when asked, which a NOT NULL column refuses.
  db.SetEmptyTextAsNull(true);
  db.Prepare("INSERT INTO V (I, N) VALUES (1, :N)");
  // The column default 'n' does not step in: it applies only when the INSERT leaves the column
  // out, not when it gives a NULL.
  db.BindText("N", "");
  EXPECT_EQ(ExpectThrowMessage([&] { db.Execute(); }),
            "Abort due to constraint violation: NOT NULL constraint failed: V.N");
  db.CloseQuery();
  db.SetZeroDateAsNull(true);
  db.Prepare("SELECT :D IS NULL");
  db.BindDateTime("D", 0);
  ASSERT_TRUE(db.Step());
  EXPECT_EQ(db.GetInt(0), 1);
  db.CloseQuery();
}

TEST(TSQLiteDB, GetDateTimeReadsByPosition) {
  TTempDir dir;
  TTestDB db(dir.File("t.db"));
  TSQLiteLockGuard lock(db);
  // Texts of 10 characters are read as a date and those of 19 as date and time; the texts of 16
  // and of 0 characters give 0.
  struct TCase {
    const char* Text;
    TDateTime Expected;
  } cases[] = {
      {"2024-03-05 07:08:09", EncodeDateTime(2024, 3, 5, 7, 8, 9)},
      {"2024/03/05T07.08.09", EncodeDateTime(2024, 3, 5, 7, 8, 9)},  // separators are not looked at
      {"2024-03-05", EncodeDateTime(2024, 3, 5)},
      {"2024-03-05T07:08", 0},  // 16 characters: neither form
      {"", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    db.Prepare("SELECT :T AS V");
    db.BindText("T", c.Text);
    ASSERT_TRUE(db.Step());
    EXPECT_DOUBLE_EQ(db.GetDateTime("V"), c.Expected);
    db.CloseQuery();
  }
  db.Prepare("SELECT NULL AS V, '2024-0x-05' AS W, '2024-13-05' AS X");
  ASSERT_TRUE(db.Step());
  EXPECT_EQ(db.GetDateTime("V"), 0);
  // The month is cut out by position, so 0x reaches the number conversion. The 13 in X passes
  // that, but no such month exists; there only the fact of an error is checked.
  EXPECT_EQ(ExpectThrowMessage([&] { db.GetDateTime("W"); }), "'0x' is not a valid integer value");
  EXPECT_NE(ExpectThrowMessage([&] { db.GetDateTime("X"); }), "");
  db.CloseQuery();
}

TEST(TSQLiteDB, CollationsAndCaseFunctionsHandleNonAsciiText) {
  TTempDir dir;
  TTestDB db(dir.File("t.db"));
  // Case mapping goes character by character: ß stays as it is and does not grow to SS, while ÿ
  // finds its capital outside Latin-1.
  EXPECT_EQ(QueryText(db, "SELECT uupper('straße äöü ÿ')"), "STRAßE ÄÖÜ Ÿ");
  // The last Σ also becomes σ, and not the form ς that Greek writes at the end of a word.
  EXPECT_EQ(QueryText(db, "SELECT ulower('ÀÉÎ ΣΑΣ ДОМ')"), "àéî σασ дом");
  // A NULL result would make the comparison NULL and not 1, so ulower must turn NULL into an empty
  // text.
  EXPECT_EQ(QueryText(db, "SELECT ulower(NULL) = ''"), "1");
  EXPECT_EQ(QueryText(db, "SELECT 'Äpfel' = 'äpfel' COLLATE USERNOCASE"), "1");
  EXPECT_EQ(QueryText(db, "SELECT 'Äpfel' = 'äpfel' COLLATE USER"), "0");
  EXPECT_EQ(QueryText(db, "SELECT 'Ωmega' = 'ωMEGA' COLLATE USERNOCASE"), "1");
  {
    TSQLiteLockGuard lock(db);
    db.Exec("CREATE TABLE N (S TEXT); INSERT INTO N VALUES ('b'), ('A'), ('a'), ('B')");
    db.Prepare("SELECT S FROM N ORDER BY S COLLATE USERNOCASE, S COLLATE USER");
    std::string order;
    while (db.Step()) order += db.GetString("S");
    db.CloseQuery();
    // Letters group without regard to case; within a group the case-sensitive order decides.
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(SameText(order.substr(0, 2), "aa"), true) << order;
    EXPECT_EQ(SameText(order.substr(2, 2), "bb"), true) << order;
  }
}

TEST(TSQLiteDB, BackupCopiesAndVacuumShrinks) {
  TTempDir dir;
  TTestDB db(dir.File("t.db"));
  {
    TSQLiteLockGuard lock(db);
    TSQLiteTransaction tr(db);
    db.Prepare("INSERT INTO T (A, D) VALUES (:A, :D)");
    for (int i = 0; i < 500; ++i) {
      db.BindText("A", "a" + std::to_string(i));
      db.BindText("D", std::string(200, 'x'));
      db.Execute();
    }
    db.CloseQuery();
    // The IDs run from 1 to 500, so ten rows stay. The freed pages remain in the file, and in a
    // plain copy, until a vacuum drops them.
    db.Exec("DELETE FROM T WHERE ID > 10");
    tr.Commit();
  }
  db.Backup(dir.File("plain.db"), false);
  db.Backup(dir.File("vacuum.db"), true);
  EXPECT_LT(std::filesystem::file_size(dir.File("vacuum.db")),
            std::filesystem::file_size(dir.File("plain.db")));
  TTestDB copy(dir.File("vacuum.db"));
  EXPECT_EQ(CountRows(copy, "T"), 10);
  // No temporary file is left behind.
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
  EXPECT_EQ(files, 3);
}

TEST(TSQLiteDB, BackupThatCannotFinishRaisesAndLeavesTheTargetAlone) {
  REQUIRE_SQLITE_TOOL();
  TTempDir dir;
  TTestDB db(dir.File("t.db"));
  {
    TSQLiteLockGuard lock(db);
    db.Exec("INSERT INTO T (A) VALUES ('kept')");
    db.SetBusyTimeout(50);
  }
  // Not a database on purpose: a failed backup must leave this text as it is, while the later
  // successful one has to replace it.
  WriteFileText(dir.File("old-export.db"), "the previous export");
  // A folder that does not exist: the copy cannot start.
  EXPECT_THROW(db.Backup(dir.File("no/such/folder/x.db"), false), ESQLiteException);
  // The source is locked by another process: the copy cannot finish.
  TLockingPeer peer(dir.File("t.db"));
  ASSERT_TRUE(peer.Locked()) << peer.Output();
  const std::string msg = ExpectThrowMessage([&] { db.Backup(dir.File("old-export.db"), false); });
  EXPECT_EQ(msg.rfind("The database file is locked", 0), 0u) << msg;
  EXPECT_EQ(ReadFileText(dir.File("old-export.db")), "the previous export");
  peer.Release();
  db.Backup(dir.File("old-export.db"), false);
  TTestDB copy(dir.File("old-export.db"));
  EXPECT_EQ(QueryText(copy, "SELECT A FROM T"), "kept");
}

TEST(TSQLiteDB, BusyTimeoutWaitsForAnotherProcessThenFails) {
  REQUIRE_SQLITE_TOOL();
  TTempDir dir;
  TTestDB db(dir.File("t.db"));
  TLockingPeer peer(dir.File("t.db"));
  ASSERT_TRUE(peer.Locked()) << peer.Output();
  {
    TSQLiteLockGuard lock(db);
    db.SetBusyTimeout(100);
    db.Prepare("INSERT INTO T (A) VALUES ('late')");
    try {
      db.Execute();
      FAIL() << "the write went through a lock held by another process";
    } catch (const ESQLiteException& e) {
      // 5 is SQLITE_BUSY, raised once the 100 ms have passed.
      EXPECT_EQ(e.ResultCode(), 5);
      EXPECT_EQ(std::string(e.what()), "The database file is locked: database is locked");
    }
    db.CloseQuery();
    db.SetBusyTimeout(30000);
  }
  // With a long time-out the write waits until the other process lets go.
  std::thread writer([&] {
    TSQLiteLockGuard lock(db);
    db.Prepare("INSERT INTO T (A) VALUES ('waited')");
    db.Execute();
    db.CloseQuery();
  });
  // Release may come before or after the writer's first try; the insert succeeds either way,
  // provided the lock goes within 30 seconds.
  peer.Release();
  writer.join();
  // Had the first insert gone through, late would be returned here.
  EXPECT_EQ(QueryText(db, "SELECT A FROM T"), "waited");
}
