// SVG basic shapes and path data: rect, circle, ellipse, line, polyline, polygon and path as path operations
// of the renderer, the path-data grammar, its interpreter and the elliptical-arc conversion.
//
// Every shape draws inside one frame: SaveState, its transform, clip path, mask and group opacity, the
// geometry, PaintPath, the markers (line, polyline, path), then everything undone in reverse order. A shape
// that paints only a fill or only a stroke takes its group opacity into that paint instead of a layer. A
// shape whose geometry fails its test calls nothing at all.
#include "render/svg/svg_chars.h"
#include "render/svg/svg_renderer.h"

#include <cmath>

namespace {

// The control-point factor of a cubic quarter circle.
constexpr float kCircle = 0.5522847771644592f;
// A quadratic curve becomes a cubic by placing both control points two thirds of the way from an
// end point to the quadratic's control point.
constexpr double kTwoThirds = 0.6666666666666666;

using svg_chars::IsListSeparator;

// Must stay in step with SvgPathGroupSize: a letter accepted here that has group size 0 there is
// drawn by EmitPathCommands as a ClosePath.
bool IsCommand(char C) {
  switch (C) {
    case 'M':
    case 'm':
    case 'L':
    case 'l':
    case 'H':
    case 'h':
    case 'V':
    case 'v':
    case 'C':
    case 'c':
    case 'S':
    case 's':
    case 'Q':
    case 'q':
    case 'T':
    case 't':
    case 'A':
    case 'a':
    case 'Z':
    case 'z':
      return true;
    default:
      return false;
  }
}

float Degrees(double Radians) { return static_cast<float>(Radians * 180 / M_PI); }

}  // namespace

// How many numbers one repetition of a command takes. Zero stands for Z and also for an unknown
// letter, and EmitPathCommands closes the figure on zero, so it relies on ParsePathData to let
// through known letters only.
size_t SvgPathGroupSize(char C) {
  switch (C) {
    case 'M':
    case 'm':
    case 'L':
    case 'l':
    case 'T':
    case 't':
      return 2;
    case 'H':
    case 'h':
    case 'V':
    case 'v':
      return 1;
    case 'C':
    case 'c':
      return 6;
    case 'S':
    case 's':
    case 'Q':
    case 'q':
      return 4;
    case 'A':
    case 'a':
      return 7;
    default:
      return 0;
  }
}

// ---- The shape frame

namespace {

// A shape paints once when it has a fill or a stroke but not both, and draws no markers.
bool PaintsOnce(const TLumoraSvgState& S, bool CanHaveMarkers) {
  // Equal flags mean both paints or none. With both, the inner half of the stroke lies over the
  // fill, so opacity applied to each paint would let the fill show through the stroke; that case
  // needs a group layer.
  if (S.HasFill == S.HasStroke) return false;
  return !CanHaveMarkers || (S.MarkerStart.empty() && S.MarkerMid.empty() && S.MarkerEnd.empty());
}

}  // namespace

void TLumoraSvgRendererBase::DrawRect(const TDOMElement* Element, const TLumoraSvgState& State) {
  const float x = ParseLengthRef(GetAttr(Element, "x", "0"), ViewportWidth_);
  const float y = ParseLengthRef(GetAttr(Element, "y", "0"), ViewportHeight_);
  const float w = ParseLengthRef(GetAttr(Element, "width", "0"), ViewportWidth_);
  const float h = ParseLengthRef(GetAttr(Element, "height", "0"), ViewportHeight_);
  float rx = ParseLengthRef(GetAttr(Element, "rx", "0"), ViewportWidth_);
  float ry = ParseLengthRef(GetAttr(Element, "ry", "0"), ViewportHeight_);
  // Written as a negated test so that a NaN size is rejected along with zero and negative ones.
  if (!(w > 0 && h > 0)) return;
  // A radius that is absent takes the other's value, while an explicit 0 stays 0. With rx="5" and
  // no ry, both become 5; with rx="5" ry="0", ry stays 0.
  if (rx > 0 && ry == 0 && GetAttr(Element, "ry").empty()) ry = rx;
  if (ry > 0 && rx == 0 && GetAttr(Element, "rx").empty()) rx = ry;

  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true, PaintsOnce(State, false));
  if (rx <= 0 && ry <= 0) {
    MoveTo(x, y);
    LineTo(x + w, y);
    LineTo(x + w, y + h);
    LineTo(x, y + h);
    ClosePath();
  } else {
    // Radii stop at half the side, so opposite corners meet at most in the middle: a width of 20
    // with rx 15 gives rx 10, and the top edge shrinks to a point.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    const float k = kCircle;
    MoveTo(x + rx, y);
    LineTo(x + w - rx, y);
    // Each corner is a quarter ellipse whose control points lie k times the radius beyond the ends
    // of the straight edges, along those edges. This keeps the join between edge and corner
    // smooth.
    CurveTo(x + w - rx + k * rx, y, x + w, y + ry - k * ry, x + w, y + ry);
    LineTo(x + w, y + h - ry);
    CurveTo(x + w, y + h - ry + k * ry, x + w - rx + k * rx, y + h, x + w - rx, y + h);
    LineTo(x + rx, y + h);
    CurveTo(x + rx - k * rx, y + h, x, y + h - ry + k * ry, x, y + h - ry);
    LineTo(x, y + ry);
    CurveTo(x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
    ClosePath();
  }
  PaintPath(frame.Paint());
}

void TLumoraSvgRendererBase::DrawCircle(const TDOMElement* Element, const TLumoraSvgState& State) {
  const float cx = ParseLengthRef(GetAttr(Element, "cx", "0"), ViewportWidth_);
  const float cy = ParseLengthRef(GetAttr(Element, "cy", "0"), ViewportHeight_);
  // A radius belongs to neither axis, so its percentages refer to the viewport's diagonal measure
  // instead of the width or height.
  const float r = ParseLengthRef(GetAttr(Element, "r", "0"), ViewportDiagonal());
  if (!(r > 0)) return;
  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true, PaintsOnce(State, false));
  AppendEllipseOutline(cx, cy, r, r);
  PaintPath(frame.Paint());
}

void TLumoraSvgRendererBase::DrawEllipse(const TDOMElement* Element, const TLumoraSvgState& State) {
  const float cx = ParseLengthRef(GetAttr(Element, "cx", "0"), ViewportWidth_);
  const float cy = ParseLengthRef(GetAttr(Element, "cy", "0"), ViewportHeight_);
  const float rx = ParseLengthRef(GetAttr(Element, "rx", "0"), ViewportWidth_);
  const float ry = ParseLengthRef(GetAttr(Element, "ry", "0"), ViewportHeight_);
  // Unlike DrawRect, a missing radius is not copied from the other one; it reads as 0 and nothing
  // is drawn.
  if (!(rx > 0 && ry > 0)) return;
  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true, PaintsOnce(State, false));
  AppendEllipseOutline(cx, cy, rx, ry);
  PaintPath(frame.Paint());
}

void TLumoraSvgRendererBase::DrawLine(const TDOMElement* Element, const TLumoraSvgState& State) {
  // A line encloses no area, so a fill alone would paint nothing. Leaving here also skips its
  // markers.
  if (!State.HasStroke) return;
  const float x1 = ParseLengthRef(GetAttr(Element, "x1", "0"), ViewportWidth_);
  const float y1 = ParseLengthRef(GetAttr(Element, "y1", "0"), ViewportHeight_);
  const float x2 = ParseLengthRef(GetAttr(Element, "x2", "0"), ViewportWidth_);
  const float y2 = ParseLengthRef(GetAttr(Element, "y2", "0"), ViewportHeight_);
  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true, PaintsOnce(State, true));
  MoveTo(x1, y1);
  LineTo(x2, y2);
  PaintPath(frame.Paint());
  // The coordinates are widened to double before subtracting. Both ends share this angle because
  // there is one segment; coinciding ends give atan2(0, 0), which is 0.
  const float angle = Degrees(std::atan2(static_cast<double>(y2) - y1, static_cast<double>(x2) - x1));
  DrawMarkers(Element, State, x1, y1, x2, y2, angle, angle);
}

void TLumoraSvgRendererBase::DrawPoly(const TDOMElement* Element, const TLumoraSvgState& State, bool Closed) {
  const TLumoraSingleArray p = ParseNumberList(GetAttr(Element, "points"));
  // Two points are the minimum, which also guarantees that the last segment used for the end angle
  // exists. An odd trailing number is dropped by the division below: 5 numbers make 2 points.
  if (p.size() < 4) return;
  const size_t pairs = p.size() / 2;
  // A polygon draws no markers here, so marker properties in its state must not stop it from
  // taking the opacity into its single paint.
  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true, PaintsOnce(State, !Closed));
  MoveTo(p[0], p[1]);
  for (size_t k = 1; k < pairs; ++k) LineTo(p[2 * k], p[2 * k + 1]);
  if (Closed) ClosePath();
  PaintPath(frame.Paint());
  if (Closed) return;
  // Direction of the segment from point From to the next one. From must be at most pairs - 2, or
  // the read runs past the list.
  auto angle = [&](size_t From) {
    return Degrees(std::atan2(static_cast<double>(p[2 * From + 3]) - p[2 * From + 1],
                              static_cast<double>(p[2 * From + 2]) - p[2 * From]));
  };
  const size_t last = pairs - 1;
  DrawMarkers(Element, State, p[0], p[1], p[2 * last], p[2 * last + 1], angle(0), angle(last - 1));
}

void TLumoraSvgRendererBase::DrawPath(const TDOMElement* Element, const TLumoraSvgState& State) {
  const std::string d = GetAttr(Element, "d");
  if (d.empty()) return;
  TLumoraSvgElementFrame frame(*this, Element, State, /*WithMask=*/true, PaintsOnce(State, true));
  TLumoraSvgPathCmdList commands = ParsePathData(d);
  EmitPathCommands(commands);
  TLumoraSvgPathEnds ends;
  // Markers need the path's ends and directions, which are taken from the parsed commands because
  // PaintPath consumes the recorded path. Afterwards the command list is no longer needed.
  MeasurePathEnds(commands, ends);
  commands.clear();
  PaintPath(frame.Paint());
  float startAngle = 0, endAngle = 0;
  // The start angle looks from the start towards FirstDir, the end angle from LastDir towards the
  // end. Without a direction both stay 0.
  if (ends.HasDirection) {
    startAngle = Degrees(std::atan2(static_cast<double>(ends.FirstDirY) - ends.StartY,
                                    static_cast<double>(ends.FirstDirX) - ends.StartX));
    endAngle = Degrees(std::atan2(static_cast<double>(ends.EndY) - ends.LastDirY,
                                  static_cast<double>(ends.EndX) - ends.LastDirX));
  }
  DrawMarkers(Element, State, ends.StartX, ends.StartY, ends.EndX, ends.EndY, startAngle, endAngle);
}

// ---- Path data

TLumoraSvgPathCmdList TLumoraSvgRendererBase::ParsePathData(std::string_view Text) {
  // The outer loop finds a command letter, the inner one gathers all numbers up to the next
  // letter. Repeated groups stay in one entry, so "L1 2 3 4" gives one L with four numbers, which
  // EmitPathCommands splits.
  TLumoraSvgPathCmdList list;
  TLumoraSingleArray numbers;
  numbers.reserve(32);
  const size_t n = Text.size();
  size_t i = 0;
  while (true) {
    while (i < n && IsListSeparator(Text[i])) ++i;
    if (i >= n) break;
    const char command = Text[i++];
    if (!IsCommand(command)) continue;  // numbers outside a command, or junk
    numbers.clear();
    const bool arc = command == 'A' || command == 'a';
    while (true) {
      while (i < n && IsListSeparator(Text[i])) ++i;
      if (i >= n || IsCommand(Text[i])) break;
      // The position inside the current group of seven, so that flags are recognised in repeated
      // arcs too. In "a25 25 -30 0150-25" the flags are 0 and 1, followed by 50 and -25; an
      // ordinary number scan would read 0150 as one value.
      const size_t slot = numbers.size() % 7;
      if (arc && (slot == 3 || slot == 4) && (Text[i] == '0' || Text[i] == '1')) {
        numbers.push_back(Text[i] == '1' ? 1.0f : 0.0f);  // a flag is one digit
        ++i;
        continue;
      }
      // A number ends where the next cannot belong to it, since separators are optional: "10-5"
      // gives 10 and -5, and "0.5.5" gives 0.5 and .5. A sign is taken only at the front or
      // directly after the exponent letter.
      const size_t start = i;
      if (Text[i] == '+' || Text[i] == '-') ++i;
      bool dot = false;
      while (i < n) {
        const char c = Text[i];
        if (c >= '0' && c <= '9') {
          ++i;
        } else if (c == '.' && !dot) {
          dot = true;
          ++i;
        } else if (c == 'e' || c == 'E') {
          ++i;
          if (i < n && (Text[i] == '+' || Text[i] == '-')) ++i;
        } else {
          break;
        }
      }
      // The numbers read so far are kept. In "L10 20#30 40" the L keeps 10 and 20, and the outer
      // loop then skips everything up to the next command letter.
      if (i == start) break;  // not a number: the command ends here
      // At most 255 characters are converted, but the scan has already passed the whole token, so
      // its tail is not read as another number.
      numbers.push_back(ParseSvgNumber(Text.substr(start, std::min<size_t>(i - start, 255))));
    }
    list.push_back(TLumoraSvgPathCmd{command, numbers});
  }
  return list;
}

// Turns parsed commands into renderer calls. The current point, subpath start and control points
// stay in untransformed coordinates: the lambdas take copies and transform those, so relative
// commands and reflections are unaffected by Outline.
void TLumoraSvgRendererBase::EmitPathCommands(const TLumoraSvgPathCmdList& Commands,
                                              const TLumoraMatrix* Outline) {
  // In outline mode every point is transformed before it is passed on (an arc keeps its radii, rotation and
  // flags; only its ends move) and a MoveTo marks the outline as started.
  auto moveTo = [&](float X, float Y) {
    if (Outline) {
      MatrixTransformPoint(*Outline, X, Y, X, Y);
      PathStarted_ = true;
    }
    MoveTo(X, Y);
  };
  auto lineTo = [&](float X, float Y) {
    if (Outline) MatrixTransformPoint(*Outline, X, Y, X, Y);
    LineTo(X, Y);
  };
  auto curveTo = [&](float X1, float Y1, float X2, float Y2, float X3, float Y3) {
    if (Outline) {
      MatrixTransformPoint(*Outline, X1, Y1, X1, Y1);
      MatrixTransformPoint(*Outline, X2, Y2, X2, Y2);
      MatrixTransformPoint(*Outline, X3, Y3, X3, Y3);
    }
    CurveTo(X1, Y1, X2, Y2, X3, Y3);
  };
  auto arcTo = [&](float X0, float Y0, float RX, float RY, float Rotation, bool Large, bool Sweep, float X,
                   float Y) {
    if (Outline) {
      MatrixTransformPoint(*Outline, X0, Y0, X0, Y0);
      MatrixTransformPoint(*Outline, X, Y, X, Y);
    }
    AppendArc(X0, Y0, RX, RY, Rotation, Large, Sweep, X, Y);
  };
  float cx = 0, cy = 0;          // current point
  float sx = 0, sy = 0;          // start of the current subpath
  float cubicX = 0, cubicY = 0;  // second control point of the last cubic
  float quadX = 0, quadY = 0;    // control point of the last quadratic
  char previous = 0;
  for (const TLumoraSvgPathCmd& cmd : Commands) {
    const char c = cmd.Command;
    const bool rel = c >= 'a' && c <= 'z';
    const size_t size = SvgPathGroupSize(c);
    const TLumoraSingleArray& v = cmd.Numbers;
    // Closing returns the current point to the subpath's start, so after "M10 10 h5 z" a relative
    // command counts from (10, 10). Numbers after Z are ignored.
    if (size == 0) {  // Z, z
      ClosePath();
      cx = sx;
      cy = sy;
      previous = c;
      continue;
    }
    // An incomplete last group is dropped: L with 5 numbers draws two lines.
    for (size_t g = 0; g + size <= v.size(); g += size) {
      // Taken anew for each group, because relative groups chain: "l10 0 10 0" from the origin
      // reaches x = 10, then x = 20.
      const float bx = rel ? cx : 0, by = rel ? cy : 0;  // relative forms add the current point
      switch (c) {
        case 'M':
        case 'm': {
          const float x = v[g] + bx, y = v[g + 1] + by;
          // Later pairs of a moveto are lines and leave the subpath start alone: "m5 5 10 0" from
          // the origin moves to (5, 5) and draws to (15, 5), and a following Z returns to (5, 5).
          if (g == 0) {
            moveTo(x, y);
            sx = x;
            sy = y;
          } else {
            lineTo(x, y);
          }
          cx = x;
          cy = y;
          break;
        }
        case 'L':
        case 'l':
          cx = v[g] + bx;
          cy = v[g + 1] + by;
          lineTo(cx, cy);
          break;
        case 'H':
        case 'h':
          cx = v[g] + bx;
          lineTo(cx, cy);
          break;
        case 'V':
        case 'v':
          cy = v[g] + by;
          lineTo(cx, cy);
          break;
        case 'C':
        case 'c': {
          const float x1 = v[g] + bx, y1 = v[g + 1] + by, x2 = v[g + 2] + bx, y2 = v[g + 3] + by;
          const float x = v[g + 4] + bx, y = v[g + 5] + by;
          curveTo(x1, y1, x2, y2, x, y);
          cubicX = x2;
          cubicY = y2;
          cx = x;
          cy = y;
          break;
        }
        case 'S':
        case 's': {
          // The first control point mirrors the previous cubic's second one about the current
          // point: at (10, 0) with the last control point (8, 3) it is (12, -3). After any other
          // command the remembered point is stale, so the current point serves instead.
          const bool smooth = previous == 'C' || previous == 'c' || previous == 'S' || previous == 's';
          const float x1 = smooth ? 2 * cx - cubicX : cx, y1 = smooth ? 2 * cy - cubicY : cy;
          const float x2 = v[g] + bx, y2 = v[g + 1] + by, x = v[g + 2] + bx, y = v[g + 3] + by;
          curveTo(x1, y1, x2, y2, x, y);
          cubicX = x2;
          cubicY = y2;
          cx = x;
          cy = y;
          // Set inside the loop so that a second group of the same S mirrors the first group's
          // control point, even if the command before S was no cubic.
          previous = c;
          break;
        }
        case 'Q':
        case 'q':
        case 'T':
        case 't': {
          float qx, qy, x, y;
          if (c == 'Q' || c == 'q') {
            qx = v[g] + bx;
            qy = v[g + 1] + by;
            x = v[g + 2] + bx;
            y = v[g + 3] + by;
          } else {
            // Same mirroring as for S, but against the last quadratic only.
            const bool smooth = previous == 'Q' || previous == 'q' || previous == 'T' || previous == 't';
            qx = smooth ? 2 * cx - quadX : cx;
            qy = smooth ? 2 * cy - quadY : cy;
            x = v[g] + bx;
            y = v[g + 1] + by;
            previous = c;
          }
          // The quadratic is passed on as an equal cubic. On one axis, with start 0, control 3 and
          // end 6, the cubic's control points come out at 2 and 4.
          curveTo(static_cast<float>(cx + kTwoThirds * (qx - cx)),
                  static_cast<float>(cy + kTwoThirds * (qy - cy)),
                  static_cast<float>(x + kTwoThirds * (qx - x)),
                  static_cast<float>(y + kTwoThirds * (qy - y)), x, y);
          // Stored for T as well, where it is the mirrored point, so a chain of T groups keeps
          // mirroring its own result.
          quadX = qx;
          quadY = qy;
          cx = x;
          cy = y;
          break;
        }
        case 'A':
        case 'a': {
          const float x = v[g + 5] + bx, y = v[g + 6] + by;
          arcTo(cx, cy, v[g], v[g + 1], v[g + 2], v[g + 3] != 0, v[g + 4] != 0, x, y);
          cx = x;
          cy = y;
          break;
        }
        default:
          break;
      }
    }
    previous = c;
  }
}

// Appends an arc as up to four cubics, assuming the path's current point is already (X0, Y0). It
// finds the ellipse's centre from the end points, then the start angle and the signed sweep. Where
// no arc can be computed, a straight line to the end replaces it.
void TLumoraSvgRendererBase::AppendArc(float X0, float Y0, float RX, float RY, float Rotation, bool LargeArc,
                                       bool Sweep, float X, float Y) {
  auto bad = [](double V) { return std::isnan(V) || std::fabs(V) > 1e9; };
  if (bad(X0) || bad(Y0) || bad(X) || bad(Y) || bad(RX) || bad(RY) || bad(Rotation)) {
    // With unusable radii, rotation or start, the line keeps the path connected; with an unusable
    // end point nothing is added.
    if (std::isfinite(X) && std::isfinite(Y) && std::fabs(X) <= 1e9 && std::fabs(Y) <= 1e9) LineTo(X, Y);
    return;
  }
  const double x0 = X0, y0 = Y0, x = X, y = Y;
  // Only an arc that ends exactly where it starts is left out: one ending a hair's breadth away is the
  // usual way of writing a full circle.
  if (x == x0 && y == y0) return;
  double rx = std::fabs(static_cast<double>(RX)), ry = std::fabs(static_cast<double>(RY));
  if (!(rx > 0) || !(ry > 0)) {
    LineTo(X, Y);
    return;
  }
  const double phi = Rotation * M_PI / 180;
  const double cosPhi = std::cos(phi), sinPhi = std::sin(phi);
  // Half the chord, turned into the ellipse's own axes with the chord's midpoint as origin. There
  // the start is (x1p, y1p) and the end its negative, which the vectors u and v below rely on.
  const double x1p = cosPhi * (x0 - x) / 2 + sinPhi * (y0 - y) / 2;
  const double y1p = -sinPhi * (x0 - x) / 2 + cosPhi * (y0 - y) / 2;
  const double lambda = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
  // Radii too small to span the chord grow together until they just do: a chord of 20 with radii
  // of 5 gives lambda 4, so both double to 10.
  if (lambda > 1) {
    const double s = std::sqrt(lambda);
    rx *= s;
    ry *= s;
  }
  const double d = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
  // d is the divisor of the next step.
  if (d <= 0) {
    LineTo(X, Y);
    return;
  }
  double s = (rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p) / d;
  // After the radii have been enlarged the numerator is zero up to rounding; a slightly negative
  // value would turn the square root into NaN.
  if (s < 0) s = 0;
  // Two ellipses pass through both ends, and the sign picks the centre. From (10, 0) to (0, 10)
  // with radii 10, small arc and Sweep set, coef is 1 and the centre is (0, 0).
  const double coef = (LargeArc == Sweep ? -1 : 1) * std::sqrt(s);
  const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
  const double cx = cosPhi * cxp - sinPhi * cyp + (x0 + x) / 2;
  const double cy = sinPhi * cxp + cosPhi * cyp + (y0 + y) / 2;

  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double theta1 = std::atan2(uy, ux);
  // The angle from u to v lies between minus and plus half a turn. The next two lines add or take
  // a full turn so that its sign matches Sweep: -90 degrees with Sweep set becomes 270.
  double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  if (Sweep && delta < 0) delta += 2 * M_PI;
  if (!Sweep && delta > 0) delta -= 2 * M_PI;

  // One cubic per started quarter turn, so 270 degrees gives 3; at least one, as the count is a
  // divisor. For a quarter turn k is about 0.5523, the same factor as kCircle, and it is negative
  // when delta is.
  const int pieces = std::max(1, static_cast<int>(std::ceil(std::fabs(delta) / (M_PI / 2))));
  const double k = 4.0 / 3.0 * std::tan(delta / pieces / 4);
  // Checked before the first CurveTo, so the line replaces the whole arc and never follows half of
  // one.
  if (std::isnan(cx) || std::isnan(cy) || std::isnan(theta1) || std::isnan(k) || std::fabs(cx) > 1e9 ||
      std::fabs(cy) > 1e9 || pieces > 4) {
    LineTo(X, Y);
    return;
  }
  auto point = [&](double T, double& PX, double& PY) {
    PX = cx + rx * cosPhi * std::cos(T) - ry * sinPhi * std::sin(T);
    PY = cy + rx * sinPhi * std::cos(T) + ry * cosPhi * std::sin(T);
  };
  auto derivative = [&](double T, double& DX, double& DY) {
    DX = -rx * cosPhi * std::sin(T) - ry * sinPhi * std::cos(T);
    DY = -rx * sinPhi * std::sin(T) + ry * cosPhi * std::cos(T);
  };
  double t = theta1;
  for (int p = 0; p < pieces; ++p) {
    const double t2 = t + delta / pieces;
    double px, py, dx, dy, qx, qy, ex, ey;
    point(t, px, py);
    derivative(t, dx, dy);
    point(t2, qx, qy);
    derivative(t2, ex, ey);
    // The control points lie k times the derivative ahead of the piece's start and behind its end,
    // so neighbouring pieces share a tangent.
    CurveTo(static_cast<float>(px + k * dx), static_cast<float>(py + k * dy), static_cast<float>(qx - k * ex),
            static_cast<float>(qy - k * ey), static_cast<float>(qx), static_cast<float>(qy));
    t = t2;
  }
}
