// Media query lists: parsing and three-valued evaluation.
#include "render/css/media_query.h"

#include "base/strings.h"
#include "render/css/css_parser.h"
#include "render/css/string_id.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

using TSpan = TLumoraCssTokenSpan;

// The order is significant: MediaTypeCode returns the position, and TLumoraMediaQuery::Evaluate
// compares that with mtAll, mtScreen and the device's type. "print" is 2 and "screen" is 3.
constexpr std::string_view kMediaTypes =
    "all;print;screen;tty;tv;projection;handheld;braille;embossed;aural;speech";

// The four ids belong to keywords looked up by name at run time; Evaluate and SetUpBoolean need
// them again after the table is built.
struct TMfTable {
  std::unordered_map<std::string, TMfInfo> Features;
  TMfInfo Invalid;
  int32_t Coarse, Fine, NoPreference, Reduce;
};

// Built once, on first use, and kept for the life of the program, so references handed out by
// LookupMediaFeature stay valid.
const TMfTable& FeatureTable() {
  static const TMfTable table = [] {
    TLumoraLastingStringIds lasting;
    TMfTable t;
    t.Coarse = NameToStringId("coarse");
    t.Fine = NameToStringId("fine");
    t.NoPreference = NameToStringId("no-preference");
    t.Reduce = NameToStringId("reduce");
    // Kind 0 marks features that accept min-, max- and comparisons; kind 1 marks those that take a
    // keyword from a fixed set. The second field selects the branch in Convert, where 4 lands in
    // the default branch.
    auto range = [](uint8_t Type) { return TMfInfo{0, Type, {}, true}; };
    auto discrete = [](std::vector<int32_t> Keywords) { return TMfInfo{1, 4, std::move(Keywords), true}; };
    t.Features = {
        {"width", range(0)},
        {"height", range(0)},
        {"aspect-ratio", range(1)},
        {"orientation", discrete({lsid_portrait, lsid_landscape})},
        {"prefers-color-scheme", discrete({lsid_light, lsid_dark})},
        {"hover", discrete({lsid_none, lsid_hover})},
        {"any-hover", discrete({lsid_none, lsid_hover})},
        {"pointer", discrete({lsid_none, t.Coarse, t.Fine})},
        {"any-pointer", discrete({lsid_none, t.Coarse, t.Fine})},
        {"prefers-reduced-motion", discrete({t.NoPreference, t.Reduce})},
        {"resolution", range(2)},
        {"color", range(3)},
        {"color-index", range(3)},
        {"monochrome", range(3)},
        {"device-width", range(0)},
        {"device-height", range(0)},
        {"device-aspect-ratio", range(1)},
    };
    return t;
  }();
  return table;
}

// One value as written: a number, a dimension or an ident, or a ratio of two numbers.
struct TMfVal {
  int32_t TokenType = 0;
  float Number = 0;
  bool IsFloat = true;
  std::string Unit;
  std::string Text;
  bool IsRatio = false;
  float Number2 = 0;
};

// Returns null past the end, which lets the parsers look ahead without checking bounds first. The
// pointer is borrowed from the span.
const TLumoraCssToken* At(TSpan L, size_t I) { return I < L.size() ? L[I].get() : nullptr; }

// A comparison at I (one or two delimiter tokens); 0 when there is none.
int32_t ReadComparison(TSpan L, size_t& I) {
  const TLumoraCssToken* t = At(L, I);
  if (!t) return 0;
  const TLumoraCssToken* next = At(L, I + 1);
  // "<=" arrives as two tokens. If whitespace stands between them, the "=" is not next, so "<" is
  // read alone and the whitespace token then fails in ReadValue.
  const bool eq = next && next->TokenType == '=';
  if (t->TokenType == '=') {
    I += 1;
    return mcEqual;
  }
  if (t->TokenType == '<') {
    I += eq ? 2 : 1;
    return eq ? mcLessEqual : mcLess;
  }
  if (t->TokenType == '>') {
    I += eq ? 2 : 1;
    return eq ? mcGreaterEqual : mcGreater;
  }
  return 0;
}

// Mirrors an operator for swapped operands: "600px <= width" has to be stored as width >= 600px.
// Equality reads the same both ways.
int32_t Flip(int32_t Op) {
  switch (Op) {
    case mcLess:
      return mcGreater;
    case mcGreater:
      return mcLess;
    case mcLessEqual:
      return mcGreaterEqual;
    case mcGreaterEqual:
      return mcLessEqual;
    default:
      return Op;
  }
}

bool ReadValue(TSpan L, size_t& I, TMfVal& V) {
  const TLumoraCssToken* t = At(L, I);
  if (!t || (t->TokenType != ctkNumber && t->TokenType != ctkDimension && t->TokenType != ctkIdent))
    return false;
  V = TMfVal{};
  V.TokenType = t->TokenType;
  V.Number = t->Number;
  V.IsFloat = t->IsFloat;
  V.Unit = t->TokenType == ctkDimension ? t->Text : std::string();
  V.Text = t->Text;
  const TLumoraCssToken* slash = At(L, I + 1);
  const TLumoraCssToken* second = At(L, I + 2);
  // A negative number on either side prevents a ratio. Just the first number is then consumed, and
  // the caller's check that all tokens were used refuses the leftover slash.
  if (t->TokenType == ctkNumber && t->Number >= 0 && slash && slash->TokenType == '/' && second &&
      second->TokenType == ctkNumber && second->Number >= 0) {
    V.IsRatio = true;
    V.Number2 = second->Number;
    I += 3;
    return true;
  }
  I += 1;
  return true;
}

// "infinite" is a resolution value, so it must not be taken for a feature name in a comparison
// such as "infinite > resolution".
bool IsName(const TLumoraCssToken* T) {
  return T && T->TokenType == ctkIdent && LowerCase(T->Text) != "infinite";
}

// Converts V for Info's value type into X.
bool Convert(const TMfInfo& Info, const TMfVal& V, float& X) {
  // Without this, a ratio given to a feature of another type would lose its second number
  // unnoticed.
  if (Info.ValueType != 1 && V.IsRatio) return false;
  switch (Info.ValueType) {
    case 0: {  // length
      if (V.TokenType == ctkNumber) {
        // Zero is the one length that may be written without a unit.
        if (V.Number != 0) return false;
        X = 0;
        return true;
      }
      if (V.TokenType != ctkDimension) return false;
      // Factors to pixels. Font-relative units use fixed sizes, not those of any element: 40em is
      // 40 * 16 = 640.
      static const std::unordered_map<std::string, double> kFactors = {{"in", 96},
                                                                       {"cm", 37.79527559055118},
                                                                       {"mm", 3.7795275590551185},
                                                                       {"em", 16},
                                                                       {"ex", 8},
                                                                       {"pt", 1.3333333333333333},
                                                                       {"pc", 16},
                                                                       {"px", 1},
                                                                       {"rem", 16},
                                                                       {"ch", 8},
                                                                       {"vw", 1},
                                                                       {"vh", 1},
                                                                       {"vmin", 1},
                                                                       {"vmax", 1}};
      const auto it = kFactors.find(LowerCase(V.Unit));
      if (it == kFactors.end()) return false;
      X = static_cast<float>(V.Number * it->second);
      return true;
    }
    // The result is a quotient, so 16/9 becomes about 1.7778 and a lone number stands for itself.
    // A second number of 0 yields infinity instead of a division.
    case 1:  // ratio
      if (V.TokenType != ctkNumber || V.Number < 0) return false;
      if (!V.IsRatio)
        X = V.Number;
      else if (V.Number2 == 0)
        X = std::numeric_limits<float>::infinity();
      else
        X = static_cast<float>(static_cast<double>(V.Number) / V.Number2);
      return true;
    // Everything is brought to dots per inch: 2dppx becomes 192 and 10dpcm becomes 25.4. Evaluate
    // compares this with the Resolution of the media features.
    case 2: {  // resolution
      if (V.TokenType == ctkIdent) {
        if (LowerCase(V.Text) != "infinite") return false;
        X = std::numeric_limits<float>::infinity();
        return true;
      }
      if (V.TokenType != ctkDimension || V.Number < 0) return false;
      const std::string unit = LowerCase(V.Unit);
      if (unit == "dpi")
        X = V.Number;
      else if (unit == "dpcm")
        X = static_cast<float>(V.Number * 2.54);
      else if (unit == "dppx" || unit == "x")
        X = V.Number * 96;
      else
        return false;
      return true;
    }
    case 3:  // integer
      if (V.TokenType != ctkNumber) return false;
      X = V.Number;
      return true;
    default: {  // keyword
      if (V.TokenType != ctkIdent) return false;
      // The keyword must be in this feature's own list, so "orientation: dark" fails although
      // "dark" is a keyword elsewhere. Its id is stored as a number so that Compare can treat
      // keywords and quantities alike.
      const int32_t id = NameToStringId(LowerCase(V.Text));
      for (int32_t k : Info.Keywords)
        if (k == id) {
          X = static_cast<float>(id);
          return true;
        }
      return false;
    }
  }
}

// A bare name such as "(hover)" is turned into a "not equal" test against the value that means
// absence: the none keyword for discrete features, the default Value1 for ranges. An unknown name
// gives null, which ParseInParens may still keep as an unknown term.
std::unique_ptr<TLumoraMediaFeature> SetUpBoolean(const std::string& Name) {
  const TMfInfo& info = LookupMediaFeature(Name);
  if (!info.Valid) return nullptr;
  auto f = std::make_unique<TLumoraMediaFeature>();
  f->Name = Name;
  f->Op1 = mcNotEqual;
  if (info.ValueType == 4) {
    f->Value1 = static_cast<float>(lsid_none);
    // A feature that lists no-preference uses it as its "off" value in place of none, so a bare
    // "(prefers-reduced-motion)" is false while Evaluate reports no preference.
    for (int32_t k : info.Keywords)
      if (k == FeatureTable().NoPreference) f->Value1 = static_cast<float>(k);
  }
  return f;
}

std::unique_ptr<TLumoraMediaFeature> SetUpPlain(std::string Name, const TMfVal& V) {
  auto f = std::make_unique<TLumoraMediaFeature>();
  const TMfInfo* info;
  // The length check leaves at least one character after the prefix. "min-width: 600px" becomes
  // width >= 600, since the second letter is what tells min from max.
  if (Name.size() >= 5 && (Name.starts_with("min-") || Name.starts_with("max-"))) {
    f->Op1 = Name[1] == 'i' ? mcGreaterEqual : mcLessEqual;
    Name = Name.substr(4);
    info = &LookupMediaFeature(Name);
    // Discrete features have no order, so a prefixed name such as "min-orientation" is refused.
    if (!info->Valid || info->Kind != 0) return nullptr;
  } else {
    info = &LookupMediaFeature(Name);
    if (!info->Valid) return nullptr;
    f->Op1 = mcEqual;
  }
  f->Name = Name;
  if (!Convert(*info, V, f->Value1)) return nullptr;
  return f;
}

// The operand order depends on Op2. With Op2 at 0 the test is "feature Op1 V1"; with a second
// value it is "V1 Op1 feature" and "feature Op2 V2". A caller with one value on the left must
// therefore flip the operator first, while the two-sided form passes Op1 as written.
std::unique_ptr<TLumoraMediaFeature> SetUpRange(const std::string& Name, int32_t Op1, const TMfVal& V1,
                                                int32_t Op2, const TMfVal* V2) {
  const TMfInfo& info = LookupMediaFeature(Name);
  if (!info.Valid || info.Kind != 0) return nullptr;
  auto f = std::make_unique<TLumoraMediaFeature>();
  f->Name = Name;
  f->Op1 = Op1;
  f->Op2 = Op2;
  if (!Convert(info, V1, f->Value1)) return nullptr;
  if (V2 && !Convert(info, *V2, f->Value2)) return nullptr;
  return f;
}

// Tries the accepted spellings in turn and expects tokens already stripped of whitespace. Each
// form must use up all tokens, and a range form that fails lets the next one try.
std::unique_ptr<TLumoraMediaFeature> ParseMediaFeature(TSpan C) {
  if (C.empty()) return nullptr;
  if (C.size() == 1) return C[0]->TokenType == ctkIdent ? SetUpBoolean(LowerCase(C[0]->Text)) : nullptr;
  // name: value
  if (C[0]->TokenType == ctkIdent && C[1]->TokenType == ':') {
    size_t i = 2;
    TMfVal v;
    // Once the "name: value" shape fits, its outcome is final, even when SetUpPlain returns null
    // for an unknown name or an unsuitable value.
    if (ReadValue(C, i, v) && i == C.size()) return SetUpPlain(LowerCase(C[0]->Text), v);
  }
  if (C.size() < 3) return nullptr;
  // a. name, comparison, value
  {
    size_t i = 1;
    TMfVal v;
    const int32_t op = IsName(C[0].get()) ? ReadComparison(C, i) : 0;
    if (op && ReadValue(C, i, v) && i == C.size())
      if (auto f = SetUpRange(LowerCase(C[0]->Text), op, v, 0, nullptr)) return f;
  }
  // b. value, comparison, name
  {
    size_t i = 0;
    TMfVal v;
    if (ReadValue(C, i, v)) {
      const int32_t op = ReadComparison(C, i);
      // The name has to be the last token here; a further comparison after it belongs to the
      // two-sided form below.
      if (op && IsName(At(C, i)) && i + 1 == C.size())
        if (auto f = SetUpRange(LowerCase(C[i]->Text), Flip(op), v, 0, nullptr)) return f;
    }
  }
  // c./d. value, comparison, name, comparison, value (both < or <=, or both > or >=)
  for (bool less : {true, false}) {
    // Two passes make both comparisons point the same way: "400px <= width < 800px" fits the
    // first, while "400px < width > 300px" fits neither. An unreadable first value ends the loop,
    // as the second pass would read the same tokens.
    size_t i = 0;
    TMfVal v1, v2;
    if (!ReadValue(C, i, v1)) break;
    const int32_t op1 = ReadComparison(C, i);
    auto fits = [less](int32_t Op) {
      return less ? Op == mcLess || Op == mcLessEqual : Op == mcGreater || Op == mcGreaterEqual;
    };
    if (!fits(op1) || !IsName(At(C, i))) continue;
    const std::string name = LowerCase(C[i]->Text);
    ++i;
    const int32_t op2 = ReadComparison(C, i);
    if (!fits(op2) || !ReadValue(C, i, v2) || i != C.size()) continue;
    if (auto f = SetUpRange(name, op1, v1, op2, &v2)) return f;
  }
  return nullptr;
}

std::unique_ptr<TLumoraMediaCondition> ParseMediaCondition(TSpan L, size_t& I, bool AllowOr);

// The position of a media type in the media-type list counted from 1; 0 when absent.
int32_t MediaTypeCode(const std::string& Type) {
  // Compares whole entries between semicolons. After the last entry, start becomes one more than
  // the list's length, which ends the loop.
  int32_t code = 1;
  for (size_t start = 0; start <= kMediaTypes.size(); ++code) {
    const size_t end = std::min(kMediaTypes.find(';', start), kMediaTypes.size());
    if (kMediaTypes.substr(start, end - start) == Type) return code;
    start = end + 1;
  }
  return 0;
}

// Decides whether content that could not be understood is kept as an unknown term or makes the
// enclosing condition fail.
bool IsGeneralEnclosed(const TLumoraCssToken& T) { return T.Children.empty() || IsWellFormed(T.Children); }

// Reads one function or parenthesised term. Null means that there is no usable term here, whereas
// Kind 2 is a term that is well formed but not understood and evaluates to unknown.
std::unique_ptr<TLumoraMediaInParens> ParseInParens(const TLumoraCssToken* T) {
  if (!T) return nullptr;
  auto term = std::make_unique<TLumoraMediaInParens>();
  if (T->TokenType == ctkFunction) {
    if (!IsGeneralEnclosed(*T)) return nullptr;
    term->Kind = 2;
    return term;
  }
  if (T->TokenType != ctkParenBlock) return nullptr;
  size_t i = 0;
  // A nested condition is tried before a feature. ParseMediaCondition can stop early and still
  // succeed, so the position check is what rejects leftover tokens.
  if (auto c = ParseMediaCondition(T->Children, i, /*AllowOr=*/true); c && i == T->Children.size()) {
    term->Kind = 1;
    term->Condition = std::move(c);
    return term;
  }
  if (auto f = ParseMediaFeature(T->Children)) {
    term->Kind = 0;
    term->Feature = std::move(f);
    return term;
  }
  if (!IsGeneralEnclosed(*T)) return nullptr;
  // Keeping the term as unknown matters under negation: "not (foo: 1)" stays unknown instead of
  // turning true, as it would if the term counted as false.
  term->Kind = 2;
  return term;
}

std::string WordAt(TSpan L, size_t I) { return I < L.size() ? L[I]->LowerIdent() : std::string(); }

std::unique_ptr<TLumoraMediaCondition> ParseMediaCondition(TSpan L, size_t& I, bool AllowOr) {
  if (I >= L.size()) return nullptr;
  auto c = std::make_unique<TLumoraMediaCondition>();
  if (WordAt(L, I) == "not") {
    auto term = ParseInParens(At(L, I + 1));
    if (!term) return nullptr;
    c->Op = lsid_not;
    c->Items.push_back(std::move(term));
    // "not" takes a single term. In "not (hover) and (color)" parsing stops before "and", and the
    // caller's end check refuses the text.
    I += 2;
    return c;
  }
  auto first = ParseInParens(At(L, I));
  if (!first) return nullptr;
  // A single term is stored as an "and" of one item, which evaluates to exactly that item's
  // result.
  c->Op = lsid_and;
  c->Items.push_back(std::move(first));
  ++I;
  // The first combinator rules out the other, so mixing "and" with "or" on one level stops the
  // loop; parentheses are needed to combine them.
  bool andAllowed = true, orAllowed = AllowOr;
  for (;;) {
    const std::string w = WordAt(L, I);
    if (w == "and" && andAllowed) {
      c->Op = lsid_and;
      orAllowed = false;
    } else if (w == "or" && orAllowed) {
      c->Op = lsid_or;
      andAllowed = false;
    } else {
      break;
    }
    auto term = ParseInParens(At(L, I + 1));
    if (!term) break;
    c->Items.push_back(std::move(term));
    I += 2;
  }
  return c;
}

std::unique_ptr<TLumoraMediaQuery> ParseMediaQuery(TSpan L) {
  if (L.empty()) return nullptr;
  {
    size_t i = 0;
    // A condition without a media type is tried first. "not (hover)" is accepted here with the
    // negation inside the condition, while "not screen" fails here and is handled below through
    // Negated.
    if (auto c = ParseMediaCondition(L, i, /*AllowOr=*/true); c && i == L.size()) {
      auto q = std::make_unique<TLumoraMediaQuery>();
      q->Negated = false;
      q->MediaType = mtAll;
      q->Condition = std::move(c);
      return q;
    }
  }
  auto q = std::make_unique<TLumoraMediaQuery>();
  q->Negated = false;
  size_t i = 0;
  const std::string first = WordAt(L, 0);
  if (first == "not") {
    q->Negated = true;
    ++i;
  } else if (first == "only") {
    ++i;
  }
  const std::string type = WordAt(L, i);
  // These words cannot serve as a media type. Any other word is accepted, and one absent from the
  // list gets code 0.
  if (type.empty() || type == "only" || type == "not" || type == "and" || type == "or" || type == "layer")
    return nullptr;
  q->MediaType = MediaTypeCode(type);
  ++i;
  if (WordAt(L, i) == "and") {
    ++i;
    // After a media type, "or" is not allowed at the top level: "screen and (hover) or (color)"
    // leaves "or" unread and the query is refused.
    auto c = ParseMediaCondition(L, i, /*AllowOr=*/false);
    if (!c || i != L.size()) return nullptr;
    q->Condition = std::move(c);
  } else if (i != L.size()) {
    return nullptr;
  }
  return q;
}

bool Compare(double X, int32_t Code, double R) {
  // The tolerance absorbs rounding between stored floats and computed doubles. For 16/9 the stored
  // float differs slightly from 1920.0 / 1080, yet "aspect-ratio: 16/9" still has to match.
  if (std::fabs(X - R) < 0.00001) {
    if (Code == mcEqual || Code == mcLessEqual || Code == mcGreaterEqual) return true;
    if (Code == mcNotEqual) return false;
  }
  switch (Code) {
    case mcLessEqual:
      return X <= R;
    case mcGreaterEqual:
      return X >= R;
    case mcNotEqual:
      return X != R;
    case mcLess:
      return X < R;
    case mcEqual:
      return X == R;
    case mcGreater:
      return X > R;
    default:
      return false;
  }
}

}  // namespace

// Unknown stays unknown when negated, so a term that was not understood cannot make a query match
// through "not".
uint8_t MediaNot(uint8_t A) {
  return A == mrFalse ? uint8_t{mrTrue} : A == mrTrue ? uint8_t{mrFalse} : uint8_t{mrUnknown};
}
// A single false settles the result even beside an unknown; true needs both sides true.
uint8_t MediaAnd(uint8_t A, uint8_t B) {
  if (A == mrFalse || B == mrFalse) return mrFalse;
  return A == mrTrue && B == mrTrue ? mrTrue : mrUnknown;
}
// The mirror of MediaAnd: a single true outweighs an unknown, and false needs both sides false.
uint8_t MediaOr(uint8_t A, uint8_t B) {
  if (A == mrTrue || B == mrTrue) return mrTrue;
  return A == mrUnknown || B == mrUnknown ? mrUnknown : mrFalse;
}

// An unknown name yields the shared Invalid entry, so callers test Valid and not for null. The
// match is case-sensitive, and the parsers lowercase names beforehand.
const TMfInfo& LookupMediaFeature(std::string_view Name) {
  const TMfTable& t = FeatureTable();
  const auto it = t.Features.find(std::string(Name));
  return it == t.Features.end() ? t.Invalid : it->second;
}

bool TLumoraMediaFeature::Evaluate(const TLumoraMediaFeatures& F) const {
  const TMfTable& t = FeatureTable();
  double value;
  // A zero height with a positive width counts as a very large ratio, which satisfies ordinary
  // minimum ratios. With no positive width either there is no ratio, and the feature is false
  // whatever the comparison.
  auto ratio = [&value](double W, double H) {
    if (H != 0) {
      value = W / H;
      return true;
    }
    if (W > 0) {
      value = 1000000000.0;
      return true;
    }
    return false;
  };
  if (Name == "width") {
    value = F.Width;
  } else if (Name == "height") {
    value = F.Height;
  } else if (Name == "aspect-ratio") {
    if (!ratio(F.Width, F.Height)) return false;
  } else if (Name == "orientation") {
    // A square viewport counts as portrait, because landscape needs a width strictly greater than
    // the height.
    value = F.Width > F.Height ? lsid_landscape : lsid_portrait;
  } else if (Name == "prefers-color-scheme") {
    value = F.DarkColorScheme ? lsid_dark : lsid_light;
  } else if (Name == "hover" || Name == "any-hover") {
    // Hover, pointer and reduced-motion answers are fixed and do not depend on F: hovering is
    // possible, the pointer is fine and no motion preference is set.
    value = lsid_hover;
  } else if (Name == "pointer" || Name == "any-pointer") {
    value = t.Fine;
  } else if (Name == "prefers-reduced-motion") {
    value = t.NoPreference;
  } else if (Name == "resolution") {
    value = F.Resolution;
  } else if (Name == "color") {
    value = static_cast<float>(F.Color);
  } else if (Name == "color-index") {
    value = static_cast<float>(F.ColorIndex);
  } else if (Name == "monochrome") {
    value = static_cast<float>(F.Monochrome);
  } else if (Name == "device-width") {
    value = F.DeviceWidth;
  } else if (Name == "device-height") {
    value = F.DeviceHeight;
  } else if (Name == "device-aspect-ratio") {
    if (!ratio(F.DeviceWidth, F.DeviceHeight)) return false;
  } else {
    return false;
  }
  if (Op2 == 0) return Compare(value, Op1, Value1);
  // The first value stands on the left. For "400px <= width < 800px" at a width of 600 this checks
  // 400 <= 600 and then 600 < 800.
  return Compare(Value1, Op1, value) && Compare(value, Op2, Value2);
}

// A feature answers just true or false; unknown enters the evaluation here, through terms of Kind
// 2 or a missing child.
uint8_t TLumoraMediaInParens::Evaluate(const TLumoraMediaFeatures& F) const {
  if (Kind == 0 && Feature) return Feature->Evaluate(F) ? mrTrue : mrFalse;
  if (Kind == 1 && Condition) return Condition->Evaluate(F);
  return mrUnknown;
}

// Folds the items from the neutral value, so an empty "and" is true and an empty "or" is false.
// Each loop stops once the result can no longer change.
uint8_t TLumoraMediaCondition::Evaluate(const TLumoraMediaFeatures& F) const {
  if (Op == lsid_not) return Items.empty() ? uint8_t{mrUnknown} : MediaNot(Items[0]->Evaluate(F));
  if (Op == lsid_or) {
    uint8_t r = mrFalse;
    for (const auto& item : Items) {
      r = MediaOr(r, item->Evaluate(F));
      if (r == mrTrue) break;
    }
    return r;
  }
  uint8_t r = mrTrue;
  for (const auto& item : Items) {
    r = MediaAnd(r, item->Evaluate(F));
    if (r == mrFalse) break;
  }
  return r;
}

// A type code outside mtAll to mtScreen does not match even if F carries the same code. Negation
// comes last and covers type and condition together: "not screen and (color)" means not (screen
// and color).
uint8_t TLumoraMediaQuery::Evaluate(const TLumoraMediaFeatures& F) const {
  const bool typeMatches =
      MediaType >= mtAll && MediaType <= mtScreen && (MediaType == mtAll || MediaType == F.MediaType);
  uint8_t r = typeMatches ? mrTrue : mrFalse;
  if (typeMatches && Condition) r = MediaAnd(r, Condition->Evaluate(F));
  return Negated ? MediaNot(r) : r;
}

// The queries are alternatives, and an unknown result counts as no match. An empty list matches
// everything.
bool TLumoraMediaQueryList::Evaluate(const TLumoraMediaFeatures& F) const {
  if (Queries.empty()) return true;
  for (const auto& q : Queries)
    if (q->Evaluate(F) == mrTrue) return true;
  return false;
}

// The raw pointer is taken first because List is null after the move. Lists_ holds owned and
// shared lists in the order added, while Owned_ just keeps the owned ones alive.
void TLumoraMediaQueryListList::Add(std::unique_ptr<TLumoraMediaQueryList> List) {
  Lists_.push_back(List.get());
  Owned_.push_back(std::move(List));
}

// Ownership stays with the caller, who must keep the list alive as long as this object may
// evaluate it.
void TLumoraMediaQueryListList::AddShared(TLumoraMediaQueryList* List) { Lists_.push_back(List); }

// Lists_ keeps pointing at the lists handed over, so the receiver has to keep them alive while
// Matches or Update can still be called.
std::vector<std::unique_ptr<TLumoraMediaQueryList>> TLumoraMediaQueryListList::TakeOwnedLists() {
  return std::move(Owned_);
}

// Every list has to match, unlike the queries within one list, where one is enough. Without lists
// the result is true.
bool TLumoraMediaQueryListList::Matches(const TLumoraMediaFeatures& F) const {
  for (const TLumoraMediaQueryList* l : Lists_)
    if (!l->Evaluate(F)) return false;
  return true;
}

// Returns whether the outcome changed, not the outcome itself, so a caller can skip work when a
// new viewport leaves the result as it was.
bool TLumoraMediaQueryListList::Update(const TLumoraMediaFeatures& F) {
  const bool before = Result_;
  Result_ = Matches(F);
  return Result_ != before;
}

// The tokens may die on return because the parsed list stores names, operators and numbers, not
// tokens.
std::unique_ptr<TLumoraMediaQueryList> ParseMediaQueryList(std::string_view Text) {
  const TLumoraCssTokenList tokens = TokenizeCss(Text);
  return ParseMediaQueryListTokens(tokens);
}

// Works on a clone, since the clean-up below edits the token list and the caller's span must stay
// as it was.
std::unique_ptr<TLumoraMediaQueryList> ParseMediaQueryListTokens(TLumoraCssTokenSpan Tokens) {
  auto list = std::make_unique<TLumoraMediaQueryList>();
  TLumoraCssTokenList tokens;
  CloneTokens(Tokens, tokens);
  // Whitespace only stays between "<" or ">" and "=", where it splits the comparison (and so refuses it).
  PostProcessTokens(tokens, ppComponentValues | ppRemoveWhitespace,
                    [](const TLumoraCssToken* Before, const TLumoraCssToken* After) {
                      return Before && After && (Before->TokenType == '<' || Before->TokenType == '>') &&
                             After->TokenType == '=';
                    });
  if (tokens.empty()) return list;
  for (TSpan part : SplitTokensByComma(tokens)) {
    auto q = ParseMediaQuery(part);
    // A part that fails to parse still adds a default query. Its neighbours survive, and the list
    // does not end up empty, which would make it match everything.
    list->Queries.push_back(q ? std::move(q) : std::make_unique<TLumoraMediaQuery>());
  }
  return list;
}
