// A canvas back end that draws nothing, for tests and fuzz targets of the abstract canvas's own logic.
#pragma once

#include "render/graphics/canvas.h"

#include <string>
#include <string_view>

// Every drawing call does nothing; text measures nothing, fonts and images are not made, and what is freed
// is deleted. A test derives from it and overrides only the calls it records or answers. A class that
// counts or records in FreeFont must call ReleaseSharedFonts() in its own destructor: by the time this one
// runs, the derived class's FreeFont is gone.
class TNullCanvas : public TLumoraCanvas {
 public:
  ~TNullCanvas() override { ReleaseSharedFonts(); }

  float MeasureText(std::string_view, TLumoraFontHandle) override { return 0; }
  void FreeFont(TLumoraFontHandle Font) override { delete Font; }
  void BeginDraw(TLumoraDeviceContext) override {}
  void EndDraw() override {}
  void SaveState() override {}
  void RestoreState() override {}
  void PushClipRect(const TLumoraPosition&, const TLumoraBorderRadii&) override {}
  void FillRect(float, float, float, float, const TLumoraWebColor&) override {}
  void FillRoundRect(float, float, float, float, const TLumoraBorderRadii&, const TLumoraWebColor&) override {
  }
  void FillLinearGradient(float, float, float, float, const TLumoraBorderRadii&,
                          const TLumoraLinearGradientLayer*) override {}
  void FillRadialGradient(float, float, float, float, const TLumoraBorderRadii&,
                          const TLumoraRadialGradientLayer*) override {}
  void FillConicGradient(float, float, float, float, const TLumoraBorderRadii&,
                         const TLumoraConicGradientLayer*) override {}
  void DrawBorders(const TLumoraBorders&, const TLumoraPosition&, bool) override {}
  TLumoraFontHandle CreateFont(const TLumoraFontDescription&, TLumoraFontMetrics& Metrics) override {
    Metrics = TLumoraFontMetrics{};
    return nullptr;
  }
  void DrawText(std::string_view, TLumoraFontHandle, const TLumoraWebColor&, float, float, float,
                float) override {}
  float PointsToPixels(float Points) override { return Points * 96 / 72; }
  TLumoraImageHandle LoadImageFile(const std::string&) override { return nullptr; }
  TLumoraImageHandle CreateImageFromRGBA(int32_t, int32_t, const uint8_t*, int32_t) override {
    return nullptr;
  }
  void FreeImage(TLumoraImageHandle Image) override { delete Image; }
  void GetImageSize(TLumoraImageHandle, float& W, float& H) override { W = H = 0; }
  void DrawImage(TLumoraImageHandle, float, float, float, float) override {}
  void BeginPixelCapture(int32_t, int32_t, const TLumoraWebColor&) override {}
  void EndPixelCapture() override {}
  void FillEllipse(float, float, float, float, const TLumoraWebColor&) override {}
  void DrawEllipse(float, float, float, float, const TLumoraWebColor&, float) override {}
  void DrawRect(float, float, float, float, const TLumoraWebColor&, float) override {}
  void DrawLine(float, float, float, float, const TLumoraWebColor&, float, uint8_t) override {}
  void DrawPolyline(const float*, int32_t, const TLumoraWebColor&, float) override {}
};
