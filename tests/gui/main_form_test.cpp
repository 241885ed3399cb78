// The main window in the test process: start-up and what it stores, the tray, the tick and the status line,
// the views' filters and the host commands, driven with real input on the shared test desktop and checked
// against the real database.
#include "gui/main_form.h"

#include "core/call_queue.h"
#include "core/host_manager.h"
#include "core/ping_provider.h"
#include "core/settings.h"
#include "core/tag_manager.h"
#include "desktop/taskbar_widget.h"
#include "desktop/tray_icon.h"
#include "gui/common_tree.h"
#include "gui/config_files.h"
#include "gui/detail_panel.h"
#include "gui/form.h"
#include "gui/form_html_view.h"
#include "gui/legend.h"
#include "gui/notification.h"
#include "gui/state_switch.h"
#include "gui/table_view.h"
#include "gui/tiles_view.h"
#include "render/layout/render_item.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/document.h"
#include "render/view/wx/actions.h"
#include "render/view/wx/queued_calls.h"
#include "render/view/wx/tag_bar.h"
#include "tests/core/fake_net.h"
#include "tests/desktop/desktop_peers.h"
#include "tests/gui/dialog_fixture.h"
#include "tests/gui/main_window_fixture.h"
#include "tests/support/fake_program.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_client.h"
#include "tests/support/x_fakes.h"
#include "treeview/wx/tree_window.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/splitter.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <memory>

namespace {

class TMainFormTest : public TDialogTest {
 protected:
  void SetUp() override {
    TDialogTest::SetUp();
    if (IsSkipped()) return;
    PrepareMainWindowTest();
    // The hosts answer from a script: 10.1.0.1 at once, 10.1.0.2 in 120 ms (degraded), 10.1.0.3 never.
    Net = std::make_shared<TFakeNet>();
    Net->Script = [](const TIPAddr& T, uint32_t, int) {
      const std::string t = IPAddrToStr(T);
      if (t == "10.1.0.3") return TPingReply{kPingNoReply, 0, 0};
      if (t == "10.1.0.2") return TPingReply{kPingReply, 120, 64};
      return TPingReply{kPingReply, 4, 64};
    };
  }
  void TearDown() override {
    CloseForm();
    SetGuiDispatcher(nullptr);
    TDialogTest::TearDown();
  }
  // Makes the host manager ping through the script (before the window starts it).
  void UseFakeNet() {
    auto net = Net;
    GetHostManager().ProviderFactory = [net] {
      return std::make_unique<TPingProvider>(std::make_unique<TFakePing>(net),
                                             std::make_unique<TFakeHostInfo>(net));
    };
  }
  // Stores a host before the window loads them.
  int32_t StoreHost(const std::string& Address, const std::string& Name = "", bool Paused = false) {
    THostManager& m = GetHostManager();
    THost* h = m.AddHost(Address, Name);
    if (Paused) {
      std::lock_guard lock(m.LockObject());
      h->Paused = true;
      m.SaveHost(*h);
    }
    return h->ID;
  }
  // SaveSettings false: the settings as stored (a database that cannot store them).
  TfmMain* Open(const std::vector<std::string>& Args = {}, bool SaveSettings = true) {
    if (SaveSettings) GetSettingsManager().Save();
    Form = new TfmMain(Args);
    Destroyed = false;
    Form->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& E) {
      E.Skip();
      if (E.GetEventObject() == Form) Destroyed = true;
    });
    Form->ShowAtStart();
    if (Form->IsShown()) {
      EXPECT_TRUE(S().ShowAndWait(Form));
    }
    return Form;
  }
  // File, Exit and the window gone.
  void CloseForm() {
    if (!Form) return;
    if (!Destroyed) {
      Form->acExitExecute();
      EXPECT_TRUE(S().WaitUntil([&] { return Destroyed; }));
    }
    Form = nullptr;
    S().Pump(50);
  }
  std::string Setting(const char* Key) {
    return Query(std::string("SELECT VALUE FROM SETTING WHERE NAME='") + Key + "'");
  }
  size_t TableRows() {
    const THostSnapshotList* l = Form->TableView()->Snapshots();
    return l ? l->size() : 0;
  }
  // The status line's link with that address in its document; null when there is none.
  TLumoraElement* StatusLink(const std::string& Url) {
    TLumoraDocument* doc = Form->StatusView()->GetDocument();
    if (!doc) return nullptr;
    for (TLumoraElement* e : doc->Elements())
      if (e->GetTagName() == "a" && e->GetAttribute("href", "") == Url) return e;
    return nullptr;
  }
  // The link's text as the document holds it (white space at the ends left out).
  std::string LinkText(const std::string& Url) {
    TLumoraElement* e = StatusLink(Url);
    if (!e) return "";
    const std::string text = e->GetTextContent();
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
  }
  // The rectangle the link's boxes cover in the view's client pixels; empty when it has none.
  wxRect LinkRect(const std::string& Url) {
    TLumoraElement* e = StatusLink(Url);
    if (!e) return wxRect();
    float left = 0, top = 0, right = 0, bottom = 0;
    bool any = false;
    std::vector<TLumoraElement*> pending{e};
    while (!pending.empty()) {
      TLumoraElement* at = pending.back();
      pending.pop_back();
      for (TLumoraRenderItemBase* item : at->GetRenderItems()) {
        const TLumoraPosition p = static_cast<TLumoraRenderItem*>(item)->GetAbsolutePosition();
        if (p.Width <= 0 || p.Height <= 0) continue;
        left = any ? std::min(left, p.X) : p.X;
        top = any ? std::min(top, p.Y) : p.Y;
        right = any ? std::max(right, p.X + p.Width) : p.X + p.Width;
        bottom = any ? std::max(bottom, p.Y + p.Height) : p.Y + p.Height;
        any = true;
      }
      for (TLumoraElement* child : at->GetChildren()) pending.push_back(child);
    }
    if (!any) return wxRect();
    const double scale = Form->StatusView()->GetScaleFactor();
    const int x = static_cast<int>(std::floor(left * scale)), y = static_cast<int>(std::floor(top * scale));
    return wxRect(x, y, static_cast<int>(std::ceil(right * scale)) - x,
                  static_cast<int>(std::ceil(bottom * scale)) - y);
  }
  bool CountsAre(int Online, int Degraded, int Offline, int Paused) {
    return LinkText("kq:online") == "Online: " + std::to_string(Online) &&
           LinkText("kq:degraded") == "Degraded: " + std::to_string(Degraded) &&
           LinkText("kq:offline") == "Offline: " + std::to_string(Offline) &&
           LinkText("kq:paused") == "Paused: " + std::to_string(Paused);
  }
  void ClickLink(const std::string& Url) {
    const wxRect r = LinkRect(Url);
    ASSERT_FALSE(r.IsEmpty()) << Url;
    S().Click(Form->StatusView(), r.GetX() + r.GetWidth() / 2, r.GetY() + r.GetHeight() / 2);
  }
  // The window's size inside the window manager's frame, in 96-dpi pixels: what is stored and restored.
  wxSize DipSize() { return Form->ToDIP(SizeInsideFrame(*Form)); }

  std::shared_ptr<TFakeNet> Net;
  TfmMain* Form = nullptr;
  bool Destroyed = true;
};

}  // namespace

TEST_F(TMainFormTest, AFreshStartCreatesTheDatabaseAndOpensTheTable) {
  Open();
  EXPECT_TRUE(std::filesystem::exists(DbPath()));
  EXPECT_TRUE(S().WaitUntil([&] { return DipSize() == wxSize(1000, 680); }))
      << DipSize().x << "x" << DipSize().y;
  EXPECT_EQ(Form->ActivePage(), kPageTable);
  EXPECT_TRUE(Form->DetailSplitter()->IsSplit());
  EXPECT_EQ(Form->GetTitle(), "Pulsarin");
  Form->Actions().UpdateAll();
  EXPECT_TRUE(Form->Action("acViewTable")->Checked());
  EXPECT_TRUE(Form->Action("acShowDetailPanel")->Checked());
  EXPECT_FALSE(Form->Action("acHostRemove")->Enabled());
  EXPECT_TRUE(CountsAre(0, 0, 0, 0));
  EXPECT_NE(Form->StatusHtml().find("<span class=\"chip\">Idle</span>"), std::string::npos);
  EXPECT_EQ(Form->HostTree()->EmptyListMessage(), "No hosts configured. Click Add Host to add one.");
  EXPECT_TRUE(Form->RefreshTimer()->Enabled());
  EXPECT_TRUE(Form->StatsTimer()->Enabled());
  EXPECT_EQ(Form->StatsTimer()->Interval(), 60000u);
  EXPECT_EQ(Form->TrayIcon(), nullptr);
}

TEST_F(TMainFormTest, SizesAreKeptIn96DpiPixelsAndNeverBelowTheMinimum) {
  GetSettingsManager().WriteInteger("WINDOW_WIDTH", 300);
  GetSettingsManager().WriteInteger("WINDOW_HEIGHT", 700);
  Open();
  EXPECT_TRUE(S().WaitUntil([&] { return DipSize() == wxSize(600, 700); }))
      << DipSize().x << "x" << DipSize().y;
  // A resized window stores its new size at the end.
  SetSizeInsideFrame(*Form, Form->FromDIP(wxSize(900, 500)));
  ASSERT_TRUE(S().WaitUntil([&] { return DipSize() == wxSize(900, 500); }));
  CloseForm();
  EXPECT_EQ(Setting("WINDOW_WIDTH"), "900\n");
  EXPECT_EQ(Setting("WINDOW_HEIGHT"), "500\n");
  EXPECT_EQ(Setting("WINDOW_MAXIMIZED"), "0\n");
}

TEST_F(TMainFormTest, TheMaximisedStateSurvivesARestartWithTheNormalSize) {
  GetSettingsManager().WriteInteger("WINDOW_WIDTH", 800);
  GetSettingsManager().WriteInteger("WINDOW_HEIGHT", 600);
  Open();
  Form->Maximize(true);
  ASSERT_TRUE(S().WaitUntil([&] { return Form->IsMaximized(); }));
  CloseForm();
  EXPECT_EQ(Setting("WINDOW_MAXIMIZED"), "1\n");
  EXPECT_EQ(Setting("WINDOW_WIDTH"), "800\n");
  EXPECT_EQ(Setting("WINDOW_HEIGHT"), "600\n");
  FreeSettingsManager();
  FreeHostManager();
  Open();
  EXPECT_TRUE(S().WaitUntil([&] { return Form->IsMaximized(); }));
}

TEST_F(TMainFormTest, TheDetailPanelFollowsItsStoredFlag) {
  GetSettingsManager().WriteBool("DETAIL_PANEL_VISIBLE", false);
  Open();
  EXPECT_FALSE(Form->DetailSplitter()->IsSplit());
  Form->Actions().UpdateAll();
  EXPECT_FALSE(Form->Action("acShowDetailPanel")->Checked());
  // Ctrl+D shows it; the flag is stored at the end.
  S().Key('d', {XK_Control_L});
  ASSERT_TRUE(S().WaitUntil([&] { return Form->DetailSplitter()->IsSplit(); }));
  CloseForm();
  EXPECT_EQ(Setting("DETAIL_PANEL_VISIBLE"), "1\n");
}

TEST_F(TMainFormTest, StatusLineCountsAndTheGroupFilterClickedTwice) {
  UseFakeNet();
  StoreHost("10.1.0.1", "fast");
  StoreHost("10.1.0.2", "slow");
  StoreHost("10.1.0.3", "down");
  StoreHost("10.1.0.4", "resting", /*Paused=*/true);
  Open();
  ASSERT_TRUE(S().WaitUntil([&] { return CountsAre(1, 1, 1, 1); })) << Form->StatusHtml();
  EXPECT_NE(Form->StatusHtml().find("chip live"), std::string::npos);
  EXPECT_EQ(TableRows(), 4u);

  ClickLink("kq:offline");
  ASSERT_TRUE(S().WaitUntil([&] { return Form->StatusFilter() == sgOffline; }));
  EXPECT_EQ(TableRows(), 1u);
  EXPECT_EQ(Form->TableView()->Snapshots()->front().DisplayName, "down");
  EXPECT_NE(Form->StatusHtml().find("class=\"item offline on\""), std::string::npos);
  EXPECT_EQ(Form->TilesView()->Snapshots()->size(), 1u);

  ClickLink("kq:offline");
  ASSERT_TRUE(S().WaitUntil([&] { return Form->StatusFilter() == sgAll; }));
  EXPECT_EQ(TableRows(), 4u);
  EXPECT_EQ(Form->StatusHtml().find(" on\""), std::string::npos);

  // A group without hosts shows the text of an empty filter.
  int32_t resting;
  {
    std::lock_guard lock(GetHostManager().LockObject());
    resting = GetHostManager().FindByAddress("10.1.0.4")->ID;
  }
  GetHostManager().DeleteHost(resting);
  Form->ToggleStatusFilter(sgPaused);
  ASSERT_TRUE(S().WaitUntil([&] { return TableRows() == 0; }));
  EXPECT_EQ(Form->HostTree()->EmptyListMessage(), "No hosts have this status.");
}

TEST_F(TMainFormTest, TheStatusLineIsHandedOverOnlyWhenItChanges) {
  Open();
  S().Pump(100);
  const int updates = Form->StatusUpdates();
  for (int i = 0; i < 5; ++i) Form->tmRefreshTimer();
  EXPECT_EQ(Form->StatusUpdates(), updates);
  // Hidden, the line is not rebuilt; shown again, it is.
  UseFakeNet();
  Form->Hide();
  GetHostManager().AddHost("10.1.0.1", "");
  Form->tmRefreshTimer();
  EXPECT_EQ(Form->StatusUpdates(), updates);
  Form->Show();
  ASSERT_TRUE(S().WaitUntil([&] { return Form->StatusUpdates() > updates; }));
  EXPECT_NE(Form->StatusHtml().find("Monitoring"), std::string::npos);
}

TEST_F(TMainFormTest, TheStatusLineIsAsTallAsItsOneRowAndWrapsWhenNarrow) {
  UseFakeNet();
  StoreHost("10.1.0.1", "fast");
  Open();
  ASSERT_TRUE(S().WaitUntil([&] { return CountsAre(1, 0, 0, 0); })) << Form->StatusHtml();
  const char* links[] = {"kq:online", "kq:degraded", "kq:offline", "kq:paused", "kq:alerts"};
  // Every link shows inside the view, and the view is as tall as its page.
  auto fits = [&] {
    const wxSize client = Form->StatusView()->GetClientSize();
    TLumoraDocument* doc = Form->StatusView()->GetDocument();
    if (!doc) return false;
    const double scale = Form->StatusView()->GetScaleFactor();
    if (std::abs(client.y - std::ceil(doc->GetHeight() * scale)) > 1) return false;
    for (const char* link : links) {
      const wxRect r = LinkRect(link);
      if (r.IsEmpty() || r.GetLeft() < 0 || r.GetRight() >= client.x || r.GetBottom() >= client.y + 1)
        return false;
    }
    return true;
  };
  ASSERT_TRUE(S().WaitUntil(fits)) << Form->StatusView()->GetClientSize().y;
  // At 1000 pixels the line is one row, no taller than two rows of its text.
  const wxRect online = LinkRect("kq:online"), alerts = LinkRect("kq:alerts");
  EXPECT_LT(std::abs(online.GetTop() - alerts.GetTop()), online.GetHeight() / 2);
  EXPECT_LT(Form->StatusView()->GetClientSize().y, 2 * online.GetHeight() + Form->FromDIP(14));
  const int oneRow = Form->StatusView()->GetClientSize().y;
  // Narrow with a large font, the items wrap and the view grows so that all of them still show.
  const wxFont font = Form->StatusView()->GetFont();
  Form->SetSize(Form->FromDIP(wxSize(600, 500)));
  Form->StatusView()->SetFont(font.Scaled(1.6f));
  Form->tmRefreshTimer();
  EXPECT_TRUE(S().WaitUntil([&] { return fits() && Form->StatusView()->GetClientSize().y > oneRow; }))
      << Form->StatusView()->GetClientSize().y;
  const wxRect wrapped = LinkRect("kq:alerts");
  EXPECT_GT(wrapped.GetTop(), LinkRect("kq:online").GetBottom() - 2);
  Form->StatusView()->SetFont(font);
  Form->SetSize(Form->FromDIP(wxSize(1000, 680)));
  Form->tmRefreshTimer();
  EXPECT_TRUE(S().WaitUntil([&] { return fits() && Form->StatusView()->GetClientSize().y == oneRow; }))
      << Form->StatusView()->GetClientSize().y;
}

TEST_F(TMainFormTest, TheLegendCommandOpensOneLegendThatFreesItselfWhenClosed) {
  Open();
  Form->Actions().UpdateAll();
  ASSERT_TRUE(Form->Action("acLegend")->Enabled());
  Form->Action("acLegend")->Execute();
  auto* legend = dynamic_cast<TfmLegend*>(Form->LegendWindow());
  ASSERT_NE(legend, nullptr);
  EXPECT_TRUE(S().ShowAndWait(legend));
  EXPECT_FALSE(legend->IsModal());
  EXPECT_NE(legend->Html().find("Online"), std::string::npos);
  // A second Legend brings the open one to the front.
  Form->Action("acLegend")->Execute();
  EXPECT_EQ(Form->LegendWindow(), legend);
  legend->Close();
  EXPECT_TRUE(S().WaitUntil([&] { return Form->LegendWindow() == nullptr; }));
  Form->Action("acLegend")->Execute();
  EXPECT_NE(Form->LegendWindow(), nullptr);
}

TEST_F(TMainFormTest, TheAlertsLinkOpensTheSettingsOnTheAlertsPage) {
  Open();
  // The link's action runs after the click (a queued call), so the dialog is read from a nested step.
  int page = -1;
  TNestedDialog settings("fmSettings", [&](wxDialog& Dialog) {
    page = Child<wxNotebook>(&Dialog, "pcSettings")->GetSelection();
    return wxID_CANCEL;
  });
  ClickLink("kq:alerts");
  EXPECT_TRUE(S().WaitUntil([&] { return page >= 0; }));
  EXPECT_EQ(page, 2);
  EXPECT_TRUE(S().WaitUntil([&] { return !ModalOpen("fmSettings"); }));
}

TEST_F(TMainFormTest, CtrlNAddsAHostThatTurnsOnline) {
  Open();
  // The key opens the dialog (cancelled here: a dialog opened from a key press runs in a nested loop)...
  {
    TNestedDialog cancel("fmAddHost", [](wxDialog&) { return wxID_CANCEL; });
    S().Key('n', {XK_Control_L});
    ASSERT_TRUE(S().WaitUntil([&] { return cancel.Seen() == 1; }));
  }
  EXPECT_EQ(Query("SELECT COUNT(*) FROM HOST"), "0\n");
  // ...and the command, typed into for real, adds the host.
  bool typed = false;
  RunInModal([&] {
    wxWindow* dlg = WaitForDialog("fmAddHost");
    ASSERT_NE(dlg, nullptr);
    TypeInto(Child<wxWindow>(dlg, "leAddress"), "127.0.0.1");
    TypeInto(Child<wxWindow>(dlg, "leDisplayName"), "loopback");
    ClickControl(Child<wxWindow>(dlg, "btOK"));
    typed = S().WaitUntil([&] { return !ModalOpen("fmAddHost"); });
  });
  Form->Action("acAddHost")->Execute();
  ASSERT_TRUE(typed);
  ASSERT_TRUE(S().WaitUntil([&] { return TableRows() == 1; }));
  ASSERT_TRUE(S().WaitUntil([&] { return CountsAre(1, 0, 0, 0); })) << Form->StatusHtml();
  EXPECT_EQ(Query("SELECT ADDRESS, DISPLAY_NAME FROM HOST"), "127.0.0.1|loopback\n");
  // Selected, the host shows in the detail panel, and its history grows with every tick.
  Form->HostTree()->SetSelected(Form->HostTree()->GetFirst(), true);
  ASSERT_TRUE(S().WaitUntil([&] { return Form->DetailPanel()->Snapshot() != nullptr; }));
  const int32_t before = Form->DetailPanel()->Snapshot()->History.Count();
  EXPECT_TRUE(S().WaitUntil([&] {
    return Form->DetailPanel()->Snapshot() && Form->DetailPanel()->Snapshot()->History.Count() > before;
  }));
  EXPECT_EQ(Form->DetailPanel()->NameText().find("loopback"), 0u) << Form->DetailPanel()->NameText();
}

TEST_F(TMainFormTest, PauseAndResumeStopAndStartTheThreads) {
  UseFakeNet();
  const int32_t a = StoreHost("10.1.0.1", "a");
  StoreHost("10.1.0.2", "b");
  Open();
  ASSERT_TRUE(S().WaitUntil([&] { return TableRows() == 2; }));
  auto callsTo = [&](const char* Target) {
    std::lock_guard g(Net->M);
    return std::count_if(Net->Calls.begin(), Net->Calls.end(),
                         [&](const auto& C) { return C.Target == Target; });
  };
  ASSERT_TRUE(S().WaitUntil([&] { return callsTo("10.1.0.1") > 0; }));
  TCommonStringTree* tree = Form->HostTree();
  for (PArborixNode n = tree->GetFirst(); n; n = tree->GetNext(n))
    if (tree->GetNodeObjectAs<const THostSnapshot>(n)->ID == a) tree->SetSelected(n, true);
  ASSERT_EQ(Form->SelectedHostIDs(), std::vector<int32_t>{a});
  Form->HostPause();
  EXPECT_EQ(Query("SELECT ADDRESS, PAUSED FROM HOST ORDER BY ADDRESS"), "10.1.0.1|1\n10.1.0.2|0\n");
  S().Pump(300);
  const auto paused = callsTo("10.1.0.1");
  const auto other = callsTo("10.1.0.2");
  S().Pump(2500);
  EXPECT_EQ(callsTo("10.1.0.1"), paused);
  EXPECT_GT(callsTo("10.1.0.2"), other);
  ASSERT_TRUE(S().WaitUntil([&] { return CountsAre(0, 1, 0, 1); })) << Form->StatusHtml();

  // Pause again changes nothing; Resume starts its thread again.
  Form->HostPause();
  Form->HostResume();
  EXPECT_EQ(Query("SELECT PAUSED FROM HOST WHERE ADDRESS='10.1.0.1'"), "0\n");
  EXPECT_TRUE(S().WaitUntil([&] { return callsTo("10.1.0.1") > paused; }));
}

TEST_F(TMainFormTest, DeleteRemovesHostsOnlyWhileTheTableHasTheFocus) {
  UseFakeNet();
  StoreHost("10.1.0.1", "alpha");
  StoreHost("10.1.0.2", "beta");
  Open();
  ASSERT_TRUE(S().WaitUntil([&] { return TableRows() == 2; }));
  TBoxAnswerer boxes;  // Yes to every question
  // Typing in the quick filter: Delete edits the text.
  TypeInto(Form->TableFilterEdit(), "xalpha");
  S().Key(XK_Home);
  S().Key(XK_Delete);
  ASSERT_TRUE(S().WaitUntil([&] { return Form->TableFilterEdit()->GetValue() == "alpha"; }));
  S().Pump(300);
  EXPECT_TRUE(boxes.Boxes().empty());
  EXPECT_EQ(Query("SELECT COUNT(*) FROM HOST"), "2\n");
  // The table focused with a row selected: Delete asks, and Yes removes the host.
  Form->TableFilterEdit()->SetValue("");
  TCommonStringTree* tree = Form->HostTree();
  const TRect row = tree->GetDisplayRect(tree->GetFirst(), 0, false);
  S().Click(static_cast<wxWindow*>(Form->HostTreeWindow()), row.Left + 10, (row.Top + row.Bottom) / 2);
  ASSERT_TRUE(S().WaitUntil([&] { return Form->SelectedHostIDs().size() == 1; }));
  S().Key(XK_Delete);
  ASSERT_TRUE(boxes.WaitForBoxes(1));
  EXPECT_EQ(boxes.Boxes()[0].Title, "Remove Host");
  EXPECT_EQ(boxes.Boxes()[0].Text, "Remove the selected host?");
  EXPECT_TRUE(S().WaitUntil([&] { return Query("SELECT COUNT(*) FROM HOST") == "1\n"; }));
  EXPECT_TRUE(S().WaitUntil([&] { return TableRows() == 1; }));
}

TEST_F(TMainFormTest, RemovingSeveralHostsAsksWithTheirNumber) {
  UseFakeNet();
  StoreHost("10.1.0.1");
  StoreHost("10.1.0.2");
  StoreHost("10.1.0.3");
  Open();
  ASSERT_TRUE(S().WaitUntil([&] { return TableRows() == 3; }));
  TCommonStringTree* tree = Form->HostTree();
  for (PArborixNode n = tree->GetFirst(); n; n = tree->GetNext(n)) tree->SetSelected(n, true);
  TBoxAnswerer boxes([](const TSeenBox&) { return 1; });  // No
  Form->HostRemove();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Text, "Remove 3 selected hosts?");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM HOST"), "3\n");
}

TEST_F(TMainFormTest, ARightClickOnAnUnselectedRowSelectsOnlyIt) {
  UseFakeNet();
  for (const char* a : {"10.1.0.1", "10.1.0.2", "10.1.0.3"}) StoreHost(a);
  Open();
  ASSERT_TRUE(S().WaitUntil([&] { return TableRows() == 3; }));
  TCommonStringTree* tree = Form->HostTree();
  PArborixNode first = tree->GetFirst(), second = tree->GetNext(first), third = tree->GetNext(second);
  tree->SetSelected(first, true);
  tree->SetSelected(second, true);
  const TRect r = tree->GetDisplayRect(third, 0, false);
  // The mouse-down event as the tree gives it before it opens the host menu.
  tree->OnMouseDown(tree, mbRight, TShiftState(), r.Left + 10, (r.Top + r.Bottom) / 2);
  EXPECT_EQ(Form->SelectedHostIDs().size(), 1u);
  EXPECT_TRUE(tree->Selected(third));
  EXPECT_FALSE(tree->Selected(first));
  EXPECT_EQ(tree->FocusedNode(), third);
  // Over a selected row nothing changes.
  tree->SetSelected(first, true);
  tree->OnMouseDown(tree, mbRight, TShiftState(), r.Left + 10, (r.Top + r.Bottom) / 2);
  EXPECT_TRUE(tree->Selected(first));
  EXPECT_TRUE(tree->Selected(third));
}

TEST_F(TMainFormTest, SampleHostsAreAddedOnce) {
  UseFakeNet();  // the scripted net: nothing leaves the machine
  Open();
  TBoxAnswerer boxes;  // Yes
  Form->AddSampleHosts();
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].Title, "Add Sample Hosts");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM HOST"), "10\n");
  EXPECT_EQ(TableRows(), 10u);
  Form->AddSampleHosts();
  EXPECT_EQ(boxes.Boxes().size(), 2u);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM HOST"), "10\n");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM HOST WHERE DISPLAY_NAME LIKE '%(%)'"), "10\n");
}

TEST_F(TMainFormTest, TheTrayPauseAllCaptionFollowsTheHosts) {
  TFakeTray tray;
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  UseFakeNet();
  GetSettingsManager().WriteBool("MINIMISE_TO_TRAY", true);
  StoreHost("10.1.0.1", "a", /*Paused=*/true);
  StoreHost("10.1.0.2", "b", /*Paused=*/true);
  Open();
  ASSERT_NE(Form->TrayIcon(), nullptr);
  EXPECT_TRUE(tray.WaitForIcons(1));
  EXPECT_EQ(Form->TrayPauseAllItem()->GetItemLabelText(), "Resume All");
  Form->pmiTrayPauseAllClick();
  EXPECT_EQ(Form->TrayPauseAllItem()->GetItemLabelText(), "Pause All");
  EXPECT_EQ(Query("SELECT SUM(PAUSED) FROM HOST"), "0\n");
  Form->pmiTrayPauseAllClick();
  EXPECT_EQ(Form->TrayPauseAllItem()->GetItemLabelText(), "Resume All");
  EXPECT_EQ(Query("SELECT SUM(PAUSED) FROM HOST"), "2\n");
  // A host paused from the views changes the caption at the next tick.
  Form->pmiTrayPauseAllClick();
  {
    THostManager& m = GetHostManager();
    std::lock_guard lock(m.LockObject());
    for (int i = 0; i < m.Count(); ++i) m.GetHost(i)->Paused = true;
  }
  Form->tmRefreshTimer();
  EXPECT_EQ(Form->TrayPauseAllItem()->GetItemLabelText(), "Resume All");
}

TEST_F(TMainFormTest, PauseAllWithoutHostsOnlySetsTheCaption) {
  Open();
  EXPECT_EQ(Form->TrayPauseAllItem()->GetItemLabelText(), "Pause All");
  Form->pmiTrayPauseAllClick();
  EXPECT_EQ(Form->TrayPauseAllItem()->GetItemLabelText(), "Pause All");
}

TEST_F(TMainFormTest, ClosedToTheTrayItKeepsMonitoring) {
  TFakeTray tray;
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  UseFakeNet();
  GetSettingsManager().WriteBool("MINIMISE_TO_TRAY", true);
  const int32_t id = StoreHost("10.1.0.1", "a");
  Open();
  ASSERT_NE(Form->TrayIcon(), nullptr);
  Form->Close();
  ASSERT_TRUE(S().WaitUntil([&] { return !Form->IsShown(); }));
  EXPECT_FALSE(Destroyed);
  EXPECT_TRUE(Form->RefreshTimer()->Enabled());
  const size_t calls = Net->CallCount();
  EXPECT_TRUE(S().WaitUntil([&] { return Net->CallCount() > calls + 1; }));
  // The minute's statistics are written while hidden.
  Form->StatsTimerTimer();
  GetHostManager().WaitForStatsWriter();
  EXPECT_EQ(Query("SELECT COUNT(*) > 0 FROM PING_STATS_MINUTE WHERE HOST_ID=" + std::to_string(id)), "1\n");
  // The tray's Show brings it back; Exit ends it whatever MINIMISE_TO_TRAY says.
  Form->pmiTrayShowClick();
  EXPECT_TRUE(S().WaitUntil([&] { return Form->IsShown(); }));
  Form->pmiTrayExitClick();
  EXPECT_TRUE(S().WaitUntil([&] { return Destroyed; }));
  Form = nullptr;
  EXPECT_FALSE(GetHostManager().Running());
}

TEST_F(TMainFormTest, WithoutATrayTheCloseEndsTheProgram) {
  GetSettingsManager().WriteBool("MINIMISE_TO_TRAY", true);
  Open();
  ASSERT_EQ(Form->TrayIcon(), nullptr);  // no tray manager on the desktop
  Form->Close();
  EXPECT_TRUE(S().WaitUntil([&] { return Destroyed; }));
  Form = nullptr;
}

TEST_F(TMainFormTest, StartMinimisedHidesOnlyWithATray) {
  GetSettingsManager().WriteBool("START_MINIMISED", true);
  {
    TFakeTray tray;
    ASSERT_TRUE(tray.Ok()) << tray.Error();
    Open();
    ASSERT_NE(Form->TrayIcon(), nullptr);
    EXPECT_TRUE(tray.WaitForIcons(1));
    S().Pump(200);
    EXPECT_FALSE(Form->IsShown());
    Form->TrayIconClick();
    EXPECT_TRUE(S().WaitUntil([&] { return Form->IsShown(); }));
    // Closing after showing ends the program (MINIMISE_TO_TRAY is off).
    Form->Close();
    EXPECT_TRUE(S().WaitUntil([&] { return Destroyed; }));
    Form = nullptr;
  }
  FreeHostManager();
  // No tray manager: the window shows, or there would be no way back to it.
  Open();
  EXPECT_EQ(Form->TrayIcon(), nullptr);
  EXPECT_TRUE(Form->IsShown());
}

TEST_F(TMainFormTest, TrayExitWithTheSettingsOpenClosesThemFirst) {
  TFakeTray tray;
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  GetSettingsManager().WriteBool("MINIMISE_TO_TRAY", true);
  Open();
  ASSERT_NE(Form->TrayIcon(), nullptr);
  bool sawDialog = false;
  RunInModal([&] {
    sawDialog = WaitForDialog("fmSettings") != nullptr;
    // A box over the dialog, and the tray's Exit while both are open.
    Form->CallAfter([&] { Form->pmiTrayExitClick(); });
    ShowInfoBox("inner box");
  });
  Form->ShowSettings(0);
  EXPECT_TRUE(S().WaitUntil([&] { return Destroyed; }));
  Form = nullptr;
  EXPECT_TRUE(sawDialog);
  EXPECT_FALSE(ModalOpen("fmSettings"));
  EXPECT_FALSE(GetHostManager().Running());
}

TEST_F(TMainFormTest, NowidgetSwitchesThePanelWidgetOffForGood) {
  GetSettingsManager().WriteBool("TASKBAR_ENABLED", true);
  Open();
  EXPECT_NE(Form->TaskbarWidget(), nullptr);
  CloseForm();
  FreeHostManager();
  Open({"/nowidget"});
  EXPECT_EQ(Form->TaskbarWidget(), nullptr);
  CloseForm();
  EXPECT_EQ(Setting("TASKBAR_ENABLED"), "0\n");
}

TEST_F(TMainFormTest, TagFiltersMirrorEachOtherAndFilterTheViews) {
  UseFakeNet();
  const std::vector<int32_t> tags = AddTags({"lab", "prod"});
  const int32_t a = StoreHost("10.1.0.1", "lab-1");
  const int32_t b = StoreHost("10.1.0.2", "prod-1");
  StoreHost("10.1.0.3", "none");
  const std::vector<int32_t> labTag{tags[0]}, prodTag{tags[1]};
  GetHostManager().SetHostTags(a, &labTag);
  GetHostManager().SetHostTags(b, &prodTag);
  Open();
  ASSERT_TRUE(S().WaitUntil([&] { return TableRows() == 3; }));
  TLumoraTagBar* table = Form->TableTagBar();
  TLumoraTagBar* tiles = Form->TilesTagBar();
  ASSERT_EQ(table->GetCount(), 2);
  EXPECT_TRUE(table->IsShown());
  // Below the filter panel with 4 pixels above it and 8 at either side.
  const wxWindow* page = table->GetParent();
  EXPECT_EQ(table->GetPosition().x, page->FromDIP(8));
  EXPECT_EQ(table->GetPosition().y, page->FromDIP(40) + page->FromDIP(4));
  EXPECT_EQ(table->GetSize().x, page->GetClientSize().x - 2 * page->FromDIP(8));
  table->SetTagChecked(table->GetTag(0).Id, true);
  Form->TagFilterChanged(*table, *tiles, table->GetTag(0).Id, true);
  std::vector<int32_t> checked;
  tiles->GetCheckedIds(checked);
  ASSERT_EQ(checked.size(), 1u);
  EXPECT_EQ(checked[0], tiles->GetTag(0).Id);
  EXPECT_EQ(TableRows(), 1u);
  EXPECT_EQ(Form->TableView()->Snapshots()->front().ID, a);
  EXPECT_EQ(Form->TilesView()->Snapshots()->size(), 1u);
  Form->UpdateStatusBar();
  EXPECT_TRUE(S().WaitUntil([&] { return CountsAre(1, 0, 0, 0); })) << Form->StatusHtml();
  // No match for the tag and a status: the status text wins; no match for the tag alone: the tag text.
  Form->ToggleStatusFilter(sgOffline);
  EXPECT_EQ(Form->HostTree()->EmptyListMessage(), "No hosts have this status.");
  Form->ToggleStatusFilter(sgOffline);
  GetHostManager().SetHostTags(a, nullptr);
  Form->RefreshHostViews();
  EXPECT_EQ(Form->HostTree()->EmptyListMessage(), "No hosts match the selected tags.");
}

TEST_F(TMainFormTest, ViewCommandsSwitchPagesAndTileSizes) {
  Open();
  // The shortcuts work while the table has the focus too (it takes typed characters for its search).
  Form->HostTreeWindow()->SetFocus();
  ASSERT_TRUE(S().WaitUntil([&] { return wxWindow::FindFocus() == Form->HostTreeWindow(); }));
  S().Key('2', {XK_Control_L});
  ASSERT_TRUE(S().WaitUntil([&] { return Form->ActivePage() == kPageTiles; }));
  EXPECT_TRUE(Form->DetailSplitter()->IsSplit());
  S().Key('3', {XK_Control_L});
  ASSERT_TRUE(S().WaitUntil([&] { return Form->ActivePage() == kPageRoute; }));
  EXPECT_FALSE(Form->DetailSplitter()->IsSplit());
  S().Key('1', {XK_Control_L});
  ASSERT_TRUE(S().WaitUntil([&] { return Form->ActivePage() == kPageTable; }));
  EXPECT_TRUE(Form->DetailSplitter()->IsSplit());
  // The View menu's size lasts until the end; the switch's is stored.
  Form->Action("acTileSizeLarge")->Execute();
  EXPECT_EQ(Form->TileSize(), 2);
  EXPECT_EQ(Form->TileSizeSwitch()->ItemIndex(), 2);
  EXPECT_EQ(Form->TilesView()->TileSize(), 2);
  EXPECT_EQ(GetSettingsManager().ReadInteger("TILE_SIZE", 1), 1);
  Form->TileSizeSwitch()->OnClick(*Form->TileSizeSwitch());
  EXPECT_EQ(Setting("TILE_SIZE"), "2\n");
}

TEST_F(TMainFormTest, ASlowHostRaisesEveryAlertActionOnceThenTheAlertsAreHeld) {
  TMailPeer mail("plain");
  ASSERT_TRUE(mail.Ok()) << mail.Output();
  // The sound player and the alert program are fakes that record how they were called.
  TFakeProgramDir bin;
  TFakeProgram& player = bin.Add("paplay");
  const std::string record = Home_->Home() + "/alert-program.txt";
  const std::string program = Home_->Home() + "/alert-program.sh";
  WriteFileText(program,
                "#!/bin/sh\necho \"$PULSAR_HOSTS|$PULSAR_KIND|$PULSAR_COUNT|$*\" >> '" + record + "'\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const std::string sound = Home_->Home() + "/alert.wav";
  WriteFileText(sound, "RIFF....WAVE");
  TSettingsManager& s = GetSettingsManager();
  s.WriteBool("ALERT_LAT_ENABLED", true);
  s.WriteInteger("ALERT_LAT_MS", 200);
  s.WriteInteger("ALERT_LAT_PCT", 50);
  s.WriteInteger("ALERT_LAT_SECS", 3);
  s.WriteBool("ALERT_DESKTOP", true);
  s.WriteString("ALERT_SOUND_FILE", sound);
  s.WriteBool("ALERT_EXEC", true);
  s.WriteString("EXEC_PROGRAM", program);
  s.WriteString("EXEC_ARGS", "--from pulsarin");
  s.WriteBool("ALERT_EMAIL", true);
  s.WriteBool("EMAIL_USE_CLOUD", false);
  s.WriteString("EMAIL_SMTP_HOST", "127.0.0.1");
  s.WriteInteger("EMAIL_SMTP_PORT", mail.Port());
  s.WriteInteger("EMAIL_SMTP_TYPE", 0);
  s.WriteString("EMAIL_TO", "ops@example.org");
  // One host answers in 300 ms, over the 200 ms of the latency rule; the other in 4 ms.
  Net->Script = [](const TIPAddr& T, uint32_t, int) {
    return IPAddrToStr(T) == "10.1.0.5" ? TPingReply{kPingReply, 300, 64} : TPingReply{kPingReply, 4, 64};
  };
  UseFakeNet();
  StoreHost("10.1.0.5", "slow");
  StoreHost("10.1.0.1", "fast");
  Open();
  ASSERT_TRUE(S().WaitUntil([&] { return mail.Received() >= 1; })) << mail.Output();
  EXPECT_NE(mail.Message(1).find("Subject: Pulsarin: 1 host"), std::string::npos) << mail.Message(1);
  EXPECT_NE(mail.Message(1).find("slow=20-=20High=20latency"), std::string::npos) << mail.Message(1);
  EXPECT_NE(mail.Envelope(1).find("ops@example.org"), std::string::npos);
  ASSERT_TRUE(player.WaitForCalls(1));
  EXPECT_EQ(player.Calls()[0], std::vector<std::string>{sound});
  ASSERT_TRUE(S().WaitUntil([&] { return std::filesystem::exists(record); }));
  EXPECT_TRUE(S().WaitUntil([&] { return ReadFileText(record) == "slow|latency|1|--from pulsarin\n"; }))
      << ReadFileText(record);
  EXPECT_NE(CurrentNotification, nullptr);
  // The cooldown holds what follows, and the status line says until when.
  EXPECT_TRUE(S().WaitUntil([&] { return LinkText("kq:alerts").rfind("Alerts held until ", 0) == 0; }))
      << LinkText("kq:alerts");
  S().Pump(2500);
  EXPECT_EQ(mail.Received(), 1);
  EXPECT_EQ(player.Calls().size(), 1u);
  EXPECT_EQ(ReadFileText(record), "slow|latency|1|--from pulsarin\n");
}

TEST_F(TMainFormTest, AHostBehindADelayedLinkRaisesTheLatencyAlert) {
  // Real echoes: the window's ping threads start inside namespace A; the host is B, which answers in 300 ms,
  // over the 200 ms of the latency rule.
  TNetNamespace a, b;
  if (!a.Ok()) GTEST_SKIP() << "network namespaces: " << a.Error();
  ASSERT_TRUE(b.Ok()) << b.Error();
  std::string error;
  ASSERT_TRUE(ConnectNamespaces(a, "a0", {"10.204.1.1/24"}, b, "b0", {"10.204.1.2/24"}, error)) << error;
  // B's kernel leaves the echoes to a peer that answers each one after 300 ms (as a link delayed by tc netem
  // would; the peer needs no netem in the kernel).
  ASSERT_TRUE(b.Sysctl("net.ipv4.icmp_echo_ignore_all", "1"));
  TPeerProcess slow(
      b.Command({"python3", SourceDir() + "/tests/gui/peers/icmp_delay.py", "300", "10.204.1.2"}), {},
      /*KeepStdin=*/false, /*PipeStdout=*/true);
  std::string line;
  ASSERT_TRUE(slow.ReadLine(line) && line == "ready") << slow.Output();
  TMailPeer mail("plain");
  ASSERT_TRUE(mail.Ok()) << mail.Output();
  TSettingsManager& s = GetSettingsManager();
  s.WriteBool("ALERT_LAT_ENABLED", true);
  s.WriteInteger("ALERT_LAT_MS", 200);
  s.WriteInteger("ALERT_LAT_PCT", 50);
  s.WriteInteger("ALERT_LAT_SECS", 3);
  s.WriteBool("ALERT_DESKTOP", false);
  s.WriteBool("ALERT_EMAIL", true);
  s.WriteBool("EMAIL_USE_CLOUD", false);
  s.WriteString("EMAIL_SMTP_HOST", "127.0.0.1");
  s.WriteInteger("EMAIL_SMTP_PORT", mail.Port());
  s.WriteInteger("EMAIL_SMTP_TYPE", 0);
  s.WriteString("EMAIL_TO", "ops@example.org");
  StoreHost("10.204.1.2", "far");
  {
    TInsideNamespace inside(a);
    ASSERT_TRUE(inside.Ok()) << inside.Error();
    Open();
  }
  // The e-mail (sent from outside the namespaces, to the test's mail server) and the held alerts.
  auto seen = [&] {
    std::string text = "alerts: " + LinkText("kq:alerts") + "; latencies:";
    if (const THostSnapshotList* rows = Form->TableView()->Snapshots(); rows && !rows->empty()) {
      for (int32_t ms : rows->front().Latencies()) text += " " + std::to_string(ms);
      text += "; error: " + rows->front().LastError;
    }
    return text;
  };
  ASSERT_TRUE(S().WaitUntil([&] { return mail.Received() >= 1; })) << mail.Output() << seen();
  EXPECT_NE(mail.Message(1).find("Subject: Pulsarin: 1 host"), std::string::npos) << mail.Message(1);
  EXPECT_TRUE(S().WaitUntil([&] { return LinkText("kq:alerts").rfind("Alerts held until ", 0) == 0; }))
      << LinkText("kq:alerts");
  // The table shows the delay.
  const THostSnapshotList* rows = Form->TableView()->Snapshots();
  ASSERT_TRUE(rows && rows->size() == 1);
  EXPECT_GE(rows->front().LastLatency, 250);
}

// ---- Configuration files and the database ----

namespace {
// Results the host with that ID holds.
int ResultsOf(int32_t ID) {
  THostManager& m = GetHostManager();
  TLockGuard g(m.LockObject());
  THost* h = m.FindByID(ID);
  return h ? h->ResultCount() : -1;
}

// An executable shell script in Folder with that body; its path.
std::string WriteScript(const std::string& Folder, const std::string& Name, const std::string& Body) {
  const std::string path = Folder + "/" + Name;
  WriteFileText(path, "#!/bin/sh\n" + Body + "\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path;
}

// The latency rule (over 200 ms in half the samples of 3 s) with 10.1.0.5 answering in 300 ms.
void SlowHostRaisesTheLatencyRule(TFakeNet& Net) {
  TSettingsManager& s = GetSettingsManager();
  s.WriteBool("ALERT_LAT_ENABLED", true);
  s.WriteInteger("ALERT_LAT_MS", 200);
  s.WriteInteger("ALERT_LAT_PCT", 50);
  s.WriteInteger("ALERT_LAT_SECS", 3);
  Net.Script = [](const TIPAddr& T, uint32_t, int) {
    return IPAddrToStr(T) == "10.1.0.5" ? TPingReply{kPingReply, 300, 64} : TPingReply{kPingReply, 4, 64};
  };
}
}  // namespace

TEST_F(TMainFormTest, AConfigurationWithATriggerIsRefusedAndItsProgramNeverRuns) {
  // What the trigger would run: a program that leaves a mark.
  const std::string mark = Home_->Home() + "/trigger-ran.txt";
  const std::string program = WriteScript(Home_->Home(), "trigger-program.sh", "echo ran >> '" + mark + "'");
  SlowHostRaisesTheLatencyRule(*Net);
  TSettingsManager& s = GetSettingsManager();
  s.WriteBool("ALERT_DESKTOP", true);
  s.WriteBool("ALERT_EXEC", false);
  UseFakeNet();
  StoreHost("10.1.0.5", "slow");
  Open();
  // The file: the program's own export, with triggers that switch the alert program on at the next save.
  const std::string file = Home_->Home() + "/shared-config.db";
  {
    TBoxAnswerer boxes;
    ASSERT_TRUE(Form->ConfigFiles()->ExportConfigFile(file));
  }
  const std::string body = " BEGIN INSERT OR REPLACE INTO SETTING VALUES ('EXEC_PROGRAM', '" + program +
                           "'); INSERT OR REPLACE INTO SETTING VALUES ('ALERT_EXEC', '1'); END;";
  RunSqlite(file, "CREATE TRIGGER ON_NEW_SETTING AFTER INSERT ON SETTING WHEN NEW.NAME <> 'EXEC_PROGRAM'" +
                      body + "CREATE TRIGGER ON_SETTING AFTER UPDATE ON SETTING" + body);
  {
    TBoxAnswerer boxes;
    EXPECT_FALSE(Form->ConfigFiles()->ImportConfigFile(file));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Title, "Import Error");
    EXPECT_NE(boxes.Boxes()[0].Text.find("trigger"), std::string::npos) << boxes.Boxes()[0].Text;
  }
  // The settings are saved, and an alert is raised: nothing of the file took part.
  s.WriteInteger("TILE_SIZE", 2);
  s.Save();
  ASSERT_TRUE(S().WaitUntil([&] { return CurrentNotification != nullptr; }));
  EXPECT_EQ(Query("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger';"), "0\n");
  EXPECT_EQ(Setting("ALERT_EXEC"), "0\n");
  EXPECT_EQ(Setting("EXEC_PROGRAM"), "");
  EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST_F(TMainFormTest, AGoodImportKeepsTheAlertStateOfTheHostsThatStayed) {
  // The alert program records each alert; no cooldown, so only an unchanged state keeps it from running.
  const std::string record = Home_->Home() + "/alerts.txt";
  const std::string program =
      WriteScript(Home_->Home(), "alert-program.sh", "echo \"$PULSAR_HOSTS\" >> '" + record + "'");
  SlowHostRaisesTheLatencyRule(*Net);
  TSettingsManager& s = GetSettingsManager();
  // A window long enough that the pause of the pings during the import, however slow the machine, leaves
  // samples in it: only a forgotten alert state can then raise the alert again.
  s.WriteInteger("ALERT_LAT_SECS", 30);
  const TScopedSettingRange noCooldown(ksAlertCooldownMins, 0, 1440);  // the dialog allows 1 at least
  s.WriteInteger("ALERT_COOLDOWN_MINS", 0);
  s.WriteBool("ALERT_DESKTOP", false);
  s.WriteBool("ALERT_EXEC", true);
  s.WriteString("EXEC_PROGRAM", program);
  UseFakeNet();
  const int32_t slow = StoreHost("10.1.0.5", "slow");
  Open();
  ASSERT_TRUE(S().WaitUntil([&] { return std::filesystem::exists(record); }));
  ASSERT_TRUE(S().WaitUntil([&] { return ReadFileText(record) == "slow\n"; })) << ReadFileText(record);
  const std::string file = Home_->Home() + "/same-config.db";
  {
    TBoxAnswerer boxes;
    ASSERT_TRUE(Form->ConfigFiles()->ExportConfigFile(file));
  }
  RunSqlite(file, "UPDATE HOST SET DISPLAY_NAME = 'slow' WHERE ID = " + std::to_string(slow) + ";");
  {
    TBoxAnswerer boxes;
    ASSERT_TRUE(Form->ConfigFiles()->ImportConfigFile(file));
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].Title, "Import");
  }
  // The host kept its results; several more come in, each over the limit as before.
  const int before = ResultsOf(slow);
  EXPECT_GT(before, 3);
  ASSERT_TRUE(S().WaitUntil([&] { return ResultsOf(slow) >= before + 4; }));
  EXPECT_EQ(ReadFileText(record), "slow\n");
  // The backup beside the database is what was replaced.
  EXPECT_TRUE(std::filesystem::exists(DbPath() + ".bak"));
}

TEST_F(TMainFormTest, ADatabaseInAReadOnlyFolderSaysSoOnceAndTakesNoPhantomHost) {
  const int32_t kept = StoreHost("10.1.0.1", "kept");
  UseFakeNet();
  FreeSettingsManager();
  FreeDatabase();
  TReadOnlyPath readOnly(DataDir());
  if (!readOnly.Ok()) GTEST_SKIP() << readOnly.Error();
  TBoxAnswerer boxes;
  Open({}, /*SaveSettings=*/false);
  ASSERT_TRUE(boxes.WaitForBoxes(1));
  EXPECT_EQ(boxes.Boxes()[0].Icon, "warning");
  EXPECT_EQ(boxes.Boxes()[0].Text.rfind("Pulsarin cannot save changes to its database", 0), 0u)
      << boxes.Boxes()[0].Text;
  EXPECT_TRUE(S().WaitUntil(
      [&] { return Form->LastStatusText().find("Changes are not saved") != std::string::npos; }));
  EXPECT_TRUE(S().WaitUntil([&] { return TableRows() == 1; }));
  // A host the database cannot take is not added.
  EXPECT_THROW(GetHostManager().AddHost("10.1.0.2", "phantom"), ESQLiteException);
  {
    THostManager& m = GetHostManager();
    TLockGuard g(m.LockObject());
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.FindByAddress("10.1.0.2"), nullptr);
  }
  // Said once: the ticks that follow show no second box.
  const int results = ResultsOf(kept);
  EXPECT_TRUE(S().WaitUntil([&] { return ResultsOf(kept) >= results + 3; }));
  EXPECT_EQ(boxes.Boxes().size(), 1u);
  CloseForm();
}
