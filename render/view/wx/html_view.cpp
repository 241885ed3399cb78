// The HTML view control.
#include "render/view/wx/html_view.h"

#include "render/view/document.h"
#include "render/view/wx/key_table.h"
#include "render/view/wx/system_colors.h"

#include <gtk/gtk.h>

#include <cmath>

namespace {

// A composition starts: the candidate window goes to the caret.
void OnPreeditStart(GtkIMContext*, gpointer View) {
  // View is the pointer given to g_signal_connect in the constructor; the destructor disconnects
  // by the same pointer.
  static_cast<TLumoraHtmlViewBase*>(View)->UpdateImePosition();
}

}  // namespace

// The base class has already made the canvas when the core borrows it here. The public events are
// references to the core's own, so a handler assigned to the view is set in the core directly.
TLumoraHtmlViewBase::TLumoraHtmlViewBase(wxWindow* Parent, wxWindowID Id, const wxPoint& Pos,
                                         const wxSize& Size, long Style, const wxString& Name)
    : TLumoraCustomControl(Parent, Id, Pos, Size, Style | wxWANTS_CHARS, Name),
      Core_(std::make_unique<TLumoraHtmlViewCore>(Canvas())),
      OnAnchorClick(Core_->OnAnchorClick),
      OnElementClick(Core_->OnElementClick),
      OnFetchUrl(Core_->OnFetchUrl),
      OnBeforeParse(Core_->OnBeforeParse),
      OnAfterParse(Core_->OnAfterParse),
      OnBeforePaint(Core_->OnBeforePaint),
      OnAfterPaint(Core_->OnAfterPaint),
      OnScrollChanged(Core_->OnScrollChanged) {
  SetColor(clWhite);
  TLumoraHtmlViewCore& c = *Core_;
  c.OnInvalidate = [this] { Refresh(false); };
  c.OnInvalidateRect = [this](const TLumoraPosition& R) {
    // Without a native window there is nothing to repaint.
    if (GetHandle()) RefreshRect(InvalidationRect(R), false);
  };
  c.OnSetCursor = [this](uint8_t Kind) { SetCursorKind(Kind); };
  c.OnSetFocus = [this] {
    if (AcceptsFocus()) SetFocus();
  };
  c.OnGetClientWidth = [this] { return static_cast<float>(GetClientSize().x); };
  c.OnGetClientHeight = [this] { return static_cast<float>(GetClientSize().y); };
  c.OnGetScaleFactor = [this] { return static_cast<double>(GetScaleFactor()); };
  c.OnGetBackground = [this] { return GetPaintBackground(); };
  c.OnCopyText = [](const std::string& Text) { SetClipboardText(Text); };
  c.OnIsFocused = [this] { return HasFocus(); };
  c.OnRestartCaretBlink = [this] {
    // Switching the timer off and on starts a full interval anew, so the caret does not vanish
    // right after it moved.
    CaretTimer_.SetEnabled(false);
    CaretTimer_.SetEnabled(true);
  };
  c.OnUpdateImePosition = [this] { UpdateImePosition(); };
  c.OnIsShowing = [this] {
    // This may pause the animations in the middle of the core's AnimationTick, which then returns
    // without advancing a frame.
    CheckShowing();
    return !Suspended_;
  };
  c.OnIdle = [this] {
    // The core calls this from EndBusy, with its own code still on the stack. Destroying the view
    // here would free the core under that code, so the call is queued; it goes to the base class
    // directly, past the override that would wait again.
    if (DestroyPending_) Calls_.Queue([this] { TLumoraCustomControl::Destroy(); });
  };
  CaretTimer_.OnTimer = [this] { Core_->CaretBlinkTick(); };
  CaretTimer_.SetEnabled(true);

  // wxWidgets runs the handler bound last first: the core sees a press before the base class
  // captures the mouse, and a release while the capture is still held.
  Bind(wxEVT_LEFT_DOWN, &TLumoraHtmlViewBase::OnMouseDown, this);
  Bind(wxEVT_LEFT_DCLICK, &TLumoraHtmlViewBase::OnMouseDown, this);
  Bind(wxEVT_RIGHT_DOWN, &TLumoraHtmlViewBase::OnMouseDown, this);
  Bind(wxEVT_MIDDLE_DOWN, &TLumoraHtmlViewBase::OnMouseDown, this);
  Bind(wxEVT_LEFT_UP, &TLumoraHtmlViewBase::OnMouseUp, this);
  Bind(wxEVT_RIGHT_UP, &TLumoraHtmlViewBase::OnMouseUp, this);
  Bind(wxEVT_MIDDLE_UP, &TLumoraHtmlViewBase::OnMouseUp, this);
  Bind(wxEVT_MOTION, &TLumoraHtmlViewBase::OnMotion, this);
  Bind(wxEVT_MOUSEWHEEL, &TLumoraHtmlViewBase::OnWheel, this);
  Bind(wxEVT_KEY_DOWN, &TLumoraHtmlViewBase::OnKeyDown, this);
  Bind(wxEVT_CHAR, &TLumoraHtmlViewBase::OnChar, this);
  Bind(wxEVT_SIZE, &TLumoraHtmlViewBase::OnSize, this);
  BindAncestors(true);
  if (m_imContext) g_signal_connect(m_imContext, "preedit-start", G_CALLBACK(OnPreeditStart), this);
}

// Both edges are rounded outwards and the size is taken from them. X = 10.8 with Width = 5.4 ends
// at 16.2, giving 10 to 17, a width of 7; rounding the width alone would give 6 and miss the last
// column.
wxRect InvalidationRect(const TLumoraPosition& R) {
  const int left = static_cast<int>(std::floor(R.X));
  const int top = static_cast<int>(std::floor(R.Y));
  const int right = static_cast<int>(std::ceil(R.X + R.Width));
  const int bottom = static_cast<int>(std::ceil(R.Y + R.Height));
  return wxRect(left, top, right - left, bottom - top);
}

TLumoraHtmlViewBase::~TLumoraHtmlViewBase() {
  // The signal and the queued calls hold a plain pointer to this view, so they are cut off before
  // anything is torn down.
  if (m_imContext) g_signal_handlers_disconnect_by_data(m_imContext, this);
  Calls_.Cancel();
  BindAncestors(false);
  CaretTimer_.SetEnabled(false);
  Core_.reset();  // while the canvas it borrows still exists
}

// Hiding a parent sends the show event to that parent, not to this view, so the handler is bound
// on the whole chain up to the top-level window. The windows are remembered so that exactly these
// are unbound later.
void TLumoraHtmlViewBase::BindAncestors(bool Bind) {
  if (Bind) {
    for (wxWindow* w = this; w; w = w->GetParent()) {
      w->Bind(wxEVT_SHOW, &TLumoraHtmlViewBase::OnShowChanged, this);
      Ancestors_.push_back(w);
      if (w->IsTopLevel()) break;
    }
    return;
  }
  // Ancestors outlive their children: they are all still there while this view is destroyed.
  for (wxWindow* w : Ancestors_) w->Unbind(wxEVT_SHOW, &TLumoraHtmlViewBase::OnShowChanged, this);
  Ancestors_.clear();
}

// While the core is busy the request is recorded and the view just hidden; true tells the caller
// that it was accepted. The core's OnIdle finishes the work once its outermost busy scope ends.
bool TLumoraHtmlViewBase::Destroy() {
  if (Core_ && Core_->IsBusy()) {
    DestroyPending_ = true;
    Hide();
    return true;
  }
  return TLumoraCustomControl::Destroy();
}

void TLumoraHtmlViewBase::PaintControl() {
  if (!Core_) return;
  if (Suspended_) {
    // Painted again: shown on screen.
    Suspended_ = false;
    Core_->ResumeAnimations();
  }
  const wxSize size = GetClientSize();
  // The viewport is given in device pixels; the core applies its own scale when it draws.
  Canvas()->SetViewportSize(size.x, size.y);
  wxRect box = GetUpdateRegion().GetBox();
  // An empty update region counts as a request for the whole client area.
  if (box.IsEmpty()) box = wxRect(size);
  Core_->Paint(GetCanvasHandle(),
               TLumoraPosition::Create(static_cast<float>(box.x), static_cast<float>(box.y),
                                       static_cast<float>(box.width), static_cast<float>(box.height)));
}

void TLumoraHtmlViewBase::OnShowChanged(wxShowEvent& Event) {
  Event.Skip();
  CheckShowing();
}

// Acts on a change of state alone, so repeated show events neither pause nor resume twice.
// IsShownOnScreen takes the ancestors into account, which IsShown would not.
void TLumoraHtmlViewBase::CheckShowing() {
  if (!Core_) return;
  const bool showing = IsShownOnScreen();
  if (showing && Suspended_) {
    Suspended_ = false;
    Core_->ResumeAnimations();
  } else if (!showing && !Suspended_) {
    Suspended_ = true;
    Core_->PauseAnimations();
  }
}

void TLumoraHtmlViewBase::UpdateImePosition() {
  TLumoraDocument* doc = GetDocument();
  float x = 0, y = 0, h = 0;
  if (!doc || !doc->GetCaretRect(x, y, h) || !m_imContext) return;
  // The caret in the window's pixels; GTK places the candidate window under the rectangle.
  const double s = Core_->Zoom() * GetScaleFactor();
  GdkRectangle caret;
  // Caret and scroll position are in CSS pixels, so the scroll offset is subtracted before
  // scaling. With zoom 1.5 and scale factor 2, s is 3: a caret at (100, 540) on a page scrolled by
  // 500 lands at (300, 120).
  caret.x = static_cast<int>(std::lround(x * s));
  caret.y = static_cast<int>(std::lround((y - Core_->ScrollY()) * s));
  caret.width = 1;
  caret.height = std::max(1, static_cast<int>(std::lround(h * s)));
  gtk_im_context_set_cursor_location(m_imContext, &caret);
}

// ---- Input

void TLumoraHtmlViewBase::OnMouseDown(wxMouseEvent& Event) {
  Event.Skip();  // the base class captures the mouse
  if (!Core_) return;
  const wxEventType type = Event.GetEventType();
  // A double click counts as a left press too, with dbl telling the core the difference.
  const bool left = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;
  const bool dbl = type == wxEVT_LEFT_DCLICK;
  if (left) LeftDown_ = true;
  Core_->MouseDown(left, dbl, Event.GetX(), Event.GetY());
}

void TLumoraHtmlViewBase::OnMouseUp(wxMouseEvent& Event) {
  Event.Skip();
  const bool left = Event.GetEventType() == wxEVT_LEFT_UP;
  if (left) LeftDown_ = false;
  if (Core_) Core_->MouseUp(left, Event.GetX(), Event.GetY());
}

void TLumoraHtmlViewBase::OnMotion(wxMouseEvent& Event) {
  Event.Skip();
  if (Core_) Core_->MouseMove(Event.GetX(), Event.GetY());
}

void TLumoraHtmlViewBase::MouseLeft() {
  if (Core_) Core_->MouseLeave();
}

// Reached from OnWheel after it has checked Core_; an override that does not take the wheel can
// call this to let the page scroll.
bool TLumoraHtmlViewBase::DoMouseWheel(int32_t Delta, bool Ctrl, int32_t X, int32_t Y) {
  return Core_->MouseWheel(Delta, Ctrl, X, Y);
}

void TLumoraHtmlViewBase::OnWheel(wxMouseEvent& Event) {
  // Tilting never scrolls the page vertically.
  if (!Core_ || Event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL) return Event.Skip();
  // A device that reports no wheel delta gets 120, which also avoids a division by zero. A
  // rotation of -1 with a delta of 3 becomes -40; the product is formed in 64 bits so that it
  // cannot overflow.
  const int wheelDelta = Event.GetWheelDelta() > 0 ? Event.GetWheelDelta() : 120;
  const int32_t delta =
      static_cast<int32_t>(static_cast<int64_t>(Event.GetWheelRotation()) * 120 / wheelDelta);
  if (!DoMouseWheel(delta, Event.ControlDown(), Event.GetX(), Event.GetY())) Event.Skip();
}

void TLumoraHtmlViewBase::OnKeyDown(wxKeyEvent& Event) {
  const uint16_t key = KeyFromEvent(Event);
  if (!Core_) return Event.Skip();
  // Returning without Skip also keeps wxWidgets from sending the character event, so a key used
  // here is not typed as text as well.
  if (key != 0 && Core_->KeyDown(key, ShiftFromWx(Event), Event.ControlDown())) return;  // used
  // The control asks for all keys (wxWANTS_CHARS), so the toolkit does not move the focus by
  // itself and it is done here.
  if (key == vkTab && !Event.ControlDown() && !Event.AltDown()) {
    Navigate(Event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
    return;
  }
  Event.Skip();
}

void TLumoraHtmlViewBase::OnChar(wxKeyEvent& Event) {
  const wxChar c = Event.GetUnicodeKey();
  // Control characters and Ctrl or Alt combinations are not text and go on to other handlers.
  if (Core_ && c != WXK_NONE && c >= 32 && !Event.ControlDown() && !Event.AltDown()) {
    const std::string text = wxString(c).utf8_string();
    if (Core_->KeyPress(text)) return;
  }
  Event.Skip();
}

void TLumoraHtmlViewBase::OnSize(wxSizeEvent& Event) {
  Event.Skip();
  if (Core_) Core_->Resize();
}
