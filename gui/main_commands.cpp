// What the user works with in the main window: actions, menus and tool bar, the three pages with their
// filters, the selection the commands act on, and the host commands.
#include "base/format.h"
#include "base/log.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/sqlite_db.h"
#include "desktop/online_update.h"
#include "desktop/os_util.h"
#include "desktop/tray_icon.h"
#include "gui/about_box.h"
#include "gui/add_host.h"
#include "gui/bulk_tags.h"
#include "gui/common_tree.h"
#include "gui/config_files.h"
#include "gui/detail_panel.h"
#include "gui/form_html_view.h"
#include "gui/host_import.h"
#include "gui/internal/form_util.h"
#include "gui/language_menu.h"
#include "gui/legend.h"
#include "gui/main_form.h"
#include "gui/message_box.h"
#include "gui/notification.h"
#include "gui/route_view.h"
#include "gui/settings.h"
#include "gui/state_switch.h"
#include "gui/status_images.h"
#include "gui/table_view.h"
#include "gui/tag_bar_helpers.h"
#include "gui/tiles_view.h"
#include "gui/update_prompts.h"
#include "render/graphics/wx/bitmap_wx.h"
#include "render/view/wx/actions.h"
#include "render/view/wx/system_colors.h"
#include "render/view/wx/tag_bar.h"
#include "treeview/wx/tree_window.h"

#include <wx/accel.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <map>

// Builds the main window's actions, menus, tool bar and pages, and carries out what the user
// starts from them. BuildActions comes first, since menus and tool bar refer to its actions;
// BuildTablePage also needs the popup menu from BuildMenus and the page and icon list from
// BuildLayout. Host commands take the selection from the active page, change hosts through the
// host manager under its lock, and then let RefreshHostViews give both views new snapshots. The
// English texts are gathered in Texts_ during building, and TranslateMainForm translates from them
// whenever it is called.
const TSampleHost SampleHosts[10] = {
    {"1.1.1.1", "Cloudflare DNS (USA)"},       {"9.9.9.9", "Quad9 DNS (Switzerland)"},
    {"8.8.8.8", "Google Public DNS (USA)"},    {"www.wikipedia.org", "Wikipedia (USA)"},
    {"www.bbc.co.uk", "BBC (United Kingdom)"}, {"www.spiegel.de", "Der Spiegel (Germany)"},
    {"www.lemonde.fr", "Le Monde (France)"},   {"www.nhk.or.jp", "NHK (Japan)"},
    {"www.abc.net.au", "ABC (Australia)"},     {"www.cbc.ca", "CBC (Canada)"},
};

namespace {

// The maker's online manual.
constexpr const char* kHelpUrl = "https://www.quorvane.com/pulsarin/help/";

TLumoraShortCut Ctrl(uint16_t Key) {
  TLumoraShortCut s;
  s.Key = Key;
  s.Shift.Include(ssCtrl);
  return s;
}

TLumoraShortCut Plain(uint16_t Key) {
  TLumoraShortCut s;
  s.Key = Key;
  return s;
}

// The tray items have no action behind them and are told apart by these ids, which start above
// wxID_HIGHEST to stay clear of the toolkit's standard ones.
enum : int { kTrayShow = wxID_HIGHEST + 100, kTrayPauseAll, kTrayExit };

}  // namespace

// ---- The designed form.

void TfmMain::BuildActions() {
  alMain = std::make_unique<TLumoraActionList>(this);
  TFormTexts& texts = Texts_;
  // Captions of commands that open a dialog carry "..." in the menus (the translation adds them back).
  auto dots = [](const char* Caption) { return std::string(Caption) + "..."; };
  // Keeps the English caption and hint in Texts_ besides setting them on the action.
  // TranslateMainForm overwrites the action's own texts, so a later language change needs these
  // originals to start from.
  auto add = [&](const char* Name, const std::string& Caption, TLumoraShortCut Key = {},
                 const char* Hint = "") {
    TLumoraAction& a = alMain->Add(Name, Caption, Key);
    a.SetHint(Hint);
    texts.Actions[&a] = {Caption, Hint};
    return &a;
  };
  TLumoraShortCut testKey = Ctrl('N');
  testKey.Shift.Include(ssAlt);
  testKey.Shift.Include(ssShift);

  acAddHost = add("acAddHost", dots(LangKey("Add Host")), Ctrl('N'), LangKey("Add a new host to monitor"));
  acAddSampleHosts = add("acAddSampleHosts", LangKey("Add Sample Hosts"), {},
                         LangKey("Add a set of well-known hosts for monitoring"));
  acImportHosts =
      add("acImportHosts", dots(LangKey("Import Hosts")), {}, LangKey("Import hosts from a text file"));
  acExportConfig = add("acExportConfig", dots(LangKey("Export Configuration")));
  acImportConfig = add("acImportConfig", dots(LangKey("Import Configuration")));
  acSettings = add("acSettings", dots(LangKey("Settings")), Ctrl(188), LangKey("Open settings"));
  acExit = add("acExit", LangKey("Exit"), Ctrl('Q'));
  acTestNotification = add("acTestNotification", "", testKey);
  acViewTable = add("acViewTable", LangKey("Table"), Ctrl('1'), LangKey("Table view"));
  acViewTiles = add("acViewTiles", LangKey("Tiles"), Ctrl('2'), LangKey("Tile view"));
  acViewRoute = add("acViewRoute", LangKey("Route"), Ctrl('3'), LangKey("Route view"));
  acShowDetailPanel = add("acShowDetailPanel", LangKey("Charts"), Ctrl('D'));
  // The function keys are numbered in sequence, so vkF1 + 4 is F5.
  acRefresh = add("acRefresh", LangKey("Refresh"), Plain(vkF1 + 4));
  acTileSizeSmall = add("acTileSizeSmall", LangKey("Small"));
  acTileSizeMedium = add("acTileSizeMedium", LangKey("Medium"));
  acTileSizeLarge = add("acTileSizeLarge", LangKey("Large"));
  acHostPause = add("acHostPause", LangKey("Pause Monitoring"));
  acHostResume = add("acHostResume", LangKey("Resume Monitoring"));
  acHostTrace = add("acHostTrace", LangKey("Trace Route"));
  acHostEdit = add("acHostEdit", dots(LangKey("Edit")));
  acHostDuplicate = add("acHostDuplicate", LangKey("Duplicate"));
  acHostTags = add("acHostTags", LangKey("Tags"));
  acHostRemove = add("acHostRemove", LangKey("Remove"), Plain(vkDelete));
  acHelpOnline = add("acHelpOnline", LangKey("Online Help"), Plain(vkF1));
  acAbout = add("acAbout", LangKey("About Pulsarin"));
  acLegend = add("acLegend", LangKey("Legend"));
  acCheckForUpdates = add("acCheckForUpdates", LangKey("Check for Updates"));
  acAutoUpdate = add("acAutoUpdate", LangKey("Check Automatically"));

  for (TLumoraAction* a : {acViewTable, acViewTiles, acViewRoute}) a->SetGroupIndex(1);
  for (TLumoraAction* a : {acTileSizeSmall, acTileSizeMedium, acTileSizeLarge}) a->SetGroupIndex(2);
  acShowDetailPanel->SetAutoCheck(true);
  acAutoUpdate->SetAutoCheck(true);
  acAutoUpdate->SetChecked(true);

  acAddHost->OnExecute = [this](TLumoraAction&) { AddHost(); };
  acAddSampleHosts->OnExecute = [this](TLumoraAction&) { AddSampleHosts(); };
  acSettings->OnExecute = [this](TLumoraAction&) { ShowSettings(0); };
  acExit->OnExecute = [this](TLumoraAction&) { acExitExecute(); };
  acTestNotification->OnExecute = [this](TLumoraAction&) { TestNotification(); };
  acViewTable->OnExecute = [this](TLumoraAction&) { SetActiveView(kPageTable); };
  acViewTiles->OnExecute = [this](TLumoraAction&) { SetActiveView(kPageTiles); };
  acViewRoute->OnExecute = [this](TLumoraAction&) {
    // The page is shown before the address edit is given the focus, because a control on a hidden
    // page cannot take it.
    SetActiveView(kPageRoute);
    Route_->FocusAddress();
  };
  // Toggles from DetailPanelVisible_ and not from the action's own check mark, so the flag stays
  // the one source of this state; the action's OnUpdate reads it back.
  acShowDetailPanel->OnExecute = [this](TLumoraAction&) { ShowDetailPanel(!DetailPanelVisible_); };
  acRefresh->OnExecute = [this](TLumoraAction&) {
    RefreshHostViews();
    UpdateStatusBar();
    if (ActivePage() == kPageRoute) Route_->Retrace();
  };
  acTileSizeSmall->OnExecute = [this](TLumoraAction&) { SetTileSize(0); };
  acTileSizeMedium->OnExecute = [this](TLumoraAction&) { SetTileSize(1); };
  acTileSizeLarge->OnExecute = [this](TLumoraAction&) { SetTileSize(2); };
  acHostPause->OnExecute = [this](TLumoraAction&) { HostPause(); };
  acHostResume->OnExecute = [this](TLumoraAction&) { HostResume(); };
  acHostTrace->OnExecute = [this](TLumoraAction&) { HostTrace(); };
  acHostEdit->OnExecute = [this](TLumoraAction&) { HostEdit(); };
  acHostDuplicate->OnExecute = [this](TLumoraAction&) { HostDuplicate(); };
  acHostTags->OnExecute = [this](TLumoraAction&) { HostTags(); };
  acHostRemove->OnExecute = [this](TLumoraAction&) { HostRemove(); };
  acHelpOnline->OnExecute = [](TLumoraAction&) { GetOSUtil().ShellOpen(kHelpUrl); };
  acAbout->OnExecute = [this](TLumoraAction&) { ShowAboutBox(DialogOwner()); };
  acCheckForUpdates->OnExecute = [this](TLumoraAction&) { CheckForUpdatesNow(*Updater_); };
  acAutoUpdate->OnExecute = [this](TLumoraAction& A) { SetAutoUpdate(*Updater_, A.Checked()); };
  acImportHosts->OnExecute = [this](TLumoraAction&) { ImportHosts(); };
  acExportConfig->OnExecute = [this](TLumoraAction&) { Config_->acExportConfigExecute(DialogOwner()); };
  acImportConfig->OnExecute = [this](TLumoraAction&) { Config_->acImportConfigExecute(DialogOwner()); };
  acLegend->OnExecute = [this](TLumoraAction&) { ShowLegend(); };

  // Check marks and enabled states are worked out from the window's state at each update. A page
  // or size changed from code, as HostTrace does, therefore shows in the menus and the tool bar
  // without the changing code having to touch the actions.
  acViewTable->OnUpdate = [this](TLumoraAction& A) { A.SetChecked(ActivePage() == kPageTable); };
  acViewTiles->OnUpdate = [this](TLumoraAction& A) { A.SetChecked(ActivePage() == kPageTiles); };
  acViewRoute->OnUpdate = [this](TLumoraAction& A) { A.SetChecked(ActivePage() == kPageRoute); };
  acShowDetailPanel->OnUpdate = [this](TLumoraAction& A) { A.SetChecked(DetailPanelVisible_); };
  acTileSizeSmall->OnUpdate = [this](TLumoraAction& A) { A.SetChecked(TileSize_ == 0); };
  acTileSizeMedium->OnUpdate = [this](TLumoraAction& A) { A.SetChecked(TileSize_ == 1); };
  acTileSizeLarge->OnUpdate = [this](TLumoraAction& A) { A.SetChecked(TileSize_ == 2); };
  // These commands work on one or more hosts, so a selection of whatever size enables them. The
  // group after it opens or traces a single host and needs exactly one.
  for (TLumoraAction* a : {acHostPause, acHostResume, acHostTags, acHostRemove})
    a->OnUpdate = [this](TLumoraAction& A) { A.SetEnabled(HasSelection()); };
  for (TLumoraAction* a : {acHostTrace, acHostEdit, acHostDuplicate})
    a->OnUpdate = [this](TLumoraAction& A) { A.SetEnabled(SelectedHostIDs().size() == 1); };

  tmRefresh = std::make_unique<TLumoraTimer>(1000);
  tmRefresh->OnTimer = [this] { tmRefreshTimer(); };

  // Shortcuts of commands that no menu-bar item carries: the hidden test notification. (Delete reaches the
  // Remove command through FrameCharHook, only while the table or the tiles have the focus.)
  wxAcceleratorEntry test(wxACCEL_CTRL | wxACCEL_ALT | wxACCEL_SHIFT, 'N', acTestNotification->Id());
  SetAcceleratorTable(wxAcceleratorTable(1, &test));
}

void TfmMain::BuildMenus() {
  TFormTexts& texts = Texts_;
  auto* bar = new wxMenuBar();
  auto item = [&](wxMenu* Menu, TLumoraAction* A) { return alMain->AppendMenuItem(Menu, *A); };

  auto* file = new wxMenu();
  item(file, acAddHost);
  item(file, acAddSampleHosts);
  item(file, acImportHosts);
  file->AppendSeparator();
  item(file, acExportConfig);
  mmiImportConfig = item(file, acImportConfig);
  file->AppendSeparator();
  item(file, acSettings);
  file->AppendSeparator();
  item(file, acExit);
  bar->Append(file, "File");
  // The number is the menu's position in the bar, which TranslateMainForm passes to SetMenuLabel.
  // A menu inserted before this one means renumbering these entries, or titles land on the wrong
  // menus.
  texts.Menus.push_back({0, LangKey("&File")});

  auto* view = new wxMenu();
  item(view, acViewTable);
  item(view, acViewTiles);
  item(view, acViewRoute);
  view->AppendSeparator();
  item(view, acShowDetailPanel);
  view->AppendSeparator();
  auto* sizes = new wxMenu();
  item(sizes, acTileSizeSmall);
  item(sizes, acTileSizeMedium);
  item(sizes, acTileSizeLarge);
  wxMenuItem* sizeItem = view->AppendSubMenu(sizes, "Tile Size");
  texts.Items.push_back({sizeItem, LangKey("Tile Size")});
  view->AppendSeparator();
  item(view, acRefresh);
  view->AppendSeparator();
  item(view, acLegend);
  bar->Append(view, "View");
  texts.Menus.push_back({1, LangKey("&View")});

  auto* help = new wxMenu();
  item(help, acHelpOnline);
  item(help, acAbout);
  help->AppendSeparator();
  item(help, acCheckForUpdates);
  item(help, acAutoUpdate);
  help->AppendSeparator();
  // Left empty here: the entries, one per language, are made by TLanguageMenu. Only the submenu's
  // own title is translated with the other items.
  mmiLanguage = new wxMenu();
  wxMenuItem* languageItem = help->AppendSubMenu(mmiLanguage, "Language");
  texts.Items.push_back({languageItem, LangKey("Language")});
  bar->Append(help, "Help");
  texts.Menus.push_back({2, LangKey("&Help")});
  SetMenuBar(bar);

  // The bar's menus are owned and deleted by the menu bar. A popup menu belongs to no bar, so this
  // one and the tray menu are held by the window through unique_ptr.
  pmHost = std::make_unique<wxMenu>();
  item(pmHost.get(), acHostPause);
  item(pmHost.get(), acHostResume);
  pmHost->AppendSeparator();
  item(pmHost.get(), acHostTrace);
  pmHost->AppendSeparator();
  item(pmHost.get(), acHostEdit);
  item(pmHost.get(), acHostDuplicate);
  pmHost->AppendSeparator();
  item(pmHost.get(), acHostTags);
  pmHost->AppendSeparator();
  item(pmHost.get(), acHostRemove);

  // The tray menu is shown by the tray icon and the panel widget, outside this window: its items are bound
  // on the menu itself.
  pmTray = std::make_unique<wxMenu>();
  texts.Items.push_back({pmTray->Append(kTrayShow, "Show Pulsarin"), LangKey("Show Pulsarin")});
  pmTray->AppendSeparator();
  // This caption changes between Pause All and Resume All with the hosts' state. It is therefore
  // kept out of Texts_.Items, where a fixed text would overwrite it, and is set by
  // UpdateTrayPauseAllCaption.
  pmiTrayPauseAll = pmTray->Append(kTrayPauseAll, "Pause All");
  pmTray->AppendSeparator();
  texts.Items.push_back({pmTray->Append(kTrayExit, "Exit"), LangKey("Exit")});
  pmTray->Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { pmiTrayShowClick(); }, kTrayShow);
  pmTray->Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { pmiTrayPauseAllClick(); }, kTrayPauseAll);
  pmTray->Bind(
      wxEVT_MENU, [this](wxCommandEvent&) { pmiTrayExitClick(); }, kTrayExit);
}

void TfmMain::BuildToolBar() {
  TFormTexts& texts = Texts_;
  tbMain = CreateToolBar(wxTB_HORIZONTAL | wxTB_TEXT | wxTB_FLAT, wxID_ANY, "tbMain");
  const int size = FromDIP(24);
  tbMain->SetToolBitmapSize(wxSize(size, size));
  auto image = [&](const char* Resource) {
    wxBitmap b = RenderSvgResourceToBitmap(Resource, size, size);
    // An image that could not be drawn is replaced by a bitmap of the same size, so that AddTool
    // still gets a valid one.
    return b.IsOk() ? b : wxBitmap(size, size);
  };
  auto tool = [&](TLumoraAction* A, const char* Label, const char* Resource, wxItemKind Kind) {
    // The tool carries its action's id, which ties a click to the action and lets
    // TranslateMainForm find both again. The action's hint is still English at this point and is
    // translated on the spot; an action without a hint shows its label as the tip.
    tbMain->AddTool(A->Id(), Label, image(Resource), Translate(A->Hint().empty() ? Label : A->Hint()), Kind);
    texts.Tools.push_back({A->Id(), Label});
  };
  tool(acAddHost, LangKey("Add"), "TOOL_ADD_SVG", wxITEM_NORMAL);
  tbMain->AddSeparator();
  tool(acViewTable, LangKey("Table"), "TOOL_TABLE_SVG", wxITEM_RADIO);
  tool(acViewTiles, LangKey("Tiles"), "TOOL_TILES_SVG", wxITEM_RADIO);
  tool(acViewRoute, LangKey("Route"), "TOOL_ROUTE_SVG", wxITEM_RADIO);
  tbMain->AddSeparator();
  tool(acShowDetailPanel, LangKey("Charts"), "TOOL_CHARTS_SVG", wxITEM_CHECK);
  tbMain->AddSeparator();
  tool(acSettings, LangKey("Settings"), "TOOL_SETTINGS_SVG", wxITEM_NORMAL);
  tbMain->Realize();
}

void TfmMain::BuildLayout() {
  pnMain = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pnMain");
  spDetail = new wxSplitterWindow(pnMain, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                  wxSP_LIVE_UPDATE | wxSP_NOBORDER | wxSP_3DSASH, "spDetail");
  spDetail->SetSashGravity(1.0);  // the panel below keeps its height when the window is resized
  spDetail->SetMinimumPaneSize(FromDIP(60));
  nbViews = new wxSimplebook(spDetail, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "nbViews");
  pgTable = new wxPanel(nbViews, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pgTable");
  pgTiles = new wxPanel(nbViews, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pgTiles");
  pgRoute = new wxPanel(nbViews, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pgRoute");
  // The order of these calls must match kPageTable, kPageTiles and kPageRoute, which are compared
  // with the book's selection index and passed to ChangeSelection.
  nbViews->AddPage(pgTable, "");
  nbViews->AddPage(pgTiles, "");
  nbViews->AddPage(pgRoute, "");
  pnDetail = new wxPanel(spDetail, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(200)), wxTAB_TRAVERSAL,
                         "pnDetail");
  // A negative sash position is measured from the bottom edge, so the detail panel starts 200
  // device-independent pixels high whatever the height of the window.
  spDetail->SplitHorizontally(nbViews, pnDetail, -FromDIP(200));
  auto* main = new wxBoxSizer(wxVERTICAL);
  main->Add(spDetail, 1, wxEXPAND);
  pnMain->SetSizer(main);

  hvStatus = new TFormHtmlView(this, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(30)), "hvStatus");
  // As wide as the window lets it be; FitHeight sets the height.
  hvStatus->SetMinSize(wxSize(-1, FromDIP(30)));
  hvStatus->OnAnchorClick = [this](TLumoraElement*, const std::string& Url) { hvStatusAnchorClick(Url); };
  auto* frame = new wxBoxSizer(wxVERTICAL);
  frame->Add(pnMain, 1, wxEXPAND);
  frame->Add(hvStatus, 0, wxEXPAND);
  SetSizer(frame);
  // BuildTablePage hands this list to the table helper, so it has to exist before that page is
  // built. The size follows the display scaling: at 200 percent the images are 32 pixels wide, and
  // the legend then uses the list as it is.
  ilStatus = MakeStatusImageList(FromDIP(16));
}

// Page must already have its sizer, because the bar is added to it here; both page builders call
// SetSizer first. Where they make this call decides where the bar stands in the column. The bar
// keeps one fixed height and scrolls sideways when its tags do not fit.
TLumoraTagBar* TfmMain::CreateTagFilterBar(wxWindow* Page) {
  auto* bar = new TLumoraTagBar(Page, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(40)), "tgFilter");
  bar->SetColor(clForm);
  bar->SetShowBorder(false);
  bar->SetTagShape(tsRoundedRect);
  bar->SetAutoHeight(false);
  bar->SetScrollMode(smHorizontal);
  TLumoraTagBarOptions options;
  options.Include(tboShowAll);
  options.Include(tboAllowCheck);
  bar->SetOptions(options);
  bar->SetMinSize(wxSize(-1, FromDIP(40)));
  // 4 pixels above the bar, 8 at either side.
  Page->GetSizer()->AddSpacer(FromDIP(4));
  Page->GetSizer()->Add(bar, 0, wxEXPAND | wxLEFT | wxRIGHT, FromDIP(8));
  return bar;
}

void TfmMain::BuildTablePage() {
  auto* column = new wxBoxSizer(wxVERTICAL);
  pgTable->SetSizer(column);
  auto* filter = new wxPanel(pgTable, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(40)), wxTAB_TRAVERSAL,
                             "pnTableFilter");
  filter->SetMinSize(wxSize(-1, FromDIP(40)));
  edTableFilter = new wxTextCtrl(filter, wxID_ANY, "", FromDIP(wxPoint(8, 8)), wxSize(FromDIP(250), -1), 0,
                                 wxDefaultValidator, "edTableFilter");
  edTableFilter->SetHint(Translate("Quick filter"));
  column->Add(filter, 0, wxEXPAND);
  tgTableTags = CreateTagFilterBar(pgTable);
  twHosts = new TArborixTreeWindow(pgTable, std::make_unique<TCommonStringTree>());
  twHosts->SetName("stHosts");
  KeepRoomForScrollBars(*twHosts);
  // The window owns the tree; stHosts is only a typed pointer to it and is valid as long as
  // twHosts. The cast holds because the window has just been given a TCommonStringTree.
  stHosts = &static_cast<TCommonStringTree&>(twHosts->Tree());
  column->Add(twHosts, 1, wxEXPAND);
  Table_ = std::make_unique<TTableViewHelper>(*stHosts, ilStatus.get());
  // The tree gets a plain pointer to this wrapper, so the wrapper is kept in a member and must
  // outlive the tree's use of its menu.
  pmHostHandle_ = std::make_unique<TArborixWxMenu>(pmHost.get());
  stHosts->PopupMenu = pmHostHandle_.get();
  stHosts->OnDblClick = [this](TArborixBaseTree*) { TableDblClick(); };
  stHosts->OnChange = [this](TArborixBaseTree*, PArborixNode) { UpdateDetailPanel(); };
  stHosts->OnMouseDown = [this](TArborixBaseTree*, TMouseButton Button, TShiftState, int32_t X, int32_t Y) {
    if (Button == mbRight) TableMouseDown(X, Y);
  };
  edTableFilter->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    // The text is kept as well as applied, because RefreshHostViews has to apply it again to the
    // rows of a new snapshot list.
    TableFilterText_ = edTableFilter->GetValue().utf8_string();
    stHosts->FilterByText(TableFilterText_);
  });
  // Each bar passes itself as the source and the other page's bar as the mirror. tgTilesTags is
  // read when the event arrives and not now, since BuildTilesPage creates it later.
  tgTableTags->OnTagChecked = [this](TLumoraTagBarCore*, int32_t ID, bool Checked) {
    TagFilterChanged(*tgTableTags, *tgTilesTags, ID, Checked);
  };
}

void TfmMain::BuildTilesPage() {
  auto* column = new wxBoxSizer(wxVERTICAL);
  pgTiles->SetSizer(column);
  auto* filter = new wxPanel(pgTiles, wxID_ANY, wxDefaultPosition, wxSize(-1, FromDIP(40)), wxTAB_TRAVERSAL,
                             "pnTilesFilter");
  filter->SetMinSize(wxSize(-1, FromDIP(40)));
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  edTilesFilter = new wxTextCtrl(filter, wxID_ANY, "", wxDefaultPosition, wxSize(FromDIP(250), -1), 0,
                                 wxDefaultValidator, "edTilesFilter");
  edTilesFilter->SetHint(Translate("Quick filter"));
  row->Add(edTilesFilter, 0, wxLEFT | wxALIGN_CENTRE_VERTICAL, FromDIP(8));
  row->AddStretchSpacer();
  ssTileSize = new TStateSwitch(filter, wxID_ANY, wxDefaultPosition, FromDIP(wxSize(320, 24)), "ssTileSize");
  ssTileSize->SetBorderWidth(1);
  ssTileSize->SetItems({GetLanguage().Translate("Small"), GetLanguage().Translate("Medium"),
                        GetLanguage().Translate("Large")});
  ssTileSize->FitItems();
  ssTileSize->SetItemIndex(TileSize_);
  ssTileSize->OnClick = [this](TStateSwitch& S) {
    // The size chosen here is kept for the next start.
    SetTileSize(S.ItemIndex());
    GetSettingsManager().WriteInteger("TILE_SIZE", S.ItemIndex());
    // A failed save is only logged: the chosen size is already in force and stays so for this run.
    try {
      GetSettingsManager().Save();
    } catch (const std::exception& e) {
      LogError("settings", e.what());
    }
  };
  row->Add(ssTileSize, 0, wxRIGHT | wxALIGN_CENTRE_VERTICAL, FromDIP(8));
  filter->SetSizer(row);
  column->Add(filter, 0, wxEXPAND);
  tgTilesTags = CreateTagFilterBar(pgTiles);
  edTilesFilter->Bind(wxEVT_TEXT, [this](wxCommandEvent&) {
    Tiles_->SetFilterText(edTilesFilter->GetValue().utf8_string());
  });
  tgTilesTags->OnTagChecked = [this](TLumoraTagBarCore*, int32_t ID, bool Checked) {
    TagFilterChanged(*tgTilesTags, *tgTableTags, ID, Checked);
  };
}

void TfmMain::TranslateMainForm() {
  TFormTexts& texts = Texts_;
  TLanguage& lang = GetLanguage();
  // The actions come first because the tool tips further down take the action's hint as it stands
  // and expect it in the new language already. Empty texts stay empty and are not looked up.
  for (auto& [action, text] : texts.Actions) {
    action->SetCaption(text.first.empty() ? "" : lang.Translate(text.first));
    action->SetHint(text.second.empty() ? "" : lang.Translate(text.second));
  }
  if (wxMenuBar* bar = GetMenuBar())
    for (const auto& [index, title] : texts.Menus) bar->SetMenuLabel(index, Translate(title));
  for (const auto& [item, caption] : texts.Items) item->SetItemLabel(Translate(caption));
  UpdateTrayPauseAllCaption();
  for (const auto& [id, label] : texts.Tools) {
    if (wxToolBarToolBase* tool = tbMain->FindById(id)) {
      tool->SetLabel(Translate(label));
      TLumoraAction* a = alMain->FindById(id);
      tool->SetShortHelp(a && !a->Hint().empty() ? wxString::FromUTF8(a->Hint()) : Translate(label));
    }
  }
  // New labels change the tools' widths, so the tool bar is laid out again.
  tbMain->Realize();
  edTableFilter->SetHint(Translate("Quick filter"));
  edTilesFilter->SetHint(Translate("Quick filter"));
  ssTileSize->SetItem(0, lang.Translate("Small"));
  ssTileSize->SetItem(1, lang.Translate("Medium"));
  ssTileSize->SetItem(2, lang.Translate("Large"));
  ssTileSize->FitItems();
  // The menu items take the actions' captions from their update events; the menu bar's items are asked now.
  alMain->UpdateAll();
  UpdateWindowUI(wxUPDATE_UI_RECURSE);
}

TLumoraAction* TfmMain::Action(const char* Name) { return alMain->Find(Name); }

// Gives -1 while the book does not exist yet, so a switch on the page falls to its default branch.
int TfmMain::ActivePage() const { return nbViews ? nbViews->GetSelection() : -1; }

// Dialogs opened while the window is hidden, for instance in the tray, get no owner, since they
// would otherwise depend on a window that is not on the screen.
wxWindow* TfmMain::DialogOwner() { return IsShown() ? static_cast<wxWindow*>(this) : nullptr; }

// ---- Views.

void TfmMain::RefreshHostViews() {
  if (!Table_ || !Tiles_) return;
  // The lists the panel's snapshot came from are about to be replaced.
  if (Detail_) Detail_->ClearSnapshot();
  THostManager& m = GetHostManager();
  int count;
  {
    TLockGuard lock(m.LockObject());
    count = m.Count();
  }
  std::string empty;
  // Chooses what an empty view says. Having no hosts at all comes before both filters, and the
  // status filter before the tags: with both filters set, the text speaks of the status.
  if (count > 0 && StatusFilter_ != sgAll)
    empty = GetLanguage().Translate("No hosts have this status.");
  else if (count > 0 && m.HasTagFilter())
    empty = GetLanguage().Translate("No hosts match the selected tags.");
  else
    empty = GetLanguage().Translate("No hosts configured. Click Add Host to add one.");
  Table_->SetEmptyMessage(empty);
  Tiles_->SetEmptyMessage(empty);
  // Each helper takes ownership of the list it is given, so the snapshots are fetched once per
  // view. The quick filter acted on the old rows and is applied again to the new ones.
  Table_->Update(std::make_unique<THostSnapshotList>(m.GetSnapshots(/*FilterByTags=*/true, StatusFilter_)));
  if (!TableFilterText_.empty()) stHosts->FilterByText(TableFilterText_);
  Tiles_->Update(std::make_unique<THostSnapshotList>(m.GetSnapshots(/*FilterByTags=*/true, StatusFilter_)));
}

// The pointer leads into a view's current snapshot list and does not outlast the next
// RefreshHostViews, so commands copy the id or the addresses they need. On the Route page the
// table's selection counts, and the tiles' selection if the table has none.
const THostSnapshot* TfmMain::SelectedSnapshot() {
  switch (ActivePage()) {
    case kPageTable:
      return Table_ ? Table_->SelectedSnapshot() : nullptr;
    case kPageTiles:
      return Tiles_ ? Tiles_->SelectedSnapshot() : nullptr;
    default: {
      const THostSnapshot* s = Table_ ? Table_->SelectedSnapshot() : nullptr;
      if (!s && Tiles_) s = Tiles_->SelectedSnapshot();
      return s;
    }
  }
}

// Unlike SelectedSnapshot this has no fallback on the Route page. The list is empty there, so
// HostRemove and HostTags return without touching hosts selected on a page that is out of sight.
std::vector<int32_t> TfmMain::SelectedHostIDs() {
  switch (ActivePage()) {
    case kPageTable:
      return Table_ ? Table_->SelectedIDs() : std::vector<int32_t>();
    case kPageTiles:
      return Tiles_ ? Tiles_->SelectedIDs() : std::vector<int32_t>();
    default:
      return {};
  }
}

bool TfmMain::HasSelection() { return SelectedSnapshot() != nullptr; }

void TfmMain::UpdateDetailPanel() {
  if (!Detail_) return;
  switch (ActivePage()) {
    case kPageTable:
      Detail_->SetSnapshot(Table_->SelectedSnapshot());
      break;
    case kPageTiles:
      Detail_->SetSnapshot(Tiles_->SelectedSnapshot());
      break;
    case kPageRoute:
      Detail_->SetSnapshot(SelectedSnapshot());
      break;
    default:
      Detail_->SetSnapshot(nullptr);
  }
}

void TfmMain::SetActiveView(int Page) {
  // The old page has to be read before ChangeSelection, since leaving the Route page stops its
  // trace. ChangeSelection, unlike SetSelection, sends no page events, so everything that goes
  // with the switch is done in this method.
  const int old = ActivePage();
  if (old == kPageRoute && Page != kPageRoute && Route_) Route_->StopTrace();
  nbViews->ChangeSelection(Page);
  // The Route page is opened without the detail panel, but DetailPanelVisible_ is left alone, so
  // the panel comes back with the table or the tiles.
  const bool show = Page != kPageRoute && DetailPanelVisible_;
  if (show && !spDetail->IsSplit()) {
    // Unsplit hides the pane it takes out, so the panel must be shown again before it is put back.
    // It returns at its starting height, not at the one the user had dragged it to.
    pnDetail->Show();
    spDetail->SplitHorizontally(nbViews, pnDetail, -FromDIP(200));
  } else if (!show && spDetail->IsSplit()) {
    spDetail->Unsplit(pnDetail);
  }
  if (Page == kPageRoute) {
    Route_->FillHostList();
    // A host chosen beforehand, as HostTrace does, is kept; the page is reset only when the id is
    // negative.
    if (Route_->SelectedHostID < 0) Route_->Reset();
  } else {
    UpdateDetailPanel();
  }
}

void TfmMain::ShowDetailPanel(bool Value) {
  DetailPanelVisible_ = Value;
  // A splitter that is already split refuses to split again, so the current state is asked in both
  // directions. A repeated call with the same value only stores the flag.
  if (Value && !spDetail->IsSplit()) {
    pnDetail->Show();
    spDetail->SplitHorizontally(nbViews, pnDetail, -FromDIP(200));
  } else if (!Value && spDetail->IsSplit()) {
    spDetail->Unsplit(pnDetail);
  }
}

void TfmMain::SetTileSize(int Size) {
  TileSize_ = Size;
  if (Size < 0 || Size > 2) return;
  if (Tiles_) Tiles_->SetTileSize(Size);
  // Brings the switch on the tiles page into step when the size came from the menu or the
  // settings. When the switch itself was clicked, its index already equals Size and nothing is
  // set.
  if (ssTileSize && ssTileSize->ItemIndex() != Size) ssTileSize->SetItemIndex(Size);
}

// ---- Tag filters.

void TfmMain::FillTagFilterBar(TLumoraTagBar& Bar, const std::vector<int32_t>* TagIDs) {
  FillTagBar(Bar, TagIDs);
  // A bar without tags is hidden and its room goes to the list below. The page is laid out again
  // only when the visibility really changes.
  const bool show = Bar.GetCount() > 0;
  if (Bar.IsShown() != show) {
    Bar.Show(show);
    Bar.GetParent()->Layout();
  }
}

void TfmMain::RefreshTagFilterBars() {
  THostManager& m = GetHostManager();
  const std::vector<int32_t> filter = m.GetTagFilter();
  // Filling the bars sets check marks, which can come back through OnTagChecked. The flag makes
  // TagFilterChanged ignore them, so a bar that is only half filled cannot replace the manager's
  // filter.
  UpdatingTagBars_ = true;
  FillTagFilterBar(*tgTableTags, &filter);
  FillTagFilterBar(*tgTilesTags, &filter);
  UpdatingTagBars_ = false;
  m.SetTagFilter(&filter);
}

void TfmMain::TagFilterChanged(TLumoraTagBar& Source, TLumoraTagBar& Mirror, int32_t TagID, bool Checked) {
  if (UpdatingTagBars_) return;
  // The whole filter is taken from the source's checked tags, not adjusted by the one tag that
  // changed, so the manager's filter cannot drift away from what the bar shows.
  const std::vector<int32_t> ids = GetCheckedTagIDs(Source);
  GetHostManager().SetTagFilter(&ids);
  TLumoraTagDef tag;
  if (Source.FindTag(TagID, tag)) {
    // The same tag in the other bar is found by its name and addressed by the id it has there, not
    // by TagID. The flag keeps this change from coming back as an event of the mirror.
    for (int32_t i = 0; i < Mirror.GetCount(); ++i) {
      if (Mirror.GetTag(i).Name != tag.Name) continue;
      UpdatingTagBars_ = true;
      Mirror.SetTagChecked(Mirror.GetTag(i).Id, Checked);
      UpdatingTagBars_ = false;
      break;
    }
  }
  RefreshHostViews();
}

// ---- Table events and keys.

void TfmMain::TableMouseDown(int32_t X, int32_t Y) {
  // A right click on a row that is not selected makes it the selection, so that the menu acts on it.
  PArborixNode node = stHosts->GetNodeAt(X, Y);
  // A click on a row that is already selected leaves a multiple selection whole, so the menu can
  // act on all of it. A click beside the rows changes nothing.
  if (!node || stHosts->Selected(node)) return;
  stHosts->ClearSelection();
  stHosts->SetSelected(node, true);
  stHosts->SetFocusedNode(node);
}

void TfmMain::TableDblClick() {
  if (!HasSelection()) return;
  // The enabled state is otherwise brought up to date only by the user interface updates and may
  // still describe the previous selection, so it is worked out again right before the command
  // runs.
  acHostEdit->Update();
  acHostEdit->Execute();
}

bool TfmMain::FocusInHostViews() const {
  // Goes from the focused control up through its parents, because the focus may sit in an inner
  // window of a view. The view must also be on the active page.
  for (wxWindow* w = wxWindow::FindFocus(); w; w = w->GetParent()) {
    if (w == twHosts) return ActivePage() == kPageTable;
    if (Tiles_ && w == Tiles_->ScrollBox()) return ActivePage() == kPageTiles;
    if (w == this) break;
  }
  return false;
}

void TfmMain::FrameCharHook(wxKeyEvent& Event) {
  // The hook sees the key before the focused control does, so Delete is taken only while a host
  // view has the focus: in the quick filter it must still delete text. Other keys go on through
  // Skip.
  if (Event.GetKeyCode() == WXK_DELETE && Event.GetModifiers() == wxMOD_NONE && FocusInHostViews()) {
    acHostRemove->Update();
    acHostRemove->Execute();
    return;
  }
  Event.Skip();
}

// ---- Host commands.

void TfmMain::AddHost() {
  if (AddHostDialog(DialogOwner())) {
    RefreshHostViews();
    UpdateStatusBar();
  }
}

void TfmMain::HostEdit() {
  const THostSnapshot* s = SelectedSnapshot();
  if (!s) return;
  // Only the id is taken from the snapshot. The live host is looked up by it under the lock and
  // may have gone since the snapshot was made; then no dialog opens.
  const int32_t id = s->ID;
  THostManager& m = GetHostManager();
  THost* host;
  {
    TLockGuard lock(m.LockObject());
    host = m.FindByID(id);
  }
  if (!host) return;
  if (EditHostDialog(DialogOwner(), host)) {
    RefreshHostViews();
    UpdateStatusBar();
  }
}

void TfmMain::HostDuplicate() {
  const THostSnapshot* s = SelectedSnapshot();
  if (!s) return;
  const int32_t id = s->ID;
  THostManager& m = GetHostManager();
  THost* host;
  {
    TLockGuard lock(m.LockObject());
    host = m.FindByID(id);
  }
  if (host) DuplicateHostDialog(DialogOwner(), host);
  RefreshHostViews();
  UpdateStatusBar();
}

void TfmMain::HostRemove() {
  const std::vector<int32_t> ids = SelectedHostIDs();
  if (ids.empty()) return;
  TLanguage& lang = GetLanguage();
  const std::string question =
      ids.size() == 1 ? lang.Translate("Remove the selected host?")
                      : lang.FormatPlural("Remove %d selected host?", "Remove %d selected hosts?",
                                          static_cast<int64_t>(ids.size()));
  if (!ShowMessageBox(question, lang.Translate("Remove Host"))) return;
  THostManager& m = GetHostManager();
  for (int32_t id : ids) {
    // The first failure ends the loop. Hosts deleted before it stay deleted, and the refresh below
    // takes them out of the views. The alert engine forgets a host only once the manager has
    // deleted it.
    try {
      m.DeleteHost(id);
    } catch (const std::exception& e) {
      ShowErrorBox(e.what());
      break;
    }
    Alerts_.Engine.RemoveHost(id);
  }
  RefreshHostViews();
  UpdateStatusBar();
}

void TfmMain::SetHostsPaused(const std::vector<int32_t>& HostIDs, bool Paused) {
  // The hosts are marked and saved under the lock; their threads are stopped or started after it has been
  // released, since a stopping thread may need the lock to finish its last result.
  THostManager& m = GetHostManager();
  std::vector<int32_t> changed;
  std::string error;
  {
    TLockGuard lock(m.LockObject());
    for (int32_t id : HostIDs) {
      THost* h = m.FindByID(id);
      // Hosts already in the wanted state are left out, so they are not saved again and their
      // threads are not touched. An id whose host no longer exists is passed over.
      if (!h || h->Paused == Paused) continue;
      h->Paused = Paused;
      try {
        m.SaveHost(*h);
      } catch (const std::exception& e) {
        // A failed save does not take the change back: the host keeps its new state in memory and
        // its thread follows. Only the first message is kept, and it is shown at the very end so
        // that no message box waits for the user while the lock is held.
        if (error.empty()) error = e.what();
      }
      changed.push_back(id);
    }
  }
  for (int32_t id : changed) {
    if (Paused) {
      m.StopHostThread(id);
    } else {
      TLockGuard lock(m.LockObject());
      // The host is looked up again because the lock was free in between and the host may have
      // been removed. While the manager is not running, only the flag changes and no thread is
      // started.
      THost* h = m.FindByID(id);
      if (!h) continue;
      if (m.Running()) m.StartHostThread(*h);
    }
  }
  if (!error.empty()) ShowErrorBox(error);
}

void TfmMain::HostPause() {
  SetHostsPaused(SelectedHostIDs(), true);
  RefreshHostViews();
  UpdateTrayPauseAllCaption();
}

void TfmMain::HostResume() {
  SetHostsPaused(SelectedHostIDs(), false);
  RefreshHostViews();
  UpdateTrayPauseAllCaption();
}

void TfmMain::HostTags() {
  const std::vector<int32_t> ids = SelectedHostIDs();
  if (ids.empty()) return;
  bool remove = false;
  std::vector<int32_t> tags;
  if (!BulkTagsDialog(DialogOwner(), static_cast<int32_t>(ids.size()), remove, tags) || tags.empty()) return;
  THostManager& m = GetHostManager();
  // Counts the hosts that could not take all the tags. It stays 0 when tags are removed or an
  // error ends the call, and then no notice follows.
  int full = 0;
  try {
    if (remove)
      m.RemoveTags(ids, tags);
    else
      full = m.AddTags(ids, tags);
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
  RefreshHostViews();
  RefreshTagFilterBars();
  if (full > 0)
    ShowInfoBox(GetLanguage().FormatPlural(
                    "Some tags were not added: %d host already has the most tags allowed.",
                    "Some tags were not added: %d hosts already have the most tags allowed.", full),
                GetLanguage().Translate("Tags"));
}

void TfmMain::HostTrace() {
  const THostSnapshot* s = SelectedSnapshot();
  if (!s) return;
  const int32_t id = s->ID;
  // The texts are copied because the snapshot belongs to a view's list, which a refresh replaces.
  const std::string address = s->Address, resolved = s->ResolvedAddress;
  Route_->SelectHost(id);
  // The id must be set before the page is shown, since SetActiveView resets the Route page when it
  // finds a negative one. The trace starts last, after the switch is complete.
  Route_->SelectedHostID = id;
  SetActiveView(kPageRoute);
  Route_->StartTrace(address, resolved);
}

void TfmMain::ImportHosts() {
  ImportHostsCommand(DialogOwner(), [this](bool TagsCreated) {
    if (TagsCreated) RefreshTagFilterBars();
    RefreshHostViews();
    UpdateStatusBar();
  });
}

void TfmMain::AddSampleHosts() {
  TLanguage& lang = GetLanguage();
  if (!ShowMessageBox(lang.Translate("This will add a set of well-known hosts from around the world for "
                                     "monitoring. Continue?"),
                      lang.Translate("Add Sample Hosts")))
    return;
  THostManager& m = GetHostManager();
  int added = 0;
  std::string error;
  {
    TLockGuard lock(m.LockObject());
    for (const TSampleHost& h : SampleHosts) {
      // Addresses already monitored are skipped, so the command can be repeated without doubling
      // hosts: with three of the ten present, seven are added.
      if (m.FindByAddress(h.Address)) continue;
      try {
        m.AddHost(h.Address, h.DisplayName);
        ++added;
      } catch (const std::exception& e) {
        // The first failure ends the loop. Its message waits until the lock has been released, and
        // the hosts added before it stay and are shown.
        error = e.what();
        break;
      }
    }
  }
  if (!error.empty()) ShowErrorBox(error);
  if (added > 0) {
    RefreshHostViews();
    UpdateStatusBar();
  }
}

void TfmMain::pmiTrayPauseAllClick() {
  THostManager& m = GetHostManager();
  std::vector<int32_t> ids;
  // Stays true only if every host is paused, and then the click resumes them all. Otherwise it
  // pauses those still running: with two of three paused, the third is paused too.
  bool allPaused = true;
  {
    // Only ids and flags are gathered under the lock. SetHostsPaused takes the lock itself and has
    // to stop the threads with it released, so it is called after this block.
    TLockGuard lock(m.LockObject());
    for (int i = 0; i < m.Count(); ++i) {
      ids.push_back(m.GetHost(i)->ID);
      allPaused = allPaused && m.GetHost(i)->Paused;
    }
  }
  SetHostsPaused(ids, !allPaused);
  // The caption names what the next click will do, so it is the opposite of what has just been
  // done.
  pmiTrayPauseAll->SetItemLabel(Translate(allPaused ? LangKey("Pause All") : LangKey("Resume All")));
  RefreshHostViews();
}

void TfmMain::UpdateTrayPauseAllCaption() {
  if (!pmiTrayPauseAll) return;
  THostManager& m = GetHostManager();
  bool allPaused;
  {
    TLockGuard lock(m.LockObject());
    // Without hosts the caption is Pause All, so an empty list does not count as paused. The loop
    // ends at the first host that is running.
    allPaused = m.Count() > 0;
    for (int i = 0; i < m.Count() && allPaused; ++i) allPaused = m.GetHost(i)->Paused;
  }
  const wxString caption = Translate(allPaused ? LangKey("Resume All") : LangKey("Pause All"));
  if (pmiTrayPauseAll->GetItemLabel() != caption) pmiTrayPauseAll->SetItemLabel(caption);
}

void TfmMain::TestNotification() {
  // The hosts are made up and go straight to the notification window, so the test needs no
  // monitored host and no real alert.
  TfmNotification::ShowNotification(
      {{"router-1", sckHighLatency, ""}, {"switch-2", sckPacketLoss, ""}, {"server-3", sckHighLatency, ""}});
}

void TfmMain::ShowLegend() {
  // A legend that is still open is brought to the front and no second one is built. It keeps the
  // thresholds it was built with; closing and reopening it shows new ones.
  if (Legend_) {
    Legend_->Show();
    Legend_->Raise();
    return;
  }
  // Not modal; it frees itself when closed (the weak reference then reads null).
  auto* legend = new TfmLegend(this, *ilStatus);
  Legend_ = legend;
  legend->Show();
}

void TfmMain::ShowSettings(int Page) {
  bool tagsEdited = false;
  const bool ok = ShowSettingsDialog(DialogOwner(), Page, &tagsEdited);
  // The dialog runs an event loop of its own, so the window may have begun to close in the
  // meantime. The views and settings are then left alone.
  if (Closing_) return;
  if (ok) {
    Table_->ApplyColorScheme();
    Tiles_->ApplyColorScheme();
    Route_->ApplyColorScheme();
    Detail_->ApplyColorScheme();
    Refresh();
    TSettingsManager& s = GetSettingsManager();
    const int size = s.ReadInteger("TILE_SIZE", 1);
    // Medium (1) is used when no size has been stored. An unchanged size is not set again, which
    // spares the tiles the work.
    if (size != TileSize_) SetTileSize(size);
    if (s.ReadBool("MINIMISE_TO_TRAY", false) || s.ReadBool("START_MINIMISED", false)) {
      if (TrayIcon_)
        TrayIcon_->SetVisible(true);
      else
        UpdateTrayIcon();
    } else if (TrayIcon_) {
      TrayIcon_->SetVisible(false);
      // Without the tray icon a hidden window would leave the user no way to bring it back, so it
      // is shown.
      if (!IsShown()) pmiTrayShowClick();
    }
  }
  // Tags edited in the dialog show in the filter bars and the views even when it was cancelled.
  if (ok || tagsEdited) {
    RefreshTagFilterBars();
    RefreshHostViews();
    UpdateDetailPanel();
  }
  LoadAlertSettings();
  UpdateStatusBar();
}
