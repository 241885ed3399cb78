// SMIL animations of an SVG document: reading and checking the animation elements, filing them into groups,
// computing the animated values at a document time, and the timeline of when they change.
#include "render/svg/svg_animation.h"

#include "base/strings.h"
#include "render/graphics/css_length.h"
#include "render/graphics/types.h"
#include "render/svg/svg_chars.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Stands for "indefinite" in clock values, for a duration that never ends and for "no further
// change" in the timeline. Comparisons and std::min work on it unchanged, but code that divides by
// a duration tests std::isfinite first.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Where a moment Local seconds into an interval of Length seconds falls in a simple duration: the
// iteration, the progress within it (0 to 1) and how far, in progress, a moment may lie from an iteration
// start or a key time and still count as on it. Local is a difference of times of up to 10^7 s and
// Local / Duration a rounded quotient: 2.4 s into a 0.8 s duration is 2.9999999999999996 durations, which
// is the start of the fourth iteration, not the end of the third (when the interval has a fourth). The
// tolerance is a billionth of the duration, or the rounding error of Local where that is larger.
struct TIterationPoint {
  // Counted from 0, so it is also the number of iterations already completed, which is what
  // accumulation multiplies by.
  int64_t Iteration = 0;
  double Progress = 0;
  // Measured in progress, not seconds, so it can be compared directly with key times.
  double Slack = 0;
};

// Needs a finite Duration above 0, which the callers check. With Local 2.4, Duration 0.8 and
// Length 4, the quotient floors to 2 but lies within Slack of 3, and 3 * 0.8 is below 4, so the
// result is iteration 3 at progress 0. With Length 2.4 there is no fourth iteration, so it stays
// iteration 2 at a progress of about 1.
TIterationPoint IterationAt(double Local, double Duration, double Length) {
  TIterationPoint p;
  p.Slack =
      std::max(1e-9, 8 * std::numeric_limits<double>::epsilon() * std::max(1.0, std::fabs(Local)) / Duration);
  const double q = Local / Duration;
  double iteration = std::floor(q);
  // A hair before the next iteration's start is on it, when the interval holds that iteration.
  if (iteration + 1 - q <= p.Slack && (iteration + 1) * Duration < Length) iteration += 1;
  // Up to 10^10 iterations (10,000,000 s of 1 ms): 64 bits.
  p.Iteration = static_cast<int64_t>(iteration);
  // After the step up to the next iteration, Local can be a hair below that iteration's start; the
  // clamp turns the tiny negative remainder into 0.
  p.Progress = std::clamp((Local - iteration * Duration) / Duration, 0.0, 1.0);
  return p;
}

using svg_chars::IsDigit;
using svg_chars::IsListSeparator;
bool IsUnitChar(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '%'; }

// The length of the longest prefix of S that is a number of the grammar (0 when none is): [+-] digits
// [. digits] with a digit at least, then an exponent only when a digit follows the letter (and its sign).
// ExponentAt receives the index of the exponent letter, or npos.
size_t ScanNumber(std::string_view S, size_t& ExponentAt) {
  ExponentAt = std::string_view::npos;
  size_t i = 0;
  if (i < S.size() && (S[i] == '+' || S[i] == '-')) ++i;
  size_t digits = 0;
  while (i < S.size() && IsDigit(S[i])) ++i, ++digits;
  // The point belongs to the number when a digit stands on at least one side of it: "1." and ".5"
  // are numbers, "." alone is not.
  if (i < S.size() && S[i] == '.') {
    size_t j = i + 1, fraction = 0;
    while (j < S.size() && IsDigit(S[j])) ++j, ++fraction;
    if (digits + fraction > 0) {
      i = j;
      digits += fraction;
    }
  }
  if (digits == 0) return 0;
  // Because an exponent needs a digit, "2em" scans as the number 2 and leaves "em" to be read as a
  // unit.
  if (const size_t end = SkipNumberExponent(S, i); end != i) {
    ExponentAt = i;
    i = end;
  }
  return i;
}

// Compared byte for byte, so units must be written in lower case; "PX" is not known here and makes
// a list unreadable as numbers.
bool KnownUnit(std::string_view U) {
  static constexpr std::string_view kUnits[] = {"%", "px", "pt", "pc", "mm", "cm", "in", "em", "rem", "deg"};
  for (std::string_view k : kUnits)
    if (U == k) return true;
  return false;
}

bool EndsText(std::string_view S, std::string_view Suffix) {
  return S.size() >= Suffix.size() && SameText(S.substr(S.size() - Suffix.size()), Suffix);
}

// Adds in int and caps at 255, since a sum in eight bits would wrap: 200 + 100 gives 255 instead
// of 44.
uint8_t AddChannel(uint8_t A, uint8_t B) { return static_cast<uint8_t>(std::min(255, int(A) + int(B))); }

// An exact comparison of the part that the kind uses, with no tolerance. BuildTiming relies on it
// to tell a value that stands still from one that moves, so a near match must count as a change.
bool SameValue(const TLumoraSvgAnimValue& A, const TLumoraSvgAnimValue& B, uint8_t Kind) {
  switch (Kind) {
    case svkNumbers:
      return A.Unit == B.Unit && A.Numbers == B.Numbers;
    case svkColor:
      return TLumoraWebColor::Equals(A.Color, B.Color);
    default:
      return A.Text == B.Text;
  }
}

// Euclidean distance, used to space the key times of paced animations. Alpha is not counted, so
// two colors that differ in opacity alone are 0 apart, and text values are 0 apart as well.
double Distance(const TLumoraSvgAnimValue& A, const TLumoraSvgAnimValue& B, uint8_t Kind) {
  double sum = 0;
  if (Kind == svkNumbers) {
    const size_t n = std::min(A.Numbers.size(), B.Numbers.size());
    for (size_t k = 0; k < n; ++k) {
      const double d = B.Numbers[k] - A.Numbers[k];
      sum += d * d;
    }
  } else if (Kind == svkColor) {
    const double r = double(B.Color.R) - A.Color.R, g = double(B.Color.G) - A.Color.G,
                 b = double(B.Color.B) - A.Color.B;
    sum = r * r + g * g + b * b;
  }
  return ClampSvgAnimNumber(std::sqrt(sum));
}

// Local is the position between A and B. It may lie outside 0 to 1, because a key spline can
// overshoot, and numbers then run past A or B.
TLumoraSvgAnimValue Interpolate(const TLumoraSvgAnimValue& A, const TLumoraSvgAnimValue& B, double Local,
                                uint8_t Kind) {
  if (Kind == svkText) return Local < 1 ? A : B;
  // Starting from a copy of B means that the unit, and any numbers beyond the shorter list, come
  // from B; the loop overwrites just the part both have.
  TLumoraSvgAnimValue r = B;
  if (Kind == svkNumbers) {
    const size_t n = std::min(A.Numbers.size(), B.Numbers.size());
    for (size_t k = 0; k < n; ++k)
      r.Numbers[k] = ClampSvgAnimNumber(A.Numbers[k] + (B.Numbers[k] - A.Numbers[k]) * Local);
  } else {
    r.Color = TLumoraWebColor::Mix(A.Color, B.Color, Local);
  }
  return r;
}

// The matrix of one animateTransform value (numbers already fitted to the type).
TLumoraMatrix TransformMatrix(uint8_t Type, const TLumoraSvgNumberArray& N) {
  // A number that is not there reads as 0, so a short list never indexes out of range.
  auto at = [&N](size_t I) { return I < N.size() ? static_cast<float>(N[I]) : 0.0f; };
  switch (Type) {
    case sttScale:
      return MatrixScale(at(0), at(1));
    case sttRotate:
      return MatrixRotateAt(at(0), at(1), at(2));
    case sttSkewX:
      return MatrixSkew(at(0), 0);
    case sttSkewY:
      return MatrixSkew(0, at(0));
    default:
      return MatrixTranslate(at(0), at(1));
  }
}

std::string MatrixText(const TLumoraMatrix& M) {
  std::string s = "matrix(";
  // This is the a, b, c, d, e, f order that the SVG matrix() function expects.
  const float v[6] = {M.M11, M.M12, M.M21, M.M22, M.DX, M.DY};
  for (int i = 0; i < 6; ++i) {
    if (i) s += ' ';
    s += FormatSvgAnimNumber(v[i]);
  }
  s += ')';
  return s;
}

}  // namespace

// ---- Value reading and writing ----

double ClampSvgAnimNumber(double V) {
  // Must come before the clamp, because std::clamp hands a NaN straight through. Infinities become
  // 0 too, not the limit.
  if (!std::isfinite(V)) return 0;
  return std::clamp(V, -MaxSvgAnimNumber, MaxSvgAnimNumber);
}

// The whole text has to be one number: no surrounding white space and no unit. Value is written on
// success alone, so a caller's earlier value survives a failure. A number beyond MaxSvgAnimNumber
// that a double can still hold is clamped, not refused.
bool ParseSvgAnimNumber(std::string_view Text, double& Value) {
  if (Text.empty() || Text.size() > MaxSvgAnimNumberLength) return false;
  size_t exponentAt;
  if (ScanNumber(Text, exponentAt) != Text.size()) return false;
  // The length counted here includes the sign of the exponent.
  if (exponentAt != std::string_view::npos && Text.size() - exponentAt - 1 > MaxSvgAnimExponentLength)
    return false;
  // from_chars reads "." whatever the process locale; it takes no "+".
  std::string_view t = Text[0] == '+' ? Text.substr(1) : Text;
  double v = 0;
  const auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::general);
  if (ptr != t.data() + t.size()) return false;
  if (ec == std::errc::result_out_of_range) {
    // Too small to hold is 0; too large fails.
    if (exponentAt == std::string_view::npos || Text[exponentAt + 1] != '-') return false;
    v = 0;
  } else if (ec != std::errc()) {
    return false;
  }
  Value = ClampSvgAnimNumber(v);
  return true;
}

// Value is reset before reading and filled as items are read, so after a failure it may hold part
// of the list, and a caller must discard or clear it. The items must share one unit: "10px 20px"
// gives 10 and 20 with unit "px", while "10px 20" fails.
bool ParseSvgAnimNumberList(std::string_view Text, TLumoraSvgAnimValue& Value) {
  Value.Numbers.clear();
  Value.Unit.clear();
  Value.Text = std::string(Text);
  Value.Color = TLumoraWebColor::Black();
  size_t i = 0;
  bool first = true;
  for (;;) {
    while (i < Text.size() && IsListSeparator(Text[i])) ++i;
    if (i >= Text.size()) break;
    // An item runs to the next separator, and a sign does not start a new one. In "10-20" the
    // number is 10 and the rest, "-20", is no unit, so the list fails.
    size_t end = i;
    while (end < Text.size() && !IsListSeparator(Text[end])) ++end;
    const std::string_view item = Text.substr(i, end - i);
    i = end;
    size_t exponentAt;
    const size_t numberLength = ScanNumber(item, exponentAt);
    double v;
    if (numberLength == 0 || !ParseSvgAnimNumber(item.substr(0, numberLength), v)) return false;
    const std::string_view unit = item.substr(numberLength);
    if (!std::all_of(unit.begin(), unit.end(), IsUnitChar)) return false;
    if (!unit.empty() && !KnownUnit(unit)) return false;
    if (first) {
      Value.Unit = std::string(unit);
      first = false;
    } else if (unit != Value.Unit) {
      return false;
    }
    // A list that is too long fails as a whole instead of being cut short.
    if (Value.Numbers.size() >= MaxSvgAnimValueNumbers) return false;
    Value.Numbers.push_back(v);
  }
  // Empty text, or text of separators alone, gets here without a number and counts as unreadable.
  return !Value.Numbers.empty();
}

// Entries are trimmed and one empty entry at the end is dropped, so "a; b;" gives "a" and "b",
// while "a;;b" keeps its empty middle entry. Empty text gives no entries. A list over Limit also
// gives none, so callers can't tell the two apart and treat both as nothing usable.
TLumoraSvgStringArray SplitSvgAnimList(std::string_view Text, size_t Limit) {
  // More separators than the limit means more entries than the limit, even after the last is dropped.
  if (static_cast<size_t>(std::count(Text.begin(), Text.end(), ';')) > Limit) return {};
  TLumoraSvgStringArray out;
  size_t start = 0;
  for (;;) {
    const size_t semi = Text.find(';', start);
    const std::string_view entry =
        Trim(Text.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
    out.emplace_back(entry);
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
  if (!out.empty() && out.back().empty()) out.pop_back();
  if (out.size() > Limit) return {};
  return out;
}

// Reads "indefinite", a number with an optional h, min, s or ms, or parts split by colons. A bare
// number means seconds. Seconds is left untouched on failure.
bool ParseSvgClockValue(std::string_view Text, double& Seconds) {
  std::string_view t = Trim(Text);
  if (t.empty()) return false;
  if (SameText(t, "indefinite")) {
    Seconds = kInfinity;
    return true;
  }
  bool negative = false;
  // The sign is taken off here and applied at the very end. White space may follow it, so "- 2s"
  // is -2.
  if (t[0] == '+' || t[0] == '-') {
    negative = t[0] == '-';
    t = TrimLeft(t.substr(1));
    if (t.empty()) return false;
  }
  double result = 0;
  if (t.find(':') == std::string_view::npos) {
    double unit = 1;
    std::string_view body = t;
    // "ms" has to be tried before the single letter "s", which it also ends in. The size tests
    // make sure something is left in front of the suffix.
    if (t.size() > 2 && EndsText(t, "ms")) {
      unit = 0.001;
      body.remove_suffix(2);
    } else if (t.size() > 3 && EndsText(t, "min")) {
      unit = 60;
      body.remove_suffix(3);
    } else if (t.back() == 'h' || t.back() == 'H') {
      unit = 3600;
      body.remove_suffix(1);
    } else if (t.back() == 's' || t.back() == 'S') {
      body.remove_suffix(1);
    }
    double v;
    // The sign was already removed above, so another one, as in "+-2s", is an error.
    if (body.empty() || body[0] == '+' || body[0] == '-' || !ParseSvgAnimNumber(body, v)) return false;
    result = v * unit;
  } else {
    // Each part is worth sixty of the next: "01:02:03" goes 1, then 1 * 60 + 2 = 62, then 62 * 60
    // + 3 = 3723. Parts are not held below 60, so "0:90" is 90 seconds.
    const std::vector<std::string> parts = SplitString(t, ':');
    if (parts.size() > 3) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
      double v;
      if (!ParseSvgAnimNumber(parts[i], v) || v < 0) return false;
      // A fraction may stand in the last part alone: "1:30.5" is 90.5 seconds, "1.5:30" fails.
      if (i + 1 < parts.size() && parts[i].find('.') != std::string::npos) return false;
      result = result * 60 + v;
    }
  }
  // Capped before the sign is applied, so the limit is the same in both directions.
  result = std::min(result, MaxSvgClockSeconds);
  Seconds = negative ? -result : result;
  return true;
}

// Entries that can't be read, and "indefinite", are skipped rather than failing the list: "3s; x;
// 1s" gives 1 and 3. The result is ascending, as the binary searches in Sample, IntervalLength and
// NextChange require. Duplicates stay.
bool ParseSvgTimeList(std::string_view Text, std::vector<double>& Times) {
  Times.clear();
  for (const std::string& entry : SplitSvgAnimList(Text)) {
    double t;
    if (!ParseSvgClockValue(entry, t) || std::isinf(t)) continue;
    Times.insert(std::upper_bound(Times.begin(), Times.end(), t), t);
    // The list is sorted, so when it is full the latest time is the one dropped, whatever the
    // order in the text.
    if (Times.size() > MaxSvgAnimTimes) Times.pop_back();
  }
  return !Times.empty();
}

// Finds the curve parameter whose x is X by halving an interval, then returns the y there. This
// needs x to rise steadily with the parameter, which holds while X1 and X2 lie in 0 to 1;
// ParseKeySplines clamps them. For the spline 0 0 1 1 both coordinates follow the same curve, so
// the result is X itself within the tolerance.
double SvgSplineAt(const TLumoraSvgSpline& Spline, double X) {
  // Written as a negation so that a NaN also returns 0.
  if (!(X > 0)) return 0;
  if (X >= 1) return 1;
  // One coordinate of a cubic Bezier curve running from 0 to 1. The start point contributes
  // nothing and the end point contributes S * S * S.
  auto bezier = [](double S, double P1, double P2) {
    const double u = 1 - S;
    return 3 * u * u * S * P1 + 3 * u * S * S * P2 + S * S * S;
  };
  double lo = 0, hi = 1, s = X;
  // The step limit ends the search even where the tolerance is not reached; 40 halvings leave an
  // interval far below it.
  for (int i = 0; i < 40; ++i) {
    const double x = bezier(s, Spline.X1, Spline.X2);
    if (std::fabs(x - X) < 1e-7) break;
    if (x < X)
      lo = s;
    else
      hi = s;
    s = (lo + hi) / 2;
  }
  return ClampSvgAnimNumber(bezier(s, Spline.Y1, Spline.Y2));
}

std::string FormatSvgAnimNumber(double V) {
  V = ClampSvgAnimNumber(V);
  if (std::fabs(V) < 1e-9) V = 0;  // also turns -0 into 0
  char buf[64];
  // to_chars ignores the process locale, so the decimal mark is a point. Nine significant digits
  // hide rounding noise: 0.1 + 0.2 is written as 0.3.
  const auto r = std::to_chars(buf, buf + sizeof buf, V, std::chars_format::general, 9);
  return std::string(buf, r.ptr);
}

// Each number carries the unit, as in "10px 20px". A color's alpha is scaled from 0-255 to 0-1, so
// 128 is written 0.501960784. A value without numbers gives empty text, which the set treats as no
// animated value.
std::string FormatSvgAnimValue(const TLumoraSvgAnimValue& Value, uint8_t Kind) {
  if (Kind == svkNumbers) {
    std::string s;
    for (size_t k = 0; k < Value.Numbers.size(); ++k) {
      if (k) s += ' ';
      s += FormatSvgAnimNumber(Value.Numbers[k]);
      s += Value.Unit;
    }
    return s;
  }
  if (Kind == svkColor) {
    const TLumoraWebColor& c = Value.Color;
    return "rgba(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," +
           FormatSvgAnimNumber(c.A / 255.0) + ")";
  }
  return Value.Text;
}

// ---- Timeline ----

double TLumoraSvgAnimTiming::HoldEnd(double P) const {
  // Holds do not overlap and ascend: only the first one ending after P can hold P.
  const auto it = std::upper_bound(Holds.begin(), Holds.end(), P,
                                   [](double V, const TLumoraSvgHold& H) { return V < H.End; });
  // A hold that starts at P does not count if its value is not yet shown there. With linear values
  // a;b;c;c at key times 0;0.5;0.5;1, progress 0.5 still shows b, and c appears just after it.
  if (it != Holds.end() && (it->Start < P || (it->Start == P && !it->StartChanges))) return it->End;
  // Returning P itself tells the caller that nothing holds here: the value is moving or about to
  // jump.
  return P;
}

// Returns the moment up to which the value at T stays as it is: T itself when it is changing now,
// infinity when nothing more happens. For two discrete values, Duration 2, begin 0 and interval
// length 6, T = 2.5 is iteration 1 at progress 0.25; the hold ends at 0.5, so the answer is (1 +
// 0.5) * 2 = 3.
double TLumoraSvgAnimTiming::NextChange(double T) const {
  const auto it = std::upper_bound(BeginTimes.begin(), BeginTimes.end(), T);
  if (it == BeginTimes.begin()) return BeginTimes.empty() ? kInfinity : BeginTimes.front();
  const size_t i = static_cast<size_t>(it - BeginTimes.begin()) - 1;
  // Unless T lies inside a running interval, the next event is the next begin. Between an
  // interval's end and that begin the value is either frozen or absent, and both are constant.
  double result = i + 1 < BeginTimes.size() ? BeginTimes[i + 1] : kInfinity;
  const double begin = BeginTimes[i], length = IntervalLengths[i], local = T - begin;
  if (length > 0 && local < length) {
    const double intervalEnd = begin + length;
    result = intervalEnd;
    // With an endless duration the progress stays at 0, so the first value is held until the
    // interval ends.
    if (std::isfinite(Duration)) {
      const TIterationPoint at = IterationAt(local, Duration, length);
      int64_t iteration = at.Iteration;
      const double p = at.Progress;
      double q = HoldEnd(p);
      if (q <= p) return T;  // changing now
      // The last hold runs on into the next iteration, so the change comes at the end of that
      // iteration's first hold. Without Wraps, q = 1 already means the start of the next
      // iteration, which is where the value changes.
      if (q >= 1 && Wraps) {
        ++iteration;
        q = HoldEnd(0);
        if (q >= 1) return intervalEnd;  // held through every iteration
      }
      result = std::min(intervalEnd, begin + (static_cast<double>(iteration) + q) * Duration);
    }
  }
  return result;
}

double TLumoraSvgTimingTimeline::NextEventTime(double T) const {
  double next = kInfinity;
  for (const TLumoraSvgAnimTiming& t : Timings_) next = std::min(next, t.NextChange(T) - 1e-6);
  if (std::isinf(next)) return kInfinity;
  return next <= T ? T : next;
}

// ---- Animation ----

TLumoraSvgAnimation::TLumoraSvgAnimation(TDOMElement* Target, std::string TargetId,
                                         TLumoraSvgAnimSource Source)
    : TargetElement_(Target), TargetId_(std::move(TargetId)), Source_(std::move(Source)) {}

// Order matters: ParseValues may override Additive_ and Accumulate_, the calculation mode depends
// on the kind and number of values, and key times and splines depend on the mode. Accepted_ turns
// true at the very end; after a refusal the other fields may be half filled and must not be used.
// Budget is shared by the animations of a set and is not refunded on refusal.
bool TLumoraSvgAnimation::Parse(const TLumoraSvgColorParser& ColorParser,
                                const TLumoraSvgBaseValueReader& BaseValueReader, int64_t& Budget) {
  Accepted_ = false;
  const TLumoraSvgAnimSource& s = Source_;
  // The attribute.
  AttributeName_ = std::string(Trim(s.AttributeName));
  const std::string name = LowerCase(AttributeName_);
  // These names can't be animated by any kind of animation. The test uses the lower-cased name, so
  // "onClick" is caught by the "on" prefix like "onclick".
  if (!TargetElement_ || name.empty() || name == "id" || name == "class" || name == "style" ||
      name == "href" || name.starts_with("on"))
    return false;
  if (s.Kind == sakAnimateTransform) {
    if (name != "transform" && name != "gradienttransform" && name != "patterntransform") return false;
    const std::string type = LowerCase(Trim(s.Type));
    if (type.empty() || type == "translate")
      TransformType_ = sttTranslate;
    else if (type == "scale")
      TransformType_ = sttScale;
    else if (type == "rotate")
      TransformType_ = sttRotate;
    else if (type == "skewx")
      TransformType_ = sttSkewX;
    else if (type == "skewy")
      TransformType_ = sttSkewY;
    else
      return false;
  } else if (s.Kind == sakAnimate && name == "transform") {
    // Transform functions are animated by animateTransform alone. A set may still replace the
    // attribute, as it handles plain text.
    return false;
  }
  // Timing.
  if (!ParseSvgClockValue(s.Dur, Duration_)) Duration_ = kInfinity;
  // An unreadable dur was made endless just above, so this refuses readable ones below a
  // millisecond, including 0 and negative times. IterationAt divides by this value and relies on
  // the lower bound to keep its iteration count small.
  if (!(Duration_ >= 0.001)) return false;
  // 0 stands for "not given", and ActiveDuration tests for it. A readable count of 0 or less
  // refuses the animation, while an unreadable one is ignored.
  RepeatCount_ = 0;
  const std::string_view repeatCount = Trim(s.RepeatCount);
  if (SameText(repeatCount, "indefinite")) {
    RepeatCount_ = kInfinity;
  } else if (double n; ParseSvgAnimNumber(repeatCount, n)) {
    if (n <= 0) return false;
    RepeatCount_ = std::min(n, 10000000.0);
  }
  // Same convention as the count: 0 is "not given". Here "indefinite" is accepted and becomes
  // infinity.
  RepeatDuration_ = 0;
  if (double d; ParseSvgClockValue(s.RepeatDur, d)) {
    if (d <= 0) return false;
    RepeatDuration_ = d;
  }
  // A missing begin means 0, but one that is written and yields no finite time refuses the
  // animation. BeginTimes_ therefore has at least one entry after success, which the group's
  // Insert needs.
  if (s.Begin.empty())
    BeginTimes_.assign(1, 0.0);
  else if (!ParseSvgTimeList(s.Begin, BeginTimes_))
    return false;
  // Unlike begin, an end without a usable time just means that there is no end.
  if (!ParseSvgTimeList(s.End, EndTimes_)) EndTimes_.clear();
  Freeze_ = SameText(Trim(s.Fill), "freeze");
  Additive_ = SameText(Trim(s.Additive), "sum");
  Accumulate_ = SameText(Trim(s.Accumulate), "sum");
  // Values, key times and splines.
  if (!ParseValues(ColorParser, BaseValueReader, Budget)) return false;
  const std::string calcMode = LowerCase(Trim(s.CalcMode));
  // Text can't be blended and a single value has nothing to blend with, so both step, whatever
  // calcMode says. An unknown mode falls through to linear.
  if (ValueKind_ == svkText || Values_.size() == 1 || calcMode == "discrete")
    CalcMode_ = scmDiscrete;
  else if (calcMode == "paced")
    CalcMode_ = scmPaced;
  else if (calcMode == "spline")
    CalcMode_ = scmSpline;
  else
    CalcMode_ = scmLinear;
  if (!ParseKeyTimes()) return false;
  KeySplines_.clear();
  if (CalcMode_ == scmSpline && !ParseKeySplines()) return false;
  Accepted_ = true;
  return true;
}

// Chooses the source by precedence: values, then to (with from, if given), then by; a set uses to
// alone. It then picks one kind that fits the texts, parses them, and adds an implicit first value
// where none was written. On success Values_ has at least one entry.
bool TLumoraSvgAnimation::ParseValues(const TLumoraSvgColorParser& ColorParser,
                                      const TLumoraSvgBaseValueReader& BaseValueReader, int64_t& Budget) {
  const TLumoraSvgAnimSource& s = Source_;
  TLumoraSvgStringArray texts;
  bool toAnimation = false, byAnimation = false, fromBy = false, implicitFirst = false;
  // The index of the text that came from the base-value reader (a to-animation of animate), or -1.
  int baseIndex = -1;
  if (s.Kind == sakSet) {
    if (s.To.empty()) return false;
    texts.push_back(s.To);
    Additive_ = Accumulate_ = false;
  } else if (!s.Values.empty()) {
    texts = SplitSvgAnimList(s.Values);
    if (texts.empty()) return false;
  } else if (!s.To.empty()) {
    if (s.From.empty()) {
      // With to alone, the animation starts at the base value and replaces it, so being additive
      // or accumulating is switched off. For animate the base comes from the reader; otherwise a
      // neutral first value is made up below.
      toAnimation = true;
      Additive_ = Accumulate_ = false;
      if (s.Kind == sakAnimate) {
        texts.push_back(BaseValueReader ? BaseValueReader(TargetElement_, AttributeName_) : std::string());
        baseIndex = 0;
      } else {
        implicitFirst = true;
      }
    } else {
      texts.push_back(s.From);
    }
    texts.push_back(s.To);
  } else {
    if (s.By.empty()) return false;
    if (s.From.empty()) {
      // With by alone, the animation runs from zero to by and is added to the base: by="10"
      // becomes the values 0 and 10, additive.
      byAnimation = implicitFirst = true;
      Additive_ = true;
    } else {
      fromBy = true;
      texts.push_back(s.From);
    }
    texts.push_back(s.By);
  }

  // The kind of the values.
  if (s.Kind == sakSet) {
    ValueKind_ = svkText;
  } else if (s.Kind == sakAnimateTransform) {
    ValueKind_ = svkNumbers;
  } else {
    const std::string name = LowerCase(AttributeName_);
    const bool colorAttribute = name == "fill" || name == "stroke" || name == "stop-color" ||
                                name == "color" || name == "flood-color" || name == "lighting-color";
    // One unreadable text is enough to drop the color kind. The base text is exempt, because a
    // base that is not a color is replaced by transparent later.
    bool colors = colorAttribute && ColorParser;
    for (size_t i = 0; colors && i < texts.size(); ++i) {
      TLumoraWebColor c;
      if (static_cast<int>(i) != baseIndex && !ColorParser(texts[i], c)) colors = false;
    }
    if (colors) {
      ValueKind_ = svkColor;
    } else {
      // Numbers need the same count and unit throughout, again leaving the base text aside. "10px"
      // and "20px" can be blended; "10px" and "5em" fall back to text and step.
      bool numbers = true, seen = false;
      size_t count = 0;
      std::string unit;
      for (size_t i = 0; numbers && i < texts.size(); ++i) {
        if (static_cast<int>(i) == baseIndex) continue;
        TLumoraSvgAnimValue v;
        if (!ParseSvgAnimNumberList(texts[i], v)) {
          numbers = false;
        } else if (!seen) {
          seen = true;
          count = v.Numbers.size();
          unit = v.Unit;
        } else if (v.Numbers.size() != count || v.Unit != unit) {
          numbers = false;
        }
      }
      ValueKind_ = numbers ? svkNumbers : svkText;
    }
  }
  // from + by has to be computed below, which is implemented for numbers. A by-animation needs no
  // such sum here, so it may also use colors, which Evaluate can add.
  if (fromBy && ValueKind_ != svkNumbers) return false;
  if (byAnimation && ValueKind_ == svkText) return false;

  // Each text by the kind.
  Values_.clear();
  for (size_t i = 0; i < texts.size(); ++i) {
    TLumoraSvgAnimValue v;
    v.Text = texts[i];
    bool ok = true;
    if (ValueKind_ == svkNumbers) {
      ok = ParseSvgAnimNumberList(texts[i], v);
      if (ok && s.Kind == sakAnimateTransform) {
        // Indexed by TransformType_, so the table must follow the order of the stt constants.
        static constexpr size_t kCounts[] = {2, 2, 3, 1, 1};
        // Must precede the resize: scale "2" means 2 in both directions, whereas padding would
        // give 2 and 0.
        if (TransformType_ == sttScale && v.Numbers.size() == 1) v.Numbers.push_back(v.Numbers[0]);
        // Missing numbers become 0 and extra ones are cut, so rotate "45" becomes 45, 0, 0, a turn
        // about the origin.
        v.Numbers.resize(kCounts[TransformType_], 0.0);
        v.Unit.clear();
      }
    } else if (ValueKind_ == svkColor) {
      ok = ColorParser(texts[i], v.Color);
    }
    if (ok) {
      // Each number is charged to the shared budget; colors and texts have none and cost nothing.
      // A value that does not fit is refused before anything is deducted for it.
      const int64_t count = static_cast<int64_t>(v.Numbers.size());
      if (Budget - count < 0)
        ok = false;
      else
        Budget -= count;
    }
    if (!ok) {
      // An unreadable written value refuses the animation. An unreadable base is replaced by a
      // value without numbers, whose count then differs from the target's and leads to zeros
      // below.
      if (static_cast<int>(i) != baseIndex) return false;
      v = TLumoraSvgAnimValue();
      v.Color = TLumoraWebColor::Transparent();
    }
    Values_.push_back(std::move(v));
  }

  // The implicit first value: zeros (ones for a transform's scale), transparent.
  const bool baseMismatch = toAnimation && ValueKind_ == svkNumbers && baseIndex == 0 &&
                            Values_[0].Numbers.size() != Values_[1].Numbers.size();
  if (implicitFirst || baseMismatch) {
    // Copying the last value gives the made-up one the same unit and number count, so Interpolate
    // can pair their numbers.
    TLumoraSvgAnimValue zero = Values_.back();
    // A scale that animates to a value starts from 1, the factor that changes nothing; a start of
    // 0 would collapse the drawing.
    const double fill =
        (toAnimation && s.Kind == sakAnimateTransform && TransformType_ == sttScale) ? 1.0 : 0.0;
    std::fill(zero.Numbers.begin(), zero.Numbers.end(), fill);
    zero.Color = TLumoraWebColor::Transparent();
    if (baseMismatch)
      Values_[0] = std::move(zero);
    else
      Values_.insert(Values_.begin(), std::move(zero));
  }
  // from-by: the second value is from + by.
  if (fromBy) {
    // from="10" by="5" is stored as 10 and 15, so the rest of the code sees an ordinary pair of
    // values.
    TLumoraSvgAnimValue& to = Values_[1];
    const size_t n = std::min(Values_[0].Numbers.size(), to.Numbers.size());
    for (size_t k = 0; k < n; ++k) to.Numbers[k] = ClampSvgAnimNumber(Values_[0].Numbers[k] + to.Numbers[k]);
  }
  return true;
}

// On success there is one time per value, ascending within 0 to 1 and starting at 0. Sample,
// ValueAtProgress and BuildTiming search and index the list on that basis.
bool TLumoraSvgAnimation::ParseKeyTimes() {
  const size_t n = Values_.size();
  KeyTimes_.assign(n, 0.0);
  if (CalcMode_ == scmPaced) {
    std::vector<double> d(n, 0.0);
    // Paced mode ignores written key times and uses the distance travelled: values 0, 10, 40 give
    // sums 0, 10, 40 and key times 0, 0.25, 1. If nothing moves, the times are spread evenly. A
    // single value is always discrete, so n - 1 is at least 1 here.
    for (size_t i = 1; i < n; ++i) d[i] = d[i - 1] + Distance(Values_[i - 1], Values_[i], ValueKind_);
    const double total = d[n - 1];
    for (size_t i = 0; i < n; ++i)
      KeyTimes_[i] = total <= 0 ? static_cast<double>(i) / static_cast<double>(n - 1) : d[i] / total;
    return true;
  }
  if (Source_.KeyTimes.empty()) {
    // Discrete values each need a stretch of their own, while otherwise the values are the ends of
    // the stretches: three values give 0, 1/3, 2/3 when discrete and 0, 0.5, 1 when not.
    const double parts = static_cast<double>(CalcMode_ == scmDiscrete ? n : n - 1);
    for (size_t i = 0; i < n; ++i) KeyTimes_[i] = parts > 0 ? static_cast<double>(i) / parts : 0.0;
    return true;
  }
  const TLumoraSvgStringArray entries = SplitSvgAnimList(Source_.KeyTimes);
  if (entries.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    double v;
    if (!ParseSvgAnimNumber(entries[i], v) || v < 0 || v > 1) return false;
    // Equal neighbors are allowed and make the value jump at that time.
    if (i > 0 && v < KeyTimes_[i - 1]) return false;
    KeyTimes_[i] = v;
  }
  if (KeyTimes_[0] != 0) return false;
  // A discrete list may end before 1, since its last value is held to the end of the iteration.
  if (CalcMode_ != scmDiscrete && KeyTimes_[n - 1] != 1) return false;
  return true;
}

bool TLumoraSvgAnimation::ParseKeySplines() {
  const TLumoraSvgStringArray entries = SplitSvgAnimList(Source_.KeySplines);
  // Splines belong to the segments between values, so there is one fewer than values.
  if (Values_.size() < 2 || entries.size() != Values_.size() - 1) return false;
  for (const std::string& e : entries) {
    TLumoraSvgAnimValue v;
    if (!ParseSvgAnimNumberList(e, v) || v.Numbers.size() != 4 || !v.Unit.empty()) return false;
    // The x coordinates are clamped so that SvgSplineAt can search them; the y coordinates are
    // left free, which lets a value overshoot its end points.
    KeySplines_.push_back(
        {std::clamp(v.Numbers[0], 0.0, 1.0), v.Numbers[1], std::clamp(v.Numbers[2], 0.0, 1.0), v.Numbers[3]});
  }
  return true;
}

// The count and the repeat duration both limit the result: a duration of 2 repeated 3 times gives
// 6, and a repeat duration of 5 cuts that to 5. With a repeat duration alone, the iterations
// continue until it runs out.
double TLumoraSvgAnimation::ActiveDuration() const {
  double active;
  if (RepeatCount_ > 0)
    active = Duration_ * RepeatCount_;
  else if (RepeatDuration_ > 0)
    active = kInfinity;
  else
    active = Duration_;
  if (RepeatDuration_ > 0) active = std::min(active, RepeatDuration_);
  return active;
}

// A later begin restarts the animation and cuts the running interval, as does the first end
// strictly after the begin. With begins 0 and 3, an end at 4 and an active duration of 5, the
// lengths are 3 and 1. Of two equal begins the first gets length 0.
double TLumoraSvgAnimation::IntervalLength(size_t I) const {
  const double begin = BeginTimes_[I];
  double length = ActiveDuration();
  if (I + 1 < BeginTimes_.size()) length = std::min(length, BeginTimes_[I + 1] - begin);
  const auto end = std::upper_bound(EndTimes_.begin(), EndTimes_.end(), begin);
  if (end != EndTimes_.end()) length = std::min(length, *end - begin);
  return length;
}

// Returns false and leaves Value untouched when the animation has no effect at T: before the first
// begin, or after an interval that is not frozen. The latest interval begun by T decides, and a
// begin exactly at T counts.
bool TLumoraSvgAnimation::Sample(double T, TLumoraSvgAnimValue& Value) const {
  const auto it = std::upper_bound(BeginTimes_.begin(), BeginTimes_.end(), T);
  if (it == BeginTimes_.begin()) return false;
  const size_t i = static_cast<size_t>(it - BeginTimes_.begin()) - 1;
  const double length = IntervalLength(i);
  if (!(length > 0)) return false;
  double local = T - BeginTimes_[i];
  // The interval excludes its end: at exactly that moment it is already over, and the value is
  // either frozen or gone.
  const bool ended = local >= length;
  if (ended) {
    if (!Freeze_) return false;
    local = length;
  }
  int64_t iteration = 0;
  double progress = 0;
  // An endless duration never advances, so progress stays 0 and the first value is shown.
  if (std::isfinite(Duration_)) {
    const TIterationPoint at = IterationAt(local, Duration_, length);
    iteration = at.Iteration;
    progress = at.Progress;
    // A frozen value shows the end of the last iteration, not the start of the next.
    if (ended && progress <= at.Slack && iteration > 0) {
      // For a duration of 2 repeated 3 times, the end at 6 falls on iteration 3 at progress 0;
      // stepping back gives iteration 2 at progress 1, the last value. An interval cut in
      // mid-iteration keeps its progress.
      --iteration;
      progress = 1;
    }
    // The remainder carries the rounding of local time (1.0 - 0.8 is a hair below 0.2): a progress within
    // the tolerance of a key time is that key time, so a time on a key shows the key's value.
    const auto key = std::lower_bound(KeyTimes_.begin(), KeyTimes_.end(), progress - at.Slack);
    if (key != KeyTimes_.end() && std::fabs(*key - progress) <= at.Slack) progress = *key;
  }
  Value = ValueAtProgress(progress);
  // Each completed iteration shifts the value by last minus first: for values 0 to 10, iteration 2
  // at progress 0.5 gives 5 + 20 = 25. Colors and texts do not accumulate.
  if (Accumulate_ && iteration > 0 && ValueKind_ == svkNumbers) {
    const TLumoraSvgNumberArray &first = Values_.front().Numbers, &last = Values_.back().Numbers;
    const size_t n = std::min({Value.Numbers.size(), first.size(), last.size()});
    for (size_t k = 0; k < n; ++k)
      Value.Numbers[k] =
          ClampSvgAnimNumber(Value.Numbers[k] + (last[k] - first[k]) * static_cast<double>(iteration));
  }
  return true;
}

TLumoraSvgAnimValue TLumoraSvgAnimation::ValueAtProgress(double P) const {
  const size_t n = Values_.size();
  if (n == 0) return {};
  if (CalcMode_ == scmDiscrete || n == 1) {
    // The last value whose key time is not after P; with equal key times the later value wins.
    const auto it = std::upper_bound(KeyTimes_.begin(), KeyTimes_.end(), P);
    return Values_[it == KeyTimes_.begin() ? 0 : static_cast<size_t>(it - KeyTimes_.begin()) - 1];
  }
  // The first segment k with P <= kt(k + 1), else the last one.
  const auto it = std::lower_bound(KeyTimes_.begin() + 1, KeyTimes_.end(), P);
  // For key times 0, 0.25, 1 and P = 0.5 this picks segment 1, and the position within it is (0.5
  // - 0.25) / 0.75 = 1/3, so values 10 and 40 give 20. The minimum keeps k + 1 a valid index.
  const size_t k = std::min(static_cast<size_t>(it - (KeyTimes_.begin() + 1)), n - 2);
  const double a = KeyTimes_[k], b = KeyTimes_[k + 1];
  // A segment of no length shows its end value, and the test also avoids dividing by zero.
  double local = b <= a ? 1.0 : std::clamp((P - a) / (b - a), 0.0, 1.0);
  if (CalcMode_ == scmSpline && k < KeySplines_.size()) local = SvgSplineAt(KeySplines_[k], local);
  return Interpolate(Values_[k], Values_[k + 1], local, ValueKind_);
}

// Describes when the value changes without giving the values: the intervals, plus holds, the
// stretches of progress where it stands still. Progress outside the holds counts as moving. It has
// to agree with Sample and ValueAtProgress, or the timeline would miss changes.
TLumoraSvgAnimTiming TLumoraSvgAnimation::BuildTiming() const {
  TLumoraSvgAnimTiming t;
  t.BeginTimes = BeginTimes_;
  for (size_t i = 0; i < BeginTimes_.size(); ++i) t.IntervalLengths.push_back(IntervalLength(i));
  t.Duration = Duration_;
  const size_t n = Values_.size();
  if (n == 0) return t;
  // The value each hold began with, and (discrete) the value it holds last.
  std::vector<size_t> beganWith;
  auto startHold = [&](double Start, double End, size_t K) {
    // Asks ValueAtProgress what is really shown at the start. At a jump between linear segments
    // that is still the earlier segment's end value, so the hold's own value arrives just after
    // Start.
    t.Holds.push_back({Start, End, !SameValue(ValueAtProgress(Start), Values_[K], ValueKind_)});
    beganWith.push_back(K);
  };
  if (CalcMode_ == scmDiscrete || n == 1) {
    // The value last shown, skipping those without any length: for a;b;a at 0;0.5;0.5, b never
    // appears and the two stretches of a join into one hold from 0 to 1.
    size_t held = 0;
    for (size_t k = 0; k < n; ++k) {
      const double start = KeyTimes_[k], end = k + 1 < n ? KeyTimes_[k + 1] : 1.0;
      if (end - start <= 0) continue;
      // The same value as the one held just before: no change at the border, the hold goes on. (Compared
      // with the value actually held, since a value of no length between them is never shown.)
      if (!t.Holds.empty() && t.Holds.back().End == start &&
          SameValue(Values_[k], Values_[held], ValueKind_)) {
        t.Holds.back().End = end;
      } else {
        startHold(start, end, k);
      }
      held = k;
    }
  } else {
    // In the blending modes a segment stands still when its two ends are equal, since any mix of
    // equal values is that value. Adjacent segments of this kind are joined into one hold.
    bool merging = false;
    for (size_t k = 0; k + 1 < n; ++k) {
      if (!SameValue(Values_[k], Values_[k + 1], ValueKind_)) {
        merging = false;
      } else if (merging) {
        t.Holds.back().End = KeyTimes_[k + 1];
      } else {
        startHold(KeyTimes_[k], KeyTimes_[k + 1], k);
        merging = true;
      }
    }
  }
  // True when the value does not change from one iteration to the next: the last hold reaches the
  // end, progress 0 shows the same value, and accumulation adds no shift. NextChange then looks
  // past the border.
  t.Wraps = !t.Holds.empty() && t.Holds.back().End >= 1 &&
            SameValue(ValueAtProgress(0), Values_[beganWith.back()], ValueKind_) &&
            (!Accumulate_ || SameValue(Values_.front(), Values_.back(), ValueKind_));
  return t;
}

// ---- Group ----

TLumoraSvgAnimGroup::TLumoraSvgAnimGroup(TDOMElement* Target, std::string AttributeName)
    : TargetElement_(Target),
      AttributeName_(std::move(AttributeName)),
      LowerName_(LowerCase(AttributeName_)) {}

// Lets Prepare skip reading the base for groups whose animations just replace the value.
bool TLumoraSvgAnimGroup::NeedsBase() const {
  return std::any_of(Animations_.begin(), Animations_.end(), [](const TLumoraSvgAnimation* A) {
    return A->Additive() || A->Kind() == sakAnimateTransform;
  });
}

void TLumoraSvgAnimGroup::SetBase(std::string Text, TLumoraSvgAnimValue Value) {
  BaseText_ = std::move(Text);
  BaseValue_ = std::move(Value);
}

// Keeps the animations ordered by first begin time, since Evaluate lets later entries override or
// build on earlier ones. Equal times keep the order of insertion. The group does not own A.
void TLumoraSvgAnimGroup::Insert(TLumoraSvgAnimation* A) {
  const double begin = A->BeginTimes().front();
  const auto at = std::upper_bound(
      Animations_.begin(), Animations_.end(), begin,
      [](double B, const TLumoraSvgAnimation* Other) { return B < Other->BeginTimes().front(); });
  Animations_.insert(at, A);
}

// Folds the active animations from first to last, each replacing or adding to what came before.
// Two running results exist, matrix for animateTransform and result for the others; the flag
// transform says which one was written last and is to be output.
void TLumoraSvgAnimGroup::Evaluate(double T) {
  bool any = false, transform = false, prependBase = false;
  uint8_t lastKind = svkText;
  TLumoraSvgAnimValue result, v;
  TLumoraMatrix matrix = MatrixIdentity();
  for (const TLumoraSvgAnimation* a : Animations_) {
    if (!a->Sample(T, v)) continue;
    if (a->Kind() == sakAnimateTransform) {
      const TLumoraMatrix m = TransformMatrix(a->TransformType(), v.Numbers);
      if (!any || !a->Additive()) {
        matrix = m;
        // An additive transform with nothing beneath it builds on the attribute's own transform,
        // whose text is put in front at the end. A later replacing animation drops it again.
        prependBase = a->Additive();
      } else {
        matrix = MatrixMultiply(matrix, m);  // m first, then what came before
      }
      transform = true;
    } else if (!a->Additive() || a->ValueKind() == svkText) {
      // Text can't be added to anything, so it replaces the result even when marked additive.
      result = v;
      lastKind = a->ValueKind();
      transform = false;
    } else {
      // Adding starts from the base when nothing is active beneath or the kinds differ: a base of
      // 10 and a contribution of 5 give 15.
      if (!any || a->ValueKind() != lastKind) result = BaseValue_;
      if (a->ValueKind() == svkNumbers) {
        if (result.Numbers.size() == v.Numbers.size()) {
          for (size_t k = 0; k < v.Numbers.size(); ++k)
            result.Numbers[k] = ClampSvgAnimNumber(result.Numbers[k] + v.Numbers[k]);
        } else {
          // Lists of different length can't be added pairwise, so the animation's own numbers are
          // taken, for instance when the base had no readable numbers.
          result.Numbers = v.Numbers;
        }
        result.Unit = v.Unit;
      } else {
        TLumoraWebColor& c = result.Color;
        c = TLumoraWebColor::Create(AddChannel(c.R, v.Color.R), AddChannel(c.G, v.Color.G),
                                    AddChannel(c.B, v.Color.B), AddChannel(c.A, v.Color.A));
      }
      lastKind = a->ValueKind();
      transform = false;
    }
    any = true;
  }
  Active_ = any;
  // ValueText_ keeps its earlier content here, so readers must test Active() before using it.
  if (!any) return;
  if (transform) {
    ValueText_ = MatrixText(matrix);
    if (prependBase && !BaseText_.empty()) ValueText_ = BaseText_ + " " + ValueText_;
  } else {
    ValueText_ = FormatSvgAnimValue(result, lastKind);
  }
}

// ---- Set ----

TLumoraSvgAnimationSet::TLumoraSvgAnimationSet() = default;
TLumoraSvgAnimationSet::~TLumoraSvgAnimationSet() = default;

// Stores the animation unread; Prepare does the parsing. The set keeps ownership, and the returned
// pointer stays valid as more are added, because the vector moves the owners and not the objects.
// Returns nullptr once MaxAnimations is reached.
TLumoraSvgAnimation* TLumoraSvgAnimationSet::AddAnimation(TDOMElement* Target, const std::string& TargetId,
                                                          const TLumoraSvgAnimSource& Source) {
  if (Animations_.size() >= MaxAnimations) return nullptr;
  Animations_.push_back(std::make_unique<TLumoraSvgAnimation>(Target, TargetId, Source));
  return Animations_.back().get();
}

// Rebuilds the groups from scratch, so it has to run after the animations are added and before
// Evaluate or CreateTimeline. Refused animations remain in the set but are not filed, so they have
// no effect.
void TLumoraSvgAnimationSet::Prepare(TLumoraSvgColorParser ColorParser,
                                     TLumoraSvgBaseValueReader BaseValueReader) {
  ColorParser_ = std::move(ColorParser);
  BaseValueReader_ = std::move(BaseValueReader);
  NumberBudget_ = SvgAnimNumberBudget;
  Groups_.clear();
  GroupsByElement_.clear();
  // The cache points into GroupsByElement_, which was just cleared, so it must be dropped with it.
  CachedElement_ = nullptr;
  CachedGroups_ = nullptr;
  for (const auto& a : Animations_)
    if (a->Parse(ColorParser_, BaseValueReader_, NumberBudget_)) File(a.get());
  // A separate pass, because whether a group needs its base is known only after its animations are
  // all filed.
  for (const auto& g : Groups_) {
    if (!g->NeedsBase()) continue;
    std::string text = BaseValueReader_ ? BaseValueReader_(g->TargetElement(), g->AttributeName()) : "";
    TLumoraSvgAnimValue v;
    if (!ParseSvgAnimNumberList(text, v)) {
      // A failed read may leave part of a list behind; clearing it makes Evaluate treat the base
      // as having no numbers.
      v.Numbers.clear();
      v.Unit.clear();
    }
    v.Text = text;
    if (!ColorParser_ || !ColorParser_(text, v.Color)) v.Color = TLumoraWebColor::Transparent();
    g->SetBase(std::move(text), std::move(v));
  }
}

// Groups are keyed by element and exact attribute name, letter case included. Groups_ owns them
// and the per-element lists just point at them.
void TLumoraSvgAnimationSet::File(TLumoraSvgAnimation* A) {
  TGroupList& list = GroupsByElement_[A->TargetElement()];
  TLumoraSvgAnimGroup* group = nullptr;
  for (TLumoraSvgAnimGroup* g : list)
    if (g->AttributeName() == A->AttributeName()) {
      group = g;
      break;
    }
  if (!group) {
    Groups_.push_back(std::make_unique<TLumoraSvgAnimGroup>(A->TargetElement(), A->AttributeName()));
    group = Groups_.back().get();
    list.push_back(group);
  }
  group->Insert(A);
}

// Remembers the last element asked for, including that it had no groups, as successive lookups
// often concern the same element. It updates this cache although it is const, so calls on one set
// must not run at the same time.
const TLumoraSvgAnimationSet::TGroupList* TLumoraSvgAnimationSet::GroupsOf(const TDOMElement* Element) const {
  if (Element && Element == CachedElement_) return CachedGroups_;
  const auto it = GroupsByElement_.find(Element);
  CachedElement_ = Element;
  CachedGroups_ = it == GroupsByElement_.end() ? nullptr : &it->second;
  return CachedGroups_;
}

// Stores the results in the groups, so the getters below answer for the time passed here last.
void TLumoraSvgAnimationSet::Evaluate(double T) {
  for (const auto& g : Groups_) g->Evaluate(T);
}

// Tells whether any animation is filed for the element, even if none is active at the current
// time.
bool TLumoraSvgAnimationSet::HasAnimatedAttributes(const TDOMElement* Element) const {
  const TGroupList* list = GroupsOf(Element);
  return list && !list->empty();
}

bool TLumoraSvgAnimationSet::GetAnimatedValue(const TDOMElement* Element, std::string_view AttributeName,
                                              std::string& Text) const {
  Text.clear();
  const TGroupList* list = GroupsOf(Element);
  if (!list) return false;
  for (const TLumoraSvgAnimGroup* g : *list)
    if (g->AttributeName() == AttributeName) {
      // An active group with empty text counts as having no value, so the caller falls back as if
      // nothing were animated. Text was cleared on entry and is empty whenever false is returned.
      if (!g->Active() || g->ValueText().empty()) return false;
      Text = g->ValueText();
      return true;
    }
  return false;
}

// Writes under lower-cased names and overwrites declarations already in the map. If two attribute
// names differ in letter case alone, the group filed later wins.
void TLumoraSvgAnimationSet::CopyAnimatedValues(const TDOMElement* Element,
                                                TLumoraSvgPropertyMap& Declarations) const {
  const TGroupList* list = GroupsOf(Element);
  if (!list) return;
  for (const TLumoraSvgAnimGroup* g : *list)
    if (g->Active() && !g->ValueText().empty()) Declarations[g->LowerName()] = g->ValueText();
}

// Collects the timing of the filed animations, so it needs Prepare to have run. It does not depend
// on the time last passed to Evaluate.
std::unique_ptr<TLumoraSvgAnimTimeline> TLumoraSvgAnimationSet::CreateTimeline() const {
  TLumoraSvgAnimTimingArray timings;
  for (const auto& g : Groups_)
    for (const TLumoraSvgAnimation* a : g->Animations()) timings.push_back(a->BuildTiming());
  return std::make_unique<TLumoraSvgTimingTimeline>(std::move(timings));
}
