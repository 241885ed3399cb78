// TfmMain: the program's main window, the one place where the monitoring core, the views, the dialogs and the
// desktop services meet.
//
// The window shows the hosts as a table, as tiles or as a route (a tab-less book of three pages), the
// selected host's graphs in the detail panel under them (a splitter that can hide it) and the status line at
// the bottom. Once a second (tmRefresh) it takes one snapshot of every host, lets the alert engine judge them
// and runs the actions asked for, refreshes the views, the detail panel, the status line and the panel
// widget; once a minute it has the statistics written on the core's writer thread.
//
// States and the functions that change them:
//   created (the constructor runs the whole start-up in a fixed order; it raises when the database cannot be
//   opened or the hosts cannot be loaded) -> shown (ShowMainWindow; or left hidden with a tray icon when
//   START_MINIMISED is on) <-> hidden in the tray (a close while MINIMISE_TO_TRAY is on, no Exit chosen and a
//   tray icon exists; timers and threads keep running; the tray's Show, a click on the icon or a second start
//   show it again) -> closing (FormCloseQuery: timers off, statistics written, threads stopped; FormClose:
//   the window state stored) -> destroyed (the destructor: threads stopped again, queued calls dropped,
//   helpers freed). Every Exit (menu, tray, session end) first ends the modal dialogs and message boxes that
//   are open, then closes for good.
//
// Lock rule: no dialog or box is shown while the host-manager lock is held, and ping threads are stopped or
// started only after it has been released.
//
// GUI thread only. Calls queued for later (maximising, the automatic update check, status-line links, a
// failed panel widget, the second start's hand-over) are bound to the window and dropped when it goes.
#pragma once

#include "core/snapshot.h"
#include "core/types.h"
#include "desktop/dark_mode.h"
#include "gui/alert_actions.h"
#include "gui/form.h"
#include "gui/status_line.h"
#include "render/view/wx/queued_calls.h"

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/weakref.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class TArborixImageList;
class TArborixTreeWindow;
class TArborixWxMenu;
class TCommonStringTree;
class TConfigFiles;
class TCustomTrayIcon;
class TDetailPanelHelper;
class TFormHtmlView;
class TLumoraAction;
class TLumoraActionList;
class TLumoraTagBar;
class TLumoraTagBarCore;
class TLanguageMenu;
class TLumoraTimer;
class TMRUFiles;
class TOnlineUpdate;
class TRouteViewHelper;
class TStateSwitch;
class TTableViewHelper;
class TTaskbarCommands;
class TTaskbarElement;
class TTilesViewHelper;
class wxMenu;
class wxMenuItem;
class wxPanel;
class wxSimplebook;
class wxSplitterWindow;
class wxTextCtrl;
class wxToolBar;

// The pages of the views book.
enum : int { kPageTable = 0, kPageTiles = 1, kPageRoute = 2 };

// One entry of the sample-host table.
struct TSampleHost {
  const char* Address;
  const char* DisplayName;
};
// Three public name servers by address and seven well-known web sites by name, in several countries.
extern const TSampleHost SampleHosts[10];

class TfmMain : public TForm<wxFrame> {
 public:
  // The whole start-up (see the file comment). Args are the command-line arguments after the program name
  // ("/nowidget" or "-nowidget" switches the panel widget off for this and later runs).
  explicit TfmMain(const std::vector<std::string>& Args);
  ~TfmMain() override;

  // ---- Life cycle.
  // Shows the window unless START_MINIMISED is on and a tray icon exists; the program entry calls it once.
  void ShowAtStart();
  // The alert state the copy before handed over when it restarted this one (TAlertProcessor::TakeOver);
  // called before the first tick.
  void TakeOverAlertState(const std::string& Text);
  // Shows the window, brings it to the front and restores it when minimised.
  void RestoreFromSecondInstance();
  void pmiTrayShowClick();
  void TrayIconClick();
  // File, Exit and the tray's Exit: the window closes for good whatever MINIMISE_TO_TRAY says.
  void acExitExecute();
  void pmiTrayExitClick();
  // The tray icon exists while MINIMISE_TO_TRAY or START_MINIMISED is on and the desktop has a tray.
  void UpdateTrayIcon();
  void SetTrayIconImage();
  void MaximizeWindow();
  void StatusViewResize();

  // ---- The tick.
  void tmRefreshTimer();
  void StatsTimerTimer();
  void LoadAlertSettings();
  void ProcessAlerts(const THostSnapshotList& Snapshots);

  // ---- The status line.
  // Rebuilds the line (nothing while the window is hidden); the view gets it only when it changed.
  void UpdateStatusBar();
  // Says once per run, in a box, that the database cannot store changes (the status line says so for as
  // long as it lasts).
  void CheckStorage();
  void hvStatusAnchorClick(const std::string& Url);
  void ToggleStatusFilter(TStatusGroup Group);
  void ShowAlertSettings();

  // ---- Views, filters and commands.
  void RefreshHostViews();
  void UpdateDetailPanel();
  // The selection of the page shown (page 2: the table's, else the tiles'); null for none.
  const THostSnapshot* SelectedSnapshot();
  std::vector<int32_t> SelectedHostIDs();
  bool HasSelection();
  void SetActiveView(int Page);
  void ShowDetailPanel(bool Value);
  void SetTileSize(int Size);
  void ShowSettings(int Page);
  // The legend window: brought to the front when open, else made and shown without blocking.
  void ShowLegend();
  void FillTagFilterBar(TLumoraTagBar& Bar, const std::vector<int32_t>* TagIDs);
  void RefreshTagFilterBars();
  void TagFilterChanged(TLumoraTagBar& Source, TLumoraTagBar& Mirror, int32_t TagID, bool Checked);
  // The host commands; each acts on the selection of the page shown.
  void AddHost();
  void HostEdit();
  void HostDuplicate();
  void HostRemove();
  void HostPause();
  void HostResume();
  void HostTags();
  void HostTrace();
  void AddSampleHosts();
  // File, Import Hosts.
  void ImportHosts();
  void pmiTrayPauseAllClick();
  void TestNotification();

  // ---- State, for the program entry, diagnosis and tests.
  TLumoraActionList& Actions() { return *alMain; }
  TLumoraAction* Action(const char* Name);
  int ActivePage() const;
  TStatusGroup StatusFilter() const { return StatusFilter_; }
  int TileSize() const { return TileSize_; }
  bool DetailPanelVisible() const { return DetailPanelVisible_; }
  bool ExplicitExit() const { return ExplicitExit_; }
  bool Closing() const { return Closing_; }
  const std::string& LastStatusText() const { return LastStatusText_; }
  TAlertProcessor& Alerts() { return Alerts_; }
  TCustomTrayIcon* TrayIcon() const { return TrayIcon_.get(); }
  wxMenu* TrayMenu() const { return pmTray.get(); }
  wxMenuItem* TrayPauseAllItem() const { return pmiTrayPauseAll; }
  wxMenu* HostMenu() const { return pmHost.get(); }
  TFormHtmlView* StatusView() const { return hvStatus; }
  // The status line's fragment as last handed to its view.
  const std::string& StatusHtml() const { return StatusHtml_; }
  wxWindow* LegendWindow() const { return Legend_; }
  TTableViewHelper* TableView() const { return Table_.get(); }
  TTilesViewHelper* TilesView() const { return Tiles_.get(); }
  TRouteViewHelper* RouteView() const { return Route_.get(); }
  TDetailPanelHelper* DetailPanel() const { return Detail_.get(); }
  TCommonStringTree* HostTree() const { return stHosts; }
  TArborixTreeWindow* HostTreeWindow() const { return twHosts; }
  wxTextCtrl* TableFilterEdit() const { return edTableFilter; }
  wxTextCtrl* TilesFilterEdit() const { return edTilesFilter; }
  TLumoraTagBar* TableTagBar() const { return tgTableTags; }
  TLumoraTagBar* TilesTagBar() const { return tgTilesTags; }
  TStateSwitch* TileSizeSwitch() const { return ssTileSize; }
  wxPanel* DetailPanelWindow() const { return pnDetail; }
  wxSplitterWindow* DetailSplitter() const { return spDetail; }
  TTaskbarElement* TaskbarWidget() const { return TaskbarWidget_.get(); }
  TMRUFiles* RecentFiles() const { return MRU_.get(); }
  TConfigFiles* ConfigFiles() const { return Config_.get(); }
  TLanguageMenu* LanguageMenu() const { return Language_.get(); }
  TTaskbarCommands* TaskbarCommands() const { return Taskbar_.get(); }
  TOnlineUpdate* Updater() const { return Updater_.get(); }
  TLumoraTimer* RefreshTimer() const { return tmRefresh.get(); }
  TLumoraTimer* StatsTimer() const { return StatsTimer_.get(); }
  // Times the status line's view was given a new text.
  int StatusUpdates() const { return StatusUpdates_; }

 private:
  // Start-up pieces, in the order the constructor runs them.
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildLayout();
  void BuildTablePage();
  void BuildTilesPage();
  TLumoraTagBar* CreateTagFilterBar(wxWindow* Page);
  void BuildRecentFiles();
  void CreateTaskbarWidget();
  void TaskbarWidgetFailed(TTaskbarElement* Widget);
  void AutoCheckForUpdates();
  // The main form's own texts in the current language (actions, menus, hints of the quick filters).
  void TranslateMainForm();

  // Close events.
  void FormShow(wxShowEvent& Event);
  void FormCloseEvent(wxCloseEvent& Event);
  // Whether a close hides the window to the tray.
  bool ClosesToTray() const;
  // FormCloseQuery's work when the window closes for good: timers off, statistics written, threads stopped.
  void StopMonitoring();
  // FormClose's work: the window state into the settings.
  void StoreWindowState();
  // Ends every modal dialog and box that is open, then closes the window once their loops have returned.
  void CloseForGood();

  // Table events.
  void TableMouseDown(int32_t X, int32_t Y);
  void TableDblClick();
  // The Delete key: the Remove command while the table or the tiles have the focus.
  void FrameCharHook(wxKeyEvent& Event);
  bool FocusInHostViews() const;
  // Pause or resume the hosts with these identifiers (those whose state differs).
  void SetHostsPaused(const std::vector<int32_t>& HostIDs, bool Paused);
  void UpdateTrayPauseAllCaption();
  // The window on which boxes and dialogs are shown.
  wxWindow* DialogOwner();

  // The English texts of the form, kept so that every translation starts from them.
  struct TFormTexts {
    std::map<TLumoraAction*, std::pair<std::string, std::string>> Actions;  // caption, hint
    std::vector<std::pair<int, std::string>> Menus;                         // menu-bar index, title
    std::vector<std::pair<wxMenuItem*, std::string>> Items;                 // items without an action
    std::vector<std::pair<int, std::string>> Tools;                         // tool id, label
  };
  TFormTexts Texts_;

  // Components.
  std::unique_ptr<TLumoraActionList> alMain;
  TLumoraAction *acAddHost = nullptr, *acAddSampleHosts = nullptr, *acImportHosts = nullptr,
                *acExportConfig = nullptr, *acImportConfig = nullptr, *acSettings = nullptr,
                *acExit = nullptr, *acTestNotification = nullptr, *acViewTable = nullptr,
                *acViewTiles = nullptr, *acViewRoute = nullptr, *acShowDetailPanel = nullptr,
                *acRefresh = nullptr, *acTileSizeSmall = nullptr, *acTileSizeMedium = nullptr,
                *acTileSizeLarge = nullptr, *acHostPause = nullptr, *acHostResume = nullptr,
                *acHostTrace = nullptr, *acHostEdit = nullptr, *acHostDuplicate = nullptr,
                *acHostTags = nullptr, *acHostRemove = nullptr, *acHelpOnline = nullptr, *acAbout = nullptr,
                *acLegend = nullptr, *acCheckForUpdates = nullptr, *acAutoUpdate = nullptr;
  wxMenuItem* mmiImportConfig = nullptr;
  wxMenu* mmiLanguage = nullptr;
  std::unique_ptr<wxMenu> pmHost;
  std::unique_ptr<TArborixWxMenu> pmHostHandle_;
  std::unique_ptr<wxMenu> pmTray;
  wxMenuItem* pmiTrayPauseAll = nullptr;
  wxToolBar* tbMain = nullptr;
  wxPanel* pnMain = nullptr;
  wxSplitterWindow* spDetail = nullptr;
  wxSimplebook* nbViews = nullptr;
  wxPanel *pgTable = nullptr, *pgTiles = nullptr, *pgRoute = nullptr;
  wxPanel* pnDetail = nullptr;
  TFormHtmlView* hvStatus = nullptr;
  wxTextCtrl *edTableFilter = nullptr, *edTilesFilter = nullptr;
  TStateSwitch* ssTileSize = nullptr;
  TLumoraTagBar *tgTableTags = nullptr, *tgTilesTags = nullptr;
  TArborixTreeWindow* twHosts = nullptr;
  TCommonStringTree* stHosts = nullptr;
  std::unique_ptr<TArborixImageList> ilStatus;

  // Objects made at start-up.
  TDarkMode DarkMode_;
  TAlertProcessor Alerts_;
  TStatusIcons StatusIcons_;
  std::unique_ptr<TOnlineUpdate> Updater_;
  std::unique_ptr<TTableViewHelper> Table_;
  std::unique_ptr<TTilesViewHelper> Tiles_;
  std::unique_ptr<TRouteViewHelper> Route_;
  std::unique_ptr<TDetailPanelHelper> Detail_;
  std::unique_ptr<TLumoraTimer> tmRefresh;
  std::unique_ptr<TLumoraTimer> StatsTimer_;
  std::unique_ptr<TCustomTrayIcon> TrayIcon_;
  std::unique_ptr<TTaskbarElement> TaskbarWidget_;
  std::unique_ptr<TMRUFiles> MRU_;
  std::unique_ptr<TConfigFiles> Config_;
  std::unique_ptr<TLanguageMenu> Language_;
  std::unique_ptr<TTaskbarCommands> Taskbar_;
  wxWeakRef<wxWindow> Legend_;
  TLumoraQueuedCalls Calls_;
  // Dialogs ended by an Exit that waits for them to be freed, and how often it has looked.
  std::vector<wxWeakRef<wxDialog>> EndedDialogs_;
  int CloseRounds_ = 0;
  std::unique_ptr<TLumoraTimer> CloseTimer_;

  // State.
  std::string LastStatusText_;
  std::string StatusHtml_;
  TStatusGroup StatusFilter_ = sgAll;
  int TileSize_ = 1;
  bool DetailPanelVisible_ = true;
  bool ExplicitExit_ = false;
  bool LanguageMenuBuilt_ = false;
  bool UpdatingTagBars_ = false;
  bool StartMinimised_ = false;
  // The window size from the settings until the window manager's decorations are known (see the constructor).
  bool MinimumSet_ = false;  // the minimum size was handed to the window after its first show
  bool Closing_ = false;
  bool MonitoringStopped_ = false;
  bool StorageWarned_ = false;
  int StatusUpdates_ = 0;
  // The status line's width its height was last fitted at (a new width may wrap the line).
  int StatusWidth_ = -1;
  bool StatusFitQueued_ = false;
  std::string TableFilterText_;
};
