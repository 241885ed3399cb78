// The CSS parser and the token-list utilities.
#include "render/css/css_parser.h"

#include "base/strings.h"

#include <algorithm>

namespace {

// Builds component values, raw rules and raw declarations out of a token list through one forward
// cursor, and gathers the helpers that clone, filter, split and check such lists. The rule and
// declaration consumers look at a token, step back if needed, and hand it to
// ConsumeComponentValue, which recurses with ConsumeBlockContent to build nested functions and
// blocks. The same paths serve a borrowed list, whose tokens are copied, and a taken one, whose
// tokens are moved out. A moved-out entry is null, so the cursor must not be stepped back over a
// token once it has been taken.
constexpr int32_t kMaxDepth = 256;

// Expects an opener: whatever is neither "(" nor "[" gets "}".
int32_t CloserOf(int32_t Opening) { return Opening == '(' ? ')' : Opening == '[' ? ']' : '}'; }

// What closes the function or block Opener begins, and the type of the value it makes.
int32_t CloserOf(const TLumoraCssToken& Opener) {
  // A function-name token already includes its "(", so no separate "(" follows it and ")" closes
  // it.
  return Opener.TokenType == ctkFunctionName ? ')' : CloserOf(Opener.TokenType);
}
// "(" is 40 and gives -140, "[" is 91 and gives -191, "{" is 123 and gives -223. Being negative,
// block types cannot collide with the character codes of delimiters.
int32_t ValueTypeOf(int32_t Opening) { return Opening == ctkFunctionName ? ctkFunction : -(100 + Opening); }

// A new, empty function (with Opener's name) or block for Opener.
std::unique_ptr<TLumoraCssToken> MakeValueFor(const TLumoraCssToken& Opener) {
  if (Opener.TokenType == ctkFunctionName) return TLumoraCssToken::CreateText(ctkFunction, Opener.Text);
  return TLumoraCssToken::Create(ValueTypeOf(Opener.TokenType));
}

// Functions and blocks that are already built have other types, so they pass through
// ConsumeComponentValue as single values and a list can be parsed raw or already grouped.
bool IsOpener(const TLumoraCssToken& T) {
  return T.TokenType == '(' || T.TokenType == '[' || T.TokenType == '{' || T.TokenType == ctkFunctionName;
}

bool IsWhitespaceToken(const TLumoraCssToken* T) { return T && T->TokenType == ctkWhitespace; }

bool EqualsImportant(const std::string& S) { return SameText(S, "important"); }

}  // namespace

const TLumoraCssToken* TLumoraCssParser::Next() {
  if (Pos_ >= static_cast<int32_t>(Tokens_.size())) {
    // With three tokens the cursor goes to 4 and one Reconsume brings it to 3, still the end; from
    // 3 it would go back to 2 and deliver the last token again.
    Pos_ = static_cast<int32_t>(Tokens_.size()) + 1;  // so that Reconsume after the end stays at the end
    return nullptr;
  }
  return Tokens_[static_cast<size_t>(Pos_++)].get();
}

const TLumoraCssToken* TLumoraCssParser::Peek() const {
  return Pos_ < static_cast<int32_t>(Tokens_.size()) ? Tokens_[static_cast<size_t>(Pos_)].get() : nullptr;
}

// Works from the cursor, so it must directly follow a Next that returned a token, before anything
// else advances. When taking, the pointer Next returned stays good as long as the result lives,
// but the list entry is now null.
std::unique_ptr<TLumoraCssToken> TLumoraCssParser::TakeLast() {
  const auto last = static_cast<size_t>(Pos_ - 1);
  if (Owned_) return std::move((*Owned_)[last]);
  return CloneToken(Tokens_[last].get());
}

std::unique_ptr<TLumoraCssToken> TLumoraCssParser::ConsumeComponentValue() {
  const TLumoraCssToken* t = Next();
  if (!t) return nullptr;
  // A closer that matches nothing open also leaves here as an ordinary token; IsWellFormed and
  // IsValidValueFrom refuse it later.
  if (!IsOpener(*t)) return TakeLast();
  // Depth_ counts the functions and blocks being built further up the call stack. With 256 open,
  // the next opener is skipped by a loop, which bounds the recursion however deep the input nests.
  if (Depth_ >= kMaxDepth) return SkipNested(*t);
  ++Depth_;
  const int32_t closer = CloserOf(*t);  // before a taken opener is retyped
  std::unique_ptr<TLumoraCssToken> head;
  // When taking, t and head are the same token, so retyping head also changes what t shows: asked
  // after that, CloserOf would answer "}" for a function.
  if (Owned_) {
    // The opener becomes the function or block: a function keeps its name; neither keeps a source.
    head = TakeLast();
    head->TokenType = ValueTypeOf(head->TokenType);
    head->Source.clear();
    head->Source.shrink_to_fit();
  } else {
    head = MakeValueFor(*t);
  }
  std::unique_ptr<TLumoraCssToken> value = ConsumeBlockContent(std::move(head), closer);
  --Depth_;
  return value;
}

// Keeps the expected closers on a heap stack instead of recursing. A closer other than the
// innermost one is ignored, as ConsumeBlockContent would keep it as a mere child: in "( [ ) ] )"
// the first ")" is passed over, "]" closes "[" and the last ")" ends the skip.
std::unique_ptr<TLumoraCssToken> TLumoraCssParser::SkipNested(const TLumoraCssToken& Opener) {
  std::vector<int32_t> closers;
  closers.reserve(16);
  closers.push_back(CloserOf(Opener));
  while (!closers.empty()) {
    const TLumoraCssToken* t = Next();
    if (!t) break;
    if (IsOpener(*t))
      closers.push_back(CloserOf(*t));
    else if (t->TokenType == closers.back())
      closers.pop_back();
  }
  return MakeValueFor(Opener);
}

std::unique_ptr<TLumoraCssToken> TLumoraCssParser::ConsumeBlockContent(std::unique_ptr<TLumoraCssToken> Block,
                                                                       int32_t Closer) {
  for (;;) {
    const TLumoraCssToken* t = Peek();
    // The end of the input closes the block, which keeps the children read so far.
    if (!t) break;
    if (t->TokenType == Closer) {
      Next();
      break;
    }
    // Never adds null, since Peek has just seen a token.
    Block->Children.push_back(ConsumeComponentValue());
  }
  return Block;
}

// The cursor must already be past the opening token. This block is not counted in Depth_, so the
// 256 levels start inside it.
std::unique_ptr<TLumoraCssToken> TLumoraCssParser::ConsumeSimpleBlock(int32_t Opening) {
  return ConsumeBlockContent(TLumoraCssToken::Create(ValueTypeOf(Opening)), CloserOf(Opening));
}

TLumoraCssRawRuleList TLumoraCssParser::ConsumeRuleList(bool TopLevel) {
  TLumoraCssRawRuleList rules;
  while (const TLumoraCssToken* t = Next()) {
    if (t->TokenType == ctkWhitespace) continue;
    if (TopLevel && (t->TokenType == ctkCdo || t->TokenType == ctkCdc)) continue;
    // Both rule consumers read their first token themselves. Nothing has been taken yet, so
    // stepping back is allowed.
    Reconsume();
    if (t->TokenType == ctkAtKeyword) {
      rules.push_back(ConsumeAtRule());
    } else if (auto rule = ConsumeQualifiedRule()) {
      rules.push_back(std::move(*rule));
    }
  }
  return rules;
}

namespace {

// A copy of an already built block: same type and text, copies of the children, no source.
std::unique_ptr<TLumoraCssToken> CopyBlock(const TLumoraCssToken& Block) {
  // CloneToken would copy the block's source as well; the children, cloned by CloneTokens, do keep
  // theirs.
  auto copy = TLumoraCssToken::CreateText(Block.TokenType, Block.Text);
  CloneTokens(Block.Children, copy->Children);
  return copy;
}

}  // namespace

// Accepts a brace block that is already built as well as a raw "{". On false the prelude read so
// far stays in Rule: an at-rule is kept with it and a null block, a qualified rule is thrown away.
bool TLumoraCssParser::ConsumePreludeAndBlock(TLumoraCssRawRule& Rule, bool AtRule) {
  for (;;) {
    const TLumoraCssToken* t = Next();
    // In a qualified rule ";" does not stop the prelude: "a; b {}" is one rule with the prelude
    // "a; b".
    if (!t || (AtRule && t->TokenType == ';')) return false;
    if (t->TokenType == ctkBraceBlock) {
      Rule.Block = Owned_ ? TakeLast() : CopyBlock(*t);
      return true;
    }
    if (t->TokenType == '{') {
      Rule.Block = ConsumeSimpleBlock('{');
      return true;
    }
    Reconsume();
    Rule.Prelude.push_back(ConsumeComponentValue());
  }
}

std::optional<TLumoraCssRawRule> TLumoraCssParser::ConsumeQualifiedRule() {
  TLumoraCssRawRule rule;
  if (!ConsumePreludeAndBlock(rule, /*AtRule=*/false)) return std::nullopt;
  return rule;
}

TLumoraCssRawRule TLumoraCssParser::ConsumeAtRule() {
  TLumoraCssRawRule rule;
  rule.Kind = 1;
  if (const TLumoraCssToken* keyword = Next())
    rule.Name = Owned_ ? std::move(TakeLast()->Text) : keyword->Text;
  // The result is ignored because an at-rule is complete without a block.
  ConsumePreludeAndBlock(rule, /*AtRule=*/true);
  return rule;
}

void TLumoraCssParser::ConsumeDeclarationList(TLumoraCssRawDeclarationList& Declarations,
                                              TLumoraCssRawRuleList& Rules) {
  // Room for every name that begins a declaration (exact over component values).
  size_t names = 0;
  bool atStart = true;
  for (size_t i = static_cast<size_t>(Pos_); i < Tokens_.size(); ++i) {
    const int32_t type = Tokens_[i]->TokenType;
    if (type == ctkIdent && atStart) ++names;
    // Whitespace leaves the state alone, so in "color: red; width: 1px" color and width are
    // counted, while red follows ":" and is not. Over raw tokens a ";" inside a block can raise
    // the count, which costs capacity and nothing else.
    if (type != ctkWhitespace) atStart = type == ';';
  }
  Declarations.reserve(Declarations.size() + names);
  while (const TLumoraCssToken* t = Next()) {
    if (t->TokenType == ctkWhitespace || t->TokenType == ';') continue;
    if (t->TokenType == '&') {
      Reconsume();
      if (auto rule = ConsumeQualifiedRule()) Rules.push_back(std::move(*rule));
    } else if (t->TokenType == ctkIdent) {
      // Room for the tokens up to the next ";" (one each over component values).
      size_t end = static_cast<size_t>(Pos_);
      while (end < Tokens_.size() && Tokens_[end]->TokenType != ';') ++end;
      TLumoraCssTokenList tokens;
      // The cursor is already past the name, hence the 1: for "color:red;" it stands at 1, the ";"
      // is at 3, and room is made for 3 tokens.
      tokens.reserve(end - static_cast<size_t>(Pos_) + 1);
      tokens.push_back(TakeLast());
      while (const TLumoraCssToken* next = Peek()) {
        // ConsumeComponentValue swallows nested semicolons, so "--x:{a;b}" stays one declaration.
        if (next->TokenType == ';') break;
        tokens.push_back(ConsumeComponentValue());
      }
      TLumoraCssRawDeclaration declaration = DeclarationFromTokens(std::move(tokens));
      if (!declaration.Name.empty()) Declarations.push_back(std::move(declaration));
    } else if (t->TokenType == ctkAtKeyword) {
      Reconsume();
      Rules.push_back(ConsumeAtRule());
    } else {
      // Stepping back lets an opener be consumed with its whole content, so a ";" inside it does
      // not end the recovery early.
      Reconsume();
      while (const TLumoraCssToken* next = Peek()) {
        if (next->TokenType == ';') break;
        ConsumeComponentValue();
      }
    }
  }
}

TLumoraCssRawDeclaration TLumoraCssParser::ConsumeDeclaration() {
  TLumoraCssTokenList tokens;
  while (auto value = ConsumeComponentValue()) tokens.push_back(std::move(value));
  return DeclarationFromTokens(std::move(tokens));
}

TLumoraCssRawDeclaration DeclarationFromTokens(TLumoraCssTokenList Tokens) {
  TLumoraCssRawDeclaration d;
  if (Tokens.empty()) return d;
  // A reference into Tokens, so the name has to be copied before the erase below destroys that
  // token.
  const std::string& name = Tokens[0]->Text;
  if (name.size() >= 2 && name[0] == '-' && name[1] == '-') {
    d.Name = name;
  } else {
    d.Name = LowerCase(name);
  }
  int32_t i = 1;
  SkipWhitespaceTokens(Tokens, i);
  if (i >= static_cast<int32_t>(Tokens.size()) || Tokens[static_cast<size_t>(i)]->TokenType != ':') {
    d.Name.clear();
    return d;
  }
  ++i;
  SkipWhitespaceTokens(Tokens, i);
  // Removes the name, the colon and the whitespace around it: for "color : red" i goes 1, 2, 3, 4
  // and only red is left. A value that ends up empty does not make the declaration invalid here.
  Tokens.erase(Tokens.begin(), Tokens.begin() + i);
  d.Value = std::move(Tokens);
  TrimWhitespaceTokens(d.Value);
  if (d.Value.size() > 1 && d.Value.back()->TokenType == ctkIdent && EqualsImportant(d.Value.back()->Text)) {
    // For "red ! important" the value has 5 tokens, k starts at 3, passes the whitespace to the
    // "!" at 2, and the erase leaves red and a space.
    auto k = static_cast<int32_t>(d.Value.size()) - 2;
    while (k >= 0 && d.Value[static_cast<size_t>(k)]->TokenType == ctkWhitespace) --k;
    if (k >= 0 && d.Value[static_cast<size_t>(k)]->TokenType == '!') {
      d.Value.erase(d.Value.begin() + k, d.Value.end());
      d.Important = true;
    }
  }
  // Drops the whitespace that stood before the removed "!".
  TrimWhitespaceTokens(d.Value);
  return d;
}

TLumoraCssRawRuleList ParseRuleList(TLumoraCssTokenSpan Tokens, bool TopLevel) {
  TLumoraCssParser parser(Tokens);
  return parser.ConsumeRuleList(TopLevel);
}

TLumoraCssRawRuleList ParseRuleList(TLumoraCssTokenList&& Tokens, bool TopLevel) {
  // Tokens is not moved as a vector: the caller's list keeps its size with its consumed entries
  // emptied, so its content is of no further use.
  TLumoraCssParser parser = TLumoraCssParser::Taking(Tokens);
  return parser.ConsumeRuleList(TopLevel);
}

void ParseDeclarationList(TLumoraCssTokenSpan Tokens, TLumoraCssRawDeclarationList& Declarations,
                          TLumoraCssRawRuleList& Rules) {
  TLumoraCssParser parser(Tokens);
  parser.ConsumeDeclarationList(Declarations, Rules);
}

void ParseDeclarationList(TLumoraCssTokenList&& Tokens, TLumoraCssRawDeclarationList& Declarations,
                          TLumoraCssRawRuleList& Rules) {
  TLumoraCssParser parser = TLumoraCssParser::Taking(Tokens);
  parser.ConsumeDeclarationList(Declarations, Rules);
}

// Copies field by field, so a field added to the token must be added here too.
std::unique_ptr<TLumoraCssToken> CloneToken(const TLumoraCssToken* Token) {
  if (!Token) return nullptr;
  auto copy = std::make_unique<TLumoraCssToken>();
  copy->TokenType = Token->TokenType;
  copy->Text = Token->Text;
  copy->Number = Token->Number;
  copy->IsFloat = Token->IsFloat;
  copy->IsIdHash = Token->IsIdHash;
  copy->Source = Token->Source;
  CloneTokens(Token->Children, copy->Children);
  return copy;
}

void CloneTokens(TLumoraCssTokenSpan Source, TLumoraCssTokenList& Target) {
  Target.reserve(Target.size() + Source.size());
  for (const auto& t : Source) Target.push_back(CloneToken(t.get()));
}

void ToComponentValues(TLumoraCssTokenList& List) {
  // Every value consumes at least one token, so the Nth value is written over an entry the cursor has
  // already consumed.
  size_t count = 0;
  {
    TLumoraCssParser parser = TLumoraCssParser::Taking(List);
    while (auto value = parser.ConsumeComponentValue()) {
      // An end-of-file token stops the conversion and is itself cut off with the leftovers.
      if (value->TokenType == ctkEof) break;
      List[count++] = std::move(value);
    }
  }
  // For the tokens "f(", "a", ")", "b" two values are written to entries 0 and 1 and the remaining
  // two entries go. The parser's scope has ended by now, as the list must not change size under a
  // cursor.
  List.erase(List.begin() + static_cast<std::ptrdiff_t>(count), List.end());
}

void RemoveWhitespaceTokens(TLumoraCssTokenList& List, TLumoraKeepSpaceFunc Keep) {
  // Each decision sees the neighbours the token has at that moment, the whitespace before it already
  // removed: the token before is the last one kept, the one after has not been looked at yet. (Two
  // whitespace tokens stand in a row where a comment parted them, as in "< /**/ =".) The kept tokens are
  // moved down in place.
  size_t kept = 0;
  const TLumoraCssToken* before = nullptr;
  for (size_t i = 0; i < List.size(); ++i) {
    const TLumoraCssToken* t = List[i].get();
    const bool drop = t->TokenType == ctkWhitespace &&
                      (!Keep || !Keep(before, i + 1 < List.size() ? List[i + 1].get() : nullptr));
    if (drop) continue;
    // Points at the token, not the list entry, so it survives the move on the next line.
    before = t;
    if (kept != i) List[kept] = std::move(List[i]);
    ++kept;
  }
  List.erase(List.begin() + static_cast<std::ptrdiff_t>(kept), List.end());
  // Each child list is filtered on its own: its first and last tokens see null as the outer
  // neighbour, not the enclosing function or block.
  for (auto& t : List)
    if (t->HasChildren()) RemoveWhitespaceTokens(t->Children, Keep);
}

TLumoraCssTokenList& PostProcessTokens(TLumoraCssTokenList& List, uint32_t Flags, TLumoraKeepSpaceFunc Keep) {
  // Must come before the filtering: in "f(a )" Keep is then asked about a and null, whereas over
  // raw tokens it would be asked about a and ")".
  if (Flags & ppComponentValues) ToComponentValues(List);
  if (Flags & ppRemoveWhitespace) RemoveWhitespaceTokens(List, Keep);
  return List;
}

TLumoraCssTokenList TokenizeCssValues(std::string_view Text, uint32_t Flags, TLumoraKeepSpaceFunc Keep) {
  // Whitespace none of which stays need not be made at all (component values are built the same without it).
  if ((Flags & ppRemoveWhitespace) && !Keep) {
    TLumoraCssTokenList list = TokenizeCss(Text, /*KeepWhitespace=*/false);
    if (Flags & ppComponentValues) ToComponentValues(list);
    return list;
  }
  TLumoraCssTokenList list = TokenizeCss(Text);
  PostProcessTokens(list, Flags, Keep);
  return list;
}

// Looks at one level only, so commas inside a function stay together if List holds component
// values, but split raw tokens. The runs are views and become invalid when the list is changed.
std::vector<TLumoraCssTokenSpan> SplitTokensByComma(TLumoraCssTokenSpan List) {
  std::vector<TLumoraCssTokenSpan> runs;
  size_t start = 0;
  for (size_t i = 0; i < List.size(); ++i) {
    if (List[i]->TokenType == ',') {
      runs.push_back(List.subspan(start, i - start));
      start = i + 1;
    }
  }
  // "a,,b" gives a, an empty run and b; an empty list gives one empty run.
  runs.push_back(List.subspan(start));
  return runs;
}

TLumoraCssToken* TokenAt(TLumoraCssTokenSpan List, int32_t Index) {
  const auto size = static_cast<int64_t>(List.size());
  // In a list of 3, -1 becomes 2, and -4 becomes -1, which is out of range.
  const int64_t i = Index < 0 ? size + Index : Index;
  return i >= 0 && i < size ? List[static_cast<size_t>(i)].get() : nullptr;
}

void DeleteTokens(TLumoraCssTokenList& List, int32_t Index, int32_t Count) {
  const auto size = static_cast<int64_t>(List.size());
  const int64_t i = Index < 0 ? size + Index : Index;
  if (i < 0 || i >= size || Count <= 0) return;
  // The sum is made in 64 bits, so a huge Count cannot overflow: with 5 tokens, Index -2 and Count
  // 10, i is 3 and end is 5. An Index before the start is not clipped but deletes nothing.
  const int64_t end = std::min<int64_t>(size, i + Count);
  List.erase(List.begin() + i, List.begin() + end);
}

void TrimWhitespaceTokens(TLumoraCssTokenList& List) {
  while (!List.empty() && List.back()->TokenType == ctkWhitespace) List.pop_back();
  size_t n = 0;
  while (n < List.size() && List[n]->TokenType == ctkWhitespace) ++n;
  List.erase(List.begin(), List.begin() + static_cast<std::ptrdiff_t>(n));
}

// An Index outside the list is left as it is and gives false.
bool SkipWhitespaceTokens(TLumoraCssTokenSpan List, int32_t& Index) {
  const int32_t start = Index;
  while (Index >= 0 && Index < static_cast<int32_t>(List.size()) &&
         IsWhitespaceToken(List[static_cast<size_t>(Index)].get()))
    ++Index;
  return Index > start;
}

namespace {

// Building component values drops the closers that match, so one still in the list is a stray.
bool IsBadToken(const TLumoraCssToken& T) {
  return T.TokenType == ')' || T.TokenType == ']' || T.TokenType == '}' || T.TokenType == ctkBadString ||
         T.TokenType == ctkBadUrl;
}

}  // namespace

bool IsWellFormed(TLumoraCssTokenSpan List) {
  if (List.empty()) return false;
  for (const auto& t : List) {
    if (IsBadToken(*t)) return false;
    if (t->HasChildren() && !IsWellFormed(t->Children)) return false;
  }
  return true;
}

bool IsValidValueFrom(TLumoraCssTokenSpan List, int32_t Start) {
  // Start at the end of the list is refused too, so an empty value is not valid.
  if (Start < 0 || Start >= static_cast<int32_t>(List.size())) return false;
  for (size_t i = static_cast<size_t>(Start); i < List.size(); ++i) {
    const TLumoraCssToken& t = *List[i];
    // "!" and ";" are refused at this level only; nested content goes through IsWellFormed, which
    // lets them pass, so "f(a;b)" is accepted and "a;b" is not.
    if (IsBadToken(t) || t.TokenType == '!' || t.TokenType == ';') return false;
    if (t.HasChildren() && !IsWellFormed(t.Children)) return false;
  }
  return true;
}
