// The off-screen bitmaps and the widget library.
#include "render/graphics/wx/bitmap_wx.h"

#include <wx/dcscreen.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/toplevel.h>

#include <cstring>

// Connects wxWidgets device contexts and bitmaps to the cairo-based off-screen bitmap. A paint
// starts with BeginPaintCanvas, which takes only the size of the rectangle, and ends with
// EndPaintCanvas, which places the result at its position, so both need the same rectangle.
// Finished pixels are also converted to wxBitmap, with straight alpha.
float GetDpiScale(const wxWindow* Control) {
  const wxWindow* top = Control ? wxGetTopLevelParent(const_cast<wxWindow*>(Control)) : nullptr;
  const float desktop = DesktopFontDpi();
  if (desktop > 0) {
    const double backing = top ? top->GetContentScaleFactor() : 1.0;
    // Xft.dpi 192 on a window with backing scale 2 gives 192 / 96 / 2 = 1.
    return static_cast<float>(desktop / 96.0 / (backing > 0 ? backing : 1.0));
  }
  wxSize ppi = top ? top->GetDPI() : wxSize();
  // Reached without a window or when it reports no resolution; 1.0 is the last resort.
  if (ppi.y <= 0) ppi = wxScreenDC().GetPPI();
  return ppi.y > 0 ? static_cast<float>(ppi.y) / 96.0f : 1.0f;
}

TLumoraDeviceContext CairoContextOf(wxDC& DC) {
  wxGraphicsContext* gc = DC.GetGraphicsContext();
  auto* cr = gc ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
  // A null context is passed on unharmed, as ApplyDesktopFontOptions returns at once for it.
  ApplyDesktopFontOptions(cr);
  return cr;
}

TLumoraDrawingCanvas* BeginPaintCanvas(TLumoraBitmap& Bitmap, wxDC& Target, const wxRect& R,
                                       const wxWindow* Control) {
  return Bitmap.BeginPaint(CairoContextOf(Target), R.GetWidth(), R.GetHeight(),
                           TLumoraWebColor::Transparent(), GetDpiScale(Control));
}

void EndPaintCanvas(TLumoraBitmap& Bitmap, wxDC& Target, const wxRect& R) {
  Bitmap.DrawTo(CairoContextOf(Target), R.GetLeft(), R.GetTop(), R.GetWidth(), R.GetHeight(), false);
}

void PresentToCanvas(TLumoraBitmap& Bitmap, wxDC& Target, const wxRect& R, bool Opaque) {
  Bitmap.PresentTo(CairoContextOf(Target), R.GetLeft(), R.GetTop(), R.GetWidth(), R.GetHeight(), Opaque);
}

namespace {
// Pixels must hold Width * Height * 4 bytes; only emptiness is checked.
wxBitmap FromStraightBgra(const TBytes& Pixels, int32_t Width, int32_t Height) {
  if (Pixels.empty() || Width <= 0 || Height <= 0) return wxBitmap();
  wxImage image(Width, Height, false);
  // wxImage keeps alpha in a separate plane, which must exist before GetAlpha can return it.
  image.InitAlpha();
  unsigned char* rgb = image.GetData();
  unsigned char* alpha = image.GetAlpha();
  for (size_t i = 0, n = static_cast<size_t>(Width) * Height; i < n; ++i) {
    rgb[3 * i] = Pixels[4 * i + 2];
    rgb[3 * i + 1] = Pixels[4 * i + 1];
    rgb[3 * i + 2] = Pixels[4 * i];
    alpha[i] = Pixels[4 * i + 3];
  }
  return wxBitmap(image, 32);
}
}  // namespace

wxBitmap ToBitmap(const TLumoraBitmap& Bitmap) {
  return FromStraightBgra(Bitmap.ToStraightBgra(), Bitmap.GetWidth(), Bitmap.GetHeight());
}

wxBitmap RenderSvgResourceToBitmap(std::string_view Name, int32_t Width, int32_t Height) {
  TBytes pixels;
  if (!RenderSvgResourceToPixels(Name, Width, Height, pixels)) return wxBitmap();
  return FromStraightBgra(pixels, Width, Height);
}
