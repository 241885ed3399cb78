// SMIL animations: reading and checking animation elements, values at a time, the written values, the
// timeline's next change against dense sampling, the limits, and the renderer using them.
#include "render/svg/svg_animation.h"
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using R = TLumoraSvgRendererBase;
constexpr double kInf = std::numeric_limits<double>::infinity();

// A source from "name=value|name=value" (values may hold ";").
TLumoraSvgAnimSource Source(uint8_t Kind, std::string_view Definition) {
  TLumoraSvgAnimSource s;
  s.Kind = Kind;
  size_t start = 0;
  while (start <= Definition.size()) {
    size_t bar = Definition.find('|', start);
    if (bar == std::string_view::npos) bar = Definition.size();
    const std::string_view item = Definition.substr(start, bar - start);
    start = bar + 1;
    const size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = item.substr(0, eq);
    const std::string value(item.substr(eq + 1));
    std::string* field = name == "attributeName" ? &s.AttributeName
                         : name == "type"        ? &s.Type
                         : name == "values"      ? &s.Values
                         : name == "from"        ? &s.From
                         : name == "to"          ? &s.To
                         : name == "by"          ? &s.By
                         : name == "dur"         ? &s.Dur
                         : name == "begin"       ? &s.Begin
                         : name == "end"         ? &s.End
                         : name == "repeatCount" ? &s.RepeatCount
                         : name == "repeatDur"   ? &s.RepeatDur
                         : name == "fill"        ? &s.Fill
                         : name == "calcMode"    ? &s.CalcMode
                         : name == "keyTimes"    ? &s.KeyTimes
                         : name == "keySplines"  ? &s.KeySplines
                         : name == "additive"    ? &s.Additive
                         : name == "accumulate"  ? &s.Accumulate
                                                 : nullptr;
    EXPECT_NE(field, nullptr) << name;
    if (field) *field = value;
  }
  return s;
}

// Animations on one bare element whose attributes answer the base-value reader, prepared with the renderer's
// colour parser.
struct TAnimated {
  TDOMElement Element{"rect"};
  TLumoraSvgAnimationSet Set;

  explicit TAnimated(std::initializer_list<std::pair<const char*, const char*>> Attributes = {}) {
    for (const auto& [n, v] : Attributes) {
      Element.AttrNames.push_back(n);
      Element.AttrValues.push_back(v);
    }
  }
  TLumoraSvgAnimation* Add(uint8_t Kind, std::string_view Definition) {
    return Set.AddAnimation(&Element, "", Source(Kind, Definition));
  }
  void Prepare() {
    Set.Prepare([](std::string_view T, TLumoraWebColor& C) { return R::ParseSvgColor(T, C); },
                [](const TDOMElement* E, std::string_view Name) { return E->GetAttribute(Name); });
  }
  // The animated text of the attribute at T; "-" when no animation gives one.
  std::string At(double T, std::string_view Attribute) {
    Set.Evaluate(T);
    std::string text;
    return Set.GetAnimatedValue(&Element, Attribute, text) ? text : "-";
  }
};

// One animation on a rect, prepared alone.
struct TOne : TAnimated {
  TLumoraSvgAnimation* A;
  TOne(uint8_t Kind, std::string_view Definition,
       std::initializer_list<std::pair<const char*, const char*>> Attributes = {})
      : TAnimated(Attributes) {
    A = Add(Kind, Definition);
    Prepare();
  }
  std::string At(double T) { return TAnimated::At(T, A->AttributeName()); }
};

std::vector<double> Numbers(const TLumoraSvgAnimValue& V) { return V.Numbers; }

}  // namespace

TEST(SvgAnimation, ClockValues) {
  struct {
    const char* Text;
    bool Ok;
    double Seconds;
  } cases[] = {
      {"01:30", true, 90},
      {"1:02:03.5", true, 3723.5},
      {"1:30.5", true, 90.5},
      {"-1.5s", true, -1.5},
      {"+ 2s", true, 2},  // blanks after the sign are dropped
      {" 2s ", true, 2},
      {"2 s", false, 0},      // the number part "2 " is not entirely a number
      {"1:2.5:3", false, 0},  // a fraction before the last part
      {"1:2:3:4", false, 0},  // four parts
      {"1.5:30", false, 0},
      {"1:-30", false, 0},  // parts are not negative
      {"5:", false, 0},
      {"250ms", true, 0.25},
      {"250MS", true, 0.25},
      {"ms", false, 0},  // too short for the suffix; "m" is no number
      {"2min", true, 120},
      {"2MIN", true, 120},
      {"min", false, 0},
      {"1.5h", true, 5400},
      {"3H", true, 10800},
      {"3", true, 3},
      {"4S", true, 4},
      {"1e2s", true, 100},
      {".5s", true, 0.5},
      {"s", false, 0},
      {"2s5", false, 0},
      {"+-2s", false, 0},  // the number after the sign may not carry one
      {"-", false, 0},
      {"", false, 0},
      {"  \t", false, 0},
      {"20000000s", true, 10000000},  // limited to 10,000,000 s
      {"-20000000", true, -10000000},
      {"1e5h", true, 10000000},
      {"indefinite", true, kInf},
      {"INDEFINITE", true, kInf},
      {"-indefinite", false, 0},
      {"1,5s", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    double s = -7;
    EXPECT_EQ(ParseSvgClockValue(c.Text, s), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(s, c.Seconds);
    }
  }
}

TEST(SvgAnimation, TimeLists) {
  struct {
    const char* Text;
    std::vector<double> Times;  // empty: the list fails
  } cases[] = {
      {"2s; click; 1s", {1, 2}},  // entries that do not parse are skipped, the rest sorted
      {"click", {}},
      {"indefinite", {}},
      {"indefinite; 3s", {3}},
      {"3;1;2;1", {1, 1, 2, 3}},
      {"1s;;2s", {1, 2}},
      {"-1s; 0", {-1, 0}},
      {"", {}},
      {"0;", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<double> t;
    EXPECT_EQ(ParseSvgTimeList(c.Text, t), !c.Times.empty());
    EXPECT_EQ(t, c.Times);
  }
  // Only the 16 smallest times are kept.
  std::string twenty;
  for (int i = 20; i >= 1; --i) twenty += std::to_string(i) + "s;";
  std::vector<double> t;
  ASSERT_TRUE(ParseSvgTimeList(twenty, t));
  ASSERT_EQ(t.size(), 16u);
  EXPECT_EQ(t.front(), 1);
  EXPECT_EQ(t.back(), 16);
}

TEST(SvgAnimation, ListsOfEntries) {
  EXPECT_EQ(SplitSvgAnimList(" a ; b;;c; "), (TLumoraSvgStringArray{"a", "b", "", "c"}));
  EXPECT_EQ(SplitSvgAnimList("a;;"), (TLumoraSvgStringArray{"a", ""}));  // only the very last is dropped
  EXPECT_EQ(SplitSvgAnimList(""), TLumoraSvgStringArray{});
  std::string entries;
  for (int i = 0; i < 1024; ++i) entries += "1;";
  EXPECT_EQ(SplitSvgAnimList(entries).size(), 1024u);     // the last, empty entry is dropped
  EXPECT_EQ(SplitSvgAnimList(entries + "1").size(), 0u);  // 1025 entries
}

TEST(SvgAnimation, NumbersAndNumberLists) {
  struct {
    const char* Text;
    bool Ok;
    std::vector<double> Numbers;
    const char* Unit;
  } cases[] = {
      {"10px 20px", true, {10, 20}, "px"},
      {"10,20 ,, 30", true, {10, 20, 30}, ""},
      {"\t1\r\n2", true, {1, 2}, ""},
      {"10px,20", false, {}, ""},  // every item carries the first item's unit
      {"1e5px", true, {1e5}, "px"},
      {"10em 2em", true, {10, 2}, "em"},  // "e" without a digit after it is not an exponent
      {"2rem", true, {2}, "rem"},
      {"45deg", true, {45}, "deg"},
      {"5%", true, {5}, "%"},
      {"-.5e-1", true, {-0.05}, ""},
      {"+3.", true, {3}, ""},
      {"10 em", false, {}, ""},  // "em" alone is no item
      {"5foo", false, {}, ""},
      {"5PX", false, {}, ""},
      {"1.2.3", false, {}, ""},
      {"1e-", false, {}, ""},
      {"", false, {}, ""},
      {" , ", false, {}, ""},
      {"1e400", false, {}, ""},      // too large to hold
      {"1e-400", true, {0}, ""},     // too small to hold is 0
      {"1e12345", false, {}, ""},    // five characters after the exponent letter
      {"1e+100", true, {1e15}, ""},  // clamped
      {"nan", false, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TLumoraSvgAnimValue v;
    EXPECT_EQ(ParseSvgAnimNumberList(c.Text, v), c.Ok);
    if (!c.Ok) continue;
    EXPECT_EQ(v.Numbers, c.Numbers);
    EXPECT_EQ(v.Unit, c.Unit);
    EXPECT_EQ(v.Text, c.Text);
  }
  double d;
  EXPECT_TRUE(ParseSvgAnimNumber(std::string(64, '1'), d));
  EXPECT_FALSE(ParseSvgAnimNumber(std::string(65, '1'), d));
  EXPECT_FALSE(ParseSvgAnimNumber("1 ", d));
}

TEST(SvgAnimation, WrittenValues) {
  struct {
    double V;
    const char* Text;
  } numbers[] = {
      {0, "0"},
      {-0.0, "0"},
      {1e-10, "0"},
      {-5e-10, "0"},
      {0.1 + 0.2, "0.3"},
      {12.5, "12.5"},
      {-3, "-3"},
      {1.0 / 3, "0.333333333"},
      {123456789012.0, "1.23456789e+11"},
      {1e20, "1e+15"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {-kInf, "0"},
  };
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(FormatSvgAnimNumber(c.V), c.Text);
  }
  // The exponent form reads back with the renderer's own number reader.
  EXPECT_NEAR(R::ParseSvgNumber(FormatSvgAnimNumber(123456789012.0)), 123456789012.0, 1e4);

  TLumoraSvgAnimValue v;
  v.Numbers = {12.5, 3};
  v.Unit = "px";
  v.Color = TLumoraWebColor::Create(255, 0, 0, 128);
  v.Text = "as written";
  EXPECT_EQ(FormatSvgAnimValue(v, svkNumbers), "12.5px 3px");
  EXPECT_EQ(FormatSvgAnimValue(v, svkColor), "rgba(255,0,0,0.501960784)");
  EXPECT_EQ(FormatSvgAnimValue(v, svkText), "as written");
  v.Color = TLumoraWebColor::Create(1, 2, 3, 255);
  EXPECT_EQ(FormatSvgAnimValue(v, svkColor), "rgba(1,2,3,1)");
  v.Color = TLumoraWebColor::Transparent();
  EXPECT_EQ(FormatSvgAnimValue(v, svkColor), "rgba(0,0,0,0)");
}

// What each animation is read as: accepted or not, the value kind, the values and the calc mode.
TEST(SvgAnimation, ValueKindsAndImplicitValues) {
  struct {
    uint8_t Kind;
    const char* Definition;
    bool Accepted;
    uint8_t ValueKind;
    std::vector<std::vector<double>> Values;  // numbers of each value (numbers kind)
    uint8_t CalcMode;
    bool Additive;
  } cases[] = {
      // Units differ: the values are text and discrete.
      {sakAnimate, "attributeName=x|values=10px; 20px; 30|dur=1s", true, svkText, {}, scmDiscrete, false},
      {sakAnimate,
       "attributeName=x|values=10px; 20px|dur=1s",
       true,
       svkNumbers,
       {{10}, {20}},
       scmLinear,
       false},
      // Counts differ: text.
      {sakAnimate, "attributeName=x|values=1 2; 3|dur=1s", true, svkText, {}, scmDiscrete, false},
      // to-animation: the first value from the base value (x = 5), additive cleared.
      {sakAnimate,
       "attributeName=x|to=10|dur=1s|additive=sum|accumulate=sum",
       true,
       svkNumbers,
       {{5}, {10}},
       scmLinear,
       false},
      // to-animation whose base value has another count of numbers: an implicit first value of zeros.
      {sakAnimate,
       "attributeName=points|to=10 20|dur=1s",
       true,
       svkNumbers,
       {{0, 0}, {10, 20}},
       scmLinear,
       false},
      // ... or none at all.
      {sakAnimate, "attributeName=y|to=10|dur=1s", true, svkNumbers, {{0}, {10}}, scmLinear, false},
      // by-animation: an implicit first value of zeros, additive.
      {sakAnimate, "attributeName=x|by=4|dur=1s", true, svkNumbers, {{0}, {4}}, scmLinear, true},
      // from-by: the second value is from + by.
      {sakAnimate, "attributeName=x|from=10|by=30|dur=1s", true, svkNumbers, {{10}, {40}}, scmLinear, false},
      {sakAnimate,
       "attributeName=x|from=10 1|by=30 2|dur=1s",
       true,
       svkNumbers,
       {{10, 1}, {40, 3}},
       scmLinear,
       false},
      // by needs numbers or a colour; from-by needs numbers.
      {sakAnimate, "attributeName=x|by=abc|dur=1s", false, 0, {}, 0, false},
      {sakAnimate, "attributeName=fill|from=red|by=blue|dur=1s", false, 0, {}, 0, false},
      {sakAnimate, "attributeName=x|from=1|dur=1s", false, 0, {}, 0, false},  // neither to nor by
      {sakAnimate, "attributeName=x|values=; ;|dur=1s", true, svkText, {}, scmDiscrete, false},
      {sakAnimate, "attributeName=x|values= |dur=1s", false, 0, {}, 0, false},
      // Colours on colour properties.
      {sakAnimate, "attributeName=fill|from=red|to=blue|dur=1s", true, svkColor, {}, scmLinear, false},
      {sakAnimate, "attributeName=fill|by=red|dur=1s", true, svkColor, {}, scmLinear, true},
      {sakAnimate, "attributeName=stroke|values=red;2|dur=1s", true, svkText, {}, scmDiscrete, false},
      {sakAnimate, "attributeName=x|values=red;blue|dur=1s", true, svkText, {}, scmDiscrete, false},
      // set: text, one value, never additive.
      {sakSet, "attributeName=x|to=3|additive=sum|accumulate=sum", true, svkText, {}, scmDiscrete, false},
      {sakSet, "attributeName=x|values=1;2", false, 0, {}, 0, false},
      // Transforms: numbers fitted to the type.
      {sakAnimateTransform,
       "attributeName=transform|type=scale|to=2|dur=1s",
       true,
       svkNumbers,
       {{1, 1}, {2, 2}},
       scmLinear,
       false},
      {sakAnimateTransform,
       "attributeName=transform|type=translate|to=5|dur=1s",
       true,
       svkNumbers,
       {{0, 0}, {5, 0}},
       scmLinear,
       false},
      {sakAnimateTransform,
       "attributeName=transform|type=rotate|values=45;90 1 2 3|dur=1s",
       true,
       svkNumbers,
       {{45, 0, 0}, {90, 1, 2}},
       scmLinear,
       false},
      {sakAnimateTransform,
       "attributeName=transform|type=skewX|values=10 20;30deg|dur=1s",
       true,
       svkNumbers,
       {{10}, {30}},
       scmLinear,
       false},
      {sakAnimateTransform,
       "attributeName=gradientTransform|type= SCALE |from=1 2|to=3|dur=1s",
       true,
       svkNumbers,
       {{1, 2}, {3, 3}},
       scmLinear,
       false},
      {sakAnimateTransform, "attributeName=transform|type=bogus|to=1|dur=1s", false, 0, {}, 0, false},
      {sakAnimateTransform, "attributeName=x|to=1|dur=1s", false, 0, {}, 0, false},
      {sakAnimateTransform, "attributeName=transform|values=a;b|dur=1s", false, 0, {}, 0, false},
      // Names that are never animated.
      {sakAnimate, "attributeName=transform|to=1|dur=1s", false, 0, {}, 0, false},
      {sakAnimate, "attributeName= id |to=1|dur=1s", false, 0, {}, 0, false},
      {sakAnimate, "attributeName=Class|to=1|dur=1s", false, 0, {}, 0, false},
      {sakAnimate, "attributeName=style|to=1|dur=1s", false, 0, {}, 0, false},
      {sakAnimate, "attributeName=href|to=1|dur=1s", false, 0, {}, 0, false},
      {sakSet, "attributeName=onClick|to=1", false, 0, {}, 0, false},
      {sakSet, "attributeName= |to=1", false, 0, {}, 0, false},
      // Calculation modes.
      {sakAnimate,
       "attributeName=x|values=1;2|calcMode= Discrete |dur=1s",
       true,
       svkNumbers,
       {{1}, {2}},
       scmDiscrete,
       false},
      {sakAnimate,
       "attributeName=x|values=1;2|calcMode=bogus|dur=1s",
       true,
       svkNumbers,
       {{1}, {2}},
       scmLinear,
       false},
      {sakAnimate,
       "attributeName=x|values=7|calcMode=linear|dur=1s",
       true,
       svkNumbers,
       {{7}},
       scmDiscrete,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Definition);
    TOne o(c.Kind, c.Definition, {{"x", "5"}, {"points", "1 2 3"}});
    EXPECT_EQ(o.A->Accepted(), c.Accepted);
    if (!c.Accepted || !o.A->Accepted()) continue;
    EXPECT_EQ(o.A->ValueKind(), c.ValueKind);
    EXPECT_EQ(o.A->CalcMode(), c.CalcMode);
    EXPECT_EQ(o.A->Additive(), c.Additive);
    if (c.ValueKind != svkNumbers) continue;
    ASSERT_EQ(o.A->Values().size(), c.Values.size());
    for (size_t i = 0; i < c.Values.size(); ++i) EXPECT_EQ(Numbers(o.A->Values()[i]), c.Values[i]);
  }
  // A colour by-animation starts from transparent black.
  TOne by(sakAnimate, "attributeName=fill|by=red|dur=1s");
  ASSERT_TRUE(by.A->Accepted());
  EXPECT_TRUE(TLumoraWebColor::Equals(by.A->Values()[0].Color, TLumoraWebColor::Transparent()));
  EXPECT_TRUE(TLumoraWebColor::Equals(by.A->Values()[1].Color, TLumoraWebColor::Create(255, 0, 0)));
  // Without a colour parser colour properties animate as text.
  TDOMElement e("rect");
  TLumoraSvgAnimationSet set;
  TLumoraSvgAnimation* a = set.AddAnimation(&e, "", Source(sakAnimate, "attributeName=fill|values=red;blue"));
  set.Prepare(nullptr, nullptr);
  EXPECT_EQ(a->ValueKind(), svkText);
  // Without a target element nothing is accepted.
  TLumoraSvgAnimationSet unbound;
  TLumoraSvgAnimation* u = unbound.AddAnimation(nullptr, "gone", Source(sakSet, "attributeName=x|to=1"));
  unbound.Prepare(nullptr, nullptr);
  EXPECT_FALSE(u->Accepted());
  EXPECT_TRUE(unbound.Groups().empty());
}

TEST(SvgAnimation, TimingAttributes) {
  struct {
    const char* Definition;
    bool Accepted;
    double Dur, RepeatCount, RepeatDur;
    std::vector<double> Begins, Ends;
    bool Freeze;
  } cases[] = {
      {"dur=0.5ms", false, 0, 0, 0, {}, {}, false},  // below 1 ms
      {"dur=1ms", true, 0.001, 0, 0, {0}, {}, false},
      {"", true, kInf, 0, 0, {0}, {}, false},  // no dur: indefinite
      {"dur=abc", true, kInf, 0, 0, {0}, {}, false},
      {"dur=-1s", false, 0, 0, 0, {}, {}, false},
      {"dur=indefinite", true, kInf, 0, 0, {0}, {}, false},
      {"dur=1s|repeatCount=0", false, 0, 0, 0, {}, {}, false},
      {"dur=1s|repeatCount=-2", false, 0, 0, 0, {}, {}, false},
      {"dur=1s|repeatCount=abc", true, 1, 0, 0, {0}, {}, false},
      {"dur=1s|repeatCount=2.5", true, 1, 2.5, 0, {0}, {}, false},
      {"dur=1s|repeatCount=1e9", true, 1, 1e7, 0, {0}, {}, false},
      {"dur=1s|repeatCount= Indefinite ", true, 1, kInf, 0, {0}, {}, false},
      {"dur=1s|repeatDur=0s", false, 0, 0, 0, {}, {}, false},
      {"dur=1s|repeatDur=abc", true, 1, 0, 0, {0}, {}, false},
      {"dur=1s|repeatDur=2.5s", true, 1, 0, 2.5, {0}, {}, false},
      {"dur=1s|repeatDur=indefinite", true, 1, 0, kInf, {0}, {}, false},
      {"dur=1s|begin=2s; click; 1s", true, 1, 0, 0, {1, 2}, {}, false},
      {"dur=1s|begin=click", false, 0, 0, 0, {}, {}, false},
      {"dur=1s|begin=-1s|end=click; 3s; 2s", true, 1, 0, 0, {-1}, {2, 3}, false},
      {"dur=1s|end=never", true, 1, 0, 0, {0}, {}, false},
      {"dur=1s|fill= FREEZE ", true, 1, 0, 0, {0}, {}, true},
      {"dur=1s|fill=remove", true, 1, 0, 0, {0}, {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Definition);
    TOne o(sakAnimate, std::string("attributeName=x|values=1;2|") + c.Definition);
    EXPECT_EQ(o.A->Accepted(), c.Accepted);
    if (!c.Accepted || !o.A->Accepted()) continue;
    EXPECT_EQ(o.A->Duration(), c.Dur);
    EXPECT_EQ(o.A->RepeatCount(), c.RepeatCount);
    EXPECT_EQ(o.A->RepeatDuration(), c.RepeatDur);
    EXPECT_EQ(o.A->BeginTimes(), c.Begins);
    EXPECT_EQ(o.A->EndTimes(), c.Ends);
    EXPECT_EQ(o.A->Freeze(), c.Freeze);
  }
}

TEST(SvgAnimation, KeyTimesAndSplines) {
  struct {
    const char* Definition;
    bool Accepted;
    std::vector<double> KeyTimes;
  } cases[] = {
      {"values=1;2;3", true, {0, 0.5, 1}},
      {"values=1;2;3|calcMode=discrete", true, {0, 1.0 / 3, 2.0 / 3}},
      {"values=1;2;3|keyTimes=0; 0.25; 1", true, {0, 0.25, 1}},
      {"values=1;2;3|keyTimes=0; 0.5; 0.9", false, {}},  // linear: the last must be 1
      {"values=1;2;3|keyTimes=0; 0.5; 0.9|calcMode=discrete", true, {0, 0.5, 0.9}},
      {"values=1;2;3|keyTimes=0;0.5", false, {}},                        // one per value
      {"values=1;2;3|keyTimes=0.1;0.5;1", false, {}},                    // the first must be 0
      {"values=1;2;3|keyTimes=0;0.6;0.5|calcMode=discrete", false, {}},  // descending
      {"values=1;2;3|keyTimes=0;1.5;1", false, {}},
      {"values=1;2;3|keyTimes=0;x;1", false, {}},
      {"values=1;2;3|keyTimes=0;0;1", true, {0, 0, 1}},
      // Paced: by distance; keyTimes ignored.
      {"values=0;10;30|calcMode=paced|keyTimes=junk", true, {0, 1.0 / 3, 1}},
      {"values=0 0;3 4;3 4|calcMode=paced", true, {0, 1, 1}},
      {"values=5;5;5|calcMode=paced", true, {0, 0.5, 1}},  // no distance at all: even
      // Splines: one per interval, four plain numbers each; x limited to 0..1, y kept.
      {"values=1;2;3|calcMode=spline|keySplines=0 0 1 1", false, {}},
      {"values=1;2;3|calcMode=spline|keySplines=0 0 1 1;-1 -0.5 2 1.5", true, {0, 0.5, 1}},
      {"values=1;2;3|calcMode=spline|keySplines=0 0 1 1;0 0 1", false, {}},
      {"values=1;2;3|calcMode=spline|keySplines=0 0 1 1;0px 0 1 1", false, {}},
      {"values=1;2;3|calcMode=linear|keySplines=junk", true, {0, 0.5, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Definition);
    TOne o(sakAnimate, std::string("attributeName=x|dur=1s|") + c.Definition);
    EXPECT_EQ(o.A->Accepted(), c.Accepted);
    if (c.Accepted && o.A->Accepted()) {
      ASSERT_EQ(o.A->KeyTimes().size(), c.KeyTimes.size());
      for (size_t i = 0; i < c.KeyTimes.size(); ++i) EXPECT_NEAR(o.A->KeyTimes()[i], c.KeyTimes[i], 1e-12);
    }
  }
  TOne s(sakAnimate, "attributeName=x|dur=1s|values=1;2;3|calcMode=spline|keySplines=0 0 1 1;-1 -0.5 2 1.5");
  ASSERT_EQ(s.A->KeySplines().size(), 2u);
  const TLumoraSvgSpline& k = s.A->KeySplines()[1];
  EXPECT_EQ(k.X1, 0);
  EXPECT_EQ(k.Y1, -0.5);
  EXPECT_EQ(k.X2, 1);
  EXPECT_EQ(k.Y2, 1.5);
}

TEST(SvgAnimation, SplineEvaluation) {
  const TLumoraSvgSpline linear{0, 0, 1, 1}, ease{0.42, 0, 0.58, 1}, over{0.5, -1, 0.5, 2};
  EXPECT_NEAR(SvgSplineAt(linear, 0.3), 0.3, 1e-6);
  EXPECT_NEAR(SvgSplineAt(ease, 0.5), 0.5, 1e-6);
  EXPECT_LT(SvgSplineAt(ease, 0.2), 0.2);
  EXPECT_GT(SvgSplineAt(ease, 0.8), 0.8);
  EXPECT_NEAR(SvgSplineAt(over, 0.5), 0.5, 1e-6);
  EXPECT_LT(SvgSplineAt(over, 0.1), 0);  // y beyond 0..1 overshoots
  EXPECT_EQ(SvgSplineAt(ease, 0), 0);
  EXPECT_EQ(SvgSplineAt(ease, -1), 0);
  EXPECT_EQ(SvgSplineAt(ease, std::nan("")), 0);
  EXPECT_EQ(SvgSplineAt(ease, 1), 1);
  EXPECT_EQ(SvgSplineAt(ease, 7), 1);
}

TEST(SvgAnimation, RepeatAndFreeze) {
  struct {
    const char* Definition;
    double T;
    const char* Value;  // "-": no value
  } cases[] = {
      // begin 1s, dur 2s: nothing before it or after it; frozen, the value of progress 1.
      {"values=0;10|begin=1s|dur=2s", 0.5, "-"},
      {"values=0;10|begin=1s|dur=2s", 2, "5"},
      {"values=0;10|begin=1s|dur=2s", 3, "-"},
      {"values=0;10|begin=1s|dur=2s|fill=freeze", 3, "10"},
      {"values=0;10|begin=1s|dur=2s|fill=freeze", 30, "10"},
      // repeatCount 2.5: active for 5 s; frozen at progress 0.5 of the third iteration.
      {"values=0;10|dur=2s|repeatCount=2.5", 4.5, "2.5"},
      {"values=0;10|dur=2s|repeatCount=2.5", 5.5, "-"},
      {"values=0;10|dur=2s|repeatCount=2.5|fill=freeze", 6, "5"},
      // Frozen after exactly two iterations: the end of the second, not the start of a third.
      {"values=0;10|dur=1s|repeatCount=2|fill=freeze", 3, "10"},
      {"values=0;10|dur=1s|repeatCount=2|fill=freeze", 1.5, "5"},
      // repeatDur alone repeats until it ends; with both, the shorter.
      {"values=0;10|dur=1s|repeatDur=2.5s|fill=freeze", 9, "5"},
      {"values=0;10|dur=1s|repeatCount=5|repeatDur=2.25s|fill=freeze", 9, "2.5"},
      {"values=0;10|dur=1s|repeatCount=indefinite", 1e6 + 0.25, "2.5"},
      // Begin lists: each begin restarts; an interval ends at the next begin or the first end after it.
      {"values=0;10|dur=2s|begin=0;1s", 1.5, "2.5"},
      {"values=0;10|dur=10s|begin=0;5s|end=2s;8s", 3, "-"},
      {"values=0;10|dur=10s|begin=0;5s|end=2s;8s", 6, "1"},
      {"values=0;10|dur=10s|begin=0;5s|end=2s;8s|fill=freeze", 9, "3"},
      {"values=0;10|dur=2s|begin=-1s", 0, "5"},
      // Indefinite simple duration: progress 0 for ever.
      {"values=3;10", 100, "3"},
      // Accumulation: values 0;10 over 1 s three times; at 2.5 s, 5 + 10 × 2.
      {"values=0;10|dur=1s|repeatCount=3|accumulate=sum", 2.5, "25"},
      {"values=0;10|dur=1s|repeatCount=3|accumulate=sum|fill=freeze", 5, "30"},
      {"from=10|by=30|dur=2s|repeatCount=3|accumulate=sum", 5, "85"},  // 25 + (40 - 10) × 2
      // Discrete steps.
      {"values=1;2;3|calcMode=discrete|dur=3s", 0.99, "1"},
      {"values=1;2;3|calcMode=discrete|dur=3s", 1, "2"},
      {"values=1;2;3|calcMode=discrete|dur=3s|fill=freeze", 4, "3"},
      // A time on a key time shows that key's value even where the iteration's remainder rounds below it
      // (1.0 - 0.8 is a hair under 0.2): a spinner of eight steps over 0.8 s is on its third step at 1 s.
      {"values=0;45;90;135;180;225;270;315|calcMode=discrete|dur=0.8s|repeatCount=indefinite", 1.0, "90"},
      {"values=0;45;90;135;180;225;270;315|calcMode=discrete|dur=0.8s|repeatCount=indefinite", 0.9999, "45"},
      {"values=0;45;90;135;180;225;270;315|calcMode=discrete|dur=0.8s|repeatCount=indefinite", 2.3, "315"},
      {"values=0;45;90;135;180;225;270;315|calcMode=discrete|dur=0.8s|repeatCount=indefinite", 1e6 + 0.2,
       "90"},
      // Linear segments by key times; spline easing.
      {"values=0;10;100|keyTimes=0;0.8;1|dur=1s", 0.9, "55"},
      {"values=0;100|calcMode=spline|keySplines=0.42 0 0.58 1|dur=1s", 0.5, "50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Definition) + " at " + std::to_string(c.T));
    TOne o(sakAnimate, std::string("attributeName=x|") + c.Definition);
    ASSERT_TRUE(o.A->Accepted());
    EXPECT_EQ(o.At(c.T), c.Value);
  }
  // Discrete text values change at 1 s and 2 s.
  TOne d(sakAnimate, "attributeName=visibility|values=visible;hidden;collapse|dur=3s");
  EXPECT_EQ(d.At(0.5), "visible");
  EXPECT_EQ(d.At(1.5), "hidden");
  EXPECT_EQ(d.At(2.5), "collapse");
  EXPECT_EQ(d.At(3.5), "-");
}

TEST(SvgAnimation, SandwichAndAdditive) {
  // Later begins sit on top; equal begins in document order.
  TAnimated a({{"x", "100"}});
  a.Add(sakAnimate, "attributeName=x|values=1;1|begin=2s");
  a.Add(sakAnimate, "attributeName=x|values=2;2");
  a.Add(sakAnimate, "attributeName=x|values=3;3");
  a.Prepare();
  ASSERT_EQ(a.Set.Groups().size(), 1u);
  EXPECT_EQ(a.At(1, "x"), "3");
  EXPECT_EQ(a.At(3, "x"), "1");
  EXPECT_EQ(a.At(1, "X"), "-");  // names compare exactly

  // Additive numbers add to the base; a replacing animation under them replaces the base.
  TAnimated b({{"x", "100"}});
  b.Add(sakAnimate, "attributeName=x|values=0;10|dur=4s|additive=sum");
  b.Add(sakAnimate, "attributeName=x|from=0|to=20|begin=1s|dur=2s|additive=sum");
  b.Prepare();
  EXPECT_EQ(b.At(2, "x"), "115");  // 100 + 5 + 10
  TAnimated c({{"x", "100"}});
  c.Add(sakAnimate, "attributeName=x|from=0|to=40|dur=4s");
  c.Add(sakAnimate, "attributeName=x|by=10|begin=1s|dur=2s|fill=freeze");
  c.Prepare();
  EXPECT_EQ(c.At(2, "x"), "25");   // 20 + 5
  EXPECT_EQ(c.At(5, "x"), "110");  // the first has ended: the base, plus the frozen 10
  // A base of another count of numbers is replaced; the unit is the animation's.
  TAnimated d({{"x", "1 2"}});
  d.Add(sakAnimate, "attributeName=x|values=5px|additive=sum");
  d.Prepare();
  EXPECT_EQ(d.At(0, "x"), "5px");

  // Colours add channel by channel, limited to 255.
  TAnimated e({{"fill", "rgba(100,0,0,1)"}});
  e.Add(sakAnimate, "attributeName=fill|values=rgba(200,10,0,0)|additive=sum");
  e.Prepare();
  EXPECT_EQ(e.At(0, "fill"), "rgba(255,10,0,1)");

  // Two additive transforms after a base transform: the base, a space, one matrix applying the rotation
  // first.
  TAnimated t({{"transform", "scale(2)"}});
  t.Add(sakAnimateTransform, "attributeName=transform|type=translate|from=0 0|to=10 20|dur=2s|additive=sum");
  t.Add(sakAnimateTransform, "attributeName=transform|type=rotate|from=0|to=90|dur=2s|additive=sum");
  t.Prepare();
  const std::string text = t.At(2 - 1e-12, "transform");
  ASSERT_TRUE(text.starts_with("scale(2) matrix(")) << text;
  const TLumoraMatrix m = R::ParseTransform(text.substr(9));
  const TLumoraMatrix expected = MatrixMultiply(MatrixTranslate(10, 20), MatrixRotate(90));
  EXPECT_NEAR(m.M11, expected.M11, 1e-5);
  EXPECT_NEAR(m.M12, expected.M12, 1e-5);
  EXPECT_NEAR(m.M21, expected.M21, 1e-5);
  EXPECT_NEAR(m.M22, expected.M22, 1e-5);
  EXPECT_NEAR(m.DX, 10, 1e-4);
  EXPECT_NEAR(m.DY, 20, 1e-4);
  // A replacing transform under an additive one: no base, and it is not prepended.
  TAnimated u({{"transform", "scale(2)"}});
  u.Add(sakAnimateTransform, "attributeName=transform|type=translate|from=0 0|to=10 20|dur=2s");
  u.Add(sakAnimateTransform, "attributeName=transform|type=scale|values=3|additive=sum");
  u.Prepare();
  EXPECT_EQ(u.At(1, "transform"), "matrix(3 0 0 3 5 10)");

  // A group that is no longer active keeps its old text but gives none.
  TOne f(sakAnimate, "attributeName=x|values=0;10|dur=1s");
  EXPECT_EQ(f.At(0.5), "5");
  EXPECT_EQ(f.At(2), "-");
  ASSERT_EQ(f.Set.Groups().size(), 1u);
  EXPECT_FALSE(f.Set.Groups()[0]->Active());
  EXPECT_EQ(f.Set.Groups()[0]->ValueText(), "5");
}

TEST(SvgAnimation, CopyAnimatedValues) {
  TAnimated a;
  a.Add(sakAnimate, "attributeName=Fill|values=red;blue|dur=2s");
  a.Add(sakAnimate, "attributeName=opacity|values=0;1|begin=5s|dur=1s");
  a.Prepare();
  a.Set.Evaluate(1);
  TLumoraSvgPropertyMap decl{{"fill", "green"}, {"opacity", "0.3"}};
  a.Set.CopyAnimatedValues(&a.Element, decl);
  EXPECT_EQ(decl["fill"], "rgba(128,0,128,1)");  // lower-case name, replaced
  EXPECT_EQ(decl["opacity"], "0.3");             // not active yet: left alone
  EXPECT_TRUE(a.Set.HasAnimatedAttributes(&a.Element));
  TDOMElement other("g");
  EXPECT_FALSE(a.Set.HasAnimatedAttributes(&other));
  EXPECT_TRUE(a.Set.HasAnimatedAttributes(&a.Element));  // the one-entry cache follows the element asked for
}

// NextEventTime never lies after a real change (the value seen by dense sampling stays the same from a query
// time up to its answer), answers the time itself while values change continuously, and +infinity once
// nothing changes any more.
TEST(SvgAnimation, NextEventTimeAgainstDenseSampling) {
  struct {
    const char* Name;
    std::vector<std::pair<uint8_t, const char*>> Animations;
    double Horizon;
    double StillFrom;  // from here on the answer is +infinity (+infinity: never)
  } cases[] = {
      {"hold", {{sakAnimate, "attributeName=x|values=5;5;10|dur=2s|repeatCount=3"}}, 8, 6},
      {"discrete",
       {{sakAnimate, "attributeName=x|values=10;20;30|calcMode=discrete|dur=3s|repeatCount=2"}},
       8,
       6},
      {"discrete repeats a value",
       {{sakAnimate,
         "attributeName=x|values=1;1;2;2;1|keyTimes=0;0.2;0.4;0.4;0.7|calcMode=discrete|dur=1s|"
         "repeatCount=indefinite"}},
       5,
       kInf},
      {"gaps between begins", {{sakAnimate, "attributeName=x|from=0|to=10|begin=1s;4s|dur=1s"}}, 7, 5},
      {"frozen end", {{sakAnimate, "attributeName=x|from=0|to=10|begin=0.5s|dur=2s|fill=freeze"}}, 5, 2.5},
      {"wrapping hold",
       {{sakAnimate, "attributeName=x|values=0;0;10;0;0|keyTimes=0;0.2;0.5;0.8;1|dur=1s|repeatCount=3"}},
       5,
       3},
      {"accumulating hold",
       {{sakAnimate, "attributeName=x|values=0;0;10|dur=1s|repeatCount=3|accumulate=sum|fill=freeze"}},
       5,
       3},
      {"set", {{sakSet, "attributeName=x|to=7|begin=2s"}}, 5, 2},
      {"set with end", {{sakSet, "attributeName=x|to=7|begin=1s;3s|end=2s;3.5s"}}, 5, 3.5},
      {"spline with a hold",
       {{sakAnimate,
         "attributeName=x|values=0;4;4|calcMode=spline|keySplines=0.5 0 0.5 1;0 0 1 1|dur=2s|"
         "fill=freeze"}},
       4,
       2},
      {"colour and text",
       {{sakAnimate, "attributeName=fill|values=red;red;blue|dur=1s|begin=0.5s"},
        {sakAnimate, "attributeName=visibility|values=visible;hidden|dur=2s|begin=1s|fill=freeze"}},
       5,
       3},
      {"transforms",
       {{sakAnimateTransform, "attributeName=transform|type=rotate|values=0;0;90|dur=1s|repeatCount=2"},
        {sakAnimateTransform,
         "attributeName=transform|type=scale|values=1;2|calcMode=discrete|dur=3s|"
         "additive=sum|fill=freeze"}},
       5,
       3},
      {"end inside an iteration",
       {{sakAnimate, "attributeName=x|values=0;0;10|dur=1s|repeatCount=indefinite|end=2.3s"}},
       4,
       2.3},
  };
  constexpr double kStep = 0.001;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAnimated a({{"x", "1"}, {"transform", "translate(1)"}});
    for (const auto& [kind, definition] : c.Animations) a.Add(kind, definition);
    a.Prepare();
    ASSERT_EQ(a.Set.Groups().empty(), false);
    const auto timeline = a.Set.CreateTimeline();
    const size_t n = static_cast<size_t>(c.Horizon / kStep) + 1;
    std::vector<std::string> seen(n);
    for (size_t i = 0; i < n; ++i) {
      a.Set.Evaluate(static_cast<double>(i) * kStep);
      for (const auto& g : a.Set.Groups()) seen[i] += (g->Active() ? g->ValueText() : "-") + "|";
    }
    // The first sample after each that shows something else.
    std::vector<size_t> change(n, n);
    for (size_t i = n - 1; i-- > 0;) change[i] = seen[i + 1] != seen[i] ? i + 1 : change[i + 1];
    size_t continuous = 0, still = 0;
    for (size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) * kStep, next = timeline->NextEventTime(t);
      ASSERT_GE(next, t) << "at " << t;
      if (change[i] < n) {
        ASSERT_LT(next, static_cast<double>(change[i]) * kStep)
            << "at " << t << ": changes at sample " << change[i];
      }
      if (t >= c.StillFrom + 1e-9) {
        ASSERT_EQ(next, kInf) << "at " << t;
        ASSERT_EQ(change[i], n) << "at " << t;
      }
      continuous += next == t;
      still += next > t + 10 * kStep;
    }
    // Holds save wake-ups: a good share of the samples is answered with a later time.
    EXPECT_GT(still, n / 5) << continuous << " continuous";
  }
}

TEST(SvgAnimation, NextEventTimeCases) {
  // Discrete a; b; c over 3 s: the next change at 1 s.
  TOne d(sakAnimate, "attributeName=visibility|values=a;b;c|dur=3s");
  EXPECT_DOUBLE_EQ(d.Set.CreateTimeline()->NextEventTime(0.2), 1 - 1e-6);
  // Linear 5; 5; 10 over 2 s: a hold until progress 0.5, then changing.
  TOne l(sakAnimate, "attributeName=x|values=5;5;10|dur=2s");
  const auto tl = l.Set.CreateTimeline();
  EXPECT_DOUBLE_EQ(tl->NextEventTime(0.3), 1 - 1e-6);
  EXPECT_EQ(tl->NextEventTime(1.2), 1.2);
  EXPECT_DOUBLE_EQ(tl->NextEventTime(3), kInf);
  // A set at 2 s without dur.
  TOne s(sakSet, "attributeName=x|to=3|begin=2s");
  const auto ts = s.Set.CreateTimeline();
  EXPECT_DOUBLE_EQ(ts->NextEventTime(0), 2 - 1e-6);
  EXPECT_EQ(ts->NextEventTime(2.5), kInf);
  // Wrapping: the end hold of one iteration goes on into the start hold of the next.
  TOne w(sakAnimate, "attributeName=x|values=0;0;10;0;0|keyTimes=0;0.2;0.5;0.8;1|dur=1s|repeatCount=3");
  const auto tw = w.Set.CreateTimeline();
  const auto& timing = static_cast<const TLumoraSvgTimingTimeline&>(*tw).Timings().at(0);
  EXPECT_TRUE(timing.Wraps);
  EXPECT_NEAR(tw->NextEventTime(0.9), 1.2 - 1e-6, 1e-12);
  EXPECT_NEAR(tw->NextEventTime(2.9), 3 - 1e-6, 1e-12);  // the last iteration ends the interval
  // No timings: nothing ever changes.
  EXPECT_EQ(TLumoraSvgTimingTimeline({}).NextEventTime(0), kInf);
}

// Times on an iteration's start or on a key time, computed as a clock computes them (n × dur, n × dur + a
// key's offset), land in that iteration and on that key although the quotient by the duration may round a
// hair below it (2.4 / 0.8 is 2.9999999999999996): for discrete, linear and spline animations, over 300
// iterations of several durations, and for the timeline's next change.
TEST(SvgAnimation, TimesOnIterationStartsAndKeyTimes) {
  struct TCase {
    const char* Definition;  // without dur
    double KeyTime;          // a key time inside the iteration
    const char* AtStart;     // the value at every iteration's start
    const char* AtKey;       // the value at KeyTime of every iteration
  } cases[] = {
      {"values=0;45;90;135;180;225;270;315|calcMode=discrete", 0.125, "0", "45"},
      {"values=0;45;90;135;180;225;270;315|calcMode=discrete", 0.625, "0", "225"},
      {"values=0;80", 0.5, "0", "40"},
      {"values=0;50;100|keyTimes=0;0.3;1", 0.3, "0", "50"},
      {"values=0;50;100|keyTimes=0;0.3;1|calcMode=spline|keySplines=0.5 0 0.5 1;0.5 0 0.5 1", 0.3, "0", "50"},
      {"values=1;2;3|calcMode=discrete|keyTimes=0;0.35;0.7", 0.7, "1", "3"},
  };
  for (const TCase& c : cases) {
    const std::pair<const char*, double> durations[] = {
        {"0.8", 0.8}, {"0.3", 0.3}, {"0.7", 0.7}, {"0.1", 0.1}, {"0.9", 0.9}};
    for (const auto& [durText, dur] : durations) {
      SCOPED_TRACE(std::string(c.Definition) + ", dur " + durText);
      TOne o(sakAnimate,
             std::string("attributeName=x|repeatCount=indefinite|dur=") + durText + "s|" + c.Definition);
      ASSERT_TRUE(o.A->Accepted());
      int wrong = 0;
      for (int n = 1; n <= 300 && wrong < 3; ++n) {
        const double start = n * dur, key = n * dur + c.KeyTime * dur;
        if (o.At(start) != c.AtStart) ADD_FAILURE() << "at " << start << ": " << o.At(start), ++wrong;
        if (o.At(key) != c.AtKey) ADD_FAILURE() << "at " << key << ": " << o.At(key), ++wrong;
      }
    }
  }
  // The 8-step spinner at 2.4 s shows its first step until 2.5 s: the timeline sleeps until then instead
  // of waking at once for a step it thinks is ending.
  TOne s(
      sakAnimate,
      "attributeName=x|values=0;45;90;135;180;225;270;315|calcMode=discrete|dur=0.8s|repeatCount=indefinite");
  const auto tl = s.Set.CreateTimeline();
  for (double t : {2.4, 4.8, 5.6}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(s.At(t), "0");
    EXPECT_NEAR(tl->NextEventTime(t), t + 0.1 - 1e-6, 1e-9);
  }
}

// Iteration counts past 32 bits: 10,000,000 s in iterations of 1 ms.
TEST(SvgAnimation, IterationsPast32Bits) {
  TOne a(sakAnimate, "attributeName=x|values=0;1|dur=1ms|repeatCount=indefinite|accumulate=sum");
  TLumoraSvgAnimValue v;
  ASSERT_TRUE(a.A->Sample(9999999.9995, v));
  ASSERT_EQ(v.Numbers.size(), 1u);
  EXPECT_NEAR(v.Numbers[0], 9999999999.5, 0.01);
  ASSERT_TRUE(a.A->Sample(10000000, v));
  EXPECT_NEAR(v.Numbers[0], 1e10, 1.01);
  EXPECT_EQ(a.At(10000000), "1e+10");
  // The next change of a hold late in the clock.
  TOne h(sakAnimate, "attributeName=x|values=5;5;10|dur=1ms|repeatCount=indefinite");
  const auto t = h.Set.CreateTimeline();
  EXPECT_NEAR(t->NextEventTime(9999999.9991), 9999999.9995 - 1e-6, 1e-8);
  EXPECT_EQ(t->NextEventTime(9999999.9997), 9999999.9997);
}

// Numbers read and written with "." under a locale whose decimal separator is a comma.
TEST(SvgAnimation, NumbersIgnoreTheProcessLocale) {
  const char* previous = std::setlocale(LC_ALL, nullptr);
  const std::string saved = previous ? previous : "C";
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
      << "the de_DE.UTF-8 locale is missing (scripts/install-deps generates it)";
  double d = 0;
  EXPECT_TRUE(ParseSvgAnimNumber("1.5", d));
  EXPECT_EQ(d, 1.5);
  EXPECT_FALSE(ParseSvgAnimNumber("1,5", d));
  double s = 0;
  EXPECT_TRUE(ParseSvgClockValue("0.25s", s));
  EXPECT_EQ(s, 0.25);
  EXPECT_EQ(FormatSvgAnimNumber(0.25), "0.25");
  TOne a(sakAnimate, "attributeName=opacity|values=0.5;1.5|dur=1s");
  EXPECT_EQ(a.At(0.25), "0.75");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(SvgAnimation, Limits) {
  // 5000 animation elements: the first 4096 are kept.
  std::string doc = "<svg><rect>";
  for (int i = 0; i < 5000; ++i) doc += "<set attributeName='x' to='" + std::to_string(i) + "'/>";
  doc += "</rect></svg>";
  TRecordingRenderer r;
  r.Load(doc);
  ASSERT_TRUE(r.HasAnimations());
  EXPECT_EQ(r.AnimationSet()->Animations().size(), 4096u);
  EXPECT_EQ(r.AnimationSet()->Animations().back()->Source().To, "4095");

  // Lists of 1025 entries are refused, 1024 accepted.
  auto entries = [](int N, const char* Entry) {
    std::string s;
    for (int i = 0; i < N; ++i) s += std::string(i ? ";" : "") + Entry;
    return s;
  };
  EXPECT_TRUE(TOne(sakAnimate, "attributeName=x|dur=1s|values=" + entries(1024, "1")).A->Accepted());
  EXPECT_FALSE(TOne(sakAnimate, "attributeName=x|dur=1s|values=" + entries(1025, "1")).A->Accepted());
  EXPECT_TRUE(TOne(sakAnimate, "attributeName=x|dur=1s|calcMode=discrete|values=" + entries(1024, "1") +
                                   "|keyTimes=0;" + entries(1023, "0.5"))
                  .A->Accepted());
  EXPECT_FALSE(TOne(sakAnimate, "attributeName=x|dur=1s|calcMode=discrete|values=" + entries(1024, "1") +
                                    "|keyTimes=0;" + entries(1024, "0.5"))
                   .A->Accepted());
  EXPECT_FALSE(TOne(sakAnimate, "attributeName=x|dur=1s|to=1|begin=" + entries(1025, "1s")).A->Accepted());
  EXPECT_TRUE(TOne(sakAnimate, "attributeName=x|dur=1s|to=1|begin=" + entries(1024, "1s")).A->Accepted());

  // 4097 numbers in one value are refused, 4096 accepted.
  auto numbers = [](int N) {
    std::string s;
    for (int i = 0; i < N; ++i) s += "1 ";
    return s;
  };
  // (A value that is no number list is text: the animation steps between the texts as written.)
  TOne fits(sakAnimate, "attributeName=points|dur=1s|values=" + numbers(4096));
  EXPECT_EQ(fits.A->ValueKind(), svkNumbers);
  EXPECT_EQ(fits.Set.NumberBudget(), 1000000 - 4096);
  TOne over(sakAnimate, "attributeName=points|dur=1s|values=" + numbers(4097));
  EXPECT_EQ(over.A->ValueKind(), svkText);
  EXPECT_EQ(over.Set.NumberBudget(), 1000000);
  EXPECT_TRUE(
      TOne(sakAnimateTransform, "attributeName=transform|dur=1s|values=" + numbers(4096)).A->Accepted());
  EXPECT_FALSE(
      TOne(sakAnimateTransform, "attributeName=transform|dur=1s|values=" + numbers(4097)).A->Accepted());

  // The document's budget of 1,000,000 numbers: animations of 2 × 2048 numbers, 244 fit.
  TAnimated many;
  const std::string half = numbers(2048);
  for (int i = 0; i < 300; ++i)
    many.Add(sakAnimate, "attributeName=points|dur=1s|values=" + half + ";" + half);
  many.Add(sakAnimate, "attributeName=x|dur=1s|values=1;2");  // a small one still fits in what is left
  many.Prepare();
  int accepted = 0;
  for (const auto& a : many.Set.Animations()) accepted += a->Accepted();
  EXPECT_EQ(accepted, 245);
  EXPECT_EQ(many.Set.NumberBudget(), 1000000 - 244 * 4096 - 2);
  EXPECT_FALSE(many.Set.Animations()[244]->Accepted());
  EXPECT_TRUE(many.Set.Animations().back()->Accepted());
}

// The renderer asks the set: animated attributes and properties are drawn at the animation time.
TEST(SvgAnimation, RendererDrawsAnimatedValues) {
  TRecordingRenderer r;
  r.Load(
      "<svg width='100' height='100'>"
      "<rect id='r' x='5' width='10' height='10' fill='red'>"
      "<animate attributeName='x' from='0' to='100' dur='2s'/>"
      "<animate attributeName='fill' values='red;blue' dur='2s' fill='freeze'/>"
      "</rect>"
      "<animateTransform href='#r' attributeName='transform' type='translate' to='0 10' dur='1s'/>"
      "</svg>");
  ASSERT_TRUE(r.HasAnimations());
  const TDOMElement* rect = r.FindById("r");
  r.SetAnimationTime(0.5);
  r.ApplyAnimations();
  EXPECT_EQ(r.GetAttr(rect, "x"), "25");
  EXPECT_EQ(r.GetAttr(rect, "transform"), "matrix(1 0 0 1 0 5)");
  r.Log.clear();
  r.Painted.clear();
  r.DrawDocument();
  ASSERT_EQ(r.Painted.size(), 1u);
  EXPECT_EQ(ColorText(r.Painted[0].FillColor), "#BF0040FF");  // a quarter of the way to blue
  r.SetAnimationTime(5);
  r.ApplyAnimations();
  EXPECT_EQ(r.GetAttr(rect, "x"), "5");  // ended: the attribute again
  r.Painted.clear();
  r.DrawDocument();
  EXPECT_EQ(ColorText(r.Painted.at(0).FillColor), "#0000FFFF");  // frozen
}
