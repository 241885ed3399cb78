// SMIL animations of an SVG document (animate, animateTransform, set): the per-document animation set that
// the renderer's loader fills and prepares, the computation of animated values at a document time, and the
// timeline that tells the view's animation clock when the picture next changes.
//
// The renderer's side of the contract, in the order it runs:
//   loading   — AddAnimation for every animation element (raw attribute texts in a TLumoraSvgAnimSource),
//               with the target element, or only the target id when the element names one by href;
//   binding   — the loader sets the target element of every animation that has a target id
//               (SetTargetElement), then calls Prepare once with a colour parser and a base-value reader;
//               Prepare parses every animation and files those it accepts into per-attribute groups; when
//               nothing was filed, the loader drops the set;
//   drawing   — Evaluate(time) before a drawing whose time changed; attribute reads ask GetAnimatedValue,
//               state computation CopyAnimatedValues; HasAnimatedAttributes tells whether an element is a
//               target at all;
//   clocking  — CreateTimeline hands the view a timeline (a snapshot) that says when the picture next
//               changes, so that still phases cost no redraws.
//
// Nothing here raises: an animation that breaks a rule is ignored and the rest animate. Every number the
// module reads, interpolates, adds or measures is held within ±1e15 (NaN and infinities become 0), numbers
// are read and written with "." whatever the process locale, and the limits below bound the work a document
// can cause. Times are seconds (doubles); iteration counts reach 10^10 (10,000,000 s in iterations of 1 ms)
// and are held in 64 bits. GUI thread only, like the renderer that owns the set.
#pragma once

#include "render/graphics/animated_image.h"
#include "render/graphics/web_color.h"
#include "render/svg/simple_xml.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Property name (lower case) to value text: the declarations of one element while its state is computed.
using TLumoraSvgPropertyMap = std::unordered_map<std::string, std::string>;

// ---- Limits ----
inline constexpr size_t MaxSvgAnimListEntries = 1024;   // entries of values, keyTimes, keySplines, begin, end
inline constexpr size_t MaxSvgAnimValueNumbers = 4096;  // numbers in one value
inline constexpr int64_t SvgAnimNumberBudget = 1000000;  // numbers in all values of a document
inline constexpr size_t MaxSvgAnimTimes = 16;            // begin times, and end times, of one animation
inline constexpr size_t MaxSvgAnimNumberLength = 64;     // characters of one number
inline constexpr size_t MaxSvgAnimExponentLength = 4;    // characters after an exponent letter
inline constexpr double MaxSvgClockSeconds = 10000000;   // clock values and the document time
inline constexpr double MaxSvgAnimNumber = 1e15;         // magnitude of every number

// Element kinds, transform types, calculation modes and value kinds, as stored in the model.
enum : uint8_t { sakAnimate = 0, sakAnimateTransform = 1, sakSet = 2 };
enum : uint8_t { sttTranslate = 0, sttScale = 1, sttRotate = 2, sttSkewX = 3, sttSkewY = 4 };
enum : uint8_t { scmDiscrete = 0, scmLinear = 1, scmPaced = 2, scmSpline = 3 };
enum : uint8_t { svkNumbers = 0, svkColor = 1, svkText = 2 };

// The raw attributes of one animation element, as written in the document (missing ones empty).
struct TLumoraSvgAnimSource {
  uint8_t Kind = sakAnimate;
  std::string AttributeName;
  std::string Type;
  std::string Values;
  std::string From;
  std::string To;
  std::string By;
  std::string Dur;
  std::string Begin;
  std::string End;
  std::string RepeatCount;
  std::string RepeatDur;
  std::string Fill;
  std::string CalcMode;
  std::string KeyTimes;
  std::string KeySplines;
  std::string Additive;
  std::string Accumulate;
};

using TLumoraSvgNumberArray = std::vector<double>;
using TLumoraSvgStringArray = std::vector<std::string>;

// One value of an animation. Which fields mean something depends on the animation's value kind: numbers
// (with one unit shared by all of them), a colour, or the text itself; the source text is always kept.
struct TLumoraSvgAnimValue {
  TLumoraSvgNumberArray Numbers;
  std::string Unit;  // "", "%", "px", "pt", "pc", "mm", "cm", "in", "em", "rem" or "deg"
  TLumoraWebColor Color = TLumoraWebColor::Black();
  std::string Text;
};
using TLumoraSvgAnimValueArray = std::vector<TLumoraSvgAnimValue>;

// The control points of one keySplines cubic (x1 and x2 within 0..1).
struct TLumoraSvgSpline {
  double X1 = 0, Y1 = 0, X2 = 1, Y2 = 1;
};
using TLumoraSvgSplineArray = std::vector<TLumoraSvgSpline>;

// SVG colour text to a colour; false when the text is not a colour.
using TLumoraSvgColorParser = std::function<bool(std::string_view Text, TLumoraWebColor& Color)>;
// The value of an attribute or property of an element without animation (possibly empty).
using TLumoraSvgBaseValueReader =
    std::function<std::string(const TDOMElement* Element, std::string_view AttributeName)>;

// ---- Value reading and writing ----

// NaN and infinities become 0; everything else is held within ±MaxSvgAnimNumber.
double ClampSvgAnimNumber(double V);
// One number, the whole text: [+-] digits [. digits] (a digit at least) [(e|E) [+-] digits], 1 to 64
// characters, at most 4 after the exponent letter; clamped. False for anything else.
bool ParseSvgAnimNumber(std::string_view Text, double& Value);
// Numbers separated by blanks and commas, each followed by an optional unit (the same for all); at most
// MaxSvgAnimValueNumbers. Sets Numbers, Unit, Text (the source) and Color (black); false fails the list.
bool ParseSvgAnimNumberList(std::string_view Text, TLumoraSvgAnimValue& Value);
// Entries split at ";" and trimmed; a last empty entry is dropped, other empty ones are kept. Empty when
// there would be more than Limit entries.
TLumoraSvgStringArray SplitSvgAnimList(std::string_view Text, size_t Limit = MaxSvgAnimListEntries);
// A clock value in seconds ("2s", "1.5", "250ms", "1min", "2h", "01:30", "1:02:03.5", "-1.5s",
// "indefinite" = +infinity), limited to MaxSvgClockSeconds in magnitude. False when it does not parse.
bool ParseSvgClockValue(std::string_view Text, double& Seconds);
// The finite clock values of a begin or end list, ascending, the MaxSvgAnimTimes smallest; entries that do
// not parse and "indefinite" are skipped. False when no time remains.
bool ParseSvgTimeList(std::string_view Text, std::vector<double>& Times);
// The keySplines cubic at X: 0 up to X = 0, 1 from X = 1, else y of the curve point whose x is X.
double SvgSplineAt(const TLumoraSvgSpline& Spline, double X);
// A number as attribute text: clamped, 0 below 1e-9 in magnitude, at most 9 significant digits, "." as
// decimal separator.
std::string FormatSvgAnimNumber(double V);
// A value as attribute text: numbers each followed by the unit, joined by spaces; a colour as
// "rgba(r,g,b,a)" with a = alpha / 255; a text as it stands.
std::string FormatSvgAnimValue(const TLumoraSvgAnimValue& Value, uint8_t Kind);

// ---- The timeline ----

// A range of progress (0..1 within one simple duration) over which an animation's value does not change.
// StartChanges: the value at Start itself differs from the value held after it.
struct TLumoraSvgHold {
  double Start = 0;
  double End = 0;
  bool StartChanges = false;
};
using TLumoraSvgHoldArray = std::vector<TLumoraSvgHold>;

// When one animation runs and where its value holds still.
struct TLumoraSvgAnimTiming {
  std::vector<double> BeginTimes;       // ascending
  std::vector<double> IntervalLengths;  // of the interval starting at each begin time
  double Duration = 0;                  // the simple duration; +infinity for none
  TLumoraSvgHoldArray Holds;            // ascending
  bool Wraps = false;  // the value held at the end of an iteration goes on at the start of the next

  // Where the hold at progress P ends; P itself when P lies in no hold.
  double HoldEnd(double P) const;
  // The earliest time at or after T at which the animation's value may change; +infinity for never.
  double NextChange(double T) const;
};
using TLumoraSvgAnimTimingArray = std::vector<TLumoraSvgAnimTiming>;

// The timeline of a prepared animation set: one timing per filed animation. A snapshot: it keeps no
// reference to the set, so it stays valid while the document is evaluated again (and does not follow a
// document loaded later).
class TLumoraSvgTimingTimeline : public TLumoraSvgAnimTimeline {
 public:
  explicit TLumoraSvgTimingTimeline(TLumoraSvgAnimTimingArray Timings) : Timings_(std::move(Timings)) {}
  // The smallest next change of all timings less 1e-6 s; T when a value changes now; +infinity when none
  // will.
  double NextEventTime(double T) const override;
  const TLumoraSvgAnimTimingArray& Timings() const { return Timings_; }

 private:
  TLumoraSvgAnimTimingArray Timings_;
};

// ---- The model ----

// One animation element. Created by AddAnimation with its raw source; Parse (run by Prepare) reads and
// validates it once: accepted animations are filed into a group, rejected ones are ignored from then on.
class TLumoraSvgAnimation {
 public:
  TLumoraSvgAnimation(TDOMElement* Target, std::string TargetId, TLumoraSvgAnimSource Source);

  // The animated element; nullptr until bound.
  TDOMElement* TargetElement() const { return TargetElement_; }
  void SetTargetElement(TDOMElement* Element) { TargetElement_ = Element; }
  // The id named by the element's href ("" when it animates its parent).
  const std::string& TargetId() const { return TargetId_; }
  const TLumoraSvgAnimSource& Source() const { return Source_; }
  uint8_t Kind() const { return Source_.Kind; }

  // Reads and checks the source; true when the animation is accepted. Every parsed value takes its count of
  // numbers from Budget (a value that would bring it below 0 fails). ColorParser may be empty.
  bool Parse(const TLumoraSvgColorParser& ColorParser, const TLumoraSvgBaseValueReader& BaseValueReader,
             int64_t& Budget);

  // The parsed model (meaningful once Parse accepted the animation).
  bool Accepted() const { return Accepted_; }
  const std::string& AttributeName() const { return AttributeName_; }
  uint8_t TransformType() const { return TransformType_; }
  uint8_t CalcMode() const { return CalcMode_; }
  uint8_t ValueKind() const { return ValueKind_; }
  const TLumoraSvgAnimValueArray& Values() const { return Values_; }
  const std::vector<double>& KeyTimes() const { return KeyTimes_; }
  const TLumoraSvgSplineArray& KeySplines() const { return KeySplines_; }
  const std::vector<double>& BeginTimes() const { return BeginTimes_; }
  const std::vector<double>& EndTimes() const { return EndTimes_; }
  double Duration() const { return Duration_; }              // +infinity: indefinite
  double RepeatCount() const { return RepeatCount_; }        // 0: not given
  double RepeatDuration() const { return RepeatDuration_; }  // 0: not given
  bool Freeze() const { return Freeze_; }
  bool Additive() const { return Additive_; }
  bool Accumulate() const { return Accumulate_; }

  // The simple duration times the repeats, limited by the repeat duration.
  double ActiveDuration() const;
  // The length of the interval that starts at begin time I: the active duration, cut at the next begin
  // time and at the first end time after it.
  double IntervalLength(size_t I) const;
  // The value at document time T; false when the animation has none then.
  bool Sample(double T, TLumoraSvgAnimValue& Value) const;
  // The value at progress P (0..1) of one iteration, without accumulation.
  TLumoraSvgAnimValue ValueAtProgress(double P) const;
  TLumoraSvgAnimTiming BuildTiming() const;

 private:
  bool ParseValues(const TLumoraSvgColorParser& ColorParser, const TLumoraSvgBaseValueReader& BaseValueReader,
                   int64_t& Budget);
  bool ParseKeyTimes();
  bool ParseKeySplines();

  TDOMElement* TargetElement_;
  std::string TargetId_;
  TLumoraSvgAnimSource Source_;

  bool Accepted_ = false;
  std::string AttributeName_;
  uint8_t TransformType_ = sttTranslate;
  uint8_t CalcMode_ = scmLinear;
  uint8_t ValueKind_ = svkNumbers;
  TLumoraSvgAnimValueArray Values_;
  std::vector<double> KeyTimes_;
  TLumoraSvgSplineArray KeySplines_;
  std::vector<double> BeginTimes_;
  std::vector<double> EndTimes_;
  double Duration_ = 0;
  double RepeatCount_ = 0;
  double RepeatDuration_ = 0;
  bool Freeze_ = false;
  bool Additive_ = false;
  bool Accumulate_ = false;
};

// The animations acting on one attribute of one element, sorted by first begin time (equal ones in document
// order), and the result of the last evaluation.
class TLumoraSvgAnimGroup {
 public:
  TLumoraSvgAnimGroup(TDOMElement* Target, std::string AttributeName);

  TDOMElement* TargetElement() const { return TargetElement_; }
  const std::string& AttributeName() const { return AttributeName_; }
  const std::string& LowerName() const { return LowerName_; }
  const std::vector<TLumoraSvgAnimation*>& Animations() const { return Animations_; }
  // The attribute's value without animation; read only when an animation is additive or a transform.
  const std::string& BaseText() const { return BaseText_; }
  const TLumoraSvgAnimValue& BaseValue() const { return BaseValue_; }
  bool NeedsBase() const;
  void SetBase(std::string Text, TLumoraSvgAnimValue Value);
  // After the animations with a first begin time not greater than A's.
  void Insert(TLumoraSvgAnimation* A);

  // Combines the values of the animations at T into the group's text. An inactive group keeps its old text.
  void Evaluate(double T);
  bool Active() const { return Active_; }
  const std::string& ValueText() const { return ValueText_; }

 private:
  TDOMElement* TargetElement_;
  std::string AttributeName_;
  std::string LowerName_;
  std::vector<TLumoraSvgAnimation*> Animations_;
  std::string BaseText_;
  TLumoraSvgAnimValue BaseValue_;
  bool Active_ = false;
  std::string ValueText_;
};

// The animations of one document. Owned by the renderer; GUI thread only.
class TLumoraSvgAnimationSet {
 public:
  // At most this many animations per document; further ones are refused.
  static constexpr size_t MaxAnimations = 4096;

  TLumoraSvgAnimationSet();
  ~TLumoraSvgAnimationSet();
  TLumoraSvgAnimationSet(const TLumoraSvgAnimationSet&) = delete;
  TLumoraSvgAnimationSet& operator=(const TLumoraSvgAnimationSet&) = delete;

  // A new animation appended to the set (owned by it), or nullptr when the set is full.
  TLumoraSvgAnimation* AddAnimation(TDOMElement* Target, const std::string& TargetId,
                                    const TLumoraSvgAnimSource& Source);
  // Parses every animation and files those that parse into groups, then reads the base values the groups
  // need; called once after binding. ColorParser may be empty (no colour animations then).
  void Prepare(TLumoraSvgColorParser ColorParser, TLumoraSvgBaseValueReader BaseValueReader);

  // Computes every group's value at T seconds (the result depends on T alone).
  void Evaluate(double T);
  // True when the element has at least one group.
  bool HasAnimatedAttributes(const TDOMElement* Element) const;
  // The current value text of the element's group for exactly that attribute name, when the group is
  // active and its text is not empty; otherwise false and an empty Text.
  bool GetAnimatedValue(const TDOMElement* Element, std::string_view AttributeName, std::string& Text) const;
  // Sets the entries of the element's active groups in Declarations (lower-case names), replacing what
  // was there.
  void CopyAnimatedValues(const TDOMElement* Element, TLumoraSvgPropertyMap& Declarations) const;
  // A timeline of the filed animations (groups in creation order, each group's animations in its order),
  // owned by the caller.
  std::unique_ptr<TLumoraSvgAnimTimeline> CreateTimeline() const;

  // In creation order.
  const std::vector<std::unique_ptr<TLumoraSvgAnimation>>& Animations() const { return Animations_; }
  const std::vector<std::unique_ptr<TLumoraSvgAnimGroup>>& Groups() const { return Groups_; }
  // Numbers that values may still take.
  int64_t NumberBudget() const { return NumberBudget_; }

 private:
  using TGroupList = std::vector<TLumoraSvgAnimGroup*>;
  // The element's groups, nullptr when it has none; remembers the last element asked for.
  const TGroupList* GroupsOf(const TDOMElement* Element) const;
  void File(TLumoraSvgAnimation* A);

  std::vector<std::unique_ptr<TLumoraSvgAnimation>> Animations_;
  std::vector<std::unique_ptr<TLumoraSvgAnimGroup>> Groups_;
  std::unordered_map<const TDOMElement*, TGroupList> GroupsByElement_;
  mutable const TDOMElement* CachedElement_ = nullptr;
  mutable const TGroupList* CachedGroups_ = nullptr;
  int64_t NumberBudget_ = SvgAnimNumberBudget;
  TLumoraSvgColorParser ColorParser_;
  TLumoraSvgBaseValueReader BaseValueReader_;
};
