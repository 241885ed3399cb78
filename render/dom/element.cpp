// The element tree's base node: neutral operations, display tests and the render-item mapping.
#include "render/dom/element.h"

#include "render/dom/document_base.h"
#include "render/dom/render_item_base.h"

// Holds the neutral behaviour that every kind of tree node inherits, together with the storage of
// the computed style and the step from elements to render items. Most operations here do nothing
// or give an empty answer, and a few build on other virtual ones. Style writes go through
// MutableCss, which makes the record private, and ShareCss, which hands it to the document's
// table; the two flags CssOwned and CssShared say who must release it. The display tests and
// CreateRenderItem read that same record, so it has to be filled before either is used.
TLumoraPseudoElementHook CreatePseudoElementHook = nullptr;

namespace {

// The record every element reads until it is first styled or written.
const TLumoraCssProperties& InitialCss() {
  // One record serves every new element by address. Neither flag is set for it, so no element
  // frees it or removes it from the table.
  static const TLumoraCssProperties kInitial;
  return kInitial;
}

}  // namespace

// Both style flags start at 0, which marks the initial record as borrowed: the first MutableCss
// copies it instead of writing into it.
TLumoraElement::TLumoraElement(TLumoraDocumentBase* Document) : Document(Document), Css(&InitialCss()) {}

TLumoraElement::~TLumoraElement() {
  // This must run while Css still names the counted record, since the next line overwrites the
  // pointer. ShareCss sets CssShared only when there is a document, so Document needs no null
  // test, but it must still be alive here.
  if (CssShared) Document->UnshareStyle(Css, /*Take=*/false);
  BorrowCss(nullptr);  // frees a private record
}

// Record must not be null, because Css is read everywhere without a test. CssOwned is set last, as
// BorrowCss clears it; set earlier, it would be lost and the record would leak.
void TLumoraElement::OwnCss(std::unique_ptr<TLumoraCssProperties> Record) {
  const TLumoraCssProperties* record = Record.release();
  BorrowCss(record);
  CssOwned = true;
}

// CssShared is left alone here, so a caller holding a shared record has to leave the table and
// clear that flag itself, as MutableCss does.
void TLumoraElement::BorrowCss(const TLumoraCssProperties* Record) {
  // The unique_ptr lives only for this statement, so the old record is deleted before Css is
  // pointed elsewhere.
  if (CssOwned) std::unique_ptr<const TLumoraCssProperties> old(Css);
  CssOwned = false;
  Css = Record;
}

TLumoraCssProperties& TLumoraElement::MutableCss() {
  // An element that already owns its record skips all of this, so repeated calls return the same
  // record without copying. The reference is good until the next ShareCss, OwnCss or BorrowCss.
  if (!CssOwned) {
    std::unique_ptr<TLumoraCssProperties> own;
    // A shared record is given up through the document, which keeps its count right; a borrowed
    // one is not counted and is only copied.
    if (CssShared)
      own = Document->UnshareStyle(Css, /*Take=*/true);
    else
      own = Document ? Document->CopyStyle(*Css) : Css->Clone();
    // Cleared before the private record is installed; left set, the destructor would try to take a
    // private record out of the table.
    CssShared = false;
    OwnCss(std::move(own));
  }
  // The private record: made here or by OwnCss from a writable one, never a shared or borrowed one.
  return const_cast<TLumoraCssProperties&>(*Css);
}

void TLumoraElement::ShareCss() {
  // The CssOwned test keeps borrowed records out of the table and makes a second call in a row do
  // nothing.
  if (!Document || RegistrySlot == kNotRegistered || !CssOwned) return;
  // Ownership moves from the flag to the unique_ptr, so CssOwned is cleared before the record is
  // passed on. Css must then take the pointer ShareStyle returns, since an equal record already in
  // the table may stand in for this one.
  std::unique_ptr<TLumoraCssProperties> own(&const_cast<TLumoraCssProperties&>(*Css));
  CssOwned = false;
  Css = Document->ShareStyle(std::move(own));
  CssShared = true;
}

// With null here, the base reports no used selectors and no counters, and FreeUsedSelectors has
// nothing to clear.
TLumoraElement::TRare* TLumoraElement::RareRecord(bool) { return nullptr; }

void TLumoraElement::SelectAll(const TLumoraCssSelector&, std::vector<TLumoraElement*>&) {}
bool TLumoraElement::AppendChild(TLumoraElement*) { return false; }
void TLumoraElement::ReserveChildren(size_t) {}
bool TLumoraElement::InsertChildBefore(TLumoraElement*, TLumoraElement*) { return false; }
bool TLumoraElement::RemoveChild(TLumoraElement*) { return false; }
void TLumoraElement::ClearChildren() {}
int32_t TLumoraElement::GetIdAttributeId() const { return -1; }
int32_t TLumoraElement::GetTagId() const { return -1; }
std::string TLumoraElement::GetTagName() const { return {}; }
void TLumoraElement::SetTagName(std::string_view) {}
void TLumoraElement::AppendData(std::string_view) {}
void TLumoraElement::SetAttribute(std::string_view, std::string_view) {}
// Each entry goes through the virtual SetAttribute in map order, so a kind that overrides only
// that one still receives the whole map.
void TLumoraElement::SetAttributes(const std::vector<TLumoraHtmlAttribute>& Map) {
  for (const TLumoraHtmlAttribute& a : Map) SetAttribute(a.Name, a.Value);
}
std::string TLumoraElement::GetAttribute(std::string_view, std::string_view Default) const {
  return std::string(Default);
}
void TLumoraElement::ApplyStylesheet(const TLumoraStylesheet&) {}
void TLumoraElement::RefreshDynamicStyles() {}
void TLumoraElement::ComputeStyle(bool) {}
int32_t TLumoraElement::MatchSelectorList(const TLumoraCssSelectorList&, bool) { return mfNoMatch; }
int32_t TLumoraElement::MatchSelector(const TLumoraCssSelector&, bool) { return mfNoMatch; }
int32_t TLumoraElement::MatchCompound(const TLumoraCompoundSelector&, bool) { return mfNoMatch; }
TLumoraElement* TLumoraElement::FindMatchingAncestor(const TLumoraCssSelector&, bool, bool&) {
  return nullptr;
}

// A null Element gives false, because the loop ends before null is ever compared. The cost grows
// with the depth of the node.
bool TLumoraElement::HasAncestor(const TLumoraElement* Element) const {
  for (const TLumoraElement* e = Parent; e; e = e->Parent)
    if (e == Element) return true;
  return false;
}

TLumoraElement* TLumoraElement::MatchPrevSibling(TLumoraElement*, const TLumoraCssSelector&, bool, bool&) {
  return nullptr;
}
TLumoraElement* TLumoraElement::MatchAnyPrevSibling(TLumoraElement*, const TLumoraCssSelector&, bool, bool&) {
  return nullptr;
}
bool TLumoraElement::SetPseudoClass(int32_t, bool) { return false; }
bool TLumoraElement::IsCollapsibleSpace() const { return false; }
bool TLumoraElement::IsSpace() const { return false; }
bool TLumoraElement::IsComment() const { return false; }
bool TLumoraElement::IsBody() const { return false; }
bool TLumoraElement::IsBreak() const { return false; }
bool TLumoraElement::JoinsWith(const TLumoraElement*) const { return false; }
bool TLumoraElement::IsText() const { return false; }
bool TLumoraElement::IsReplaced() const { return false; }
bool TLumoraElement::MouseOver() { return false; }
bool TLumoraElement::MouseLeave() { return false; }
bool TLumoraElement::MouseDown() { return false; }
bool TLumoraElement::MouseUp(bool) { return false; }
bool TLumoraElement::DoubleClick() { return false; }
void TLumoraElement::Click() {}
void TLumoraElement::DoFocus() {}
void TLumoraElement::DoBlur() {}
bool TLumoraElement::KeyDown(int32_t, TLumoraShiftState) { return false; }
bool TLumoraElement::KeyPress(std::string_view) { return false; }
bool TLumoraElement::CanFocus() const { return false; }
bool TLumoraElement::MouseMove(float, float) { return false; }
bool TLumoraElement::MouseWheel(int32_t) { return false; }
std::string TLumoraElement::GetCursor(float, float) const { return Css->Cursor; }
void TLumoraElement::AppendTextContent(std::string&) const {}
std::string TLumoraElement::GetText() const { return {}; }

// A kind needs to override only AppendTextContent: all text is collected in this one string,
// without a temporary for each node.
std::string TLumoraElement::GetTextContent() const {
  std::string text;
  AppendTextContent(text);
  return text;
}

void TLumoraElement::SetTextContent(std::string_view) {}
void TLumoraElement::ParseAttributes() {}
void TLumoraElement::GetIntrinsicSize(TLumoraSize&, float) {}
void TLumoraElement::MergeStyle(const TLumoraStyle&) {}
void TLumoraElement::Draw(TLumoraDrawContext, float, float, const TLumoraPosition&, TLumoraRenderItemBase*) {}
void TLumoraElement::DrawBackground(TLumoraDrawContext, float, float, const TLumoraPosition&,
                                    TLumoraRenderItemBase*) {}
bool TLumoraElement::IsNthChild(const TLumoraElement*, int32_t, int32_t, bool,
                                const TLumoraCssSelectorList*) {
  return false;
}
bool TLumoraElement::IsNthLastChild(const TLumoraElement*, int32_t, int32_t, bool,
                                    const TLumoraCssSelectorList*) {
  return false;
}
bool TLumoraElement::IsOnlyChild(const TLumoraElement*, bool) { return false; }
TLumoraBackground* TLumoraElement::GetBackground(bool) { return nullptr; }

namespace {

// The render-item class of a display code; false for none (and for codes outside the list).
bool RenderItemClassOf(uint8_t Display, TLumoraRenderItemClass& Class) {
  // Class is written only on a true return, so the caller must not read it after false. The class
  // follows the inside of the box, not its placement: ldInlineBlock gives ricBlock although
  // IsInlineLevel is true for it.
  switch (Display) {
    case ldBlock:
    case ldInlineBlock:
    case ldListItem:
    case ldTableCaption:
    case ldTableCell:
    case ldFlowRoot:
      Class = ricBlock;
      return true;
    case ldInline:
    case ldInlineText:
      Class = ricInline;
      return true;
    case ldTable:
    case ldInlineTable:
      Class = ricTable;
      return true;
    case ldTableColumn:
    case ldTableColumnGroup:
    case ldTableFooterGroup:
    case ldTableHeaderGroup:
    case ldTableRowGroup:
      Class = ricTablePart;
      return true;
    case ldTableRow:
      Class = ricTableRow;
      return true;
    case ldFlex:
    case ldInlineFlex:
      Class = ricFlex;
      return true;
    case ldGrid:
    case ldInlineGrid:
      Class = ricGrid;
      return true;
    default:
      return false;
  }
}

// The range test relies on the codes from ldTable to ldTableRowGroup being consecutive; a
// non-table code added between them would be registered as tabular too. ldInlineTable is tested by
// name.
bool IsTabularDisplay(uint8_t Display) {
  return Display == ldInlineTable || (Display >= ldTable && Display <= ldTableRowGroup);
}

}  // namespace

std::unique_ptr<TLumoraRenderItemBase> TLumoraElement::CreateRenderItem(TLumoraRenderItemBase* ParentItem) {
  TLumoraRenderItemClass cls;
  // Returning here also skips the children, so nothing below an element without a class gets an
  // item from this call.
  if (!RenderItemClassOf(Css->Display, cls)) return nullptr;
  const TLumoraRenderItemFactory factory = RenderItemClass(cls);
  if (!factory) return nullptr;
  std::unique_ptr<TLumoraRenderItemBase> item = factory(this);
  if (!item) return nullptr;
  // Done before the children are built, so an outer table reaches AddTabular ahead of its rows and
  // cells. The document gets a plain pointer, while ownership goes to the caller.
  if (IsTabularDisplay(Css->Display) && Document) Document->AddTabular(item.get());
  // Linked before the recursion, so that items made further down can already follow their parents
  // up to ParentItem.
  item->SetParent(ParentItem);
  if (!GetChildren().empty()) item->MutableChildren().reserve(GetChildren().size());
  // Children that yield null are left out and the rest keep document order, so the reserved room
  // is an upper bound: five children with one hidden give four items.
  for (TLumoraElement* child : GetChildren())
    if (auto childItem = child->CreateRenderItem(item.get())) item->AddChild(std::move(childItem));
  return item;
}

// Drops this element's pointers only; the items themselves are not freed and descendants keep
// their lists.
void TLumoraElement::ClearRenderItems() { RenderItems.clear(); }
void TLumoraElement::ResetStyle() {}
void TLumoraElement::HideBox() {
  // Leaving early avoids making a private copy just to write the value that is already there.
  if (Css->Display == ldNone) return;
  MutableCss().Display = ldNone;
  ShareCss();
}
bool TLumoraElement::IsChildSuppressed(const TLumoraElement*) const { return false; }
std::string TLumoraElement::DebugDescription() const { return "element"; }

// Float is not looked at: a floated block with static position still answers true.
bool TLumoraElement::IsInNormalFlow() const {
  return Css->Display != ldNone && Css->Position != lpAbsolute && Css->Position != lpFixed;
}

bool TLumoraElement::IsInlineLevel() const {
  switch (Css->Display) {
    case ldInline:
    case ldInlineBlock:
    case ldInlineTable:
    case ldInlineText:
    case ldInlineFlex:
    case ldInlineGrid:
      return true;
    default:
      return false;
  }
}

// These are the inline-level displays except ldInline and ldInlineText, the two that map to
// ricInline.
bool TLumoraElement::IsAtomicInline() const {
  const uint8_t d = Css->Display;
  return d == ldInlineBlock || d == ldInlineTable || d == ldInlineFlex || d == ldInlineGrid;
}

// Not the opposite of IsInlineLevel: ldTableCell, ldTableRow and ldNone answer false to both.
bool TLumoraElement::IsBlockLevel() const {
  const uint8_t d = Css->Display;
  return d == ldBlock || d == ldListItem || d == ldTable || d == ldFlex || d == ldGrid || d == ldFlowRoot;
}

bool TLumoraElement::IsPositioned() const { return Css->Position != lpStatic; }

bool TLumoraElement::IsFloated() const { return Css->Float != efNone; }

bool TLumoraElement::EstablishesFormattingContext() const {
  const uint8_t d = Css->Display;
  // The parent's display matters only for ldBlock here, and the Parent test guards the root, which
  // has none.
  if (d == ldBlock && Parent) {
    const uint8_t p = Parent->Css->Display;
    if (p == ldFlex || p == ldInlineFlex || p == ldGrid || p == ldInlineGrid) return true;
  }
  switch (d) {
    case ldInlineBlock:
    case ldTableCaption:
    case ldTableCell:
    case ldFlex:
    case ldInlineFlex:
    case ldGrid:
    case ldInlineGrid:
    case ldFlowRoot:
      return true;
    default:
      break;
  }
  // IsRoot means only that there is no parent, so a detached node also answers true until it is
  // linked.
  return IsRoot() || IsFloated() || Css->Position == lpAbsolute || Css->Position == lpFixed ||
         Css->Overflow != 0;
}

// The list is static, so the reference stays valid after the element is gone. Callers must test
// for empty before using front().
const std::vector<TLumoraElement*>& TLumoraElement::GetChildren() const {
  static const std::vector<TLumoraElement*> none;
  return none;
}

bool TLumoraElement::IsSkippable() const { return IsSpace() || IsComment() || Css->Display == ldNone; }

TLumoraElement* TLumoraElement::CreateBeforeBox() {
  if (!CreatePseudoElementHook) return nullptr;
  TLumoraElement* box = CreatePseudoElementHook(Document, /*IsBefore=*/true);
  if (!box) return nullptr;
  // front() on an empty list is undefined, so an element without children appends the box instead.
  if (GetChildren().empty())
    AppendChild(box);
  else
    InsertChildBefore(box, GetChildren().front());
  return box;
}

// Meant for when the children are linked: a child appended afterwards would land behind this box.
TLumoraElement* TLumoraElement::CreateAfterBox() {
  if (!CreatePseudoElementHook) return nullptr;
  TLumoraElement* box = CreatePseudoElementHook(Document, /*IsBefore=*/false);
  if (!box) return nullptr;
  AppendChild(box);
  return box;
}
