// The base classes of every control the rendering engine draws itself (the HTML view, the tag bar, the SVG
// view, the paint box), and the container panel whose colour they follow.
//
// TLumoraControlBase binds a widget-library window to an engine canvas: an own canvas (the default, made by
// CreateCanvas) or the GUI thread's shared canvas (SetSharedCanvas). It decides the colour its background is
// painted in (its own Color, else the first ancestor's that has one, else the form colour), the scale of its
// device-independent metrics (GetScaleFactor: the window's pixels per inch / 96), and routes every paint
// request to PaintControl, during which GetCanvasHandle is the window's cairo context. Nothing but the paint
// handler draws the window: it has the paint background style, so nothing is erased behind it.
//
// TLumoraCustomControl (custom_control.h) adds what focusable, mouse-driven controls share.
//
// Colours: Color() is a TColor; clDefault and clNone mean "no colour of its own". Ancestors that are engine
// controls or TLumoraPanel answer their TColor; any other window answers its background colour when one was
// set on it and is skipped otherwise. A container whose colour changes tells its children
// (NotifyColorChanged); a control repaints when its own colour is default (the effective colour follows the
// parent). A theme switch (the widget library's system-colour event) re-reads the system colours and counts
// as such a change for every control.
//
// States of the canvas: own (OwnsCanvas, freed with the control or when switching to shared) ↔ shared
// (GetThreadCanvas, never freed here); SetSharedCanvas switches and repaints. Everything runs on the GUI
// thread.
#pragma once

#include "render/graphics/canvas.h"
#include "render/graphics/wx/bitmap_wx.h"
#include "render/view/wx/system_colors.h"

#include <wx/panel.h>
#include <wx/window.h>

#include <cstdint>
#include <memory>

// Something with a TColor of its own that children may inherit.
class TLumoraColored {
 public:
  virtual ~TLumoraColored() = default;
  virtual TColor Color() const = 0;
};

// The effective colour of a window: its own when it has one, else the nearest ancestor's, else the form's
// background as the toolkit paints it (clForm when it does not say); as an opaque TLumoraWebColor.
TLumoraWebColor EffectiveColorOf(const wxWindow* Window);

// Tells every descendant engine control of Container that the colour it may inherit has changed.
void NotifyColorChanged(wxWindow* Container);

// A panel (a container of controls) with a TColor; changing it repaints it and tells its children.
class TLumoraPanel : public wxPanel, public TLumoraColored {
 public:
  TLumoraPanel(wxWindow* Parent, wxWindowID Id = wxID_ANY, const wxPoint& Pos = wxDefaultPosition,
               const wxSize& Size = wxDefaultSize, long Style = wxTAB_TRAVERSAL,
               const wxString& Name = wxASCII_STR(wxPanelNameStr));
  TColor Color() const override { return Color_; }
  void SetColor(TColor Value);

 private:
  void OnPaint(wxPaintEvent& Event);
  void OnSysColourChanged(wxSysColourChangedEvent& Event);
  void RefreshUncovered();
  TColor Color_ = clDefault;
};

class TLumoraControlBase : public wxWindow, public TLumoraColored {
 public:
  // The control starts with an own canvas and colour clDefault.
  TLumoraControlBase(wxWindow* Parent, wxWindowID Id = wxID_ANY, const wxPoint& Pos = wxDefaultPosition,
                     const wxSize& Size = wxDefaultSize, long Style = 0,
                     const wxString& Name = wxASCII_STR("LumoraControl"));
  ~TLumoraControlBase() override;

  TLumoraCanvas* Canvas() const { return Canvas_; }
  bool OwnsCanvas() const { return OwnsCanvas_; }
  TColor Color() const override { return Color_; }
  // Repaints; children that inherit the colour are told.
  void SetColor(TColor Value);
  // True: draw on the GUI thread's shared canvas; false: on an own one. Nothing happens (no repaint) when
  // the control is already in that state; otherwise an owned canvas is freed first.
  void SetSharedCanvas(bool Shared);
  // The colour descendants fill their background with when they paint.
  TLumoraWebColor GetPaintBackground() const { return GetBackgroundColor(); }
  // The number of paint requests handled so far (for diagnosis and tests).
  int64_t PaintCount() const { return PaintCount_; }

  // ---- Operations descendants may replace, in this order.
  // Makes an own canvas of the platform's back end.
  virtual void CreateCanvas();
  // The window's pixels per inch / 96 (GetDpiScale).
  virtual float GetScaleFactor() const;
  // The effective colour, opaque.
  virtual TLumoraWebColor GetBackgroundColor() const;
  // The window's cairo context during a paint request; nullptr outside one.
  virtual TLumoraDeviceContext GetCanvasHandle() const { return PaintContext_; }
  // Draws the whole client area; called for every paint request while there is a canvas.
  virtual void PaintControl() = 0;

 protected:
  // The colour this control may inherit changed (a parent's colour, a theme switch).
  virtual void ParentColorChanged();

 private:
  friend void NotifyColorChanged(wxWindow* Container);
  void ReleaseCanvas();
  void OnPaint(wxPaintEvent& Event);
  void OnSysColourChanged(wxSysColourChangedEvent& Event);

  TLumoraCanvas* Canvas_ = nullptr;
  bool OwnsCanvas_ = false;
  TColor Color_ = clDefault;
  TLumoraDeviceContext PaintContext_ = nullptr;
  int64_t PaintCount_ = 0;
  bool PaintErrorLogged_ = false;
};
