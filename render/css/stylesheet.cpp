// Stylesheets: rules, at-rules, cascade order and the selector index.
#include "render/css/stylesheet.h"

#include "base/strings.h"
#include "render/css/css_parser.h"
#include "render/css/string_id.h"

namespace {

// Turns style sheet text into a flat run of selectors and looks them up by id, class or tag.
// ParseStylesheet tokenizes the text and AddRules walks the rules, coming back to itself for the
// blocks of @media, @layer and @supports. Each qualified rule ends as one declaration block plus
// its selectors, which hold raw pointers to that block and to the surrounding media conditions,
// both kept by the sheet. BuildSelectorIndex belongs after the last parse, since the lookups read
// only what it filled and return null while Indexed_ is unset.
const TLumoraSelectorIndexList* Find(const std::unordered_map<int32_t, TLumoraSelectorIndexList>& Map,
                                     int32_t Key, bool Indexed) {
  if (!Indexed) return nullptr;
  const auto it = Map.find(Key);
  return it == Map.end() ? nullptr : &it->second;
}

}  // namespace

TLumoraStylesheet::TLumoraStylesheet() = default;

TLumoraStylesheet::~TLumoraStylesheet() = default;

void TLumoraStylesheet::ParseStylesheet(std::string_view Text, std::string_view BaseUrl, uint8_t QuirksMode,
                                        std::unique_ptr<TLumoraMediaQueryListList> Media, bool TopLevel) {
  // Taken before Media is moved into the sheet, because the selectors keep this raw pointer.
  TLumoraMediaQueryListList* media = Media.get();
  if (Media) {
    for (auto& list : Media->TakeOwnedLists()) MediaLists_.push_back(std::move(list));
    MediaListLists_.push_back(std::move(Media));
  }
  AddRules(TokenizeCss(Text), BaseUrl, QuirksMode, media, TopLevel);
}

// Consumes Tokens: nested blocks are moved down into the recursive calls, so rules of @layer and
// @supports join the same flat sequence at their place in the text, under the unchanged Media.
void TLumoraStylesheet::AddRules(TLumoraCssTokenList&& Tokens, std::string_view BaseUrl, uint8_t QuirksMode,
                                 TLumoraMediaQueryListList* Media, bool TopLevel) {
  TLumoraCssRawRuleList rules = ParseRuleList(std::move(Tokens), TopLevel);
  for (TLumoraCssRawRule& rule : rules) {
    if (rule.Kind == 0) {
      AddQualifiedRule(rule, BaseUrl, QuirksMode, Media);
      continue;
    }
    switch (NameToStringId(LowerCase(rule.Name))) {
      case lsid_media:
        AddMediaRule(rule, BaseUrl, QuirksMode, Media);
        break;
      case lsid_layer:
        if (rule.Block)
          AddRules(std::move(rule.Block->Children), BaseUrl, QuirksMode, Media, /*TopLevel=*/false);
        break;
      case lsid_supports:
        if (rule.Block && EvaluateSupportsCondition(rule.Prelude, 0))
          AddRules(std::move(rule.Block->Children), BaseUrl, QuirksMode, Media, /*TopLevel=*/false);
        break;
      case lsid_font_face:
        // Without a FontFaces list the rule is dropped, so the list has to be set before parsing.
        if (rule.Block && FontFaces)
          if (auto entry = ParseFontFace(rule.Block->Children, BaseUrl))
            FontFaces->push_back(std::move(entry));
        break;
      default:  // @charset, @import and unknown at-rules
        break;
    }
  }
}

bool TLumoraStylesheet::AddQualifiedRule(TLumoraCssRawRule& Rule, std::string_view BaseUrl,
                                         uint8_t QuirksMode, TLumoraMediaQueryListList* Media) {
  // The prelude is component values already.
  TLumoraCssSelectorList selectors = ParseSelectorList(Rule.Prelude, 0, QuirksMode);
  // An empty selector list drops the whole rule before its declarations are parsed.
  if (selectors.empty()) return false;
  auto style = std::make_unique<TLumoraStyle>();
  if (Rule.Block) style->ParseDeclarations(std::move(Rule.Block->Children), BaseUrl);
  TLumoraStyle* block = style.get();
  Styles_.push_back(std::move(style));
  // The selectors of one rule share one block: "h1, h2 { ... }" gives two selectors with
  // consecutive Order values and the same Style.
  for (auto& s : selectors) {
    s->Style = block;
    s->Media = Media;
    CalcSpecificity(*s);
    AddSelector(std::move(s));
  }
  return true;
}

// Nested conditions are flattened: for B inside A, the inner rules get a list holding A's queries,
// then B's. The parent's entries are shared pointers into MediaLists_, not copies.
void TLumoraStylesheet::AddMediaRule(TLumoraCssRawRule& Rule, std::string_view BaseUrl, uint8_t QuirksMode,
                                     TLumoraMediaQueryListList* Parent) {
  if (!Rule.Block) return;
  std::unique_ptr<TLumoraMediaQueryList> list = ParseMediaQueryListTokens(Rule.Prelude);
  TLumoraMediaQueryList* own = list.get();
  MediaLists_.push_back(std::move(list));
  auto listList = std::make_unique<TLumoraMediaQueryListList>();
  if (Parent)
    for (TLumoraMediaQueryList* l : Parent->Lists()) listList->AddShared(l);
  listList->AddShared(own);
  TLumoraMediaQueryListList* media = listList.get();
  MediaListLists_.push_back(std::move(listList));
  AddRules(std::move(Rule.Block->Children), BaseUrl, QuirksMode, media, /*TopLevel=*/false);
}

// Numbering runs on across ParseStylesheet calls, so Order still records the source sequence after
// Selectors_ has been sorted.
void TLumoraStylesheet::AddSelector(std::unique_ptr<TLumoraCssSelector> Selector) {
  Selector->Order = SelectorCount_++;
  Selectors_.push_back(std::move(Selector));
}

// Sorting first leaves every bucket in sorted order as well. Selectors added later are missing
// from the buckets until this runs again.
void TLumoraStylesheet::BuildSelectorIndex() {
  SortSelectors(Selectors_);
  ByTag_.clear();
  ByClass_.clear();
  ById_.clear();
  Universal_.clear();
  for (const auto& s : Selectors_) {
    const TLumoraCompoundSelector& c = *s->Compound;
    const TLumoraAttrSelector* id = nullptr;
    const TLumoraAttrSelector* cls = nullptr;
    for (const auto& item : c.Items) {
      if (item->Kind == skId && !id) id = item.get();
      if (item->Kind == skClass && !cls) cls = item.get();
    }
    const TLumoraIndexedSelector entry{s.get(), SelectorAncestorHashes(*s)};
    // Each selector goes into exactly one bucket, by its first id, else its first class, else its
    // tag: div.note.big is filed under note only, so a lookup by div does not return it.
    if (id)
      ById_[id->NameId].push_back(entry);
    else if (cls)
      ByClass_[cls->NameId].push_back(entry);
    else if (c.TagId != StarStringId())
      ByTag_[c.TagId].push_back(entry);
    else
      Universal_.push_back(entry);
  }
  Indexed_ = true;
}

const TLumoraSelectorIndexList* TLumoraStylesheet::SelectorsByTag(int32_t TagId) const {
  return Find(ByTag_, TagId, Indexed_);
}
const TLumoraSelectorIndexList* TLumoraStylesheet::SelectorsByClass(int32_t ClassId) const {
  return Find(ByClass_, ClassId, Indexed_);
}
const TLumoraSelectorIndexList* TLumoraStylesheet::SelectorsById(int32_t IdValueId) const {
  return Find(ById_, IdValueId, Indexed_);
}
// Once the index is built this is non-null even when the list is empty, unlike the keyed lookups,
// where null can also mean no entry.
const TLumoraSelectorIndexList* TLumoraStylesheet::UniversalSelectors() const {
  return Indexed_ ? &Universal_ : nullptr;
}

void TLumoraStylesheet::UpdateMedia(const TLumoraMediaFeatures& Features) {
  for (auto& ll : MediaListLists_) ll->Update(Features);
}

// Compares match results, not the features themselves: going from 800px to 900px wide changes
// nothing for (min-width: 600px).
bool TLumoraStylesheet::MediaChanged(const TLumoraMediaFeatures& Old, const TLumoraMediaFeatures& New) const {
  for (const auto& ll : MediaListLists_)
    if (ll->Matches(Old) != ll->Matches(New)) return true;
  return false;
}

bool EvaluateSupportsCondition(TLumoraCssTokenSpan Tokens, int32_t Depth) {
  std::vector<const TLumoraCssToken*> t;
  for (const auto& token : Tokens)
    if (token->TokenType != ctkWhitespace) t.push_back(token.get());
  if (t.empty()) return false;
  if (t[0]->LowerIdent() == "not") {
    return t.size() == 2 && (t[1]->TokenType == ctkParenBlock || t[1]->TokenType == ctkFunction) &&
           !EvaluateSupportsTerm(*t[1], Depth);
  }
  // Terms sit at even positions and operators at odd ones, so a valid chain has an odd count, such
  // as 5 for "(a) and (b) and (c)". This also keeps t[i + 1] in range.
  if (t.size() % 2 == 0) return false;
  bool result = EvaluateSupportsTerm(*t[0], Depth);
  std::string op;
  // The loop runs on even when the result is settled, since a wrong word or a mix of "and" with
  // "or" further along makes the whole condition false.
  for (size_t i = 1; i < t.size(); i += 2) {
    const std::string word = t[i]->LowerIdent();
    if (word != "and" && word != "or") return false;
    if (!op.empty() && word != op) return false;
    op = word;
    const bool term = EvaluateSupportsTerm(*t[i + 1], Depth);
    result = op == "and" ? result && term : result || term;
  }
  return result;
}

bool EvaluateSupportsTerm(const TLumoraCssToken& Token, int32_t Depth) {
  // Depth grows with each nested parenthesis and bounds the mutual recursion with
  // EvaluateSupportsCondition.
  if (!Token.HasChildren() || Depth > 256) return false;
  if (Token.TokenType == ctkFunction) {
    if (LowerCase(Token.Text) != "selector") return false;
    return !ParseSelectorList(Token.Children, 0, 0).empty();
  }
  if (Token.TokenType != ctkParenBlock) return false;
  const auto& c = Token.Children;
  size_t i = 0;
  while (i < c.size() && c[i]->TokenType == ctkWhitespace) ++i;
  if (i == c.size()) return false;
  size_t k = i + 1;
  while (k < c.size() && c[k]->TokenType == ctkWhitespace) ++k;
  // A name followed by a colon is a declaration; "(not (a: b))" also starts with a name but has a
  // block next, so it is evaluated as a nested condition.
  if (c[i]->TokenType == ctkIdent && k < c.size() && c[k]->TokenType == ':') {
    if (!IsPropertyName(c[i]->Text)) return false;
    TLumoraStyle scratch;
    // An invalid declaration stores nothing, so a non-empty scratch block means the value was
    // accepted.
    scratch.ParseDeclarations(c, "");
    return scratch.Count() > 0;
  }
  return EvaluateSupportsCondition(c, Depth + 1);
}
