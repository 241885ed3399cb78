// TDetailPanelHelper: the detail panel under the table and the tiles: the selected host's latency graph and a
// strip of quality colours over a range of 5 minutes to 7 days.
//
// The header shows the host's status dot and name, a range switch ("5m" ... "7d") and an info text. Short
// ranges come from the host's in-memory history (one sample per echo) joined to the stored per-minute rows
// before it; 24 hours and 7 days come from the stored per-hour rows. The stored rows of one host and tier
// are cached: the cache covers twice the shown span (one span before it) and is read again at most once a
// minute while the range stays inside it. A query that fails (a busy or damaged database) leaves the cache
// empty, so the panel shows the in-memory samples and asks again at the next refresh.
//
// States: live (the range ends now and moves with time; the info text tells the stored resolution or
// "Live") <-> browsing (a fixed range; the info text shows it). Browsing begins with a drag (left button
// moved 3 logical pixels or more), a wheel turn or a Ctrl+wheel zoom (BeginBrowsing); it ends when the range
// comes within 2 seconds of now (LiveSnap), by a double click, a click on the info text or the range switch
// (ReturnToLive). A host change keeps the mode and the range kind and drops the cache and the readout.
// Everything runs on the GUI thread.
#pragma once

#include "base/date_time.h"
#include "core/snapshot.h"
#include "gui/color_schemes.h"
#include "gui/graphs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLumoraPaintBox;
class TStateSwitch;
class THostManager;
class wxGenericStaticText;
class wxMouseEvent;
class wxPanel;
class wxStaticText;
class wxWindow;

// The series of one paint: samples (and stored rows) as parallel lists, oldest first.
struct TDetailSeries {
  std::vector<int32_t> Averages;  // ms, -1 none
  std::vector<TDateTime> Times;
  std::vector<double> Loss;  // %
  std::vector<int32_t> Minimums, Maximums;
  size_t Count() const { return Times.size(); }
  void Append(int32_t Average, TDateTime Time, double Loss_, int32_t Minimum, int32_t Maximum);
};

enum TStatsTier : uint8_t { stMinute, stHour };

class TDetailPanelHelper {
 public:
  // Builds the panel's controls in Container (its sizer, one made when it has none). Manager: where stored
  // statistics are queried (the process-wide host manager when null).
  explicit TDetailPanelHelper(wxWindow* Container, THostManager* Manager = nullptr);
  ~TDetailPanelHelper();
  TDetailPanelHelper(const TDetailPanelHelper&) = delete;
  TDetailPanelHelper& operator=(const TDetailPanelHelper&) = delete;

  // The selected host (one of the views' snapshots, not owned; it must stay valid until the next
  // SetSnapshot or ClearSnapshot), or null for none.
  void SetSnapshot(const THostSnapshot* Value);
  // Forgets the snapshot without repainting (before the views free the lists it comes from).
  void ClearSnapshot();
  // Takes the graph colour scheme and the graph font settings again and repaints.
  void ApplyColorScheme();

  // ---- State (for the owner, diagnosis and tests).
  const THostSnapshot* Snapshot() const { return Snapshot_; }
  int32_t CurrentHostID() const { return CurrentHostID_; }
  int RangeKind() const { return RangeKind_; }
  TDateTime RangeStart() const { return RangeStart_; }
  TDateTime RangeEnd() const { return RangeEnd_; }
  bool Live() const { return Live_; }
  bool Dragging() const { return Dragging_; }
  bool HoverActive() const { return HoverActive_; }
  int HoverX() const { return HoverX_; }
  THostStatus DotStatus() const { return DotStatus_; }
  std::string NameText() const;
  std::string InfoText() const;
  // The readout of the last paint that showed one (empty otherwise).
  const std::string& ReadoutText() const { return Readout_; }
  // The heat strip's cell values of its last paint.
  const std::vector<uint8_t>& StripValues() const { return StripValues_; }
  // The stored rows held and how often statistics were queried.
  bool CacheLoaded() const { return CacheLoaded_; }
  const TDetailSeries& Cache() const { return Cache_; }
  int QueryCount() const { return QueryCount_; }
  // The series a paint draws now.
  void BuildSeries(TDetailSeries& Series) const;
  // The gap (seconds) beyond which the graph breaks its line for the current data.
  double GapSeconds() const;
  // The range's minutes and its tier.
  int RangeMinutes() const;
  TStatsTier Tier() const;

  TLumoraPaintBox* GraphBox() const { return GraphBox_; }
  TLumoraPaintBox* StripBox() const { return StripBox_; }
  TLumoraPaintBox* StatusDotBox() const { return StatusDotBox_; }
  TStateSwitch* RangeSwitch() const { return RangeSwitch_; }
  wxGenericStaticText* InfoLabel() const { return InfoLabel_; }
  wxStaticText* NameLabel() const { return NameLabel_; }
  const TLatencyGraphRenderer& Graph() const { return *Graph_; }

  // The clock of the panel (Now() when empty): tests pin it.
  std::function<TDateTime()> Clock;

 private:
  TDateTime CurrentTime() const { return Clock ? Clock() : Now(); }
  TDateTime LiveStart() const;
  bool StoredDataNeeded() const;
  bool StoredDataUsed() const;
  void UpdateLiveRange();
  void Refresh();
  void ReturnToLive();
  void LoadCache();
  void ClearCache();
  void UpdateHeader();
  void UpdateInfo();
  void RepaintGraphs();
  void ShowEmpty();
  void ClampRange();
  void LiveSnap();
  void SetHoverOff();
  void PaintGraph(TLumoraDrawingCanvas& Canvas);
  void PaintStrip(TLumoraDrawingCanvas& Canvas);
  void DrawReadout(TLumoraDrawingCanvas& Canvas, const TDetailSeries& Series, double Gap);
  void LayoutHeader();
  int LogicalX(const wxMouseEvent& Event) const;
  void MouseDown(wxMouseEvent& Event);
  void MouseMove(wxMouseEvent& Event);
  void MouseUp(wxMouseEvent& Event);
  void MouseWheel(wxMouseEvent& Event);

  wxWindow* Container_;
  THostManager* Manager_;
  const THostSnapshot* Snapshot_ = nullptr;
  int32_t CurrentHostID_ = -1;
  int RangeKind_ = 0;
  TDateTime RangeStart_ = 0, RangeEnd_ = 0;
  bool Live_ = true;
  bool PressPending_ = false, Dragging_ = false;
  int PressX_ = 0;
  TDateTime PressStart_ = 0, PressEnd_ = 0;
  bool HoverActive_ = false;
  int HoverX_ = 0;
  THostStatus DotStatus_ = hsUnknown;
  std::string Readout_;
  std::vector<uint8_t> StripValues_;

  std::unique_ptr<TGraphColorScheme> Scheme_;
  std::unique_ptr<TLatencyGraphRenderer> Graph_;
  std::unique_ptr<THeatStripRenderer> Strip_;

  wxPanel* HeaderPanel_ = nullptr;
  TLumoraPaintBox* StatusDotBox_ = nullptr;
  wxStaticText* NameLabel_ = nullptr;
  TStateSwitch* RangeSwitch_ = nullptr;
  wxGenericStaticText* InfoLabel_ = nullptr;
  TLumoraPaintBox* StripBox_ = nullptr;
  TLumoraPaintBox* GraphBox_ = nullptr;

  // The stored rows of one host and tier.
  TDetailSeries Cache_;
  bool CacheLoaded_ = false;
  int32_t CacheHostID_ = -1;
  TStatsTier CacheTier_ = stMinute;
  TDateTime CacheFrom_ = 0, CacheTo_ = 0, CacheLoadedAt_ = 0;
  int QueryCount_ = 0;
};
