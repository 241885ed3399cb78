/*
 * Checks that settings survive the way from a typed write through memory to the SETTING table or
 * the ini file and back. The settings manager holds writes in memory until Save, or until it is
 * freed; the local settings write their file at once. StoredValue and SettingRows query the table
 * past the manager, so a test can tell what is stored from what is only cached. Restart frees both
 * singletons, which makes the next read come from disk.
 */
#include "core/settings.h"

#include "core/lang.h"
#include "tests/core/db_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {
// Gives the stored text, with marks for an absent row and for a NULL, so that a test can tell
// these from an empty text. The query guard is declared after the lock guard and therefore goes
// first, while the lock is still held.
std::string StoredValue(const std::string& Name) {
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard lock(db);
  db.Prepare("SELECT VALUE IS NULL AS N, VALUE FROM SETTING WHERE NAME = :NAME");
  TSQLiteQueryGuard q(db);
  db.BindText("NAME", Name);
  if (!db.Step()) return "<no row>";
  return db.GetBool("N") ? "<null>" : db.GetString("VALUE");
}

int64_t SettingRows() {
  TPulsarinDB& db = GetDatabase();
  TSQLiteLockGuard lock(db);
  db.Prepare("SELECT COUNT(*) FROM SETTING");
  TSQLiteQueryGuard q(db);
  db.Step();
  return db.GetInt64(0);
}

// Restarts the settings as the next program start would.
TSettingsManager& Restart() {
  // Freeing the manager saves pending writes, so unsaved values reach the table here as well.
  FreeSettingsManager();
  FreeLocalSettings();
  return GetSettingsManager();
}
}  // namespace

using TSettingsManagerTest = TCoreDBTest;
using TLocalSettingsTest = TCoreDBTest;

TEST_F(TSettingsManagerTest, TypedReadsFallBackToTheReadersDefault) {
  TSettingsManager& s = GetSettingsManager();
  EXPECT_EQ(s.ReadInteger("PING_INTERVAL", 1000), 1000);
  EXPECT_EQ(s.ReadString("ALERT_SOUND_FILE", "x"), "x");
  s.WriteString("NUM", "abc");
  s.WriteString("ZERO", "0");
  s.WriteString("BIG", "4294967296");  // beyond 32 bits
  s.WriteString("HEX", "$FF");
  s.WriteString("NEG", "-12");
  EXPECT_EQ(s.ReadInteger("NUM", 7), 7);
  EXPECT_FALSE(s.ReadBool("ZERO", true));
  EXPECT_TRUE(s.ReadBool("NEG", false));
  EXPECT_TRUE(s.ReadBool("NUM", true));  // malformed: the default
  // 2^32 cut to 32 bits would read as 0; the 5 shows that an overflowing number counts as
  // unreadable.
  EXPECT_EQ(s.ReadInteger("BIG", 5), 5);
  EXPECT_EQ(s.ReadInteger("HEX", 0), 255);
  EXPECT_EQ(s.ReadInteger("neg", 0), -12);  // names ignore case
  s.WriteColor("TAG_COLOR", 0x00F3A021);
  EXPECT_EQ(s.ReadColor("TAG_COLOR", 0), 0x00F3A021);
}

TEST_F(TSettingsManagerTest, SaveStoresTextBooleansAndNulls) {
  TSettingsManager& s = GetSettingsManager();
  s.WriteBool("ALERT_DESKTOP", true);
  s.WriteBool("ALERT_EMAIL", false);
  s.WriteInteger("TIMEOUT", 1500);
  s.WriteString("ALERT_EXEC", "/usr/bin/notify ü");
  s.WriteString("ALERT_SOUND_FILE", "old.wav");
  s.WriteString("ALERT_SOUND_FILE", "");  // same key: one line, the last value
  EXPECT_EQ(SettingRows(), 0);            // nothing reaches the database before Save
  s.Save();
  EXPECT_FALSE(s.Modified());
  EXPECT_EQ(StoredValue("ALERT_DESKTOP"), "1");
  EXPECT_EQ(StoredValue("ALERT_EMAIL"), "0");
  EXPECT_EQ(StoredValue("TIMEOUT"), "1500");
  EXPECT_EQ(StoredValue("ALERT_EXEC"), "/usr/bin/notify ü");
  // An empty text is stored as NULL, which later reads as nothing stored: after the restart
  // ReadString gives the caller's default.
  EXPECT_EQ(StoredValue("ALERT_SOUND_FILE"), "<null>");
  EXPECT_EQ(SettingRows(), 5);

  // Restart frees the manager behind s, so only the new reference may be used from here on.
  TSettingsManager& again = Restart();
  EXPECT_TRUE(again.ReadBool("ALERT_DESKTOP", false));
  EXPECT_FALSE(again.ReadBool("ALERT_EMAIL", true));
  EXPECT_EQ(again.ReadInteger("TIMEOUT", 1000), 1500);
  EXPECT_EQ(again.ReadString("ALERT_SOUND_FILE", "default.wav"), "default.wav");
  EXPECT_FALSE(again.Modified());
}

TEST_F(TSettingsManagerTest, FreeingSavesWhatWasWritten) {
  GetSettingsManager().WriteInteger("DATA_RETENTION_DAYS", 30);
  FreeSettingsManager();
  EXPECT_EQ(StoredValue("DATA_RETENTION_DAYS"), "30");
}

TEST_F(TSettingsManagerTest, FailedSaveRollsBackAndKeepsTheWrites) {
  REQUIRE_SQLITE_TOOL();
  TSettingsManager& s = GetSettingsManager();
  s.WriteInteger("A", 1);
  s.Save();
  {
    TSQLiteLockGuard lock(GetDatabase());
    GetDatabase().SetBusyTimeout(50);
  }
  TLockingPeer peer(DbPath());
  ASSERT_TRUE(peer.Locked()) << peer.Output();
  s.Save();  // nothing modified: no transaction, so the lock does not matter
  s.WriteInteger("A", 2);
  s.WriteInteger("B", 3);
  // The peer's lock makes Save throw. The transaction must be rolled back while memory keeps A = 2
  // and B = 3 and stays marked as modified, so that the next Save can write both.
  EXPECT_THROW(s.Save(), ESQLiteException);
  EXPECT_TRUE(s.Modified());
  EXPECT_FALSE(GetDatabase().InTransaction());
  EXPECT_EQ(s.ReadInteger("A", 0), 2);
  peer.Release();
  s.Save();
  EXPECT_FALSE(s.Modified());
  EXPECT_EQ(StoredValue("A"), "2");
  EXPECT_EQ(StoredValue("B"), "3");
}

TEST_F(TSettingsManagerTest, ReadersOnOtherThreadsSeeWritesWhileTheGuiSaves) {
  TSettingsManager& s = GetSettingsManager();
  // Must come before the readers start: without a value they would read the default -1, which
  // counts as bad.
  s.WriteInteger("PING_INTERVAL", 1000);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i)
    readers.emplace_back([&] {
      while (!stop.load()) {
        const int v = s.ReadInteger("PING_INTERVAL", -1);
        // The writer runs from 1000 to 1200, so a value outside this range is one that was never
        // written.
        if (v < 1000 || v > 1200) ++bad;
        s.ReadString("KEY_" + std::to_string(v % 7), "");
      }
    });
  for (int i = 0; i <= 200; ++i) {
    s.WriteInteger("PING_INTERVAL", 1000 + i);
    s.WriteString("KEY_" + std::to_string(i % 7), std::to_string(i));
    if (i % 40 == 0) s.Save();
    EXPECT_EQ(s.ReadInteger("PING_INTERVAL", -1), 1000 + i);
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
  s.Save();
  EXPECT_EQ(StoredValue("PING_INTERVAL"), "1200");
}

TEST_F(TSettingsManagerTest, LoadSelectsTheStoredLanguage) {
  GetLocalSettings().WriteString("General", "Language", "German");
  // Creating the manager loads the settings, so the ini entry has to be there first.
  GetSettingsManager();
  EXPECT_EQ(GetLanguage().CurrentLanguage(), "German");
  GetLocalSettings().WriteString("General", "Language", "Klingon");
  // An unknown language ends in English; it does not leave German selected.
  GetSettingsManager().Load();
  EXPECT_EQ(GetLanguage().CurrentLanguage(), "English");
}

TEST_F(TLocalSettingsTest, IniFileBesideTheDatabaseRoundTrips) {
  TLocalSettings& l = GetLocalSettings();
  EXPECT_EQ(l.FileName(), DataDir() + "/Pulsarin.ini");
  EXPECT_EQ(l.ReadString("General", "Language", "English"), "English");
  l.WriteString("General", "Language", "French");
  EXPECT_TRUE(std::filesystem::exists(l.FileName()));  // written at once
  FreeLocalSettings();
  EXPECT_EQ(GetLocalSettings().ReadString("General", "Language", ""), "French");
  EXPECT_NE(ReadFileText(DataDir() + "/Pulsarin.ini").find("[General]"), std::string::npos);
}

TEST_F(TLocalSettingsTest, RecentFilesDropMissingOnesAndReplaceTheSection) {
  TTempDir files("pulsarin-mru");
  const std::string a = files.File("a hosts.csv"), b = files.File("b.txt"), c = files.File("ç.db");
  for (const auto& f : {a, b, c}) WriteFileText(f, "x");
  TLocalSettings& l = GetLocalSettings();
  // Five entries first, then three: updating key by key would leave File4 and File5 of the longer
  // list behind.
  l.SaveMRU({"/gone/1", "/gone/2", "/gone/3", "/gone/4", "/gone/5"});
  l.SaveMRU({a, b, c});
  const std::string ini = ReadFileText(l.FileName());
  EXPECT_NE(ini.find("Count=3"), std::string::npos) << ini;
  EXPECT_EQ(ini.find("File4"), std::string::npos) << ini;
  std::filesystem::remove(b);
  FreeLocalSettings();
  EXPECT_EQ(GetLocalSettings().LoadMRU(), (std::vector<std::string>{a, c}));
  std::filesystem::create_directory(b);  // a folder of that name is not a file
  EXPECT_EQ(GetLocalSettings().LoadMRU(), (std::vector<std::string>{a, c}));
}

TEST_F(TLocalSettingsTest, UnwritableFileRaises) {
  // Creates the object while the path is still free, so that the failure comes from the write and
  // not from loading.
  GetLocalSettings();
  std::filesystem::create_directory(DataDir() + "/Pulsarin.ini");  // the file's place is taken
  EXPECT_THROW(GetLocalSettings().WriteString("General", "Language", "German"), EIniFileException);
}
