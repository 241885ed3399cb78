// SVG markers at the two ends of lines, polylines and paths, drawn after the shape while its transform,
// clip, mask and opacity are still in force. Only start and end markers are placed; a marker-mid reference
// counts only towards whether an element has markers at all.
#include "render/svg/svg_renderer.h"

#include <cmath>

namespace {

// Shapes inside a marker can carry markers themselves. This limit ends a marker that refers back
// to itself.
constexpr int32_t kMaxMarkerDepth = 4;

}  // namespace

// Replays the commands with a current point (cx, cy) and a subpath start (sx, sy). The Dir fields
// are points, not vectors: the path leaves its start towards FirstDir and reaches its end from
// LastDir. For M0 0 L10 0 V5 both are (10, 0), with the start at (0, 0) and the end at (10, 5).
void TLumoraSvgRendererBase::MeasurePathEnds(const TLumoraSvgPathCmdList& Commands,
                                             TLumoraSvgPathEnds& Ends) const {
  Ends = TLumoraSvgPathEnds();
  float cx = 0, cy = 0, sx = 0, sy = 0;
  auto line = [&](float X, float Y) {
    // Taken before cx and cy move on, because a line arrives from the point where it began.
    Ends.LastDirX = cx;
    Ends.LastDirY = cy;
    if (!Ends.HasDirection) {
      Ends.FirstDirX = X;
      Ends.FirstDirY = Y;
      Ends.HasDirection = true;
    }
    cx = X;
    cy = Y;
  };
  auto curve = [&](float C1X, float C1Y, float C2X, float C2Y, float X, float Y) {
    if (!Ends.HasDirection) {
      // A curve leaves towards its first control point and arrives from its second, so these
      // replace the end points as directions.
      Ends.FirstDirX = C1X;
      Ends.FirstDirY = C1Y;
      Ends.HasDirection = true;
    }
    Ends.LastDirX = C2X;
    Ends.LastDirY = C2Y;
    cx = X;
    cy = Y;
  };
  bool first = true;
  for (const TLumoraSvgPathCmd& cmd : Commands) {
    const char c = cmd.Command;
    const bool rel = c >= 'a' && c <= 'z';
    const size_t size = SvgPathGroupSize(c);
    const TLumoraSingleArray& v = cmd.Numbers;
    if (size == 0) {  // Z, z
      // If the path is already back at its start, a closing line would have no length and would
      // overwrite LastDir with the end point itself, losing the direction.
      if (cx != sx || cy != sy) line(sx, sy);
      first = false;
      continue;
    }
    // Numbers left over after the last full group are ignored. The relative base is read again for
    // each group, because the previous group moved the current point.
    for (size_t g = 0; g + size <= v.size(); g += size) {
      const float bx = rel ? cx : 0, by = rel ? cy : 0;
      switch (c) {
        case 'M':
        case 'm':
          // Further pairs after a move are lines: "m 1 1 2 0" moves to (1, 1) and draws to (3, 1).
          if (g == 0) {
            cx = sx = v[g] + bx;
            cy = sy = v[g + 1] + by;
            // Only a move in the first command sets the start, so later subpaths change the end
            // but not the start.
            if (first) {
              Ends.StartX = cx;
              Ends.StartY = cy;
            }
          } else {
            line(v[g] + bx, v[g + 1] + by);
          }
          break;
        case 'L':
        case 'l':
        case 'T':
        case 't':
          line(v[g] + bx, v[g + 1] + by);
          break;
        case 'H':
        case 'h':
          line(v[g] + bx, cy);
          break;
        case 'V':
        case 'v':
          line(cx, v[g] + by);
          break;
        case 'C':
        case 'c':
          curve(v[g] + bx, v[g + 1] + by, v[g + 2] + bx, v[g + 3] + by, v[g + 4] + bx, v[g + 5] + by);
          break;
        case 'S':
        case 's':
        case 'Q':
        case 'q':
          // These groups hold a single control point, which is used for both directions.
          curve(v[g] + bx, v[g + 1] + by, v[g] + bx, v[g + 1] + by, v[g + 2] + bx, v[g + 3] + by);
          break;
        case 'A':
        case 'a':
          // Only the arc's end point is read, so its directions are those of its chord.
          line(v[g + 5] + bx, v[g + 6] + by);
          break;
        default:
          break;
      }
    }
    first = false;
  }
  Ends.EndX = cx;
  Ends.EndY = cy;
}

void TLumoraSvgRendererBase::DrawMarkers(const TDOMElement*, const TLumoraSvgState& State, float StartX,
                                         float StartY, float EndX, float EndY, float StartAngle,
                                         float EndAngle) {
  if (State.MarkerStart.empty() && State.MarkerMid.empty() && State.MarkerEnd.empty()) return;
  const float width = State.StrokeWidth;
  if (!State.MarkerStart.empty()) {
    const std::string id = ExtractUrlId(State.MarkerStart);
    if (!id.empty()) DrawMarker(id, StartX, StartY, StartAngle, width, State, /*IsStart=*/true);
  }
  if (!State.MarkerEnd.empty()) {
    const std::string id = ExtractUrlId(State.MarkerEnd);
    if (!id.empty()) DrawMarker(id, EndX, EndY, EndAngle, width, State, /*IsStart=*/false);
  }
}

void TLumoraSvgRendererBase::DrawMarker(const std::string& Id, float X, float Y, float Angle,
                                        float StrokeWidth, const TLumoraSvgState& State, bool IsStart) {
  const TDOMElement* marker = FindById(Id);
  if (!marker || marker->TagName != "marker" || MarkerDepth_ >= kMaxMarkerDepth) return;
  // Markers inside marker content are charged to the element budget, so nesting cannot multiply
  // the work without bound.
  if (MarkerDepth_ > 0) {
    if (ElementBudget_ <= 0) return;
    --ElementBudget_;
  }
  const float markerWidth = ParseLength(GetAttr(marker, "markerWidth", "3"));
  const float markerHeight = ParseLength(GetAttr(marker, "markerHeight", "3"));
  const float refX = ParseLength(GetAttr(marker, "refX", "0"));
  const float refY = ParseLength(GetAttr(marker, "refY", "0"));
  const std::string orient = GetAttr(marker, "orient", "auto");
  const std::string units = GetAttr(marker, "markerUnits", "strokeWidth");
  float vx = 0, vy = 0, vw = 0, vh = 0, sx = 1, sy = 1;
  const std::string viewBox = GetAttr(marker, "viewBox");
  if (!viewBox.empty()) ParseViewBox(viewBox, vx, vy, vw, vh);
  if (!viewBox.empty() && vw > 0 && vh > 0) {
    // Scales viewBox units to the marker's size: markerWidth 5 over a viewBox 10 wide gives 0.5.
    sx = markerWidth / vw;
    sy = markerHeight / vh;
  } else {
    // ParseViewBox may have set an origin along with an unusable size, and that origin must not
    // shift the content.
    vx = vy = 0;
  }
  // The factor multiplied in last acts first on the content: viewBox origin to zero, scale,
  // reference point to zero, stroke width, rotation, then the move to (X, Y). With sx 0.5, refX 10
  // and stroke width 2, content x = 10 becomes 5, then 0, and lands on the vertex. Content x = 0
  // becomes -5, then -10.
  TLumoraMatrix m = MatrixTranslate(X, Y);
  if (orient == "auto" || orient == "auto-start-reverse")
    m = MatrixMultiply(m, MatrixRotate(IsStart && orient == "auto-start-reverse" ? Angle + 180 : Angle));
  if (units == "strokeWidth") m = MatrixMultiply(m, MatrixScale(StrokeWidth, StrokeWidth));
  m = MatrixMultiply(m, MatrixTranslate(-(refX - vx) * sx, -(refY - vy) * sy));
  m = MatrixMultiply(m, MatrixScale(sx, sy));
  m = MatrixMultiply(m, MatrixTranslate(-vx, -vy));

  SaveState();
  // Restored also when the content fails, after the depth and the context colours below.
  struct TStateScope {
    TLumoraSvgRendererBase& R;
    ~TStateScope() { R.RestoreState(); }
  } state{*this};
  Transform(m);
  {
    const TSvgRestoreOnExit fill(ContextFill_), stroke(ContextStroke_);
    const TSvgRestoreOnExit hasFill(HasContextFill_), hasStroke(HasContextStroke_);
    const TSvgRestoreOnExit depth(MarkerDepth_);
    ContextFill_ = State.FillColor;
    // A shape painted through a reference has no single colour to hand on, so the flag stays off.
    HasContextFill_ = State.HasFill && State.FillRef.empty();
    ContextStroke_ = State.StrokeColor;
    HasContextStroke_ = State.HasStroke && State.StrokeRef.empty();
    ++MarkerDepth_;
    TLumoraSvgState markerState;
    // Computed from the root state, not the shape's, so the marker does not inherit the shape's
    // properties.
    ComputeState(markerState, marker, RootState_);
    WalkChildren(marker, markerState);
  }
}
