// The HTML view's keyboard, pointer and wheel input: document input, keyboard scrolling, the scroll-bar
// thumb and track, text selection with automatic scrolling at the view's edges, copying, zoom and cursors.
#include "render/dom/element.h"
#include "render/view/document.h"
#include "render/view/keys.h"
#include "render/view/native_container.h"
#include "render/view/wx/html_view_core.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// One wheel notch scrolls this many CSS pixels; keys Up and Down as much.
constexpr float kLineStep = 40.0f;
// The wheel does nothing this long after a jump to a "#" target (its momentum would scroll away from it).
constexpr int64_t kFragmentWheelPauseMs = 200;

}  // namespace

// Divides by the total scale and rounds to the nearest whole CSS pixel: at scale 1.5, X = 100
// gives 66.67 and so 67. The result is relative to the view's top-left corner; callers add
// ScrollY_ to get a document position.
void TLumoraHtmlViewCore::ViewPoint(int32_t X, int32_t Y, int32_t& Cx, int32_t& Cy) const {
  const double s = TotalScale();
  Cx = static_cast<int32_t>(std::lround(X / s));
  Cy = static_cast<int32_t>(std::lround(Y / s));
}

// ---- Keys

bool TLumoraHtmlViewCore::KeyDown(uint16_t Key, TShiftState Shift, bool Ctrl) {
  TBusyScope busy(*this);
  // Tab is settled before the general key path: when the focus has nowhere to move the key counts
  // as unused, and the document's KeyDown does not see it.
  if (Key == vkTab && Document_) {
    const bool moved = Shift.Contains(ssShift) ? Document_->FocusPrevious() : Document_->FocusNext();
    if (!moved) return false;
    RestartCaret();
    RequestInvalidate();
    return true;
  }
  TLumoraShiftState docShift;
  if (Shift.Contains(ssShift)) docShift.Include(lskShift);
  if (Shift.Contains(ssAlt)) docShift.Include(lskAlt);
  if (Shift.Contains(ssCtrl)) docShift.Include(lskCtrl);
  // The document is asked before the view's own keys, so a control that takes Home, Ctrl+A or an
  // arrow keeps it from selecting the page or scrolling.
  if (Document_ && Document_->KeyDown(Key, docShift)) {
    RestartCaret();
    if (OnUpdateImePosition) OnUpdateImePosition();
    RequestInvalidate();
    return true;
  }
  if (Ctrl && Key == 'A') {
    if (Document_) {
      Document_->SelectAll();
      RequestInvalidate();
    }
    return true;
  }
  // Ctrl+C counts as used even with nothing selected; the copy callback then is not called.
  if (Ctrl && Key == 'C') {
    if (Document_ && Document_->HasSelection() && OnCopyText) OnCopyText(Document_->GetSelectedText());
    return true;
  }
  if (Ctrl && Key == '0') {
    SetZoom(1.0);
    return true;
  }
  const float viewH = ViewHeight();
  // The targets are handed over unclamped: Page Up at ScrollY_ 100 in a view 600 high asks for
  // -500.
  switch (Key) {
    case vkEnd:
      ScrollTo(MaxScroll());
      return true;
    case vkHome:
      ScrollTo(0);
      return true;
    case vkPrior:
      ScrollTo(ScrollY_ - viewH);
      return true;
    case vkNext:
      ScrollTo(ScrollY_ + viewH);
      return true;
    case vkUp:
      ScrollTo(ScrollY_ - kLineStep);
      return true;
    case vkDown:
      ScrollTo(ScrollY_ + kLineStep);
      return true;
    default:
      return false;
  }
}

bool TLumoraHtmlViewCore::KeyPress(std::string_view Text) {
  TBusyScope busy(*this);
  if (Text.empty() || !Document_) return false;
  if (!Document_->KeyPress(Text)) return false;
  RestartCaret();
  if (OnUpdateImePosition) OnUpdateImePosition();
  RequestInvalidate();
  return true;
}

// ---- Pointer

void TLumoraHtmlViewCore::MouseDown(bool Left, bool Double, int32_t X, int32_t Y) {
  TBusyScope busy(*this);
  // Focus is taken for any button, before the test that ends all but left presses.
  if (OnSetFocus) OnSetFocus();
  if (!Left || !Document_) return;
  int32_t cx = 0, cy = 0;
  ViewPoint(X, Y, cx, cy);
  const float viewW = ViewWidth();
  const float viewH = ViewHeight();
  const float docY = static_cast<float>(cy) + ScrollY_;
  // The strip is the bar plus its margin on both sides: a view 800 wide with Size 8 and Margin 2
  // starts it at 788. It is tested before the document, so a press on the bar does not reach the
  // page beneath.
  if (IsScrollbarVisible() && viewH < ContentHeight_ &&
      cx >= std::lround(viewW) - Scrollbar_.Size - 2 * Scrollbar_.Margin) {
    const TLumoraScrollbarGeometry g = ScrollbarGeometry(viewW, viewH);
    const float m = MaxScroll();
    if (cy >= g.ThumbTop && cy < g.ThumbTop + g.ThumbLength) {
      ThumbDragging_ = true;
      // Keeps the grabbed point of the thumb under the pointer: a press at 130 on a thumb starting
      // at 100 stores 30, which MouseMove subtracts again.
      ThumbDragOffset_ = static_cast<float>(cy) - g.ThumbTop;
    } else if (cy < g.ThumbTop) {
      SetScrollY(std::clamp(ScrollY_ - viewH, 0.0f, m));
    } else {
      SetScrollY(std::clamp(ScrollY_ + viewH, 0.0f, m));
    }
    RequestInvalidate();
    return;
  }
  // Becomes true again only for a press on plain content, where MouseUp must tell a click from a
  // text selection.
  ClickCandidate_ = false;
  TLumoraDocument* doc = Document_.get();
  if (doc->MouseDown(static_cast<float>(cx), docY, static_cast<float>(cx), static_cast<float>(cy)))
    RequestInvalidate();
  if (Document_.get() != doc) return;  // the press loaded another page
  TLumoraElement* focused = doc->GetFocusedElement();
  // A focused control selects its own text: Selecting_ makes later moves reach it through
  // ExtendSelectionAt, and the page's selection is left alone.
  if (focused && focused->CanFocus()) {
    if (Double) doc->DoubleClickFocused();
    Selecting_ = true;
    RestartCaret();
    if (OnUpdateImePosition) OnUpdateImePosition();
    RequestInvalidate();
    return;
  }
  if (doc->HasSelection()) {
    doc->ClearSelection();
    RequestInvalidate();
  }
  // A press on a replaced element starts no text selection, and with ClickCandidate_ still false
  // its release goes on to the document.
  if (doc->PressedElement() && doc->PressedElement()->IsReplaced()) return;
  ClickCandidate_ = true;
  // The starting point for the horizontal distance in MouseMove and the position AutoScrollTick
  // uses while the pointer rests.
  LastMouseX_ = cx;
  LastMouseY_ = cy;
  if (Double) {
    if (doc->SelectWordAt(static_cast<float>(cx), docY)) {
      WordSelecting_ = true;
      Selecting_ = true;
      RequestInvalidate();
    }
  } else {
    WordSelecting_ = false;
    doc->BeginSelection(static_cast<float>(cx), docY, static_cast<float>(cx), static_cast<float>(cy));
    Selecting_ = true;
  }
}

// Extends whichever selection the press began: a focused control's, by whole words after a double
// click, or by position. It serves both pointer moves and timer ticks, so it takes document and
// view positions separately.
void TLumoraHtmlViewCore::ExtendSelectionAt(float DocX, float DocY, float ViewX, float ViewY) {
  if (!Document_) return;
  bool changed = false;
  TLumoraElement* focused = Document_->GetFocusedElement();
  if (focused && focused->CanFocus())
    changed = Document_->MouseMoveFocused(DocX, DocY);
  else if (WordSelecting_)
    changed = Document_->ExtendWordSelection(DocX, DocY, ViewX, ViewY);
  else
    changed = Document_->ExtendSelection(DocX, DocY, ViewX, ViewY);
  if (changed) RequestInvalidate();
}

void TLumoraHtmlViewCore::MouseMove(int32_t X, int32_t Y) {
  TBusyScope busy(*this);
  int32_t cx = 0, cy = 0;
  ViewPoint(X, Y, cx, cy);
  const float viewW = ViewWidth();
  const float viewH = ViewHeight();
  // While the thumb is held the document gets no moves, so nothing on the page reacts to the drag.
  if (ThumbDragging_) {
    // The content can shrink or the view grow during a drag; with nothing left to scroll, the drag
    // ends.
    if (viewH >= ContentHeight_) {
      ThumbDragging_ = false;
      return;
    }
    const TLumoraScrollbarGeometry g = ScrollbarGeometry(viewW, viewH);
    const float margin = static_cast<float>(Scrollbar_.Margin);
    const float T = g.TrackHeight;
    const float L = g.ThumbLength;
    const float m = MaxScroll();
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp
    // requires, when the thumb is longer than the track.
    const float top =
        std::clamp(static_cast<float>(cy) - ThumbDragOffset_, margin, std::max(margin, margin + T - L));
    // Maps the thumb's free travel to the scroll range: margin 2, track 596, thumb 100, range 1000
    // and top 250 give 248 / 496 * 1000 = 500. A thumb filling the track has no travel to divide
    // by, hence 0.
    float target = L >= T ? 0.0f : (top - margin) / (T - L) * m;
    target = std::clamp(target, 0.0f, m);
    if (target != ScrollY_) {
      SetScrollY(target);
      RequestInvalidate();
    }
    return;
  }
  if (!Document_) return;
  if (Scrollbar_.ShowMode == 2) {
    // The sensitive strip is at least 16 pixels wide, even for a narrower bar.
    // PointerNearScrollbar_ makes showing and fading happen on crossing its edge, not on each
    // move.
    const bool near =
        viewH < ContentHeight_ &&
        cx >= std::lround(viewW) - std::max<int32_t>(16, 2 * Scrollbar_.Margin + Scrollbar_.Size);
    if (near && !PointerNearScrollbar_) {
      PointerNearScrollbar_ = true;
      ShowScrollbar();
    } else if (!near && PointerNearScrollbar_) {
      PointerNearScrollbar_ = false;
      StartScrollbarFade();
    }
  }
  const float docY = static_cast<float>(cy) + ScrollY_;
  TLumoraDocument* doc = Document_.get();
  if (doc->MouseMove(static_cast<float>(cx), docY, static_cast<float>(cx), static_cast<float>(cy)))
    RequestInvalidate();
  // The move may have replaced the document; doc is then only compared, not used.
  if (Document_.get() != doc) return;
  UpdateCursor();
  if (Selecting_) {
    // Must be taken before LastMouseX_ is overwritten; sideways movement is what speeds up the
    // automatic scrolling.
    const int32_t dx = std::abs(cx - LastMouseX_);
    LastMouseX_ = cx;
    LastMouseY_ = cy;
    AutoScroll(cy, viewH, dx);
    ExtendSelectionAt(static_cast<float>(cx), static_cast<float>(cy) + ScrollY_, static_cast<float>(cx),
                      static_cast<float>(cy));
  }
}

void TLumoraHtmlViewCore::UpdateCursor() {
  if (!OnSetCursor) return;
  // A cursor name outside this list gives the default cursor.
  const std::string& c = Container_->Cursor();
  uint8_t kind = hcDefault;
  if (c == "pointer")
    kind = hcPointer;
  else if (c == "text")
    kind = hcText;
  else if (c == "crosshair")
    kind = hcCrossHair;
  else if (c == "move")
    kind = hcMove;
  OnSetCursor(kind);
}

void TLumoraHtmlViewCore::MouseUp(bool Left, int32_t X, int32_t Y) {
  TBusyScope busy(*this);
  if (!Left) return;
  // The release ends the drag here, without telling the document, which was not told of the press
  // either.
  if (ThumbDragging_) {
    ThumbDragging_ = false;
    if (Scrollbar_.ShowMode == 2) StartScrollbarFade();
    return;
  }
  if (!Document_) return;
  StopAutoScroll();
  Selecting_ = false;
  WordSelecting_ = false;
  Document_->EndSelection();
  // For a focused control or replaced element ClickCandidate_ is false, so the release reaches the
  // document even if text is selected.
  if (ClickCandidate_ && Document_->HasSelection()) {
    // The press became a selection: no click, but the press is over.
    Document_->CancelPress();
    RequestInvalidate();
    return;
  }
  int32_t cx = 0, cy = 0;
  ViewPoint(X, Y, cx, cy);
  if (Document_->MouseUp(static_cast<float>(cx), static_cast<float>(cy) + ScrollY_, static_cast<float>(cx),
                         static_cast<float>(cy)))
    RequestInvalidate();
}

void TLumoraHtmlViewCore::MouseLeave() {
  TBusyScope busy(*this);
  // Only the scrolling stops. Selecting_ stays set, so a drag that comes back into the view goes
  // on selecting.
  StopAutoScroll();
  if (PointerNearScrollbar_) {
    PointerNearScrollbar_ = false;
    if (Scrollbar_.ShowMode == 2) StartScrollbarFade();
  }
  if (Document_ && Document_->MouseLeave()) RequestInvalidate();
  if (OnSetCursor) OnSetCursor(hcDefault);
}

bool TLumoraHtmlViewCore::MouseWheel(int32_t Delta, bool Ctrl, int32_t X, int32_t Y) {
  TBusyScope busy(*this);
  // Zero means no recent jump. During the pause wheel events are swallowed, Ctrl zooming included;
  // the first one after it clears the time and works normally.
  if (FragmentJumpTime_ != 0) {
    if (Now() - FragmentJumpTime_ < kFragmentWheelPauseMs) return true;
    FragmentJumpTime_ = 0;
  }
  if (Ctrl) {
    double z = Delta >= 1 ? Zoom_ * 1.1 : Zoom_ / 1.1;
    // Repeated multiplying and dividing by 1.1 leaves rounding errors, so a value within a factor
    // of 1.05 of 1 becomes exactly 1. One step from 1 gives 1.1 or 0.909, outside that band, so
    // zooming cannot get stuck.
    if (z > 0.9523809523809523 && z < 1.05) z = 1.0;
    SetZoom(z);
    return true;
  }
  if (Document_) {
    const double s = TotalScale();
    const float cx = static_cast<float>(X / s), cy = static_cast<float>(Y / s);
    if (Document_->MouseWheel(cx, cy + ScrollY_, cx, cy, Delta)) {
      RequestInvalidate();
      return true;
    }
  }
  // A notch is 120 units: Delta 120 scrolls up by 40 pixels, -60 down by 20.
  ScrollTo(ScrollY_ - static_cast<float>(Delta) / 120.0f * kLineStep);
  return true;
}

// ---- Automatic scrolling while selecting

void TLumoraHtmlViewCore::AutoScroll(int32_t Y, float H, int32_t Dx) {
  // In a view this low the top and bottom edge zones would meet and leave no place to rest the
  // pointer.
  if (H <= 2.0f * AutoScrollEdge_) return;
  int32_t direction = 0;
  if (Y < AutoScrollEdge_)
    direction = -1;
  else if (Y > std::lround(H) - AutoScrollEdge_)
    direction = 1;
  else {
    StopAutoScroll();
    return;
  }
  // Moving sideways inside an edge zone raises the speed step by step: boost 2 with step 10 at the
  // top edge gives (2 + 1) * 10 * -1 = -30 per tick.
  if (Dx >= AutoScrollMinDx_ && AutoScrollBoost_ < AutoScrollMaxBoost_) ++AutoScrollBoost_;
  AutoScrollVelocity_ = static_cast<float>((AutoScrollBoost_ + 1) * AutoScrollStep_ * direction);
  AutoScrollTimer_.SetEnabled(true);
}

void TLumoraHtmlViewCore::StopAutoScroll() {
  AutoScrollTimer_.SetEnabled(false);
  AutoScrollVelocity_ = 0;
  AutoScrollBoost_ = 0;
}

void TLumoraHtmlViewCore::AutoScrollTick() {
  TBusyScope busy(*this);
  if (!Document_ || !Selecting_) {
    StopAutoScroll();
    return;
  }
  const float t = std::clamp(ScrollY_ + AutoScrollVelocity_, 0.0f, MaxScroll());
  // The clamped target equals the position at either end of the content, so the timer stops
  // instead of ticking for nothing.
  if (t == ScrollY_) {
    StopAutoScroll();
    return;
  }
  SetScrollY(t);
  // The boost fades by one each tick unless sideways movement renews it: -30 at boost 2 becomes
  // -20 at boost 1. The direction is kept only in the velocity's sign, so it is read from there.
  if (AutoScrollBoost_ > 0) {
    --AutoScrollBoost_;
    const float sign = AutoScrollVelocity_ < 0 ? -1.0f : 1.0f;
    AutoScrollVelocity_ = sign * static_cast<float>((AutoScrollBoost_ + 1) * AutoScrollStep_);
  }
  // The resting pointer is now over other text, so the selection must be extended after the
  // scroll, with the new ScrollY_.
  ExtendSelectionAt(static_cast<float>(LastMouseX_), static_cast<float>(LastMouseY_) + ScrollY_,
                    static_cast<float>(LastMouseX_), static_cast<float>(LastMouseY_));
  RequestInvalidate();
}
