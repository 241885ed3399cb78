// Pixel-probe tests of the Cairo canvas: drawing into captures and surfaces, checked analytically.
#include "render/graphics/internal/cairo_canvas.h"

#include "render/graphics/animated_image.h"
#include "render/graphics/engine.h"
#include "render/graphics/stream.h"
#include "tests/support/image_compare.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

namespace {

const TLumoraWebColor kRed = TLumoraWebColor::Create(255, 0, 0);
const TLumoraWebColor kBlue = TLumoraWebColor::Create(0, 0, 255);
const TLumoraWebColor kWhite = TLumoraWebColor::White();
const TLumoraWebColor kClear = TLumoraWebColor::Transparent();

struct TPx {
  int B, G, R, A;
  bool operator==(const TPx&) const = default;
};

std::ostream& operator<<(std::ostream& O, const TPx& P) {
  return O << "BGRA(" << P.B << "," << P.G << "," << P.R << "," << P.A << ")";
}

// Draws with Fn into a W × H pixel capture cleared to Background and keeps the pixels.
class TCapture {
 public:
  TCapture(TLumoraCairoCanvas& C, int W, int H, const TLumoraWebColor& Background,
           const std::function<void()>& Fn)
      : W_(W), H_(H) {
    C.BeginPixelCapture(W, H, Background);
    Fn();
    uint8_t* buf;
    int32_t w, h, stride;
    if (C.ReadCapturedPixels(buf, w, h, stride)) {
      Pixels_.assign(buf, buf + static_cast<size_t>(h) * stride);
      C.FreePixelBuffer(buf);
    }
    C.EndPixelCapture();
  }
  bool Ok() const { return !Pixels_.empty(); }
  TPx At(int X, int Y) const {
    if (X < 0 || Y < 0 || X >= W_ || Y >= H_) return TPx{-1, -1, -1, -1};
    const uint8_t* p = &Pixels_[(static_cast<size_t>(Y) * W_ + X) * 4];
    return TPx{p[0], p[1], p[2], p[3]};
  }
  bool IsColor(int X, int Y, const TLumoraWebColor& C, int Tol = 1) const {
    const TPx p = At(X, Y);
    return std::abs(p.R - C.R) <= Tol && std::abs(p.G - C.G) <= Tol && std::abs(p.B - C.B) <= Tol &&
           std::abs(p.A - C.A) <= Tol;
  }
  // Runs of pixels along row Y (from X0 to X1) that are not the background colour.
  int Runs(int Y, int X0, int X1, const TLumoraWebColor& Background) const {
    int runs = 0;
    bool in = false;
    for (int x = X0; x <= X1; ++x) {
      const bool ink = !IsColor(x, Y, Background, 40);
      if (ink && !in) ++runs;
      in = ink;
    }
    return runs;
  }

 private:
  int W_, H_;
  std::vector<uint8_t> Pixels_;
};

TLumoraBorders Uniform(float Width, uint8_t Style, const TLumoraWebColor& Color) {
  TLumoraBorders b;
  b.Init(Width, Style, Color);
  return b;
}

}  // namespace

TEST(TLumoraCairoSurface, PresentsCopiedOrBlendedAndStretched) {
  // A 10 × 10 surface of half-transparent red presented at (5, 5) in 20 × 20 onto opaque blue.
  TLumoraCairoSurface surface(10, 10);
  uint8_t* bits = surface.Bits();
  ASSERT_NE(bits, nullptr);
  for (int i = 0; i < 100; ++i) {
    bits[i * 4] = 0, bits[i * 4 + 1] = 0, bits[i * 4 + 2] = 128, bits[i * 4 + 3] = 128;  // premultiplied
  }
  auto present = [&](bool Opaque) {
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(target);
    cairo_set_source_rgb(cr, 0, 0, 1);
    cairo_paint(cr);
    EXPECT_TRUE(surface.PresentToDC(cr, 5, 5, 20, 20, Opaque));
    cairo_destroy(cr);
    cairo_surface_flush(target);
    return target;
  };
  auto pixel = [](cairo_surface_t* S, int X, int Y) {
    const uint8_t* p = cairo_image_surface_get_data(S) + Y * cairo_image_surface_get_stride(S) + X * 4;
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};  // B, G, R, A
  };
  const struct {
    bool Opaque;
    std::array<int, 4> Inside;
  } kCases[] = {
      {true, {0, 0, 128, 128}},    // copied as it is, alpha included
      {false, {127, 0, 128, 255}}  // drawn over the blue
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.Opaque);
    cairo_surface_t* target = present(c.Opaque);
    for (auto [x, y] : {std::pair{5, 5}, std::pair{15, 15}, std::pair{24, 24}}) {
      SCOPED_TRACE(testing::Message() << x << "," << y);
      const auto got = pixel(target, x, y);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[k], c.Inside[k], 1);
    }
    // Stretched to 20 × 20 and no farther.
    for (auto [x, y] : {std::pair{4, 4}, std::pair{25, 25}, std::pair{25, 10}, std::pair{10, 25}})
      EXPECT_EQ(pixel(target, x, y), (std::array<int, 4>{255, 0, 0, 255}));
    cairo_surface_destroy(target);
  }
}

TEST(TLumoraCairoCanvas, SnapsRectanglesHalfToEven) {
  TLumoraCairoCanvas c;
  float l, t, r, b;
  c.SnapRect(2.5f, 3.5f, 1, 1, l, t, r, b);
  EXPECT_EQ(l, 2);
  EXPECT_EQ(t, 4);
  EXPECT_EQ(r, 4);  // 3.5 → 4
  EXPECT_EQ(b, 4);  // 4.5 → 4
  c.SetScale(1.5f);
  c.SnapRect(10.3f, 0, 1, 1, l, t, r, b);
  EXPECT_FLOAT_EQ(l, 10);  // 15.45 device pixels → 15 → 10
  c.SetScale(1);
  TCapture cap(c, 8, 1, kWhite, [&] { c.FillRect(2.5f, 0, 1, 1, kRed); });
  ASSERT_TRUE(cap.Ok());
  EXPECT_TRUE(cap.IsColor(1, 0, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(2, 0, kRed, 0));
  EXPECT_TRUE(cap.IsColor(3, 0, kRed, 0));
  EXPECT_TRUE(cap.IsColor(4, 0, kWhite, 0));
}

TEST(TLumoraCairoCanvas, ScaleAppliesInSurfaces) {
  TLumoraCairoCanvas c;
  auto s = c.CreateSurfaceChecked(10, 5);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Stride(), 40);
  ASSERT_TRUE(c.BeginSurfaceDraw(s.get(), 2));
  c.Clear(kWhite);
  c.FillRect(1, 1, 1, 1, kRed);  // device pixels 2..3
  c.EndSurfaceDraw();
  const uint8_t* p = s->Bits();
  auto at = [&](int x, int y) {
    return TPx{p[y * 40 + x * 4], p[y * 40 + x * 4 + 1], p[y * 40 + x * 4 + 2], p[y * 40 + x * 4 + 3]};
  };
  EXPECT_EQ(at(2, 2), (TPx{0, 0, 255, 255}));
  EXPECT_EQ(at(3, 3), (TPx{0, 0, 255, 255}));
  EXPECT_EQ(at(1, 2), (TPx{255, 255, 255, 255}));
  EXPECT_EQ(at(4, 2), (TPx{255, 255, 255, 255}));
  EXPECT_EQ(at(0, 0), (TPx{255, 255, 255, 255}));  // rows are top-down
}

TEST(TLumoraCairoCanvas, TransparentFillsDrawNothing) {
  TLumoraCairoCanvas c;
  TCapture cap(c, 4, 4, kWhite, [&] {
    c.FillRect(0, 0, 4, 4, TLumoraWebColor::Create(255, 0, 0, 0));
    c.FillEllipse(0, 0, 4, 4, TLumoraWebColor::Create(255, 0, 0, 0));
  });
  EXPECT_TRUE(cap.IsColor(2, 2, kWhite, 0));
}

TEST(TLumoraCairoCanvas, ClipsAndLayersNest) {
  TLumoraCairoCanvas c;
  TCapture cap(c, 40, 40, kWhite, [&] {
    c.SaveState();
    c.PushClipRect(TLumoraPosition{0, 0, 20, 40}, {});
    c.PushClipRect(TLumoraPosition{10, 0, 30, 20}, {});
    c.FillRect(0, 0, 40, 40, kRed);  // only (10..20, 0..20)
    c.RestoreState();
    c.PushOpacity(0.5f);
    c.PushOpacity(0.5f);
    c.FillRect(0, 30, 40, 10, kBlue);
    c.PopOpacity();
    c.PopOpacity();
    c.PushClipRect(TLumoraPosition{0, 0, 0, 40}, {});  // no width: hides everything until popped
    c.FillRect(0, 20, 40, 5, kRed);
    c.PopOpacity();
    c.FillRect(35, 20, 5, 5, kRed);
  });
  EXPECT_TRUE(cap.IsColor(15, 10, kRed, 0));
  EXPECT_TRUE(cap.IsColor(5, 10, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(25, 10, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(15, 25 - 2, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(15, 35, TLumoraWebColor::Create(191, 191, 255), 1));  // 0.25 blue over white
  EXPECT_TRUE(cap.IsColor(10, 22, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(37, 22, kRed, 0));
}

// A layer bounded to a device box holds that box and a pixel around it, whatever the transform; it nests
// with other layers, composes its opacity once over everything drawn inside it, and is popped like any
// layer. The device transform reports the scale and the transform the drawing is under.
TEST(TLumoraCairoCanvas, LayersBoundedToADeviceBox) {
  TLumoraCairoCanvas c;
  TLumoraMatrix seen, inner;
  int pushes = -1;
  TCapture cap(c, 60, 40, kWhite, [&] {
    c.SetScale(2);  // no effect on a pixel capture's own transform
    c.SaveState();
    c.ConcatTransform(2, 0, 0, 2, 10, 0);
    EXPECT_TRUE(c.GetDeviceTransform(seen));
    c.PushOpacityInDeviceBox(0.5f, TLumoraPosition::Create(10.5f, 0, 9, 10));  // pixels 9..21 x -1..11
    pushes = c.TargetPushCount();
    c.PushOpacity(0.5f);             // nested: 0.25 in all
    c.FillRect(0, 0, 20, 5, kBlue);  // device 10..50 x 0..10: only 10..21 shows
    c.PopOpacity();
    c.FillRect(0, 0, 2, 2, kRed);  // overlapping the blue: red over it inside the same layer
    c.PopOpacity();
    c.RestoreState();
    EXPECT_TRUE(c.GetDeviceTransform(inner));
    c.PushOpacityInDeviceBox(1, TLumoraPosition::Create(0, 30, 0, 0));  // an empty box: a pixel around
    c.FillRect(0, 28, 60, 4, kRed);
    c.PopOpacity();
  });
  EXPECT_EQ(pushes, 1);
  EXPECT_EQ((std::vector<float>{seen.M11, seen.M12, seen.M21, seen.M22, seen.DX, seen.DY}),
            (std::vector<float>{2, 0, 0, 2, 10, 0}));
  EXPECT_EQ((std::vector<float>{inner.M11, inner.M22, inner.DX}), (std::vector<float>{1, 1, 0}));
  EXPECT_TRUE(cap.IsColor(17, 5, TLumoraWebColor::Create(191, 191, 255), 1));  // 0.25 blue, once
  EXPECT_TRUE(cap.IsColor(12, 2, TLumoraWebColor::Create(255, 127, 127), 1));  // 0.5 red over it
  EXPECT_TRUE(cap.IsColor(20, 5, TLumoraWebColor::Create(191, 191, 255), 1));  // the pixel to spare
  EXPECT_TRUE(cap.IsColor(22, 5, kWhite, 0));                                  // beyond the box
  EXPECT_TRUE(cap.IsColor(30, 5, kWhite, 0));
  // The empty box at (0, 30): the pixels from -1 to 1 and from 29 to 31 around it.
  EXPECT_TRUE(cap.IsColor(0, 30, kRed, 0));
  EXPECT_TRUE(cap.IsColor(0, 29, kRed, 0));
  EXPECT_TRUE(cap.IsColor(1, 29, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(0, 31, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(0, 28, kWhite, 0));
}

TEST(TLumoraCairoCanvas, RoundedClipAndVerticalOnlyRadii) {
  TLumoraCairoCanvas c;
  TLumoraBorderRadii round{10, 10, 10, 10, 10, 10, 10, 10};
  TLumoraBorderRadii vertical{0, 5, 0, 5, 0, 5, 0, 5};
  TCapture cap(c, 40, 20, kWhite, [&] {
    c.PushClipRect(TLumoraPosition{0, 0, 20, 20}, round);
    c.FillRect(0, 0, 20, 20, kRed);
    c.PopOpacity();
    c.PushClipRect(TLumoraPosition{20, 0, 20, 20}, vertical);  // clipped as a plain rectangle
    c.FillRect(0, 0, 40, 20, kBlue);
    c.PopOpacity();
  });
  EXPECT_TRUE(cap.IsColor(0, 0, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(10, 10, kRed, 0));
  EXPECT_TRUE(cap.IsColor(20, 0, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(39, 19, kBlue, 0));
}

TEST(TLumoraCairoCanvas, TransformsAndTheirRestore) {
  TLumoraCairoCanvas c;
  TCapture cap(c, 40, 10, kWhite, [&] {
    c.SaveState();
    c.ConcatTransform(1, 0, 0, 1, 20, 0);
    c.ConcatTransform(2, 0, 0, 1, 0, 0);  // applies first: scale, then move
    c.FillRect(0, 0, 5, 5, kRed);         // device 20..30
    c.ConcatTransform(1, 0, 0, 1, std::numeric_limits<float>::quiet_NaN(), 0);  // ignored
    c.FillRect(6, 0, 1, 5, kBlue);                                              // device 32..34
    c.RestoreState();
    c.FillRect(0, 5, 5, 5, kBlue);
  });
  EXPECT_TRUE(cap.IsColor(21, 2, kRed, 0));
  EXPECT_TRUE(cap.IsColor(29, 2, kRed, 0));
  EXPECT_TRUE(cap.IsColor(30, 2, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(33, 2, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(2, 7, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(2, 2, kWhite, 0));
}

TEST(TLumoraCairoCanvas, SingularTransformDrawsNothingUntilRestored) {
  TLumoraCairoCanvas c;
  TCapture cap(c, 20, 10, kWhite, [&] {
    c.SaveState();
    c.ConcatTransform(0, 0, 0, 0, 0, 0);
    c.FillRect(0, 0, 20, 10, kRed);
    c.PushClipRect(TLumoraPosition{0, 0, 20, 10}, {});
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(10, 0);
    c.LineTo(10, 10);
    c.FillPath(kRed, 0);
    c.RestoreState();
    c.FillRect(0, 0, 5, 5, kBlue);  // the context is healthy again
  });
  ASSERT_TRUE(cap.Ok());
  EXPECT_TRUE(cap.IsColor(2, 2, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(15, 5, kWhite, 0));
}

// A save beyond the 64th is counted and its restore ignored, so deep nesting never pops an outer state early.
TEST(TLumoraCairoCanvas, DeepSavesNeverPopAnOuterStateEarly) {
  TLumoraCairoCanvas c;
  TCapture cap(c, 20, 10, kWhite, [&] {
    c.SaveState();
    c.PushClipRect(TLumoraPosition{0, 0, 10, 10}, {});
    for (int i = 0; i < 70; ++i) c.SaveState();
    for (int i = 0; i < 70; ++i) c.RestoreState();
    c.FillRect(0, 0, 20, 5, kRed);  // still clipped to the left half
    c.RestoreState();
    c.FillRect(0, 5, 20, 5, kBlue);  // the clip is gone
  });
  EXPECT_TRUE(cap.IsColor(5, 2, kRed, 0));
  EXPECT_TRUE(cap.IsColor(15, 2, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(15, 7, kBlue, 0));
}

TEST(TLumoraCairoCanvas, DrawStatesBeyond256AreOnlyCounted) {
  TLumoraCairoCanvas c;
  c.BeginPixelCapture(4, 4, kWhite);
  for (int i = 0; i < 300; ++i) c.PushOpacity(1);
  EXPECT_EQ(c.DrawStateCount(), 300);
  EXPECT_EQ(c.TargetPushCount(), 256);
  for (int i = 0; i < 300; ++i) c.PopOpacity();
  EXPECT_EQ(c.DrawStateCount(), 0);
  EXPECT_EQ(c.TargetPushCount(), 0);
  c.FillRect(0, 0, 4, 4, kRed);
  uint8_t* buf;
  int32_t w, h, stride;
  ASSERT_TRUE(c.ReadCapturedPixels(buf, w, h, stride));
  EXPECT_EQ(buf[2], 255);
  EXPECT_EQ(buf[0], 0);
  c.FreePixelBuffer(buf);
  c.EndPixelCapture();
  EXPECT_FALSE(c.ReadCapturedPixels(buf, w, h, stride));
  EXPECT_EQ(buf, nullptr);
}

TEST(TLumoraCairoCanvas, EvenOddFillsLeaveAHole) {
  TLumoraCairoCanvas c;
  auto star = [&](float Cx) {
    c.BeginPath();
    for (int i = 0; i < 5; ++i) {
      const double a = (-90 + i * 144) * M_PI / 180;
      const float x = Cx + 20 * static_cast<float>(std::cos(a)),
                  y = 25 + 20 * static_cast<float>(std::sin(a));
      if (i == 0)
        c.MoveTo(x, y);
      else
        c.LineTo(x, y);
    }
    c.ClosePath();
  };
  TCapture cap(c, 100, 50, kWhite, [&] {
    star(25);
    c.FillPath(kRed, 1);
    star(75);
    c.FillPath(kRed, 0);
  });
  EXPECT_TRUE(cap.IsColor(25, 26, kWhite, 0));  // the pentagon in the middle is a hole
  EXPECT_TRUE(cap.IsColor(75, 26, kRed, 0));
  EXPECT_TRUE(cap.IsColor(25, 8, kRed, 0));  // a point of the star
}

TEST(TLumoraCairoCanvas, PathStateMachine) {
  TLumoraCairoCanvas c;
  TCapture cap(c, 40, 40, kWhite, [&] {
    c.BeginPath();
    c.LineTo(0, 0);  // before any MoveTo: nothing
    c.LineTo(39, 39);
    c.StrokePath(kRed, 3);
    c.BeginPath();
    c.MoveTo(10, 10);
    c.LineTo(20, 10);
    c.ClosePath();
    c.LineTo(20, 20);  // a new figure from (10, 10)
    c.StrokePath(kBlue, 2);
    c.BeginPath();
    c.MoveTo(30, 0);
    c.LineTo(39, 0);
    c.LineTo(39, 9);
    c.FillPath(kClear, 0);  // transparent, but the path is consumed
    c.StrokePath(kRed, 4);
    float line[3] = {0, 30, 39};
    c.DrawPolyline(line, 2, kRed, 3);  // one point only
    float seg[4] = {0, 35, 39, 35};
    c.DrawPolyline(seg, 3, kBlue, 2);
  });
  EXPECT_TRUE(cap.IsColor(30, 30, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(15, 15, kBlue, 10));
  EXPECT_TRUE(cap.IsColor(15, 10, kBlue, 10));
  EXPECT_TRUE(cap.IsColor(38, 2, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(20, 30, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(20, 35, kBlue, 10));
}

TEST(TLumoraCairoCanvas, PathStrokesUseCapsJoinsAndDashes) {
  TLumoraCairoCanvas c;
  TCapture cap(c, 60, 20, kWhite, [&] {
    c.SetDashPattern({10, 10}, 0);
    c.BeginPath();
    c.MoveTo(0, 5);
    c.LineTo(60, 5);
    c.StrokePath(kRed, 4);  // dashes in user units: on 0..10, off 10..20, ...
    c.ClearDashPattern();
    c.SetLineCapJoin(lcSquare, ljMiter);
    c.BeginPath();
    c.MoveTo(10, 15);
    c.LineTo(20, 15);
    c.StrokePath(kBlue, 4);  // square caps reach 2 beyond each end
  });
  EXPECT_TRUE(cap.IsColor(5, 5, kRed, 0));
  EXPECT_TRUE(cap.IsColor(15, 5, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(25, 5, kRed, 0));
  EXPECT_TRUE(cap.IsColor(9, 15, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(21, 15, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(23, 15, kWhite, 0));
}

TEST(TLumoraCairoCanvas, ClipToPathAndTheStackLimit) {
  TLumoraCairoCanvas c;
  TCapture cap(c, 20, 20, kWhite, [&] {
    c.SaveState();
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(10, 0);
    c.LineTo(10, 20);
    c.LineTo(0, 20);
    c.ClosePath();
    c.ClipToPath(0);
    EXPECT_EQ(c.DrawStateCount(), 1);
    c.FillRect(0, 0, 20, 20, kRed);
    c.RestoreState();
    EXPECT_EQ(c.DrawStateCount(), 0);
    c.ClipToPath(0);  // no path: nothing pushed, nothing recorded
    EXPECT_EQ(c.DrawStateCount(), 0);
  });
  EXPECT_TRUE(cap.IsColor(5, 10, kRed, 0));
  EXPECT_TRUE(cap.IsColor(15, 10, kWhite, 0));
}

TEST(TLumoraCairoCanvas, GradientMidpointsInterpolateStraightColour) {
  TLumoraCairoCanvas c;
  TLumoraLinearGradientLayer g;
  g.StartX = 0.5f;
  g.EndX = 100.5f;
  g.Stops = {TLumoraColorPoint::Create(0, kRed),
             TLumoraColorPoint::Create(1, TLumoraWebColor::Create(0, 0, 255, 0))};
  TLumoraLinearGradientLayer single;
  single.Stops = {TLumoraColorPoint::Create(0, kRed)};
  TCapture cap(c, 101, 4, kClear, [&] {
    c.FillLinearGradient(0, 0, 101, 2, {}, &g);
    c.FillLinearGradient(0, 2, 101, 2, {}, &single);  // one stop draws nothing
  });
  // Halfway: straight (127.5, 0, 127.5) at alpha 128, premultiplied.
  const TPx mid = cap.At(50, 0);
  EXPECT_NEAR(mid.R, 64, 1);
  EXPECT_NEAR(mid.B, 64, 1);
  EXPECT_NEAR(mid.A, 128, 1);
  EXPECT_EQ(cap.At(0, 0), (TPx{0, 0, 255, 255}));
  EXPECT_EQ(cap.At(50, 3), (TPx{0, 0, 0, 0}));
}

TEST(TLumoraCairoCanvas, RadialGradientFollowsTheEllipse) {
  TLumoraCairoCanvas c;
  TLumoraRadialGradientLayer g;
  g.CenterX = 50;
  g.CenterY = 25;
  g.RadiusX = 40;
  g.RadiusY = 20;
  g.Stops = {TLumoraColorPoint::Create(0, kRed), TLumoraColorPoint::Create(1, kBlue)};
  TCapture cap(c, 100, 50, kWhite, [&] { c.FillRadialGradient(0, 0, 100, 50, {}, &g); });
  EXPECT_TRUE(cap.IsColor(50, 25, kRed, 8));
  EXPECT_TRUE(cap.IsColor(95, 25, kBlue, 0));  // beyond the edge: the last stop
  // Halfway out along either axis gives the same mix.
  const TPx a = cap.At(70, 25), b = cap.At(50, 35);
  EXPECT_NEAR(a.R, b.R, 8);
  EXPECT_NEAR(a.R, 128, 10);
}

// Repeat and reflect continue the stops over the whole fill, each period where the gradient's formula puts
// it: a 3-pixel period 1200 pixels out (400 periods), linear from a start in the middle and radial from a
// centre at the edge, given in pixels or in units a layer transform scales by 1200 (as a bounding box
// does), every tenth pixel within 3 levels of the formula. The stops sit inside the period (0.25 and 0.75):
// the end colours fill its ends, as padding would, before the next period starts.
TEST(TLumoraCairoCanvas, SpreadGradientsPlaceEveryPeriod) {
  const TLumoraWebColor green = TLumoraWebColor::Create(0, 255, 0);
  const auto expected = [&](double T, uint8_t Spread) {
    double f = T - std::floor(T);
    if (Spread == gsReflect && static_cast<int64_t>(std::floor(T)) % 2 != 0) f = 1 - f;
    const double k = std::clamp((f - 0.25) / 0.5, 0.0, 1.0);
    return TLumoraWebColor::Create(static_cast<uint8_t>(std::lround(255 * (1 - k))), 0,
                                   static_cast<uint8_t>(std::lround(255 * k)));
  };
  const int w = 1200, h = 12;
  for (uint8_t spread : {gsRepeat, gsReflect})
    for (bool radial : {false, true})
      for (bool scaled : {false, true}) {
        SCOPED_TRACE(std::string(spread == gsRepeat ? "repeat" : "reflect") +
                     (radial ? " radial" : " linear") + (scaled ? " scaled" : ""));
        TLumoraCairoCanvas c;
        const float k = scaled ? 1200 : 1;
        TLumoraLinearGradientLayer lin;
        lin.StartX = 600 / k;
        lin.EndX = 603 / k;
        TLumoraRadialGradientLayer rad;
        rad.CenterX = 0;
        rad.CenterY = 6 / k;
        rad.RadiusX = rad.RadiusY = 3 / k;
        for (TLumoraGradientBase* g :
             {static_cast<TLumoraGradientBase*>(&lin), static_cast<TLumoraGradientBase*>(&rad)}) {
          g->Spread = spread;
          g->Stops = {TLumoraColorPoint::Create(0.25f, kRed), TLumoraColorPoint::Create(0.75f, kBlue)};
          g->HasTransform = scaled;
          g->Transform = MatrixScale(k, k);
        }
        TCapture cap(c, w, h, green, [&] {
          if (radial)
            c.FillRadialGradient(0, 0, w, h, {}, &rad);
          else
            c.FillLinearGradient(0, 0, w, h, {}, &lin);
        });
        ASSERT_TRUE(cap.Ok());
        int checked = 0, wrong = 0;
        for (int y = 1; y < h; y += 5)
          for (int x = 0; x < w; x += 10) {
            const double t = radial ? std::hypot(x + 0.5, y + 0.5 - 6) / 3 : (x + 0.5 - 600) / 3;
            ++checked;
            if (!cap.IsColor(x, y, expected(t, spread), 3)) {
              if (++wrong <= 3) ADD_FAILURE() << "at " << x << "," << y << " t " << t << ": " << cap.At(x, y);
            }
          }
        EXPECT_EQ(wrong, 0) << "of " << checked;
      }
}

TEST(TLumoraCairoCanvas, ConicGradientWedges) {
  TLumoraCairoCanvas c;
  TLumoraConicGradientLayer g;
  g.CenterX = 50;
  g.CenterY = 50;
  g.Stops = {TLumoraColorPoint::Create(0, kRed), TLumoraColorPoint::Create(0.5f, kBlue)};
  TCapture cap(c, 100, 100, kWhite, [&] { c.FillConicGradient(0, 0, 100, 100, {}, &g); });
  EXPECT_TRUE(cap.IsColor(52, 5, kRed, 5));                                   // just right of up: t ≈ 0
  EXPECT_TRUE(cap.IsColor(95, 50, TLumoraWebColor::Create(128, 0, 128), 4));  // right: t = 0.25
  EXPECT_TRUE(cap.IsColor(48, 95, kBlue, 0));                                 // past 180°: second stop
  EXPECT_TRUE(cap.IsColor(5, 50, kBlue, 0));
}

TEST(TLumoraCairoCanvas, HugeRectanglesStillFill) {
  TLumoraCairoCanvas c;
  TCapture cap(c, 40, 20, kWhite, [&] {
    c.SaveState();
    c.ConcatTransform(5, 0, 0, 5, 0, 0);
    c.FillRect(-2000000, -2000000, 4000000, 2000002, kRed);  // the top 10 rows only, far beyond fixed point
    c.RestoreState();
    c.SaveState();
    c.ConcatTransform(0.8660254f, 0.5f, -0.5f, 0.8660254f, 0, 0);
    c.FillRect(-1e9f, 1e-3f, 2e9f, 2e9f, kBlue);  // rotated: below the rotated x axis
    c.RestoreState();
  });
  ASSERT_TRUE(cap.Ok());
  EXPECT_TRUE(cap.IsColor(10, 1, kRed, 0));
  EXPECT_TRUE(cap.IsColor(39, 12, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(1, 18, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(18, 2, kRed, 0));  // above the rotated axis: untouched by the blue fill
}

TEST(TLumoraCairoCanvas, ImageMaskUsesTheRedChannel) {
  TLumoraCairoCanvas c;
  const uint8_t px[8] = {255, 255, 255, 255, 0, 0, 0, 255};  // white, black
  TLumoraImageHandle mask = c.CreateImageFromRGBA(2, 1, px, 8);
  ASSERT_NE(mask, nullptr);
  TCapture cap(c, 20, 10, kWhite, [&] {
    c.PushImageMask(mask, 0, 0, 20, 10);
    c.FillRect(0, 0, 20, 10, kRed);
    c.PopImageMask();
    c.PushImageMask(nullptr, 0, 0, 20, 10);  // a placeholder, masking nothing
    EXPECT_EQ(c.DrawStateCount(), 1);
    c.PopImageMask();
    EXPECT_EQ(c.DrawStateCount(), 0);
  });
  EXPECT_TRUE(cap.IsColor(1, 5, kRed, 0));
  EXPECT_TRUE(cap.IsColor(18, 5, kWhite, 0));
  c.FreeImage(mask);
}

TEST(TLumoraCairoCanvas, ImagesAndImageCapture) {
  TLumoraCairoCanvas c;
  const uint8_t px[4] = {255, 0, 0, 255};  // opaque blue
  TLumoraImageHandle img = c.CreateImageFromRGBA(1, 1, px, 4);
  float w, h;
  c.GetImageSize(img, w, h);
  EXPECT_EQ(w, 1);
  EXPECT_EQ(c.EndImageCapture(), nullptr);
  TLumoraImageHandle captured = nullptr;
  TCapture cap(c, 20, 10, kWhite, [&] {
    ASSERT_TRUE(c.BeginImageCapture(4, 4));
    c.FillRect(0, 0, 2, 4, kRed);
    captured = c.EndImageCapture();
    c.DrawImage(img, 0, 0, 5, 5);
    c.DrawImage(captured, 10, 0, 8, 8);  // red left half, transparent right half
  });
  ASSERT_NE(captured, nullptr);
  EXPECT_TRUE(cap.IsColor(2, 2, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(11, 4, kRed, 0));
  EXPECT_TRUE(cap.IsColor(17, 4, kWhite, 0));
  c.FreeImage(img);
  c.FreeImage(captured);
}

TEST(TLumoraCairoCanvas, SurfaceDrawingNestsWithoutTouchingTheOuterFrame) {
  TLumoraCairoCanvas c;
  auto s = c.CreateSurfaceChecked(10, 10);
  auto other = c.CreateSurfaceChecked(4, 4);
  TCapture cap(c, 40, 20, kWhite, [&] {
    c.Clear(kRed);  // outside a surface drawing: nothing
    c.PushClipRect(TLumoraPosition{0, 0, 20, 20}, {});
    ASSERT_TRUE(c.BeginSurfaceDraw(s.get(), 1));
    EXPECT_FALSE(c.BeginSurfaceDraw(other.get(), 1));
    c.Clear(TLumoraWebColor::Create(0, 0, 255, 128));
    c.RestoreState();
    c.PopOpacity();
    c.PopOpacity();  // below the surface's base: nothing to pop
    c.EndSurfaceDraw();
    c.FillRect(0, 0, 40, 10, kRed);  // still clipped to the left half
    c.DrawSurface(s.get(), 0, 10, 40, 10, 1);
  });
  EXPECT_TRUE(cap.IsColor(5, 5, kRed, 0));
  EXPECT_TRUE(cap.IsColor(30, 5, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(5, 15, TLumoraWebColor::Create(127, 127, 255), 1));  // half blue over white
  EXPECT_TRUE(cap.IsColor(30, 15, kWhite, 0));
  EXPECT_EQ(s->Bits()[3], 128);  // premultiplied: alpha 128, blue 128
  EXPECT_EQ(s->Bits()[0], 128);
}

TEST(TLumoraCairoCanvas, CaptureBytesArePremultipliedBGRA) {
  TLumoraCairoCanvas c;
  c.BeginPixelCapture(2, 1, kRed);
  uint8_t* buf;
  int32_t w, h, stride;
  ASSERT_TRUE(c.ReadCapturedPixels(buf, w, h, stride));
  EXPECT_EQ(stride, 8);
  const uint8_t want[8] = {0, 0, 255, 255, 0, 0, 255, 255};
  EXPECT_EQ(std::memcmp(buf, want, 8), 0);
  c.FreePixelBuffer(buf);
  c.EndPixelCapture();

  c.BeginPixelCapture(1, 1, TLumoraWebColor::Create(200, 100, 50, 128));
  ASSERT_TRUE(c.ReadCapturedPixels(buf, w, h, stride));
  EXPECT_NEAR(buf[0], 25, 1);
  EXPECT_NEAR(buf[1], 50, 1);
  EXPECT_NEAR(buf[2], 100, 1);
  EXPECT_EQ(buf[3], 128);
  c.FreePixelBuffer(buf);
  c.EndPixelCapture();
}

TEST(TLumoraCairoCanvas, ExportsSixteenBitPngAndBmp) {
  TTempDir dir;
  TLumoraCairoCanvas c;
  c.BeginPixelCapture(3, 2, kClear);
  c.FillRect(0, 0, 1, 2, kRed);
  c.FillRect(1, 0, 1, 2, TLumoraWebColor::Create(0, 255, 0, 128));
  c.SaveCapturePngFile(dir.File("c.png"));
  c.SaveCaptureBmpFile(dir.File("c.bmp"));
  c.EndPixelCapture();
  const std::string png = ReadFileText(dir.File("c.png"));
  ASSERT_GT(png.size(), 33u);
  EXPECT_EQ(static_cast<uint8_t>(png[24]), 16);  // bit depth
  EXPECT_EQ(static_cast<uint8_t>(png[25]), 6);   // RGBA
  TTestImage img;
  std::string err;
  ASSERT_TRUE(ReadPng(dir.File("c.png"), img, err)) << err;
  ASSERT_EQ(img.Width, 3);
  EXPECT_EQ(img.Pixel(0, 1)[0], 255);
  EXPECT_EQ(img.Pixel(1, 0)[1], 255);  // un-premultiplied back to full green
  EXPECT_EQ(img.Pixel(1, 0)[3], 128);
  EXPECT_EQ(img.Pixel(2, 0)[3], 0);
  const std::string bmp = ReadFileText(dir.File("c.bmp"));
  ASSERT_EQ(bmp.size(), 54u + 3 * 2 * 4);
  EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 2]), 255);      // bottom row first: red
  EXPECT_EQ(static_cast<uint8_t>(bmp[54 + 4 + 1]), 128);  // premultiplied green as captured
  EXPECT_THROW(c.SaveCapturePngFile(dir.File("missing/x.png")), std::ios_base::failure);
  c.SaveCaptureBmpFile(dir.File("none.bmp"));  // no capture: an empty file
  EXPECT_TRUE(ReadFileText(dir.File("none.bmp")).empty());
}

TEST(BorderDashPattern, FitsDotsAndDashesToTheLength) {
  struct TCase {
    uint8_t Style;
    float Width, Length;
    std::vector<double> Dashes;
    double Offset;
  } cases[] = {
      {bsDotted, 2, 10, {0, 5}, 0},  // n = 2 (2.5 rounds to even), period 5
      {bsDotted, 2, 6, {0, 3}, 0},   // n = 2 (1.5 rounds to even), period 3
      {bsDashed, 3, 90, {6, 3}, 3},  // n = 10, period 9, starts in the middle of a dash
      {bsDotted, 2, 1, {0, 1}, 0},   // at least one period
      {bsDotted, 2, 0, {0, 4}, 0},   // no length: the plain pattern
      {bsDashed, 2, 0, {4, 4}, 0},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Length);
    std::vector<double> d;
    double off;
    BorderDashPattern(t.Style, t.Width, t.Length, d, off);
    ASSERT_EQ(d.size(), t.Dashes.size());
    for (size_t i = 0; i < d.size(); ++i) EXPECT_NEAR(d[i], t.Dashes[i], 1e-9);
    EXPECT_NEAR(off, t.Offset, 1e-9);
  }
}

TEST(TLumoraCairoCanvas, RadialGradientAgreesWithCairosOwn) {
  // A two-stop elliptical gradient is worked out per pixel by the canvas; Cairo's radial pattern over the
  // same rectangle is the reference, within one level per channel, at device scale 1 and 2.
  for (int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const int w = 300, h = 200;
    TLumoraRadialGradientLayer rad;
    rad.CenterX = 150;
    rad.CenterY = 90;
    rad.RadiusX = 110;
    rad.RadiusY = 60;
    rad.Stops = {TLumoraColorPoint::Create(0.1f, TLumoraWebColor::Create(10, 120, 240)),
                 TLumoraColorPoint::Create(0.9f, TLumoraWebColor::Create(250, 60, 10))};
    TLumoraCanvas& c = *GetThreadCanvas();
    auto surface = c.CreateSurfaceChecked(w * scale, h * scale);
    c.BeginSurfaceDraw(surface.get(), static_cast<float>(scale));
    c.Clear(kWhite);
    c.FillRadialGradient(10, 20, 270, 170, {}, &rad);
    c.EndSurfaceDraw();
    TCairoSurfacePtr ref(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w * scale, h * scale));
    cairo_surface_set_device_scale(ref.get(), scale, scale);
    TCairoContextPtr cr(cairo_create(ref.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    TCairoPatternPtr p(cairo_pattern_create_radial(0, 0, 0, 0, 0, 1));
    cairo_matrix_t m;
    cairo_matrix_init(&m, rad.RadiusX, 0, 0, rad.RadiusY, rad.CenterX, rad.CenterY);
    cairo_matrix_invert(&m);
    cairo_pattern_set_matrix(p.get(), &m);
    for (const TLumoraColorPoint& s : rad.Stops)
      cairo_pattern_add_color_stop_rgba(p.get(), s.Offset, s.Color.R / 255.0, s.Color.G / 255.0,
                                        s.Color.B / 255.0, 1);
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
    cairo_set_source(cr.get(), p.get());
    cairo_rectangle(cr.get(), 10, 20, 270, 170);
    cairo_fill(cr.get());
    cairo_surface_flush(ref.get());
    const uint8_t* a = surface->Bits();
    const uint8_t* b = cairo_image_surface_get_data(ref.get());
    const int strideA = surface->Stride(), strideB = cairo_image_surface_get_stride(ref.get());
    int worst = 0;
    for (int y = 0; y < h * scale; ++y)
      for (int x = 0; x < 4 * w * scale; ++x)
        worst = std::max(worst, std::abs(int(a[y * strideA + x]) - int(b[y * strideB + x])));
    EXPECT_LE(worst, 1);
  }
}

TEST(TLumoraCairoCanvas, RoundedSidesInTheirOwnColours) {
  // Four colours on a rounded border: each side is its own piece of the ring, cut on the corner diagonals;
  // double and groove sides (pieces of two part rings) and elliptical corners included.
  TLumoraCairoCanvas c;
  const TLumoraWebColor green = TLumoraWebColor::Create(0, 160, 0), black = TLumoraWebColor::Create(0, 0, 0);
  struct TCase {
    const char* Name;
    uint8_t Style;
    TLumoraBorderRadii Radii;
  } cases[] = {
      {"solid, round", bsSolid, {12, 12, 12, 12, 12, 12, 12, 12}},
      {"solid, elliptical", bsSolid, {16, 8, 16, 8, 16, 8, 16, 8}},
      {"double", bsDouble, {12, 12, 12, 12, 12, 12, 12, 12}},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TLumoraBorders b = Uniform(6, t.Style, kRed);
    b.Right.Color = kBlue;
    b.Bottom.Color = green;
    b.Left.Color = black;
    b.Radii = t.Radii;
    TCapture cap(c, 80, 70, kWhite, [&] { c.DrawBorders(b, TLumoraPosition{10, 10, 60, 50}); });
    ASSERT_TRUE(cap.Ok());
    // The middle of each side (the outermost pixel row or column of the band).
    EXPECT_TRUE(cap.IsColor(40, 10, kRed, 0));
    EXPECT_TRUE(cap.IsColor(69, 35, kBlue, 0));
    EXPECT_TRUE(cap.IsColor(40, 59, green, 0));
    EXPECT_TRUE(cap.IsColor(10, 35, black, 0));
    // Inside the ring and outside the box: untouched.
    EXPECT_TRUE(cap.IsColor(40, 35, kWhite, 0));
    EXPECT_TRUE(cap.IsColor(11, 11, kWhite, 0));
    EXPECT_TRUE(cap.IsColor(5, 5, kWhite, 0));
    // In the outer third of the curved band near the top-right corner: red above the diagonal, blue below it;
    // near the bottom-left corner: black above, green below.
    EXPECT_TRUE(cap.IsColor(55, 11, kRed, 8));
    EXPECT_TRUE(cap.IsColor(68, 26, kBlue, 8));
    EXPECT_TRUE(cap.IsColor(11, 45, black, 8));
    EXPECT_TRUE(cap.IsColor(25, 58, green, 8));
  }
}

TEST(TLumoraCairoCanvas, BorderStyles) {
  TLumoraCairoCanvas c;
  const TLumoraWebColor grey = TLumoraWebColor::Create(128, 128, 128);
  TLumoraBorders solid = Uniform(5, bsSolid, kRed);
  TLumoraBorders dbl = Uniform(3, bsDouble, kBlue);
  TLumoraBorders dbl2 = Uniform(2, bsDouble, kBlue);
  TLumoraBorders groove = Uniform(4, bsGroove, grey);
  TLumoraBorders ridge = Uniform(4, bsRidge, grey);
  TLumoraBorders inset = Uniform(4, bsInset, grey);
  TLumoraBorders hidden = Uniform(4, bsHidden, kRed);
  hidden.Top.Style = bsNone;
  TLumoraBorders sides = Uniform(6, bsSolid, kRed);
  sides.Right.Color = kBlue;
  TLumoraBorders rounded = Uniform(4, bsSolid, kRed);
  rounded.Radii = TLumoraBorderRadii{15, 15, 15, 15, 15, 15, 15, 15};
  TCapture cap(c, 300, 100, kWhite, [&] {
    c.DrawBorders(solid, TLumoraPosition{0, 0, 40, 40});
    c.DrawBorders(dbl, TLumoraPosition{50, 0, 40, 40});
    c.DrawBorders(dbl2, TLumoraPosition{100, 0, 40, 40});
    c.DrawBorders(groove, TLumoraPosition{150, 0, 40, 40});
    c.DrawBorders(ridge, TLumoraPosition{200, 0, 40, 40});
    c.DrawBorders(inset, TLumoraPosition{250, 0, 40, 40});
    c.DrawBorders(hidden, TLumoraPosition{0, 50, 40, 40});
    c.DrawBorders(sides, TLumoraPosition{50, 50, 40, 40});
    c.DrawBorders(rounded, TLumoraPosition{100, 50, 40, 40});
  });
  // Solid: a 5-pixel band, the inside untouched.
  EXPECT_TRUE(cap.IsColor(2, 20, kRed, 0));
  EXPECT_TRUE(cap.IsColor(4, 20, kRed, 0));
  EXPECT_TRUE(cap.IsColor(5, 20, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(20, 20, kWhite, 0));
  // Double of width 3: two lines of 1 with a gap of 1; of width 2: one band.
  EXPECT_TRUE(cap.IsColor(70, 0, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(70, 1, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(70, 2, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(120, 1, kBlue, 0));
  // Groove: outer half inset (top dark, bottom light), inner half outset (top light, bottom dark).
  const TLumoraWebColor dark = TLumoraWebColor::Create(64, 64, 64),
                        light = TLumoraWebColor::Create(191, 191, 191);
  EXPECT_TRUE(cap.IsColor(170, 0, dark, 0));
  EXPECT_TRUE(cap.IsColor(170, 3, light, 0));
  EXPECT_TRUE(cap.IsColor(170, 39, light, 0));
  EXPECT_TRUE(cap.IsColor(170, 36, dark, 0));
  EXPECT_TRUE(cap.IsColor(170, 5, kWhite, 0));
  // Ridge: the reverse.
  EXPECT_TRUE(cap.IsColor(220, 0, light, 0));
  EXPECT_TRUE(cap.IsColor(220, 3, dark, 0));
  // Inset: top and left dark, bottom and right light.
  EXPECT_TRUE(cap.IsColor(270, 1, dark, 0));
  EXPECT_TRUE(cap.IsColor(251, 20, dark, 0));
  EXPECT_TRUE(cap.IsColor(270, 38, light, 0));
  EXPECT_TRUE(cap.IsColor(288, 20, light, 0));
  // Hidden and none with widths: nothing.
  EXPECT_TRUE(cap.IsColor(1, 70, kWhite, 0));
  // Sides of different colours meet on the diagonal.
  EXPECT_TRUE(cap.IsColor(87, 70, kBlue, 0));
  EXPECT_TRUE(cap.IsColor(70, 52, kRed, 0));
  EXPECT_TRUE(cap.IsColor(86, 51, kRed, 30));   // above the top-right diagonal: the top side
  EXPECT_TRUE(cap.IsColor(89, 54, kBlue, 30));  // below it: the right side
  // Rounded: the corner outside the curve stays clear, the band follows the curve.
  EXPECT_TRUE(cap.IsColor(101, 51, kWhite, 0));
  EXPECT_TRUE(cap.IsColor(120, 51, kRed, 0));
  EXPECT_TRUE(cap.IsColor(105, 55, kRed, 40));
}

TEST(TLumoraCairoCanvas, DottedAndDashedCountsAlongTheCentreLine) {
  TLumoraCairoCanvas c;
  TLumoraBorders dotted;
  dotted.Top = TLumoraBorderSide{4, bsDotted, kRed};
  TLumoraBorders dashed;
  dashed.Top = TLumoraBorderSide{3, bsDashed, kBlue};
  TLumoraBorders dashedRound = Uniform(3, bsDashed, kBlue);
  dashedRound.Radii = TLumoraBorderRadii{10, 10, 10, 10, 10, 10, 10, 10};
  TCapture cap(c, 120, 80, kWhite, [&] {
    c.DrawBorders(dotted, TLumoraPosition{10, 0, 100, 20});  // length 100, width 4: n = 12 (12.5 → 12)
    c.DrawBorders(dashed, TLumoraPosition{10, 30, 90, 10});  // length 90, width 3: n = 10, period 9
    c.DrawBorders(dashedRound, TLumoraPosition{10, 45, 90, 30});
  });
  EXPECT_EQ(cap.Runs(2, 8, 112, kWhite), 13);   // 12 periods: 13 dots, half dots at both ends
  EXPECT_EQ(cap.Runs(31, 10, 99, kWhite), 11);  // half dashes at both ends, 9 whole ones between
  EXPECT_TRUE(cap.IsColor(11, 31, kBlue, 0));   // starts in the middle of a dash
  EXPECT_TRUE(cap.IsColor(14, 31, kWhite, 0));  // then a gap of 3 (13..16) and whole dashes of 6
  EXPECT_GT(cap.Runs(46, 20, 90, kWhite), 3);   // rounded dashed: still dashes along the top
}

// Still images from files and streams, and animations, through the decoders; files made by a standard tool.
TEST(TLumoraCairoCanvas, LoadsStillAndAnimatedImages) {
  const std::string convert = SystemTool("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  TTempDir dir;
  ASSERT_EQ(RunProgram({convert, "-size", "6x4", "xc:#ff0000", dir.File("red.png")}), 0);
  ASSERT_EQ(RunProgram({convert, "-size", "5x3", "xc:#0000ff", dir.File("one.gif")}), 0);
  ASSERT_EQ(RunProgram({convert, "-delay", "5", "-size", "3x3", "xc:red", "xc:lime", "xc:blue", "-loop", "2",
                        dir.File("three.gif")}),
            0);
  TLumoraCairoCanvas c;
  TLumoraImageHandle img = c.LoadImageFile(dir.File("red.png"));
  ASSERT_NE(img, nullptr);
  float w, h;
  c.GetImageSize(img, w, h);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(h, 4);
  TCapture cap(c, 10, 10, kWhite, [&] { c.DrawImage(img, 0, 0, 10, 10); });
  EXPECT_TRUE(cap.IsColor(5, 5, kRed, 0));
  c.FreeImage(img);
  EXPECT_EQ(c.LoadImageFile(dir.File("missing.png")), nullptr);
  EXPECT_THROW(c.LoadImageFromFile(dir.File("missing.png")), std::ios_base::failure);

  TLumoraFileStream still;
  ASSERT_TRUE(still.Open(dir.File("red.png")));
  EXPECT_EQ(c.LoadAnimatedImage(&still), nullptr);  // a PNG without "acTL" is a still image
  EXPECT_EQ(c.LoadAnimatedImage(nullptr), nullptr);
  TLumoraFileStream one;
  ASSERT_TRUE(one.Open(dir.File("one.gif")));
  auto single = c.LoadAnimatedImage(&one);
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->FrameCount(), 1);
  c.FreeImage(single->GetFrame(0).Image);
  TLumoraFileStream three;
  ASSERT_TRUE(three.Open(dir.File("three.gif")));
  auto anim = c.LoadAnimatedImage(&three);
  ASSERT_NE(anim, nullptr);
  ASSERT_EQ(anim->FrameCount(), 3);
  EXPECT_EQ(anim->GetFrame(0).Delay, 50);
  TCapture frames(c, 3, 1, kWhite, [&] {
    for (int i = 0; i < 3; ++i) c.DrawImage(anim->GetFrame(i).Image, static_cast<float>(i), 0, 1, 1);
  });
  EXPECT_TRUE(frames.IsColor(0, 0, kRed, 0));
  EXPECT_TRUE(frames.IsColor(1, 0, TLumoraWebColor::Create(0, 255, 0), 0));
  EXPECT_TRUE(frames.IsColor(2, 0, kBlue, 0));
  for (int i = 0; i < 3; ++i) c.FreeImage(anim->GetFrame(i).Image);
}

namespace {
// Stands in for the SVG subsystem: "<w> <h> [viewbox]" documents, drawn as a filled rectangle.
class TFakeSvg : public TLumoraSvgImageRenderer {
 public:
  explicit TFakeSvg(TLumoraCanvas& C) : Canvas_(C) {}
  bool LoadSvgFromBuffer(const void* Data, int32_t Size, float& W, float& H) override {
    std::istringstream in(std::string(static_cast<const char*>(Data), static_cast<size_t>(Size)));
    std::string tag;
    if (!(in >> tag) || tag != "svg") return false;
    in >> W >> H >> ViewBox_;
    Intrinsic_ = ViewBox_ == 0;
    return true;
  }
  bool HasIntrinsicSize() const override { return Intrinsic_; }
  float GetAspectRatio() const override { return ViewBox_; }
  void RenderSvg(float X, float Y, float W, float H) override {
    Canvas_.FillRect(X, Y, W, H, TLumoraWebColor::Create(0, 128, 0));
  }

 private:
  TLumoraCanvas& Canvas_;
  float ViewBox_ = 0;
  bool Intrinsic_ = true;
};
}  // namespace

TEST(TLumoraCairoCanvas, SvgImagesThroughTheHook) {
  TTempDir dir;
  WriteFileText(dir.File("a.SVG"), "svg 40.5 20 0");
  WriteFileText(dir.File("ratio.svg"), "svg 300 150 2");
  WriteFileText(dir.File("empty.svg"), "");
  TLumoraCairoCanvas c;
  SetSvgRendererFactory({});
  EXPECT_EQ(c.LoadImageFile(dir.File("a.SVG")), nullptr);  // no SVG subsystem yet
  SetSvgRendererFactory([](TLumoraCanvas& C) { return std::make_unique<TFakeSvg>(C); });
  TLumoraImageHandle a = c.LoadImageFile(dir.File("a.SVG"));  // the extension test ignores case
  ASSERT_NE(a, nullptr);
  float w, h, ratio;
  c.GetImageSize(a, w, h);
  EXPECT_EQ(w, 40);  // 40.5 rounds half to even
  EXPECT_EQ(h, 20);
  EXPECT_FALSE(c.GetImageAspectRatio(a, ratio));
  EXPECT_NE(c.GetImageSvgRenderer(a), nullptr);
  TLumoraImageHandle r = c.LoadImageFile(dir.File("ratio.svg"));
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(c.GetImageAspectRatio(r, ratio));
  EXPECT_EQ(ratio, 2);
  EXPECT_EQ(c.LoadImageFile(dir.File("empty.svg")), nullptr);
  TCapture cap(c, 20, 10, kWhite, [&] {
    c.DrawImage(a, 2, 2, 5, 5);
    c.PushImageMask(a, 0, 0, 20, 10);  // an SVG image has no pixels to mask with: a placeholder
    c.FillRect(10, 0, 10, 10, kRed);
    c.PopImageMask();
  });
  EXPECT_TRUE(cap.IsColor(4, 4, TLumoraWebColor::Create(0, 128, 0), 0));
  EXPECT_TRUE(cap.IsColor(15, 5, kRed, 0));
  c.FreeImage(a);
  c.FreeImage(r);
  SetSvgRendererFactory({});
}

TEST(TLumoraCairoCanvas, TilesRepeatFromTheOrigin) {
  TLumoraCairoCanvas c;
  const uint8_t px[8] = {0, 0, 255, 255, 255, 0, 0, 255};  // red, blue
  TLumoraImageHandle img = c.CreateImageFromRGBA(2, 1, px, 8);
  TCapture cap(c, 30, 30, kWhite, [&] { c.DrawImageTiled(img, 5, 5, 10, 10, 0, 0, 30, 30); });
  EXPECT_TRUE(cap.IsColor(2, 2, kBlue, 0));   // the right half of the tile before the origin
  EXPECT_TRUE(cap.IsColor(7, 7, kRed, 0));    // tile from 5: red half
  EXPECT_TRUE(cap.IsColor(12, 7, kBlue, 0));  // blue half up to 15
  EXPECT_TRUE(cap.IsColor(17, 20, kRed, 0));  // the next tile starts at 15
  EXPECT_TRUE(cap.IsColor(27, 27, kRed, 3));  // and the next at 25 (within the sampler's fixed-point error)
  c.FreeImage(img);
}

// Formats the canvas's own decoders do not take come through the system's image loaders.
TEST(TLumoraCairoCanvas, LoadsOtherStillFormats) {
  const std::string convert = SystemTool("convert");
  if (convert.empty()) GTEST_SKIP() << "ImageMagick is not installed";
  TTempDir dir;
  TLumoraCairoCanvas c;
  for (const char* name : {"a.bmp", "a.jpg", "a.ppm", "a.tiff"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(RunProgram({convert, "-size", "7x5", "xc:#0000ff", dir.File(name)}), 0);
    TLumoraImageHandle img = c.LoadImageFile(dir.File(name));
    ASSERT_NE(img, nullptr);
    float w, h;
    c.GetImageSize(img, w, h);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    TCapture cap(c, 4, 4, kWhite, [&] { c.DrawImage(img, 0, 0, 4, 4); });
    EXPECT_TRUE(cap.IsColor(2, 2, kBlue, 3));
    c.FreeImage(img);
  }
  WriteFileText(dir.File("short.png"), "\x89PNG\r\n\x1a\n12");  // 11 bytes: nothing to decode
  EXPECT_EQ(c.LoadImageFile(dir.File("short.png")), nullptr);
}

// Values that would put Cairo into its sticky error state are refused paint by paint: the paint is skipped,
// the frame is not marked failed, and a fill drawn after it in the same frame still shows.
TEST(TLumoraCairoCanvas, DegenerateValuesSkipOnlyTheirOwnPaint) {
  TLumoraCairoCanvas c;
  const float huge = 1e20f;
  const uint8_t px[8] = {0, 0, 255, 255, 255, 0, 0, 255};
  TLumoraImageHandle img = c.CreateImageFromRGBA(2, 1, px, 8);
  TLumoraLinearGradientLayer tinyLinear;
  tinyLinear.EndX = 10;
  tinyLinear.HasTransform = true;
  tinyLinear.Transform = TLumoraMatrix{1e-30f, 0, 0, 1e-30f, 5, 5};
  tinyLinear.Stops = {TLumoraColorPoint::Create(0, kRed), TLumoraColorPoint::Create(1, kBlue)};
  TLumoraRadialGradientLayer tinyRadial;
  tinyRadial.CenterX = tinyRadial.CenterY = 10;
  tinyRadial.RadiusX = tinyRadial.RadiusY = 8;
  tinyRadial.HasTransform = true;
  tinyRadial.Transform = TLumoraMatrix{1e-30f, 0, 0, 1e-30f, 0, 0};
  tinyRadial.Stops = tinyLinear.Stops;
  TLumoraRadialGradientLayer farFocus = tinyRadial;
  farFocus.HasTransform = false;
  farFocus.HasFocus = true;
  farFocus.FocusX = 1e30f;  // drawn from just inside the edge
  auto square = [&] {
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(20, 0);
    c.LineTo(20, 20);
    c.ClosePath();
  };
  auto circle = [&](float R) {
    c.BeginPath();
    c.MoveTo(10 + R, 10);
    c.CurveTo(10 + R, 10 + 0.55f * R, 10 + 0.55f * R, 10 + R, 10, 10 + R);
    c.CurveTo(10 - 0.55f * R, 10 + R, 10 - R, 10 + 0.55f * R, 10 - R, 10);
    c.ClosePath();
  };
  const struct {
    const char* Name;
    std::function<void()> Paint;
  } cases[] = {
      {"linear gradient scaled by 1e-30", [&] { square(), c.FillPathLinearGradient(&tinyLinear, 0); }},
      {"radial gradient scaled by 1e-30", [&] { square(), c.FillPathRadialGradient(&tinyRadial, 0); }},
      {"radial gradient stroke scaled by 1e-30",
       [&] { square(), c.StrokePathRadialGradient(&tinyRadial, 2); }},
      {"CSS radial gradient scaled by 1e-30", [&] { c.FillRadialGradient(0, 0, 20, 20, {}, &tinyRadial); }},
      {"focus beyond the circle", [&] { square(), c.FillPathRadialGradient(&farFocus, 0); }},
      {"image tiles of 1e-5", [&] { c.DrawImageTiled(img, 0, 0, 1e-5f, 1e-5f, 0, 0, 20, 20); }},
      {"image of 1e-6 pixels", [&] { c.DrawImage(img, 0, 0, 1e-6f, 1e-6f); }},
      {"circle of radius 1e20 stroked 1e19", [&] { circle(huge), c.StrokePath(kBlue, 1e19f); }},
      {"circle of radius 1e20 filled", [&] { circle(huge), c.FillPath(kBlue, 0); }},
      {"fill and stroke of radius 1e20", [&] { circle(huge), c.FillStrokePath(kBlue, kBlue, 1e19f, 0); }},
      {"clip to a path of radius 1e20", [&] { circle(huge), c.ClipToPath(0); }},
      {"mask layer never ended", [&] { c.SaveState(), c.BeginMaskLayer(), c.RestoreState(); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    bool failed = true;
    TCapture cap(c, 40, 20, kWhite, [&] {
      c.SaveState();
      k.Paint();
      c.RestoreState();
      c.FillRect(25, 5, 10, 10, kRed);  // the later paint
      failed = c.DrawingFailed();
    });
    ASSERT_TRUE(cap.Ok());
    EXPECT_FALSE(failed);
    EXPECT_TRUE(cap.IsColor(30, 10, kRed, 0));
  }
  c.FreeImage(img);
}

// A mask layer masks with its content's luminance times its alpha: white lets through, black and
// transparent hide, grey halves, and overlapping white shapes stay white.
TEST(TLumoraCairoCanvas, MaskLayerUsesLuminance) {
  TLumoraCairoCanvas c;
  bool ended = false;
  TCapture cap(c, 40, 10, kWhite, [&] {
    ASSERT_TRUE(c.BeginMaskLayer());
    c.FillRect(0, 0, 10, 10, kWhite);
    c.FillRect(5, 0, 10, 10, kWhite);  // overlaps the first
    c.FillRect(20, 0, 10, 10, TLumoraWebColor::Create(128, 128, 128));
    c.FillRect(30, 0, 10, 10, TLumoraWebColor::Black());
    ended = c.EndMaskLayer();
    c.FillRect(0, 0, 40, 10, kRed);
    c.PopImageMask();
  });
  EXPECT_TRUE(ended);
  EXPECT_TRUE(cap.IsColor(2, 5, kRed, 0));
  EXPECT_TRUE(cap.IsColor(7, 5, kRed, 0));  // the overlap
  EXPECT_TRUE(cap.IsColor(17, 5, kWhite, 0));
  EXPECT_NEAR(cap.At(25, 5).G, 127, 3);  // half red over white
  EXPECT_TRUE(cap.IsColor(35, 5, kWhite, 0));
}

// The miter limit is the ratio of the miter's length to the stroke width: a 90-degree corner (ratio 1.41)
// is mitred under a limit of 2 and bevelled under 1.2.
TEST(TLumoraCairoCanvas, StrokeMiterLimit) {
  TLumoraCairoCanvas c;
  auto corner = [&](float Limit) {
    return TCapture(c, 30, 30, kWhite, [&] {
      c.SetStrokeMiterLimit(Limit);
      c.BeginPath();
      c.MoveTo(5, 25);
      c.LineTo(5, 5);
      c.LineTo(25, 5);
      c.StrokePath(kBlue, 6);
      c.SetStrokeMiterLimit(2);
    });
  };
  EXPECT_TRUE(corner(2).IsColor(3, 3, kBlue, 0));
  EXPECT_TRUE(corner(1.2f).IsColor(2, 2, kWhite, 0));
}
