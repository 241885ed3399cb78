// The document's part that the element tree, the style code and layout rely on.
#include "render/dom/document_base.h"

#include "base/strings.h"
#include "render/css/css_properties.h"
#include "render/css/length_context.h"
#include "render/css/string_id.h"
#include "render/css/style.h"
#include "render/dom/container.h"
#include "render/dom/element.h"
#include "render/dom/html_tag.h"
#include "render/dom/render_item_base.h"

#include <algorithm>
#include <stdexcept>

// Holds what the elements of a page have in common: their registry, styles, declaration blocks,
// fonts and the focus, hover and pressed references. Each element knows the index of its slot;
// RemoveElement empties slots, and CompactIfSparse later closes the gaps and renumbers. ShareStyle
// and UnshareStyle count the readers of equal style records, and CopyStyle refills a record
// ShareStyle had no use for, whereas ShareDeclarations watches its blocks through weak pointers.
// GetFont and ToPixels draw on the container, and ToPixels and MatchLang on the root. The string
// ids retained at construction are released last in the destructor.
TLumoraDocumentBase::TLumoraDocumentBase(TLumoraContainer* Container) : Container_(Container) {
  RetainDocumentStringIds();
}

TLumoraDocumentBase::~TLumoraDocumentBase() {
  // The render tree and the elements go first: they may still point at fonts.
  TabularItems_.clear();
  RootRender_.reset();
  Elements_.clear();
  ElementCount_ = 0;
  SharedStyles_.clear();
  // An entry the host made no font for is cached with a null Font and has nothing to give back.
  if (Container_)
    for (auto& [key, item] : Fonts_)
      if (item.Font) Container_->DeleteFont(item.Font);
  ReleaseDocumentStringIds();
}

TLumoraElement* TLumoraDocumentBase::AddElement(std::unique_ptr<TLumoraElement> Element) {
  TLumoraElement* e = Element.get();
  if (!e || HoldsElement(e)) return e;
  // Slots are numbered below TLumoraElement::kNotRegistered; a document of that many elements would hold
  // gigabytes before it got here.
  if (Elements_.size() >= TLumoraElement::kNotRegistered)
    throw std::length_error("too many elements in one document");
  // size() is the index the element is about to take, so the slot is set before push_back.
  e->RegistrySlot = static_cast<uint32_t>(Elements_.size()) & TLumoraElement::kNotRegistered;
  Elements_.push_back(std::move(Element));
  ++ElementCount_;
  return e;
}

bool TLumoraDocumentBase::HoldsElement(const TLumoraElement* Element) const {
  // Takes constant time but reads Element, which must be alive. An element of another document may
  // carry a slot that is in range here, so the address held in that slot decides.
  const uint32_t slot = Element->RegistrySlot;
  return slot < Elements_.size() && Elements_[slot].get() == Element;
}

bool TLumoraDocumentBase::OwnsElement(const TLumoraElement* Element) const {
  return Element && std::any_of(Elements_.begin(), Elements_.end(),
                                [&](const std::unique_ptr<TLumoraElement>& E) { return E.get() == Element; });
}

void TLumoraDocumentBase::CompactIfSparse() {
  // 100 slots with 51 in use stay as they are (100 < 102); with 50 in use they are compacted.
  if (CompactionHeld_ > 0 || Elements_.size() < 2 * ElementCount_) return;
  std::erase_if(Elements_, [](const std::unique_ptr<TLumoraElement>& E) { return !E; });
  // Without new numbers HoldsElement would look in the old slots and take registered elements for
  // foreign ones.
  for (size_t i = 0; i < Elements_.size(); ++i)
    Elements_[i]->RegistrySlot = static_cast<uint32_t>(i) & TLumoraElement::kNotRegistered;
}

void TLumoraDocumentBase::VisitElementsBackward(const std::function<void(TLumoraElement*)>& Visit) {
  // A counter rather than a flag, so that visits can nest: only the end of the outermost one lets
  // the list be compacted. The guard below sees to that even when Visit throws.
  ++CompactionHeld_;
  struct TRelease {
    TLumoraDocumentBase& Doc;
    ~TRelease() {
      --Doc.CompactionHeld_;
      Doc.CompactIfSparse();
    }
  } release{*this};
  // Slots keep their places while compaction is held; elements registered meanwhile are not visited.
  for (size_t i = Elements_.size(); i-- > 0;)
    if (TLumoraElement* e = Elements_[i].get()) Visit(e);
}

void TLumoraDocumentBase::RemoveElement(TLumoraElement* Element) {
  if (!Element) return;
  // The subtree in pre-order with children first to last; taken backwards it is every element after its
  // children, the children last to first. An explicit list keeps deep trees off the call stack.
  std::vector<TLumoraElement*> order;
  std::vector<TLumoraElement*> stack{Element};
  while (!stack.empty()) {
    TLumoraElement* e = stack.back();
    stack.pop_back();
    order.push_back(e);
    const auto& children = e->GetChildren();
    // Pushed last to first so that the first child is popped next. A with children B and C, and D
    // under B, is listed as A B D C and freed as C D B A.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    TLumoraElement* e = *it;
    // Comes before the reset below, so that an override still receives a live element.
    ForgetElement(e);
    if (!HoldsElement(e)) continue;  // not ours (a generated box's content): its owner frees it
    // Leaves a null slot instead of erasing it, so the indices kept by the other elements hold
    // until the compaction after the loop.
    Elements_[e->RegistrySlot].reset();
    --ElementCount_;
  }
  CompactIfSparse();
}

void TLumoraDocumentBase::ForgetElement(TLumoraElement* Element) {
  if (FocusedElement_ == Element) FocusedElement_ = nullptr;
  if (HoverElement_ == Element) HoverElement_ = nullptr;
  if (PressedElement_ == Element) PressedElement_ = nullptr;
  if (Root_ == Element) Root_ = nullptr;
}

const TLumoraCssProperties* TLumoraDocumentBase::ShareStyle(std::unique_ptr<TLumoraCssProperties> Record) {
  // The hash only narrows the search; SameValues tells apart records that happen to share one.
  const size_t hash = Record->ValuesHash();
  const auto [first, last] = StyleRecords_.equal_range(hash);
  for (auto i = first; i != last; ++i)
    if (i->second->SameValues(*Record)) {
      ++i->second->ShareCount;
      if (!SpareStyle_) SpareStyle_ = std::move(Record);
      return i->second.get();
    }
  Record->ShareCount = 1;
  // UnshareStyle finds the entry by this stored hash, and later lookups by the same one, so the
  // values must not change while the record is in the table.
  Record->ShareHash = hash;
  return StyleRecords_.emplace(hash, std::move(Record))->second.get();
}

std::unique_ptr<TLumoraCssProperties> TLumoraDocumentBase::UnshareStyle(const TLumoraCssProperties* Record,
                                                                        bool Take) {
  const auto [first, last] = StyleRecords_.equal_range(Record->ShareHash);
  for (auto i = first; i != last; ++i) {
    if (i->second.get() != Record) continue;
    TLumoraCssProperties& r = *i->second;
    // With three readers, one that leaves with Take gets a copy and the count falls to two; the
    // record stays where the others read it.
    if (--r.ShareCount > 0) return Take ? CopyStyle(r) : nullptr;
    // Moved out before the erase, which would otherwise free the record.
    std::unique_ptr<TLumoraCssProperties> own = std::move(i->second);
    StyleRecords_.erase(i);
    own->ShareCount = 0;
    own->ShareHash = 0;
    if (!Take) own.reset();
    return own;
  }
  return Take ? CopyStyle(*Record) : nullptr;  // not from this table: nothing to count
}

std::unique_ptr<TLumoraCssProperties> TLumoraDocumentBase::CopyStyle(const TLumoraCssProperties& From) {
  if (!SpareStyle_) return From.Clone();
  std::unique_ptr<TLumoraCssProperties> record = std::move(SpareStyle_);
  record->CopyValues(From);
  // These fields describe the spare's former use, not From's values; a private record starts
  // uncounted.
  record->ComputeContext = nullptr;
  record->ShareCount = 0;
  record->ShareHash = 0;
  return record;
}

std::shared_ptr<TLumoraStyle> TLumoraDocumentBase::ShareDeclarations(std::shared_ptr<TLumoraStyle> Block) {
  const size_t hash = Block->ValuesHash();
  const auto [first, last] = DeclarationBlocks_.equal_range(hash);
  // An entry can outlast its block; lock() then gives null and the search goes on.
  for (auto i = first; i != last; ++i)
    if (std::shared_ptr<TLumoraStyle> held = i->second.lock(); held && held->SameValues(*Block)) return held;
  if (DeclarationBlocks_.size() >= DeclarationSweepAt_) {
    std::erase_if(DeclarationBlocks_, [](const auto& Entry) { return Entry.second.expired(); });
    // If 50 of 64 entries survive, the next sweep comes at 100 entries; if 10 do, at 64 again.
    // Doubling keeps sweeps rare as the table grows.
    DeclarationSweepAt_ = std::max<size_t>(64, DeclarationBlocks_.size() * 2);
  }
  DeclarationBlocks_.emplace(hash, Block);
  return Block;
}

const TLumoraStyle* TLumoraDocumentBase::ParsedStyleAttribute(std::string_view Text) {
  // Texts are matched exactly, so two that differ by one space are parsed and kept separately.
  if (const auto found = StyleAttributeBlocks_.find(Text); found != StyleAttributeBlocks_.end())
    return found->second.get();
  // Full: the kept texts stay, so a page with more texts than the table holds does not parse them all anew
  // on every restyle.
  if (StyleAttributeBlocks_.size() >= kMaxStyleAttributeBlocks) return nullptr;
  auto block = std::make_unique<TLumoraStyle>();
  block->Parse(Text, "");
  // The entry holds the block by pointer, so the address handed out stays good when the table
  // grows.
  return StyleAttributeBlocks_.emplace(std::string(Text), std::move(block)).first->second.get();
}

size_t TLumoraDocumentBase::DeclarationBlockCount() const {
  return static_cast<size_t>(std::count_if(DeclarationBlocks_.begin(), DeclarationBlocks_.end(),
                                           [](const auto& Entry) { return !Entry.second.expired(); }));
}

TLumoraCssProperties* TLumoraDocumentBase::FindSharedStyle(std::string_view Key) const {
  const auto found = SharedStyles_.find(Key);
  return found == SharedStyles_.end() ? nullptr : found->second.get();
}

TLumoraCssProperties* TLumoraDocumentBase::AddSharedStyle(std::string Key,
                                                          std::unique_ptr<TLumoraCssProperties> Style) {
  TLumoraCssProperties* raw = Style.get();
  SharedStyles_.emplace(std::move(Key), std::move(Style));
  return raw;
}

std::vector<TLumoraElement*> TLumoraDocumentBase::Elements() const {
  std::vector<TLumoraElement*> list;
  list.reserve(ElementCount_);
  for (const auto& e : Elements_)
    if (e) list.push_back(e.get());
  return list;
}

void TLumoraDocumentBase::ShrinkElementLists() {
  Elements_.shrink_to_fit();
  // The cast gives null for an empty slot as well as for an element without a tag.
  for (const auto& e : Elements_)
    if (auto* tag = dynamic_cast<TLumoraHtmlTag*>(e.get())) tag->ShrinkChildList();
}

TLumoraElement* TLumoraDocumentBase::GetElementById(std::string_view Id) const {
  // Ids are compared as interned numbers. In quirks mode only Id is lowered here, so an element
  // matches just when its own id was interned in lower case.
  const int32_t id = InternStringId(Mode_ == qmQuirks ? LowerCase(Id) : std::string(Id));
  for (const auto& e : Elements_) {
    if (!e || e->GetIdAttributeId() != id) continue;
    const int32_t tag = e->GetTagId();
    if (tag == -1 || tag == lsid__tag_before || tag == lsid__tag_after) continue;
    return e.get();
  }
  return nullptr;
}

void TLumoraDocumentBase::AddStylesheet(std::string_view Text, std::string_view BaseUrl,
                                        std::string_view Media) {
  if (Text.empty()) return;
  CssSources_.push_back(TLumoraCssText{std::string(Text), std::string(BaseUrl), std::string(Media)});
}

TLumoraFontHandle TLumoraDocumentBase::GetFont(const TLumoraFontDescription& Description,
                                               TLumoraFontMetrics& Metrics) {
  Metrics.Clear();
  if (Description.Size == 0 || !Container_) return nullptr;
  // Elements mostly take their parent's font: the last answer serves again without making the key when
  // every field the key is made of is the same.
  if (LastFont_ && TLumoraFontDescription::SameKey(LastFontDescription_, Description)) {
    Metrics = LastFont_->Metrics;
    return LastFont_->Font;
  }
  const std::string key = TLumoraFontDescription::CacheKey(Description);
  auto it = Fonts_.find(key);
  if (it == Fonts_.end()) {
    TLumoraFontItem item;
    item.Font = Container_->CreateFont(Description, this, item.Metrics);
    it = Fonts_.emplace(key, item).first;
  }
  LastFontDescription_ = Description;
  // An unordered_map does not move its entries when it grows, so this pointer outlives later
  // insertions.
  LastFont_ = &it->second;
  Metrics = it->second.Metrics;
  return it->second.Font;
}

float TLumoraDocumentBase::ToPixels(const TLumoraCssLength& Length, const TLumoraFontMetrics& Metrics,
                                    float Base) const {
  // Percentages, and calc(), min(), max() and clamp() (whose relative units the computed style has already
  // turned into pixels), resolve against the base.
  if (!Length.IsKeyword() && (Length.GetUnits() == cssUnitsPercentage || Length.GetUnits() == cssUnitsCalc ||
                              Length.IsMathFunction()))
    return Length.CalcPercent(Base);
  TLumoraLengthContext context;
  context.Container = Container_;
  // 2rem is 48 pixels when the root's font size is 24, and 32 without a root.
  context.RootFontSize = Root_ ? static_cast<float>(Root_->GetCss().GetFontSize()) : 16.0f;
  context.Media = Media_;
  return LengthToPx(Length, Metrics, context);
}

bool TLumoraDocumentBase::MatchLang(std::string_view Language) const {
  const std::string lang = Root_ ? Root_->GetAttribute("lang", "") : std::string();
  if (lang.empty()) return false;
  if (SameText(lang, Language)) return true;
  // For lang "en-US", "en" matches because lang[2] is '-', while "e" fails on lang[1]. The length
  // test comes first to keep the index in range.
  return Language.size() < lang.size() && lang[Language.size()] == '-' &&
         SameText(std::string_view(lang).substr(0, Language.size()), Language);
}

void TLumoraDocumentBase::SetRootRender(std::unique_ptr<TLumoraRenderItemBase> Root) {
  RootRender_ = std::move(Root);
}

void TLumoraDocumentBase::Invalidate() {}

void TLumoraDocumentBase::RequestRestyle() {}

void TLumoraDocumentBase::SetFocusedElement(TLumoraElement* Element) {
  if (Element == FocusedElement_) return;
  TLumoraElement* old = FocusedElement_;
  // Set before the calls below, so FocusedElement() already gives the new element while the old
  // one's DoBlur runs.
  FocusedElement_ = Element;
  if (old) {
    old->SetPseudoClass(lsid_focus, false);
    old->DoBlur();
  }
  if (Element) {
    Element->SetPseudoClass(lsid_focus, true);
    Element->DoFocus();
  }
}

bool TLumoraDocumentBase::GetSelectionRange(const TLumoraElement*, int32_t& Start, int32_t& End) const {
  // Both ends are set although nothing is selected, so a caller that reads them anyway finds an
  // empty range.
  Start = End = 0;
  return false;
}
