// The base of the engine's focusable, mouse-driven controls (the HTML view, the tag bar): it takes the focus
// by Tab, the left button captures the mouse while it is down, MouseLeft is called when the pointer leaves
// (not while a capture holds it: GTK reports a leave when a grab starts; the leave is then reported when the
// button is released outside), and the engine's cursor kinds map to the widget library's cursors.
#pragma once

#include "render/view/wx/control_base.h"

#include <cstdint>

// Engine cursor kinds: 0 default, 1 link (hand), 2 text (I-beam), 3 cross-hair, 4 move.
enum : uint8_t { ckDefault = 0, ckLink = 1, ckText = 2, ckCrossHair = 3, ckMove = 4 };

class TLumoraCustomControl : public TLumoraControlBase {
 public:
  TLumoraCustomControl(wxWindow* Parent, wxWindowID Id = wxID_ANY, const wxPoint& Pos = wxDefaultPosition,
                       const wxSize& Size = wxDefaultSize, long Style = 0,
                       const wxString& Name = wxASCII_STR("LumoraCustomControl"));
  ~TLumoraCustomControl() override;

  // Kinds outside 0..4 count as 0.
  void SetCursorKind(uint8_t Kind);
  uint8_t CursorKind() const { return CursorKind_; }
  bool AcceptsFocus() const override { return IsEnabled() && IsShown(); }

 protected:
  // The pointer left the control (and no button holds it).
  virtual void MouseLeft() {}

 private:
  void OnLeftDown(wxMouseEvent& Event);
  void OnLeftUp(wxMouseEvent& Event);
  void OnLeave(wxMouseEvent& Event);
  void OnCaptureLost(wxMouseCaptureLostEvent& Event);
  void EndCapture();

  uint8_t CursorKind_ = ckDefault;
  bool LeftWhileCaptured_ = false;
};
