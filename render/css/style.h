// Declaration blocks: a map from property id to one typed value, with the declaration order and
// !important bookkeeping the cascade relies on.
//
// Each declaration is parsed once, when it is added, by its property's grammar (longhands and shorthands,
// which store their longhands); what cannot be parsed yet is kept as component values: custom properties,
// declarations holding var(), and math functions with font- or viewport-relative units (re-parsed later
// against a TLumoraCalcBase with ResolveDeferredCalc). A stylesheet rule keeps one block; every element
// keeps one into which the cascade merges (Combine).
//
// Order and importance (PutValue): a later or equal order replaces an earlier one of the same importance;
// an important value replaces any normal one; nothing but an important value with an order at least as high
// replaces an important one. StoreValue hands out increasing orders from Counter, or FixedOrder while a
// declaration is re-added at the order it was first stored with.
#pragma once

#include "render/css/css_tokenizer.h"
#include "render/css/css_values.h"
#include "render/graphics/css_length.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum TLumoraPropertyValueKind : uint8_t {
  pvNone,         // not declared
  pvInherit,      // inherit
  pvInteger,      // IntValue: keyword positions, bit sets, order
  pvIntegerList,  // IntList: per-layer background keywords
  pvLength,       // Length: lengths, length keywords, font weight
  pvLengthList,   // LengthList: background positions per layer, grid track lists
  pvFloat,        // FloatValue: opacity, flex factors, aspect ratio
  pvColor,        // Color
  pvString,       // StrValue: font families, URLs, base URLs, raw value texts
  pvStringList,   // StringList: counter-reset, counter-increment
  pvSizeList,     // SizeList: background sizes per layer
  pvTokens,       // ValueTokens, with the declaration's base URL in StrValue
};

// One declared value. Only the list of the value's kind is set. The number, length, size and string lists
// are never changed once made, so copies of a value share them; the component values belong to the value (a
// block's values to the block), since var() substitution works on them in place. Move-only:
// CopyPropertyValue makes the copies.
struct TLumoraPropertyValue {
  TLumoraPropertyValueKind Kind = pvNone;
  bool Important = false;
  bool HasVar = false;        // component values holding var()
  bool DeferredCalc = false;  // component values holding a math function with relative units
  int32_t Order = 0;
  int32_t IntValue = 0;
  float FloatValue = 0;
  TLumoraCssLength Length;
  TLumoraWebColor Color;
  std::string StrValue;
  std::shared_ptr<const std::vector<int32_t>> IntList;
  std::shared_ptr<const std::vector<TLumoraCssLength>> LengthList;
  std::shared_ptr<const std::vector<std::string>> StringList;
  std::shared_ptr<const std::vector<TLumoraCssSize>> SizeList;
  std::unique_ptr<TLumoraCssTokenList> ValueTokens;
};

TLumoraPropertyValue MakeNoneValue();
TLumoraPropertyValue MakeInheritValue(bool Important);
TLumoraPropertyValue MakeIntValue(int32_t N, bool Important);
TLumoraPropertyValue MakeLengthValue(const TLumoraCssLength& Length, bool Important);
TLumoraPropertyValue MakeFloatValue(float X, bool Important);
TLumoraPropertyValue MakeColorValue(const TLumoraWebColor& Color, bool Important);
TLumoraPropertyValue MakeStringValue(std::string_view Text, bool Important);
TLumoraPropertyValue MakeIntListValue(std::vector<int32_t> List, bool Important);
TLumoraPropertyValue MakeLengthListValue(std::vector<TLumoraCssLength> List, bool Important);
TLumoraPropertyValue MakeStringListValue(std::vector<std::string> List, bool Important);
TLumoraPropertyValue MakeSizeListValue(std::vector<TLumoraCssSize> List, bool Important);
TLumoraPropertyValue MakeTokensValue(TLumoraCssTokenList Tokens, bool Important, bool HasVar);
// Target := Source, sharing its lists and with a deep copy of its component values.
void CopyPropertyValue(const TLumoraPropertyValue& Source, TLumoraPropertyValue& Target);

// The property's keyword list (";"-separated; a keyword's value is its position), empty for none.
std::string_view KeywordListOf(int32_t PropId);
// The longhands that receive inherit when a shorthand is declared inherit; null for other ids.
const std::vector<int32_t>* ShorthandLonghands(int32_t PropId);
// The ids that have a keyword list, and the shorthands of the inherit table (for tests and tools).
std::vector<int32_t> KeywordListIds();
std::vector<int32_t> ShorthandIds();

class TLumoraStyle {
 public:
  TLumoraStyle() = default;
  TLumoraStyle(const TLumoraStyle&) = delete;
  TLumoraStyle& operator=(const TLumoraStyle&) = delete;

  // Empties the block: no values, Counter 0, both flags false.
  void Clear();
  // A declaration list (a style attribute, an anonymous box's style).
  void Parse(std::string_view Text, std::string_view BaseUrl);
  // The declarations of component values (a rule's block): each value's whitespace removed at every depth,
  // the name lowered (custom property names as written; -webkit-, -moz- and -ms-user-select as
  // user-select), then AddProperty. Nested rules are ignored.
  void ParseDeclarations(TLumoraCssTokenSpan ComponentValues, std::string_view BaseUrl);
  // The same, taking the list's tokens into the values instead of copying them.
  void ParseDeclarations(TLumoraCssTokenList&& ComponentValues, std::string_view BaseUrl);
  // One declaration from text (presentational attributes).
  void AddPropertyText(int32_t PropId, std::string_view Text, std::string_view BaseUrl, bool Important);
  // One declaration: Values are component values without whitespace, left with the caller. An invalid
  // declaration stores nothing and leaves an earlier value in force.
  void AddProperty(int32_t PropId, TLumoraCssTokenSpan Values, std::string_view BaseUrl, bool Important);
  // The stored value, or a pvNone value; valid until the property is stored again or the block cleared.
  const TLumoraPropertyValue& GetProperty(int32_t PropId) const;
  // The stored value for changing in place (var() substitution works on the stored tokens); null if absent.
  TLumoraPropertyValue* FindProperty(int32_t PropId);
  // Adds copies of Other's values after this block's declarations (orders shifted by Counter).
  void Combine(const TLumoraStyle& Other);
  // Other being a block Parse made from a declaration list: this block as Parse of that text would leave
  // it (Combine, and the var() and deferred-math marks the parse set, also for values it did not keep).
  void CombineParsed(const TLumoraStyle& Other);
  // Re-adds a deferred math declaration (at its own order) with Base in force.
  void ResolveDeferredCalc(int32_t PropId, const TLumoraCalcBase& Base);
  // ResolveDeferredCalc for every property, when the block holds a deferred one.
  void ResolveAllDeferredCalc(const TLumoraCalcBase& Base);

  // ---- Storing (used by the property grammar)
  // With the next order from Counter, or FixedOrder when set.
  void StoreValue(int32_t PropId, TLumoraPropertyValue Value);
  void PutValue(int32_t PropId, TLumoraPropertyValue Value, int32_t Order);
  // inherit for a shorthand's longhands, or for PropId itself.
  void SetInherit(int32_t PropId, bool Important);
  // ParseLengthToken(Token, Mask, KeywordList) stored as a length; false when it does not parse.
  bool AddLength(int32_t PropId, const TLumoraCssToken* Token, std::string_view KeywordList, uint32_t Mask,
                 bool Important);
  // Values for top, right, bottom, left of the ids FirstId .. FirstId + 3, from 1 to 4 items as CSS spreads
  // them.
  void AddBoxLengths(int32_t FirstId, const TLumoraCssLength* Items, int32_t Count, bool Important);
  void AddBoxKeywords(int32_t FirstId, const int32_t* Items, int32_t Count, bool Important);
  void AddBoxColors(int32_t FirstId, const TLumoraWebColor* Items, int32_t Count, bool Important);

  int32_t Counter() const { return Counter_; }
  int32_t FixedOrder() const { return FixedOrder_; }
  void SetFixedOrder(int32_t Order) { FixedOrder_ = Order; }
  bool HasVars() const { return HasVars_; }
  bool HasDeferredCalc() const { return HasDeferredCalc_; }
  // The stored values in id order.
  const std::vector<std::pair<int32_t, TLumoraPropertyValue>>& Values() const { return Values_; }
  size_t Count() const { return Values_.size(); }
  // A snapshot of the stored ids.
  std::vector<int32_t> PropertyIds() const;

  // ---- Sharing (elements styled alike read one block; see TLumoraDocumentBase::ShareDeclarations)
  // No value holds component values (custom properties, var(), deferred math): such values are worked on in
  // place per element, so the block can be read by several elements.
  bool IsShareable() const;
  // The same values (bit for bit), orders and counter as Other. Only for shareable blocks.
  bool SameValues(const TLumoraStyle& Other) const;
  // A hash of what SameValues compares.
  size_t ValuesHash() const;
  // A new block with copies of this one's values, orders and counter.
  std::unique_ptr<TLumoraStyle> Clone() const;
  // The same, shared, with room for Room more values (what the copy is about to have added).
  std::shared_ptr<TLumoraStyle> SharedCopy(size_t Room) const;
  // Room for Count values in all.
  void Reserve(size_t Count) { Values_.reserve(Count); }
  // How many ids of the blocks, together, this block does not have yet.
  size_t CountNewIds(std::span<const TLumoraStyle* const> Blocks) const;

 private:
  // Copy := this block, with room for Room more values.
  void CopyInto(TLumoraStyle& Copy, size_t Room) const;

  std::vector<std::pair<int32_t, TLumoraPropertyValue>> Values_;  // sorted by id
  int32_t Counter_ = 0;
  int32_t FixedOrder_ = 0;
  bool HasVars_ = false;
  bool HasDeferredCalc_ = false;
};
