// Media queries: the features a host reports, and media query lists parsed and evaluated against them with
// three-valued logic (false, true, unknown).
//
// Media Queries Level 4 with these limits: only the media types all, print and screen can match (the other
// known types and unknown names never do); exactly the 17 features of the feature table exist; lengths use
// fixed factors (16 px per em), viewport units count as pixels unconverted; values within 0.00001 compare
// equal. Parsed media objects never change; a list-list's Result changes only through Update.
#pragma once

#include "render/css/css_tokenizer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Media-type codes: 0 unrecognised, then the position in "all;print;screen;tty;tv;projection;handheld;
// braille;embossed;aural;speech" counted from 1.
enum : uint8_t {
  mtUnknown = 0,
  mtAll = 1,
  mtPrint = 2,
  mtScreen = 3,
  mtTty = 4,
  mtTv = 5,
  mtProjection = 6,
  mtHandheld = 7,
  mtBraille = 8,
  mtEmbossed = 9,
  mtAural = 10,
  mtSpeech = 11,
};

// What the host reports about its output (TLumoraContainer::GetMediaFeatures). Sizes are CSS pixels.
struct TLumoraMediaFeatures {
  uint8_t MediaType = mtUnknown;
  float Width = 0;  // the viewport
  float Height = 0;
  float DeviceWidth = 0;  // the output device
  float DeviceHeight = 0;
  int32_t Color = 0;       // bits per colour component; 0 on a monochrome device
  int32_t ColorIndex = 0;  // entries of the colour lookup table; 0 without one
  int32_t Monochrome = 0;  // bits per pixel of a monochrome device; 0 otherwise
  float Resolution = 0;    // dots per inch
  bool DarkColorScheme = false;

  void Clear() { *this = TLumoraMediaFeatures{}; }
};

// Three-valued results.
enum : uint8_t { mrFalse = 0, mrTrue = 1, mrUnknown = 2 };
uint8_t MediaNot(uint8_t A);
uint8_t MediaAnd(uint8_t A, uint8_t B);
uint8_t MediaOr(uint8_t A, uint8_t B);

// Comparison codes: equal, less, greater, less or equal, greater or equal, not equal.
enum : int32_t {
  mcEqual = 61,
  mcLess = 60,
  mcGreater = 62,
  mcLessEqual = 1,
  mcGreaterEqual = 2,
  mcNotEqual = 3
};

// The description of one media feature.
struct TMfInfo {
  uint8_t Kind = 0;               // 0 range, 1 discrete
  uint8_t ValueType = 0;          // 0 length, 1 ratio, 2 resolution, 3 integer, 4 keyword
  std::vector<int32_t> Keywords;  // the interned keywords a keyword feature accepts
  bool Valid = false;
};
// The feature of a lower-case name; Valid false for names outside the table.
const TMfInfo& LookupMediaFeature(std::string_view Name);

// One feature test: Compare(feature, Op1, Value1), or for the two-sided range form
// Compare(Value1, Op1, feature) and Compare(feature, Op2, Value2).
struct TLumoraMediaFeature {
  std::string Name;  // lower case, without min- or max-
  float Value1 = 0;
  float Value2 = 0;
  int32_t Op1 = 0;
  int32_t Op2 = 0;
  bool Evaluate(const TLumoraMediaFeatures& Features) const;
};

struct TLumoraMediaCondition;

// A term in parentheses: a feature, a nested condition, or general enclosed (unknown).
struct TLumoraMediaInParens {
  uint8_t Kind = 0;  // 0 feature, 1 condition, 2 general enclosed
  std::unique_ptr<TLumoraMediaFeature> Feature;
  std::unique_ptr<TLumoraMediaCondition> Condition;
  uint8_t Evaluate(const TLumoraMediaFeatures& Features) const;
};

struct TLumoraMediaCondition {
  int32_t Op = 358;  // 358 and, 359 or, 168 not (the interned words)
  std::vector<std::unique_ptr<TLumoraMediaInParens>> Items;
  uint8_t Evaluate(const TLumoraMediaFeatures& Features) const;
};

// A new query is "not all", which never matches.
struct TLumoraMediaQuery {
  bool Negated = true;
  int32_t MediaType = mtAll;
  std::unique_ptr<TLumoraMediaCondition> Condition;
  uint8_t Evaluate(const TLumoraMediaFeatures& Features) const;
};

// The queries of one list; an empty list matches everything.
class TLumoraMediaQueryList {
 public:
  std::vector<std::unique_ptr<TLumoraMediaQuery>> Queries;
  // True for an empty list, else when some query is true (unknown is no match).
  bool Evaluate(const TLumoraMediaFeatures& Features) const;
};

// The AND of every media query list that encloses a rule, with the result of the last Update cached.
// Lists are owned (Add) or shared with their owner (AddShared).
class TLumoraMediaQueryListList {
 public:
  void Add(std::unique_ptr<TLumoraMediaQueryList> List);
  void AddShared(TLumoraMediaQueryList* List);
  // Hands the owned lists to the caller; the list-list keeps them as shared ones.
  std::vector<std::unique_ptr<TLumoraMediaQueryList>> TakeOwnedLists();
  const std::vector<TLumoraMediaQueryList*>& Lists() const { return Lists_; }
  // The result of the last Update (false before the first).
  bool IsActive() const { return Result_; }
  // Every list matches Features.
  bool Matches(const TLumoraMediaFeatures& Features) const;
  // Evaluates under Features; true when the cached result changed.
  bool Update(const TLumoraMediaFeatures& Features);

 private:
  std::vector<TLumoraMediaQueryList*> Lists_;
  std::vector<std::unique_ptr<TLumoraMediaQueryList>> Owned_;
  bool Result_ = false;
};

// A media query list from text (a media attribute); never null.
std::unique_ptr<TLumoraMediaQueryList> ParseMediaQueryList(std::string_view Text);
// A media query list from tokens (an @media prelude), which are copied, not changed. Never null; a query
// that does not parse becomes "not all".
std::unique_ptr<TLumoraMediaQueryList> ParseMediaQueryListTokens(TLumoraCssTokenSpan Tokens);
