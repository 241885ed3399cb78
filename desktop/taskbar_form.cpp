// The panel widget's window: layout, painting, grip and clicks.
#include "desktop/taskbar_form.h"

#include "core/settings.h"
#include "core/types.h"
#include "render/graphics/wx/bitmap_wx.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would rename the host status fields below
#include <gtk/gtk.h>
#include <wx/dcclient.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

namespace {

// Rounds halves to the even neighbour in the default rounding mode, so 2.5 gives 2 and 3.5 gives
// 4. Layout and painting both measure through it, so their text widths agree.
int Round(float V) { return static_cast<int>(std::nearbyint(V)); }

// The rank matters when there are more hosts than places: lower ranks are kept first, and a status
// not named here goes ahead of online hosts.
int StatusRank(THostStatus S) {
  switch (S) {
    case hsOffline:
      return 0;
    case hsDegraded:
      return 1;
    case hsOnline:
      return 3;
    default:
      return 2;
  }
}

TLumoraWebColor StatusWebColor(THostStatus S) { return WebColorFromTColor(StatusColor(S), 255); }

// Division rounded up, for A of zero or more and B above zero: 7 over 3 gives 3, 0 over 3 gives 0.
int CeilDiv(int A, int B) { return (A + B - 1) / B; }

// The selection sort the widget's order is defined by: for each position the smallest remaining entry (the
// first found on ties) is swapped into it.
template <typename TLess>
void SelectionSort(std::vector<TTaskbarWidgetEntry>& V, TLess Less) {
  for (size_t i = 0; i < V.size(); ++i) {
    size_t min = i;
    for (size_t j = i + 1; j < V.size(); ++j)
      if (Less(V[j], V[min])) min = j;
    // The swap can carry an entry past its equals: with keys 2a, 2b, 1 the result is 1, 2b, 2a. A
    // stable sort would order ties differently.
    if (min != i) std::swap(V[i], V[min]);
  }
}

// Handler of a window's "event" signal: keeps the screen position of a pointer motion or button event in
// Note (a TfmTaskbar::TEventScreen) and lets the event go on.
gboolean NoteEventScreen(GtkWidget*, GdkEvent* Event, gpointer Note) {
  const GdkEventType type = gdk_event_get_event_type(Event);
  double x = 0, y = 0;
  if ((type == GDK_MOTION_NOTIFY || type == GDK_BUTTON_PRESS || type == GDK_BUTTON_RELEASE) &&
      gdk_event_get_root_coords(Event, &x, &y)) {
    auto* note = static_cast<TfmTaskbar::TEventScreen*>(Note);
    note->Known = true;
    // Floor, not a plain cast, so that a position left of or above the origin rounds away from it:
    // -0.5 becomes -1, not 0.
    note->Point = wxPoint(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
  }
  return FALSE;
}

}  // namespace

TTaskbarWidgetLayout LayoutTaskbarWidget(const THostSnapshotList* Snapshots, int Width, int Height,
                                         bool Vertical, int Anchor, float LineTextHeight,
                                         const std::function<float(std::string_view)>& TextWidth,
                                         float DpiScale) {
  TTaskbarWidgetLayout L;
  L.LineHeight = Round(LineTextHeight) + 2;
  // Rows is found by dividing by this height, so it must never be zero.
  if (L.LineHeight < 1) L.LineHeight = 1;
  // Both start as the whole area, then one edge of each is moved. With Width 100 and Anchor 1 the
  // grip covers 0 to 10 and the content 10 to 100.
  L.Grip = L.Content = {0, 0, Width, Height};
  if (Vertical) {
    L.Grip.Bottom = 10;
    L.Content.Top = 10;
  } else if (Anchor == 1) {
    L.Grip.Right = 10;
    L.Content.Left = 10;
  } else {
    L.Grip.Left = Width - 10;
    L.Content.Right = Width - 10;
  }
  const int contentW = L.Content.Right - L.Content.Left, contentH = L.Content.Bottom - L.Content.Top;

  std::vector<TTaskbarWidgetEntry> entries;
  if (Snapshots)
    for (const THostSnapshot& s : *Snapshots) {
      // Inactive hosts take no place in the list and are counted in the summary's last cell
      // whatever their status.
      if (!s.Enabled || s.Paused) {
        ++L.Counts[3];
        continue;
      }
      // The 34 pixels are the painter's margins: 22 before the name and 12 around the latency. A
      // name of 60 and a latency of 40 need 134, which leaves the name exactly 134 - 40 - 12 - 22
      // = 60. Change both places together.
      entries.push_back(
          {&s, StatusRank(s.Status),
           Round(TextWidth(s.DisplayText())) + Round(TextWidth(FormatLatency(s.LastLatency))) + 34});
      switch (s.Status) {
        case hsOffline:
          ++L.Counts[0];
          break;
        case hsDegraded:
          ++L.Counts[1];
          break;
        case hsOnline:
          ++L.Counts[2];
          break;
        default:
          ++L.Counts[3];
          break;
      }
    }
  const int n = static_cast<int>(entries.size());
  L.ActiveCount = n;
  // Only whole lines count: a content height of 44 with lines of 17 gives 2 rows. Content lower
  // than one line still gets one row, so the column loop below can reach n.
  L.Rows = std::max(1, contentH / L.LineHeight);
  // The narrowest useful column: 22 pixels up to the name, a name cut to a few letters, a typical
  // latency and the 6 pixels after it.
  L.MinWidth = Round(TextWidth("XX...")) + 22 + Round(TextWidth("999 ms")) + 6;

  // Columns: as many as the widest entries of each leave room for.
  int columns = 1, used = 0;
  // Each pass measures the newest column, adds its widest entry to used, and opens another if a
  // gap of 10 and MinWidth still fit. With 2 rows, 5 hosts, contentW 300 and MinWidth 110: a first
  // column of 134 leaves 156, so a second opens; if that takes 120, 36 remain and the loop stops
  // at 2 columns.
  while (L.Rows * columns < n) {
    const int perColumn = CeilDiv(n, columns);
    int widest = 0;
    for (int i = (columns - 1) * perColumn; i <= std::min(columns * perColumn - 1, n - 1); ++i)
      widest = std::max(widest, entries[i].Width);
    used += widest;
    if (contentW - 10 - used < L.MinWidth) break;
    ++columns;
  }
  L.Columns = columns;

  // Too many hosts: sorting by rank first means the cut below drops the healthiest ones. When all
  // fit, the configured order alone decides.
  const int capacity = L.Rows * columns;
  if (n > capacity) {
    SelectionSort(entries, [](const TTaskbarWidgetEntry& A, const TTaskbarWidgetEntry& B) {
      return A.SortKey != B.SortKey ? A.SortKey < B.SortKey : A.Snapshot->SortOrder < B.Snapshot->SortOrder;
    });
    entries.resize(capacity);
  } else {
    SelectionSort(entries, [](const TTaskbarWidgetEntry& A, const TTaskbarWidgetEntry& B) {
      return A.Snapshot->SortOrder < B.Snapshot->SortOrder;
    });
  }
  const int shown = static_cast<int>(entries.size());
  // Entries are spread evenly instead of filling the first column: 4 entries in 2 columns use 2
  // rows even where 3 would fit. At least 1, because the painter divides by it.
  L.RowsInUse = std::max(1, CeilDiv(shown, columns));
  // Measured again, since sorting and cutting may have put other entries into each column than the
  // loop above saw.
  L.ColumnWidth.assign(columns, 0);
  for (int c = 0; c < columns; ++c)
    for (int i = c * L.RowsInUse; i <= std::min((c + 1) * L.RowsInUse - 1, shown - 1); ++i)
      L.ColumnWidth[c] = std::max(L.ColumnWidth[c], entries[i].Width);
  int total = 0;
  for (int w : L.ColumnWidth) total += w;

  // Fit the columns to the width there is.
  const int available = contentW - 10 * (columns - 1);
  if (total > available) {
    // The last column alone gives way while it keeps MinWidth; otherwise all shrink in proportion.
    // Two columns of 100 with 180 available leave a rest of 80: with MinWidth 70 the last becomes
    // 80, with MinWidth 90 both become 100 * 180 / 200 = 90.
    const int rest = available - (total - L.ColumnWidth.back());
    if (rest >= L.MinWidth) {
      L.ColumnWidth.back() = rest;
    } else if (total > 0) {  // (no hosts in a widget narrower than its grip: nothing to shrink)
      for (int& w : L.ColumnWidth) w = w * available / total;
    }
  } else if (total > 0) {
    // Spare width goes to the last column, which puts its latencies at the content's right edge.
    L.ColumnWidth.back() += available - total;
  }
  L.ColumnLeft.assign(columns, L.Content.Left);
  // The 10 pixels between columns are the gaps already taken off available; the painter draws its
  // separator in their middle.
  for (int c = 1; c < columns; ++c) L.ColumnLeft[c] = L.ColumnLeft[c - 1] + L.ColumnWidth[c - 1] + 10;

  // The length along the panel decides between list and summary. At a DpiScale of 1.5 the list
  // needs 120 pixels.
  const int extent = Vertical ? contentH : contentW;
  L.ListMode = n > 0 && extent >= Round(80 * DpiScale);
  // The entries point into the caller's snapshot list, so the layout must not be used after that
  // list is gone.
  L.Shown = std::move(entries);
  return L;
}

void PaintTaskbarWidget(TLumoraDrawingCanvas& C, const TTaskbarWidgetLayout& L, bool GripHot) {
  C.Pen().Style = 3;
  C.Brush().Clear = false;
  if (GripHot) {
    C.Brush().Color = WebColorFromTColor(0x1AC6FF, 255);
    C.FillRect(L.Grip.Left + 2, L.Grip.Top + 2, L.Grip.Right - L.Grip.Left - 4,
               L.Grip.Bottom - L.Grip.Top - 4);
  }
  const int lh = L.LineHeight;
  const int contentH = L.Content.Bottom - L.Content.Top, contentW = L.Content.Right - L.Content.Left;
  const TLumoraWebColor white = TLumoraWebColor::White();
  if (L.ListMode) {
    const int p = L.RowsInUse;
    // Centres the rows in use, not the rows that fit: 2 rows of 17 in a height of 44 start 5
    // pixels down.
    const int y0 = L.Content.Top + (contentH - p * lh) / 2;
    for (int i = 0; i < static_cast<int>(L.Shown.size()); ++i) {
      // Column by column: with 3 rows in use, entry 4 is in column 1, row 1.
      const int c = i / p, k = i % p;
      const THostSnapshot& s = *L.Shown[i].Snapshot;
      const int x = L.ColumnLeft[c], w = L.ColumnWidth[c];
      C.Brush().Color = StatusWebColor(s.Status);
      C.Circle(x + 11 + 0.5f, y0 + k * lh + lh / 2 + 0.5f, 5);
      const std::string latency = FormatLatency(s.LastLatency);
      const int lw = Round(C.TextWidth(latency));
      const int left = x + 22, right = x + w - lw - 12;
      // A shrunken column may have no room left for the name; the dot and the latency are still
      // drawn.
      if (right > left) {
        C.Font().Color = white;
        C.TextRectEllipsis(left, y0 + 1 + k * lh, right - left, lh - 1, s.DisplayText(), 0, 3);
      }
      C.Font().Color = StatusWebColor(s.Status);
      // Right-aligned, ending 6 pixels before the column's edge, which also leaves 6 pixels
      // between the name's limit and the latency.
      C.TextOut(x + w - 6 - lw, y0 + 1 + k * lh, latency);
    }
    // Pen settings for the separators only; the style is put back to 3 afterwards.
    C.Pen().Style = 0;
    C.Pen().Width = 1.0f;
    C.Pen().Color = TLumoraWebColor::Create(255, 255, 255, 80);
    for (int c = 1; c < L.Columns; ++c)
      C.Line(L.ColumnLeft[c] - 5 + 0.5f, L.Content.Top + 2.5f, L.ColumnLeft[c] - 5 + 0.5f,
             L.Content.Bottom - 1.5f);
    C.Pen().Style = 3;
    return;
  }
  // The summary: offline, degraded, online, other.
  static const TColor kColors[4] = {0x2953E7, 0x1AC6FF, 0x1EBE63, 0x8C8C8C};
  // All four cells share the width of the widest count, so the dots line up. A widest count of 8
  // pixels gives cells of 24 and a total of 2 * 24 + 18 = 66.
  int cw = 0;
  for (int count : L.Counts) cw = std::max(cw, Round(C.TextWidth(std::to_string(count))));
  cw += 16;
  const int total = 2 * cw + 18;
  int y = L.Content.Top + (contentH - 2 * lh) / 2;
  const int x0 = L.Content.Left + (contentW - total) / 2;
  for (int row = 0; row < 2; ++row) {
    int x = x0;
    // Row 0 holds cells 0 and 1, row 1 holds cells 2 and 3. The cell number indexes both kColors
    // and Counts, so their orders must match.
    for (int cell = row * 2; cell < row * 2 + 2; ++cell) {
      C.Brush().Color = WebColorFromTColor(kColors[cell], 255);
      C.Circle(x + 5 + 0.5f, y + lh / 2 + 0.5f, 5);
      C.Font().Color = white;
      C.TextOut(x + 16, y + 1, std::to_string(L.Counts[cell]));
      x += cw + 18;
    }
    y += lh;
  }
}

TfmTaskbar::TfmTaskbar(bool Vertical) : Vertical_(Vertical) {
  GdkScreen* screen = gdk_screen_get_default();
  Translucent_ = screen && gdk_screen_is_composited(screen) && gdk_screen_get_rgba_visual(screen) != nullptr;
  // The transparent style has to be set before the window is created, which is why Create is
  // called separately here.
  SetBackgroundStyle(Translucent_ ? wxBG_STYLE_TRANSPARENT : wxBG_STYLE_PAINT);
  Create(nullptr, wxID_ANY, "Pulsarin", wxDefaultPosition, wxSize(200, 44),
         wxBORDER_NONE | wxFRAME_NO_TASKBAR | wxSTAY_ON_TOP);
  SetMinSize(wxSize(20, 20));
  // A dock: undecorated, above other windows, on every desktop, out of task lists and pagers, never
  // taking the keyboard focus.
  if (GtkWidget* widget = GetHandle()) {
    GtkWindow* window = GTK_WINDOW(widget);
    // The type hint should be given before the window is first shown, so these calls belong here
    // and not after Show.
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DOCK);
    gtk_window_set_keep_above(window, TRUE);
    gtk_window_stick(window);
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
    gtk_window_set_accept_focus(window, FALSE);
  }
  const wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (font.IsOk()) {
    if (!font.GetFaceName().empty()) FontFamily_ = font.GetFaceName().utf8_string();
    const double points = font.GetFractionalPointSize();
    // Points to pixels at 96 per inch: 10 points become about 13.3. Without a usable font the
    // defaults of FontFamily_ and FontSize_ stay.
    if (points > 0) FontSize_ = static_cast<float>(points * 96 / 72);
  }
  // Every mouse event passes the window's "event" signal before the widget library sees it: keep the screen
  // position the window system gave it.
  if (GtkWidget* area = GetConnectWidget())
    g_signal_connect(area, "event", G_CALLBACK(NoteEventScreen), &EventScreen_);
  Bind(wxEVT_PAINT, &TfmTaskbar::Paint, this);
  Bind(wxEVT_MOTION, &TfmTaskbar::MouseMove, this);
  Bind(wxEVT_LEFT_DOWN, &TfmTaskbar::LeftDown, this);
  Bind(wxEVT_LEFT_UP, &TfmTaskbar::LeftUp, this);
  Bind(wxEVT_CONTEXT_MENU, &TfmTaskbar::ContextMenu, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &TfmTaskbar::CaptureLost, this);
  Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent& E) {
    // The pointer may leave the window during a drag, and the highlight must last until the button
    // is released.
    if (!Dragging_) SetGripHot(false);
    E.Skip();
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& E) {
    Refresh();
    E.Skip();
  });
}

TfmTaskbar::~TfmTaskbar() {
  if (HasCapture()) ReleaseMouse();
  // The signal handler writes to a member of this object, while the GTK widget lives on until the
  // base class destroys it. The handler is found by the same pointer it was connected with.
  if (GtkWidget* area = GetConnectWidget()) g_signal_handlers_disconnect_by_data(area, &EventScreen_);
}

uint32_t TfmTaskbar::XWindow() const {
  GtkWidget* widget = GetHandle();
  GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
  return window && GDK_IS_X11_WINDOW(window) ? static_cast<uint32_t>(gdk_x11_window_get_xid(window)) : 0;
}

int TfmTaskbar::Anchor() const { return GetSettingsManager().ReadInteger("TASKBAR_ANCHOR", 1); }

void TfmTaskbar::SetSnapshots(const THostSnapshotList* Snapshots) {
  // Only the pointer is kept: the list must stay alive until another one, or nullptr, is handed
  // over.
  Snapshots_ = Snapshots;
  // Drops a highlight left behind when the pointer is no longer over the window.
  if (GripHot_ && !Dragging_) {
    const wxPoint mouse = ScreenToClient(wxGetMousePosition());
    if (!wxRect(GetClientSize()).Contains(mouse)) GripHot_ = false;
  }
  Refresh();
}

void TfmTaskbar::Paint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize size = GetClientSize();
  if (size.x <= 0 || size.y <= 0) return;
  const wxRect all(size);
  TLumoraDrawingCanvas* c = BeginPaintCanvas(Bitmap_, dc, all, this);
  if (!c) return;
  // Invisible but there where a compositing manager blends; an opaque dark fill where none does.
  c->Brush().Clear = false;
  c->Brush().Color = Translucent_ ? TLumoraWebColor::Create(0, 0, 0, 1) : TLumoraWebColor::Create(32, 32, 32);
  c->FillRect(0, 0, c->Width(), c->Height());
  c->SetFont(FontFamily_, FontSize_, TLumoraWebColor::White(), false);
  // The layout is made afresh at each paint, so a new size, anchor setting or snapshot list needs
  // no more than a Refresh.
  const TTaskbarWidgetLayout layout = LayoutTaskbarWidget(
      Snapshots_, Round(c->Width()), Round(c->Height()), Vertical_, Anchor(), c->TextHeight(),
      [c](std::string_view Text) { return c->TextWidth(Text); }, GetDpiScale(this));
  PaintTaskbarWidget(*c, layout, GripHot_);
  EndPaintCanvas(Bitmap_, dc, all);
}

bool TfmTaskbar::OnGrip(const wxPoint& P) const {
  const wxSize size = GetClientSize();
  if (Vertical_) return P.y < 10;
  if (Anchor() == 1) return P.x < 10;
  return P.x > size.x - 10;
}

void TfmTaskbar::SetGripHot(bool Value) {
  // MouseMove calls this for each motion, so an unchanged value must not cause a repaint.
  if (Value == GripHot_) return;
  GripHot_ = Value;
  SetCursor(Value ? wxCursor(Vertical_ ? wxCURSOR_SIZENS : wxCURSOR_SIZEWE) : wxNullCursor);
  Refresh();
}

wxPoint TfmTaskbar::EventScreenPoint(const wxMouseEvent& E) {
  if (EventScreen_.Known) return EventScreen_.Point;
  return ClientToScreen(E.GetPosition());
}

void TfmTaskbar::MouseMove(wxMouseEvent& E) {
  if (!Dragging_) {
    SetGripHot(OnGrip(E.GetPosition()));
    return;
  }
  DragTo(EventScreenPoint(E));
}

void TfmTaskbar::DragTo(const wxPoint& Screen) {
  const wxPoint now = Screen;
  const int dx = now.x - DragStart_.x, dy = now.y - DragStart_.y;
  // Worked out from the rectangle at the start of the drag, not the current one, so repeated moves
  // add up no error.
  wxRect r = DragRect_;
  if (Vertical_) {
    const int height = std::max(20, DragRect_.height - dy);
    // The bottom edge stays put while the top follows the pointer. From y 100 and height 44,
    // moving up 10 gives height 54 and y = 143 + 1 - 54 = 90. GetBottom is the last row inside,
    // hence the 1.
    r.y = DragRect_.GetBottom() + 1 - height;
    r.height = height;
  } else if (Anchor() == 1) {
    const int width = std::max(20, DragRect_.width - dx);
    r.x = DragRect_.GetRight() + 1 - width;
    r.width = width;
  } else {
    r.width = std::max(20, DragRect_.width + dx);
  }
  SetSize(r);
}

void TfmTaskbar::LeftDown(wxMouseEvent& E) {
  if (OnGrip(E.GetPosition())) {
    Dragging_ = true;
    // Taken from the same source as the points given to DragTo, so that their difference is the
    // true movement.
    DragStart_ = EventScreenPoint(E);
    DragRect_ = GetScreenRect();
    SetGripHot(true);
    // With the mouse captured, motion and release still arrive when the pointer is outside the
    // window.
    if (!HasCapture()) CaptureMouse();
    return;
  }
  if (OnClick) OnClick();
}

void TfmTaskbar::LeftUp(wxMouseEvent& E) {
  if (!Dragging_) return;
  DragTo(EventScreenPoint(E));  // where the button was let go, whatever motion came before
  // Cleared before the report, here and in CaptureLost, so that one drag is reported once.
  Dragging_ = false;
  if (HasCapture()) ReleaseMouse();
  if (OnResized) OnResized(/*UserDrag=*/true);
}

// The system took the capture away: the drag ends at the size reached and is reported like a
// normal release.
void TfmTaskbar::CaptureLost(wxMouseCaptureLostEvent&) {
  if (!Dragging_) return;
  Dragging_ = false;
  if (OnResized) OnResized(/*UserDrag=*/true);
}

void TfmTaskbar::ContextMenu(wxContextMenuEvent&) {
  // The qualifier is needed because the PopupMenu member hides the base class method of that name.
  if (PopupMenu) wxFrame::PopupMenu(PopupMenu);
}
