// Configuration export and import through real database files: a round trip into a fresh home while hosts
// are pinged, files that are not databases, the live file, the recent list and the alert program question.
#include "gui/config_files.h"

#include "base/strings.h"
#include "core/host_manager.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/tag_manager.h"
#include "desktop/mru_files.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/gui_text.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace {

class TConfigFilesTest : public TDialogTest {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    if (IsSkipped()) return;
    Hooks.BeforeImport = [this] { Calls.push_back("before"); };
    Hooks.ReloadAlerts = [this](const std::vector<int32_t>& Gone) {
      std::string call = "alerts";
      for (int32_t id : Gone) call += " -" + std::to_string(id);
      Calls.push_back(call);
    };
    Hooks.AfterImport = [this] {
      Calls.push_back(GetHostManager().Running() ? "after, running" : "after, stopped");
    };
    Config = std::make_unique<TConfigFiles>(Recent, Hooks);
  }
  void TearDown() override {
    Config.reset();
    GetHostManager().Stop();
    TDialogTest::TearDown();
  }
  // A fresh data folder, as on another machine.
  void NewHome() {
    GetHostManager().Stop();
    FreeHostManager();
    FreeTagManager();
    TCoreDBTest::TearDown();
    TCoreDBTest::SetUp();
  }
  static bool Exists(const std::string& Path) {
    struct stat st {};
    return ::stat(Path.c_str(), &st) == 0;
  }
  std::string Hosts() {
    GetDatabase();
    return std::string(Trim(Query("SELECT ADDRESS, DISPLAY_NAME FROM HOST ORDER BY ID;")));
  }

  TTempDir Dir;
  TMRUFiles Recent;
  TConfigImportHooks Hooks;
  std::vector<std::string> Calls;
  std::unique_ptr<TConfigFiles> Config;
};

}  // namespace

TEST_F(TConfigFilesTest, ExportWhilePingingThenImportIntoAFreshHome) {
  REQUIRE_SQLITE_TOOL();
  THostManager& hosts = GetHostManager();
  const std::vector<int32_t> tags = AddTags({"lab", "core"});
  THost* a = hosts.AddHost("127.0.0.1", "Loopback");
  hosts.AddHost("127.0.0.2", "Second");
  hosts.SetHostTags(a->ID, &tags);
  TSettingsManager& s = GetSettingsManager();
  s.WriteInteger("THRESHOLD_GOOD", 77);
  s.WriteString("EMAIL_TO", "ops@example.org");
  s.WriteString("EMAIL_PASS", "hunter2-never-exported");  // an older version's stored password
  s.Save();
  hosts.Start();
  S().Pump(300);  // results come in while the copy is made
  const std::string file = Dir.File("export.db");
  {
    TBoxAnswerer boxes;
    EXPECT_TRUE(Config->ExportConfigFile(file));
    EXPECT_TRUE(boxes.Boxes().empty());
  }
  hosts.Stop();
  EXPECT_EQ(Recent.Files(), std::vector<std::string>{file});
  EXPECT_EQ(GetLocalSettings().LoadMRU(), std::vector<std::string>{file});
  EXPECT_EQ(ReadFileText(file).find("hunter2-never-exported"), std::string::npos);
  EXPECT_EQ(Trim(RunSqlite(file, "PRAGMA integrity_check;")), "ok");

  NewHome();
  Config = std::make_unique<TConfigFiles>(Recent, Hooks);
  EXPECT_EQ(Hosts(), "");
  TBoxAnswerer boxes;
  EXPECT_TRUE(Config->ImportConfigFile(file));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Title, "Import");
  EXPECT_EQ(Unwrapped(boxes.Boxes()[0].Text), "Configuration imported successfully.");
  EXPECT_EQ(Calls, (std::vector<std::string>{"before", "alerts", "after, running"}));
  EXPECT_EQ(Hosts(), "127.0.0.1|Loopback\n127.0.0.2|Second");
  EXPECT_EQ(GetSettingsManager().ReadInteger("THRESHOLD_GOOD", 0), 77);
  EXPECT_EQ(GetSettingsManager().ReadString("EMAIL_TO", ""), "ops@example.org");
  EXPECT_EQ(GetSettingsManager().ReadString("EMAIL_PASS", ""), "");
  EXPECT_EQ(GetTagManager().Count(), 2);
  {
    // NewHome freed the manager that `hosts` named: the fresh home has its own.
    THostManager& imported = GetHostManager();
    TLockGuard g(imported.LockObject());
    ASSERT_EQ(imported.Count(), 2);
    EXPECT_EQ(imported.GetHost(0)->TagIDs.size(), 2u);
  }
  EXPECT_EQ(Recent.Files(), std::vector<std::string>{file});
}

TEST_F(TConfigFilesTest, ARefusedFileChangesNothingAndLeavesTheBackup) {
  REQUIRE_SQLITE_TOOL();
  GetHostManager().AddHost("192.0.2.1", "Kept");
  // An earlier import left a backup.
  RunSqlite(TConfigFiles::BackupPath(), "CREATE TABLE EARLIER (X); INSERT INTO EARLIER VALUES ('backup');");
  GetHostManager().Start();
  const std::string live = ReadFileText(TPulsarinDB::DatabasePath());
  const std::string backup = ReadFileText(TConfigFiles::BackupPath());
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"notes.db", "These are my notes, not a database.\n"},
      {"hosts.csv", "Address,Name\n192.0.2.9,Nine\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFileText(Dir.File(c.Name), c.Text);
    TBoxAnswerer boxes;
    EXPECT_FALSE(Config->ImportConfigFile(Dir.File(c.Name)));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Title, "Import Error");
    EXPECT_EQ(boxes.Boxes()[0].Icon, "error");
    EXPECT_FALSE(Unwrapped(boxes.Boxes()[0].Text).empty());
    // Nothing was stopped, reloaded or rewritten.
    EXPECT_TRUE(Calls.empty());
    EXPECT_TRUE(GetHostManager().Running());
    EXPECT_EQ(ReadFileText(TPulsarinDB::DatabasePath()), live);
    EXPECT_EQ(ReadFileText(TConfigFiles::BackupPath()), backup);
    EXPECT_EQ(Hosts(), "192.0.2.1|Kept");
    EXPECT_TRUE(Recent.Files().empty());
  }
  // Nothing of the attempts is left beside the database.
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(DataDir())) files.push_back(e.path().filename());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Pulsarin.db", "Pulsarin.db.bak"}));
}

TEST_F(TConfigFilesTest, TheLiveDatabaseFileIsRefusedBothWays) {
  GetHostManager().AddHost("192.0.2.1", "Kept");
  const std::string live = TPulsarinDB::DatabasePath();
  {
    TBoxAnswerer boxes;
    EXPECT_FALSE(Config->ExportConfigFile(live));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Title, "Export Error");
    EXPECT_EQ(Unwrapped(boxes.Boxes()[0].Text),
              "The configuration cannot be exported onto the database file in use.");
  }
  {
    TBoxAnswerer boxes;
    // The same file under another name.
    EXPECT_FALSE(Config->ImportConfigFile(DataDir() + "/../Pulsarin/./Pulsarin.db"));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Title, "Import Error");
    EXPECT_EQ(Unwrapped(boxes.Boxes()[0].Text),
              "The configuration cannot be imported from the database file in use.");
  }
  GetHostManager().Lock();
  EXPECT_EQ(GetHostManager().Count(), 1);
  GetHostManager().Unlock();
  EXPECT_TRUE(Recent.Files().empty());
}

TEST_F(TConfigFilesTest, AnExportThatFailsEntersNoRecentFile) {
  TBoxAnswerer boxes;
  const std::string file = Dir.File("missing-folder/export.db");
  EXPECT_FALSE(Config->ExportConfigFile(file));
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Title, "Export Error");
  EXPECT_FALSE(Unwrapped(boxes.Boxes()[0].Text).empty());
  EXPECT_TRUE(Recent.Files().empty());
  EXPECT_FALSE(Exists(file));
}

TEST_F(TConfigFilesTest, ATenthRecentFilePushesOutTheOldestAndAMissingOneIsWarnedAbout) {
  Recent.SetMaxEntries(9);
  std::vector<std::string> files;
  for (int i = 0; i < 10; ++i) {
    files.push_back(Dir.File("config" + std::to_string(i) + ".db"));
    ASSERT_TRUE(Config->ExportConfigFile(files.back()));
  }
  std::vector<std::string> expected(files.rbegin(), files.rbegin() + 9);
  EXPECT_EQ(Recent.Files(), expected);
  EXPECT_EQ(GetLocalSettings().LoadMRU(), expected);
  // Read back at the next start, in the same order.
  TMRUFiles again;
  TConfigFiles reloaded(again, {});
  reloaded.LoadMRUMenu();
  EXPECT_EQ(again.Files(), expected);

  ASSERT_EQ(::unlink(files[5].c_str()), 0);
  TBoxAnswerer boxes;
  Config->MRUFileClick(files[5]);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Title, "Import");
  EXPECT_EQ(Unwrapped(boxes.Boxes()[0].Text), "The selected file no longer exists.");
  EXPECT_EQ(boxes.Boxes()[0].Icon, "warning");
  expected.erase(std::find(expected.begin(), expected.end(), files[5]));
  EXPECT_EQ(Recent.Files(), expected);
  EXPECT_EQ(GetLocalSettings().LoadMRU(), expected);
  EXPECT_TRUE(Calls.empty());
}

TEST_F(TConfigFilesTest, AnImportedAlertProgramRunsOnlyWhenTheUserAgrees) {
  TSettingsManager& s = GetSettingsManager();
  s.WriteBool("ALERT_EXEC", true);
  s.WriteString("EXEC_PROGRAM", "/usr/bin/logger");
  s.WriteString("EXEC_ARGS", "-t pulsarin");
  s.Save();
  const std::string same = Dir.File("same.db");
  ASSERT_TRUE(Config->ExportConfigFile(same));
  s.WriteString("EXEC_PROGRAM", "/opt/other/notify");
  s.Save();
  const std::string other = Dir.File("other.db");
  ASSERT_TRUE(Config->ExportConfigFile(other));
  s.WriteString("EXEC_PROGRAM", "/usr/bin/logger");
  s.Save();

  const struct {
    const char* Name;
    std::string File;
    int Answer;  // the button pressed in the question
    size_t Boxes;
    bool ExecAfter;
  } cases[] = {
      {"the same program", same, 0, 1, true},
      {"another program, kept", other, 0, 2, true},
      {"another program, refused", other, 1, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    s.WriteBool("ALERT_EXEC", true);
    s.WriteString("EXEC_PROGRAM", "/usr/bin/logger");
    s.Save();
    TBoxAnswerer boxes(
        [&](const TSeenBox& Box) { return Box.Title == "Import" && Box.Buttons.size() == 2 ? c.Answer : 0; });
    EXPECT_TRUE(Config->ImportConfigFile(c.File));
    ASSERT_EQ(boxes.Boxes().size(), c.Boxes);
    if (c.Boxes == 2) {
      EXPECT_EQ(Unwrapped(boxes.Boxes()[0].Text),
                "The imported configuration runs a program when an alert is raised:\n\n/opt/other/notify -t "
                "pulsarin\n\nKeep running this program on alerts?");
      EXPECT_EQ(boxes.Boxes()[0].Buttons, (std::vector<std::string>{"Yes", "No"}));
    }
    EXPECT_EQ(Unwrapped(boxes.Boxes().back().Text), "Configuration imported successfully.");
    EXPECT_EQ(GetSettingsManager().ReadBool("ALERT_EXEC", false), c.ExecAfter);
    // What is stored, not only what is in memory.
    GetSettingsManager().Load();
    EXPECT_EQ(GetSettingsManager().ReadBool("ALERT_EXEC", false), c.ExecAfter);
  }
}

TEST_F(TConfigFilesTest, ImportingTheBackupGoesBackAndKeepsWhatItReplaced) {
  REQUIRE_SQLITE_TOOL();
  GetHostManager().AddHost("192.0.2.1", "Before");
  const std::string file = Dir.File("other.db");
  {
    TBoxAnswerer boxes;
    ASSERT_TRUE(Config->ExportConfigFile(file));
  }
  RunSqlite(file, "UPDATE HOST SET DISPLAY_NAME = 'Imported';");
  {
    TBoxAnswerer boxes;
    ASSERT_TRUE(Config->ImportConfigFile(file));
  }
  EXPECT_EQ(Hosts(), "192.0.2.1|Imported");
  // Back to what was there before the import, through the backup itself.
  {
    TBoxAnswerer boxes;
    ASSERT_TRUE(Config->ImportConfigFile(TConfigFiles::BackupPath()));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Title, "Import");
  }
  EXPECT_EQ(Hosts(), "192.0.2.1|Before");
  EXPECT_EQ(Trim(RunSqlite(TConfigFiles::BackupPath(), "SELECT DISPLAY_NAME FROM HOST;")), "Imported");
  EXPECT_FALSE(Exists(TConfigFiles::BackupPath() + ".new"));
}
