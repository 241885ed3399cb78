// The desktop notification of an alert: a small undecorated window beside the desktop's panel that sums up
// the alert's changes by kind and closes itself after about five seconds or on a click. It never takes the
// focus from the user's window.
//
// At most one notification exists (CurrentNotification): ShowNotification closes the one shown before it
// makes the next. A window lives from ShowNotification until its fifth timer tick, a click or its
// replacement, and frees itself; CurrentNotification is cleared when the window it names closes.
// GUI thread only.
#pragma once

#include "core/alert_engine.h"
#include "gui/form.h"
#include "render/graphics/web_color.h"

#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

class TLumoraTimer;
class wxStaticText;
class wxWindow;

// The screen edge a panel lies along.
enum TTaskbarEdge : uint8_t { teLeft, teTop, teRight, teBottom, teNone };

// A rectangle in screen pixels: left, top, right, bottom (right and bottom exclusive).
struct TNotifyRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
};

class TfmNotification : public TForm<wxFrame> {
 public:
  // Builds the window (not shown): dot, title, message and the one-second timer.
  explicit TfmNotification(wxWindow* Owner);
  ~TfmNotification() override;

  // Shows the changes (they stay the caller's); nothing for an empty list.
  static void ShowNotification(const std::vector<TStatusChangeInfo>& Changes);

  // Placement beside the panel that holds the system tray (else the primary monitor's work area), then
  // shown without activation.
  void PlaceNearTaskbar();
  void ShowNoActivate();

  // The timer's tick: the window closes once the count exceeds 4.
  void TimerTick();
  // A click on the window, the dot or a label: the timer stops and the window closes.
  void ClickClose();

  int Ticks() const { return Ticks_; }
  // Where PlaceNearTaskbar put the window's top-left corner (screen pixels).
  wxPoint PlacedAt() const { return PlacedAt_; }
  wxStaticText* TitleLabel() const { return Title_; }
  wxStaticText* MessageLabel() const { return Message_; }
  wxWindow* Dot() const { return Dot_; }

 private:
  void FormClose(wxCloseEvent& Event);

  wxWindow* Dot_ = nullptr;
  wxStaticText* Title_ = nullptr;
  wxStaticText* Message_ = nullptr;
  std::unique_ptr<TLumoraTimer> Timer_;
  int Ticks_ = 0;
  wxPoint PlacedAt_;
};

// The notification being shown, or null.
extern TfmNotification* CurrentNotification;

// The number of changes of Kind (a host with two such changes counts twice), and the host names of the first
// three joined by ", ", followed by the translated "... and %d more" for the rest.
std::string KindHostNames(const std::vector<TStatusChangeInfo>& Changes, TStatusChangeKind Kind, int& Count);
// The detail of the first probe change, or empty.
std::string FirstProbeDetail(const std::vector<TStatusChangeInfo>& Changes);
// The translated message lines, each followed by a line break.
std::string NotificationMessage(const std::vector<TStatusChangeInfo>& Changes);
// The fill of the dot: the offline colour when a packet-loss change is present, else the degraded colour.
TColor NotificationDotColor(const std::vector<TStatusChangeInfo>& Changes);

// The panel that holds the system tray (else the primary one) and the screen edge it lies along; false when
// the desktop has no panel.
bool GetTaskbarEdge(TNotifyRect& Rect, TTaskbarEdge& Edge);
// The window's top-left corner for a window of Width × Height beside a panel on Edge, or inside the lower
// right corner of WorkArea for teNone.
void NotificationPosition(TTaskbarEdge Edge, const TNotifyRect& Taskbar, const TNotifyRect& WorkArea,
                          int Width, int Height, int& Left, int& Top);
