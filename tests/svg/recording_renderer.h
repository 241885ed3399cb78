// A back end of the SVG renderer that draws nothing and records every drawing operation as a line of text,
// for tests of what the renderer asks of its back end.
#pragma once

#include "render/svg/svg_renderer.h"

#include <string>
#include <vector>

// Each operation appends one line: "MoveTo 1 2", "PaintPath fill=#FF0000FF stroke=none", ... Numbers are
// written with up to 6 significant digits. MeasureText answers 10 units per byte.
class TRecordingRenderer : public TLumoraSvgRendererBase {
 public:
  void MoveTo(float X, float Y) override;
  void LineTo(float X, float Y) override;
  void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override;
  void ClosePath() override;
  void SaveState() override;
  void RestoreState() override;
  void Transform(const TLumoraMatrix& M) override;
  void PaintPath(const TLumoraSvgState& State) override;
  void PushOpacity(float Opacity) override;
  void PopOpacity() override;
  void PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Area) override;
  void ClipToPath(bool EvenOdd) override;
  void PushImageMask(const std::string& Href, float X, float Y, float W, float H) override;
  void PopImageMask() override;
  void DrawText(std::string_view Text, float X, float Y, const TLumoraSvgState& State) override;
  float MeasureText(std::string_view Text, const TLumoraSvgState& State) override;
  void DrawImage(const std::string& Href, float X, float Y, float W, float H) override;
  // Logs the rectangle, then draws the document unfitted.
  void RenderSvg(float X, float Y, float W, float H) override;

  // Loads the text and fails the test when it does not load.
  void Load(std::string_view Svg);
  // The states PaintPath was given, in order.
  std::vector<TLumoraSvgState> Painted;
  std::vector<std::string> Log;

  // Exposed for tests.
  using TLumoraSvgRendererBase::GradientMap_;
  using TLumoraSvgRendererBase::UseDepth_;
};

// "#RRGGBBAA".
std::string ColorText(const TLumoraWebColor& C);
// A number as the log writes it.
std::string Num(double V);
