// A canvas that draws nothing and records the calls the SVG back end makes, one line of text each.
#pragma once

#include "tests/support/null_canvas.h"

#include <string>
#include <vector>

// Fonts are real objects with fixed metrics (size 10: line height 12, ascent 8, descent 2, x-height 5) and
// every byte of text is 10 units wide. Images are made for any stream or SVG data and counted.
class TRecordingCanvas : public TNullCanvas {
 public:
  ~TRecordingCanvas() override { ReleaseSharedFonts(); }

  float MeasureText(std::string_view Text, TLumoraFontHandle) override;
  TLumoraFontHandle CreateFont(const TLumoraFontDescription& Desc, TLumoraFontMetrics& Metrics) override;
  void FreeFont(TLumoraFontHandle Font) override;
  void SaveState() override;
  void RestoreState() override;
  void PushOpacity(float Opacity) override;
  void PopOpacity() override;
  // Logged as "PushOpacity O within X Y W H".
  void PushOpacityInDeviceBox(float Opacity, const TLumoraPosition& Box) override;
  // The transform the ConcatTransform calls made (saved and restored with the state); false unless
  // Measurable.
  bool GetDeviceTransform(TLumoraMatrix& M) override;
  void PushImageMask(TLumoraImageHandle Image, float X, float Y, float W, float H) override;
  void PopImageMask() override;
  void PushClipRect(const TLumoraPosition& Box, const TLumoraBorderRadii& Radii) override;
  void SetLineCapJoin(uint8_t Cap, uint8_t Join) override;
  void SetDashPattern(const std::vector<float>& Dashes, float Offset) override;
  void ClearDashPattern() override;
  void MoveTo(float X, float Y) override;
  void LineTo(float X, float Y) override;
  void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override;
  void ClosePath() override;
  void FillPath(const TLumoraWebColor& Color, uint8_t FillRule) override;
  void StrokePath(const TLumoraWebColor& Color, float LineWidth) override;
  void FillStrokePath(const TLumoraWebColor& FillColor, const TLumoraWebColor& StrokeColor, float LineWidth,
                      uint8_t FillRule) override;
  void DiscardPath() override;
  void ClipToPath(uint8_t FillRule) override;
  void FillPathLinearGradient(const TLumoraLinearGradientLayer* Layer, uint8_t FillRule) override;
  void FillPathRadialGradient(const TLumoraRadialGradientLayer* Layer, uint8_t FillRule) override;
  void StrokePathLinearGradient(const TLumoraLinearGradientLayer* Layer, float LineWidth) override;
  void StrokePathRadialGradient(const TLumoraRadialGradientLayer* Layer, float LineWidth) override;
  void ConcatTransform(float M11, float M12, float M21, float M22, float DX, float DY) override;
  void DrawTextBaseline(std::string_view Text, TLumoraFontHandle Font, const TLumoraFontMetrics& Metrics,
                        const TLumoraWebColor& Color, float X, float BaselineY) override;
  void StrokeText(std::string_view Text, TLumoraFontHandle Font, const TLumoraFontMetrics& Metrics,
                  const TLumoraWebColor& Color, float StrokeWidth, float X, float BaselineY) override;
  void DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor& Color, float LineWidth,
                uint8_t Dash) override;
  TLumoraImageHandle LoadImageFile(const std::string& FileName) override;
  TLumoraImageHandle LoadImageFromStream(TLumoraStream* Stream) override;
  TLumoraImageHandle CreateSvgImage(const void* Data, int32_t Size) override;
  void DrawImage(TLumoraImageHandle Image, float X, float Y, float W, float H) override;
  void DrawImageTiled(TLumoraImageHandle Image, float OriginX, float OriginY, float TileW, float TileH,
                      float AreaX, float AreaY, float AreaW, float AreaH) override;
  void FreeImage(TLumoraImageHandle Image) override;
  bool BeginImageCapture(int32_t W, int32_t H) override;
  TLumoraImageHandle EndImageCapture() override;
  void GetTransformScale(float& SX, float& SY) override;

  std::vector<std::string> Log;
  int ImagesMade = 0;
  int ImagesFreed = 0;
  int FontsMade = 0;
  bool RefuseImages = false;        // streams and SVG data give no image
  bool RefuseCapture = false;       // BeginImageCapture fails
  bool RefuseCaptureImage = false;  // EndImageCapture gives no image
  int SaveDepth = 0;                // SaveState minus RestoreState
  int Layers = 0;                   // opacity and mask layers open
  bool Measurable = false;          // GetDeviceTransform answers, so the back end measures group layers
  TLumoraMatrix Transform = MatrixIdentity();
  std::vector<TLumoraMatrix> SavedTransforms;
};

// The lines of Log that begin with Prefix.
std::vector<std::string> LinesStarting(const std::vector<std::string>& Log, const std::string& Prefix);
