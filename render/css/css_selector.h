// Selectors: selector lists parsed into right-to-left chains of compound selectors, their specificity,
// whether their result can change with user interaction, and cascade order.
//
// The supported syntax: type selectors with namespace prefixes and *; #id, .class and attribute selectors
// ([a], = ~= |= ^= $= *=, the i and s flags); 23 pseudo-classes without arguments; :nth-child(),
// :nth-last-child() (with "of S"), :nth-of-type(), :nth-last-of-type(), :is(), :where(), :not(), :lang();
// ::before and ::after (also written :before and :after); the descendant, >, + and ~ combinators.
// Anything else (:has(), other pseudo-classes and pseudo-elements, the column combinator) makes a selector
// invalid. Matching is the element's work; this file fixes the data matching reads. Parsed selectors never
// change afterwards.
#pragma once

#include "render/css/css_tokenizer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TLumoraCssSelector;
class TLumoraStyle;
class TLumoraMediaQueryListList;

// An owning list of selectors.
using TLumoraCssSelectorList = std::vector<std::unique_ptr<TLumoraCssSelector>>;

// Kinds of simple selectors other than the type selector.
enum : uint8_t { skClass = 0, skId = 1, skAttribute = 2, skPseudoClass = 3, skPseudoElement = 4 };

// Combinators (code points): descendant, child, next sibling, subsequent sibling.
enum : int32_t { scDescendant = 32, scChild = 62, scNextSibling = 43, scSubsequentSibling = 126 };

// Attribute operators: 0 presence, then the code point of the operator's first character.
enum : int32_t {
  aoPresence = 0,
  aoEquals = 61,
  aoIncludes = 126,   // ~=
  aoDashMatch = 124,  // |=
  aoPrefix = 94,      // ^=
  aoSuffix = 36,      // $=
  aoSubstring = 42,   // *=
};

// ParseSelectorList flags: drop invalid selectors instead of failing the list; refuse pseudo-elements.
enum : uint32_t { spForgiving = 1, spNoPseudoElements = 2 };

// Compared counter by counter in this order; A is always 0 for CSS selectors.
struct TLumoraSpecificity {
  int32_t A = 0;
  int32_t B = 0;  // ids
  int32_t C = 0;  // classes, attributes, pseudo-classes
  int32_t D = 0;  // types, pseudo-elements
};

// One simple selector other than the type selector.
struct TLumoraAttrSelector {
  uint8_t Kind = skClass;
  int32_t NamespaceId =
      0;  // attribute selectors: the prefix (EmptyStringId none, StarStringId *); else empty
  // Class and id: the name as written (lowered in quirks mode), interned exactly. Attributes: the lowered
  // name. Pseudo-classes: the lowered name (link for any-link, focus for focus-visible, is for :where).
  // Pseudo-elements: before or after.
  int32_t NameId = 0;
  // Class and id: the name; attributes: the value (lowered when CaseInsensitive); :lang(): its argument.
  std::string Value;
  int32_t Operator = aoPresence;
  bool CaseInsensitive = false;
  // :is()/:where() and :not() arguments, and :nth-child(… of S); null otherwise.
  std::unique_ptr<TLumoraCssSelectorList> Selectors;
  int32_t NthA = 0;
  int32_t NthB = 0;
  bool IsWhere = false;
};

struct TLumoraCompoundSelector {
  int32_t NamespaceId = 0;  // the type selector's prefix
  int32_t TagId = 0;        // the lowered type; StarStringId for * or no type
  // The subclass selectors, then each pseudo-element followed by the pseudo-classes written after it.
  std::vector<std::unique_ptr<TLumoraAttrSelector>> Items;
};

// A complex selector as a chain from its rightmost compound leftwards.
class TLumoraCssSelector {
 public:
  TLumoraCssSelector() = default;
  // Frees the chain to the left without recursion.
  ~TLumoraCssSelector();
  TLumoraCssSelector(const TLumoraCssSelector&) = delete;
  TLumoraCssSelector& operator=(const TLumoraCssSelector&) = delete;

  TLumoraSpecificity Specificity;            // of the whole chain
  int32_t Order = 0;                         // source position within its stylesheet
  std::unique_ptr<TLumoraCssSelector> Left;  // the compounds to the left; null for the leftmost
  std::unique_ptr<TLumoraCompoundSelector> Compound;
  int32_t Combinator = scDescendant;           // how Compound relates to Left
  TLumoraStyle* Style = nullptr;               // the rule's declarations (owned by the stylesheet)
  TLumoraMediaQueryListList* Media = nullptr;  // the rule's media condition, or null
  bool IsDynamic = false;  // holds a pseudo-class whose result can change with user interaction
};

// A selector that matched an element structurally at the last cascade, kept by the element to re-check
// after a hover, active or focus change. Applied: the selector's rule was applied when last matched.
struct TLumoraUsedSelector {
  TLumoraCssSelector* Selector = nullptr;  // not owned
  bool Applied = false;
  static TLumoraUsedSelector Create(TLumoraCssSelector* Selector, bool Applied) {
    return TLumoraUsedSelector{Selector, Applied};
  }
};

// A selector list (component values, whitespace kept). Without spForgiving one invalid selector empties
// the result; an empty part (",," or a comma at an end) is invalid. QuirksMode 1 lowers ids and classes.
TLumoraCssSelectorList ParseSelectorList(TLumoraCssTokenSpan Tokens, uint32_t Flags, uint8_t QuirksMode);
// One complex selector, or null.
std::unique_ptr<TLumoraCssSelector> ParseComplexSelector(TLumoraCssTokenSpan Tokens, uint8_t QuirksMode);
// An+B (with even and odd); false for anything else.
bool ParseNth(std::string_view Text, int32_t& A, int32_t& B);
// Sets Specificity and IsDynamic of the selector and of everything it holds.
void CalcSpecificity(TLumoraCssSelector& Selector);
// Negative, zero or positive.
int CompareSpecificity(const TLumoraSpecificity& X, const TLumoraSpecificity& Y);
// Ascending cascade order: by specificity, then Order; stable. The selectors of a pointer list must have
// different orders (as those of one sheet have).
void SortSelectors(std::vector<TLumoraCssSelector*>& List);
void SortSelectors(TLumoraCssSelectorList& List);
// Some compound of the chain holds a simple selector of Kind named Name (ASCII case ignored); no Name
// matches any.
bool HasSimpleSelector(const TLumoraCssSelector& Selector, uint8_t Kind,
                       std::optional<std::string_view> Name);
// Pseudo-classes whose result does not depend on user interaction (156 to 169 and 177).
bool IsStaticPseudoClass(int32_t NameId);
