// pulsarin-dev views-demo: the main window's views fed by a live host manager, for a person to use.
//
// The hosts of the file (one a line: an address, optionally followed by a display name; "#" starts a
// comment) are monitored in a temporary home of their own (its database is deleted at the end). The window
// shows the table page and the tiles page, each with its quick filter, the tiles with their size switch, the
// detail panel of the selected host under them, and the route page, which traces a host chosen in its box
// (or from the host menu's "Trace Route") or an address or name typed there. The views refresh once a second
// and the statistics are written once a minute, as the program does.
#include "base/strings.h"
#include "base/threads.h"
#include "core/call_queue.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/storage.h"
#include "gui/common_tree.h"
#include "gui/detail_panel.h"
#include "gui/route_view.h"
#include "gui/state_switch.h"
#include "gui/status_images.h"
#include "gui/table_view.h"
#include "gui/tiles_view.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/wx/queued_calls.h"
#include "tools/commands.h"
#include "tools/dev_gui.h"
#include "treeview/painting.h"
#include "treeview/wx/tree_window.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* kViewsDemoUsage = "pulsarin-dev views-demo [--hosts FILE] [--quit-after MS]";

struct THostLine {
  std::string Address, Name;
};

// One host a line: the address, then an optional display name; blank lines and "#" comments are skipped.
bool ReadHosts(const std::string& File, std::vector<THostLine>& Hosts, std::string& Error) {
  std::ifstream in(File);
  if (!in) {
    Error = "cannot read " + File;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const std::string text(Trim(line));
    if (text.empty()) continue;
    const size_t space = text.find_first_of(" \t");
    THostLine h;
    h.Address = text.substr(0, space);
    if (space != std::string::npos) h.Name = std::string(Trim(std::string_view(text).substr(space)));
    Hosts.push_back(std::move(h));
  }
  return true;
}

// A home of its own for the demo's database and settings, removed at the end.
class TDemoHome {
 public:
  bool Make() {
    char tmpl[] = "/tmp/pulsarin-views-demo-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    Dir_ = tmpl;
    for (const char* sub : {"data", "config", "cache", "state"})
      std::filesystem::create_directories(Dir_ / sub);
    setenv("XDG_DATA_HOME", (Dir_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Dir_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (Dir_ / "cache").c_str(), 1);
    setenv("XDG_STATE_HOME", (Dir_ / "state").c_str(), 1);
    return true;
  }
  ~TDemoHome() {
    std::error_code ec;
    if (!Dir_.empty()) std::filesystem::remove_all(Dir_, ec);
  }

 private:
  std::filesystem::path Dir_;
};

// The demo's main window: the pages, their helpers and the refresh tick.
class TViewsDemo {
 public:
  wxFrame* Build() {
    Frame_ = new wxFrame(nullptr, wxID_ANY, "Views demo", wxDefaultPosition, wxSize(1000, 700));
    Frame_->SetName("fmViewsDemo");
    HostMenu_ = std::make_unique<wxMenu>();
    HostMenu_->Append(kPause, wxString::FromUTF8("Pause Monitoring"));
    HostMenu_->Append(kResume, wxString::FromUTF8("Resume Monitoring"));
    HostMenu_->AppendSeparator();
    HostMenu_->Append(kTrace, wxString::FromUTF8("Trace Route"));
    Frame_->Bind(
        wxEVT_MENU, [this](wxCommandEvent& E) { SetPaused(E.GetId() == kPause); }, kPause, kResume);
    Frame_->Bind(
        wxEVT_MENU, [this](wxCommandEvent&) { TraceSelected(); }, kTrace);

    auto* notebook = new wxNotebook(Frame_, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "nbViews");
    Notebook_ = notebook;
    BuildTablePage(notebook);
    BuildTilesPage(notebook);
    BuildRoutePage(notebook);
    DetailPanel_ =
        new wxPanel(Frame_, wxID_ANY, wxDefaultPosition, wxSize(-1, 200), wxTAB_TRAVERSAL, "pnDetail");
    DetailPanel_->SetMinSize(wxSize(-1, 200));
    Detail_ = std::make_unique<TDetailPanelHelper>(DetailPanel_);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(notebook, 1, wxEXPAND);
    sizer->Add(DetailPanel_, 0, wxEXPAND | wxTOP, 4);
    Frame_->SetSizer(sizer);
    notebook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, [this](wxBookCtrlEvent& E) {
      E.Skip();
      PageChanged(E.GetOldSelection(), E.GetSelection());
    });

    Frame_->Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& E) {
      Timer_.reset();
      StatsTimer_.reset();
      Route_.reset();
      GetHostManager().Stop();
      Detail_.reset();
      Table_.reset();
      Tiles_.reset();
      E.Skip();
    });
    Timer_ = std::make_unique<TLumoraTimer>(1000);
    Timer_->OnTimer = [this] { Refresh(); };
    Timer_->SetEnabled(true);
    StatsTimer_ = std::make_unique<TLumoraTimer>(60000);
    StatsTimer_->OnTimer = [] { GetHostManager().FlushAndPrune(); };
    StatsTimer_->SetEnabled(true);
    Refresh();
    return Frame_;
  }

 private:
  enum { kPause = wxID_HIGHEST + 1, kResume, kTrace };

  wxTextCtrl* FilterEdit(wxWindow* Page, const char* Name) {
    auto* edit =
        new wxTextCtrl(Page, wxID_ANY, "", wxDefaultPosition, wxSize(250, -1), 0, wxDefaultValidator, Name);
    edit->SetHint("Quick filter");
    return edit;
  }

  void BuildTablePage(wxNotebook* Notebook) {
    auto* page =
        new wxPanel(Notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pgTable");
    auto* column = new wxBoxSizer(wxVERTICAL);
    wxTextCtrl* filter = FilterEdit(page, "edTableFilter");
    column->Add(filter, 0, wxALL, 8);
    auto* window = new TArborixTreeWindow(page, std::make_unique<TCommonStringTree>());
    window->SetName("stHosts");
    TableTree_ = &static_cast<TCommonStringTree&>(window->Tree());
    column->Add(window, 1, wxEXPAND);
    page->SetSizer(column);
    Notebook->AddPage(page, "Table");
    Images_ = MakeStatusImageList(16);
    Table_ = std::make_unique<TTableViewHelper>(*TableTree_, Images_.get());
    HostMenuHandle_ = std::make_unique<TArborixWxMenu>(HostMenu_.get());
    TableTree_->PopupMenu = HostMenuHandle_.get();
    // A right click on a row that is not selected selects it alone first, so that the menu acts on it.
    TableTree_->OnMouseDown = [this](TArborixBaseTree*, TMouseButton Button, TShiftState, int32_t X,
                                     int32_t Y) {
      if (Button != mbRight) return;
      PArborixNode n = TableTree_->GetNodeAt(X, Y);
      if (n && !TableTree_->Selected(n)) {
        TableTree_->ClearSelection();
        TableTree_->SetSelected(n, true);
        TableTree_->SetFocusedNode(n);
      }
    };
    filter->Bind(wxEVT_TEXT, [this, filter](wxCommandEvent&) {
      TableFilter_ = filter->GetValue().utf8_string();
      TableTree_->FilterByText(TableFilter_);
    });
    TableTree_->OnChange = [this](TArborixBaseTree*, PArborixNode) { UpdateDetailPanel(); };
  }

  void BuildRoutePage(wxNotebook* Notebook) {
    auto* page =
        new wxPanel(Notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pgRoute");
    Notebook->AddPage(page, "Route");
    Route_ = std::make_unique<TRouteViewHelper>(page, Images_.get());
  }

  // The detail panel follows the selection of the page shown; the route page has none.
  void UpdateDetailPanel() {
    const int page = Notebook_->GetSelection();
    Detail_->SetSnapshot(page == 0   ? Table_->SelectedSnapshot()
                         : page == 1 ? Tiles_->SelectedSnapshot()
                                     : nullptr);
  }

  void PageChanged(int Old, int New) {
    if (Old == 2 && New != 2) Route_->StopTrace();
    DetailPanel_->Show(New != 2);
    Frame_->Layout();
    if (New == 2) {
      Route_->FillHostList();
      if (Route_->SelectedHostID < 0 && !Route_->Tracer()) Route_->Reset();
    } else {
      UpdateDetailPanel();
    }
  }

  void TraceSelected() {
    const THostSnapshot* s =
        Notebook_->GetSelection() == 1 ? Tiles_->SelectedSnapshot() : Table_->SelectedSnapshot();
    if (!s) return;
    const std::string address = s->Address, resolved = s->ResolvedAddress;
    const int32_t id = s->ID;
    Route_->SelectHost(id);
    Route_->SelectedHostID = id;
    Notebook_->SetSelection(2);
    Route_->StartTrace(address, resolved);
  }

  void BuildTilesPage(wxNotebook* Notebook) {
    auto* page =
        new wxPanel(Notebook, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, "pgTiles");
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    wxTextCtrl* filter = FilterEdit(page, "edTilesFilter");
    row->Add(filter, 0, wxALL, 8);
    row->AddStretchSpacer();
    auto* sizes = new TStateSwitch(page, wxID_ANY, wxDefaultPosition, wxSize(320, 24), "ssTileSize");
    sizes->SetBorderWidth(1);
    sizes->SetItems({"Small", "Medium", "Large"});
    sizes->SetItemIndex(1);
    row->Add(sizes, 0, wxALIGN_CENTRE_VERTICAL | wxALL, 8);
    column->Add(row, 0, wxEXPAND);
    page->SetSizer(column);
    Notebook->AddPage(page, "Tiles");
    Tiles_ = std::make_unique<TTilesViewHelper>(page, HostMenu_.get());
    sizes->OnClick = [this](TStateSwitch& S) { Tiles_->SetTileSize(S.ItemIndex()); };
    Tiles_->OnSelectionChange = [this] { UpdateDetailPanel(); };
    filter->Bind(wxEVT_TEXT, [this, filter](wxCommandEvent&) {
      Tiles_->SetFilterText(filter->GetValue().utf8_string());
    });
  }

  // The refresh tick: fresh snapshots for both pages.
  void Refresh() {
    THostManager& m = GetHostManager();
    const std::string empty = GetLanguage().Translate("No hosts configured. Click Add Host to add one.");
    Table_->SetEmptyMessage(empty);
    Tiles_->SetEmptyMessage(empty);
    // The panel refers to one of the snapshots that the views are about to replace.
    Detail_->ClearSnapshot();
    Table_->Update(std::make_unique<THostSnapshotList>(m.GetSnapshots(false, sgAll)));
    if (!TableFilter_.empty()) TableTree_->FilterByText(TableFilter_);
    Tiles_->Update(std::make_unique<THostSnapshotList>(m.GetSnapshots(false, sgAll)));
    UpdateDetailPanel();
  }

  // The host menu's commands on the selection of the page shown.
  void SetPaused(bool Paused) {
    const std::vector<int32_t> ids =
        Notebook_->GetSelection() == 1 ? Tiles_->SelectedIDs() : Table_->SelectedIDs();
    THostManager& m = GetHostManager();
    for (int32_t id : ids) {
      TLockGuard g(m.LockObject());
      THost* h = m.FindByID(id);
      if (!h || h->Paused == Paused) continue;
      h->Paused = Paused;
      m.SaveHost(*h);
      if (Paused)
        m.StopHostThread(id);
      else
        m.StartHostThread(*h);
    }
    Refresh();
  }

  wxFrame* Frame_ = nullptr;
  wxNotebook* Notebook_ = nullptr;
  TCommonStringTree* TableTree_ = nullptr;
  std::string TableFilter_;
  std::unique_ptr<wxMenu> HostMenu_;
  std::unique_ptr<TArborixWxMenu> HostMenuHandle_;
  std::unique_ptr<TArborixImageList> Images_;
  std::unique_ptr<TTableViewHelper> Table_;
  std::unique_ptr<TTilesViewHelper> Tiles_;
  std::unique_ptr<TRouteViewHelper> Route_;
  wxPanel* DetailPanel_ = nullptr;
  std::unique_ptr<TDetailPanelHelper> Detail_;
  std::unique_ptr<TLumoraTimer> Timer_;
  std::unique_ptr<TLumoraTimer> StatsTimer_;
};

}  // namespace

int DevViewsDemo(std::span<char*> Args) {
  std::vector<THostLine> hosts;
  std::vector<char*> rest;
  for (size_t i = 0; i < Args.size(); ++i) {
    if (std::strcmp(Args[i], "--hosts") == 0 && i + 1 < Args.size()) {
      std::string error;
      if (!ReadHosts(Args[++i], hosts, error)) {
        std::fprintf(stderr, "views-demo: %s\n", error.c_str());
        return 1;
      }
    } else {
      rest.push_back(Args[i]);
    }
  }
  if (hosts.empty()) hosts = {{"127.0.0.1", "IPv4 loopback"}, {"::1", "IPv6 loopback"}};
  TDemoHome home;
  if (!home.Make()) {
    std::fprintf(stderr, "views-demo: cannot make a temporary home\n");
    return 1;
  }
  TViewsDemo demo;
  const int rc = RunGuiDemo(rest, kViewsDemoUsage, [&] {
    SetGuiDispatcher(GuiCallDispatcher());
    RegisterSvgImageRenderer();
    THostManager& m = GetHostManager();
    for (const THostLine& h : hosts) {
      try {
        m.AddHost(h.Address, h.Name);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "views-demo: %s: %s\n", h.Address.c_str(), e.what());
      }
    }
    m.Start();
    return demo.Build();
  });
  SetGuiDispatcher(nullptr);
  FreeHostManager();
  FreeSettingsManager();
  FreeDatabase();
  return rc;
}
