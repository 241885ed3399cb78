// Configuration export and import, and the recent configuration files.
#include "gui/config_files.h"

#include "base/format.h"
#include "base/log.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/tag_manager.h"
#include "core/unicode_text.h"
#include "desktop/mru_files.h"
#include "desktop/secret_store.h"
#include "gui/email_settings.h"
#include "gui/internal/form_util.h"
#include "gui/legend.h"
#include "gui/message_box.h"

#include <sys/stat.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/utils.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// A copy of the database opened on its own, without the program's schema set-up.
class TConfigCopy : public TSQLiteDB {
 public:
  explicit TConfigCopy(const std::string& FileName) : TSQLiteDB(FileName) {}

 protected:
  void Setup() override {}
};

std::string Tr(std::string_view English) { return GetLanguage().Translate(English); }

}  // namespace

void RunWhileBusy(const std::function<void()>& Work) {
  struct TState {
    std::mutex M;
    bool Done = false;
    wxEventLoopBase* Loop = nullptr;  // the waiting loop, while it runs
  };
  auto state = std::make_shared<TState>();
  std::exception_ptr error;
  wxBusyCursor busy;
  wxWindowDisabler disabler;
  std::thread worker([&Work, &error, state] {
    try {
      Work();
    } catch (...) {
      error = std::current_exception();
    }
    std::lock_guard<std::mutex> g(state->M);
    state->Done = true;
    if (wxTheApp)
      wxTheApp->CallAfter([state] {
        std::lock_guard<std::mutex> g(state->M);
        if (state->Loop) state->Loop->ScheduleExit();
      });
  });
  {
    wxGUIEventLoop loop;
    bool wait = false;
    {
      std::lock_guard<std::mutex> g(state->M);
      if (!state->Done) state->Loop = &loop;
      wait = state->Loop != nullptr;
    }
    if (wait) loop.Run();
    std::lock_guard<std::mutex> g(state->M);
    state->Loop = nullptr;
  }
  worker.join();
  if (error) std::rethrow_exception(error);
}

namespace {

// Text from a file on one line as the user must see it: control and invisible formatting characters, bytes
// that are not UTF-8 and the backslash written as escapes ("\n", "\x07", "\u{202E}", "\\").
std::string OneLine(std::string_view Text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string r;
  const auto hex = [&](uint32_t V, int Digits) {
    for (int d = Digits - 1; d >= 0; --d) r.push_back(kHex[(V >> (4 * d)) & 15]);
  };
  size_t i = 0;
  while (i < Text.size()) {
    const auto b = static_cast<unsigned char>(Text[i]);
    size_t len = 1;
    uint32_t cp = b;
    if (b >= 0x80) {
      len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
      if (len == 0 || i + len > Text.size() || !IsValidUtf8(Text.substr(i, len))) {
        r += "\\x";
        hex(b, 2);
        ++i;
        continue;
      }
      cp = b & (0xFF >> (len + 1));
      for (size_t k = 1; k < len; ++k) cp = cp << 6 | (static_cast<unsigned char>(Text[i + k]) & 0x3F);
    }
    switch (cp) {
      case '\\':
        r += "\\\\";
        break;
      case '\n':
        r += "\\n";
        break;
      case '\r':
        r += "\\r";
        break;
      case '\t':
        r += "\\t";
        break;
      default:
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
          r += "\\x";
          hex(cp, 2);
        } else if ((cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
                   (cp >= 0x2060 && cp <= 0x206F) || cp == 0xFEFF) {
          r += "\\u{";
          hex(cp, 4);
          r += "}";
        } else {
          r.append(Text.substr(i, len));
        }
    }
    i += len;
  }
  return r;
}

// The settings an import shows before it changes them: where alert mail goes, and what runs on an alert.
constexpr TSettingKey kMailKeys[] = {ksAlertEmail,    ksEmailUseCloud, ksEmailSmtpHost, ksEmailSmtpPort,
                                     ksEmailSmtpType, ksEmailUser,     ksEmailTo};
constexpr TSettingKey kProgramKeys[] = {ksAlertExec, ksExecProgram, ksExecArgs};

// The user's answer to what an import would change about mail and the alert program.
struct TImportConsent {
  // The password the file brought, when the user agreed to it; empty otherwise.
  std::string Password;
};

// Compares the mail and program settings of the prepared file with the user's own; when they differ, or
// the file brings a password, asks the user in one question (default "No") and makes the prepared file
// hold what the answer keeps: with "No" the user's own mail and program settings, with "Yes" the file's. A
// password of the file never stays in the settings.
TImportConsent AskImportConsent(const std::string& Prepared) {
  TLanguage& lang = GetLanguage();
  const TSettingRows own = GetSettingsManager().Snapshot();
  const TSettingRows file(ReadSettingRows(Prepared));
  TEmailSettings mine, theirs;
  std::string myRecipients, theirRecipients;
  EmailSettingsFrom(own, mine, myRecipients);
  EmailSettingsFrom(file, theirs, theirRecipients);
  const bool mailChanged = own.ReadBool(ksAlertEmail) != file.ReadBool(ksAlertEmail) ||
                           mine.UseCloud != theirs.UseCloud || mine.Host != theirs.Host ||
                           mine.Port != theirs.Port || mine.SmtpType != theirs.SmtpType ||
                           mine.User != theirs.User || myRecipients != theirRecipients;
  const bool accountChanged = mine.Host != theirs.Host || mine.Port != theirs.Port ||
                              mine.User != theirs.User || mine.SmtpType != theirs.SmtpType;
  const bool programChanged = own.ReadBool(ksAlertExec) != file.ReadBool(ksAlertExec) ||
                              own.ReadString(ksExecProgram) != file.ReadString(ksExecProgram) ||
                              own.ReadString(ksExecArgs) != file.ReadString(ksExecArgs);
  const std::string password = file.ReadString(ksEmailPass);

  bool yes = false;
  if (mailChanged || programChanged || !password.empty()) {
    const auto yesNo = [&](bool V) { return lang.Translate(V ? "Yes" : "No"); };
    const auto shown = [](const std::string& V) { return V.empty() ? std::string("\u2014") : OneLine(V); };
    std::string text = lang.Translate(
                           "The imported configuration changes where alert e-mails go or what runs when an "
                           "alert is raised:") +
                       "\n";
    if (mailChanged) {
      static const char* const kTypes[] = {LangKey("Plain"), "STARTTLS", "TLS"};
      text += "\n" + lang.Translate("Send email") + ": " + yesNo(file.ReadBool(ksAlertEmail));
      text += "\n" + lang.Translate("Use automatic settings") + ": " + yesNo(theirs.UseCloud);
      text += "\n" + lang.Translate("SMTP host:") + " " + shown(theirs.Host);
      text += "\n" + lang.Translate("Port:") + " " + std::to_string(theirs.Port);
      text += "\n" + lang.Translate("Encryption:") + " " +
              lang.Translate(kTypes[std::min<int>(theirs.SmtpType, 2)]);
      text += "\n" + lang.Translate("Username (sender):") + " " + shown(theirs.User);
      text += "\n" + lang.Translate("Recipients:") + " " + shown(theirRecipients);
    }
    if (programChanged) {
      text += "\n" + lang.Translate("Execute program") + ": " + yesNo(file.ReadBool(ksAlertExec));
      text += "\n" + lang.Translate("Program:") + " " + shown(file.ReadString(ksExecProgram));
      text += "\n" + lang.Translate("Arguments:") + " " + shown(file.ReadString(ksExecArgs));
    }
    if (!password.empty())
      text += "\n\n" +
              lang.Translate(
                  "The file holds an e-mail password; with Yes it replaces the password in the keyring.");
    else if (accountChanged)
      text += "\n\n" + lang.Translate(
                           "The stored password is used with the new server settings only after you enter it "
                           "again in the e-mail settings.");
    text +=
        "\n\n" + lang.Translate(
                     "Use these settings? With No, the rest of the configuration is imported and your own "
                     "e-mail and program settings are kept.");
    yes = ShowBox(bkSecurity, lang.Translate("Import"), TextToHtml(text),
                  {BoxTranslate("Yes"), BoxTranslate("No")}, /*DefaultIndex=*/1, /*CancelIndex=*/1) == 0;
  }

  // The prepared file's settings as the answer keeps them.
  std::vector<std::pair<std::string, std::string>> rows;
  const auto keep = [&](const TSettingRows& From, TSettingKey Key) {
    rows.emplace_back(SettingDef(Key).Name, From.Stored(SettingDef(Key).Name));
  };
  if (!yes) {
    for (TSettingKey k : kMailKeys) keep(own, k);
    for (TSettingKey k : kProgramKeys) keep(own, k);
  }
  // A password of the user's own database (an older version's) stays with the user's own mail settings.
  if (yes && mailChanged)
    rows.emplace_back(SettingDef(ksEmailPass).Name, "");
  else
    keep(own, ksEmailPass);
  WriteSettingRows(Prepared, rows);
  if (yes && mine.SmtpType != theirs.SmtpType && mine.Host == theirs.Host && mine.Port == theirs.Port &&
      mine.User == theirs.User) {
    // Only the encryption changes: a password an earlier version filed without one is bound to the user's
    // own encryption now, before the imported one applies and would take it.
    GetSecretStore().LookupPassword(EmailAccountOf(mine));
  }
  TImportConsent consent;
  if (yes) consent.Password = password;
  return consent;
}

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
  // The file is checked and turned into a complete database beside the live one before anything changes,
  // on a thread of its own; what it would change about mail and the alert program is asked about before it
  // is applied. A refused file leaves the database, its backup and monitoring as they were.
  TRestoreFile prepared;
  TImportConsent consent;
  try {
    if (SameFile(FileName, TPulsarinDB::DatabasePath()))
      throw std::runtime_error(Tr("The configuration cannot be imported from the database file in use."));
    RunWhileBusy([&] { prepared = GetDatabase().PrepareRestore(FileName); });
    consent = AskImportConsent(prepared.Path());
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
  bool ok = false;
  try {
    // The configuration replaced becomes the backup beside the database, until the next import.
    GetDatabase().Restore(prepared, BackupPath());
    ok = true;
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
    // The file's password, which the user agreed to, goes to the keyring under the imported account.
    if (!consent.Password.empty()) {
      TEmailSettings mail;
      std::string recipients;
      LoadEmailSettings(mail, recipients, /*WithPassword=*/false);
      if (!GetSecretStore().StorePassword(EmailAccountOf(mail), consent.Password))
        ShowWarningBox(GetSecretStore().SessionOnlyText(), Tr("Email Settings"));
    }
  }
  if (wasRunning || ok) hosts.Start();
  if (Hooks_.AfterImport) Hooks_.AfterImport();
  if (ok) ShowInfoBox(Tr("Configuration imported successfully."), Tr("Import"));
  return ok;
}
