// The host table: rows, texts, images, painting, header sorting and drag reordering.
#include "gui/table_view.h"

#include "base/log.h"
#include "core/host_manager.h"
#include "core/lang.h"
#include "core/types.h"

#include <cmath>
#include <exception>
#include <unordered_map>

namespace {

// Binds a grid's callbacks to a list of host snapshots. The constructor installs the handlers, and
// the grid then asks for texts, images, extra painting and comparisons row by row; the handlers
// reach the host through the row's object, a pointer into the list the helper owns. Update swaps
// that list, so it has to move or rebuild the rows along with it. A header click picks the sort
// column that Compare is asked about, and a drop reads the new row order back and hands it to the
// host manager.
int32_t Sign(int64_t V) { return V < 0 ? -1 : (V > 0 ? 1 : 0); }

TLumoraRect ToLumoraRect(const TRect& R) { return TLumoraRect{R.Left, R.Top, R.Right, R.Bottom}; }

}  // namespace

TTableViewHelper::TTableViewHelper(TCommonStringTree& Tree, TArborixImageList* Images, THostManager* Manager)
    : Tree_(Tree), Manager_(Manager) {
  Scheme_ = CurrentColorScheme();
  Sparkline_ = std::make_unique<TSparklineRenderer>(*Scheme_);
  Sparkline_->SetFillArea(true);
  Sparkline_->SetLineWidth(1.5f);
  Tree_.SetFeatures({tfDragReorder, tfHeaderClickSort, tfDefaultPopupMenu, tfMultiSelect, tfHeaderVisible});
  Tree_.SetEmptyListMessage(GetLanguage().Translate("No hosts configured. Click Add Host to add one."));
  // The view sorts on its own (three steps per column).
  Tree_.Header().SetOptions(Tree_.Header().Options() - TArborixHeaderOptions{hoHeaderClickAutoSort});
  Tree_.SetImages(Images);
  // Rows are bound by position when the grid initialises them: the row with index 2 gets the third
  // snapshot. A row beyond the list gets no object, and the other handlers treat it as empty.
  Tree_.OnInitNode = [this](TArborixBaseTree*, PArborixNode, PArborixNode Node, TArborixNodeInitStates&) {
    if (Snapshots_ && Node->Index < Snapshots_->size())
      Tree_.SetNodeObject(Node, &(*Snapshots_)[Node->Index]);
  };
  // The handlers that capture this must not outlive the helper, so one added here also needs its
  // reset in the destructor.
  Tree_.OnGetText = [this](TArborixBaseTree*, PArborixNode Node, TColumnIndex Column, TArborixTextType,
                           std::string& Text) { GetText(Node, Column, Text); };
  Tree_.OnGetImageIndex = [this](TArborixBaseTree*, PArborixNode Node, TArborixImageKind Kind,
                                 TColumnIndex Column, bool&,
                                 int32_t& Index) { Index = ImageIndex(Node, Kind, Column); };
  Tree_.OnPaintText = [this](TArborixBaseTree*, TLumoraDrawingCanvas& Canvas, PArborixNode Node,
                             TColumnIndex Column, TArborixTextType) { PaintText(Canvas, Node, Column); };
  Tree_.OnAfterCellPaint = [this](TArborixBaseTree*, TLumoraDrawingCanvas& Canvas, PArborixNode Node,
                                  TColumnIndex Column,
                                  const TRect& Cell) { AfterCellPaint(Canvas, Node, Column, Cell); };
  Tree_.OnCompareNodes = [this](TArborixBaseTree*, PArborixNode Node1, PArborixNode Node2,
                                TColumnIndex Column,
                                int32_t& Result) { Result = Compare(Node1, Node2, Column); };
  Tree_.OnHeaderClick = [this](TArborixHeader*, const TArborixHeaderHitInfo& HitInfo) {
    HeaderClick(HitInfo);
  };
  // Takes rows dragged within this same grid and refuses drags from other sources, as DragDrop
  // moves this grid's own selected rows.
  Tree_.OnDragOver = [](TArborixBaseTree* Sender, void* Source, TShiftState, int32_t, TPoint, TDropMode Mode,
                        bool& Accept) { Accept = Source == Sender && Mode != dmNowhere; };
  Tree_.OnDragDrop = [this](TArborixBaseTree*, void*, TShiftState, TPoint, TDropMode Mode) {
    DragDrop(Mode);
  };
  AddColumns();
}

TTableViewHelper::~TTableViewHelper() {
  // The rows must not keep pointers into the list that goes with this helper, and the tree's handlers must
  // not reach a helper that is gone.
  Tree_.BeginUpdate();
  // The members are destroyed after this body, so the snapshots still exist while the rows that
  // point to them are removed.
  Tree_.Clear();
  Tree_.EndUpdate();
  Tree_.OnInitNode = nullptr;
  Tree_.OnGetText = nullptr;
  Tree_.OnGetImageIndex = nullptr;
  Tree_.OnPaintText = nullptr;
  Tree_.OnAfterCellPaint = nullptr;
  Tree_.OnCompareNodes = nullptr;
  Tree_.OnHeaderClick = nullptr;
  Tree_.OnDragOver = nullptr;
  Tree_.OnDragDrop = nullptr;
}

void TTableViewHelper::AddColumns() {
  struct TColumnDef {
    const char* Caption;
    int32_t Width, MinWidth;
    TAlignment Alignment;
  };
  // The order must match the tc constants, which index the columns here and select the case in
  // GetText and Compare. The widths are unscaled and go through Scaled below.
  static const TColumnDef kColumns[] = {
      {LangKey("Name"), 170, 80, taLeftJustify},    {LangKey("Address"), 130, 80, taLeftJustify},
      {LangKey("Latency"), 70, 50, taRightJustify}, {LangKey("History"), 100, 60, taLeftJustify},
      {LangKey("Loss"), 50, 40, taRightJustify},    {LangKey("Jitter"), 60, 50, taRightJustify},
      {LangKey("Quality"), 70, 60, taCenter},       {LangKey("Probes"), 90, 60, taLeftJustify},
  };
  TArborixColumns& columns = Tree_.Header().Columns();
  columns.BeginUpdate();
  columns.Clear();
  for (const TColumnDef& def : kColumns) {
    TArborixColumn* c = columns.Add();
    c->SetText(GetLanguage().Translate(def.Caption));
    c->SetWidth(Tree_.Scaled(def.Width));
    c->SetMinWidth(Tree_.Scaled(def.MinWidth));
    c->SetAlignment(def.Alignment);
  }
  // History has no value to sort by; without coAllowClick, HeaderClick ignores its header.
  columns[tcHistory]->SetOptions(columns[tcHistory]->Options() - TArborixColumnOptions{coAllowClick});
  // Hidden until Update finds a host whose check count is above zero.
  columns[tcProbes]->SetVisible(false);
  columns.EndUpdate();
  Tree_.Header().SetAutoSizeIndex(tcName);
}

void TTableViewHelper::Update(std::unique_ptr<THostSnapshotList> NewList) {
  bool anyProbes = false;
  // Maps host identifiers to elements of the new list. Moving the unique_ptr later leaves the
  // elements where they are, so these pointers stay valid once Snapshots_ owns the list.
  std::unordered_map<int32_t, const THostSnapshot*> byID;
  if (NewList) {
    byID.reserve(NewList->size());
    for (const THostSnapshot& s : *NewList) {
      byID.emplace(s.ID, &s);
      if (s.CheckSummary.Count > 0) anyProbes = true;
    }
  }
  TArborixColumn* probes = Tree_.Header().Columns()[tcProbes];
  // The columns are stretched again only when the visibility really changes, so an ordinary
  // refresh leaves the widths alone.
  if (probes->Visible() != anyProbes) {
    probes->SetVisible(anyProbes);
    Tree_.StretchColumns();
  }

  const size_t oldCount = Snapshots_ ? Snapshots_->size() : 0;
  const size_t newCount = NewList ? NewList->size() : 0;
  // With unique identifiers, equal counts and every old host found in the new list mean the same
  // set, whatever the order. Old 1, 2, 3 and new 3, 1, 2 are the same; new 1, 2, 4 is not, since 3
  // is missing. Two empty lists count as the same set.
  bool sameSet = oldCount == newCount;
  if (sameSet && Snapshots_)
    for (const THostSnapshot& s : *Snapshots_)
      if (!byID.contains(s.ID)) {
        sameSet = false;
        break;
      }

  if (sameSet) {
    // Walking with initialisation binds rows not shown yet to the old list first, so that every row has its
    // host before it moves to the new snapshot of that host.
    for (PArborixNode n = Tree_.GetFirst(); n; n = Tree_.GetNext(n))
      if (const THostSnapshot* old = SnapshotOf(n)) {
        auto it = byID.find(old->ID);
        Tree_.SetNodeObject(n, it != byID.end() ? it->second : nullptr);
      }
    // This frees the old list, so it must follow the loop above, which reads the old identifiers
    // and moves the rows off the old snapshots.
    Snapshots_ = std::move(NewList);
    // The new values may change the order. With no sort column, Compare falls back to the hosts'
    // own SortOrder.
    Tree_.SortTree(ClickSortColumn_, Tree_.Header().SortDirection());
    Tree_.Invalidate();
    return;
  }

  // Must be read before the next line, because the identifiers come from the old snapshots, which
  // that line frees.
  const std::vector<int32_t> selected = SelectedIDs();
  Snapshots_ = std::move(NewList);
  Tree_.BeginUpdate();
  Tree_.Clear();
  Tree_.SetRootNodeCount(static_cast<uint32_t>(newCount));
  Tree_.EndUpdate();
  // Walking the new rows initialises them, so each has its host by the time the identifiers are
  // compared. Hosts that have gone from the list are simply not found.
  if (!selected.empty()) {
    std::unordered_map<int32_t, bool> wanted;
    for (int32_t id : selected) wanted.emplace(id, true);
    for (PArborixNode n = Tree_.GetFirst(); n; n = Tree_.GetNext(n))
      if (const THostSnapshot* s = SnapshotOf(n); s && wanted.contains(s->ID)) Tree_.SetSelected(n, true);
  }
}

void TTableViewHelper::SetEmptyMessage(const std::string& Text) {
  if (Tree_.EmptyListMessage() == Text) return;
  Tree_.SetEmptyListMessage(Text);
  Tree_.Invalidate();
}

// The pointer is into the list owned here, so it must not be kept across the next Update.
const THostSnapshot* TTableViewHelper::SelectedSnapshot() {
  PArborixNode n = Tree_.GetFirstSelected();
  return n ? SnapshotOf(n) : nullptr;
}

std::vector<int32_t> TTableViewHelper::SelectedIDs() {
  std::vector<int32_t> ids;
  for (PArborixNode n : Tree_.SelectedNodes())
    if (const THostSnapshot* s = SnapshotOf(n)) ids.push_back(s->ID);
  return ids;
}

// The renderer gets the new scheme while the old one still exists. Moving the unique_ptr keeps the
// scheme object at its address, so the renderer never refers to a freed scheme, even if it keeps a
// reference.
void TTableViewHelper::ApplyColorScheme() {
  std::unique_ptr<TGraphColorScheme> scheme = CurrentColorScheme();
  Sparkline_->SetScheme(*scheme);
  Scheme_ = std::move(scheme);
}

void TTableViewHelper::GetText(PArborixNode Node, TColumnIndex Column, std::string& Text) {
  const THostSnapshot* s = SnapshotOf(Node);
  if (!s) {
    Text.clear();
    return;
  }
  switch (Column) {
    case tcName:
      Text = s->DisplayText();
      break;
    case tcAddress:
      Text = s->Address;
      break;
    case tcLatency:
      Text = FormatLatency(s->LastLatency);
      break;
    case tcLoss:
      Text = FormatLoss(s->PacketLoss);
      break;
    case tcJitter:
      // A jitter below 1 is shown as a dash.
      Text = s->Jitter < 1 ? "-" : FormatLatency(s->Jitter);
      break;
    case tcProbes:
      Text = CheckSummaryText(s->CheckSummary);
      break;
    // History and Quality get no text, as AfterCellPaint draws them.
    default:
      Text.clear();
      break;
  }
}

int32_t TTableViewHelper::ImageIndex(PArborixNode Node, TArborixImageKind Kind, TColumnIndex Column) {
  if (Column != tcName || (Kind != ikNormal && Kind != ikSelected)) return -1;
  const THostSnapshot* s = SnapshotOf(Node);
  if (!s) return -1;
  // Paused is tested before the status, so a paused host that was last offline shows image 5 and
  // not 2.
  if (s->Paused) return 5;
  switch (s->Status) {
    case hsOnline:
      return 0;
    case hsDegraded:
      return 1;
    case hsOffline:
      return 2;
    default:
      return 3;
  }
}

void TTableViewHelper::PaintText(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column) {
  const THostSnapshot* s = SnapshotOf(Node);
  if (!s) return;
  // A selected row keeps the font colour the grid chose for it; the bold style below applies
  // either way.
  const bool selected = Tree_.Selected(Node);
  if (Column == tcProbes && s->CheckSummary.ConfirmedFailing) {
    Canvas.Font().Style |= dfsBold;
    if (!selected) Canvas.Font().Color = WebColorFromTColor(StatusColor(s->Status), 255);
  }
  // Comes last, so that grey replaces the status colour set above for a disabled or paused host.
  if ((!s->Enabled || s->Paused) && !selected) Canvas.Font().Color = WebColorFromTColor(0x808080, 255);
}

// 96 pixels per inch is scale 1, so 144 gives 1.5. Without a host window, or with a value that is
// not positive, the scale is 1.
float TTableViewHelper::DpiScale() const {
  const int32_t ppi = Tree_.Host() ? Tree_.Host()->PixelsPerInch() : 96;
  return ppi > 0 ? static_cast<float>(ppi) / 96.0f : 1.0f;
}

void TTableViewHelper::AfterCellPaint(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                                      const TRect& Cell) {
  const THostSnapshot* s = SnapshotOf(Node);
  if (!s) return;
  if (Column == tcName) {
    PaintTagMarkers(Canvas, Node, *s, Cell);
  } else if (Column == tcHistory) {
    // A line needs at least two samples.
    if (s->History.Count() <= 1) return;
    TRect area = Cell;
    // Leaves a margin of 4 on each side: a cell of 100 by 20 gives an area of 92 by 12, which
    // passes the size test below.
    InflateRect(area, -4, -4);
    if (area.Width() < 20 || area.Height() < 8) return;
    // One sample per device pixel: only the newest that fit are copied out of the shared history.
    const int32_t wanted = static_cast<int32_t>(std::ceil(area.Width() * DpiScale())) + 2;
    const int32_t n = std::min(wanted, s->History.Count());
    std::vector<int32_t> latencies;
    // Copies the tail of the history. An area 92 wide at scale 1.5 wants 138 + 2 = 140 samples, so
    // with 500 stored the copy starts at 360.
    s->History.Copy(s->History.Count() - n, n, &latencies, nullptr);
    Sparkline_->DrawScaled(Canvas, ToLumoraRect(area), latencies, DpiScale());
  } else if (Column == tcQuality) {
    if (s->Status == hsUnknown) return;
    DrawQualityBadge(Canvas, ToLumoraRect(Cell), QualityBars(s->Quality), DpiScale());
  }
}

void TTableViewHelper::PaintTagMarkers(TLumoraDrawingCanvas& Canvas, PArborixNode Node,
                                       const THostSnapshot& S, const TRect& Cell) {
  const int32_t n = static_cast<int32_t>(S.TagColors.size());
  if (n < 1) return;
  // Each marker is 9 wide with a gap of 3, and the last needs no gap: three tags need 33. With the
  // cell's right edge at 200, first is 163 and the last marker ends at 196, 4 short of the edge.
  const int32_t need = n * 12 - 3;
  const int32_t first = Cell.Right - need - 4;
  // The text's rectangle is in window coordinates and the cell in the row's painting coordinates: the
  // text's offset inside the cell is the same in both.
  const TRect text = Tree_.GetDisplayRect(Node, tcName, /*TextOnly=*/true);
  const TRect whole = Tree_.GetDisplayRect(Node, tcName, /*TextOnly=*/false);
  // The tree's font must be on the canvas before TextWidth measures the name.
  FontToLumora(Canvas, Tree_.Font());
  const int32_t nameEnd = Cell.Left + (text.Left - whole.Left) +
                          static_cast<int32_t>(std::lround(Canvas.TextWidth(S.DisplayText())));
  // The name has precedence: unless 8 units stay free behind it, no marker is drawn at all. A name
  // ending at 124 allows markers from 132 on.
  if (first < nameEnd + 8) return;
  // The canvas is shared with the rest of the painting, so the pen and brush changed by the loop
  // are put back afterwards.
  const TLumoraPen pen = Canvas.Pen();
  const TLumoraBrush brush = Canvas.Brush();
  const float y = static_cast<float>(Cell.Top + (Cell.Height() - 9) / 2);
  for (int32_t i = 0; i < n; ++i) {
    Canvas.SetFillColor(WebColorFromTColor(S.TagColors[static_cast<size_t>(i)], 255));
    Canvas.RoundRect(static_cast<float>(first + i * 12), y, 9, 9, 1);
  }
  Canvas.Pen() = pen;
  Canvas.Brush() = brush;
}

void TTableViewHelper::HeaderClick(const TArborixHeaderHitInfo& HitInfo) {
  if (HitInfo.Button != mbLeft) return;
  TArborixColumn* column = Tree_.Header().Columns()[HitInfo.Column];
  if (!column || !column->Options().Contains(coAllowClick)) return;
  // Three clicks on the same header give ascending, descending and off. A click on another header
  // starts again at ascending, whatever the state of the previous one.
  if (ClickSortColumn_ != HitInfo.Column) {
    ClickSortColumn_ = HitInfo.Column;
    ClickSortDescending_ = false;
  } else if (!ClickSortDescending_) {
    ClickSortDescending_ = true;
  } else {
    ClickSortColumn_ = NoColumn;
    ClickSortDescending_ = false;
  }
  TArborixHeader& header = Tree_.Header();
  // Dragging is allowed only in the hosts' own order, because DragDrop stores the order of all
  // rows and would otherwise store the sorted view as that order.
  if (ClickSortColumn_ < 0) {
    header.SetSortColumn(NoColumn);
    header.SetSortDirection(sdAscending);
    Tree_.DragMode = dmAutomatic;
  } else {
    header.SetSortDirection(ClickSortDescending_ ? sdDescending : sdAscending);
    header.SetSortColumn(ClickSortColumn_);
    Tree_.DragMode = dmManual;
  }
  Tree_.SortTree(ClickSortColumn_, header.SortDirection());
}

// Gives the ascending order; the direction is passed separately to SortTree. Rows without a host
// compare as equal.
int32_t TTableViewHelper::Compare(PArborixNode Node1, PArborixNode Node2, TColumnIndex Column) {
  const THostSnapshot* a = SnapshotOf(Node1);
  const THostSnapshot* b = SnapshotOf(Node2);
  if (!a || !b) return 0;
  switch (Column) {
    case tcName:
      return CompareTextFolded(a->DisplayText(), b->DisplayText());
    case tcAddress:
      return CompareTextFolded(a->Address, b->Address);
    case tcLatency:
      // The difference is taken in 64 bits, so two 32-bit values far apart cannot overflow, and
      // Sign brings it down to -1, 0 or 1 for the 32-bit result.
      return Sign(int64_t{a->LastLatency} - b->LastLatency);
    case tcLoss:
      return a->PacketLoss == b->PacketLoss ? 0 : (a->PacketLoss < b->PacketLoss ? -1 : 1);
    case tcJitter:
      return Sign(int64_t{a->Jitter} - b->Jitter);
    case tcQuality:
      return Sign(int64_t{a->Quality} - b->Quality);
    case tcProbes:
      return Sign(int64_t{a->CheckSummary.FailingCount} - b->CheckSummary.FailingCount);
    default:
      // Reached with NoColumn, which is how switching the sorting off brings back the hosts' own
      // order.
      return Sign(int64_t{a->SortOrder} - b->SortOrder);
  }
}

void TTableViewHelper::DragDrop(TDropMode Mode) {
  PArborixNode target = Tree_.DropTargetNode();
  if (!target) return;
  // Modes other than dmAbove insert behind the target.
  const TArborixNodeAttachMode attach = Mode == dmAbove ? amInsertBefore : amInsertAfter;
  std::vector<PArborixNode> moving;
  for (PArborixNode n : Tree_.SelectedNodes())
    if (n != target) moving.push_back(n);
  // Each row inserted after the target lands right behind it: taken from the last, the rows keep their
  // order.
  if (attach == amInsertAfter) std::reverse(moving.begin(), moving.end());
  // For A and B dropped after T, the reversed list inserts B first (T, B) and then A (T, A, B).
  // Before a target, the original order is already right.
  for (PArborixNode n : moving) Tree_.MoveTo(n, target, attach, false);
  // Read back after the moves, so the list holds all hosts in their new order and not just the
  // dragged ones.
  std::vector<int32_t> ids;
  for (PArborixNode n = Tree_.GetFirst(); n; n = Tree_.GetNext(n))
    if (const THostSnapshot* s = SnapshotOf(n)) ids.push_back(s->ID);
  try {
    (Manager_ ? *Manager_ : GetHostManager()).Reorder(ids);
  } catch (const std::exception& e) {
    LogError("table reorder", e.what());
  }
}
