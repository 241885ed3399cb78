// The host table: texts, images and grey rows, updates that keep rows and selection, rebuilds, the probes
// column, three-step header sorting by real clicks, tag markers that make room for the name, and, with a
// live host manager on a real database, statuses from real pings and a row dragged by XTest whose order is
// still there after the manager starts again.
#include "gui/table_view.h"

#include "base/threads.h"
#include "core/host_manager.h"
#include "core/settings.h"
#include "core/storage.h"
#include "gui/status_images.h"
#include "tests/gui/views_fixture.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "treeview/painting.h"

#include <wx/settings.h>

#include <array>
#include <thread>

namespace {

// A frame with the table page: the program's tree in its window and the helper on it.
class TTableFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_VIEWS_SESSION();
    Frame = std::make_unique<TTestFrame>(wxSize(900, 360));
    Tree = &AddTreeWindow(Frame->Page, &Window);
    Images = MakeStatusImageList(16);
    Helper = std::make_unique<TTableViewHelper>(*Tree, Images.get());
  }
  void TearDown() override {
    Helper.reset();
    Frame.reset();
  }
  bool Show() { return Frame->Show(); }

  PArborixNode NodeOf(int32_t ID) {
    for (PArborixNode n = Tree->GetFirst(); n; n = Tree->GetNext(n))
      if (const auto* s = Tree->GetNodeObjectAs<THostSnapshot>(n); s && s->ID == ID) return n;
    return nullptr;
  }
  std::vector<int32_t> RowIDs() {
    std::vector<int32_t> ids;
    for (PArborixNode n = Tree->GetFirst(); n; n = Tree->GetNext(n))
      ids.push_back(Tree->GetNodeObjectAs<THostSnapshot>(n)->ID);
    return ids;
  }
  int RowY(int Row) {
    const int h = static_cast<int>(Tree->DefaultNodeHeight());
    return Tree->Header().Height() + Row * h + h / 2 + Tree->OffsetY();
  }
  wxRect CellRect(PArborixNode Node, TColumnIndex Column) {
    const TRect r = Tree->GetDisplayRect(Node, Column, false);
    return wxRect(r.Left, r.Top, r.Width(), r.Height());
  }
  // One click on a column's header; clicks come further apart than a double click.
  void ClickHeader(TColumnIndex Column) {
    const TRect r = Tree->Header().Columns()[Column]->GetRect();
    Session().Click(Window, (r.Left + r.Right) / 2, Tree->Header().Height() / 2);
    Session().Pump(600);
  }
  TTestImage Grab() {
    Session().Pump(100);
    return Session().Grab(Window);
  }

  THostManager* Manager = nullptr;
  std::unique_ptr<TTestFrame> Frame;
  TArborixTreeWindow* Window = nullptr;
  TCommonStringTree* Tree = nullptr;
  std::unique_ptr<TArborixImageList> Images;
  std::unique_ptr<TTableViewHelper> Helper;
};

int32_t ImageOf(TCommonStringTree& Tree, PArborixNode Node, TArborixImageKind Kind, TColumnIndex Column) {
  bool ghosted = false;
  int32_t index = -1;
  Tree.OnGetImageIndex(&Tree, Node, Kind, Column, ghosted, index);
  return index;
}

// The text colour and style a cell is painted with, starting from black regular text.
TLumoraDrawingFont PaintedFont(TCommonStringTree& Tree, PArborixNode Node, TColumnIndex Column) {
  TLumoraDrawingCanvas canvas;
  canvas.Font().Color = TLumoraWebColor::Black();
  canvas.Font().Style = 0;
  Tree.OnPaintText(&Tree, canvas, Node, Column, ttNormal);
  return canvas.Font();
}

}  // namespace

TEST_F(TTableFixture, CellTextsImagesAndGreyRows) {
  THostSnapshot online = MakeSnapshot(1, "10.0.0.1", "router", hsOnline, 12);
  THostSnapshot slow = MakeSnapshot(2, "10.0.0.2", "", hsDegraded, 1500);
  slow.PacketLoss = 0.5;
  slow.Jitter = 3;
  THostSnapshot lost = MakeSnapshot(3, "10.0.0.3", "", hsOffline, -1);
  lost.PacketLoss = 100;
  THostSnapshot paused = MakeSnapshot(4, "10.0.0.4", "paused one", hsOnline, 20);
  paused.Paused = true;
  THostSnapshot disabled = MakeSnapshot(5, "10.0.0.5", "", hsOnline, 20);
  disabled.Enabled = false;
  THostSnapshot fresh = MakeSnapshot(6, "10.0.0.6", "", hsUnknown, -1);
  fresh.CheckSummary.Count = 2;
  fresh.CheckSummary.OkCount = 1;
  fresh.CheckSummary.FailingCount = 1;
  fresh.CheckSummary.ConfirmedFailing = true;
  fresh.CheckSummary.FailKind = ckTcp;
  fresh.CheckSummary.FailPort = 22;
  fresh.CheckSummary.FailOutcome = coRefused;
  Helper->Update(MakeList({online, slow, lost, paused, disabled, fresh}));
  ASSERT_TRUE(Show());

  struct TRow {
    int32_t ID;
    std::array<const char*, 8> Texts;
    int32_t Image;
  };
  const TRow rows[] = {
      {1, {"router", "10.0.0.1", "12 ms", "", "0%", "-", "", ""}, 0},
      {2, {"10.0.0.2", "10.0.0.2", "1.5 s", "", "<1%", "3 ms", "", ""}, 1},
      {3, {"10.0.0.3", "10.0.0.3", "\u2014", "", "100%", "-", "", ""}, 2},
      {4, {"paused one", "10.0.0.4", "20 ms", "", "0%", "-", "", ""}, 5},
      {6, {"10.0.0.6", "10.0.0.6", "\u2014", "", "0%", "-", "", "TCP 22 refused"}, 3},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.ID);
    PArborixNode n = NodeOf(r.ID);
    ASSERT_NE(n, nullptr);
    for (TColumnIndex c = 0; c < 8; ++c) EXPECT_EQ(Tree->GetText(n, c), r.Texts[static_cast<size_t>(c)]) << c;
    EXPECT_EQ(ImageOf(*Tree, n, ikNormal, tcName), r.Image);
    EXPECT_EQ(ImageOf(*Tree, n, ikSelected, tcName), r.Image);
    EXPECT_EQ(ImageOf(*Tree, n, ikState, tcName), -1);
    EXPECT_EQ(ImageOf(*Tree, n, ikNormal, tcAddress), -1);
  }
  EXPECT_TRUE(Tree->Header().Columns()[tcProbes]->Visible()) << "one host has probes";

  // Paused and disabled rows are grey unless selected; a confirmed failing probe is bold, in the status
  // colour unless selected.
  const TLumoraWebColor grey = WebColorFromTColor(0x808080, 255);
  for (int32_t id : {4, 5}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(PaintedFont(*Tree, NodeOf(id), tcAddress).Color, grey);
    Tree->SetSelected(NodeOf(id), true);
    EXPECT_EQ(PaintedFont(*Tree, NodeOf(id), tcAddress).Color, TLumoraWebColor::Black());
    Tree->SetSelected(NodeOf(id), false);
  }
  EXPECT_EQ(PaintedFont(*Tree, NodeOf(1), tcAddress).Color, TLumoraWebColor::Black());
  const TLumoraDrawingFont probe = PaintedFont(*Tree, NodeOf(6), tcProbes);
  EXPECT_TRUE(probe.Style & dfsBold);
  EXPECT_EQ(probe.Color, WebColorFromTColor(StatusColor(hsUnknown), 255));
  EXPECT_FALSE(PaintedFont(*Tree, NodeOf(6), tcAddress).Style & dfsBold);

  // On the screen: the paused row's text is grey, the online row's black.
  const TTestImage shot = Grab();
  const wxRect pausedCell = CellRect(NodeOf(4), tcAddress), onlineCell = CellRect(NodeOf(1), tcAddress);
  EXPECT_NEAR(DarkestIn(shot, pausedCell.x, pausedCell.y, pausedCell.width, pausedCell.height), 128, 16);
  EXPECT_LT(DarkestIn(shot, onlineCell.x, onlineCell.y, onlineCell.width, onlineCell.height), 60);
  // The status image is in the name cell: the online row shows the online green.
  const wxRect nameCell = CellRect(NodeOf(1), tcName);
  EXPECT_GT(CountNear(shot, nameCell.x, nameCell.y, 30, nameCell.height, 0x63BE1E, 40), 0);
}

TEST_F(TTableFixture, SameHostsInAnotherOrderKeepRowsAndSelectionAndSortAgain) {
  Helper->Update(MakeList({MakeSnapshot(1, "10.0.0.1", "charlie"), MakeSnapshot(2, "10.0.0.2", "alpha"),
                           MakeSnapshot(3, "10.0.0.3", "bravo")}));
  ASSERT_TRUE(Show());
  ClickHeader(tcName);
  ASSERT_EQ(Helper->ClickSortColumn(), tcName);
  EXPECT_EQ(RowIDs(), (std::vector<int32_t>{2, 3, 1}));
  PArborixNode bravo = NodeOf(3);
  Tree->SetSelected(bravo, true);
  Tree->SetFocusedNode(bravo);
  const PArborixNode first = Tree->GetFirst();

  // The same hosts, in another order, one renamed: rows and selection stay; the rows sort again.
  Helper->Update(MakeList({MakeSnapshot(3, "10.0.0.3", "bravo", hsOnline, 40),
                           MakeSnapshot(1, "10.0.0.1", "aardvark"), MakeSnapshot(2, "10.0.0.2", "alpha")}));
  EXPECT_EQ(RowIDs(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(NodeOf(3), bravo) << "the row is the same row";
  EXPECT_TRUE(Tree->Selected(bravo));
  EXPECT_EQ(Tree->FocusedNode(), bravo);
  EXPECT_EQ(Tree->SelectedCount(), 1);
  EXPECT_EQ(Helper->SelectedSnapshot()->LastLatency, 40) << "the row shows the new snapshot";
  EXPECT_NE(Tree->GetFirst(), first);
  EXPECT_EQ(Helper->SelectedIDs(), (std::vector<int32_t>{3}));
}

TEST_F(TTableFixture, RemovingAHostRebuildsAndKeepsTheOtherSelections) {
  Helper->Update(
      MakeList({MakeSnapshot(1, "a"), MakeSnapshot(2, "b"), MakeSnapshot(3, "c"), MakeSnapshot(4, "d")}));
  ASSERT_TRUE(Show());
  for (int32_t id : {1, 2, 4}) Tree->SetSelected(NodeOf(id), true);
  const PArborixNode old = NodeOf(1);
  Helper->Update(MakeList({MakeSnapshot(1, "a"), MakeSnapshot(3, "c"), MakeSnapshot(4, "d")}));
  EXPECT_EQ(RowIDs(), (std::vector<int32_t>{1, 3, 4}));
  EXPECT_EQ(Helper->SelectedIDs(), (std::vector<int32_t>{1, 4}));
  (void)old;
  // No list: no rows, the empty-list text shows.
  Helper->SetEmptyMessage("No hosts have this status.");
  Helper->Update(nullptr);
  EXPECT_EQ(Tree->RootNodeCount(), 0u);
  EXPECT_EQ(Helper->SelectedSnapshot(), nullptr);
  EXPECT_EQ(Tree->EmptyListMessage(), "No hosts have this status.");
}

// The quick filter hides every host: the table shows empty rows, not the text that says there are no hosts
// (the main window sets that text for a list without a status or tag filter, then filters the tree by the
// typed text, at every refresh). Without any host the text shows.
TEST_F(TTableFixture, AFilterThatMatchesNoHostShowsNoEmptyListText) {
  ASSERT_TRUE(Show());
  for (int refresh = 0; refresh < 2; ++refresh) {
    Helper->SetEmptyMessage("No hosts configured. Click Add Host to add one.");
    Helper->Update(MakeList({MakeSnapshot(1, "10.0.0.1", "alpha"), MakeSnapshot(2, "10.0.0.2", "beta")}));
    Tree->FilterByText("zzzz");
  }
  ASSERT_EQ(Tree->RootNodeCount(), 2u);
  ASSERT_EQ(Tree->GetFirstVisible(), nullptr);
  // Pixels of the row area that differ from its background (inside the frame's rounded corners).
  const int top = Tree->Header().Height() + 1;
  auto marked = [&](const TTestImage& Shot) {
    const int64_t background = PixelAt(Shot, 8, top + 4);
    const int w = Shot.Width - 16, h = Shot.Height - 8 - top;
    return w * h - CountNear(Shot, 8, top, w, h, static_cast<uint32_t>(background), 8);
  };
  EXPECT_EQ(marked(Grab()), 0);
  Helper->Update(nullptr);
  EXPECT_EQ(Tree->EmptyListMessage(), "No hosts configured. Click Add Host to add one.");
  EXPECT_GT(marked(Grab()), 100);
}

TEST_F(TTableFixture, TheProbesColumnShowsWhileAHostHasProbes) {
  THostSnapshot probed = MakeSnapshot(2, "b");
  probed.CheckSummary.Count = 1;
  probed.CheckSummary.OkCount = 1;
  Helper->Update(MakeList({MakeSnapshot(1, "a"), MakeSnapshot(2, "b")}));
  EXPECT_FALSE(Tree->Header().Columns()[tcProbes]->Visible());
  Helper->Update(MakeList({MakeSnapshot(1, "a"), probed}));
  EXPECT_TRUE(Tree->Header().Columns()[tcProbes]->Visible());
  EXPECT_EQ(Tree->GetText(NodeOf(2), tcProbes), "1/1 OK");
  EXPECT_EQ(Tree->GetText(NodeOf(1), tcProbes), "");
  Helper->Update(MakeList({MakeSnapshot(1, "a"), MakeSnapshot(2, "b")}));
  EXPECT_FALSE(Tree->Header().Columns()[tcProbes]->Visible());
}

TEST_F(TTableFixture, HeaderClicksSortUpThenDownThenEndSortingAndAllowDragging) {
  auto withLatency = [](int32_t ID, int32_t Order, int32_t Latency) {
    THostSnapshot s = MakeSnapshot(ID, "10.0.0." + std::to_string(ID), "", hsOnline, Latency);
    s.SortOrder = Order;
    return s;
  };
  Helper->Update(MakeList({withLatency(1, 0, 30), withLatency(2, 1, -1), withLatency(3, 2, 5)}));
  ASSERT_TRUE(Show());
  EXPECT_EQ(Tree->DragMode, dmAutomatic);
  ClickHeader(tcHistory);
  EXPECT_EQ(Helper->ClickSortColumn(), NoColumn) << "History does not sort";
  struct TStep {
    TColumnIndex Column;
    bool Descending;
    TSortDirection Direction;
    TDragMode Drag;
    std::vector<int32_t> Rows;
  };
  const TStep steps[] = {
      {tcLatency, false, sdAscending, dmManual, {2, 3, 1}},  // no value sorts first
      {tcLatency, true, sdDescending, dmManual, {1, 3, 2}},
      {NoColumn, false, sdAscending, dmAutomatic, {1, 2, 3}},  // the hosts' own order
  };
  for (const TStep& s : steps) {
    SCOPED_TRACE(s.Column);
    ClickHeader(tcLatency);
    EXPECT_EQ(Helper->ClickSortColumn(), s.Column);
    EXPECT_EQ(Helper->ClickSortDescending(), s.Descending);
    EXPECT_EQ(Tree->Header().SortColumn(), s.Column);
    EXPECT_EQ(Tree->Header().SortDirection(), s.Direction);
    EXPECT_EQ(Tree->DragMode, s.Drag);
    EXPECT_EQ(RowIDs(), s.Rows);
  }
  // A right click on a header sorts nothing.
  const TRect r = Tree->Header().Columns()[tcAddress]->GetRect();
  TArborixHeaderHitInfo hit;
  hit.Button = mbRight;
  hit.Column = tcAddress;
  Tree->OnHeaderClick(&Tree->Header(), hit);
  EXPECT_EQ(Helper->ClickSortColumn(), NoColumn);
  (void)r;
}

TEST_F(TTableFixture, ComparesEachColumnByItsValue) {
  THostSnapshot a = MakeSnapshot(1, "10.0.0.10", "Beta", hsOnline, 10);
  THostSnapshot b = MakeSnapshot(2, "10.0.0.9", "alpha", hsDegraded, 20);
  a.PacketLoss = 0.2;
  b.PacketLoss = 0.1;
  a.Jitter = 5;
  b.Jitter = 1;
  a.Quality = cqGood;
  b.Quality = cqPoor;
  a.CheckSummary.FailingCount = 2;
  b.CheckSummary.FailingCount = 0;
  a.SortOrder = 7;
  b.SortOrder = 3;
  Helper->Update(MakeList({a, b}));
  struct TCase {
    TColumnIndex Column;
    int Sign;  // of comparing host 1 with host 2
  };
  const TCase cases[] = {{NoColumn, 1}, {tcName, 1},   {tcAddress, -1}, {tcLatency, -1}, {tcHistory, 1},
                         {tcLoss, 1},   {tcJitter, 1}, {tcQuality, -1}, {tcProbes, 1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Column);
    int32_t r = 0;
    Tree->OnCompareNodes(Tree, NodeOf(1), NodeOf(2), c.Column, r);
    EXPECT_EQ((r > 0) - (r < 0), c.Sign);
  }
}

TEST_F(TTableFixture, TagMarkersMakeRoomForTheName) {
  THostSnapshot tagged = MakeSnapshot(1, "10.0.0.1", "tagged host");
  tagged.TagColors = {0x0000FF, 0xFF0000};  // red, blue
  Helper->Update(MakeList({tagged, MakeSnapshot(2, "10.0.0.2", "plain")}));
  Tree->Header().Columns()[tcName]->SetWidth(260);
  ASSERT_TRUE(Show());
  Tree->Header().Columns()[tcName]->SetWidth(260);
  Session().Pump(100);
  wxRect cell = CellRect(NodeOf(1), tcName);
  TTestImage shot = Grab();
  // Two 9 × 9 squares at the cell's right end, 12 pixels apart, in the tag colours.
  const int first = cell.GetRight() + 1 - (2 * 12 - 3) - 4;
  const int top = cell.y + (cell.height - 9) / 2;
  EXPECT_GE(CountNear(shot, first + 1, top + 1, 7, 7, 0xFF0000, 24), 40);
  EXPECT_GE(CountNear(shot, first + 13, top + 1, 7, 7, 0x0000FF, 24), 40);
  EXPECT_EQ(CountNear(shot, cell.x, cell.y, cell.width, cell.height, 0xFF0000, 24),
            CountNear(shot, first - 1, top - 1, 11, 11, 0xFF0000, 24))
      << "no other red in the cell";

  // A Name column too narrow for name and markers shows the name alone.
  Tree->Header().Columns()[tcName]->SetWidth(120);
  Session().Pump(100);
  cell = CellRect(NodeOf(1), tcName);
  shot = Grab();
  EXPECT_EQ(CountNear(shot, cell.x, cell.y, cell.width, cell.height, 0xFF0000, 24), 0);
  EXPECT_EQ(CountNear(shot, cell.x, cell.y, cell.width, cell.height, 0x0000FF, 24), 0);
}

// ---- With the host manager on a real database, pinging for real.

namespace {

// The table fed by the live host manager.
class TLiveTable : public TTableFixture {
 protected:
  void SetUp() override {
    if (const std::string why = Live.Prepare(); !why.empty()) GTEST_SKIP() << why;
    Manager = &Live.Manager();
    TTableFixture::SetUp();
  }
  void StartInA() { ASSERT_TRUE(Live.StartInA()); }
  void Refresh() { Helper->Update(Live.Snapshots()); }
  const THostSnapshot* Shown(int32_t ID) {
    PArborixNode n = NodeOf(ID);
    return n ? Tree->GetNodeObjectAs<THostSnapshot>(n) : nullptr;
  }

  TLiveMonitor Live;
};

}  // namespace

TEST_F(TLiveTable, ShowsTheStatusOfRealPings) {
  const int32_t v4 = Manager->AddHost("127.0.0.1", "loopback")->ID;
  const int32_t v6 = Manager->AddHost("::1", "")->ID;
  const int32_t dead = Manager->AddHost("10.203.0.2", "silent neighbour")->ID;
  const int32_t paused = Manager->AddHost("fd03::1", "paused")->ID;
  {
    TLockGuard g(Manager->LockObject());
    THost* h = Manager->FindByID(paused);
    h->Paused = true;
    Manager->SaveHost(*h);
  }
  StartInA();
  ASSERT_TRUE(Show());
  ASSERT_TRUE(Session().WaitUntil([&] {
    Refresh();
    const THostSnapshot *a = Shown(v4), *b = Shown(v6), *c = Shown(dead);
    return a && b && c && a->Status == hsOnline && b->Status == hsOnline && c->Status == hsOffline;
  }));
  EXPECT_EQ(ImageOf(*Tree, NodeOf(v4), ikNormal, tcName), siOnline);
  EXPECT_EQ(ImageOf(*Tree, NodeOf(v6), ikNormal, tcName), siOnline);
  EXPECT_EQ(ImageOf(*Tree, NodeOf(dead), ikNormal, tcName), siOffline);
  EXPECT_EQ(ImageOf(*Tree, NodeOf(paused), ikNormal, tcName), siPaused);
  EXPECT_EQ(Tree->GetText(NodeOf(v6), tcName), "::1");
  EXPECT_EQ(Tree->GetText(NodeOf(dead), tcLatency), "\u2014");
  EXPECT_EQ(Tree->GetText(NodeOf(dead), tcLoss), "100%");
  EXPECT_TRUE(Tree->GetText(NodeOf(v4), tcLatency).ends_with(" ms"));
  EXPECT_EQ(Tree->GetText(NodeOf(paused), tcLatency), "\u2014");
  const TTestImage shot = Grab();
  const wxRect pausedCell = CellRect(NodeOf(paused), tcAddress);
  EXPECT_NEAR(DarkestIn(shot, pausedCell.x, pausedCell.y, pausedCell.width, pausedCell.height), 128, 16);
  // The offline row's quality badge: one lit bar of five.
  EXPECT_EQ(Shown(dead)->Quality, cqBad);
}

TEST_F(TLiveTable, ARowDraggedByTheMouseKeepsItsPlaceAfterARestart) {
  std::vector<int32_t> ids;
  for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"})
    ids.push_back(Manager->AddHost(address, "")->ID);
  StartInA();
  Refresh();
  ASSERT_TRUE(Show());
  ASSERT_EQ(RowIDs(), ids);
  // Drag the first row onto the lower half of the third: it lands after it.
  const int h = static_cast<int>(Tree->DefaultNodeHeight());
  Session().MoveTo(Window, 60, RowY(0));
  Session().Press();
  for (int step = 1; step <= 12; ++step) {
    Session().MoveTo(Window, 60, RowY(0) + (RowY(2) + h / 4 - RowY(0)) * step / 12);
    Session().Pump(25);
  }
  Session().Release();
  Session().Pump(100);
  const std::vector<int32_t> expected{ids[1], ids[2], ids[0], ids[3]};
  EXPECT_EQ(RowIDs(), expected);

  // The order is in the database and comes back with the hosts.
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard lock(db);
    TSQLiteQueryGuard query(db);
    db.Prepare("SELECT ID FROM HOST ORDER BY SORT_ORDER");
    std::vector<int32_t> stored;
    while (db.Step()) stored.push_back(db.GetInt("ID"));
    EXPECT_EQ(stored, expected);
  }
  Helper->Update(nullptr);
  FreeHostManager();
  Manager = &Live.Manager();
  Manager->LoadHosts();
  Refresh();
  EXPECT_EQ(RowIDs(), expected);

  // While a column sorts, rows cannot be dragged.
  ClickHeader(tcAddress);
  ASSERT_EQ(Tree->DragMode, dmManual);
  const std::vector<int32_t> sorted = RowIDs();
  Session().MoveTo(Window, 60, RowY(0));
  Session().Press();
  for (int step = 1; step <= 12; ++step) {
    Session().MoveTo(Window, 60, RowY(0) + (RowY(2) + h / 4 - RowY(0)) * step / 12);
    Session().Pump(25);
  }
  Session().Release();
  Session().Pump(100);
  EXPECT_EQ(RowIDs(), sorted);
}

// The caption under the mouse stays readable, on a light desktop and on a dark one: its darkest (lightest)
// ink keeps a contrast of at least 4.5 with the hot cell around it.
TEST_F(TTableFixture, AHoveredHeaderKeepsItsCaptionReadable) {
  Helper->Update(MakeList({MakeSnapshot(1, "10.0.0.1")}));
  ASSERT_TRUE(Show());
  const TRect r = Tree->Header().Columns()[tcAddress]->GetRect();
  const int h = Tree->Header().Height();
  // The cell's background (its left edge, clear of the caption) and the ink that stands out most from it.
  auto contrast = [&](const TTestImage& Shot, TLumoraWebColor& Ink, TLumoraWebColor& Cell) {
    const uint8_t* b = Shot.Pixel(r.Left + 2, 3);
    Cell = TLumoraWebColor::Create(b[0], b[1], b[2]);
    double best = 1;
    for (int y = 2; y < h - 2; ++y)
      for (int x = r.Left + 2; x < r.Right - 2; ++x) {
        const uint8_t* p = Shot.Pixel(x, y);
        const TLumoraWebColor c = TLumoraWebColor::Create(p[0], p[1], p[2]);
        if (ContrastRatio(c, Cell) > best) best = ContrastRatio(c, Cell), Ink = c;
      }
    return best;
  };
  for (const char* theme : {"", "HighContrastInverse"}) {
    SCOPED_TRACE(*theme ? theme : "the desktop's own light theme");
    Session().SetTheme(theme);
    RefreshSystemColors();
    const bool dark = RelativeLuminance(WebColorFromTColor(
                          FromWxColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)), 255)) < 0.2;
    ASSERT_EQ(dark, *theme != 0) << "the theme did not load";
    Tree->Invalidate();
    Session().MoveTo(Window, (r.Left + r.Right) / 2, h / 2);
    ASSERT_TRUE(Session().WaitUntil([&] { return Tree->Header().Columns().HoverIndex == tcAddress; }));
    TLumoraWebColor ink, cell;
    const double hot = contrast(Grab(), ink, cell);
    EXPECT_GE(hot, 4.5) << TLumoraWebColor::ToHex(ink) << " on " << TLumoraWebColor::ToHex(cell);
    // Away from the header the caption is as it always was.
    Session().MoveTo(Window, 100, RowY(3));
    ASSERT_TRUE(Session().WaitUntil([&] { return Tree->Header().Columns().HoverIndex == NoColumn; }));
    EXPECT_GE(contrast(Grab(), ink, cell), hot);
  }
  Session().SetTheme("");
  RefreshSystemColors();
}
