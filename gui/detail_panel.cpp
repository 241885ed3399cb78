// The detail panel: header, range, stored rows and their cache, the latency graph, the heat strip, the mouse.
#include "gui/detail_panel.h"

#include "base/format.h"
#include "base/log.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/settings.h"
#include "core/types.h"
#include "gui/state_switch.h"
#include "render/view/wx/paint_box.h"

// The generic label after the native one, which it is built on.
#include <wx/stattext.h>
// clang-format off
#include <wx/generic/stattextg.h>
// clang-format on
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

// One position of the range switch: the span shown, the number of cells the heat strip cuts it
// into, and the stored rows that serve it. Minutes over Cells is the width of a cell: 1440 / 24
// gives 60 minutes, 10080 / 7 gives a day.
struct TRangeDef {
  const char* Caption;
  int Minutes;
  int Cells;
  TStatsTier Tier;
};
// RangeKind_ and the switch's item index both index this table, and the Ctrl+wheel zoom steps
// through it one row at a time, so the rows must run from the shortest span to the longest.
// MouseWheel clamps to 4, the last index, and has to follow a change of the row count.
constexpr TRangeDef kRanges[5] = {
    {LangKey("5m"), 5, 5, stMinute},    {LangKey("30m"), 30, 30, stMinute}, {LangKey("1h"), 60, 60, stMinute},
    {LangKey("24h"), 1440, 24, stHour}, {LangKey("7d"), 10080, 7, stHour},
};

// The header's least height, and the room above and below the range switch, which sets the height where
// its font needs more.
constexpr int kHeaderHeight = 32;
constexpr int kSwitchMargin = 4;

std::string TwoDigits(int V) {
  std::string s = std::to_string(V);
  return s.size() < 2 ? "0" + s : s;
}

// "hh:nn" or "hh:nn:ss".
std::string ClockText(TDateTime T, bool Seconds) {
  const TDateTimeParts p = DecodeDateTime(T);
  std::string s = TwoDigits(p.Hour) + ":" + TwoDigits(p.Minute);
  if (Seconds) s += ":" + TwoDigits(p.Second);
  return s;
}

}  // namespace

// The five vectors grow together, so that one index means the same row in each of them;
// BuildSeries, DrawReadout and PaintStrip rely on that. An average below zero marks a row without
// an answer.
void TDetailSeries::Append(int32_t Average, TDateTime Time, double Loss_, int32_t Minimum, int32_t Maximum) {
  Averages.push_back(Average);
  Times.push_back(Time);
  Loss.push_back(Loss_);
  Minimums.push_back(Minimum);
  Maximums.push_back(Maximum);
}

TDetailPanelHelper::TDetailPanelHelper(wxWindow* Container, THostManager* Manager)
    : Container_(Container), Manager_(Manager) {
  UpdateLiveRange();
  Scheme_ = CurrentColorScheme();
  Graph_ = std::make_unique<TLatencyGraphRenderer>(*Scheme_);
  Graph_->SetShowGrid(true);
  Graph_->SetShowAxisLabels(true);
  Graph_->SetShowLossMarks(true);
  Graph_->SetFontName(GraphFontName());
  Graph_->SetFontScale(GraphFontScale());
  Strip_ = std::make_unique<THeatStripRenderer>(*Scheme_);

  TLanguage& lang = GetLanguage();
  HeaderPanel_ = new wxPanel(Container_, wxID_ANY, wxDefaultPosition, wxSize(-1, kHeaderHeight),
                             wxTAB_TRAVERSAL, wxASCII_STR("DetailHeaderPanel"));
  HeaderPanel_->SetMinSize(wxSize(-1, kHeaderHeight));
  StatusDotBox_ = new TLumoraPaintBox(HeaderPanel_, wxID_ANY, wxPoint(8, 10), wxSize(12, 12),
                                      wxASCII_STR("DetailStatusDot"));
  StatusDotBox_->SetBuffered(true);
  StatusDotBox_->SetColor(clDefault);
  StatusDotBox_->OnPaint = [this](void*, TLumoraDrawingCanvas& C) {
    DrawStatusDot(C, DotStatus_, 0, 0, C.Width());
  };
  NameLabel_ = new wxStaticText(HeaderPanel_, wxID_ANY, wxString(), wxPoint(24, 0), wxDefaultSize, 0,
                                wxASCII_STR("DetailNameLabel"));
  NameLabel_->SetFont(NameLabel_->GetFont().Bold());
  RangeSwitch_ = new TStateSwitch(HeaderPanel_, wxID_ANY, wxDefaultPosition, wxSize(200, 24),
                                  wxASCII_STR("DetailRangeSwitch"));
  RangeSwitch_->SetBorderWidth(1);
  std::vector<std::string> captions;
  for (const TRangeDef& r : kRanges) captions.push_back(lang.Translate(r.Caption));
  RangeSwitch_->SetItems(captions);
  RangeSwitch_->FitItems();  // 200 by 24 at least, wider where the translated captions need it
  RangeSwitch_->SetItemIndex(0);
  {
    // A switch 24 pixels high needs 24 + 2 * 4 = 32, just the least height; one of 30 pixels makes
    // the header 38 high.
    const int height = std::max(kHeaderHeight, RangeSwitch_->GetSize().y + 2 * kSwitchMargin);
    HeaderPanel_->SetMinSize(wxSize(-1, height));
    HeaderPanel_->SetSize(wxSize(HeaderPanel_->GetSize().x, height));
  }
  // The new kind is stored first, because ReturnToLive computes the range from it. Picking a range
  // therefore also ends a look into the past.
  RangeSwitch_->OnClick = [this](TStateSwitch& S) {
    RangeKind_ = S.ItemIndex();
    ReturnToLive();
  };
  InfoLabel_ = new wxGenericStaticText(HeaderPanel_, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
                                       wxALIGN_RIGHT, wxASCII_STR("DetailInfoLabel"));
  InfoLabel_->SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  // Reacts only while a past range is shown, the same condition under which UpdateInfo gives the
  // label its hand cursor.
  InfoLabel_->Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& E) {
    E.Skip();
    if (Snapshot_ && !Live_) ReturnToLive();
  });
  // Bound only after the dot, both labels and the switch exist, since LayoutHeader uses all four
  // without a check.
  HeaderPanel_->Bind(wxEVT_SIZE, [this](wxSizeEvent& E) {
    E.Skip();
    LayoutHeader();
  });

  StripBox_ = new TLumoraPaintBox(Container_, wxID_ANY, wxDefaultPosition, wxSize(-1, 18),
                                  wxASCII_STR("DetailStripBox"));
  StripBox_->SetBuffered(true);
  StripBox_->SetColor(clDefault);
  StripBox_->SetMinSize(wxSize(-1, 18));
  StripBox_->OnPaint = [this](void*, TLumoraDrawingCanvas& C) { PaintStrip(C); };
  GraphBox_ = new TLumoraPaintBox(Container_, wxID_ANY, wxDefaultPosition, wxSize(-1, 100),
                                  wxASCII_STR("DetailGraphBox"));
  GraphBox_->SetBuffered(true);
  GraphBox_->SetColor(clDefault);
  GraphBox_->SetMinSize(wxSize(-1, 100));
  GraphBox_->SetCursor(wxCursor(wxCURSOR_HAND));
  GraphBox_->OnPaint = [this](void*, TLumoraDrawingCanvas& C) { PaintGraph(C); };
  GraphBox_->Bind(wxEVT_LEFT_DOWN, &TDetailPanelHelper::MouseDown, this);
  GraphBox_->Bind(wxEVT_MOTION, &TDetailPanelHelper::MouseMove, this);
  // The pointer coming in is the first position it has there (the toolkit reports no motion for it).
  GraphBox_->Bind(wxEVT_ENTER_WINDOW, &TDetailPanelHelper::MouseMove, this);
  GraphBox_->Bind(wxEVT_LEFT_UP, &TDetailPanelHelper::MouseUp, this);
  GraphBox_->Bind(wxEVT_MOUSEWHEEL, &TDetailPanelHelper::MouseWheel, this);
  // The capture can be taken away without a button release. The press has to be forgotten here, or
  // the next plain movement would carry on the drag.
  GraphBox_->Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
    PressPending_ = false;
    Dragging_ = false;
  });
  // While a button is held the box has the capture and still receives movements from outside, so
  // leaving it ends the hover only without a capture.
  GraphBox_->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& E) {
    E.Skip();
    if (!GraphBox_->HasCapture()) SetHoverOff();
  });
  GraphBox_->Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& E) {
    E.Skip();
    if (Snapshot_) ReturnToLive();
  });

  // A sizer the container already has is kept and added to. Of the three parts only the graph
  // takes spare height.
  wxSizer* sizer = Container_->GetSizer();
  if (!sizer) {
    sizer = new wxBoxSizer(wxVERTICAL);
    Container_->SetSizer(sizer);
  }
  sizer->Add(HeaderPanel_, 0, wxEXPAND);
  sizer->Add(GraphBox_, 1, wxEXPAND);
  sizer->Add(StripBox_, 0, wxEXPAND);
  LayoutHeader();
  ShowEmpty();
}

// The capture is given up before the windows are destroyed, as wxWidgets expects of a window that
// goes away.
TDetailPanelHelper::~TDetailPanelHelper() {
  ClearCache();
  // The container may outlive the helper: its controls (whose handlers reach this object) go with it.
  if (GraphBox_ && GraphBox_->HasCapture()) GraphBox_->ReleaseMouse();
  for (wxWindow* w : std::initializer_list<wxWindow*>{HeaderPanel_, GraphBox_, StripBox_})
    if (w) w->Destroy();
}

// ---- Ranges and data.

int TDetailPanelHelper::RangeMinutes() const { return kRanges[RangeKind_].Minutes; }

TStatsTier TDetailPanelHelper::Tier() const { return kRanges[RangeKind_].Tier; }

// The time of the oldest sample in memory. With fewer than two samples it is a moment one day
// ahead (a TDateTime counts days), which makes StoredDataNeeded true for a range that starts in
// the past.
TDateTime TDetailPanelHelper::LiveStart() const {
  if (Snapshot_ && Snapshot_->History.Count() > 1) return Snapshot_->History.At(0).Time;
  return CurrentTime() + 1;
}

// With samples in memory from the last 10 minutes, the live 5 minute range does without the
// database, while the 30 minute range needs stored rows for its older part.
bool TDetailPanelHelper::StoredDataNeeded() const { return LiveStart() > RangeStart_; }

// False also after a failed query; BuildSeries then falls back to the samples in memory and
// GapSeconds to 0.
bool TDetailPanelHelper::StoredDataUsed() const { return StoredDataNeeded() && CacheLoaded_; }

// Moves the range up to the present, but only in live mode; a range the user scrolled to stays
// put. Minutes become days by the division: 30 / 1440.0 is about 0.0208.
void TDetailPanelHelper::UpdateLiveRange() {
  if (!Live_) return;
  RangeEnd_ = CurrentTime();
  RangeStart_ = RangeEnd_ - RangeMinutes() / 1440.0;
}

void TDetailPanelHelper::ClearCache() {
  Cache_ = TDetailSeries{};
  CacheLoaded_ = false;
}

// Makes the cache fit the current range, or leaves it empty where memory covers the range. It is
// called on every refresh and every step of a drag, so most of its work is deciding that no query
// is needed. RangeStart_ and RangeEnd_ must be set before the call.
void TDetailPanelHelper::LoadCache() {
  if (!Snapshot_ || !StoredDataNeeded()) {
    ClearCache();
    return;
  }
  const TDateTime now = CurrentTime();
  const TDateTime span = RangeEnd_ - RangeStart_;
  const TStatsTier tier = Tier();
  // The rows are reused for the same host and tier while they are under 60 seconds old, reach a
  // quarter span further back than the range, and extend to its end or to where memory takes over.
  // For a range of 12:00 to 13:00 the query starts at 11:00, so dragging back asks again once the
  // start passes 11:15.
  if (CacheLoaded_ && CacheHostID_ == Snapshot_->ID && CacheTier_ == tier &&
      std::trunc((now - CacheLoadedAt_) * kSecsPerDay) < 60 && CacheFrom_ + span / 4 <= RangeStart_ &&
      CacheTo_ >= std::min(LiveStart(), RangeEnd_))
    return;
  const TDateTime to = RangeEnd_ > now ? now : RangeEnd_;
  // One extra span before the range is fetched, as a reserve for scrolling back.
  const TDateTime from = RangeStart_ - span;
  ClearCache();
  ++QueryCount_;
  // The query fills a local series, so an exception halfway leaves the cache empty and marked as
  // not loaded instead of partly filled.
  TDetailSeries rows;
  try {
    THostManager& m = Manager_ ? *Manager_ : GetHostManager();
    if (tier == stHour)
      m.QueryHourlyStats(Snapshot_->ID, from, to, rows.Averages, rows.Times, rows.Loss, rows.Minimums,
                         rows.Maximums);
    else
      m.QueryMinuteStats(Snapshot_->ID, from, to, rows.Averages, rows.Times, rows.Loss, rows.Minimums,
                         rows.Maximums);
  } catch (const std::exception& e) {
    // A busy or damaged database: the in-memory samples show, and the next refresh asks again.
    LogError("detail panel statistics", e.what());
    return;
  }
  Cache_ = std::move(rows);
  CacheLoaded_ = true;
  CacheHostID_ = Snapshot_->ID;
  CacheTier_ = tier;
  CacheFrom_ = from;
  CacheTo_ = to;
  CacheLoadedAt_ = now;
}

// Joins stored rows and samples in memory into one series, oldest first. Only minute rows are
// merged with memory; on the hour tier the loaded rows stand alone. Without usable stored rows the
// samples in memory are all there is, and the series is empty when there are fewer than two.
void TDetailPanelHelper::BuildSeries(TDetailSeries& Series) const {
  Series = TDetailSeries{};
  if (!Snapshot_) return;
  const THostSnapshot& s = *Snapshot_;
  const bool memory = s.History.Count() > 1;
  auto appendMemory = [&] {
    s.History.ForEach(0, s.History.Count(), [&](const THistorySample& x) {
      // A failed sample becomes latency -1 with 100 percent loss. Minimum and maximum equal the
      // average, so the readout shows no spread for it.
      const int32_t l = x.Success ? x.Latency : -1;
      Series.Append(l, x.Time, l < 0 ? 100.0 : 0.0, l, l);
    });
  };
  if (StoredDataUsed()) {
    const bool merging = memory && Tier() == stMinute;
    // When merging, stored rows end where memory begins, so no period is counted twice: with
    // memory from 12:50:20, a row timed 12:50:00 is kept and one timed 12:51:00 dropped. Otherwise
    // the limit lies a day ahead and lets every row through.
    const TDateTime cutOff = merging ? LiveStart() : CurrentTime() + 1;
    for (size_t i = 0; i < Cache_.Count(); ++i)
      if (Cache_.Times[i] < cutOff)
        Series.Append(Cache_.Averages[i], Cache_.Times[i], Cache_.Loss[i], Cache_.Minimums[i],
                      Cache_.Maximums[i]);
    if (merging) appendMemory();
  } else if (memory) {
    appendMemory();
  }
}

// Twice the spacing of the stored rows, in seconds, for the graph and as the readout's tolerance.
// 0 means that only samples in memory are shown, whose spacing is not fixed; DrawReadout then
// derives its own tolerance.
double TDetailPanelHelper::GapSeconds() const {
  if (!StoredDataUsed()) return 0;
  return Tier() == stHour ? 7200 : 120;
}

// ---- Refreshing.

void TDetailPanelHelper::SetSnapshot(const THostSnapshot* Value) {
  // Cache and hover belong to one host and are dropped when another one, or none, comes in. A new
  // snapshot of the same host keeps both.
  if (!Value || Value->ID != CurrentHostID_) {
    ClearCache();
    HoverActive_ = false;
  }
  // Only the pointer is kept, so the snapshot must stay alive until the next SetSnapshot or
  // ClearSnapshot.
  Snapshot_ = Value;
  if (!Value) {
    ShowEmpty();
    return;
  }
  CurrentHostID_ = Value->ID;
  // During a drag the range belongs to the mouse; MouseMove loads and repaints by itself, and
  // MouseUp refreshes at the end.
  if (Dragging_) return;
  UpdateLiveRange();
  LoadCache();
  UpdateHeader();
  UpdateInfo();
  RepaintGraphs();
}

// Lets go of the pointer without repainting. CurrentHostID_ and the cache stay, so a following
// SetSnapshot for the same host carries on with its rows and hover.
void TDetailPanelHelper::ClearSnapshot() { Snapshot_ = nullptr; }

// The host ID of -1 makes the next host count as a new one. The chosen range and live mode are
// left as they are.
void TDetailPanelHelper::ShowEmpty() {
  Snapshot_ = nullptr;
  HoverActive_ = false;
  CurrentHostID_ = -1;
  ClearCache();
  DotStatus_ = hsUnknown;
  StatusDotBox_->Refresh(false);
  NameLabel_->SetLabel(wxString::FromUTF8(GetLanguage().Translate("No host selected")));
  InfoLabel_->SetLabel(wxString());
  LayoutHeader();
  RepaintGraphs();
}

// Works on the range as it stands; callers that change the range do so first. The name and the
// status dot are not touched.
void TDetailPanelHelper::Refresh() {
  LoadCache();
  UpdateInfo();
  RepaintGraphs();
}

void TDetailPanelHelper::ReturnToLive() {
  // Must come first, since UpdateLiveRange does nothing outside live mode.
  Live_ = true;
  UpdateLiveRange();
  Refresh();
}

void TDetailPanelHelper::RepaintGraphs() {
  GraphBox_->Refresh(false);
  StripBox_->Refresh(false);
}

std::string TDetailPanelHelper::NameText() const { return NameLabel_->GetLabel().utf8_string(); }

std::string TDetailPanelHelper::InfoText() const { return InfoLabel_->GetLabel().utf8_string(); }

void TDetailPanelHelper::UpdateHeader() {
  DotStatus_ = Snapshot_ ? Snapshot_->Status : hsUnknown;
  StatusDotBox_->Refresh(false);
  std::string name;
  if (Snapshot_) {
    name = Snapshot_->DisplayText();
    if (!Snapshot_->DisplayName.empty() && !Snapshot_->Address.empty())
      name += " (" + Snapshot_->Address + ")";
  }
  NameLabel_->SetLabel(wxString::FromUTF8(name));
  LayoutHeader();
}

void TDetailPanelHelper::UpdateInfo() {
  std::string text;
  if (Snapshot_) {
    TLanguage& lang = GetLanguage();
    if (Live_) {
      // In live mode the label names the resolution of the stored rows the range needs, or "Live"
      // when memory covers it all.
      if (StoredDataNeeded())
        text = lang.Translate(Tier() == stHour ? "1 hour" : "1 min");
      else
        text = lang.Translate("Live");
    } else {
      // Spans of a day or more show day and month at both ends, shorter ones the time of day.
      const bool days = RangeEnd_ - RangeStart_ >= 1.0;
      auto end = [&](TDateTime T) { return days ? FormatDayMonth(T) : ClockText(T, false); };
      text = end(RangeStart_) + " - " + end(RangeEnd_);
    }
  }
  InfoLabel_->SetLabel(wxString::FromUTF8(text));
  InfoLabel_->SetCursor(Snapshot_ && !Live_ ? wxCursor(wxCURSOR_HAND) : wxNullCursor);
  LayoutHeader();
}

// Places the parts from both edges inwards, by their present sizes, so it has to run after every
// change of a label's text. In a header 600 wide with a switch of 200 and an info text of 60, the
// switch starts at 392 and the text at 324.
void TDetailPanelHelper::LayoutHeader() {
  // Everything is centred in the header's height (32 pixels unless the switch's font needs more).
  const wxSize size = HeaderPanel_->GetClientSize();
  const int height = std::max(size.y, HeaderPanel_->GetMinSize().y);
  const wxSize sw = RangeSwitch_->GetSize();
  RangeSwitch_->SetPosition(wxPoint(size.x - 8 - sw.x, (height - sw.y) / 2));
  const wxSize dot = StatusDotBox_->GetSize();
  StatusDotBox_->SetPosition(wxPoint(8, (height - dot.y) / 2));
  const wxSize info = InfoLabel_->GetBestSize();
  InfoLabel_->SetSize(size.x - 8 - sw.x - 8 - info.x, (height - info.y) / 2, info.x, info.y);
  const wxSize name = NameLabel_->GetBestSize();
  NameLabel_->SetSize(24, (height - name.y) / 2, name.x, name.y);
}

void TDetailPanelHelper::ApplyColorScheme() {
  std::unique_ptr<TGraphColorScheme> scheme = CurrentColorScheme();
  Graph_->SetScheme(*scheme);
  Strip_->SetScheme(*scheme);
  // The old scheme is freed here, after both renderers have been given the new one.
  Scheme_ = std::move(scheme);
  Graph_->SetFontName(GraphFontName());
  Graph_->SetFontScale(GraphFontScale());
  RepaintGraphs();
}

// ---- Range changes.

void TDetailPanelHelper::ClampRange() {
  const TDateTime now = CurrentTime();
  const TDateTime length = RangeEnd_ - RangeStart_;
  // A range reaching past the present is moved back as a whole and keeps its length.
  if (RangeEnd_ > now) {
    RangeEnd_ = now;
    RangeStart_ = now - length;
  }
  const int days = GetSettingsManager().ReadInteger("DATA_RETENTION_DAYS", 7);
  // The start may not lie before the retention period; 0 or less sets no limit. The range first
  // moves forward at full length and is then cut at the present: with 3 days kept, a 7 day range
  // ending now shrinks to the last 3 days.
  if (days > 0 && RangeStart_ < now - days) {
    RangeStart_ = now - days;
    RangeEnd_ = RangeStart_ + length;
    if (RangeEnd_ > now) RangeEnd_ = now;
  }
}

void TDetailPanelHelper::LiveSnap() {
  // A range ending within two seconds of the present counts as live again. ClampRange puts an end
  // that went too far at the present, so scrolling forward to the limit gets here.
  if (RangeEnd_ >= CurrentTime() - 2 * kOneSecond) {
    Live_ = true;
    UpdateLiveRange();
  }
}

void TDetailPanelHelper::SetHoverOff() {
  if (!HoverActive_) return;
  HoverActive_ = false;
  GraphBox_->Refresh(false);
}

// ---- Painting.

void TDetailPanelHelper::PaintGraph(TLumoraDrawingCanvas& Canvas) {
  // In live mode each paint moves the range on, so the graph advances without new rows being
  // loaded.
  UpdateLiveRange();
  const TLumoraRect client = Canvas.GetClipRect();
  if (!Snapshot_) {
    // Nothing to show: the box stays clear and the window's own background shows through, as under the
    // header's "No host selected" and the strip (the graph scheme's background may be a block of grey or
    // black that looks like a graph without data).
    Readout_.clear();
    return;
  }
  TDetailSeries series;
  BuildSeries(series);
  const double gap = GapSeconds();
  Graph_->Draw(Canvas, client, &series.Averages, &series.Times, RangeStart_, RangeEnd_, gap);
  // Readout_ holds text only while a readout is drawn, and it is drawn last, over the graph.
  Readout_.clear();
  if (HoverActive_ && !Dragging_) DrawReadout(Canvas, series, gap);
}

// Turns the pointer position into a time, looks for the nearest row and snaps to it if it is close
// enough. If not, or if the series is empty, the pointer's own time is shown with "No data
// available".
void TDetailPanelHelper::DrawReadout(TLumoraDrawingCanvas& Canvas, const TDetailSeries& Series, double Gap) {
  TDateTime t = Graph_->XToTime(HoverX_, RangeStart_, RangeEnd_);
  const size_t n = Series.Count();
  size_t nearest = n;
  double best = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = std::abs(Series.Times[i] - t);
    // An index of n means that nothing was found yet. Of two rows equally near, the earlier one
    // wins.
    if (nearest == n || d < best) {
      nearest = i;
      best = d;
    }
  }
  double tolerance = Gap;
  if (tolerance <= 0) {
    // Three mean sample intervals; a single sample has no interval (and must not divide by zero).
    tolerance =
        n > 1 ? 3 * (Series.Times[n - 1] - Series.Times[0]) * kSecsPerDay / static_cast<double>(n - 1) : 0;
    // 61 samples over 300 seconds give 3 * 300 / 60 = 15 seconds. A single sample, or several with
    // the same time, gets 5 seconds.
    if (!(tolerance > 0)) tolerance = 5;
  }
  bool shown = false;
  if (nearest < n && best * kSecsPerDay <= tolerance) {
    t = Series.Times[nearest];
    shown = true;
  }
  const int minutes = RangeMinutes();
  std::string timeText;
  // The ranges up to an hour show seconds, 24 hours shows hours and minutes, and 7 days needs the
  // date as well.
  if (minutes <= 360)
    timeText = ClockText(t, true);
  else if (minutes <= 1440)
    timeText = ClockText(t, false);
  else
    timeText = FormatDayMonth(t) + " " + ClockText(t, false);
  TLanguage& lang = GetLanguage();
  std::string value;
  bool hasValue = false;
  double average = 0;
  if (!shown) {
    value = lang.Translate("No data available");
  } else if (Series.Averages[nearest] < 0) {
    value = lang.Translate("Timeout");
  } else {
    hasValue = true;
    average = Series.Averages[nearest];
    value = std::to_string(Series.Averages[nearest]) + " " + lang.Translate("ms");
    // The spread appears only where the row has one, as in "24 ms (18-40)".
    if (Series.Minimums[nearest] < Series.Maximums[nearest])
      value += " (" + std::to_string(Series.Minimums[nearest]) + "-" +
               std::to_string(Series.Maximums[nearest]) + ")";
    if (Series.Loss[nearest] > 0)
      value += "  " + Format(lang.Translate("%s loss"), {FormatLoss(Series.Loss[nearest])});
  }
  Readout_ = timeText + "  " + value;
  Graph_->DrawHover(Canvas, t, average, RangeStart_, RangeEnd_, Readout_, hasValue);
}

// Sorts the series of the graph into equal cells of the range and rates each by its mean latency
// and mean loss against the host's thresholds.
void TDetailPanelHelper::PaintStrip(TLumoraDrawingCanvas& Canvas) {
  StripValues_.clear();
  if (!Snapshot_) return;
  const TLumoraRect client = Canvas.GetClipRect();
  const TLumoraRect area{client.Left + 8, client.Top + 4, client.Right - 8, client.Bottom - 4};
  // An empty range would give cells of width zero and a division by it below.
  if (!(RangeEnd_ > RangeStart_)) return;
  TDetailSeries series;
  BuildSeries(series);
  const int n = kRanges[RangeKind_].Cells;
  const double cell = (RangeEnd_ - RangeStart_) / n;
  std::vector<int32_t> samples(static_cast<size_t>(n)), latencySamples(static_cast<size_t>(n));
  std::vector<int64_t> latencySum(static_cast<size_t>(n));
  std::vector<double> lossSum(static_cast<size_t>(n));
  for (size_t i = 0; i < series.Count(); ++i) {
    const TDateTime t = series.Times[i];
    if (t < RangeStart_ || t >= RangeEnd_) continue;
    // For 60 cells over an hour, a sample 12.5 minutes after the start falls into cell 12. The
    // clamp keeps a sample just before the end in the last cell even if rounding yields n.
    const auto c =
        static_cast<size_t>(std::clamp(static_cast<int>(std::trunc((t - RangeStart_) / cell)), 0, n - 1));
    ++samples[c];
    // Loss is averaged over all samples of the cell, latency only over the answered ones: 20, 30
    // and a failure give 25 ms and 33.3 percent loss.
    lossSum[c] += series.Loss[i];
    if (series.Averages[i] >= 0) {
      latencySum[c] += series.Averages[i];
      ++latencySamples[c];
    }
  }
  const THostSnapshot& s = *Snapshot_;
  for (size_t c = 0; c < static_cast<size_t>(n); ++c) {
    // A cell without samples is told apart from one where every sample failed, which is rated
    // cqBad; neither has a latency to divide.
    if (samples[c] == 0)
      StripValues_.push_back(5);
    else if (latencySamples[c] == 0)
      StripValues_.push_back(cqBad);
    else
      StripValues_.push_back(ConnectionQualityOf(static_cast<int>(latencySum[c] / latencySamples[c]),
                                                 lossSum[c] / samples[c], s.GoodThreshold,
                                                 s.DegradedThreshold, s.CriticalThreshold));
  }
  Strip_->Draw(Canvas, area, StripValues_);
}

// ---- The mouse on the graph.

int TDetailPanelHelper::LogicalX(const wxMouseEvent& Event) const {
  // Mouse positions are brought to the units the graph is drawn in: at a scale of 2, position 300
  // becomes 150. A scale that is not positive counts as 1.
  const float scale = GraphBox_->GetScaleFactor();
  return static_cast<int>(std::lround(Event.GetX() / (scale > 0 ? scale : 1.0f)));
}

// Only prepares a drag; MouseMove starts it once the pointer has moved far enough. The capture
// brings movements and the release here even from outside the box.
void TDetailPanelHelper::MouseDown(wxMouseEvent& Event) {
  Event.Skip();
  if (!Snapshot_) return;
  PressPending_ = true;
  Dragging_ = false;
  PressX_ = LogicalX(Event);
  // The drag is measured against the range at the press, not against the one last shown.
  PressStart_ = RangeStart_;
  PressEnd_ = RangeEnd_;
  if (!GraphBox_->HasCapture()) GraphBox_->CaptureMouse();
}

void TDetailPanelHelper::MouseMove(wxMouseEvent& Event) {
  Event.Skip();
  if (!Snapshot_) return;
  const int x = LogicalX(Event);
  // Up to 2 pixels from the press the movement still counts as hovering, so a slightly shaky click
  // does not leave live mode.
  if (!Dragging_ && (!PressPending_ || std::abs(x - PressX_) < 3)) {
    const bool changed = !HoverActive_ || HoverX_ != x;
    HoverActive_ = true;
    HoverX_ = x;
    if (changed) GraphBox_->Refresh(false);
    return;
  }
  if (!Dragging_) {
    Dragging_ = true;
    // Without this the next paint would pull the range back to the present.
    Live_ = false;
    HoverActive_ = false;
  }
  // Both positions are converted with the range at the press, so rounding does not add up and a
  // drag that ran into a limit follows the pointer back. Dragging right gives a negative shift and
  // shows earlier times.
  const TDateTime shift =
      Graph_->XToTime(PressX_, PressStart_, PressEnd_) - Graph_->XToTime(x, PressStart_, PressEnd_);
  RangeStart_ = PressStart_ + shift;
  RangeEnd_ = PressEnd_ + shift;
  ClampRange();
  LoadCache();
  UpdateInfo();
  RepaintGraphs();
}

void TDetailPanelHelper::MouseUp(wxMouseEvent& Event) {
  Event.Skip();
  if (GraphBox_->HasCapture()) GraphBox_->ReleaseMouse();
  // Kept before the flags are reset, because only a finished drag may change the range; a plain
  // click does nothing more.
  const bool dragged = Dragging_;
  PressPending_ = false;
  Dragging_ = false;
  if (dragged && Snapshot_) {
    // Before the refresh, so that the rows are loaded for the final range.
    LiveSnap();
    Refresh();
  }
}

// With Ctrl the wheel changes the length of the range, without it the position. Both ways end in
// the same steps, which limit the new range and decide whether it is live.
void TDetailPanelHelper::MouseWheel(wxMouseEvent& Event) {
  if (!Snapshot_) {
    Event.Skip();
    return;
  }
  const int delta = Event.GetWheelRotation();
  if (Event.ControlDown()) {
    if (delta == 0) return;
    // Turning up picks the next shorter range. At either end of the table the kind stays the same
    // and nothing changes.
    const int kind = std::clamp(RangeKind_ + (delta > 0 ? -1 : 1), 0, 4);
    if (kind == RangeKind_) return;
    // Read before the range changes, since the position means this time only in the old range. The
    // new range is centred on it: going to 30 minutes at 12:40 shows 12:25 to 12:55.
    const TDateTime t = Graph_->XToTime(LogicalX(Event), RangeStart_, RangeEnd_);
    RangeKind_ = kind;
    RangeSwitch_->SetItemIndex(kind);
    const TDateTime half = RangeMinutes() / 1440.0 / 2;
    RangeStart_ = t - half;
    RangeEnd_ = t + half;
  } else {
    const TDateTime length = RangeEnd_ - RangeStart_;
    if (!(length > 0)) {
      Event.Skip();
      return;
    }
    if (delta == 0) return;
    // A quarter of the shown span per event, whatever the amount of rotation: 6 hours in the 24
    // hour range. Turning up goes back in time.
    const TDateTime step = (delta > 0 ? -1 : 1) * length / 4;
    RangeStart_ += step;
    RangeEnd_ += step;
  }
  // Live mode goes off first and LiveSnap may turn it on again. Turning down in a live range
  // pushes the end past the present, ClampRange brings it back, and the range is live as before.
  Live_ = false;
  ClampRange();
  LiveSnap();
  Refresh();
}
