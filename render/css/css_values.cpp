// The CSS value parsers.
#include "render/css/css_values.h"

#include "base/strings.h"
#include "render/css/css_parser.h"
#include "render/graphics/text_utils.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Turns component values into typed CSS values: lengths, math functions, angles, colours, urls,
// positions, borders, font parts and grid tracks. Parsers of one token tell whether it fits,
// parsers with an Index also move it past what they used, and the one-to-four parsers return a
// count, with 0 for failure. ParseLengthToken is the hub: the position, size, border and track
// parsers go through it, and it passes functions on to the calc code. There, units relative to a
// font or the viewport become pixels at once, using the base that TLumoraCalcBaseScope puts into
// this shared pointer.
const TLumoraCalcBase* gCalcBase = nullptr;

// A sum of a pixel part and a percentage part, or a bare number (in Px).
struct TCalcTerm {
  float Px = 0;
  float Percent = 0;
  bool IsNumber = false;
};

// Declared ahead because the grammar is recursive: a sum holds products, a product holds factors,
// and a parenthesised factor holds a sum again.
bool ParseCalcSum(TLumoraCssTokenSpan List, int32_t& I, TCalcTerm& T);

// Reduces one token to a term. Absolute units use 96 pixels to the inch, so 72pt gives 72 * 96 /
// 72 = 96 pixels. Percentages stay apart, because what they refer to is not known here.
bool EvaluateCalcLeaf(const TLumoraCssToken& T, TCalcTerm& Term) {
  Term = TCalcTerm{};
  if (T.TokenType == ctkPercentage) {
    Term.Percent = T.Number;
    return true;
  }
  if (T.TokenType == ctkNumber) {
    Term.IsNumber = true;
    Term.Px = T.Number;
    return true;
  }
  if (T.TokenType != ctkDimension) return false;
  const double v = T.Number;
  const std::string unit = LowerCase(T.Text);
  double px;
  if (unit == "px") {
    px = v;
  } else if (unit == "pt") {
    px = v * 96 / 72;
  } else if (unit == "in") {
    px = v * 96;
  } else if (unit == "cm") {
    px = v * 96 / 2.54;
  } else if (unit == "mm") {
    px = v * 96 / 25.4;
  } else if (unit == "pc") {
    px = v * 96 / 6;
  } else {
    const TLumoraCalcBase* base = gCalcBase;
    // With no scope active a relative unit cannot be resolved, so the whole expression fails
    // instead of taking a guessed size.
    if (!base) return false;
    if (unit == "em") {
      px = v * base->Em;
    } else if (unit == "rem") {
      px = v * base->Rem;
    } else if (unit == "ex") {
      // Zero means that the base has no x-height to offer; the expression is then refused. The
      // "ch" unit is handled the same way.
      if (base->Ex == 0) return false;
      px = v * base->Ex;
    } else if (unit == "ch") {
      if (base->Ch == 0) return false;
      px = v * base->Ch;
    } else if (unit == "vw") {
      px = v * base->ViewportWidth / 100;
    } else if (unit == "vh") {
      px = v * base->ViewportHeight / 100;
    } else if (unit == "vmin") {
      px = v * std::min(base->ViewportWidth, base->ViewportHeight) / 100;
    } else if (unit == "vmax") {
      px = v * std::max(base->ViewportWidth, base->ViewportHeight) / 100;
    } else {
      return false;
    }
  }
  Term.Px = static_cast<float>(px);
  return true;
}

bool ParseCalcFactor(TLumoraCssTokenSpan List, int32_t& I, TCalcTerm& T) {
  SkipWhitespaceTokens(List, I);
  const TLumoraCssToken* t = TokenOrNil(List, I);
  if (!t) return false;
  if ((t->TokenType == ctkFunction && LowerCase(t->Text) == "calc") || t->TokenType == ctkParenBlock) {
    int32_t j = 0;
    if (!ParseCalcSum(t->Children, j, T)) return false;
  } else if (!EvaluateCalcLeaf(*t, T)) {
    return false;
  }
  ++I;
  return true;
}

bool ParseCalcProduct(TLumoraCssTokenSpan List, int32_t& I, TCalcTerm& T) {
  if (!ParseCalcFactor(List, I, T)) return false;
  for (;;) {
    const int32_t save = I;
    SkipWhitespaceTokens(List, I);
    const int32_t op = DelimOf(TokenOrNil(List, I));
    if (op != '*' && op != '/') {
      I = save;
      return true;
    }
    ++I;
    TCalcTerm r;
    if (!ParseCalcFactor(List, I, r)) return false;
    if (op == '/') {
      // Only a nonzero plain number can divide; a length or percentage as divisor fails.
      if (!r.IsNumber || r.Px == 0) return false;
      T.Px = ClampAbs(T.Px / r.Px, 1e30f);
      T.Percent = ClampAbs(T.Percent / r.Px, 1e30f);
    } else if (r.IsNumber) {
      T.Px = ClampAbs(T.Px * r.Px, 1e30f);
      T.Percent = ClampAbs(T.Percent * r.Px, 1e30f);
    } else if (T.IsNumber) {
      r.Px = ClampAbs(r.Px * T.Px, 1e30f);
      r.Percent = ClampAbs(r.Percent * T.Px, 1e30f);
      T = r;
    } else {
      return false;
    }
  }
}

// Adds products from left to right, which makes * and / bind tighter than + and -. For "100% - 2 *
// 10px" the first product gives Percent 100 and the second Px 20, so T ends as Px -20 and Percent
// 100.
bool ParseCalcSum(TLumoraCssTokenSpan List, int32_t& I, TCalcTerm& T) {
  if (!ParseCalcProduct(List, I, T)) return false;
  for (;;) {
    const int32_t save = I;
    SkipWhitespaceTokens(List, I);
    const int32_t op = DelimOf(TokenOrNil(List, I));
    if (op != '+' && op != '-') {
      I = save;
      return true;
    }
    ++I;
    TCalcTerm r;
    if (!ParseCalcProduct(List, I, r)) return false;
    // A bare number and a length do not add up, except that a number equal to 0 passes as a zero
    // length. The sum then counts as a length, since IsNumber survives only if both sides have it.
    if (T.IsNumber != r.IsNumber) {
      const TCalcTerm& number = T.IsNumber ? T : r;
      if (number.Px != 0) return false;
    }
    const float sign = op == '+' ? 1.0f : -1.0f;
    T.Px = ClampAbs(T.Px + sign * r.Px, 1e30f);
    T.Percent = ClampAbs(T.Percent + sign * r.Percent, 1e30f);
    T.IsNumber = T.IsNumber && r.IsNumber;
  }
}

}  // namespace

const TLumoraCalcBase* CurrentCalcBase() { return gCalcBase; }

// Installs Base for the lifetime of the scope and remembers the one before it, so scopes can nest
// and must end in reverse order. Only the pointer is kept, so Base has to outlive the scope. The
// pointer is one plain global, not one for each thread.
TLumoraCalcBaseScope::TLumoraCalcBaseScope(const TLumoraCalcBase* Base) : Previous_(gCalcBase) {
  gCalcBase = Base;
}

TLumoraCalcBaseScope::~TLumoraCalcBaseScope() { gCalcBase = Previous_; }

// Out-of-range indexes on either side give null, which lets callers look at Index + 1 without
// checking the size first.
TLumoraCssToken* TokenOrNil(TLumoraCssTokenSpan List, int32_t Index) {
  return Index >= 0 && static_cast<size_t>(Index) < List.size() ? List[static_cast<size_t>(Index)].get()
                                                                : nullptr;
}

std::string IdentOf(const TLumoraCssToken* Token) { return Token ? Token->LowerIdent() : std::string(); }

// Yields 0 for null, for the negative token types and for non-ASCII delimiters. A whitespace token
// has type 32 and therefore comes back as 32, not 0.
int32_t DelimOf(const TLumoraCssToken* Token) {
  return Token && Token->TokenType >= 1 && Token->TokenType <= 127 ? Token->TokenType : 0;
}

// The position of Word in the list becomes the keyword's number throughout the parsers here, so
// reordering a list changes the meaning of the stored values. A negative result counts as no
// match.
int32_t KeywordIndex(std::string_view Word, std::string_view List) {
  return IndexOfDelimitedWord(Word, List, -1, ';');
}

// Also catches float overflow: 1e30 * 1e30 becomes infinity and comes back as Limit.
float ClampAbs(float X, float Limit) {
  if (X > Limit) return Limit;
  if (X < -Limit) return -Limit;
  return X;
}

// Mask says which kinds of value are allowed. Keywords are tried first, and an identifier outside
// KeywordList ends in the default case. Length is written only on success, so callers can set a
// default before the call and rely on it afterwards.
bool ParseLengthToken(const TLumoraCssToken* Token, TLumoraCssLength& Length, uint32_t Mask,
                      std::string_view KeywordList) {
  if (!Token) return false;
  if (!KeywordList.empty() && Token->TokenType == ctkIdent) {
    const int32_t i = KeywordIndex(IdentOf(Token), KeywordList);
    if (i >= 0) {
      Length = TLumoraCssLength::CreateKeyword(i);
      return true;
    }
  }
  const float v = Token->Number;
  switch (Token->TokenType) {
    case ctkNumber:
      if ((Mask & lmNonNegative) && v < 0) return false;
      if ((Mask & lmInteger) && Token->IsFloat) return false;
      // Zero needs no unit, so it is accepted as 0px even where Mask allows no plain numbers. The
      // checks above still apply: with lmInteger, "0.0" is refused because it was written with a
      // fraction.
      if (v == 0) {
        Length = TLumoraCssLength::Create(0, cssUnitsPx);
        return true;
      }
      if (!(Mask & (lmNumber | lmInteger))) return false;
      Length = TLumoraCssLength::Create(ClampAbs(v, 1e9f), cssUnitsNone);
      return true;
    case ctkPercentage:
      if (!(Mask & lmPercentage) || ((Mask & lmNonNegative) && v < 0)) return false;
      Length = TLumoraCssLength::Create(ClampAbs(v, 1e7f), cssUnitsPercentage);
      return true;
    case ctkDimension: {
      if (!(Mask & lmDimension) || ((Mask & lmNonNegative) && v < 0)) return false;
      const int32_t unit = KeywordIndex(LowerCase(Token->Text), kCssUnitList);
      if (unit < 0) return false;
      // List positions start at 0 and the unit values they map to at 1, so the order of
      // kCssUnitList has to follow TLumoraCssUnits.
      Length = TLumoraCssLength::Create(ClampAbs(v, 1e7f), static_cast<TLumoraCssUnits>(unit + 1));
      return true;
    }
    case ctkFunction: {
      // Functions are considered only where a dimension or a percentage is allowed; lmNumber alone
      // does not admit calc().
      if (!(Mask & (lmDimension | lmPercentage))) return false;
      const std::string name = LowerCase(Token->Text);
      if (name == "calc")
        return EvaluateCalc(Token->Children, (Mask & lmNonNegative) != 0,
                            (Mask & (lmNumber | lmInteger)) != 0, Length);
      if (IsMathFunctionName(name)) return ParseMathFunction(name, Token->Children, Length);
      return false;
    }
    default:
      return false;
  }
}

bool EvaluateCalc(TLumoraCssTokenSpan Arguments, bool NonNegative, bool AllowNumber,
                  TLumoraCssLength& Length) {
  if (Arguments.empty()) return false;
  int32_t i = 0;
  TCalcTerm t;
  if (!ParseCalcSum(Arguments, i, t)) return false;
  t.Px = ClampAbs(t.Px, 1e7f);
  t.Percent = ClampAbs(t.Percent, 1e7f);
  // With both parts at or below zero the result cannot be positive and is set to 0. A mixed sum
  // such as Px -20 with Percent 100 is kept, because its sign depends on what the percentage
  // refers to.
  if (NonNegative && t.Px <= 0 && t.Percent <= 0) t.Px = t.Percent = 0;
  // A nonzero bare number needs AllowNumber. A zero one goes on as a length of 0, so calc(0) fits
  // wherever calc() does.
  if (t.IsNumber && t.Px != 0) {
    if (!AllowNumber) return false;
    Length = TLumoraCssLength::Create(t.Px, cssUnitsNone);
    return true;
  }
  Length = TLumoraCssLength::CreateCalc(t.Px, t.Percent);
  return true;
}

bool IsMathFunctionName(std::string_view Name) {
  const std::string n = LowerCase(Name);
  return n == "min" || n == "max" || n == "clamp";
}

// Evaluates each comma-separated argument as a calc sum, then stores at most three terms, each a
// pixel part with a percentage part. A trailing comma fails, because the next round finds no
// operand.
bool ParseMathFunction(std::string_view Name, TLumoraCssTokenSpan Arguments, TLumoraCssLength& Length) {
  if (Arguments.empty()) return false;
  const std::string name = LowerCase(Name);
  TLumoraMathKind kind;
  if (name == "min")
    kind = mkMin;
  else if (name == "max")
    kind = mkMax;
  else if (name == "clamp")
    kind = mkClamp;
  else
    return false;
  std::vector<float> px, pct;
  int32_t i = 0;
  for (;;) {
    TCalcTerm t;
    if (!ParseCalcSum(Arguments, i, t)) return false;
    px.push_back(t.Px);
    pct.push_back(t.Percent);
    SkipWhitespaceTokens(Arguments, i);
    if (i >= static_cast<int32_t>(Arguments.size())) break;
    if (DelimOf(Arguments[static_cast<size_t>(i)].get()) != ',') return false;
    ++i;
  }
  // The three arguments of clamp() have fixed roles, so they are stored in their order and never
  // folded.
  if (kind == mkClamp) {
    if (px.size() != 3) return false;
    Length = TLumoraCssLength::CreateMath(mkClamp, {px[0], px[1], px[2]}, {pct[0], pct[1], pct[2]});
    return true;
  }
  // Fold: pure pixel arguments into one term, pure percentages into one, mixed sums kept apart.
  const bool isMin = kind == mkMin;
  auto pick = [isMin](float A, float B) { return isMin ? std::min(A, B) : std::max(A, B); };
  std::vector<float> termPx, termPct;
  bool hasPx = false, hasPct = false;
  float foldedPx = 0, foldedPct = 0;
  // Folding makes room for longer lists: min(300px, 50%, 200px, 80%) shrinks to the two terms
  // 200px and 50%. An argument with both parts nonzero cannot be compared yet and keeps a term of
  // its own. An argument of zero counts as pixels.
  for (size_t k = 0; k < px.size(); ++k) {
    if (pct[k] != 0 && px[k] != 0) {
      termPx.push_back(px[k]);
      termPct.push_back(pct[k]);
    } else if (pct[k] != 0) {
      foldedPct = hasPct ? pick(foldedPct, pct[k]) : pct[k];
      hasPct = true;
    } else {
      // The flag marks the first value; starting the comparison from foldedPx = 0 would make 0 win
      // every min() of positive lengths.
      foldedPx = hasPx ? pick(foldedPx, px[k]) : px[k];
      hasPx = true;
    }
  }
  if (hasPx) {
    termPx.push_back(foldedPx);
    termPct.push_back(0);
  }
  if (hasPct) {
    termPx.push_back(0);
    termPct.push_back(foldedPct);
  }
  switch (termPx.size()) {
    case 1:
      Length = TLumoraCssLength::CreateMath(kind, {termPx[0]}, {termPct[0]});
      return true;
    case 2:
      Length = TLumoraCssLength::CreateMath(kind, {termPx[0], termPx[1]}, {termPct[0], termPct[1]});
      return true;
    case 3:
      Length = TLumoraCssLength::CreateMath(kind, {termPx[0], termPx[1], termPx[2]},
                                            {termPct[0], termPct[1], termPct[2]});
      return true;
    // Reached with more than three terms, for example three mixed sums plus a pixel term; such a
    // function is refused.
    default:
      return false;
  }
}

// On success N becomes Offset plus the position in List. On failure N keeps its value, which
// ParseBorderParts needs for its default style.
bool ParseKeywordToken(const TLumoraCssToken* Token, int32_t& N, std::string_view List, int32_t Offset) {
  if (!Token || Token->TokenType != ctkIdent) return false;
  const int32_t i = KeywordIndex(IdentOf(Token), List);
  if (i < 0) return false;
  N = Offset + i;
  return true;
}

bool IsKeywordOneOf(const TLumoraCssLength& Length, int32_t A, int32_t B) {
  return Length.IsKeyword() && (Length.GetKeyword() == A || Length.GetKeyword() == B);
}

// Gives degrees without wrapping them into one turn. A plain number is accepted only when it is 0.
// With AllowPercent, 100% is a full turn, so 25% gives 90.
bool ParseAngleToken(const TLumoraCssToken* Token, float& Degrees, bool AllowPercent) {
  if (!Token) return false;
  const double v = Token->Number;
  if (Token->TokenType == ctkPercentage && AllowPercent) {
    Degrees = static_cast<float>(v / 100 * 360);
    return true;
  }
  if (Token->TokenType == ctkNumber && Token->Number == 0) {
    Degrees = 0;
    return true;
  }
  if (Token->TokenType != ctkDimension) return false;
  const std::string unit = LowerCase(Token->Text);
  if (unit == "deg")
    Degrees = static_cast<float>(v);
  else if (unit == "grad")
    Degrees = static_cast<float>(v * 0.9);
  else if (unit == "rad")
    Degrees = static_cast<float>(v * 180 / std::numbers::pi);
  else if (unit == "turn")
    Degrees = static_cast<float>(v * 360);
  else
    return false;
  return true;
}

bool ParseColorToken(const TLumoraCssToken* Token, TLumoraWebColor& Color) {
  if (!Token) return false;
  switch (Token->TokenType) {
    case ctkHash:
      // The tokenizer strips the "#" from a hash, so it is put back for the hex parser.
      return TryParseHexColor("#" + Token->Text, Color);
    case ctkIdent: {
      const std::string name = IdentOf(Token);
      if (name == "currentcolor") {
        Color = TLumoraWebColor::CurrentColor();
        return true;
      }
      // The lookup fills a local, so Color stays as it was when the name is unknown.
      TLumoraWebColor c;
      if (!TryGetNamedColor(name, c)) return false;
      Color = c;
      return true;
    }
    case ctkFunction: {
      const std::string name = LowerCase(Token->Text);
      if ((name == "rgb" || name == "rgba" || name == "hsl" || name == "hsla") && !Token->Children.empty())
        return ParseColorFunction(name, Token->Children, Color);
      return false;
    }
    default:
      return false;
  }
}

// Collects three channels and an optional alpha by position. Alpha starts at 255, so leaving it
// out means opaque. Color is set only at the end, when every argument has been accepted.
bool ParseColorFunction(std::string_view Name, TLumoraCssTokenSpan Arguments, TLumoraWebColor& Color) {
  const std::string name = LowerCase(Name);
  const bool isHsl = name == "hsl" || name == "hsla";
  double c[4] = {0, 0, 0, 255};
  int count = 0;
  for (const auto& token : Arguments) {
    const TLumoraCssToken& t = *token;
    // Separators are skipped wherever they stand, so "255, 0, 0, 0.5" and "255 0 0 / 50%" take the
    // same path and give the same colour.
    if (t.TokenType == ctkWhitespace || t.TokenType == ',' || t.TokenType == '/') continue;
    if (count == 4) return false;
    const int k = count++;
    const double v = t.Number;
    if (t.TokenType == ctkNumber || t.TokenType == ctkPercentage) {
      const bool pct = t.TokenType == ctkPercentage;
      if (k == 3) {
        // Alpha is scaled to 0 to 255 like the other channels: 50% becomes 127.5 and is rounded to
        // 128 at the end.
        c[k] = std::clamp(pct ? v / 100 * 255 : v * 255, 0.0, 255.0);
      } else if (isHsl) {
        // The hue stays unclamped because it is an angle and is wrapped below; saturation and
        // lightness are held within 0 to 100.
        c[k] = k == 0 ? v : std::clamp(v, 0.0, 100.0);
      } else {
        c[k] = std::clamp(pct ? v / 100 * 255 : v, 0.0, 255.0);
      }
    } else if (t.TokenType == ctkDimension && isHsl && k == 0) {
      float degrees;
      if (!ParseAngleToken(&t, degrees, /*AllowPercent=*/false)) return false;
      c[0] = degrees;
    } else {
      return false;
    }
  }
  if (count < 3) return false;
  auto channel = [](double X) { return static_cast<uint8_t>(std::nearbyint(std::clamp(X, 0.0, 255.0))); };
  double r = c[0], g = c[1], b = c[2];
  if (isHsl) {
    double h = c[0];
    // Brings the hue into one turn: 750 - 2 * 360 = 30. A negative hue keeps its sign after
    // trunc(), so -90 needs the extra 360 and becomes 270.
    h -= std::trunc(h / 360) * 360;
    if (h < 0) h += 360;
    HslToRgb(h, c[1], c[2], r, g, b);
    // HslToRgb works with fractions of 1, while channel() expects 0 to 255.
    r *= 255;
    g *= 255;
    b *= 255;
  }
  Color = TLumoraWebColor::Create(channel(r), channel(g), channel(b), channel(c[3]));
  return true;
}

// Adds "auto" to the ordinary colours and treats it as the current colour.
bool ParseDecorationColor(const TLumoraCssToken* Token, TLumoraWebColor& Color) {
  if (ParseColorToken(Token, Color)) return true;
  const std::string id = IdentOf(Token);
  if (id == "auto" || id == "currentcolor") {
    Color = TLumoraWebColor::CurrentColor();
    return true;
  }
  return false;
}

// Accepts both forms the tokenizer makes: an unquoted url as one token, and a quoted one as a
// function around a string. The string must be the only child, so anything else inside the
// parentheses refuses it. Bad url tokens match neither form.
bool ParseUrlToken(const TLumoraCssToken* Token, std::string& Url) {
  if (!Token) return false;
  if (Token->TokenType == ctkUrl) {
    Url = TrimChars(Token->Text, " \n\r\t\f");
    return true;
  }
  if (Token->TokenType == ctkFunction) {
    const std::string name = LowerCase(Token->Text);
    if ((name == "url" || name == "src") && Token->Children.size() == 1 &&
        Token->Children[0]->TokenType == ctkString) {
      Url = TrimChars(Token->Children[0]->Text, " \n\r\t\f");
      return true;
    }
  }
  return false;
}

// For "none" the result is true with an empty Url, which keeps it distinct from a token that is no
// image at all.
bool ParseImageOrNone(const TLumoraCssToken* Token, std::string& Url) {
  if (IdentOf(Token) == "none") {
    Url.clear();
    return true;
  }
  return ParseUrlToken(Token, Url);
}

// A gradient is recognised by its function name alone; its arguments are not looked at here.
bool IsBackgroundImageToken(const TLumoraCssToken* Token) {
  if (!Token) return false;
  if (IdentOf(Token) == "none") return true;
  std::string url;
  if (ParseUrlToken(Token, url)) return true;
  return Token->TokenType == ctkFunction &&
         KeywordIndex(LowerCase(Token->Text),
                      "linear-gradient;repeating-linear-gradient;radial-gradient;repeating-radial-gradient;"
                      "conic-gradient;repeating-conic-gradient") >= 0;
}

namespace {

// These numbers are compared with the keyword positions that ParseLengthToken returns, so they
// must match the order of the words in kPositionKeywords.
enum : int32_t { kLeft = 0, kRight = 1, kTop = 2, kBottom = 3, kCenter = 4 };

bool IsKw(const TLumoraCssLength& L) { return L.IsKeyword(); }

TLumoraCssLength KeywordAsPercent(const TLumoraCssLength& L) {
  if (!L.IsKeyword()) return L;
  switch (L.GetKeyword()) {
    case kLeft:
    case kTop:
      return TLumoraCssLength::Create(0, cssUnitsPercentage);
    case kRight:
    case kBottom:
      return TLumoraCssLength::Create(100, cssUnitsPercentage);
    default:
      return TLumoraCssLength::Create(50, cssUnitsPercentage);
  }
}

}  // namespace

// Takes one or two values from Index and moves it by as many; on failure Index stays. A second
// token that is no position does not fail the pair but is left for the caller, for example the "/"
// before a size.
bool ParsePositionPair(TLumoraCssTokenSpan List, int32_t& Index, TLumoraCssLength& X, TLumoraCssLength& Y,
                       bool KeywordsToPercent) {
  const uint32_t mask = lmDimension | lmPercentage;
  TLumoraCssLength a, b;
  if (!ParseLengthToken(TokenOrNil(List, Index), a, mask, kPositionKeywords)) return false;
  if (ParseLengthToken(TokenOrNil(List, Index + 1), b, mask, kPositionKeywords)) {
    // Two keywords may come in either order, so "top left" is swapped to left, top. A keyword next
    // to a length is not swapped, as a length's axis is fixed by its place.
    if ((IsKeywordOneOf(a, kTop, kBottom) && IsKw(b)) || (IsKw(a) && IsKeywordOneOf(b, kLeft, kRight)))
      std::swap(a, b);
    // After the swap X must not be vertical nor Y horizontal. This refuses "top 10px" and "10px
    // left", and also "left right", which the swap has turned into right, left.
    if (IsKeywordOneOf(a, kTop, kBottom) || IsKeywordOneOf(b, kLeft, kRight)) return false;
    X = a;
    Y = b;
    Index += 2;
  } else {
    // A single value leaves the other axis centred: "top" becomes center, top, while "20%" becomes
    // 20%, center.
    if (IsKeywordOneOf(a, kTop, kBottom)) {
      X = TLumoraCssLength::CreateKeyword(kCenter);
      Y = a;
    } else {
      X = a;
      Y = TLumoraCssLength::CreateKeyword(kCenter);
    }
    Index += 1;
  }
  if (KeywordsToPercent) {
    X = KeywordAsPercent(X);
    Y = KeywordAsPercent(Y);
  }
  return true;
}

bool ParsePositionAndSize(TLumoraCssTokenSpan List, int32_t& Index, TLumoraCssLength& X, TLumoraCssLength& Y,
                          TLumoraCssSize& Size) {
  if (!ParsePositionPair(List, Index, X, Y, /*KeywordsToPercent=*/true)) return false;
  if (DelimOf(TokenOrNil(List, Index)) == '/') {
    const int32_t slash = Index++;
    if (!ParseBackgroundSizeLayer(List, Index, Size)) {
      // A slash without a valid size is an error; Index is left on the slash, after the position
      // already read.
      Index = slash;
      return false;
    }
    return true;
  }
  // Without a slash both sides get keyword 0, which is "auto" in the list of
  // ParseBackgroundSizeLayer.
  Size = TLumoraCssSize::Create(TLumoraCssLength::CreateKeyword(0), TLumoraCssLength::CreateKeyword(0));
  return true;
}

bool ParseBackgroundSizeLayer(TLumoraCssTokenSpan List, int32_t& Index, TLumoraCssSize& Size) {
  const uint32_t mask = lmDimension | lmPercentage | lmNonNegative;
  TLumoraCssLength w, h;
  if (!ParseLengthToken(TokenOrNil(List, Index), w, mask, "auto;cover;contain")) return false;
  // Keywords 1 and 2 are cover and contain. They stand alone, so no second value is read and both
  // sides carry the same keyword.
  if (IsKeywordOneOf(w, 1, 2)) {
    Size = TLumoraCssSize::Create(w, w);
    Index += 1;
    return true;
  }
  // Only "auto" is offered as a keyword here, so in "10px cover" the second word stays unread.
  // "auto" has number 0 in both lists, which matches the value used when the height is missing.
  if (ParseLengthToken(TokenOrNil(List, Index + 1), h, mask, "auto")) {
    Index += 2;
  } else {
    h = TLumoraCssLength::CreateKeyword(0);
    Index += 1;
  }
  Size = TLumoraCssSize::Create(w, h);
  return true;
}

bool ParseBorderWidthToken(const TLumoraCssToken* Token, TLumoraCssLength& Length) {
  if (!ParseLengthToken(Token, Length, lmDimension | lmNonNegative, "thin;medium;thick")) return false;
  if (Length.IsKeyword()) {
    // Indexed by keyword number: thin 1, medium 3 and thick 5 pixels. The order must match the
    // keyword list above.
    static constexpr float kWidths[] = {1, 3, 5};
    Length = TLumoraCssLength::Create(kWidths[Length.GetKeyword()], cssUnitsPx);
  }
  return true;
}

// Accepts width, style and colour in any order, each at most once. Parts not given keep the
// defaults set first, and an empty list succeeds with all of them: medium width, style 0 and the
// current colour.
bool ParseBorderParts(TLumoraCssTokenSpan List, TLumoraCssLength& Width, int32_t& Style,
                      TLumoraWebColor& Color) {
  Width = TLumoraCssLength::Create(3, cssUnitsPx);
  Style = 0;
  Color = TLumoraWebColor::CurrentColor();
  bool hasWidth = false, hasStyle = false, hasColor = false;
  for (const auto& token : List) {
    // Once a part is found its test is skipped, so in "1px 2px" the second length fits neither
    // style nor colour and the list fails.
    if (!hasWidth && ParseBorderWidthToken(token.get(), Width)) {
      hasWidth = true;
    } else if (!hasStyle && ParseKeywordToken(token.get(), Style, kBorderStyleKeywords)) {
      hasStyle = true;
    } else if (!hasColor && ParseColorToken(token.get(), Color)) {
      hasColor = true;
    } else {
      return false;
    }
  }
  return true;
}

// One value serves for both. The limit counts tokens, so whitespace tokens have to be gone from
// List.
bool ParseOneOrTwoLengths(TLumoraCssTokenSpan List, TLumoraCssLength& A, TLumoraCssLength& B, uint32_t Mask) {
  if (List.empty() || List.size() > 2) return false;
  if (!ParseLengthToken(List[0].get(), A, Mask)) return false;
  if (List.size() == 1) {
    B = A;
    return true;
  }
  return ParseLengthToken(List[1].get(), B, Mask);
}

// Returns how many items were read and leaves the rest of Items untouched, so spreading one to
// three values over four sides is up to the caller. After a 0, the items before the failing one
// may already be overwritten.
int32_t ParseOneToFourLengths(TLumoraCssTokenSpan List, TLumoraCssLength (&Items)[4], uint32_t Mask,
                              std::string_view KeywordList) {
  if (List.empty() || List.size() > 4) return 0;
  for (size_t i = 0; i < List.size(); ++i)
    if (!ParseLengthToken(List[i].get(), Items[i], Mask, KeywordList)) return 0;
  return static_cast<int32_t>(List.size());
}

int32_t ParseOneToFourKeywords(TLumoraCssTokenSpan List, int32_t (&Items)[4], std::string_view KeywordList) {
  if (List.empty() || List.size() > 4) return 0;
  for (size_t i = 0; i < List.size(); ++i)
    if (!ParseKeywordToken(List[i].get(), Items[i], KeywordList)) return 0;
  return static_cast<int32_t>(List.size());
}

int32_t ParseOneToFourColors(TLumoraCssTokenSpan List, TLumoraWebColor (&Items)[4]) {
  if (List.empty() || List.size() > 4) return 0;
  for (size_t i = 0; i < List.size(); ++i)
    if (!ParseColorToken(List[i].get(), Items[i])) return 0;
  return static_cast<int32_t>(List.size());
}

// Separate from ParseOneToFourLengths because thin, medium and thick have to become pixels and
// percentages are not allowed.
int32_t ParseOneToFourBorderWidths(TLumoraCssTokenSpan List, TLumoraCssLength (&Items)[4]) {
  if (List.empty() || List.size() > 4) return 0;
  for (size_t i = 0; i < List.size(); ++i)
    if (!ParseBorderWidthToken(List[i].get(), Items[i])) return 0;
  return static_cast<int32_t>(List.size());
}

bool ParseFontWeightToken(const TLumoraCssToken* Token, TLumoraCssLength& Length) {
  int32_t k;
  if (ParseKeywordToken(Token, k, "normal;bold;bolder;lighter")) {
    Length = TLumoraCssLength::CreateKeyword(k);
    return true;
  }
  // Numeric weights run from 1 to 1000 and are stored without a unit, which tells them apart from
  // the keywords 0 to 3.
  if (Token && Token->TokenType == ctkNumber && Token->Number >= 1 && Token->Number <= 1000) {
    Length = TLumoraCssLength::Create(Token->Number, cssUnitsNone);
    return true;
  }
  return false;
}

// Reads up to three leading words of a font value in any order and stops at the first token that
// is none of them, usually the size. "italic bold 12px" gives Style 1 and Weight keyword 1, with
// Index on 12px. The outputs hold their defaults even when nothing is read and the result is
// false.
bool ParseFontPrefix(TLumoraCssTokenSpan List, int32_t& Index, int32_t& Style, int32_t& Variant,
                     TLumoraCssLength& Weight) {
  Style = 0;
  Variant = 0;
  Weight = TLumoraCssLength::CreateKeyword(0);
  bool hasStyle = false, hasVariant = false, hasWeight = false;
  int consumed = 0;
  while (consumed < 3) {
    const TLumoraCssToken* t = TokenOrNil(List, Index);
    if (!t) break;
    const std::string id = IdentOf(t);
    int32_t k;
    // "normal" could mean style, variant or weight. Since all three already default to it, it only
    // uses up one of the three places.
    if (id == "normal") {
    } else if (!hasStyle && ParseKeywordToken(t, k, "normal;italic")) {
      Style = k;
      hasStyle = true;
    } else if (!hasStyle && id == "oblique") {
      Style = 1;
      hasStyle = true;
    } else if (!hasVariant &&
               ParseKeywordToken(
                   t, k,
                   "normal;small-caps;all-small-caps;petite-caps;all-petite-caps;unicase;titling-caps")) {
      // All variants beyond small-caps are reduced to small-caps.
      Variant = k > 1 ? 1 : k;
      hasVariant = true;
    } else if (!hasWeight && ParseFontWeightToken(t, Weight)) {
      hasWeight = true;
    } else {
      break;
    }
    ++Index;
    ++consumed;
  }
  return consumed > 0;
}

// These words have a meaning of their own as whole values, so they cannot be part of an unquoted
// family name.
bool IsFamilyIdent(const TLumoraCssToken* Token) {
  if (!Token || Token->TokenType != ctkIdent) return false;
  const std::string id = IdentOf(Token);
  return id != "default" && id != "initial" && id != "inherit" && id != "unset";
}

// Builds one comma-separated string of family names from StartIndex on. Families is assigned only
// when the whole list is valid.
bool ParseFontFamilyList(TLumoraCssTokenSpan List, int32_t StartIndex, std::string& Families) {
  if (StartIndex < 0 || static_cast<size_t>(StartIndex) > List.size()) return false;
  std::string result;
  for (TLumoraCssTokenSpan run : SplitTokensByComma(List.subspan(static_cast<size_t>(StartIndex)))) {
    std::string name;
    if (run.size() == 1 && run[0]->TokenType == ctkString) {
      name = run[0]->Text;
    } else {
      for (const auto& t : run) {
        if (t->TokenType == ctkWhitespace) continue;
        if (!IsFamilyIdent(t.get())) return false;
        // The words of an unquoted name are joined by exactly one space, whatever stood between
        // them, and keep their case.
        if (!name.empty()) name += ' ';
        name += t->Text;
      }
      if (name.empty()) return false;
    }
    // A comma or quote inside a name would be mistaken for list syntax, so such a name is quoted
    // and its quotes are doubled: A "B" becomes "A ""B""".
    if (name.find_first_of(",\"") != std::string::npos) {
      std::string quoted = "\"";
      for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
      name = quoted + "\"";
    }
    if (!result.empty()) result += ',';
    result += name;
  }
  if (result.empty()) return false;
  Families = result;
  return true;
}

// Appends one entry for a plain size but three for minmax(): a marker keyword, the minimum and the
// maximum. Readers of Tracks must take the two entries after a marker together with it.
bool ParseTrackSize(const TLumoraCssToken* Token, std::vector<TLumoraCssLength>& Tracks) {
  if (!Token) return false;
  const uint32_t mask = lmDimension | lmPercentage | lmNonNegative;
  constexpr std::string_view keywords = "auto;min-content;max-content";
  if (Token->TokenType == ctkFunction && LowerCase(Token->Text) == "minmax") {
    const auto& c = Token->Children;
    size_t p = 0;
    while (p < c.size() && c[p]->TokenType != ',') ++p;
    // Something has to stand on each side of the comma; without a comma p reaches the end and
    // fails here too.
    if (p == 0 || p + 1 >= c.size()) return false;
    TLumoraCssLength min, max;
    if (!ParseLengthToken(c[0].get(), min, mask, keywords) ||
        !ParseLengthToken(c[p + 1].get(), max, mask, keywords))
      return false;
    // Pushed only after both sides have parsed, so a failure never leaves a marker without its two
    // sizes.
    Tracks.push_back(TLumoraCssLength::CreateKeyword(kMinMaxTrackMarker));
    Tracks.push_back(min);
    Tracks.push_back(max);
    return true;
  }
  TLumoraCssLength l;
  if (!ParseLengthToken(Token, l, mask, keywords)) return false;
  Tracks.push_back(l);
  return true;
}
