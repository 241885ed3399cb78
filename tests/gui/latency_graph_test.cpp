// The latency graph: plot margins, axes and labels, loss marks, gaps and the hover readout, checked on the
// recorded geometry and on pixels.
#include "gui/graphs.h"
#include "tests/gui/graph_canvases.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A 386 × 300 client: the plot is (56, 28) .. (356, 275), 300 × 247.
const TLumoraRect kClient{0, 0, 386, 300};

TDateTime At(int Day, int Hour, int Minute, int Second = 0) {
  return EncodeDateTime(2026, 3, Day, Hour, Minute, Second);
}

struct TSeries {
  std::vector<int32_t> Latencies;
  std::vector<TDateTime> Times;
};

// One sample a minute from Start for Minutes minutes, leaving out [HoleFrom, HoleTo).
TSeries PerMinute(TDateTime Start, int Minutes, int32_t Value, int HoleFrom = -1, int HoleTo = -1) {
  TSeries s;
  for (int m = 0; m < Minutes; ++m) {
    if (m >= HoleFrom && m < HoleTo) continue;
    s.Latencies.push_back(Value);
    s.Times.push_back(Start + m * kOneMinute);
  }
  return s;
}

bool IsVertical(const TGraphRecorder::TLine& L) { return L.X1 == L.X2; }

}  // namespace

TEST(LatencyGraph, PlotMarginsAreLimitedToAThirdOfTheClient) {
  const struct {
    TLumoraRect Client;
    double FontScale;
    TLumoraRect Plot;
  } cases[] = {
      {{0, 0, 386, 300}, 1, {56, 28, 356, 275}},
      {{0, 0, 90, 60}, 1, {30, 20, 60, 40}},  // every margin a third of the size
      // Text margins grow with the font scale (56 × 1.5 = 84, 28 × 1.5 = 42, 25 × 1.5 = 37.5 → 38); the right
      // one does not.
      {{10, 20, 410, 320}, 1.5, {94, 62, 380, 282}},
      {{0, 0, 0, 0}, 1, {0, 0, 0, 0}},
  };
  TGraphRecorder rec;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Client.Right) + " x " + std::to_string(c.Client.Bottom));
    TLatencyGraphRenderer g(Citrus());
    g.SetFontScale(c.FontScale);
    rec.Record(500, 400, [&](TLumoraDrawingCanvas& d) {
      g.Draw(d, c.Client, nullptr, nullptr, At(2, 10, 0), At(2, 10, 5), 0);
    });
    EXPECT_EQ(g.PlotRect().Left, c.Plot.Left);
    EXPECT_EQ(g.PlotRect().Top, c.Plot.Top);
    EXPECT_EQ(g.PlotRect().Right, c.Plot.Right);
    EXPECT_EQ(g.PlotRect().Bottom, c.Plot.Bottom);
    EXPECT_EQ(g.AxisMax(), 100);  // no samples
  }
}

TEST(LatencyGraph, BackgroundAndAxisLines) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  const TGraphColorScheme& s = Citrus();
  TLatencyGraphRenderer g(s);
  // Half a minute past: no time grid line lies on the left axis.
  TGraphCapture img(386, 300, 0x000000, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, nullptr, nullptr, At(2, 10, 0, 30), At(2, 10, 5, 30), 0);
  });
  ASSERT_TRUE(img.Ok());
  EXPECT_EQ(img.At(1, 298), Opaque(s.BackColor));
  EXPECT_EQ(img.At(380, 150), Opaque(s.BackColor));
  EXPECT_TRUE(img.Near(200, 275, Blend(s.GridColor, 100, s.BackColor)))
      << img.At(200, 275);                                                                  // the bottom axis
  EXPECT_TRUE(img.Near(56, 150, Blend(s.GridColor, 100, s.BackColor))) << img.At(56, 150);  // the left axis
  EXPECT_EQ(img.At(200, 150), Opaque(s.BackColor));
}

TEST(LatencyGraph, OnlyLostSamplesGiveLossMarksAndNoLine) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  const TGraphColorScheme& s = Citrus();
  // Five lost samples half a minute after each minute of 10:00 .. 10:05: x = 86 + 60 k (between the
  // minute grid lines).
  TSeries lost;
  for (int k = 0; k < 5; ++k) {
    lost.Latencies.push_back(-1);
    lost.Times.push_back(At(2, 10, k, 30));
  }
  TLatencyGraphRenderer g(s);
  TGraphRecorder rec;
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, &lost.Latencies, &lost.Times, At(2, 10, 0), At(2, 10, 5), 0);
  });
  EXPECT_EQ(g.AxisMax(), 100);
  EXPECT_TRUE(rec.Polylines.empty());
  EXPECT_TRUE(rec.Fills.empty());
  const auto marks = rec.LinesOf(s.LossColor, 180);
  ASSERT_EQ(marks.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(marks[k].X1, 86.5 + 60 * k, 1e-3);
    EXPECT_FLOAT_EQ(marks[k].Width, 1.5f);
    EXPECT_FLOAT_EQ(marks[k].Y1, 28.5f);
    EXPECT_FLOAT_EQ(marks[k].Y2, 275.5f);
  }

  TGraphCapture img(386, 300, 0x000000, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, &lost.Latencies, &lost.Times, At(2, 10, 0), At(2, 10, 5), 0);
  });
  for (int k = 0; k < 5; ++k)
    EXPECT_TRUE(img.Near(86 + 60 * k, 150, Blend(s.LossColor, 180, s.BackColor))) << img.At(86 + 60 * k, 150);
  EXPECT_EQ(img.Count(57, 29, 299, 246, Opaque(s.LatencyColor), 8), 0);

  // Without loss marks the plot stays empty.
  g.SetShowLossMarks(false);
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, &lost.Latencies, &lost.Times, At(2, 10, 0), At(2, 10, 5), 0);
  });
  EXPECT_TRUE(rec.LinesOf(s.LossColor, 180).empty());
}

TEST(LatencyGraph, GapsBreakTheLineAndTheFill) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  const TGraphColorScheme& s = Citrus();
  // One sample a minute over an hour with nothing from 10:20 to 10:30; minute m lies at x = 56 + 5 m.
  const TSeries perMinute = PerMinute(At(2, 10, 0), 60, 50, 20, 30);
  const struct {
    const char* Name;
    double Gap;
    bool WithTimes;
    size_t Segments;
  } cases[] = {
      {"120 s gap", 120, true, 2},
      {"automatic gap (3 × the mean interval, 217 s)", 0, true, 2},
      {"gap wider than the hole", 900, true, 1},
      {"evenly spread samples have no gaps", 120, false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLatencyGraphRenderer g(s);
    const std::vector<TDateTime>* times = c.WithTimes ? &perMinute.Times : nullptr;
    TGraphRecorder rec;
    rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
      g.Draw(d, kClient, &perMinute.Latencies, times, At(2, 10, 0), At(2, 11, 0), c.Gap);
    });
    EXPECT_EQ(g.AxisMax(), 50);
    ASSERT_EQ(rec.Polylines.size(), c.Segments);
    ASSERT_EQ(rec.Fills.size(), c.Segments);
    for (const auto& f : rec.Fills)
      EXPECT_TRUE(TLumoraWebColor::Equals(f.Color, WebColorFromTColor(s.LatencyColor, 40)));
    if (c.Segments == 2) {
      // The first segment ends at 10:19, the second starts at 10:30; the fill closes down to the plot's
      // bottom.
      EXPECT_NEAR(rec.Polylines[0].Points.back().X, 56 + 5 * 19 + 0.5, 1e-3);
      EXPECT_NEAR(rec.Polylines[1].Points.front().X, 56 + 5 * 30 + 0.5, 1e-3);
      EXPECT_EQ(rec.Polylines[0].Points.size(), 20u);
      EXPECT_FLOAT_EQ(rec.Fills[0].Points.back().Y, 275.5f);
    }
    // Pixels: fill under the line at 10:15 (x 131); at 10:25 (x 181) only while the line is unbroken.
    TGraphCapture img(386, 300, 0x000000, [&](TLumoraDrawingCanvas& d) {
      g.Draw(d, kClient, &perMinute.Latencies, times, At(2, 10, 0), At(2, 11, 0), c.Gap);
    });
    const TPx fill = Blend(s.LatencyColor, 40, s.BackColor);
    EXPECT_TRUE(img.Near(131, 250, fill)) << img.At(131, 250);
    const TPx hole = c.Segments == 2 ? Opaque(s.BackColor) : fill;
    EXPECT_TRUE(img.Near(181, 250, hole)) << img.At(181, 250) << " expected " << hole;
  }
}

TEST(LatencyGraph, SamplesOutsideTheRangeLeadTheLineToItsEdges) {
  const TGraphColorScheme& s = Citrus();
  // Samples every minute from 9:55 to 10:14; the range is 10:00:30 .. 10:10:30. The newest sample before the
  // start (10:00) and the first after the end (10:11) join the line, which so reaches past both edges.
  const TSeries series = PerMinute(At(2, 9, 55), 20, 40);
  TLatencyGraphRenderer g(s);
  TGraphRecorder rec;
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, &series.Latencies, &series.Times, At(2, 10, 0, 30), At(2, 10, 10, 30), 0);
  });
  ASSERT_EQ(rec.Polylines.size(), 1u);
  const auto& pts = rec.Polylines[0].Points;
  ASSERT_EQ(pts.size(), 12u);  // 10:01 .. 10:10, and 10:00 and 10:11
  EXPECT_NEAR(pts.front().X, 56 - 15 + 0.5, 1e-3);
  EXPECT_NEAR(pts.back().X, 356 + 15 + 0.5, 1e-3);
  EXPECT_EQ(g.AxisMax(), 50);
  EXPECT_EQ(rec.Saves, rec.Restores);
}

TEST(LatencyGraph, TimeTicksAndLabels) {
  const TGraphColorScheme& s = Citrus();
  const struct {
    const char* Name;
    TDateTime Start, End;
    std::vector<std::string> Labels;
  } cases[] = {
      {"5 minutes: every minute",
       At(2, 10, 2, 30),
       At(2, 10, 7, 30),
       {"10:03", "10:04", "10:05", "10:06", "10:07"}},
      {"30 minutes: every 5",
       At(2, 10, 0),
       At(2, 10, 30),
       {"10:00", "10:05", "10:10", "10:15", "10:20", "10:25", "10:30"}},
      {"1 hour: every 10",
       At(2, 23, 30),
       At(3, 0, 30),
       {"23:30", "23:40", "23:50", "00:00", "00:10", "00:20", "00:30"}},
      {"6 hours: hourly",
       At(2, 9, 15),
       At(2, 15, 15),
       {"10:00", "11:00", "12:00", "13:00", "14:00", "15:00"}},
      {"24 hours: every 3",
       At(2, 0, 0),
       At(3, 0, 0),
       {"00:00", "03:00", "06:00", "09:00", "12:00", "15:00", "18:00", "21:00", "00:00"}},
      {"7 days: midnights",
       At(2, 12, 0),
       At(9, 12, 0),
       {"3 Mar", "4 Mar", "5 Mar", "6 Mar", "7 Mar", "8 Mar", "9 Mar"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLatencyGraphRenderer g(s);
    TGraphRecorder rec;
    rec.Record(386, 300,
               [&](TLumoraDrawingCanvas& d) { g.Draw(d, kClient, nullptr, nullptr, c.Start, c.End, 0); });
    std::vector<std::string> labels;
    for (const auto& t : rec.Texts) {
      if (t.Y != 280) continue;  // time labels stand 5 px below the plot
      labels.push_back(t.Text);
    }
    EXPECT_EQ(labels, c.Labels);
    // One dotted vertical grid line per tick, in the grid colour.
    size_t ticks = 0;
    for (const auto& l : rec.LinesOf(s.GridColor, 255))
      if (IsVertical(l) && l.Dash != 0) ++ticks;
    EXPECT_EQ(ticks, c.Labels.size());
  }
  // Label positions for the 5-minute range: ticks at x = 86 + 60 k, each label (35 px) centred on its tick.
  TLatencyGraphRenderer g(s);
  TGraphRecorder rec;
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, nullptr, nullptr, At(2, 10, 2, 30), At(2, 10, 7, 30), 0);
  });
  int k = 0;
  for (const auto& t : rec.Texts) {
    if (t.Y != 280) continue;
    EXPECT_NEAR(t.X, 86 + 60 * k - 17.5, 0.5) << t.Text;
    ++k;
  }
  EXPECT_EQ(k, 5);
}

TEST(LatencyGraph, ValueAxisLabelsAndUnit) {
  const TGraphColorScheme& s = Citrus();
  const struct {
    const char* Name;
    std::vector<int32_t> Values;
    int32_t AxisMax;
    std::vector<std::string> Labels;
  } cases[] = {
      // 1800 ms: a 2000 ms axis in steps of 500, thousands with one decimal and "k".
      {"1800 ms", {100, 1800, 1000}, 2000, {"500", "1.0k", "1.5k", "2.0k"}},
      {"40 ms", {10, 40, 20}, 50, {"10", "20", "30", "40", "50"}},
      {"nothing but zeros", {0, 0}, 100, {"20", "40", "60", "80", "100"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TLatencyGraphRenderer g(s);
    TGraphRecorder rec;
    rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
      g.Draw(d, kClient, &c.Values, nullptr, At(2, 10, 0), At(2, 10, 5), 0);
    });
    EXPECT_EQ(g.AxisMax(), c.AxisMax);
    // Value labels are right-aligned to 5 px left of the plot (7 px per character here).
    std::vector<std::string> labels;
    for (const auto& t : rec.Texts)
      if (std::fabs(t.X + 7 * t.Text.size() - 51) < 1e-3) labels.push_back(t.Text);
    EXPECT_EQ(labels, c.Labels);
    // The unit above the axis: at x 5, y = 28 − (8 + 12 + 5) = 3.
    const auto* unit = rec.FindText("ms");
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->X, 5);
    EXPECT_EQ(unit->Y, 3);
  }
  // Label i sits vertically centred on its line: line y = 275 − i × 247 / 4 (steps of 500 up to 2000).
  TLatencyGraphRenderer g(s);
  TGraphRecorder rec;
  const std::vector<int32_t> values = {100, 1800};
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, &values, nullptr, At(2, 10, 0), At(2, 10, 5), 0);
  });
  const auto* label = rec.FindText("1.0k");
  ASSERT_NE(label, nullptr);
  EXPECT_NEAR(label->Y + 7, 275 - 2 * 247 / 4.0, 1);
  // The unit is never placed above y 2.
  TLatencyGraphRenderer small(s);
  small.SetMarginTop(10);
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
    small.Draw(d, kClient, &values, nullptr, At(2, 10, 0), At(2, 10, 5), 0);
  });
  ASSERT_NE(rec.FindText("ms"), nullptr);
  EXPECT_EQ(rec.FindText("ms")->Y, 2);
}

TEST(LatencyGraph, PlainGridWithoutAxisLabels) {
  const TGraphColorScheme& s = Citrus();
  TLatencyGraphRenderer g(s);
  g.SetShowAxisLabels(false);
  TGraphRecorder rec;
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, nullptr, nullptr, At(2, 10, 0), At(2, 10, 5), 0);
  });
  EXPECT_TRUE(rec.Texts.empty());
  // Four parts: three dotted lines at alpha 50, y = 275 − 61.75 i + 0.5.
  const auto grid = rec.LinesOf(s.GridColor, 50);
  ASSERT_EQ(grid.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(grid[i].Y1, 275 - 61.75 * (i + 1) + 0.5, 1e-3);
    EXPECT_FLOAT_EQ(grid[i].X1, 56.5f);
    EXPECT_FLOAT_EQ(grid[i].X2, 356.5f);
  }
  g.SetShowGrid(false);
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, nullptr, nullptr, At(2, 10, 0), At(2, 10, 5), 0);
  });
  EXPECT_TRUE(rec.LinesOf(s.GridColor, 50).empty());
  EXPECT_EQ(rec.LinesOf(s.GridColor, 100).size(), 2u);  // the axis lines stay
}

TEST(LatencyGraph, TimeToXAndBack) {
  TLatencyGraphRenderer g(Citrus());
  const TDateTime start = At(2, 10, 0), end = At(2, 10, 5);
  EXPECT_EQ(g.XToTime(100, start, end), start);  // no plot yet
  TGraphRecorder rec;
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) { g.Draw(d, kClient, nullptr, nullptr, start, end, 0); });
  for (int second : {0, 1, 59, 150, 299, 300}) {
    SCOPED_TRACE(second);
    const TDateTime t = start + second * kOneSecond;
    const double x = g.TimeToX(t, start, end);
    EXPECT_NEAR(x, 56 + second, 1e-6);
    EXPECT_NEAR((g.XToTime(x, start, end) - t) * kSecsPerDay, 0, 1e-4);
  }
  EXPECT_EQ(g.XToTime(0, start, end), start);  // limited to the range
  EXPECT_EQ(g.XToTime(1000, start, end), end);
  EXPECT_EQ(g.TimeToX(start, end, start), 56);  // an empty range: the plot's left
  EXPECT_EQ(g.TimeToX(start, start, start), 56);
}

TEST(LatencyGraph, HoverReadoutFlipsAtTheRightEdge) {
  const TGraphColorScheme& s = Citrus();
  TLatencyGraphRenderer g(s);
  const TDateTime start = At(2, 10, 0), end = At(2, 10, 5);
  TGraphRecorder rec;
  // Before any drawing there is no plot and nothing is drawn.
  rec.Record(386, 300,
             [&](TLumoraDrawingCanvas& d) { g.DrawHover(d, start, 10, start, end, "12 ms", true); });
  EXPECT_TRUE(rec.Texts.empty());
  EXPECT_TRUE(rec.Lines.empty());
  rec.Record(386, 300, [&](TLumoraDrawingCanvas& d) { g.Draw(d, kClient, nullptr, nullptr, start, end, 0); });

  // "12 ms" is 35 px here: a box of 43 × 18 beside the line at x, its text 4 px in.
  const struct {
    const char* Name;
    TDateTime Time;
    float LineX, BoxLeft;
  } cases[] = {
      {"right of the line", start + 60 * kOneSecond, 116.5f, 122},
      {"flipped left near the right edge", start + 290 * kOneSecond, 346.5f, 297},
      {"after the range: the line at the plot's right", end + kOneMinute, 356.5f, 307},
      {"before the range: the line at the plot's left", start - kOneMinute, 56.5f, 62},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    rec.Record(386, 300,
               [&](TLumoraDrawingCanvas& d) { g.DrawHover(d, c.Time, 10, start, end, "12 ms", true); });
    const auto hover = rec.LinesOf(s.TextColor, 128);
    ASSERT_EQ(hover.size(), 1u);
    EXPECT_FLOAT_EQ(hover[0].X1, c.LineX);
    EXPECT_FLOAT_EQ(hover[0].Y1, 28.5f);
    EXPECT_FLOAT_EQ(hover[0].Y2, 275.5f);
    ASSERT_EQ(rec.Rects.size(), 1u);
    EXPECT_FLOAT_EQ(rec.Rects[0].X, c.BoxLeft);
    EXPECT_FLOAT_EQ(rec.Rects[0].Y, 30);
    EXPECT_FLOAT_EQ(rec.Rects[0].W, 43);
    EXPECT_FLOAT_EQ(rec.Rects[0].H, 18);
    ASSERT_EQ(rec.Texts.size(), 1u);
    EXPECT_FLOAT_EQ(rec.Texts[0].X, c.BoxLeft + 4);
    EXPECT_FLOAT_EQ(rec.Texts[0].Y, 32);
  }
}

TEST(LatencyGraph, HoverDotAndBoxPixels) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  const TGraphColorScheme& s = Citrus();
  TLatencyGraphRenderer g(s);
  const TDateTime start = At(2, 10, 0), end = At(2, 10, 5);
  TGraphCapture img(386, 300, 0x000000, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, kClient, nullptr, nullptr, start, end, 0);
    // 50 ms on a 100 ms axis: the dot at y = 275 − 123.5 + 0.5 = 152.
    g.DrawHover(d, start + 150 * kOneSecond, 50, start, end, "50 ms", true);
  });
  ASSERT_TRUE(img.Ok());
  EXPECT_TRUE(img.Near(208, 152, Blend(s.LatencyColor, 128, s.BackColor))) << img.At(208, 152);  // the dot
  EXPECT_TRUE(img.Near(206, 200, Blend(s.TextColor, 128, s.BackColor))) << img.At(206, 200);     // the line
  // The box at x 206 + 6, y 30: outlined in the grid colour on the background, with text inside.
  EXPECT_EQ(img.At(212, 40), Opaque(s.GridColor));
  EXPECT_EQ(img.At(220, 30), Opaque(s.GridColor));
  EXPECT_EQ(img.At(213, 33), Opaque(s.BackColor));
  EXPECT_GT(img.Count(216, 32, 30, 14, Opaque(s.TextColor), 60), 5);
}
