// Tests of the off-screen bitmaps: sizes, drawing states, paint scales, straight-alpha export and SVG
// resources.
#include "render/graphics/bitmap.h"

#include "render/graphics/internal/cairo_canvas.h"

#include <gtest/gtest.h>

TEST(TLumoraBitmap, SizesAndStates) {
  TLumoraCairoCanvas c;
  TLumoraBitmap b(&c);
  b.SetSize(0, 0);  // a fresh bitmap already counts as 0 × 0
  EXPECT_EQ(b.Surface(), nullptr);
  EXPECT_EQ(b.BeginDraw(), nullptr);
  b.SetSize(10000, 10000);  // refused: no surface
  EXPECT_EQ(b.Surface(), nullptr);
  EXPECT_EQ(b.GetWidth(), 0);
  EXPECT_EQ(b.ScanLine(0), nullptr);
  b.SetSize(20, 10);
  ASSERT_NE(b.Surface(), nullptr);
  EXPECT_EQ(b.GetStride(), 80);
  EXPECT_EQ(b.ScanLine(9), b.GetBits() + 9 * 80);
  EXPECT_EQ(b.ScanLine(10), nullptr);
  EXPECT_EQ(b.ScanLine(-1), nullptr);
  TLumoraDrawingCanvas* d = b.BeginDrawCleared(TLumoraWebColor::Create(255, 0, 0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(b.BeginDraw(), nullptr);  // already drawing
  EXPECT_EQ(d->Width(), 20);
  d->SetFillColor(TLumoraWebColor::Create(0, 0, 255));
  d->FillRect(0, 0, 5, 5);
  b.EndDraw();
  b.EndDraw();                                // nothing to end
  EXPECT_EQ(b.ScanLine(0)[0], 255);           // blue at (0, 0)
  EXPECT_EQ(b.ScanLine(9)[4 * 19 + 2], 255);  // red elsewhere
  b.SetSize(20, 10);                          // the same size keeps the pixels
  EXPECT_EQ(b.ScanLine(0)[0], 255);
}

TEST(TLumoraBitmap, PaintScales) {
  TLumoraCairoCanvas c;
  TLumoraBitmap b(&c);
  TLumoraDrawingCanvas* d = b.BeginPaint(nullptr, 150, 90, TLumoraWebColor::Transparent(), 1.5f);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(b.GetWidth(), 150);
  EXPECT_EQ(b.GetHeight(), 90);
  EXPECT_FLOAT_EQ(d->Width(), 100);
  EXPECT_FLOAT_EQ(d->Height(), 60);
  EXPECT_EQ(b.Scale(), 1.0f);  // restored after the call
  b.EndDraw();
  for (float bad : {0.0f, 20.0f}) {
    d = b.BeginPaint(nullptr, 150, 90, TLumoraWebColor::Transparent(), bad);
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d->Width(), 150);
    b.EndDraw();
  }
  EXPECT_EQ(b.BeginPaint(nullptr, 0, 90, TLumoraWebColor::Transparent(), 1), nullptr);
}

TEST(TLumoraBitmap, StraightAlphaExport) {
  uint8_t px[8] = {64, 64, 64, 128, 0, 0, 0, 0};
  UnpremultiplyBgra(px, 2);
  EXPECT_EQ(px[0], 128);
  EXPECT_EQ(px[2], 128);
  EXPECT_EQ(px[3], 128);
  EXPECT_EQ(px[4], 0);
  EXPECT_EQ(px[7], 0);
  TLumoraCairoCanvas c;
  TLumoraBitmap b(2, 1, &c);
  TLumoraDrawingCanvas* d = b.BeginDrawCleared(TLumoraWebColor::Create(0, 255, 0, 128));
  ASSERT_NE(d, nullptr);
  b.EndDraw();
  const TBytes straight = b.ToStraightBgra();
  ASSERT_EQ(straight.size(), 8u);
  EXPECT_EQ(straight[1], 255);
  EXPECT_EQ(straight[3], 128);
  TLumoraBitmap none(&c);
  EXPECT_TRUE(none.ToStraightBgra().empty());
}

TEST(TLumoraBitmap, UnknownSvgResource) {
  TBytes px{1, 2, 3};
  EXPECT_FALSE(RenderSvgResourceToPixels("NO_SUCH_RESOURCE_SVG", 16, 16, px));
  EXPECT_TRUE(px.empty());
  EXPECT_EQ(LoadSvgResource("NO_SUCH_RESOURCE_SVG"), nullptr);
}

// On a doubled-resolution window context the bitmap is made at device resolution and presented back into the
// logical rectangle, so its pixels map one to one onto the screen's.
TEST(TLumoraBitmap, PaintsAtTheWindowsDeviceScale) {
  TLumoraCairoCanvas c;
  cairo_surface_t* screen = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
  cairo_surface_set_device_scale(screen, 2, 2);
  cairo_t* cr = cairo_create(screen);
  EXPECT_EQ(c.GetDeviceScale(cr, 20, 20), 2.0f);
  EXPECT_EQ(c.GetDeviceScale(nullptr, 20, 20), 1.0f);
  TLumoraBitmap b(&c);
  TLumoraDrawingCanvas* d = b.BeginPaint(cr, 20, 20, TLumoraWebColor::White(), 1);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(b.GetWidth(), 40);      // device pixels
  EXPECT_FLOAT_EQ(d->Width(), 20);  // logical pixels
  d->SetFillColor(TLumoraWebColor::Create(255, 0, 0));
  d->FillRect(0, 0, 10, 20);  // the left half
  b.DrawTo(cr, 0, 0, 20, 20, true);
  cairo_surface_flush(screen);
  const uint8_t* px = cairo_image_surface_get_data(screen);
  const int stride = cairo_image_surface_get_stride(screen);
  EXPECT_EQ(px[10 * stride + 19 * 4 + 2], 255);  // device column 19: red
  EXPECT_EQ(px[10 * stride + 19 * 4 + 0], 0);
  EXPECT_EQ(px[10 * stride + 20 * 4 + 0], 255);  // device column 20: white
  cairo_destroy(cr);
  cairo_surface_destroy(screen);
}
