// The main window's life: start-up in its fixed order, showing, closing to the tray or for good, the tray
// icon and the hand-over from a second start.
#include "gui/main_form.h"

#include "base/log.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/storage.h"
#include "core/tag_manager.h"
#include "desktop/email.h"
#include "desktop/mru_files.h"
#include "desktop/online_update.h"
#include "desktop/os_util.h"
#include "desktop/taskbar_widget.h"
#include "desktop/tray_icon.h"
#include "gui/common_tree.h"
#include "gui/config_files.h"
#include "gui/detail_panel.h"
#include "gui/form_html_view.h"
#include "gui/internal/form_util.h"
#include "gui/language_menu.h"
#include "gui/route_view.h"
#include "gui/table_view.h"
#include "gui/taskbar_commands.h"
#include "gui/tiles_view.h"
#include "gui/update_prompts.h"
#include "render/graphics/wx/bitmap_wx.h"
#include "render/view/wx/actions.h"
#include "render/view/wx/queued_calls.h"
#include "treeview/painting.h"
#include "treeview/wx/tree_window.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/splitter.h>

#include <algorithm>
#include <exception>

namespace {

// Where the update check asks for the newest version, and the page that offers it.
constexpr const char* kVersionUrl = "https://www.quorvane.com/pulsarin/version.txt";
constexpr const char* kDownloadUrl = "https://www.quorvane.com/pulsarin/";

bool HasSwitch(const std::vector<std::string>& Args, std::string_view Name) {
  for (const std::string& a : Args) {
    std::string_view s(a);
    if (s.starts_with("--"))
      s.remove_prefix(2);
    else if (s.starts_with("/") || s.starts_with("-"))
      s.remove_prefix(1);
    else
      continue;
    if (s.size() == Name.size() &&
        std::equal(s.begin(), s.end(), Name.begin(), [](char a, char b) { return std::tolower(a) == b; }))
      return true;
  }
  return false;
}

// The modal dialogs and boxes that are open, innermost last.
std::vector<wxDialog*> OpenModalDialogs() {
  std::vector<wxDialog*> open;
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) open.push_back(d);
  return open;
}

}  // namespace

TfmMain::TfmMain(const std::vector<std::string>& Args)
    : TForm<wxFrame>(nullptr, wxID_ANY, "Pulsarin", wxDefaultPosition, wxSize(1000, 680),
                     wxDEFAULT_FRAME_STYLE, "fmMain") {
  TSettingsManager& settings = GetSettingsManager();
  // The designed form: actions, menus, tool bar, the book with its pages, the detail panel, the status line.
  BuildActions();
  BuildMenus();
  BuildToolBar();
  BuildLayout();
  Language_ = std::make_unique<TLanguageMenu>(mmiLanguage, [this] { acExitExecute(); });
  {
    const wxBitmap icon = RenderSvgResourceToBitmap("MAIN_ICON", FromDIP(48), FromDIP(48));
    if (icon.IsOk()) {
      wxIconBundle icons;
      wxIcon i;
      i.CopyFromBitmap(icon);
      icons.AddIcon(i);
      SetIcons(icons);
    }
  }

  // 1-2. The caption; the e-mail sender's name and hourly limit.
  SetTitle("Pulsarin");
  LanguageMenuBuilt_ = false;
  TEmailSender& mail = GetEmailSender();
  mail.AppName = "Pulsarin";
  mail.MaxPerHour = 12;
  // 3-4. (Texts are translated when the window shows.) Dark mode when the desktop's theme is dark.
  if (GetOSUtil().IsDarkTheme()) DarkMode_.Apply();
  // 5-9. The detail panel, the window's size in 96-dpi pixels (not below the minimum), maximising after it
  // is shown, the tile size. The size is the window's inside the window manager's frame, as it is stored.
  DetailPanelVisible_ = settings.ReadBool("DETAIL_PANEL_VISIBLE", true);
  // The minimum size is handed to the window once it is shown (FormShow): given before, the toolkit port
  // keeps it as the inner minimum even after the decorations are known, and the window can never be as
  // narrow as its minimum.
  const wxSize minimum = FromDIP(wxSize(600, 400));
  SetSizeInsideFrame(
      wxSize(std::max(FromDIP(settings.ReadInteger("WINDOW_WIDTH", 1000)), minimum.GetWidth()),
             std::max(FromDIP(settings.ReadInteger("WINDOW_HEIGHT", 680)), minimum.GetHeight())));
  Centre();
  if (settings.ReadBool("WINDOW_MAXIMIZED", false)) Calls_.Queue([this] { MaximizeWindow(); });
  TileSize_ = std::clamp(settings.ReadInteger("TILE_SIZE", 1), 0, 2);
  ExplicitExit_ = false;
  // 10-12. The alert settings, the status icons, the status line's resize.
  LoadAlertSettings();
  StatusIcons_ = LoadStatusIcons();
  hvStatus->Bind(wxEVT_SIZE, [this](wxSizeEvent& E) {
    E.Skip();
    StatusViewResize();
  });
  // 13. The update checker, its automatic check queued.
  Updater_ = std::make_unique<TOnlineUpdate>(kVersionUrl, kDownloadUrl);
  Updater_->AutoCheck = settings.ReadBool("AUTO_UPDATE", true);
  Updater_->LastCheck = settings.ReadInteger("UPDATE_CHECKED", 0);
  ConnectUpdatePrompts(*Updater_);
  acAutoUpdate->SetChecked(Updater_->AutoCheck);
  Calls_.Queue([this] { AutoCheckForUpdates(); });
  // 14. The database (opened by the settings already; a failure has raised). One that cannot store changes
  // is used as it is, and the window says so once it shows.
  GetDatabase();
  Calls_.Queue([this] { CheckStorage(); });
  // 15-18. The pages and their helpers.
  BuildTablePage();
  BuildTilesPage();
  Tiles_ = std::make_unique<TTilesViewHelper>(pgTiles, pmHost.get());
  Tiles_->OnSelectionChange = [this] { UpdateDetailPanel(); };
  SetTileSize(TileSize_);
  Route_ = std::make_unique<TRouteViewHelper>(pgRoute, ilStatus.get());
  Detail_ = std::make_unique<TDetailPanelHelper>(pnDetail);
  // 19-21. Tags, hosts, the filter bars, monitoring.
  GetTagManager().Load();
  GetHostManager().LoadHosts();
  FillTagFilterBar(*tgTableTags, nullptr);
  FillTagFilterBar(*tgTilesTags, nullptr);
  GetHostManager().Start();
  // 22-23. The timers.
  StatsTimer_ = std::make_unique<TLumoraTimer>(60000);
  StatsTimer_->OnTimer = [this] { StatsTimerTimer(); };
  StatsTimer_->SetEnabled(true);
  tmRefresh->SetEnabled(true);
  // 24-25. The table page; the views, the status line and the tray icon for the first time.
  SetActiveView(kPageTable);
  ShowDetailPanel(DetailPanelVisible_);
  RefreshHostViews();
  UpdateStatusBar();
  UpdateTrayIcon();
  UpdateTrayPauseAllCaption();
  // 26-28. The panel widget's commands; "nowidget" switches the widget off for good.
  Taskbar_ = std::make_unique<TTaskbarCommands>(
      *alMain, TaskbarWidget_,
      [this](TTaskbarElement& Widget) {
        Widget.OnShowMainWindow = [this] { pmiTrayShowClick(); };
        Widget.PopupMenu = pmTray.get();
      },
      [] { return GetHostManager().GetSnapshots(false, sgAll); });
  {
    wxMenu* view = GetMenuBar()->GetMenu(1);
    size_t position = view->GetMenuItemCount();
    for (size_t i = 0; i < view->GetMenuItemCount(); ++i)
      if (view->FindItemByPosition(i)->GetId() == acShowDetailPanel->Id()) position = i + 1;
    Taskbar_->BuildTaskbarWidgetMenu(pmTray.get(), view, position);
  }
  if (HasSwitch(Args, "nowidget")) settings.WriteInteger("TASKBAR_ENABLED", 0);
  if (settings.ReadBool("TASKBAR_ENABLED", true)) CreateTaskbarWidget();
  // 29. The recent configuration files.
  BuildRecentFiles();

  StartMinimised_ = settings.ReadBool("START_MINIMISED", false);
  Bind(wxEVT_SHOW, &TfmMain::FormShow, this);
  Bind(wxEVT_CLOSE_WINDOW, &TfmMain::FormCloseEvent, this);
  Bind(wxEVT_CHAR_HOOK, &TfmMain::FrameCharHook, this);
}

TfmMain::~TfmMain() {
  Closing_ = true;
  // Nothing ticks while the window goes.
  tmRefresh.reset();
  StatsTimer_.reset();
  CloseTimer_.reset();
  try {
    GetHostManager().Stop();
  } catch (const std::exception& e) {
    LogError("main window", e.what());
  }
  Calls_.Cancel();
  TaskbarWidget_.reset();
  Updater_.reset();
  // The detail panel refers to the views' snapshots: it goes first.
  Detail_.reset();
  Route_.reset();
  Tiles_.reset();
  if (stHosts) stHosts->PopupMenu = nullptr;
  Table_.reset();
  TrayIcon_.reset();
  Config_.reset();
  MRU_.reset();
  Taskbar_.reset();
}

void TfmMain::ShowAtStart() {
  // Hidden at start only when the tray icon gives a way back.
  if (StartMinimised_ && TrayIcon_) return;
  Show();
}

void TfmMain::FormShow(wxShowEvent& Event) {
  Event.Skip();
  if (!Event.IsShown()) return;
  if (!MinimumSet_) {
    MinimumSet_ = true;
    Calls_.Queue([this] { SetMinSize(FromDIP(wxSize(600, 400))); });
  }
  TranslateMainForm();
  Taskbar_->TranslateItems();
  if (!LanguageMenuBuilt_) Language_->BuildLanguageMenu();
  LanguageMenuBuilt_ = true;
  UpdateStatusBar();
}

bool TfmMain::ClosesToTray() const {
  return GetSettingsManager().ReadBool("MINIMISE_TO_TRAY", false) && !ExplicitExit_ && TrayIcon_ != nullptr;
}

void TfmMain::FormCloseEvent(wxCloseEvent& Event) {
  const bool toTray = ClosesToTray() && Event.CanVeto();
  if (!toTray) StopMonitoring();
  StoreWindowState();
  // The copy that a language change starts goes on with this one's alerts.
  if (!toTray && RestartAfterExitRequested()) SetRestartAlertState(Alerts_.HandOverText());
  if (toTray) {
    Event.Veto();
    Hide();
    return;
  }
  Closing_ = true;
  Destroy();
  // The window is freed when the loop next runs idle; with the timers stopped nothing else may wake it (a
  // close from a signal handler or the tray menu).
  wxWakeUpIdle();
}

void TfmMain::TakeOverAlertState(const std::string& Text) {
  if (!Alerts_.TakeOver(Text))
    LogError("alerts", "the alert state handed over by the restart cannot be read");
}

void TfmMain::StopMonitoring() {
  if (MonitoringStopped_) return;
  MonitoringStopped_ = true;
  if (tmRefresh) tmRefresh->SetEnabled(false);
  if (StatsTimer_) StatsTimer_->SetEnabled(false);
  THostManager& m = GetHostManager();
  // The writer finishes what it was asked, then the last buckets are written here.
  m.WaitForStatsWriter();
  try {
    m.FlushStats();
  } catch (const std::exception& e) {
    LogError("statistics", e.what());
  }
  m.Stop();
}

void TfmMain::StoreWindowState() {
  TSettingsManager& s = GetSettingsManager();
  s.WriteBool("WINDOW_MAXIMIZED", IsMaximized());
  if (!IsMaximized() && !IsIconized()) {
    // The size the window is given at the next start: the frame around it is the window manager's.
    const wxSize size = ToDIP(::SizeInsideFrame(*this));
    s.WriteInteger("WINDOW_WIDTH", size.GetWidth());
    s.WriteInteger("WINDOW_HEIGHT", size.GetHeight());
  }
  s.WriteBool("DETAIL_PANEL_VISIBLE", DetailPanelVisible_);
  try {
    s.Save();
  } catch (const std::exception& e) {
    LogError("settings", e.what());
  }
}

void TfmMain::acExitExecute() {
  ExplicitExit_ = true;
  CloseForGood();
}

void TfmMain::pmiTrayExitClick() { acExitExecute(); }

void TfmMain::CloseForGood() {
  // A dialog or box that is open uses what the close frees: the loops end first, innermost first and one at a
  // time (only the running loop can be ended), and the close runs once every dialog that was ended has been
  // freed by the code that showed it (its modal loop and the caller's frame are gone by then). The look is
  // repeated by a timer: a queued call would run again inside the same round of the loop that is to end.
  const std::vector<wxDialog*> open = OpenModalDialogs();
  if (!open.empty()) {
    open.back()->EndModal(wxID_CANCEL);
    EndedDialogs_.emplace_back(open.back());
  }
  std::erase_if(EndedDialogs_, [](const wxWeakRef<wxDialog>& D) { return D.get() == nullptr; });
  // A dialog kept alive after its loop ended (hidden, not freed) holds the close for 5 seconds at most.
  if (!EndedDialogs_.empty() && ++CloseRounds_ < 250) {
    if (!CloseTimer_) {
      CloseTimer_ = std::make_unique<TLumoraTimer>(20);
      CloseTimer_->OnTimer = [this] {
        CloseTimer_->SetEnabled(false);
        CloseForGood();
      };
    }
    CloseTimer_->SetEnabled(true);
    return;
  }
  EndedDialogs_.clear();
  CloseRounds_ = 0;
  Close(/*force=*/false);
}

void TfmMain::RestoreFromSecondInstance() {
  Show();
  Raise();
  if (IsIconized()) Iconize(false);
}

void TfmMain::pmiTrayShowClick() { RestoreFromSecondInstance(); }

void TfmMain::TrayIconClick() { RestoreFromSecondInstance(); }

void TfmMain::MaximizeWindow() { Maximize(true); }

void TfmMain::StatusViewResize() {
  // Only a new width can change the height the line needs. Fitting lays the window out again, which sizes
  // the view once more: the fit runs after the size event, once, so that the two never call each other.
  const int width = hvStatus->GetClientSize().x;
  if (width == StatusWidth_ || StatusFitQueued_) return;
  StatusFitQueued_ = true;
  Calls_.Queue([this] {
    StatusFitQueued_ = false;
    StatusWidth_ = hvStatus->GetClientSize().x;
    hvStatus->FitHeight();
  });
}

void TfmMain::UpdateTrayIcon() {
  TSettingsManager& s = GetSettingsManager();
  if (!s.ReadBool("MINIMISE_TO_TRAY", false) && !s.ReadBool("START_MINIMISED", false)) return;
  if (TrayIcon_ || !TCustomTrayIcon::IsSupported()) return;
  auto icon = std::make_unique<TTrayIcon>();
  icon->PopupMenu = pmTray.get();
  icon->OnClick = [this](TCustomTrayIcon&) { TrayIconClick(); };
  TrayIcon_ = std::move(icon);
  SetTrayIconImage();
  TrayIcon_->SetVisible(true);
}

void TfmMain::SetTrayIconImage() {
  if (!TrayIcon_) return;
  // Drawn afresh at the size of the tray's slot; the bundle holds the common sizes beside.
  TrayIcon_->DrawIcon = [](int Size) { return RenderSvgResourceToBitmap("MAIN_ICON", Size, Size); };
  wxIconBundle icons;
  for (int size : {16, 22, 24, 32, TrayIcon_->GetIconSize().Width}) {
    if (size <= 0) continue;
    const wxBitmap bitmap = RenderSvgResourceToBitmap("MAIN_ICON", size, size);
    if (!bitmap.IsOk()) continue;
    wxIcon icon;
    icon.CopyFromBitmap(bitmap);
    icons.AddIcon(icon);
  }
  if (!icons.IsEmpty()) TrayIcon_->SetIcon(icons);
}

void TfmMain::CreateTaskbarWidget() { Taskbar_->CreateTaskbarWidget(); }

void TfmMain::TaskbarWidgetFailed(TTaskbarElement* Widget) { Taskbar_->TaskbarWidgetFailed(Widget); }

void TfmMain::BuildRecentFiles() {
  MRU_ = std::make_unique<TMRUFiles>();
  MRU_->SetMenuItem(mmiImportConfig);
  MRU_->SetFullPath(false);
  MRU_->SetMaxEntries(9);
  TConfigImportHooks hooks;
  hooks.BeforeImport = [this] {
    tmRefresh->SetEnabled(false);
    StatsTimer_->SetEnabled(false);
    Route_->StopTrace();
  };
  hooks.ReloadAlerts = [this](const std::vector<int32_t>& GoneHosts) {
    for (int32_t id : GoneHosts) Alerts_.Engine.RemoveHost(id);
    LoadAlertSettings();
  };
  hooks.AfterImport = [this] {
    Route_->Reset();
    StatsTimer_->SetEnabled(true);
    tmRefresh->SetEnabled(true);
    RefreshTagFilterBars();
    RefreshHostViews();
    UpdateDetailPanel();
    UpdateStatusBar();
  };
  Config_ = std::make_unique<TConfigFiles>(*MRU_, std::move(hooks));
  Config_->LoadMRUMenu();
}

void TfmMain::AutoCheckForUpdates() {
  if (Updater_) ::AutoCheckForUpdates(*Updater_);
}
