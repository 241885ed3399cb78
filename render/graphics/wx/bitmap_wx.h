// The off-screen bitmaps and the canvas meet the widget library here: a paint event's device context as the
// canvas's window context, a control's scale, and bitmaps of the widget library.
#pragma once

#include "render/graphics/bitmap.h"

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <cstdint>
#include <string_view>

// The pixels per inch of the control's top-level window divided by 96; the screen's when the control is
// nullptr or not on a window yet. On X11 the desktop's font resolution (Xft.dpi) is the pixels per inch,
// divided by the window's own backing scale (which the toolkit already applies to every pixel).
float GetDpiScale(const wxWindow* Control);
// The desktop's Xft.dpi resource (read once, then kept); 0 when the desktop publishes none.
float DesktopFontDpi();
// Puts the desktop's way of drawing text (the Xft.antialias, Xft.rgba, Xft.hinting and Xft.hintstyle
// resources, read once, then kept) on the context's font options, where the canvas takes it for the text of
// a window frame. What the desktop does not publish is left to the context's target.
void ApplyDesktopFontOptions(TLumoraDeviceContext Cr);
// Forgets the kept Xft resources so that they are read again when next asked for (after a settings change).
void ReloadDesktopDpi();

// The cairo context behind a widget-library device context (wxPaintDC, wxClientDC, wxMemoryDC on GTK), with
// the desktop's font options on it (ApplyDesktopFontOptions); nullptr when it has none.
TLumoraDeviceContext CairoContextOf(wxDC& DC);

// BeginPaint for the rectangle R of the device context, cleared to transparent, at the control's scale.
TLumoraDrawingCanvas* BeginPaintCanvas(TLumoraBitmap& Bitmap, wxDC& Target, const wxRect& R,
                                       const wxWindow* Control);
// DrawTo the rectangle R, blended by alpha.
void EndPaintCanvas(TLumoraBitmap& Bitmap, wxDC& Target, const wxRect& R);
void PresentToCanvas(TLumoraBitmap& Bitmap, wxDC& Target, const wxRect& R, bool Opaque);

// A widget-library bitmap with the bitmap's pixels, straight alpha; an empty bitmap (IsOk false) without a
// surface.
wxBitmap ToBitmap(const TLumoraBitmap& Bitmap);
// An SVG resource drawn into a Width × Height widget-library bitmap; IsOk false when there is no such
// resource or the drawing cannot begin.
wxBitmap RenderSvgResourceToBitmap(std::string_view Name, int32_t Width, int32_t Height);
