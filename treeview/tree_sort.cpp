// Sorting sibling lists: a stable merge sort on the linked list, by a comparison the application supplies.
#include "treeview/base_tree.h"

#include <algorithm>
#include <vector>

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
  constexpr uint32_t kMostTrailing = 16;
  // True when B must come before A (ties keep the list's order).
  auto before = [&](PArborixNode A, PArborixNode B) {
    const int32_t c = OperationCanceled() ? 0 : DoCompare(A, B, Column);
    return Ascending ? c > 0 : c < 0;
  };
  FirstMoved = nullptr;
  std::vector<PArborixNode> run;
  PArborixNode last = Node->FirstChild;
  run.push_back(last);
  while (last->NextSibling && !before(last, last->NextSibling)) {
    last = last->NextSibling;
    // A list that stays in order this long is likely in order to its end: room for all of it at once.
    if (run.size() == 1024) run.reserve(Node->ChildCount);
    run.push_back(last);
  }
  if (!last->NextSibling) return true;
  if (Node->ChildCount - run.size() > kMostTrailing) return false;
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

void TArborixBaseTree::SortNodeList(PArborixNode Node, TColumnIndex Column, TSortDirection Direction) {
  StartLongOperation(okSortNode);
  PArborixNode list = Node->FirstChild;
  auto relink = [this, Node](PArborixNode From = nullptr) { RelinkSortedChildren(Node, From); };
  try {
    PArborixNode firstMoved = nullptr;
    if (PlaceUnsortedTail(Node, Column, Direction == sdAscending, firstMoved)) {
      FinishLongOperation(okSortNode);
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
  FinishLongOperation(okSortNode);
  relink();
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
