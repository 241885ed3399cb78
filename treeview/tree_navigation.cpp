// Walks over the nodes: tree order, children-above order, siblings, visible, checked, selected, leaves and
// levels, each initialising what it passes unless it is a NoInit form; and the for-in enumerations.
#include "treeview/base_tree.h"

namespace {
// The order flips only when the caller asks for it and the tree's paint options contain
// toChildrenAbove. A caller that passes true therefore still gets plain tree order in a tree
// without that option.
bool ChildrenAboveOn(const TArborixBaseTree& T, bool Consider) {
  return Consider && T.TreeOptions().PaintOptions().Contains(toChildrenAbove);
}

// Node, initialised first when it is not yet; null stays null.
PArborixNode Initialized(TArborixBaseTree& T, PArborixNode Node) {
  // The vsInitialized test keeps InitNode from running for a node that already carries the flag,
  // so the walks can pass the same node through here repeatedly.
  if (Node && !Node->Has(vsInitialized)) T.InitNode(Node);
  return Node;
}

// The first or last child (Edge) of Node, the root's for null; Node and its children are initialised first
// as needed, and so is the child.
PArborixNode EdgeChild(TArborixBaseTree& T, PArborixNode Node, PArborixNode TArborixNode::*Edge) {
  // The root's links are read as they stand, without InitNode or InitChildren on the root itself.
  // Null and the root mean the same here, so both yield a top-level node.
  if (!Node || Node == T.RootNode()) return Initialized(T, T.RootNode()->*Edge);
  // The flag test below must come after this call, so that a vsHasChildren set during
  // initialisation is seen.
  Initialized(T, Node);
  if (!Node->Has(vsHasChildren)) return nullptr;
  // vsHasChildren with a ChildCount of 0 marks children that are announced but not yet created.
  // InitChildren may still leave none, in which case Edge is null and so is the result.
  if (Node->ChildCount == 0) T.InitChildren(Node);
  return Initialized(T, Node->*Edge);
}

// The nearest sibling of Node in the direction Step (NextSibling or PrevSibling) that is visible and,
// unless IncludeFiltered, not filtered out; the siblings passed are initialised by InitIn when it is given.
PArborixNode VisibleSibling(const TArborixBaseTree& T, PArborixNode Node, PArborixNode TArborixNode::*Step,
                            bool IncludeFiltered, TArborixBaseTree* InitIn) {
  // The root has no siblings to offer, so it ends the search just as null does.
  if (!Node || Node == T.RootNode()) return nullptr;
  PArborixNode result = Node;
  do {
    result = result->*Step;
    if (!result) return nullptr;
    // Called for its side effect, and before the loop condition, because InitNode may change the
    // flags that the condition reads. The const callers pass null for InitIn and judge each
    // sibling by the flags it already has.
    if (InitIn) Initialized(*InitIn, result);
  } while (!result->Has(vsVisible) || (!IncludeFiltered && T.IsEffectivelyFiltered(result)));
  return result;
}

// The first node from Start on (Start included) in the walk that initialises nothing, for which Match holds;
// that node is initialised.
template <typename TMatch>
PArborixNode FirstMatching(TArborixBaseTree& T, PArborixNode Start, bool ConsiderChildrenAbove,
                           TMatch Match) {
  // Match sees the node as it is stored, before InitNode has run on it, and is not asked again
  // afterwards. A node whose state changes during its initialisation is still returned.
  PArborixNode n = Start;
  while (n && !Match(n)) n = T.GetNextNoInit(n, ConsiderChildrenAbove);
  return Initialized(T, n);
}
}  // namespace

// ---- Tree order.

PArborixNode TArborixBaseTree::GetFirst(bool ConsiderChildrenAbove) {
  // With children above their parent, the first node is the deepest one reached by following first
  // children from the root. For A with children a1 and a2, followed by B, the order is a1, a2, A,
  // B, so the descent goes from A to a1 and stops there.
  if (ChildrenAboveOn(*this, ConsiderChildrenAbove)) {
    if (!RootNode_->Has(vsHasChildren)) return nullptr;
    PArborixNode result = RootNode_;
    while (result->Has(vsHasChildren)) {
      if (result->ChildCount == 0) InitChildren(result);
      PArborixNode child = result->FirstChild;
      // InitChildren can leave a node without children although vsHasChildren was set; the node
      // reached so far is then the result.
      if (!child) break;
      result = child;
      // Must precede the next round of the loop, whose condition reads vsHasChildren from this
      // node.
      if (!result->Has(vsInitialized)) InitNode(result);
    }
    // The descent starts on the root, which is not a node callers may see, so never having left it
    // counts as an empty tree.
    return result == RootNode_ ? nullptr : result;
  }
  return Initialized(*this, RootNode_->FirstChild);
}

// Follows the existing FirstChild links instead of vsHasChildren, since children that are
// announced but not created cannot be returned without initialising something.
PArborixNode TArborixBaseTree::GetFirstNoInit(bool ConsiderChildrenAbove) const {
  PArborixNode result = RootNode_->FirstChild;
  if (ChildrenAboveOn(*this, ConsiderChildrenAbove) && result)
    while (result->FirstChild) result = result->FirstChild;
  return result;
}

// Null and the root give null, which ends a loop that feeds each result back in. Children are
// created on the way where they are announced, so a complete walk with this method builds the
// whole tree.
PArborixNode TArborixBaseTree::GetNext(PArborixNode Node, bool ConsiderChildrenAbove) {
  if (!Node || Node == RootNode_) return nullptr;
  PArborixNode result;
  // In this order a node's own children have already been passed, so the step goes to the next
  // sibling's deepest first descendant, or to the parent when no sibling is left. With a1 and a2
  // under A, followed by a childless B, a1 leads to a2, a2 to A, and A to B.
  if (ChildrenAboveOn(*this, ConsiderChildrenAbove)) {
    if (Node->NextSibling) {
      result = Node->NextSibling;
      if (!result->Has(vsInitialized)) InitNode(result);
      while (result->Has(vsHasChildren)) {
        if (result->ChildCount == 0) InitChildren(result);
        if (!result->FirstChild) break;
        result = result->FirstChild;
        if (!result->Has(vsInitialized)) InitNode(result);
      }
      return result;
    }
    result = Node->Parent;
    // Reaching the root means the last top-level node has been passed, so the walk ends.
    return result == RootNode_ ? nullptr : result;
  }
  // Has to happen before FirstChild is read; otherwise a node with announced children would be
  // treated as a leaf and its subtree skipped.
  if (Node->Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
  if (Node->FirstChild) {
    result = Node->FirstChild;
  } else {
    result = nullptr;
    // Without children, the next node is the next sibling of Node or of its nearest ancestor that
    // has one. The climb stops at the root without looking at the root's own sibling link, and
    // result then stays null.
    for (PArborixNode run = Node; run != RootNode_; run = run->Parent)
      if (run->NextSibling) {
        result = run->NextSibling;
        break;
      }
  }
  return Initialized(*this, result);
}

// Same steps as GetNext, but over the links that already exist. A node whose children are not
// created yet is passed as if it were a leaf.
PArborixNode TArborixBaseTree::GetNextNoInit(PArborixNode Node, bool ConsiderChildrenAbove) const {
  if (!Node || Node == RootNode_) return nullptr;
  if (ChildrenAboveOn(*this, ConsiderChildrenAbove)) {
    if (Node->NextSibling) {
      PArborixNode result = Node->NextSibling;
      while (result->FirstChild) result = result->FirstChild;
      return result;
    }
    return Node->Parent == RootNode_ ? nullptr : Node->Parent;
  }
  if (Node->FirstChild) return Node->FirstChild;
  for (PArborixNode run = Node; run != RootNode_; run = run->Parent)
    if (run->NextSibling) return run->NextSibling;
  return nullptr;
}

PArborixNode TArborixBaseTree::GetPrevious(PArborixNode Node, bool ConsiderChildrenAbove) {
  if (!Node || Node == RootNode_) return nullptr;
  PArborixNode result = nullptr;
  // This is the exact reverse of the children-above step in GetNext: a node is preceded by its
  // last child, else by its previous sibling, else by the previous sibling of the nearest ancestor
  // that has one. In the order a1, a2, A, B, going back from B gives A, then a2, then a1, then
  // null.
  if (ChildrenAboveOn(*this, ConsiderChildrenAbove)) {
    if (Node->Has(vsHasChildren) && Node->ChildCount == 0) InitChildren(Node);
    if (Node->LastChild) {
      result = Node->LastChild;
    } else if (Node->PrevSibling) {
      result = Node->PrevSibling;
    } else {
      for (PArborixNode run = Node->Parent; run != RootNode_; run = run->Parent)
        if (run->PrevSibling) {
          result = run->PrevSibling;
          break;
        }
    }
  } else if (Node->PrevSibling) {
    // In tree order the previous sibling's whole subtree lies between it and Node, so the last
    // node of that subtree comes first. With a1 and a2 under A, the node before B is a2; if A has
    // no children, GetLast gives null and A itself is taken.
    result = GetLast(Node->PrevSibling);
    if (!result) result = Node->PrevSibling;
  } else if (Node->Parent != RootNode_) {
    result = Node->Parent;
  }
  return Initialized(*this, result);
}

PArborixNode TArborixBaseTree::GetPreviousNoInit(PArborixNode Node, bool ConsiderChildrenAbove) const {
  if (!Node || Node == RootNode_) return nullptr;
  if (ChildrenAboveOn(*this, ConsiderChildrenAbove)) {
    if (Node->LastChild) return Node->LastChild;
    if (Node->PrevSibling) return Node->PrevSibling;
    for (PArborixNode run = Node->Parent; run != RootNode_; run = run->Parent)
      if (run->PrevSibling) return run->PrevSibling;
    return nullptr;
  }
  if (Node->PrevSibling) {
    // Null here means that the sibling has no created children, so the sibling is itself the
    // preceding node.
    PArborixNode result = GetLastNoInit(Node->PrevSibling);
    return result ? result : Node->PrevSibling;
  }
  return Node->Parent == RootNode_ ? nullptr : Node->Parent;
}

// Returns the last node below Node, never Node itself, and null when there is nothing below it.
// Null for Node means the whole tree. GetLastChild initialises each node on the path and creates
// its children where needed.
PArborixNode TArborixBaseTree::GetLast(PArborixNode Node, bool ConsiderChildrenAbove) {
  if (!Node) Node = RootNode_;
  PArborixNode result = GetLastChild(Node);
  // With children above, a last child already follows all of its own descendants, so no descent is
  // needed. In tree order the descendants come after it, and the loop goes down until a node has
  // no last child.
  if (!ChildrenAboveOn(*this, ConsiderChildrenAbove))
    while (result) {
      PArborixNode next = GetLastChild(result);
      if (!next) break;
      result = next;
    }
  return result;
}

PArborixNode TArborixBaseTree::GetLastNoInit(PArborixNode Node, bool ConsiderChildrenAbove) const {
  if (!Node) Node = RootNode_;
  PArborixNode result = GetLastChildNoInit(Node);
  if (!ChildrenAboveOn(*this, ConsiderChildrenAbove))
    while (result) {
      PArborixNode next = GetLastChildNoInit(result);
      if (!next) break;
      result = next;
    }
  return result;
}

// ---- Children and siblings.

PArborixNode TArborixBaseTree::GetFirstChild(PArborixNode Node) {
  return EdgeChild(*this, Node, &TArborixNode::FirstChild);
}

PArborixNode TArborixBaseTree::GetLastChild(PArborixNode Node) {
  return EdgeChild(*this, Node, &TArborixNode::LastChild);
}

PArborixNode TArborixBaseTree::GetLastChildNoInit(PArborixNode Node) const {
  if (!Node || Node == RootNode_) return RootNode_->LastChild;
  // The vsHasChildren test mirrors EdgeChild; with the flag set but no children created, LastChild
  // decides.
  return Node->Has(vsHasChildren) ? Node->LastChild : nullptr;
}

PArborixNode TArborixBaseTree::GetNextSibling(PArborixNode Node) {
  if (!Node || Node == RootNode_) return nullptr;
  return Initialized(*this, Node->NextSibling);
}

PArborixNode TArborixBaseTree::GetPreviousSibling(PArborixNode Node) {
  if (!Node || Node == RootNode_) return nullptr;
  return Initialized(*this, Node->PrevSibling);
}

PArborixNode TArborixBaseTree::GetNextVisibleSibling(PArborixNode Node, bool IncludeFiltered) {
  return VisibleSibling(*this, Node, &TArborixNode::NextSibling, IncludeFiltered, this);
}

PArborixNode TArborixBaseTree::GetNextVisibleSiblingNoInit(PArborixNode Node, bool IncludeFiltered) const {
  return VisibleSibling(*this, Node, &TArborixNode::NextSibling, IncludeFiltered, nullptr);
}

PArborixNode TArborixBaseTree::GetPreviousVisibleSibling(PArborixNode Node, bool IncludeFiltered) {
  return VisibleSibling(*this, Node, &TArborixNode::PrevSibling, IncludeFiltered, this);
}

PArborixNode TArborixBaseTree::GetPreviousVisibleSiblingNoInit(PArborixNode Node,
                                                               bool IncludeFiltered) const {
  return VisibleSibling(*this, Node, &TArborixNode::PrevSibling, IncludeFiltered, nullptr);
}

PArborixNode TArborixBaseTree::GetFirstVisibleChild(PArborixNode Node, bool IncludeFiltered) {
  if (!Node) Node = RootNode_;
  PArborixNode result = GetFirstChild(Node);
  // The first child has to be tested separately, because GetNextVisibleSibling begins with the
  // sibling after the node it is given.
  if (result && (!result->Has(vsVisible) || (!IncludeFiltered && IsEffectivelyFiltered(result))))
    result = GetNextVisibleSibling(result, IncludeFiltered);
  return result;
}

PArborixNode TArborixBaseTree::GetFirstVisibleChildNoInit(PArborixNode Node, bool IncludeFiltered) const {
  if (!Node) Node = RootNode_;
  PArborixNode result = Node->FirstChild;
  if (result && (!result->Has(vsVisible) || (!IncludeFiltered && IsEffectivelyFiltered(result))))
    result = GetNextVisibleSiblingNoInit(result, IncludeFiltered);
  return result;
}

// ---- Visible order.

PArborixNode TArborixBaseTree::GetFirstVisible(PArborixNode Node, bool ConsiderChildrenAbove,
                                               bool IncludeFiltered) {
  if (!Node) Node = RootNode_;
  if (!Node->Has(vsHasChildren)) return nullptr;
  // Create the children before FirstChild is read, so that a null below really means there are
  // none.
  if (Node->ChildCount == 0) InitChildren(Node);
  PArborixNode result = Node->FirstChild;
  if (!result) return nullptr;
  // Look for the topmost shown row: on each level take the first visible sibling and go down into
  // it while it is expanded. If X is expanded with x1 hidden and x2 visible, the search moves from
  // x1 to x2 and returns x2.
  if (ChildrenAboveOn(*this, ConsiderChildrenAbove)) {
    for (;;) {
      if (!result->Has(vsInitialized)) InitNode(result);
      PArborixNode run = result;
      while (run && !run->Has(vsVisible)) {
        run = run->NextSibling;
        // Each candidate is initialised before its vsVisible flag is tested, since InitNode may
        // change that flag.
        if (run && !run->Has(vsInitialized)) InitNode(run);
      }
      if (!run) {
        // The whole level is hidden, so no row stands above the parent and the parent is itself
        // the first one. For a hidden top level the parent is the root, and the result is null.
        result = result->Parent == RootNode_ ? nullptr : result->Parent;
        break;
      }
      result = run;
      // Children of a collapsed node are not shown, so the node itself is the first row of its
      // branch.
      if (!result->Has(vsExpanded)) break;
      if (result->Has(vsHasChildren) && result->ChildCount == 0) InitChildren(result);
      if (!result->FirstChild) break;
      result = result->FirstChild;
    }
  } else {
    if (!result->Has(vsInitialized)) InitNode(result);
    // A hidden node hides its whole subtree, so the search goes on beside it and never below it.
    while (result && !result->Has(vsVisible)) {
      // Following siblings, then the following siblings of the parents.
      PArborixNode next = result->NextSibling;
      PArborixNode up = result;
      while (!next && up->Parent != RootNode_) {
        up = up->Parent;
        next = up->NextSibling;
      }
      result = next;
      if (result && !result->Has(vsInitialized)) InitNode(result);
    }
  }
  if (result && !IncludeFiltered && IsEffectivelyFiltered(result)) result = GetNextVisible(result);
  return result;
}

PArborixNode TArborixBaseTree::GetFirstVisibleNoInit(PArborixNode Node, bool ConsiderChildrenAbove,
                                                     bool IncludeFiltered) const {
  if (!Node) Node = RootNode_;
  if (!Node->Has(vsHasChildren)) return nullptr;
  PArborixNode result = Node->FirstChild;
  if (!result) return nullptr;
  if (ChildrenAboveOn(*this, ConsiderChildrenAbove)) {
    for (;;) {
      PArborixNode run = result;
      while (run && !run->Has(vsVisible)) run = run->NextSibling;
      if (!run) {
        result = result->Parent == RootNode_ ? nullptr : result->Parent;
        break;
      }
      result = run;
      if (!result->Has(vsExpanded) || !result->FirstChild) break;
      result = result->FirstChild;
    }
  } else {
    while (result && !result->Has(vsVisible)) {
      PArborixNode next = result->NextSibling;
      PArborixNode up = result;
      while (!next && up->Parent != RootNode_) {
        up = up->Parent;
        next = up->NextSibling;
      }
      result = next;
    }
  }
  if (result && !IncludeFiltered && IsEffectivelyFiltered(result))
    result = GetNextVisibleNoInit(result, ConsiderChildrenAbove);
  return result;
}

PArborixNode TArborixBaseTree::GetVisibleParent(PArborixNode Node, bool IncludeFiltered) const {
  // The root is returned in place of null when no ancestor qualifies. Callers must compare the
  // result with the root before they use it as a node.
  if (!Node || Node == RootNode_) return RootNode_;
  for (PArborixNode p = Node->Parent; p != RootNode_; p = p->Parent)
    if (FullyVisible(p) && (IncludeFiltered || !IsEffectivelyFiltered(p))) return p;
  return RootNode_;
}

// Each round of the loop makes one step to another row, and the loop condition decides whether
// that row counts. The steps themselves include filtered nodes, because their children may still
// be shown and have to be reached through them. In this do loop, continue jumps to that condition
// and not to the top.
PArborixNode TArborixBaseTree::GetNextVisible(PArborixNode Node, bool ConsiderChildrenAbove) {
  if (!Node || Node == RootNode_) return nullptr;
  const bool above = ChildrenAboveOn(*this, ConsiderChildrenAbove);
  PArborixNode result = Node;
  do {
    if (!FullyVisible(result)) {
      // A node inside a collapsed or hidden branch has no row of its own, so the step starts from
      // its nearest ancestor that has one. If there is none, there is no next row either.
      result = GetVisibleParent(result, true);
      if (result == RootNode_) return nullptr;
    }
    if (above) {
      if (result->NextSibling) {
        PArborixNode run = result->NextSibling;
        if (!run->Has(vsInitialized)) InitNode(run);
        while (run && !run->Has(vsVisible)) {
          run = run->NextSibling;
          if (run && !run->Has(vsInitialized)) InitNode(run);
        }
        if (run) {
          result = run;
          // The sibling's visible descendants stand above it in this order, so they must come
          // first. The descent follows first visible children until a node is collapsed or has
          // none.
          while (result->Has(vsExpanded)) {
            if (result->Has(vsHasChildren) && result->ChildCount == 0) InitChildren(result);
            PArborixNode child = GetFirstVisibleChild(result, true);
            if (!child) break;
            result = child;
          }
          continue;
        }
      }
      // No visible sibling follows, which means all children of the parent are done and the
      // parent's own row is next.
      result = result->Parent == RootNode_ ? nullptr : result->Parent;
      continue;
    }
    if (result->Has(vsExpanded)) {
      if (result->Has(vsHasChildren) && result->ChildCount == 0) InitChildren(result);
      PArborixNode child = GetFirstVisibleChild(result, true);
      if (child) {
        result = child;
        continue;
      }
    }
    PArborixNode next = nullptr;
    // Starts with the node itself and then climbs. With a1 as the last child of an expanded A,
    // followed by B, a1 has no next sibling, so the climb to A finds B.
    for (PArborixNode run = result; run != RootNode_; run = run->Parent) {
      next = GetNextVisibleSibling(run, true);
      if (next) break;
    }
    result = next;
  } while (result && !IsEffectivelyVisible(result));
  return result;
}

// Counterpart of GetNextVisible for const callers: the same steps, taken with the NoInit helpers.
// Children that are not created yet are not found, even below an expanded node.
PArborixNode TArborixBaseTree::GetNextVisibleNoInit(PArborixNode Node, bool ConsiderChildrenAbove) const {
  if (!Node || Node == RootNode_) return nullptr;
  const bool above = ChildrenAboveOn(*this, ConsiderChildrenAbove);
  PArborixNode result = Node;
  do {
    if (!FullyVisible(result)) {
      result = GetVisibleParent(result, true);
      if (result == RootNode_) return nullptr;
    }
    if (above) {
      PArborixNode run = GetNextVisibleSiblingNoInit(result, true);
      if (run) {
        result = run;
        while (result->Has(vsExpanded)) {
          PArborixNode child = GetFirstVisibleChildNoInit(result, true);
          if (!child) break;
          result = child;
        }
        continue;
      }
      result = result->Parent == RootNode_ ? nullptr : result->Parent;
      continue;
    }
    if (result->Has(vsExpanded)) {
      PArborixNode child = GetFirstVisibleChildNoInit(result, true);
      if (child) {
        result = child;
        continue;
      }
    }
    PArborixNode next = nullptr;
    for (PArborixNode run = result; run != RootNode_; run = run->Parent) {
      next = GetNextVisibleSiblingNoInit(run, true);
      if (next) break;
    }
    result = next;
  } while (result && !IsEffectivelyVisible(result));
  return result;
}

PArborixNode TArborixBaseTree::GetPreviousVisible(PArborixNode Node, bool ConsiderChildrenAbove) {
  if (!Node || Node == RootNode_) return nullptr;
  const bool above = ChildrenAboveOn(*this, ConsiderChildrenAbove);
  PArborixNode result = Node;
  do {
    if (!FullyVisible(result)) {
      PArborixNode parent = GetVisibleParent(result, true);
      if (parent == RootNode_) return nullptr;
      // For a node in a collapsed branch, the row before it is the last one shown under its
      // nearest visible ancestor, or that ancestor itself if nothing is shown under it.
      PArborixNode last = GetLastVisible(parent, ConsiderChildrenAbove);
      result = last ? last : parent;
      // This row already precedes Node, so it is the answer. Without the return, the code below
      // would step back once more and skip it. If the row is not effectively visible, the step
      // from it is taken as usual.
      if (IsEffectivelyVisible(result) && result != Node) return result;
    }
    if (above) {
      // With children above, the row before an expanded node is its last visible child. With no
      // such child, the search goes to the previous visible sibling of the node or of its nearest
      // ancestor that has one.
      if (result->Has(vsExpanded)) {
        if (result->Has(vsHasChildren) && result->ChildCount == 0) InitChildren(result);
        PArborixNode last = result->LastChild;
        while (last && !last->Has(vsVisible)) last = last->PrevSibling;
        if (last) {
          if (!last->Has(vsInitialized)) InitNode(last);
          result = last;
          continue;
        }
      }
      PArborixNode prev = nullptr;
      for (PArborixNode run = result; run != RootNode_; run = run->Parent) {
        prev = GetPreviousVisibleSibling(run, true);
        if (prev) break;
      }
      result = prev;
      continue;
    }
    PArborixNode prev = GetPreviousVisibleSibling(result, true);
    if (prev) {
      // The previous sibling's open branch ends directly before this node, so its last shown row
      // is taken. A collapsed sibling, or one with nothing shown below it, is used itself.
      PArborixNode last = prev->Has(vsExpanded) ? GetLastVisible(prev, false) : nullptr;
      result = last ? last : prev;
    } else {
      result = result->Parent == RootNode_ ? nullptr : result->Parent;
    }
  } while (result && !IsEffectivelyVisible(result));
  return result;
}

// Counterpart of GetPreviousVisible on the existing nodes. Filtered rows are accepted from
// GetLastVisibleNoInit, since the loop condition sorts them out afterwards.
PArborixNode TArborixBaseTree::GetPreviousVisibleNoInit(PArborixNode Node, bool ConsiderChildrenAbove) const {
  if (!Node || Node == RootNode_) return nullptr;
  const bool above = ChildrenAboveOn(*this, ConsiderChildrenAbove);
  PArborixNode result = Node;
  do {
    if (!FullyVisible(result)) {
      PArborixNode parent = GetVisibleParent(result, true);
      if (parent == RootNode_) return nullptr;
      PArborixNode last = GetLastVisibleNoInit(parent, ConsiderChildrenAbove, true);
      result = last ? last : parent;
      if (IsEffectivelyVisible(result) && result != Node) return result;
    }
    if (above) {
      if (result->Has(vsExpanded)) {
        PArborixNode last = result->LastChild;
        while (last && !last->Has(vsVisible)) last = last->PrevSibling;
        if (last) {
          result = last;
          continue;
        }
      }
      PArborixNode prev = nullptr;
      for (PArborixNode run = result; run != RootNode_; run = run->Parent) {
        prev = GetPreviousVisibleSiblingNoInit(run, true);
        if (prev) break;
      }
      result = prev;
      continue;
    }
    PArborixNode prev = GetPreviousVisibleSiblingNoInit(result, true);
    if (prev) {
      PArborixNode last = prev->Has(vsExpanded) ? GetLastVisibleNoInit(prev, false, true) : nullptr;
      result = last ? last : prev;
    } else {
      result = result->Parent == RootNode_ ? nullptr : result->Parent;
    }
  } while (result && !IsEffectivelyVisible(result));
  return result;
}

PArborixNode TArborixBaseTree::GetLastVisible(PArborixNode Node, bool ConsiderChildrenAbove) {
  // The search itself runs without initialising and leaves filtered nodes out. Afterwards the
  // result and its ancestors below Node are initialised, while Node and the root are left as they
  // are.
  PArborixNode result = GetLastVisibleNoInit(Node, ConsiderChildrenAbove, false);
  if (result) {
    PArborixNode stop = Node ? Node : RootNode_;
    for (PArborixNode run = result; run && run != stop && run != RootNode_; run = run->Parent)
      if (!run->Has(vsInitialized)) InitNode(run);
  }
  return result;
}

PArborixNode TArborixBaseTree::GetLastVisibleNoInit(PArborixNode Node, bool ConsiderChildrenAbove,
                                                    bool IncludeFiltered) const {
  if (!Node) Node = RootNode_;
  // The last node of the subtree that is shown: follow the last visible child of expanded nodes.
  PArborixNode result = nullptr;
  if (ChildrenAboveOn(*this, ConsiderChildrenAbove)) {
    // The last child closes the subtree in this order, so the search starts there and steps
    // backwards until it meets a node that is shown.
    result = GetLastNoInit(Node, ConsiderChildrenAbove);
    while (result && result != Node &&
           (!FullyVisible(result) || (!IncludeFiltered && IsEffectivelyFiltered(result))))
      result = GetPreviousNoInit(result, ConsiderChildrenAbove);
    return result == Node ? nullptr : result;
  }
  // A collapsed node shows nothing below it. The root is exempt, so top-level nodes are found
  // whatever its vsExpanded flag says.
  if (Node != RootNode_ && !Node->Has(vsExpanded)) return nullptr;
  PArborixNode run = Node;
  for (;;) {
    // Suppose Node has the visible children c1 and c2, and c2 is expanded with d1 visible and d2
    // hidden. The first round moves to c2, the second passes over d2 and moves to d1, and d1,
    // being collapsed, ends the loop as the result.
    PArborixNode last = run->LastChild;
    while (last && !last->Has(vsVisible)) last = last->PrevSibling;
    if (!last) break;
    run = last;
    if (!run->Has(vsExpanded)) break;
  }
  // If run never moved, Node has no visible child. Node itself is not an answer, because callers
  // use null to fall back to it themselves.
  result = run == Node ? nullptr : run;
  // Filtered rows are skipped backwards (their visible children, if any, were taken above).
  while (result && result != Node &&
         (!FullyVisible(result) || (!IncludeFiltered && IsEffectivelyFiltered(result))))
    result = GetPreviousNoInit(result, false);
  // Stepping backwards in tree order ends at Node when every row below it was rejected, and that
  // too means there is nothing to return.
  return result == Node ? nullptr : result;
}

// ---- Other filters.

PArborixNode TArborixBaseTree::GetFirstChecked(TCheckState State, bool ConsiderChildrenAbove) {
  return FirstMatching(*this, GetFirstNoInit(ConsiderChildrenAbove), ConsiderChildrenAbove,
                       [State](PArborixNode N) { return N->CheckState == State; });
}

PArborixNode TArborixBaseTree::GetNextChecked(PArborixNode Node, TCheckState State,
                                              bool ConsiderChildrenAbove) {
  // Null or the root starts over from the first match. GetNextSelected differs here and returns
  // null for both.
  if (!Node || Node == RootNode_) return GetFirstChecked(State, ConsiderChildrenAbove);
  return FirstMatching(*this, GetNextNoInit(Node, ConsiderChildrenAbove), ConsiderChildrenAbove,
                       [State](PArborixNode N) { return N->CheckState == State; });
}

PArborixNode TArborixBaseTree::GetFirstInitialized(bool ConsiderChildrenAbove) {
  PArborixNode n = GetFirstNoInit(ConsiderChildrenAbove);
  while (n && !n->Has(vsInitialized)) n = GetNextNoInit(n, ConsiderChildrenAbove);
  return n;
}

PArborixNode TArborixBaseTree::GetNextInitialized(PArborixNode Node, bool ConsiderChildrenAbove) {
  // For null or the root GetNextNoInit gives null, so the loop does not run and the result is
  // null.
  PArborixNode n = GetNextNoInit(Node, ConsiderChildrenAbove);
  while (n && !n->Has(vsInitialized)) n = GetNextNoInit(n, ConsiderChildrenAbove);
  return n;
}

PArborixNode TArborixBaseTree::GetFirstSelected(bool ConsiderChildrenAbove) {
  // With nothing selected the count saves a walk over the whole tree, which would otherwise be
  // needed to find no match.
  if (SelectionCount_ <= 0) return nullptr;
  return FirstMatching(*this, GetFirstNoInit(ConsiderChildrenAbove), ConsiderChildrenAbove,
                       [](PArborixNode N) { return N->Has(vsSelected); });
}

PArborixNode TArborixBaseTree::GetNextSelected(PArborixNode Node, bool ConsiderChildrenAbove) {
  if (SelectionCount_ <= 0 || !Node) return nullptr;
  return FirstMatching(*this, GetNextNoInit(Node, ConsiderChildrenAbove), ConsiderChildrenAbove,
                       [](PArborixNode N) { return N->Has(vsSelected); });
}

PArborixNode TArborixBaseTree::GetFirstLeaf() {
  // Uses the initialising walk, because whether a node is a leaf depends on vsHasChildren, which
  // must be settled first. On the way down, the children of the nodes passed are created.
  PArborixNode n = GetFirst();
  while (n && n->Has(vsHasChildren)) n = GetNext(n);
  return n;
}

PArborixNode TArborixBaseTree::GetNextLeaf(PArborixNode Node) {
  if (!Node || Node == RootNode_) return nullptr;
  PArborixNode n = GetNext(Node);
  while (n && n->Has(vsHasChildren)) n = GetNext(n);
  return n;
}

// The order comes from the paint option directly, as there is no parameter for it. The walk
// creates no children, so the result is null when no existing node has the level.
PArborixNode TArborixBaseTree::GetFirstLevel(uint32_t NodeLevel) {
  const bool above = TreeOptions_->PaintOptions().Contains(toChildrenAbove);
  return FirstMatching(*this, GetFirstNoInit(above), above,
                       [this, NodeLevel](PArborixNode N) { return GetNodeLevel(N) == NodeLevel; });
}

PArborixNode TArborixBaseTree::GetNextLevel(PArborixNode Node, uint32_t NodeLevel) {
  if (!Node || Node == RootNode_) return nullptr;
  const uint32_t level = GetNodeLevel(Node);
  // The node lies above the wanted level, so a deeper one may be found below it or in a later
  // branch. The walk in tree order creates children as it goes.
  if (level < NodeLevel) {
    PArborixNode n = GetNext(Node);
    while (n && GetNodeLevel(n) != NodeLevel) n = GetNext(n);
    return n;
  }
  if (level == NodeLevel) {
    PArborixNode n = GetNextSibling(Node);
    // Siblings share a level, so a next sibling is the nearest match and needs no search.
    if (n) return n;
    // The first node of the level after the nearest ancestor with a next sibling.
    for (PArborixNode run = Node->Parent; run != RootNode_; run = run->Parent) {
      PArborixNode sibling = GetNextSibling(run);
      if (sibling) {
        if (GetNodeLevel(sibling) == NodeLevel) return sibling;
        // The ancestor's sibling lies above the wanted level, so this call searches its branch and
        // those after it. For level 2, a last child under P leads to P's next sibling Q on level
        // 1, and the search then runs through Q's subtree to the first node on level 2.
        return GetNextLevel(sibling, NodeLevel);
      }
    }
    return nullptr;
  }
  // The node lies below the wanted level. The calls climb one parent at a time until the level
  // matches, and the ancestor found there then yields its next sibling, so that ancestor itself is
  // not returned.
  return GetNextLevel(Node->Parent, NodeLevel);
}

// ---- Sibling predicates.

bool TArborixBaseTree::HasVisibleNextSibling(PArborixNode Node) const {
  for (PArborixNode n = Node->NextSibling; n; n = n->NextSibling)
    if (IsEffectivelyVisible(n)) return true;
  return false;
}

bool TArborixBaseTree::HasVisiblePreviousSibling(PArborixNode Node) const {
  for (PArborixNode n = Node->PrevSibling; n; n = n->PrevSibling)
    if (IsEffectivelyVisible(n)) return true;
  return false;
}

bool TArborixBaseTree::IsFirstVisibleChild(PArborixNode Parent, PArborixNode Node) const {
  PArborixNode n = Parent->FirstChild;
  while (n && !IsEffectivelyVisible(n)) n = n->NextSibling;
  // When no child is shown, n is null here, so the answer is false for every real node.
  return n == Node;
}

bool TArborixBaseTree::IsLastVisibleChild(PArborixNode Parent, PArborixNode Node) const {
  PArborixNode n = Parent->LastChild;
  while (n && !IsEffectivelyVisible(n)) n = n->PrevSibling;
  return n == Node;
}

// Negative when Node1 comes first, positive when Node2 does, and 0 for the same node. Both must
// belong to this tree, or the climb below finds no common parent.
int32_t TArborixBaseTree::CompareNodePositions(PArborixNode Node1, PArborixNode Node2,
                                               bool ConsiderChildrenAbove) const {
  if (Node1 == Node2) return 0;
  const bool above = ChildrenAboveOn(*this, ConsiderChildrenAbove);
  // When one node is an ancestor of the other, the Index comparison cannot tell them apart, so the
  // order alone decides: the ancestor comes first in tree order and last with children above.
  if (HasAsParent(Node1, Node2)) return above ? -1 : 1;
  if (HasAsParent(Node2, Node1)) return above ? 1 : -1;
  uint32_t l1 = GetNodeLevel(Node1), l2 = GetNodeLevel(Node2);
  // Bring both nodes to the same depth first, so that the joint climb below reaches siblings. With
  // Node1 on level 3 and Node2 on level 1, Node1 moves up twice.
  while (l1 > l2) {
    Node1 = Node1->Parent;
    --l1;
  }
  while (l2 > l1) {
    Node2 = Node2->Parent;
    --l2;
  }
  while (Node1->Parent != Node2->Parent) {
    Node1 = Node1->Parent;
    Node2 = Node2->Parent;
  }
  // Both are now different children of one parent, so their Index values give the order.
  // Subtracting in 64 bits keeps the sign: indexes 1 and 3 give -2.
  return static_cast<int32_t>(static_cast<int64_t>(Node1->Index) - Node2->Index);
}

// ---- Enumerations.

PArborixNode TArborixNodeEnumeration::GetNext(PArborixNode Current) const {
  TArborixBaseTree& t = *Tree;
  if (!Current) {
    switch (Mode) {
      case nemAll:
        return t.GetFirst(ConsiderChildrenAbove);
      case nemChecked:
        return t.GetFirstChecked(State, ConsiderChildrenAbove);
      case nemChildren:
        return t.GetFirstChild(Node);
      case nemInitialized:
        return t.GetFirstInitialized(ConsiderChildrenAbove);
      case nemLeaves:
        return t.GetFirstLeaf();
      case nemLevel:
        return t.GetFirstLevel(NodeLevel);
      case nemAllNoInit:
        return t.GetFirstNoInit(ConsiderChildrenAbove);
      case nemSelected:
        return t.GetFirstSelected(ConsiderChildrenAbove);
      case nemVisible:
        return t.GetFirstVisible(Node, ConsiderChildrenAbove, IncludeFiltered);
      case nemVisibleChildren:
        return t.GetFirstVisibleChild(Node, IncludeFiltered);
      case nemVisibleChildrenNoInit:
        return t.GetFirstVisibleChildNoInit(Node, IncludeFiltered);
      case nemVisibleNoInit:
        return t.GetFirstVisibleNoInit(Node, ConsiderChildrenAbove, IncludeFiltered);
    }
    // Reached when Mode is none of the handled values; the enumeration is then empty.
    return nullptr;
  }
  switch (Mode) {
    case nemAll:
      return t.GetNext(Current, ConsiderChildrenAbove);
    case nemChecked:
      return t.GetNextChecked(Current, State, ConsiderChildrenAbove);
    case nemChildren:
      return t.GetNextSibling(Current);
    case nemInitialized:
      return t.GetNextInitialized(Current, ConsiderChildrenAbove);
    case nemLeaves:
      return t.GetNextLeaf(Current);
    case nemLevel:
      return t.GetNextLevel(Current, NodeLevel);
    case nemAllNoInit:
      return t.GetNextNoInit(Current, ConsiderChildrenAbove);
    case nemSelected:
      return t.GetNextSelected(Current, ConsiderChildrenAbove);
    case nemVisible: {
      PArborixNode n = t.GetNextVisible(Current, true);
      while (n && !IncludeFiltered && t.IsEffectivelyFiltered(n)) n = t.GetNextVisible(n, true);
      return n;
    }
    case nemVisibleChildren:
      return t.GetNextVisibleSibling(Current, IncludeFiltered);
    case nemVisibleChildrenNoInit:
      return t.GetNextVisibleSiblingNoInit(Current, IncludeFiltered);
    case nemVisibleNoInit: {
      PArborixNode n = t.GetNextVisibleNoInit(Current, ConsiderChildrenAbove);
      // GetNextVisibleNoInit has no parameter for filtered nodes, so they are dropped here unless
      // the enumeration includes them. The first node needs no such loop, as GetFirstVisibleNoInit
      // receives IncludeFiltered.
      while (n && !IncludeFiltered && t.IsEffectivelyFiltered(n))
        n = t.GetNextVisibleNoInit(n, ConsiderChildrenAbove);
      return n;
    }
  }
  return nullptr;
}

// Base for the other factories, which call it and then replace Mode and add their own fields. The
// result holds a plain pointer to this tree, so it must not be used after the tree is gone. No
// node is visited until GetNext is called.
TArborixNodeEnumeration TArborixBaseTree::Nodes(bool ConsiderChildrenAbove) {
  TArborixNodeEnumeration e;
  e.Mode = nemAll;
  e.Tree = this;
  e.ConsiderChildrenAbove = ConsiderChildrenAbove;
  return e;
}

TArborixNodeEnumeration TArborixBaseTree::SelectedNodes(bool ConsiderChildrenAbove) {
  TArborixNodeEnumeration e = Nodes(ConsiderChildrenAbove);
  e.Mode = nemSelected;
  return e;
}

// Node limits where the enumeration starts, and null starts it at the top of the tree. Node is
// used for the first row alone; later steps depend on the current row.
TArborixNodeEnumeration TArborixBaseTree::VisibleNodes(PArborixNode Node, bool ConsiderChildrenAbove,
                                                       bool IncludeFiltered) {
  TArborixNodeEnumeration e = Nodes(ConsiderChildrenAbove);
  e.Mode = nemVisible;
  e.Node = Node;
  e.IncludeFiltered = IncludeFiltered;
  return e;
}

TArborixNodeEnumeration TArborixBaseTree::CheckedNodes(TCheckState State, bool ConsiderChildrenAbove) {
  TArborixNodeEnumeration e = Nodes(ConsiderChildrenAbove);
  e.Mode = nemChecked;
  e.State = State;
  return e;
}

// Null for Node enumerates the top-level nodes, because GetFirstChild treats null as the root. The
// order flag is passed as false since stepping from sibling to sibling does not read it.
TArborixNodeEnumeration TArborixBaseTree::ChildNodes(PArborixNode Node) {
  TArborixNodeEnumeration e = Nodes(false);
  e.Mode = nemChildren;
  e.Node = Node;
  return e;
}

// The flag passed here has no effect on this mode: GetFirstLevel reads the paint option itself,
// and GetNextLevel takes no order parameter.
TArborixNodeEnumeration TArborixBaseTree::LevelNodes(uint32_t NodeLevel) {
  TArborixNodeEnumeration e = Nodes(false);
  e.Mode = nemLevel;
  e.NodeLevel = NodeLevel;
  return e;
}

// Suits loops that must not trigger InitNode or InitChildren, as both the first node and the
// following ones come from the NoInit walk.
TArborixNodeEnumeration TArborixBaseTree::NoInitNodes(bool ConsiderChildrenAbove) {
  TArborixNodeEnumeration e = Nodes(ConsiderChildrenAbove);
  e.Mode = nemAllNoInit;
  return e;
}
