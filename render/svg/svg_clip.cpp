// SVG clipping paths and masks, and the outlines they are made of.
//
// A clip path is the union of its children's outlines (non-zero rule), in user space or in units of the
// element's bounding box, under the clip path's own transform. A mask is drawn into an off-screen layer whose
// luminance masks the element, where the back end has layers; without them, one image is used as a mask
// layer, or the outlines of the mask's shapes as a clip with the even-odd rule. In clip paths colours,
// opacities and strokes play no part. The outline builder emits an element's geometry with every point
// transformed by a matrix; inside use references every element it visits costs one unit of the drawing's
// element budget, so that nested uses cannot multiply one clip path into an unbounded number of outlines.
#include "base/strings.h"
#include "render/svg/svg_renderer.h"

#include <algorithm>

bool TLumoraSvgRendererBase::ElementBounds(const TDOMElement* Element, float& X, float& Y, float& W,
                                           float& H) {
  PathStarted_ = false;
  AppendShapeOutline(Element, MatrixIdentity());
  return TakePathBounds(X, Y, W, H);
}

void TLumoraSvgRendererBase::ApplyClipPath(const TDOMElement* Element) {
  if (IdMap_.empty()) return;
  std::string ref = GetAttr(Element, "clip-path");
  if (ref.empty()) ref = GetDeclarationValue(GetElementStyleText(Element), "clip-path");
  const std::string id = ExtractUrlId(ref);
  if (id.empty()) return;
  const TDOMElement* clip = FindById(id);
  if (!clip) return;
  // objectBoundingBox: the outlines are in units of the element's bounding box; an element without one is
  // clipped away. The clip path's own transform applies to its content inside those units.
  TLumoraMatrix units = MatrixIdentity();
  if (SameText(Trim(GetAttr(clip, "clipPathUnits")), "objectBoundingBox")) {
    float x = 0, y = 0, w = 0, h = 0;
    if (!ElementBounds(Element, x, y, w, h) || !(w > 0) || !(h > 0)) {
      ClipToPath(/*EvenOdd=*/false);  // no outline: nothing shows
      return;
    }
    units = TLumoraMatrix{w, 0, 0, h, x, y};
  }
  TLumoraMatrix own;
  if (GetElementTransform(clip, own)) units = MatrixMultiply(units, own);
  for (const TDOMNode* n = clip->FirstChild; n; n = n->NextSibling) {
    if (n->NodeType != TDOMNode::ntElement) continue;
    const auto* child = static_cast<const TDOMElement*>(n);
    TLumoraMatrix m;
    GetElementTransform(child, m);
    AppendShapeOutline(child, MatrixMultiply(units, m));
  }
  ClipToPath(/*EvenOdd=*/false);
}

void TLumoraSvgRendererBase::ApplyMask(const TDOMElement* Element, bool& Pushed) {
  Pushed = false;
  if (IdMap_.empty()) return;
  std::string ref = GetAttr(Element, "mask");
  if (ref.empty()) ref = GetDeclarationValue(GetElementStyleText(Element), "mask");
  const std::string id = ExtractUrlId(ref);
  if (id.empty()) return;
  const TDOMElement* mask = FindById(id);
  if (!mask || mask->TagName != "mask") return;

  // A back end with layers draws the mask's content off screen and masks with its luminance.
  constexpr int32_t kMaxMaskDepth = 3;
  if (MaskDepth_ < kMaxMaskDepth) {
    const bool boxUnits = !SameText(Trim(GetAttr(mask, "maskUnits")), "userSpaceOnUse");
    const bool boxContent = SameText(Trim(GetAttr(mask, "maskContentUnits")), "objectBoundingBox");
    if (BeginMaskLayer()) {
      Pushed = true;
      float bx = 0, by = 0, bw = 0, bh = 0;
      if ((boxUnits || boxContent) && !(ElementBounds(Element, bx, by, bw, bh) && bw > 0 && bh > 0)) {
        EndMaskLayer();  // units of a box the element does not have: the empty mask lets nothing through
        return;
      }
      SaveState();
      // The mask's region (by default the bounding box grown by 10 % on every side).
      float rx, ry, rw, rh;
      if (boxUnits) {
        auto fraction = [&](const char* Name, float Default) {
          const std::string v = GetAttr(mask, Name);
          return v.empty() ? Default : ParseLength(v);
        };
        rx = bx + fraction("x", -0.1f) * bw;
        ry = by + fraction("y", -0.1f) * bh;
        rw = fraction("width", 1.2f) * bw;
        rh = fraction("height", 1.2f) * bh;
      } else {
        rx = ParseLengthRef(GetAttr(mask, "x", "-10%"), ViewportWidth_);
        ry = ParseLengthRef(GetAttr(mask, "y", "-10%"), ViewportHeight_);
        rw = ParseLengthRef(GetAttr(mask, "width", "120%"), ViewportWidth_);
        rh = ParseLengthRef(GetAttr(mask, "height", "120%"), ViewportHeight_);
      }
      MoveTo(rx, ry);
      LineTo(rx + std::max(rw, 0.0f), ry);
      LineTo(rx + std::max(rw, 0.0f), ry + std::max(rh, 0.0f));
      LineTo(rx, ry + std::max(rh, 0.0f));
      ClosePath();
      ClipToPath(/*EvenOdd=*/false);
      if (boxContent) Transform(TLumoraMatrix{bw, 0, 0, bh, bx, by});
      TLumoraSvgState maskState;
      ComputeState(maskState, mask, RootState_);
      ++MaskDepth_;
      try {
        WalkChildren(mask, maskState);
      } catch (...) {
        --MaskDepth_;
        RestoreState();
        EndMaskLayer();
        Pushed = false;
        throw;
      }
      --MaskDepth_;
      RestoreState();
      EndMaskLayer();
      return;
    }
  }

  const TDOMElement* image = nullptr;
  for (const TDOMNode* n = mask->FirstChild; n && !image; n = n->NextSibling) {
    if (n->NodeType != TDOMNode::ntElement) continue;
    const auto* child = static_cast<const TDOMElement*>(n);
    if (child->TagName == "image") {
      image = child;
    } else if (child->TagName == "use") {
      const std::string href = GetHref(child);
      if (href.size() > 1 && href[0] == '#') {
        const TDOMElement* target = FindById(std::string_view(href).substr(1));
        if (target && target->TagName == "image") image = target;
      }
    }
  }
  if (image) {
    const std::string href = GetHref(image);
    if (!href.empty()) {
      const float x = ParseLengthRef(GetAttr(image, "x", "0"), ViewportWidth_);
      const float y = ParseLengthRef(GetAttr(image, "y", "0"), ViewportHeight_);
      const float w = ParseLengthRef(GetAttr(image, "width", "0"), ViewportWidth_);
      const float h = ParseLengthRef(GetAttr(image, "height", "0"), ViewportHeight_);
      if (w > 0 && h > 0) {
        PushImageMask(href, x, y, w, h);
        Pushed = true;
      }
      return;
    }
  }
  PathStarted_ = false;
  for (const TDOMNode* n = mask->FirstChild; n; n = n->NextSibling) {
    if (n->NodeType != TDOMNode::ntElement) continue;
    const auto* child = static_cast<const TDOMElement*>(n);
    TLumoraMatrix m;
    GetElementTransform(child, m);
    AppendShapeOutline(child, m);
  }
  if (PathStarted_) ClipToPath(/*EvenOdd=*/true);
}

void TLumoraSvgRendererBase::EmitEllipse(float CX, float CY, float RX, float RY, const TLumoraMatrix& M) {
  const float kx = OutlineKappa * RX, ky = OutlineKappa * RY;
  const float pts[13][2] = {
      {CX, CY - RY},      {CX + kx, CY - RY}, {CX + RX, CY - ky}, {CX + RX, CY},      {CX + RX, CY + ky},
      {CX + kx, CY + RY}, {CX, CY + RY},      {CX - kx, CY + RY}, {CX - RX, CY + ky}, {CX - RX, CY},
      {CX - RX, CY - ky}, {CX - kx, CY - RY}, {CX, CY - RY},
  };
  float t[13][2];
  for (int i = 0; i < 13; ++i) MatrixTransformPoint(M, pts[i][0], pts[i][1], t[i][0], t[i][1]);
  MoveTo(t[0][0], t[0][1]);
  for (int i = 1; i < 13; i += 3)
    CurveTo(t[i][0], t[i][1], t[i + 1][0], t[i + 1][1], t[i + 2][0], t[i + 2][1]);
}

void TLumoraSvgRendererBase::AppendEllipseOutline(float CX, float CY, float RX, float RY) {
  EmitEllipse(CX, CY, RX, RY, MatrixIdentity());
}

void TLumoraSvgRendererBase::AppendShapeOutline(const TDOMElement* Element, const TLumoraMatrix& Matrix) {
  if (!Element) return;
  if (OutlineUseDepth_ > 0) {  // inside a use: charged like the walk charges elements inside uses
    if (ElementBudget_ <= 0) return;
    --ElementBudget_;
  }
  const std::string& tag = Element->TagName;
  auto moveTo = [&](float X, float Y) {
    float x, y;
    MatrixTransformPoint(Matrix, X, Y, x, y);
    MoveTo(x, y);
    PathStarted_ = true;
  };
  auto lineTo = [&](float X, float Y) {
    float x, y;
    MatrixTransformPoint(Matrix, X, Y, x, y);
    LineTo(x, y);
  };
  auto curveTo = [&](float X1, float Y1, float X2, float Y2, float X3, float Y3) {
    float a, b, c, d, e, f;
    MatrixTransformPoint(Matrix, X1, Y1, a, b);
    MatrixTransformPoint(Matrix, X2, Y2, c, d);
    MatrixTransformPoint(Matrix, X3, Y3, e, f);
    CurveTo(a, b, c, d, e, f);
  };
  auto length = [&](const char* Name, float Reference) {
    return ParseLengthRef(GetAttr(Element, Name, "0"), Reference);
  };

  if (tag == "path") {
    const std::string d = GetAttr(Element, "d");
    if (d.empty()) return;
    const TLumoraSvgPathCmdList commands = ParsePathData(d);
    EmitPathCommands(commands, &Matrix);
  } else if (tag == "rect") {
    const float x = length("x", ViewportWidth_), y = length("y", ViewportHeight_);
    const float w = length("width", ViewportWidth_), h = length("height", ViewportHeight_);
    float rx = length("rx", ViewportWidth_), ry = length("ry", ViewportHeight_);
    if (rx > 0 && ry == 0) ry = rx;
    if (ry > 0 && rx == 0) rx = ry;
    if (!(w > 0 && h > 0)) return;
    if (rx <= 0 && ry <= 0) {
      moveTo(x, y);
      lineTo(x + w, y);
      lineTo(x + w, y + h);
      lineTo(x, y + h);
    } else {
      rx = std::min(rx, w / 2);
      ry = std::min(ry, h / 2);
      const float kx = OutlineKappa * rx, ky = OutlineKappa * ry;
      moveTo(x + rx, y);
      lineTo(x + w - rx, y);
      curveTo(x + w - rx + kx, y, x + w, y + ry - ky, x + w, y + ry);
      lineTo(x + w, y + h - ry);
      curveTo(x + w, y + h - ry + ky, x + w - rx + kx, y + h, x + w - rx, y + h);
      lineTo(x + rx, y + h);
      curveTo(x + rx - kx, y + h, x, y + h - ry + ky, x, y + h - ry);
      lineTo(x, y + ry);
      curveTo(x, y + ry - ky, x + rx - kx, y, x + rx, y);
    }
    ClosePath();
  } else if (tag == "circle" || tag == "ellipse") {
    const float cx = length("cx", ViewportWidth_), cy = length("cy", ViewportHeight_);
    float rx, ry;
    if (tag == "circle") {
      rx = ry = length("r", ViewportDiagonal());
    } else {
      rx = length("rx", ViewportWidth_);
      ry = length("ry", ViewportHeight_);
    }
    if (!(rx > 0 && ry > 0)) return;
    EmitEllipse(cx, cy, rx, ry, Matrix);
    PathStarted_ = true;
    ClosePath();
  } else if (tag == "polygon" || tag == "polyline") {
    const TLumoraSingleArray p = ParseNumberList(GetAttr(Element, "points"));
    if (p.size() < 4) return;
    moveTo(p[0], p[1]);
    for (size_t k = 1; k < p.size() / 2; ++k) lineTo(p[2 * k], p[2 * k + 1]);
    ClosePath();
  } else if (tag == "g") {
    for (const TDOMNode* n = Element->FirstChild; n; n = n->NextSibling) {
      if (n->NodeType != TDOMNode::ntElement) continue;
      const auto* child = static_cast<const TDOMElement*>(n);
      TLumoraMatrix m;
      AppendShapeOutline(child, GetElementTransform(child, m) ? MatrixMultiply(Matrix, m) : Matrix);
    }
  } else if (tag == "use") {
    const std::string href = GetHref(Element);
    if (href.empty() || href[0] != '#' || OutlineUseDepth_ >= MaxUseDepth) return;
    const TDOMElement* target = FindById(std::string_view(href).substr(1));
    if (!target) return;
    const TSvgRestoreOnExit depth(OutlineUseDepth_);
    ++OutlineUseDepth_;
    AppendShapeOutline(target, Matrix);
  }
}
