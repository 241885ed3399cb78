// Expanding and collapsing nodes, the scrolling that keeps the toggled node in place, the sliding toggle
// animation, and the whole-tree forms.
#include "treeview/base_tree.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The one or two bands of the window that slide while a node toggles.
struct TToggleAnimationData {
  // Borrowed from the tree for the duration of one animation.
  TArborixHost* Host = nullptr;
  TRect R1, R2;
  uint8_t Mode1 = 2, Mode2 = 2;  // 0 up, 1 down, 2 none
  // Pixels the second band moves for each pixel of the first, that is steps2 / steps1.
  double ScaleFactor = 0;
  // The part of the second band's movement lost to rounding, carried into the next step.
  double MissedSteps = 0;
  // How the strip a band uncovers is filled, left to right.
  std::vector<TArborixStripColor> StripColors;
};

// Slides a band by S pixels; in the first step the strip it uncovers (S + 1 pixels high, at its bottom when
// it moves up, at its top when it moves down) is filled with the colours of what lies there.
void MoveBand(const TToggleAnimationData& D, const TRect& R, uint8_t Mode, int32_t S, bool FirstStep) {
  // A scaled second band can come out at zero pixels in a step, in which case nothing is scrolled.
  if (Mode == 2 || S <= 0) return;
  D.Host->ScrollWindow(0, Mode == 0 ? -S : S, R, R);
  if (!FirstStep) return;
  // With S = 4 and a band ending at 100, the strip for an upward move is 95..100. Later steps rely
  // on the scrolling alone.
  const TRect strip = Mode == 0 ? TRect{R.Left, R.Bottom - S - 1, R.Right, R.Bottom}
                                : TRect{R.Left, R.Top, R.Right, R.Top + S + 1};
  for (const TArborixStripColor& c : D.StripColors) {
    TRect part;
    if (IntersectRect(part, strip, TRect{c.Left, strip.Top, c.Right, strip.Bottom}))
      D.Host->FillRect(part, c.Color);
  }
}

bool ToggleCallback(uint32_t Step, uint32_t StepSize, void* Data) {
  auto* d = static_cast<TToggleAnimationData*>(Data);
  // Animate ends with a call of step 0 and size 0. It must return here, since step 0 would
  // otherwise count as the first step again.
  if (StepSize == 0) return true;
  int32_t s2 = static_cast<int32_t>(StepSize);
  if (d->Mode1 != 2) {
    MoveBand(*d, d->R1, d->Mode1, static_cast<int32_t>(StepSize), Step == 0);
    if (d->Mode2 != 2) {
      if (d->ScaleFactor <= 0) {
        s2 = 0;
      } else {
        // With a factor of 0.5 and a step size of 1, the first step gives 0.5, rounded to even as
        // 0, and leaves 0.5 missed. The next gives (1 + 0.5) * 0.5 = 0.75, rounded to 1, and
        // leaves 0. The second band thus moves one pixel for two of the first.
        s2 = static_cast<int32_t>(std::nearbyint((StepSize + d->MissedSteps) * d->ScaleFactor));
        d->MissedSteps = StepSize * d->ScaleFactor + d->MissedSteps - s2;
      }
    }
  }
  if (d->Mode2 != 2) MoveBand(*d, d->R2, d->Mode2, s2, Step == 0);
  d->Host->UpdateWindow();
  return true;
}

}  // namespace

bool TArborixBaseTree::Animate(uint32_t Steps, uint32_t Duration, const TAnimateCallback& Callback,
                               void* Data) {
  // A nested call, or one without a host, returns true although nothing was animated; false means
  // just that Duration is zero.
  if (HasState(tsInAnimation) || Duration == 0 || !Host_) return Duration != 0;
  DoStateChange({tsInAnimation});
  // The destructor leaves the animation state on every way out, also when the callback throws.
  // Otherwise each later animation would be refused as nested.
  struct TLeave {
    TArborixBaseTree* T;
    ~TLeave() { T->DoStateChange({}, {tsInAnimation, tsCancelHintAnimation}); }
  } leave{this};
  // At least one pixel per frame, more when there are more pixels than milliseconds. 60 steps in
  // 200 ms give size 1 and 60 frames of 3 ms; 300 steps in 100 ms give size 3 and 100 frames of 1
  // ms.
  uint32_t stepSize =
      static_cast<uint32_t>(std::nearbyint(std::max(1.0f, static_cast<float>(Steps) / Duration)));
  uint32_t remainingSteps = Steps / stepSize;
  uint32_t remainingTime = Duration;
  uint32_t nextStep = 0;
  while (remainingSteps > 0 && remainingTime > 0 && !Host_->Terminating()) {
    const uint32_t start = Host_->TickCount();
    const uint32_t deadline = start + remainingTime / remainingSteps;
    if (!Callback(nextStep, stepSize, Data)) break;
    // The frame is on the screen; wait for the next one without spinning.
    const int32_t wait = static_cast<int32_t>(deadline - Host_->TickCount());
    if (wait > 0) Host_->Sleep(static_cast<uint32_t>(wait));
    const uint32_t elapsed = Host_->TickCount() - start;
    // Tested before the subtraction, because remainingTime is unsigned and would wrap to a huge
    // value.
    if (elapsed > remainingTime) {
      remainingTime = 0;
      remainingSteps = 0;
    } else {
      remainingTime -= elapsed;
      --remainingSteps;
      // When less than a millisecond is left per frame, the steps grow and the frames become
      // fewer. With 10 ms left for 25 frames of size 1, the size becomes 2 and 10 / 2 = 5 frames
      // remain, 2 ms each. With no time left the count drops to zero and the loop ends.
      while (remainingSteps > 0 && remainingTime / remainingSteps == 0) {
        ++stepSize;
        remainingSteps = remainingTime / stepSize;
      }
    }
    nextStep = Steps - remainingSteps;
  }
  if (!Host_->Terminating()) Callback(0, 0, Data);
  return true;
}

void TArborixBaseTree::ToggleAnimation(PArborixNode Node, bool Collapsing, int32_t HeightDelta,
                                       bool& NeedFullInvalidate, bool& PosHoldable, bool& FitsAbove,
                                       bool& NodeInView, bool& Fits) {
  // Besides sliding the bands, this works out the flags ToggleNode needs later to place the node,
  // so for an expansion they are set even if no animation runs. It has to be called before the
  // node's height changes. HeightDelta is negative for a collapse and positive for an expansion.
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  const TArborixAnimationOptions anim = TreeOptions_->AnimationOptions();
  const bool childrenAbove = paint.Contains(toChildrenAbove);
  const bool autoScroll = TreeOptions_->AutoOptions().Contains(toAutoScrollOnExpand);
  TRect r = GetDisplayRect(Node, NoColumn, false);
  // From here on the rectangle is measured from below the header, to be comparable with
  // ClientHeight; the bands are shifted back before the animation starts.
  OffsetRect(r, 0, -VisibleHeaderHeight());
  const int32_t ch = ClientHeight();
  const int32_t rangeY = static_cast<int32_t>(RangeY_);
  const int32_t nodeHeight = static_cast<int32_t>(NodeHeight(Node));
  TToggleAnimationData d;
  d.Host = Host_;
  int32_t steps1 = 0, steps2 = 0;
  bool run = false;
  if (Collapsing) {
    if (!HasState(tsInAnimation) && HandleAllocated() && anim.Contains(toAnimatedToggle)) {
      if (HasState(tsHint)) CancelAppHint();
      Host_->UpdateWindow();
    }
    if (childrenAbove) {
      // OffsetY_ is zero or negative. The row can stay where it is if enough is scrolled off at
      // the top to make up for the vanishing children: at -100, children of 60 pixels can be
      // absorbed, children of 140 cannot.
      PosHoldable = OffsetY_ + (static_cast<int32_t>(Node->TotalHeight) - nodeHeight) <= 0;
      if (r.Top < ch) {
        if (!PosHoldable && anim.Contains(toAdvancedAnimatedToggle)) {
          d.R1 = TRect{r.Left, std::max(0, r.Top + HeightDelta), r.Right, ch};
          d.Mode1 = 0;
          // The part the offset cannot absorb: with OffsetY_ = -100 and HeightDelta = -140, the
          // lower band moves up by 40.
          steps1 = OffsetY_ - HeightDelta;
        } else {
          d.R1 = TRect{r.Left, 0, r.Right, r.Top};
          d.Mode1 = 1;
          steps1 = std::min(static_cast<int32_t>(Node->TotalHeight) - nodeHeight, r.Top + 1);
        }
      }
    } else if (rangeY + OffsetY_ - r.Bottom + HeightDelta < ch - r.Bottom && ch < rangeY && OffsetY_ != 0 &&
               anim.Contains(toAdvancedAnimatedToggle)) {
      // The shorter content would end above the bottom of the window, so the view slides down
      // instead, at most until the top is reached. With a client height of 400, a range of 1000,
      // an offset of -600 and HeightDelta = -150, the gap is 150 pixels.
      steps1 = std::min(ch - rangeY - OffsetY_ - HeightDelta, -OffsetY_);
      d.R1 = TRect{r.Left, 0, r.Right, std::min(ch, r.Bottom + steps1)};
      d.Mode1 = 1;
      NeedFullInvalidate = true;
    } else {
      d.R1 = TRect{r.Left, r.Top + nodeHeight, r.Right, ch};
      d.Mode1 = 0;
      steps1 = std::min(-HeightDelta, d.R1.Height() + 1);
    }
    run = d.Mode1 != 2 && d.R1.Top < ch;
  } else {
    // True if the node and its children together fit into the client height. ToggleNode uses it to
    // choose between showing all children and aligning the node to an edge.
    Fits = HeightDelta + nodeHeight <= ch;
    if (childrenAbove) {
      PosHoldable = Fits && rangeY >= ch;
      FitsAbove = r.Top >= HeightDelta;
      NodeInView = r.Bottom <= ch;
    } else {
      PosHoldable = Fits;
    }
    const bool fitsBelow = r.Bottom + HeightDelta <= ch;
    if (r.Top < ch && !HasState(tsExpanding) && !HasState(tsPainting) && anim.Contains(toAnimatedToggle) &&
        UpdateCount_ == 0) {
      if (HasState(tsHint)) CancelAppHint();
      Host_->UpdateWindow();
      // How far the expanded content will exceed the window; zero or less means nothing has to
      // scroll.
      const int32_t excess = rangeY + HeightDelta - ch;
      if (childrenAbove) {
        const bool advanced = anim.Contains(toAdvancedAnimatedToggle) &&
                              (!PosHoldable || (autoScroll && !(NodeInView && FitsAbove)));
        if (!advanced) {
          d.R1 = TRect{r.Left, 0, r.Right, r.Top};
          d.Mode1 = 0;
          steps1 = std::min(r.Top, HeightDelta);
        } else {
          d.R1 = TRect{r.Left, r.Top, r.Right, ch};
          d.Mode1 = 1;
          d.R2 = TRect{r.Left, 0, r.Right, r.Top};
          d.Mode2 = 0;
          if (!autoScroll) {
            // The lower band takes the room still free and the upper one the excess. For a client
            // height of 400, a range of 380, no offset and 100 new pixels, the excess is 80: 20
            // pixels down and up to 80 up.
            steps1 = HeightDelta - OffsetY_ - std::max(0, excess);
            if (excess <= 0)
              d.Mode2 = 2;
            else
              steps2 = std::min(r.Top, excess);
          } else {
            if (Fits && NodeInView && excess > 0) {
              // If the children do not fit above the node, it moves down by what is missing: with
              // r.Top = 30 and 100 new pixels, 70 down, which leaves 30 for the upper band.
              steps1 = r.Top <= HeightDelta ? HeightDelta - r.Top : ch - rangeY;
            } else if (excess <= 0) {
              d.Mode2 = 2;
              steps1 = HeightDelta;
            } else {
              // The distance that brings the row to the bottom edge, where ToggleNode's
              // SetBottomNode will put it. It is zero or negative for a row already at or past
              // that edge, and then just the upper band moves.
              steps1 = ch - r.Top - nodeHeight;
            }
            if (d.Mode2 != 2) {
              if (steps1 > 0) {
                steps2 = std::min(HeightDelta - steps1, r.Top);
              } else {
                d.Mode1 = 2;
                steps2 = std::min(r.Top, HeightDelta);
              }
            }
          }
        }
      } else {
        const bool advanced =
            !(PosHoldable && fitsBelow) && autoScroll && anim.Contains(toAdvancedAnimatedToggle) && r.Top > 0;
        if (!advanced) {
          d.R1 = TRect{r.Left, r.Top + nodeHeight, r.Right, ch};
          d.Mode1 = 1;
          steps1 = std::min(HeightDelta, d.R1.Height());
        } else {
          d.R1 = TRect{r.Left, 0, r.Right, r.Top + nodeHeight + 1};
          d.Mode1 = 0;
          d.R2 = TRect{r.Left, d.R1.Bottom, r.Right, ch};
          d.Mode2 = 1;
          steps2 = d.R2.Height();
          // The lower band leaves the window completely and the upper one supplies the rest. For a
          // client height of 400, a 20 pixel row at 300 and 150 new pixels, the lower band is 79
          // high, so the upper one moves 71.
          steps1 = std::min(r.Top + 1, HeightDelta - steps2);
        }
      }
      run = d.R1.Top <= ch;
    }
  }
  if (!run || !HandleAllocated() || !anim.Contains(toAnimatedToggle) || AnimationDuration_ == 0) return;
  // The bands are in client coordinates below the header.
  const int32_t header = VisibleHeaderHeight();
  OffsetRect(d.R1, 0, header);
  OffsetRect(d.R2, 0, header);
  // The band with the longer way becomes the first, because its distance sets the number of steps.
  // The factor then never exceeds 1, and the second band is scaled down to finish along with it.
  if (d.Mode1 != 2 && d.Mode2 != 2 && steps1 < steps2) {
    std::swap(d.R1, d.R2);
    std::swap(d.Mode1, d.Mode2);
    std::swap(steps1, steps2);
  }
  if (d.Mode1 != 2 && d.Mode2 != 2 && steps1 > 0) {
    d.ScaleFactor = static_cast<double>(steps2) / steps1;
    d.MissedSteps = 0;
  }
  // What the uncovered strips show: each column's colour (the control's for a column that takes its
  // parent's) up to the first column that starts at or beyond the client's right edge; without columns the
  // control's background.
  const int32_t clientWidth = ClientWidth();
  if (Header_->UseColumns()) {
    TArborixColumns& cols = Header_->Columns();
    for (TColumnIndex i = cols.GetFirstVisibleColumn(); i > InvalidColumn; i = cols.GetNextVisibleColumn(i)) {
      const TArborixColumn* col = cols[i];
      const int32_t left = col->GetLeft();
      d.StripColors.push_back(
          {left, left + col->Width(), col->Options().Contains(coParentColor) ? Color_ : col->Color()});
      if (left >= clientWidth) break;
    }
  } else {
    d.StripColors.push_back({0, clientWidth, Color_});
  }
  const int32_t steps = d.Mode1 != 2 ? steps1 : steps2;
  if (steps > 0) Animate(static_cast<uint32_t>(steps), AnimationDuration_, ToggleCallback, &d);
}

void TArborixBaseTree::ToggleNode(PArborixNode Node) {
  if (!Node || Node == RootNode_ || Node->Has(vsToggling) || Node->Has(vsDeleting)) return;
  // A handler may toggle another node while this one is in progress. The inner call must not clear
  // tsToggling, which the outer one still needs.
  const bool wasToggling = HasState(tsToggling);
  DoStateChange({tsToggling});
  Node->Include(vsToggling);
  // Runs on every return and on exceptions from handlers. A node left with vsToggling would refuse
  // to be toggled from then on.
  struct TEnd {
    TArborixBaseTree* T;
    PArborixNode N;
    bool WasToggling;
    ~TEnd() {
      N->Exclude(vsToggling);
      if (!WasToggling) T->DoStateChange({}, {tsToggling});
    }
  } end{this, Node, wasToggling};
  BeginNodeChange();
  bool allowed = false;
  bool needFullInvalidate = false, posHoldable = false, fitsAbove = false, nodeInView = false, fits = false;
  int32_t heightDelta = 0;
  const TArborixAutoOptions autoOpts = TreeOptions_->AutoOptions();
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  if (Node->Has(vsExpanded)) {
    if (DoCollapsing(Node)) {
      allowed = true;
      // Zero or negative: minus the height of the expanded children.
      heightDelta = static_cast<int32_t>(NodeHeight(Node)) - static_cast<int32_t>(Node->TotalHeight);
      if (UpdateCount_ == 0 && TreeOptions_->AnimationOptions().Contains(toAnimatedToggle) &&
          !HasState(tsCollapsing))
        ToggleAnimation(Node, true, heightDelta, needFullInvalidate, posHoldable, fitsAbove, nodeInView,
                        fits);
      BeginNodeChange();
      // A collapsed node is as high as its own row, or takes no height when it is filtered out.
      // Here the new height itself is passed, with false; the expansion passes the difference,
      // with true.
      AdjustTotalHeight(Node, IsEffectivelyFiltered(Node) ? 0 : static_cast<int32_t>(NodeHeight(Node)),
                        false);
      // Counted while vsExpanded is still set. The expansion likewise counts after setting it, so
      // both directions see the node in the same state and VisibleCount_ stays balanced.
      if (FullyVisible(Node)) VisibleCount_.fetch_sub(CountVisibleChildren(Node), std::memory_order_relaxed);
      Node->Exclude(vsExpanded);
      DoCollapsed(Node);
      if (autoOpts.Contains(toAutoFreeOnCollapse) && Node->ChildCount > 0) {
        DeleteChildren(Node, false);
        // Set again after the children are gone, because an expansion calls InitChildren only for
        // a node with this flag and no children. Without it the branch could not be filled again.
        Node->Include(vsHasChildren);
      }
    }
  } else if (DoExpanding(Node)) {
    allowed = true;
    // The node comes before its children, as its initialization can set the vsHasChildren flag
    // tested next.
    if (!Node->Has(vsInitialized)) InitNode(Node);
    if (Node->Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
    if (Node->ChildCount > 0) {
      for (PArborixNode c = Node->FirstChild; c; c = c->NextSibling) {
        if (!c->Has(vsVisible)) continue;
        // Measured before TotalHeight is read, so that the sum, the animation and the new total
        // height use real heights. A child that is itself expanded contributes its whole branch.
        MeasureItemHeight(*DrawingCanvas_, c);
        heightDelta += static_cast<int32_t>(c->TotalHeight);
      }
      if (paint.Contains(toChildrenAbove) || UpdateCount_ == 0)
        ToggleAnimation(Node, false, heightDelta, needFullInvalidate, posHoldable, fitsAbove, nodeInView,
                        fits);
      // Sorted before vsExpanded is set, so the children appear in their final order.
      if (UpdateCount_ == 0 && AutoSortActive())
        Sort(Node, Header_->SortColumn(), Header_->SortDirection(), false);
      BeginNodeChange();
      Node->Include(vsExpanded);
      AdjustTotalHeight(Node, heightDelta, true);
      if (FullyVisible(Node)) VisibleCount_.fetch_add(CountVisibleChildren(Node), std::memory_order_relaxed);
      DoExpanded(Node);
    }
  }
  if (!allowed) return;
  InvalidateCache();
  // During an update only the ranges are kept current; scrolling and repainting are left out.
  if (UpdateCount_ > 0) {
    UpdateRanges();
    return;
  }
  ValidateCache();
  if (Node->ChildCount > 0) {
    // The offset before the scroll bars clamp it to the new range: keeping the row in place starts from it.
    const int32_t offsetBefore = OffsetY_;
    UpdateRanges();
    UpdateScrollBars(true);
    if (!HasState(tsExpanding) && !HasState(tsPainting)) {
      const bool childrenAbove = paint.Contains(toChildrenAbove);
      const bool autoScroll = autoOpts.Contains(toAutoScrollOnExpand);
      if (!Node->Has(vsExpanded) || (!autoScroll && !childrenAbove)) {
        // Both directions use the same formula. Collapsing 60 pixels of children above at an
        // offset of -100 gives -100 + 60 = -40, which keeps the row at its place on the screen.
        if (childrenAbove) SetOffsetY(offsetBefore - heightDelta);
        needFullInvalidate = true;
      } else if (childrenAbove) {
        if (!autoScroll || (posHoldable && fitsAbove && nodeInView)) {
          SetOffsetY(offsetBefore - heightDelta);
        } else if (fits && nodeInView) {
          // Everything fits, but not above the node's present position, so the first visible child
          // is brought to the upper edge, just below the header.
          PArborixNode first = GetFirstVisible(Node, true, false);
          if (first)
            SetOffsetY(OffsetY_ - (GetDisplayRect(first, NoColumn, false).Top - VisibleHeaderHeight()));
        } else {
          SetBottomNode(Node);
        }
        needFullInvalidate = true;
      } else {
        // With children below, the last visible one is scrolled into view if the whole branch
        // fits. If it does not, the node goes to the top to show as many children as possible.
        if (fits) {
          if (ScrollIntoView(GetLastVisible(Node), false, false)) needFullInvalidate = true;
        } else {
          SetTopNode(Node);
          needFullInvalidate = true;
        }
      }
      if (needFullInvalidate)
        Invalidate();
      else
        InvalidateToBottom(Node);
    }
  } else {
    InvalidateNode(Node);
  }
}

void TArborixBaseTree::FullExpand(PArborixNode Node) {
  // The count includes the invisible root, so less than two means an empty tree.
  if (RootNode_->TotalCount < 2) return;
  // In this state ToggleNode neither animates nor moves the scroll position.
  DoStateChange({tsExpanding});
  BeginUpdate();
  try {
    PArborixNode stop = nullptr;
    PArborixNode run;
    if (!Node || Node == RootNode_) {
      run = RootNode_->FirstChild;
    } else {
      run = Node;
      // Finds the first node behind the branch: the next sibling of Node, or of the nearest
      // ancestor that has one. If stop stays null, the branch is the last one and the walk runs to
      // the end of the tree.
      for (PArborixNode up = Node; up != RootNode_ && !stop; up = up->Parent) stop = up->NextSibling;
    }
    if (run && !run->Has(vsInitialized)) InitNode(run);
    while (run && run != stop) {
      // Toggled before moving on, since expanding may create the children that GetNext then steps
      // into.
      if (!run->Has(vsExpanded)) ToggleNode(run);
      run = GetNext(run);
    }
  } catch (...) {
    EndUpdate();
    DoStateChange({}, {tsExpanding});
    throw;
  }
  EndUpdate();
  DoStateChange({}, {tsExpanding});
}

void TArborixBaseTree::FullCollapse(PArborixNode Node) {
  if (RootNode_->TotalCount < 2) return;
  if (Node == RootNode_) Node = nullptr;
  DoStateChange({tsCollapsing});
  BeginUpdate();
  try {
    // Walking backwards from the last visible node collapses children before their parents. Node
    // itself ends the loop and is collapsed last, after it.
    for (PArborixNode run = GetLastVisibleNoInit(Node, true); run && run != Node;) {
      // Fetched before the toggle, which may free the children of run when toAutoFreeOnCollapse is
      // set.
      PArborixNode prev = GetPreviousNoInit(run, true);
      if (run->Has(vsHasChildren) && run->Has(vsExpanded)) ToggleNode(run);
      run = prev;
    }
    if (Node && Node->Has(vsHasChildren) && Node->Has(vsExpanded)) ToggleNode(Node);
  } catch (...) {
    // The update count and the state must be restored before the exception goes on, or the tree
    // would stay locked.
    EndUpdate();
    DoStateChange({}, {tsCollapsing});
    throw;
  }
  EndUpdate();
  DoStateChange({}, {tsCollapsing});
}
