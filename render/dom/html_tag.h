// Elements with a tag: attributes with the parsed id and classes, the cascaded declaration block, the
// dynamic pseudo-classes, selector matching, the cascade's entry points and the typed property getters the
// style computation reads.
//
// TLumoraHtmlTag is every element that has a tag name; the element kinds with their own behaviour derive from
// it. Its declaration block (Style) is rebuilt at every full restyle: ResetStyle empties it, the cascade
// merges the master rules, the presentational attributes, the author and user rules into it (MergeStyle),
// and ComputeStyle adds the style attribute, substitutes var() and fills the computed style.
//
// Pseudo-class state: PseudoClasses holds lsid_root on the root and the dynamic ones (hover, active, focus,
// focus-within, checked) as MouseOver / MouseLeave / MouseDown / MouseUp / SetPseudoClass set them; each of
// those reports whether anything changed, and the document then runs the dynamic restyle.
//
// Matching never backtracks into work it has already shown to be useless: a left part that failed against
// every ancestor fails for every farther start too, and one that failed against a parent fails for every
// sibling (see MatchSelector). Sibling positions for :nth-child() and friends are kept per parent until its
// child list changes.
#pragma once

#include "render/css/style.h"
#include "render/dom/element.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TLumoraContainer;
struct TNthCache;
struct TCounterHolderIndex;

// What an element's counter-reset and counter-increment declarations did at the last cascade: the resets by
// name, the resets before a running refresh of the dynamic styles, and the increments it applied.
struct TCounterBook {
  std::map<int32_t, int32_t> Resets;
  std::map<int32_t, int32_t> PrevResets;
  std::map<int32_t, int32_t> Increments;
};

class TLumoraHtmlTag : public TLumoraElement {
 public:
  explicit TLumoraHtmlTag(TLumoraDocumentBase* Document);
  ~TLumoraHtmlTag() override;

  // An anonymous box (no tag) for the table fix-up, registered with Parent's document: CssText becomes its
  // declarations, its parent link is set (the caller inserts it into the child list) and its style is
  // computed.
  static TLumoraHtmlTag* CreateAnonymous(TLumoraElement* Parent, std::string_view CssText);

  // ---- Tree
  bool AppendChild(TLumoraElement* Child) override;
  void ReserveChildren(size_t Count) override { Children.reserve(Children.size() + Count); }
  bool InsertChildBefore(TLumoraElement* Child, TLumoraElement* Before) override;
  bool RemoveChild(TLumoraElement* Child) override;
  // Removes every child from the document (freeing it and its subtree), last to first.
  void ClearChildren() override;
  const std::vector<TLumoraElement*>& GetChildren() const override { return Children; }
  // Gives back the child list's spare room.
  void ShrinkChildList() { Children.shrink_to_fit(); }
  void SelectAll(const TLumoraCssSelector& Selector, std::vector<TLumoraElement*>& List) override;

  // ---- Tag and attributes
  int32_t GetIdAttributeId() const override { return IdAttrId; }
  int32_t GetTagId() const override { return TagId; }
  std::string GetTagName() const override;
  void SetTagName(std::string_view Name) override;
  // Stores the attribute under Name as written; class and id (names compared without ASCII case) also set
  // ClassNames/ClassIds and IdAttrId (values lowered in quirks mode).
  void SetAttribute(std::string_view Name, std::string_view Value) override;
  std::string GetAttribute(std::string_view Name, std::string_view Default) const override;
  // The attribute is present (GetAttribute with a default no value can equal).
  bool HasAttribute(std::string_view Name) const;
  // Takes the attribute away; true when it was there.
  bool RemoveAttribute(std::string_view Name);
  // The attributes in name order.
  const std::vector<std::pair<std::string, std::string>>& Attributes() const { return Attributes_; }
  // The value of the attribute Name; null when there is none.
  const std::string* FindAttribute(std::string_view Name) const;
  // On an element without attributes the store is built in one step (sorted once), then class and id are
  // read; otherwise one by one.
  void SetAttributes(const std::vector<TLumoraHtmlAttribute>& Map) override;
  const std::vector<std::string>& ClassNames() const { return ClassNames_; }
  // Sorted ascending, duplicates kept.
  const std::vector<int32_t>& ClassIds() const { return ClassIds_; }
  bool HasClass(int32_t ClassId) const;

  // ---- Declarations and the cascade
  // The declaration block, for reading: it may be a block other elements read too (see ShareDeclarations);
  // an empty one before the first declaration.
  const TLumoraStyle& Style() const;
  // The declaration block for writing: this element's private block, a copy of the shared one taken first
  // when it reads one.
  TLumoraStyle& MutableStyle(size_t Room = 0);
  void ApplyStylesheet(const TLumoraStylesheet& Stylesheet) override;
  void RefreshDynamicStyles() override;
  void ComputeStyle(bool Recursive) override;
  void MergeStyle(const TLumoraStyle& Style) override;
  void ResetStyle() override;
  void ParseAttributes() override;
  // The presentational declarations of this element alone (not its children); the kinds override it. The
  // dynamic refresh re-runs only this part.
  virtual void ParseOwnAttributes() {}

  // Typed getters of the declared values: the element's own value when it is of the getter's kind; else,
  // when Inherited or the declaration is inherit, ParentField when there is a parent; else Default.
  int32_t GetIntProperty(int32_t PropId, bool Inherited, int32_t Default, int32_t ParentField) const;
  TLumoraCssLength GetLengthProperty(int32_t PropId, bool Inherited, const TLumoraCssLength& Default,
                                     const TLumoraCssLength& ParentField) const;
  TLumoraWebColor GetColorProperty(int32_t PropId, bool Inherited, const TLumoraWebColor& Default,
                                   const TLumoraWebColor& ParentField) const;
  std::string GetStringProperty(int32_t PropId, bool Inherited, std::string_view Default,
                                std::string_view ParentField) const;
  float GetFloatProperty(int32_t PropId, bool Inherited, float Default, float ParentField) const;
  // A declared length list (grid tracks); null when not declared. Never inherited.
  const std::vector<TLumoraCssLength>* GetObjectProperty(int32_t PropId) const;
  // The custom property's tokens from this element or the nearest ancestor tag that declares it; null when
  // none does.
  const TLumoraCssTokenList* FindCustomProperty(int32_t PropId) const;

  // ---- Matching
  int32_t MatchSelectorList(const TLumoraCssSelectorList& List, bool Evaluate) override;
  // Right to left from this element. The flags of the rightmost compound, plus mfPseudoClassAssumed when a
  // compound on the matching path assumed one (and every flag of a compound reached by a child combinator).
  int32_t MatchSelector(const TLumoraCssSelector& Selector, bool Evaluate) override;
  int32_t MatchCompound(const TLumoraCompoundSelector& Selector, bool Evaluate) override;
  TLumoraElement* FindMatchingAncestor(const TLumoraCssSelector& Selector, bool Evaluate,
                                       bool& Dynamic) override;
  TLumoraElement* MatchPrevSibling(TLumoraElement* Child, const TLumoraCssSelector& Selector, bool Evaluate,
                                   bool& Dynamic) override;
  TLumoraElement* MatchAnyPrevSibling(TLumoraElement* Child, const TLumoraCssSelector& Selector,
                                      bool Evaluate, bool& Dynamic) override;
  bool IsNthChild(const TLumoraElement* Child, int32_t A, int32_t B, bool OfType,
                  const TLumoraCssSelectorList* Selectors) override;
  bool IsNthLastChild(const TLumoraElement* Child, int32_t A, int32_t B, bool OfType,
                      const TLumoraCssSelectorList* Selectors) override;
  bool IsOnlyChild(const TLumoraElement* Child, bool OfType) override;
  // button, fieldset, input, optgroup, option, select, textarea.
  bool IsFormControl() const;
  // A form control with a disabled attribute, or inside a disabled fieldset but not in its first legend.
  bool IsDisabled() const;

  // ---- Pseudo-classes, pointer and focus
  bool SetPseudoClass(int32_t PseudoClassId, bool On) override;
  bool HasPseudoClass(int32_t PseudoClassId) const;
  bool MouseOver() override;
  bool MouseLeave() override;
  bool MouseDown() override;
  bool MouseUp(bool IsClick) override;
  // Asks the host about this element, then its ancestors, innermost first and below the root, until the
  // host answers true.
  void Click() override;

  // ---- Text and the rest
  void AppendTextContent(std::string& Text) const override;
  void SetTextContent(std::string_view Text) override;
  void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) override;
  TLumoraBackground* GetBackground(bool Propagated) override;
  // Background, borders and outline (DrawBackground), then a list item's marker (clipped to the rounded
  // content box when the element does not show its overflow).
  void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
            TLumoraRenderItemBase* Item) override;
  // Inline boxes and table rows fragment by fragment (side borders and corners only on the first and last
  // fragment, decoration lines broken around replaced children); every other box whole. The root always
  // paints, over the whole clip rectangle.
  void DrawBackground(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                      TLumoraRenderItemBase* Item) override;
  // A list item's marker: bullets and images through the host, numbers drawn right-aligned with ".".
  // Pos is the item's content box in paint coordinates.
  void PaintListMarker(TLumoraDrawContext Context, const TLumoraPosition& Pos, TLumoraRenderItemBase* Item);
  std::string FormatListNumberFor(int32_t Index) const;
  std::string DebugDescription() const override;

  // ---- CSS counters
  // Records what the merged block Style resets and increments, and applies it (resets are only recorded
  // while a dynamic refresh has moved them aside).
  void RecordCounters(const TLumoraStyle& Style);
  // At the start of a dynamic refresh: takes this element's increments back and moves its resets aside.
  void UndoCounterIncrements();
  // At the end of a dynamic refresh: applies the difference between the old and the new resets.
  void ReapplyCounters();
  // The nearest child before Child whose own counters hold Name (Value set); null (Value 0) when none.
  // Answered from an index of the children's counters, kept until the child list changes.
  TLumoraElement* CounterHolderBefore(const TLumoraElement* Child, int32_t Name, int32_t& Value) const;
  // Child's own counters gained Name.
  void CounterHolderAdded(const TLumoraElement* Child, int32_t Name) const;

  // ::before box: the first child when tagged lsid__tag_before (the ::after box: the last child tagged
  // lsid__tag_after); else made when Create, else null.
  TLumoraElement* GetBeforeBox(bool Create);
  TLumoraElement* GetAfterBox(bool Create);

 protected:
  // Nearly every element with a tag matches some selector: the record is held in place.
  TRare* RareRecord(bool /*Make*/) override { return &Rare_; }

  std::vector<TLumoraElement*> Children;  // document order; not owned
  int32_t TagId = -1;                     // the interned lower-case tag name; -1 for an anonymous box
  int32_t IdAttrId = -1;                  // the interned id value; -1 without one

 private:
  // The index of Child in Children (ChildIndexHint makes walks in document order constant time); -1 when
  // it is not a child.
  int32_t ChildIndex(const TLumoraElement* Child);
  void ChildrenChanged() { ++ChildGeneration_; }
  const TNthCache& NthCache();
  // Matches S (structurally), merges its block where it applies and adds its record to Records
  // (cascade.cpp). With Pending, a block for this element itself is added there instead of merged (its
  // counters are recorded at once all the same).
  void ApplySelector(TLumoraCssSelector* S, std::vector<TLumoraUsedSelector>& Records,
                     std::vector<const TLumoraStyle*>* Pending);
  // Merges Blocks, in order, into the declaration block (cascade.cpp).
  void MergeBlocks(const std::vector<const TLumoraStyle*>& Blocks);
  // Puts the computed element's private block into the document's table (when shareable), so that elements
  // whose declarations came out the same read one block.
  void ShareDeclarations();
  // Reads the value of a class or id attribute (Name compared without ASCII case) into ClassNames/ClassIds
  // or IdAttrId; other names change nothing.
  void ReadIdentity(std::string_view Name, std::string_view Value);
  bool NthTest(const TLumoraElement* Child, int32_t A, int32_t B, bool OfType,
               const TLumoraCssSelectorList* Selectors, bool FromEnd);

  std::vector<std::string> ClassNames_;
  std::vector<int32_t> ClassIds_;
  // The declaration block: null while empty; shared (StyleShared_) once the style is computed, when another
  // element's block holds the same values (TLumoraDocumentBase::ShareDeclarations); never written while
  // shared.
  std::shared_ptr<TLumoraStyle> Style_;
  // Sorted by name, each name once: an element has few, and one list holds them all.
  std::vector<std::pair<std::string, std::string>> Attributes_;
  std::vector<int32_t> PseudoClasses_;
  int32_t ChildIndexHint_ = 0;
  bool StyleShared_ = false;    // Style_ is in the document's table and may be read by other elements
  bool CountersMoved_ = false;  // a refresh has moved the counter resets aside (CounterBook_->PrevResets)
  // How many used-selector records (the master sheet's) came before the presentational declarations.
  size_t PresentationalAt_ = 0;
  // Positions of the children for the structural pseudo-classes, valid while the generation is unchanged.
  uint64_t ChildGeneration_ = 1;
  std::unique_ptr<TNthCache> NthCache_;
  // Counter bookkeeping of the last cascade; null until a counter-reset or counter-increment applies, as
  // for nearly every element.
  std::unique_ptr<TCounterBook> CounterBook_;
  mutable std::unique_ptr<TCounterHolderIndex> CounterIndex_;
  // Used selectors and counters (TLumoraElement::RareRecord).
  TRare Rare_;
};

// The host of the element's document; null without a document.
TLumoraContainer* GetElementContainer(const TLumoraElement* Element);
// The document's MatchLang; false without a document.
bool MatchesLang(const TLumoraElement* Element, std::string_view Language);
// A text run: display inline-text.
inline bool IsTextRun(const TLumoraElement* Element) {
  return Element->GetComputedCss().Display == ldInlineText;
}

// ---- Presentational attributes into declarations
// The leading digits of the trimmed text (no sign); false, Value unchanged, when there are none.
bool ParseIntAttribute(std::string_view Text, int32_t& Value);
// A non-negative number (leading digits and "."), a trailing "%" making it a percentage.
bool ParseLengthAttribute(std::string_view Text, float& Value, bool& IsPercent);
bool ParseNonZeroLengthAttribute(std::string_view Text, float& Value, bool& IsPercent);
void AddPxAttribute(TLumoraStyle& Style, int32_t PropId, std::string_view Text);
void AddPxAttributeOrDefault(TLumoraStyle& Style, int32_t PropId, std::string_view Text, int32_t Default);
void AddLengthAttribute(TLumoraStyle& Style, int32_t PropId, std::string_view Text);
void AddNonZeroLengthAttribute(TLumoraStyle& Style, int32_t PropId, std::string_view Text);
// center, left and right (exactly) as -webkit-center, -webkit-left, -webkit-right; other values as written.
void AddAlignAttribute(TLumoraStyle& Style, std::string_view Value);
