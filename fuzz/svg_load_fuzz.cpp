// Fuzz target: loading an SVG document (DOCTYPE entities, the XML reader, style sheets, the index, the
// root's size and state), walking it with a back end that checks its pairs, then drawing it on the real
// canvas into a small picture. Never crashes or hangs; a successful load has a positive size.
#include "render/graphics/engine.h"
#include "render/svg/svg_renderer.h"
#include "render/svg/svg_renderer_canvas.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

class TNullSvgRenderer : public TLumoraSvgRendererBase {
 public:
  void MoveTo(float, float) override {}
  void LineTo(float, float) override {}
  void CurveTo(float, float, float, float, float, float) override {}
  void ClosePath() override {}
  void SaveState() override { ++Depth; }
  void RestoreState() override {
    if (--Depth < 0) std::abort();
  }
  void Transform(const TLumoraMatrix&) override {}
  void PaintPath(const TLumoraSvgState&) override {}
  void PushOpacity(float) override { ++Layers; }
  void PopOpacity() override {
    if (--Layers < 0) std::abort();
  }
  void ClipToPath(bool) override {}
  void PushImageMask(const std::string&, float, float, float, float) override { ++Masks; }
  void PopImageMask() override {
    if (--Masks < 0) std::abort();
  }
  float MeasureText(std::string_view Text, const TLumoraSvgState&) override {
    return static_cast<float>(Text.size());
  }
  void RenderSvg(float, float, float, float) override { DrawDocument(); }

  int Depth = 0, Layers = 0, Masks = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TNullSvgRenderer r;
  float w = 0, h = 0;
  const bool ok = r.LoadSvgFromBuffer(Data, static_cast<int32_t>(Size), w, h);
  if (ok && !(w > 0 && h > 0)) std::abort();
  if (!ok && (w != 0 || h != 0)) std::abort();
  r.SetCurrentColor(TLumoraWebColor::Create(1, 2, 3));
  r.RenderSvg(0, 0, 32, 32);
  if (r.Depth != 0 || r.Layers != 0 || r.Masks != 0) std::abort();
  if (!ok) return 0;

  static const std::unique_ptr<TLumoraCanvas> canvas = [] {
    RegisterSvgImageRenderer();
    return CreateDefaultCanvas();
  }();
  TLumoraSvgCanvasRenderer drawn(canvas.get());
  drawn.LoadSvgFromBuffer(Data, static_cast<int32_t>(Size), w, h);
  canvas->BeginPixelCapture(24, 24, TLumoraWebColor::Transparent());
  drawn.RenderSvg(0, 0, 24, 24);
  canvas->EndPixelCapture();
  return 0;
}
