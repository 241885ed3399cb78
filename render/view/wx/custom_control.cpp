// The base of the engine's focusable, mouse-driven controls.
#include "render/view/wx/custom_control.h"

#include <wx/cursor.h>

// Holds the mouse from a left press to its release and decides when MouseLeft is reported. A press
// captures; a leave during the capture is just remembered in LeftWhileCaptured_; the release ends
// the capture through EndCapture, which looks at where the pointer really is. The press, release
// and leave handlers skip their events, so that other handlers bound to the same events run too.
TLumoraCustomControl::TLumoraCustomControl(wxWindow* Parent, wxWindowID Id, const wxPoint& Pos,
                                           const wxSize& Size, long Style, const wxString& Name)
    : TLumoraControlBase(Parent, Id, Pos, Size, Style | wxWANTS_CHARS | wxTAB_TRAVERSAL, Name) {
  Bind(wxEVT_LEFT_DOWN, &TLumoraCustomControl::OnLeftDown, this);
  // wxWidgets sends a double click in place of the second press, so it has to capture as well.
  Bind(wxEVT_LEFT_DCLICK, &TLumoraCustomControl::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &TLumoraCustomControl::OnLeftUp, this);
  Bind(wxEVT_LEAVE_WINDOW, &TLumoraCustomControl::OnLeave, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &TLumoraCustomControl::OnCaptureLost, this);
}

TLumoraCustomControl::~TLumoraCustomControl() {
  if (HasCapture()) ReleaseMouse();
}

void TLumoraCustomControl::SetCursorKind(uint8_t Kind) {
  // The check also keeps the index into kCursors below within its five entries.
  if (Kind > ckMove) Kind = ckDefault;
  CursorKind_ = Kind;
  static const wxStockCursor kCursors[] = {wxCURSOR_NONE, wxCURSOR_HAND, wxCURSOR_IBEAM, wxCURSOR_CROSS,
                                           wxCURSOR_SIZING};
  SetCursor(Kind == ckDefault ? wxNullCursor : wxCursor(kCursors[Kind]));
}

void TLumoraCustomControl::OnLeftDown(wxMouseEvent& Event) {
  Event.Skip();
  if (!HasCapture()) CaptureMouse();
}

void TLumoraCustomControl::OnLeftUp(wxMouseEvent& Event) {
  Event.Skip();
  EndCapture();
}

void TLumoraCustomControl::OnLeave(wxMouseEvent& Event) {
  Event.Skip();
  if (HasCapture()) {
    LeftWhileCaptured_ = true;  // reported when the capture ends outside
    return;
  }
  MouseLeft();
}

void TLumoraCustomControl::OnCaptureLost(wxMouseCaptureLostEvent&) {
  LeftWhileCaptured_ = false;
  MouseLeft();  // the drag is over: whatever took the mouse ends it
}

void TLumoraCustomControl::EndCapture() {
  if (!HasCapture()) return;
  ReleaseMouse();
  // The pointer's present place decides: after leaving and coming back during a drag, nothing is
  // reported.
  const bool outside = !GetClientRect().Contains(ScreenToClient(wxGetMousePosition()));
  if (LeftWhileCaptured_ || outside) {
    LeftWhileCaptured_ = false;
    if (outside) MouseLeft();
  }
}
