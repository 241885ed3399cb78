// SVG styling: an element's drawing state from its parent's, its presentation attributes, its declarations
// (style sheet rules and the style attribute) and its animated values; paint values; the font shorthand.
//
// Precedence for each property: an animated value, then a declaration, then the presentation attribute.
// A value that cannot be read leaves the inherited value in place.
#include "base/strings.h"
#include "render/svg/svg_chars.h"
#include "render/svg/svg_renderer.h"

#include <cmath>

namespace {

using svg_chars::IsDigit;

// The comparison is case-sensitive, so ApplyPaint and the text-decoration and paint-order steps of
// ComputeState lower-case their text before they search it.
bool Contains(std::string_view Text, std::string_view Part) {
  return Text.find(Part) != std::string_view::npos;
}

// A NaN fails both comparisons and comes back unchanged, which is why BeginGroupOpacity has a test
// of its own for it.
float Clamp01(float V) { return V < 0 ? 0 : V > 1 ? 1 : V; }

// A weight rounded half to even, held within a range any integer weight fits.
int32_t RoundWeight(float V) {
  // In the default rounding mode 450.5 becomes 450 and 451.5 becomes 452.
  const double r = std::nearbyint(static_cast<double>(V));
  // The limits are applied before the cast because converting a double outside the range of
  // int32_t is undefined behaviour.
  return static_cast<int32_t>(r < -1e9 ? -1e9 : r > 1e9 ? 1e9 : r);
}

// Keyword to code; Default when the keyword is not in the table.
template <size_t N>
int KeywordCode(std::string_view Value, const std::string_view (&Names)[N], int Default) {
  // The position in the table is the code that gets stored, so reordering a table changes the
  // meaning of the state field it fills. The match is exact, letter case included.
  for (size_t i = 0; i < N; ++i)
    if (Value == Names[i]) return static_cast<int>(i);
  return Default;
}

}  // namespace

// Fill selects which colour, flag and reference are written. Every branch that sets a plain colour
// also clears the reference, so an inherited gradient cannot outlive a new colour. A value that
// matches nothing leaves all three as the parent had them.
void TLumoraSvgRendererBase::ApplyPaint(TLumoraSvgState& State, std::string_view Value, bool Fill) const {
  TLumoraWebColor& color = Fill ? State.FillColor : State.StrokeColor;
  bool& has = Fill ? State.HasFill : State.HasStroke;
  std::string& ref = Fill ? State.FillRef : State.StrokeRef;
  if (Value == "none") {
    has = false;
    ref.clear();
    return;
  }
  const std::string lower = LowerCase(Value);
  // Whatever follows the closing parenthesis is the fallback, used only when the id is not in
  // IdMap_, so the document must be indexed before painting. With "url(#a) red" and no element
  // "a", the reference is dropped and the colour becomes red; with "a" present, the reference
  // stays and red is ignored. A fallback that does not read as a colour turns the paint off.
  if (Contains(lower, "url(")) {
    ref = ExtractUrlId(Value);
    has = true;
    const size_t close = Value.find(')');
    const std::string_view fallback = Trim(close == std::string_view::npos ? Value : Value.substr(close + 1));
    if (!fallback.empty() && !IdMap_.contains(ref)) {
      ref.clear();
      TLumoraWebColor c;
      if (ParseSvgColor(fallback, c))
        color = c;
      else
        has = false;
    }
    return;
  }
  // The keyword is resolved here and now, so State.CurrentColor must already hold the element's
  // own colour.
  if (lower == "currentcolor") {
    color = State.CurrentColor;
    has = true;
    ref.clear();
    return;
  }
  // Either keyword may be used for either paint: a fill can take the context stroke. When no such
  // context is set, the inherited paint stays.
  if (lower == "context-stroke" || lower == "context-fill") {
    const bool stroke = lower == "context-stroke";
    if (stroke ? HasContextStroke_ : HasContextFill_) {
      color = stroke ? ContextStroke_ : ContextFill_;
      has = true;
      ref.clear();
    }
    return;
  }
  // Nothing to do, because ComputeState copied the parent's paint before calling.
  if (Value == "inherit") return;
  TLumoraWebColor c;
  if (ParseSvgColor(Value, c)) {
    color = c;
    has = true;
    ref.clear();
  }
}

// State starts as a copy of the parent's, and each property that can be read then overwrites its
// field. PropertyMap_ is a shared member refilled on every call, so values must be taken from it
// before the state of another element is computed.
void TLumoraSvgRendererBase::ComputeState(TLumoraSvgState& State, const TDOMElement* Element,
                                          const TLumoraSvgState& Parent) {
  State = Parent;
  // Opacity and blend mode are not inherited, since they act on the element as a whole. If a child
  // of a group at 0.5 took over that value, it would be faded twice, to 0.25.
  State.Opacity = 1;
  State.BlendMode = 0;
  PropertyMap_.clear();
  // Later entries of the style text overwrite earlier ones in the map: an id rule "fill:red"
  // followed by "fill:blue" from the style attribute leaves blue. Animated values must be copied
  // after this step to take precedence over both.
  ParseDeclarations(PropertyMap_, GetElementStyleText(Element));
  if (AnimationSet_) AnimationSet_->CopyAnimatedValues(Element, PropertyMap_);

  // The declared value, else the presentation attribute.
  auto value = [&](std::string_view Name) -> std::string {
    // A declaration with an empty value counts as absent, so the presentation attribute is still
    // consulted.
    std::string v = LookupProperty(PropertyMap_, Name);
    if (v.empty()) v = GetAttr(Element, Name);
    return v;
  };
  float number = 0;
  std::string v;

  // The color property has to come before fill and stroke, because ApplyPaint resolves
  // "currentColor" from State.CurrentColor.
  v = value("color");
  if (!v.empty() && v != "inherit") {
    TLumoraWebColor c;
    // "currentColor" as the color property itself means the inherited colour.
    if (ParseSvgColor(v, c) && !c.IsCurrentColor) State.CurrentColor = c;
  }
  if (v = value("fill"); !v.empty()) ApplyPaint(State, v, true);
  if (v = value("stroke"); !v.empty()) ApplyPaint(State, v, false);
  // TryParseLength only decides whether the value is readable; the width itself comes from
  // ParseLengthRef, which takes percentages of the viewport diagonal. With a diagonal of 200, "5%"
  // gives 10.
  if (v = value("stroke-width"); TryParseLength(v, number))
    State.StrokeWidth = ParseLengthRef(v, ViewportDiagonal());
  // A limit below 1 is invalid in SVG and leaves the inherited one in place.
  if (TryParseLength(value("stroke-miterlimit"), number) && number >= 1) State.MiterLimit = number;
  // Hidden is only a flag in the state, so a child with "visible" shows again inside a hidden
  // parent.
  v = value("visibility");
  if (v == "visible")
    State.Hidden = false;
  else if (v == "hidden" || v == "collapse")
    State.Hidden = true;
  static constexpr std::string_view kCaps[] = {"butt", "round", "square"};
  // Passing the current cap as the default keeps the inherited one when the property is missing or
  // unknown; joins and text anchors work the same way.
  State.LineCap = static_cast<uint8_t>(KeywordCode(value("stroke-linecap"), kCaps, State.LineCap));
  static constexpr std::string_view kJoins[] = {"miter", "round", "bevel"};
  State.LineJoin = static_cast<uint8_t>(KeywordCode(value("stroke-linejoin"), kJoins, State.LineJoin));
  if (v = value("stroke-dasharray"); !v.empty()) {
    const std::string_view t = Trim(v);
    State.DashArray = t == "none" || t == "inherit" ? TLumoraSingleArray() : ParseDashArray(t);
  }
  if (TryParseLength(value("stroke-dashoffset"), number)) State.DashOffset = number;
  if (TryParseLength(value("opacity"), number)) State.Opacity = Clamp01(number);
  if (TryParseLength(value("fill-opacity"), number)) State.FillOpacity = Clamp01(number);
  if (TryParseLength(value("stroke-opacity"), number)) State.StrokeOpacity = Clamp01(number);
  // The shorthand is read before the separate font properties so that they can refine it: "bold
  // 12px Arial" together with a font-size of 20px ends at size 20, still bold and still Arial.
  if (v = LookupProperty(PropertyMap_, "font"); !v.empty()) ParseFontShorthand(v, State);
  if (v = value("font-family"); !v.empty()) State.FontFamily = CleanFontFamily(v);
  // A keyword such as "inherit" or "medium" keeps the inherited size rather than reading as 0.
  if (v = value("font-size"); !v.empty() && TryParseLength(v, number))
    State.FontSize = ParseFontRelativeLength(v, State.FontSize);
  v = value("font-weight");
  if (v == "bold")
    State.FontWeight = 700;
  else if (v == "normal")
    State.FontWeight = 400;
  else if (TryParseLength(v, number))
    State.FontWeight = RoundWeight(number);
  if (v = value("font-style"); !v.empty()) State.Italic = v == "italic" || v == "oblique";
  v = value("letter-spacing");
  if (v == "normal")
    State.LetterSpacing = 0;
  else if (TryParseLength(v, number))
    State.LetterSpacing = number;
  // This must follow font-size, because the keywords and percentages are fractions of it. Y grows
  // downwards, so raising the text takes a negative shift: at size 20, "super" gives -8, "sub"
  // gives 4 and "50%" gives -10.
  if (v = LowerCase(value("baseline-shift")); !v.empty()) {
    if (v == "super")
      State.BaselineShift = -0.4f * State.FontSize;
    else if (v == "sub")
      State.BaselineShift = 0.2f * State.FontSize;
    else if (v.size() >= 2 && v.back() == '%')
      State.BaselineShift = State.FontSize * -ParseLength(std::string_view(v).substr(0, v.size() - 1)) / 100;
    else if (v != "baseline")
      State.BaselineShift = -ParseLength(v);
  }
  if (v = LowerCase(value("dominant-baseline")); !v.empty()) {
    static constexpr std::string_view kBaselines[] = {
        "auto",         "hanging",     "middle",           "central",
        "mathematical", "ideographic", "text-before-edge", "text-after-edge"};
    // An unknown keyword falls back to 0, "auto", and not to the inherited value. "text-top" and
    // "text-bottom" are missing from the table and share the codes of "text-before-edge" and
    // "text-after-edge".
    int code = KeywordCode(v, kBaselines, 0);
    if (v == "text-top") code = 6;
    if (v == "text-bottom") code = 7;
    State.DominantBaseline = static_cast<uint8_t>(code);
  }
  // The order matters to DrawAnchoredText, which tests for 1 as "end" and 2 as "middle".
  static constexpr std::string_view kAnchors[] = {"start", "end", "middle"};
  State.TextAnchor = static_cast<uint8_t>(KeywordCode(value("text-anchor"), kAnchors, State.TextAnchor));
  if (v = LowerCase(value("text-decoration")); !v.empty()) {
    // The bits are built from zero, so a new value replaces the inherited decorations; "underline
    // overline" sets two bits at once.
    uint8_t bits = 0;
    if (v != "none") {
      if (Contains(v, "underline")) bits |= sdUnderline;
      if (Contains(v, "overline")) bits |= sdOverline;
      if (Contains(v, "line-through")) bits |= sdLineThrough;
    }
    State.Decorations = bits;
  }
  v = value("fill-rule");
  if (v == "evenodd")
    State.EvenOdd = true;
  else if (v == "nonzero")
    State.EvenOdd = false;
  if (v = LowerCase(Trim(value("paint-order"))); !v.empty()) {
    if (v == "normal") {
      State.StrokeFirst = false;
    } else {
      // A keyword left out is taken to come after those given, so "stroke" alone puts the stroke
      // first, while "fill stroke" does not.
      const size_t stroke = v.find("stroke"), fill = v.find("fill");
      State.StrokeFirst = stroke != std::string::npos && (fill == std::string::npos || fill > stroke);
    }
  }
  // The shorthand sets all three markers first, so that the single marker properties below can
  // override it. An empty string stands for no marker.
  if (v = value("marker"); !v.empty()) {
    if (v == "none") v.clear();
    State.MarkerStart = State.MarkerMid = State.MarkerEnd = v;
  }
  std::string* markers[] = {&State.MarkerStart, &State.MarkerMid, &State.MarkerEnd};
  static constexpr std::string_view kMarkerNames[] = {"marker-start", "marker-mid", "marker-end"};
  for (int k = 0; k < 3; ++k)
    if (v = value(kMarkerNames[k]); !v.empty()) *markers[k] = v == "none" ? std::string() : v;
  // This is read from the attribute alone, never from declarations; it decides how
  // NormalizeTextNode treats white space.
  v = GetAttr(Element, "space");
  if (v == "preserve")
    State.PreserveSpace = true;
  else if (v == "default")
    State.PreserveSpace = false;
  static constexpr std::string_view kBlendModes[] = {"normal",     "multiply",   "screen",      "overlay",
                                                     "darken",     "lighten",    "color-dodge", "color-burn",
                                                     "hard-light", "soft-light", "difference",  "exclusion",
                                                     "hue",        "saturation", "color",       "luminosity"};
  // The default is 0, "normal", rather than a parent's mode, in line with the reset at the top.
  State.BlendMode = static_cast<uint8_t>(KeywordCode(value("mix-blend-mode"), kBlendModes, 0));
}

// Pushed tells the caller whether a layer was opened and has to be closed again. Full opacity
// opens none. Area may be null, and then the layer is not limited to a box.
void TLumoraSvgRendererBase::BeginGroupOpacity(const TLumoraSvgState& State, const TLumoraPosition* Area,
                                               bool& Pushed) {
  Pushed = false;
  if (State.Opacity < 1 || std::isnan(State.Opacity)) {
    if (Area)
      PushOpacityInDeviceBox(State.Opacity, *Area);
    else
      PushOpacity(State.Opacity);
    Pushed = true;
  }
}

// Tokens up to the size set style and weight, and everything after it is the family list. "italic
// bold 12px/1.5 Arial, serif" gives italic, 700, size 12 and "Arial, serif"; the line height is
// dropped.
void TLumoraSvgRendererBase::ParseFontShorthand(std::string_view Font, TLumoraSvgState& State) {
  bool sizeRead = false;
  size_t i = 0;
  while (i < Font.size()) {
    if (Font[i] == ' ') {
      ++i;
      continue;
    }
    // This test comes before the next token is cut, because family names may contain blanks and
    // must be taken whole.
    if (sizeRead) {
      const std::string family = CleanFontFamily(Trim(Font.substr(i)));
      if (!family.empty()) State.FontFamily = family;
      return;
    }
    size_t e = Font.find(' ', i);
    if (e == std::string_view::npos) e = Font.size();
    std::string_view token = Font.substr(i, e - i);
    i = e;
    if (token == "italic" || token == "oblique") {
      State.Italic = true;
    } else if (token == "small-caps") {
    } else if (token == "bold" || token == "bolder") {
      State.FontWeight = 700;
    } else if (token == "lighter") {
      State.FontWeight = 300;
    } else if (token == "normal") {
      State.Italic = false;
      State.FontWeight = 400;
    } else {
      // The token is never empty here, as it starts at a character that is not a blank. A bare
      // number such as "600" is a weight, while "16px" and "16/20" are sizes.
      const bool digit = IsDigit(token[0]);
      const bool unit = Contains(token, "px") || Contains(token, "pt") || Contains(token, "em");
      float number = 0;
      if (digit && !unit && !Contains(token, "/")) {
        if (TryParseLength(token, number)) State.FontWeight = RoundWeight(number);
      } else if (digit || unit) {
        if (const size_t slash = token.find('/'); digit && slash != std::string_view::npos)
          token = token.substr(0, slash);
        // State still holds the inherited size at this point, so it is the base for em: "1.2em"
        // over 10 gives 12.
        State.FontSize = ParseFontRelativeLength(token, State.FontSize);
        sizeRead = true;
      }
    }
  }
}

// Quotes are removed and empty entries dropped, so "'Open Sans' , Arial,," becomes "Open Sans,
// Arial". The result can be empty, which ParseFontShorthand checks for.
std::string TLumoraSvgRendererBase::CleanFontFamily(std::string_view Text) {
  // Every name of the list is kept, in order, for the canvas to try one after the other.
  std::string out;
  size_t start = 0;
  for (;;) {
    const size_t comma = Text.find(',', start);
    std::string name;
    for (char c :
         Trim(Text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)))
      if (c != '\'' && c != '"') name += c;
    // The second trim is needed because removing the quotes can expose blanks that stood inside
    // them.
    const std::string_view item = Trim(name);
    if (!item.empty()) {
      if (!out.empty()) out += ", ";
      out += item;
    }
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}
