// The desktop notification of an alert.
#include "gui/notification.h"

#include "core/lang.h"
#include "core/types.h"
#include "desktop/taskbar.h"
#include "gui/color_schemes.h"
#include "gui/internal/form_util.h"
#include "render/view/wx/queued_calls.h"
#include "render/view/wx/system_colors.h"

#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/stattext.h>

#include <algorithm>

// Turns a list of host status changes into a small GTK window that sizes, places and closes
// itself. ShowNotification closes the previous window, fills and measures a new one from the text
// and colour helpers below, and only then places and shows it, since placement needs the final
// size. Every way of closing goes through the close event, which stops the timer, clears the
// shared pointer and schedules the deletion. The free functions at the end hold the wording, the
// colour and the corner arithmetic, apart from the window itself.
TfmNotification* CurrentNotification = nullptr;

namespace {

// The severity dot: a filled circle without outline.
class TNotifyDot : public wxWindow {
 public:
  TNotifyDot(wxWindow* Parent, const wxPoint& Pos, const wxSize& Size)
      : wxWindow(Parent, wxID_ANY, Pos, Size, wxBORDER_NONE, "shDot") {
    // The paint handler draws the whole area itself, first filling it with the parent's background
    // so that the corners outside the circle blend in.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
      dc.Clear();
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(Fill));
      const wxSize s = GetClientSize();
      dc.DrawEllipse(0, 0, s.x, s.y);
    });
  }
  // Read at paint time, so it has to be set before the window is first shown.
  wxColour Fill;
};

bool DesktopComposited() {
  GdkScreen* screen = gdk_screen_get_default();
  return screen && gdk_screen_is_composited(screen);
}

// The screen rectangle of the monitor that overlaps R most (the primary one when none does).
wxRect MonitorOf(const TNotifyRect& R) {
  const wxRect panel(R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top);
  // Stays the answer when no monitor overlaps the rectangle, because the loop replaces it only for
  // an area above zero; on a tie the earlier monitor wins.
  wxRect best = wxDisplay().GetGeometry();
  long bestArea = 0;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    const wxRect m = wxDisplay(i).GetGeometry();
    const wxRect cut = m.Intersect(panel);
    const long area = static_cast<long>(cut.width) * cut.height;
    if (area > bestArea) {
      bestArea = area;
      best = m;
    }
  }
  return best;
}

}  // namespace

TfmNotification::TfmNotification(wxWindow* Owner)
    : TForm<wxFrame>(Owner, wxID_ANY, "Pulsarin", wxDefaultPosition, wxDefaultSize,
                     wxBORDER_NONE | wxSTAY_ON_TOP | wxFRAME_NO_TASKBAR, "fmNotification") {
  // A notification as the desktop knows them: kept above, in no task list or pager, never given the focus.
  GtkWindow* gtk = GTK_WINDOW(GetHandle());
  // The constructor doesn't show the window, so these hints are in place before the window manager
  // first sees it.
  gtk_window_set_type_hint(gtk, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_window_set_accept_focus(gtk, FALSE);
  gtk_window_set_focus_on_map(gtk, FALSE);
  gtk_window_set_skip_taskbar_hint(gtk, TRUE);
  gtk_window_set_skip_pager_hint(gtk, TRUE);

  SetClientSize(FromDIP(wxSize(320, 80)));
  auto* dot = new TNotifyDot(this, FromDIP(wxPoint(12, 12)), FromDIP(wxSize(16, 16)));
  Dot_ = dot;
  Title_ = new wxStaticText(this, wxID_ANY, wxString(), FromDIP(wxPoint(36, 10)), FromDIP(wxSize(272, 20)),
                            wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_END, "lbTitle");
  wxFont bold = Title_->GetFont();
  bold.SetWeight(wxFONTWEIGHT_BOLD);
  Title_->SetFont(bold);
  Message_ = new wxStaticText(this, wxID_ANY, wxString(), FromDIP(wxPoint(36, 32)), FromDIP(wxSize(272, 40)),
                              0, "lbMessage");
  // Mouse events don't propagate from a child to its parent, so each control needs its own binding
  // for a click anywhere to close the window.
  for (wxWindow* w :
       {static_cast<wxWindow*>(this), Dot_, static_cast<wxWindow*>(Title_), static_cast<wxWindow*>(Message_)})
    w->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { ClickClose(); });
  Bind(wxEVT_CLOSE_WINDOW, &TfmNotification::FormClose, this);

  Timer_ = std::make_unique<TLumoraTimer>(1000);
  Timer_->OnTimer = [this] { TimerTick(); };
}

TfmNotification::~TfmNotification() {
  // Destroy defers the deletion, so a replacement may already be current when this runs; the
  // comparison keeps its pointer intact.
  if (CurrentNotification == this) CurrentNotification = nullptr;
}

void TfmNotification::ShowNotification(const std::vector<TStatusChangeInfo>& Changes) {
  if (Changes.empty()) return;
  if (TfmNotification* old = CurrentNotification) {
    // The old window outlives Close until its deferred deletion, and no tick may reach it in
    // between.
    old->Timer_->SetEnabled(false);
    old->Close(true);
  }
  auto* form = new TfmNotification(nullptr);
  CurrentNotification = form;

  const std::unique_ptr<TGraphColorScheme> scheme = CurrentColorScheme();
  form->SetBackgroundColour(ToWxColour(scheme->BackColor));
  form->Title_->SetForegroundColour(ToWxColour(scheme->TextColor));
  form->Message_->SetForegroundColour(ToWxColour(scheme->TextColor));
  static_cast<TNotifyDot*>(form->Dot_)->Fill = ToWxColour(NotificationDotColor(Changes));

  // Host names are shown as they are: "R&D router" keeps its "&".
  form->Title_->SetLabelText(ToWx(GetLanguage().Translate("Host Status Change")));
  std::string message = NotificationMessage(Changes);
  while (!message.empty() && message.back() == '\n') message.pop_back();  // the label needs no last break
  form->Message_->SetLabelText(ToWx(message));
  // The label keeps its width of at most 272 and grows downwards with its lines; the window follows.
  const int width = form->FromDIP(272);
  // Wrap puts line breaks into the label, so the measurement below counts the wrapped lines too.
  form->Message_->Wrap(width);
  wxClientDC dc(form->Message_);
  dc.SetFont(form->Message_->GetFont());
  const wxSize text = dc.GetMultiLineTextExtent(form->Message_->GetLabelText());
  // Lifts any minimum size, which could otherwise keep the label taller than its text.
  form->Message_->SetMinSize(wxDefaultSize);
  form->Message_->SetSize(width, text.y);
  // At 100% scaling, a text 60 pixels high gives 32 + 60 + 12 = 104; one of 17 gives 61, so the
  // minimum of 80 applies.
  const int height =
      std::max(form->Message_->GetPosition().y + text.y + form->FromDIP(12), form->FromDIP(80));
  form->SetClientSize(form->GetClientSize().x, height);

  form->PlaceNearTaskbar();
  form->ShowNoActivate();
}

void TfmNotification::PlaceNearTaskbar() {
  const wxSize size = GetSize();
  TNotifyRect bar;
  TTaskbarEdge edge = teNone;
  // Without a usable panel the position comes from the primary monitor's work area alone.
  if (!GetTaskbarEdge(bar, edge)) edge = teNone;
  const wxRect work = wxDisplay().GetClientArea();
  const TNotifyRect area{work.x, work.y, work.x + work.width, work.y + work.height};
  int left = 0, top = 0;
  NotificationPosition(edge, bar, area, size.x, size.y, left, top);
  PlacedAt_ = wxPoint(left, top);
  Move(left, top);
}

void TfmNotification::ShowNoActivate() {
  // Translucency needs a compositing desktop; 230 of 255 is about 90% opaque.
  if (DesktopComposited()) SetTransparent(230);
  ShowWithoutActivating();
  // Counting starts only once the window is shown, so filling and placing it take nothing from its
  // display time.
  Timer_->SetEnabled(true);
}

void TfmNotification::TimerTick() {
  ++Ticks_;
  // Ticks 1 to 4 pass and the fifth closes the window, about five seconds after it was shown.
  if (Ticks_ > 4) {
    Timer_->SetEnabled(false);
    Close(true);
  }
}

void TfmNotification::ClickClose() {
  Timer_->SetEnabled(false);
  Close(true);
}

void TfmNotification::FormClose(wxCloseEvent&) {
  Timer_->SetEnabled(false);
  if (CurrentNotification == this) CurrentNotification = nullptr;
  Destroy();
}

// Count covers all matching changes, though only three names are listed. With untranslated text,
// five changes on a, b, c, d and e give "a, b, c... and 2 more" and a Count of 5.
std::string KindHostNames(const std::vector<TStatusChangeInfo>& Changes, TStatusChangeKind Kind, int& Count) {
  Count = 0;
  std::string names;
  for (const TStatusChangeInfo& c : Changes) {
    if (c.Kind != Kind) continue;
    ++Count;
    if (Count <= 3) {
      if (!names.empty()) names += ", ";
      names += c.HostName;
    }
  }
  if (Count > 3) names += GetLanguage().FormatPlural("... and %d more", "... and %d more", Count - 3);
  return names;
}

std::string FirstProbeDetail(const std::vector<TStatusChangeInfo>& Changes) {
  // NotificationMessage asks only when there is exactly one failed probe, so the first match is
  // then the only one.
  for (const TStatusChangeInfo& c : Changes)
    if (c.Kind == sckCheckFailed) return c.Detail;
  return {};
}

// Lines come in a fixed order, whatever the order of the changes: latency, packet loss, failed
// probes. Untranslated, high latency on a and b plus a failed probe on c without detail give "2
// hosts: high latency: a, b" and "c: probe failed". A list with none of these kinds gives an empty
// string.
std::string NotificationMessage(const std::vector<TStatusChangeInfo>& Changes) {
  const TLanguage& lang = GetLanguage();
  std::string out;
  int count = 0;
  std::string names = KindHostNames(Changes, sckHighLatency, count);
  if (count == 1) out += Format(lang.Translate("%s: high latency"), {names}) + "\n";
  if (count > 1)
    out += lang.FormatPluralArgs("%d host: high latency: %s", "%d hosts: high latency: %s", count,
                                 {count, names}) +
           "\n";
  names = KindHostNames(Changes, sckPacketLoss, count);
  if (count == 1) out += Format(lang.Translate("%s: packet loss"), {names}) + "\n";
  if (count > 1)
    out += lang.FormatPluralArgs("%d host: packet loss: %s", "%d hosts: packet loss: %s", count,
                                 {count, names}) +
           "\n";
  names = KindHostNames(Changes, sckCheckFailed, count);
  if (count == 1) {
    const std::string detail = FirstProbeDetail(Changes);
    if (!detail.empty())
      out += Format(lang.Translate("%s: %s"), {names, detail}) + "\n";
    else
      out += Format(lang.Translate("%s: probe failed"), {names}) + "\n";
  }
  if (count > 1)
    out += lang.FormatPluralArgs("%d host: probe failed: %s", "%d hosts: probe failed: %s", count,
                                 {count, names}) +
           "\n";
  return out;
}

TColor NotificationDotColor(const std::vector<TStatusChangeInfo>& Changes) {
  // One packet-loss change anywhere in the list decides the colour; failed probes alone leave it
  // at degraded.
  const bool loss = std::any_of(Changes.begin(), Changes.end(),
                                [](const TStatusChangeInfo& c) { return c.Kind == sckPacketLoss; });
  return loss ? StatusColor(hsOffline) : StatusColor(hsDegraded);
}

bool GetTaskbarEdge(TNotifyRect& Rect, TTaskbarEdge& Edge) {
  // Set first, so that every false return leaves teNone; Rect is then untouched.
  Edge = teNone;
  TMultimonTray& tray = MultimonTray();
  tray.Refresh();
  // Held until the function returns, because panel points at an item of the tray list.
  TMultimonTrayReadLock lock(tray);
  const TTaskbarLayoutItem* panel = nullptr;
  for (int i = 0; i < tray.Count(); ++i)
    if (tray.GetItem(i)->Primary) {
      panel = tray.GetItem(i);
      break;
    }
  // With no item marked primary, the first one stands in.
  if (!panel && tray.Count() > 0) panel = tray.GetItem(0);
  if (!panel || panel->Rect.Empty()) return false;
  Rect = {panel->Rect.Left, panel->Rect.Top, panel->Rect.Right, panel->Rect.Bottom};
  const wxRect monitor = MonitorOf(Rect);
  const int cx = (Rect.Left + Rect.Right) / 2, cy = (Rect.Top + Rect.Bottom) / 2;
  // A panel at least as wide as it is high counts as horizontal, and its centre is compared with
  // the middle of its own monitor, whose origin need not be 0. On a 1920 × 1080 monitor at 0,0, a
  // panel from y 1040 to 1080 has its centre at 1060, beyond 540: teBottom.
  if (panel->Rect.Width() >= panel->Rect.Height())
    Edge = cy < monitor.y + monitor.height / 2 ? teTop : teBottom;
  else
    Edge = cx < monitor.x + monitor.width / 2 ? teLeft : teRight;
  return true;
}

// Keeps a gap of 8 pixels to the panel and to the end of it where the window sits. For a bottom
// panel 0,1040 to 1920,1080 and a 320 × 80 window, Left is 1920 - 320 - 8 = 1592 and Top is 1040 -
// 80 - 8 = 952.
void NotificationPosition(TTaskbarEdge Edge, const TNotifyRect& Taskbar, const TNotifyRect& WorkArea,
                          int Width, int Height, int& Left, int& Top) {
  switch (Edge) {
    case teTop:
      Left = Taskbar.Right - Width - 8;
      Top = Taskbar.Bottom + 8;
      break;
    case teBottom:
      Left = Taskbar.Right - Width - 8;
      Top = Taskbar.Top - Height - 8;
      break;
    // Beside a vertical panel the window lines up with the panel's lower end: for one 48 wide and
    // 1080 high at 0,0, an 80 high window goes to 56,992.
    case teLeft:
      Left = Taskbar.Right + 8;
      Top = Taskbar.Bottom - Height - 8;
      break;
    case teRight:
      Left = Taskbar.Left - Width - 8;
      Top = Taskbar.Bottom - Height - 8;
      break;
    default:
      Left = WorkArea.Right - Width - 8;
      Top = WorkArea.Bottom - Height - 8;
  }
}
