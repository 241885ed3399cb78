// The configuration as a file: File, Export Configuration (a compacted copy of the database), File, Import
// Configuration (the database replaced by such a copy) and the recent configuration files under the import
// item of the File menu.
//
// Export refuses the live database file as its target; the copy is made through the database's backup (so
// a running monitor keeps writing meanwhile) and carries no e-mail password. Import refuses the live file as
// its source and checks the file in full before anything changes (a refused file leaves the database, its
// backup and monitoring untouched); the check runs on a thread of its own while the window keeps drawing
// with a busy cursor. Before a good file is applied, everything it would change about where alert mail goes
// or what runs on an alert (server, port, encryption, user, recipients, automatic sending, program,
// arguments, the switches of both) and a password it brings are shown in one question whose default is
// "No"; "No" imports the rest and keeps the user's own mail and program settings, and a password of the file
// reaches the keyring only with "Yes". Then the file's rows become a new database; monitoring stops while it
// takes the live file's place, the database replaced becomes the one backup beside it ("Pulsarin.db.bak"),
// settings, tags and hosts are reloaded (hosts that stayed keep their state) and monitoring restarts.
//
// The recent list keeps 9 files, newest first, stored in the local settings file after every change.
//
// GUI thread only. The main window gives the hooks that stop and restart its own timers and views.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TMRUFiles;
class wxWindow;

// What the main window does around an import.
struct TConfigImportHooks {
  // Before: the refresh and statistics timers off, the route trace stopped.
  std::function<void()> BeforeImport;
  // After the settings, tags and hosts were reloaded: the alert engine rereads its settings and forgets the
  // hosts named (dropped or replaced by the import); the hosts that stayed keep their alert state, so that
  // nothing is raised again for a state that did not change.
  std::function<void(const std::vector<int32_t>& GoneHosts)> ReloadAlerts;
  // After (success or failure; monitoring runs again): the route view cleared, both timers on, the tag filter
  // bars refilled, the views, the detail panel and the status line refreshed.
  std::function<void()> AfterImport;
};

class TConfigFiles {
 public:
  // Recent is the File menu's recent list (anchored at "Import Configuration..."); its clicks come here.
  TConfigFiles(TMRUFiles& Recent, TConfigImportHooks Hooks);
  TConfigFiles(const TConfigFiles&) = delete;
  TConfigFiles& operator=(const TConfigFiles&) = delete;

  // The stored list (only files that still exist), the first entry on top.
  void LoadMRUMenu();
  // Stores the list in the local settings file (a failure is logged).
  void SaveMRU();

  // The commands, with their file dialogs over Parent.
  void acExportConfigExecute(wxWindow* Parent);
  void acImportConfigExecute(wxWindow* Parent);
  // A recent file chosen: asked and imported, or warned about and dropped when it no longer exists.
  void MRUFileClick(const std::string& FileName);

  // The work after the dialogs; each shows its own error box. True on success.
  bool ExportConfigFile(const std::string& FileName);
  bool ImportConfigFile(const std::string& FileName);

  // The backup kept beside the database before an import.
  static std::string BackupPath();

 private:
  TMRUFiles& Recent_;
  TConfigImportHooks Hooks_;
};

// Runs Work on a thread of its own and waits for it in an event loop of its own, so that the windows keep
// drawing; meanwhile the cursor says the program is busy and no window takes input. An exception of Work is
// raised here. GUI thread.
void RunWhileBusy(const std::function<void()>& Work);

// Whether two paths name the same existing file (links and relative parts resolved).
bool SameFile(const std::string& A, const std::string& B);
