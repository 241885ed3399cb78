// Configuration export and import, and the recent configuration files.
#include "gui/config_files.h"

#include "base/format.h"
#include "base/log.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/tag_manager.h"
#include "desktop/mru_files.h"
#include "gui/internal/form_util.h"
#include "gui/message_box.h"

#include <sys/stat.h>
#include <wx/filedlg.h>
#include <wx/filename.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

namespace {

// A copy of the database opened on its own, without the program's schema set-up.
class TConfigCopy : public TSQLiteDB {
 public:
  explicit TConfigCopy(const std::string& FileName) : TSQLiteDB(FileName) {}

 protected:
  void Setup() override {}
};

// The alert program as the settings name it.
struct TAlertProgram {
  bool On = false;
  std::string Program, Args;
};

TAlertProgram ReadAlertProgram() {
  TSettingsManager& s = GetSettingsManager();
  return {s.ReadBool("ALERT_EXEC", false), s.ReadString("EXEC_PROGRAM", ""), s.ReadString("EXEC_ARGS", "")};
}

std::string Tr(std::string_view English) { return GetLanguage().Translate(English); }

std::string ConfigFilter() {
  // The desktop's file dialog matches patterns by letter case: each is given in both.
  return Tr("Database files") + " (*.db)|*.db;*.DB|" + Tr("All files") + " (*.*)|*";
}

}  // namespace

bool SameFile(const std::string& A, const std::string& B) {
  struct stat a {
  }, b{};
  if (::stat(A.c_str(), &a) != 0 || ::stat(B.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TConfigFiles::TConfigFiles(TMRUFiles& Recent, TConfigImportHooks Hooks)
    : Recent_(Recent), Hooks_(std::move(Hooks)) {
  Recent_.OnClick = [this](TMRUFiles&, std::string& FileName) {
    // The list changes under the click: work on a copy of the name.
    const std::string file = FileName;
    MRUFileClick(file);
  };
}

std::string TConfigFiles::BackupPath() { return TPulsarinDB::DatabasePath() + ".bak"; }

void TConfigFiles::LoadMRUMenu() {
  const std::vector<std::string> files = GetLocalSettings().LoadMRU();
  Recent_.BeginUpdate();
  Recent_.Clear();
  for (auto it = files.rbegin(); it != files.rend(); ++it) Recent_.AddFile(*it);
  Recent_.EndUpdate();
}

void TConfigFiles::SaveMRU() {
  try {
    GetLocalSettings().SaveMRU(Recent_.Files());
  } catch (const std::exception& e) {
    LogError("recent files", e.what());
  }
}

void TConfigFiles::acExportConfigExecute(wxWindow* Parent) {
  std::string fileName;
  {
    wxFileDialog dialog(Parent, ToWx(Tr("Export Configuration")), wxEmptyString, "Pulsarin.db",
                        ToWx(ConfigFilter()), wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition,
                        wxDefaultSize, "sdExportConfig");
    if (dialog.ShowModal() != wxID_OK) return;
    wxFileName name(dialog.GetPath());
    // The default extension, as the filter promises.
    if (name.GetExt().empty() && dialog.GetFilterIndex() == 0) name.SetExt("db");
    fileName = FromWx(name.GetFullPath());
  }
  ExportConfigFile(fileName);
}

bool TConfigFiles::ExportConfigFile(const std::string& FileName) {
  try {
    if (SameFile(FileName, TPulsarinDB::DatabasePath()))
      throw std::runtime_error(Tr("The configuration cannot be exported onto the database file in use."));
    TPulsarinDB& db = GetDatabase();
    db.Backup(FileName, /*Vacuum=*/false);
    // The copy leaves the machine: no password of an older version's settings goes with it.
    {
      TConfigCopy copy(FileName);
      copy.Exec("UPDATE SETTING SET VALUE = '' WHERE NAME = 'EMAIL_PASS'");
      copy.Exec("VACUUM");
    }
  } catch (const std::exception& e) {
    ShowErrorBox(e.what(), Tr("Export Error"));
    return false;
  }
  Recent_.AddFile(FileName);
  SaveMRU();
  return true;
}

void TConfigFiles::acImportConfigExecute(wxWindow* Parent) {
  std::string fileName;
  {
    wxFileDialog dialog(Parent, ToWx(Tr("Import Configuration")), wxEmptyString, wxEmptyString,
                        ToWx(ConfigFilter()), wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                        wxDefaultSize, "odImportConfig");
    if (dialog.ShowModal() != wxID_OK) return;
    fileName = FromWx(dialog.GetPath());
  }
  if (!ShowMessageBox(Tr("This will replace the current configuration with the imported one. Continue?"),
                      Tr("Import")))
    return;
  ImportConfigFile(fileName);
}

void TConfigFiles::MRUFileClick(const std::string& FileName) {
  if (!RegularFileExists(FileName)) {
    ShowWarningBox(Tr("The selected file no longer exists."), Tr("Import"));
    Recent_.RemoveFile(FileName);
    SaveMRU();
    return;
  }
  if (!ShowMessageBox(Tr("This will replace the current configuration with the imported one. Continue?"),
                      Tr("Import")))
    return;
  ImportConfigFile(FileName);
}

bool TConfigFiles::ImportConfigFile(const std::string& FileName) {
  // The file is checked and turned into a complete database beside the live one before anything changes: a
  // refused file leaves the database, its backup and monitoring as they were.
  TRestoreFile prepared;
  try {
    if (SameFile(FileName, TPulsarinDB::DatabasePath()))
      throw std::runtime_error(Tr("The configuration cannot be imported from the database file in use."));
    prepared = GetDatabase().PrepareRestore(FileName);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what(), Tr("Import Error"));
    return false;
  }

  if (Hooks_.BeforeImport) Hooks_.BeforeImport();
  THostManager& hosts = GetHostManager();
  const bool wasRunning = hosts.Running();
  hosts.Stop();
  // What the statistics writer was given is written before the file goes.
  hosts.WaitForStatsWriter();
  try {
    hosts.FlushStats();
  } catch (const std::exception& e) {
    LogError("configuration import", e.what());
  }
  const TAlertProgram before = ReadAlertProgram();
  bool ok = false, replaced = false;
  try {
    // The configuration replaced becomes the backup beside the database, until the next import.
    GetDatabase().Restore(prepared, BackupPath());
    ok = replaced = true;
  } catch (const std::exception& e) {
    // The database in use is still the one it was: nothing is reloaded.
    ShowErrorBox(e.what(), Tr("Import Error"));
  }
  if (ok) {
    // From here on the imported configuration is the database; what fails to load is reported, and
    // monitoring goes on with what did load.
    try {
      GetSettingsManager().Load();
      GetTagManager().Load();
      const std::vector<int32_t> gone = hosts.LoadHosts();
      if (Hooks_.ReloadAlerts) Hooks_.ReloadAlerts(gone);
    } catch (const std::exception& e) {
      LogError("configuration import", e.what());
      ShowErrorBox(e.what(), Tr("Import Error"));
      ok = false;
    }
    Recent_.AddFile(FileName);
    SaveMRU();
  }
  if (replaced) {
    // An imported configuration brings its own alert program: it runs only when the user agrees, also when
    // the rest of it failed to load (its settings may already be in use).
    const TAlertProgram after = ReadAlertProgram();
    if (after.On && !after.Program.empty() &&
        (after.Program != before.Program || after.Args != before.Args)) {
      const std::string command = after.Args.empty() ? after.Program : after.Program + " " + after.Args;
      const std::string question = Tr("The imported configuration runs a program when an alert is raised:") +
                                   "\n\n" + command + "\n\n" + Tr("Keep running this program on alerts?");
      if (!ShowMessageBox(question, Tr("Import"))) {
        GetSettingsManager().WriteBool("ALERT_EXEC", false);
        try {
          GetSettingsManager().Save();
        } catch (const std::exception& e) {
          LogError("configuration import", e.what());
        }
        if (Hooks_.ReloadAlerts) Hooks_.ReloadAlerts({});
      }
    }
  }
  if (wasRunning || ok) hosts.Start();
  if (Hooks_.AfterImport) Hooks_.AfterImport();
  if (ok) ShowInfoBox(Tr("Configuration imported successfully."), Tr("Import"));
  return ok;
}
