// The online update check's questions and messages in the program's message box, and its commands: Help,
// Check for Updates (a manual check that always reports) and Help, Check Automatically (stored as
// AUTO_UPDATE). The check itself runs in the desktop's update checker.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <string>

class TOnlineUpdate;

// A message of the checker: kind 0 information, 1 error (both answered true), 2 a yes/no question (the
// answer); other kinds show nothing and answer true.
bool UpdateMessage(uint8_t Kind, const std::string& Text);
// A new version: true when the user chose "Download Now".
bool UpdateAvailablePrompt(const std::string& CurrentVersion, const std::string& NewVersion);
// The HTML of that question.
std::string UpdateAvailableHtml(const std::string& CurrentVersion, const std::string& NewVersion);

// Gives the checker the prompts above and the handler that stores UPDATE_CHECKED after each counted check.
void ConnectUpdatePrompts(TOnlineUpdate& Updater);
// The commands.
void AutoCheckForUpdates(TOnlineUpdate& Updater);
void CheckForUpdatesNow(TOnlineUpdate& Updater);
void SetAutoUpdate(TOnlineUpdate& Updater, bool Checked);
