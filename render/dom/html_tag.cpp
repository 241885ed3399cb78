// Elements with a tag: tree operations, attributes, typed getters, pseudo-class state, clicks, text content
// and the presentational-attribute helpers. Matching is in selector_match.cpp, the cascade in cascade.cpp.
#include "render/dom/html_tag.h"

#include "base/strings.h"
#include "render/css/string_id.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/internal/counter_index.h"
#include "render/dom/internal/nth_cache.h"
#include "render/dom/text_element.h"
#include "render/graphics/css_length.h"
#include "render/graphics/text_utils.h"

#include <algorithm>
#include <charconv>

TLumoraHtmlTag::TLumoraHtmlTag(TLumoraDocumentBase* Document) : TLumoraElement(Document) {}

TLumoraHtmlTag::~TLumoraHtmlTag() = default;

// Without declarations the getters read one shared empty style, so callers need no null test and a
// plain element allocates nothing.
const TLumoraStyle& TLumoraHtmlTag::Style() const {
  static const TLumoraStyle empty;
  return Style_ ? *Style_ : empty;
}

// Copy on write. A missing block is created, a shared one is replaced by a copy, and a block
// already owned alone is returned as it is. Writing to a shared block directly would change every
// element that holds it. A reference taken from Style() before this call may still refer to the
// old block.
TLumoraStyle& TLumoraHtmlTag::MutableStyle(size_t Room) {
  if (!Style_) {
    Style_ = std::make_shared<TLumoraStyle>();
    Style_->Reserve(Room);
  } else if (StyleShared_) {
    Style_ = Style_->SharedCopy(Room);
  }
  StyleShared_ = false;
  return *Style_;
}

// Gives the block to the document and keeps the one it hands back. StyleShared_ then makes the
// next MutableStyle copy before writing. An element with no document, no registry slot or no style
// keeps its block, as does one whose block is already shared or not shareable.
void TLumoraHtmlTag::ShareDeclarations() {
  if (!Document || RegistrySlot == kNotRegistered || !Style_ || StyleShared_ || !Style_->IsShareable())
    return;
  Style_ = Document->ShareDeclarations(std::move(Style_));
  StyleShared_ = true;
}

// Makes a box from CSS text. Parent must not be null. Only the link up to Parent is set: the box
// is not put into the parent's Children here, which is left to the caller.
TLumoraHtmlTag* TLumoraHtmlTag::CreateAnonymous(TLumoraElement* Parent, std::string_view CssText) {
  TLumoraDocumentBase* document = Parent->GetDocument();
  auto owned = std::make_unique<TLumoraHtmlTag>(document);
  // Taken before the move below, which leaves owned empty.
  TLumoraHtmlTag* box = owned.get();
  if (document)
    document->AddElement(std::move(owned));
  else
    owned.release();  // without a document nothing could own it; never happens for the table fix-up
  TLumoraStyle style;
  style.Parse(CssText, "");
  box->MergeStyle(style);
  box->SetParent(Parent);
  // Comes last because it needs both earlier steps: the typed getters read the merged
  // declarations, and they fall back on inherited values only once Parent is set.
  box->ComputeStyle(/*Recursive=*/true);
  return box;
}

// ---- Tree

bool TLumoraHtmlTag::AppendChild(TLumoraElement* Child) {
  if (!Child) return false;
  Child->SetParent(this);
  Children.push_back(Child);
  ChildrenChanged();
  return true;
}

// A null Before means append. When Before is not a child the call fails before anything is
// touched, so Child keeps its parent.
bool TLumoraHtmlTag::InsertChildBefore(TLumoraElement* Child, TLumoraElement* Before) {
  if (!Child) return false;
  if (!Before) return AppendChild(Child);
  const int32_t index = ChildIndex(Before);
  if (index < 0) return false;
  Child->SetParent(this);
  // The new child takes the index of Before: with children a, b, c and Before = b, index is 1 and
  // the list becomes a, x, b, c.
  Children.insert(Children.begin() + index, Child);
  ChildrenChanged();
  return true;
}

// Unlinks only: the element is not removed from the document, as it is in ClearChildren, so it can
// be inserted again.
bool TLumoraHtmlTag::RemoveChild(TLumoraElement* Child) {
  if (!Child || Child->GetParent() != this) return false;
  const int32_t index = ChildIndex(Child);
  if (index < 0) return false;
  Child->SetParent(nullptr);
  Children.erase(Children.begin() + index);
  ChildrenChanged();
  return true;
}

void TLumoraHtmlTag::ClearChildren() {
  // Taken out of the list first, so that nothing walks a child that is being freed.
  std::vector<TLumoraElement*> children;
  children.swap(Children);
  ChildrenChanged();
  // Last child first, each with its parent link cleared before the document is told to remove it.
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    (*it)->SetParent(nullptr);
    if (Document) Document->RemoveElement(*it);
  }
}

// Adds the matches among this element and its descendants to List, which is not cleared first.
void TLumoraHtmlTag::SelectAll(const TLumoraCssSelector& Selector, std::vector<TLumoraElement*>& List) {
  // Document order without recursion (trees may be deep).
  std::vector<TLumoraElement*> stack{this};
  while (!stack.empty()) {
    TLumoraElement* e = stack.back();
    stack.pop_back();
    // Tags are matched here and not through their own SelectAll, which would walk the subtree
    // again and add its matches twice.
    if (dynamic_cast<TLumoraHtmlTag*>(e)) {
      if (e->MatchSelector(Selector, /*Evaluate=*/true)) List.push_back(e);
    } else {
      e->SelectAll(Selector, List);  // other kinds decide for themselves (the base adds nothing)
    }
    const auto& children = e->GetChildren();
    // Pushed in reverse so that the first child is popped first. For children A and B the stack
    // receives B, then A, and all of A's subtree is visited before B.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

// Finds the index of Child, trying the neighbourhood of the last answer before scanning. Each
// guess is checked against the list, so a hint left stale by an insertion or removal costs a scan
// but never gives a wrong index. A failed search leaves the hint alone.
int32_t TLumoraHtmlTag::ChildIndex(const TLumoraElement* Child) {
  const int32_t n = static_cast<int32_t>(Children.size());
  const int32_t hint = ChildIndexHint_;
  // The next position is tried first, so a walk over the siblings in order needs one comparison
  // per step: after an answer of 3, child 4 is found at once.
  if (hint + 1 >= 0 && hint + 1 < n && Children[hint + 1] == Child) return ++ChildIndexHint_;
  if (hint >= 0 && hint < n && Children[hint] == Child) return hint;
  for (int32_t i = 0; i < n; ++i)
    if (Children[i] == Child) return ChildIndexHint_ = i;
  return -1;
}

// ---- Tag and attributes

std::string TLumoraHtmlTag::GetTagName() const { return TagId < 0 ? std::string() : StringIdToName(TagId); }

void TLumoraHtmlTag::SetTagName(std::string_view Name) { TagId = NameToStringId(LowerCase(Name)); }

namespace {

// Where the attribute Name is in List, or would be inserted.
template <class List>
auto AttributeSlot(List& Attributes, std::string_view Name) {
  // A binary search, so the list must stay sorted by name. Names are compared byte by byte, with
  // case. As a template it serves both the const and the changing callers.
  return std::lower_bound(Attributes.begin(), Attributes.end(), Name,
                          [](const auto& A, std::string_view N) { return std::string_view(A.first) < N; });
}

}  // namespace

void TLumoraHtmlTag::SetAttribute(std::string_view Name, std::string_view Value) {
  // The slot serves both outcomes: the entry to overwrite, or the place where a new name keeps the
  // list sorted.
  const auto slot = AttributeSlot(Attributes_, Name);
  if (slot != Attributes_.end() && slot->first == Name)
    slot->second = Value;
  else
    Attributes_.emplace(slot, std::string(Name), std::string(Value));
  ReadIdentity(Name, Value);
}

// Fills an empty store in one go, sorting once where separate calls would search and shift entries
// for each name. An element that already has attributes takes the general path, since old and new
// names may coincide.
void TLumoraHtmlTag::SetAttributes(const std::vector<TLumoraHtmlAttribute>& Map) {
  if (!Attributes_.empty()) return TLumoraElement::SetAttributes(Map);
  // The names are each there once: the store is the map sorted by name. Of the names that read as class
  // or as id (compared without case), the last one set decides, as one call after another would.
  Attributes_.reserve(Map.size());
  // These point into Map, not into Attributes_, so the sort below does not disturb them.
  const TLumoraHtmlAttribute* cls = nullptr;
  const TLumoraHtmlAttribute* id = nullptr;
  for (const TLumoraHtmlAttribute& a : Map) {
    Attributes_.emplace_back(a.Name, a.Value);
    if (SameText(a.Name, "class"))
      cls = &a;
    else if (SameText(a.Name, "id"))
      id = &a;
  }
  std::sort(Attributes_.begin(), Attributes_.end(),
            [](const auto& A, const auto& B) { return A.first < B.first; });
  // A name given twice after all: the later value wins, as when set one by one.
  if (std::adjacent_find(Attributes_.begin(), Attributes_.end(), [](const auto& A, const auto& B) {
        // std::sort does not keep equal names in their given order, so the later value can no
        // longer be told from the sorted list. The store is emptied and filled again from Map.
        return A.first == B.first;
      }) != Attributes_.end()) {
    Attributes_.clear();
    return TLumoraElement::SetAttributes(Map);
  }
  if (cls) ReadIdentity(cls->Name, cls->Value);
  if (id) ReadIdentity(id->Name, id->Value);
}

// Derives the class names, class ids and element id from an attribute. In quirks mode the value is
// lower-cased first, while Attributes_ keeps the written spelling. The mode is read at this
// moment, so it must be set on the document before the attributes are.
void TLumoraHtmlTag::ReadIdentity(std::string_view Name, std::string_view Value) {
  const bool quirks = Document && Document->Mode() == qmQuirks;
  if (SameText(Name, "class")) {
    std::string lowered;
    if (quirks) lowered = LowerCase(Value);
    // May view lowered, which is therefore declared outside the branch that fills it.
    const std::string_view value = quirks ? std::string_view(lowered) : Value;
    ClassNames_.clear();
    ClassIds_.clear();
    // Room for every blank-separated word at once (a quote can only join words).
    size_t words = 0;
    // Starts as true so that a word at the very beginning counts. A word is counted at each step
    // from blank to non-blank: " a  b" gives 2.
    bool blank = true;
    for (const char c : value) {
      const bool b = kCssBlanks.find(c) != std::string_view::npos;
      if (blank && !b) ++words;
      blank = b;
    }
    ClassNames_.reserve(words);
    SplitString(value, ClassNames_, kCssBlanks, "", "\"");
    ClassIds_.reserve(ClassNames_.size());
    for (const std::string& c : ClassNames_) ClassIds_.push_back(InternStringId(c));
    // HasClass searches by halving and needs this order. ClassNames_ keeps the order of the
    // source, so equal positions in the two lists need not mean the same class.
    std::sort(ClassIds_.begin(), ClassIds_.end());
  } else if (SameText(Name, "id")) {
    IdAttrId = InternStringId(quirks ? LowerCase(Value) : std::string(Value));
  }
}

// The pointer leads into Attributes_ and must not be kept across a change to the attributes. Name
// must have the stored spelling, including case.
const std::string* TLumoraHtmlTag::FindAttribute(std::string_view Name) const {
  const auto slot = AttributeSlot(Attributes_, Name);
  return slot != Attributes_.end() && slot->first == Name ? &slot->second : nullptr;
}

std::string TLumoraHtmlTag::GetAttribute(std::string_view Name, std::string_view Default) const {
  const std::string* value = FindAttribute(Name);
  // Default stands in for an absent attribute only; one present with an empty value gives the
  // empty string.
  return value ? *value : std::string(Default);
}

bool TLumoraHtmlTag::HasAttribute(std::string_view Name) const { return FindAttribute(Name) != nullptr; }

bool TLumoraHtmlTag::RemoveAttribute(std::string_view Name) {
  const auto slot = AttributeSlot(Attributes_, Name);
  if (slot == Attributes_.end() || slot->first != Name) return false;
  Attributes_.erase(slot);
  return true;
}

bool TLumoraHtmlTag::HasClass(int32_t ClassId) const {
  return std::binary_search(ClassIds_.begin(), ClassIds_.end(), ClassId);
}

// ---- Typed getters

namespace {

// The inherited value applies: the property inherits or is declared inherit, and there is a parent.
bool TakesParent(const TLumoraPropertyValue& V, bool Inherited, const TLumoraElement* Parent) {
  return (Inherited || V.Kind == pvInherit) && Parent;
}

}  // namespace

// The pattern of the typed getters: a declared value of the expected kind wins, then the parent's
// value if TakesParent allows it, then Default. A value of another kind counts as not declared.
// Without a parent even an explicit inherit ends at Default, so ParentField is then ignored.
int32_t TLumoraHtmlTag::GetIntProperty(int32_t PropId, bool Inherited, int32_t Default,
                                       int32_t ParentField) const {
  const TLumoraPropertyValue& v = Style().GetProperty(PropId);
  if (v.Kind == pvInteger) return v.IntValue;
  return TakesParent(v, Inherited, Parent) ? ParentField : Default;
}

TLumoraCssLength TLumoraHtmlTag::GetLengthProperty(int32_t PropId, bool Inherited,
                                                   const TLumoraCssLength& Default,
                                                   const TLumoraCssLength& ParentField) const {
  const TLumoraPropertyValue& v = Style().GetProperty(PropId);
  if (v.Kind == pvLength) return v.Length;
  return TakesParent(v, Inherited, Parent) ? ParentField : Default;
}

TLumoraWebColor TLumoraHtmlTag::GetColorProperty(int32_t PropId, bool Inherited,
                                                 const TLumoraWebColor& Default,
                                                 const TLumoraWebColor& ParentField) const {
  const TLumoraPropertyValue& v = Style().GetProperty(PropId);
  if (v.Kind == pvColor) return v.Color;
  return TakesParent(v, Inherited, Parent) ? ParentField : Default;
}

std::string TLumoraHtmlTag::GetStringProperty(int32_t PropId, bool Inherited, std::string_view Default,
                                              std::string_view ParentField) const {
  const TLumoraPropertyValue& v = Style().GetProperty(PropId);
  if (v.Kind == pvString) return v.StrValue;
  return std::string(TakesParent(v, Inherited, Parent) ? ParentField : Default);
}

float TLumoraHtmlTag::GetFloatProperty(int32_t PropId, bool Inherited, float Default,
                                       float ParentField) const {
  const TLumoraPropertyValue& v = Style().GetProperty(PropId);
  if (v.Kind == pvFloat) return v.FloatValue;
  return TakesParent(v, Inherited, Parent) ? ParentField : Default;
}

// No inheritance here: anything but a length list gives null. The list belongs to the style value,
// so the pointer is good only while that value exists.
const std::vector<TLumoraCssLength>* TLumoraHtmlTag::GetObjectProperty(int32_t PropId) const {
  const TLumoraPropertyValue& v = Style().GetProperty(PropId);
  return v.Kind == pvLengthList ? v.LengthList.get() : nullptr;
}

// The nearest declaration wins, beginning with the element itself. One without tokens is passed
// over, and the walk ends at the first ancestor that is not a TLumoraHtmlTag.
const TLumoraCssTokenList* TLumoraHtmlTag::FindCustomProperty(int32_t PropId) const {
  for (const TLumoraHtmlTag* e = this; e; e = dynamic_cast<const TLumoraHtmlTag*>(e->GetParent())) {
    const TLumoraPropertyValue& v = e->Style().GetProperty(PropId);
    if (v.Kind == pvTokens && v.ValueTokens) return v.ValueTokens.get();
  }
  return nullptr;
}

// ---- Pseudo-classes, pointer and focus

bool TLumoraHtmlTag::HasPseudoClass(int32_t PseudoClassId) const {
  return std::find(PseudoClasses_.begin(), PseudoClasses_.end(), PseudoClassId) != PseudoClasses_.end();
}

// Reports whether the state really changed. An id is stored at most once, so a single erase is
// enough to clear it.
bool TLumoraHtmlTag::SetPseudoClass(int32_t PseudoClassId, bool On) {
  const auto it = std::find(PseudoClasses_.begin(), PseudoClasses_.end(), PseudoClassId);
  bool changed = false;
  if (On && it == PseudoClasses_.end()) {
    PseudoClasses_.push_back(PseudoClassId);
    changed = true;
  } else if (!On && it != PseudoClasses_.end()) {
    PseudoClasses_.erase(it);
    changed = true;
  }
  // Focus also marks this element and its ancestors with lsid_focus_within; that inner call has
  // another id and spreads no further. When focus moves, clear the old element before setting the
  // new one, or the clearing strips the mark from the ancestors they share.
  if (changed && PseudoClassId == lsid_focus)
    for (TLumoraElement* e = this; e; e = e->GetParent()) e->SetPseudoClass(lsid_focus_within, On);
  return changed;
}

namespace {

// Sets a pseudo-class on Element and every ancestor; true when any changed.
bool SetOnChain(TLumoraElement* Element, int32_t Id, bool On) {
  bool changed = false;
  // Goes on to the root even after a change, because each ancestor holds its own state.
  for (TLumoraElement* e = Element; e; e = e->GetParent())
    if (e->SetPseudoClass(Id, On)) changed = true;
  return changed;
}

}  // namespace

bool TLumoraHtmlTag::MouseOver() { return SetOnChain(this, lsid_hover, true); }

// Both chains are cleared before the results are joined. Calling them inside the || would skip
// lsid_active whenever lsid_hover had changed.
bool TLumoraHtmlTag::MouseLeave() {
  const bool hover = SetOnChain(this, lsid_hover, false);
  const bool active = SetOnChain(this, lsid_active, false);
  return hover || active;
}

bool TLumoraHtmlTag::MouseDown() { return SetOnChain(this, lsid_active, true); }

// The result tells of the active state only, not of the click, and is settled before Click runs
// the handlers.
bool TLumoraHtmlTag::MouseUp(bool IsClick) {
  const bool changed = SetOnChain(this, lsid_active, false);
  if (IsClick) Click();
  return changed;
}

// Bubbles upwards until the container reports the click as handled or the root is reached. The
// root itself is never offered to the container.
void TLumoraHtmlTag::Click() {
  if (IsRoot()) return;
  TLumoraContainer* host = GetElementContainer(this);
  if (host && host->OnElementClick(this)) return;
  Parent->Click();  // through the parent's own kind (a summary toggles its details)
}

// ---- Text and the rest

void TLumoraHtmlTag::AppendTextContent(std::string& Text) const {
  for (const TLumoraElement* child : Children) child->AppendTextContent(Text);
}

// The old children go in every case, so empty text leaves the element without children. The
// document owns the new text element; Children only links to it.
void TLumoraHtmlTag::SetTextContent(std::string_view Text) {
  ClearChildren();
  if (Text.empty() || !Document) return;
  AppendChild(Document->AddElement(std::make_unique<TLumoraElText>(Document, Text)));
}

void TLumoraHtmlTag::GetIntrinsicSize(TLumoraSize& Size, float AvailableWidth) {
  Size.Width = Css->Display == ldBlock ? AvailableWidth : 0;
  Size.Height = 0;
}

// With Propagated set the answer is the element's own background or null, with no look at parent
// or child, so root and body can ask each other without looping. If html has none and body is red,
// html returns the red one and body returns null; if html is blue, each returns its own.
TLumoraBackground* TLumoraHtmlTag::GetBackground(bool Propagated) {
  TLumoraBackground* own = Css->Background.get();
  if (Propagated) return own->IsEmpty() ? nullptr : own;
  if (own->IsEmpty()) {
    if (!IsRoot()) return nullptr;
    for (TLumoraElement* child : Children)
      if (child->IsBody()) return child->GetBackground(/*Propagated=*/true);
    return nullptr;
  }
  // The root with no background of its own has taken the body's: the body does not paint it again.
  if (IsBody() && Parent && !Parent->GetBackground(/*Propagated=*/true)) return nullptr;
  return own;
}

std::string TLumoraHtmlTag::DebugDescription() const {
  if (IsAnonymousBox()) return "anon [html_tag]";
  return GetTagName() + " [html_tag]";
}

TLumoraContainer* GetElementContainer(const TLumoraElement* Element) {
  return Element && Element->GetDocument() ? Element->GetDocument()->Container() : nullptr;
}

bool MatchesLang(const TLumoraElement* Element, std::string_view Language) {
  return Element && Element->GetDocument() && Element->GetDocument()->MatchLang(Language);
}

// ---- Presentational attributes

bool ParseIntAttribute(std::string_view Text, int32_t& Value) {
  const std::string digits = LeadingDigits(TrimChars(Text, kCssBlanks));
  if (digits.empty()) return false;
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  Value = v;
  return true;
}

// For "50%" the sign is noted and cut off, leaving 50 to parse. IsPercent is written even when the
// call fails, Value only on success.
bool ParseLengthAttribute(std::string_view Text, float& Value, bool& IsPercent) {
  std::string text = TrimChars(Text, kCssBlanks);
  IsPercent = !text.empty() && text.back() == '%';
  if (IsPercent) text.pop_back();
  const std::string number = LeadingNumber(text);
  float v = 0;
  // ParseCssNumber reads "." as the separator whatever the process locale.
  if (number.empty() || !ParseCssNumber(number, v) || !(v >= 0)) return false;
  Value = v;
  return true;
}

bool ParseNonZeroLengthAttribute(std::string_view Text, float& Value, bool& IsPercent) {
  float v = 0;
  if (!ParseLengthAttribute(Text, v, IsPercent) || v == 0) return false;
  Value = v;
  return true;
}

namespace {

void AddOneToken(TLumoraStyle& Style, int32_t PropId, std::unique_ptr<TLumoraCssToken> Token) {
  TLumoraCssTokenList values;
  values.push_back(std::move(Token));
  Style.AddProperty(PropId, values, "", /*Important=*/false);
}

void AddPx(TLumoraStyle& Style, int32_t PropId, int32_t N) {
  AddOneToken(Style, PropId, TLumoraCssToken::CreateNumber(ctkDimension, static_cast<float>(N), false, "px"));
}

void AddLength(TLumoraStyle& Style, int32_t PropId, float Value, bool IsPercent) {
  if (IsPercent)
    AddOneToken(Style, PropId, TLumoraCssToken::CreateNumber(ctkPercentage, Value, true, ""));
  else
    AddOneToken(Style, PropId, TLumoraCssToken::CreateNumber(ctkDimension, Value, true, "px"));
}

}  // namespace

void AddPxAttribute(TLumoraStyle& Style, int32_t PropId, std::string_view Text) {
  int32_t n = 0;
  // Text that does not parse adds no declaration, so whatever the style already holds for PropId
  // stays.
  if (ParseIntAttribute(Text, n)) AddPx(Style, PropId, n);
}

void AddPxAttributeOrDefault(TLumoraStyle& Style, int32_t PropId, std::string_view Text, int32_t Default) {
  int32_t n = Default;
  // The result can be ignored: a failed parse leaves n at Default.
  ParseIntAttribute(Text, n);
  AddPx(Style, PropId, n);
}

void AddLengthAttribute(TLumoraStyle& Style, int32_t PropId, std::string_view Text) {
  float v = 0;
  bool percent = false;
  if (ParseLengthAttribute(Text, v, percent)) AddLength(Style, PropId, v, percent);
}

void AddNonZeroLengthAttribute(TLumoraStyle& Style, int32_t PropId, std::string_view Text) {
  float v = 0;
  bool percent = false;
  // A zero, "0" or "0%", adds nothing, unlike in AddLengthAttribute, where it becomes a
  // declaration.
  if (ParseNonZeroLengthAttribute(Text, v, percent)) AddLength(Style, PropId, v, percent);
}

void AddAlignAttribute(TLumoraStyle& Style, std::string_view Value) {
  // Any value other than the three exact words below is passed on as written. The view refers to
  // Value or to a literal, so nothing is copied.
  std::string_view v = Value;
  if (Value == "center")
    v = "-webkit-center";
  else if (Value == "left")
    v = "-webkit-left";
  else if (Value == "right")
    v = "-webkit-right";
  Style.AddPropertyText(lsid_text_align, v, "", /*Important=*/false);
}
