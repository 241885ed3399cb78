// Help, Language: one radio item per language of the translations, the current one checked. Choosing
// another language selects it, stores it in the local settings file and offers a restart; the restart
// leaves through the program's ordinary Exit (statistics and settings written) and the new copy is started
// once the old one has ended. Declining keeps the program running: the menu then checks the new language,
// new windows show it at once and open ones when they are next shown.
//
// GUI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>

class wxMenu;

class TLanguageMenu {
 public:
  // Menu is the Language submenu (its items are made here and never translated). Exit is the main window's
  // Exit command, called when the user agrees to restart.
  TLanguageMenu(wxMenu* Menu, std::function<void()> Exit);
  TLanguageMenu(const TLanguageMenu&) = delete;
  TLanguageMenu& operator=(const TLanguageMenu&) = delete;

  // Empties the menu and fills it with the sorted language names.
  void BuildLanguageMenu();
  // The user chose the language of that name.
  void LanguageMenuClick(const std::string& Name);
  wxMenu* Menu() const { return Menu_; }

 private:
  wxMenu* Menu_;
  std::function<void()> Exit_;
  std::map<int, std::string> Names_;  // the items' menu ids and language names
};

// The program ends and a new copy of it starts: set by an agreed language change, read by the program's
// entry after the main loop and everything else has ended.
void RequestRestartAfterExit();
bool RestartAfterExitRequested();
// Clears the request and the alert state below (the tests).
void CancelRestartAfterExit();
// What the ending copy hands to the new one: its alert state (TAlertProcessor::HandOverText), set when the
// main window closes for the restart.
void SetRestartAlertState(std::string Text);
const std::string& RestartAlertState();
