// Fuzz target: the SMIL animations of an SVG document: reading and checking the animation elements, the
// values at times picked from the input's hash and at the times the timeline names, and the timeline itself.
// Never crashes or hangs; the timeline never answers a time before the one asked about, and following it
// from one answer to the next always moves on.
#include "render/svg/svg_renderer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

class TNullSvgRenderer : public TLumoraSvgRendererBase {
 public:
  void MoveTo(float, float) override {}
  void LineTo(float, float) override {}
  void CurveTo(float, float, float, float, float, float) override {}
  void ClosePath() override {}
  void SaveState() override {}
  void RestoreState() override {}
  void Transform(const TLumoraMatrix&) override {}
  void PaintPath(const TLumoraSvgState&) override {}
  void PushOpacity(float) override {}
  void PopOpacity() override {}
  void ClipToPath(bool) override {}
  void PushImageMask(const std::string&, float, float, float, float) override {}
  void PopImageMask() override {}
  float MeasureText(std::string_view Text, const TLumoraSvgState&) override {
    return static_cast<float>(Text.size());
  }
  void RenderSvg(float, float, float, float) override { DrawDocument(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TNullSvgRenderer r;
  float w = 0, h = 0;
  if (!r.LoadSvgFromBuffer(Data, static_cast<int32_t>(Size), w, h) || !r.HasAnimations()) return 0;
  const TLumoraSvgAnimationSet& set = *r.AnimationSet();
  if (set.Groups().empty() || set.Animations().size() > TLumoraSvgAnimationSet::MaxAnimations) std::abort();
  if (set.NumberBudget() < 0) std::abort();

  // A few times from the input, drawn at each.
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < Size; ++i) hash = (hash ^ Data[i]) * 16777619u;
  const double times[] = {0, 0.5, 1, static_cast<double>(hash % 10000) / 100, 1e7};
  for (double t : times) {
    r.SetAnimationTime(t);
    r.RenderSvg(0, 0, 32, 32);
  }

  // The timeline, followed as a player would: answers never lie before the time asked about.
  const auto timeline = r.CreateTimeline();
  if (!timeline) std::abort();
  double t = 0;
  for (int step = 0; step < 64; ++step) {
    const double next = timeline->NextEventTime(t);
    if (std::isnan(next) || next < t) std::abort();
    if (std::isinf(next)) break;
    r.SetAnimationTime(next);
    r.RenderSvg(0, 0, 32, 32);
    t = next > t ? next : t + 0.015;  // changing now: the next frame
  }
  return 0;
}
