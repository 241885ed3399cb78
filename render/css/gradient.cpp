// Image values, gradient parsing, and the geometry of gradient layers.
#include "render/css/gradient.h"

#include "render/css/background.h"
#include "render/css/css_parser.h"
#include "render/css/css_values.h"
#include "render/css/string_id.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// ---- Stops and values

TLumoraGradientColorStop TLumoraGradientColorStop::CreateColor(const TLumoraWebColor& Color) {
  TLumoraGradientColorStop s;
  s.Color = Color;
  return s;
}

// Each Create function sets the value and its Has flag together. BuildColorPoints goes by the
// flags alone, so a Position without HasPosition would be spread evenly instead of used.
TLumoraGradientColorStop TLumoraGradientColorStop::CreateAt(const TLumoraWebColor& Color,
                                                            const TLumoraCssLength& Position) {
  TLumoraGradientColorStop s = CreateColor(Color);
  s.Position = Position;
  s.HasPosition = true;
  return s;
}

TLumoraGradientColorStop TLumoraGradientColorStop::CreateAtAngle(const TLumoraWebColor& Color, float Angle) {
  TLumoraGradientColorStop s = CreateColor(Color);
  s.Angle = Angle;
  s.HasAngle = true;
  return s;
}

// A hint has no colour of its own; BuildColorPoints folds it into the point before it and never
// makes a separate point for it.
TLumoraGradientColorStop TLumoraGradientColorStop::CreateHint(const TLumoraCssLength& Position) {
  TLumoraGradientColorStop s;
  s.IsHint = true;
  s.Position = Position;
  s.HasPosition = true;
  return s;
}

TLumoraGradientColorStop TLumoraGradientColorStop::CreateHintAngle(float Angle) {
  TLumoraGradientColorStop s;
  s.IsHint = true;
  s.Angle = Angle;
  s.HasAngle = true;
  return s;
}

// A range test, so the six gradient ids must stay contiguous, with linear first and repeating
// conic last.
bool IsGradientFunction(int32_t Id) {
  return Id >= lsid_linear_gradient && Id <= lsid_repeating_conic_gradient;
}

bool TLumoraGradient::IsLinear() const {
  return Kind == lsid_linear_gradient || Kind == lsid_repeating_linear_gradient;
}
bool TLumoraGradient::IsRadial() const {
  return Kind == lsid_radial_gradient || Kind == lsid_repeating_radial_gradient;
}
bool TLumoraGradient::IsConic() const {
  return Kind == lsid_conic_gradient || Kind == lsid_repeating_conic_gradient;
}
bool TLumoraGradient::IsRepeating() const {
  return Kind == lsid_repeating_linear_gradient || Kind == lsid_repeating_radial_gradient ||
         Kind == lsid_repeating_conic_gradient;
}

// An image made from "none" keeps the default Kind and ends in the default case, so it counts as
// empty although the object exists.
bool TLumoraCssImage::IsEmpty() const {
  switch (Kind) {
    case ikUrl:
      return Url.empty();
    case ikGradient:
      return !Gradient || Gradient->IsEmpty();
    default:
      return true;
  }
}

// ---- Parsing

namespace {

// The order matters: ParseInterpolation stores the index plus one in ColorSpace and takes values
// from 12 (hsl) up as polar. A new rectangular space put before hsl would shift that border.
constexpr std::string_view kColorSpaces =
    "srgb;srgb-linear;display-p3;a98-rgb;prophoto-rgb;rec2020;lab;oklab;xyz;xyz-d50;xyz-d65;hsl;hwb;lch;"
    "oklch";
constexpr std::string_view kHueMethods = "shorter;longer;increasing;decreasing";
// Position keywords of ParsePositionPair.
enum : int32_t { kPosLeft = 0, kPosRight = 1, kPosTop = 2, kPosBottom = 3, kPosCenter = 4 };

bool IsIdent(const TLumoraCssToken* T, std::string_view Word) { return T && IdentOf(T) == Word; }

// "in" <colour space> [<hue method> "hue"]; the hue method only after hsl, hwb, lch and oklch.
bool ParseInterpolation(TLumoraCssTokenSpan G, int32_t& I, TLumoraGradient& Out) {
  if (!IsIdent(TokenOrNil(G, I), "in")) return false;
  const TLumoraCssToken* space = TokenOrNil(G, I + 1);
  if (!space || space->TokenType != ctkIdent) return false;
  const int32_t s = KeywordIndex(IdentOf(space), kColorSpaces);
  if (s < 0) return false;
  I += 2;
  Out.ColorSpace = static_cast<uint8_t>(s + 1);
  const bool polar = s + 1 >= 12;
  const TLumoraCssToken* method = TokenOrNil(G, I);
  // A hue method without the word "hue" after it is not consumed. In "in hsl longer" the index
  // stays on "longer", which no caller accepts, so the whole prelude fails.
  if (polar && method && method->TokenType == ctkIdent) {
    const int32_t m = KeywordIndex(IdentOf(method), kHueMethods);
    if (m >= 0 && IsIdent(TokenOrNil(G, I + 1), "hue")) {
      Out.HueMethod = static_cast<uint8_t>(m + 1);
      I += 2;
    }
  }
  return true;
}

// "to" and one side or a horizontal and a vertical side, or an angle.
bool ParseLinearDirection(TLumoraCssTokenSpan G, int32_t& I, TLumoraGradient& Out) {
  float degrees = 0;
  // Angles are in degrees with 0 pointing up and growing clockwise, which is also how the single
  // sides are mapped below: right 90, bottom 180, left 270.
  if (ParseAngleToken(TokenOrNil(G, I), degrees, /*AllowPercent=*/false)) {
    Out.Angle = degrees;
    Out.Flags = 0;
    ++I;
    return true;
  }
  if (!IsIdent(TokenOrNil(G, I), "to")) return false;
  auto side = [](const TLumoraCssToken* T) -> int32_t {
    const std::string w = T ? IdentOf(T) : std::string();
    if (w == "top") return gfTop;
    if (w == "right") return gfRight;
    if (w == "bottom") return gfBottom;
    if (w == "left") return gfLeft;
    return 0;
  };
  const int32_t a = side(TokenOrNil(G, I + 1));
  if (!a) return false;
  const int32_t b = side(TokenOrNil(G, I + 2));
  const bool horizontal = a == gfLeft || a == gfRight;
  // A second side counts only when it lies on the other axis. "to top left" gives gfTop | gfLeft,
  // and the angle is left to MakeLinearGradientLayer because it depends on the box. "to top
  // bottom" takes just "top" and leaves "bottom" for the caller to reject.
  if (b && ((b == gfLeft || b == gfRight) != horizontal)) {
    Out.Flags = a | b;
    I += 3;
    return true;
  }
  Out.Flags = 0;
  Out.Angle = a == gfTop ? 0 : a == gfRight ? 90 : a == gfBottom ? 180 : 270;
  I += 2;
  return true;
}

// Direction and interpolation may come in either order, each at most once, and every token of the
// group must be used. One leftover token makes the group no prelude, and ParseGradient then tries
// it as a colour stop.
bool ParseLinearPrelude(TLumoraCssTokenSpan G, TLumoraGradient& Out) {
  int32_t i = 0;
  bool direction = false, interpolation = false;
  while (i < static_cast<int32_t>(G.size())) {
    if (!direction && ParseLinearDirection(G, i, Out)) {
      direction = true;
    } else if (!interpolation && ParseInterpolation(G, i, Out)) {
      interpolation = true;
    } else {
      return false;
    }
  }
  return direction || interpolation;
}

// "at" and a position: Flags rebuilt from it.
bool ParseAtPosition(TLumoraCssTokenSpan G, int32_t& I, TLumoraGradient& Out) {
  if (!IsIdent(TokenOrNil(G, I), "at")) return false;
  int32_t j = I + 1;
  TLumoraCssLength x, y;
  // Keywords are kept as kPos values instead of percentages, so the code below can turn them into
  // flags. Only real lengths go into PositionX and PositionY.
  if (!ParsePositionPair(G, j, x, y, /*KeywordsToPercent=*/false)) return false;
  int32_t flags = 0;
  if (!x.IsKeyword()) {
    flags |= gfLengthX;
    Out.PositionX = x;
  } else if (x.GetKeyword() == kPosCenter) {
    flags |= gfCenterX;
  } else if (x.GetKeyword() == kPosLeft) {
    flags |= gfLeft;
  } else if (x.GetKeyword() == kPosRight) {
    flags |= gfRight;
  }
  if (!y.IsKeyword()) {
    flags |= gfLengthY;
    Out.PositionY = y;
  } else if (y.GetKeyword() == kPosCenter) {
    flags |= gfCenterY;
  } else if (y.GetKeyword() == kPosTop) {
    flags |= gfTop;
  } else if (y.GetKeyword() == kPosBottom) {
    flags |= gfBottom;
  }
  Out.Flags = flags;
  I = j;
  return true;
}

// Shape and size in either order (at least one), then optionally "at" and a position; or the position
// alone, which leaves the default ellipse through the farthest corner.
bool ParseShapeSizePosition(TLumoraCssTokenSpan G, int32_t& I, TLumoraGradient& Out) {
  int32_t shape = 0;  // 0 not given
  int32_t radii = 0;
  bool extent = false;
  TLumoraCssLength r1, r2;
  const int32_t start = I;
  // Two rounds are enough because there is at most one shape and one size. "circle 40px at left"
  // reads the shape, then one radius, and leaves "at" for the check after the loop; "40px circle"
  // ends with the same values.
  for (int32_t round = 0; round < 2; ++round) {
    const TLumoraCssToken* t = TokenOrNil(G, I);
    if (!t) break;
    const std::string w = IdentOf(t);
    if (!shape && (w == "circle" || w == "ellipse")) {
      shape = w == "circle" ? 1 : 2;
      ++I;
      continue;
    }
    if (!extent && !radii) {
      // The index plus one becomes SizeKeyword, so this order has to match the gs constants that
      // MakeRadialGradientLayer switches on.
      const int32_t k = KeywordIndex(w, "closest-corner;closest-side;farthest-corner;farthest-side");
      if (t->TokenType == ctkIdent && k >= 0) {
        extent = true;
        Out.SizeKeyword = static_cast<uint8_t>(k + 1);
        ++I;
        continue;
      }
      const uint32_t both = lmDimension | lmPercentage | lmNonNegative;
      if (ParseLengthToken(t, r1, both)) {
        // The second radius is looked for at once, because a size of two lengths must stand
        // together; "30px circle 20px" is not read as an ellipse.
        if (ParseLengthToken(TokenOrNil(G, I + 1), r2, both)) {
          radii = 2;
          I += 2;
        } else if (r1.GetUnits() != cssUnitsPercentage && !r1.DependsOnPercent()) {
          radii = 1;
          ++I;
        } else {
          return false;  // one radius may not be a percentage
        }
        continue;
      }
    }
    break;
  }
  const bool hasShapeOrSize = shape || extent || radii;
  // An ellipse takes two radii and a circle takes one. Without a shape the radii decide: "30px" is
  // a circle, "30px 20px" an ellipse, and a size keyword alone an ellipse.
  if (shape == 2 && radii == 1) return false;
  if (shape == 1 && radii == 2) return false;
  if (!shape) shape = radii == 1 ? 1 : 2;
  Out.Shape = static_cast<uint8_t>(shape);
  if (radii) {
    Out.SizeKeyword = gsExplicit;
    Out.SizeX = r1;
    // With one radius SizeY is left untouched; MakeRadialGradientLayer uses the horizontal radius
    // for both axes while SizeY is still a keyword.
    if (radii == 2) Out.SizeY = r2;
  }
  if (IsIdent(TokenOrNil(G, I), "at")) {
    if (!ParseAtPosition(G, I, Out)) return false;
    return true;
  }
  return hasShapeOrSize && I > start;
}

// Geometry and interpolation may swap places. After a failure the index may already have moved, so
// the prelude is given up instead of trying another reading.
bool ParseRadialPrelude(TLumoraCssTokenSpan G, TLumoraGradient& Out) {
  int32_t i = 0;
  bool geometry = false, interpolation = false;
  while (i < static_cast<int32_t>(G.size())) {
    if (!interpolation && IsIdent(TokenOrNil(G, i), "in")) {
      if (!ParseInterpolation(G, i, Out)) return false;
      interpolation = true;
    } else if (!geometry && ParseShapeSizePosition(G, i, Out)) {
      geometry = true;
    } else {
      return false;
    }
  }
  return geometry || interpolation;
}

bool ParseConicPrelude(TLumoraCssTokenSpan G, TLumoraGradient& Out) {
  int32_t i = 0;
  bool geometry = false, interpolation = false;
  while (i < static_cast<int32_t>(G.size())) {
    if (!interpolation && IsIdent(TokenOrNil(G, i), "in")) {
      if (!ParseInterpolation(G, i, Out)) return false;
      interpolation = true;
      continue;
    }
    // "from" and "at" form one unit in that order. "from 45deg at left" passes, but "at left from
    // 45deg" fails here, because geometry is already set when "from" is reached.
    if (geometry) return false;
    bool any = false;
    if (IsIdent(TokenOrNil(G, i), "from")) {
      float degrees = 0;
      if (!ParseAngleToken(TokenOrNil(G, i + 1), degrees, /*AllowPercent=*/false)) return false;
      Out.FromAngle = degrees;
      i += 2;
      any = true;
    }
    if (IsIdent(TokenOrNil(G, i), "at")) {
      if (!ParseAtPosition(G, i, Out)) return false;
      any = true;
    }
    if (!any) return false;
    geometry = true;
  }
  return geometry || interpolation;
}

// A position of a stop or hint: a length or percentage (zero without unit too), or for conic gradients an
// angle or a percentage of a full turn.
bool ParseStopPosition(const TLumoraCssToken* T, bool Conic, TLumoraCssLength& Length, float& Degrees) {
  if (Conic) return ParseAngleToken(T, Degrees, /*AllowPercent=*/true);
  return ParseLengthToken(T, Length, lmDimension | lmPercentage);
}

// Stops can hold a partial list when this returns false; ParseGradient then drops the whole
// gradient. Because neither the first nor the last group may be a hint, success means at least two
// colour groups.
bool ParseStops(std::span<const TLumoraCssTokenSpan> Groups, bool Conic,
                std::vector<TLumoraGradientColorStop>& Stops) {
  if (Groups.size() < 2) return false;
  bool lastWasHint = true;  // a hint may not come first
  for (size_t g = 0; g < Groups.size(); ++g) {
    const TLumoraCssTokenSpan group = Groups[g];
    if (group.empty()) return false;
    TLumoraWebColor colour;
    if (ParseColorToken(group[0].get(), colour)) {
      // A colour takes up to two positions, and each makes a stop of its own: "red 10% 30%"
      // becomes red at 10% and red at 30%, a solid band. The colour must come first in the group.
      if (group.size() > 3) return false;
      if (group.size() == 1) {
        Stops.push_back(TLumoraGradientColorStop::CreateColor(colour));
      } else {
        for (size_t k = 1; k < group.size(); ++k) {
          TLumoraCssLength length;
          float degrees = 0;
          if (!ParseStopPosition(group[k].get(), Conic, length, degrees)) return false;
          Stops.push_back(Conic ? TLumoraGradientColorStop::CreateAtAngle(colour, degrees)
                                : TLumoraGradientColorStop::CreateAt(colour, length));
        }
      }
      lastWasHint = false;
      continue;
    }
    // A hint: exactly one position, between two stops.
    if (group.size() != 1 || lastWasHint || g + 1 == Groups.size()) return false;
    TLumoraCssLength length;
    float degrees = 0;
    if (!ParseStopPosition(group[0].get(), Conic, length, degrees)) return false;
    Stops.push_back(Conic ? TLumoraGradientColorStop::CreateHintAngle(degrees)
                          : TLumoraGradientColorStop::CreateHint(length));
    lastWasHint = true;
  }
  return !lastWasHint;
}

}  // namespace

// Gradient is assigned only on success, so a caller's earlier value survives a failed parse.
bool ParseGradient(const TLumoraCssToken& Value, std::unique_ptr<TLumoraGradient>& Gradient) {
  if (Value.TokenType != ctkFunction || Value.Children.empty()) return false;
  const int32_t id = NameToStringId(Value.Text);
  if (!IsGradientFunction(id)) return false;
  std::vector<TLumoraCssTokenSpan> groups = SplitTokensByComma(Value.Children);
  auto g = std::make_unique<TLumoraGradient>();
  g->Kind = id;
  // Radial and conic gradients are centred unless "at" says otherwise. Linear ones start without
  // flags, since side flags there mean a corner direction.
  if (!g->IsLinear()) g->Flags = gfCenterX | gfCenterY;
  if (!groups.empty() && !groups[0].empty()) {
    // The prelude is tried on a copy, so that a group that turns out to be a stop leaves nothing behind.
    TLumoraGradient trial = *g;
    bool prelude = false;
    if (trial.IsLinear())
      prelude = ParseLinearPrelude(groups[0], trial);
    else if (trial.IsRadial())
      prelude = ParseRadialPrelude(groups[0], trial);
    else
      prelude = ParseConicPrelude(groups[0], trial);
    // With "to right, red, blue" the first group is removed and two stops remain; with "red, blue"
    // the prelude fails and both groups stay. A misspelt prelude also stays, and ParseStops
    // rejects it as it is neither a colour nor allowed as a leading hint.
    if (prelude) {
      *g = std::move(trial);
      groups.erase(groups.begin());
    }
  }
  if (!ParseStops(groups, g->IsConic(), g->Stops)) return false;
  Gradient = std::move(g);
  return true;
}

// Null means that the value is not an image at all, while "none" gives a valid but empty image.
// Callers have to tell the two apart.
std::unique_ptr<TLumoraCssImage> ParseImage(const TLumoraCssToken& Value) {
  if (Value.TokenType == ctkIdent && IdentOf(&Value) == "none") return std::make_unique<TLumoraCssImage>();
  std::string url;
  if (ParseUrlToken(&Value, url)) {
    auto image = std::make_unique<TLumoraCssImage>();
    image->Kind = ikUrl;
    image->Url = url;
    return image;
  }
  std::unique_ptr<TLumoraGradient> gradient;
  if (ParseGradient(Value, gradient)) {
    auto image = std::make_unique<TLumoraCssImage>();
    image->Kind = ikGradient;
    image->Gradient = std::move(gradient);
    return image;
  }
  return nullptr;
}

// ---- Colour points

namespace {

// Upper limit for the points of one expanded gradient, which bounds the memory ExpandRepeating
// reserves however short the period is.
constexpr int64_t kMaxRepeatedPoints = 1048576;

// Turns a stop position into a fraction of a gradient line of length L. With L = 200, 50px gives
// 0.25 and a calc of 10px plus 50% gives 0.05 + 0.5 = 0.55. Percentages don't depend on L, and the
// calc forms give 0 when L is 0 to avoid dividing by it.
float StopOffset(const TLumoraCssLength& Length, float L) {
  if (Length.IsMathFunction()) return L == 0 ? 0 : Length.CalcPercent(L) / L;
  if (Length.IsCalc())
    return L == 0 ? 0
                  : static_cast<float>(static_cast<double>(Length.GetValue()) / L +
                                       Length.GetPercentPart() / 100.0);
  if (Length.GetUnits() == cssUnitsPercentage) return Length.GetValue() / 100;
  return L == 0 ? Length.GetValue() : Length.GetValue() / L;
}

bool Finite(float X) { return std::isfinite(X); }

}  // namespace

// Averages the gradient over its length: each segment adds half its width for both of its end
// colours. Channels are weighted by alpha, so transparent points don't tint the result; opaque red
// to full transparency gives red with alpha 128, not a darker red.
TLumoraWebColor AverageColor(const std::vector<TLumoraColorPoint>& Points) {
  if (Points.empty()) return TLumoraWebColor::Transparent();
  if (Points.size() == 1) return Points[0].Color;
  const size_t n = Points.size();
  const double span = static_cast<double>(Points.back().Offset) - Points.front().Offset;
  // Points that all share one offset, or a span that isn't finite, have no usable widths, so every
  // segment gets the same weight. The negated test also catches NaN.
  const bool even = !(span > 0) || !std::isfinite(span);
  double alpha = 0, r = 0, g = 0, b = 0;
  for (size_t i = 0; i + 1 < n; ++i) {
    const double w = even ? 1.0 / static_cast<double>(n - 1)
                          : (static_cast<double>(Points[i + 1].Offset) - Points[i].Offset) / span;
    for (const TLumoraColorPoint* p : {&Points[i], &Points[i + 1]}) {
      const double a = w * 0.5 * p->Color.A / 255.0;
      alpha += a;
      r += a * p->Color.R;
      g += a * p->Color.G;
      b += a * p->Color.B;
    }
  }
  if (alpha <= 0) return TLumoraWebColor::Transparent();
  auto channel = [](double V) { return static_cast<uint8_t>(std::min(255.0, std::round(V))); };
  return TLumoraWebColor::Create(channel(r / alpha), channel(g / alpha), channel(b / alpha),
                                 channel(alpha * 255));
}

void ExpandRepeating(TLumoraGradientBase& Layer, float L) {
  std::vector<TLumoraColorPoint>& pts = Layer.Stops;
  if (pts.empty()) return;
  // A length of 0 comes from conic gradients, whose points are fractions of a turn; a fixed length
  // stands in so that the period test below still works.
  const double length = L <= 0 ? 6283.0 : L;
  const double first = pts.front().Offset, last = pts.back().Offset;
  const double span = last - first;
  // A period shorter than 0.01 units can't be shown as stripes and becomes one flat average
  // colour: length 100 with span 0.00005 gives 0.005. A zero span ends here too, which keeps the
  // divisions by span below valid.
  if (!std::isfinite(span) || length * span < 0.01) {
    const TLumoraWebColor average = AverageColor(pts);
    pts.assign({TLumoraColorPoint::Create(0, average), TLumoraColorPoint::Create(1, average)});
    return;
  }
  if (first <= 0 && last >= 1) return;  // one period already covers [0, 1]
  // In 64 bits: with box-sized gradients the quotients reach 10^14 and more.
  const double k0d = std::floor(-first / span);
  // Copies k0d to k1d cover [0, 1]. Points from 0.2 to 0.5 have span 0.3, so k0d is -1 and k1d is
  // 2: four copies running from -0.1 to 1.1.
  const double k1d = std::ceil((1 - last) / span);
  // The limit is on points, not copies: three points allow 349525 repetitions. For a list longer
  // than the limit this is 0, and the max below still keeps one copy.
  const double cap = static_cast<double>(kMaxRepeatedPoints / static_cast<int64_t>(pts.size()));
  double repetitionsD = k1d - k0d + 1;
  if (!(repetitionsD <= cap)) repetitionsD = cap;  // also catches NaN
  const int64_t repetitions = std::max<int64_t>(1, static_cast<int64_t>(repetitionsD));
  const double k0 = std::isfinite(k0d) ? k0d : 0;
  std::vector<TLumoraColorPoint> out;
  out.reserve(static_cast<size_t>(repetitions) * pts.size());
  for (int64_t j = 0; j < repetitions; ++j) {
    // The last point of one copy and the first of the next share an offset, which makes the hard
    // edge between periods.
    const double shift = (static_cast<double>(j) + k0) * span;
    for (const TLumoraColorPoint& p : pts) {
      TLumoraColorPoint q = p;
      q.Offset = static_cast<float>(p.Offset + shift);
      // A hint is stored as an offset on the same scale as its point, so it has to move along with
      // it.
      if (q.ExtraFlag) q.Extra = static_cast<float>(p.Extra + shift);
      out.push_back(q);
    }
  }
  pts = std::move(out);
}

// Rebuilds Layer.Stops from the parsed stops. L is the length that stop lengths are measured
// against; conic gradients pass 0. The steps depend on their order. For red, lime, blue 50% the
// offsets become 0, 0.25 and 0.5, and a non-repeating gradient then gets blue again at 1.
void BuildColorPoints(TLumoraGradientBase& Layer, float L, bool Repeating,
                      const std::vector<TLumoraGradientColorStop>& Stops,
                      const TLumoraWebColor& CurrentColor) {
  std::vector<TLumoraColorPoint>& pts = Layer.Stops;
  pts.clear();
  // Runs parallel to pts by index, which holds only until step 6 inserts points.
  std::vector<bool> positioned;
  bool transparent = false;
  // 1. Points and hints in order (a point's Extra/ExtraFlag carry its hint).
  for (const TLumoraGradientColorStop& s : Stops) {
    if (s.IsHint) {
      // A hint with no point before it has nothing to attach to and is skipped.
      if (pts.empty()) continue;
      const float h = s.HasAngle ? s.Angle / 360 : StopOffset(s.Position, L);
      pts.back().Extra = Finite(h) ? h : 0;
      pts.back().ExtraFlag = Finite(h);
      continue;
    }
    // currentcolor is resolved here, before the alpha test, so that a transparent text colour is
    // noticed as well.
    const TLumoraWebColor c = s.Color.IsCurrentColor ? CurrentColor : s.Color;
    if (c.A == 0) transparent = true;
    float offset = 0;
    const bool has = s.HasPosition || s.HasAngle;
    if (has) {
      offset = s.HasAngle ? s.Angle / 360 : StopOffset(s.Position, L);
      // An infinite or NaN offset becomes 0 but still counts as positioned, so it isn't spread
      // later.
      if (!Finite(offset)) offset = 0;
    }
    pts.push_back(TLumoraColorPoint::Create(offset, c));
    positioned.push_back(has);
  }
  if (pts.empty()) return;
  // 2. The ends.
  if (!positioned.front()) {
    pts.front().Offset = 0;
    positioned.front() = true;
  }
  // Once both ends are positioned, the search for the next positioned point in step 4 can't run
  // past the list. A single unpositioned point has already been set to 0 and keeps that.
  if (!positioned.back()) {
    pts.back().Offset = 1;
    positioned.back() = true;
  }
  // 3. Positioned offsets never go down.
  float highest = -std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!positioned[i]) continue;
    // Positions of 60% then 40% become 0.6 and 0.6, a hard edge. Unpositioned points are skipped
    // as their offset is still a placeholder.
    if (pts[i].Offset < highest) pts[i].Offset = highest;
    highest = pts[i].Offset;
  }
  // 4. Unpositioned runs spread evenly.
  for (size_t i = 0; i < pts.size();) {
    if (positioned[i]) {
      ++i;
      continue;
    }
    const size_t from = i - 1;  // the first point is always positioned
    size_t to = i;
    while (!positioned[to]) ++to;
    // Between offsets 0 and 0.9 with two unpositioned points there are three steps, giving 0.3 and
    // 0.6.
    const double a = pts[from].Offset, b = pts[to].Offset;
    const double steps = static_cast<double>(to - from);
    for (size_t k = i; k < to; ++k)
      pts[k].Offset = static_cast<float>(a + (b - a) * static_cast<double>(k - from) / steps);
    i = to;
  }
  // 5. Hints between their point and the next; none on the last point.
  for (size_t i = 0; i < pts.size(); ++i) {
    if (!pts[i].ExtraFlag) continue;
    if (i + 1 == pts.size()) {
      pts[i].ExtraFlag = false;
      pts[i].Extra = 0;
      continue;
    }
    // std::clamp needs its lower bound not above its upper one. Steps 3 and 4 guarantee that, so
    // this can't move before them.
    pts[i].Extra = std::clamp(pts[i].Extra, pts[i].Offset, pts[i + 1].Offset);
  }
  // 6. Non-repeating gradients reach from 0 to 1.
  if (!Repeating) {
    if (pts.front().Offset > 0) {
      TLumoraColorPoint p = pts.front();
      p.Offset = 0;
      // The added point is a plain copy of the colour. The hint belongs between the original point
      // and its successor and must not be repeated in the flat part before it.
      p.ExtraFlag = false;
      p.Extra = 0;
      pts.insert(pts.begin(), p);
    }
    if (pts.back().Offset < 1) {
      TLumoraColorPoint p = pts.back();
      p.Offset = 1;
      p.ExtraFlag = false;
      p.Extra = 0;
      pts.push_back(p);
    }
  }
  // 7-8.
  if (transparent) Layer.NormalizeStops();
  // Expansion comes last, so that the copies carry over colours, hints and offsets already settled
  // for one period.
  if (Repeating) ExpandRepeating(Layer, L);
}

// ---- Layers

namespace {

// Shared entry check of the three Make functions: a bad index, a non-gradient image or an empty
// gradient gives null. The pointer belongs to Background and must not outlive it.
const TLumoraGradient* GradientOf(const TLumoraBackground& Background, int32_t I) {
  if (I < 0 || I >= static_cast<int32_t>(Background.Images.size())) return nullptr;
  const TLumoraCssImage* image = Background.Images[static_cast<size_t>(I)].get();
  if (!image || image->Kind != ikGradient || !image->Gradient || image->Gradient->IsEmpty()) return nullptr;
  return image->Gradient.get();
}

// The first matching flag wins on each axis, and no flag at all means the centre. Lengths and
// percentages count from the box's own edge: 25% in a box 200 wide at X = 10 gives 60.
void ResolveCenter(const TLumoraGradient& G, const TLumoraPosition& R, float& X, float& Y) {
  if (G.Flags & gfLeft)
    X = R.X;
  else if (G.Flags & gfRight)
    X = R.Right();
  else if (G.Flags & gfCenterX)
    X = R.X + R.Width / 2;
  else if (G.Flags & gfLengthX)
    X = static_cast<float>(static_cast<double>(R.X) + G.PositionX.CalcPercent(R.Width));
  else
    X = R.X + R.Width / 2;
  if (G.Flags & gfTop)
    Y = R.Y;
  else if (G.Flags & gfBottom)
    Y = R.Bottom();
  else if (G.Flags & gfCenterY)
    Y = R.Y + R.Height / 2;
  else if (G.Flags & gfLengthY)
    Y = static_cast<float>(static_cast<double>(R.Y) + G.PositionY.CalcPercent(R.Height));
  else
    Y = R.Y + R.Height / 2;
}

double Distance(double X, double Y) { return std::sqrt(X * X + Y * Y); }

}  // namespace

std::unique_ptr<TLumoraLinearGradientLayer> MakeLinearGradientLayer(const TLumoraBackground& Background,
                                                                    int32_t I,
                                                                    const TLumoraBackgroundLayer& Layer,
                                                                    const TLumoraWebColor& CurrentColor) {
  const TLumoraGradient* g = GradientOf(Background, I);
  if (!g || !g->IsLinear()) return nullptr;
  const TLumoraPosition& r = Layer.ImageRect;
  const double w = r.Width, h = r.Height;
  double angle = g->Angle;
  // For a corner the angle follows from the box, so that the middle colour runs through the two
  // neighbouring corners. "to top right" in a 200 by 100 box gives 90 - atan2(200, 100), about
  // 26.6 degrees, not 45; the sign changes select the other three quadrants.
  if (g->Flags & (gfLeft | gfRight | gfTop | gfBottom)) {
    const double w1 = (g->Flags & gfBottom) ? -w : w;
    const double h1 = (g->Flags & gfLeft) ? -h : h;
    angle = 90 - std::atan2(w1, h1) * 180 / std::numbers::pi;
  }
  angle = std::fmod(angle, 360.0);
  // fmod keeps the sign, so -90 becomes 270 here and matches the exact comparison below.
  if (angle < 0) angle += 360;
  double sx, sy, ex, ey;
  // The four axis directions are set directly, because sin and cos of such angles leave tiny
  // remainders that would tilt the line. These points are relative to the box; its origin is added
  // at the end.
  if (angle == 0) {
    sx = 0, sy = h, ex = 0, ey = 0;
  } else if (angle == 90) {
    sx = 0, sy = 0, ex = w, ey = 0;
  } else if (angle == 180) {
    sx = 0, sy = 0, ex = 0, ey = h;
  } else if (angle == 270) {
    sx = w, sy = 0, ex = 0, ey = 0;
  } else {
    // Through the centre; the ends where the perpendiculars through the corners in the gradient's
    // direction and opposite to it meet the line.
    const double rad = angle * std::numbers::pi / 180;
    const double dx = std::sin(rad), dy = -std::cos(rad);
    // Half the box's extent along the direction. At 45 degrees in a 100 by 100 box it is about
    // 70.7, so the line is 141.4 long and ends exactly in the corners. Y grows downwards, hence
    // the negated cosine above.
    const double half = std::fabs(w / 2 * dx) + std::fabs(h / 2 * dy);
    const double cx = w / 2, cy = h / 2;
    ex = cx + dx * half;
    ey = cy + dy * half;
    sx = cx - dx * half;
    sy = cy - dy * half;
  }
  auto layer = std::make_unique<TLumoraLinearGradientLayer>();
  layer->StartX = static_cast<float>(sx + r.X);
  layer->StartY = static_cast<float>(sy + r.Y);
  layer->EndX = static_cast<float>(ex + r.X);
  layer->EndY = static_cast<float>(ey + r.Y);
  const float length = static_cast<float>(Distance(ex - sx, ey - sy));
  layer->ColorSpace = g->ColorSpace;
  layer->HueMethod = g->HueMethod;
  BuildColorPoints(*layer, length, g->IsRepeating(), g->Stops, CurrentColor);
  return layer;
}

std::unique_ptr<TLumoraRadialGradientLayer> MakeRadialGradientLayer(const TLumoraBackground& Background,
                                                                    int32_t I,
                                                                    const TLumoraBackgroundLayer& Layer,
                                                                    const TLumoraWebColor& CurrentColor) {
  const TLumoraGradient* g = GradientOf(Background, I);
  if (!g || !g->IsRadial()) return nullptr;
  const TLumoraPosition& r = Layer.ImageRect;
  float cx, cy;
  ResolveCenter(*g, r, cx, cy);
  // Signed distances to the four sides; they turn negative when the centre lies outside the box,
  // which is why fabs is used on them below.
  const double left = cx - r.X, right = r.Right() - static_cast<double>(cx);
  const double top = cy - r.Y, bottom = r.Bottom() - static_cast<double>(cy);
  // Corners from the centre: top-left, top-right, bottom-right, bottom-left.
  const double corners[4][2] = {{-left, -top}, {right, -top}, {right, bottom}, {-left, bottom}};
  double rx = 0, ry = 0;
  const bool circle = g->Shape == 1;
  // Index of the nearest or farthest corner. On a tie, as with a centred gradient, the first one
  // is kept; the radii come out the same.
  auto cornerOf = [&](bool Farthest) {
    int32_t best = 0;
    double bestD = Distance(corners[0][0], corners[0][1]);
    for (int32_t k = 1; k < 4; ++k) {
      const double d = Distance(corners[k][0], corners[k][1]);
      if (Farthest ? d > bestD : d < bestD) {
        best = k;
        bestD = d;
      }
    }
    return best;
  };
  switch (g->SizeKeyword) {
    case gsClosestSide:
    case gsFarthestSide: {
      const bool far = g->SizeKeyword == gsFarthestSide;
      const double hx =
          far ? std::max(std::fabs(left), std::fabs(right)) : std::min(std::fabs(left), std::fabs(right));
      const double hy =
          far ? std::max(std::fabs(top), std::fabs(bottom)) : std::min(std::fabs(top), std::fabs(bottom));
      // A circle takes the single nearest or farthest side of all four, while an ellipse takes
      // each axis separately.
      if (circle)
        rx = ry = far ? std::max(hx, hy) : std::min(hx, hy);
      else
        rx = hx, ry = hy;
      break;
    }
    case gsClosestCorner:
    case gsFarthestCorner:
    default: {
      // Anything but closest-corner is handled as farthest-corner, which is the default. An
      // explicit size passes through here as well and is overwritten after the switch.
      const bool far = g->SizeKeyword != gsClosestCorner;
      const int32_t k = cornerOf(far);
      const double cxo = corners[k][0], cyo = corners[k][1];
      if (circle) {
        rx = ry = Distance(cxo, cyo);
      } else {
        const double hx =
            far ? std::max(std::fabs(left), std::fabs(right)) : std::min(std::fabs(left), std::fabs(right));
        const double hy =
            far ? std::max(std::fabs(top), std::fabs(bottom)) : std::min(std::fabs(top), std::fabs(bottom));
        // The ellipse keeps the width to height ratio of the matching side size and is scaled to
        // pass through the corner. Centred in 200 by 100: t = 2, corner (100, 50), so rx is about
        // 141.4 and ry 70.7. With a side distance near zero the ratio is 1, which avoids dividing
        // by zero.
        const double t = hx > 0.01 && hy > 0.01 ? hx / hy : 1;
        rx = std::sqrt(cxo * cxo + (t * cyo) * (t * cyo));
        ry = rx / t;
      }
      break;
    }
  }
  if (!g->SizeX.IsKeyword()) {
    rx = g->SizeX.CalcPercent(r.Width);
    ry = !g->SizeY.IsKeyword() ? g->SizeY.CalcPercent(r.Height) : rx;
  }
  auto layer = std::make_unique<TLumoraRadialGradientLayer>();
  layer->CenterX = cx;
  layer->CenterY = cy;
  // The radii get a small minimum so that a degenerate shape still has a size. RadiusX also serves
  // as the length for stop positions, so 50px is measured along the horizontal axis.
  layer->RadiusX = static_cast<float>(std::max(rx, 0.01));
  layer->RadiusY = static_cast<float>(std::max(ry, 0.01));
  layer->ColorSpace = g->ColorSpace;
  layer->HueMethod = g->HueMethod;
  BuildColorPoints(*layer, layer->RadiusX, g->IsRepeating(), g->Stops, CurrentColor);
  return layer;
}

std::unique_ptr<TLumoraConicGradientLayer> MakeConicGradientLayer(const TLumoraBackground& Background,
                                                                  int32_t I,
                                                                  const TLumoraBackgroundLayer& Layer,
                                                                  const TLumoraWebColor& CurrentColor) {
  const TLumoraGradient* g = GradientOf(Background, I);
  if (!g || !g->IsConic()) return nullptr;
  const TLumoraPosition& r = Layer.ImageRect;
  float cx, cy;
  ResolveCenter(*g, r, cx, cy);
  const double xs[2] = {r.X - static_cast<double>(cx), r.Right() - static_cast<double>(cx)};
  const double ys[2] = {r.Y - static_cast<double>(cy), r.Bottom() - static_cast<double>(cy)};
  // The distance to the farthest corner, enough for a circle around the centre to cover the box:
  // 50 for a centred 60 by 80 box. It is handed over in Reserved.
  double radius = 0;
  for (double x : xs)
    for (double y : ys) radius = std::max(radius, Distance(x, y));
  auto layer = std::make_unique<TLumoraConicGradientLayer>();
  layer->CenterX = cx;
  layer->CenterY = cy;
  layer->StartAngle = g->FromAngle;
  layer->Reserved = static_cast<float>(radius);
  layer->ColorSpace = g->ColorSpace;
  layer->HueMethod = g->HueMethod;
  // Conic stops are angles already turned into fractions of a turn, so there is no line length to
  // pass.
  BuildColorPoints(*layer, 0, g->IsRepeating(), g->Stops, CurrentColor);
  return layer;
}

// ---- The background's layers

bool TLumoraBackground::IsEmpty() const {
  if (Color.A != 0) return false;
  for (const auto& image : Images)
    if (image && !image->IsEmpty()) return false;
  return true;
}

int32_t TLumoraBackground::GetLayerCount() const {
  const bool colour = Color.R || Color.G || Color.B || Color.A;
  return static_cast<int32_t>(Images.size()) + (colour ? 1 : 0);
}

// Layers are indexed with the images first, in list order, and the colour at index n. That index
// answers blkColor whatever the colour holds.
uint8_t TLumoraBackground::GetLayerKind(int32_t I) const {
  const int32_t n = static_cast<int32_t>(Images.size());
  if (I < 0 || I > n) return blkNothing;
  if (I == n) return blkColor;
  const TLumoraCssImage* image = Images[static_cast<size_t>(I)].get();
  if (!image || image->IsEmpty()) return blkNothing;
  if (image->Kind == ikUrl) return blkUrl;
  // Gradient can be used unchecked here, because IsEmpty has already ruled out a missing one.
  if (image->Gradient->IsLinear()) return blkLinear;
  if (image->Gradient->IsRadial()) return blkRadial;
  return blkConic;
}

std::unique_ptr<TLumoraBackgroundImage> TLumoraBackground::GetImage(int32_t I) const {
  // This check also covers the range and null tests that the indexing below needs.
  if (GetLayerKind(I) != blkUrl) return nullptr;
  auto out = std::make_unique<TLumoraBackgroundImage>();
  out->Url = Images[static_cast<size_t>(I)]->Url;
  // The URL stays unresolved; the base of the background goes with it so that the receiver can
  // resolve it.
  out->BaseUrl = BaseUrl;
  return out;
}

std::unique_ptr<TLumoraBackgroundColor> TLumoraBackground::GetColorLayer(int32_t I) const {
  if (I != static_cast<int32_t>(Images.size())) return nullptr;
  auto out = std::make_unique<TLumoraBackgroundColor>();
  out->Color = Color;
  return out;
}
