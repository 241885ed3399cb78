// The cascade: applying stylesheets to elements, computing their style, and the dynamic restyle.
//
// For one element the declarations reach its block in this order: master-sheet rules, presentational
// attributes, author rules, user-sheet rules, the style attribute. Within a sheet the rules come in
// cascade order (specificity, then source order). Since a later declaration wins unless the earlier one is
// !important and the later one is not, this gives importance first, then origin, then specificity, then
// source order.
#include "render/dom/cascade.h"

#include "render/css/ancestor_filter.h"
#include "render/css/css_values.h"
#include "render/css/string_id.h"
#include "render/css/style.h"
#include "render/css/stylesheet.h"
#include "render/dom/computed_style.h"
#include "render/dom/custom_properties.h"
#include "render/dom/document_base.h"
#include "render/dom/html_tag.h"

namespace {

bool MediaActive(const TLumoraCssSelector& S) { return !S.Media || S.Media->IsActive(); }

// Blocks merged into a shared block (or into none) make the same block for every element that merges the
// same ones: the rows of a table, the items of a list, most elements of a kind. The results of the last few
// merges are kept for one pass of a sheet over the tree (rule blocks stay put while it lasts, and the kept
// blocks are held, so no address is reused for another), and an element that would make one of them again
// shares it instead of merging a copy of its own.
class TMergedBlocks {
 public:
  std::shared_ptr<TLumoraStyle> Find(const TLumoraStyle* Input,
                                     const std::vector<const TLumoraStyle*>& Blocks) const {
    for (const TEntry& e : Entries_)
      if (e.Result && e.Input.get() == Input && e.Blocks == Blocks) return e.Result;
    return nullptr;
  }
  void Keep(std::shared_ptr<TLumoraStyle> Input, const std::vector<const TLumoraStyle*>& Blocks,
            std::shared_ptr<TLumoraStyle> Result) {
    TEntry& e = Entries_[Next_];
    Next_ = (Next_ + 1) % kEntries;
    e.Input = std::move(Input);
    e.Blocks.assign(Blocks.begin(), Blocks.end());  // the list's room is kept from pass to pass
    e.Result = std::move(Result);
  }
  void Clear() {
    for (TEntry& e : Entries_) {
      e.Input.reset();
      e.Blocks.clear();
      e.Result.reset();
    }
    Next_ = 0;
  }

 private:
  static constexpr size_t kEntries = 16;
  struct TEntry {
    std::shared_ptr<TLumoraStyle> Input;
    std::vector<const TLumoraStyle*> Blocks;
    std::shared_ptr<TLumoraStyle> Result;
  };
  TEntry Entries_[kEntries];
  size_t Next_ = 0;
};

thread_local TMergedBlocks gMergedBlocks;
thread_local int gSheetPassDepth = 0;

// One pass of a sheet over a tree: the kept merges are dropped when it begins and when it ends.
struct TSheetPass {
  TSheetPass() {
    if (gSheetPassDepth++ == 0) gMergedBlocks.Clear();
  }
  ~TSheetPass() {
    if (--gSheetPassDepth == 0) gMergedBlocks.Clear();
  }
  TSheetPass(const TSheetPass&) = delete;
  TSheetPass& operator=(const TSheetPass&) = delete;
};

// The ancestor filter of the cascade under way on this thread: the names of the elements above the one being
// styled. The outermost ApplyStylesheet starts it with the element's ancestors; each element adds its own
// names while its children are styled.
struct TCascadeFilter {
  TLumoraAncestorFilter Filter;
  int32_t Depth = 0;
  bool Enabled = true;
  int64_t Matched = 0;  // selectors matched against elements (CascadeSelectorsMatched)
};
thread_local TCascadeFilter tCascade;

// Calls Visit with the hash of every name of E the filter keeps: its type, its id, its classes.
template <typename F>
void ForEachAncestorName(const TLumoraElement& E, F&& Visit) {
  if (E.GetTagId() >= 0) Visit(AncestorNameHash(ankType, E.GetTagId()));
  if (E.GetIdAttributeId() >= 0) Visit(AncestorNameHash(ankId, E.GetIdAttributeId()));
  if (const auto* tag = dynamic_cast<const TLumoraHtmlTag*>(&E))
    for (const int32_t c : tag->ClassIds()) Visit(AncestorNameHash(ankClass, c));
}

void PushNames(const TLumoraElement& E) {
  ForEachAncestorName(E, [](uint32_t H) { tCascade.Filter.Push(H); });
}
void PopNames(const TLumoraElement& E) {
  ForEachAncestorName(E, [](uint32_t H) { tCascade.Filter.Pop(H); });
}

// One ApplyStylesheet call in the filter: the outermost starts the filter with the element's ancestors
// (from the root down) and empties it at the end.
class TFilterScope {
 public:
  explicit TFilterScope(const TLumoraElement& E) {
    if (tCascade.Depth++ > 0) return;
    tCascade.Filter.Clear();
    std::vector<const TLumoraElement*> above;
    for (const TLumoraElement* a = E.GetParent(); a; a = a->GetParent()) above.push_back(a);
    for (auto it = above.rbegin(); it != above.rend(); ++it) PushNames(**it);
  }
  ~TFilterScope() {
    if (--tCascade.Depth == 0) tCascade.Filter.Clear();
  }
  TFilterScope(const TFilterScope&) = delete;
  TFilterScope& operator=(const TFilterScope&) = delete;
};

// An element's names in the filter while its children are styled.
class TNamesInFilter {
 public:
  explicit TNamesInFilter(const TLumoraElement& E) : FElement(E) { PushNames(E); }
  ~TNamesInFilter() { PopNames(FElement); }
  TNamesInFilter(const TNamesInFilter&) = delete;
  TNamesInFilter& operator=(const TNamesInFilter&) = delete;

 private:
  const TLumoraElement& FElement;
};

// content: none, as declared.
bool ContentIsNone(const TLumoraCssSelector& S) {
  if (!S.Style) return false;
  const TLumoraPropertyValue& v = S.Style->GetProperty(lsid_content);
  return v.Kind == pvString && v.StrValue == "none";
}

}  // namespace

TLumoraElement* TLumoraHtmlTag::GetBeforeBox(bool Create) {
  if (!Children.empty() && Children.front()->GetTagId() == lsid__tag_before) return Children.front();
  return Create ? CreateBeforeBox() : nullptr;
}

TLumoraElement* TLumoraHtmlTag::GetAfterBox(bool Create) {
  if (!Children.empty() && Children.back()->GetTagId() == lsid__tag_after) return Children.back();
  return Create ? CreateAfterBox() : nullptr;
}

void TLumoraHtmlTag::ApplySelector(TLumoraCssSelector* S, std::vector<TLumoraUsedSelector>& Records,
                                   std::vector<const TLumoraStyle*>* Pending) {
  auto merge = [&](const TLumoraStyle& Block) {
    if (!Pending) return MergeStyle(Block);
    RecordCounters(Block);
    Pending->push_back(&Block);
  };
  ++tCascade.Matched;
  const int32_t f = MatchSelector(*S, /*Evaluate=*/false);
  if (!f) return;
  TLumoraUsedSelector record = TLumoraUsedSelector::Create(S, false);
  if (MediaActive(*S) && S->Style) {
    if (f & (mfBefore | mfAfter)) {
      // A generated box reads this element's declarations so far (its content's var()).
      if (Pending) {
        MergeBlocks(*Pending);
        Pending->clear();
      }
      if (!((f & mfPseudoClassAssumed) && MatchSelector(*S, true) == 0)) {
        const bool none = ContentIsNone(*S);
        const TLumoraCompoundSelector& rightmost = *S->Compound;
        const bool create = !none && (rightmost.Items.size() > 1 || rightmost.TagId != StarStringId());
        TLumoraElement* box = (f & mfBefore) ? GetBeforeBox(create) : GetAfterBox(create);
        if (box) {
          if (none)
            RemoveChild(box);  // stays with the document until the next full restyle
          else
            box->MergeStyle(*S->Style);
        }
        record.Applied = true;
      }
    } else if (f & mfPseudoClassAssumed) {
      if (MatchSelector(*S, /*Evaluate=*/true)) {
        merge(*S->Style);
        record.Applied = true;
      }
    } else {
      merge(*S->Style);
      record.Applied = true;
    }
  }
  Records.push_back(record);
}

void TLumoraHtmlTag::ApplyStylesheet(const TLumoraStylesheet& Stylesheet) {
  const TSheetPass pass;
  const TFilterScope filtered(*this);
  // The document's working lists (free again before the children's turn), or lists of our own without one.
  std::vector<TLumoraUsedSelector> ownRecords;
  std::vector<TLumoraUsedSelector>& records = Document ? Document->CascadeRecords() : ownRecords;
  records.clear();
  // This element's blocks are merged together once they are all known; a generated box merges each as it
  // comes (its content follows its block).
  std::vector<const TLumoraStyle*> ownPending;
  std::vector<const TLumoraStyle*>& pendingList = Document ? Document->CascadePending() : ownPending;
  pendingList.clear();
  std::vector<const TLumoraStyle*>* pending =
      TagId == lsid__tag_before || TagId == lsid__tag_after ? nullptr : &pendingList;
  if (Stylesheet.Indexed()) {
    std::vector<TLumoraCssSelector*> ownCandidates;
    std::vector<TLumoraCssSelector*>& candidates = Document ? Document->CascadeCandidates() : ownCandidates;
    candidates.clear();
    // A rule whose ancestor part names an id, class or type that no ancestor has cannot match: the filter
    // refuses it before any walk up the tree.
    const bool filter = tCascade.Enabled;
    auto gather = [&](const TLumoraSelectorIndexList* List) {
      if (!List) return;
      for (const TLumoraIndexedSelector& entry : *List)
        if (!filter || tCascade.Filter.MayMatch(entry.AncestorHashes)) candidates.push_back(entry.Selector);
    };
    gather(Stylesheet.SelectorsByTag(TagId));
    // Each class once: a class named twice in the attribute must not apply its rules twice.
    for (size_t i = 0; i < ClassIds_.size(); ++i)
      if (i == 0 || ClassIds_[i] != ClassIds_[i - 1]) gather(Stylesheet.SelectorsByClass(ClassIds_[i]));
    if (IdAttrId >= 0) gather(Stylesheet.SelectorsById(IdAttrId));
    gather(Stylesheet.UniversalSelectors());
    SortSelectors(candidates);
    for (TLumoraCssSelector* s : candidates) ApplySelector(s, records, pending);
  } else {
    for (const auto& s : Stylesheet.Selectors()) {
      const TLumoraCompoundSelector* c = s->Compound.get();
      if (!c || (c->TagId != StarStringId() && c->TagId != TagId)) continue;
      if (!c->Items.empty() && c->Items.front()->Kind == skClass && !HasClass(c->Items.front()->NameId))
        continue;
      ApplySelector(s.get(), records, pending);
    }
  }
  if (pending) MergeBlocks(*pending);
  // Added at once, the list growing to the size it needs.
  if (!records.empty()) {
    std::vector<TLumoraUsedSelector>& used = RareRecord(/*Make=*/true)->UsedSelectors;
    used.reserve(used.size() + records.size());
    used.insert(used.end(), records.begin(), records.end());
  }
  // Children by index: a generated box may have been added or taken away above.
  const TNamesInFilter names(*this);
  for (size_t i = 0; i < Children.size(); ++i)
    if (!IsTextRun(Children[i])) Children[i]->ApplyStylesheet(Stylesheet);
}

void SetCascadeAncestorFilter(bool Enabled) { tCascade.Enabled = Enabled; }

int64_t CascadeSelectorsMatched() { return tCascade.Matched; }

void TLumoraHtmlTag::MergeStyle(const TLumoraStyle& Style) {
  MutableStyle().Combine(Style);
  RecordCounters(Style);
}

void TLumoraHtmlTag::MergeBlocks(const std::vector<const TLumoraStyle*>& Blocks) {
  if (Blocks.empty()) return;
  const bool own = Style_ && !StyleShared_;
  if (!own)
    if (std::shared_ptr<TLumoraStyle> known = gMergedBlocks.Find(Style_.get(), Blocks)) {
      Style_ = std::move(known);
      StyleShared_ = true;
      return;
    }
  // Room for all that the blocks add, made once.
  const size_t room = Style().CountNewIds(Blocks);
  if (own) {
    Style_->Reserve(Style_->Count() + room);
    for (const TLumoraStyle* b : Blocks) Style_->Combine(*b);
    return;
  }
  std::shared_ptr<TLumoraStyle> input = Style_;
  TLumoraStyle& merged = MutableStyle(room);
  for (const TLumoraStyle* b : Blocks) merged.Combine(*b);
  // Into the document's table when it can be shared; the elements that merge the same blocks read it too.
  ShareDeclarations();
  if (StyleShared_) gMergedBlocks.Keep(std::move(input), Blocks, Style_);
}

void TLumoraHtmlTag::ResetStyle() {
  Style_.reset();
  StyleShared_ = false;
  CounterBook_.reset();
  CountersMoved_ = false;
  PresentationalAt_ = 0;
  ChildrenChanged();  // displays may change: structural positions are counted afresh
}

void TLumoraHtmlTag::ParseAttributes() {
  PresentationalAt_ = UsedSelectorList() ? UsedSelectorList()->size() : 0;
  ParseOwnAttributes();
  for (size_t i = 0; i < Children.size(); ++i) Children[i]->ParseAttributes();
}

void TLumoraHtmlTag::ComputeStyle(bool Recursive) {
  const uint8_t display = Css->Display;
  // The style attribute: a page gives many elements the same one, parsed once for the document (unless
  // math is being resolved against a base, which the parse would use, or the document keeps no more texts).
  const std::string* attribute = FindAttribute("style");
  const std::string_view style = attribute ? std::string_view(*attribute) : std::string_view();
  if (!style.empty()) {
    const TLumoraStyle* parsed =
        Document && !CurrentCalcBase() ? Document->ParsedStyleAttribute(style) : nullptr;
    if (parsed)
      MutableStyle(Style().CountNewIds({&parsed, 1})).CombineParsed(*parsed);
    else
      MutableStyle().Parse(style, "");
  }
  if (Style().HasVars()) SubstituteVars(MutableStyle(), this);
  ::ComputeStyle(MutableCss(), *this, Document);
  ShareCss();
  ShareDeclarations();
  if (Css->Display != display && Document) Document->Invalidate();
  if (Recursive)
    for (size_t i = 0; i < Children.size(); ++i) Children[i]->ComputeStyle(true);
}

void TLumoraHtmlTag::RefreshDynamicStyles() {
  for (size_t i = 0; i < Children.size(); ++i)
    if (!IsTextRun(Children[i])) Children[i]->RefreshDynamicStyles();
  Style_.reset();
  StyleShared_ = false;
  UndoCounterIncrements();
  // The records in their order, with this element's presentational declarations where the full restyle put
  // them: after the master sheet's records.
  std::vector<TLumoraUsedSelector>* used = UsedSelectorList();
  const size_t count = used ? used->size() : 0;
  const size_t presentational = std::min(PresentationalAt_, count);
  for (size_t i = 0; i <= count; ++i) {
    if (i == presentational) ParseOwnAttributes();
    if (i == count) break;
    TLumoraUsedSelector& r = (*used)[i];
    r.Applied = false;
    TLumoraCssSelector* s = r.Selector;
    if (!MediaActive(*s) || !s->Style) continue;
    const int32_t f = MatchSelector(*s, false);
    if (!f) continue;
    if ((f & mfPseudoClassAssumed) && MatchSelector(*s, true) == 0) continue;
    if (f & mfAfter) {
      if (TLumoraElement* box = GetAfterBox(false)) box->MergeStyle(*s->Style);
    } else if (f & mfBefore) {
      if (TLumoraElement* box = GetBeforeBox(false)) box->MergeStyle(*s->Style);
    } else {
      MergeStyle(*s->Style);
      r.Applied = true;
    }
  }
  // The counters: the generated boxes' first, then this element's own.
  if (auto* before = dynamic_cast<TLumoraHtmlTag*>(GetBeforeBox(false))) before->ReapplyCounters();
  if (auto* after = dynamic_cast<TLumoraHtmlTag*>(GetAfterBox(false))) after->ReapplyCounters();
  if (TagId != lsid__tag_before && TagId != lsid__tag_after) ReapplyCounters();
}

bool UsedSelectorsChanged(TLumoraElement* Element) {
  const std::vector<TLumoraUsedSelector>* records = Element->GetUsedSelectors();
  if (!records) return false;
  for (const TLumoraUsedSelector& r : *records) {
    if (r.Selector->Media && !r.Selector->Media->IsActive()) continue;
    const int32_t f = Element->MatchSelector(*r.Selector, /*Evaluate=*/true);
    if ((f == 0 && r.Applied) || (f == mfMatched && !r.Applied)) return true;
  }
  return false;
}

bool UpdateDynamicStyles(TLumoraElement* Root) {
  if (!Root) return false;
  bool changed = false;
  std::vector<TLumoraElement*> stack{Root};
  while (!stack.empty()) {
    TLumoraElement* e = stack.back();
    stack.pop_back();
    if (IsTextRun(e)) continue;
    if (UsedSelectorsChanged(e)) {
      e->RefreshDynamicStyles();
      TLumoraElement* parent = e->GetParent();
      if (parent && parent->IsChildSuppressed(e))
        e->HideBox();
      else
        e->ComputeStyle(/*Recursive=*/true);
      changed = true;
    }
    const auto& children = e->GetChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return changed;
}
