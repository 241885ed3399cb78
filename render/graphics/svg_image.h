// The hook through which the canvas draws SVG images: the SVG subsystem installs a factory of renderers at
// start-up; until then the canvas makes no SVG images.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class TLumoraCanvas;

// What the canvas needs of an SVG renderer: one object per SVG image, drawing onto the canvas it was made
// for.
class TLumoraSvgImageRenderer {
 public:
  virtual ~TLumoraSvgImageRenderer() = default;
  // Parses the SVG text; false with both sizes 0 for no data or a length of 0 or less. The intrinsic size is
  // 300 × 150 when the document gives none.
  virtual bool LoadSvgFromBuffer(const void* Data, int32_t Size, float& Width, float& Height) = 0;
  // The root gave both width and height as absolute values above 0.
  virtual bool HasIntrinsicSize() const = 0;
  // viewBox width / height; 0 without a viewBox or with a height of 0 or less.
  virtual float GetAspectRatio() const = 0;
  // Draws the document into the rectangle (viewBox fitted uniformly and centred) while a frame is open.
  virtual void RenderSvg(float X, float Y, float Width, float Height) = 0;
};

using TLumoraSvgRendererFactory =
    std::function<std::unique_ptr<TLumoraSvgImageRenderer>(TLumoraCanvas& Canvas)>;

// Installs (or, with an empty function, removes) the factory. Called once at start-up by the SVG subsystem.
void SetSvgRendererFactory(TLumoraSvgRendererFactory Factory);
// A renderer drawing onto Canvas; nullptr while no factory is installed.
std::unique_ptr<TLumoraSvgImageRenderer> CreateSvgRenderer(TLumoraCanvas& Canvas);
