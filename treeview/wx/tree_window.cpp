// The tree control's window of the widget library.
#include "treeview/wx/tree_window.h"

#include "base/log.h"
#include "render/graphics/wx/bitmap_wx.h"
#include "treeview/string_tree.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>

namespace {

constexpr int kHintTimer = 100;  // the hint delay, beside the tree's own timer numbers
constexpr int kHintDelay = 500;

// The desktop's double-click interval in milliseconds. Without default settings, for example with
// no display, the preset 400 stays.
int DoubleClickTime() {
  gint ms = 400;
  if (GtkSettings* s = gtk_settings_get_default()) g_object_get(s, "gtk-double-click-time", &ms, nullptr);
  return ms;
}

int DoubleClickDistance() {
  gint px = 5;
  if (GtkSettings* s = gtk_settings_get_default()) g_object_get(s, "gtk-double-click-distance", &px, nullptr);
  return px;
}

// The character the key produces with the modifiers held. The toolkit's key-down code and Unicode key are
// those of the unshifted key ("=" for Shift+= on a US layout); the raw key code is the keysym, which is the
// produced character itself for the printable ASCII signs (keypad keys have keysyms of their own).
int ProducedChar(const wxKeyEvent& Event) {
  const uint32_t sym = Event.GetRawKeyCode();
  if (sym >= 0x20 && sym < 0x7F) return static_cast<int>(sym);
  return static_cast<int>(Event.GetUnicodeKey());
}

}  // namespace

// Maps a toolkit key to the tree's virtual key number, or 0 when there is none. The order matters:
// typed signs come first, then the table of named keys, then letters, digits and the remaining
// ASCII. Shift+= arrives as key code "=" with the character "+", and so returns "+" instead of
// "=".
uint16_t TranslateKey(int WxKeyCode, int UnicodeKey) {
  // The typed sign keys of the main keyboard.
  if (UnicodeKey == '*' || UnicodeKey == '+' || UnicodeKey == '-' || UnicodeKey == '/')
    if (WxKeyCode < WXK_NUMPAD0 || WxKeyCode > WXK_DIVIDE) return static_cast<uint16_t>(UnicodeKey);
  static const struct {
    int Wx;
    uint16_t Vk;
  } kTable[] = {
      {WXK_BACK, VK_BACK},
      {WXK_TAB, VK_TAB},
      {WXK_RETURN, VK_RETURN},
      {WXK_NUMPAD_ENTER, VK_RETURN},
      {WXK_ESCAPE, VK_ESCAPE},
      {WXK_SPACE, VK_SPACE},
      {WXK_NUMPAD_SPACE, VK_SPACE},
      {WXK_DELETE, VK_DELETE},
      {WXK_NUMPAD_DELETE, VK_DELETE},
      {WXK_PAGEUP, VK_PRIOR},
      {WXK_NUMPAD_PAGEUP, VK_PRIOR},
      {WXK_PAGEDOWN, VK_NEXT},
      {WXK_NUMPAD_PAGEDOWN, VK_NEXT},
      {WXK_END, VK_END},
      {WXK_NUMPAD_END, VK_END},
      {WXK_HOME, VK_HOME},
      {WXK_NUMPAD_HOME, VK_HOME},
      {WXK_LEFT, VK_LEFT},
      {WXK_NUMPAD_LEFT, VK_LEFT},
      {WXK_UP, VK_UP},
      {WXK_NUMPAD_UP, VK_UP},
      {WXK_RIGHT, VK_RIGHT},
      {WXK_NUMPAD_RIGHT, VK_RIGHT},
      {WXK_DOWN, VK_DOWN},
      {WXK_NUMPAD_DOWN, VK_DOWN},
      {WXK_MULTIPLY, VK_MULTIPLY},
      {WXK_NUMPAD_MULTIPLY, VK_MULTIPLY},
      {WXK_ADD, VK_ADD},
      {WXK_NUMPAD_ADD, VK_ADD},
      {WXK_SUBTRACT, VK_SUBTRACT},
      {WXK_NUMPAD_SUBTRACT, VK_SUBTRACT},
      {WXK_DIVIDE, VK_DIVIDE},
      {WXK_NUMPAD_DIVIDE, VK_DIVIDE},
      {WXK_F1, VK_F1},
      {WXK_MENU, VK_APPS},
      {WXK_WINDOWS_MENU, VK_APPS},
      {WXK_SHIFT, VK_SHIFT},
      {WXK_CONTROL, VK_CONTROL},
      {WXK_ALT, VK_MENU},
  };
  // The table is searched before the ASCII ranges because some named keys, such as Tab and Space,
  // also have small character codes.
  for (const auto& k : kTable)
    if (k.Wx == WxKeyCode) return k.Vk;
  // Letters and digits share their numbers (letters as upper case).
  if (WxKeyCode >= 'a' && WxKeyCode <= 'z') return static_cast<uint16_t>(WxKeyCode - 32);
  if ((WxKeyCode >= 'A' && WxKeyCode <= 'Z') || (WxKeyCode >= '0' && WxKeyCode <= '9'))
    return static_cast<uint16_t>(WxKeyCode);
  // The other printable signs keep their own character number. Space is already answered by the
  // table.
  if (WxKeyCode > 32 && WxKeyCode < 127) return static_cast<uint16_t>(WxKeyCode);
  return 0;
}

// ---- The window.

TArborixTreeWindow::TArborixTreeWindow(wxWindow* Parent, std::unique_ptr<TArborixBaseTree> Tree,
                                       wxWindowID Id, const wxPoint& Pos, const wxSize& Size)
    : wxWindow(Parent, Id, Pos, Size, wxWANTS_CHARS | wxBORDER_THEME | wxFULL_REPAINT_ON_RESIZE),
      Tree_(std::move(Tree)) {
  // OnPaint draws the whole surface itself, so the toolkit must not erase the background first,
  // which would flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  // Both bars are child windows, so the toolkit destroys them along with this window and the raw
  // pointers need no delete. They start hidden; ShowScrollBar brings them up.
  HBar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_HORIZONTAL);
  VBar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
  HBar_->Hide();
  VBar_->Hide();
  // Clicking a bar must not take the keyboard focus away from the tree, or keys would stop
  // reaching OnKeyDown.
  HBar_->SetCanFocus(false);
  VBar_->SetCanFocus(false);
  Bind(wxEVT_PAINT, &TArborixTreeWindow::OnPaint, this);
  Bind(wxEVT_SIZE, &TArborixTreeWindow::OnSize, this);
  Bind(wxEVT_KEY_DOWN, &TArborixTreeWindow::OnKeyDown, this);
  Bind(wxEVT_KEY_UP, &TArborixTreeWindow::OnKeyUp, this);
  Bind(wxEVT_CHAR, &TArborixTreeWindow::OnChar, this);
  for (wxEventTypeTag<wxMouseEvent> t :
       {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP,
        wxEVT_RIGHT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK, wxEVT_MOTION,
        wxEVT_ENTER_WINDOW, wxEVT_LEAVE_WINDOW})
    Bind(t, &TArborixTreeWindow::OnMouse, this);
  Bind(wxEVT_MOUSEWHEEL, &TArborixTreeWindow::OnWheel, this);
  Bind(wxEVT_SET_FOCUS, &TArborixTreeWindow::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &TArborixTreeWindow::OnFocus, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &TArborixTreeWindow::OnCaptureLost, this);
  Bind(wxEVT_TIMER, &TArborixTreeWindow::OnTimer, this);
  Bind(wxEVT_CONTEXT_MENU, &TArborixTreeWindow::OnContextMenu, this);
  for (wxScrollBar* bar : {HBar_, VBar_})
    for (wxEventTypeTag<wxScrollEvent> t :
         {wxEVT_SCROLL_TOP, wxEVT_SCROLL_BOTTOM, wxEVT_SCROLL_LINEUP, wxEVT_SCROLL_LINEDOWN,
          wxEVT_SCROLL_PAGEUP, wxEVT_SCROLL_PAGEDOWN, wxEVT_SCROLL_THUMBTRACK, wxEVT_SCROLL_THUMBRELEASE,
          wxEVT_SCROLL_CHANGED})
      bar->Bind(t, &TArborixTreeWindow::OnScroll, this);
  // The tree's own font is the starting point, so only the name and size follow the window's font
  // and the other font fields stay as the tree had them.
  TArborixFont font = Tree_->Font();
  const wxFont wf = GetFont().IsOk() ? GetFont() : wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.Name = wf.GetFaceName().utf8_string();
  font.Size = wf.GetPointSize();
  Tree_->SetFont(font);
  Tree_->SetHost(this);
  // The starting density is recorded here, so FollowPixelsPerInch rescales the tree only when the
  // density later differs from it.
  PixelsPerInch_ = PixelsPerInch();
  Bind(wxEVT_DPI_CHANGED, [this](wxDPIChangedEvent& Event) {
    FollowPixelsPerInch();
    Event.Skip();
  });
  LayoutBars();
}

// Called for both density events and size changes; whichever comes second finds the values equal
// and does nothing. Going from 96 to 144 passes 144 and 96 to the tree. The new density is stored
// before the call, so a scale that throws is logged and not tried again at the same density.
void TArborixTreeWindow::FollowPixelsPerInch() {
  const int32_t now = PixelsPerInch();
  if (now == PixelsPerInch_ || now <= 0) return;
  const int32_t old = PixelsPerInch_;
  PixelsPerInch_ = now;
  try {
    Tree_->ScaleForDpi(now, old);
  } catch (const std::exception& e) {
    LogError("tree scale", e.what());
  }
}

TArborixTreeWindow::~TArborixTreeWindow() {
  // The toolkit does not allow a window to be destroyed while it holds the mouse capture, and the
  // timers send their events to this window, so both are dealt with before anything else goes.
  if (HasCapture()) ReleaseMouse();
  Timers_.clear();
  if (Hint_) Hint_->Destroy();
  // The window goes: the worker leaves the tree first, then the tree and its nodes go.
  Tree_->SetHost(nullptr);
  Tree_.reset();
}

// Null unless a hint is visible. The hint window is created on first use and kept while hidden, so
// testing Hint_ alone would not tell whether one is showing.
TArborixHintWindow* TArborixTreeWindow::ShownHint() const {
  return Hint_ && Hint_->IsShown() ? Hint_ : nullptr;
}

// The outer size, border included, in contrast to ClientArea, which is the space left for rows.
int32_t TArborixTreeWindow::ControlWidth() const { return GetSize().GetWidth(); }
int32_t TArborixTreeWindow::ControlHeight() const { return GetSize().GetHeight(); }

// The bars are children lying inside the toolkit's client area, so the room they take is
// subtracted here. A 300 by 200 client with a 15 pixel vertical bar leaves 0, 0, 285, 200. A
// window smaller than its bars gives an empty area, never a negative size.
TRect TArborixTreeWindow::ClientArea() const {
  const wxSize s = GetClientSize();
  int32_t w = s.GetWidth(), h = s.GetHeight();
  if (VBarShown_) w -= VBar_->GetSize().GetWidth();
  if (HBarShown_) h -= HBar_->GetSize().GetHeight();
  return TRect{0, 0, std::max(0, w), std::max(0, h)};
}

// Places the visible bars along the right and bottom edges; when both show, each stops short of
// the other and leaves a corner that OnPaint fills. ClientArea reads the bars' real sizes, so this
// must run after a shown flag changes and before the area is relied on.
void TArborixTreeWindow::LayoutBars() {
  const wxSize s = GetClientSize();
  const int vw = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  const int hh = wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
  const int w = s.GetWidth() - (VBarShown_ ? vw : 0), h = s.GetHeight() - (HBarShown_ ? hh : 0);
  if (VBarShown_) VBar_->SetSize(w, 0, vw, std::max(0, h));
  if (HBarShown_) HBar_->SetSize(0, h, std::max(0, w), hh);
}

void TArborixTreeWindow::Invalidate(const TRect* R) {
  // The first invalidation after an animation ends its moved bands: the tree paints the new picture.
  if (!MovedBands_.empty() && !Tree_->TreeStates().Contains(tsInAnimation)) {
    // The bands were drawn at shifted positions, possibly outside R, so the whole window is
    // repainted once, whatever rectangle was asked for.
    MovedBands_.clear();
    Refresh(false);
    return;
  }
  // A null rectangle means everything, while an empty one means nothing to repaint.
  if (!R)
    Refresh(false);
  else if (!IsRectEmpty(*R))
    RefreshRect(wxRect(R->Left, R->Top, R->Width(), R->Height()), false);
}

void TArborixTreeWindow::UpdateWindow() {
  // Update paints at once, so while a paint is running it would re-enter OnPaint; the request is
  // then dropped.
  if (!InPaint_) Update();
}

void TArborixTreeWindow::ScrollWindow(int32_t DX, int32_t DY, const TRect& Scroll, const TRect& Clip) {
  // Outside an animation the tree has already moved its content: repainting the area is as fast as moving
  // its pixels. During a toggle animation the tree's rows stay as they were until the animation ends, so the
  // window keeps how far each band has slid and paints the band's rows that much further on.
  if (Tree_->TreeStates().Contains(tsInAnimation)) {
    // Steps with exactly the same scroll rectangle add up in one band. Three steps with DY -10
    // leave a single band with DY -30, which PaintMovedBands applies as a whole. A different
    // rectangle starts a band of its own.
    auto band = std::find_if(MovedBands_.begin(), MovedBands_.end(),
                             [&](const TMovedBand& B) { return B.Band == Scroll; });
    if (band == MovedBands_.end()) band = MovedBands_.insert(MovedBands_.end(), TMovedBand{Scroll, 0, 0});
    band->DX += DX;
    band->DY += DY;
    if (!IsRectEmpty(Clip)) RefreshRect(wxRect(Clip.Left, Clip.Top, Clip.Width(), Clip.Height()), false);
    return;
  }
  Invalidate(&Clip);
}

void TArborixTreeWindow::FillRect(const TRect& R, TColor Color) {
  // The strip belongs to the band it lies in, and fills what that band uncovers as it slides on.
  if (!Tree_->TreeStates().Contains(tsInAnimation)) return;
  // The strip must lie completely within a band, and the first such band takes it; ScrollWindow
  // has to have made that band before. Only the horizontal extent and the colour are kept, because
  // the vertical extent grows with the slide and is worked out when painting. A strip outside all
  // bands is ignored.
  for (TMovedBand& b : MovedBands_) {
    TRect inside;
    if (IntersectRect(inside, R, b.Band) && inside == R) {
      b.Strip.push_back({R.Left, R.Right, Color});
      return;
    }
  }
}

bool TArborixTreeWindow::Terminating() const {
  // The program ends by closing its main window: a window on its way out needs no animation.
  if (!wxTheApp || IsBeingDeleted()) return true;
  const wxWindow* top = wxGetTopLevelParent(const_cast<TArborixTreeWindow*>(this));
  return top && (top->IsBeingDeleted() || wxTheApp->IsScheduledForDestruction(const_cast<wxWindow*>(top)));
}

bool TArborixTreeWindow::ApplicationActive() const { return wxTheApp && wxTheApp->IsActive(); }

// Stores the values and passes them to the toolkit's bar, which counts from zero, so Min is
// subtracted here and added back in GetScrollInfo and OnScroll. With Min 0, Max 1000 and Page 200,
// a Pos of 900 is stored as 800, the last position that still shows a full page.
void TArborixTreeWindow::SetScrollInfo(TScrollBarKind Bar, const TArborixScrollInfo& Info, bool Redraw) {
  wxScrollBar* bar = Bar == sbHorizontal ? HBar_ : VBar_;
  TArborixScrollInfo& stored = Bar == sbHorizontal ? HInfo_ : VInfo_;
  stored = Info;
  const int range = std::max(0, Info.Max - Info.Min);
  const int page = std::clamp(Info.Page, 0, range);
  // The upper bound is never below Min, even when Max is smaller than Min, because std::clamp
  // needs its bounds in order.
  stored.Pos = std::clamp(Info.Pos, Info.Min, std::max(Info.Min, Info.Max - page));
  // An empty range still gives the bar a range and page of at least 1. The next line disables the
  // bar when everything fits on one page.
  bar->SetScrollbar(stored.Pos - Info.Min, std::max(1, page), std::max(1, range), std::max(1, page), Redraw);
  bar->Enable(range > page);
}

TArborixScrollInfo TArborixTreeWindow::GetScrollInfo(TScrollBarKind Bar) const {
  TArborixScrollInfo info = Bar == sbHorizontal ? HInfo_ : VInfo_;
  wxScrollBar* bar = Bar == sbHorizontal ? HBar_ : VBar_;
  // The track position is read live from the bar and may differ from the stored Pos while the user
  // drags the thumb.
  info.TrackPos = bar->GetThumbPosition() + info.Min;
  return info;
}

void TArborixTreeWindow::ShowScrollBar(TScrollBarKind Bar, bool Show) {
  bool& shown = Bar == sbHorizontal ? HBarShown_ : VBarShown_;
  // An unchanged state costs no layout or repaint. Otherwise the flag is set before LayoutBars,
  // which uses it to decide how much room each bar leaves to the other.
  if (shown == Show) return;
  shown = Show;
  (Bar == sbHorizontal ? HBar_ : VBar_)->Show(Show);
  LayoutBars();
  Refresh(false);
}

// Starts a repeating timer, or restarts a running one from the beginning. The timer object is made
// on first use of the number and reused after that; a delay of 0 is raised to 1 millisecond.
void TArborixTreeWindow::SetTimer(uint32_t Id, uint32_t Milliseconds) {
  auto& t = Timers_[Id];
  if (!t) t = std::make_unique<wxTimer>(this, static_cast<int>(Id));
  t->Start(static_cast<int>(std::max<uint32_t>(1, Milliseconds)));
}

void TArborixTreeWindow::KillTimer(uint32_t Id) {
  auto it = Timers_.find(Id);
  // The timer is stopped but not deleted, so this may be called from within the timer's own event,
  // as OnTimer does for the hint.
  if (it != Timers_.end()) it->second->Stop();
}

void TArborixTreeWindow::SetCapture() {
  // The toolkit stacks captures, so a second one would need a second release. The test here and
  // the one in ReleaseCapture keep the two balanced.
  if (!wxWindow::HasCapture()) CaptureMouse();
}

void TArborixTreeWindow::ReleaseCapture() {
  if (wxWindow::HasCapture()) ReleaseMouse();
}

bool TArborixTreeWindow::HasCapture() const { return wxWindow::HasCapture(); }

// The split cursors are named after the splitter, the toolkit's after the direction of movement:
// crVSplit becomes the up-down arrows and crHSplit the left-right ones. Numbers not listed give
// the normal arrow.
void TArborixTreeWindow::SetCursor(int32_t Cursor) {
  wxStockCursor c = wxCURSOR_ARROW;
  switch (Cursor) {
    case crVSplit:
      c = wxCURSOR_SIZENS;
      break;
    case crHSplit:
      c = wxCURSOR_SIZEWE;
      break;
    case crDrag:
      c = wxCURSOR_HAND;
      break;
    case crHandPoint:
      c = wxCURSOR_HAND;
      break;
    default:
      break;
  }
  wxWindow::SetCursor(wxCursor(c));
}

TPoint TArborixTreeWindow::CursorPos() const {
  // A window that is not on screen reports a point outside its client area, so ShowHintAt shows
  // nothing there.
  if (!IsShownOnScreen()) return TPoint{-1, -1};
  const wxPoint p = wxWindow::ScreenToClient(wxGetMousePosition());
  return TPoint{p.x, p.y};
}

TPoint TArborixTreeWindow::ClientToScreen(TPoint P) const {
  const wxPoint s = wxWindow::ClientToScreen(wxPoint(P.X, P.Y));
  return TPoint{s.x, s.y};
}

TPoint TArborixTreeWindow::ScreenToClient(TPoint P) const {
  const wxPoint c = wxWindow::ScreenToClient(wxPoint(P.X, P.Y));
  return TPoint{c.x, c.y};
}

// Asks for the state at this moment, not the state when an event was made. Only the modifiers and
// the mouse buttons are answered; other keys count as up.
bool TArborixTreeWindow::IsKeyDown(uint16_t VirtualKey) const {
  const wxMouseState m = wxGetMouseState();
  switch (VirtualKey) {
    case VK_SHIFT:
      return m.ShiftDown();
    case VK_CONTROL:
      return m.ControlDown();
    case VK_MENU:
      return m.AltDown();
    case VK_LWIN:
      return m.MetaDown();
    case VK_LBUTTON:
      return m.LeftIsDown();
    case VK_RBUTTON:
      return m.RightIsDown();
    case VK_MBUTTON:
      return m.MiddleIsDown();
    default:
      return false;
  }
}

bool TArborixTreeWindow::Focused() const { return HasFocus(); }

void TArborixTreeWindow::PostStateChange(TArborixTreeStates Enter, TArborixTreeStates Leave,
                                         uint64_t Generation) {
  // Called on the worker thread: the change is applied on the GUI thread.
  CallAfter([this, Enter, Leave, Generation] {
    // The queued call runs later, so the tree's presence is tested when it runs and not when it is
    // posted. The arguments are captured by value and do not depend on the worker's variables.
    if (Tree_) Tree_->HandleChangeState(Enter, Leave, Generation);
  });
}

void TArborixTreeWindow::Beep() { wxBell(); }

int32_t TArborixTreeWindow::SystemMetric(TArborixMetric Metric) const {
  switch (Metric) {
    case amVScrollWidth:
      return wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
    case amHScrollHeight:
      return wxSystemSettings::GetMetric(wxSYS_HSCROLL_Y, this);
    case amDragWidth: {
      // The toolkit answers -1 for a metric the platform does not have; 4 pixels then serve as the
      // drag threshold. The height is treated the same way.
      const int v = wxSystemSettings::GetMetric(wxSYS_DRAG_X, this);
      return v > 0 ? v : 4;
    }
    case amDragHeight: {
      const int v = wxSystemSettings::GetMetric(wxSYS_DRAG_Y, this);
      return v > 0 ? v : 4;
    }
    case amWheelLines:
      return 3;
    case amEdgeWidth:
    case amEdgeHeight:
      return 0;
  }
  return 0;
}

// A scale of 1 stands for 96 pixels per inch, so 1.5 gives 144. Rounding keeps a scale slightly
// off its exact value from losing a pixel.
int32_t TArborixTreeWindow::PixelsPerInch() const {
  return static_cast<int32_t>(std::lround(GetDpiScale(this) * 96));
}

float TArborixTreeWindow::DeviceScale() const { return static_cast<float>(GetContentScaleFactor()); }

// Milliseconds from a clock that is not affected by changes to the system time. The 32-bit value
// wraps after about 49.7 days, so compare two ticks by unsigned subtraction, which stays right
// across the wrap.
uint32_t TArborixTreeWindow::TickCount() const {
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void TArborixTreeWindow::PopupMenu(TArborixPopupMenu* Menu, TPoint ScreenPos) {
  // The cast gives null both for no menu and for a menu of another kind, and nothing is shown
  // then.
  auto* m = dynamic_cast<TArborixWxMenu*>(Menu);
  if (!m || !m->Menu) return;
  wxWindow::PopupMenu(m->Menu, wxWindow::ScreenToClient(wxPoint(ScreenPos.X, ScreenPos.Y)));
}

// Hides a visible hint and also stops the timer of one still waiting, so no hint appears after the
// key, click or wheel turn that called this.
void TArborixTreeWindow::CancelHint() {
  if (Hint_ && Hint_->IsShown()) Hint_->HideHint();
  KillTimer(kHintTimer);
}

// ---- Events.

void TArborixTreeWindow::OnPaint(wxPaintEvent&) {
  // The paint context must be created even if nothing is drawn: it marks the damaged region as
  // handled, and without it the toolkit would keep asking for the same paint.
  wxPaintDC dc(this);
  TLumoraDeviceContext cr = CairoContextOf(dc);
  if (!cr) return;
  InPaint_ = true;
  ++PaintCount_;
  try {
    const TRect area = ClientArea();
    for (wxRegionIterator it(GetUpdateRegion()); it; ++it) {
      const wxRect r = it.GetRect();
      TRect rect{r.x, r.y, r.x + r.width, r.y + r.height};
      TRect clipped;
      // Each damaged rectangle is cut to the area without the bars, so the tree paints no rows in
      // the space they occupy.
      if (IntersectRect(clipped, rect, area)) Tree_->Paint(cr, clipped);
    }
    // The slid bands come after the normal paint because they cover the rows the tree has just
    // drawn at their old places.
    PaintMovedBands(cr, area);
    // The corner between the two bars.
    if (HBarShown_ && VBarShown_) {
      dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.DrawRectangle(area.Right, area.Bottom, GetClientSize().GetWidth() - area.Right,
                       GetClientSize().GetHeight() - area.Bottom);
    }
  } catch (const std::exception& e) {
    // The flag must also be cleared on failure, or UpdateWindow would ignore every later request.
    InPaint_ = false;
    LogError("tree paint", e.what());
    return;
  }
  InPaint_ = false;
}

// Draws each band of a running animation in two parts: the space its slide has uncovered, then its
// old rows shifted by the distance slid. The clip keeps both parts within the band.
void TArborixTreeWindow::PaintMovedBands(TLumoraDeviceContext Cr, const TRect& Area) {
  auto fill = [Cr](const TRect& R, TColor Color) {
    const TLumoraWebColor c = ColorToWebColor(Color, 255);
    cairo_rectangle(Cr, R.Left, R.Top, R.Width(), R.Height());
    cairo_set_source_rgb(Cr, c.R / 255.0, c.G / 255.0, c.B / 255.0);
    cairo_fill(Cr);
  };
  for (const TMovedBand& b : MovedBands_) {
    TRect band;
    if (!IntersectRect(band, b.Band, Area)) continue;
    cairo_save(Cr);
    cairo_rectangle(Cr, band.Left, band.Top, band.Width(), band.Height());
    cairo_clip(Cr);
    // Only the band's own pixels slide; what it uncovers shows the colours of the strip its first step
    // filled (the control's background where no strip colour was given).
    TRect uncovered = b.Band;
    // For a band from 100 to 200, DY 30 uncovers 100 to 130 at the top and DY -30 uncovers 170 to
    // 200 at the bottom. A slide longer than the band is cut to the whole band.
    if (b.DY > 0)
      uncovered.Bottom = std::min(b.Band.Bottom, b.Band.Top + b.DY);
    else
      uncovered.Top = std::max(b.Band.Top, b.Band.Bottom + b.DY);
    if (b.DY != 0) {
      // The background goes first, so parts of the uncovered space without a strip colour are
      // still filled.
      fill(uncovered, Tree_->Color());
      for (const TArborixStripColor& c : b.Strip)
        fill(TRect{c.Left, uncovered.Top, c.Right, uncovered.Bottom}, c.Color);
    }
    // The rows that now show in the band are the ones DX, DY before it, as far as they lay in it.
    TRect source = band;
    // With the band from 100 to 200 and DY 30, the source is 70 to 170, and its part in the band
    // is 100 to 170. Moving the drawing by 30 then puts those rows at 130 to 200, just below the
    // uncovered space. The tree is asked for its rows at their unmoved coordinates.
    OffsetRect(source, -b.DX, -b.DY);
    TRect inBand, visible;
    if (IntersectRect(inBand, source, b.Band) && IntersectRect(visible, inBand, Area)) {
      cairo_translate(Cr, b.DX, b.DY);
      Tree_->Paint(Cr, visible);
    }
    // Undoes both the clip and the shift, so the next band starts from window coordinates again.
    cairo_restore(Cr);
  }
}

void TArborixTreeWindow::OnSize(wxSizeEvent& Event) {
  FollowPixelsPerInch();
  // The bars are laid out before the tree resizes, because ClientArea depends on their sizes, and
  // again afterwards in case the tree changed them.
  LayoutBars();
  try {
    Tree_->Resize();
  } catch (const std::exception&) {
  }
  LayoutBars();
  Refresh(false);
  Event.Skip();
}

void TArborixTreeWindow::OnKeyDown(wxKeyEvent& Event) {
  CancelHint();
  TShiftState shift;
  if (Event.ShiftDown()) shift.Include(ssShift);
  if (Event.ControlDown()) shift.Include(ssCtrl);
  if (Event.AltDown()) shift.Include(ssAlt);
  // The produced character goes along with the key code so that TranslateKey can recognise shifted
  // signs. A result of 0 is not offered to the tree as a key.
  const uint16_t key = TranslateKey(Event.GetKeyCode(), ProducedChar(Event));
  bool used = false;
  try {
    if (key != 0) used = Tree_->KeyDown(key, shift);
  } catch (const std::exception&) {
  }
  // Keys the tree did not use reach the character handler (incremental search) and the parents.
  if (!used) Event.Skip();
}

void TArborixTreeWindow::OnKeyUp(wxKeyEvent& Event) {
  TShiftState shift;
  if (Event.ShiftDown()) shift.Include(ssShift);
  if (Event.ControlDown()) shift.Include(ssCtrl);
  if (Event.AltDown()) shift.Include(ssAlt);
  try {
    Tree_->KeyUp(TranslateKey(Event.GetKeyCode(), ProducedChar(Event)), shift);
  } catch (const std::exception&) {
  }
  Event.Skip();
}

void TArborixTreeWindow::OnChar(wxKeyEvent& Event) {
  const wxChar c = Event.GetUnicodeKey();
  // A character typed with Ctrl or Alt (not both: AltGr) is a shortcut of the window, not a search key.
  const bool shortcut = Event.ControlDown() != Event.AltDown();
  try {
    if (c != WXK_NONE && c >= 32 && !shortcut) {
      Tree_->KeyChar(static_cast<char32_t>(c));
      return;
    }
    // Backspace lies below 32 and fails the test above, so it is passed on separately as character
    // 8.
    if (c == WXK_BACK) {
      Tree_->KeyChar(8);
      return;
    }
  } catch (const std::exception&) {
  }
  Event.Skip();
}

// Takes a mouse state, which mouse events also are, so the same code serves clicks, moves and the
// wheel.
TShiftState TArborixTreeWindow::ShiftOf(const wxMouseState& State) const {
  TShiftState s;
  if (State.ShiftDown()) s.Include(ssShift);
  if (State.ControlDown()) s.Include(ssCtrl);
  if (State.AltDown()) s.Include(ssAlt);
  if (State.LeftIsDown()) s.Include(ssLeft);
  if (State.RightIsDown()) s.Include(ssRight);
  if (State.MiddleIsDown()) s.Include(ssMiddle);
  return s;
}

void TArborixTreeWindow::OnMouse(wxMouseEvent& Event) {
  TArborixMouseMessage m;
  m.X = Event.GetX();
  m.Y = Event.GetY();
  m.Keys = ShiftOf(Event);
  const wxEventType type = Event.GetEventType();
  try {
    if (type == wxEVT_LEFT_DOWN) {
      CancelHint();
      if (!HasFocus()) wxWindow::SetFocus();
      // GTK reports the second press of a double click before the double click itself.
      const wxLongLong now = wxGetLocalTimeMillis();
      const int d = DoubleClickDistance();
      // A second press close enough in time and place is held back, because the double-click event
      // that follows is passed to the tree instead. With a limit of 400, presses at 1000 and 1250
      // ms match. The time is then set to 0, so a third press counts as a new first one.
      if (now - LastDownTime_ <= DoubleClickTime() && std::abs(m.X - LastDownPos_.x) <= d &&
          std::abs(m.Y - LastDownPos_.y) <= d) {
        SuppressedDown_ = true;
        LastDownTime_ = 0;
        return;
      }
      LastDownTime_ = now;
      LastDownPos_ = wxPoint(m.X, m.Y);
      // The button is added for a press and removed for a release, so the tree sees the state
      // after the event whatever the toolkit reported.
      m.Keys.Include(ssLeft);
      Tree_->LButtonDown(m);
    } else if (type == wxEVT_LEFT_UP) {
      m.Keys.Exclude(ssLeft);
      Tree_->LButtonUp(m);
      SuppressedDown_ = false;
    } else if (type == wxEVT_LEFT_DCLICK) {
      SuppressedDown_ = false;
      m.Keys.Include(ssLeft);
      Tree_->LButtonDblClk(m);
    } else if (type == wxEVT_RIGHT_DOWN) {
      CancelHint();
      Tree_->RButtonDown(m);
    } else if (type == wxEVT_RIGHT_UP) {
      Tree_->RButtonUp(m);
    } else if (type == wxEVT_RIGHT_DCLICK) {
      Tree_->RButtonDblClk(m);
    } else if (type == wxEVT_MIDDLE_DOWN) {
      Tree_->MButtonDown(m);
    } else if (type == wxEVT_MIDDLE_UP) {
      Tree_->MButtonUp(m);
    } else if (type == wxEVT_MIDDLE_DCLICK) {
      Tree_->MButtonDblClk(m);
    } else if (type == wxEVT_MOTION) {
      Tree_->MouseMove(m.Keys, m.X, m.Y);
      // A shown hint stays while the mouse is inside its rectangle; the next one waits for a pause.
      if (Hint_ && Hint_->IsShown() && !PtInRect(Tree_->LastHintRect, TPoint{m.X, m.Y})) CancelHint();
      // Each move without a button restarts the delay, so the hint comes only after the mouse has
      // rested for kHintDelay milliseconds.
      if (!Event.ButtonIsDown(wxMOUSE_BTN_ANY) && Tree_->ShowHint) SetTimer(kHintTimer, kHintDelay);
    } else if (type == wxEVT_ENTER_WINDOW) {
      Tree_->MouseEnter();
    } else if (type == wxEVT_LEAVE_WINDOW) {
      // A hint shown under the mouse takes the pointer: that is no leaving.
      if (!(Hint_ && Hint_->IsShown() && Hint_->GetScreenRect().Contains(wxGetMousePosition()))) {
        CancelHint();
        Tree_->MouseLeave();
      }
    }
  } catch (const std::exception&) {
  }
  // Button presses are also passed to the toolkit, whose default handling of them includes the
  // focus.
  Event.Skip(type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN);
}

void TArborixTreeWindow::OnWheel(wxMouseEvent& Event) {
  CancelHint();
  TShiftState shift = ShiftOf(Event);
  int delta = Event.GetWheelRotation();
  // A horizontal wheel is presented to the tree as the normal wheel with Shift held. Its sign is
  // turned because positive means right there but up on the vertical wheel: 120 to the right
  // becomes -120.
  if (Event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL) {
    shift.Include(ssShift);
    delta = -delta;
  }
  try {
    Tree_->MouseWheel(delta, shift);
  } catch (const std::exception&) {
  }
}

void TArborixTreeWindow::OnFocus(wxFocusEvent& Event) {
  try {
    if (Event.GetEventType() == wxEVT_SET_FOCUS)
      Tree_->FocusGained();
    else {
      CancelHint();
      Tree_->FocusLost();
    }
  } catch (const std::exception&) {
  }
  Event.Skip();
}

// The toolkit requires this handler from a window that captures the mouse. The capture is already
// gone at this point, so it is not released here, only reported to the tree.
void TArborixTreeWindow::OnCaptureLost(wxMouseCaptureLostEvent&) {
  try {
    Tree_->CaptureLost();
  } catch (const std::exception&) {
  }
}

void TArborixTreeWindow::OnScroll(wxScrollEvent& Event) {
  const bool vertical = Event.GetEventObject() == VBar_;
  const wxEventType t = Event.GetEventType();
  TArborixBaseTree::TScrollCode code = TArborixBaseTree::scEndScroll;
  if (t == wxEVT_SCROLL_LINEUP)
    code = TArborixBaseTree::scLineUp;
  else if (t == wxEVT_SCROLL_LINEDOWN)
    code = TArborixBaseTree::scLineDown;
  else if (t == wxEVT_SCROLL_PAGEUP)
    code = TArborixBaseTree::scPageUp;
  else if (t == wxEVT_SCROLL_PAGEDOWN)
    code = TArborixBaseTree::scPageDown;
  else if (t == wxEVT_SCROLL_THUMBTRACK)
    code = TArborixBaseTree::scThumbTrack;
  else if (t == wxEVT_SCROLL_THUMBRELEASE || t == wxEVT_SCROLL_CHANGED)
    code = TArborixBaseTree::scThumbPosition;
  else if (t == wxEVT_SCROLL_TOP)
    code = TArborixBaseTree::scTop;
  else if (t == wxEVT_SCROLL_BOTTOM)
    code = TArborixBaseTree::scBottom;
  const TArborixScrollInfo& info = vertical ? VInfo_ : HInfo_;
  // The position is computed before the tree is called, since scrolling may lead to SetScrollInfo,
  // which overwrites the record that info refers to.
  const int32_t pos = Event.GetPosition() + info.Min;
  try {
    if (vertical) {
      Tree_->VScroll(code, pos);
      // A released thumb gives two calls, the final position and then the end of scrolling,
      // because the bar sends no separate event that maps to the latter.
      if (code == TArborixBaseTree::scThumbPosition) Tree_->VScroll(TArborixBaseTree::scEndScroll, pos);
    } else {
      Tree_->HScroll(code, pos);
      if (code == TArborixBaseTree::scThumbPosition) Tree_->HScroll(TArborixBaseTree::scEndScroll, pos);
    }
  } catch (const std::exception&) {
  }
}

void TArborixTreeWindow::OnTimer(wxTimerEvent& Event) {
  const int id = Event.GetId();
  try {
    if (id == kHintTimer) {
      // Timers repeat, so the hint's is stopped before showing to make it fire once per pause.
      KillTimer(kHintTimer);
      ShowHintAt(CursorPos());
      return;
    }
    Tree_->Timer(static_cast<uint32_t>(id));
  } catch (const std::exception&) {
  }
}

void TArborixTreeWindow::OnContextMenu(wxContextMenuEvent& Event) {
  wxPoint p = Event.GetPosition();
  // A menu opened from the keyboard carries no position; the window's top left corner is used
  // then.
  p = p == wxDefaultPosition ? wxPoint(0, 0) : wxWindow::ScreenToClient(p);
  try {
    if (!Tree_->ContextMenu(TPoint{p.x, p.y})) Event.Skip();
  } catch (const std::exception&) {
  }
}

void TArborixTreeWindow::ShowHintAt(TPoint ClientPos) {
  if (!PtInRect(ClientArea(), ClientPos)) return;
  TArborixHintInfo info;
  info.CursorPos = ClientPos;
  // The tree fills in the record and decides whether there is anything to show; the cursor
  // position must be set before this call.
  Tree_->HintShow(info);
  if (!info.Show) return;
  if (!Hint_) Hint_ = new TArborixHintWindow(this);
  TArborixHintData data = info.Data;
  // When the tree supplied no hint data of its own, the plain text from the record is used. The
  // tree pointer must be set, because CalcHintRect returns an empty rectangle without it.
  if (!data.Tree) {
    data.Tree = Tree_.get();
    data.HintText = info.HintText;
  }
  Hint_->ShowHint(data, info);
}

// ---- The hint window.

TArborixHintWindow::TArborixHintWindow(wxWindow* Parent) : wxPopupWindow(Parent, wxBORDER_NONE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &TArborixHintWindow::OnPaint, this);
  // The hint lies over the tree: moving out of the hinted area or pressing a button hides it.
  Bind(wxEVT_MOTION, [this](wxMouseEvent& E) {
    TArborixBaseTree* tree = HintData_.Tree;
    wxWindow* parent = GetParent();
    if (!tree || !parent) return;
    // The stored hint rectangle is in the tree window's coordinates, so the point goes from the
    // hint to the screen and from there to the parent before the test.
    const wxPoint p = parent->ScreenToClient(ClientToScreen(E.GetPosition()));
    if (!PtInRect(tree->LastHintRect, TPoint{p.x, p.y})) HideHint();
  });
  for (wxEventTypeTag<wxMouseEvent> t :
       {wxEVT_LEFT_DOWN, wxEVT_RIGHT_DOWN, wxEVT_MIDDLE_DOWN, wxEVT_LEAVE_WINDOW})
    Bind(t, [this](wxMouseEvent&) { HideHint(); });
}

// Measures the hint and returns its size as a rectangle at 0, 0, moving Info's HintPos where
// placement needs it. It also stores the data, font, alignment and reading order that OnPaint
// draws with, so it must run before the window is shown. An owner-drawn hint keeps the rectangle
// it was given and is not moved.
TRect TArborixHintWindow::CalcHintRect(int32_t MaxWidth, const TArborixHintData* Data,
                                       TArborixHintInfo* Info) {
  if (!Data || !Data->Tree) return TRect{};
  HintData_ = *Data;
  TArborixBaseTree* tree = Data->Tree;
  if (Data->Node && Data->HintKind == vhkOwnerDraw) return Data->HintRect;
  // Reading order and alignment: the column's, or the tree's without one.
  TArborixColumns& columns = tree->Header().Columns();
  if (Data->Column >= 0 && columns.IsValidColumn(Data->Column)) {
    BiDiMode_ = columns[Data->Column]->BiDiMode();
    Alignment_ = columns[Data->Column]->Alignment();
  } else {
    BiDiMode_ = tree->BiDiMode();
    Alignment_ = tree->Alignment();
  }
  // The font: a tooltip shows the cell's text as the cell has it, in the hint colour; other hints the
  // desktop's hint font.
  const wxFont gui = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  TArborixFont hintFont = tree->Font();
  hintFont.Name = gui.GetFaceName().utf8_string();
  hintFont.Size = gui.GetPointSize();
  hintFont.Height = 0;
  hintFont.Style = 0;
  hintFont.Color = clInfoText;
  if (Data->Node && tree->HintMode == hmTooltip) {
    auto* strings = dynamic_cast<TArborixCustomStringTree*>(tree);
    Font_ = strings ? strings->CellTextFont(Data->Node, Data->Column) : tree->Font();
    Font_.Color = hintFont.Color;
  } else {
    Font_ = hintFont;
  }
  // The tree's canvas is borrowed for measuring. The font must be set on it first, or the size
  // would belong to another font.
  TLumoraDrawingCanvas& c = tree->DrawingCanvas();
  FontToLumora(c, Font_);
  TLumoraTextBlockMetrics m;
  const TLumoraTextStyle style = TextStyle();
  // Wrapped text is limited to MaxWidth, or to 600 pixels when none is given. Unwrapped text gets
  // a width so large that it acts as no limit.
  const float limit = MaxWidth > 0 ? static_cast<float>(MaxWidth) : 600.0f;
  c.MeasureTextBlock(HintData_.HintText, style.WordWrap ? limit : 1e6f, 1e6f, style, m);
  // The extra 8 and 4 pixels are the margins OnPaint leaves around the text. A block of 100.3 by
  // 15.2 becomes 109 by 20; rounding up keeps the text from being cut.
  const TRect r{0, 0, static_cast<int32_t>(std::ceil(m.Width)) + 8,
                static_cast<int32_t>(std::ceil(m.Height)) + 4};
  // Placement. A tooltip at least as wide as the tree stays where it is.
  TArborixHost* host = tree->Host();
  if (!Info || !host || (tree->HintMode == hmTooltip && r.Width() >= host->ControlWidth())) return r;
  // This position is already in screen coordinates, converted by ShowHint, so the limits below are
  // converted as well.
  TPoint& at = Info->HintPos;
  if (BiDiMode_ == bdLeftToRight) {
    at.X = std::max(at.X, host->ClientToScreen(TPoint{0, 0}).X);
  } else if (tree->HintMode == hmTooltip && Data->Node) {
    const int32_t right = std::min(tree->ClientWidth(), Info->CursorRect.Right);
    // Puts the hint's right edge at the cell's right edge, or at the tree's if the cell reaches
    // beyond it, unless the hint already starts further right.
    at.X = std::max(at.X, host->ClientToScreen(TPoint{right, 0}).X - r.Width());
  } else {
    // Other right-to-left hints extend to the left and keep 20 pixels to the right of the given
    // point: at 500 with a width of 120, the hint runs from 400 to 520.
    at.X -= r.Width() - 20;
  }
  return r;
}

TLumoraTextStyle TArborixHintWindow::TextStyle() const {
  // Measuring and drawing both take their style from here, so the text breaks the same way in
  // both. No ellipsis is needed because the window is sized to the text.
  TLumoraTextStyle style =
      BuildTextStyle(Alignment_, BiDiMode_ != bdLeftToRight, HintData_.LineBreakStyle == hlbForceMultiLine);
  style.Ellipsis = false;
  return style;
}

void TArborixHintWindow::ShowHint(const TArborixHintData& Data, const TArborixHintInfo& Info) {
  // A copy is used because CalcHintRect changes the position while the caller's record is
  // constant.
  TArborixHintInfo placed = Info;
  if (Data.Tree && Data.Tree->Host()) placed.HintPos = Data.Tree->Host()->ClientToScreen(Info.HintPos);
  const TRect r = CalcHintRect(Info.HintMaxWidth, &Data, &placed);
  if (IsRectEmpty(r)) return;
  SetSize(placed.HintPos.X, placed.HintPos.Y, r.Width(), r.Height());
  Show();
  Refresh(false);
}

void TArborixHintWindow::HideHint() {
  Hide();
  // Clearing the data drops the tree and node pointers, so a late paint or mouse move cannot reach
  // a node that has been freed since.
  HintData_ = TArborixHintData{};
}

void TArborixHintWindow::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize s = GetClientSize();
  TLumoraDrawingCanvas* c = BeginPaintCanvas(Bitmap_, dc, wxRect(0, 0, s.GetWidth(), s.GetHeight()), this);
  if (!c) return;
  TArborixBaseTree* tree = HintData_.Tree;
  c->SetFillColor(ColorToWebColor(clInfoBk, 255));
  c->FillRect(0, 0, static_cast<float>(s.GetWidth()), static_cast<float>(s.GetHeight()));
  DrawFrameRect(*c, TRect{0, 0, s.GetWidth(), s.GetHeight()}, ColorToWebColor(clBtnShadow, 255), false);
  if (tree && HintData_.Node && HintData_.HintKind == vhkOwnerDraw) {
    tree->DoDrawHint(*c, HintData_.Node, TRect{0, 0, s.GetWidth() - 2, s.GetHeight() - 2}, HintData_.Column);
  } else if (tree) {
    FontToLumora(*c, Font_);
    TLumoraTextBlockMetrics m;
    // The offsets and reductions mirror the margins added in CalcHintRect, so the text gets
    // exactly the space that was measured for it.
    c->DrawTextBlock(4, 2, static_cast<float>(s.GetWidth() - 8), static_cast<float>(s.GetHeight() - 4),
                     HintData_.HintText, TextStyle(), m);
  }
  EndPaintCanvas(Bitmap_, dc, wxRect(0, 0, s.GetWidth(), s.GetHeight()));
}
