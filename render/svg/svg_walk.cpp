// The SVG element walk: whether an element is drawn at all (display, the element budget, visibility) and
// what it draws: shapes, text, images and the containers g, a, nested svg, use (with symbol) and switch.
// Every other element (symbol outside use, marker, clipPath, mask, pattern, style, ...) is skipped with its
// subtree; defs and gradients are only registered.
#include "base/strings.h"
#include "render/svg/svg_renderer.h"

#include <cmath>

namespace {

bool IsElement(const TDOMNode* N) { return N->NodeType == TDOMNode::ntElement; }

}  // namespace

TLumoraSvgElementFrame::TLumoraSvgElementFrame(TLumoraSvgRendererBase& R, const TDOMElement* E,
                                               const TLumoraSvgState& S, bool WithMask, bool SinglePaint)
    : R_(R), State_(S) {
  R_.SaveState();
  bool layer = S.Opacity < 1 || std::isnan(S.Opacity);
  if (layer && SinglePaint && S.Opacity >= 0) {
    // One paint seen through the opacity is that paint with its opacity multiplied.
    Folded_ = std::make_unique<TLumoraSvgState>(S);
    Folded_->Opacity = 1;
    if (S.HasFill)
      Folded_->FillOpacity *= S.Opacity;
    else
      Folded_->StrokeOpacity *= S.Opacity;
    layer = false;
  }
  // Measured before the element's own transform applies (the walk applies it again); the box is in device
  // pixels, which no later transform changes.
  // A clip outline, a mask's content or the measuring walk may fail; the destructor does not run then, so
  // what was pushed is undone here.
  try {
    TLumoraPosition area;
    const bool measured = layer && R_.MeasurePaintedArea(E, S, area);
    R_.ApplyTransform(E);
    R_.ApplyClipPath(E);
    if (WithMask) R_.ApplyMask(E, Mask_);
    if (layer) R_.BeginGroupOpacity(S, measured ? &area : nullptr, Opacity_);
  } catch (...) {
    if (Opacity_) R_.PopOpacity();
    if (Mask_) R_.PopImageMask();
    R_.RestoreState();
    throw;
  }
}

TLumoraSvgElementFrame::~TLumoraSvgElementFrame() {
  if (Opacity_) R_.PopOpacity();
  if (Mask_) R_.PopImageMask();
  R_.RestoreState();
}

bool TLumoraSvgRendererBase::MeasurePaintedArea(const TDOMElement* Element, const TLumoraSvgState& State,
                                                TLumoraPosition& Area) {
  Area = TLumoraPosition{};
  if (!BeginMeasure()) return false;
  // The walk charges its budgets as drawing does; the drawing that follows must find them as they were.
  struct TRestore {
    TLumoraSvgRendererBase& R;
    TLumoraPosition& Area;
    int32_t Elements, Images, Nested;
    bool PathStarted;
    ~TRestore() {
      R.ElementBudget_ = Elements;
      R.ImageSearchBudget_ = Images;
      NestedDrawing_.Budget = Nested;
      R.PathStarted_ = PathStarted;
      R.EndMeasure(Area);
    }
  } restore{*this, Area, ElementBudget_, ImageSearchBudget_, NestedDrawing_.Budget, PathStarted_};
  WalkElement(Element, State);
  return true;
}

void TLumoraSvgRendererBase::WalkChildren(const TDOMElement* Element, const TLumoraSvgState& State) {
  if (!Element) return;
  for (const TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
    if (!IsElement(n)) continue;
    const auto* child = static_cast<const TDOMElement*>(n);
    TLumoraSvgState s;
    ComputeState(s, child, State);
    WalkElement(child, s);
  }
}

void TLumoraSvgRendererBase::WalkElement(const TDOMElement* Element, const TLumoraSvgState& State) {
  std::string display = GetAttr(Element, "display");
  if (display.empty()) display = GetDeclarationValue(GetAttr(Element, "style"), "display");
  if (display.empty()) display = GetDeclarationValue(GetElementStyleText(Element), "display");
  if (display == "none") return;
  // Inside nested uses and markers, and inside pattern content (drawn once per tile), elements are charged.
  if (UseDepth_ > 1 || MarkerDepth_ > 1 || PatternDepth_ > 0) {
    if (ElementBudget_ <= 0) return;
    --ElementBudget_;
  }
  if (NestedDrawing_.Depth > 1) {  // inside an SVG image drawn by another document
    if (NestedDrawing_.Budget <= 0) return;
    --NestedDrawing_.Budget;
  }
  const std::string& tag = Element->TagName;
  if (tag == "symbol") return;
  if (State.Hidden && tag != "g" && tag != "a" && tag != "svg" && tag != "use" && tag != "switch" &&
      tag != "text")
    return;

  if (tag == "g" || tag == "a") {
    TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true);
    WalkChildren(Element, State);
  } else if (tag == "svg") {
    DrawNestedSvg(Element, State);
  } else if (tag == "rect") {
    DrawRect(Element, State);
  } else if (tag == "circle") {
    DrawCircle(Element, State);
  } else if (tag == "ellipse") {
    DrawEllipse(Element, State);
  } else if (tag == "line") {
    DrawLine(Element, State);
  } else if (tag == "polyline") {
    DrawPoly(Element, State, /*Closed=*/false);
  } else if (tag == "polygon") {
    DrawPoly(Element, State, /*Closed=*/true);
  } else if (tag == "path") {
    DrawPath(Element, State);
  } else if (tag == "text") {
    RenderText(Element, State);
  } else if (tag == "image") {
    DrawImageElement(Element, State);
  } else if (tag == "use") {
    DrawUse(Element, State);
  } else if (tag == "switch") {
    DrawSwitch(Element, State);
  } else if (tag == "defs") {
    CollectGradients(Element);
  } else if (tag == "lineargradient" || tag == "radialgradient") {
    ParseGradient(Element, tag == "radialgradient");
  }
}

void TLumoraSvgRendererBase::DrawUse(const TDOMElement* Element, const TLumoraSvgState& State) {
  if (IdMap_.empty() || UseDepth_ >= MaxUseDepth) return;
  const std::string href = GetHref(Element);
  if (href.empty() || href[0] != '#') return;
  const TDOMElement* target = FindById(std::string_view(href).substr(1));
  if (!target) return;
  for (const TDOMNode* n = Element; n; n = n->ParentNode)
    if (n == target) return;  // the use itself or one of its ancestors

  const float x = ParseLengthRef(GetAttr(Element, "x", "0"), ViewportWidth_);
  const float y = ParseLengthRef(GetAttr(Element, "y", "0"), ViewportHeight_);
  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true);
  if (std::fabs(x) > 1e-4f || std::fabs(y) > 1e-4f) Transform(MatrixTranslate(x, y));
  TLumoraSvgState targetState;
  ComputeState(targetState, target, State);
  const TSvgRestoreOnExit useDepth(UseDepth_);
  ++UseDepth_;
  if (target->TagName != "symbol") {
    WalkElement(target, targetState);
  } else {
    // The symbol's viewport: the use's width and height, 100 % when not given.
    const float w = ParseLengthRef(GetAttr(Element, "width", "100%"), ViewportWidth_);
    const float h = ParseLengthRef(GetAttr(Element, "height", "100%"), ViewportHeight_);
    float vx = 0, vy = 0, vw = 0, vh = 0;
    ParseViewBox(GetAttr(target, "viewBox"), vx, vy, vw, vh);
    const TSvgRestoreOnExit viewportWidth(ViewportWidth_), viewportHeight(ViewportHeight_);
    if (vw > 1e-4f && vh > 1e-4f && w > 1e-4f && h > 1e-4f) {
      bool slice = false;
      Transform(FitViewBox(vx, vy, vw, vh, 0, 0, w, h, GetAttr(target, "preserveAspectRatio"), slice));
      SetViewport(vw, vh);
    }
    WalkChildren(target, targetState);
  }
}

void TLumoraSvgRendererBase::DrawSwitch(const TDOMElement* Element, const TLumoraSvgState& State) {
  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/false);
  const TDOMElement* chosen = nullptr;
  const TDOMElement* fallback = nullptr;
  for (const TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
    if (!IsElement(n)) continue;
    const auto* child = static_cast<const TDOMElement*>(n);
    const std::string languages = GetAttr(child, "systemLanguage");
    if (!languages.empty()) {
      if (MatchesSystemLanguage(languages)) {
        chosen = child;
        break;
      }
      continue;
    }
    if (!fallback && GetAttr(child, "requiredFeatures").empty() &&
        GetAttr(child, "requiredExtensions").empty())
      fallback = child;
  }
  if (!chosen) chosen = fallback;
  if (!chosen) return;
  TLumoraSvgState s;
  ComputeState(s, chosen, State);
  WalkElement(chosen, s);
}

bool TLumoraSvgRendererBase::MatchesSystemLanguage(std::string_view List) const {
  size_t i = 0;
  while (i < List.size()) {
    while (i < List.size() && (List[i] == ' ' || List[i] == ',')) ++i;
    const size_t start = i;
    while (i < List.size() && List[i] != ' ' && List[i] != ',') ++i;
    if (i == start) break;
    const std::string entry = LowerCase(List.substr(start, i - start));
    if (entry == Language_) return true;
    if (entry.size() < Language_.size() && Language_.compare(0, entry.size(), entry) == 0 &&
        Language_[entry.size()] == '-')
      return true;
  }
  return false;
}

void TLumoraSvgRendererBase::DrawNestedSvg(const TDOMElement* Element, const TLumoraSvgState& State) {
  const float x = ParseLengthRef(GetAttr(Element, "x", "0"), ViewportWidth_);
  const float y = ParseLengthRef(GetAttr(Element, "y", "0"), ViewportHeight_);
  const float w = ParseLengthRef(GetAttr(Element, "width", "0"), ViewportWidth_);
  const float h = ParseLengthRef(GetAttr(Element, "height", "0"), ViewportHeight_);
  float vx = 0, vy = 0, vw = 0, vh = 0;
  ParseViewBox(GetAttr(Element, "viewBox"), vx, vy, vw, vh);
  std::string overflow = GetAttr(Element, "overflow");
  if (overflow.empty()) overflow = GetDeclarationValue(GetElementStyleText(Element), "overflow");
  const std::string lower = LowerCase(Trim(overflow));
  const bool clips = lower != "visible" && w > 0 && h > 0;

  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/false);
  if (std::fabs(x) > 1e-4f || std::fabs(y) > 1e-4f) Transform(MatrixTranslate(x, y));
  if (clips) {
    MoveTo(0, 0);
    LineTo(w, 0);
    LineTo(w, h);
    LineTo(0, h);
    ClosePath();
    ClipToPath(/*EvenOdd=*/false);
  }
  if (vw > 1e-4f && vh > 1e-4f && w > 1e-4f && h > 1e-4f) {
    bool slice = false;
    Transform(FitViewBox(vx, vy, vw, vh, 0, 0, w, h, GetAttr(Element, "preserveAspectRatio"), slice));
  }
  const TSvgRestoreOnExit viewportWidth(ViewportWidth_), viewportHeight(ViewportHeight_);
  if (vw > 1e-4f && vh > 1e-4f)
    SetViewport(vw, vh);
  else if (w > 1e-4f && h > 1e-4f)
    SetViewport(w, h);
  WalkChildren(Element, State);
}

void TLumoraSvgRendererBase::DrawImageElement(const TDOMElement* Element, const TLumoraSvgState& State) {
  const std::string href = GetHref(Element);
  const float x = ParseLengthRef(GetAttr(Element, "x", "0"), ViewportWidth_);
  const float y = ParseLengthRef(GetAttr(Element, "y", "0"), ViewportHeight_);
  const float w = ParseLengthRef(GetAttr(Element, "width", "0"), ViewportWidth_);
  const float h = ParseLengthRef(GetAttr(Element, "height", "0"), ViewportHeight_);
  if (href.empty() || !(w > 0) || !(h > 0)) return;
  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true);
  // The image's own size fitted into the rectangle as preserveAspectRatio says; a sliced image is clipped
  // to the rectangle.
  float iw = 0, ih = 0;
  if (!GetImageSize(href, iw, ih)) {
    DrawImage(href, x, y, w, h);
    return;
  }
  bool slice = false;
  const TLumoraMatrix m =
      FitViewBox(0, 0, iw, ih, x, y, w, h, GetAttr(Element, "preserveAspectRatio"), slice);
  if (slice) {
    MoveTo(x, y);
    LineTo(x + w, y);
    LineTo(x + w, y + h);
    LineTo(x, y + h);
    ClosePath();
    ClipToPath(/*EvenOdd=*/false);
  }
  DrawImage(href, m.DX, m.DY, iw * m.M11, ih * m.M22);
}
