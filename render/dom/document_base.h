// What the element tree, the style code and layout call on the document they belong to.
//
// The document proper (TLumoraDocument, in the views library) drives parsing, restyles, layout and
// painting; the libraries below it reach it only through this base class: its fields, its plain members
// and the virtual members with neutral bodies that the document overrides. Anything a lower library needs
// of the document is declared here, never by naming the views library.
//
// Ownership: the document owns every element registered with AddElement (freed by RemoveElement or with the
// document), the root render item, the font cache (fonts go back to the host when the document is freed),
// the computed-style records its elements share and the collected stylesheet texts. The host container must
// outlive the document. GUI thread only.
#pragma once

#include "render/css/css_selector.h"
#include "render/css/media_query.h"
#include "render/css/quirks_mode.h"
#include "render/graphics/css_length.h"
#include "render/graphics/font_description.h"
#include "render/graphics/types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TLumoraContainer;
class TLumoraCssProperties;
class TLumoraElement;
class TLumoraRenderItemBase;
class TLumoraFontObject;
using TLumoraFontHandle = TLumoraFontObject*;

// One author stylesheet collected from a style or link element: its text, the URL its references resolve
// against, and its media attribute (empty for all media).
struct TLumoraCssText {
  std::string Text;
  std::string BaseUrl;
  std::string Media;
};

// A font of the document's cache.
struct TLumoraFontItem {
  TLumoraFontHandle Font = nullptr;
  TLumoraFontMetrics Metrics;
};

class TLumoraStyle;

class TLumoraDocumentBase {
 public:
  explicit TLumoraDocumentBase(TLumoraContainer* Container);
  // Frees every registered element, then gives every cached font back to the host.
  virtual ~TLumoraDocumentBase();
  TLumoraDocumentBase(const TLumoraDocumentBase&) = delete;
  TLumoraDocumentBase& operator=(const TLumoraDocumentBase&) = delete;

  // The host; null for a document without one (nothing is measured or drawn then).
  TLumoraContainer* Container() const { return Container_; }
  TLumoraElement* Root() const { return Root_; }
  void SetRoot(TLumoraElement* Root) { Root_ = Root; }
  // qmNoQuirks, qmQuirks or qmLimitedQuirks.
  TLumoraQuirksMode Mode() const { return Mode_; }
  void SetMode(TLumoraQuirksMode Mode) { Mode_ = Mode; }
  // The media features last read from the host.
  const TLumoraMediaFeatures& Media() const { return Media_; }
  void SetMedia(const TLumoraMediaFeatures& Media) { Media_ = Media; }
  // Document coordinates of the most recent pointer press.
  TLumoraPointF MouseDownPoint() const { return MouseDownPoint_; }
  void SetMouseDownPoint(TLumoraPointF Point) { MouseDownPoint_ = Point; }
  TLumoraElement* FocusedElement() const { return FocusedElement_; }
  TLumoraElement* HoverElement() const { return HoverElement_; }
  void SetHoverElement(TLumoraElement* Element) { HoverElement_ = Element; }
  TLumoraElement* PressedElement() const { return PressedElement_; }
  void SetPressedElement(TLumoraElement* Element) { PressedElement_ = Element; }

  // ---- Elements
  // Takes ownership of Element (made for this document) and returns it. Throws std::length_error when the
  // registry is full (TLumoraElement::kNotRegistered slots), keeping Element out of it (freed).
  TLumoraElement* AddElement(std::unique_ptr<TLumoraElement> Element);
  // Frees Element and its subtree: the children first, last to first, each forgotten (ForgetElement) and,
  // when registered here, freed. A child this document does not own (a generated box's content) is only
  // forgotten. Nothing is unlinked from a parent that stays; the caller does that.
  void RemoveElement(TLumoraElement* Element);
  // Clears every reference the document keeps to Element; Element is not freed. The base clears the focus,
  // hover and pressed references; the document adds its own.
  virtual void ForgetElement(TLumoraElement* Element);
  // Element is registered here. Compares addresses only, so Element may be one already freed; linear in
  // the number of elements (for checks, not for loops: those use VisitElementsBackward).
  bool OwnsElement(const TLumoraElement* Element) const;
  // The registered elements in registration order.
  std::vector<TLumoraElement*> Elements() const;
  // Gives back the room the registry and the child lists grew into while a page was built (up to half of
  // what they hold: a page of words holds two pointers a run in them).
  void ShrinkElementLists();
  size_t ElementCount() const { return ElementCount_; }
  // Calls Visit for every element registered now, the last registered first. Visit may remove elements
  // (RemoveElement); one it removes before its turn is not visited.
  void VisitElementsBackward(const std::function<void(TLumoraElement*)>& Visit);
  // The first registered element, in registration order, whose id attribute is Id (Id lower-cased first in
  // quirks mode), leaving out anonymous boxes and ::before/::after boxes; null when none.
  TLumoraElement* GetElementById(std::string_view Id) const;

  // ---- Styles and fonts
  // Appends an author stylesheet when Text is not empty.
  void AddStylesheet(std::string_view Text, std::string_view BaseUrl, std::string_view Media);
  const std::vector<TLumoraCssText>& CssSources() const { return CssSources_; }
  void ClearCssSources() { CssSources_.clear(); }
  // The font for Description from the cache, made through the host on a miss (also kept when the host
  // gives none). A size of 0, or no host, gives null and zero metrics.
  TLumoraFontHandle GetFont(const TLumoraFontDescription& Description, TLumoraFontMetrics& Metrics);
  // Length in CSS pixels: percentages (and calc) against Base, absolute units at 96 per inch, em, ex and ch
  // from Metrics, rem from the root's computed font size (16 without a root), viewport units from Media();
  // keywords give 0; clamped with ClampCssPixels.
  float ToPixels(const TLumoraCssLength& Length, const TLumoraFontMetrics& Metrics, float Base) const;
  // The root's lang attribute is Language or begins with Language and "-" (ASCII case ignored).
  bool MatchLang(std::string_view Language) const;
  // The shared computed-style record stored under Key, null when there is none yet. Text runs keep one
  // record per distinct set of the values they take from their parents (a handful per page) instead of
  // one each; the records live as long as the document and are never changed once stored.
  TLumoraCssProperties* FindSharedStyle(std::string_view Key) const;
  // Stores Style under Key (which must be free) and returns it.
  TLumoraCssProperties* AddSharedStyle(std::string Key, std::unique_ptr<TLumoraCssProperties> Style);
  size_t SharedStyleCount() const { return SharedStyles_.size(); }
  // The computed-style records of the registered elements: one per distinct set of values, each with a
  // count of the elements that read it (TLumoraCssProperties::ShareCount). Records in the table are never
  // written; an element that restyles takes its record out first (UnshareStyle).
  // The table's record with Record's values, read by one more element; Record goes in itself when there is
  // none (its count 1) and is otherwise kept as the spare record CopyStyle fills next.
  const TLumoraCssProperties* ShareStyle(std::unique_ptr<TLumoraCssProperties> Record);
  // One reader of Record (a result of ShareStyle) leaves it. With Take it gets a private record with the
  // same values: Record itself, taken out of the table, when it was the last reader, else a copy. Without
  // Take the last reader's leaving frees Record, and the result is null.
  std::unique_ptr<TLumoraCssProperties> UnshareStyle(const TLumoraCssProperties* Record, bool Take);
  // A private record outside the table with From's values: the spare record when there is one (a restyle
  // makes one record per element and most of them turn out the same as one already in the table), else a
  // new one.
  std::unique_ptr<TLumoraCssProperties> CopyStyle(const TLumoraCssProperties& From);
  size_t StyleRecordCount() const { return StyleRecords_.size(); }
  // The declaration blocks of the elements: elements whose cascades came out the same (the same rules and
  // attributes, as most elements of a long page) read one block, which is never written while shared (an
  // element that restyles gets a private one). The table's block with Block's values (Block must be
  // shareable, TLumoraStyle::IsShareable), or Block itself, entered, when there is none. The table does not
  // keep blocks alive: the last element to leave a block frees it.
  std::shared_ptr<TLumoraStyle> ShareDeclarations(std::shared_ptr<TLumoraStyle> Block);
  // The blocks in the table that elements still read.
  size_t DeclarationBlockCount() const;
  // The block a style attribute's text parses to (TLumoraStyle::Parse without a base URL), parsed once per
  // text and kept unchanged while the document lives; elements add it with TLumoraStyle::CombineParsed.
  // Null for a new text once kMaxStyleAttributeBlocks texts are kept: the element parses it itself.
  const TLumoraStyle* ParsedStyleAttribute(std::string_view Text);
  static constexpr size_t kMaxStyleAttributeBlocks = 4096;
  // The style-attribute texts parsed and kept.
  size_t StyleAttributeBlockCount() const { return StyleAttributeBlocks_.size(); }
  // The cascade's working lists for one element at a time (TLumoraHtmlTag::ApplyStylesheet): the candidate
  // selectors and the records of those that matched. Kept between elements so that they stop allocating
  // once grown; each holds at most one sheet's selectors for one element (8 and 16 bytes an entry).
  std::vector<TLumoraCssSelector*>& CascadeCandidates() { return CascadeCandidates_; }
  std::vector<TLumoraUsedSelector>& CascadeRecords() { return CascadeRecords_; }
  std::vector<const TLumoraStyle*>& CascadePending() { return CascadePending_; }

  // ---- Render tree
  TLumoraRenderItemBase* GetRootRender() const { return RootRender_.get(); }
  void SetRootRender(std::unique_ptr<TLumoraRenderItemBase> Root);
  // Render items of table displays, for the anonymous-table fix-up (not owned).
  void AddTabular(TLumoraRenderItemBase* Item) { TabularItems_.push_back(Item); }
  const std::vector<TLumoraRenderItemBase*>& TabularItems() const { return TabularItems_; }
  void ClearTabularItems() { TabularItems_.clear(); }
  // The overflow rectangles of the fixed boxes laid out in the current render.
  void AddFixedBox(const TLumoraPosition& Box) { FixedBoxes_.push_back(Box); }
  const std::vector<TLumoraPosition>& FixedBoxes() const { return FixedBoxes_; }
  void ClearFixedBoxes() { FixedBoxes_.clear(); }

  // ---- Steps the document drives (neutral here)
  // The render tree needs a rebuild before the next layout.
  virtual void Invalidate();
  // A full restyle now, or when the running update ends.
  virtual void RequestRestyle();
  // Moves the focus (and the focus pseudo-class) to Element, null for none: the old element's DoBlur, then
  // the new one's DoFocus.
  virtual void SetFocusedElement(TLumoraElement* Element);
  // The selected byte range of a text run; false when it is not selected.
  virtual bool GetSelectionRange(const TLumoraElement* TextElement, int32_t& Start, int32_t& End) const;

 private:
  TLumoraContainer* Container_;
  TLumoraElement* Root_ = nullptr;
  TLumoraQuirksMode Mode_ = qmNoQuirks;
  TLumoraMediaFeatures Media_;
  TLumoraPointF MouseDownPoint_;
  TLumoraElement* FocusedElement_ = nullptr;
  TLumoraElement* HoverElement_ = nullptr;
  TLumoraElement* PressedElement_ = nullptr;
  // Registered elements in registration order; a removed element leaves a null slot until the list is
  // compacted (when half of it is empty, and not while VisitElementsBackward runs). Each element keeps
  // its slot's index (TLumoraElement::RegistrySlot); ElementCount_ counts the slots in use.
  bool HoldsElement(const TLumoraElement* Element) const;
  void CompactIfSparse();
  std::vector<std::unique_ptr<TLumoraElement>> Elements_;
  size_t ElementCount_ = 0;
  int32_t CompactionHeld_ = 0;
  std::vector<TLumoraCssText> CssSources_;
  std::unordered_map<std::string, TLumoraFontItem> Fonts_;
  // GetFont's last request and answer (an entry of Fonts_, which only grows while the document lives).
  TLumoraFontDescription LastFontDescription_;
  const TLumoraFontItem* LastFont_ = nullptr;
  // Keyed by the text runs' style keys; transparent lookup by string_view.
  struct TKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view Key) const { return std::hash<std::string_view>{}(Key); }
  };
  std::unordered_map<std::string, std::unique_ptr<TLumoraCssProperties>, TKeyHash, std::equal_to<>>
      SharedStyles_;
  // Keyed by ShareHash; several records may have one hash.
  std::unordered_multimap<size_t, std::unique_ptr<TLumoraCssProperties>> StyleRecords_;
  // A record ShareStyle found a twin for, kept for CopyStyle to fill (never in the table, count 0).
  std::unique_ptr<TLumoraCssProperties> SpareStyle_;
  // ShareDeclarations' table by TLumoraStyle::ValuesHash; entries whose block is gone are dropped as the
  // table grows (SweepAt_: the size at which the next sweep runs).
  std::unordered_multimap<size_t, std::weak_ptr<TLumoraStyle>> DeclarationBlocks_;
  std::unordered_map<std::string, std::unique_ptr<TLumoraStyle>, TKeyHash, std::equal_to<>>
      StyleAttributeBlocks_;
  size_t DeclarationSweepAt_ = 64;
  std::vector<TLumoraCssSelector*> CascadeCandidates_;
  std::vector<TLumoraUsedSelector> CascadeRecords_;
  std::vector<const TLumoraStyle*> CascadePending_;
  std::unique_ptr<TLumoraRenderItemBase> RootRender_;
  std::vector<TLumoraRenderItemBase*> TabularItems_;
  std::vector<TLumoraPosition> FixedBoxes_;
};
