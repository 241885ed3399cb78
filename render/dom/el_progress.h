// Gauges: progress bars, meters (good, fair and poor regions after the meter's low, high and optimum) and
// sliders (input type=range), dragged with the mouse and moved with keys.
//
// All three are replaced elements of 160 × 16 before CSS sizes them, painted as pills on the host's canvas
// (nothing of their own on another host). Progress and meter read their numbers at every paint; the range
// keeps its value, taken from the attributes once, so that restyles keep what the user set.
#pragma once

#include "render/dom/html_tag.h"

#include <memory>
#include <string>
#include <string_view>

// The attribute's leading run of digits and dots as a number ("." whatever the process locale); Default
// when it is missing, empty or no valid number (a minus sign or an exponent is never read). Found tells
// which.
float ParseNumberAttribute(const TLumoraElement* Element, std::string_view Name, float Default,
                           bool* Found = nullptr);

class TLumoraGauge : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  bool IsReplaced() const override { return true; }
  void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) override;
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase* ParentItem) override;
};

// progress: a bar of value / max over a grey track; without a valid value a striped, indeterminate pill.
class TLumoraElProgress : public TLumoraGauge {
 public:
  using TLumoraGauge::TLumoraGauge;
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  std::string DebugDescription() const override { return "progress"; }
};

// meter: the value's place between min and max, green in the optimum region, yellow in the suboptimal one,
// red beyond.
class TLumoraElMeter : public TLumoraGauge {
 public:
  using TLumoraGauge::TLumoraGauge;
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  std::string DebugDescription() const override { return "meter"; }
  static TLumoraWebColor MeterColor(float Value, float Low, float High, float Optimum);
};

// input type=range.
class TLumoraElRange : public TLumoraGauge {
 public:
  using TLumoraGauge::TLumoraGauge;
  // min, max, step (any), value (the first time only), disabled.
  void ParseOwnAttributes() override;
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  bool CanFocus() const override { return !IsDisabled(); }
  // Takes the focus and moves the thumb under the pointer.
  bool MouseDown() override;
  bool MouseMove(float X, float Y) override;
  // Page Up/Down by a tenth, Home/End to the ends, arrows by a step.
  bool KeyDown(int32_t Key, TLumoraShiftState Shift) override;
  std::string DebugDescription() const override { return "input type=\"range\""; }

  float Min() const { return Min_; }
  float Max() const { return Max_; }
  float Step() const { return Step_; }
  bool StepAny() const { return StepAny_; }
  float Value() const { return Value_; }
  void SetValue(float V);
  // Into [Min, Max] on a step from Min (ties to even), unless step is any.
  void ClampValue();
  float StepSize() const;
  // X less the content box's left edge in document coordinates.
  float LocalX(float X) const;
  // The value for a point on the track (X from the content box's left edge).
  void SetValueFromX(float X);

 private:
  float Min_ = 0;
  float Max_ = 100;
  float Step_ = 1;
  float Value_ = 50;
  bool StepAny_ = false;
  bool StateLoaded_ = false;
};
