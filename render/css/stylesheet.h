// Stylesheets: the parsed rules of one cascade origin, with their at-rules interpreted, their selectors in
// cascade order, and an index so that an element tests only the selectors that can match it.
//
// States: filling (ParseStylesheet, any number of times: rules and selector orders accumulate) → indexed
// (BuildSelectorIndex: selectors sorted, index built) → read by the cascade, with UpdateMedia re-evaluating
// the media lists whenever the document's media features change. @media, @layer, @supports and @font-face
// are interpreted; @charset and @import are skipped (nothing is loaded).
//
// Ownership: the sheet owns its selectors, declaration blocks, media query lists and list-lists; selectors
// point at their block and list-list. Every media query list is owned once, by MediaLists, however many
// list-lists share it.
#pragma once

#include "render/css/ancestor_filter.h"
#include "render/css/css_parser.h"
#include "render/css/css_selector.h"
#include "render/css/font_face.h"
#include "render/css/media_query.h"
#include "render/css/style.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

// One rule of the selector index: the selector and the names it asks of its ancestors, which the cascade's
// ancestor filter checks before matching it.
struct TLumoraIndexedSelector {
  TLumoraCssSelector* Selector = nullptr;  // owned by the sheet
  TLumoraAncestorHashes AncestorHashes{};
};
using TLumoraSelectorIndexList = std::vector<TLumoraIndexedSelector>;

class TLumoraStylesheet {
 public:
  TLumoraStylesheet();
  ~TLumoraStylesheet();
  TLumoraStylesheet(const TLumoraStylesheet&) = delete;
  TLumoraStylesheet& operator=(const TLumoraStylesheet&) = delete;

  // Adds the rules of a CSS text. BaseUrl resolves the URLs of its declarations; QuirksMode is the
  // document's mode; Media (the style or link element's media attribute, taken over) applies to every rule;
  // TopLevel for a whole stylesheet.
  void ParseStylesheet(std::string_view Text, std::string_view BaseUrl, uint8_t QuirksMode,
                       std::unique_ptr<TLumoraMediaQueryListList> Media, bool TopLevel);
  // Gives Selector the next order and appends it.
  void AddSelector(std::unique_ptr<TLumoraCssSelector> Selector);
  // Sorts the selectors into cascade order and indexes them by the most selective part of the rightmost
  // compound: its first id, else its first class, else its tag, else as universal. Each entry keeps the
  // hashes of what the selector asks of its ancestors (at most kMaxAncestorHashes).
  void BuildSelectorIndex();
  // The index lists (in cascade order); null when there is none or the sheet is not indexed.
  const TLumoraSelectorIndexList* SelectorsByTag(int32_t TagId) const;
  const TLumoraSelectorIndexList* SelectorsByClass(int32_t ClassId) const;
  const TLumoraSelectorIndexList* SelectorsById(int32_t IdValueId) const;
  const TLumoraSelectorIndexList* UniversalSelectors() const;
  // Updates every media list-list to Features.
  void UpdateMedia(const TLumoraMediaFeatures& Features);
  // Some media list-list would give another result under New than under Old.
  bool MediaChanged(const TLumoraMediaFeatures& Old, const TLumoraMediaFeatures& New) const;

  // Where @font-face rules go; null ignores them (set by the document while it parses author CSS).
  std::vector<std::unique_ptr<TLumoraFontFaceEntry>>* FontFaces = nullptr;

  const TLumoraCssSelectorList& Selectors() const { return Selectors_; }
  const std::vector<std::unique_ptr<TLumoraStyle>>& Styles() const { return Styles_; }
  const std::vector<std::unique_ptr<TLumoraMediaQueryListList>>& MediaListLists() const {
    return MediaListLists_;
  }
  int32_t SelectorCount() const { return SelectorCount_; }
  bool Indexed() const { return Indexed_; }

 private:
  // These take the tokens of what they are given into the styles they build.
  void AddRules(TLumoraCssTokenList&& Tokens, std::string_view BaseUrl, uint8_t QuirksMode,
                TLumoraMediaQueryListList* Media, bool TopLevel);
  bool AddQualifiedRule(TLumoraCssRawRule& Rule, std::string_view BaseUrl, uint8_t QuirksMode,
                        TLumoraMediaQueryListList* Media);
  void AddMediaRule(TLumoraCssRawRule& Rule, std::string_view BaseUrl, uint8_t QuirksMode,
                    TLumoraMediaQueryListList* Parent);

  using TIndex = std::unordered_map<int32_t, TLumoraSelectorIndexList>;
  TLumoraCssSelectorList Selectors_;
  std::vector<std::unique_ptr<TLumoraStyle>> Styles_;
  std::vector<std::unique_ptr<TLumoraMediaQueryListList>> MediaListLists_;
  std::vector<std::unique_ptr<TLumoraMediaQueryList>> MediaLists_;
  int32_t SelectorCount_ = 0;
  TIndex ByTag_, ByClass_, ById_;
  TLumoraSelectorIndexList Universal_;
  bool Indexed_ = false;
};

// An @supports condition (its prelude); true when the engine supports it.
bool EvaluateSupportsCondition(TLumoraCssTokenSpan Tokens, int32_t Depth);
bool EvaluateSupportsTerm(const TLumoraCssToken& Token, int32_t Depth);
