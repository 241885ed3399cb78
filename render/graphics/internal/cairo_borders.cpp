// The canvas on Cairo: CSS borders of every style, with rounded corners and sides that meet on the diagonals.
#include "render/graphics/internal/cairo_canvas.h"

#include <algorithm>
#include <cmath>

namespace {

struct TPt {
  double X, Y;
};

float VisibleWidth(const TLumoraBorderSide& S) {
  return S.Style != bsNone && S.Style != bsHidden && S.Width > 0 ? S.Width : 0;
}

// A closed outline as the rasteriser sees it: the corners' curves already cut into straight pieces.
using TOutline = std::vector<TPt>;

// Where the line through O in direction D first crosses the outline coming from O: the piece's index (the
// crossing lies between Outline[Index] and the next point) and the point; false when it misses.
bool FirstCrossing(const TOutline& Outline, TPt O, TPt D, size_t& Index, TPt& At) {
  const size_t n = Outline.size();
  double best = 0;
  bool found = false;
  for (size_t k = 0; k < n; ++k) {
    const TPt a = Outline[k], b = Outline[(k + 1) % n];
    // a + v (b - a) = O + s D.
    const double ex = b.X - a.X, ey = b.Y - a.Y;
    const double den = ex * D.Y - ey * D.X;
    if (den == 0) continue;
    const double v = ((O.X - a.X) * D.Y - (O.Y - a.Y) * D.X) / den;
    if (v < 0 || v > 1) continue;
    const double s =
        std::fabs(D.X) > std::fabs(D.Y) ? (a.X + v * ex - O.X) / D.X : (a.Y + v * ey - O.Y) / D.Y;
    if (s < -1e-9) continue;
    if (!found || s < best) {
      best = s;
      Index = k;
      At = TPt{a.X + v * ex, a.Y + v * ey};
      found = true;
    }
  }
  return found;
}

void AddQuad(cairo_t* Cr, TPt A, TPt B, TPt C, TPt D) {
  cairo_move_to(Cr, A.X, A.Y);
  cairo_line_to(Cr, B.X, B.Y);
  cairo_line_to(Cr, C.X, C.Y);
  cairo_line_to(Cr, D.X, D.Y);
  cairo_close_path(Cr);
}

}  // namespace

void BorderDashPattern(uint8_t Style, float Width, float Length, std::vector<double>& Dashes,
                       double& Offset) {
  Offset = 0;
  const double w = Width;
  if (Length > 0 && Width > 0) {
    if (Style == bsDotted) {
      const double n = std::max(1.0, std::nearbyint(Length / (2 * w)));
      Dashes = {0, Length / n};
    } else {
      const double n = std::max(1.0, std::nearbyint(Length / (3 * w)));
      const double p = Length / n;
      Dashes = {2 * p / 3, p / 3};
      Offset = p / 3;
    }
  } else if (Style == bsDotted) {
    Dashes = {0, 2 * w};
  } else {
    Dashes = {2 * w, 2 * w};
  }
}

void TLumoraCairoCanvas::ApplyBorderStroke(const TLumoraBorderSide& Side, float Length) {
  cairo_t* cr = Current_->Cr.get();
  std::vector<double> dashes;
  double offset;
  BorderDashPattern(Side.Style, Side.Width, Length, dashes, offset);
  cairo_set_line_width(cr, Side.Width);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, 5);  // 10 half widths
  cairo_set_line_cap(cr, Side.Style == bsDotted ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  bool positive = false;
  for (double d : dashes) positive = positive || d > 0;
  if (positive)
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), offset);
  else
    cairo_set_dash(cr, nullptr, 0, 0);
}

void TLumoraCairoCanvas::DrawBorderSideLine(const TLumoraBorderSide& Side, float X1, float Y1, float X2,
                                            float Y2) {
  if (!Ready()) return;
  cairo_t* cr = Current_->Cr.get();
  const float length = std::fabs(X2 - X1) + std::fabs(Y2 - Y1);
  cairo_new_path(cr);
  cairo_move_to(cr, X1, Y1);
  cairo_line_to(cr, X2, Y2);
  SetColor(Side.Color);
  ApplyBorderStroke(Side, length);
  cairo_stroke(cr);
}

bool TLumoraCairoCanvas::AddBorderRing(const TLumoraBorders& B, float X, float Y, float W, float H, float F1,
                                       float F2) {
  const float L = VisibleWidth(B.Left), T = VisibleWidth(B.Top), Rt = VisibleWidth(B.Right),
              Bt = VisibleWidth(B.Bottom);
  bool any = false;
  for (float f : {F1, F2}) {
    if (f < 0) continue;
    const float l = f * L, t = f * T, r = f * Rt, b = f * Bt;
    if (W - l - r <= 0 || H - t - b <= 0) continue;
    const TLumoraBorderRadii& R = B.Radii;
    TLumoraBorderRadii inner{R.TopLeftX - l,     R.TopLeftY - t,     R.TopRightX - r,   R.TopRightY - t,
                             R.BottomRightX - r, R.BottomRightY - b, R.BottomLeftX - l, R.BottomLeftY - b};
    inner.FixValues();
    AddRoundRect(X + l, Y + t, W - l - r, H - t - b, inner);
    any = true;
  }
  return any;
}

void TLumoraCairoCanvas::FillBorderRing(const TLumoraBorders& B, float X, float Y, float W, float H,
                                        const TLumoraBorderSide& Side) {
  if (!Ready()) return;
  cairo_t* cr = Current_->Cr.get();
  auto fill = [&](float F1, float F2) {
    cairo_new_path(cr);
    if (!AddBorderRing(B, X, Y, W, H, F1, F2)) return;
    SetColor(Side.Color);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr);
  };
  if (Side.Style == bsDouble && Side.Width >= 3 && BorderPass_ == 0) {
    fill(0, 1.0f / 3);
    fill(2.0f / 3, 1);
  } else if (BorderPass_ != 0) {
    fill((BorderPass_ - 1) / 2.0f, BorderPass_ / 2.0f);
  } else {
    fill(0, 1);
  }
}

bool TLumoraCairoCanvas::FillBorderSegments(const TLumoraBorders& B, float X, float Y, float W, float H,
                                            int Side, const void* Diagonals) {
  if (!Ready()) return true;  // nothing would show
  const TPt* d = static_cast<const TPt*>(Diagonals);
  const TPt *O = d, *I = d + 4, *E = d + 8;
  const TLumoraBorderSide& side = *(Side == 0   ? &B.Top
                                    : Side == 1 ? &B.Right
                                    : Side == 2 ? &B.Bottom
                                                : &B.Left);
  cairo_t* cr = Current_->Cr.get();
  const float L = VisibleWidth(B.Left), T = VisibleWidth(B.Top), Rt = VisibleWidth(B.Right),
              Bt = VisibleWidth(B.Bottom);
  // The edge of the ring at fraction F of the widths, exactly as AddBorderRing draws it, flattened by Cairo
  // as its fill would be; false when that rectangle is empty.
  auto outline = [&](float F, TOutline& Out) {
    Out.clear();
    const float l = F * L, t = F * T, r = F * Rt, b = F * Bt;
    if (W - l - r <= 0 || H - t - b <= 0) return false;
    const TLumoraBorderRadii& R = B.Radii;
    TLumoraBorderRadii inner{R.TopLeftX - l,     R.TopLeftY - t,     R.TopRightX - r,   R.TopRightY - t,
                             R.BottomRightX - r, R.BottomRightY - b, R.BottomLeftX - l, R.BottomLeftY - b};
    inner.FixValues();
    cairo_new_path(cr);
    AddRoundRect(X + l, Y + t, W - l - r, H - t - b, inner);
    cairo_path_t* flat = cairo_copy_path_flat(cr);
    for (int k = 0; k < flat->num_data; k += flat->data[k].header.length) {
      const cairo_path_data_t& e = flat->data[k];
      if (e.header.type == CAIRO_PATH_MOVE_TO || e.header.type == CAIRO_PATH_LINE_TO)
        Out.push_back(TPt{flat->data[k + 1].point.x, flat->data[k + 1].point.y});
    }
    cairo_path_destroy(flat);
    cairo_new_path(cr);
    if (Out.size() > 1 && Out.back().X == Out.front().X && Out.back().Y == Out.front().Y) Out.pop_back();
    return Out.size() >= 3;
  };
  // The fractions of the widths that are filled, as FillBorderRing fills them.
  float pieces[2][2] = {{0, 1}, {-1, -1}};
  if (side.Style == bsDouble && side.Width >= 3 && BorderPass_ == 0) {
    pieces[0][1] = 1.0f / 3;
    pieces[1][0] = 2.0f / 3;
    pieces[1][1] = 1;
  } else if (BorderPass_ != 0) {
    pieces[0][0] = (BorderPass_ - 1) / 2.0f;
    pieces[0][1] = BorderPass_ / 2.0f;
  }
  const int i = Side, j = (Side + 1) % 4;
  const TPt di{I[i].X - O[i].X, I[i].Y - O[i].Y}, dj{I[j].X - O[j].X, I[j].Y - O[j].Y};
  auto along = [](TPt P, TPt Oc, TPt D) {
    const double n = D.X * D.X + D.Y * D.Y;
    return n > 0 ? ((P.X - Oc.X) * D.X + (P.Y - Oc.Y) * D.Y) / n : 0;
  };
  // Each piece: the outer edge from the cut at corner i to the cut at corner j, then back along the inner
  // edge (or through the diagonals' ends when the ring has no hole).
  struct TPiece {
    TOutline Outer, Inner;
    size_t Oi = 0, Oj = 0, Ii = 0, Ij = 0;
    TPt Poi, Poj, Pii, Pij;
    bool Hole = false;
  };
  std::vector<TPiece> made;
  for (const auto& p : pieces) {
    if (p[0] < 0) continue;
    TPiece piece;
    if (!outline(p[0], piece.Outer)) continue;  // an empty ring draws nothing
    if (!FirstCrossing(piece.Outer, O[i], di, piece.Oi, piece.Poi) ||
        !FirstCrossing(piece.Outer, O[j], dj, piece.Oj, piece.Poj))
      return false;
    piece.Hole = outline(p[1], piece.Inner);
    if (piece.Hole) {
      if (!FirstCrossing(piece.Inner, O[i], di, piece.Ii, piece.Pii) ||
          !FirstCrossing(piece.Inner, O[j], dj, piece.Ij, piece.Pij))
        return false;
      if (along(piece.Pii, O[i], di) > along(E[i], O[i], di) + 1e-9 ||
          along(piece.Pij, O[j], dj) > along(E[j], O[j], dj) + 1e-9)
        return false;
    }
    made.push_back(std::move(piece));
  }
  for (const TPiece& p : made) {
    cairo_new_path(cr);
    const size_t no = p.Outer.size();
    cairo_move_to(cr, p.Poi.X, p.Poi.Y);
    for (size_t k = (p.Oi + 1) % no; k != (p.Oj + 1) % no; k = (k + 1) % no)
      cairo_line_to(cr, p.Outer[k].X, p.Outer[k].Y);
    cairo_line_to(cr, p.Poj.X, p.Poj.Y);
    if (p.Hole) {
      const size_t ni = p.Inner.size();
      cairo_line_to(cr, p.Pij.X, p.Pij.Y);
      for (size_t k = p.Ij; k != p.Ii; k = (k + ni - 1) % ni) cairo_line_to(cr, p.Inner[k].X, p.Inner[k].Y);
      cairo_line_to(cr, p.Pii.X, p.Pii.Y);
    } else {
      cairo_line_to(cr, E[j].X, E[j].Y);
      cairo_line_to(cr, E[i].X, E[i].Y);
    }
    cairo_close_path(cr);
    SetColor(side.Color);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
  }
  return true;
}

void TLumoraCairoCanvas::DrawBorders(const TLumoraBorders& Borders, const TLumoraPosition& Box, bool Flag) {
  if (!Current_ || !Current_->Cr || !Borders.IsVisible()) return;
  const TLumoraBorderSide* sides[4] = {&Borders.Top, &Borders.Right, &Borders.Bottom, &Borders.Left};
  bool grooved = false, shaded = false;
  for (const auto* s : sides) {
    grooved = grooved || s->Style == bsGroove || s->Style == bsRidge;
    shaded = shaded || s->Style == bsInset || s->Style == bsOutset;
  }
  if (BorderPass_ == 0 && grooved) {
    // A groove is inset in its outer half and outset in its inner half; a ridge the reverse.
    for (int p = 1; p <= 2; ++p) {
      TLumoraBorders copy = Borders;
      for (TLumoraBorderSide* s : {&copy.Top, &copy.Right, &copy.Bottom, &copy.Left})
        if (s->Style == bsGroove || s->Style == bsRidge)
          s->Style = (s->Style == bsGroove) == (p == 1) ? bsInset : bsOutset;
      BorderPass_ = p;
      DrawBorders(copy, Box, Flag);
      BorderPass_ = 0;
    }
    return;
  }
  if (shaded) {
    TLumoraBorders copy = Borders;
    TLumoraBorders::ShadeInsetOutset(copy);
    DrawBordersCore(copy, Box.X, Box.Y, Box.Width, Box.Height, Flag);
  } else {
    DrawBordersCore(Borders, Box.X, Box.Y, Box.Width, Box.Height, Flag);
  }
}

void TLumoraCairoCanvas::DrawBordersCore(const TLumoraBorders& B, float X, float Y, float W, float H, bool) {
  const TLumoraBorderSide* sides[4] = {&B.Top, &B.Right, &B.Bottom, &B.Left};
  const TLumoraBorderSide* first = nullptr;
  bool uniform = true, dashed = false;
  for (const auto* s : sides) {
    if (VisibleWidth(*s) <= 0) continue;
    if (!first) {
      first = s;
    } else if (s->Style != first->Style || !TLumoraWebColor::Equals(s->Color, first->Color)) {
      uniform = false;
    }
    dashed = dashed || s->Style == bsDotted || s->Style == bsDashed;
  }
  if (!first) return;
  if (uniform && !dashed) {
    FillBorderRing(B, X, Y, W, H, *first);
    return;
  }
  // Round corners, all four sides dotted (or all dashed) in one colour and one width: the ring's centre line
  // in one dashed stroke, which is what the four sides' strokes, each clipped to its side, add up to. With a
  // side missing the ring's centre line runs along the box's edge there, where nothing may be drawn.
  if (uniform && dashed && B.Radii.HasRadii() && BorderPass_ == 0) {
    bool sameWidth = true;
    for (const auto* s : sides)
      if (VisibleWidth(*s) <= 0 || s->Width != first->Width) sameWidth = false;
    if (sameWidth) {
      if (Ready()) {
        cairo_t* cr = Current_->Cr.get();
        cairo_new_path(cr);
        AddBorderRing(B, X, Y, W, H, 0.5f, -1);
        SetColor(first->Color);
        ApplyBorderStroke(*first, 0);
        cairo_stroke(cr);
      }
      return;
    }
  }
  const double L = VisibleWidth(B.Left), T = VisibleWidth(B.Top), Rt = VisibleWidth(B.Right),
               Bt = VisibleWidth(B.Bottom);
  const TPt O[4] = {{X, Y}, {X + W, Y}, {X + static_cast<double>(W), Y + static_cast<double>(H)}, {X, Y + H}};
  const TPt I[4] = {{X + L, Y + T}, {X + W - Rt, Y + T}, {X + W - Rt, Y + H - Bt}, {X + L, Y + H - Bt}};
  TPt E[4];
  for (int k = 0; k < 4; ++k) {
    const double dx = I[k].X - O[k].X, dy = I[k].Y - O[k].Y;
    double f = 1;
    if (std::fabs(dx) > 0.001) f = std::max(1.0, (W / 2.0) / std::fabs(dx));
    if (std::fabs(dy) > 0.001 && (f == 1 || f > (H / 2.0) / std::fabs(dy)))
      f = std::max(1.0, (H / 2.0) / std::fabs(dy));
    E[k] = TPt{O[k].X + f * dx, O[k].Y + f * dy};
  }
  const bool radii = B.Radii.HasRadii();
  for (int i = 0; i < 4; ++i) {
    const TLumoraBorderSide& side = *sides[i];
    if (VisibleWidth(side) <= 0) continue;
    const int j = (i + 1) % 4;
    bool ring = radii;
    if (!radii) {
      TPt a{(O[i].X + I[i].X) / 2, (O[i].Y + I[i].Y) / 2}, b{(O[j].X + I[j].X) / 2, (O[j].Y + I[j].Y) / 2};
      if (side.Style == bsDotted) {
        DrawBorderSideLine(side, static_cast<float>(a.X), static_cast<float>(a.Y), static_cast<float>(b.X),
                           static_cast<float>(b.Y));
        continue;
      }
      if (side.Style == bsDashed) {
        if (i == 0 || i == 2) {
          a.X = O[i].X;
          b.X = O[j].X;
        } else {
          a.Y = O[i].Y;
          b.Y = O[j].Y;
        }
        const auto draw = [&] {
          DrawBorderSideLine(side, static_cast<float>(a.X), static_cast<float>(a.Y), static_cast<float>(b.X),
                             static_cast<float>(b.Y));
        };
        if (uniform && side.Color.A == 255) {
          draw();
        } else {
          if (PushGeometryClip([&] { AddQuad(Current_->Cr.get(), O[i], O[j], I[j], I[i]); })) draw();
          PopDrawState();
        }
        continue;
      }
      if (side.Style == bsDouble || BorderPass_ != 0) {
        ring = true;
      } else {
        if (Ready()) {
          cairo_new_path(Current_->Cr.get());
          AddQuad(Current_->Cr.get(), O[i], O[j], I[j], I[i]);
          SetColor(side.Color);
          cairo_set_fill_rule(Current_->Cr.get(), CAIRO_FILL_RULE_WINDING);
          cairo_fill(Current_->Cr.get());
        }
        continue;
      }
    }
    if (!ring) continue;
    // A side with round corners is filled as its own piece of the ring where that piece can be made.
    if (side.Style != bsDotted && side.Style != bsDashed) {
      const TPt diagonals[12] = {O[0], O[1], O[2], O[3], I[0], I[1], I[2], I[3], E[0], E[1], E[2], E[3]};
      if (FillBorderSegments(B, X, Y, W, H, i, diagonals)) continue;
    }
    if (!PushGeometryClip([&] { AddQuad(Current_->Cr.get(), O[i], O[j], E[j], E[i]); })) {
      PopDrawState();
      continue;
    }
    if (side.Style != bsDotted && side.Style != bsDashed) {
      FillBorderRing(B, X, Y, W, H, side);
    } else if (Ready()) {
      // The dots and dashes follow the ring's centre line and are kept inside the border's band: where the
      // band narrows into a side without width (or a thinner one) they narrow with it, and nothing is
      // drawn along a side that has no border.
      cairo_t* cr = Current_->Cr.get();
      cairo_save(cr);
      cairo_new_path(cr);
      if (AddBorderRing(B, X, Y, W, H, 0, 1)) {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_clip(cr);
        cairo_new_path(cr);
        AddBorderRing(B, X, Y, W, H, 0.5f, -1);
        SetColor(side.Color);
        ApplyBorderStroke(side, 0);
        cairo_stroke(cr);
      }
      cairo_restore(cr);
    }
    PopDrawState();
  }
}
