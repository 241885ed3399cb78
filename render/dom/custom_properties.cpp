// var() substitution.
#include "render/dom/custom_properties.h"

#include "base/strings.h"
#include "render/css/css_parser.h"
#include "render/css/string_id.h"
#include "render/css/style.h"
#include "render/dom/html_tag.h"

#include <algorithm>

namespace {

// Expands var() calls in token lists one at a time. SubstituteOneVar replaces a single call and
// tells whether it did; SubstituteVarsInTokens, which SubstituteVars runs per declaration, and
// SubstituteVarsInText repeat it until it answers false. A property's value is cloned, expanded
// with its id on the Visited stack and only then spliced in, so the looked-up value stays as
// stored. One TVarSubstState spans the whole run and carries the budget, the failure and the first
// base URL. For text, JoinTokensKeptApart writes the tokens back out.
constexpr int32_t kMaxVarDepth = 256;
constexpr size_t kMaxVisited = 256;

bool IsVarFunction(const TLumoraCssToken& T) {
  return T.TokenType == ctkFunction && T.Text.size() == 3 && SameText(T.Text, "var");
}

bool IsBlank(const TLumoraCssToken* T) { return T && T->TokenType == ctkWhitespace; }

// Args without whitespace at the start, between the name and the comma, and after the comma.
void TrimVarArguments(TLumoraCssTokenList& Args) {
  auto drop = [&](size_t I) {
    while (I < Args.size() && IsBlank(Args[I].get())) Args.erase(Args.begin() + static_cast<ptrdiff_t>(I));
  };
  drop(0);
  // With the name now at index 0, index 1 is the comma or blanks before it. " --a , 1px " ends as
  // the three tokens "--a", "," and "1px".
  drop(1);
  if (Args.size() > 1 && Args[1]->IsDelim(',')) {
    drop(2);
    while (!Args.empty() && Args.size() > 2 && IsBlank(Args.back().get())) Args.pop_back();
  } else {
    while (Args.size() > 1 && IsBlank(Args.back().get())) Args.pop_back();
  }
}

void ReplaceToken(TLumoraCssTokenList& Tokens, size_t I, TLumoraCssTokenList With) {
  Tokens.erase(Tokens.begin() + static_cast<ptrdiff_t>(I));
  Tokens.insert(Tokens.begin() + static_cast<ptrdiff_t>(I), std::make_move_iterator(With.begin()),
                std::make_move_iterator(With.end()));
}

}  // namespace

// Looks at fixed positions, so Arguments must have been through TrimVarArguments. A bare "--" is
// no name; "--a," is valid and has an empty fallback.
bool IsValidVarCall(TLumoraCssTokenSpan Arguments) {
  if (Arguments.empty()) return false;
  const TLumoraCssToken& name = *Arguments[0];
  if (name.TokenType != ctkIdent || name.Text.size() < 3 || name.Text.compare(0, 2, "--") != 0) return false;
  if (Arguments.size() == 1) return true;
  if (!Arguments[1]->IsDelim(',')) return false;
  return Arguments.size() == 2 || IsValidValueFrom(Arguments, 2);
}

bool SubstituteOneVar(TLumoraCssTokenList& Tokens, const TLumoraElement* Element,
                      std::vector<int32_t>& Visited, int32_t Depth, TVarSubstState& State) {
  for (size_t i = 0; i < Tokens.size(); ++i) {
    TLumoraCssToken& t = *Tokens[i];
    if (IsVarFunction(t)) {
      TLumoraCssTokenList args;
      // Trimming works on a clone, so a call that cannot be replaced keeps its arguments as
      // written.
      CloneTokens(t.Children, args);
      TrimVarArguments(args);
      if (!IsValidVarCall(args)) return false;
      const int32_t id = NameToStringId(args[0]->Text);
      // With --a: var(--b) and --b: var(--a), expanding width: var(--a) makes Visited width, --a,
      // --b; the inner var(--a) is then found there and the whole run fails.
      if (std::find(Visited.begin(), Visited.end(), id) != Visited.end() || Visited.size() >= kMaxVisited) {
        State.Failed = true;
        return false;
      }
      const auto* tag = dynamic_cast<const TLumoraHtmlTag*>(Element);
      const TLumoraCssTokenList* value = tag ? tag->FindCustomProperty(id) : nullptr;
      if (value) {
        int32_t maxDepth = Depth;
        // Charged before cloning and never given back, so a chain of properties each naming the
        // previous one twice stops at the limit instead of doubling on. Nesting adds up too: a
        // call at depth 10 whose value nests three levels reaches 13.
        State.Budget -= CountTokensDeep(*value, Depth, maxDepth);
        if (State.Budget < 0 || maxDepth > kMaxVarDepth) {
          State.Failed = true;
          return false;
        }
        // Tested before the value's own calls are expanded, so a url written in it wins over one
        // that a nested property brings in.
        if (!State.UrlFound && ContainsUrlDeep(*value)) {
          State.UrlFound = true;
          State.BaseUrl = FindDeclaringBaseUrl(Element, id, value);
        }
        TLumoraCssTokenList copy;
        CloneTokens(*value, copy);
        Visited.push_back(id);
        // Must finish before the splice: only here is id still on Visited, and a cycle through it
        // would otherwise not be recognised.
        while (SubstituteOneVar(copy, Element, Visited, Depth, State)) {
        }
        // Popped once expanded, so two calls of one property side by side are no cycle.
        Visited.pop_back();
        if (State.Failed) return false;
        ReplaceToken(Tokens, i, std::move(copy));
        return true;
      }
      // Ends the scan of this list only; with Failed unset, a caller one level up goes on to its
      // next token.
      if (args.size() == 1) return false;
      // Drops the name and the comma. Calls inside the fallback are met by the next step, and an
      // empty fallback makes the call vanish.
      args.erase(args.begin(), args.begin() + 2);
      ReplaceToken(Tokens, i, std::move(args));
      return true;
    }
    if (t.HasChildren()) {
      if (SubstituteOneVar(t.Children, Element, Visited, Depth + 1, State)) return true;
      if (State.Failed) return false;
    }
  }
  return false;
}

void SubstituteVarsInTokens(int32_t PropId, TLumoraCssTokenList& Tokens, const TLumoraElement* Element,
                            std::string& BaseUrl) {
  TVarSubstState state;
  // The declaration's own id counts as in progress, so --a: var(--a) fails at the first step.
  std::vector<int32_t> visited{PropId};
  while (SubstituteOneVar(Tokens, Element, visited, 0, state)) {
  }
  if (state.UrlFound) BaseUrl = state.BaseUrl;
}

void SubstituteVars(TLumoraStyle& Style, const TLumoraElement* Element) {
  if (!Style.HasVars()) return;
  for (int32_t id : Style.PropertyIds()) {
    TLumoraPropertyValue* v = Style.FindProperty(id);
    if (!v || !v->HasVar || v->Kind != pvTokens || !v->ValueTokens) continue;
    // For a token value StrValue is the base URL; it stays in force unless a substituted value
    // holds a url.
    std::string baseUrl = v->StrValue;
    SubstituteVarsInTokens(id, *v->ValueTokens, Element, baseUrl);
    // Re-added from a copy: the stored value is replaced while its declaration is added.
    TLumoraCssTokenList tokens;
    CloneTokens(*v->ValueTokens, tokens);
    const bool important = v->Important;
    Style.SetFixedOrder(v->Order);
    Style.AddProperty(id, tokens, baseUrl, important);
    Style.SetFixedOrder(0);
  }
}

std::string SubstituteVarsInText(std::string_view Text, const TLumoraElement* Element) {
  if (!dynamic_cast<const TLumoraHtmlTag*>(Element) || !ContainsVarCall(Text)) return std::string(Text);
  TLumoraCssTokenList tokens = TokenizeCssValues(Text, ppComponentValues, nullptr);
  TVarSubstState state;
  std::vector<int32_t> visited;
  while (SubstituteOneVar(tokens, Element, visited, 0, state)) {
  }
  return JoinTokensKeptApart(tokens);
}

bool ContainsVarCall(std::string_view Text) {
  // A raw search, so "xvar(" counts too; SubstituteOneVar decides later on tokens. Text under four
  // characters never enters the loop.
  for (size_t i = 0; i + 4 <= Text.size(); ++i)
    if (SameText(Text.substr(i, 3), "var") && Text[i + 3] == '(') return true;
  return false;
}

// "f(a,b) c" counts 6: the function, the blank and c, plus a, the comma and b one level down. An
// empty argument list adds no level.
int32_t CountTokensDeep(TLumoraCssTokenSpan List, int32_t Depth, int32_t& MaxDepth) {
  MaxDepth = std::max(MaxDepth, Depth);
  int32_t n = 0;
  for (const auto& t : List) {
    ++n;
    if (t->HasChildren() && !t->Children.empty()) n += CountTokensDeep(t->Children, Depth + 1, MaxDepth);
  }
  return n;
}

bool ContainsUrlDeep(TLumoraCssTokenSpan List) {
  for (const auto& t : List) {
    if (t->TokenType == ctkUrl) return true;
    if (t->TokenType == ctkFunction && SameText(t->Text, "url")) return true;
    if (t->HasChildren() && ContainsUrlDeep(t->Children)) return true;
  }
  return false;
}

std::string FindDeclaringBaseUrl(const TLumoraElement* Element, int32_t PropId,
                                 const TLumoraCssTokenList* Tokens) {
  for (const auto* e = dynamic_cast<const TLumoraHtmlTag*>(Element); e;
       e = dynamic_cast<const TLumoraHtmlTag*>(e->GetParent())) {
    const TLumoraPropertyValue& v = e->Style().GetProperty(PropId);
    // Several ancestors may declare the property; the list's address picks the declaration the
    // value came from. A clone of the list would never match.
    if (v.Kind == pvTokens && v.ValueTokens.get() == Tokens) return v.StrValue;
  }
  return {};
}

namespace {

// Tokenising A and B together gives back A's tokens followed by B's.
bool StayApart(const std::string& A, const std::string& B) {
  if (A.empty() || B.empty()) return true;
  const TLumoraCssTokenList joined = TokenizeCss(A + B);
  const TLumoraCssTokenList first = TokenizeCss(A);
  const TLumoraCssTokenList second = TokenizeCss(B);
  // "1px" and "2px" join into one token, not two. An equal count alone does not show that each
  // token kept its type and text, hence the loop.
  if (joined.size() != first.size() + second.size()) return false;
  for (size_t i = 0; i < joined.size(); ++i) {
    const TLumoraCssToken& expected = i < first.size() ? *first[i] : *second[i - first.size()];
    if (joined[i]->TokenType != expected.TokenType || joined[i]->Source != expected.Source) return false;
  }
  return true;
}

// Functions and blocks are rebuilt from their children, so whatever was substituted inside them
// appears in the text.
std::string TokenText(const TLumoraCssToken& T) {
  switch (T.TokenType) {
    case ctkFunction:
      return T.Text + "(" + JoinTokensKeptApart(T.Children) + ")";
    case ctkParenBlock:
      return "(" + JoinTokensKeptApart(T.Children) + ")";
    case ctkBracketBlock:
      return "[" + JoinTokensKeptApart(T.Children) + "]";
    case ctkBraceBlock:
      return "{" + JoinTokensKeptApart(T.Children) + "}";
    default:
      return CssTokenToText(T, /*Spaced=*/false);
  }
}

}  // namespace

std::string JoinTokensKeptApart(TLumoraCssTokenSpan Tokens) {
  std::string out;
  std::string previous;
  for (const auto& t : Tokens) {
    const std::string text = TokenText(*t);
    // With --a: 1 and --b: 2, var(--a)var(--b) gives "1 2" and not "12", while "1px" and "," are
    // joined directly.
    if (!previous.empty() && !StayApart(previous, text)) out += ' ';
    out += text;
    previous = text;
  }
  return out;
}
