// The node of the engine's element tree: every HTML element, text run, white-space run, comment, script,
// style and ::before/::after box.
//
// Layering (every engine library follows it): lumora_css holds what reads only CSS text and values;
// lumora_dom holds the element tree, the host interface and every CSS step that reads elements, the document
// or render items; layout and the document sit above. What this library calls on the document or on render
// items is declared here, in TLumoraDocumentBase and TLumoraRenderItemBase, which the document and layout's
// items derive from; render items are made through the classes layout registers (render_item_base.h). No
// header includes one of a library above, and no CMake target names one.
//
// An element holds the tree links, its document, its computed style, the render items built from it and
// (an HTML element) the selectors that matched it and its CSS counters, and declares the virtual operations
// through which the document, the cascade, layout and painting talk to any kind of node. The base gives each
// a neutral body (false, null, -1, empty, nothing); the element kinds override what they change.
//
// Life cycle: made for a document and registered with TLumoraDocumentBase::AddElement (the document owns
// it) → linked with AppendChild/InsertChildBefore → styled (computed style filled) → given render items at
// each render-tree rebuild (ClearRenderItems first, then CreateRenderItem from the root) → freed only by the
// document. Child lists do not own their elements.
#pragma once

#include "base/enum_set.h"
#include "render/css/css_properties.h"
#include "render/css/css_selector.h"
#include "render/dom/container.h"
#include "render/dom/html_attribute.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TLumoraDocumentBase;
class TLumoraRenderItemBase;
struct TLumoraCompoundSelector;
class TLumoraStylesheet;
class TLumoraStyle;

// Match flags of the selector-matching operations, or-ed together.
enum : int32_t {
  mfNoMatch = 0,
  mfMatched = 1,
  mfPseudoClassAssumed = 2,  // a pseudo-class was assumed, not evaluated
  mfBefore = 16,             // the selector names ::before
  mfAfter = 32,              // the selector names ::after
};

// Modifier keys held with a key press.
enum TLumoraShiftKey : uint8_t { lskShift, lskAlt, lskCtrl };
using TLumoraShiftState = TEnumSet<TLumoraShiftKey, 8>;

class TLumoraElement;
// Makes a ::before (IsBefore) or ::after box for Document, registered with it; null when it cannot.
using TLumoraPseudoElementHook = TLumoraElement* (*)(TLumoraDocumentBase* Document, bool IsBefore);
// Set once at start-up by the code that implements ::before and ::after boxes; null until then.
extern TLumoraPseudoElementHook CreatePseudoElementHook;

// The render items of one element in the current render tree (not owned), in one pointer: nearly every
// element has one item, which One_ holds; a second one (an inline box split around blocks) moves the list
// to a heap vector, whose address One_ then holds with its lowest bit set (items and vectors are aligned,
// so that bit is free).
class TLumoraRenderItemList {
 public:
  TLumoraRenderItemList() = default;
  ~TLumoraRenderItemList() { clear(); }
  TLumoraRenderItemList(const TLumoraRenderItemList&) = delete;
  TLumoraRenderItemList& operator=(const TLumoraRenderItemList&) = delete;

  TLumoraRenderItemBase* const* begin() const { return Many() ? Many()->data() : &One_; }
  TLumoraRenderItemBase* const* end() const {
    return Many() ? Many()->data() + Many()->size() : &One_ + (One_ ? 1 : 0);
  }
  size_t size() const { return static_cast<size_t>(end() - begin()); }
  bool empty() const { return begin() == end(); }
  TLumoraRenderItemBase* operator[](size_t I) const { return begin()[I]; }
  TLumoraRenderItemBase* front() const { return *begin(); }
  void push_back(TLumoraRenderItemBase* Item) {
    std::vector<TLumoraRenderItemBase*>* many = Many();
    if (!many && !One_ && Item) {
      One_ = Item;
      return;
    }
    if (!many) {
      auto list = std::make_unique<std::vector<TLumoraRenderItemBase*>>();
      if (One_) list->push_back(One_);
      many = list.release();
      One_ = reinterpret_cast<TLumoraRenderItemBase*>(reinterpret_cast<uintptr_t>(many) | 1);
    }
    many->push_back(Item);
  }
  void clear() {
    std::unique_ptr<std::vector<TLumoraRenderItemBase*>> many(Many());  // frees the heap list, if any
    One_ = nullptr;
  }

 private:
  std::vector<TLumoraRenderItemBase*>* Many() const {
    const auto bits = reinterpret_cast<uintptr_t>(One_);
    return bits & 1 ? reinterpret_cast<std::vector<TLumoraRenderItemBase*>*>(bits & ~uintptr_t{1}) : nullptr;
  }

  TLumoraRenderItemBase* One_ = nullptr;  // the only item, or the tagged heap list (see above)
};

class TLumoraElement {
 public:
  // No parent, no children, initial computed style, no render items, no used selectors, no counters.
  explicit TLumoraElement(TLumoraDocumentBase* Document);
  virtual ~TLumoraElement();
  TLumoraElement(const TLumoraElement&) = delete;
  TLumoraElement& operator=(const TLumoraElement&) = delete;

  // ---- Virtual operations
  // Appends to List every element of this subtree that Selector matches, in document order.
  virtual void SelectAll(const TLumoraCssSelector& Selector, std::vector<TLumoraElement*>& List);
  virtual bool AppendChild(TLumoraElement* Child);
  // Room for Count more children, for a caller that knows how many it is about to append.
  virtual void ReserveChildren(size_t Count);
  virtual bool InsertChildBefore(TLumoraElement* Child, TLumoraElement* Before);
  virtual bool RemoveChild(TLumoraElement* Child);
  virtual void ClearChildren();
  // The interned id attribute; -1 without one.
  virtual int32_t GetIdAttributeId() const;
  // The interned tag name; -1 for nodes without one.
  virtual int32_t GetTagId() const;
  virtual std::string GetTagName() const;
  virtual void SetTagName(std::string_view Name);
  virtual void AppendData(std::string_view Text);
  virtual void SetAttribute(std::string_view Name, std::string_view Value);
  // Sets the attributes of an attribute map (each name once) as SetAttribute would one after another; the
  // base does exactly that.
  virtual void SetAttributes(const std::vector<TLumoraHtmlAttribute>& Map);
  virtual std::string GetAttribute(std::string_view Name, std::string_view Default) const;
  virtual void ApplyStylesheet(const TLumoraStylesheet& Stylesheet);
  virtual void RefreshDynamicStyles();
  virtual void ComputeStyle(bool Recursive);
  // Match flags (mfMatched, ...); Evaluate false assumes the state-dependent pseudo-classes.
  virtual int32_t MatchSelectorList(const TLumoraCssSelectorList& List, bool Evaluate);
  virtual int32_t MatchSelector(const TLumoraCssSelector& Selector, bool Evaluate);
  virtual int32_t MatchCompound(const TLumoraCompoundSelector& Selector, bool Evaluate);
  virtual TLumoraElement* FindMatchingAncestor(const TLumoraCssSelector& Selector, bool Evaluate,
                                               bool& Dynamic);
  // Element is found by following the parent links up from this element's parent (so not this element).
  virtual bool HasAncestor(const TLumoraElement* Element) const;
  virtual TLumoraElement* MatchPrevSibling(TLumoraElement* Child, const TLumoraCssSelector& Selector,
                                           bool Evaluate, bool& Dynamic);
  virtual TLumoraElement* MatchAnyPrevSibling(TLumoraElement* Child, const TLumoraCssSelector& Selector,
                                              bool Evaluate, bool& Dynamic);
  // Turns a pseudo-class on or off; true when that changed anything.
  virtual bool SetPseudoClass(int32_t PseudoClassId, bool On);
  virtual bool IsCollapsibleSpace() const;
  virtual bool IsSpace() const;
  virtual bool IsComment() const;
  virtual bool IsBody() const;
  virtual bool IsBreak() const;
  virtual bool JoinsWith(const TLumoraElement* Previous) const;
  virtual bool IsText() const;
  virtual bool IsReplaced() const;
  // Pointer and focus events; the results say whether a pseudo-class changed.
  virtual bool MouseOver();
  virtual bool MouseLeave();
  virtual bool MouseDown();
  virtual bool MouseUp(bool IsClick);
  virtual bool DoubleClick();
  virtual void Click();
  virtual void DoFocus();
  virtual void DoBlur();
  // Keyboard input for the focused element; true when handled. Character is UTF-8 text.
  virtual bool KeyDown(int32_t Key, TLumoraShiftState Shift);
  virtual bool KeyPress(std::string_view Character);
  virtual bool CanFocus() const;
  virtual bool MouseMove(float X, float Y);
  virtual bool MouseWheel(int32_t Delta);
  // The cursor over (X, Y): the computed cursor.
  virtual std::string GetCursor(float X, float Y) const;
  virtual void AppendTextContent(std::string& Text) const;
  virtual std::string GetText() const;
  // The empty text extended by AppendTextContent.
  virtual std::string GetTextContent() const;
  virtual void SetTextContent(std::string_view Text);
  virtual void ParseAttributes();
  virtual void GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth);
  virtual void MergeStyle(const TLumoraStyle& Style);
  // Paints the element's box or content for Item at (X, Y); Clip is the painting area.
  virtual void Draw(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                    TLumoraRenderItemBase* Item);
  virtual void DrawBackground(TLumoraDrawContext Context, float X, float Y, const TLumoraPosition& Clip,
                              TLumoraRenderItemBase* Item);
  // Structural tests of Child among this element's children (Selectors: the "of S" list, null for none).
  virtual bool IsNthChild(const TLumoraElement* Child, int32_t A, int32_t B, bool OfType,
                          const TLumoraCssSelectorList* Selectors);
  virtual bool IsNthLastChild(const TLumoraElement* Child, int32_t A, int32_t B, bool OfType,
                              const TLumoraCssSelectorList* Selectors);
  virtual bool IsOnlyChild(const TLumoraElement* Child, bool OfType);
  // The background to paint for this element (Propagated: asked by the root for its body); null for none.
  virtual TLumoraBackground* GetBackground(bool Propagated);
  // The render item of this element's computed display, with the items of its children, its parent link
  // set to ParentItem; null for display none (the subtree gets no boxes) and for a display whose class is
  // not registered. Items of table displays (inline-table, table ... table-row-group) are registered with
  // the document for the anonymous-table fix-up.
  virtual std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase* ParentItem);
  virtual void ClearRenderItems();
  virtual void ResetStyle();
  virtual bool IsChildSuppressed(const TLumoraElement* Child) const;
  // Computed display none, for a child its parent suppresses (a closed details element's content).
  virtual void HideBox();
  virtual std::string DebugDescription() const;

  // ---- Tree and state
  TLumoraElement* GetParent() const { return Parent; }
  // Sets the link only; the parent's child list is not touched.
  void SetParent(TLumoraElement* NewParent) { Parent = NewParent; }
  TLumoraDocumentBase* GetDocument() const { return Document; }
  // The children in document order (not owned); kinds that hold children keep the list, every other node
  // (each text run) reads one shared empty list, so that a leaf carries no list.
  virtual const std::vector<TLumoraElement*>& GetChildren() const;
  bool IsRoot() const { return Parent == nullptr; }
  bool IsAnonymousBox() const { return AnonymousBox; }
  void SetAnonymousBox(bool Value) { AnonymousBox = Value; }
  // The computed style, for reading: it may be a record other elements read too (see ShareCss).
  const TLumoraCssProperties& GetCss() const { return *Css; }
  const TLumoraCssProperties& GetComputedCss() const { return *Css; }
  // The computed style for writing: this element's private record, a copy of the shared one taken first
  // when it reads one. It stays private until the next ShareCss (a restyle shares it again).
  TLumoraCssProperties& MutableCss();
  const TLumoraRenderItemList& GetRenderItems() const { return RenderItems; }
  void AddRenderItem(TLumoraRenderItemBase* Item) { RenderItems.push_back(Item); }
  TLumoraRenderItemBase* GetFirstRenderItem() const { return RenderItems.empty() ? nullptr : RenderItems[0]; }
  const std::vector<TLumoraUsedSelector>* GetUsedSelectors() const { return UsedSelectorList(); }
  // Forgets the records before a full restyle, which records about as many again: their room stays.
  void FreeUsedSelectors() {
    if (TRare* rare = RareRecord(/*Make=*/false)) rare->UsedSelectors.clear();
  }
  void FreeCounters();

  // ---- Display tests (computed display, position, float and overflow)
  // Displayed, and neither absolutely nor fixed positioned.
  bool IsInNormalFlow() const;
  // inline, inline-block, inline-table, inline-text, inline-flex, inline-grid.
  bool IsInlineLevel() const;
  // inline-block, inline-table, inline-flex, inline-grid.
  bool IsAtomicInline() const;
  // block, list-item, table, flex, grid, flow-root.
  bool IsBlockLevel() const;
  // Any position but static (relative and sticky count).
  bool IsPositioned() const;
  bool IsFloated() const;
  // A block in a flex or grid container; inline-block, table-caption, table-cell, flex, inline-flex, grid,
  // inline-grid, flow-root; the root; a float; absolute or fixed position; overflow other than visible.
  bool EstablishesFormattingContext() const;
  // A space run, a comment or display none: the anonymous-table fix-up passes over it.
  bool IsSkippable() const;

  // ::before and ::after boxes through CreatePseudoElementHook: the ::before box goes before the first child,
  // the ::after box after the last. Null, with the tree unchanged, when there is no hook or it makes no box.
  TLumoraElement* CreateBeforeBox();
  TLumoraElement* CreateAfterBox();

  // ---- CSS counters (names are interned ids; values are stored clamped to 32 bits)
  // Among the preceding siblings, nearest first, the first whose own counters hold Name (Value set); null
  // with Value 0 when there is no parent or none does. Descendants of the siblings are not searched.
  TLumoraElement* FindCounterInPrevSiblings(int32_t Name, int32_t& Value) const;
  // For this element, then each ancestor: its own counters, then its preceding siblings; the first hit gives
  // Holder and Value. False with (null, 0) when no counter of that name is in scope.
  bool FindCounter(int32_t Name, TLumoraElement*& Holder, int32_t& Value) const;
  // Sets this element's own counter (created on demand), clamping Value to the 32-bit range. Nothing for a
  // kind that keeps no counters (only HTML elements keep them).
  void SetCounter(int32_t Name, int64_t Value);
  // Adds Delta to the counter in scope, or instantiates one with value Delta on the parent (on the parent of
  // the element of a ::before/::after box; on this element when there is none). Sums are formed in 64 bits
  // and clamped.
  void IncrementCounter(int32_t Name, int64_t Delta);
  // Takes this element's own counter away (nothing when absent).
  void RemoveCounter(int32_t Name);
  // This element's own counters; null until the first.
  const std::map<int32_t, int32_t>* GetCounters() const { return CounterMap(); }
  // Value in the list-style-type named StyleName (exact, case-sensitive); decimal for other names.
  static std::string FormatCounter(int32_t Value, std::string_view StyleName);
  // counter(NameText, StyleName): the value in scope (0 when none) formatted.
  std::string CounterText(std::string_view NameText, std::string_view StyleName) const;
  // counters(name, separator[, style]) from its comma-separated argument texts: every value in scope from
  // the outermost to the innermost, joined by the separator; '' for fewer than two arguments.
  std::string CountersText(const std::vector<std::string>& Args) const;

 protected:
  // Puts a private record (see MutableCss) into the document's table of shared records, so that elements
  // whose styles came out the same read one record. Nothing for an element its document has not
  // registered (it may outlive the document) or one that reads a shared record already.
  void ShareCss();

  // Makes Record the private computed style (see Css), freeing the private record held before.
  void OwnCss(std::unique_ptr<TLumoraCssProperties> Record);
  // Points Css at a borrowed record (see Css), freeing the private record held before (so Record is not
  // that one). Not for a shared record: the element must have left the table first.
  void BorrowCss(const TLumoraCssProperties* Record);

  TLumoraElement* Parent = nullptr;  // not owned; null for the root and for detached nodes
  TLumoraDocumentBase* Document;
  // The computed style, never null, in one of three states:
  //  - private: CssOwned, the element's own record, written in place and freed with the element
  //    (MutableCss and OwnCss make this state);
  //  - shared: CssShared, Css counted in the document's table (ShareCss; MutableCss and the destructor
  //    leave it through TLumoraDocumentBase::UnshareStyle);
  //  - borrowed: a record that is never written and not counted: every new element's record of initial
  //    values, and the text runs' records the document keeps (TLumoraElText, BorrowCss).
  const TLumoraCssProperties* Css = nullptr;
  TLumoraRenderItemList RenderItems;
  // The registry slot and the flags share one 32-bit word at the end, so that a derived kind's first
  // 4-byte member fills the rest of the last 8 bytes (a text run keeps its width there).
  // This element's slot in its document's registry (TLumoraDocumentBase::AddElement); kNotRegistered
  // until then. Kept here rather than in a map beside the registry. A registry holds fewer slots than
  // kNotRegistered (some 268 million; AddElement refuses more).
  static constexpr uint32_t kNotRegistered = (uint32_t{1} << 28) - 1;
  uint32_t RegistrySlot : 28 = kNotRegistered;
  uint32_t AnonymousBox : 1 = 0;  // made by the anonymous-table fix-up
  uint32_t CssShared : 1 = 0;     // Css is counted in the document's table (ShareCss)
  uint32_t CssOwned : 1 = 0;      // Css is this element's private record, freed with it
  // A bit the element kinds may use for their own state (a text run: shown as one collapsed space).
  uint32_t KindFlag : 1 = 0;

  // What no text run carries, kept out of the base. Only HTML elements hold one (in place, as nearly every
  // one matches some selector); every other kind answers null, so that a text run, of which a page holds
  // one per word and space, keeps no slot for it.
  struct TRare {
    // The selectors that matched structurally at the last cascade.
    std::vector<TLumoraUsedSelector> UsedSelectors;
    // CSS counters instantiated here, by counter-name id; null until the first.
    std::unique_ptr<std::map<int32_t, int32_t>> Counters;
  };
  // The record (a kind may make it only when Make is set). Null for a kind that keeps none.
  virtual TRare* RareRecord(bool Make);
  const TRare* RareIfAny() const { return const_cast<TLumoraElement*>(this)->RareRecord(/*Make=*/false); }
  // Null when no selector matched.
  std::vector<TLumoraUsedSelector>* UsedSelectorList() const {
    TRare* rare = const_cast<TLumoraElement*>(this)->RareRecord(/*Make=*/false);
    return rare && !rare->UsedSelectors.empty() ? &rare->UsedSelectors : nullptr;
  }
  std::map<int32_t, int32_t>* CounterMap() const {
    const TRare* rare = RareIfAny();
    return rare ? rare->Counters.get() : nullptr;
  }

  friend class TLumoraDocumentBase;  // keeps RegistrySlot
};
