// A canvas for the native host's tests: real image decoding into counted stand-in images, memory fonts
// through the real text stack, and one line of text for every drawing call the host makes.
#pragma once

#include "tests/support/null_canvas.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

// Images from streams, animations and SVG data are made by the canvas's own decoders into stand-in images
// that know their size; every image made and freed is counted, so a test can see that nothing leaks and
// that a removed image really went. AddMemoryFont and RemoveMemoryFont go to a real canvas (fontconfig's
// application fonts are the process's). CreateFont logs the description's family, weight and style.
class TRecordingHostCanvas : public TNullCanvas {
 public:
  TRecordingHostCanvas();
  ~TRecordingHostCanvas() override;

  struct TStandInImage : TLumoraImage {
    int32_t Width = 0;
    int32_t Height = 0;
    bool Svg = false;
  };

  TLumoraImageHandle CreateImageFromRGBA(int32_t Width, int32_t Height, const uint8_t* Pixels,
                                         int32_t Stride) override;
  TLumoraImageHandle CreateSvgImage(const void* Data, int32_t Size) override;
  TLumoraImageHandle LoadImageFile(const std::string& FileName) override;
  void FreeImage(TLumoraImageHandle Image) override;
  void GetImageSize(TLumoraImageHandle Image, float& W, float& H) override;
  bool AddMemoryFont(const void* Data, int32_t Size, uintptr_t& Handle) override;
  void RemoveMemoryFont(uintptr_t Handle) override;
  TLumoraFontHandle CreateFont(const TLumoraFontDescription& Desc, TLumoraFontMetrics& Metrics) override;
  void FreeFont(TLumoraFontHandle Font) override;

  void SaveState() override;
  void RestoreState() override;
  void PushOpacity(float Opacity) override;
  void PopOpacity() override;
  void PushClipRect(const TLumoraPosition& Box, const TLumoraBorderRadii& Radii) override;
  void FillRect(float X, float Y, float W, float H, const TLumoraWebColor& Color) override;
  void FillRoundRect(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                     const TLumoraWebColor& Color) override;
  void FillLinearGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                          const TLumoraLinearGradientLayer* Layer) override;
  void FillRadialGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                          const TLumoraRadialGradientLayer* Layer) override;
  void FillConicGradient(float X, float Y, float W, float H, const TLumoraBorderRadii& Radii,
                         const TLumoraConicGradientLayer* Layer) override;
  void DrawBorders(const TLumoraBorders& Borders, const TLumoraPosition& Box, bool Flag) override;
  void DrawText(std::string_view Text, TLumoraFontHandle Font, const TLumoraWebColor& Color, float X, float Y,
                float W, float H) override;
  void DrawImage(TLumoraImageHandle Image, float X, float Y, float W, float H) override;
  void DrawImageTiled(TLumoraImageHandle Image, float OriginX, float OriginY, float TileW, float TileH,
                      float AreaX, float AreaY, float AreaW, float AreaH) override;
  void FillEllipse(float X, float Y, float W, float H, const TLumoraWebColor& Color) override;
  void DrawEllipse(float X, float Y, float W, float H, const TLumoraWebColor& Color,
                   float LineWidth) override;
  void DrawLine(float X1, float Y1, float X2, float Y2, const TLumoraWebColor& Color, float LineWidth,
                uint8_t Dash) override;
  void BeginPath() override;
  void MoveTo(float X, float Y) override;
  void LineTo(float X, float Y) override;
  void CurveTo(float X1, float Y1, float X2, float Y2, float X3, float Y3) override;
  void ClosePath() override;
  void ClipToPath(uint8_t FillRule) override;
  void ConcatTransform(float M11, float M12, float M21, float M22, float DX, float DY) override;

  std::vector<std::string> Log;
  int ImagesMade = 0;
  int ImagesFreed = 0;
  std::set<const TLumoraImage*> LiveImages;
  int SaveDepth = 0;

 private:
  TLumoraImageHandle Keep(std::unique_ptr<TStandInImage> Image);
  std::unique_ptr<TLumoraCanvas> Fonts_;  // the real canvas that registers memory fonts
};

// Numbers as the log writes them: the shortest text that reads back the same.
std::string LogNum(double V);
