// Sorting sibling lists: a stable merge sort on the linked list, by a comparison the application supplies.
//
// The tree keeps no sort keys and no record of which lists are in order: the application's data behind
// DoCompare may change at any time. Every sort therefore starts with one pass of comparisons over the list
// that either confirms the order (nothing moves, nothing is relinked) or finds the list's ordered runs. A
// list of a few runs (a sorted list with rows appended, or with a row whose key changed) is put together by
// merging those runs; a search over samples taken in the same pass skips the long stretches of a run that
// stay in place, so such a sort costs about one comparison per row. A list in many pieces gets the full
// top-down merge sort. Only the rows from the first one that moved are relinked and renumbered.
#include "treeview/base_tree.h"

#include <algorithm>
#include <array>

namespace {

// A list found in more ordered runs than this gets the full merge sort.
constexpr uint32_t kMostRuns = 64;
// Samples of the list taken by the confirming pass, every Spacing-th row (Spacing chosen so that they fit).
constexpr uint32_t kSampleCount = 1024;
// A side of a merge that supplied this many nodes in a row is searched ahead instead of stepped through.
constexpr uint32_t kGallopAfter = 7;

// The merging half of a sort. Before(A, B) is true when B must come before A (a tie keeps A first), so the
// merges are stable in both directions. Only forward links change here: the back links still describe the
// list as it was until the caller relinks it, which is how a sort that a comparison interrupted undoes
// itself.
//
// A run is a chain of siblings linked by NextSibling and ended by null. A run the pass found and no merge
// has touched yet is "untouched": its nodes are a stretch of the list as it was, at known positions, so the
// samples that fall inside it are in order and a binary search over them finds how far it can be taken.
//
// One merger serves one sort: Confirm, then MergeRuns when it left runs, or MergeSortList over the whole
// (uncut) list when it found too many.
template <class TBefore>
class TRunMerger {
 public:
  struct TRun {
    PArborixNode Head = nullptr;
    uint32_t Start = 0;   // the position of Head in the list as it was (untouched runs)
    uint32_t Length = 0;  // the nodes left in the run
    bool Untouched = false;
  };

  explicit TRunMerger(TBefore Before) : Before_(Before) {}

  // The confirming pass over Count nodes from First: true when the list is in order. Otherwise Runs_ holds
  // its runs (cut apart, each ended by null) when there are at most kMostRuns of them; false with no runs
  // when there are more (nothing is cut then).
  bool Confirm(PArborixNode First, uint32_t Count) {
    Spacing_ = std::max<uint32_t>(1, (Count + kSampleCount - 1) / kSampleCount);
    RunCount_ = 1;
    Runs_[0] = TRun{First, 0, 0, true};
    Samples_[0] = First;
    uint32_t position = 1, sample = 1, toSample = Spacing_ - 1;
    for (PArborixNode a = First, b; (b = a->NextSibling) != nullptr; a = b, ++position) {
      if (toSample == 0) {
        if (sample < kSampleCount) Samples_[sample++] = b;
        toSample = Spacing_;
      }
      --toSample;
      if (!Before_(a, b)) continue;
      if (RunCount_ == kMostRuns) {
        RunCount_ = 0;
        return false;
      }
      Runs_[RunCount_ - 1].Length = position - Runs_[RunCount_ - 1].Start;
      Runs_[RunCount_++] = TRun{b, position, 0, true};
    }
    Runs_[RunCount_ - 1].Length = position - Runs_[RunCount_ - 1].Start;
    if (RunCount_ == 1) return true;
    // Cut the list into its runs; the back links still tell each run's last node.
    for (uint32_t i = 1; i < RunCount_; ++i) Runs_[i].Head->PrevSibling->NextSibling = nullptr;
    PrefixLength_ = Runs_[0].Length;
    PrefixLast_ = Runs_[1].Head->PrevSibling;
    return false;
  }
  uint32_t RunCount() const { return RunCount_; }
  // After MergeRuns: the last of the list's leading nodes that kept their places (null when the first node
  // moved).
  PArborixNode PrefixLast() const { return PrefixLast_; }

  // Merges the runs into one sorted chain and returns its head. Neighbours are merged, the pair with the
  // fewest nodes first, so that short runs meet each other before they meet a long untouched one.
  PArborixNode MergeRuns() {
    while (RunCount_ > 1) {
      uint32_t at = 0;
      for (uint32_t i = 1; i + 1 < RunCount_; ++i)
        if (Runs_[i].Length + Runs_[i + 1].Length < Runs_[at].Length + Runs_[at + 1].Length) at = i;
      Runs_[at] = Merge(Runs_[at], Runs_[at + 1], at == 0);
      std::copy(Runs_.begin() + at + 2, Runs_.begin() + RunCount_, Runs_.begin() + at + 1);
      --RunCount_;
    }
    return Runs_[0].Head;
  }

  // The top-down merge sort: takes Count nodes off the head of List (a NextSibling chain) and returns them
  // sorted.
  PArborixNode MergeSortList(PArborixNode& List, uint32_t Count) {
    if (Count == 0) return nullptr;
    if (Count == 1) {
      PArborixNode head = List;
      List = head->NextSibling;
      head->NextSibling = nullptr;
      return head;
    }
    TRun left{MergeSortList(List, Count / 2), 0, Count / 2, false};
    TRun right{MergeSortList(List, (Count + 1) / 2), 0, (Count + 1) / 2, false};
    return Merge(left, right, false).Head;
  }

 private:
  // Appends Run's head to the chain ending at Tail; returns it.
  static PArborixNode TakeOne(TRun& Run, PArborixNode*& Tail) {
    PArborixNode taken = Run.Head;
    *Tail = taken;
    Tail = &taken->NextSibling;
    Run.Head = taken->NextSibling;
    ++Run.Start;
    --Run.Length;
    return taken;
  }

  // Appends the longest front part of an untouched Run whose nodes satisfy Goes (true for a front part of the
  // run, false from some node on). The samples inside the run are searched first; from the last one that
  // goes (or from the head) the walk goes on node by node, at most to the next sample. Returns the last node
  // taken (null for none).
  template <class TGoes>
  PArborixNode TakeWhile(TRun& Run, TGoes Goes, PArborixNode*& Tail) {
    uint32_t lo = Run.Start / Spacing_ + 1, hi = (Run.Start + Run.Length - 1) / Spacing_;
    hi = std::min(hi, kSampleCount - 1);
    PArborixNode last = nullptr;
    uint32_t taken = 0;
    while (lo <= hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (Goes(Samples_[mid])) {
        last = Samples_[mid];
        taken = mid * Spacing_ - Run.Start + 1;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (!last) {
      if (!Goes(Run.Head)) return nullptr;
      last = Run.Head;
      taken = 1;
    }
    while (taken < Run.Length && Goes(last->NextSibling)) {
      last = last->NextSibling;
      ++taken;
    }
    *Tail = Run.Head;
    Tail = &last->NextSibling;
    Run.Head = last->NextSibling;
    Run.Start += taken;
    Run.Length -= taken;
    return last;
  }

  // Merges two neighbouring runs (Left before Right) into one; ties take the left node. Leading: Left is the
  // list's first run, whose nodes before the first one of Right keep their places.
  TRun Merge(TRun& Left, TRun& Right, bool Leading) {
    const uint32_t length = Left.Length + Right.Length, leftLength = Left.Length;
    PArborixNode head = nullptr;
    PArborixNode* tail = &head;
    PArborixNode lastLeft = nullptr;  // the last node of Left taken while Right gave none
    bool rightTaken = false;
    // Whether a node of Left goes before Right's head, and a node of Right before Left's head.
    auto leftGoes = [&](PArborixNode X) { return !Before_(X, Right.Head); };
    auto rightGoes = [&](PArborixNode R) { return Before_(Left.Head, R); };
    auto fromLeft = [&](PArborixNode Last) {
      if (Last && !rightTaken) lastLeft = Last;
    };
    // Right's first node often belongs far into an untouched Left (a row appended to a sorted list).
    if (Left.Untouched) fromLeft(TakeWhile(Left, leftGoes, tail));
    uint32_t leftWins = 0, rightWins = 0;
    while (Left.Head && Right.Head) {
      if (rightGoes(Right.Head)) {
        if (Leading && !rightTaken) {
          // Left's nodes before this one kept their places.
          const uint32_t kept = leftLength - Left.Length;
          if (kept < PrefixLength_) {
            PrefixLength_ = kept;
            PrefixLast_ = lastLeft;
          }
        }
        rightTaken = true;
        TakeOne(Right, tail);
        leftWins = 0;
        if (++rightWins >= kGallopAfter && Right.Untouched && Right.Head) {
          TakeWhile(Right, rightGoes, tail);
          rightWins = 0;
        }
      } else {
        fromLeft(TakeOne(Left, tail));
        rightWins = 0;
        if (++leftWins >= kGallopAfter && Left.Untouched && Left.Head) {
          fromLeft(TakeWhile(Left, leftGoes, tail));
          leftWins = 0;
        }
      }
    }
    *tail = Left.Head ? Left.Head : Right.Head;
    return TRun{head, 0, length, false};
  }

  TBefore Before_;
  std::array<TRun, kMostRuns> Runs_;
  uint32_t RunCount_ = 0;
  std::array<PArborixNode, kSampleCount> Samples_;
  uint32_t Spacing_ = 1;
  // The list's leading nodes that keep their places, and the last of them.
  uint32_t PrefixLength_ = 0;
  PArborixNode PrefixLast_ = nullptr;
};

}  // namespace

bool TArborixBaseTree::AutoSortActive() const {
  return TreeOptions_->AutoOptions().Contains(toAutoSort) && Header_->SortColumn() > NoColumn;
}

int32_t TArborixBaseTree::DoCompare(PArborixNode Node1, PArborixNode Node2, TColumnIndex Column) {
  int32_t result = 0;
  if (OnCompareNodes) OnCompareNodes(this, Node1, Node2, Column, result);
  return result;
}

void TArborixBaseTree::SortNodeList(PArborixNode Node, TColumnIndex Column, TSortDirection Direction) {
  const bool ascending = Direction == sdAscending;
  // True when B must come before A.
  auto before = [this, Column, ascending](PArborixNode A, PArborixNode B) {
    const int32_t c = OperationCanceled() ? 0 : DoCompare(A, B, Column);
    return ascending ? c > 0 : c < 0;
  };
  TRunMerger<decltype(before)> merger(before);
  StartLongOperation(okSortNode);
  PArborixNode head = nullptr, prev = nullptr;
  try {
    if (merger.Confirm(Node->FirstChild, Node->ChildCount)) {
      FinishLongOperation(okSortNode);
      return;
    }
    if (merger.RunCount() > 0) {
      head = merger.MergeRuns();
      // The leading nodes the merges kept in place need no visit.
      prev = merger.PrefixLast();
    } else {
      PArborixNode list = Node->FirstChild;
      head = merger.MergeSortList(list, Node->ChildCount);
    }
  } catch (...) {
    // A comparison raised: the back links still hold the list as it was; its forward links are made to agree
    // with them again, so the list is whole and in its old order.
    FinishLongOperation(okSortNode);
    Node->LastChild->NextSibling = nullptr;
    for (PArborixNode n = Node->LastChild; n->PrevSibling; n = n->PrevSibling)
      n->PrevSibling->NextSibling = n;
    throw;
  }
  FinishLongOperation(okSortNode);
  // The rows before the first one that moved keep their links and indexes.
  PArborixNode from = prev ? prev->NextSibling : head;
  while (from && from->PrevSibling == prev) {
    prev = from;
    from = from->NextSibling;
  }
  Node->FirstChild = head;
  if (!from) return;
  from->PrevSibling = prev;
  RelinkSortedChildren(Node, from);
}

void TArborixBaseTree::Sort(PArborixNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  // A cache in use and not being built means the worker is not in the tree: it may stay (and be kept in step
  // with what the sort moves).
  if (!CacheEditableInPlace()) InterruptValidation();
  if (!Node) Node = RootNode_;
  if (!Node->Has(vsHasChildren)) return;
  if (DoInit) {
    if (Node->ChildCount == 0) InitChildren(Node);
    ValidateChildren(Node, false);
  }
  if (Node->ChildCount > 1) {
    if (!CacheEditableInPlace()) InterruptValidation();
    SortNodeList(Node, Column, Direction);
  }
  // The cache was stopped above even when nothing moved: have it built again rather than left off.
  if (!HasState(tsUseCache)) InvalidateCache();
  if (UpdateCount_ == 0) {
    ValidateCache();
    Invalidate();
  }
}

void TArborixBaseTree::DoSortRecursive(PArborixNode Node, TColumnIndex Column, TSortDirection Direction,
                                       bool DoInit) {
  Sort(Node, Column, Direction, DoInit);
  const bool autoSort = TreeOptions_->AutoOptions().Contains(toAutoSort);
  for (PArborixNode child = Node->FirstChild; child && !OperationCanceled(); child = child->NextSibling) {
    if (DoInit && !child->Has(vsInitialized)) InitNode(child);
    if (child->Has(vsInitialized) && (!autoSort || child->Has(vsExpanded)))
      DoSortRecursive(child, Column, Direction, DoInit);
  }
}

void TArborixBaseTree::SortTree(TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  if (RootNode_->TotalCount < 3) return;
  ++UpdateCount_;
  try {
    if (Column > InvalidColumn) {
      StartLongOperation(okSortTree);
      try {
        DoSortRecursive(RootNode_, Column, Direction, DoInit);
      } catch (...) {
        FinishLongOperation(okSortTree);
        throw;
      }
      FinishLongOperation(okSortTree);
    }
    InvalidateCache();
  } catch (...) {
    --UpdateCount_;
    throw;
  }
  if (--UpdateCount_ == 0) {
    ValidateCache();
    Invalidate();
  }
}
