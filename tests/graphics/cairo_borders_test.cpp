// Borders on the Cairo canvas, probed by pixels: rounded dotted and dashed borders with a side missing.
#include "render/graphics/internal/cairo_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// The pixels (B, G, R, A) of a W × H capture on white after Fn drew into it.
std::vector<uint8_t> CaptureBorders(TLumoraCairoCanvas& C, int W, int H, const std::function<void()>& Fn) {
  std::vector<uint8_t> out;
  C.BeginPixelCapture(W, H, TLumoraWebColor::White());
  Fn();
  uint8_t* buf = nullptr;
  int32_t w = 0, h = 0, stride = 0;
  if (C.ReadCapturedPixels(buf, w, h, stride) && w == W && h == H) {
    out.resize(static_cast<size_t>(W) * H * 4);
    for (int y = 0; y < H; ++y)
      std::memcpy(&out[static_cast<size_t>(y) * W * 4], buf + static_cast<size_t>(y) * stride,
                  static_cast<size_t>(W) * 4);
    C.FreePixelBuffer(buf);
  }
  C.EndPixelCapture();
  return out;
}

// The pixels in [X0, X1) × [Y0, Y1) that are not white.
int InkIn(const std::vector<uint8_t>& Px, int W, int X0, int Y0, int X1, int Y1) {
  int ink = 0;
  for (int y = Y0; y < Y1; ++y)
    for (int x = X0; x < X1; ++x) {
      const uint8_t* p = &Px[(static_cast<size_t>(y) * W + x) * 4];
      if (p[0] < 250 || p[1] < 250 || p[2] < 250) ++ink;
    }
  return ink;
}

}  // namespace

TEST(TLumoraCairoCanvas, RoundedDottedBorderLeavesAMissingSideBlank) {
  // A 4-pixel dotted or dashed border with round corners of 12 around the box (20, 20, 120, 80), one side
  // missing: no mark along that side (inside or outside the box), none anywhere outside the box, and the
  // other three sides still marked along their straight parts.
  const TLumoraWebColor red = TLumoraWebColor::Create(255, 0, 0);
  constexpr int kW = 160, kH = 120, kX = 20, kY = 20, kBoxW = 120, kBoxH = 80, kR = 12;
  enum TMissing { mNone, mZeroWidth, mHidden };
  struct TCase {
    const char* Name;
    uint8_t Style;
    int Side;  // 0 top, 1 right, 2 bottom, 3 left
    TMissing How;
  } cases[] = {
      {"dotted, left none", bsDotted, 3, mNone},  // the reported case
      {"dotted, top none", bsDotted, 0, mNone},
      {"dotted, right of width 0", bsDotted, 1, mZeroWidth},
      {"dotted, bottom hidden", bsDotted, 2, mHidden},
      {"dashed, left none", bsDashed, 3, mNone},
      {"dashed, bottom of width 0", bsDashed, 2, mZeroWidth},
  };
  // The strip of each side's straight part, 4 pixels either side of the box's edge, and the strip along
  // the middle of that side's band: { x0, y0, x1, y1 }.
  const int edge[4][4] = {{kX + kR, kY - 4, kX + kBoxW - kR, kY + 4},
                          {kX + kBoxW - 4, kY + kR, kX + kBoxW + 4, kY + kBoxH - kR},
                          {kX + kR, kY + kBoxH - 4, kX + kBoxW - kR, kY + kBoxH + 4},
                          {kX - 4, kY + kR, kX + 4, kY + kBoxH - kR}};
  TLumoraCairoCanvas c;
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Name);
    TLumoraBorders b;
    b.Init(4, t.Style, red);
    b.Radii = TLumoraBorderRadii{kR, kR, kR, kR, kR, kR, kR, kR};
    TLumoraBorderSide* sides[4] = {&b.Top, &b.Right, &b.Bottom, &b.Left};
    if (t.How == mNone) sides[t.Side]->Style = bsNone;
    if (t.How == mZeroWidth) sides[t.Side]->Width = 0;
    if (t.How == mHidden) sides[t.Side]->Style = bsHidden;
    const std::vector<uint8_t> px = CaptureBorders(c, kW, kH, [&] {
      c.DrawBorders(b, TLumoraPosition{kX, kY, kBoxW, kBoxH});
    });
    ASSERT_FALSE(px.empty());
    for (int s = 0; s < 4; ++s) {
      SCOPED_TRACE(s);
      const int ink = InkIn(px, kW, edge[s][0], edge[s][1], edge[s][2], edge[s][3]);
      if (s == t.Side)
        EXPECT_EQ(ink, 0);
      else
        EXPECT_GT(ink, 40);
    }
    // Nothing outside the border box.
    const int outside = InkIn(px, kW, 0, 0, kW, kY) + InkIn(px, kW, 0, kY + kBoxH, kW, kH) +
                        InkIn(px, kW, 0, kY, kX, kY + kBoxH) + InkIn(px, kW, kX + kBoxW, kY, kW, kY + kBoxH);
    EXPECT_EQ(outside, 0);
  }
}
