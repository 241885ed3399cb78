// A surface drawn by the canvas and presented to a real window of the widget library under Xvfb, read back
// from the X server; text in a window frame drawn as the desktop's Xft resources say, text in a surface in
// greyscale.
#ifdef PULSARIN_HAVE_WX
#include "render/graphics/engine.h"
#include "render/graphics/wx/bitmap_wx.h"
#include "tests/support/display.h"
#include "tests/support/net_support.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/frame.h>
#include <wx/graphics.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

// The toolkit keeps process-wide allocations (its display connection, font configuration, message bus) that a
// leak checker reports at exit; they are not the program's, so the leak checker looks away while it runs.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

class TPaintedWindow : public wxWindow {
 public:
  TPaintedWindow(wxWindow* Parent, TLumoraSurface* Surface)
      : wxWindow(Parent, wxID_ANY, wxPoint(0, 0), wxSize(120, 40)), Surface_(Surface) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &TPaintedWindow::OnPaint, this);
  }
  int Paints = 0;
  bool Presented = false;

 private:
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    wxGraphicsContext* gc = dc.GetGraphicsContext();
    auto* cr = gc ? static_cast<cairo_t*>(gc->GetNativeContext()) : nullptr;
    if (!cr) return;
    // Left half: the surface presented as it is. Right half: the canvas drawing straight into the window.
    Presented = Surface_->PresentToDC(cr, 0, 0, 40, 40, /*Opaque=*/true);
    TLumoraCanvas* canvas = GetThreadCanvas();
    canvas->SetViewportSize(80, 40);
    canvas->BeginDraw(cr);
    canvas->FillRect(40, 0, 40, 40, TLumoraWebColor::Create(0, 0, 255));
    canvas->FillEllipse(50, 10, 20, 20, TLumoraWebColor::Create(255, 255, 0));
    canvas->EndDraw();
    // A bitmap painted off-screen and presented with its alpha over the window's white.
    if (TLumoraDrawingCanvas* d = BeginPaintCanvas(Bitmap_, dc, wxRect(80, 0, 40, 40), this)) {
      d->SetFillColor(TLumoraWebColor::Create(255, 0, 255));
      d->FillRect(0, 0, d->Width(), d->Height() / 2);
      EndPaintCanvas(Bitmap_, dc, wxRect(80, 0, 40, 40));
    }
    ++Paints;
  }
  TLumoraSurface* Surface_;
  TLumoraBitmap Bitmap_;
};

// Pixels of a 32-bit buffer (B, G, R, A or B, G, R, unused) whose red and blue differ by more than 16
// (colour fringes), whose colour channels differ at all, and that are inked (some channel below 200).
struct TColourCount {
  int Fringed = 0;
  int Tinted = 0;
  int Inked = 0;
};

TColourCount CountColour(const uint8_t* Pixels, int Stride, int Width, int Height) {
  TColourCount n;
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const uint8_t* p = Pixels + static_cast<size_t>(y) * Stride + static_cast<size_t>(x) * 4;
      const int b = p[0], g = p[1], r = p[2];
      if (std::abs(r - b) > 16) ++n.Fringed;
      if (r != g || g != b) ++n.Tinted;
      if (std::min({r, g, b}) < 200) ++n.Inked;
    }
  return n;
}

// Black text on white drawn by the canvas in a window frame on a context that carries the desktop's font
// options (as every window context the widget library hands over does), and in a surface.
TColourCount WindowFrameText(TLumoraCanvas& Canvas, TLumoraFontHandle Font) {
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 30);
  cairo_t* cr = cairo_create(target);
  ApplyDesktopFontOptions(cr);
  Canvas.SetViewportSize(100, 30);
  Canvas.BeginDraw(cr);
  Canvas.FillRect(0, 0, 100, 30, TLumoraWebColor::White());
  Canvas.DrawTextAt("Hello", Font, TLumoraWebColor::Black(), 4, 4);
  Canvas.EndDraw();
  cairo_surface_flush(target);
  const TColourCount n =
      CountColour(cairo_image_surface_get_data(target), cairo_image_surface_get_stride(target), 100, 30);
  cairo_destroy(cr);
  cairo_surface_destroy(target);
  return n;
}

TColourCount SurfaceText(TLumoraCanvas& Canvas, TLumoraFontHandle Font) {
  std::unique_ptr<TLumoraSurface> surface = Canvas.CreateSurfaceChecked(100, 30);
  if (!surface || !Canvas.BeginSurfaceDraw(surface.get(), 1)) return {};
  Canvas.Clear(TLumoraWebColor::White());
  Canvas.DrawTextAt("Hello", Font, TLumoraWebColor::Black(), 4, 4);
  Canvas.EndSurfaceDraw();
  return CountColour(surface->Bits(), surface->Stride(), 100, 30);
}

}  // namespace

TEST(WindowPresent, SurfaceAndWindowFrameReachTheScreen) {
  TXvfb xvfb;
  if (!xvfb.Ok()) GTEST_SKIP() << "no X server for the test: " << xvfb.Error();
  int argc = 1;
  char name[] = "graphics_tests";
  char* argv[] = {name, nullptr};
  if (__lsan_disable) __lsan_disable();
  struct TLeakCheckBack {
    ~TLeakCheckBack() {
      if (__lsan_enable) __lsan_enable();
    }
  } leakCheckBack;
  wxApp::SetInstance(new wxApp());
  ASSERT_TRUE(wxEntryStart(argc, argv));
  {
    TLumoraCanvas* canvas = GetThreadCanvas();
    std::unique_ptr<TLumoraSurface> surface = canvas->CreateSurfaceChecked(40, 40);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(canvas->BeginSurfaceDraw(surface.get(), 1));
    canvas->Clear(TLumoraWebColor::Create(255, 0, 0));
    canvas->FillRect(10, 10, 20, 20, TLumoraWebColor::Create(0, 255, 0));
    canvas->EndSurfaceDraw();

    auto* frame = new wxFrame(nullptr, wxID_ANY, "present", wxPoint(0, 0), wxSize(200, 120));
    auto* win = new TPaintedWindow(frame, surface.get());
    frame->Show();
    win->Refresh();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (win->Paints == 0 && std::chrono::steady_clock::now() < deadline) {
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(win->Paints, 0) << "the window was never painted";
    EXPECT_TRUE(win->Presented);
    for (int i = 0; i < 20; ++i) wxTheApp->Yield(true);

    // Read the window back from the X server.
    const wxPoint origin = win->ClientToScreen(wxPoint(0, 0));
    wxScreenDC screen;
    wxBitmap bmp(120, 40, 24);
    {
      wxMemoryDC mem(bmp);
      mem.Blit(0, 0, 120, 40, &screen, origin.x, origin.y);
    }
    const wxImage img = bmp.ConvertToImage();
    auto rgb = [&](int x, int y) {
      return std::to_string(img.GetRed(x, y)) + "," + std::to_string(img.GetGreen(x, y)) + "," +
             std::to_string(img.GetBlue(x, y));
    };
    EXPECT_EQ(rgb(2, 2), "255,0,0");      // the surface's background
    EXPECT_EQ(rgb(20, 20), "0,255,0");    // the square drawn into the surface
    EXPECT_EQ(rgb(42, 2), "0,0,255");     // drawn straight into the window
    EXPECT_EQ(rgb(60, 20), "255,255,0");  // the ellipse's centre
    EXPECT_EQ(rgb(100, 5), "255,0,255");  // the bitmap's upper half
    EXPECT_GT(GetDpiScale(win), 0.0f);

    // A bitmap as a widget-library bitmap: straight alpha.
    TLumoraBitmap half(2, 1);
    ASSERT_NE(half.BeginDrawCleared(TLumoraWebColor::Create(0, 0, 255, 128)), nullptr);
    half.EndDraw();
    const wxImage wx = ToBitmap(half).ConvertToImage();
    ASSERT_TRUE(wx.IsOk());
    ASSERT_TRUE(wx.HasAlpha());
    EXPECT_EQ(wx.GetBlue(0, 0), 255);
    EXPECT_EQ(wx.GetAlpha(1, 0), 128);
    EXPECT_FALSE(RenderSvgResourceToBitmap("NO_SUCH_RESOURCE_SVG", 8, 8).IsOk());

    // Text: with the desktop's subpixel order the glyphs of a window frame have colour fringes, a surface's
    // stay grey; without one (or with anti-aliasing off) both are grey.
    TLumoraFontDescription desc;
    TLumoraFontDescription::Init(desc);
    desc.Family = "DejaVu Sans";
    desc.Size = 14;
    TLumoraFontMetrics metrics;
    TLumoraFontHandle font = canvas->CreateFont(desc, metrics);
    ASSERT_NE(font, nullptr);
    struct {
      const char* Resources;
      bool Fringes;
    } settings[] = {
        {"Xft.antialias: 1\nXft.rgba: rgb\nXft.hintstyle: hintslight\n", true},
        {"Xft.antialias: 1\nXft.rgba: bgr\n", true},
        {"Xft.antialias: 1\nXft.rgba: none\n", false},
        {"Xft.antialias: 0\nXft.rgba: rgb\n", false},
    };
    for (const auto& c : settings) {
      SCOPED_TRACE(c.Resources);
      std::string out;
      ASSERT_EQ(RunProgram({"sh", "-c", std::string("printf '") + c.Resources + "' | xrdb -merge"}, &out), 0)
          << out;
      ReloadDesktopDpi();
      const TColourCount window = WindowFrameText(*canvas, font), surface = SurfaceText(*canvas, font);
      if (c.Fringes)
        EXPECT_GT(window.Fringed, 20);
      else
        EXPECT_EQ(window.Tinted, 0);
      EXPECT_EQ(surface.Tinted, 0);
      EXPECT_GT(window.Inked, 30);
      EXPECT_GT(surface.Inked, 30);
    }
    ASSERT_EQ(RunProgram({"sh", "-c", "printf 'Xft.rgba: none\\nXft.antialias: 1\\n' | xrdb -merge"}), 0);
    ReloadDesktopDpi();
    canvas->FreeFont(font);
    frame->Destroy();
    wxTheApp->Yield(true);
  }
  wxEntryCleanup();
}
#endif
