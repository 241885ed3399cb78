// The SVG renderer's back end on the engine's canvas, and the canvas's SVG image hook.
//
// TLumoraSvgCanvasRenderer draws the renderer's operations on one TLumoraCanvas and adds what the canvas
// lacks for SVG: it records every path it forwards (the canvas consumes its path at each paint, SVG often
// paints one path twice), keeps the path's bounds (for bounding-box paint servers), paints with paint
// servers, caches one font and the images documents refer to, and remembers which image masks were really
// pushed.
//
// Path record: from the first MoveTo after a paint until PaintPath or ClipToPath, which empty it and reset
// the bounds; Clear does the same. The canvas outlives the renderer. GUI thread only.
//
// Measuring: between BeginMeasure and EndMeasure nothing reaches the canvas; transforms are followed on a
// stack of the renderer's own, and every paint, text and image adds its device-pixel box to the measured
// area instead of drawing. The path record of the moment is parked for the time and given back at the end.
//
// Images: data: URIs are decoded (a failed one is remembered and never decoded again); every other
// reference goes to OnFetchUrl, which the renderer's creator may set (none set: no image), and a reference
// that gave no image is asked for again only after SvgImageRetryMs.
#pragma once

#include "base/bytes.h"
#include "render/graphics/canvas.h"
#include "render/svg/svg_renderer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

// How long a reference that gave no image is left alone before it is asked for again.
inline constexpr int64_t SvgImageRetryMs = 5000;

// The bytes of an image reference that is not a data: URI, as the document wrote it; false when there are
// none.
using TLumoraSvgFetchUrlEvent = std::function<bool(const std::string& Url, TBytes& Data)>;

class TLumoraSvgCanvasRenderer : public TLumoraSvgRendererBase {
 public:
  explicit TLumoraSvgCanvasRenderer(TLumoraCanvas* Canvas);
  ~TLumoraSvgCanvasRenderer() override;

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
  void ClipToPath(bool EvenOdd) override;
  void PushImageMask(const std::string& Href, float X, float Y, float W, float H) override;
  void PopImageMask() override;
  void DrawText(std::string_view Text, float X, float Y, const TLumoraSvgState& State) override;
  float MeasureText(std::string_view Text, const TLumoraSvgState& State) override;
  void DrawImage(const std::string& Href, float X, float Y, float W, float H) override;
  void ReleaseImages() override;
  bool GetImageSize(const std::string& Href, float& W, float& H) override;
  bool TakePathBounds(float& X, float& Y, float& W, float& H) override;
  bool BeginMaskLayer() override;
  void EndMaskLayer() override;
  void Clear() override;
  void PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Area) override;
  // Measures from the canvas's current transform; false without a canvas transform, or while measuring.
  bool BeginMeasure() override;
  // False when something would be painted at coordinates no box can hold (not finite).
  bool EndMeasure(TLumoraPosition& Area) override;

  // Draws the loaded document into the rectangle: its viewBox fitted as the root's preserveAspectRatio says
  // (centred and scaled uniformly by default), clipped to the viewBox when the root's overflow is hidden.
  // Errors of the walk reach the caller after the canvas state is restored.
  void RenderSvg(float X, float Y, float Width, float Height) override;

  // The image a reference names, from the cache or loaded into it; nullptr when there is none.
  TLumoraImageHandle GetImage(const std::string& Href);

  TLumoraCanvas* Canvas() const { return Canvas_; }
  // The exact box of the recorded path (curves by their extremes, not their control points); false when
  // nothing is recorded.
  bool PathBounds(float& MinX, float& MinY, float& MaxX, float& MaxY) const;

  TLumoraSvgFetchUrlEvent OnFetchUrl;
  // Milliseconds of a monotonic clock, for the retry of missing images (AnimationClockMs unless replaced).
  std::function<int64_t()> ClockMs;

 private:
  enum TPathOp : uint8_t { poMoveTo, poLineTo, poCurveTo, poClosePath };
  struct TPathEntry {
    TPathOp Op;
    float X1, Y1, X2, Y2, X3, Y3;
  };
  struct TCachedImage {
    TLumoraImageHandle Image = nullptr;
    bool Final = false;   // a data: URI: never loaded again, even when it gave nothing
    int64_t RetryAt = 0;  // a missing fetched image: asked for again from this time on
  };

  // Measuring (BeginMeasure .. EndMeasure): the transform from user space to device pixels and the copies
  // SaveState keeps of it, the device-pixel box of what would be painted so far, and the path record that
  // was parked for the time.
  struct TMeasure {
    bool Active = false;
    TLumoraMatrix M;
    std::vector<TLumoraMatrix> Saves;
    double MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
    bool Painted = false;
    bool Unbounded = false;
    std::vector<TPathEntry> ParkedEntries;
    float ParkedBounds[4] = {0, 0, 0, 0};
    bool ParkedHasBounds = false;
    size_t Masks = 0;  // image masks open when measuring began
  };

  // Measuring: the user-space box (X0, Y0)-(X1, Y1) joins the painted box.
  void MeasureBox(double X0, double Y0, double X1, double Y1);
  void MeasurePath(const TLumoraSvgState& State);
  void MeasureTextBox(std::string_view Text, float X, float Y, const TLumoraSvgState& State);
  // The baseline of text drawn at Y: moved as the state's dominant baseline says, in the current font.
  float TextBaseline(float Y, const TLumoraSvgState& State) const;
  void AddBoundsPoint(float X, float Y);
  void ResetPath();
  // Sends the recorded path to the canvas again.
  void ReplayPath();
  bool SelectFont(const TLumoraSvgState& State);
  // An SVG image when the bytes are SVG text, else a still image of the canvas's decoders.
  TLumoraImageHandle DecodeImage(const uint8_t* Data, size_t Size);

  // Paint servers on the canvas (svg_paint_canvas.cpp). Each consumes the canvas's current path; a paint
  // server that cannot be painted discards it.
  void FillPathWithGradient(const TLumoraSvgState& State, bool EvenOdd);
  void StrokePathWithGradient(const TLumoraSvgState& State);
  void FillPathWithPattern(const TLumoraSvgState& State, bool EvenOdd);
  void PaintWithGradient(const TLumoraSvgState& State, bool Stroke, bool EvenOdd);
  // The gradient's stops, alphas times Opacity.
  static void AddGradientStops(TLumoraGradientBase& Layer, const TLumoraSvgGradient& G, float Opacity);
  // The layer's spread: the gradient's repeat or reflect, else pad.
  static void SetSpread(TLumoraGradientBase& Layer, const TLumoraSvgGradient& G);
  // The colour with its alpha times Opacity, rounded.
  static TLumoraWebColor ColorWithOpacity(const TLumoraWebColor& C, float Opacity);

  TLumoraCanvas* Canvas_;
  TLumoraFontHandle Font_ = nullptr;
  TLumoraFontMetrics FontMetrics_;
  std::string FontFamily_;
  float FontSize_ = 0;
  int32_t FontWeight_ = 0;
  bool FontItalic_ = false;
  float MinX_ = 0, MinY_ = 0, MaxX_ = 0, MaxY_ = 0;
  float CurX_ = 0, CurY_ = 0, StartX_ = 0, StartY_ = 0;  // the path's current point and its figure's start
  bool HasBounds_ = false;
  std::unordered_map<std::string, TCachedImage> Images_;
  std::vector<bool> MaskStack_;
  std::vector<TPathEntry> PathEntries_;
  TMeasure Measure_;
};

// Installs the canvas's SVG image hook: from then on canvases draw SVG images through this renderer. Called
// once at start-up by the program and the tools.
void RegisterSvgImageRenderer();
