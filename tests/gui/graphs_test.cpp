// The graph primitives, the sparkline and the heat strip, drawn into pixel captures and probed where the
// geometry puts them.
#include "gui/graphs.h"

#include "tests/gui/graph_canvases.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

namespace {

constexpr TColor kWhite = 0xFFFFFF;
constexpr TColor kBarColors[5] = {0x4444EF, 0x1673F9, 0x08B3EA, 0x16CC84, 0x5EC522};

}  // namespace

TEST(GraphPrimitives, StatusDotIsCentredWithItsRadius) {
  const struct {
    THostStatus Status;
    TColor Color;
  } cases[] = {{hsUnknown, 0x8C8C8C},
               {hsOnline, 0x1EBE63},
               {hsDegraded, 0x1AC6FF},
               {hsOffline, 0x2953E7},
               {9, 0x8C8C8C}};  // an unknown byte is grey
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Status));
    // Centre (19.9, 19.9), radius 8.
    TGraphCapture img(40, 40, kWhite,
                      [&](TLumoraDrawingCanvas& d) { DrawStatusDot(d, c.Status, 10, 10, 20); });
    ASSERT_TRUE(img.Ok());
    EXPECT_EQ(img.At(19, 19), Opaque(c.Color));
    EXPECT_EQ(img.At(13, 20), Opaque(c.Color));  // 6.9 px left of the centre
    EXPECT_EQ(img.At(26, 20), Opaque(c.Color));
    EXPECT_EQ(img.At(29, 20), Opaque(kWhite));  // beyond the radius
    EXPECT_EQ(img.At(20, 30), Opaque(kWhite));
    EXPECT_EQ(img.At(11, 11), Opaque(kWhite));  // the bounding box's corner is outside the circle
  }
}

TEST(GraphPrimitives, SignalBarsLitAndFaint) {
  for (int count : {0, 3, 5, 7, -1}) {
    SCOPED_TRACE(count);
    TGraphCapture img(60, 20, kWhite,
                      [&](TLumoraDrawingCanvas& d) { DrawSignalBars(d, 2, 2, 8, 10, 3, count); });
    ASSERT_TRUE(img.Ok());
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const TPx expected = i < count ? Opaque(kBarColors[i]) : Blend(kBarColors[i], 50, kWhite);
      EXPECT_TRUE(img.Near(6 + 11 * i, 7, expected)) << img.At(6 + 11 * i, 7) << " expected " << expected;
      EXPECT_EQ(img.At(11 + 11 * i, 7), Opaque(kWhite));  // the gap after the bar
    }
    EXPECT_EQ(img.At(6, 13), Opaque(kWhite));  // below the bars
  }
}

TEST(GraphPrimitives, QualityBadgeIsCentredScaledAndClipped) {
  // Bars of 8 × 10 with gaps of 3 (52 wide) at ((w − 52) div 2, (h − 10) div 2) in units of the scale.
  const struct {
    const char* Name;
    TLumoraRect Cell;
    float Scale;
    int Count;
    int Bar0X, BarY, Unit;     // device x of the first bar, device y of the bars, device pixels per unit
    std::vector<int> Outside;  // device x of bar pixels that lie outside the cell
  } cases[] = {
      {"fits", {10, 5, 110, 25}, 1, 3, 34, 10, 1, {}},
      {"scale 2", {0, 0, 200, 40}, 2, 4, 48, 10, 2, {}},
      // 40 wide: the badge starts 6 px left of the cell and ends 6 px right of it; both ends are cut.
      {"narrow", {20, 0, 60, 20}, 1, 5, 14, 5, 1, {15, 16, 17, 18, 19, 60, 61, 62, 63, 64, 65}},
      {"no scale", {10, 5, 110, 25}, 0, 2, 34, 10, 1, {}},  // taken as 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGraphCapture img(220, 50, kWhite,
                      [&](TLumoraDrawingCanvas& d) { DrawQualityBadge(d, c.Cell, c.Count, c.Scale); });
    ASSERT_TRUE(img.Ok());
    const int y = c.BarY + 5 * c.Unit;
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      const int x = c.Bar0X + 11 * c.Unit * i + 4 * c.Unit;  // the bar's centre
      if (x < c.Cell.Left || x >= c.Cell.Right) continue;
      const TPx expected = i < c.Count ? Opaque(kBarColors[i]) : Blend(kBarColors[i], 50, kWhite);
      EXPECT_TRUE(img.Near(x, y, expected)) << img.At(x, y) << " expected " << expected;
    }
    for (int x : c.Outside) EXPECT_EQ(img.At(x, y), Opaque(kWhite)) << "x " << x;
    EXPECT_EQ(img.At(c.Bar0X + 4 * c.Unit, c.BarY - 2), Opaque(kWhite));  // above the bars
  }
  // Inside the narrow cell the first and the last bar show in part.
  TGraphCapture narrow(100, 20, kWhite, [&](TLumoraDrawingCanvas& d) {
    DrawQualityBadge(d, TLumoraRect{20, 0, 60, 20}, 5, 1);
  });
  EXPECT_EQ(narrow.At(21, 10), Opaque(kBarColors[0]));
  EXPECT_EQ(narrow.At(59, 10), Opaque(kBarColors[4]));
}

TEST(GraphPrimitives, NiceCeilingAndNiceStep) {
  const struct {
    double X, Ceiling;
  } ceilings[] = {{0, 100},   {-5, 100},  {1, 1},      {1800, 2000}, {130, 200}, {100, 100},
                  {101, 200}, {450, 500}, {501, 1000}, {7, 10},      {0.3, 0.5}, {2e6, 2e6}};
  for (const auto& c : ceilings) {
    SCOPED_TRACE(c.X);
    EXPECT_DOUBLE_EQ(NiceCeiling(c.X), c.Ceiling);
  }
  const struct {
    double X;
    int N;
    double Step;
  } steps[] = {
      {2000, 5, 500}, {100, 5, 20}, {50, 5, 10}, {1000, 3, 500}, {60, 4, 20},  // f = 1.5 is already 2
      {0, 5, 1},      {-3, 5, 1},   {100, 0, 1}, {100, 4, 20},   {100, 2, 50}, {700, 1, 1000}};
  for (const auto& c : steps) {
    SCOPED_TRACE(std::to_string(c.X) + " / " + std::to_string(c.N));
    EXPECT_DOUBLE_EQ(NiceStep(c.X, c.N), c.Step);
  }
}

TEST(Sparkline, SamplesPerPixelScaleTopAndLostSamples) {
  // 90 × 40 cell: y = 39 − latency × 38 / top, + 0.5; a 1.5-wide line fills the row of a whole y.
  const TGraphColorScheme& s = Citrus();
  const TPx line = Opaque(s.LatencyColor), fill = Blend(s.LatencyColor, 60, kWhite), white = Opaque(kWhite);
  std::vector<int32_t> history(3600, 1000);
  std::fill(history.end() - 90, history.end(), 50);  // the newest 90
  std::vector<int32_t> quiet(200, 50);
  std::vector<int32_t> peak(200, 100);
  peak.back() = 130;
  struct TProbe {
    int X, Y;
    TPx Color;
  };
  const struct {
    const char* Name;
    std::vector<int32_t> Samples;
    float Scale;
    std::vector<TProbe> Probes;
  } cases[] = {
      // Only the newest 90 count: a 100 ms top puts 50 ms on row 20 (the older 1000 ms would give a 1000
      // top).
      {"3600 samples in 90 px",
       history,
       1,
       {{45, 20, line}, {45, 30, fill}, {45, 10, white}, {45, 37, fill}}},
      // At scale 2 the newest 180 count: the top is 1000, 1000 ms sits on row 1 and 50 ms on row 37.
      {"3600 samples at scale 2", history, 2, {{20, 1, line}, {70, 37, line}, {70, 20, white}}},
      // A quiet host still gets a 100 ms top (not 50).
      {"quiet host", quiet, 1, {{45, 20, line}, {45, 1, white}}},
      // A 130 ms peak gives a 200 ms top: 100 ms lies on row 20.
      {"130 ms peak", peak, 1, {{80, 20, line}, {80, 10, white}, {80, 30, fill}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGraphCapture img(
        90, 40, kWhite,
        [&](TLumoraDrawingCanvas& d) {
          TSparklineRenderer(s).DrawHistory(d, TLumoraRect{0, 0, 90, 40}, c.Samples);
        },
        c.Scale);
    ASSERT_TRUE(img.Ok());
    for (const TProbe& p : c.Probes)
      EXPECT_TRUE(img.Near(p.X, p.Y, p.Color))
          << p.X << "," << p.Y << ": " << img.At(p.X, p.Y) << " expected " << p.Color;
  }
}

TEST(Sparkline, LostSamplesPullTheLineToTheBottomEdge) {
  const TGraphColorScheme& s = Citrus();
  // 91 wide: the three samples lie at x 0.5, 45.5 and 90.5.
  TGraphCapture img(91, 40, kWhite, [&](TLumoraDrawingCanvas& d) {
    TSparklineRenderer(s).DrawHistory(d, TLumoraRect{0, 0, 91, 40}, {50, -1, 50});
  });
  ASSERT_TRUE(img.Ok());
  EXPECT_TRUE(img.Near(45, 39, Opaque(s.LatencyColor), 40)) << img.At(45, 39);
  EXPECT_GT(img.Count(2, 18, 1, 6, Opaque(s.LatencyColor), 30), 0);
  // The line is not broken: half-way down (x 23, y 30) it passes.
  EXPECT_GT(img.Count(23, 28, 1, 5, Opaque(s.LatencyColor), 30), 0);
}

TEST(Sparkline, NothingForFewerThanTwoSamplesOrOnePixel) {
  const TGraphColorScheme& s = Citrus();
  const struct {
    const char* Name;
    std::vector<int32_t> Samples;
    int Width;
  } cases[] = {{"empty", {}, 40}, {"one sample", {50}, 40}, {"one pixel wide", {50, 60, 70}, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TGraphCapture img(40, 40, kWhite, [&](TLumoraDrawingCanvas& d) {
      TSparklineRenderer(s).DrawHistory(d, TLumoraRect{0, 0, c.Width, 40}, c.Samples);
    });
    EXPECT_EQ(img.Count(0, 0, 40, 40, Opaque(kWhite), 0), 1600);
  }
}

TEST(Sparkline, WithoutFillAreaOnlyTheLine) {
  const TGraphColorScheme& s = Citrus();
  TGraphCapture img(90, 40, kWhite, [&](TLumoraDrawingCanvas& d) {
    TSparklineRenderer r(s);
    r.SetFillArea(false);
    r.DrawHistory(d, TLumoraRect{0, 0, 90, 40}, std::vector<int32_t>(90, 50));
  });
  EXPECT_EQ(img.At(45, 20), Opaque(s.LatencyColor));
  EXPECT_EQ(img.At(45, 30), Opaque(kWhite));
}

TEST(Sparkline, DrawScaledUsesLogicalUnitsInsideTheCell) {
  // A 180 × 80 cell at scale 2 is a 90 × 40 sparkline: 50 ms on logical row 20, device rows 40 and 41.
  const TGraphColorScheme& s = Citrus();
  TGraphCapture img(200, 100, kWhite, [&](TLumoraDrawingCanvas& d) {
    TSparklineRenderer(s).DrawScaled(d, TLumoraRect{10, 10, 190, 90}, std::vector<int32_t>(90, 50), 2);
  });
  ASSERT_TRUE(img.Ok());
  EXPECT_EQ(img.At(100, 10 + 41), Opaque(s.LatencyColor));
  EXPECT_TRUE(img.Near(100, 10 + 60, Blend(s.LatencyColor, 60, kWhite))) << img.At(100, 70);
  EXPECT_EQ(img.At(100, 95), Opaque(kWhite));  // below the cell
  EXPECT_EQ(img.At(5, 50), Opaque(kWhite));    // left of the cell
}

TEST(HeatStrip, CellColoursGapsAndRoundedOuterCorners) {
  const TGraphColorScheme& s = Citrus();
  const TPx green = Opaque(0x1EBE63), grey = Opaque(0x8C8C8C), red = Opaque(0x2953E7), white = Opaque(kWhite);
  // 62 wide, three values: cells of (62 − 3 + 1) / 3 = 20 px at 0, 21 and 42.
  TGraphCapture img(62, 20, kWhite, [&](TLumoraDrawingCanvas& d) {
    THeatStripRenderer(s).Draw(d, TLumoraRect{0, 0, 62, 20}, {0, 5, 4});
  });
  ASSERT_TRUE(img.Ok());
  EXPECT_EQ(img.At(10, 10), green);
  EXPECT_EQ(img.At(31, 10), grey);
  EXPECT_EQ(img.At(52, 10), red);
  EXPECT_EQ(img.At(20, 10), white);  // gaps
  EXPECT_EQ(img.At(41, 10), white);
  // Outer corners rounded, inner corners square.
  EXPECT_NE(img.At(0, 0), green);
  EXPECT_NE(img.At(0, 19), green);
  EXPECT_EQ(img.At(19, 0), green);
  EXPECT_EQ(img.At(21, 0), grey);
  EXPECT_EQ(img.At(40, 19), grey);
  EXPECT_EQ(img.At(42, 0), red);
  EXPECT_NE(img.At(61, 0), red);
  EXPECT_NE(img.At(61, 19), red);
}

TEST(HeatStrip, ValueColours) {
  const TGraphColorScheme& s = Citrus();
  const TColor expected[] = {0x1EBE63, 0x1EBE63, 0x1AC6FF, 0x2953E7, 0x2953E7, 0x8C8C8C, 0x8C8C8C, 0x8C8C8C};
  const std::vector<uint8_t> values = {0, 1, 2, 3, 4, 5, 6, 255};
  // Cells of (79 − 8 + 1) / 8 = 9 px.
  TGraphCapture img(79, 10, kWhite, [&](TLumoraDrawingCanvas& d) {
    THeatStripRenderer(s).Draw(d, TLumoraRect{0, 0, 79, 10}, values);
  });
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(static_cast<int>(values[i]));
    EXPECT_EQ(img.At(10 * i + 4, 5), Opaque(expected[i]));
  }
}

TEST(HeatStrip, OneCellAndTooNarrowStrips) {
  const TGraphColorScheme& s = Citrus();
  const TPx amber = Opaque(0x1AC6FF);
  TGraphCapture one(20, 20, kWhite, [&](TLumoraDrawingCanvas& d) {
    THeatStripRenderer(s).Draw(d, TLumoraRect{0, 0, 20, 20}, {2});
  });
  EXPECT_EQ(one.At(10, 10), amber);
  EXPECT_NE(one.At(0, 0), amber);  // a single cell rounds its left corners only
  EXPECT_NE(one.At(0, 19), amber);
  EXPECT_EQ(one.At(19, 0), amber);
  EXPECT_EQ(one.At(19, 19), amber);

  // Twenty cells need at least 20 px (19 gaps and some width): narrower strips draw nothing rather than cells
  // of negative width over each other.
  for (int width : {19, 10, 0}) {
    SCOPED_TRACE(width);
    TGraphCapture img(20, 10, kWhite, [&](TLumoraDrawingCanvas& d) {
      THeatStripRenderer(s).Draw(d, TLumoraRect{0, 0, width, 10}, std::vector<uint8_t>(20, 0));
    });
    EXPECT_EQ(img.Count(0, 0, 20, 10, Opaque(kWhite), 0), 200);
  }
  TGraphCapture none(20, 10, kWhite, [&](TLumoraDrawingCanvas& d) {
    THeatStripRenderer(s).Draw(d, TLumoraRect{0, 0, 20, 10}, {});
  });
  EXPECT_EQ(none.Count(0, 0, 20, 10, Opaque(kWhite), 0), 200);
}
