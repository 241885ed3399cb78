// The CSS parser: component values, raw rules and raw declarations over token lists, and the token-list
// utilities the rest of the CSS library shares.
//
// It knows nothing of selectors, properties or at-rule meanings; the stylesheet builder, the declaration
// blocks, media queries and @font-face interpret what it returns. It follows CSS Syntax Level 3, except:
// component values nest at most 256 levels (a function or block that would be the 257th level comes out
// empty, its content skipped to its matching closer); in a declaration list only rules beginning with "&"
// are nested rules, and they and at-rules go to a separate list; "!important" is a "!" delimiter, any
// whitespace and the ident important in any ASCII case at the end of a value. Nothing fails or reports an
// error: malformed input is dropped as CSS Syntax recovers from it.
#pragma once

#include "render/css/css_tokenizer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A rule as the parser found it: an at-rule with its name, or a qualified rule; its prelude and its
// { } block (a ctkBraceBlock), null when it ended with ";" or at the end of the input.
struct TLumoraCssRawRule {
  uint8_t Kind = 0;  // 0 qualified rule, 1 at-rule
  std::string Name;  // the at-rule's name without "@", case as written
  TLumoraCssTokenList Prelude;
  std::unique_ptr<TLumoraCssToken> Block;
};
using TLumoraCssRawRuleList = std::vector<TLumoraCssRawRule>;

// A declaration: its name ASCII-lowered (custom property names, "--...", as written), its value trimmed of
// whitespace and of the "!important" marker. An empty name marks an invalid declaration.
struct TLumoraCssRawDeclaration {
  std::string Name;
  TLumoraCssTokenList Value;
  bool Important = false;
};
using TLumoraCssRawDeclarationList = std::vector<TLumoraCssRawDeclaration>;

// Whether the whitespace token between Before and After (either null at an end of the list) stays. A plain
// function: whitespace is filtered often, and a decision never needs more than the two tokens.
using TLumoraKeepSpaceFunc = bool (*)(const TLumoraCssToken* Before, const TLumoraCssToken* After);

// A cursor over a token list. A cursor made by the constructor neither changes nor keeps the list, and every
// token in a result is new. A cursor made by Taking moves each token it consumes into its results instead of
// copying it (an opener becomes the function or block it opens): the list keeps its size, the entries the
// cursor consumed are left null or hold tokens nothing refers to, and it must not change while the cursor is
// in use. Results are the same either way.
class TLumoraCssParser {
 public:
  explicit TLumoraCssParser(TLumoraCssTokenSpan Tokens) : Tokens_(Tokens) {}
  static TLumoraCssParser Taking(TLumoraCssTokenList& List) {
    TLumoraCssParser parser(List);
    parser.Owned_ = &List;
    return parser;
  }

  // The token at the cursor, advancing; null at the end.
  const TLumoraCssToken* Next();
  const TLumoraCssToken* Peek() const;
  void Reconsume() {
    if (Pos_ > 0) --Pos_;
  }

  // The next component value: a function or simple block built with its content, any other token copied;
  // null at the end.
  std::unique_ptr<TLumoraCssToken> ConsumeComponentValue();
  // A block of type -(100 + Opening) with the component values up to its closer or the end.
  std::unique_ptr<TLumoraCssToken> ConsumeSimpleBlock(int32_t Opening);
  // TopLevel: "<!--" and "-->" are skipped (elsewhere they start a qualified rule).
  TLumoraCssRawRuleList ConsumeRuleList(bool TopLevel);
  // Null when the input ends before the rule's block.
  std::optional<TLumoraCssRawRule> ConsumeQualifiedRule();
  // The cursor is at the at-keyword.
  TLumoraCssRawRule ConsumeAtRule();
  void ConsumeDeclarationList(TLumoraCssRawDeclarationList& Declarations, TLumoraCssRawRuleList& Rules);
  // The rest of the input as one declaration (the cursor is at its name).
  TLumoraCssRawDeclaration ConsumeDeclaration();

 private:
  // Reads prelude component values into Rule up to its {} block, which it keeps: true then; false when the
  // tokens end first or, in an at-rule, a ';' ends it.
  bool ConsumePreludeAndBlock(TLumoraCssRawRule& Rule, bool AtRule);
  // The token Next returned last: moved out of the list when taking, otherwise a copy.
  std::unique_ptr<TLumoraCssToken> TakeLast();
  // An empty function or block like Opener, its nested content skipped to the matching closer.
  std::unique_ptr<TLumoraCssToken> SkipNested(const TLumoraCssToken& Opener);
  std::unique_ptr<TLumoraCssToken> ConsumeBlockContent(std::unique_ptr<TLumoraCssToken> Block,
                                                       int32_t Closer);

  TLumoraCssTokenSpan Tokens_;
  TLumoraCssTokenList* Owned_ = nullptr;  // the list behind Tokens_ when taking
  int32_t Pos_ = 0;
  int32_t Depth_ = 0;
};

// The rules of a stylesheet (TopLevel) or of a rule's block. Given a list to consume, the rules take its
// tokens instead of copies.
TLumoraCssRawRuleList ParseRuleList(TLumoraCssTokenSpan Tokens, bool TopLevel);
TLumoraCssRawRuleList ParseRuleList(TLumoraCssTokenList&& Tokens, bool TopLevel);
// The declarations of a block or style attribute, and the at-rules and "&" rules met among them. Given a
// list to consume, the results take its tokens instead of copies.
void ParseDeclarationList(TLumoraCssTokenSpan Tokens, TLumoraCssRawDeclarationList& Declarations,
                          TLumoraCssRawRuleList& Rules);
void ParseDeclarationList(TLumoraCssTokenList&& Tokens, TLumoraCssRawDeclarationList& Declarations,
                          TLumoraCssRawRuleList& Rules);
// Builds a declaration from a list that starts with the name token (its tokens are moved, not copied).
TLumoraCssRawDeclaration DeclarationFromTokens(TLumoraCssTokenList Tokens);

// A deep copy; null for null.
std::unique_ptr<TLumoraCssToken> CloneToken(const TLumoraCssToken* Token);
void CloneTokens(TLumoraCssTokenSpan Source, TLumoraCssTokenList& Target);
// Replaces the tokens of List by the component values built from them (in place: its tokens are reused).
void ToComponentValues(TLumoraCssTokenList& List);
// Removes every whitespace token (in List and, recursively, in its functions and blocks) that Keep does not
// keep; a null Keep removes them all.
void RemoveWhitespaceTokens(TLumoraCssTokenList& List, TLumoraKeepSpaceFunc Keep);
// Flags: 1 makes component values, then 2 removes whitespace through Keep.
enum : uint32_t { ppComponentValues = 1, ppRemoveWhitespace = 2 };
TLumoraCssTokenList& PostProcessTokens(TLumoraCssTokenList& List, uint32_t Flags, TLumoraKeepSpaceFunc Keep);
TLumoraCssTokenList TokenizeCssValues(std::string_view Text, uint32_t Flags, TLumoraKeepSpaceFunc Keep);
// The runs between comma delimiters (commas left out), pointing into List; at least one run, an empty one
// for two commas in a row or a comma at either end.
std::vector<TLumoraCssTokenSpan> SplitTokensByComma(TLumoraCssTokenSpan List);
// The token at Index (a negative Index counts from the end); null out of range.
TLumoraCssToken* TokenAt(TLumoraCssTokenSpan List, int32_t Index);
// Deletes Count tokens from Index (negative: from the end), clipped to the end of the list.
void DeleteTokens(TLumoraCssTokenList& List, int32_t Index, int32_t Count);
// Whitespace tokens at the end, then at the start, deleted.
void TrimWhitespaceTokens(TLumoraCssTokenList& List);
// Moves Index past whitespace tokens; true when it skipped any.
bool SkipWhitespaceTokens(TLumoraCssTokenSpan List, int32_t& Index);
// Not empty, no ")", "]", "}", bad string or bad url, and every function and block well formed (so not
// empty) too.
bool IsWellFormed(TLumoraCssTokenSpan List);
// Start is inside the list, and no token from it on is "!", ")", ";", "]", "}", a bad string or a bad url,
// or a function or block that is not well formed.
bool IsValidValueFrom(TLumoraCssTokenSpan List, int32_t Start);
