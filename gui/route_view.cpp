// The route page: address box, target look-up, the tracer and the hop grid.
#include "gui/route_view.h"

#include "base/log.h"
#include "base/strings.h"
#include "base/threads.h"
#include "core/call_queue.h"
#include "core/dns_cache.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/ping_provider.h"
#include "core/types.h"
#include "render/view/wx/queued_calls.h"
#include "treeview/wx/tree_window.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/utils.h>

#include <exception>
#include <thread>

namespace {

// Runs the page that traces the route to one target and shows its hops in a grid. A host picked in
// the address box or a typed target reaches StartTrace, which uses an address literal at once or
// looks a name up on a detached thread; both ways lead to StartTracer. The tracer's snapshots
// arrive in RouteUpdate, which replaces Route_ and ties the grid rows to its hops, and the grid's
// handlers read text, image, colour and sparkline from those hops. The rows hold bare pointers
// into Route_, so rows and route must be changed together. The generation count in the shared gate
// decides whether a late look-up answer still matters, and Filling_ keeps the code's own changes
// to the address box from starting a trace.
constexpr int kTopHeight = 44;

// Narrows a 64-bit difference to the -1, 0 or 1 that Compare returns; a plain cast to 32 bits
// could change the sign of a large difference.
int32_t Sign(int64_t V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

// Makes a provider of its own for the call, so look-ups running at the same time on different
// threads share none.
bool DefaultResolve(const std::string& Target, TIPAddr& Address) {
  TPingProvider provider;
  return provider.Resolve(Target, Address);
}

}  // namespace

// Shared by the helper and its look-ups; read and written on the GUI thread only (a look-up's thread only
// holds it and hands it back to the GUI thread with its answer).
struct TRouteViewHelper::TLookupGate {
  // Null once the helper's destructor has run; an answer that arrives later finds null here and
  // does nothing.
  TRouteViewHelper* Helper = nullptr;
  // Raised by StopTrace and once more by StartTrace for a name. If the first request holds 2 and a
  // second one raises the count to 4, the first answer no longer matches and is dropped.
  uint64_t Generation = 0;
};

// Builds the controls and wires their handlers, nearly all of which capture this helper; the
// destructor therefore destroys the controls. No trace starts here.
TRouteViewHelper::TRouteViewHelper(wxWindow* Page, TArborixImageList* Images)
    : Page_(Page), Gate_(std::make_shared<TLookupGate>()) {
  Gate_->Helper = this;
  Scheme_ = CurrentColorScheme();
  Sparkline_ = std::make_unique<TSparklineRenderer>(*Scheme_);
  Sparkline_->SetFillArea(true);
  Sparkline_->SetLineWidth(1.5f);

  TLanguage& lang = GetLanguage();
  TopPanel_ = new wxPanel(Page_, wxID_ANY, wxDefaultPosition, wxSize(-1, kTopHeight), wxTAB_TRAVERSAL,
                          wxASCII_STR("RouteTopPanel"));
  TopPanel_->SetMinSize(wxSize(-1, kTopHeight));
  AddressBox_ =
      new wxComboBox(TopPanel_, wxID_ANY, wxString(), wxPoint(8, 10), wxDefaultSize, 0, nullptr,
                     wxCB_DROPDOWN | wxTE_PROCESS_ENTER, wxDefaultValidator, wxASCII_STR("RouteAddressBox"));
  AddressBox_->SetHint(wxString::FromUTF8(lang.Translate("Type address or select host")));
  RetraceButton_ =
      new wxButton(TopPanel_, wxID_ANY, wxString::FromUTF8(lang.Translate("Retrace")), wxDefaultPosition,
                   wxDefaultSize, 0, wxDefaultValidator, wxASCII_STR("RouteRetraceButton"));
  RetraceButton_->SetMinSize(wxSize(80, 25));
  // The panel has no sizer, so the button gets its size by hand: the best size for the translated
  // caption, but at least 80 by 25. LayoutTop reads this size to place the button and the box.
  wxSize buttonSize = RetraceButton_->GetBestSize();
  buttonSize.IncTo(wxSize(80, 25));
  RetraceButton_->SetSize(buttonSize);
  RetraceButton_->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Retrace(); });
  // One choice from the list may raise both this event and a text event. AddressChanged copes with
  // both, because the second finds the host already selected.
  AddressBox_->Bind(wxEVT_COMBOBOX, [this](wxCommandEvent&) { AddressChanged(); });
  AddressBox_->Bind(wxEVT_TEXT, [this](wxCommandEvent& E) {
    E.Skip();
    AddressChanged();
  });
  AddressBox_->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { AddressEntered(); });
  // The box and the button are placed by LayoutTop and not by a sizer, so they must be placed
  // again whenever the panel changes size.
  TopPanel_->Bind(wxEVT_SIZE, [this](wxSizeEvent& E) {
    E.Skip();
    LayoutTop();
  });

  // The window takes over the tree; Tree_ below is a plain pointer into it and is valid as long as
  // the window lives.
  TreeWindow_ = new TArborixTreeWindow(Page_, std::make_unique<TCommonStringTree>());
  TreeWindow_->SetName(wxASCII_STR("RouteGrid"));
  KeepRoomForScrollBars(*TreeWindow_);
  Tree_ = &static_cast<TCommonStringTree&>(TreeWindow_->Tree());
  Tree_->SetFeatures({tfHeaderClickSort, tfDefaultPopupMenu, tfHeaderVisible});
  Tree_->SetEmptyListMessage(lang.Translate("Select a host or type an address above to trace its route."));
  Tree_->SetImages(Images);
  // Binds a newly made row to the hop at its index. RouteUpdate must therefore have put the new
  // route into Route_ before it raises the row count.
  Tree_->OnInitNode = [this](TArborixBaseTree*, PArborixNode, PArborixNode Node, TArborixNodeInitStates&) {
    if (Route_ && Node->Index < Route_->Hops.size()) Tree_->SetNodeObject(Node, &Route_->Hops[Node->Index]);
  };
  Tree_->OnGetText = [this](TArborixBaseTree*, PArborixNode Node, TColumnIndex Column, TArborixTextType,
                            std::string& Text) { GetText(Node, Column, Text); };
  Tree_->OnGetImageIndex = [this](TArborixBaseTree*, PArborixNode Node, TArborixImageKind Kind,
                                  TColumnIndex Column, bool&,
                                  int32_t& Index) { Index = ImageIndex(Node, Kind, Column); };
  Tree_->OnPaintText = [this](TArborixBaseTree*, TLumoraDrawingCanvas& Canvas, PArborixNode Node,
                              TColumnIndex, TArborixTextType) {
    const TRouteHopSnapshot* hop = HopOf(Node);
    // A silent hop is greyed, except in a selected row, which keeps the text colour the grid chose
    // for it.
    if (hop && hop->State == rhsNoAnswer && !Tree_->Selected(Node))
      Canvas.Font().Color = WebColorFromTColor(0x808080, 255);
  };
  Tree_->OnAfterCellPaint = [this](TArborixBaseTree*, TLumoraDrawingCanvas& Canvas, PArborixNode Node,
                                   TColumnIndex Column, const TRect& Cell) {
    const TRouteHopSnapshot* hop = HopOf(Node);
    // A line needs two points at least, so a hop with one latency or none, or without an address,
    // gets no sparkline.
    if (Column != rcHistory || !hop || hop->Address.empty() || hop->Latencies.size() <= 1) return;
    TRect area = Cell;
    // Negative amounts shrink the rectangle by 4 on each side: a cell of 120 by 20 leaves 112 by
    // 12. Cells under 28 wide or 16 high fall below the limit in the next line and stay empty.
    InflateRect(area, -4, -4);
    if (area.Width() < 20 || area.Height() < 8) return;
    Sparkline_->DrawScaled(Canvas, TLumoraRect{area.Left, area.Top, area.Right, area.Bottom}, hop->Latencies,
                           DpiScale());
  };
  Tree_->OnCompareNodes = [this](TArborixBaseTree*, PArborixNode Node1, PArborixNode Node2,
                                 TColumnIndex Column,
                                 int32_t& Result) { Result = Compare(Node1, Node2, Column); };

  struct TColumnDef {
    const char* Caption;
    int32_t Width, MinWidth, MaxWidth;
    TAlignment Alignment;
  };
  // The entries must stand in the order of the rc column constants, since the columns are later
  // addressed by those numbers. The sizes are unscaled pixels.
  static const TColumnDef kColumns[] = {
      {LangKey("Hop"), 80, 60, 100, taLeftJustify},
      {LangKey("Address"), 140, 80, 10000, taLeftJustify},
      {LangKey("Hostname"), 240, 100, 10000, taLeftJustify},
      {LangKey("Latency"), 70, 50, 10000, taRightJustify},
      {LangKey("History"), 120, 60, 10000, taLeftJustify},
  };
  TArborixColumns& columns = Tree_->Header().Columns();
  columns.BeginUpdate();
  columns.Clear();
  for (const TColumnDef& def : kColumns) {
    TArborixColumn* c = columns.Add();
    c->SetText(lang.Translate(def.Caption));
    c->SetWidth(Tree_->Scaled(def.Width));
    c->SetMinWidth(Tree_->Scaled(def.MinWidth));
    // 10000 stands for no practical limit and is passed on unscaled; a real limit such as 100 is
    // scaled like the other widths.
    c->SetMaxWidth(def.MaxWidth == 10000 ? 10000 : Tree_->Scaled(def.MaxWidth));
    c->SetAlignment(def.Alignment);
  }
  // History has no order of its own in Compare, which would fall back to the hop number, so its
  // header does not take clicks.
  columns[rcHistory]->SetOptions(columns[rcHistory]->Options() - TArborixColumnOptions{coAllowClick});
  columns.EndUpdate();
  Tree_->Header().SetAutoSizeIndex(rcHostname);

  // A page that already has a sizer keeps it, and the panel and the grid are appended to what it
  // holds.
  wxSizer* sizer = Page_->GetSizer();
  if (!sizer) {
    sizer = new wxBoxSizer(wxVERTICAL);
    Page_->SetSizer(sizer);
  }
  sizer->Add(TopPanel_, 0, wxEXPAND);
  sizer->Add(TreeWindow_, 1, wxEXPAND);
  LayoutTop();
}

// The order matters: the trace ends first, then the gate forgets the helper so that look-up
// answers still on their way find nobody, and then the rows and controls go while the members they
// use still exist.
TRouteViewHelper::~TRouteViewHelper() {
  StopTrace();
  Gate_->Helper = nullptr;
  // The rows point into the route; the grid's handlers reach this helper: both go first.
  Tree_->Clear();
  TopPanel_->Destroy();
  TreeWindow_->Destroy();
}

// Puts the button at the right edge and gives the box the rest. With a panel 500 wide and a button
// of 80, the button starts at 412 and the box runs from 8 to 402, which leaves a gap of 10. The
// box keeps a width of 40 at least, however narrow the panel is.
void TRouteViewHelper::LayoutTop() {
  const wxSize size = TopPanel_->GetClientSize();
  if (size.x <= 0) return;  // not laid out yet
  const wxSize button = RetraceButton_->GetSize();
  const int boxHeight = AddressBox_->GetSize().y;
  RetraceButton_->SetPosition(wxPoint(size.x - 8 - button.x, 10 + (boxHeight - button.y) / 2));
  AddressBox_->SetSize(8, 10, std::max(40, size.x - 8 - button.x - 10 - 8), -1);
}

// Read anew at each call, so NameCache can be set after construction. A running tracer keeps the
// cache it was given when it started.
TDnsCache& TRouteViewHelper::Names() const { return NameCache ? *NameCache : GetDnsCache(); }

// The scale relative to 96 pixels per inch: 144 gives 1.5. Without a host, or with a density that
// is not positive, the result is 1.
float TRouteViewHelper::DpiScale() const {
  const int32_t ppi = Tree_->Host() ? Tree_->Host()->PixelsPerInch() : 96;
  return ppi > 0 ? static_cast<float>(ppi) / 96.0f : 1.0f;
}

// ---- Tracing.

void TRouteViewHelper::StartTrace(const std::string& Target, const std::string& ResolvedAddress) {
  // Stopping first frees the old tracer and makes any pending look-up stale, so two traces never
  // feed the grid at once.
  StopTrace();
  // The defaults apply to typed targets and to hosts that are no longer found; otherwise a former
  // host's limits would colour the new route.
  GoodThreshold_ = 50;
  DegradedThreshold_ = 200;
  if (SelectedHostID >= 1) {
    THostManager& m = GetHostManager();
    // The host pointer is used only under the manager's lock, and just the two numbers are taken
    // out of it.
    TLockGuard g(m.LockObject());
    if (THost* h = m.FindByID(SelectedHostID)) {
      GoodThreshold_ = h->GetGoodThreshold();
      DegradedThreshold_ = h->GetDegradedThreshold();
    }
  }
  TIPAddr address;
  // The resolved address is tried first, because it spares a look-up when the target is a name.
  if (TryParseIPAddr(ResolvedAddress, address) || TryParseIPAddr(Target, address)) {
    StartTracer(address, Target);
    return;
  }
  // A name: looked up on a worker, so that a slow or dead resolver never holds the window. Only the answer
  // of this request may start the trace; StopTrace (or a newer request) makes it stale.
  const uint64_t generation = ++Gate_->Generation;
  Resolving_ = true;
  // The function is copied on the GUI thread, so the worker does not read the Resolve member, nor
  // anything else of the helper.
  TResolveFn resolve = Resolve ? Resolve : TResolveFn(DefaultResolve);
  // The thread is detached, so nobody waits for a slow resolver. It holds the gate by shared
  // pointer, which keeps the gate alive even if the helper goes first.
  std::thread([gate = Gate_, generation, Target, resolve = std::move(resolve)] {
    TIPAddr found;
    bool ok = false;
    try {
      ok = resolve(Target, found);
    } catch (const std::exception& e) {
      LogError("route target", e.what());
    }
    try {
      GuiCallDispatcher()([gate, generation, ok, found, Target] {
        TRouteViewHelper* helper = gate->Helper;
        // A stale answer leaves before touching Resolving_, because that flag may by now belong to
        // a newer request.
        if (!helper || gate->Generation != generation) return;
        // Cleared for a failed look-up too, so Resolving() does not stay true when no trace
        // follows.
        helper->Resolving_ = false;
        if (ok) helper->StartTracer(found, Target);
      });
    } catch (const std::exception& e) {
      LogError("route target", e.what());
    }
  }).detach();
}

void TRouteViewHelper::StartTracer(const TIPAddr& Address, const std::string& Target) {
  auto tracer = std::make_unique<TRouteTracerThread>(Address, Target);
  tracer->SetMaxHops(30);
  tracer->SetProbeTimeout(ProbeTimeout);
  tracer->SetPause(2000);
  // A process-wide dispatcher, when there is one, is left to do the job; without it the tracer is
  // given the GUI dispatcher directly, so its updates still reach the GUI thread.
  if (!GuiDispatcher()) tracer->SetDispatcher(GuiCallDispatcher());
  tracer->SetNameCache(&Names());
  tracer->OnUpdate = [this](TRouteTracerThread& Sender, std::unique_ptr<TRouteSnapshot> Snapshot) {
    // A route state of a tracer that is no longer ours is dropped.
    if (&Sender == Tracer_.get()) RouteUpdate(std::move(Snapshot));
  };
  // Stored before Start, because OnUpdate takes a snapshot only when its sender is the tracer held
  // here.
  Tracer_ = std::move(tracer);
  Tracer_->Start();
}

void TRouteViewHelper::StopTrace() {
  ++Gate_->Generation;
  Resolving_ = false;
  // The tracer cancels its probe in flight and drops the route states it queued.
  Tracer_.reset();
}

// While a name is still being looked up there is no tracer, and the call does nothing.
void TRouteViewHelper::Retrace() {
  if (Tracer_) Tracer_->Retrace();
}

// The rows are cleared before the route they point into is freed. Filling_ covers the box changes,
// so emptying it is not taken for a user's choice.
void TRouteViewHelper::Reset() {
  StopTrace();
  Tree_->BeginUpdate();
  Tree_->Clear();
  Tree_->EndUpdate();
  Route_.reset();
  Filling_ = true;
  AddressBox_->SetSelection(wxNOT_FOUND);
  AddressBox_->ChangeValue(wxString());
  Filling_ = false;
  SelectedHostID = -1;
}

void TRouteViewHelper::RouteUpdate(std::unique_ptr<TRouteSnapshot> Snapshot) {
  // The counts are taken before the move, since Snapshot is empty afterwards. A null snapshot
  // counts as a route without hops.
  const size_t oldCount = Route_ ? Route_->Hops.size() : 0;
  const size_t newCount = Snapshot ? Snapshot->Hops.size() : 0;
  Route_ = std::move(Snapshot);
  if (newCount >= oldCount) {
    // Rows keep their place (and selection); each is bound to the hop of its position in the grid.
    size_t i = 0;
    for (PArborixNode n = Tree_->GetFirst(); n; n = Tree_->GetNext(n), ++i)
      Tree_->SetNodeObject(n, i < newCount ? &Route_->Hops[i] : nullptr);
    // Going from 3 hops to 5, the three old rows have just been bound again, and the two added
    // ones get hops 3 and 4 (from 0) through OnInitNode.
    if (newCount > oldCount) Tree_->SetRootNodeCount(static_cast<uint32_t>(newCount));
    Tree_->Invalidate();
    return;
  }
  // With fewer hops than before, the grid is built afresh and the new rows bind themselves through
  // OnInitNode.
  Tree_->BeginUpdate();
  Tree_->Clear();
  Tree_->SetRootNodeCount(static_cast<uint32_t>(newCount));
  Tree_->EndUpdate();
}

// ---- The address box.

void TRouteViewHelper::FillHostList() {
  THostSnapshotList hosts = GetHostManager().GetSnapshots(/*FilterByTags=*/true, sgAll);
  Filling_ = true;
  // Read before Clear, which would empty the text along with the list.
  const wxString typed = AddressBox_->GetValue();
  AddressBox_->Freeze();
  AddressBox_->Clear();
  HostIDs_.clear();
  int selected = wxNOT_FOUND;
  for (const THostSnapshot& s : hosts) {
    if (s.ID == SelectedHostID) selected = static_cast<int>(HostIDs_.size());
    AddressBox_->Append(wxString::FromUTF8(s.DisplayText()));
    HostIDs_.push_back(s.ID);
  }
  AddressBox_->Thaw();
  if (selected != wxNOT_FOUND)
    AddressBox_->SetSelection(selected);
  else
    AddressBox_->ChangeValue(typed);  // a typed target stays in the box
  Filling_ = false;
}

// Shows the host in the box without tracing it: Filling_ silences the change, and SelectedHostID
// is left to the caller. A host the tag filter hides is not found, and the box stays as
// FillHostList left it.
void TRouteViewHelper::SelectHost(int32_t HostID) {
  FillHostList();
  for (size_t i = 0; i < HostIDs_.size(); ++i)
    if (HostIDs_[i] == HostID) {
      Filling_ = true;
      AddressBox_->SetSelection(static_cast<int>(i));
      Filling_ = false;
      break;
    }
}

void TRouteViewHelper::FocusAddress() {
  AddressBox_->SetFocus();
  AddressBox_->SelectAll();
}

void TRouteViewHelper::AddressChanged() {
  if (Filling_) return;
  const int index = AddressBox_->GetSelection();
  // Reacts to a picked item, not to typing: the selected item's text must equal the text in the
  // box. Typing over a chosen host makes them differ, and Enter then takes the text as a target.
  if (index < 0 || static_cast<size_t>(index) >= HostIDs_.size() ||
      AddressBox_->GetString(static_cast<unsigned>(index)) != AddressBox_->GetValue())
    return;
  const int32_t id = HostIDs_[static_cast<size_t>(index)];
  // Keeps a trace going when the same host is reported or picked again.
  if (id == SelectedHostID) return;
  const THostSnapshotList hosts = GetHostManager().GetSnapshots(/*FilterByTags=*/true, sgAll);
  for (const THostSnapshot& s : hosts)
    if (s.ID == id) {
      // Set before StartTrace, which reads it to find the host's thresholds.
      SelectedHostID = id;
      StartTrace(s.Address, s.ResolvedAddress);
      break;
    }
}

void TRouteViewHelper::AddressEntered() {
  // Enter together with Shift, Control or Alt does not start a trace.
  if (wxGetKeyState(WXK_SHIFT) || wxGetKeyState(WXK_CONTROL) || wxGetKeyState(WXK_ALT)) return;
  const std::string text(Trim(AddressBox_->GetValue().utf8_string()));
  if (text.empty()) return;
  // Unties the typed target from any host, so StartTrace keeps the default thresholds. A host
  // picked from the list afterwards counts as a new choice, even if it was the last one.
  SelectedHostID = -1;
  GoodThreshold_ = 50;
  DegradedThreshold_ = 200;
  StartTrace(text, std::string());
}

// The sparkline gets the new scheme while the old one still exists; the old one is freed when
// Scheme_ is replaced.
void TRouteViewHelper::ApplyColorScheme() {
  std::unique_ptr<TGraphColorScheme> scheme = CurrentColorScheme();
  Sparkline_->SetScheme(*scheme);
  Scheme_ = std::move(scheme);
  Tree_->Invalidate();
}

// ---- The grid.

void TRouteViewHelper::GetText(PArborixNode Node, TColumnIndex Column, std::string& Text) {
  const TRouteHopSnapshot* hop = HopOf(Node);
  Text.clear();
  if (!hop) return;
  switch (Column) {
    case rcHop:
      Text = std::to_string(hop->Hop);
      break;
    case rcAddress:
      Text = hop->Address;
      break;
    case rcHostname:
      // Without an address there is nothing to look up, so this column says that the hop did not
      // answer.
      Text =
          hop->Address.empty() ? GetLanguage().Translate("Request timed out") : Names().Lookup(hop->Address);
      break;
    case rcLatency:
      // A negative latency means there is no measured value and shows as a dash.
      Text = hop->LastLatency < 0 ? "\u2014" : FormatLatency(hop->LastLatency);
      break;
    // History lands here and stays without text; its cell is painted in OnAfterCellPaint.
    default:
      break;
  }
}

// Gives an image to the hop column alone; -1 means none. The limits themselves still count as the
// better grade: with 50 and 200, a latency of 50 gives 0, 51 and 200 give 1, and 201 gives 2.
int32_t TRouteViewHelper::ImageIndex(PArborixNode Node, TArborixImageKind Kind, TColumnIndex Column) {
  if (Column != rcHop || (Kind != ikNormal && Kind != ikSelected)) return -1;
  const TRouteHopSnapshot* hop = HopOf(Node);
  if (!hop) return -1;
  switch (hop->State) {
    case rhsNoAnswer:
      return 3;
    case rhsUnreachable:
      return 2;
    default:
      if (hop->LastLatency < 0) return 3;
      if (hop->LastLatency > DegradedThreshold_) return 2;
      if (hop->LastLatency > GoodThreshold_) return 1;
      return 0;
  }
}

int32_t TRouteViewHelper::Compare(PArborixNode Node1, PArborixNode Node2, TColumnIndex Column) {
  const TRouteHopSnapshot* a = HopOf(Node1);
  const TRouteHopSnapshot* b = HopOf(Node2);
  if (!a || !b) return 0;
  switch (Column) {
    case rcAddress:
      return CompareTextFolded(a->Address, b->Address);
    case rcHostname:
      return CompareTextFolded(Names().Lookup(a->Address), Names().Lookup(b->Address));
    case rcLatency:
      // One side is widened to 64 bits so the subtraction cannot overflow. Hops without a latency
      // are negative and come before the measured ones.
      return Sign(int64_t{a->LastLatency} - b->LastLatency);
    default:
      return Sign(int64_t{a->Hop} - b->Hop);
  }
}
