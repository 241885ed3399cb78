// The base class of the engine's controls and the container panel.
#include "render/view/wx/control_base.h"

#include "base/log.h"
#include "render/graphics/engine.h"

#include <wx/dcclient.h>
#include <wx/region.h>

#include <exception>

namespace {

bool HasOwnColour(const wxWindow* W, TColor& Color) {
  if (const auto* c = dynamic_cast<const TLumoraColored*>(W)) {
    Color = c->Color();
    return !IsDefaultColor(Color);
  }
  if (W->UseBgCol()) {
    Color = FromWxColour(W->GetBackgroundColour());
    return true;
  }
  return false;
}

}  // namespace

TLumoraWebColor EffectiveColorOf(const wxWindow* Window) {
  for (const wxWindow* w = Window; w; w = w->GetParent()) {
    TColor c = clDefault;
    if (HasOwnColour(w, c)) return WebColorFromTColor(c, 255);
    if (w->IsTopLevel()) {
      // The form's own background as the toolkit paints it (GTK draws forms a shade lighter than its
      // button-face colour); the form colour when the toolkit does not say.
      const wxColour form = w->GetBackgroundColour();
      return form.IsOk() ? WebColorFromTColor(FromWxColour(form), 255) : WebColorFromTColor(clForm, 255);
    }
  }
  return WebColorFromTColor(clForm, 255);
}

void NotifyColorChanged(wxWindow* Container) {
  if (!Container) return;
  for (wxWindow* child : Container->GetChildren()) {
    if (child->IsTopLevel()) continue;  // dialogs owned by a form do not inherit its colour
    if (auto* control = dynamic_cast<TLumoraControlBase*>(child)) control->ParentColorChanged();
    // Grandchildren inherit through a child only while the child has no colour of its own.
    TColor c = clDefault;
    if (!HasOwnColour(child, c)) NotifyColorChanged(child);
  }
}

// ---- TLumoraPanel

TLumoraPanel::TLumoraPanel(wxWindow* Parent, wxWindowID Id, const wxPoint& Pos, const wxSize& Size,
                           long Style, const wxString& Name)
    : wxPanel(Parent, Id, Pos, Size, Style, Name) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &TLumoraPanel::OnPaint, this);
  Bind(wxEVT_SYS_COLOUR_CHANGED, &TLumoraPanel::OnSysColourChanged, this);
}

void TLumoraPanel::OnPaint(wxPaintEvent&) {
  // The panel paints its background itself: giving the toolkit a background colour would restyle the panel
  // and repaint every child.
  wxPaintDC dc(this);
  const TLumoraWebColor c = EffectiveColorOf(this);
  dc.SetBackground(wxBrush(wxColour(c.R, c.G, c.B)));
  dc.Clear();
}

void TLumoraPanel::SetColor(TColor Value) {
  if (Value == Color_) return;
  Color_ = Value;
  RefreshUncovered();
  NotifyColorChanged(this);
}

void TLumoraPanel::RefreshUncovered() {
  // Only the panel's own background: children with a colour of their own need no repaint, and those that
  // inherit it are told (NotifyColorChanged).
  wxRegion region(GetClientRect());
  for (wxWindow* child : GetChildren())
    if (child->IsShown() && !child->IsTopLevel()) region.Subtract(child->GetRect());
  for (wxRegionIterator it(region); it; ++it) RefreshRect(it.GetRect(), false);
}

void TLumoraPanel::OnSysColourChanged(wxSysColourChangedEvent& Event) {
  Event.Skip();
  RefreshSystemColors();
  if (IsSystemColor(Color_) || IsDefaultColor(Color_)) RefreshUncovered();
}

// ---- TLumoraControlBase

TLumoraControlBase::TLumoraControlBase(wxWindow* Parent, wxWindowID Id, const wxPoint& Pos,
                                       const wxSize& Size, long Style, const wxString& Name)
    : wxWindow(Parent, Id, Pos, Size, Style | wxFULL_REPAINT_ON_RESIZE, Name) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &TLumoraControlBase::OnPaint, this);
  Bind(wxEVT_SYS_COLOUR_CHANGED, &TLumoraControlBase::OnSysColourChanged, this);
  CreateCanvas();
}

TLumoraControlBase::~TLumoraControlBase() { ReleaseCanvas(); }

void TLumoraControlBase::ReleaseCanvas() {
  if (OwnsCanvas_) delete Canvas_;
  Canvas_ = nullptr;
  OwnsCanvas_ = false;
}

void TLumoraControlBase::CreateCanvas() {
  Canvas_ = CreateDefaultCanvas().release();
  OwnsCanvas_ = true;
}

void TLumoraControlBase::SetSharedCanvas(bool Shared) {
  if (Canvas_ && OwnsCanvas_ == !Shared) return;
  ReleaseCanvas();
  if (Shared) {
    Canvas_ = GetThreadCanvas();
    OwnsCanvas_ = false;
  } else {
    CreateCanvas();
  }
  Refresh();
}

void TLumoraControlBase::SetColor(TColor Value) {
  Color_ = Value;
  // The colour also goes to the window, so that plain child windows inherit it.
  SetBackgroundColour(ToWxColour(Value));
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Refresh();
  NotifyColorChanged(this);
}

float TLumoraControlBase::GetScaleFactor() const { return GetDpiScale(this); }

TLumoraWebColor TLumoraControlBase::GetBackgroundColor() const { return EffectiveColorOf(this); }

void TLumoraControlBase::ParentColorChanged() {
  if (IsDefaultColor(Color_)) Refresh();
}

void TLumoraControlBase::OnSysColourChanged(wxSysColourChangedEvent& Event) {
  Event.Skip();  // the default handling passes the event on to the children
  RefreshSystemColors();
  if (IsSystemColor(Color_)) SetBackgroundColour(ToWxColour(Color_));
  if (IsDefaultColor(Color_) || IsSystemColor(Color_)) Refresh();
}

void TLumoraControlBase::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  ++PaintCount_;
  if (!Canvas_) {
    const TLumoraWebColor c = GetBackgroundColor();
    dc.SetBackground(wxBrush(wxColour(c.R, c.G, c.B)));
    dc.Clear();
    return;
  }
  PaintContext_ = CairoContextOf(dc);
  // An exception from the drawing code must not leave the event handler (the widget library would end the
  // program): descendants end their drawing themselves; here it is logged once per control.
  try {
    if (PaintContext_) PaintControl();
  } catch (const std::exception& e) {
    if (!PaintErrorLogged_) LogError("paint " + GetName().utf8_string(), e.what());
    PaintErrorLogged_ = true;
  } catch (...) {
    if (!PaintErrorLogged_) LogError("paint " + GetName().utf8_string(), "unknown exception");
    PaintErrorLogged_ = true;
  }
  PaintContext_ = nullptr;
}
