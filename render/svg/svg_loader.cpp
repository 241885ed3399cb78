// SVG document loading: the intrinsic size and viewBox of the root, the default state, the entry points
// the canvas and the views call, and the hooks through which the document's SMIL animations are collected,
// prepared, clocked and applied.
#include "base/format.h"
#include "base/strings.h"
#include "render/svg/svg_renderer.h"

#include <cmath>

// One row per property that ResolveBaseValue can default: name, whether it inherits, and initial
// value. The null initial value of color means that the host's current colour is used, which is
// known only at run time.
const TLumoraSvgPropertyDefault SvgPropertyDefaults[16] = {
    {"fill", true, "black"},          {"stroke", true, "none"},         {"color", true, nullptr},
    {"fill-opacity", true, "1"},      {"stroke-opacity", true, "1"},    {"stroke-width", true, "1"},
    {"stroke-dashoffset", true, "0"}, {"stroke-miterlimit", true, "4"}, {"font-size", true, "16"},
    {"visibility", true, "visible"},  {"opacity", false, "1"},          {"stop-opacity", false, "1"},
    {"stop-color", false, "black"},   {"flood-opacity", false, "1"},    {"flood-color", false, "black"},
    {"display", false, "inline"},
};

TLumoraSvgRendererBase::TLumoraSvgRendererBase() = default;

TLumoraSvgRendererBase::~TLumoraSvgRendererBase() {
  // A back end has already released what it holds; this clears the document.
  TLumoraSvgRendererBase::Clear();
}

void TLumoraSvgRendererBase::DrawText(std::string_view, float, float, const TLumoraSvgState&) {}

void TLumoraSvgRendererBase::DrawTextAt(std::string_view Text, float X, float Y,
                                        const TLumoraSvgState& State) {
  DrawText(Text, X, Y, State);
}

void TLumoraSvgRendererBase::DrawImage(const std::string&, float, float, float, float) {}

void TLumoraSvgRendererBase::ReleaseImages() {}
// The defaults here stand for a back end without the feature. Zero sizes and a false result let
// callers take their fallback path.
bool TLumoraSvgRendererBase::GetImageSize(const std::string&, float& W, float& H) {
  W = H = 0;
  return false;
}
// False makes ElementBounds report no box, so ApplyClipPath with objectBoundingBox units clips the
// element away entirely.
bool TLumoraSvgRendererBase::TakePathBounds(float& X, float& Y, float& W, float& H) {
  X = Y = W = H = 0;
  return false;
}
// False sends ApplyMask to its image or outline fallback, and EndMaskLayer is then not called.
bool TLumoraSvgRendererBase::BeginMaskLayer() { return false; }
void TLumoraSvgRendererBase::EndMaskLayer() {}
void TLumoraSvgRendererBase::PushOpacityInDeviceBox(float Opacity, const TLumoraPosition&) {
  PushOpacity(Opacity);
}
bool TLumoraSvgRendererBase::BeginMeasure() { return false; }
bool TLumoraSvgRendererBase::EndMeasure(TLumoraPosition& Area) {
  Area = TLumoraPosition{};
  return false;
}

// Empty text returns before Clear, so the current document survives it. Text that fails to parse
// has already cleared that document. Both failures leave Width and Height at 0.
bool TLumoraSvgRendererBase::LoadSvg(std::string_view Text, float& Width, float& Height) {
  Width = Height = 0;
  if (Text.empty()) return false;
  Clear();

  std::string text(Text);
  // The search starts after the nine characters of the marker itself. A '>' inside the bracketed
  // subset closes an entity declaration, not the DOCTYPE, so it is skipped. Without a closing '>'
  // the text goes to the parser unchanged.
  if (const size_t start = text.find("<!DOCTYPE"); start != std::string::npos) {
    bool inSubset = false;
    size_t end = std::string::npos;
    for (size_t i = start + 9; i < text.size(); ++i) {
      const char c = text[i];
      if (c == '[') {
        inSubset = true;
      } else if (c == ']') {
        inSubset = false;
      } else if (c == '>' && !inSubset) {
        end = i;
        break;
      }
    }
    if (end != std::string::npos) {
      // The entity declarations vanish with the erase, so they are expanded first. Afterwards
      // start and end must still bound the DOCTYPE, because the erase relies on them.
      ExpandDoctypeEntities(text, start, end);
      text.erase(start, end - start + 1);
    }
  }

  std::unique_ptr<TXMLDocument> doc = ParseXml(text);
  if (!doc) return false;
  TDOMElement* root = doc->DocumentElement();

  ParseViewBox(root->GetAttribute("viewBox"), ViewBoxX_, ViewBoxY_, ViewBoxWidth_, ViewBoxHeight_);
  // A missing size and a percentage both count as 0, which the steps below treat as not given.
  auto size = [root](std::string_view Name) -> float {
    const std::string_view v = Trim(root->GetAttribute(Name));
    if (v.empty() || v.back() == '%') return 0;
    return ParseLength(v);
  };
  float w = size("width"), h = size("height");
  // Read before the fallbacks fill in w and h, so it is true only when the root gave both sizes
  // itself.
  IntrinsicSize_ = w > 0 && h > 0;
  RootOverflowVisible_ = LowerCase(Trim(root->GetAttribute("overflow"))) != "hidden";

  const float vbw = ViewBoxWidth_, vbh = ViewBoxHeight_;
  // The order matters, since each step fills only what is still missing. A viewBox of 200 by 100
  // with height 50 gives width 200 * 50 / 100 = 100. Width 80 without a viewBox gives height 80,
  // and a root with neither size nor viewBox becomes 300 by 150.
  if (w <= 0 && h > 0 && vbw > 0 && vbh > 0) w = vbw * h / vbh;
  if (h <= 0 && w > 0 && vbw > 0 && vbh > 0) h = vbh * w / vbw;
  if (w <= 0 && vbw > 0) w = vbw;
  if (h <= 0 && vbh > 0) h = vbh;
  if (w <= 0 && h > 0) w = h;
  if (h <= 0 && w > 0) h = w;
  if (w <= 0) w = 300;
  if (h <= 0) h = 150;
  // w and h are positive by now, so both viewBox sizes are positive too. DrawDocument uses them as
  // the viewport and GetAspectRatio divides by the height.
  if (ViewBoxWidth_ <= 0) ViewBoxWidth_ = w;
  if (ViewBoxHeight_ <= 0) ViewBoxHeight_ = h;
  Width = w;
  Height = h;

  DefaultState_ = TLumoraSvgState();
  Language_ = "en";
  Document_ = std::move(doc);
  // Root_ points into the tree that Document_ owns. Moving the unique_ptr does not move the tree,
  // so the pointer stays valid until the document is released.
  Root_ = root;
  IndexDocument(Root_);
  // Target ids are resolved through FindById and the default colour through DefaultState_, so the
  // index and the default state must be ready before this call.
  PrepareAnimations();
  RootState_ = TLumoraSvgState();
  ComputeState(RootState_, Root_, DefaultState_);
  return true;
}

bool TLumoraSvgRendererBase::LoadSvgFromBuffer(const void* Data, int32_t Size, float& Width, float& Height) {
  if (!Data || Size <= 0) {
    Width = Height = 0;
    return false;
  }
  return LoadSvg(std::string_view(static_cast<const char*>(Data), static_cast<size_t>(Size)), Width, Height);
}

float TLumoraSvgRendererBase::GetAspectRatio() const {
  return ViewBoxHeight_ <= 0 ? 0 : ViewBoxWidth_ / ViewBoxHeight_;
}

void TLumoraSvgRendererBase::SetCurrentColor(const TLumoraWebColor& Color) {
  if (TLumoraWebColor::Equals(Color, DefaultState_.CurrentColor)) return;
  DefaultState_.CurrentColor = Color;
  // RootState_ was derived from the default state and would keep the old colour if it were not
  // computed again.
  if (Root_) ComputeState(RootState_, Root_, DefaultState_);
  // Gradients read so far keep their place in the cache (the first of two with one id stays the one used);
  // only their currentColor stops change.
  for (auto& [id, gradient] : GradientMap_)
    for (TLumoraSvgGradientStop& stop : gradient->Stops)
      if (stop.FollowsCurrentColor) stop.Color = StopColor(Color, stop.Opacity);
}

// Shared by the renderers of one thread, so a document drawn from inside another one sees the
// outer depth and budget.
thread_local TLumoraSvgRendererBase::TNestedDrawing TLumoraSvgRendererBase::NestedDrawing_;

void TLumoraSvgRendererBase::DrawDocument() {
  if (!Root_) return;
  // An image can hold documents that hold images, each drawn many times over: without a shared budget the
  // work would grow exponentially with the nesting.
  TNestedDrawing& nested = NestedDrawing_;
  // This return comes before the guard exists, so it leaves the depth unchanged. Only the
  // outermost drawing refills the shared budget.
  if (nested.Depth >= MaxNestedImageDepth) return;
  if (nested.Depth == 0) nested.Budget = NestedImageElementBudget;
  struct TDepthGuard {
    TNestedDrawing& N;
    ~TDepthGuard() { --N.Depth; }
  } guard{nested};
  ++nested.Depth;
  // Animations come before the walk because they can replace the RootState_ that the walk starts
  // from.
  if (AnimationSet_) ApplyAnimations();
  // Refilled for every drawing. Outlines inside uses and nested markers draw on the same count.
  ElementBudget_ = 100000;
  ViewportWidth_ = ViewBoxWidth_;
  ViewportHeight_ = ViewBoxHeight_;
  WalkChildren(Root_, RootState_);
}

void TLumoraSvgRendererBase::SetAnimationTime(double Seconds) {
  // NaN compares unequal to everything, so if it were stored each later call would mark the
  // animations dirty again.
  if (std::isnan(Seconds) || Seconds < 0) Seconds = 0;
  if (Seconds > 10000000) Seconds = 10000000;
  if (Seconds != AnimationTime_) {
    AnimationTime_ = Seconds;
    AnimationsDirty_ = true;
  }
}

std::unique_ptr<TLumoraSvgAnimTimeline> TLumoraSvgRendererBase::CreateTimeline() const {
  return AnimationSet_ ? AnimationSet_->CreateTimeline() : nullptr;
}

TDOMElement* TLumoraSvgRendererBase::FindById(std::string_view Id) const {
  const auto it = IdMap_.find(std::string(Id));
  return it == IdMap_.end() ? nullptr : it->second;
}

// Without an href the parent is the target. With "#id" the id is stored and looked up in
// PrepareAnimations, because the target may stand later in the document. Other references are
// skipped.
void TLumoraSvgRendererBase::ReadAnimationElement(TDOMElement* Animation, TDOMElement* Parent, uint8_t Kind) {
  const std::string href = GetHref(Animation);
  if (!href.empty() && href[0] != '#') return;
  TLumoraSvgAnimSource s;
  s.Kind = Kind;
  s.AttributeName = GetAttr(Animation, "attributeName");
  s.Type = GetAttr(Animation, "type");
  s.Values = GetAttr(Animation, "values");
  s.From = GetAttr(Animation, "from");
  s.To = GetAttr(Animation, "to");
  s.By = GetAttr(Animation, "by");
  s.Dur = GetAttr(Animation, "dur");
  s.Begin = GetAttr(Animation, "begin");
  s.End = GetAttr(Animation, "end");
  s.RepeatCount = GetAttr(Animation, "repeatCount");
  s.RepeatDur = GetAttr(Animation, "repeatDur");
  s.Fill = GetAttr(Animation, "fill");
  s.CalcMode = GetAttr(Animation, "calcMode");
  s.KeyTimes = GetAttr(Animation, "keyTimes");
  s.KeySplines = GetAttr(Animation, "keySplines");
  s.Additive = GetAttr(Animation, "additive");
  s.Accumulate = GetAttr(Animation, "accumulate");
  if (!AnimationSet_) AnimationSet_ = std::make_unique<TLumoraSvgAnimationSet>();
  if (href.empty())
    AnimationSet_->AddAnimation(Parent, std::string(), s);
  else
    AnimationSet_->AddAnimation(nullptr, href.substr(1), s);
}

void TLumoraSvgRendererBase::PrepareAnimations() {
  if (!AnimationSet_) return;
  for (const auto& a : AnimationSet_->Animations())
    if (!a->TargetId().empty()) a->SetTargetElement(FindById(a->TargetId()));
  AnimationSet_->Prepare(
      [](std::string_view Text, TLumoraWebColor& Color) { return ParseSvgColor(Text, Color); },
      [this](const TDOMElement* Element, std::string_view Name) { return ResolveBaseValue(Element, Name); });
  // Dropping a set without groups lets the later null tests skip all animation work.
  if (AnimationSet_->Groups().empty()) {
    AnimationSet_.reset();
    return;
  }
  for (const auto& g : AnimationSet_->Groups()) {
    const TDOMElement* e = g->TargetElement();
    // Gradients and patterns are cached after they are read, so animating one of them means
    // emptying the caches at each evaluation.
    if (e && (e->TagName == "stop" || e->TagName == "lineargradient" || e->TagName == "radialgradient" ||
              e->TagName == "pattern"))
      PaintServersAnimated_ = true;
  }
  // The first drawing must evaluate even if SetAnimationTime is never called with a new time.
  AnimationsDirty_ = true;
}

void TLumoraSvgRendererBase::ApplyAnimations() {
  if (!AnimationsDirty_ || !AnimationSet_) return;
  AnimationsDirty_ = false;
  AnimationSet_->Evaluate(AnimationTime_);
  if (PaintServersAnimated_) {
    GradientMap_.clear();
    PatternMap_.clear();
  }
  // RootState_ is kept between drawings, so animated attributes on the root reach it only through
  // this call.
  if (Root_ && AnimationSet_->HasAnimatedAttributes(Root_)) ComputeState(RootState_, Root_, DefaultState_);
}

// Looks at the style declaration first, then the attribute, and climbs to the parent only for
// inherited properties. With stroke-width 3 on a group, a rect without its own value gets "3". An
// opacity on the group is not taken over, and the rect gets "1". A property outside the table
// gives its own value or an empty string.
std::string TLumoraSvgRendererBase::ResolveBaseValue(const TDOMElement* Element,
                                                     std::string_view Name) const {
  const TLumoraSvgPropertyDefault* row = nullptr;
  for (const TLumoraSvgPropertyDefault& d : SvgPropertyDefaults)
    if (SameText(d.Name, Name)) {
      row = &d;
      break;
    }
  for (const TDOMElement* e = Element; e;) {
    std::string v = GetDeclarationValue(GetElementStyleText(e), Name);
    if (v.empty()) v = GetAttr(e, Name);
    if (!v.empty() && !SameText(v, "inherit")) return v;
    if (!row || !row->Inherited || !e->ParentNode || e->ParentNode->NodeType != TDOMNode::ntElement) break;
    e = static_cast<const TDOMElement*>(e->ParentNode);
  }
  if (!row) return {};
  if (!row->Initial) {
    const TLumoraWebColor& c = DefaultState_.CurrentColor;
    return Format("rgb(%d,%d,%d)", {c.R, c.G, c.B});
  }
  return row->Initial;
}
