// Columns and the header model: widths and limits, display order, hit tests, sizing, auto-fit, springs and
// the header's mouse handling.
#include "treeview/header.h"

#include "render/graphics/bitmap.h"
#include "treeview/base_tree.h"

#include <algorithm>
#include <cmath>

// Keeps a tree's columns in index order and, through an array of column indexes by position, in
// display order, and runs the header that shows them. Setters store a value and end in the
// columns' update step, which recomputes positions and left edges from the display order and
// widths, lets the auto-size column take the remaining room and repaints. Width and height
// requests pass through pixel limits and percentage limits of the client area. Mouse messages
// drive a small state machine: a press enters a waiting state, a move turns it into tracking or
// dragging, and release, escape or loss of focus ends it. During loading, positions are only
// stored and are resolved later in one go.
TArborixColumnOptions DefaultColumnOptions() {
  return {coAllowClick, coDraggable,    coEnabled, coParentBidiMode, coParentColor,
          coResizable,  coShowDropMark, coVisible, coAllowFocus,     coEditable};
}

namespace {
// The product is formed in 64 bits so a large size times a percentage cannot overflow, and the
// division drops the fraction: 33 percent of 805 is 26565 / 100, which gives 265.
int64_t Percent(int64_t Value, int64_t Pct) { return Value * Pct / 100; }
}  // namespace

// ---- TArborixColumn.

TArborixColumn::TArborixColumn(TArborixColumns* Owner) : Owner_(Owner), Options_(DefaultColumnOptions()) {
  TArborixBaseTree* tree = Tree();
  Width_ = LastWidth_ = Owner->DefaultWidth;
  Margin_ = tree->Scaled(4);
  Spacing_ = tree->Scaled(3);
  // Add builds the column before putting it into the list, so the count does not include it yet:
  // the third column gets position 2, the last place.
  Position_ = static_cast<TColumnPosition>(Owner->Count());
}

TArborixColumn::~TArborixColumn() = default;

TArborixHeader* TArborixColumn::Header() const { return Owner_->Header(); }
TArborixBaseTree* TArborixColumn::Tree() const { return Owner_->Header()->Treeview(); }

// The index is not stored but searched for by address, so it stays right after other columns are
// deleted. The search is linear, and a column that is not in the list, such as one still under
// construction, yields NoColumn.
TColumnIndex TArborixColumn::Index() const {
  for (int32_t i = 0; i < Owner_->Count(); ++i)
    if (Owner_->Items(i) == this) return i;
  return NoColumn;
}

// Passing the column itself limits the header repaint to this column; cells below the header are
// not repainted by this path, so setters that affect them invalidate the tree themselves.
void TArborixColumn::Changed() { Owner_->Update(this); }

void TArborixColumn::SetText(const std::string& Value) {
  if (Text_ == Value) return;
  Text_ = Value;
  CaptionText_.clear();
  Changed();
}

void TArborixColumn::SetGroupText(const std::string& Value) {
  if (GroupText_ == Value) return;
  GroupText_ = Value;
  Changed();
}

// Brings the requested width within the limits, stores it, lays the columns out again and tells
// the tree. The auto-size column under hoAutoResize is the exception: its width is not stored
// here, because AdjustAutoSize derives it from the room the others leave.
void TArborixColumn::SetWidth(int32_t Value) {
  TArborixHeader* header = Header();
  TArborixBaseTree* tree = Tree();
  // While the header is fitting, the value is taken as it comes. ResizeColumns may then go below a
  // column's minimum to satisfy a percentage limit, and clamping here would undo that.
  if (!header->States.Contains(hsFitting)) {
    if (!(Visible() && Fixed())) {
      // The inner max keeps the upper bound from falling below the lower one, which std::clamp
      // requires.
      Value = std::clamp(Value, MinWidth_, std::max(MinWidth_, MaxWidth_));
    } else {
      // A visible fixed column shares its limits with the whole fixed area, so the limits of all
      // visible fixed columns are summed first, in 64 bits because large maximums could overflow
      // 32.
      int64_t sumMax = 0, sumMin = 0;
      for (int32_t i = 0; i < Owner_->Count(); ++i) {
        TArborixColumn* c = Owner_->Items(i);
        if (c->Visible() && c->Fixed()) {
          sumMax += c->MaxWidth_;
          sumMin += c->MinWidth_;
        }
      }
      const int64_t cw = tree->ClientWidth();
      const int64_t minPct = header->FixedAreaConstraints().MinWidthPercent();
      const int64_t maxPct = header->FixedAreaConstraints().MaxWidthPercent();
      // The width the other visible fixed columns already take; subtracting it turns a limit for
      // the whole area into one for this column.
      const int64_t others = Owner_->GetVisibleFixedWidth() - Width_;
      // A minimum percentage may lift the area's maximum and a maximum percentage may lower its
      // minimum. With a client width of 1000, a minimum of 30 percent and maximums adding up to
      // 200, the area may grow to 300.
      const int64_t areaMax = minPct ? std::max(sumMax, Percent(cw, minPct)) : sumMax;
      const int64_t areaMin = maxPct ? std::min(sumMin, Percent(cw, maxPct)) : sumMin;
      const int64_t upper = std::min<int64_t>(MaxWidth_, areaMax - others);
      const int64_t lower = std::max<int64_t>(MinWidth_, areaMin - others);
      int64_t v = std::min(std::max<int64_t>(Value, lower), upper);
      // The percentages come last and so override the column's own limits, the maximum percentage
      // having the final word. With a client width of 1000, a maximum of 40 percent and 250 taken
      // by the others, a request for 300 ends at 150.
      if (minPct) v = std::max(v, Percent(cw, minPct) - others);
      if (maxPct) v = std::min(v, Percent(cw, maxPct) - others);
      Value = static_cast<int32_t>(v);
    }
  }
  if (Value == Width_) return;
  // Only a real change gets this far, so the remembered width is the one before the latest change,
  // which RestoreLastWidth goes back to.
  LastWidth_ = Width_;
  // The mark tells ResizeColumns which columns already took a leftover pixel. A width set in any
  // other way makes it meaningless, but during the distribution itself it has to survive.
  if (!header->States.Contains(hsDistributing)) BonusPixel = false;
  const TColumnIndex index = Index();
  if (!(header->Options().Contains(hoAutoResize) && index == header->AutoSizeIndex())) {
    Width_ = Value;
    Owner_->AdjustPosition(false);
  }
  if (!tree->Loading() && !Owner_->Updating()) {
    // A changed width alters the room left for the auto-size column, so it is recomputed before
    // the tree hears of the resize.
    if (header->Options().Contains(hoAutoResize)) header->AdjustAutoSize(index, false);
    tree->DoColumnResize(index);
  }
}

// Negative values become 0 and the result is held at or below the maximum: with a maximum of 100,
// asking for 150 stores 100. Setting the current width again then pulls it into the new range.
void TArborixColumn::SetMinWidth(int32_t Value) {
  if (Value < 0) Value = 0;
  if (Value == MinWidth_) return;
  MinWidth_ = std::min(Value, MaxWidth_);
  SetWidth(Width_);
}

// The mirror of SetMinWidth: a maximum below the minimum is raised to it, and the current width is
// run through the limits again.
void TArborixColumn::SetMaxWidth(int32_t Value) {
  if (Value == MaxWidth_) return;
  MaxWidth_ = std::max(Value, MinWidth_);
  SetWidth(Width_);
}

// Moves the column within the display order and shifts the columns in between by one place. While
// loading, the value is only stored, because the other columns may not exist yet; FixPositions
// later sorts out gaps and duplicates.
void TArborixColumn::SetPosition(TColumnPosition Value) {
  TArborixBaseTree* tree = Tree();
  if (tree->Loading()) {
    Position_ = Value;
    return;
  }
  const int32_t count = Owner_->Count();
  if (count == 0) return;
  Value = std::min<TColumnPosition>(Value, static_cast<TColumnPosition>(count - 1));
  if (Value == Position_) return;
  Owner_->FixPositionArray();
  std::vector<TColumnIndex>& p = Owner_->PositionToIndex_;
  const TColumnIndex index = Index();
  const TColumnPosition old = Position_;
  // The entries between the old and the new place close the gap. Moving column 0 from position 0
  // to 2 in the order 0, 1, 2, 3 gives 1, 2, 0, 3.
  if (Value > old)
    for (TColumnPosition i = old; i < Value; ++i) p[i] = p[i + 1];
  else
    for (TColumnPosition i = old; i > Value; --i) p[i] = p[i - 1];
  p[Value] = index;
  Position_ = Value;
  // Forced so that it also runs inside an update block: the shifted columns get their own
  // Position_ only here, and another move in the same block relies on it.
  Owner_->AdjustPosition(true);
  Changed();
  if (!Owner_->Updating() && tree->HandleAllocated()) {
    Header()->Invalidate(this);
    tree->Invalidate();
  }
  // Keep the run of fixed columns contiguous.
  TArborixColumn* neighbour = nullptr;
  // The moved column takes over the fixed state of a neighbour: a fixed column looks to its left,
  // and a scrolling one, or one at position 0, to its right. So a scrolling column dropped just
  // before a fixed one becomes fixed, and a fixed one dropped after a scrolling one starts to
  // scroll.
  if (Fixed() && Position_ > 0)
    neighbour = Owner_->Items(Owner_->ColumnAtPosition(Position_ - 1));
  else if (Position_ + 1 < static_cast<TColumnPosition>(count))
    neighbour = Owner_->Items(Owner_->ColumnAtPosition(Position_ + 1));
  if (neighbour) SetFixed(neighbour->Fixed());
}

// Works from the difference between the old and new sets, so each follow-up runs only for an
// option that really changed.
void TArborixColumn::SetOptions(TArborixColumnOptions Value) {
  if (Value == Options_) return;
  const TArborixColumnOptions added = Value - Options_, removed = Options_ - Value;
  // Stored before the follow-ups, because ParentBiDiModeChanged and ParentColorChanged test the
  // current options and would do nothing with the old ones.
  Options_ = Value;
  if (added.Contains(coParentBidiMode)) ParentBiDiModeChanged();
  if (added.Contains(coParentColor)) ParentColorChanged();
  // A fraction of a pixel carried over from an earlier spring period would distort the first share
  // of the new one.
  if (added.Contains(coAutoSpring)) SpringRest = 0;
  // Fixing or releasing a visible column changes the width of the fixed area, so its percentage
  // limits have to be applied again.
  if ((added.Contains(coFixed) || removed.Contains(coFixed)) && Visible()) Header()->RescaleHeader();
  Changed();
  TArborixBaseTree* tree = Tree();
  const bool visibleChanged = added.Contains(coVisible) || removed.Contains(coVisible);
  // Changed repaints only the header part. Showing, hiding or recolouring a column also affects
  // the cells below, and visibility changes the scrollable width too.
  if (!tree->Loading() && (visibleChanged || added.Contains(coParentColor))) {
    if (tree->UpdateCount() == 0 && tree->HandleAllocated()) tree->Invalidate();
    if (visibleChanged) tree->UpdateHorizontalScrollBar(false);
  }
}

void TArborixColumn::SetVisible(bool Value) {
  SetOptions(Value ? Options_ + coVisible : Options_ - coVisible);
}
void TArborixColumn::SetFixed(bool Value) { SetOptions(Value ? Options_ + coFixed : Options_ - coFixed); }

void TArborixColumn::SetStyle(TArborixColumnStyle Value) {
  if (Style_ == Value) return;
  Style_ = Value;
  Changed();
}

void TArborixColumn::SetImageIndex(int32_t Value) {
  if (ImageIndex_ == Value) return;
  ImageIndex_ = Value;
  Changed();
}

// Setting a direction explicitly ends the following of the tree's direction, even when the value
// is the same; that is why the option goes before the comparison.
void TArborixColumn::SetBiDiMode(TBiDiMode Value) {
  Options_.Exclude(coParentBidiMode);
  if (BiDiMode_ == Value) return;
  BiDiMode_ = Value;
  Changed();
  Tree()->Invalidate();
}

void TArborixColumn::SetLayout(TArborixHeaderColumnLayout Value) {
  if (Layout_ == Value) return;
  Layout_ = Value;
  Changed();
}

void TArborixColumn::SetMargin(int32_t Value) {
  if (Value < 0) Value = 4;
  if (Margin_ == Value) return;
  Margin_ = Value;
  Changed();
}

void TArborixColumn::SetSpacing(int32_t Value) {
  if (Spacing_ == Value) return;
  Spacing_ = Value;
  Changed();
}

void TArborixColumn::SetAlignment(TAlignment Value) {
  if (Alignment_ == Value) return;
  Alignment_ = Value;
  Changed();
  Tree()->Invalidate();
}

TAlignment TArborixColumn::CaptionAlignment() const {
  return Options_.Contains(coUseCaptionAlignment) ? CaptionAlignment_ : Alignment_;
}

// An equal value still has an effect while coUseCaptionAlignment is off: from then on the caption
// stops following the column's alignment.
void TArborixColumn::SetCaptionAlignment(TAlignment Value) {
  if (CaptionAlignment_ == Value && Options_.Contains(coUseCaptionAlignment)) return;
  CaptionAlignment_ = Value;
  Options_.Include(coUseCaptionAlignment);
  Header()->Invalidate(this);
}

// As with the reading direction, an explicit colour stops the column from following the tree's
// colour, even if both are equal at the moment.
void TArborixColumn::SetColor(TColor Value) {
  Options_.Exclude(coParentColor);
  if (Color_ == Value) return;
  Color_ = Value;
  Changed();
  Tree()->Invalidate();
}

void TArborixColumn::SetCheckBox(bool Value) {
  if (CheckBox_ == Value) return;
  CheckBox_ = Value;
  Changed();
}

void TArborixColumn::SetCheckType(TCheckType Value) {
  if (CheckType_ == Value) return;
  CheckType_ = Value;
  Changed();
}

void TArborixColumn::SetCheckState(TCheckState Value) {
  if (CheckState_ == Value) return;
  CheckState_ = Value;
  Changed();
}

// Gives the edge as seen on screen: a visible fixed column stays put, the others move with the
// horizontal scroll offset. A stored left edge of 300 with an offset of 120 gives 180.
int32_t TArborixColumn::GetLeft() const {
  if (Visible() && Fixed()) return Left_;
  return Left_ - Tree()->EffectiveOffsetX();
}

// The rectangle ignores scrolling and right-to-left shifts; a caller that needs the screen
// position adds them, as the header's Invalidate does.
TRect TArborixColumn::GetRect() const {
  TRect r = Tree()->HeaderRect();
  r.Left += Left_;
  r.Right = r.Left + Width_;
  return r;
}

void TArborixColumn::GetAbsoluteBounds(int32_t& ALeft, int32_t& ARight) const {
  ALeft = Left_;
  ARight = Left_ + Width_;
}

std::string TArborixColumn::GetDisplayName() const {
  if (!Text_.empty()) return Text_;
  return "Column " + std::to_string(Index());
}

// SetWidth remembers the width it replaces, so for a column that takes the value unchanged a
// second call switches back to the width before the first.
void TArborixColumn::RestoreLastWidth() { Owner_->SetColumnWidth(Index(), LastWidth_); }

void TArborixColumn::ParentBiDiModeChanged() {
  if (Options_.Contains(coParentBidiMode) && BiDiMode_ != Tree()->BiDiMode()) {
    BiDiMode_ = Tree()->BiDiMode();
    Changed();
  }
}

void TArborixColumn::ParentColorChanged() {
  if (Options_.Contains(coParentColor) && Color_ != Tree()->Color()) {
    Color_ = Tree()->Color();
    Changed();
  }
}

// Copies the settings of another column, mostly straight into the fields so that one Changed at
// the end is enough. Position and width go through their setters because the owner's layout
// depends on them.
void TArborixColumn::Assign(const TArborixColumn& Source) {
  const TArborixColumnOptions options = Source.Options_;
  // Emptied for the duration of the copy, so SetWidth sees no visible fixed column and applies
  // just the column's own limits instead of those of the whole fixed area.
  Options_.Clear();
  BiDiMode_ = Source.BiDiMode_;
  ImageIndex_ = Source.ImageIndex_;
  Layout_ = Source.Layout_;
  Margin_ = Source.Margin_;
  // The limits have to be in place before SetWidth below, which would otherwise clamp the copied
  // width to the old ones.
  MaxWidth_ = Source.MaxWidth_;
  MinWidth_ = Source.MinWidth_;
  SetPosition(Source.Position_);
  Spacing_ = Source.Spacing_;
  Style_ = Source.Style_;
  Text_ = Source.Text_;
  GroupText_ = Source.GroupText_;
  Hint = Source.Hint;
  SetWidth(Source.Width_);
  Alignment_ = Source.Alignment_;
  CaptionAlignment_ = Source.CaptionAlignment_;
  Color_ = Source.Color_;
  Tag = Source.Tag;
  // Put back last, which also overwrites a fixed state that SetPosition may have taken over from a
  // neighbour.
  Options_ = options;
  Changed();
}

// Compares the caption alignment in effect rather than the stored one, so a leftover value that
// coUseCaptionAlignment does not activate makes no difference.
bool TArborixColumn::Equals(const TArborixColumn& Other) const {
  return BiDiMode_ == Other.BiDiMode_ && ImageIndex_ == Other.ImageIndex_ && Layout_ == Other.Layout_ &&
         Margin_ == Other.Margin_ && MaxWidth_ == Other.MaxWidth_ && MinWidth_ == Other.MinWidth_ &&
         Position_ == Other.Position_ && Spacing_ == Other.Spacing_ && Style_ == Other.Style_ &&
         Text_ == Other.Text_ && GroupText_ == Other.GroupText_ && Hint == Other.Hint &&
         Width_ == Other.Width_ && Alignment_ == Other.Alignment_ &&
         CaptionAlignment() == Other.CaptionAlignment() && Color_ == Other.Color_ && Tag == Other.Tag &&
         Options_ == Other.Options_;
}

// ---- TArborixColumns.

TArborixColumns::TArborixColumns(TArborixHeader* Header) : Header_(Header) {
  HeaderBitmap_ = std::make_unique<TLumoraBitmap>();
  ImageCache_ = std::make_unique<TTreeImageCache>(HeaderBitmap_->Canvas());
  DefaultWidth = Header->Treeview()->Scaled(50);
}

TArborixColumns::~TArborixColumns() {
  Clearing = true;
  Items_.clear();
  // The cache was built on the canvas of HeaderBitmap_, so it has to go before the bitmap does.
  ImageCache_.reset();
}

// An index out of range gives a null pointer instead of an error. Callers use this with NoColumn;
// passed on to the header's Invalidate, the null pointer repaints the whole header.
TArborixColumn* TArborixColumns::Items(TColumnIndex Index) const {
  return Index >= 0 && Index < Count() ? Items_[static_cast<size_t>(Index)].get() : nullptr;
}

// The column joins the list before it takes over direction and colour, because those steps end in
// Update, which extends the display order to match the list. The final call repaints everything,
// as a new column affects the whole layout.
TArborixColumn* TArborixColumns::Add() {
  Items_.push_back(std::make_unique<TArborixColumn>(this));
  TArborixColumn* c = Items_.back().get();
  c->ParentBiDiModeChanged();
  c->ParentColorChanged();
  Update(nullptr);
  return c;
}

// Removes the entry and closes the gap in the numbering, since later columns move down by one
// index. Deleting column 1 from the order 2, 0, 1, 3 leaves 2, 0, 3 and then 1, 0, 2.
void TArborixColumns::RemoveFromPositions(TColumnIndex Index) {
  PositionToIndex_.erase(std::remove(PositionToIndex_.begin(), PositionToIndex_.end(), Index),
                         PositionToIndex_.end());
  for (TColumnIndex& v : PositionToIndex_)
    if (v > Index) --v;
}

// Every stored index has to follow the renumbering before the column is erased. An index that
// points to the deleted column is cleared, and a higher one drops by one: with column 2 deleted, a
// sort column of 4 becomes 3.
void TArborixColumns::Delete(TColumnIndex Index) {
  if (!IsValidColumn(Index)) return;
  TArborixBaseTree* tree = Header_->Treeview();
  if (!Clearing) {
    RemoveFromPositions(Index);
    auto fix = [Index](TColumnIndex& v) {
      if (v == Index)
        v = NoColumn;
      else if (v > Index)
        --v;
    };
    fix(HoverIndex);
    fix(DownIndex);
    fix(TrackIndex);
    fix(ClickIndex);
    fix(Header_->AutoSizeIndex_);
    fix(Header_->SortColumn_);
    // The main column is replaced rather than cleared: if it is the one deleted, the first column
    // takes over. The count still includes the deleted column, so 1 means that none will remain.
    if (Header_->MainColumn_ > Index)
      --Header_->MainColumn_;
    else if (Header_->MainColumn_ == Index)
      Header_->MainColumn_ = Count() > 1 ? 0 : NoColumn;
  }
  // The two tests have to run in this order: after the first has cleared the focus, the second no
  // longer applies to it.
  if (!tree->Loading() && tree->FocusedColumn_ == Index) tree->FocusedColumn_ = NoColumn;
  if (!tree->Loading() && tree->FocusedColumn_ > Index) --tree->FocusedColumn_;
  Items_.erase(Items_.begin() + Index);
  Update(nullptr);
}

// Resets all stored indexes before the columns are destroyed, so none of them refers to a column
// that is gone. The update at the end runs with the flag already lowered.
void TArborixColumns::Clear() {
  Clearing = true;
  HoverIndex = DownIndex = TrackIndex = ClickIndex = NoColumn;
  CheckBoxHit = false;
  Header_->AutoSizeIndex_ = NoColumn;
  Header_->MainColumn_ = NoColumn;
  Header_->SortColumn_ = NoColumn;
  TArborixBaseTree* tree = Header_->Treeview();
  if (!tree->Loading()) tree->FocusedColumn_ = NoColumn;
  Items_.clear();
  PositionToIndex_.clear();
  Clearing = false;
  Update(nullptr);
}

void TArborixColumns::BeginUpdate() { ++UpdateCount_; }

// Calls nest, and only the outermost one recomputes the layout and repaints. A surplus call with
// the counter at 0 is ignored.
void TArborixColumns::EndUpdate() {
  if (UpdateCount_ > 0 && --UpdateCount_ == 0) {
    AdjustPosition(true);
    Update(nullptr);
  }
}

bool TArborixColumns::ColumnAllowsFocus(TColumnIndex Column) const {
  return IsValidColumn(Column) && Items(Column)->Options().Contains(coAllowFocus);
}

TColumnIndex TArborixColumns::ColumnAtPosition(TColumnPosition P) const {
  return P < PositionToIndex_.size() ? PositionToIndex_[P] : NoColumn;
}

// Walks the display order and returns the first visible column whose half-open range holds the
// point; a point exactly on a right edge belongs to the next column. InvalidColumn means no hit,
// and then both bounds stay unset.
TColumnIndex TArborixColumns::ColumnAndBoundsAt(TPoint P, int32_t& ALeft, int32_t& ARight,
                                                bool Relative) const {
  TArborixBaseTree* tree = Header_->Treeview();
  // Scrolling counts only to the right of the fixed area. With an offset of 100 and a fixed width
  // of 80, a point at 90 is compared with shifted columns: one at 150 with width 60 covers 50 to
  // 110 and is hit. A point at 40 falls on a fixed column, whatever has scrolled beneath it.
  int32_t edge = Relative && P.X >= GetVisibleFixedWidth() ? -tree->EffectiveOffsetX() : 0;
  if (tree->UseRightToLeftAlignment()) edge += tree->GetVisibleClientWidthShift(true);
  for (TColumnIndex index : PositionToIndex_) {
    TArborixColumn* c = Items(index);
    if (!c || !c->Visible()) continue;
    // Fixed columns do not scroll.
    const int32_t left = c->Fixed() ? c->Left() : edge + c->Left();
    const int32_t right = left + c->Width();
    if (P.X < right && P.X >= left) {
      ALeft = left;
      ARight = right;
      return index;
    }
  }
  return InvalidColumn;
}

TColumnIndex TArborixColumns::ColumnFromPosition(TPoint P, bool Relative) const {
  TArborixBaseTree* tree = Header_->Treeview();
  // With a group row, the upper half of the header belongs to the groups and hits no column.
  // Callers that want the column anyway add the header height to Y first.
  if (Header_->HasGroupRow() && P.Y < Header_->Height() / 2) return InvalidColumn;
  if (P.X < 0 || P.Y < 0 || (tree->Host() && P.Y > tree->Host()->ControlHeight())) return InvalidColumn;
  int32_t l, r;
  return ColumnAndBoundsAt(P, l, r, Relative);
}

// Without a valid column the bounds span the whole client width, which is what a tree without
// columns needs. Otherwise they are screen positions with the scroll offset already applied.
void TArborixColumns::GetColumnBounds(TColumnIndex Column, int32_t& ALeft, int32_t& ARight) const {
  TArborixBaseTree* tree = Header_->Treeview();
  if (Column < 0 || !IsValidColumn(Column)) {
    ALeft = 0;
    ARight = tree->ClientWidth();
    return;
  }
  ALeft = Items(Column)->GetLeft();
  ARight = ALeft + Items(Column)->Width();
  if (tree->UseRightToLeftAlignment()) {
    const int32_t shift = tree->GetVisibleClientWidthShift(true);
    ALeft += shift;
    ARight += shift;
  }
}

TColumnIndex TArborixColumns::GetFirstVisibleColumn(bool ConsiderAllowFocus) const {
  for (TColumnIndex index : PositionToIndex_) {
    TArborixColumn* c = Items(index);
    if (c && c->Visible() && (!ConsiderAllowFocus || c->Options().Contains(coAllowFocus))) return index;
  }
  return InvalidColumn;
}

TColumnIndex TArborixColumns::GetLastVisibleColumn(bool ConsiderAllowFocus) const {
  for (auto it = PositionToIndex_.rbegin(); it != PositionToIndex_.rend(); ++it) {
    TArborixColumn* c = Items(*it);
    if (c && c->Visible() && (!ConsiderAllowFocus || c->Options().Contains(coAllowFocus))) return *it;
  }
  return InvalidColumn;
}

// Neighbours follow the display order, not the index. Past the last position, or for an invalid
// column, the result is InvalidColumn, which ends the loops of the visible-column searches.
TColumnIndex TArborixColumns::GetNextColumn(TColumnIndex Column) const {
  if (!IsValidColumn(Column)) return InvalidColumn;
  const TColumnPosition p = Items(Column)->Position();
  return p + 1 < PositionToIndex_.size() ? PositionToIndex_[p + 1] : InvalidColumn;
}

TColumnIndex TArborixColumns::GetPreviousColumn(TColumnIndex Column) const {
  if (!IsValidColumn(Column)) return InvalidColumn;
  const TColumnPosition p = Items(Column)->Position();
  return p > 0 && p - 1 < PositionToIndex_.size() ? PositionToIndex_[p - 1] : InvalidColumn;
}

TColumnIndex TArborixColumns::GetNextVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus) const {
  TColumnIndex c = Column;
  // Stepping first means the starting column itself is not returned. The comparison with
  // InvalidColumn has to come before the option tests, because there is no column to ask once the
  // end is reached.
  do {
    c = GetNextColumn(c);
  } while (c > InvalidColumn &&
           !(Items(c)->Visible() && (!ConsiderAllowFocus || Items(c)->Options().Contains(coAllowFocus))));
  return c;
}

TColumnIndex TArborixColumns::GetPreviousVisibleColumn(TColumnIndex Column, bool ConsiderAllowFocus) const {
  TColumnIndex c = Column;
  do {
    c = GetPreviousColumn(c);
  } while (c > InvalidColumn &&
           !(Items(c)->Visible() && (!ConsiderAllowFocus || Items(c)->Options().Contains(coAllowFocus))));
  return c;
}

int32_t TArborixColumns::GetVisibleFixedWidth() const {
  int32_t w = 0;
  for (const auto& c : Items_)
    if (c->Options().ContainsAll({coVisible, coFixed})) w += c->Width();
  return w;
}

// The right edge of the last visible column in display order. It relies on the left edges from
// AdjustPosition, so inside an update block it can lag behind changed widths.
int32_t TArborixColumns::TotalWidth() const {
  const TColumnIndex last = GetLastVisibleColumn();
  if (last <= InvalidColumn) return 0;
  return Items(last)->Left() + Items(last)->Width();
}

// Only visible scrolling columns count. If there are none, the tree's indent stands in, which also
// avoids a division by zero.
int32_t TArborixColumns::GetAverageWidth() const {
  int32_t sum = 0, n = 0;
  for (const auto& c : Items_)
    if (c->Visible() && !c->Fixed()) {
      sum += c->Width();
      ++n;
    }
  if (n == 0) return static_cast<int32_t>(Header_->Treeview()->Indent());
  return RoundHalfEven(static_cast<double>(sum) / n);
}

void TArborixColumns::SetColumnWidth(TColumnIndex Column, int32_t Width) {
  if (!IsValidColumn(Column)) return;
  TArborixColumn* c = Items(Column);
  // Clamped here as well, so a width set by this route keeps to the column's limits even while the
  // header is fitting and SetWidth skips them.
  c->SetWidth(std::clamp(Width, c->MinWidth(), std::max(c->MinWidth(), c->MaxWidth())));
}

// Brings the display order to the length of the column list. New columns are appended at their own
// index: 1, 0 extended to four columns becomes 1, 0, 2, 3.
void TArborixColumns::FixPositionArray() {
  const size_t count = Items_.size();
  if (PositionToIndex_.size() == count) return;
  if (PositionToIndex_.size() < count) {
    const size_t old = PositionToIndex_.size();
    PositionToIndex_.resize(count);
    for (size_t p = old; p < count; ++p) PositionToIndex_[p] = static_cast<TColumnIndex>(p);
  } else {
    PositionToIndex_.resize(count);
    bool again = true;
    // After cutting the tail, an index that is too high is lowered until it fits: 3, 0, 1, 2 cut
    // to three entries becomes 3, 0, 1 and then 2, 0, 1.
    while (again) {
      again = false;
      for (TColumnIndex& v : PositionToIndex_)
        if (v >= static_cast<TColumnIndex>(count)) {
          --v;
          again = true;
        }
    }
  }
}

// Derives each column's position and left edge from the display order. It does nothing while
// loaded positions still await FixPositions, not even when forced; an update block postpones it
// unless it is forced.
void TArborixColumns::AdjustPosition(bool Force) {
  if (NeedPositionsFix || (Updating() && !Force)) return;
  FixPositionArray();
  int32_t left = 0;
  for (size_t p = 0; p < PositionToIndex_.size(); ++p) {
    TArborixColumn* c = Items(PositionToIndex_[p]);
    if (!c) continue;
    c->Position_ = static_cast<TColumnPosition>(p);
    // A hidden column also gets a left edge but takes no room. Widths of 100, 50 and 80 with the
    // middle column hidden give the edges 0, 100 and 100.
    c->Left_ = left;
    if (c->Visible()) left += c->Width();
  }
  TArborixBaseTree* tree = Header_->Treeview();
  if (tree->HandleAllocated()) tree->UpdateHorizontalScrollBar(false);
}

// Rebuilds the display order from the positions the columns stored while loading. The first column
// to claim a free position gets it; duplicates and positions out of range fill the remaining gaps
// from the left. Stored positions 1, 1, 0, 9 give the order 2, 0, 1, 3.
void TArborixColumns::FixPositions() {
  std::vector<TColumnIndex> p(Items_.size(), NoColumn);
  std::vector<bool> used(Items_.size(), false);
  for (size_t i = 0; i < Items_.size(); ++i) {
    const TColumnPosition pos = Items_[i]->Position_;
    if (pos < p.size() && p[pos] == NoColumn) {
      p[pos] = static_cast<TColumnIndex>(i);
      used[i] = true;
    }
  }
  size_t next = 0;
  for (size_t i = 0; i < Items_.size(); ++i)
    if (!used[i]) {
      while (next < p.size() && p[next] != NoColumn) ++next;
      if (next < p.size()) p[next] = static_cast<TColumnIndex>(i);
    }
  PositionToIndex_ = p;
  // Has to be cleared before the next call, which would otherwise return at once.
  NeedPositionsFix = false;
  AdjustPosition(true);
}

// Replaces the display order instead of turning the current one around: three columns give 2, 1, 0
// from right to left and 0, 1, 2 otherwise, so an order set before is lost.
void TArborixColumns::ReorderForReadingOrder(bool RightToLeft) {
  const int32_t count = Count();
  PositionToIndex_.resize(static_cast<size_t>(count));
  for (int32_t p = 0; p < count; ++p) PositionToIndex_[p] = RightToLeft ? count - 1 - p : p;
  AdjustPosition(true);
}

// The common end of nearly every column change. A column as argument limits the repaint to its
// header part; a null pointer means the list changed and repaints header and tree. Nothing happens
// while the tree is being destroyed.
void TArborixColumns::Update(TArborixColumn* Item) {
  TArborixBaseTree* tree = Header_->Treeview();
  if (tree->Destroying()) return;
  FixPositionArray();
  if (tree->Loading())
    NeedPositionsFix = true;
  else
    AdjustPosition(false);
  // A tree that gets its first column needs a main column, and the first one takes that role.
  if (Count() > 0 && Header_->MainColumn_ < 0) {
    Header_->MainColumn_ = 0;
    // Widths measured for the tree without columns belong to no column any more.
    tree->MainColumnChanged();
  }
  if (!tree->Loading()) {
    if (Header_->Options().Contains(hoAutoResize)) Header_->AdjustAutoSize(-2, false);
    if (Item) {
      Header_->Invalidate(Item);
    } else if (tree->HandleAllocated()) {
      tree->UpdateHorizontalScrollBar(false);
      Header_->Invalidate(nullptr);
      tree->Invalidate();
    }
  }
}

// All columns are created before any of them is copied, because each copy calls SetPosition, which
// limits the position to the number of columns present.
void TArborixColumns::Assign(const TArborixColumns& Source) {
  Clearing = true;
  Items_.clear();
  Clearing = false;
  for (int32_t i = 0; i < Source.Count(); ++i) {
    Items_.push_back(std::make_unique<TArborixColumn>(this));
  }
  PositionToIndex_ = Source.PositionToIndex_;
  for (int32_t i = 0; i < Source.Count(); ++i) Items_[i]->Assign(*Source.Items(i));
  // The single copies moved entries around through SetPosition, so the source's order is put back
  // before the final layout.
  PositionToIndex_ = Source.PositionToIndex_;
  NeedPositionsFix = false;
  AdjustPosition(true);
}

bool TArborixColumns::Equals(const TArborixColumns& Other) const {
  if (Count() != Other.Count() || PositionToIndex_ != Other.PositionToIndex_) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (!Items(i)->Equals(*Other.Items(i))) return false;
  return true;
}

// Returns whether the hovered column changed. P is relative to the top of the header, and the
// group row is checked first, with Y still unshifted.
bool TArborixColumns::UpdateHover(TPoint P) {
  if (Header_->HasGroupRow() && P.Y < Header_->Height() / 2) {
    if (HoverIndex != NoColumn) {
      Header_->Invalidate(Items(HoverIndex));
      HoverIndex = NoColumn;
      return true;
    }
    return false;
  }
  // Lifts Y beyond the upper half of the header, so that the group row test in ColumnFromPosition,
  // already made above, does not reject the point.
  P.Y += Header_->Height();
  const TColumnIndex c = ColumnFromPosition(P, true);
  const TColumnIndex hover = c > InvalidColumn ? c : NoColumn;
  if (hover == HoverIndex) return false;
  Header_->Invalidate(Items(HoverIndex));
  Header_->Invalidate(Items(hover));
  HoverIndex = hover;
  return true;
}

void TArborixColumns::DetermineDownColumn(TPoint P) {
  TColumnIndex c = ColumnFromPosition(P, true);
  if (c <= InvalidColumn) c = NoColumn;
  if (IsValidColumn(c) && c != DownIndex && Items(c)->Options().ContainsAll({coAllowClick, coEnabled})) {
    Header_->Invalidate(Items(DownIndex));
    DownIndex = c;
    TArborixColumn* col = Items(c);
    // Remembers whether the press began on the check box, for which a check box must be switched
    // on and its image must have a rectangle.
    CheckBoxHit = col->HasImage && col->CheckBox() && PtInRect(col->ImageRect, P);
    Header_->Invalidate(col);
  }
}

// Turns a button release or double click into a header click. Without Force the release has to be
// over the column that was pressed; Force is for the other buttons and double clicks, which do not
// record a pressed column.
void TArborixColumns::HandleClick(TPoint P, TMouseButton Button, bool Force, bool DblClick) {
  TArborixBaseTree* tree = Header_->Treeview();
  if (tree->Destroying()) return;
  const TColumnIndex c = ColumnFromPosition(P, true);
  TArborixHeaderHitInfo hit;
  hit.X = P.X;
  hit.Y = P.Y;
  hit.Button = Button;
  hit.Shift = tree->KeyboardShiftState();
  if (DblClick) hit.Shift.Include(ssDouble);
  if (IsValidColumn(c) && Items(c)->Options().Contains(coAllowClick) && (Force || c == DownIndex)) {
    ClickIndex = c;
    hit.Column = c;
    hit.HitPosition = {hhiOnColumn};
    TArborixColumn* col = Items(c);
    if (col->HasImage && PtInRect(col->ImageRect, P)) {
      hit.HitPosition.Include(hhiOnIcon);
      if (col->CheckBox()) {
        hit.HitPosition.Include(hhiOnCheckbox);
        if (Button == mbLeft)
          col->SetCheckState(tree->DetermineNextCheckState(col->CheckType(), col->CheckState()));
      }
    }
  } else {
    ClickIndex = NoColumn;
    hit.Column = NoColumn;
    hit.HitPosition = {hhiNoWhere};
  }
  // Only a single left click on the column itself sorts; one on the check box changes just its
  // state. A click on the sort column reverses the direction, one on another column starts with
  // that column's default direction. The setters do the sorting.
  if (Button == mbLeft && !DblClick && hit.HitPosition.Contains(hhiOnColumn) &&
      !hit.HitPosition.Contains(hhiOnCheckbox) && Header_->Options().Contains(hoHeaderClickAutoSort)) {
    if (c == Header_->SortColumn()) {
      Header_->SetSortDirection(Header_->SortDirection() == sdDescending ? sdAscending : sdDescending);
    } else {
      Header_->SetSortColumn(c);
      Header_->SetSortDirection(Items(c)->DefaultSortDirection);
    }
  }
  // Called after sorting and checking, so a handler already sees the new state.
  tree->DoHeaderClick(hit, DblClick);
  // Tested again because the handler just called may have removed columns.
  if (IsValidColumn(c)) Header_->Invalidate(Items(c));
}

// The options give only the default answer. The event has the last word and may also allow a
// column the options rule out.
bool TArborixColumns::CanSplitterResize(TPoint P, TColumnIndex Column) {
  TArborixBaseTree* tree = Header_->Treeview();
  bool allowed = IsValidColumn(Column) && Items(Column)->Options().ContainsAll({coVisible, coResizable});
  if (tree->OnCanSplitterResizeColumn) tree->OnCanSplitterResizeColumn(Header_, P, Column, allowed);
  return allowed;
}

// ---- Fixed-area constraints.

void TArborixFixedAreaConstraints::Change() {
  if (OnChange) OnChange();
}

// Zero switches the limit off. Minimum and maximum cannot cross, and the value set last wins: with
// a minimum of 30, setting the maximum to 20 lowers the minimum to 20 as well.
void TArborixFixedAreaConstraints::SetMaxHeightPercent(uint8_t Value) {
  if (Value && Value < MinHeightPercent_) MinHeightPercent_ = Value;
  MaxHeightPercent_ = Value;
  Change();
}

void TArborixFixedAreaConstraints::SetMaxWidthPercent(uint8_t Value) {
  if (Value && Value < MinWidthPercent_) MinWidthPercent_ = Value;
  MaxWidthPercent_ = Value;
  Change();
}

// The mirror case: a minimum above an active maximum raises the maximum with it, so 50 against a
// maximum of 40 makes both 50. A maximum of 0 stays off.
void TArborixFixedAreaConstraints::SetMinHeightPercent(uint8_t Value) {
  if (MaxHeightPercent_ && Value > MaxHeightPercent_) MaxHeightPercent_ = Value;
  MinHeightPercent_ = Value;
  Change();
}

void TArborixFixedAreaConstraints::SetMinWidthPercent(uint8_t Value) {
  if (MaxWidthPercent_ && Value > MaxWidthPercent_) MaxWidthPercent_ = Value;
  MinWidthPercent_ = Value;
  Change();
}

// Copies all four values directly and reports one change, so no half-copied set of limits is ever
// applied.
void TArborixFixedAreaConstraints::Assign(const TArborixFixedAreaConstraints& Source) {
  MaxHeightPercent_ = Source.MaxHeightPercent_;
  MaxWidthPercent_ = Source.MaxWidthPercent_;
  MinHeightPercent_ = Source.MinHeightPercent_;
  MinWidthPercent_ = Source.MinWidthPercent_;
  Change();
}

// ---- TArborixHeader.

TArborixHeader::TArborixHeader(TArborixBaseTree* Owner)
    : Owner_(Owner),
      Font_(std::make_unique<TArborixFont>()),
      Options_{hoColumnResize, hoDrag, hoHotTrack, hoShowSortGlyphs},
      FixedAreaConstraints_(this) {
  Height_ = DefaultHeight_ = Owner->Scaled(25);
  MinHeight_ = Owner->Scaled(10);
  // Created in the body because the columns' constructor already asks this header for its tree to
  // scale the default width.
  Columns_ = std::make_unique<TArborixColumns>(this);
  FixedAreaConstraints_.OnChange = [this] { FixedAreaConstraintsChanged(); };
}

TArborixHeader::~TArborixHeader() {
  SetImages(nullptr);
  Columns_.reset();
}

// The percentages refer to the client area, which needs a window. Without one the wish is only
// noted, and a later RescaleHeader carries it out and clears the note.
void TArborixHeader::FixedAreaConstraintsChanged() {
  if (Owner_->HandleAllocated())
    RescaleHeader();
  else
    States.Include(hsFitPending);
}

// There is no separate switch for the hit tests: one visible column with group text is enough to
// split the header into an upper group half and a lower column half.
bool TArborixHeader::HasGroupRow() const {
  for (int32_t i = 0; i < Columns_->Count(); ++i) {
    const TArborixColumn* c = Columns_->Items(i);
    if (c->Visible() && !c->GroupText().empty()) return true;
  }
  return false;
}

// The waiting states count too, so a press on an edge or a draggable column makes the header busy
// before the mouse has moved.
bool TArborixHeader::IsBusy() const {
  return States.Contains(hsColumnDrag) || States.Contains(hsColumnDragWait) ||
         States.Contains(hsWidthTrack) || States.Contains(hsWidthTrackWait) ||
         States.Contains(hsHeightTrack) || States.Contains(hsHeightTrackWait);
}

// Applies the pixel limits and then the percentage limits, and refreshes the tree if the height
// changed. Without a window there is nothing to take percentages of, so the value is stored
// unchecked and the fit is left pending.
void TArborixHeader::SetHeight(int32_t Value) {
  if (!Owner_->HandleAllocated()) {
    Height_ = Value;
    States.Include(hsFitPending);
    return;
  }
  // The percentages refer to rows and header together, hence the sum.
  const int64_t t = Owner_->ClientHeight() + static_cast<int64_t>(Height_);
  const int64_t maxPct = FixedAreaConstraints_.MaxHeightPercent();
  const int64_t minPct = FixedAreaConstraints_.MinHeightPercent();
  const int64_t upper = minPct ? std::max<int64_t>(MaxHeight_, Percent(t, minPct)) : MaxHeight_;
  const int64_t lower = maxPct ? std::min<int64_t>(MinHeight_, Percent(t, maxPct)) : MinHeight_;
  int64_t v = std::min(std::max<int64_t>(Value, lower), upper);
  // As with widths, the percentages override the pixel limits and the maximum comes last. With a
  // total of 400 and a maximum of 25 percent, a request for 150 ends at 100.
  if (minPct) v = std::max(v, Percent(t, minPct));
  if (maxPct) v = std::min(v, Percent(t, maxPct));
  if (v == Height_) return;
  Height_ = static_cast<int32_t>(v);
  // During a fit, RescaleHeader recalculates the header itself right after this call.
  if (!Owner_->Loading() && !States.Contains(hsFitting)) RecalculateHeader();
  // The rows' client area changed with it.
  if (Options_.Contains(hoVisible)) Owner_->UpdateScrollBars(true);
  Owner_->Invalidate();
  if (Owner_->Host()) Owner_->Host()->UpdateWindow();
}

void TArborixHeader::SetDefaultHeight(int32_t Value) {
  Value = std::clamp(Value, MinHeight_, std::max(MinHeight_, MaxHeight_));
  if (Value == DefaultHeight_) return;
  // A header still at the old default height follows the new one, while a height set otherwise is
  // kept. The comparison needs the old default, so that is replaced only afterwards.
  if (Height_ == DefaultHeight_) SetHeight(Value);
  DefaultHeight_ = Value;
}

void TArborixHeader::SetMinHeight(int32_t Value) {
  if (Value < 0) Value = 0;
  MinHeight_ = std::min(Value, MaxHeight_);
  SetHeight(Height_);
}

void TArborixHeader::SetMaxHeight(int32_t Value) {
  MaxHeight_ = std::max(Value, MinHeight_);
  SetHeight(Height_);
}

void TArborixHeader::SetOptions(TArborixHeaderOptions Value) {
  if (Value == Options_) return;
  const TArborixHeaderOptions added = Value - Options_, removed = Options_ - Value;
  Options_ = Value;
  if (!Owner_->Loading()) {
    // Switching the group view on doubles the height and switching it off halves it again, as from
    // 25 to 50 and back. While loading this is skipped, so a stored height is not changed a second
    // time.
    if (added.Contains(hoGroupView)) Height_ *= 2;
    if (removed.Contains(hoGroupView)) Height_ /= 2;
  }
  if ((added.Contains(hoAutoResize) || removed.Contains(hoAutoResize)) && Columns_->Count() > 0) {
    AdjustAutoSize(-2, false);
    if (Owner_->HandleAllocated()) {
      Owner_->UpdateHorizontalScrollBar(false);
      if (added.Contains(hoAutoResize)) Owner_->Invalidate();
    }
  }
  if (!Owner_->Loading() && Owner_->HandleAllocated()) {
    // Showing or hiding the header changes both its rectangle and the room for the rows.
    if (added.Contains(hoVisible) || removed.Contains(hoVisible)) {
      RecalculateHeader();
      Owner_->UpdateScrollBars(true);
    }
    Invalidate(nullptr);
    Owner_->Invalidate();
  }
}

void TArborixHeader::SetStyle(TArborixHeaderStyle Value) {
  if (Style_ == Value) return;
  Style_ = Value;
  if (!Owner_->Loading()) Invalidate(nullptr);
}

void TArborixHeader::SetBackground(TColor Value) {
  if (Background_ == Value) return;
  Background_ = Value;
  Invalidate(nullptr);
}

void TArborixHeader::SetAutoSizeIndex(TColumnIndex Value) {
  if (AutoSizeIndex_ == Value) return;
  AutoSizeIndex_ = Value;
  // The index is stored without a check, since AdjustAutoSize falls back to the last column when
  // it is not valid.
  if (Options_.Contains(hoAutoResize)) AdjustAutoSize(-2, false);
}

// While loading, the value is taken unchecked because the columns may not be there yet. Later it
// is clamped, so 7 with three columns selects column 2.
void TArborixHeader::SetMainColumn(TColumnIndex Value) {
  if (Owner_->Loading()) {
    MainColumn_ = Value;
    return;
  }
  const int32_t count = Columns_->Count();
  if (count == 0) return;
  Value = std::clamp(Value, 0, count - 1);
  if (Value == MainColumn_) return;
  MainColumn_ = Value;
  const bool extended = Owner_->TreeOptions().SelectionOptions().Contains(toExtendedFocus);
  // Without extended focus the focus cannot rest on another column, so it moves along with the
  // main column.
  if (!extended) Owner_->FocusedColumn_ = Value;
  if (Owner_->HandleAllocated()) {
    Owner_->MainColumnChanged();
    Owner_->Invalidate();
  }
}

void TArborixHeader::SetSortColumn(TColumnIndex Value) {
  if (Owner_->Loading()) {
    SortColumn_ = Value;
    return;
  }
  // NoColumn is a permitted value and means that no column is sorted.
  Value = std::clamp(Value, NoColumn, Columns_->Count() - 1);
  if (Value == SortColumn_) return;
  // Both the old and the new column are repainted, since the sort mark moves from one to the
  // other.
  Invalidate(Columns_->Items(SortColumn_));
  Invalidate(Columns_->Items(Value));
  SortColumn_ = Value;
  // Sorting happens at once only with automatic sorting on and outside an update block; inside
  // one, just the new sort column is recorded.
  if ((Owner_->TreeOptions().AutoOptions().Contains(toAutoSort) ||
       Options_.Contains(hoHeaderClickAutoSort)) &&
      Owner_->UpdateCount() == 0)
    Owner_->SortTree(SortColumn_, SortDirection_, true);
}

void TArborixHeader::SetSortDirection(TSortDirection Value) {
  if (Value == SortDirection_) return;
  SortDirection_ = Value;
  Invalidate(nullptr);
  if ((Owner_->TreeOptions().AutoOptions().Contains(toAutoSort) ||
       Options_.Contains(hoHeaderClickAutoSort)) &&
      Owner_->UpdateCount() == 0)
    Owner_->SortTree(SortColumn_, SortDirection_, true);
}

void TArborixHeader::SetImages(TArborixImageList* Value) {
  if (Images_ == Value) return;
  // A changed list repaints the header; a list that goes away is forgotten.
  TArborixImageList::Relink(Images_, ImagesLink_, Value, [this] {
    if (!Owner_->Destroying()) Invalidate(nullptr);
  });
  if (!Owner_->Loading()) Invalidate(nullptr);
}

void TArborixHeader::SetImagesWidth(int32_t Value) {
  if (ImagesWidth_ == Value) return;
  ImagesWidth_ = Value;
  Invalidate(nullptr);
}

void TArborixHeader::SetFont(const TArborixFont& Value) {
  *Font_ = Value;
  ParentFont_ = false;
  Invalidate(nullptr);
}

void TArborixHeader::SetParentFont(bool Value) {
  if (ParentFont_ == Value) return;
  ParentFont_ = Value;
  // Takes the tree's font over now; later changes arrive with hmkParentFontChanged.
  if (Value) *Font_ = Owner_->Font();
  Invalidate(nullptr);
}

// The order matters: the columns come before the main and sort column, whose setters clamp to the
// number of columns, and the font comes before SetParentFont, which may replace it with this
// tree's own font. The closing RescaleHeader applies the limits to the result.
void TArborixHeader::Assign(const TArborixHeader& Source) {
  AutoSizeIndex_ = Source.AutoSizeIndex_;
  SetBackground(Source.Background_);
  Columns_->Assign(*Source.Columns_);
  *Font_ = *Source.Font_;
  FixedAreaConstraints_.Assign(Source.FixedAreaConstraints_);
  SetHeight(Source.Height_);
  SetImages(Source.Images_);
  SetMainColumn(Source.MainColumn_);
  SetOptions(Source.Options_);
  SetParentFont(Source.ParentFont_);
  PopupMenu = Source.PopupMenu;
  SetSortColumn(Source.SortColumn_);
  SetSortDirection(Source.SortDirection_);
  SetStyle(Source.Style_);
  SetImagesWidth(Source.ImagesWidth_);
  RescaleHeader();
}

// Repaints one column or, with a null pointer, the whole header; it does nothing while the header
// is hidden or has no window.
void TArborixHeader::Invalidate(TArborixColumn* Column, bool ExpandToBorder) {
  if (!Options_.Contains(hoVisible) || !Owner_->HandleAllocated()) return;
  TRect r = Owner_->HeaderRect();
  if (Column) {
    TRect c = Column->GetRect();
    // GetRect gives unscrolled positions, so scrolling columns have to be shifted to where they
    // appear.
    if (!Column->Fixed()) OffsetRect(c, -Owner_->EffectiveOffsetX(), 0);
    if (Owner_->UseRightToLeftAlignment()) OffsetRect(c, Owner_->GetVisibleClientWidthShift(false), 0);
    // A changed width moves all the columns after it, so the area reaches to the border on the
    // side the columns run towards, or across the whole header with hoFullRepaintOnResize.
    if (ExpandToBorder) {
      if (Options_.Contains(hoFullRepaintOnResize)) {
        c.Left = r.Left;
        c.Right = r.Right;
      } else if (Owner_->UseRightToLeftAlignment()) {
        c.Left = r.Left;
      } else {
        c.Right = r.Right;
      }
    }
    r = c;
  }
  Owner_->Host()->Invalidate(&r);
}

// A group's caption spans several columns, so the repaint starts at the first visible column in
// display order with the same group text and runs to the border.
void TArborixHeader::InvalidateGroup(TArborixColumn* Column) {
  if (!Column) return;
  TArborixColumn* first = Column;
  if (!Column->GroupText().empty())
    for (TColumnIndex index : Columns_->PositionToIndex()) {
      TArborixColumn* c = Columns_->Items(index);
      if (c->Visible() && c->GroupText() == Column->GroupText()) {
        first = c;
        break;
      }
    }
  Invalidate(first, true);
}

void TArborixHeader::RecalculateHeader() {
  if (Owner_->HandleAllocated()) Owner_->UpdateHeaderRect();
}

bool TArborixHeader::InHeader(TPoint P) const { return PtInRect(Owner_->HeaderRect(), P); }

bool TArborixHeader::InHeaderSplitterArea(TPoint P) const {
  if (!Options_.Contains(hoVisible)) return false;
  const TRect& r = Owner_->HeaderRect();
  // The band reaches two pixels to either side of the lower edge: with the edge at 25, rows 23 to
  // 27 count.
  return P.X >= r.Left && P.X < r.Right && P.Y >= r.Bottom - 2 && P.Y <= r.Bottom + 2;
}

// Spreads ChangeBy pixels over the columns of an index range that have all the given options, and
// returns the change really made, which is smaller if the limits leave too little room. The new
// widths are worked out in local arrays and applied only at the end.
int32_t TArborixHeader::ResizeColumns(int32_t ChangeBy, TColumnIndex RangeStartCol, TColumnIndex RangeEndCol,
                                      TArborixColumnOptions Options) {
  if (ChangeBy == 0 || Columns_->Count() == 0) return 0;
  RangeStartCol = std::max(0, RangeStartCol);
  RangeEndCol = std::min(Columns_->Count() - 1, RangeEndCol);
  if (RangeEndCol < RangeStartCol) return 0;
  const bool growing = ChangeBy > 0;
  const int32_t sign = growing ? 1 : -1;
  // Leftover pixels are handed out from the left when growing and from the right when shrinking.
  const TColumnIndex start = growing ? RangeStartCol : RangeEndCol;
  int32_t remaining = std::abs(ChangeBy);
  const int32_t n = RangeEndCol - RangeStartCol + 1;
  std::vector<int32_t> widths(n), limits(n);
  for (int32_t i = 0; i < n; ++i) {
    TArborixColumn* c = Columns_->Items(RangeStartCol + i);
    widths[i] = c->Width();
    limits[i] = growing ? c->MaxWidth() : c->MinWidth();
  }
  auto eligible = [&](int32_t i) {
    TArborixColumn* c = Columns_->Items(RangeStartCol + i);
    if (!c->Options().ContainsAll(Options)) return false;
    return growing ? widths[i] < limits[i] : widths[i] > limits[i];
  };
  while (remaining > 0) {
    int32_t count = 0;
    int64_t room = 0;
    for (;;) {
      count = 0;
      room = 0;
      for (int32_t i = 0; i < n; ++i)
        if (eligible(i)) {
          ++count;
          room += growing ? limits[i] - widths[i] : widths[i] - limits[i];
        }
      // Only while fitting may a shrink go below the minimums. The widest column that still has
      // room gives up a tenth of its lower limit, say from 100 to 90, and the room is counted
      // again, until it suffices or no limit above 10 is left. The columns' real minimums stay as
      // they are.
      if (remaining > room && States.Contains(hsFitting) && !growing) {
        int32_t widest = -1;
        for (int32_t i = 0; i < n; ++i)
          if (eligible(i) && limits[i] > 10 && (widest < 0 || widths[i] > widths[widest])) widest = i;
        if (widest >= 0) {
          limits[widest] -= limits[widest] / 10;
          continue;
        }
      }
      break;
    }
    if (count == 0) break;
    // Asking for more than the room would keep the loop going without result, so the rest is cut
    // to what the columns can take.
    remaining = static_cast<int32_t>(std::min<int64_t>(remaining, room));
    // Ten pixels over three columns give 3 to each and leave 1 for the step below. A column that
    // reaches its limit takes less, and what it leaves goes into the next round.
    const int32_t each = remaining / count;
    int32_t extra = remaining % count;
    if (each > 0)
      for (int32_t i = 0; i < n; ++i)
        if (eligible(i)) {
          const int32_t move =
              growing ? std::min(each, limits[i] - widths[i]) : std::min(each, widths[i] - limits[i]);
          widths[i] += sign * move;
          remaining -= move;
        }
    int32_t i = start - RangeStartCol;
    int32_t guard = 0;
    // BonusPixel rotates the odd pixels so the same column does not get them each time. Growing
    // three unmarked columns of 50 by 1 gives 51, 50, 50 and marks the first; growing by 1 again
    // skips it and gives 51, 51, 50.
    while (extra > 0 && guard < 4 * n + 4) {
      if (i < 0 || i >= n) {
        // The end was reached with pixels left over, so the marks are flipped and the walk begins
        // again. The counter limits these rounds in case no column can take a pixel.
        for (int32_t k = 0; k < n; ++k) {
          TArborixColumn* c = Columns_->Items(RangeStartCol + k);
          if (c->Options().ContainsAll(Options)) c->BonusPixel = !c->BonusPixel;
        }
        i = start - RangeStartCol;
        ++guard;
        continue;
      }
      TArborixColumn* c = Columns_->Items(RangeStartCol + i);
      if (eligible(i) && c->BonusPixel != growing) {
        c->BonusPixel = growing;
        widths[i] += sign;
        --extra;
        --remaining;
      }
      i += sign;
    }
    if (guard >= 4 * n + 4) break;
  }
  // Tells SetWidth to leave the bonus marks alone while the computed widths are applied.
  States.Include(hsDistributing);
  int32_t result = 0;
  for (int32_t i = 0; i < n; ++i) {
    TArborixColumn* c = Columns_->Items(RangeStartCol + i);
    if (!c->Options().ContainsAll(Options)) continue;
    const int32_t old = c->Width();
    c->SetWidth(widths[i]);
    // Measured from the real widths, because SetWidth may still have limited the value.
    result += c->Width() - old;
  }
  States.Exclude(hsDistributing);
  return result;
}

// The range consists of display positions, not indexes, and a negative end means up to the last
// one. Each visible, resizable column in it gets the width of its widest content.
void TArborixHeader::AutoFitColumns(TSmartAutoFitType SmartAutoFitType, TColumnIndex RangeStartCol,
                                    TColumnIndex RangeEndCol) {
  const int32_t count = Columns_->Count();
  const int32_t start = std::max(0, RangeStartCol);
  const int32_t end = RangeEndCol < 0 ? count - 1 : std::min(count - 1, RangeEndCol);
  if (end < start) return;
  Owner_->StartLongOperation(okAutoFitColumns);
  // Events run inside the long operation and may throw, so it is finished on that path too.
  try {
    if (Owner_->OnBeforeAutoFitColumns) Owner_->OnBeforeAutoFitColumns(this, SmartAutoFitType);
    for (int32_t p = start; p <= end; ++p) {
      const TColumnIndex index = Columns_->ColumnAtPosition(static_cast<TColumnPosition>(p));
      TArborixColumn* c = Columns_->Items(index);
      if (!c || !c->Options().ContainsAll({coVisible, coResizable})) continue;
      // A copy for each column: a handler may change the method for one column without affecting
      // the next.
      TSmartAutoFitType type = SmartAutoFitType;
      bool allowed = true;
      if (Owner_->OnBeforeAutoFitColumn) Owner_->OnBeforeAutoFitColumn(this, index, type, allowed);
      // After a cancellation the loop still runs on, but no further column is measured or resized.
      if (!allowed || Owner_->OperationCanceled()) continue;
      const bool smart =
          type == smaAllColumns || (type == smaUseColumnOption && c->Options().Contains(coSmartResize));
      c->SetWidth(Owner_->GetMaxColumnWidth(index, smart));
      if (Owner_->OnAfterAutoFitColumn) Owner_->OnAfterAutoFitColumn(this, index);
    }
    if (Owner_->OnAfterAutoFitColumns) Owner_->OnAfterAutoFitColumns(this);
  } catch (...) {
    Owner_->FinishLongOperation(okAutoFitColumns);
    throw;
  }
  Owner_->FinishLongOperation(okAutoFitColumns);
}

void TArborixHeader::RestoreColumns() {
  for (int32_t p = Columns_->Count() - 1; p >= 0; --p) {
    TArborixColumn* c = Columns_->Items(Columns_->ColumnAtPosition(static_cast<TColumnPosition>(p)));
    if (c && c->Options().ContainsAll({coVisible, coResizable})) c->RestoreLastWidth();
  }
}

// Applies all limits of the header again, first for the height and then for the fixed columns. It
// needs a window and does nothing while the tree is loading or being destroyed.
void TArborixHeader::RescaleHeader() {
  if (Owner_->Loading() || Owner_->Destroying() || !Owner_->HandleAllocated()) return;
  States.Include(hsFitting);
  const int32_t h = Height_;
  // An impossible height also keeps SetHeight from returning early when the result equals the
  // current height.
  Height_ = -1;  // re-apply the limits
  SetHeight(h);
  RecalculateHeader();
  const TArborixFixedAreaConstraints& fc = FixedAreaConstraints_;
  if (fc.MinWidthPercent() || fc.MaxWidthPercent()) {
    for (int32_t i = 0; i < Columns_->Count(); ++i) {
      TArborixColumn* c = Columns_->Items(i);
      // Written directly because SetWidth skips the limits during a fit.
      if (c->Visible() && c->Fixed() && c->Width_ < c->MinWidth()) c->Width_ = c->MinWidth();
    }
    const int32_t fixed = Columns_->GetVisibleFixedWidth();
    const int32_t cw = Owner_->ClientWidth();
    const int32_t minFixed = static_cast<int32_t>(Percent(cw, fc.MinWidthPercent()));
    const int32_t maxFixed = static_cast<int32_t>(Percent(cw, fc.MaxWidthPercent()));
    // With a client width of 1000 and a maximum of 40 percent, fixed columns of 460 have to give
    // up 60; below the minimum they grow in the same way. If both percentages are set, the maximum
    // is checked first.
    if (fc.MaxWidthPercent() && fixed > maxFixed)
      ResizeColumns(maxFixed - fixed, 0, Columns_->Count() - 1, {coVisible, coFixed});
    else if (fc.MinWidthPercent() && fixed < minFixed)
      ResizeColumns(minFixed - fixed, 0, Columns_->Count() - 1, {coVisible, coFixed});
    Columns_->AdjustPosition(false);
  }
  States.Exclude(hsFitting);
  States.Exclude(hsFitPending);
}

// Gives one column the client width that the other visible columns leave, within its own limits.
// With 500 available and others of 180 and 120 it gets 200. Without a valid auto-size index, the
// column with the highest index is used.
void TArborixHeader::AdjustAutoSize(TColumnIndex CurrentIndex, bool Force) {
  (void)CurrentIndex;
  const int32_t count = Columns_->Count();
  if (count == 0) return;
  TColumnIndex target = Columns_->IsValidColumn(AutoSizeIndex_) ? AutoSizeIndex_ : count - 1;
  int32_t width = Owner_->HandleAllocated() ? Owner_->ClientWidth()
                                            : (Owner_->Host() ? Owner_->Host()->ControlWidth() : 0);
  for (int32_t i = 0; i < count; ++i)
    if (i != target && Columns_->Items(i)->Visible()) width -= Columns_->Items(i)->Width();
  TArborixColumn* t = Columns_->Items(target);
  width = std::min(width, t->MaxWidth());
  width = std::max(width, t->MinWidth());
  if (!Force && width == t->Width()) return;
  t->LastWidth_ = t->Width_;
  // Set directly, because SetWidth does not store a width for the auto-size column and would call
  // back into this method.
  t->Width_ = width;
  Columns_->AdjustPosition(false);
  // An update block is opened only if none is active, and it is closed again even if the resize
  // handler throws.
  const bool bracket = Owner_->UpdateCount() == 0;
  if (bracket) Owner_->BeginUpdate();
  try {
    Owner_->DoColumnResize(target);
  } catch (...) {
    if (bracket) Owner_->EndUpdate();
    throw;
  }
  if (bracket) Owner_->EndUpdate();
}

// Shares a change of the client width among the visible columns with coAutoSpring. The first call
// only records the width, as there is nothing to compare it with.
void TArborixHeader::AutoSpring() {
  const int32_t cw = Owner_->ClientWidth();
  if (Options_.Contains(hoAutoSpring) && LastClientWidth != 0) {
    const int32_t d = cw - LastClientWidth;
    if (d != 0) {
      const int32_t sign = d > 0 ? 1 : -1;
      float rest = static_cast<float>(std::abs(d));
      int32_t n = 0;
      for (int32_t i = 0; i < Columns_->Count(); ++i)
        if (Columns_->Items(i)->Options().ContainsAll({coVisible, coAutoSpring})) ++n;
      if (n > 0) {
        const float share = rest / static_cast<float>(n);
        for (int32_t i = 0; i < Columns_->Count() && rest >= 0; ++i) {
          TArborixColumn* c = Columns_->Items(i);
          if (!c->Options().ContainsAll({coVisible, coAutoSpring})) continue;
          // Widths are whole pixels, so each column keeps its fraction for the next time. One
          // pixel shared by two columns gives 0.5 each and changes nothing; after a second pixel
          // both reach 1.0 and grow by 1.
          const float amount = share + c->SpringRest;
          if (amount >= 1.0f) c->SetWidth(c->Width() + sign * static_cast<int32_t>(amount));
          c->SpringRest = amount - std::trunc(amount);
          rest -= share;
          if (rest < 0) break;
        }
      }
    }
  }
  LastClientWidth = cw;
}

void TArborixHeader::ChangeScale(int32_t M, int32_t D) {
  // A font taken from the tree is not scaled here, only one the header owns itself.
  if (!ParentFont_) Font_->Size = MulDiv(Font_->Size, M, D);
  SetHeight(MulDiv(Height_, M, D));
  for (int32_t i = 0; i < Columns_->Count(); ++i) {
    TArborixColumn* c = Columns_->Items(i);
    c->SetWidth(MulDiv(c->Width(), M, D));
  }
}

// A size equal to the tree's scaled default is left alone; only sizes that differ from it are
// multiplied by the factor.
void TArborixHeader::AutoScale(double HorzFactor, double VertFactor) {
  auto v = [VertFactor](int32_t x) { return RoundHalfEven(x * VertFactor); };
  auto h = [HorzFactor](int32_t x) { return RoundHalfEven(x * HorzFactor); };
  if (DefaultHeight_ != Owner_->Scaled(25)) DefaultHeight_ = v(DefaultHeight_);
  if (Height_ != Owner_->Scaled(25)) SetHeight(v(Height_));
  if (MinHeight_ != Owner_->Scaled(10)) MinHeight_ = v(MinHeight_);
  if (Columns_->DefaultWidth != Owner_->Scaled(50)) Columns_->DefaultWidth = h(Columns_->DefaultWidth);
  for (int32_t i = 0; i < Columns_->Count(); ++i) {
    TArborixColumn* c = Columns_->Items(i);
    // The maximum is scaled before the width, otherwise the old limit would cut the growth: at a
    // factor of 1.5, a width of 180 with a maximum of 200 becomes 270 within 300. Maximums of
    // 10000 and above stay as they are.
    if (c->MaxWidth_ < 10000) c->MaxWidth_ = h(c->MaxWidth_);
    c->SetWidth(h(c->Width()));
    c->MinWidth_ = h(c->MinWidth_);
    if (c->Spacing_ != Owner_->Scaled(3)) c->Spacing_ = h(c->Spacing_);
    if (c->Margin_ != Owner_->Scaled(4)) c->Margin_ = h(c->Margin_);
  }
}

// ---- Mouse handling.

TColumnIndex TArborixHeader::DetermineSplitterIndex(TPoint P) {
  Columns_->TrackIndex = NoColumn;
  if (Columns_->Count() == 0) return NoColumn;
  const int32_t fixed = Columns_->GetVisibleFixedWidth();
  const int32_t offset = Owner_->EffectiveOffsetX();
  const std::vector<TColumnIndex>& order = Columns_->PositionToIndex();
  if (!Owner_->UseRightToLeftAlignment()) {
    int32_t edge = static_cast<int32_t>(Owner_->RangeX()) - offset;
    // Walking from the right means that, where edges coincide, the rightmost column is found
    // first, so a column shrunk to nothing can be pulled open again.
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      TArborixColumn* c = Columns_->Items(*it);
      if (!c->Visible()) continue;
      int32_t e = edge;
      if (c->Fixed()) e += offset;
      // An edge that has scrolled beneath the fixed columns cannot be grabbed.
      const bool reachable = c->Fixed() || P.X > fixed;
      // The zone is lopsided: an edge at 200 is caught from 198 to 204.
      if (reachable && e - 3 < P.X && P.X < e + 5 && Columns_->CanSplitterResize(P, *it)) {
        Columns_->TrackIndex = *it;
        // Holds the column's left edge, so during tracking the new width is simply the mouse
        // position minus this value. From right to left it is the right edge and the subtraction
        // turns around.
        TrackPoint = TPoint{e - c->Width(), P.Y};
        return *it;
      }
      edge -= c->Width();
    }
  } else {
    int32_t edge = -offset;
    const int32_t cw = Owner_->ClientWidth();
    // From right to left, columns narrower than the client area sit against its right side, so the
    // starting edge moves by the free space.
    if (cw > static_cast<int32_t>(Owner_->RangeX())) edge += cw - static_cast<int32_t>(Owner_->RangeX());
    for (TColumnIndex index : order) {
      TArborixColumn* c = Columns_->Items(index);
      if (!c->Visible()) continue;
      int32_t e = edge;
      if (c->Fixed()) e += offset;
      const bool reachable = c->Fixed() || P.X > fixed;
      if (reachable && e - 5 < P.X && P.X < e + 3 && Columns_->CanSplitterResize(P, index)) {
        Columns_->TrackIndex = index;
        TrackPoint = TPoint{e + c->Width(), P.Y};
        return index;
      }
      edge += c->Width();
    }
  }
  return NoColumn;
}

bool TArborixHeader::InColumnResizeZone(TPoint P) {
  if (!Options_.Contains(hoColumnResize)) return false;
  const TColumnIndex c = DetermineSplitterIndex(P);
  if (c < 0) return false;
  if (InHeader(P)) return true;
  // Below the header only the edge between the fixed and the scrolling columns.
  TArborixColumn* col = Columns_->Items(c);
  const TColumnIndex next = Columns_->GetNextVisibleColumn(c);
  return col->Fixed() && next > InvalidColumn && !Columns_->Items(next)->Fixed() &&
         P.Y <= static_cast<int32_t>(Owner_->RangeY());
}

bool TArborixHeader::InHeightZone(TPoint P) {
  if (!InHeaderSplitterArea(P)) return false;
  bool allowed = Options_.Contains(hoHeightResize);
  // The option gives the default, and the handler may overrule it either way.
  if (Owner_->OnCanSplitterResizeHeader) Owner_->OnCanSplitterResizeHeader(this, P, allowed);
  return allowed;
}

void TArborixHeader::DragTo(TPoint P) {
  TPoint q = P;
  // As with hovering, this moves the point past the group row so that dragging over the upper half
  // still finds a column.
  q.Y += Height_;
  const TColumnIndex candidate = Columns_->ColumnFromPosition(q, true);
  bool before = Columns_->DropBefore;
  TColumnIndex target = NoColumn;
  if (Columns_->IsValidColumn(candidate)) {
    target = candidate;
    int32_t l, r;
    Columns_->GetColumnBounds(candidate, l, r);
    // The half of the column under the mouse decides the side: between 100 and 200, a mouse at 140
    // drops before it and one at 160 after it.
    before = (l + r) / 2 > P.X;
  }
  if (target != Columns_->DropTarget || before != Columns_->DropBefore) {
    Invalidate(Columns_->Items(Columns_->DropTarget));
    Columns_->DropTarget = target;
    Columns_->DropBefore = before;
    Invalidate(Columns_->Items(target));
  }
}

// Handles one header message and returns true if it was used up here, so that the tree does not
// act on it as well.
bool TArborixHeader::HandleMessage(THeaderMessage& Message) {
  TArborixBaseTree* tree = Owner_;
  TArborixHost* host = tree->Host();
  const TPoint p = Message.Pos;
  // Ends whatever is in progress on escape or loss of focus. A column drag is dropped without
  // moving anything, while a tracked width or height keeps the size reached so far and reports its
  // end.
  auto endTracking = [&]() {
    bool consumed = false;
    if (States.Contains(hsColumnDrag)) {
      if (host) {
        host->ReleaseCapture();
        host->SetCursor(crDefault);
      }
      States.Exclude(hsColumnDrag);
      Columns_->DropTarget = NoColumn;
      Invalidate(nullptr);
      return true;
    }
    if (States.Contains(hsWidthTrack) || States.Contains(hsHeightTrack) ||
        States.Contains(hsWidthTrackWait) || States.Contains(hsHeightTrackWait)) {
      if (host) host->ReleaseCapture();
      if (States.Contains(hsWidthTrack) && tree->OnAfterColumnWidthTracking)
        tree->OnAfterColumnWidthTracking(this, Columns_->TrackIndex);
      if (States.Contains(hsHeightTrack) && tree->OnAfterHeaderHeightTracking)
        tree->OnAfterHeaderHeightTracking(this);
      consumed = true;
    }
    for (auto s : {hsWidthTrack, hsWidthTrackWait, hsHeightTrack, hsHeightTrackWait}) States.Exclude(s);
    return consumed;
  };
  switch (Message.Kind) {
    case hmkSize:
      if (tree->HasState(tsWindowCreating)) return false;
      if (Options_.Contains(hoAutoResize)) {
        AdjustAutoSize(-2, false);
        Invalidate(nullptr);
      } else if (!States.Contains(hsFitting)) {
        RescaleHeader();
        Invalidate(nullptr);
      }
      return false;
    case hmkKillFocus:
      return endTracking();
    case hmkKeyDown:
      if (Message.Key == VK_ESCAPE) return endTracking();
      return false;
    case hmkMouseMove: {
      bool consumed = false;
      // The press only prepared the tracking; the first move makes it real, so a click without a
      // move changes no size.
      if (States.Contains(hsWidthTrackWait)) {
        States.Exclude(hsWidthTrackWait);
        States.Include(hsWidthTrack);
      }
      if (States.Contains(hsHeightTrackWait)) {
        States.Exclude(hsHeightTrackWait);
        States.Include(hsHeightTrack);
      }
      if (States.Contains(hsWidthTrack)) {
        consumed = true;
        bool allowed = true;
        TPoint track = TrackPoint;
        if (tree->OnColumnWidthTracking)
          tree->OnColumnWidthTracking(this, Columns_->TrackIndex, Message.Shift, track, p, allowed);
        // The handler may have moved the reference point, and the width below is measured from it.
        TrackPoint = track;
        if (allowed && Columns_->IsValidColumn(Columns_->TrackIndex)) {
          const int32_t w = tree->UseRightToLeftAlignment() ? TrackPoint.X - p.X : p.X - TrackPoint.X;
          TArborixColumn* c = Columns_->Items(Columns_->TrackIndex);
          const TColumnIndex neighbour = tree->UseRightToLeftAlignment()
                                             ? Columns_->GetPreviousVisibleColumn(Columns_->TrackIndex)
                                             : Columns_->GetNextVisibleColumn(Columns_->TrackIndex);
          // The auto-size column cannot be set directly, so its neighbour takes up the difference.
          // Pulling it from 200 to 180 widens a neighbour of 100 to 120, and the automatic sizing
          // then leaves the column 180.
          if (Options_.Contains(hoAutoResize) && Columns_->TrackIndex == AutoSizeIndex_ &&
              Columns_->IsValidColumn(neighbour) &&
              Columns_->Items(neighbour)->Options().Contains(coResizable) && c->MinWidth() < w &&
              w < c->MaxWidth()) {
            TArborixColumn* n = Columns_->Items(neighbour);
            n->SetWidth(n->Width() + c->Width() - w);
          } else {
            c->SetWidth(w);
          }
        }
      } else if (States.Contains(hsHeightTrack)) {
        consumed = true;
        // Measured from the lower edge of the header, so Y is the change in height itself.
        TPoint q{p.X, p.Y - tree->HeaderRect().Bottom};
        bool allowed = true;
        if (tree->OnHeaderHeightTracking) tree->OnHeaderHeightTracking(this, q, Message.Shift, allowed);
        if (allowed) SetHeight(Height_ + q.Y);
      } else if (States.Contains(hsColumnDragWait)) {
        consumed = true;
        const int32_t dx = host ? host->SystemMetric(amDragWidth) : 4;
        const int32_t dy = host ? host->SystemMetric(amDragHeight) : 4;
        const TPoint start = host ? host->ScreenToClient(DragStart) : DragStart;
        // A drag begins only once the mouse has left the system's drag distance; smaller movements
        // still count as a click.
        if (Options_.Contains(hoDrag) && (std::abs(p.X - start.X) > dx || std::abs(p.Y - start.Y) > dy)) {
          bool allowed = true;
          if (tree->OnHeaderDragging) tree->OnHeaderDragging(this, Columns_->DownIndex, allowed);
          if (allowed) {
            Invalidate(Columns_->Items(Columns_->DownIndex));
            // Clearing the pressed column keeps the later release from being taken as a click on
            // it. The dragged column is therefore looked up again from the starting point.
            Columns_->DownIndex = NoColumn;
            Columns_->HoverIndex = NoColumn;
            Columns_->DropTarget = NoColumn;
            const TColumnIndex drag = Columns_->ColumnFromPosition(start, true);
            Columns_->DragIndex = drag > InvalidColumn ? drag : NoColumn;
            if (host) host->SetCursor(crDrag);
            States.Exclude(hsColumnDragWait);
            States.Include(hsColumnDrag);
          }
        }
      } else if (States.Contains(hsColumnDrag)) {
        consumed = true;
        DragTo(p);
      }
      if (InHeader(p)) {
        if (tree->OnHeaderMouseMove) tree->OnHeaderMouseMove(this, Message.Shift, p.X, p.Y);
        const bool changed = Columns_->UpdateHover(TPoint{p.X, p.Y - tree->HeaderRect().Top});
        if (changed || (Columns_->DownIndex >= 0 && Columns_->DownIndex != Columns_->HoverIndex)) {
          Invalidate(nullptr);
          if (Options_.Contains(hoShowHint) && host) host->CancelHint();
        }
      } else {
        // Leaving the header drops the press: a release out here is no click.
        if (Columns_->HoverIndex >= 0) Invalidate(Columns_->Items(Columns_->HoverIndex));
        Columns_->HoverIndex = Columns_->DownIndex = Columns_->ClickIndex = NoColumn;
        Columns_->CheckBoxHit = false;
      }
      // Must come before the zone tests below, because InColumnResizeZone resets TrackIndex, which
      // an active width tracking still needs.
      if (IsBusy()) return true;
      if (consumed) return true;
      int32_t cursor = crDefault;
      if (InHeightZone(p) && Options_.Contains(hoHeightResize))
        cursor = crVSplit;
      else if (InColumnResizeZone(p))
        cursor = crHSplit;
      if (tree->OnGetHeaderCursor) tree->OnGetHeaderCursor(this, cursor);
      if (cursor != crDefault) {
        if (host) host->SetCursor(cursor);
        return true;
      }
      return false;
    }
    case hmkLButtonDown: {
      tree->CancelAppHint();
      tree->StopTimer(ScrollTimer);
      tree->DoStateChange({}, {tsScrolling, tsScrollPending});
      // Kept in screen coordinates, so the starting point stays right if the window moves before
      // the drag begins.
      DragStart = host ? host->ClientToScreen(p) : p;
      // The height zone is tested first, so it wins where the lower edge meets a column edge.
      if (InHeightZone(p)) {
        Columns_->HoverIndex = NoColumn;
        if (tree->OnBeforeHeaderHeightTracking) tree->OnBeforeHeaderHeightTracking(this, Message.Shift);
        States.Include(hsHeightTrackWait);
        if (host) host->SetCapture();
        return true;
      }
      if (InColumnResizeZone(p)) {
        Columns_->HoverIndex = NoColumn;
        if (tree->OnBeforeColumnWidthTracking)
          tree->OnBeforeColumnWidthTracking(this, Columns_->TrackIndex, Message.Shift);
        States.Include(hsWidthTrackWait);
        if (host) host->SetCapture();
        return true;
      }
      if (InHeader(p)) {
        Columns_->DetermineDownColumn(p);
        if (Columns_->DownIndex >= 0 && Options_.Contains(hoDrag) &&
            Columns_->Items(Columns_->DownIndex)->Options().Contains(coDraggable)) {
          States.Include(hsColumnDragWait);
          if (host) host->SetCapture();
        }
        if (tree->OnHeaderMouseDown) tree->OnHeaderMouseDown(this, mbLeft, Message.Shift, p.X, p.Y);
        return true;
      }
      return false;
    }
    case hmkLButtonUp: {
      tree->CancelAppHint();
      // Remembered now, since the states are cleared further down and the return value still
      // depends on it.
      const bool anyState = IsBusy();
      if (anyState) {
        if (host) host->ReleaseCapture();
        if (States.Contains(hsWidthTrack) && !InHeader(p) && host) host->SetCursor(crDefault);
        if (States.Contains(hsColumnDrag)) {
          if (host) host->SetCursor(crDefault);
          const TColumnIndex target = Columns_->DropTarget, drag = Columns_->DragIndex;
          const bool inside = host ? PtInRect(host->ClientArea(), p) : true;
          if (Columns_->IsValidColumn(target) && target != drag && Columns_->IsValidColumn(drag) && inside) {
            TArborixColumn* d = Columns_->Items(drag);
            const TColumnPosition old = d->Position();
            const TColumnPosition tp = Columns_->Items(target)->Position();
            TColumnPosition np;
            // The dragged column leaves its old place first, so targets further right move down by
            // one. In the order A, B, C, D, dropping A before D gives position 2 and B, C, A, D;
            // dropping D before B gives position 1.
            if (Columns_->DropBefore)
              np = tp > old ? (tp > 0 ? tp - 1 : 0) : tp;
            else
              np = tp > old ? tp : tp + 1;
            d->SetPosition(np);
            if (tree->OnHeaderDragged) tree->OnHeaderDragged(this, drag, old);
          } else if (tree->OnHeaderDraggedOut) {
            tree->OnHeaderDraggedOut(this, drag, p);
          }
          Columns_->DropTarget = NoColumn;
          Invalidate(nullptr);
        }
      }
      const bool wasDragging = States.Contains(hsColumnDrag);
      if (Columns_->DownIndex >= 0 && !wasDragging) Columns_->HandleClick(p, mbLeft, false, false);
      if (anyState && tree->OnHeaderMouseUp) tree->OnHeaderMouseUp(this, mbLeft, Message.Shift, p.X, p.Y);
      if (Columns_->TrackIndex >= 0) {
        // TrackIndex may also be left over from just hovering over an edge, so the event depends
        // on the tracking state.
        if (States.Contains(hsWidthTrack) && tree->OnAfterColumnWidthTracking)
          tree->OnAfterColumnWidthTracking(this, Columns_->TrackIndex);
        Invalidate(Columns_->Items(Columns_->TrackIndex));
        Columns_->TrackIndex = NoColumn;
      }
      if (Columns_->DownIndex >= 0) Invalidate(Columns_->Items(Columns_->DownIndex));
      Columns_->DownIndex = NoColumn;
      if (States.Contains(hsHeightTrack) && tree->OnAfterHeaderHeightTracking)
        tree->OnAfterHeaderHeightTracking(this);
      // Cleared only after the events, so that handlers can still see what was in progress.
      for (auto s :
           {hsColumnDrag, hsColumnDragWait, hsWidthTrack, hsWidthTrackWait, hsHeightTrack, hsHeightTrackWait})
        States.Exclude(s);
      return anyState;
    }
    case hmkLButtonDblClk:
    case hmkRButtonDblClk:
    case hmkMButtonDblClk: {
      if (InHeightZone(p) && Options_.Contains(hoHeightDblClickResize) && DefaultHeight_ > 0) {
        TPoint q = p;
        bool allowed = true;
        if (tree->OnHeaderHeightDblClickResize)
          tree->OnHeaderHeightDblClickResize(this, q, Message.Shift, allowed);
        if (allowed) SetHeight(DefaultHeight_);
        return true;
      }
      if (Message.Kind == hmkLButtonDblClk && InColumnResizeZone(p) && Options_.Contains(hoDblClickResize) &&
          Columns_->TrackIndex >= 0) {
        bool allowed = true;
        if (tree->OnColumnWidthDblClickResize)
          tree->OnColumnWidthDblClickResize(this, Columns_->TrackIndex, Message.Shift, p, allowed);
        if (allowed) {
          // AutoFitColumns expects display positions, while TrackIndex is a column index.
          const TColumnPosition pos = Columns_->Items(Columns_->TrackIndex)->Position();
          AutoFitColumns(smaUseColumnOption, static_cast<TColumnIndex>(pos), static_cast<TColumnIndex>(pos));
        }
        return true;
      }
      if (Message.Kind != hmkLButtonDblClk && InHeader(p)) {
        Columns_->HandleClick(p, Message.Kind == hmkRButtonDblClk ? mbRight : mbMiddle, true, true);
        return true;
      }
      return InHeader(p);
    }
    case hmkRButtonDown:
      if (InHeader(p)) {
        if (tree->OnHeaderMouseDown) tree->OnHeaderMouseDown(this, mbRight, Message.Shift, p.X, p.Y);
        return true;
      }
      return false;
    case hmkRButtonUp: {
      tree->CancelAppHint();
      if (!InHeader(p)) return false;
      // Forced, because pressing the right button records no pressed column to compare with.
      Columns_->HandleClick(p, mbRight, true, false);
      if (tree->OnHeaderMouseUp) tree->OnHeaderMouseUp(this, mbRight, Message.Shift, p.X, p.Y);
      Columns_->DownIndex = Columns_->TrackIndex = NoColumn;
      Columns_->CheckBoxHit = false;
      TArborixPopupMenu* menu = PopupMenu;
      // The event is asked only if the header has no menu of its own; without any menu the message
      // still counts as handled.
      if (!menu && tree->OnGetPopupMenu) {
        bool askParent = true;
        const TColumnIndex c = Columns_->ColumnFromPosition(p, true);
        tree->OnGetPopupMenu(tree, nullptr, c, p, askParent, menu);
      }
      if (!menu) return true;
      tree->StopTimer(ScrollTimer);
      tree->DoStateChange({}, {tsScrolling, tsScrollPending});
      Columns_->HoverIndex = NoColumn;
      if (host) host->PopupMenu(menu, host->ClientToScreen(p));
      // Selection states that a press may have left pending are dropped, so that closing the menu
      // does not continue a selection drag.
      tree->DoStateChange({}, {tsDrawSelPending, tsDrawSelecting});
      if (host && host->HasCapture()) host->ReleaseCapture();
      Message.Result = 1;
      return true;
    }
    case hmkMButtonDown:
      if (InHeader(p)) {
        if (tree->OnHeaderMouseDown) tree->OnHeaderMouseDown(this, mbMiddle, Message.Shift, p.X, p.Y);
        return true;
      }
      return false;
    case hmkMButtonUp:
      if (!InHeader(p)) return false;
      Columns_->HandleClick(p, mbMiddle, true, false);
      if (tree->OnHeaderMouseUp) tree->OnHeaderMouseUp(this, mbMiddle, Message.Shift, p.X, p.Y);
      Columns_->DownIndex = NoColumn;
      Columns_->CheckBoxHit = false;
      return true;
    case hmkParentFontChanged:
      if (ParentFont_) *Font_ = tree->Font();
      return false;
    case hmkMouseLeave:
      if (Columns_->HoverIndex >= 0) Invalidate(Columns_->Items(Columns_->HoverIndex));
      Columns_->HoverIndex = Columns_->ClickIndex = Columns_->DownIndex = NoColumn;
      return false;
    case hmkBiDiModeChanged:
      for (int32_t i = 0; i < Columns_->Count(); ++i) Columns_->Items(i)->ParentBiDiModeChanged();
      return false;
  }
  return false;
}
