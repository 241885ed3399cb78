// Option sets, colours and scroll-bar options, and how their changes reach the tree.
#include "treeview/options.h"

#include "treeview/base_tree.h"

namespace {

// Holds the settings of a tree and passes on the effects of changing them. The setters that can
// affect the tree drop out when nothing changes, store the new value, and then repaint, rebuild
// the cache, clear the selection or update the scroll bars as the changed option requires. Much of
// that work is done only for an owner that passes this test: present, finished loading and with
// its handle allocated. Without an owner the objects still work as plain value holders.
bool Live(const TArborixBaseTree* Tree) { return Tree && !Tree->Loading() && Tree->HandleAllocated(); }

}  // namespace

// The defaults go straight into the fields, so no setter runs and the owner is not called while it
// may still be under construction.
TArborixCustomTreeOptions::TArborixCustomTreeOptions(TArborixBaseTree* Owner)
    : Owner_(Owner),
      PaintOptions_{toHideFocusRect, toShowButtons, toShowDropmark,    toShowRoot,
                    toShowTreeLines, toThemeAware,  toUseBlendedImages},
      AutoOptions_{toAutoDropExpand,       toAutoScrollOnExpand,   toAutoSort,
                   toAutoTristateTracking, toAutoDeleteMovedNodes, toAutoChangeScale},
      SelectionOptions_{toFullRowSelect, toRightClickSelect, toSimpleDrawSelection},
      MiscOptions_{toFullRepaintOnResize, toToggleOnDblClick} {}

void TArborixCustomTreeOptions::SetPaintOptions(TArborixPaintOptions Value) {
  if (Value == PaintOptions_) return;
  const TArborixPaintOptions old = PaintOptions_;
  // Only switching toFixedIndent on brings in toShowRoot: from an empty set, {toFixedIndent} is
  // stored as {toFixedIndent, toShowRoot}. While toFixedIndent stays on, a later call can take
  // toShowRoot out again.
  if (Value.Contains(toFixedIndent) && !old.Contains(toFixedIndent)) Value.Include(toShowRoot);
  TArborixBaseTree* t = Owner_;
  if (!t) {
    PaintOptions_ = Value;
    return;
  }
  // The cache builder reads these options: keep it away while they change, and let a usable cache stay so.
  const bool wasUsingCache = t->HasState(tsUseCache);
  t->InterruptValidation();
  PaintOptions_ = Value;
  // Puts tsUseCache back in case the interruption dropped it, but not when the tree is waiting for
  // validation, as its cache is then out of date.
  if (wasUsingCache && !t->HasState(tsValidationNeeded)) t->DoStateChange({tsUseCache});
  const bool showFilteredChanged = old.Contains(toShowFilteredNodes) != Value.Contains(toShowFilteredNodes);
  if (!t->Loading() && showFilteredChanged) {
    // The update bracket is used only with an allocated handle, and the same flag decides on
    // EndUpdate, so the two calls stay paired.
    const bool bracket = t->HandleAllocated();
    if (bracket) t->BeginUpdate();
    t->InterruptValidation();
    const bool show = Value.Contains(toShowFilteredNodes);
    for (PArborixNode n = t->GetFirstNoInit(); n; n = t->GetNextNoInit(n)) {
      if (!n->Has(vsFiltered)) continue;
      // Filtered nodes gain or lose their own height in the totals. A node 18 high adds 18 when
      // filtered nodes become shown and -18 when they become hidden; the cast comes before the
      // minus so that the result is signed.
      t->AdjustTotalHeight(n, show ? n->NodeHeight : -static_cast<int32_t>(n->NodeHeight), true);
      // The visible count follows only nodes that pass FullyVisible: if three nodes are filtered
      // and one of them fails the test, hiding them lowers the count by 2.
      if (t->FullyVisible(n)) {
        if (show)
          t->VisibleCount_.fetch_add(1, std::memory_order_relaxed);
        else
          t->VisibleCount_.fetch_sub(1, std::memory_order_relaxed);
      }
    }
    // The heights summed above have changed, so cached positions no longer match.
    t->InvalidateCache();
    if (bracket) t->EndUpdate();
  }
  if (Live(t)) {
    if (old.Contains(toThemeAware) != Value.Contains(toThemeAware)) {
      if (Value.Contains(toThemeAware))
        t->DoStateChange({tsUseThemes});
      else
        t->DoStateChange({}, {tsUseThemes});
    }
    // Placing children above or below their parent moves nodes, so the cache is rebuilt. Inside an
    // update it is only marked invalid here, and validation is not asked for.
    if (old.Contains(toChildrenAbove) != Value.Contains(toChildrenAbove)) {
      t->InterruptValidation();
      t->InvalidateCache();
      if (t->UpdateCount() == 0) t->ValidateCache();
    }
    t->Invalidate();
  }
}

// Stored without a comparison or a repaint, as the new value changes nothing already drawn.
void TArborixCustomTreeOptions::SetAnimationOptions(TArborixAnimationOptions Value) {
  AnimationOptions_ = Value;
}

void TArborixCustomTreeOptions::SetAutoOptions(TArborixAutoOptions Value) {
  if (Value == AutoOptions_) return;
  const TArborixAutoOptions old = AutoOptions_;
  AutoOptions_ = Value;
  // Of the automatic options, only column spanning leads to a repaint here; the others are just
  // stored.
  if (Live(Owner_) && old.Contains(toAutoSpanColumns) != Value.Contains(toAutoSpanColumns))
    Owner_->Invalidate();
}

void TArborixCustomTreeOptions::SetSelectionOptions(TArborixSelectionOptions Value) {
  if (Value == SelectionOptions_) return;
  const TArborixSelectionOptions old = SelectionOptions_;
  SelectionOptions_ = Value;
  TArborixBaseTree* t = Owner_;
  if (!t) return;
  // Changing toMultiSelect in either direction clears the selection. The two constraints clear it
  // only when switched on, because the nodes selected so far may break the new rule; lifting a
  // constraint cannot make them invalid.
  if (old.Contains(toMultiSelect) != Value.Contains(toMultiSelect) ||
      (Value.Contains(toLevelSelectConstraint) && !old.Contains(toLevelSelectConstraint)) ||
      (Value.Contains(toSiblingSelectConstraint) && !old.Contains(toSiblingSelectConstraint)))
    t->ClearSelection();
  // Must come before the unconditional reset below, which would hide that another column had the
  // focus and a repaint is due.
  if (old.Contains(toExtendedFocus) && !Value.Contains(toExtendedFocus) && t->FocusedColumn() > 0 &&
      t->HandleAllocated()) {
    t->FocusedColumn_ = t->Header().MainColumn();
    t->Invalidate();
  }
  // Keeps the rule that without toExtendedFocus the focused column is the main column, whichever
  // selection option changed.
  if (!Value.Contains(toExtendedFocus)) t->FocusedColumn_ = t->Header().MainColumn();
}

void TArborixCustomTreeOptions::SetMiscOptions(TArborixMiscOptions Value) {
  if (Value == MiscOptions_) return;
  const TArborixMiscOptions old = MiscOptions_;
  MiscOptions_ = Value;
  // A new window style for toFullRepaintOnResize has no meaning for the widget glue: it repaints fully.
  if (Live(Owner_) && old.Contains(toCheckSupport) != Value.Contains(toCheckSupport)) Owner_->Invalidate();
}

// Goes through the setters of Dest rather than copying fields, so the tree that owns Dest reacts
// to each set that differs.
void TArborixCustomTreeOptions::AssignTo(TArborixCustomTreeOptions& Dest) const {
  Dest.SetPaintOptions(PaintOptions_);
  Dest.SetAnimationOptions(AnimationOptions_);
  Dest.SetAutoOptions(AutoOptions_);
  Dest.SetSelectionOptions(SelectionOptions_);
  Dest.SetMiscOptions(MiscOptions_);
}

TCustomStringTreeOptions::TCustomStringTreeOptions(TArborixBaseTree* Owner)
    : TArborixCustomTreeOptions(Owner), StringOptions_{toAutoAcceptEditChange} {}

void TCustomStringTreeOptions::SetStringOptions(TArborixStringOptions Value) {
  if (Value == StringOptions_) return;
  const TArborixStringOptions old = StringOptions_;
  StringOptions_ = Value;
  if (Live(Owner_) && old.Contains(toShowStaticText) != Value.Contains(toShowStaticText))
    Owner_->Invalidate();
}

void TCustomStringTreeOptions::AssignTo(TArborixCustomTreeOptions& Dest) const {
  // Dest may be a plain option object without string options; the cast then gives null and only
  // the common sets are copied.
  if (auto* s = dynamic_cast<TCustomStringTreeOptions*>(&Dest)) s->SetStringOptions(StringOptions_);
  TArborixCustomTreeOptions::AssignTo(Dest);
}

// ---- Colours.

TArborixColors::TArborixColors(TArborixBaseTree* Owner)
    : Owner_(Owner), Colors_{clGrayText,      clHighlight, clHighlight, clHighlight,  clGrayText,
                             clGrayText,      clBtnFace,   clBtnFace,   clWindowText, clHighlight,
                             clBtnFace,       clHighlight, clHighlight, clHighlight,  clGrayText,
                             clHighlightText, clBtnFace,   clNone,      clNone} {}

void TArborixColors::SetColor(TArborixColorIndex Index, TColor Value) {
  // An index past the table is ignored, which keeps the array access below in range.
  if (Index >= ciColorCount || Colors_[Index] == Value) return;
  Colors_[Index] = Value;
  // The border colour redraws the frame, which the widget glue draws itself; others repaint rows.
  if (Live(Owner_) && Index != ciBorderColor) Owner_->Invalidate();
}

void TArborixColors::Assign(const TArborixColors& Source) {
  // Copies the whole table at once for a single repaint, where SetColor would ask for one per
  // colour. Inside an update no repaint is requested, and Owner_ stays as it was.
  Colors_ = Source.Colors_;
  if (Owner_ && Owner_->UpdateCount() == 0) Owner_->Invalidate();
}

// Taken from the owner at each call instead of the colour table, so it follows the tree's colour;
// clWindow stands in when there is no owner.
TColor TArborixColors::BackGroundColor() const { return Owner_ ? Owner_->Color() : clWindow; }

TColor TArborixColors::HeaderFontColor() const {
  return Owner_ ? Owner_->Header().Font().Color : clWindowText;
}

TColor TArborixColors::NodeFontColor() const { return Owner_ ? Owner_->Font().Color : clWindowText; }

// ---- Scroll-bar options.

TScrollBarOptions::TScrollBarOptions(TArborixBaseTree* Owner) : Owner_(Owner) {}

void TScrollBarOptions::SetAlwaysVisible(bool Value) {
  if (AlwaysVisible_ == Value) return;
  AlwaysVisible_ = Value;
  // Re-creating the window for a new style means here: show or hide the bars again.
  if (Live(Owner_)) Owner_->UpdateScrollBars(true);
}

void TScrollBarOptions::SetScrollBars(TScrollStyle Value) {
  if (ScrollBars_ == Value) return;
  ScrollBars_ = Value;
  if (Live(Owner_)) Owner_->UpdateScrollBars(true);
}

void TScrollBarOptions::Assign(const TScrollBarOptions& Source) {
  // These two use the setters because a change may have to update the bars at once; the remaining
  // values are plain fields and are only copied.
  SetAlwaysVisible(Source.AlwaysVisible_);
  SetScrollBars(Source.ScrollBars_);
  ScrollBarStyle = Source.ScrollBarStyle;
  HorizontalIncrement = Source.HorizontalIncrement;
  VerticalIncrement = Source.VerticalIncrement;
}

// The automatic styles count as having the bar, even if it is not showing at the moment. With
// ssAutoBoth both this and HasVertical are true, with ssVertical only HasVertical.
bool TScrollBarOptions::HasHorizontal() const {
  return ScrollBars_ == ssHorizontal || ScrollBars_ == ssBoth || ScrollBars_ == ssAutoHorizontal ||
         ScrollBars_ == ssAutoBoth;
}

bool TScrollBarOptions::HasVertical() const {
  return ScrollBars_ == ssVertical || ScrollBars_ == ssBoth || ScrollBars_ == ssAutoVertical ||
         ScrollBars_ == ssAutoBoth;
}
