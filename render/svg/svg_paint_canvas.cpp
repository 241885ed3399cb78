// SVG paint servers on the canvas: gradients as the canvas's gradient layers (repeat and reflect as the
// layers' own spread, so every period of the painted area lies where the gradient's formula puts it),
// patterns as tiled images or clipped per-tile content.
//
// Every quantity that could become large (tile indexes from a tiny tile over a large box) is computed in
// double precision and clamped before it is turned into an integer, so the 100,000-tile limit always holds.
#include "render/svg/svg_renderer_canvas.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMaxTiles = 100000;
// Pattern content can itself be filled with patterns. This limit ends a pattern that contains
// itself.
constexpr int kMaxPatternDepth = 3;
constexpr int32_t kMaxTileImageSide = 4096;

// Keeps the tile count finite. With an infinite or NaN index the count could be NaN, which passes
// the test against kMaxTiles, and the loops would run. Up to 1e15 a double still holds every whole
// number exactly, so adding or subtracting 1 works.
double ClampIndex(double V) {
  if (std::isnan(V)) return 0;
  return V < -1e15 ? -1e15 : V > 1e15 ? 1e15 : V;
}

}  // namespace

TLumoraWebColor TLumoraSvgCanvasRenderer::ColorWithOpacity(const TLumoraWebColor& C, float Opacity) {
  // The opacity multiplies the alpha the colour already has: 255 at 0.5 is 127.5 and rounds to
  // 128.
  const double a = std::nearbyint(static_cast<double>(C.A) * Opacity);
  return TLumoraWebColor::WithAlpha(C, static_cast<uint8_t>(a < 0 ? 0 : a > 255 ? 255 : a));
}

void TLumoraSvgCanvasRenderer::AddGradientStops(TLumoraGradientBase& Layer, const TLumoraSvgGradient& G,
                                                float Opacity) {
  for (const TLumoraSvgGradientStop& s : G.Stops)
    Layer.Stops.push_back(TLumoraColorPoint::Create(s.Offset, ColorWithOpacity(s.Color, Opacity)));
}

// Any spread other than repeat and reflect, or none at all, becomes pad.
void TLumoraSvgCanvasRenderer::SetSpread(TLumoraGradientBase& Layer, const TLumoraSvgGradient& G) {
  Layer.Spread = G.HasSpread && (G.Spread == gsRepeat || G.Spread == gsReflect) ? G.Spread : uint8_t{gsPad};
}

// Every way out either paints the path or discards it, so a shape that cannot be painted does not
// leave its outline for the next one.
void TLumoraSvgCanvasRenderer::PaintWithGradient(const TLumoraSvgState& State, bool Stroke, bool EvenOdd) {
  TLumoraCanvas& c = *Canvas_;
  const TLumoraSvgGradient* g = ResolveGradient(Stroke ? State.StrokeRef : State.FillRef);
  const float opacity = Stroke ? State.StrokeOpacity : State.FillOpacity;
  const uint8_t rule = EvenOdd ? 1 : 0;
  if (!g || g->Stops.empty()) {
    c.DiscardPath();
    return;
  }
  // One stop means a flat colour. It is handled before the box is examined, so it also paints
  // shapes without a usable bounding box.
  if (g->Stops.size() == 1) {
    const TLumoraWebColor color = ColorWithOpacity(g->Stops.front().Color, opacity);
    if (Stroke)
      c.StrokePath(color, State.StrokeWidth);
    else
      c.FillPath(color, rule);
    return;
  }
  const double x = MinX_, y = MinY_, w = static_cast<double>(MaxX_) - MinX_,
               h = static_cast<double>(MaxY_) - MinY_;
  const bool box = !g->UserSpaceUnits;
  // Units of a box without width or height would collapse the gradient, so a horizontal line with
  // such a gradient paints nothing. The negated test also rejects NaN.
  if (box && !(HasBounds_ && w >= 0.001 && h >= 0.001)) {
    c.DiscardPath();
    return;
  }
  // The gradient's own coordinates reach user space through one matrix: gradientTransform first, then the
  // bounding box for objectBoundingBox units. The canvas carries it as the pattern's matrix, so rotations,
  // skews and unequal scales keep the gradient's shape.
  const bool hasM = g->HasTransform && !g->TransformText.empty();
  TLumoraMatrix m = hasM ? ParseTransform(g->TransformText) : MatrixIdentity();
  if (box)
    m = MatrixMultiply(TLumoraMatrix{static_cast<float>(w), 0, 0, static_cast<float>(h),
                                     static_cast<float>(x), static_cast<float>(y)},
                       m);
  const bool transformed = box || hasM;
  if (transformed) {
    // A matrix with determinant zero, such as one from scale(0, 1), cannot be inverted to find the
    // gradient position of a pixel. The products are formed in double so that small float scales
    // do not vanish.
    const double det = static_cast<double>(m.M11) * m.M22 - static_cast<double>(m.M12) * m.M21;
    if (!(std::fabs(det) > 0) || !std::isfinite(det)) {
      c.DiscardPath();
      return;
    }
  }
  if (!g->IsRadial) {
    TLumoraLinearGradientLayer layer;
    layer.HasTransform = transformed;
    layer.Transform = m;
    layer.StartX = g->X1;
    layer.StartY = g->Y1;
    layer.EndX = g->X2;
    layer.EndY = g->Y2;
    SetSpread(layer, *g);
    AddGradientStops(layer, *g, opacity);
    if (Stroke)
      c.StrokePathLinearGradient(&layer, State.StrokeWidth);
    else
      c.FillPathLinearGradient(&layer, rule);
    return;
  }
  TLumoraRadialGradientLayer layer;
  layer.HasTransform = transformed;
  layer.Transform = m;
  layer.CenterX = g->Cx;
  layer.CenterY = g->Cy;
  layer.RadiusX = layer.RadiusY = g->R;
  // A focal radius alone also switches the focus on. The focus point is then the centre.
  layer.HasFocus = g->HasFocus || g->Fr > 0;
  layer.FocusX = g->HasFocus ? g->Fx : g->Cx;
  layer.FocusY = g->HasFocus ? g->Fy : g->Cy;
  layer.FocusRadius = g->Fr;
  SetSpread(layer, *g);
  AddGradientStops(layer, *g, opacity);
  if (Stroke)
    c.StrokePathRadialGradient(&layer, State.StrokeWidth);
  else
    c.FillPathRadialGradient(&layer, rule);
}

void TLumoraSvgCanvasRenderer::FillPathWithGradient(const TLumoraSvgState& State, bool EvenOdd) {
  if (Canvas_) PaintWithGradient(State, /*Stroke=*/false, EvenOdd);
}

void TLumoraSvgCanvasRenderer::StrokePathWithGradient(const TLumoraSvgState& State) {
  if (Canvas_) PaintWithGradient(State, /*Stroke=*/true, false);
}

// Turns the path into a clip and lays tiles over its bounding box. Tiles come from the pattern's
// children where possible, otherwise from its image. Before the clip is set, each early return
// must discard the path; after it, the frame undoes the canvas state.
void TLumoraSvgCanvasRenderer::FillPathWithPattern(const TLumoraSvgState& State, bool EvenOdd) {
  if (!Canvas_) return;
  TLumoraCanvas& c = *Canvas_;
  TLumoraSvgPatternInfo p;
  if (!GetPattern(State.FillRef, p) || !HasBounds_) {
    c.DiscardPath();
    return;
  }
  // Beyond the depth limit a pattern with content falls back to its image, or paints nothing if it
  // has none.
  const bool useContent = p.HasContent && PatternDepth_ < kMaxPatternDepth;
  TLumoraImageHandle image = nullptr;
  if (!useContent) {
    if (!p.ImageHref.empty()) image = GetImage(p.ImageHref);
    if (!image) {
      c.DiscardPath();
      return;
    }
  }
  double bx = MinX_, by = MinY_, bw = static_cast<double>(MaxX_) - MinX_,
         bh = static_cast<double>(MaxY_) - MinY_;
  if (!(bw > 0) || !(bh > 0)) {
    c.DiscardPath();
    return;
  }
  double tx, ty, tw, th;
  if (p.UserSpaceUnits) {
    tx = p.X;
    ty = p.Y;
    tw = p.Width;
    th = p.Height;
  } else {
    // The numbers are fractions of the box: with bx 20 and bw 200, X 0.1 puts the first tile at 40
    // and Width 0.25 makes it 50 wide.
    tx = bx + p.X * bw;
    ty = by + p.Y * bh;
    tw = p.Width * bw;
    th = p.Height * bh;
  }

  // The path becomes the clip; everything below is undone by the RestoreState at the end.
  struct TCanvasFrame {
    TLumoraCanvas& C;
    bool Opacity = false;
    // The opacity was pushed after the state was saved, so it has to be popped before the state is
    // restored.
    ~TCanvasFrame() {
      if (Opacity) C.PopOpacity();
      C.RestoreState();
    }
  } frame{c};
  c.SaveState();
  c.ClipToPath(EvenOdd ? 1 : 0);
  if (State.FillOpacity < 1) {
    c.PushOpacity(State.FillOpacity);
    frame.Opacity = true;
  }
  if (p.HasTransform) {
    const TLumoraMatrix& m = p.Transform;
    // Applied after the clip, so the shape's outline stays in user space while the tiles are laid
    // out in pattern space.
    c.ConcatTransform(m.M11, m.M12, m.M21, m.M22, m.DX, m.DY);
    const double det = static_cast<double>(m.M11) * m.M22 - static_cast<double>(m.M12) * m.M21;
    if (std::fabs(det) >= 1e-10) {
      // The box in pattern space: the corners mapped through the inverse.
      const double ia = m.M22 / det, ib = -m.M12 / det, ic = -m.M21 / det, id = m.M11 / det;
      const double ie = -(ia * m.DX + ic * m.DY), iff = -(ib * m.DX + id * m.DY);
      double minX = 0, minY = 0, maxX = 0, maxY = 0;
      // Bit 0 of k picks the right edge and bit 1 the bottom edge, which gives the four corners.
      // Under a rotation the resulting box is larger than the shape, and the clip trims the
      // excess.
      for (int k = 0; k < 4; ++k) {
        const double px = bx + (k & 1 ? bw : 0), py = by + (k & 2 ? bh : 0);
        const double qx = ia * px + ic * py + ie, qy = ib * px + id * py + iff;
        if (k == 0 || qx < minX) minX = qx;
        if (k == 0 || qx > maxX) maxX = qx;
        if (k == 0 || qy < minY) minY = qy;
        if (k == 0 || qy > maxY) maxY = qy;
      }
      bx = minX;
      by = minY;
      bw = maxX - minX;
      bh = maxY - minY;
    }
  }
  // The path has already been used up by the clip, so unlike the returns above this one needs no
  // DiscardPath.
  if (!(tw > 0) || !(th > 0)) return;  // no tile to lay out
  // First and last tile that touch the box. With tx 0, tw 10 and a box from 25 to 55, i0 is 2 and
  // i1 is ceil(5.5) - 1 = 5. A box ending at exactly 50 gives i1 = 4, so no tile is added beyond
  // the edge.
  const double i0 = std::floor(ClampIndex((bx - tx) / tw)),
               i1 = std::ceil(ClampIndex((bx + bw - tx) / tw)) - 1;
  const double j0 = std::floor(ClampIndex((by - ty) / th)),
               j1 = std::ceil(ClampIndex((by + bh - ty) / th)) - 1;
  const double count = (i1 - i0 + 1) * (j1 - j0 + 1);

  if (!useContent) {
    double ix, iy, iw, ih;
    if (p.HasViewBox) {
      // Maps the image from viewBox units into the tile: tile width 50 over a viewBox width of 100
      // gives 0.5, so an image 20 units right of the viewBox origin starts at 10.
      const double sx = tw / p.ViewBoxWidth, sy = th / p.ViewBoxHeight;
      ix = sx * (p.ImageX - p.ViewBoxX);
      iy = sy * (p.ImageY - p.ViewBoxY);
      iw = sx * p.ImageWidth;
      ih = sy * p.ImageHeight;
    } else if (p.ContentBoundingBox && p.ImageWidth <= 1.01f && p.ImageHeight <= 1.01f) {
      ix = tw * p.ImageX;
      iy = th * p.ImageY;
      iw = tw * p.ImageWidth;
      ih = th * p.ImageHeight;
    } else if (p.ContentBoundingBox) {
      ix = iy = iw = ih = 0;
    } else {
      ix = p.ImageX;
      iy = p.ImageY;
      iw = p.ImageWidth;
      ih = p.ImageHeight;
    }
    // An image without a usable size fills the whole tile. The zeros set above rely on this.
    if (!(iw > 0) || !(ih > 0)) {
      ix = iy = 0;
      iw = tw;
      ih = th;
    }
    // An image that covers its tile to within 0.001 is drawn by a single tiled call, which needs
    // no tile limit. Any other placement leaves gaps or overlaps and takes one draw per tile.
    if (std::fabs(ix) < 0.001 && std::fabs(iy) < 0.001 && std::fabs(iw - tw) < 0.001 &&
        std::fabs(ih - th) < 0.001) {
      c.DrawImageTiled(image, static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(tw),
                       static_cast<float>(th), static_cast<float>(bx), static_cast<float>(by),
                       static_cast<float>(bw), static_cast<float>(bh));
    } else if (count <= kMaxTiles) {
      for (double j = j0; j <= j1; ++j)
        for (double i = i0; i <= i1; ++i)
          c.DrawImage(image, static_cast<float>(tx + i * tw + ix), static_cast<float>(ty + j * th + iy),
                      static_cast<float>(iw), static_cast<float>(ih));
    }
    return;
  }

  // Content: the pattern's children drawn in tile space, with a fresh path record of their own.
  struct TContentScope {
    // Walking the children records their paths in the same members that describe the shape being
    // filled, so the shape's record and bounds are set aside here and put back even when the
    // content throws.
    TLumoraSvgCanvasRenderer& R;
    std::vector<TPathEntry> Entries;
    float MinX, MinY, MaxX, MaxY;
    bool HasBounds;
    explicit TContentScope(TLumoraSvgCanvasRenderer& Renderer)
        : R(Renderer), MinX(R.MinX_), MinY(R.MinY_), MaxX(R.MaxX_), MaxY(R.MaxY_), HasBounds(R.HasBounds_) {
      // Entries is still empty, so the swap both saves the shape's record and leaves the renderer
      // an empty one, without copying.
      Entries.swap(R.PathEntries_);
      R.ResetPath();
      ++R.PatternDepth_;
    }
    ~TContentScope() {
      --R.PatternDepth_;
      R.PathEntries_.swap(Entries);
      R.MinX_ = MinX;
      R.MinY_ = MinY;
      R.MaxX_ = MaxX;
      R.MaxY_ = MaxY;
      R.HasBounds_ = HasBounds;
    }
  } scope(*this);
  bool hasContentTransform = true;
  TLumoraMatrix content;
  if (p.HasViewBox) {
    // Scales the viewBox to the tile and moves its origin to zero. With tile width 50, viewBox x
    // 20 and width 100, the scale is 0.5 and the shift -10, so x = 20 lands on 0.
    content = TLumoraMatrix{static_cast<float>(tw / p.ViewBoxWidth),
                            0,
                            0,
                            static_cast<float>(th / p.ViewBoxHeight),
                            static_cast<float>(-p.ViewBoxX * tw / p.ViewBoxWidth),
                            static_cast<float>(-p.ViewBoxY * th / p.ViewBoxHeight)};
  } else if (p.ContentBoundingBox) {
    content = TLumoraMatrix{static_cast<float>(bw), 0, 0, static_cast<float>(bh), 0, 0};
  } else {
    hasContentTransform = false;
  }
  // Expects the origin at the tile's corner. It adds to the current transform without undoing it,
  // so each tile drawn directly is enclosed in its own saved state.
  auto drawContent = [&] {
    if (hasContentTransform)
      c.ConcatTransform(content.M11, content.M12, content.M21, content.M22, content.DX, content.DY);
    for (const TDOMNode* n = p.ContentElement->FirstChild; n; n = n->NextSibling) {
      if (n->NodeType != TDOMNode::ntElement) continue;
      const auto* child = static_cast<const TDOMElement*>(n);
      TLumoraSvgState s;
      ComputeState(s, child, RootState_);
      WalkElement(child, s);
    }
  };
  // With more than four tiles the content is drawn once into an image and repeated, instead of
  // being walked for every tile.
  if (count > 4) {
    float sx = 1, sy = 1;
    c.GetTransformScale(sx, sy);
    // Rounds up to whole pixels between 1 and 4096. The negated comparison sends NaN to 1 as well,
    // before the cast to an integer.
    const auto side = [](double V) {
      const double r = std::ceil(V);
      return static_cast<int32_t>(!(r >= 1) ? 1 : r > kMaxTileImageSide ? kMaxTileImageSide : r);
    };
    // Sized by the canvas scale so that the tile keeps its sharpness: a tile 10.3 wide at scale 2
    // gets ceil(20.6) = 21 pixels.
    const int32_t pw = side(sx * tw), ph = side(sy * th);
    if (c.BeginImageCapture(pw, ph)) {
      // Content that fails still ends the capture, so the canvas draws on its own target again.
      struct TCapture {
        TLumoraCanvas& C;
        bool Open = true;
        // Runs its cleanup only when drawContent throws. The unfinished image is freed because
        // nothing will draw it.
        ~TCapture() {
          if (!Open) return;
          if (TLumoraImageHandle image = C.EndImageCapture()) C.FreeImage(image);
        }
      } capture{c};
      // Stretches the tile to fill the rounded image exactly, 21 / 10.3 in the example above, so
      // no empty strip shows between repeats.
      c.ConcatTransform(static_cast<float>(pw / tw), 0, 0, static_cast<float>(ph / th), 0, 0);
      drawContent();
      // Cleared before the capture is ended below, otherwise the guard would end it a second time.
      capture.Open = false;
      if (TLumoraImageHandle tile = c.EndImageCapture()) {
        // The area is a whole number of tiles starting at tile (i0, j0), and the clip cuts it to
        // the shape.
        c.DrawImageTiled(tile, static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(tw),
                         static_cast<float>(th), static_cast<float>(tx + i0 * tw),
                         static_cast<float>(ty + j0 * th), static_cast<float>((i1 - i0 + 1) * tw),
                         static_cast<float>((j1 - j0 + 1) * th));
        c.FreeImage(tile);
        return;
      }
      // The capture gave no image: the tiles are drawn one by one below.
    }
  }
  // The limit applies here and not to the captured tile, whose cost does not grow with the count.
  if (count > kMaxTiles) return;
  // Each tile's state is restored also when its content fails.
  struct TTileState {
    TLumoraCanvas& C;
    ~TTileState() { C.RestoreState(); }
  };
  for (double j = j0; j <= j1; ++j)
    for (double i = i0; i <= i1; ++i) {
      c.SaveState();
      const TTileState tileState{c};
      c.ConcatTransform(1, 0, 0, 1, static_cast<float>(tx + i * tw), static_cast<float>(ty + j * th));
      // Each tile clips to its own rectangle, so content that reaches past the tile's edge does
      // not spill into its neighbours.
      c.BeginPath();
      c.MoveTo(0, 0);
      c.LineTo(static_cast<float>(tw), 0);
      c.LineTo(static_cast<float>(tw), static_cast<float>(th));
      c.LineTo(0, static_cast<float>(th));
      c.ClosePath();
      c.ClipToPath(0);
      drawContent();
    }
}
