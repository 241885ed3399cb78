// The detail panel on a real database whose minute and hour rows are written through the host manager, with
// live pings to 127.0.0.1: the stored resolution and the joined series, hourly rows with broken lines, real
// drags, wheel turns and Ctrl+wheel zooms, the retention limit, hover readouts (a lost sample, no data, one
// sample), the statistics cache, and a database locked by another connection.
#include "gui/detail_panel.h"

#include "core/host_manager.h"
#include "core/settings.h"
#include "core/sqlite_db.h"
#include "core/storage.h"
#include "gui/state_switch.h"
#include "render/view/wx/paint_box.h"
#include "tests/gui/graph_canvases.h"
#include "tests/gui/views_fixture.h"

#include <wx/generic/stattextg.h>
#include <wx/settings.h>

#include <cmath>
#include <deque>

// Xlib's macros come last.
#include <X11/keysym.h>

namespace {

// A connection of its own to the program's database file (the way another program would open it).
class TSecondConnection : public TSQLiteDB {
 public:
  explicit TSecondConnection(const std::string& File) : TSQLiteDB(File) {}

 protected:
  void Setup() override {}
};

class TDetailFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_VIEWS_SESSION();
    Database = std::make_unique<TFreshDatabase>();
    // One moment for the whole test: ranges, samples and rows are placed relative to it.
    Pinned = std::floor(Now() * kSecsPerDay) / kSecsPerDay;
    Frame = std::make_unique<TTestFrame>(wxSize(760, 300));
    Helper = std::make_unique<TDetailPanelHelper>(Frame->Page);
    Helper->Clock = [this] { return Pinned; };
  }
  void TearDown() override {
    Helper.reset();
    Frame.reset();
    Database.reset();
  }
  THostManager& Manager() { return GetHostManager(); }
  // A host of the database (the manager does not run: its rows are written by hand).
  int32_t AddHost(const std::string& Address) { return Manager().AddHost(Address, "")->ID; }
  // One stored sample in the minute and hour buckets of its time, written at once.
  void WriteRow(int32_t HostID, TDateTime Time, int32_t Latency) {
    Manager().AddResult(HostID, TPingResult(Latency, Latency >= 0, Latency >= 0 ? 64 : 0, Time));
    Manager().FlushStats();
  }
  // A snapshot of the host with one in-memory sample a second over the last Seconds seconds (Lost: the
  // seconds ago of lost samples).
  THostSnapshot LiveSnapshot(int32_t ID, int Seconds, std::vector<int> Lost = {}) {
    THostSnapshot s = MakeSnapshot(ID, "10.0.0." + std::to_string(ID), "", hsOnline, 20);
    std::vector<std::pair<TDateTime, int32_t>> samples;
    for (int ago = Seconds; ago >= 1; --ago) {
      const bool lost = std::find(Lost.begin(), Lost.end(), ago) != Lost.end();
      samples.emplace_back(Pinned - ago * kOneSecond, lost ? -1 : 20 + ago % 7);
    }
    SetHistory(s, samples);
    return s;
  }
  bool Show() { return Frame->Show(); }
  wxWindow* Graph() { return Helper->GraphBox(); }
  // Paints the graph now (the window's paint may come later) and answers what a recorder saw.
  void PaintGraphInto(TGraphRecorder& Recorder) {
    const wxSize size = Graph()->GetClientSize();
    Recorder.Record(static_cast<float>(size.x), static_cast<float>(size.y),
                    [&](TLumoraDrawingCanvas& C) { Helper->GraphBox()->OnPaint(nullptr, C); });
  }
  // Paints the graph and the strip now, on the real back end.
  void PaintNow() {
    const wxSize g = Graph()->GetClientSize(), s = Helper->StripBox()->GetClientSize();
    TGraphCapture(g.x, g.y, 0xFFFFFF,
                  [&](TLumoraDrawingCanvas& C) { Helper->GraphBox()->OnPaint(nullptr, C); });
    TGraphCapture(s.x, s.y, 0xFFFFFF,
                  [&](TLumoraDrawingCanvas& C) { Helper->StripBox()->OnPaint(nullptr, C); });
  }
  // The graph's x of a time in the current range (after a paint).
  int XOf(TDateTime T) {
    return static_cast<int>(
        std::lround(Helper->Graph().TimeToX(T, Helper->RangeStart(), Helper->RangeEnd())));
  }
  void ChooseRange(int Kind) {
    ASSERT_TRUE(Show());
    Session().Pump(100);
    const wxRect r = Helper->RangeSwitch()->SegmentRects()[static_cast<size_t>(Kind)];
    Session().Click(Helper->RangeSwitch(), r.x + r.width / 2, r.y + r.height / 2);
    ASSERT_TRUE(Session().WaitUntil([&] { return Helper->RangeKind() == Kind; }));
  }

  std::unique_ptr<TFreshDatabase> Database;
  TDateTime Pinned = 0;
  std::unique_ptr<TTestFrame> Frame;
  std::unique_ptr<TDetailPanelHelper> Helper;
};

}  // namespace

TEST_F(TDetailFixture, EmptyStateAndHeader) {
  ASSERT_TRUE(Show());
  EXPECT_EQ(Helper->NameText(), "No host selected");
  EXPECT_EQ(Helper->InfoText(), "");
  EXPECT_EQ(Helper->DotStatus(), hsUnknown);
  THostSnapshot named = MakeSnapshot(7, "10.0.0.7", "router", hsDegraded);
  Helper->SetSnapshot(&named);
  EXPECT_EQ(Helper->NameText(), "router (10.0.0.7)");
  EXPECT_EQ(Helper->DotStatus(), hsDegraded);
  THostSnapshot bare = MakeSnapshot(8, "10.0.0.8");
  Helper->SetSnapshot(&bare);
  EXPECT_EQ(Helper->NameText(), "10.0.0.8");
  Helper->SetSnapshot(nullptr);
  EXPECT_EQ(Helper->NameText(), "No host selected");
  EXPECT_EQ(Helper->CurrentHostID(), -1);
  // Without a host the graph draws nothing (the window's background shows; the default
  // scheme's is mid-grey).
  TGraphRecorder recorder;
  PaintGraphInto(recorder);
  EXPECT_TRUE(recorder.Texts.empty());
  EXPECT_TRUE(recorder.Polylines.empty());
}

TEST_F(TDetailFixture, TheEmptyGraphShowsTheWindowBackground) {
  ASSERT_TRUE(Show());
  Session().Pump(300);
  // Read back from the screen: the middle of the empty graph is the colour of the header beside the range
  // switch, not the graph scheme's background.
  const TTestImage graph = Session().Grab(Graph());
  wxWindow* header = Helper->RangeSwitch()->GetParent();
  const TTestImage head = Session().Grab(header);
  const int64_t window = PixelAt(head, header->GetClientSize().x / 2, 2);
  ASSERT_GE(window, 0);
  const uint32_t back = ColorToRGB(CurrentColorScheme()->BackColor);  // $00BBGGRR
  EXPECT_NE(window, int64_t{((back & 0xFF) << 16) | (back & 0xFF00) | ((back >> 16) & 0xFF)});
  for (const auto& [x, y] : {std::pair{2, 2}, std::pair{graph.Width / 2, graph.Height / 2},
                             std::pair{graph.Width - 3, graph.Height - 3}})
    EXPECT_EQ(PixelAt(graph, x, y), window) << x << "," << y;
}

TEST_F(TDetailFixture, TheRangeSwitchFitsItsHeaderWithItsWholeBorder) {
  // A desktop font a little larger than the test's: the switch needs more than the header's least 32 pixels
  // less a margin of 4 above and below, and the header grows for it.
  Helper.reset();
  wxFont font = Frame->Page->GetFont();
  font.SetPointSize(font.GetPointSize() + 3);
  Frame->Page->SetFont(font);
  Helper = std::make_unique<TDetailPanelHelper>(Frame->Page);
  Helper->Clock = [this] { return Pinned; };
  ASSERT_TRUE(Show());
  Session().Pump(300);
  TStateSwitch* range = Helper->RangeSwitch();
  EXPECT_GT(range->GetSize().y, 24);
  wxWindow* header = range->GetParent();
  const wxRect r = range->GetRect();
  EXPECT_GE(r.y, 0);
  EXPECT_LE(r.GetBottom(), header->GetClientSize().y - 1) << r.height << " in " << header->GetClientSize().y;
  // On the screen: the outline's top and bottom rows are in the window-text colour across the switch, the
  // rows just outside it are the header's background.
  const TTestImage head = Session().Grab(header);
  const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  const int64_t outline = (int64_t{text.Red()} << 16) | (text.Green() << 8) | text.Blue();
  const int64_t background = PixelAt(head, r.x - 4, r.y + r.height / 2);
  ASSERT_NE(background, outline);
  for (int x = r.x + 2; x < r.GetRight() - 1; x += 7) {
    SCOPED_TRACE(x);
    EXPECT_EQ(PixelAt(head, x, r.y + 1), outline);
    EXPECT_EQ(PixelAt(head, x, r.GetBottom()), outline);
    EXPECT_EQ(PixelAt(head, x, r.GetBottom() + 1), background);
  }
}

TEST_F(TDetailFixture, AHostPingedForAMinuteJoinsStoredMinutesToItsLiveSamples) {
  // Real pings to the loopback for a few seconds, through the real host manager.
  Helper->Clock = nullptr;
  const int32_t id = AddHost("127.0.0.1");
  Manager().Start();
  THostSnapshotList snapshots;
  ASSERT_TRUE(Session().WaitUntil([&] {
    snapshots = Manager().GetSnapshots(false, sgAll);
    return snapshots.size() == 1 && snapshots[0].History.Count() >= 3;
  }));
  Manager().Stop();
  ASSERT_TRUE(Show());
  Helper->SetSnapshot(&snapshots[0]);
  EXPECT_TRUE(Helper->Live());
  EXPECT_EQ(Helper->InfoText(), "1 min") << "the 5-minute range needs stored minutes before the live samples";
  EXPECT_TRUE(Helper->CacheLoaded());
  EXPECT_EQ(Helper->Cache().Count(), 0u) << "no minute was stored yet";
  TDetailSeries series;
  Helper->BuildSeries(series);
  EXPECT_EQ(series.Count(), static_cast<size_t>(snapshots[0].History.Count()));
  EXPECT_EQ(Helper->GapSeconds(), 120);
  (void)id;
}

TEST_F(TDetailFixture, StoredMinutesComeBeforeTheLiveSamples) {
  const int32_t id = AddHost("10.0.0.1");
  for (int minutesAgo : {4, 3, 2, 1})
    WriteRow(id, Pinned - minutesAgo * kOneMinute - 10 * kOneSecond, 30 + minutesAgo);
  THostSnapshot s = LiveSnapshot(id, 60);
  ASSERT_TRUE(Show());
  Helper->SetSnapshot(&s);
  EXPECT_EQ(Helper->InfoText(), "1 min");
  ASSERT_EQ(Helper->Cache().Count(), 4u);
  TDetailSeries series;
  Helper->BuildSeries(series);
  // The four rows (each starts at its minute, before the first live sample), then the 60 live samples.
  ASSERT_EQ(series.Count(), 4u + 60u);
  EXPECT_EQ(series.Averages[0], 34);
  EXPECT_EQ(series.Averages[3], 31);
  EXPECT_EQ(series.Times[4], s.History.At(0).Time);
  EXPECT_TRUE(std::is_sorted(series.Times.begin(), series.Times.end()));
  // A host whose live samples cover the whole range needs no stored rows.
  THostSnapshot full = LiveSnapshot(id, 400);
  Helper->SetSnapshot(&full);
  EXPECT_EQ(Helper->InfoText(), "Live");
  EXPECT_FALSE(Helper->CacheLoaded());
  EXPECT_EQ(Helper->GapSeconds(), 0);
}

TEST_F(TDetailFixture, TheDayShowsHourlyRowsOnlyAndBreaksItsLineOverTwoHours) {
  const int32_t id = AddHost("10.0.0.2");
  for (int hoursAgo : {23, 22, 21, 10, 9})
    WriteRow(id, Pinned - hoursAgo * kOneHour + kOneMinute, 40 + hoursAgo);
  THostSnapshot s = LiveSnapshot(id, 600);
  ChooseRange(3);
  Helper->SetSnapshot(&s);
  EXPECT_EQ(Helper->InfoText(), "1 hour");
  TDetailSeries series;
  Helper->BuildSeries(series);
  ASSERT_EQ(series.Count(), 5u) << "hourly rows only, not the live samples";
  EXPECT_EQ(series.Averages[0], 63);
  EXPECT_EQ(Helper->GapSeconds(), 7200);
  // The latency line breaks between 21 and 10 hours ago: two runs of line.
  TGraphRecorder recorder;
  PaintGraphInto(recorder);
  const TLumoraWebColor latency = WebColorFromTColor(CurrentColorScheme()->LatencyColor, 255);
  int runs = 0;
  for (const TGraphRecorder::TShape& p : recorder.Polylines)
    if (TLumoraWebColor::Equals(p.Color, latency)) ++runs;
  EXPECT_EQ(runs, 2);
  // 24 cells of an hour: five with data.
  PaintNow();
  ASSERT_EQ(Helper->StripValues().size(), 24u);
  EXPECT_EQ(std::count_if(Helper->StripValues().begin(), Helper->StripValues().end(),
                          [](uint8_t V) { return V < 5; }),
            5)
      << "five stored hours; the live samples are not hourly rows";
}

TEST_F(TDetailFixture, ADragLooksBackAndReturnsToLiveNearNow) {
  THostSnapshot s = LiveSnapshot(1, 900);
  ASSERT_TRUE(Show());
  Helper->SetSnapshot(&s);
  PaintNow();
  const int y = Graph()->GetClientSize().y / 2;
  // A long drag to the right looks back in time; the panel browses.
  Session().MoveTo(Graph(), 300, y);
  Session().Press();
  for (int x = 310; x <= 420; x += 10) Session().MoveTo(Graph(), x, y);
  EXPECT_TRUE(Helper->Dragging());
  EXPECT_FALSE(Helper->Live());
  Session().Release();
  ASSERT_TRUE(Session().WaitUntil([&] { return !Helper->Dragging(); }));
  EXPECT_FALSE(Helper->Live());
  EXPECT_LT(Helper->RangeEnd(), Pinned - 30 * kOneSecond);
  EXPECT_NEAR((Helper->RangeEnd() - Helper->RangeStart()) * 1440, 5, 1e-6) << "the length stays";
  EXPECT_NE(Helper->InfoText().find(" - "), std::string::npos) << Helper->InfoText();
  // Dragging left past now stops at now and returns to live on release.
  Session().Pump(600);
  Session().MoveTo(Graph(), 200, y);
  Session().Press();
  for (int x = 190; x >= 40; x -= 10) Session().MoveTo(Graph(), x, y);
  EXPECT_FALSE(Helper->Live()) << "not while the button is down";
  EXPECT_EQ(Helper->RangeEnd(), Pinned) << "never past now";
  Session().Release();
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->Live(); }));
  EXPECT_EQ(Helper->InfoText(), "Live");
  // A drag of three pixels (under two seconds on five minutes) returns to live too.
  Session().Pump(600);
  Session().MoveTo(Graph(), 300, y);
  Session().Press();
  Session().MoveTo(Graph(), 303, y);
  ASSERT_TRUE(Helper->Dragging());
  Session().Release();
  ASSERT_TRUE(Session().WaitUntil([&] { return !Helper->Dragging(); }));
  EXPECT_TRUE(Helper->Live());
  // Browsing ends with a double click as well (the next press comes later than a double click would).
  Session().Pump(600);
  Session().MoveTo(Graph(), 300, y);
  Session().Press();
  for (int x = 310; x <= 400; x += 10) Session().MoveTo(Graph(), x, y);
  Session().Release();
  ASSERT_TRUE(Session().WaitUntil([&] { return !Helper->Dragging(); }));
  ASSERT_FALSE(Helper->Live());
  Session().DoubleClick(Graph(), 300, y);
  EXPECT_TRUE(Session().WaitUntil([&] { return Helper->Live(); }));
}

TEST_F(TDetailFixture, CtrlWheelZoomsAtThePointerAndTheWheelPans) {
  THostSnapshot s = LiveSnapshot(1, 600);
  ChooseRange(2);
  Helper->SetSnapshot(&s);
  PaintNow();
  const int y = Graph()->GetClientSize().y / 2;
  const TLumoraRect plot = Helper->Graph().PlotRect();
  const int x = plot.Left + (plot.Right - plot.Left) / 4;
  const TDateTime at = Helper->Graph().XToTime(x, Helper->RangeStart(), Helper->RangeEnd());
  Session().KeyDown(XK_Control_L);
  Session().Wheel(Graph(), x, y, 1);
  Session().KeyUp(XK_Control_L);
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->RangeKind() == 1; }));
  EXPECT_EQ(Helper->RangeSwitch()->ItemIndex(), 1);
  EXPECT_FALSE(Helper->Live());
  EXPECT_NEAR((Helper->RangeStart() + Helper->RangeEnd()) / 2 * kSecsPerDay, at * kSecsPerDay, 1.0);
  EXPECT_NEAR((Helper->RangeEnd() - Helper->RangeStart()) * 1440, 30, 1e-6);

  // The wheel without Ctrl moves by a quarter of the range.
  const TDateTime start = Helper->RangeStart();
  Session().Wheel(Graph(), x, y, 1);
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->RangeStart() != start; }));
  EXPECT_NEAR((start - Helper->RangeStart()) * 1440, 7.5, 1e-6);

  // On the shortest range Ctrl+wheel up changes nothing.
  ChooseRange(0);
  ASSERT_TRUE(Helper->Live());
  Session().KeyDown(XK_Control_L);
  Session().Wheel(Graph(), x, y, 1);
  Session().KeyUp(XK_Control_L);
  Session().Pump(100);
  EXPECT_EQ(Helper->RangeKind(), 0);
  EXPECT_TRUE(Helper->Live());
}

TEST_F(TDetailFixture, PanningStopsAtTheRetention) {
  THostSnapshot s = LiveSnapshot(1, 60);
  ChooseRange(3);
  Helper->SetSnapshot(&s);
  PaintNow();
  const int y = Graph()->GetClientSize().y / 2;
  // 7 days back in quarters of a day is 28 turns; a few more must not pass the limit.
  Session().Wheel(Graph(), 300, y, 34);
  ASSERT_TRUE(Session().WaitUntil([&] { return std::abs(Helper->RangeStart() - (Pinned - 7)) < 1e-9; }))
      << (Pinned - Helper->RangeStart());
  EXPECT_NEAR(Helper->RangeEnd() - Helper->RangeStart(), 1, 1e-9);
  // A shorter retention moves the limit.
  GetSettingsManager().WriteInteger("DATA_RETENTION_DAYS", 2);
  Session().Wheel(Graph(), 300, y, 1);
  ASSERT_TRUE(Session().WaitUntil([&] { return std::abs(Helper->RangeStart() - (Pinned - 2)) < 1e-9; }));
  // No retention: no lower limit.
  GetSettingsManager().WriteInteger("DATA_RETENTION_DAYS", 0);
  Session().Wheel(Graph(), 300, y, 12);
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->RangeStart() < Pinned - 4; }));
}

TEST_F(TDetailFixture, TheReadoutTellsATimeoutOrNoData) {
  THostSnapshot s = LiveSnapshot(1, 400, {200});
  ASSERT_TRUE(Show());
  Helper->SetSnapshot(&s);
  PaintNow();
  const int y = Graph()->GetClientSize().y / 2;
  Session().MoveTo(Graph(), XOf(Pinned - 200 * kOneSecond), y);
  ASSERT_TRUE(Session().WaitUntil([&] {
    PaintNow();
    return Helper->HoverActive() && !Helper->ReadoutText().empty();
  }));
  EXPECT_TRUE(Helper->ReadoutText().ends_with("  Timeout")) << Helper->ReadoutText();
  // The pointer glides over to a good sample, as a person's does. (The toolkit holds back the first motion
  // after the pointer came in until the next event: a single jump from there would never be reported.)
  const int from = XOf(Pinned - 200 * kOneSecond), to = XOf(Pinned - 150 * kOneSecond);
  for (int step = 1; step <= 8; ++step) Session().MoveTo(Graph(), from + (to - from) * step / 8, y);
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->HoverX() == to; })) << Helper->HoverX() << " " << to;
  PaintNow();
  EXPECT_TRUE(Helper->ReadoutText().ends_with(" ms")) << Helper->ReadoutText();
  // Leaving the graph ends the readout.
  Session().MoveTo(Frame->Frame, 5, 5);
  ASSERT_TRUE(Session().WaitUntil([&] { return !Helper->HoverActive(); }));

  // Only the last 30 seconds have samples: far before them there is nothing to read.
  THostSnapshot recent = LiveSnapshot(2, 30);
  Helper->SetSnapshot(&recent);
  PaintNow();
  Session().MoveTo(Graph(), XOf(Pinned - 280 * kOneSecond), y);
  ASSERT_TRUE(Session().WaitUntil([&] {
    PaintNow();
    return Helper->HoverActive() && !Helper->ReadoutText().empty();
  }));
  EXPECT_TRUE(Helper->ReadoutText().ends_with("  No data available")) << Helper->ReadoutText();
}

TEST_F(TDetailFixture, AOneSampleSeriesReadsWithoutAnInterval) {
  const int32_t id = AddHost("10.0.0.3");
  WriteRow(id, Pinned - 3 * kOneMinute, 55);
  THostSnapshot s = MakeSnapshot(id, "10.0.0.3");  // no in-memory samples: the stored row alone
  ASSERT_TRUE(Show());
  Helper->SetSnapshot(&s);
  TDetailSeries series;
  Helper->BuildSeries(series);
  ASSERT_EQ(series.Count(), 1u);
  PaintNow();
  const int y = Graph()->GetClientSize().y / 2;
  Session().MoveTo(Graph(), XOf(Pinned - 3 * kOneMinute + 20 * kOneSecond), y);
  ASSERT_TRUE(Session().WaitUntil([&] {
    PaintNow();
    return !Helper->ReadoutText().empty();
  }));
  EXPECT_TRUE(Helper->ReadoutText().ends_with("  55 ms")) << Helper->ReadoutText();
}

TEST_F(TDetailFixture, TheCacheServesOneHostForAMinute) {
  const int32_t a = AddHost("10.0.0.4"), b = AddHost("10.0.0.5");
  WriteRow(a, Pinned - 4 * kOneMinute, 30);
  // The panel keeps a pointer to the snapshot it shows: every snapshot lives until the end of the test.
  std::deque<THostSnapshot> kept;
  auto show = [&](int32_t ID) {
    kept.push_back(LiveSnapshot(ID, 60));
    Helper->SetSnapshot(&kept.back());
  };
  ASSERT_TRUE(Show());
  show(a);
  EXPECT_EQ(Helper->QueryCount(), 1);
  // Refreshes of the same host within a minute read nothing, even as time goes on.
  for (int i = 0; i < 8; ++i) {
    Pinned += 7 * kOneSecond;
    show(a);
  }
  EXPECT_EQ(Helper->QueryCount(), 1);
  // Another host queries again; so does the first one after that.
  show(b);
  EXPECT_EQ(Helper->QueryCount(), 2);
  show(a);
  EXPECT_EQ(Helper->QueryCount(), 3);
  // A minute later the rows are read afresh.
  Pinned += 61 * kOneSecond;
  show(a);
  EXPECT_EQ(Helper->QueryCount(), 4);
}

TEST_F(TDetailFixture, ALockedDatabaseLeavesThePanelDrawing) {
  const int32_t id = AddHost("10.0.0.6");
  WriteRow(id, Pinned - 4 * kOneMinute, 30);
  {
    TPulsarinDB& db = GetDatabase();
    TSQLiteLockGuard lock(db);
    db.SetBusyTimeout(50);  // keep the test short: the query gives up after 50 ms
  }
  TSecondConnection other(TPulsarinDB::DatabasePath());
  other.Exec("BEGIN EXCLUSIVE");
  THostSnapshot s = LiveSnapshot(id, 60);
  ASSERT_TRUE(Show());
  Helper->SetSnapshot(&s);
  EXPECT_EQ(Helper->QueryCount(), 1);
  EXPECT_FALSE(Helper->CacheLoaded()) << "the query failed";
  // The panel draws its live samples meanwhile.
  TGraphRecorder recorder;
  PaintGraphInto(recorder);
  EXPECT_FALSE(recorder.Polylines.empty());
  const int64_t paints = Helper->GraphBox()->PaintCount();
  Helper->GraphBox()->Refresh();
  EXPECT_TRUE(Session().WaitUntil([&] { return Helper->GraphBox()->PaintCount() > paints; }));
  // The next refresh asks again; once the other connection lets go, the rows come.
  Helper->SetSnapshot(&s);
  EXPECT_EQ(Helper->QueryCount(), 2);
  other.Exec("COMMIT");
  Helper->SetSnapshot(&s);
  EXPECT_EQ(Helper->QueryCount(), 3);
  EXPECT_TRUE(Helper->CacheLoaded());
  EXPECT_EQ(Helper->Cache().Count(), 1u);
}

TEST_F(TDetailFixture, TheStripRatesEachCell) {
  // Five one-minute cells: the oldest without samples, one all lost, one slow, two good.
  THostSnapshot s = MakeSnapshot(1, "10.0.0.1");
  std::vector<std::pair<TDateTime, int32_t>> samples;
  for (int ago = 239; ago >= 1; --ago) {
    int latency = 10;
    if (ago > 180)
      latency = -1;  // cell 1: all lost
    else if (ago > 120)
      latency = 400;  // cell 2: slower than the degraded threshold
    samples.emplace_back(Pinned - ago * kOneSecond, latency);
  }
  SetHistory(s, samples);
  ASSERT_TRUE(Show());
  Helper->SetSnapshot(&s);
  PaintNow();
  // The snapshot's samples reach back four minutes: the first minute comes from (no) stored rows.
  EXPECT_EQ(Helper->StripValues(), (std::vector<uint8_t>{5, cqBad, cqPoor, cqExcellent, cqExcellent}));
}
