// Selector parsing, specificity and cascade order.
#include "render/css/css_selector.h"

#include "base/strings.h"
#include "render/css/css_parser.h"
#include "render/css/string_id.h"
#include "render/graphics/text_utils.h"

#include <algorithm>
#include <charconv>

namespace {

using TSpan = TLumoraCssTokenSpan;

// The token at Index, or a shared end token past either end: the parsers look ahead without checks.
const TLumoraCssToken& TokenAtOrEnd(TSpan List, int32_t Index) {
  // One static token serves every call, so the returned reference stays valid after the function
  // returns.
  static const TLumoraCssToken kEnd{};  // ctkEof
  return Index >= 0 && static_cast<size_t>(Index) < List.size() ? *List[static_cast<size_t>(Index)] : kEnd;
}

// ParsePseudoClass searches this list with an already lowercased name. Adjacent literals join
// without a separator, so a piece that ends a word needs its own semicolon, while "local-" and
// "link;" become one word.
constexpr std::string_view kArgumentlessPseudoClasses =
    "any-link;link;visited;hover;active;focus;focus-visible;focus-within;target;target-within;scope;local-"
    "link;"
    "checked;disabled;enabled;root;empty;first-child;last-child;only-child;first-of-type;last-of-type;"
    "only-of-type";

// Attributes whose values are compared without regard to case when the selector has no i or s
// flag. ParseAttribute lowercases the name before searching here.
constexpr std::string_view kCaseInsensitiveAttributes =
    "accept;accept-charset;align;alink;axis;bgcolor;charset;checked;clear;codetype;color;compact;declare;"
    "defer;dir;"
    "direction;disabled;enctype;face;frame;hreflang;http-equiv;lang;language;link;media;method;multiple;"
    "nohref;"
    "noresize;noshade;nowrap;readonly;rel;rev;rules;scope;scrolling;selected;shape;target;text;type;valign;"
    "valuetype;vlink";

// NotHere leaves the position unmoved so that the caller can try something else, while Invalid
// makes ParseCompound give up the whole compound.
enum class TParse { Ok, NotHere, Invalid };

// A namespace prefix at I: "|" (empty prefix, one token) or an ident or * directly followed by "|" (two).
bool ReadPrefix(TSpan L, int32_t& I, std::string& Prefix) {
  const TLumoraCssToken& t = TokenAtOrEnd(L, I);
  if (t.TokenType == '|') {
    Prefix.clear();
    ++I;
    return true;
  }
  // Both tokens are checked before anything is consumed, so an ordinary name stays unread and
  // Prefix untouched.
  if ((t.TokenType == ctkIdent || t.TokenType == '*') && TokenAtOrEnd(L, I + 1).TokenType == '|') {
    Prefix = t.TokenType == '*' ? std::string("*") : t.Text;
    I += 2;
    return true;
  }
  return false;
}

std::unique_ptr<TLumoraAttrSelector> ParseAttribute(TSpan L) {
  int32_t i = 0;
  SkipWhitespaceTokens(L, i);
  // Kept because a prefix can be a false start. In [lang|=en] ReadPrefix takes "lang|", but "="
  // follows where a name should, so reading restarts here, with lang as the name and "|=" as the
  // operator.
  const int32_t save = i;
  std::string prefix, name;
  if (ReadPrefix(L, i, prefix) && TokenAtOrEnd(L, i).TokenType == ctkIdent) {
    name = TokenAtOrEnd(L, i++).Text;
  } else {
    i = save;
    prefix.clear();
    if (TokenAtOrEnd(L, i).TokenType != ctkIdent) return nullptr;
    name = TokenAtOrEnd(L, i++).Text;
  }
  auto a = std::make_unique<TLumoraAttrSelector>();
  a->Kind = skAttribute;
  // No prefix and the empty prefix "|" both arrive as an empty string and get the same id.
  a->NamespaceId = NameToStringId(LowerCase(prefix));
  name = LowerCase(name);
  a->NameId = NameToStringId(name);
  SkipWhitespaceTokens(L, i);
  if (TokenAtOrEnd(L, i).TokenType == ctkEof) return a;  // presence
  const int32_t op = TokenAtOrEnd(L, i).TokenType;
  if (op == '=') {
    a->Operator = aoEquals;
    ++i;
  } else if ((op == '~' || op == '|' || op == '^' || op == '$' || op == '*') &&
             TokenAtOrEnd(L, i + 1).TokenType == '=') {
    // The operator is stored as its first character. It takes up two tokens, the character and the
    // "=".
    a->Operator = op;
    i += 2;
  } else {
    return nullptr;
  }
  SkipWhitespaceTokens(L, i);
  const TLumoraCssToken& value = TokenAtOrEnd(L, i);
  // The value has to be a string or an identifier; a bare number makes the attribute selector
  // invalid.
  if (value.TokenType != ctkString && value.TokenType != ctkIdent) return nullptr;
  ++i;
  SkipWhitespaceTokens(L, i);
  char flag = 0;
  if (TokenAtOrEnd(L, i).TokenType == ctkIdent) {
    const std::string f = LowerCase(TokenAtOrEnd(L, i).Text);
    if (f != "i" && f != "s") return nullptr;
    flag = f[0];
    ++i;
    SkipWhitespaceTokens(L, i);
  }
  // Whatever remains after the value and its flag invalidates the selector, as the x in [a=b i x]
  // does.
  if (TokenAtOrEnd(L, i).TokenType != ctkEof) return nullptr;
  // An explicit flag wins over the list: [type=a] ignores case because type is listed, [type=a s]
  // does not.
  a->CaseInsensitive =
      flag == 'i' || (flag == 0 && IndexOfDelimitedWord(name, kCaseInsensitiveAttributes, -1, ';') >= 0);
  // Folded here once, so a comparison that ignores case has only the element's own value left to
  // fold.
  a->Value = a->CaseInsensitive ? LowerCase(value.Text) : value.Text;
  return a;
}

TParse ParseNthForm(const TLumoraCssToken& Fn, bool AllowOf, uint8_t Quirks, TLumoraAttrSelector& Item) {
  const TSpan args = Fn.Children;
  size_t end = args.size();
  if (AllowOf) {
    for (size_t k = 0; k < args.size(); ++k) {
      // The first "of" splits the arguments. "2n+1 of .a, .b" leaves "2n+1 " for ParseNth and puts
      // two selectors in Item.Selectors. Without AllowOf the word stays in the text, and ParseNth
      // then refuses it.
      if (args[k]->LowerIdent() == "of") {
        end = k;
        // The list is forgiving: a bad selector after "of" is dropped and does not make the
        // pseudo-class invalid, even if the list ends up empty.
        Item.Selectors = std::make_unique<TLumoraCssSelectorList>(
            ParseSelectorList(args.subspan(k + 1), spForgiving | spNoPseudoElements, Quirks));
        break;
      }
    }
  }
  std::string text;
  // The source text is put back together because ParseNth works on characters, so it does not
  // matter how the tokenizer cut up something like 2n+1. Empty arguments give an empty text, which
  // is Invalid.
  for (size_t k = 0; k < end; ++k) text += args[k]->Source;
  return ParseNth(text, Item.NthA, Item.NthB) ? TParse::Ok : TParse::Invalid;
}

// A pseudo-class at I (":" and an ident or a function).
TParse ParsePseudoClass(TSpan L, int32_t& I, uint8_t Quirks, std::unique_ptr<TLumoraAttrSelector>& Item) {
  if (TokenAtOrEnd(L, I).TokenType != ':') return TParse::NotHere;
  const TLumoraCssToken& t = TokenAtOrEnd(L, I + 1);
  auto item = std::make_unique<TLumoraAttrSelector>();
  item->Kind = skPseudoClass;
  item->NamespaceId = EmptyStringId();
  if (t.TokenType == ctkIdent) {
    std::string name = LowerCase(t.Text);
    // An unknown name is NotHere and not Invalid, so that ParsePseudoElement can still claim
    // ":before". A name nobody claims stays unread, and ParseComplexSelector then refuses the
    // selector.
    if (IndexOfDelimitedWord(name, kArgumentlessPseudoClasses, -1, ';') < 0) return TParse::NotHere;
    // From here on any-link is the same pseudo-class as link, and focus-visible the same as focus;
    // the written name is not kept.
    if (name == "any-link") name = "link";
    if (name == "focus-visible") name = "focus";
    item->NameId = NameToStringId(name);
  } else if (t.TokenType == ctkFunction) {
    const std::string name = LowerCase(t.Text);
    TParse r = TParse::Ok;
    if (name == "nth-child" || name == "nth-last-child") {
      r = ParseNthForm(t, /*AllowOf=*/true, Quirks, *item);
    } else if (name == "nth-of-type" || name == "nth-last-of-type") {
      r = ParseNthForm(t, /*AllowOf=*/false, Quirks, *item);
    } else if (name == "is" || name == "where") {
      // The name is stored as "is" for both forms, so this flag is the one thing that tells :where
      // apart when CalcSpecificity runs.
      item->IsWhere = name == "where";
      item->Selectors = std::make_unique<TLumoraCssSelectorList>(
          ParseSelectorList(t.Children, spForgiving | spNoPseudoElements, Quirks));
    } else if (name == "not") {
      // Unlike :is, the list is not forgiving: one bad selector empties it, and an empty list
      // makes the whole :not invalid.
      item->Selectors =
          std::make_unique<TLumoraCssSelectorList>(ParseSelectorList(t.Children, spNoPseudoElements, Quirks));
      if (item->Selectors->empty()) r = TParse::Invalid;
    } else if (name == "lang") {
      item->Value = CssTokensToText(t.Children, 0, -1, /*Spaced=*/false);
    } else {
      r = TParse::Invalid;
    }
    if (r != TParse::Ok) return r;
    item->NameId = NameToStringId(name == "where" ? std::string("is") : name);
  } else {
    return TParse::NotHere;
  }
  // The position moves only on success. A function counts as one token because its arguments are
  // its children, so both forms take two tokens.
  I += 2;
  Item = std::move(item);
  return TParse::Ok;
}

// Name is overwritten for every identifier, so it is meaningful only when the result is true.
bool IsBeforeOrAfter(const TLumoraCssToken& T, std::string& Name) {
  if (T.TokenType != ctkIdent) return false;
  Name = LowerCase(T.Text);
  return Name == "before" || Name == "after";
}

// A pseudo-element at I ("::" or ":" and before or after).
std::unique_ptr<TLumoraAttrSelector> ParsePseudoElement(TSpan L, int32_t& I) {
  if (TokenAtOrEnd(L, I).TokenType != ':') return nullptr;
  std::string name;
  int32_t used;
  // The double colon form takes three tokens and the single colon form two, and both give the same
  // item.
  if (TokenAtOrEnd(L, I + 1).TokenType == ':' && IsBeforeOrAfter(TokenAtOrEnd(L, I + 2), name))
    used = 3;
  else if (IsBeforeOrAfter(TokenAtOrEnd(L, I + 1), name))
    used = 2;
  else
    return nullptr;
  auto item = std::make_unique<TLumoraAttrSelector>();
  item->Kind = skPseudoElement;
  item->NamespaceId = EmptyStringId();
  item->NameId = NameToStringId(name);
  I += used;
  return item;
}

std::unique_ptr<TLumoraCompoundSelector> ParseCompound(TSpan L, int32_t& I, uint8_t Quirks) {
  auto compound = std::make_unique<TLumoraCompoundSelector>();
  // 1. The type selector.
  const int32_t save = I;
  std::string prefix, name;
  ReadPrefix(L, I, prefix);
  const TLumoraCssToken& t = TokenAtOrEnd(L, I);
  if (t.TokenType == ctkIdent || t.TokenType == '*') {
    name = t.TokenType == '*' ? std::string("*") : t.Text;
    ++I;
  } else {
    // A prefix with no name after it is given back. The "|" then stays unread, and the selector
    // fails further on.
    I = save;
    prefix.clear();
  }
  compound->NamespaceId = NameToStringId(LowerCase(prefix));
  compound->TagId = NameToStringId(LowerCase(name));
  // 2. Subclass selectors.
  for (;;) {
    const TLumoraCssToken& s = TokenAtOrEnd(L, I);
    if (s.TokenType == ctkBracketBlock) {
      auto a = ParseAttribute(s.Children);
      if (!a) return nullptr;
      compound->Items.push_back(std::move(a));
      ++I;
      continue;
    }
    std::string idOrClass;
    uint8_t kind;
    if (s.TokenType == ctkHash && s.IsIdHash) {
      idOrClass = s.Text;
      kind = skId;
      I += 1;
    } else if (s.TokenType == '.' && TokenAtOrEnd(L, I + 1).TokenType == ctkIdent) {
      idOrClass = TokenAtOrEnd(L, I + 1).Text;
      kind = skClass;
      I += 2;
    } else {
      std::unique_ptr<TLumoraAttrSelector> pc;
      const TParse r = ParsePseudoClass(L, I, Quirks, pc);
      if (r == TParse::Invalid) return nullptr;
      // The token stays unread: it may start a pseudo-element, or it ends the compound.
      if (r == TParse::NotHere) break;
      compound->Items.push_back(std::move(pc));
      continue;
    }
    // Only mode 1 folds ids and classes; otherwise .Foo and .foo get different names.
    if (Quirks == 1) idOrClass = LowerCase(idOrClass);
    auto item = std::make_unique<TLumoraAttrSelector>();
    item->Kind = kind;
    item->NamespaceId = EmptyStringId();
    item->NameId = InternStringId(idOrClass);
    item->Value = idOrClass;
    compound->Items.push_back(std::move(item));
  }
  // 3. Pseudo-elements, each with the pseudo-classes after it.
  while (auto pe = ParsePseudoElement(L, I)) {
    compound->Items.push_back(std::move(pe));
    for (;;) {
      std::unique_ptr<TLumoraAttrSelector> pc;
      const TParse r = ParsePseudoClass(L, I, Quirks, pc);
      if (r == TParse::Invalid) return nullptr;
      if (r == TParse::NotHere) break;
      compound->Items.push_back(std::move(pc));
    }
  }
  // 4. Something must have been read.
  if (compound->TagId == EmptyStringId()) {
    if (compound->Items.empty()) return nullptr;
    compound->TagId = StarStringId();
  }
  return compound;
}

// The whole text has to be an optional sign and digits, and N is left alone on failure.
bool ParseWholeNumber(std::string_view S, int32_t& N) {
  if (S.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (S[0] == '+' || S[0] == '-') {
    negative = S[0] == '-';
    i = 1;
  }
  if (i >= S.size()) return false;
  int64_t v = 0;
  for (; i < S.size(); ++i) {
    if (S[i] < '0' || S[i] > '9') return false;
    v = v * 10 + (S[i] - '0');
    // Checked at each digit, long before the 64-bit total could overflow. The bound is one above
    // the largest int32_t so that -2147483648 passes; a positive 2147483648 is refused after the
    // sign is applied.
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > 2147483647LL || v < -2147483648LL) return false;
  N = static_cast<int32_t>(v);
  return true;
}

bool IsBlank(char C) { return C == ' ' || C == '\n' || C == '\r' || C == '\t' || C == '\f'; }

// The parts are added without carrying, so eleven classes still weigh less than one id.
void Add(TLumoraSpecificity& X, const TLumoraSpecificity& Y) {
  X.A += Y.A;
  X.B += Y.B;
  X.C += Y.C;
  X.D += Y.D;
}

// At equal specificity the lower Order comes first, so the selector that sorts last is the one
// that wins the cascade.
bool CascadeLess(const TLumoraCssSelector* X, const TLumoraCssSelector* Y) {
  const int c = CompareSpecificity(X->Specificity, Y->Specificity);
  return c != 0 ? c < 0 : X->Order < Y->Order;
}

}  // namespace

// Takes the chain apart in a loop, because letting each node destroy its Left would recurse once
// per compound and a very long selector could exhaust the stack. Each step detaches the next node
// before the current one is deleted, so nested destructor calls find an empty Left.
TLumoraCssSelector::~TLumoraCssSelector() {
  std::unique_ptr<TLumoraCssSelector> left = std::move(Left);
  while (left) left = std::move(left->Left);
}

TLumoraCssSelectorList ParseSelectorList(TLumoraCssTokenSpan Tokens, uint32_t Flags, uint8_t QuirksMode) {
  TLumoraCssSelectorList list;
  for (TSpan part : SplitTokensByComma(Tokens)) {
    std::unique_ptr<TLumoraCssSelector> s = ParseComplexSelector(part, QuirksMode);
    // The check covers every compound of the selector but not the lists inside :is or :not, which
    // were parsed with the same flag themselves.
    if (s && (Flags & spNoPseudoElements) && HasSimpleSelector(*s, skPseudoElement, std::nullopt)) s.reset();
    if (!s) {
      // Without spForgiving one bad selector discards the good ones too, so an empty list is how
      // failure shows. With it, a list of three with one bad selector keeps two.
      if (!(Flags & spForgiving)) {
        list.clear();
        return list;
      }
      continue;
    }
    list.push_back(std::move(s));
  }
  return list;
}

// Builds the selector from left to right, so the result is the rightmost compound and Left leads
// back. "a > b c" gives c, joined to b by scDescendant, and b joined to a by ">". Combinator
// describes the link between a node and its own Left.
std::unique_ptr<TLumoraCssSelector> ParseComplexSelector(TLumoraCssTokenSpan Tokens, uint8_t QuirksMode) {
  int32_t i = 0;
  SkipWhitespaceTokens(Tokens, i);
  auto compound = ParseCompound(Tokens, i, QuirksMode);
  if (!compound) return nullptr;
  auto selector = std::make_unique<TLumoraCssSelector>();
  selector->Compound = std::move(compound);
  for (;;) {
    // Remembered because whitespace is a combinator only if no explicit one follows: "a > b" is a
    // child link despite its spaces.
    const bool skipped = SkipWhitespaceTokens(Tokens, i);
    int32_t combinator;
    const int32_t t = TokenAtOrEnd(Tokens, i).TokenType;
    if (t == '>' || t == '+' || t == '~') {
      combinator = t;
      ++i;
      SkipWhitespaceTokens(Tokens, i);
    } else {
      combinator = skipped ? scDescendant : 0;
    }
    if (TokenAtOrEnd(Tokens, i).TokenType == ctkEof) {
      // Trailing whitespace looks like a descendant combinator and is accepted, whereas "a >"
      // lacks its right side and is refused.
      if (combinator != 0 && combinator != scDescendant) return nullptr;
      return selector;
    }
    // No whitespace and no combinator means ParseCompound stopped at a token it could not read,
    // such as the colon of an unknown pseudo-class.
    if (combinator == 0) return nullptr;
    auto next = ParseCompound(Tokens, i, QuirksMode);
    if (!next) return nullptr;
    auto wrapped = std::make_unique<TLumoraCssSelector>();
    wrapped->Left = std::move(selector);
    wrapped->Compound = std::move(next);
    wrapped->Combinator = combinator;
    selector = std::move(wrapped);
  }
}

// Reads the A and B of an+b. Both are written only on success.
bool ParseNth(std::string_view Text, int32_t& A, int32_t& B) {
  while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
  const std::string t = LowerCase(Text);
  // Has to come before the search for "n", which would find the one in "even".
  if (t == "even") {
    A = 2;
    B = 0;
    return true;
  }
  if (t == "odd") {
    A = 2;
    B = 1;
    return true;
  }
  const size_t n = t.find('n');
  if (n == std::string::npos) {
    int32_t b;
    if (!ParseWholeNumber(t, b)) return false;
    // A plain number is a form without a step: "3" gives A = 0 and B = 3.
    A = 0;
    B = b;
    return true;
  }
  const std::string_view before = std::string_view(t).substr(0, n);
  int32_t a;
  // A missing coefficient counts as one: "-n+3" gives A = -1 and B = 3.
  if (before.empty() || before == "+")
    a = 1;
  else if (before == "-")
    a = -1;
  else if (!ParseWholeNumber(before, a))
    return false;
  std::string_view after = std::string_view(t).substr(n + 1);
  while (!after.empty() && IsBlank(after.front())) after.remove_prefix(1);
  while (!after.empty() && IsBlank(after.back())) after.remove_suffix(1);
  int32_t b = 0;
  if (!after.empty()) {
    // The sign is required after the n, so "2n1" is refused. Blanks may stand on both sides of it:
    // "2n + 1" is put together as "+1" and gives B = 1.
    if (after[0] != '+' && after[0] != '-') return false;
    std::string number(1, after[0]);
    std::string_view rest = after.substr(1);
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest[0] == '+' || rest[0] == '-') return false;
    number += rest;
    if (!ParseWholeNumber(number, b)) return false;
  }
  A = a;
  B = b;
  return true;
}

// Starts from zero, so calling it again does not add up. It also fills in the nested selectors and
// everything along Left. For "ul#x li.a" it counts one id in B, one class in C and two types in D.
void CalcSpecificity(TLumoraCssSelector& Selector) {
  Selector.Specificity = TLumoraSpecificity{};
  Selector.IsDynamic = false;
  const TLumoraCompoundSelector& c = *Selector.Compound;
  if (c.TagId != StarStringId()) Selector.Specificity.D = 1;
  for (const auto& item : c.Items) {
    if (item->Kind == skPseudoClass && !IsStaticPseudoClass(item->NameId)) Selector.IsDynamic = true;
    if (item->Kind == skId) {
      ++Selector.Specificity.B;
    } else if (item->Kind == skPseudoElement) {
      ++Selector.Specificity.D;
    } else if (item->Kind == skPseudoClass && item->Selectors) {
      // A pseudo-class with a list adds its most specific entry, and all but :is and :not also
      // count as one in C. So :nth-child(2n of #a, .b) adds one to B and one to C.
      if (item->NameId != lsid_is && item->NameId != lsid_not) ++Selector.Specificity.C;
      TLumoraSpecificity best;
      bool first = true;
      for (const auto& nested : *item->Selectors) {
        CalcSpecificity(*nested);
        if (nested->IsDynamic) Selector.IsDynamic = true;
        if (first || CompareSpecificity(nested->Specificity, best) > 0) best = nested->Specificity;
        first = false;
      }
      // A :where adds nothing, but its entries were still visited above, so a dynamic one among
      // them makes this selector dynamic too.
      if (!item->IsWhere) Add(Selector.Specificity, best);
    } else {
      ++Selector.Specificity.C;
    }
  }
  if (Selector.Left) {
    // Left's result already includes everything further left, so adding it once covers the whole
    // chain.
    CalcSpecificity(*Selector.Left);
    Add(Selector.Specificity, Selector.Left->Specificity);
    if (Selector.Left->IsDynamic) Selector.IsDynamic = true;
  }
}

// The first part that differs decides, from A down to D.
int CompareSpecificity(const TLumoraSpecificity& X, const TLumoraSpecificity& Y) {
  if (X.A != Y.A) return X.A < Y.A ? -1 : 1;
  if (X.B != Y.B) return X.B < Y.B ? -1 : 1;
  if (X.C != Y.C) return X.C < Y.C ? -1 : 1;
  if (X.D != Y.D) return X.D < Y.D ? -1 : 1;
  return 0;
}

void SortSelectors(std::vector<TLumoraCssSelector*>& List) {
  // The orders differ, so the order is total: a plain sort gives the stable result without a buffer.
  std::sort(List.begin(), List.end(), CascadeLess);
}

void SortSelectors(TLumoraCssSelectorList& List) {
  // Stable, so selectors with equal specificity and equal Order keep their places in the list.
  std::stable_sort(List.begin(), List.end(),
                   [](const auto& X, const auto& Y) { return CascadeLess(X.get(), Y.get()); });
}

bool HasSimpleSelector(const TLumoraCssSelector& Selector, uint8_t Kind,
                       std::optional<std::string_view> Name) {
  // Looks at this selector's own chain and not into nested lists. Names are compared as stored, so
  // a :where is found under "is" and an :any-link under "link".
  for (const TLumoraCssSelector* s = &Selector; s; s = s->Left.get())
    for (const auto& item : s->Compound->Items)
      if (item->Kind == Kind && (!Name || SameText(StringIdToName(item->NameId), *Name))) return true;
  return false;
}

// These are literal string ids with both ends included: 169 is static and 170 is not. Renumbering
// the ids means changing them here too, otherwise CalcSpecificity sets IsDynamic for the wrong
// pseudo-classes.
bool IsStaticPseudoClass(int32_t NameId) { return (NameId >= 156 && NameId <= 169) || NameId == 177; }
