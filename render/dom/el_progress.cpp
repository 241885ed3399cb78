// Progress bars, meters and sliders.
#include "render/dom/el_progress.h"

#include "render/css/css_properties.h"
#include "render/css/string_id.h"
#include "render/dom/document_base.h"
#include "render/dom/el_input.h"
#include "render/dom/el_text_input.h"
#include "render/dom/render_item_base.h"
#include "render/graphics/canvas.h"
#include "render/graphics/css_length.h"
#include "render/graphics/text_utils.h"

#include <algorithm>
#include <cmath>

namespace {

using C = TLumoraWebColor;

// Paints progress bars, meters and sliders on the host's canvas and keeps a slider's value. Each
// Draw lets the base class paint first, then takes its box from ContentRect and stops when there
// is no canvas or nothing to show. Progress and meter read their numbers from the attributes at
// every paint, while the slider stores its range and step in ParseOwnAttributes and works on
// Value_ from then on. Changes by mouse, key or SetValue end in ClampValue, which applies range
// and step.
const C kTrack = C::Create(230, 230, 230);
const C kBar = C::Create(0, 112, 201);
const C kOptimum = C::Create(84, 179, 40);
const C kSuboptimal = C::Create(250, 196, 55);
const C kEvenLessGood = C::Create(217, 83, 79);

// The content box moved by (X, Y), not rounded; false when empty or outside the clip.
bool ContentRect(const TLumoraRenderItemBase* Item, float X, float Y, const TLumoraPosition& Clip,
                 TLumoraPosition& Box) {
  if (!Item) return false;
  Box = Item->Pos();
  Box.X += X;
  Box.Y += Y;
  if (!(Box.Width > 0 && Box.Height > 0)) return false;
  return Clip.IsEmpty() || Box.DoesIntersect(Clip);
}

void DrawTrack(TLumoraCanvas& Canvas, const TLumoraPosition& Box, float R) {
  Canvas.FillRoundRectUniform(Box.X, Box.Y, Box.Width, Box.Height, R, kTrack);
}

void DrawBar(TLumoraCanvas& Canvas, const TLumoraPosition& Box, float F, float R, const C& Color) {
  if (!(F > 0)) return;
  F = std::min(F, 1.0f);
  // The fill is at least 2 * R wide so that both rounded ends fit: in a 160 × 16 box with R 8, F
  // 0.05 gives 8 and is raised to 16, while F 0.5 gives 80. The outer min keeps it inside a
  // narrower box.
  const float w = std::min(std::max(F * Box.Width, 2 * R), Box.Width);
  Canvas.FillRoundRectUniform(Box.X, Box.Y, w, Box.Height, R, Color);
}

void DrawIndeterminate(TLumoraCanvas& Canvas, const TLumoraPosition& Box, const C& Color) {
  Canvas.SaveState();
  // r is half the shorter side, which makes the outline a pill, and k places the control points so
  // that each curve comes close to a quarter circle.
  const float r = std::min(Box.Width, Box.Height) * 0.5f, k = 0.5522847498f * r;
  const float l = Box.X, t = Box.Y, rt = Box.X + Box.Width, b = Box.Y + Box.Height;
  Canvas.BeginPath();
  Canvas.MoveTo(l + r, t);
  Canvas.LineTo(rt - r, t);
  Canvas.CurveTo(rt - r + k, t, rt, t + r - k, rt, t + r);
  Canvas.LineTo(rt, b - r);
  Canvas.CurveTo(rt, b - r + k, rt - r + k, b, rt - r, b);
  Canvas.LineTo(l + r, b);
  Canvas.CurveTo(l + r - k, b, l, b - r + k, l, b - r);
  Canvas.LineTo(l, t + r);
  Canvas.CurveTo(l, t + r - k, l + r - k, t, l + r, t);
  Canvas.ClosePath();
  Canvas.ClipToPath(0);
  const float h = Box.Height, s = h * 0.6f;
  // Each stripe leans right by h, so the first starts one height further left to cover the corner;
  // the clip cuts off what sticks out. A height of 16 gives stripes and gaps of 9.6 each, and the
  // test on s prevents an endless loop at height 0.
  for (float x = Box.X - h; x < Box.X + Box.Width + h && s > 0; x += 2 * s) {
    Canvas.BeginPath();
    Canvas.MoveTo(x, Box.Y + h);
    Canvas.LineTo(x + h, Box.Y);
    Canvas.LineTo(x + h + s, Box.Y);
    Canvas.LineTo(x + s, Box.Y + h);
    Canvas.ClosePath();
    Canvas.FillPath(Color, 0);
  }
  Canvas.RestoreState();
}

}  // namespace

float ParseNumberAttribute(const TLumoraElement* Element, std::string_view Name, float Default, bool* Found) {
  if (Found) *Found = false;
  const std::string number = LeadingNumber(TrimChars(Element->GetAttribute(Name, ""), kCssBlanks));
  float v = 0;
  // ParseCssNumber reads "." as the separator whatever the process locale.
  if (number.empty() || !ParseCssNumber(number, v) || !std::isfinite(v)) return Default;
  if (Found) *Found = true;
  return v;
}

void TLumoraGauge::GetIntrinsicSize(TLumoraSize& Size, float) { Size = TLumoraSize{160, 16}; }

std::unique_ptr<TLumoraRenderItemBase> TLumoraGauge::CreateRenderItem(TLumoraRenderItemBase* ParentItem) {
  return CreateControlItem(this, ParentItem);
}

// ---- Progress

void TLumoraElProgress::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                             TLumoraRenderItemBase* Item) {
  TLumoraHtmlTag::Draw(Context, X, Y, Clip, Item);
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  TLumoraPosition c;
  if (!canvas || !ContentRect(Item, X, Y, Clip, c)) return;
  const float r = c.Height * 0.5f;
  DrawTrack(*canvas, c, r);
  float max = ParseNumberAttribute(this, "max", 1);
  if (max <= 0) max = 1;
  bool found = false;
  // The found flag separates a value of "0", which leaves the bare track, from a missing one,
  // which shows the stripes. DrawBar handles ratios out of range: nothing at or below 0, a full
  // bar above 1.
  const float value = ParseNumberAttribute(this, "value", 0, &found);
  if (found)
    DrawBar(*canvas, c, value / max, r, kBar);
  else
    DrawIndeterminate(*canvas, c, kBar);
}

// ---- Meter

TLumoraWebColor TLumoraElMeter::MeterColor(float Value, float Low, float High, float Optimum) {
  // With Low 30, High 70 and Optimum 10, low values are best: 20 gets kOptimum, 50 kSuboptimal and
  // 90 kEvenLessGood. An optimum between the limits knows only two grades, and one above High
  // mirrors the first case.
  if (Optimum < Low) return Value <= Low ? kOptimum : Value <= High ? kSuboptimal : kEvenLessGood;
  if (Optimum <= High) return Value >= Low && Value <= High ? kOptimum : kSuboptimal;
  return Value >= High ? kOptimum : Value >= Low ? kSuboptimal : kEvenLessGood;
}

void TLumoraElMeter::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                          TLumoraRenderItemBase* Item) {
  TLumoraHtmlTag::Draw(Context, X, Y, Clip, Item);
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  TLumoraPosition c;
  if (!canvas || !ContentRect(Item, X, Y, Clip, c)) return;
  const float min = ParseNumberAttribute(this, "min", 0);
  // The order matters: each limit is bounded by those before it, so that min <= low <= high <= max
  // holds. In a range of 0 to 10 with low 8 and high 3, high is raised to 8.
  const float max = std::max(ParseNumberAttribute(this, "max", 1), min);
  const float value = std::min(std::max(ParseNumberAttribute(this, "value", 0), min), max);
  const float low = std::max(std::min(ParseNumberAttribute(this, "low", min), max), min);
  const float high = std::max(std::min(ParseNumberAttribute(this, "high", max), max), low);
  const float optimum = std::max(std::min(ParseNumberAttribute(this, "optimum", (min + max) / 2), max), min);
  const float r = c.Height * 0.5f;
  DrawTrack(*canvas, c, r);
  const float f = max > min ? (value - min) / (max - min) : 0;
  DrawBar(*canvas, c, f, r, MeterColor(value, low, high, optimum));
}

// ---- Range

void TLumoraElRange::ParseOwnAttributes() {
  if (HasAttribute("disabled")) SetPseudoClass(lsid_disabled, true);
  Min_ = ParseNumberAttribute(this, "min", 0);
  // Max_ is raised to Min_ if needed because std::clamp requires that its lower bound does not
  // exceed the upper one.
  Max_ = std::max(ParseNumberAttribute(this, "max", 100), Min_);
  std::string step = TrimChars(GetAttribute("step", ""), kCssBlanks);
  for (char& ch : step)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  StepAny_ = step == "any";
  Step_ = StepAny_ ? 1 : ParseNumberAttribute(this, "step", 1);
  if (Step_ <= 0) Step_ = 1;
  // The value comes from the attribute the first time only; afterwards the user's value is kept (brought
  // back into the possibly changed range).
  if (!StateLoaded_) {
    Value_ = ParseNumberAttribute(this, "value", Min_ + (Max_ - Min_) * 0.5f);
    StateLoaded_ = true;
  }
  ClampValue();
}

void TLumoraElRange::SetValue(float V) {
  Value_ = V;
  // Marks the state as loaded so that a first ParseOwnAttributes afterwards does not replace V
  // with the attribute's value.
  StateLoaded_ = true;
  ClampValue();
}

void TLumoraElRange::ClampValue() {
  Value_ = std::clamp(Value_, Min_, Max_);
  if (!StepAny_) {
    // Steps count from Min_, not from 0. With a range of 0 to 11 and step 4, the value 11 is 2.75
    // steps, rounds to 3 and gives 12; that is past Max_, so the last whole step, 8, is taken.
    // From 1e9 steps on the value is left unsnapped.
    const double m = (static_cast<double>(Value_) - Min_) / Step_;
    if (std::fabs(m) < 1e9) {
      Value_ = static_cast<float>(std::nearbyint(m) * Step_ + Min_);  // ties to even (default rounding mode)
      if (Value_ > Max_)
        Value_ = static_cast<float>(std::trunc((static_cast<double>(Max_) - Min_) / Step_) * Step_ + Min_);
    }
  }
  Value_ = std::clamp(Value_, Min_, Max_);
}

float TLumoraElRange::StepSize() const {
  if (!StepAny_) return Step_;
  const float s = (Max_ - Min_) / 100;
  return s > 0 ? s : 1;
}

float TLumoraElRange::LocalX(float X) const {
  if (RenderItems.empty() || !RenderItems.front()) return X;
  float ox = 0;
  // Each item's position is added up the parent chain, and taking the sum from X leaves the
  // distance from the slider's own left edge, which SetValueFromX expects.
  for (const TLumoraRenderItemBase* i = RenderItems.front(); i; i = i->Parent()) ox += i->Pos().X;
  return X - ox;
}

void TLumoraElRange::SetValueFromX(float X) {
  if (RenderItems.empty() || !RenderItems.front()) return;
  const TLumoraPosition& p = RenderItems.front()->Pos();
  // The thumb's centre travels only from r to Width - r. In a 160 × 16 box that is a track of 144:
  // X 44 gives t 0.25, so 25 in a range of 0 to 100, before snapping.
  const float r = p.Height * 0.5f, track = p.Width - 2 * r;
  if (!(track > 0)) return;
  const float t = std::clamp((X - r) / track, 0.0f, 1.0f);
  Value_ = Min_ + (Max_ - Min_) * t;
  ClampValue();
}

bool TLumoraElRange::MouseDown() {
  if (IsDisabled() || !Document) return false;
  Document->SetFocusedElement(this);
  SetValueFromX(LocalX(Document->MouseDownPoint().X));
  return true;
}

bool TLumoraElRange::MouseMove(float X, float) {
  if (IsDisabled()) return false;
  SetValueFromX(LocalX(X));
  return true;
}

bool TLumoraElRange::KeyDown(int32_t Key, TLumoraShiftState) {
  if (IsDisabled()) return false;
  switch (Key) {
    case lvkPrior:
      Value_ += (Max_ - Min_) / 10;
      break;
    case lvkNext:
      Value_ -= (Max_ - Min_) / 10;
      break;
    case lvkEnd:
      Value_ = Max_;
      break;
    case lvkHome:
      Value_ = Min_;
      break;
    case lvkLeft:
    case lvkDown:
      Value_ -= StepSize();
      break;
    case lvkUp:
    case lvkRight:
      Value_ += StepSize();
      break;
    default:
      return false;
  }
  // The cases may overshoot and leave the correction to this call: 95 in a range of 0 to 100
  // becomes 105 on Page Up and ends at 100.
  ClampValue();
  return true;
}

void TLumoraElRange::Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                          TLumoraRenderItemBase* Item) {
  TLumoraHtmlTag::Draw(Context, X, Y, Clip, Item);
  TLumoraCanvas* canvas = GetNativeCanvas(this);
  TLumoraPosition c;
  if (!canvas || !ContentRect(Item, X, Y, Clip, c)) return;
  const bool disabled = IsDisabled();
  const C track = disabled ? C::Create(220, 220, 220) : C::Create(200, 200, 200);
  const C filled = disabled ? C::Create(190, 190, 190) : C::Create(0, 112, 201);
  const C ring = disabled ? C::Create(190, 190, 190) : C::Create(150, 150, 150);
  const C face = disabled ? C::Create(235, 235, 235) : C::Create(255, 255, 255);
  const float r = c.Height * 0.5f, cy = c.Y + r, th = std::max(2.0f, c.Height * 0.25f), ty = cy - th * 0.5f;
  const float x0 = c.X + r, len = std::max(0.0f, c.Width - 2 * r);
  const float f = Max_ > Min_ ? std::clamp((Value_ - Min_) / (Max_ - Min_), 0.0f, 1.0f) : 0;
  // This is the inverse of SetValueFromX, which keeps the thumb near the pointer: 25 of 0 to 100
  // in a 160 × 16 box gives 8 + 144 * 0.25 = 44 from the left edge.
  const float tx = x0 + len * f;
  canvas->FillRoundRectUniform(c.X, ty, c.Width, th, th * 0.5f, track);
  if (tx - c.X > 0) canvas->FillRoundRectUniform(c.X, ty, tx - c.X, th, th * 0.5f, filled);
  // The thumb goes on last to cover the end of the filled part. Its face has a radius smaller by
  // 1, which leaves the ring visible, and is left out when that radius would not be positive.
  canvas->FillEllipse(tx - r, cy - r, 2 * r, 2 * r, ring);
  if (r > 1) canvas->FillEllipse(tx - (r - 1), cy - (r - 1), 2 * (r - 1), 2 * (r - 1), face);
}
