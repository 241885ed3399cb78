// TRouteViewHelper: the route page: a live trace of the route to one target, hop by hop.
//
// An address box at the top lists the watched hosts and also takes a typed address or name (Enter starts a
// trace to it); "Retrace" discovers the route again; the grid below shows one row per hop: number (with an
// image of the hop's quality), address, reverse name, last latency and a sparkline. The core's route tracer
// runs on a thread of its own and hands each route state to the GUI thread.
//
// States: idle (no tracer) -> StartTrace -> resolving (a typed name is looked up on a worker thread; only the
// newest request counts) -> tracing (a tracer runs; each route state it publishes replaces Route) ->
// StopTrace / Reset / the next StartTrace / destruction -> idle. Stopping cancels a look-up in flight (its
// answer is dropped when it arrives) and ends the tracer without waiting for its probe's time-out; route
// states it queued before are dropped. Route outlives StopTrace (the grid keeps the last state) and goes with
// Reset. Everything but the look-up runs on the GUI thread.
#pragma once

#include "core/ip_addr.h"
#include "core/route_tracer.h"
#include "gui/color_schemes.h"
#include "gui/common_tree.h"
#include "gui/graphs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TArborixImageList;
class TDnsCache;
class TArborixTreeWindow;
class wxButton;
class wxComboBox;
class wxPanel;
class wxWindow;

// The route grid's columns.
enum : TColumnIndex { rcHop = 0, rcAddress = 1, rcHostname = 2, rcLatency = 3, rcHistory = 4 };

class TRouteViewHelper {
 public:
  // Looks a typed target up (an address literal, else the first IPv4, else the first IPv6 address of the
  // name); true with the address when found. Runs on a worker thread.
  using TResolveFn = std::function<bool(const std::string& Target, TIPAddr& Address)>;

  // Builds the address box, the button and the grid on Page. Images: the status images (online, degraded,
  // offline, no result at 0 to 3), not owned.
  TRouteViewHelper(wxWindow* Page, TArborixImageList* Images);
  // Stops the trace; the controls go with the helper.
  ~TRouteViewHelper();
  TRouteViewHelper(const TRouteViewHelper&) = delete;
  TRouteViewHelper& operator=(const TRouteViewHelper&) = delete;

  // Traces the route to Target (a host's address, or what the user typed). ResolvedAddress, when it is an
  // address literal, is used as it is; else Target when it is one; else Target is looked up on a worker
  // thread and the trace starts when the answer comes (nothing starts, and the grid keeps what it shows,
  // when there is none).
  void StartTrace(const std::string& Target, const std::string& ResolvedAddress);
  // Ends the trace (and a look-up in flight) without waiting for a probe's time-out.
  void StopTrace();
  // Asks the running tracer to discover the route again; nothing without one.
  void Retrace();
  // StopTrace, and the grid, the route and the address box emptied; no host chosen.
  void Reset();
  // Fills the address box with the hosts that pass the tag filter; the chosen host's item is selected.
  void FillHostList();
  // FillHostList, then the host's item selected (when it is there).
  void SelectHost(int32_t HostID);
  void FocusAddress();
  // Takes the graph colour scheme again and repaints the grid.
  void ApplyColorScheme();
  // A route state from the tracer (the helper owns it from now on).
  void RouteUpdate(std::unique_ptr<TRouteSnapshot> Snapshot);

  // The host whose route is traced; -1 for a typed target. The main window sets it directly too.
  int32_t SelectedHostID = -1;
  // The time-out of a hop probe (ms).
  uint32_t ProbeTimeout = 3000;
  // Replaces the look-up of typed targets (tests).
  TResolveFn Resolve;
  // Where hop names are requested and read; the process-wide name cache when null.
  TDnsCache* NameCache = nullptr;

  // ---- State (for the owner, diagnosis and tests).
  TRouteTracerThread* Tracer() const { return Tracer_.get(); }
  const TRouteSnapshot* Route() const { return Route_.get(); }
  bool Resolving() const { return Resolving_; }
  int32_t GoodThreshold() const { return GoodThreshold_; }
  int32_t DegradedThreshold() const { return DegradedThreshold_; }
  const std::vector<int32_t>& HostIDs() const { return HostIDs_; }
  TCommonStringTree& Tree() { return *Tree_; }
  TArborixTreeWindow* TreeWindow() const { return TreeWindow_; }
  wxComboBox* AddressBox() const { return AddressBox_; }
  wxButton* RetraceButton() const { return RetraceButton_; }

 private:
  struct TLookupGate;
  const TRouteHopSnapshot* HopOf(PArborixNode Node) {
    return Tree_->GetNodeObjectAs<const TRouteHopSnapshot>(Node);
  }
  void StartTracer(const TIPAddr& Address, const std::string& Target);
  void AddressChanged();
  void AddressEntered();
  void LayoutTop();
  void GetText(PArborixNode Node, TColumnIndex Column, std::string& Text);
  int32_t ImageIndex(PArborixNode Node, TArborixImageKind Kind, TColumnIndex Column);
  int32_t Compare(PArborixNode Node1, PArborixNode Node2, TColumnIndex Column);
  float DpiScale() const;
  TDnsCache& Names() const;

  wxWindow* Page_;
  wxPanel* TopPanel_ = nullptr;
  wxComboBox* AddressBox_ = nullptr;
  wxButton* RetraceButton_ = nullptr;
  TArborixTreeWindow* TreeWindow_ = nullptr;
  TCommonStringTree* Tree_ = nullptr;
  std::vector<int32_t> HostIDs_;
  int32_t GoodThreshold_ = 50, DegradedThreshold_ = 200;
  std::unique_ptr<TRouteTracerThread> Tracer_;
  std::unique_ptr<TRouteSnapshot> Route_;
  std::unique_ptr<TGraphColorScheme> Scheme_;
  std::unique_ptr<TSparklineRenderer> Sparkline_;
  // The look-ups' way back to this helper: it forgets the helper when the helper goes, and counts requests
  // so that only the newest one's answer is taken.
  std::shared_ptr<TLookupGate> Gate_;
  bool Resolving_ = false;
  bool Filling_ = false;
};
