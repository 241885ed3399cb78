// The application of the pulsarin-dev windows.
#include "tools/dev_gui.h"

#include "base/strings.h"
#include "render/view/wx/queued_calls.h"
#include "render/view/wx/system_colors.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Runs wxWidgets demo windows or dialogs from a plain command, and gives them a theme switch and a
// throwaway home for their settings. Both runners start the library by hand, call the supplied
// function and shut the library down again; one then enters the main event loop, while the other
// relies on the dialogs' own modal loops. The temporary home works through environment variables,
// so it has to exist before the code that reads them runs.
class TDemoApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

// The theme found at the first toggle; empty until then.
std::string gStartTheme;

}  // namespace

int RunGuiDemo(std::span<char*> Args, const char* Usage, const std::function<wxFrame*()>& Build) {
  int quitAfter = 0;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (std::strcmp(Args[i], "--quit-after") == 0 && i + 1 < Args.size()) {
      quitAfter = StrToIntDef(Args[++i], -1);
      // A negative or unreadable number becomes 0, which means no timer: the window stays until it
      // is closed.
      if (quitAfter < 0) quitAfter = 0;
    } else {
      std::fprintf(stderr, "usage: %s\n", Usage);
      return 2;
    }
  }
  int argc = 1;
  char name[] = "pulsarin-dev";
  char* argv[] = {name, nullptr};
  // The library takes over the application object and deletes it during cleanup.
  wxApp::SetInstance(new TDemoApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "pulsarin-dev: no display to open a window on\n");
    return 1;
  }
  int rc = 0;
  {
    wxTheApp->CallOnInit();
    RefreshSystemColors();
    wxFrame* frame = Build();
    frame->Show();
    // Declared inside the inner block so that the timer is gone before wxEntryCleanup runs.
    std::unique_ptr<TLumoraTimer> quit;
    if (quitAfter > 0) {
      quit = std::make_unique<TLumoraTimer>(static_cast<uint32_t>(quitAfter));
      // A forced close cannot be vetoed, and losing the last window ends OnRun.
      quit->OnTimer = [frame] { frame->Close(true); };
      quit->SetEnabled(true);
    }
    rc = wxTheApp->OnRun();
  }
  wxEntryCleanup();
  return rc;
}

int RunGuiDialogs(const std::function<int()>& Show) {
  int argc = 1;
  char name[] = "pulsarin-dev";
  char* argv[] = {name, nullptr};
  wxApp::SetInstance(new TDemoApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "pulsarin-dev: no display to open a window on\n");
    return 1;
  }
  int rc = 0;
  {
    wxTheApp->CallOnInit();
    // Otherwise closing one dialog could count as the last window going and end the application
    // before Show is through.
    wxTheApp->SetExitOnFrameDelete(false);
    RefreshSystemColors();
    rc = Show();
  }
  wxEntryCleanup();
  return rc;
}

void ToggleDarkTheme() {
  GtkSettings* settings = gtk_settings_get_default();
  gchar* current = nullptr;
  g_object_get(settings, "gtk-theme-name", &current, nullptr);
  const std::string now = current ? current : "";
  // g_object_get returned a copy owned by the caller; now already holds its text.
  g_free(current);
  if (gStartTheme.empty()) gStartTheme = now.empty() ? "Adwaita" : now;
  const bool dark = now == "HighContrastInverse";
  g_object_set(settings, "gtk-theme-name", dark ? gStartTheme.c_str() : "HighContrastInverse", nullptr);
}

TDevTempHome::TDevTempHome() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/pulsarin-dev-XXXXXX";
  // mkdtemp replaces the X's inside the string itself. On failure Path_ stays empty, the
  // environment is left alone and the destructor removes nothing.
  if (mkdtemp(pattern.data())) Path_ = pattern;
  if (Path_.empty()) return;
  setenv("XDG_DATA_HOME", (Path_ + "/data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Path_ + "/config").c_str(), 1);
  // No session bus: the keyring is not reached (passwords of a demo last the demo) and none is started.
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/pulsarin-dev-bus", 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  std::fprintf(stderr, "pulsarin-dev: settings and database in %s (removed at the end)\n", Path_.c_str());
}

TDevTempHome::~TDevTempHome() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  if (!Path_.empty()) std::filesystem::remove_all(Path_, ec);
}
