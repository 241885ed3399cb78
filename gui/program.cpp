// The program's entry and its orderly end.
#include "gui/program.h"

#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "core/call_queue.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/setting_table.h"
#include "core/settings.h"
#include "core/sqlite_db.h"
#include "core/storage.h"
#include "desktop/app_instance.h"
#include "desktop/dark_mode.h"
#include "desktop/email.h"
#include "desktop/os_util.h"
#include "gui/language_menu.h"
#include "gui/main_form.h"
#include "gui/message_box.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/wx/queued_calls.h"
#include "render/view/wx/system_colors.h"

#include <wx/app.h>
#include <wx/init.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

// How the copy that ends for a restart hands its alert state to the new copy, and the longest state handed
// over: the system refuses to start a program with a longer variable (128 KiB), and a restart matters more
// than the alerts it would hold back.
constexpr const char* kAlertStateVariable = "PULSARIN_ALERT_STATE";
constexpr size_t kMaxAlertState = 64 * 1024;

class TPulsarinApp : public wxApp {
 public:
  bool OnInit() override { return true; }
  // A failure in an event handler is logged; the program goes on.
  bool OnExceptionInMainLoop() override {
    try {
      throw;
    } catch (const std::exception& e) {
      LogError("main loop", e.what());
    } catch (...) {
      LogError("main loop", "unknown exception");
    }
    return true;
  }
};

// The main window while it exists (signals and hand-overs reach it through here).
TfmMain* gMainForm = nullptr;

// A session end or an interrupt ends the program as File, Exit does: statistics and settings are written.
void EndSessionSignal(int) {
  if (gMainForm) gMainForm->acExitExecute();
}

// Opens the database and the settings; false with a sentence for the user when they cannot be used.
bool OpenDatabase(std::string& Error) {
  const std::string path = TPulsarinDB::DatabasePath();
  TLanguage& lang = GetLanguage();
  std::string reason;
  try {
    TPulsarinDB& db = GetDatabase();
    int version;
    {
      TSQLiteLockGuard lock(db);
      version = db.GetUserVersion();
    }
    // A file of a newer version may hold what this version cannot keep intact.
    if (version > kSchemaVersion)
      reason =
          Format(lang.Translate("The file was made by a newer version of the program (schema version %d)."),
                 {version});
    else
      GetSettingsManager();
  } catch (const std::exception& e) {
    reason = e.what();
  }
  if (reason.empty()) return true;
  Error = Format(lang.Translate("Pulsarin cannot open its database %s."), {path}) + "\n\n" + reason;
  return false;
}

// Frees the process-wide services in the order their users need: monitoring first, the database last.
void FreeServices() {
  try {
    FreeHostManager();
  } catch (const std::exception& e) {
    LogError("shutdown", e.what());
  }
  GetEmailSender().Shutdown();
  FreeSettingsManager();
  FreeLocalSettings();
  FreeDatabase();
}

}  // namespace

std::optional<int32_t> TestLeastAlertCooldown(const char* Text) {
  const std::optional<int64_t> value = Text ? TryStrToInt64(Text) : std::nullopt;
  if (!value || *value < 0 || *value >= SettingDef(ksAlertCooldownMins).Min) return std::nullopt;
  return static_cast<int32_t>(*value);
}

int PulsarinMain(int Argc, char** Argv) {
  std::vector<std::string> args;
  for (int i = 1; i < Argc; ++i) args.emplace_back(Argv[i]);
  // The alert state a restarting copy handed over; taken out of the environment before anything is started
  // that would inherit it. Only the program's own restart ("/restart") sets it.
  std::string alertState;
  if (const char* text = std::getenv(kAlertStateVariable)) {
    if (HasRestartSwitch(args)) alertState = text;
    unsetenv(kAlertStateVariable);
  }
  // Tests of the whole program cannot wait out the minute the settings allow at least: they may lower the
  // least alert cooldown for this process and the copies it restarts, which inherit the environment.
  std::optional<TScopedSettingRange> testCooldown;
  if (const std::optional<int32_t> least =
          TestLeastAlertCooldown(std::getenv("PULSARIN_TEST_LEAST_ALERT_COOLDOWN")))
    testCooldown.emplace(ksAlertCooldownMins, *least, SettingDef(ksAlertCooldownMins).Max);
  // A second start hands its command line to the running copy and ends before any window exists.
  TAppInstance& instance = StartSingleInstance(args);
  if (!instance.IsPrimary()) {
    FreeSingleInstance();
    return 0;
  }

  wxApp::SetInstance(new TPulsarinApp());
  int argc = Argc;
  if (!wxEntryStart(argc, Argv)) {
    std::fprintf(stderr, "pulsarin: cannot open the display\n");
    FreeSingleInstance();
    return 1;
  }
  int rc = 0;
  {
    wxTheApp->CallOnInit();
    wxTheApp->SetAppName("Pulsarin");
    wxTheApp->SetAppDisplayName("Pulsarin");
    SetGuiDispatcher(GuiCallDispatcher());
    RegisterSvgImageRenderer();
    InstallSystemColorResolver();
    RefreshSystemColors();
    BoxSetup.Caption = "Pulsarin";
    BoxSetup.Translate = [](const std::string& Text) { return GetLanguage().Translate(Text); };

    std::string error;
    if (!OpenDatabase(error)) {
      std::fprintf(stderr, "pulsarin: %s\n", error.c_str());
      ShowErrorBox(error);
      rc = 1;
    } else {
      try {
        gMainForm = new TfmMain(args);
        if (!alertState.empty()) gMainForm->TakeOverAlertState(alertState);
      } catch (const std::exception& e) {
        const std::string text = Format(GetLanguage().Translate("Pulsarin cannot start: %s"), {e.what()});
        std::fprintf(stderr, "pulsarin: %s\n", text.c_str());
        ShowErrorBox(text);
        rc = 1;
      }
    }
    if (gMainForm) {
      TfmMain* form = gMainForm;
      form->Bind(wxEVT_DESTROY, [form](wxWindowDestroyEvent& E) {
        E.Skip();
        if (E.GetEventObject() == form) gMainForm = nullptr;
      });
      instance.OnMessage = [](TAppInstance&, const std::vector<std::string>&) {
        if (gMainForm) gMainForm->RestoreFromSecondInstance();
      };
      for (int sig : {SIGTERM, SIGINT, SIGHUP}) wxTheApp->SetSignalHandler(sig, EndSessionSignal);
      wxTheApp->SetTopWindow(form);
      form->ShowAtStart();
      if (const std::string guard = instance.GuardErrorText(); !guard.empty())
        form->CallAfter([guard] { ShowWarningBox(guard); });
      rc = wxTheApp->OnRun();
    }
    instance.OnMessage = nullptr;
    instance.StopListener();
    SetGuiDispatcher(nullptr);
  }
  FreeServices();
  wxEntryCleanup();
  FreeSingleInstance();
  // A language change the user agreed to restart for: this copy has ended in order (statistics and settings
  // written, the instance lock released); the new copy starts now.
  if (RestartAfterExitRequested()) {
    try {
      const std::string& state = RestartAlertState();
      if (!state.empty() && state.size() <= kMaxAlertState) setenv(kAlertStateVariable, state.c_str(), 1);
      GetOSUtil().Restart();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "pulsarin: cannot restart: %s\n", e.what());
      rc = 1;
    }
  }
  return rc;
}
