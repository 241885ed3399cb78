// The chart-like drawing of the views on the drawing canvas: status dots, signal bars, the quality badge,
// the sparkline, the heat strip of quality cells and the latency graph with its axes and hover readout.
//
// Everything is drawn with floating-point coordinates in the drawing canvas's logical pixels. Rectangles
// that come in as whole pixels get + 0.5 where a one-pixel line is drawn, which puts the line on pixel
// centres. Colours come from a TGraphColorScheme that the renderer borrows; nothing here owns a scheme.
#pragma once

#include "base/date_time.h"
#include "core/types.h"
#include "gui/color_schemes.h"
#include "render/graphics/drawing_canvas.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A filled circle in the status colour centred at (X + 0.495 × Size, Y + 0.495 × Size), radius 0.4 × Size.
void DrawStatusDot(TLumoraDrawingCanvas& Canvas, THostStatus Status, float X, float Y, float Size);
// Five bars with corner radius 2, bar i at (X + (BarWidth + Gap) × i, Y); the first Count opaque, the others
// faint (alpha 50), from red to green.
void DrawSignalBars(TLumoraDrawingCanvas& Canvas, float X, float Y, float BarWidth, float BarHeight,
                    float Gap, int Count);
// Signal bars of 8 × 10 with gaps of 3 centred in Cell, drawn in units of Scale device pixels (the table's
// DPI scale) and clipped to the cell, so that a cell narrower than the badge cuts it on both sides. A scale
// of 0 or less counts as 1.
void DrawQualityBadge(TLumoraDrawingCanvas& Canvas, const TLumoraRect& Cell, int Count, float Scale);

// X rounded up to 1, 2 or 5 times a power of ten; 100 for X ≤ 0.
double NiceCeiling(double X);
// A step of 1, 2, 5 or 10 times a power of ten that cuts X into about N parts; 1 for X ≤ 0 or N < 1.
double NiceStep(double X, int N);

// The colours and font shared by the graph renderers.
class TGraphRenderer {
 public:
  explicit TGraphRenderer(const TGraphColorScheme& Scheme) : Scheme_(&Scheme) {}

  // Borrowed: the scheme must outlive the renderer or be replaced before it goes.
  const TGraphColorScheme& Scheme() const { return *Scheme_; }
  void SetScheme(const TGraphColorScheme& Scheme) { Scheme_ = &Scheme; }
  // Family of axis and readout texts; empty for the canvas's default family.
  const std::string& FontName() const { return FontName_; }
  void SetFontName(std::string Value) { FontName_ = std::move(Value); }
  // Factor for font sizes (and the latency graph's text margins).
  double FontScale() const { return FontScale_; }
  void SetFontScale(double Value) { FontScale_ = Value; }

  // The graph font of Size × FontScale pixels (rounded), regular, in the scheme's text colour.
  void SetGraphFont(TLumoraDrawingCanvas& Canvas, float Size) const;
  // Dotted lines in the grid colour at Alpha that cut R's height into Parts equal parts; nothing for fewer
  // than two parts.
  void DrawGridLines(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R, int Parts, uint8_t Alpha) const;

 private:
  const TGraphColorScheme* Scheme_;
  std::string FontName_;
  double FontScale_ = 1.0;
};

// The small latency line of the table, the tiles and the route grid.
//
// It uses at most one sample per device pixel (the newest ones) and one polygon and one polyline call, so
// that every visible row can draw one on each refresh. The value scale tops at NiceCeiling of the largest
// latency, never below 100 ms; lost samples (-1) sit on the bottom edge and do not break the line.
class TSparklineRenderer : public TGraphRenderer {
 public:
  using TGraphRenderer::TGraphRenderer;

  bool FillArea() const { return FillArea_; }
  void SetFillArea(bool Value) { FillArea_ = Value; }
  float LineWidth() const { return LineWidth_; }
  void SetLineWidth(float Value) { LineWidth_ = Value; }

  // Latencies in ms, oldest first, -1 for a lost sample. Nothing for fewer than two samples in use.
  void DrawHistory(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R, const std::vector<int32_t>& Latencies);
  // DrawHistory in units of Scale pixels, clipped to R (the grids draw with their DPI scale). A scale of 0 or
  // less counts as 1.
  void DrawScaled(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R, const std::vector<int32_t>& Latencies,
                  float Scale);

 private:
  bool FillArea_ = true;
  float LineWidth_ = 1.5f;
};

// The strip of quality cells under the detail graph: one cell per value (a TConnectionQuality, 5 and above
// for no data), one-pixel gaps between cells, rounded outer corners.
class THeatStripRenderer : public TGraphRenderer {
 public:
  using TGraphRenderer::TGraphRenderer;

  int CornerRadius() const { return CornerRadius_; }
  void SetCornerRadius(int Value) { CornerRadius_ = Value; }

  // Nothing for no values, nor when R is too narrow to give the cells any width.
  void Draw(TLumoraDrawingCanvas& Canvas, const TLumoraRect& R, const std::vector<uint8_t>& Values);

 private:
  int CornerRadius_ = 3;
};

// The detail panel's latency graph: background, a plot with a value axis in ms and a time axis, dotted grid,
// marks for lost samples, the latency line broken at gaps with a light fill under it, and a hover readout.
//
// Draw keeps the plot rectangle and the value axis's top (PlotRect, AxisMax) so that the panel can turn
// mouse positions into times (XToTime) and place the hover marker (DrawHover) afterwards; both describe the
// last Draw until the next one.
class TLatencyGraphRenderer : public TGraphRenderer {
 public:
  using TGraphRenderer::TGraphRenderer;

  bool ShowGrid() const { return ShowGrid_; }
  void SetShowGrid(bool Value) { ShowGrid_ = Value; }
  // Value and time labels with their grid, instead of the plain grid.
  bool ShowAxisLabels() const { return ShowAxisLabels_; }
  void SetShowAxisLabels(bool Value) { ShowAxisLabels_ = Value; }
  bool ShowLossMarks() const { return ShowLossMarks_; }
  void SetShowLossMarks(bool Value) { ShowLossMarks_ = Value; }
  // Left, bottom and top margins are multiplied by FontScale; the right one is in pixels. Each is limited to
  // a third of the client's width or height.
  int MarginLeft() const { return MarginLeft_; }
  void SetMarginLeft(int Value) { MarginLeft_ = Value; }
  int MarginBottom() const { return MarginBottom_; }
  void SetMarginBottom(int Value) { MarginBottom_ = Value; }
  int MarginTop() const { return MarginTop_; }
  void SetMarginTop(int Value) { MarginTop_ = Value; }
  int MarginRight() const { return MarginRight_; }
  void SetMarginRight(int Value) { MarginRight_ = Value; }
  float LineWidth() const { return LineWidth_; }
  void SetLineWidth(float Value) { LineWidth_ = Value; }

  // Of the last Draw: the plot area and the top of the value axis in ms (0 before the first Draw).
  const TLumoraRect& PlotRect() const { return PlotRect_; }
  int32_t AxisMax() const { return AxisMax_; }

  // Draws the whole graph into Client for the range Start .. End. Latencies (ms, -1 lost) may come with
  // their Times (oldest first); with both of the same length the samples are placed by time and those
  // inside the range are shown, together with one neighbour on each side so that the line reaches the
  // edges. Without times the samples are spread evenly over the range. GapSeconds breaks the line where two
  // samples lie further apart; 0 or less means three times the mean interval.
  void Draw(TLumoraDrawingCanvas& Canvas, const TLumoraRect& Client, const std::vector<int32_t>* Latencies,
            const std::vector<TDateTime>* Times, TDateTime Start, TDateTime End, double GapSeconds);
  // The x of Time in the plot of the last Draw; the plot's left when End is not after Start.
  double TimeToX(TDateTime Time, TDateTime Start, TDateTime End) const;
  // The time at X, limited to Start .. End; Start when the plot has no width.
  TDateTime XToTime(double X, TDateTime Start, TDateTime End) const;
  // The hover line at Time, a dot at Value when HasValue, and a box with Text beside the line (left of it
  // when it would pass the plot's right edge). Nothing before a Draw that gave the plot a width.
  void DrawHover(TLumoraDrawingCanvas& Canvas, TDateTime Time, double Value, TDateTime Start, TDateTime End,
                 std::string_view Text, bool HasValue) const;

 private:
  struct TSample {
    int32_t Value;
    TDateTime Time;
  };
  void DrawValueAxis(TLumoraDrawingCanvas& Canvas) const;
  void DrawTimeAxis(TLumoraDrawingCanvas& Canvas, TDateTime Start, TDateTime End) const;
  void DrawLossMarks(TLumoraDrawingCanvas& Canvas, const std::vector<TDateTime>& Lost, TDateTime Start,
                     TDateTime End) const;
  void DrawSeries(TLumoraDrawingCanvas& Canvas, const std::vector<TSample>& Samples, bool TimeAligned,
                  TDateTime Start, TDateTime End, double GapSeconds) const;
  float ValueToY(double Value) const;

  bool ShowGrid_ = true;
  bool ShowAxisLabels_ = true;
  bool ShowLossMarks_ = true;
  int MarginLeft_ = 56;
  int MarginBottom_ = 25;
  int MarginTop_ = 28;
  int MarginRight_ = 30;
  float LineWidth_ = 2.0f;
  TLumoraRect PlotRect_;
  int32_t AxisMax_ = 0;
};
