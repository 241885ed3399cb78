// A surface drawn by the canvas and presented to a real window of the widget library under Xvfb, read back
// from the X server.
#ifdef PULSARIN_HAVE_WX
#include "render/graphics/engine.h"
#include "render/graphics/wx/bitmap_wx.h"
#include "tests/support/display.h"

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

#include <chrono>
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
    frame->Destroy();
    wxTheApp->Yield(true);
  }
  wxEntryCleanup();
}
#endif
