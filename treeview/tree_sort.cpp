// Sorting sibling lists: a stable merge sort on the linked list, by a comparison the application supplies.
#include "treeview/base_tree.h"

#include <algorithm>
#include <vector>

namespace {
// At most this many children behind an ordered run are put in place one by one; more get a full sort.
constexpr uint32_t kMostTrailing = 16;
// Lists shorter than this are sorted again in full: cheap, and no record is kept for them.
constexpr uint32_t kShortestKnownRun = 64;
}  // namespace

bool TArborixBaseTree::AutoSortActive() const {
  return TreeOptions_->AutoOptions().Contains(toAutoSort) && Header_->SortColumn() > NoColumn;
}

int32_t TArborixBaseTree::DoCompare(PArborixNode Node1, PArborixNode Node2, TColumnIndex Column) {
  int32_t result = 0;
  if (OnCompareNodes) OnCompareNodes(this, Node1, Node2, Column, result);
  return result;
}

// Takes Count nodes off the head of List (a NextSibling chain) and returns them sorted. Ties take the left
// head, so equal nodes keep their order in both directions.
PArborixNode TArborixBaseTree::MergeSortList(PArborixNode& List, uint32_t Count, TColumnIndex Column,
                                             bool Ascending) {
  if (Count == 0) return nullptr;
  if (Count == 1) {
    PArborixNode head = List;
    List = head->NextSibling;
    head->NextSibling = nullptr;
    return head;
  }
  PArborixNode left = MergeSortList(List, Count / 2, Column, Ascending);
  PArborixNode right = nullptr;
  try {
    right = MergeSortList(List, (Count + 1) / 2, Column, Ascending);
  } catch (...) {
    // Keep every node reachable: the sorted left part, then the rest of the list.
    PArborixNode tail = left;
    while (tail->NextSibling) tail = tail->NextSibling;
    tail->NextSibling = List;
    List = left;
    throw;
  }
  PArborixNode head = nullptr;
  PArborixNode* tail = &head;
  try {
    while (left && right) {
      const int32_t c = OperationCanceled() ? 0 : DoCompare(left, right, Column);
      const bool takeRight = Ascending ? c > 0 : c < 0;
      if (takeRight) {
        *tail = right;
        right = right->NextSibling;
      } else {
        *tail = left;
        left = left->NextSibling;
      }
      tail = &(*tail)->NextSibling;
    }
  } catch (...) {
    // A comparison raised: what was merged, then both unmerged runs, then the rest of the list.
    *tail = left ? left : right;
    PArborixNode run = head;
    while (run->NextSibling) run = run->NextSibling;
    if (left && right) {
      run->NextSibling = right;
      while (run->NextSibling) run = run->NextSibling;
    }
    run->NextSibling = List;
    List = head;
    throw;
  }
  *tail = left ? left : right;
  return head;
}

// A list in order but for a few nodes at its end (rows appended to a sorted list) gets those nodes put in
// their places directly, with the order the merge sort would give: the leading run is checked once and each
// trailing node is placed by a binary search. False (nothing changed) when more than a few nodes trail.
// FirstMoved is the first node whose position changed (null when the list was in order).
bool TArborixBaseTree::PlaceUnsortedTail(PArborixNode Node, TColumnIndex Column, bool Ascending,
                                         PArborixNode& FirstMoved) {
  // True when B must come before A (ties keep the list's order).
  auto before = [&](PArborixNode A, PArborixNode B) {
    const int32_t c = OperationCanceled() ? 0 : DoCompare(A, B, Column);
    return Ascending ? c > 0 : c < 0;
  };
  FirstMoved = nullptr;
  // The leading run is measured first; its nodes are collected only once it is known that this helps.
  PArborixNode last = Node->FirstChild;
  uint32_t runLength = 1;
  while (last->NextSibling && !before(last, last->NextSibling)) {
    last = last->NextSibling;
    ++runLength;
  }
  if (!last->NextSibling) return true;
  if (Node->ChildCount - runLength > kMostTrailing) return false;
  std::vector<PArborixNode> run;
  run.reserve(runLength);
  for (PArborixNode r = Node->FirstChild; r != last->NextSibling; r = r->NextSibling) run.push_back(r);
  std::vector<PArborixNode> tail;
  for (PArborixNode t = last->NextSibling; t; t = t->NextSibling) tail.push_back(t);
  std::stable_sort(tail.begin(), tail.end(), [&](PArborixNode A, PArborixNode B) { return before(B, A); });
  // Each trailing node goes behind every run node it does not have to precede.
  std::vector<size_t> places;
  places.reserve(tail.size());
  for (PArborixNode t : tail)
    places.push_back(
        static_cast<size_t>(std::upper_bound(run.begin(), run.end(), t,
                                             [&](PArborixNode T, PArborixNode R) { return before(R, T); }) -
                            run.begin()));
  // Only links change from here on.
  PArborixNode head = nullptr;
  PArborixNode* link = &head;
  size_t next = 0;
  for (size_t i = 0; i < tail.size(); ++i) {
    if (next < places[i]) {
      *link = run[next];
      run[places[i] - 1]->NextSibling = nullptr;
      link = &run[places[i] - 1]->NextSibling;
      next = places[i];
    }
    *link = tail[i];
    tail[i]->NextSibling = nullptr;
    link = &tail[i]->NextSibling;
    if (!FirstMoved) FirstMoved = tail[i];
  }
  if (next < run.size()) {
    *link = run[next];
    run.back()->NextSibling = nullptr;
  }
  Node->FirstChild = head;
  tail.front()->PrevSibling = places.front() > 0 ? run[places.front() - 1] : nullptr;
  return true;
}

void TArborixBaseTree::RememberSortedRun(PArborixNode Node, TColumnIndex Column, TSortDirection Direction,
                                         bool AllInitialized) {
  // A cancelled sort compared everything as equal: the list is in no particular order.
  if (Node->ChildCount < kShortestKnownRun || OperationCanceled()) {
    ForgetSortedRun(Node);
    return;
  }
  SortedRuns_[Node] = TSortedRun{Column, Direction, Node->ChildCount, AllInitialized};
}

void TArborixBaseTree::SortNodeList(PArborixNode Node, TColumnIndex Column, TSortDirection Direction) {
  // Whatever happens below, the old record no longer holds; a completed sort writes a new one.
  ForgetSortedRun(Node);
  StartLongOperation(okSortNode);
  PArborixNode list = Node->FirstChild;
  auto relink = [this, Node](PArborixNode From = nullptr) { RelinkSortedChildren(Node, From); };
  bool allInitialized = true;
  for (PArborixNode c = Node->FirstChild; c && allInitialized && Node->ChildCount >= kShortestKnownRun;
       c = c->NextSibling)
    allInitialized = c->Has(vsInitialized);
  auto finish = [&] {
    RememberSortedRun(Node, Column, Direction, allInitialized);
    FinishLongOperation(okSortNode);
  };
  try {
    PArborixNode firstMoved = nullptr;
    if (PlaceUnsortedTail(Node, Column, Direction == sdAscending, firstMoved)) {
      finish();
      if (firstMoved) relink(firstMoved);
      return;
    }
  } catch (...) {
    FinishLongOperation(okSortNode);
    throw;
  }
  try {
    Node->FirstChild = MergeSortList(list, Node->ChildCount, Column, Direction == sdAscending);
  } catch (...) {
    // The list holds every child again (in an unspecified order); relink it before passing the error on.
    Node->FirstChild = list;
    FinishLongOperation(okSortNode);
    relink();
    throw;
  }
  finish();
  relink();
}

PArborixNode TArborixBaseTree::FindSortedPlace(PArborixNode Node, TColumnIndex Column, bool Ascending) {
  PArborixNode parent = Node->Parent;
  const uint32_t runCount = Node->Index;
  // True when Node must come before R.
  auto precedes = [&](PArborixNode R) {
    const int32_t c = OperationCanceled() ? 0 : DoCompare(R, Node, Column);
    return Ascending ? c > 0 : c < 0;
  };
  PArborixNode after = nullptr;  // the last run node known not to follow Node
  PArborixNode run = parent->FirstChild;
  if (parent == RootNode_ && CacheEditableInPlace()) {
    // The cache's rows are a sample of the run in order: a binary search over the top-level nodes they belong
    // to narrows the walk to the rows between two entries.
    auto topLevel = [this](PArborixNode N) {
      while (N->Parent != RootNode_) N = N->Parent;
      return N;
    };
    int32_t lo = 0, hi = static_cast<int32_t>(PositionCache_.size()) - 1;
    while (lo <= hi) {
      const int32_t mid = (lo + hi) / 2;
      PArborixNode sample = topLevel(PositionCache_[mid].Node);
      if (sample->Index < runCount && !precedes(sample)) {
        after = sample;
        lo = mid + 1;
      } else {
        hi = mid - 1;
      }
    }
    if (after) run = after->NextSibling;
  } else {
    // Without a sample, from the run's end backwards: new rows tend to belong near the end.
    for (after = Node->PrevSibling; after && precedes(after); after = after->PrevSibling) {
    }
    return after;
  }
  for (; run && run->Index < runCount && !precedes(run); run = run->NextSibling) after = run;
  return after;
}

bool TArborixBaseTree::PlaceAppendedChildren(PArborixNode Node) {
  auto known = SortedRuns_.find(Node);
  if (known == SortedRuns_.end()) return false;
  const TColumnIndex column = Header_->SortColumn();
  const TSortDirection direction = Header_->SortDirection();
  const TSortedRun record = known->second;
  if (record.Column != column || record.Direction != direction || !record.AllInitialized ||
      record.Count > Node->ChildCount || Node->ChildCount - record.Count > kMostTrailing)
    return false;
  if (!CacheEditableInPlace()) InterruptValidation();
  // What the sort with initialisation does for the children that are new to the list.
  std::vector<PArborixNode> trailing;
  for (PArborixNode t = Node->LastChild; trailing.size() < Node->ChildCount - record.Count;
       t = t->PrevSibling)
    trailing.push_back(t);
  std::reverse(trailing.begin(), trailing.end());
  for (PArborixNode t : trailing)
    if (!t->Has(vsInitialized)) InitNode(t);
  // Initialising may have changed the list (a node that deletes or moves its siblings): sort it then.
  known = SortedRuns_.find(Node);
  if (known == SortedRuns_.end() || known->second.Count + trailing.size() != Node->ChildCount) return false;
  StartLongOperation(okSortNode);
  try {
    // In their appended order, each behind the run and the ones placed before it: equal nodes keep their
    // order.
    uint32_t ordered = record.Count;
    for (PArborixNode t : trailing) {
      PArborixNode after = FindSortedPlace(t, column, direction == sdAscending);
      ++ordered;
      if (after == t->PrevSibling) continue;
      CacheRowRemoved(t);
      // Out of the list...
      t->PrevSibling->NextSibling = t->NextSibling;
      if (t->NextSibling)
        t->NextSibling->PrevSibling = t->PrevSibling;
      else
        Node->LastChild = t->PrevSibling;
      // ...and in behind After.
      PArborixNode before = after ? after->NextSibling : Node->FirstChild;
      t->PrevSibling = after;
      t->NextSibling = before;
      before->PrevSibling = t;
      if (after)
        after->NextSibling = t;
      else
        Node->FirstChild = t;
      uint32_t index = after ? after->Index + 1 : 0;
      for (PArborixNode r = t; r && r->Index < ordered; r = r->NextSibling) r->Index = index++;
      CacheRowInserted(t);
    }
  } catch (...) {
    // A comparison raised before any link changed for the node at hand: the list is whole.
    ForgetSortedRun(Node);
    FinishLongOperation(okSortNode);
    if (!CacheEditableInPlace()) InvalidateCache();
    throw;
  }
  RememberSortedRun(Node, column, direction, true);
  FinishLongOperation(okSortNode);
  if (!CacheEditableInPlace()) InvalidateCache();
  if (UpdateCount_ == 0) {
    ValidateCache();
    Invalidate();
  }
  return true;
}

void TArborixBaseTree::Sort(PArborixNode Node, TColumnIndex Column, TSortDirection Direction, bool DoInit) {
  InterruptValidation();
  if (!Node) Node = RootNode_;
  if (!Node->Has(vsHasChildren)) return;
  if (DoInit) {
    if (Node->ChildCount == 0) InitChildren(Node);
    ValidateChildren(Node, false);
  }
  if (Node->ChildCount > 1) {
    InterruptValidation();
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
