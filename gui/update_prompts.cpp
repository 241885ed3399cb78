// The update checker's prompts.
#include "gui/update_prompts.h"

#include "base/format.h"
#include "base/log.h"
#include "core/lang.h"
#include "core/settings.h"
#include "desktop/online_update.h"
#include "gui/legend.h"
#include "gui/message_box.h"

#include <exception>

namespace {

// Ties the update checker to the message box and the settings. ConnectUpdatePrompts installs the
// checker's three callbacks, so it has to run before a check whose prompts or time stamp matter.
// Both check commands copy the current language into the checker just before they start it. A
// changed setting is saved at once, and a std::exception from saving is only logged, so it does
// not reach the checker or the menu command.
void SaveSettings() {
  try {
    GetSettingsManager().Save();
  } catch (const std::exception& e) {
    LogError("update check", e.what());
  }
}

}  // namespace

bool UpdateMessage(uint8_t Kind, const std::string& Text) {
  switch (Kind) {
    case kUpdateInformation:
      ShowInfoBox(Text);
      return true;
    case kUpdateError:
      ShowErrorBox(Text);
      return true;
    case kUpdateQuestion:
      return ShowMessageBox(Text, "");
    default:
      return true;
  }
}

std::string UpdateAvailableHtml(const std::string& CurrentVersion, const std::string& NewVersion) {
  TLanguage& lang = GetLanguage();
  // Labels and version numbers are escaped, so a character such as < in them shows as text and
  // does not become markup.
  return FormatHtml(lang.Translate("New version of %s is available!"), {"Pulsarin"}) +
         "<div class=\"detail\">" + HtmlEscape(lang.Translate("Your version")) + ": " +
         HtmlEscape(CurrentVersion) + "<br>" + HtmlEscape(lang.Translate("New version")) + ": <b>" +
         HtmlEscape(NewVersion) + "</b></div>";
}

bool UpdateAvailablePrompt(const std::string& CurrentVersion, const std::string& NewVersion) {
  TLanguage& lang = GetLanguage();
  // The result is the index of the pressed button: 0 is "Download Now", and whatever else comes
  // back counts as "Later".
  return ShowBox(bkUpdate, "", UpdateAvailableHtml(CurrentVersion, NewVersion),
                 {lang.Translate("Download Now"), lang.Translate("Later")}) == 0;
}

void ConnectUpdatePrompts(TOnlineUpdate& Updater) {
  Updater.OnMessage = [](uint8_t Kind, const std::string& Text) { return UpdateMessage(Kind, Text); };
  Updater.OnNewVersion = [](const std::string& Local, const std::string& Remote) {
    return UpdateAvailablePrompt(Local, Remote);
  };
  Updater.OnChecked = [](TOnlineUpdate& Sender) {
    GetSettingsManager().WriteInteger("UPDATE_CHECKED", Sender.LastCheck);
    SaveSettings();
  };
}

void AutoCheckForUpdates(TOnlineUpdate& Updater) {
  Updater.Language = GetLanguage().CurrentLanguage();
  Updater.CheckAutomatically();
}

void CheckForUpdatesNow(TOnlineUpdate& Updater) {
  Updater.Language = GetLanguage().CurrentLanguage();
  Updater.Check(/*Silent=*/false);
}

void SetAutoUpdate(TOnlineUpdate& Updater, bool Checked) {
  Updater.AutoCheck = Checked;
  GetSettingsManager().WriteBool("AUTO_UPDATE", Checked);
  SaveSettings();
}
