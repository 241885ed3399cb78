// The Language menu and the restart it offers.
#include "gui/language_menu.h"

#include "base/log.h"
#include "core/lang.h"
#include "core/settings.h"
#include "gui/form_translation.h"
#include "gui/internal/form_util.h"
#include "gui/message_box.h"

#include <wx/control.h>
#include <wx/menu.h>

#include <atomic>
#include <exception>

namespace {
std::atomic<bool> gRestart{false};
std::string& RestartAlertText() {
  static std::string text;
  return text;
}
}  // namespace

void RequestRestartAfterExit() { gRestart = true; }
bool RestartAfterExitRequested() { return gRestart; }
void CancelRestartAfterExit() {
  gRestart = false;
  RestartAlertText().clear();
}
void SetRestartAlertState(std::string Text) { RestartAlertText() = std::move(Text); }
const std::string& RestartAlertState() { return RestartAlertText(); }

TLanguageMenu::TLanguageMenu(wxMenu* Menu, std::function<void()> Exit) : Menu_(Menu), Exit_(std::move(Exit)) {
  SkipMenuTranslation(Menu_);
  Menu_->Bind(wxEVT_MENU, [this](wxCommandEvent& E) {
    const auto it = Names_.find(E.GetId());
    if (it == Names_.end()) {
      E.Skip();
      return;
    }
    const std::string name = it->second;  // the menu is rebuilt under the click
    LanguageMenuClick(name);
  });
}

void TLanguageMenu::BuildLanguageMenu() {
  while (Menu_->GetMenuItemCount() > 0) Menu_->Destroy(Menu_->FindItemByPosition(0));
  Names_.clear();
  TLanguage& lang = GetLanguage();
  const std::string current = lang.CurrentLanguage();
  for (const std::string& name : lang.GetLanguageNames()) {
    // A language name may hold "&": it is shown, not taken as a mnemonic.
    wxMenuItem* item = Menu_->AppendRadioItem(wxID_ANY, wxControl::EscapeMnemonics(ToWx(name)));
    item->Check(name == current);
    Names_[item->GetId()] = name;
  }
}

void TLanguageMenu::LanguageMenuClick(const std::string& Name) {
  TLanguage& lang = GetLanguage();
  if (Name == lang.CurrentLanguage()) {
    // Choosing the current language changes nothing (a radio item may have moved its check: put it back).
    BuildLanguageMenu();
    return;
  }
  lang.SetLanguage(Name);
  try {
    GetLocalSettings().WriteString("General", "Language", lang.CurrentLanguage());
  } catch (const std::exception& e) {
    LogError("language", e.what());
  }
  if (ShowMessageBox(lang.Translate("Your changes will take effect after a restart. Restart now?"), "")) {
    RequestRestartAfterExit();
    if (Exit_) Exit_();
    return;
  }
  BuildLanguageMenu();
}
