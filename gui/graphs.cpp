// Graph primitives, the sparkline, the heat strip and the latency graph.
#include "gui/graphs.h"

#include "base/format.h"
#include "core/lang.h"

#include <algorithm>
#include <cmath>

namespace {

// Red, orange, amber, lime, green.
constexpr TColor kSignalBarColors[5] = {0x4444EF, 0x1673F9, 0x08B3EA, 0x16CC84, 0x5EC522};

// Pen styles of the drawing canvas.
constexpr uint8_t kPenSolid = 0;
constexpr uint8_t kPenDot = 2;

int RoundInt(double V) { return static_cast<int>(std::lround(V)); }

TLumoraWebColor Color(TColor C, uint8_t Alpha = 255) { return WebColorFromTColor(C, Alpha); }

// The colours are written as $00BBGGRR, so 0x2953E7 is a red and 0x1EBE63 a green. Neighbouring
// grades share a colour, and a value outside the five grades falls to the grey.
TColor HeatStripColor(uint8_t Value) {
  switch (Value) {
    case cqExcellent:
    case cqGood:
      return 0x1EBE63;
    case cqFair:
      return 0x1AC6FF;
    case cqPoor:
    case cqBad:
      return 0x2953E7;
    default:
      return 0x8C8C8C;  // no data
  }
}

// The canvas's transform is multiplied so that (0, 0) is (X, Y) and one unit is Scale pixels.
void ConcatScaleAt(TLumoraDrawingCanvas& Canvas, float X, float Y, float Scale) {
  // Does nothing when there is no underlying canvas. The caller saves the state before and
  // restores it afterwards, since the transform is multiplied into the current one.
  if (TLumoraCanvas* c = Canvas.Canvas()) c->ConcatTransform(Scale, 0, 0, Scale, X, Y);
}

// Closes the points down to the baseline Y and fills the area with Fill, then strokes the points.
void FillAndStroke(TLumoraDrawingCanvas& Canvas, std::vector<TLumoraPointF>& Points, float BaseY,
                   bool FillArea, const TLumoraWebColor& Fill, const TLumoraWebColor& Line, float LineWidth) {
  if (FillArea) {
    // Points must hold at least one point here; the callers pass two or more.
    const float firstX = Points.front().X, lastX = Points.back().X;
    Points.push_back(PointF(lastX, BaseY));
    Points.push_back(PointF(firstX, BaseY));
    Canvas.SetFillColor(Fill);
    Canvas.Polygon(Points);
    // The two baseline corners are taken off again before the stroke, otherwise the line would
    // also run down the side and along the baseline. The caller gets its points back as they were.
    Points.resize(Points.size() - 2);
  }
  Canvas.SetStrokeColor(Line, LineWidth, kPenSolid);
  Canvas.Polyline(Points);
}

std::string TwoDigits(int V) { return Format("%.2d", {V}); }

}  // namespace

void DrawStatusDot(TLumoraDrawingCanvas& Canvas, THostStatus Status, float X, float Y, float Size) {
  Canvas.SetFillColor(Color(StatusColor(Status)));
  Canvas.Circle(X + 0.495f * Size, Y + 0.495f * Size, 0.4f * Size);
}

void DrawSignalBars(TLumoraDrawingCanvas& Canvas, float X, float Y, float BarWidth, float BarHeight,
                    float Gap, int Count) {
  for (int i = 0; i < 5; ++i) {
    // A bar's colour depends on its place and Count decides how many are opaque: 3 lights the
    // first three and leaves two faint. A Count of 0 or less leaves all faint, 5 or more lights
    // all.
    Canvas.SetFillColor(Color(kSignalBarColors[i], i < Count ? 255 : 50));
    Canvas.RoundRect(X + (BarWidth + Gap) * static_cast<float>(i), Y, BarWidth, BarHeight, 2);
  }
}

void DrawQualityBadge(TLumoraDrawingCanvas& Canvas, const TLumoraRect& Cell, int Count, float Scale) {
  // Written as a negation so that NaN is replaced by 1 as well as zero and negative scales.
  if (!(Scale > 0)) Scale = 1;
  const int cellW = Cell.Right - Cell.Left, cellH = Cell.Bottom - Cell.Top;
  Canvas.SaveState();
  // The clip is set before the transform, while coordinates are still those of the cell; after the
  // transform they would be scaled and shifted.
  Canvas.ClipRect(static_cast<float>(Cell.Left), static_cast<float>(Cell.Top), static_cast<float>(cellW),
                  static_cast<float>(cellH));
  ConcatScaleAt(Canvas, static_cast<float>(Cell.Left), static_cast<float>(Cell.Top), Scale);
  const int w = RoundInt(cellW / Scale), h = RoundInt(cellH / Scale);
  // Five bars of 8 with four gaps of 3 are 52 wide, and they are 10 high, which centres the group.
  // A cell of 104 by 40 at scale 2 is 52 by 20 units, so the bars start at (0, 5).
  DrawSignalBars(Canvas, static_cast<float>((w - 52) / 2), static_cast<float>((h - 10) / 2), 8, 10, 3, Count);
  Canvas.RestoreState();
}

double NiceCeiling(double X) {
  // Zero, negative and NaN input give 100, which also keeps the logarithm below within its domain.
  if (!(X > 0)) return 100;
  // p is the power of ten at or below X, so f lies between 1 and 10 and is rounded up to 1, 2, 5
  // or 10. For 130, p is 100 and f is 1.3, giving 200; 730 gives 1000.
  const double p = std::pow(10.0, std::floor(std::log10(X)));
  const double f = X / p;
  if (f <= 1) return p;
  if (f <= 2) return p * 2;
  if (f <= 5) return p * 5;
  return p * 10;
}

double NiceStep(double X, int N) {
  if (!(X > 0) || N < 1) return 1;
  const double r = X / N;
  const double p = std::pow(10.0, std::floor(std::log10(r)));
  // Unlike NiceCeiling this goes to a near round value, up or down, so the number of steps can
  // differ from N. 100 in 4 parts is 25, f is 2.5 and the step 20, which makes five steps; 200 in
  // 5 parts is 40 and gives 50, four steps.
  const double f = r / p;
  if (f < 1.5) return p;
  if (f < 3) return p * 2;
  if (f < 7) return p * 5;
  return p * 10;
}

// ---- TGraphRenderer

void TGraphRenderer::SetGraphFont(TLumoraDrawingCanvas& Canvas, float Size) const {
  // The size is rounded after scaling, so text is always set in a whole size.
  Canvas.SetFont(FontName_, static_cast<float>(RoundInt(Size * FontScale_)), Color(Scheme_->TextColor),
                 false);
}

void TGraphRenderer::DrawGridLines(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R, int Parts,
                                   uint8_t Alpha) const {
  if (Parts < 2) return;
  const float step = static_cast<float>(R.Bottom - R.Top) / static_cast<float>(Parts);
  Canvas.SetStrokeColor(Color(Scheme_->GridColor, Alpha), 1, kPenDot);
  for (int i = 1; i < Parts; ++i) {
    const float y = static_cast<float>(R.Bottom) - step * static_cast<float>(i) + 0.5f;
    Canvas.Line(static_cast<float>(R.Left) + 0.5f, y, static_cast<float>(R.Right) + 0.5f, y);
  }
}

// ---- TSparklineRenderer

void TSparklineRenderer::DrawHistory(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R,
                                     const std::vector<int32_t>& Latencies) {
  const size_t count = Latencies.size();
  if (count < 2) return;
  // At most one sample per device pixel: the newest ones.
  const long n = std::lround(static_cast<double>(R.Right - R.Left) * Canvas.Scale());
  size_t first = 0;
  // A width of 50 at a canvas scale of 2 has room for 100 samples, so of 300 samples the first 200
  // are passed over.
  if (n > 0 && static_cast<size_t>(n) < count) first = count - static_cast<size_t>(n);
  const size_t used = count - first;
  // A one-pixel sparkline has no room for a line.
  if (used < 2) return;

  int32_t peak = 0;
  for (size_t i = first; i < count; ++i) peak = std::max(peak, Latencies[i]);
  // The peak starts at 0, so negative values, which stand for lost samples, do not affect it. The
  // scale never ends below 100: a peak of 20 is drawn against 100 and stays in the lowest fifth
  // instead of filling the height.
  const double top = std::max(100, RoundInt(NiceCeiling(peak)));

  const float left = static_cast<float>(R.Left), bottom = static_cast<float>(R.Bottom);
  // The spans are one and two pixels short of the rectangle so that the first and last samples
  // fall on the centres of its outer pixel columns, and a value equal to top lands on yMin, one
  // pixel below the upper edge.
  const float xSpan = static_cast<float>(R.Right - 1 - R.Left),
              ySpan = static_cast<float>(R.Bottom - 2 - R.Top);
  const float yMin = static_cast<float>(R.Top + 1), yMax = bottom - 1;
  std::vector<TLumoraPointF> points;
  // Room for the two corners that FillAndStroke appends for a moment, so that they cause no
  // reallocation.
  points.reserve(used + 2);
  for (size_t i = 0; i < used; ++i) {
    const int32_t v = Latencies[first + i];
    const float x = left + static_cast<float>(i) * xSpan / static_cast<float>(used - 1) + 0.5f;
    // A lost sample is put on the baseline and does not break the line, unlike in the latency
    // graph, which skips it.
    float y = v < 0 ? bottom - 1 : bottom - 1 - static_cast<float>(v * ySpan / top);
    y = std::clamp(y, yMin, yMax) + 0.5f;
    points.push_back(PointF(x, y));
  }
  FillAndStroke(Canvas, points, bottom - 1 + 0.5f, FillArea_, Color(Scheme().LatencyColor, 60),
                Color(Scheme().LatencyColor), LineWidth_);
}

void TSparklineRenderer::DrawScaled(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R,
                                    const std::vector<int32_t>& Latencies, float Scale) {
  if (!(Scale > 0)) Scale = 1;
  const int w = R.Right - R.Left, h = R.Bottom - R.Top;
  Canvas.SaveState();
  Canvas.ClipRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(w),
                  static_cast<float>(h));
  ConcatScaleAt(Canvas, static_cast<float>(R.Left), static_cast<float>(R.Top), Scale);
  // The rectangle starts at (0, 0) because the transform already carries the position; passing R
  // itself would shift the drawing twice. Its size is divided by Scale, so it covers the clip area
  // again once scaled.
  DrawHistory(Canvas, TLumoraRect{0, 0, RoundInt(w / Scale), RoundInt(h / Scale)}, Latencies);
  Canvas.RestoreState();
}

// ---- THeatStripRenderer

void THeatStripRenderer::Draw(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R,
                              const std::vector<uint8_t>& Values) {
  const size_t n = Values.size();
  if (n == 0) return;
  const double width = R.Right - R.Left;
  // The n cells share the width with n - 1 gaps of one pixel: 10 values in 100 pixels give cells
  // of 9.1, and 91 plus 9 gaps fills the strip.
  const float cellW = static_cast<float>((width - static_cast<double>(n) + 1) / static_cast<double>(n));
  // With more values than the gaps leave room for, such as 11 in 10 pixels, nothing is drawn.
  if (!(cellW > 0)) return;
  const float height = static_cast<float>(R.Bottom - R.Top);
  for (size_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(R.Left) + (cellW + 1) * static_cast<float>(i);
    Canvas.SetFillColor(Color(HeatStripColor(Values[i])));
    // Cells between the two ends keep the mask 0 and so stay square.
    uint8_t corners = 0;
    if (i == 0)
      corners = 1 | 8;  // top-left, bottom-left
    else if (i == n - 1)
      corners = 2 | 4;  // top-right, bottom-right
    Canvas.RoundRectCorners(x, static_cast<float>(R.Top), cellW, height, static_cast<float>(CornerRadius_),
                            corners);
  }
}

// ---- TLatencyGraphRenderer

double TLatencyGraphRenderer::TimeToX(TDateTime Time, TDateTime Start, TDateTime End) const {
  // An empty or reversed range would divide by zero or mirror the graph, so each time maps to the
  // left edge. Otherwise the result is not clamped: a time before Start lies left of the plot,
  // which the neighbour samples in Draw rely on. A quarter into the range on a plot from 50 to 250
  // gives 100.
  if (!(End > Start)) return PlotRect_.Left;
  return PlotRect_.Left + (PlotRect_.Right - PlotRect_.Left) * (Time - Start) / (End - Start);
}

TDateTime TLatencyGraphRenderer::XToTime(double X, TDateTime Start, TDateTime End) const {
  const int w = PlotRect_.Right - PlotRect_.Left;
  if (w == 0) return Start;
  // The inverse of TimeToX, but clamped: a position left or right of the plot gives Start or End.
  // It uses the plot rectangle of the last Draw.
  const double f = std::clamp((X - PlotRect_.Left) / w, 0.0, 1.0);
  return Start + (End - Start) * f;
}

float TLatencyGraphRenderer::ValueToY(double Value) const {
  const double h = PlotRect_.Bottom - PlotRect_.Top;
  // Divides by AxisMax_, which Draw sets to at least 1 before it uses this. On a plot from 10 to
  // 210 with an axis maximum of 200, the value 50 lies at 160; values beyond the axis stay on the
  // plot's edge.
  const double y = PlotRect_.Bottom - Value * h / AxisMax_;
  return static_cast<float>(
      std::clamp(y, static_cast<double>(PlotRect_.Top), static_cast<double>(PlotRect_.Bottom)));
}

// Besides drawing, this sets PlotRect_ and AxisMax_, on which the axes, the series, DrawHover and
// XToTime all depend. A hover or a conversion therefore refers to the geometry of the latest Draw.
void TLatencyGraphRenderer::Draw(TLumoraDrawingCanvas& Canvas, const TLumoraRect& Client,
                                 const std::vector<int32_t>* Latencies, const std::vector<TDateTime>* Times,
                                 TDateTime Start, TDateTime End, double GapSeconds) {
  const TGraphColorScheme& scheme = Scheme();
  const int W = Client.Right - Client.Left, H = Client.Bottom - Client.Top;
  Canvas.SetFillColor(Color(scheme.BackColor));
  Canvas.FillRect(static_cast<float>(Client.Left), static_cast<float>(Client.Top), static_cast<float>(W),
                  static_cast<float>(H));

  // No margin takes more than a third of the client area, so a small graph keeps at least the
  // middle third for the plot: at a width of 60 the side margins are at most 20 each.
  PlotRect_.Left = Client.Left + std::min(W / 3, RoundInt(MarginLeft_ * FontScale()));
  PlotRect_.Top = Client.Top + std::min(H / 3, RoundInt(MarginTop_ * FontScale()));
  PlotRect_.Right = Client.Right - std::min(W / 3, MarginRight_);
  PlotRect_.Bottom = Client.Bottom - std::min(H / 3, RoundInt(MarginBottom_ * FontScale()));

  // The samples taken into the graph, and the times of the lost ones among them.
  const bool timeAligned = Latencies && Times && Latencies->size() == Times->size();
  std::vector<TSample> taken;
  std::vector<TDateTime> lost;
  if (Latencies) {
    const std::vector<int32_t>& lat = *Latencies;
    const size_t count = lat.size();
    if (timeAligned) {
      const std::vector<TDateTime>& t = *Times;
      // The times are expected in ascending order: before then ends as the last sample ahead of
      // Start and after as the first one past End.
      size_t before = count, after = count;  // count: none
      for (size_t i = 0; i < count; ++i) {
        if (t[i] < Start) {
          before = i;
        } else if (t[i] > End) {
          if (after == count) after = i;
        } else {
          taken.push_back(TSample{lat[i], t[i]});
          if (lat[i] < 0) lost.push_back(t[i]);
        }
      }
      // One neighbour on each side, so that the line reaches the plot's edges.
      if (before < count) taken.insert(taken.begin(), TSample{lat[before], t[before]});
      if (after < count) taken.push_back(TSample{lat[after], t[after]});
    } else {
      // The divisor is at least 1, so a single sample simply sits at Start. Five samples over 40
      // minutes are 10 minutes apart.
      const double spread = (End - Start) / static_cast<double>(std::max<size_t>(count, 2) - 1);
      for (size_t i = 0; i < count; ++i) {
        const TDateTime t = Start + static_cast<double>(i) * spread;
        taken.push_back(TSample{lat[i], t});
        if (lat[i] < 0) lost.push_back(t);
      }
    }
  }

  int32_t peak = 0;
  // The neighbours outside the range count too, so the part of the line that leads to them is not
  // flattened at the top. With no samples, or only lost ones, the peak stays 0 and the axis goes
  // to 100.
  for (const TSample& s : taken) peak = std::max(peak, s.Value);
  AxisMax_ = RoundInt(NiceCeiling(peak));
  if (AxisMax_ < 1) AxisMax_ = 100;

  // With labels on, the two axis methods draw the grid at their own ticks. Without them there are
  // no ticks, and the plot is simply cut into four faint bands.
  if (ShowAxisLabels_) {
    DrawValueAxis(Canvas);
    DrawTimeAxis(Canvas, Start, End);
  } else if (ShowGrid_) {
    DrawGridLines(Canvas, PlotRect_, 4, 50);
  }

  const float pl = static_cast<float>(PlotRect_.Left) + 0.5f, pr = static_cast<float>(PlotRect_.Right) + 0.5f;
  const float pt = static_cast<float>(PlotRect_.Top) + 0.5f, pb = static_cast<float>(PlotRect_.Bottom) + 0.5f;
  Canvas.SetStrokeColor(Color(scheme.GridColor, 100), 1, kPenSolid);
  Canvas.Line(pl, pb, pr, pb);
  Canvas.Line(pl, pt, pl, pb);

  if (taken.size() > 1) {
    Canvas.SaveState();
    // The clip cuts the lines to the neighbour samples at the plot's edges. The loss marks are
    // drawn first so that the latency line lies over them.
    Canvas.ClipRect(static_cast<float>(PlotRect_.Left), static_cast<float>(PlotRect_.Top),
                    static_cast<float>(PlotRect_.Right - PlotRect_.Left),
                    static_cast<float>(PlotRect_.Bottom - PlotRect_.Top));
    if (ShowLossMarks_) DrawLossMarks(Canvas, lost, Start, End);
    DrawSeries(Canvas, taken, timeAligned, Start, End, GapSeconds);
    Canvas.RestoreState();
  }
}

void TLatencyGraphRenderer::DrawValueAxis(TLumoraDrawingCanvas& Canvas) const {
  if (AxisMax_ <= 0) return;
  const int plotH = PlotRect_.Bottom - PlotRect_.Top;
  const int L = RoundInt(14 * FontScale());
  // Value lines should be about 1.8 text heights apart. At font scale 1 that is 25 pixels, so a
  // plot 100 high asks for 4 parts, and an axis to 200 then gets a step of 50.
  const int s = RoundInt(L * 1.8);
  const int k = std::clamp(s < 2 ? plotH : plotH / s, 2, 5);
  // A step below 1 would print the same whole number beside several lines, since the labels have
  // no decimals under 1000.
  const double step = std::max(1.0, NiceStep(AxisMax_, k));
  const double stepPx = plotH * step / AxisMax_;
  const int h = RoundInt(0.6 * L);
  const TGraphColorScheme& scheme = Scheme();
  for (int i = 0; i * step <= AxisMax_; ++i) {
    const double y = PlotRect_.Bottom - i * stepPx;
    if (y < PlotRect_.Top) break;
    // The zero line gets neither grid line nor label; Draw puts the solid baseline there.
    if (i == 0) continue;
    if (ShowGrid_) {
      Canvas.SetStrokeColor(Color(scheme.GridColor), 1, kPenDot);
      Canvas.Line(static_cast<float>(PlotRect_.Left) + 0.5f, static_cast<float>(y + 0.5),
                  static_cast<float>(PlotRect_.Right) + 0.5f, static_cast<float>(y + 0.5));
    }
    if (ShowAxisLabels_) {
      const double v = i * step;
      const std::string text = v >= 1000 ? Format("%.1fk", {v / 1000}) : Format("%.0f", {v});
      SetGraphFont(Canvas, 14);
      // The text box reaches h above and below the line, which centres the label on it, and ends 5
      // pixels short of the plot.
      Canvas.TextRect(0, static_cast<float>(RoundInt(y) - h), static_cast<float>(PlotRect_.Left - 5),
                      static_cast<float>(2 * h), text, /*HorzAlign=*/1, /*VertAlign=*/5);
    }
  }
  if (ShowAxisLabels_) {
    SetGraphFont(Canvas, 12);
    // The unit goes above the topmost label, clear of its half height h, but not closer than 2
    // pixels to the top of the canvas.
    const int y = std::max(2, PlotRect_.Top - (h + RoundInt(12 * FontScale()) + 5));
    Canvas.TextOut(5, static_cast<float>(y), GetLanguage().Translate("ms"));
  }
}

void TLatencyGraphRenderer::DrawTimeAxis(TLumoraDrawingCanvas& Canvas, TDateTime Start, TDateTime End) const {
  if (!(End > Start)) return;
  // Whole milliseconds, so that a range of exactly 30 minutes is not a hair longer.
  const double spanMinutes = std::round((End - Start) * kMSecsPerDay) / 60000.0;
  // The limits are inclusive, so a range of exactly 30 minutes gets 5-minute ticks, seven of them
  // when it starts on a tick.
  int stepMinutes;
  if (spanMinutes <= 5)
    stepMinutes = 1;
  else if (spanMinutes <= 30)
    stepMinutes = 5;
  else if (spanMinutes <= 60)
    stepMinutes = 10;
  else if (spanMinutes <= 360)
    stepMinutes = 60;
  else if (spanMinutes <= 1440)
    stepMinutes = 180;
  else
    stepMinutes = 1440;

  // Ticks are counted in whole milliseconds from midnight of the start's day, so that a start that lies on a
  // tick keeps it whatever the rounding of the day fraction.
  const TDateTime day = DateOf(Start);
  const double stepMs = stepMinutes * 60000.0;
  const double startMs = std::round((Start - day) * kMSecsPerDay);
  const double endMs = std::round((End - day) * kMSecsPerDay);
  const TGraphColorScheme& scheme = Scheme();
  // Starts at the first tick at or after Start: 10:07 is minute 607, which with a step of 5 rounds
  // up to 610, or 10:10. The count simply runs on past midnight when the range does.
  for (double tickMs = std::ceil(startMs / stepMs) * stepMs; tickMs <= endMs; tickMs += stepMs) {
    const TDateTime t = day + tickMs / kMSecsPerDay;
    // Turning milliseconds back into a day fraction can put a tick a hair outside the range;
    // without the clamp the test below would then drop a tick that lies on Start or End.
    const double x = TimeToX(std::clamp(t, Start, End), Start, End);
    if (!(x >= PlotRect_.Left && x <= PlotRect_.Right)) continue;
    if (ShowGrid_) {
      Canvas.SetStrokeColor(Color(scheme.GridColor), 1, kPenDot);
      Canvas.Line(static_cast<float>(x + 0.5), static_cast<float>(PlotRect_.Top), static_cast<float>(x + 0.5),
                  static_cast<float>(PlotRect_.Bottom));
    }
    if (ShowAxisLabels_) {
      std::string label;
      if (stepMinutes == 1440) {
        label = FormatDayMonth(t);
      } else {
        const TDateTimeParts p = DecodeDateTime(t);
        // Steps of 60 and 180 minutes counted from midnight fall on full hours, so the minutes are
        // written as a fixed "00".
        label = TwoDigits(p.Hour) + ":" + (stepMinutes < 60 ? TwoDigits(p.Minute) : std::string("00"));
      }
      SetGraphFont(Canvas, 12);
      const float w = Canvas.TextWidth(label);
      Canvas.TextOut(static_cast<float>(RoundInt(x - w / 2)), static_cast<float>(PlotRect_.Bottom + 5),
                     label);
    }
  }
}

void TLatencyGraphRenderer::DrawLossMarks(TLumoraDrawingCanvas& Canvas, const std::vector<TDateTime>& Lost,
                                          TDateTime Start, TDateTime End) const {
  // With an empty range TimeToX would put every mark on the left edge.
  if (!(End > Start) || Lost.empty()) return;
  Canvas.SetStrokeColor(Color(Scheme().LossColor, 180), 1.5f, kPenSolid);
  const float top = static_cast<float>(PlotRect_.Top) + 0.5f,
              bottom = static_cast<float>(PlotRect_.Bottom) + 0.5f;
  for (TDateTime t : Lost) {
    const float x = static_cast<float>(TimeToX(t, Start, End) + 0.5);
    Canvas.Line(x, top, x, bottom);
  }
}

void TLatencyGraphRenderer::DrawSeries(TLumoraDrawingCanvas& Canvas, const std::vector<TSample>& Samples,
                                       bool TimeAligned, TDateTime Start, TDateTime End,
                                       double GapSeconds) const {
  const size_t count = Samples.size();
  if (count < 2) return;
  double gap = GapSeconds;
  if (gap <= 0)
    gap = TimeAligned ? 3 * (Samples.back().Time - Samples.front().Time) * kSecsPerDay / (count - 1) : 0;
  // Evenly spread samples have no real times, so their line is never broken by a gap, even when
  // the caller gives one.
  const bool gapApplies = TimeAligned && gap > 0;

  const TGraphColorScheme& scheme = Scheme();
  const TLumoraWebColor fill = Color(scheme.LatencyColor, 40), line = Color(scheme.LatencyColor);
  const float baseY = static_cast<float>(PlotRect_.Bottom) + 0.5f;
  const double plotW = PlotRect_.Right - PlotRect_.Left;
  std::vector<TLumoraPointF> segment;
  const auto finish = [&] {
    // A lone sample between two gaps makes no line and is not drawn.
    if (segment.size() >= 2) FillAndStroke(Canvas, segment, baseY, /*FillArea=*/true, fill, line, LineWidth_);
    segment.clear();
  };
  bool havePrevious = false;
  TDateTime previous = 0;
  for (size_t i = 0; i < count; ++i) {
    const TSample& s = Samples[i];
    // A lost sample is left out and does not move previous on, so the line bridges short losses
    // and breaks at long ones. With samples every 10 seconds and a gap of 30, two losses in a row
    // leave 30 seconds and stay joined; three leave 40 and split the line.
    if (s.Value < 0) continue;
    if (gapApplies && havePrevious && (s.Time - previous) * kSecsPerDay > gap) finish();
    // The index counts lost samples as well, so they keep their place on the axis.
    const double x = TimeAligned ? TimeToX(s.Time, Start, End) : PlotRect_.Left + i * plotW / (count - 1);
    segment.push_back(PointF(static_cast<float>(x + 0.5), ValueToY(s.Value) + 0.5f));
    havePrevious = true;
    previous = s.Time;
  }
  // The loop finishes a segment only when a gap follows it, so the last one is drawn here.
  finish();
}

void TLatencyGraphRenderer::DrawHover(TLumoraDrawingCanvas& Canvas, TDateTime Time, double Value,
                                      TDateTime Start, TDateTime End, std::string_view Text,
                                      bool HasValue) const {
  if (PlotRect_.Right - PlotRect_.Left == 0 || !(End > Start) || AxisMax_ <= 0) return;
  const TGraphColorScheme& scheme = Scheme();
  // TimeToX runs on beyond the plot for times outside the range, so the marker is held at the
  // edge.
  const double x = std::clamp(TimeToX(Time, Start, End), static_cast<double>(PlotRect_.Left),
                              static_cast<double>(PlotRect_.Right));
  const float lx = static_cast<float>(x + 0.5);
  Canvas.SetStrokeColor(Color(scheme.TextColor, 128), 1, kPenSolid);
  Canvas.Line(lx, static_cast<float>(PlotRect_.Top) + 0.5f, lx, static_cast<float>(PlotRect_.Bottom) + 0.5f);
  if (HasValue) {
    Canvas.SetFillColor(Color(scheme.LatencyColor, 128));
    Canvas.Circle(lx, ValueToY(Value) + 0.5f, 3);
  }

  SetGraphFont(Canvas, 12);
  const TLumoraPointF extent = Canvas.TextExtent(Text);
  const int boxW = RoundInt(extent.X) + 8, boxH = RoundInt(extent.Y) + 4;
  int left = RoundInt(x) + 6;
  // The box stands 6 pixels right of the line and changes sides when it would cross the plot's
  // edge: on a plot from 50 to 250 with the line at 220, a box 60 wide would end at 286 and so
  // starts at 154.
  if (left + boxW > PlotRect_.Right) left = RoundInt(x) - boxW - 6;
  // The left edge is applied last, so a box wider than the plot starts at the plot's left and runs
  // over on the right.
  left = std::max(std::min(left, PlotRect_.Right - boxW), PlotRect_.Left);
  const float top = static_cast<float>(PlotRect_.Top + 2);
  Canvas.SetFillColor(Color(scheme.BackColor));
  Canvas.FillRect(static_cast<float>(left), top, static_cast<float>(boxW), static_cast<float>(boxH));
  // The outline as a closed path: the canvas's rectangle outline snaps its edges to whole pixels, which
  // would put a one-pixel line across two pixel rows instead of on the half-pixel centres.
  const float ol = static_cast<float>(left) + 0.5f, ot = top + 0.5f;
  // One less than the size puts the far edges on the centres of the box's last pixel column and
  // row: a box 60 wide from 100 is outlined from 100.5 to 159.5.
  const float orr = ol + static_cast<float>(boxW - 1), ob = ot + static_cast<float>(boxH - 1);
  Canvas.SetStrokeColor(Color(scheme.GridColor), 1, kPenSolid);
  Canvas.Polygon({PointF(ol, ot), PointF(orr, ot), PointF(orr, ob), PointF(ol, ob)});
  // The offsets are half of the 8 and 4 pixels added to the text's size, which centres it; the box
  // itself begins 2 below the plot's top.
  Canvas.TextOut(static_cast<float>(left + 4), static_cast<float>(PlotRect_.Top + 4), Text);
}
