// The cascade: applying stylesheets to elements, computing their style, and the dynamic restyle.
//
// For one element the declarations reach its block in this order: master-sheet rules, presentational
// attributes, author rules, user-sheet rules, the style attribute. Within a sheet the rules come in
// cascade order (specificity, then source order). Since a later declaration wins unless the earlier one is
// !important and the later one is not, this gives importance first, then origin, then specificity, then
// source order.
#include "render/dom/cascade.h"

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

void TLumoraHtmlTag::ApplySelector(TLumoraCssSelector* S, std::vector<TLumoraUsedSelector>& Records) {
  const int32_t f = MatchSelector(*S, /*Evaluate=*/false);
  if (!f) return;
  TLumoraUsedSelector record = TLumoraUsedSelector::Create(S, false);
  if (MediaActive(*S) && S->Style) {
    if (f & (mfBefore | mfAfter)) {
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
        MergeStyle(*S->Style);
        record.Applied = true;
      }
    } else {
      MergeStyle(*S->Style);
      record.Applied = true;
    }
  }
  Records.push_back(record);
}

void TLumoraHtmlTag::ApplyStylesheet(const TLumoraStylesheet& Stylesheet) {
  // The document's working lists (free again before the children's turn), or lists of our own without one.
  std::vector<TLumoraUsedSelector> ownRecords;
  std::vector<TLumoraUsedSelector>& records = Document ? Document->CascadeRecords() : ownRecords;
  records.clear();
  if (Stylesheet.Indexed()) {
    std::vector<TLumoraCssSelector*> ownCandidates;
    std::vector<TLumoraCssSelector*>& candidates = Document ? Document->CascadeCandidates() : ownCandidates;
    candidates.clear();
    auto gather = [&](const std::vector<TLumoraCssSelector*>* List) {
      if (List) candidates.insert(candidates.end(), List->begin(), List->end());
    };
    gather(Stylesheet.SelectorsByTag(TagId));
    // Each class once: a class named twice in the attribute must not apply its rules twice.
    for (size_t i = 0; i < ClassIds_.size(); ++i)
      if (i == 0 || ClassIds_[i] != ClassIds_[i - 1]) gather(Stylesheet.SelectorsByClass(ClassIds_[i]));
    if (IdAttrId >= 0) gather(Stylesheet.SelectorsById(IdAttrId));
    gather(Stylesheet.UniversalSelectors());
    SortSelectors(candidates);
    for (TLumoraCssSelector* s : candidates) ApplySelector(s, records);
  } else {
    for (const auto& s : Stylesheet.Selectors()) {
      const TLumoraCompoundSelector* c = s->Compound.get();
      if (!c || (c->TagId != StarStringId() && c->TagId != TagId)) continue;
      if (!c->Items.empty() && c->Items.front()->Kind == skClass && !HasClass(c->Items.front()->NameId))
        continue;
      ApplySelector(s.get(), records);
    }
  }
  // Added at once, the list growing to the size it needs.
  if (!records.empty()) {
    std::vector<TLumoraUsedSelector>& used = RareRecord(/*Make=*/true)->UsedSelectors;
    used.reserve(used.size() + records.size());
    used.insert(used.end(), records.begin(), records.end());
  }
  // Children by index: a generated box may have been added or taken away above.
  for (size_t i = 0; i < Children.size(); ++i)
    if (!IsTextRun(Children[i])) Children[i]->ApplyStylesheet(Stylesheet);
}

void TLumoraHtmlTag::MergeStyle(const TLumoraStyle& Style) {
  MutableStyle().Combine(Style);
  RecordCounters(Style);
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
      MutableStyle().CombineParsed(*parsed);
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
