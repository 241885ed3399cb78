// Selector matching of elements with a tag: compounds, combinators, attribute tests, pseudo-classes and the
// structural sibling tests.
//
// A complex selector is matched right to left. Each combinator looks for an element that matches the whole
// part to its left: the nearest ancestor (descendant), the parent (child), the previous element sibling
// (next sibling) or any earlier sibling, first child first (subsequent sibling). The search is an explicit
// stack of frames, one per compound on the current path, so that neither long selectors nor deep trees grow
// the call stack, and every failure says how far it reaches:
//   fails locally      this element does not match the left part; try the next candidate;
//   fails all siblings no element with this element's parent can match it;
//   fails completely   no element at or above this element's parent can match it.
// A descendant search that ran up to the root without success fails completely, so an outer descendant
// search stops too instead of trying every farther ancestor again (without this, `.x div div ... span` over
// deep nesting tries exponentially many paths). Which element is found, and so the result flags, is the same
// as trying every candidate in turn.
#include "render/css/string_id.h"
#include "render/dom/html_tag.h"
#include "render/dom/internal/nth_cache.h"
#include "render/graphics/text_utils.h"

#include <deque>
#include <unordered_map>
#include <vector>

namespace {

enum TMatchResult : uint8_t { mrMatches, mrFailsLocally, mrFailsAllSiblings, mrFailsCompletely };

int32_t IndexIn(TLumoraElement* Parent, const TLumoraElement* Child);

// One compound on the path being matched: Sel matched El with Flags; its Left is looked for next.
struct TFrame {
  const TLumoraCssSelector* Sel;
  TLumoraElement* El;
  int32_t Flags;
  TLumoraElement* Cursor = nullptr;  // descendant: the ancestor tried last
  int32_t Index = 0;                 // subsequent sibling: the next sibling to try
  int32_t End = 0;                   // subsequent sibling: El's index
  bool Started = false;
};

// The frame lists of the matches in progress on this thread, one for each depth (:is(), :not() and :has()
// match selectors of their own inside a match), kept with their room from match to match.
class TFrameLease {
 public:
  TFrameLease() {
    static thread_local std::deque<std::vector<TFrame>> lists;
    static thread_local size_t depth = 0;
    Depth_ = &depth;
    if (lists.size() <= depth) lists.emplace_back();  // a deque keeps the shallower lists where they are
    Frames_ = &lists[depth++];
    Frames_->clear();
  }
  ~TFrameLease() { --*Depth_; }
  TFrameLease(const TFrameLease&) = delete;
  TFrameLease& operator=(const TFrameLease&) = delete;
  std::vector<TFrame>& Frames() { return *Frames_; }

 private:
  std::vector<TFrame>* Frames_;
  size_t* Depth_;
};

// The next element to try for F's left part; null when there is none left.
TLumoraElement* NextCandidate(TFrame& F) {
  TLumoraElement* parent = F.El->GetParent();
  switch (F.Sel->Combinator) {
    case scDescendant:
      F.Cursor = F.Started ? (F.Cursor ? F.Cursor->GetParent() : nullptr) : parent;
      F.Started = true;
      return F.Cursor;
    case scChild:
      if (F.Started) return nullptr;
      F.Started = true;
      return parent;
    case scNextSibling: {
      if (F.Started || !parent) return nullptr;
      F.Started = true;
      const auto& children = parent->GetChildren();
      for (int32_t i = IndexIn(parent, F.El) - 1; i >= 0; --i) {
        TLumoraElement* s = children[i];
        if (!IsTextRun(s) && !s->IsComment()) return s;
      }
      return nullptr;
    }
    case scSubsequentSibling: {
      if (!parent) return nullptr;
      if (!F.Started) {
        F.Started = true;
        F.Index = 0;
        F.End = IndexIn(parent, F.El);
      }
      const auto& children = parent->GetChildren();
      while (F.Index < F.End) {
        TLumoraElement* s = children[F.Index++];
        if (!IsTextRun(s)) return s;
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

// What F's failure to find its left part means for the frame below it.
TMatchResult ExhaustedResult(const TFrame& F) {
  switch (F.Sel->Combinator) {
    case scDescendant:
    case scChild:
      return mrFailsCompletely;
    case scNextSibling:
    case scSubsequentSibling:
      return mrFailsAllSiblings;
    default:
      return mrFailsLocally;
  }
}

// Whether F is done after a candidate gave R (R is not a match); Finish receives F's own result.
bool FrameFinishes(const TFrame& F, TMatchResult R, TMatchResult& Finish) {
  switch (F.Sel->Combinator) {
    case scDescendant:
      Finish = R;
      return R == mrFailsCompletely;
    case scChild:
      Finish = R == mrFailsCompletely ? mrFailsCompletely : mrFailsAllSiblings;
      return true;
    case scNextSibling:
      Finish = R;
      return true;
    case scSubsequentSibling:
      Finish = R;
      return R != mrFailsLocally;
    default:
      Finish = mrFailsLocally;
      return true;
  }
}

int32_t IndexIn(TLumoraElement* Parent, const TLumoraElement* Child) {
  const auto& children = Parent->GetChildren();
  for (int32_t i = 0; i < static_cast<int32_t>(children.size()); ++i)
    if (children[i] == Child) return i;
  return -1;
}

// The nth test: there is an n >= 0 with A·n + B = J (64-bit, so no product or difference overflows).
bool NthMatches(int64_t J, int64_t A, int64_t B) {
  if (A == 0) return J == B;
  const int64_t d = J - B;
  return d * A >= 0 && d % A == 0;
}

bool AttributeMatches(const TLumoraHtmlTag& E, const TLumoraAttrSelector& S) {
  const std::string* value = E.FindAttribute(StringIdToName(S.NameId));
  if (!value) return false;
  std::string v = *value;
  if (S.CaseInsensitive)
    for (char& c : v) c = AsciiLowerChar(c);
  const std::string& s = S.Value;
  switch (S.Operator) {
    case aoPresence:
      return true;
    case aoEquals:
      return v == s;
    case aoIncludes: {
      if (s.empty()) return false;
      std::vector<std::string> pieces;
      SplitString(v, pieces, kCssBlanks, "", "\"");
      for (const std::string& p : pieces)
        if (p == s) return true;
      return false;
    }
    case aoDashMatch:
      return v == s || (v.size() > s.size() && v.compare(0, s.size(), s) == 0 && v[s.size()] == '-');
    case aoPrefix:
      return !s.empty() && v.compare(0, s.size(), s) == 0;
    case aoSuffix:
      return !s.empty() && v.size() >= s.size() && v.compare(v.size() - s.size(), s.size(), s) == 0;
    case aoSubstring:
      return !s.empty() && v.find(s) != std::string::npos;
    default:
      return false;
  }
}

}  // namespace

int32_t TLumoraHtmlTag::MatchSelectorList(const TLumoraCssSelectorList& List, bool Evaluate) {
  for (const auto& s : List)
    if (const int32_t f = MatchSelector(*s, Evaluate)) return f;
  return mfNoMatch;
}

int32_t TLumoraHtmlTag::MatchSelector(const TLumoraCssSelector& Selector, bool Evaluate) {
  if (!Selector.Compound) return mfNoMatch;
  const int32_t c = MatchCompound(*Selector.Compound, Evaluate);
  if (!c) return mfNoMatch;
  if (!Selector.Left) return c;
  TFrameLease lease;
  std::vector<TFrame>& stack = lease.Frames();
  stack.push_back(TFrame{&Selector, this, c});
  TMatchResult result = mrFailsLocally;
  int32_t matchFlags = 0;
  bool pending = false;  // result (from the frame above, or a candidate) waits for the top frame
  while (!stack.empty()) {
    TFrame& f = stack.back();
    if (pending) {
      pending = false;
      if (result == mrMatches) {
        // Every frame on the path is matched now: gather the flags down to this element.
        int32_t flags = matchFlags;
        for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
          it->Flags |= it->Sel->Combinator == scChild ? flags : (flags & mfPseudoClassAssumed);
          flags = it->Flags;
        }
        return flags;
      }
      TMatchResult finish;
      if (FrameFinishes(f, result, finish)) {
        result = finish;
        stack.pop_back();
        pending = true;
        continue;
      }
    }
    TLumoraElement* candidate = NextCandidate(f);
    if (!candidate) {
      result = ExhaustedResult(f);
      stack.pop_back();
      pending = true;
      continue;
    }
    const TLumoraCssSelector* left = f.Sel->Left.get();
    const int32_t cx = left->Compound ? candidate->MatchCompound(*left->Compound, Evaluate) : 0;
    pending = true;
    if (!cx) {
      result = mrFailsLocally;
    } else if (!left->Left) {
      result = mrMatches;
      matchFlags = cx;
    } else {
      stack.push_back(TFrame{left, candidate, cx});
      pending = false;
    }
  }
  return mfNoMatch;
}

int32_t TLumoraHtmlTag::MatchCompound(const TLumoraCompoundSelector& Selector, bool Evaluate) {
  if (Selector.TagId != StarStringId() && Selector.TagId != TagId) return mfNoMatch;
  int32_t flags = mfMatched;
  for (const auto& item : Selector.Items) {
    const TLumoraAttrSelector& s = *item;
    switch (s.Kind) {
      case skClass:
        if (!HasClass(s.NameId)) return mfNoMatch;
        break;
      case skId:
        if (s.NameId != IdAttrId) return mfNoMatch;
        break;
      case skPseudoElement: {
        const bool bare = Selector.Items.size() == 1 && Selector.TagId == StarStringId();
        if (s.NameId == lsid_after) {
          if (bare && TagId != lsid__tag_after) return mfNoMatch;
          flags |= mfAfter;
        } else if (s.NameId == lsid_before) {
          if (bare && TagId != lsid__tag_before) return mfNoMatch;
          flags |= mfBefore;
        } else {
          return mfNoMatch;
        }
        break;
      }
      case skPseudoClass: {
        if (!Evaluate) {
          flags |= mfPseudoClassAssumed;
          break;
        }
        TLumoraElement* p = Parent;
        bool holds = false;
        switch (s.NameId) {
          case lsid_first_child:
            holds = p && p->IsNthChild(this, 0, 1, false, nullptr);
            break;
          case lsid_first_of_type:
            holds = p && p->IsNthChild(this, 0, 1, true, nullptr);
            break;
          case lsid_last_child:
            holds = p && p->IsNthLastChild(this, 0, 1, false, nullptr);
            break;
          case lsid_last_of_type:
            holds = p && p->IsNthLastChild(this, 0, 1, true, nullptr);
            break;
          case lsid_only_child:
            holds = p && p->IsOnlyChild(this, false);
            break;
          case lsid_only_of_type:
            holds = p && p->IsOnlyChild(this, true);
            break;
          case lsid_nth_child:
            holds = p && (s.NthA != 0 || s.NthB != 0) &&
                    p->IsNthChild(this, s.NthA, s.NthB, false, s.Selectors.get());
            break;
          case lsid_nth_of_type:
            holds = p && p->IsNthChild(this, s.NthA, s.NthB, true, nullptr);
            break;
          case lsid_nth_last_child:
            holds = p && (s.NthA != 0 || s.NthB != 0) &&
                    p->IsNthLastChild(this, s.NthA, s.NthB, false, s.Selectors.get());
            break;
          case lsid_nth_last_of_type:
            holds = p && p->IsNthLastChild(this, s.NthA, s.NthB, true, nullptr);
            break;
          case lsid_is:
            holds = s.Selectors && MatchSelectorList(*s.Selectors, true) != 0;
            break;
          case lsid_not:
            holds = !(s.Selectors && MatchSelectorList(*s.Selectors, true) != 0);
            break;
          case lsid_lang:
            holds = MatchesLang(this, s.Value);
            break;
          case lsid_disabled:
            holds = IsDisabled();
            break;
          case lsid_enabled:
            holds = IsFormControl() && !IsDisabled();
            break;
          case lsid_empty: {
            holds = true;
            for (const TLumoraElement* child : Children) {
              if (child->IsComment() || IsGeneratedBox(child)) continue;
              if (IsTextRun(child) && child->GetTextContent().empty()) continue;
              holds = false;
              break;
            }
            break;
          }
          default:
            holds = HasPseudoClass(s.NameId);
            break;
        }
        if (!holds) return mfNoMatch;
        break;
      }
      case skAttribute:
        if (!AttributeMatches(*this, s)) return mfNoMatch;
        break;
      default:
        return mfNoMatch;
    }
  }
  return flags;
}

TLumoraElement* TLumoraHtmlTag::FindMatchingAncestor(const TLumoraCssSelector& Selector, bool Evaluate,
                                                     bool& Dynamic) {
  Dynamic = false;
  for (TLumoraElement* e = Parent; e; e = e->GetParent()) {
    if (const int32_t f = e->MatchSelector(Selector, Evaluate)) {
      Dynamic = (f & mfPseudoClassAssumed) != 0;
      return e;
    }
  }
  return nullptr;
}

TLumoraElement* TLumoraHtmlTag::MatchPrevSibling(TLumoraElement* Child, const TLumoraCssSelector& Selector,
                                                 bool Evaluate, bool& Dynamic) {
  Dynamic = false;
  if (!Child || IsTextRun(Child)) return nullptr;
  for (int32_t i = ChildIndex(Child) - 1; i >= 0; --i) {
    TLumoraElement* s = Children[i];
    if (IsTextRun(s) || s->IsComment()) continue;
    const int32_t f = s->MatchSelector(Selector, Evaluate);
    if (!f) return nullptr;
    Dynamic = (f & mfPseudoClassAssumed) != 0;
    return s;
  }
  return nullptr;
}

TLumoraElement* TLumoraHtmlTag::MatchAnyPrevSibling(TLumoraElement* Child, const TLumoraCssSelector& Selector,
                                                    bool Evaluate, bool& Dynamic) {
  Dynamic = false;
  if (!Child || IsTextRun(Child)) return nullptr;
  const int32_t end = ChildIndex(Child);
  for (int32_t i = 0; i < end; ++i) {
    TLumoraElement* s = Children[i];
    if (IsTextRun(s)) continue;
    if (const int32_t f = s->MatchSelector(Selector, Evaluate)) {
      Dynamic = (f & mfPseudoClassAssumed) != 0;
      return s;
    }
  }
  return nullptr;
}

bool TLumoraHtmlTag::NthTest(const TLumoraElement* Child, int32_t A, int32_t B, bool OfType,
                             const TLumoraCssSelectorList* Selectors, bool FromEnd) {
  const int32_t index = ChildIndex(Child);
  if (index < 0) return false;
  if (!OfType && Selectors && !Selectors->empty()) {
    // "of S" depends on the selectors (and on state): counted by walking.
    if (!CountsAsSibling(Child) ||
        const_cast<TLumoraElement*>(Child)->MatchSelectorList(*Selectors, true) == 0)
      return false;
    const int32_t n = static_cast<int32_t>(Children.size());
    int64_t j = 1;
    for (int32_t i = FromEnd ? n - 1 : 0; FromEnd ? i > index : i < index; i += FromEnd ? -1 : 1) {
      TLumoraElement* s = Children[i];
      if (CountsAsSibling(s) && s->MatchSelectorList(*Selectors, true) != 0) ++j;
    }
    return NthMatches(j, A, B);
  }
  const TNthCache& c = NthCache();
  const int32_t j = FromEnd ? (OfType ? c.LastPosOfType[index] : c.LastPos[index])
                            : (OfType ? c.PosOfType[index] : c.Pos[index]);
  return j > 0 && NthMatches(j, A, B);
}

bool TLumoraHtmlTag::IsNthChild(const TLumoraElement* Child, int32_t A, int32_t B, bool OfType,
                                const TLumoraCssSelectorList* Selectors) {
  return NthTest(Child, A, B, OfType, Selectors, /*FromEnd=*/false);
}

bool TLumoraHtmlTag::IsNthLastChild(const TLumoraElement* Child, int32_t A, int32_t B, bool OfType,
                                    const TLumoraCssSelectorList* Selectors) {
  return NthTest(Child, A, B, OfType, Selectors, /*FromEnd=*/true);
}

bool TLumoraHtmlTag::IsOnlyChild(const TLumoraElement* Child, bool OfType) {
  const TNthCache& c = NthCache();
  if (!OfType) return c.Total < 2;
  const auto it = c.TotalByTag.find(Child->GetTagId());
  return it == c.TotalByTag.end() || it->second < 2;
}

const TNthCache& TLumoraHtmlTag::NthCache() {
  if (!NthCache_) NthCache_ = std::make_unique<TNthCache>();
  if (NthCache_->Generation != ChildGeneration_) {
    NthCache_->Build(Children);
    NthCache_->Generation = ChildGeneration_;
  }
  return *NthCache_;
}

bool TLumoraHtmlTag::IsFormControl() const {
  switch (TagId) {
    case lsid_button:
    case lsid_fieldset:
    case lsid_input:
    case lsid_optgroup:
    case lsid_option:
    case lsid_select:
    case lsid_textarea:
      return true;
    default:
      return false;
  }
}

bool TLumoraHtmlTag::IsDisabled() const {
  if (!IsFormControl()) return false;
  if (HasAttribute("disabled")) return true;
  const TLumoraElement* below = this;
  for (const TLumoraElement* e = Parent; e; below = e, e = e->GetParent()) {
    const auto* tag = dynamic_cast<const TLumoraHtmlTag*>(e);
    if (!tag || tag->TagId != lsid_fieldset || !tag->HasAttribute("disabled")) continue;
    // The fieldset's first legend child keeps its contents enabled.
    const TLumoraElement* firstLegend = nullptr;
    for (const TLumoraElement* c : e->GetChildren())
      if (c->GetTagId() == lsid_legend) {
        firstLegend = c;
        break;
      }
    if (below != firstLegend) return true;
  }
  return false;
}
