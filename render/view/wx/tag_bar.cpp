// The tag bar control.
#include "render/view/wx/tag_bar.h"

#include "render/view/wx/key_table.h"

#include <wx/utils.h>

TLumoraTagBar::TLumoraTagBar(wxWindow* Parent, wxWindowID Id, const wxPoint& Pos, const wxSize& Size,
                             const wxString& Name)
    : TLumoraCustomControl(Parent, Id, Pos, Size, 0, Name),
      Core_(std::make_unique<TLumoraTagBarCore>(Canvas())),
      OnTagChecked(Core_->OnTagChecked),
      OnChanged(Core_->OnChanged),
      OnTagAdding(Core_->OnTagAdding),
      OnTagDeleting(Core_->OnTagDeleting),
      OnTagChanging(Core_->OnTagChanging) {
  SetColor(clWhite);
  TLumoraTagBarHooks& h = Core_->Hooks;
  h.Invalidate = [this] { Refresh(); };
  h.SetCursorKind = [this](uint8_t Kind) { SetCursorKind(Kind); };
  h.ClientWidth = [this] { return GetClientSize().x; };
  h.ClientHeight = [this] { return GetClientSize().y; };
  h.ScaleFactor = [this] { return GetScaleFactor(); };
  h.BackgroundColor = [this] { return GetBackgroundColor(); };
  h.PaintBackground = [this] { return GetPaintBackground(); };
  h.SetFocus = [this] { SetFocus(); };
  h.IsEnabled = [this] { return IsEnabled(); };
  h.IsFocused = [this] { return HasFocus(); };
  h.SetClientHeight = [this](int32_t Height) { SetClientHeightFromCore(Height); };
  h.QueueLayout = [this] {
    if (!Destroying_) Calls_.Queue([this] { Core_->DeferredLayout(); });
  };
  h.CaretTimer = [this](bool On) { CaretTimer_.SetEnabled(On); };
  h.ClickTimer = [this](bool On) { ClickTimer_.SetEnabled(On); };
  CaretTimer_.OnTimer = [this] { Core_->CaretTimerTick(); };
  ClickTimer_.OnTimer = [this] { Core_->ClickTimerTick(); };

  Bind(wxEVT_LEFT_DOWN, &TLumoraTagBar::OnMouseDown, this);
  Bind(wxEVT_LEFT_DCLICK, &TLumoraTagBar::OnMouseDown, this);
  Bind(wxEVT_RIGHT_DOWN, &TLumoraTagBar::OnMouseDown, this);
  Bind(wxEVT_MIDDLE_DOWN, &TLumoraTagBar::OnMouseDown, this);
  Bind(wxEVT_LEFT_UP, &TLumoraTagBar::OnMouseUp, this);
  Bind(wxEVT_RIGHT_UP, &TLumoraTagBar::OnMouseUp, this);
  Bind(wxEVT_MIDDLE_UP, &TLumoraTagBar::OnMouseUp, this);
  Bind(wxEVT_MOTION, &TLumoraTagBar::OnMotion, this);
  Bind(wxEVT_MOUSEWHEEL, &TLumoraTagBar::OnWheel, this);
  Bind(wxEVT_KEY_DOWN, &TLumoraTagBar::OnKeyDown, this);
  Bind(wxEVT_CHAR, &TLumoraTagBar::OnChar, this);
  Bind(wxEVT_SIZE, &TLumoraTagBar::OnSize, this);
  Bind(wxEVT_SET_FOCUS, &TLumoraTagBar::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &TLumoraTagBar::OnKillFocus, this);
  // The first layout, once the form has placed the bar.
  Core_->Loaded();
}

TLumoraTagBar::~TLumoraTagBar() {
  Destroying_ = true;
  Calls_.Cancel();
  CaretTimer_.SetEnabled(false);
  ClickTimer_.SetEnabled(false);
  Core_.reset();  // while the canvas it borrows still exists
}

bool TLumoraTagBar::Enable(bool Value) {
  const bool changed = TLumoraCustomControl::Enable(Value);
  Refresh();  // disabled pills look different
  return changed;
}

void TLumoraTagBar::PaintControl() {
  if (Core_) Core_->Paint(GetCanvasHandle());
}

void TLumoraTagBar::SetClientHeightFromCore(int32_t Height) {
  const wxSize client = GetClientSize();
  if (client.y == Height) return;
  SetClientSize(client.x, Height);
  // Sizers place the bar by its minimum size: the new height must survive the next layout of the form.
  SetMinSize(wxSize(GetMinSize().x, GetSize().y));
  if (GetContainingSizer() && GetParent()) GetParent()->Layout();
}

void TLumoraTagBar::OnMouseDown(wxMouseEvent& Event) {
  Event.Skip();  // the base class captures the mouse
  if (!Core_) return;
  const wxEventType type = Event.GetEventType();
  const bool left = type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_DCLICK;
  if (left) {
    // The toolkit drops the second press of a double click and reports the double click instead: that event
    // stands for the press. When the press did come (the button is already reported down), the double click
    // is not a press of its own. The core times double clicks itself.
    if (type == wxEVT_LEFT_DCLICK && LeftDown_) return;
    LeftDown_ = true;
  }
  Core_->MouseDown(left, Event.GetX(), Event.GetY());
}

void TLumoraTagBar::OnMouseUp(wxMouseEvent& Event) {
  Event.Skip();
  if (Event.GetEventType() == wxEVT_LEFT_UP) LeftDown_ = false;
  if (!Core_) return;
  Core_->MouseUp(Event.GetEventType() == wxEVT_LEFT_UP, Event.GetX(), Event.GetY());
}

void TLumoraTagBar::OnMotion(wxMouseEvent& Event) {
  Event.Skip();
  if (!Core_) return;
  Core_->MouseMove(Event.GetX(), Event.GetY());
}

void TLumoraTagBar::MouseLeft() {
  if (Core_) Core_->MouseLeave();
}

void TLumoraTagBar::OnWheel(wxMouseEvent& Event) {
  const int rotation = Event.GetWheelRotation();
  if (!Core_) return Event.Skip();
  bool handled = false;
  if (Event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL)
    // Tilting right scrolls right, on whichever axis the core calls horizontal.
    handled = Core_->MouseWheel(-rotation, Core_->EffectiveScrollMode() != smHorizontal);
  else
    handled = Core_->MouseWheel(rotation, Event.ShiftDown());
  if (!handled) Event.Skip();  // the form may scroll instead
}

void TLumoraTagBar::OnKeyDown(wxKeyEvent& Event) {
  const uint16_t key = KeyFromEvent(Event);
  if (!Core_) return Event.Skip();
  if (key != 0 && Core_->KeyDown(key, ShiftFromWx(Event))) return;  // used: the key ends here
  if (key == vkTab && !Event.ControlDown() && !Event.AltDown()) {
    Navigate(Event.ShiftDown() ? wxNavigationKeyEvent::IsBackward : wxNavigationKeyEvent::IsForward);
    return;
  }
  Event.Skip();
}

void TLumoraTagBar::OnChar(wxKeyEvent& Event) {
  const wxChar c = Event.GetUnicodeKey();
  if (Core_ && c != WXK_NONE && !Event.ControlDown() && !Event.AltDown()) {
    const std::string text = wxString(c).utf8_string();
    if (Core_->TextInput(text)) return;
  }
  Event.Skip();
}

void TLumoraTagBar::OnSize(wxSizeEvent& Event) {
  Event.Skip();
  if (Core_) Core_->Resize();
}

void TLumoraTagBar::OnFocus(wxFocusEvent& Event) {
  Event.Skip();
  Refresh();  // the focus ring
}

void TLumoraTagBar::OnKillFocus(wxFocusEvent& Event) {
  if (Core_) Core_->FocusLost();
  Refresh();
  Event.Skip();
}
