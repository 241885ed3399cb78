// The tree's node model: random structure changes against a plain reference tree, with every count, height
// and link checked after each step; the events in their order; the errors; the walks; sorting.
#include "tests/treeview/fake_host.h"
#include "treeview/base_tree.h"
#include "treeview/string_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// ---- Independent checks of the invariants.

struct TCheckResult {
  uint32_t Count = 0;
  uint32_t Height = 0;
};

class TInvariantChecker {
 public:
  explicit TInvariantChecker(TArborixBaseTree& T) : T_(T) {}

  // Recomputes counts, heights, links and the visible count from the records alone.
  void Check() {
    PArborixNode root = T_.RootNode();
    visible_ = 0;
    const TCheckResult r = CheckNode(root, true);
    EXPECT_EQ(root->TotalCount, r.Count);
    // The root's own row is its default height (never shown).
    EXPECT_EQ(root->TotalHeight, std::max(r.Height, T_.DefaultNodeHeight()));
    EXPECT_EQ(T_.VisibleCount(), visible_);
  }

 private:
  TCheckResult CheckNode(PArborixNode Node, bool PathVisible) {
    const bool isRoot = Node == T_.RootNode();
    uint32_t count = 1, index = 0;
    uint64_t childHeights = 0;
    PArborixNode prev = nullptr;
    for (PArborixNode c = Node->FirstChild; c; c = c->NextSibling) {
      EXPECT_EQ(c->Parent, Node);
      EXPECT_EQ(c->PrevSibling, prev);
      EXPECT_EQ(c->Index, index++);
      const bool childPath = PathVisible && (isRoot || (Node->Has(vsExpanded) && Node->Has(vsVisible)));
      if (childPath && T_.IsEffectivelyVisible(c) && c->Has(vsVisible)) ++visible_;
      const TCheckResult r = CheckNode(c, childPath);
      count += r.Count;
      if (c->Has(vsVisible)) childHeights += r.Height;
      prev = c;
    }
    EXPECT_EQ(Node->LastChild, prev);
    EXPECT_EQ(Node->ChildCount, index);
    EXPECT_EQ(Node->TotalCount, count);
    uint32_t own = Node->NodeHeight;
    if (isRoot) own = T_.DefaultNodeHeight();
    if (!isRoot && T_.IsEffectivelyFiltered(Node)) own = 0;
    const uint32_t height = own + (Node->Has(vsExpanded) ? static_cast<uint32_t>(childHeights) : 0);
    if (!isRoot) {
      EXPECT_EQ(Node->TotalHeight, height);
      if (Node->ChildCount > 0) {
        bool any = false;
        for (PArborixNode c = Node->FirstChild; c; c = c->NextSibling)
          any = any || T_.IsEffectivelyVisible(c);
        EXPECT_EQ(Node->Has(vsAllChildrenHidden), !any);
      }
    }
    return TCheckResult{count, height};
  }

  TArborixBaseTree& T_;
  uint32_t visible_ = 0;
};

// ---- The reference: ids in plain vectors.

struct TRefNode {
  int Parent = 0;  // 0 is the root
  std::vector<int> Children;
  bool Expanded = false;
};

class TReference {
 public:
  TReference() { Nodes_[0] = TRefNode{}; }
  int Add(int Parent) {
    const int id = next_++;
    Nodes_[id] = TRefNode{Parent, {}, false};
    Nodes_[Parent].Children.push_back(id);
    return id;
  }
  void Remove(int Id) {
    for (int c : std::vector<int>(Nodes_[Id].Children)) Remove(c);
    auto& siblings = Nodes_[Nodes_[Id].Parent].Children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), Id));
    Lost(Nodes_[Id].Parent);
    Nodes_.erase(Id);
  }
  void Lost(int Parent) {
    if (Parent != 0 && Nodes_[Parent].Children.empty()) Nodes_[Parent].Expanded = false;
  }
  bool IsDescendant(int Node, int Of) const {
    for (int p = Node; p != 0; p = Nodes_.at(p).Parent)
      if (p == Of) return true;
    return false;
  }
  std::map<int, TRefNode>& Nodes() { return Nodes_; }
  // Ids in tree order.
  void Order(int Id, std::vector<int>& Out) const {
    for (int c : Nodes_.at(Id).Children) {
      Out.push_back(c);
      Order(c, Out);
    }
  }

 private:
  std::map<int, TRefNode> Nodes_;
  int next_ = 1;
};

class TModelFixture : public testing::Test {
 protected:
  void SetUp() override {
    Tree.SetNodeDataSize(sizeof(int64_t));
    Host.Attach(Tree);
  }
  int Id(PArborixNode N) { return static_cast<int>(*Tree.GetNodeData<int64_t>(N)); }
  void SetId(PArborixNode N, int V) { *Tree.GetNodeData<int64_t>(N) = V; }
  PArborixNode NodeOf(int Id) {
    for (PArborixNode n = Tree.GetFirstNoInit(); n; n = Tree.GetNextNoInit(n))
      if (this->Id(n) == Id) return n;
    return nullptr;
  }
  std::vector<int> TreeOrder() {
    std::vector<int> ids;
    for (PArborixNode n = Tree.GetFirstNoInit(); n; n = Tree.GetNextNoInit(n)) ids.push_back(Id(n));
    return ids;
  }

  TArborixBaseTree Tree;
  TFakeHost Host;
};

TEST_F(TModelFixture, RandomOperationsKeepCountsHeightsAndLinksExact) {
  TReference ref;
  TInvariantChecker checker(Tree);
  std::mt19937 rng(20261214);
  auto pick = [&](bool AllowRoot) -> int {
    std::vector<int> ids;
    for (auto& [id, n] : ref.Nodes())
      if (id != 0 || AllowRoot) ids.push_back(id);
    if (ids.empty()) return 0;
    return ids[rng() % ids.size()];
  };
  auto node = [&](int Id) { return Id == 0 ? nullptr : NodeOf(Id); };
  // New children of a node get the reference's ids.
  auto adopt = [&](int Parent, int Count) {
    PArborixNode p = Parent == 0 ? Tree.RootNode() : NodeOf(Parent);
    std::vector<PArborixNode> fresh;
    PArborixNode c = p->LastChild;
    for (int i = 0; i < Count; ++i, c = c->PrevSibling) fresh.insert(fresh.begin(), c);
    for (PArborixNode f : fresh) SetId(f, ref.Add(Parent));
  };
  for (int step = 0; step < 1500; ++step) {
    const int op = static_cast<int>(rng() % 11);
    SCOPED_TRACE("step " + std::to_string(step) + " operation " + std::to_string(op));
    const bool bracket = rng() % 5 == 0;
    if (bracket) Tree.BeginUpdate();
    switch (op) {
      case 0: {  // grow or shrink a child list
        if (ref.Nodes().size() > 400) break;
        const int parent = pick(true);
        auto& kids = ref.Nodes()[parent].Children;
        const uint32_t want = rng() % 6;
        const uint32_t have = static_cast<uint32_t>(kids.size());
        Tree.SetChildCount(node(parent), want);
        if (want > have) {
          adopt(parent, static_cast<int>(want - have));
        } else {
          while (kids.size() > want) ref.Remove(kids.back());
        }
        break;
      }
      case 1: {
        if (ref.Nodes().size() > 400) break;
        const int parent = pick(true);
        Tree.AddChild(node(parent));
        adopt(parent, 1);
        break;
      }
      case 2: {
        const int id = pick(false);
        if (id == 0) break;
        Tree.DeleteNode(NodeOf(id));
        ref.Remove(id);
        break;
      }
      case 3: {  // move
        const int source = pick(false), target = pick(true);
        if (source == 0 || source == target) break;
        const TArborixNodeAttachMode mode = static_cast<TArborixNodeAttachMode>(1 + rng() % 4);
        if (target != 0 && ref.IsDescendant(target, source)) {
          EXPECT_THROW(Tree.MoveTo(NodeOf(source), NodeOf(target), mode), EArborixTreeError);
          break;
        }
        Tree.MoveTo(NodeOf(source), node(target), mode);
        auto& nodes = ref.Nodes();
        const int oldParent = nodes[source].Parent;
        auto& old = nodes[oldParent].Children;
        old.erase(std::find(old.begin(), old.end(), source));
        ref.Lost(oldParent);
        TArborixNodeAttachMode m = mode;
        if (target == 0) m = amAddChildFirst;  // a nil target: first of the top level
        if (target != 0 && (m == amInsertBefore || m == amInsertAfter)) {
          const int parent = nodes[target].Parent;
          auto& list = nodes[parent].Children;
          auto at = std::find(list.begin(), list.end(), target);
          if (m == amInsertAfter) ++at;
          list.insert(at, source);
          nodes[source].Parent = parent;
        } else {
          auto& list = nodes[target].Children;
          if (m == amAddChildFirst)
            list.insert(list.begin(), source);
          else
            list.push_back(source);
          nodes[source].Parent = target;
        }
        break;
      }
      case 4: {  // toggle
        const int id = pick(false);
        if (id == 0) break;
        Tree.ToggleNode(NodeOf(id));
        auto& n = ref.Nodes()[id];
        if (n.Expanded)
          n.Expanded = false;
        else if (!n.Children.empty())
          n.Expanded = true;
        break;
      }
      case 5: {
        const int id = pick(false);
        if (id != 0) Tree.SetFiltered(NodeOf(id), rng() % 2 == 0);
        break;
      }
      case 6: {
        const int id = pick(false);
        if (id != 0) Tree.SetNodeHeight(NodeOf(id), 10 + rng() % 30);
        break;
      }
      case 7: {  // sort by a key that has ties: stable both ways
        const int parent = pick(true);
        const TSortDirection d = rng() % 2 ? sdAscending : sdDescending;
        Tree.OnCompareNodes = [this](TArborixBaseTree*, PArborixNode A, PArborixNode B, TColumnIndex,
                                     int32_t& R) { R = Id(A) % 3 - Id(B) % 3; };
        Tree.Sort(node(parent), NoColumn, d, false);
        auto& kids = ref.Nodes()[parent].Children;
        std::stable_sort(kids.begin(), kids.end(),
                         [d](int A, int B) { return d == sdAscending ? A % 3 < B % 3 : A % 3 > B % 3; });
        break;
      }
      case 8: {
        const int id = pick(true);
        Tree.DeleteChildren(id == 0 ? Tree.RootNode() : NodeOf(id));
        for (int c : std::vector<int>(ref.Nodes()[id].Children)) ref.Remove(c);
        if (id != 0) ref.Nodes()[id].Expanded = false;
        break;
      }
      case 9: {  // select and focus, then delete: no handle may dangle
        const int id = pick(false);
        if (id == 0) break;
        Tree.SetSelected(NodeOf(id), true);
        Tree.SetFocusedNode(NodeOf(id));
        // Focusing outside an update scrolls the node into view, expanding its ancestors.
        if (!bracket)
          for (int p = ref.Nodes()[id].Parent; p != 0; p = ref.Nodes()[p].Parent)
            ref.Nodes()[p].Expanded = true;
        break;
      }
      case 10: {
        const int id = pick(false);
        if (id != 0) Tree.SetSelected(NodeOf(id), false);
        break;
      }
    }
    if (bracket) Tree.EndUpdate();
    std::vector<int> expected;
    ref.Order(0, expected);
    ASSERT_EQ(TreeOrder(), expected);
    for (auto& [id, n] : ref.Nodes()) {
      if (id != 0) {
        ASSERT_EQ(NodeOf(id)->Has(vsExpanded), n.Expanded) << "node " << id;
      }
    }
    checker.Check();
    // The selection array is exactly the selected nodes, ascending.
    std::vector<PArborixNode> selected;
    for (PArborixNode n = Tree.GetFirstNoInit(); n; n = Tree.GetNextNoInit(n))
      if (n->Has(vsSelected)) selected.push_back(n);
    std::sort(selected.begin(), selected.end());
    ASSERT_EQ(Tree.SelectionArray(), selected);
    if (Tree.FocusedNode()) {
      ASSERT_TRUE(NodeOf(Id(Tree.FocusedNode())));
    }
    if (HasFatalFailure()) return;
  }
}

// ---- Events in their order.

class TEventLogTree : public TArborixBaseTree {
 public:
  TEventLogTree() {
    OnInitNode = [this](TArborixBaseTree*, PArborixNode, PArborixNode N, TArborixNodeInitStates&) {
      Log.push_back("init " + std::to_string(N->Index));
    };
    OnFreeNode = [this](TArborixBaseTree*, PArborixNode N) {
      Log.push_back("free " + std::to_string(N->Index));
    };
    OnStructureChange = [this](TArborixBaseTree*, PArborixNode N, TChangeReason R) {
      Log.push_back(std::string("structure ") + (N ? "node" : "nil") + " " + std::to_string(R));
    };
    OnUpdating = [this](TArborixBaseTree*, TArborixUpdateState S) {
      Log.push_back("updating " + std::to_string(S));
    };
  }
  // The handlers write into this object: the nodes go while it still exists.
  ~TEventLogTree() override { Clear(); }
  std::vector<std::string> Log;
};

TEST(TArborixBaseTree, RootNodeCountCreatesUninitialisedNodesAndReportsOnce) {
  TEventLogTree t;
  t.SetRootNodeCount(3);
  EXPECT_EQ(t.Log, (std::vector<std::string>{"updating 0", "structure nil 2", "updating 4"}));
  for (PArborixNode n = t.GetFirstNoInit(); n; n = t.GetNextNoInit(n)) EXPECT_FALSE(n->Has(vsInitialized));
  t.Log.clear();
  std::vector<uint32_t> indexes;
  for (PArborixNode n = t.GetFirst(); n; n = t.GetNext(n)) indexes.push_back(n->Index);
  EXPECT_EQ(indexes, (std::vector<uint32_t>{0, 1, 2}));
  EXPECT_EQ(t.Log, (std::vector<std::string>{"init 0", "init 1", "init 2"}));
  // Shrinking frees the last two (initialised) nodes and reports one accumulated change.
  t.Log.clear();
  t.SetRootNodeCount(1);
  EXPECT_EQ(t.Log,
            (std::vector<std::string>{"updating 0", "free 2", "free 1", "structure nil 1", "updating 4"}));
}

TEST(TArborixBaseTree, NodesNeverSeenAreFreedSilently) {
  TEventLogTree t;
  t.SetRootNodeCount(3);
  t.GetNodeData(t.RootNode()->LastChild);  // touching the data asks for OnFreeNode
  t.Log.clear();
  t.Clear();
  // The root's children report with the root itself.
  EXPECT_EQ(t.Log, (std::vector<std::string>{"updating 0", "free 2", "structure node 3", "updating 4"}));
}

TEST(TArborixBaseTree, NestedUpdatesReportBeginUpdateUpdateEnd) {
  TEventLogTree t;
  t.BeginUpdate();
  t.BeginUpdate();
  t.EndUpdate();
  t.EndUpdate();
  EXPECT_EQ(t.Log, (std::vector<std::string>{"updating 0", "updating 3", "updating 3", "updating 4"}));
}

TEST(TArborixBaseTree, ErrorTextsAreExact) {
  TArborixBaseTree t;
  t.SetNodeDataSize(4);
  int dummy = 0;
  try {
    t.AddChild(nullptr, &dummy);
    FAIL() << "no error";
  } catch (const EArborixTreeError& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot set initial user data because there is not enough user data space allocated.");
  }
  // The child stays.
  EXPECT_EQ(t.RootNodeCount(), 1u);
  TArborixBaseTree other;
  other.SetRootNodeCount(1);
  try {
    t.MoveTo(t.GetFirst(), other.GetFirst(), amInsertAfter);
    FAIL() << "no error";
  } catch (const EArborixTreeError& e) {
    EXPECT_STREQ(e.what(), "Cross-tree moves are not supported");
  }
  PArborixNode n = t.GetFirst();
  t.SetChildCount(n, 1);
  try {
    t.MoveTo(n, n->FirstChild, amAddChildLast);
    FAIL() << "no error";
  } catch (const EArborixTreeError& e) {
    EXPECT_STREQ(e.what(), "Target node cannot be a child node of the node to be moved.");
  }
  EXPECT_EQ(n->FirstChild->Parent, n);
}

TEST(TArborixBaseTree, NewTreeAndNodeDataRules) {
  TArborixBaseTree t;
  EXPECT_EQ(t.RootNode()->TotalCount, 1u);
  EXPECT_EQ(t.RootNode()->TotalHeight, 25u);
  EXPECT_EQ(t.RootNodeCount(), 0u);
  EXPECT_EQ(t.GetNodeData(t.RootNode()), nullptr);
  EXPECT_EQ(t.GetNodeData(nullptr), nullptr);
  // -1 is fixed at 8 (or the event's answer) by the first node.
  EXPECT_EQ(t.NodeDataSize(), -1);
  t.SetRootNodeCount(1);
  EXPECT_EQ(t.NodeDataSize(), 8);
  void* data = t.GetNodeData(t.GetFirstNoInit());
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(t.GetFirstNoInit()->Has(vsOnFreeNodeCallRequired));
  TArborixBaseTree e;
  e.SetNodeDataSize(-5);
  EXPECT_EQ(e.NodeDataSize(), -1);
  TArborixBaseTree z;
  z.SetNodeDataSize(0);
  z.SetRootNodeCount(1);
  EXPECT_EQ(z.GetNodeData(z.GetFirst()), nullptr);
  TArborixBaseTree asked;
  asked.OnGetNodeDataSize = [](TArborixBaseTree*, int32_t& Size) { Size = 24; };
  asked.AddChild(nullptr);
  EXPECT_EQ(asked.NodeDataSize(), 24);
}

TEST(TArborixBaseTree, ChangingNodeDataSizeRebuildsTheTopLevel) {
  TEventLogTree t;
  t.SetRootNodeCount(4);
  for (PArborixNode n = t.GetFirst(); n; n = t.GetNext(n)) {
  }
  t.Log.clear();
  t.SetNodeDataSize(16);
  EXPECT_EQ(
      std::count_if(t.Log.begin(), t.Log.end(), [](const std::string& s) { return s.rfind("free", 0) == 0; }),
      4);
  EXPECT_EQ(t.RootNodeCount(), 4u);
  for (PArborixNode n = t.GetFirstNoInit(); n; n = t.GetNextNoInit(n)) EXPECT_FALSE(n->Has(vsInitialized));
}

TEST(TArborixBaseTree, DensitySetsEveryRowAndTheHeader) {
  TArborixBaseTree t;
  TFakeHost host;
  host.Attach(t);
  t.SetRootNodeCount(3);
  t.SetNodeHeight(t.GetFirst(), 40);
  t.SetDensity(vdCompact);
  for (PArborixNode n = t.GetFirstNoInit(); n; n = t.GetNextNoInit(n)) EXPECT_EQ(n->NodeHeight, 18);
  EXPECT_EQ(t.DefaultNodeHeight(), 18u);
  EXPECT_EQ(t.Header().Height(), 18);
  TInvariantChecker(t).Check();
  const int before = host.Invalidations;
  t.SetDensity(vdCompact);
  EXPECT_EQ(host.Invalidations, before);
  TArborixBaseTree g;
  TFakeHost gh;
  gh.Attach(g);
  g.Header().SetOptions(g.Header().Options() + hoGroupView);
  g.SetDensity(vdCompact);
  EXPECT_EQ(g.Header().Height(), 36);
}

TEST(TArborixBaseTree, FilteringARowRemovesOnlyItsOwnHeight) {
  TArborixBaseTree t;
  t.SetRootNodeCount(2);
  PArborixNode a = t.GetFirst();
  t.SetChildCount(a, 2);
  t.ToggleNode(a);
  const uint32_t total = t.RootNode()->TotalHeight;
  t.SetFiltered(a, true);
  EXPECT_EQ(t.RootNode()->TotalHeight, total - a->NodeHeight);
  EXPECT_EQ(a->TotalHeight, 2u * 25);
  t.SetFiltered(a, false);
  EXPECT_EQ(t.RootNode()->TotalHeight, total);
  TInvariantChecker(t).Check();
  // Re-initialising a node that reports filtered again changes no total.
  t.OnInitNode = [](TArborixBaseTree*, PArborixNode, PArborixNode, TArborixNodeInitStates& S) {
    S.Include(ivsFiltered);
  };
  t.ReinitNode(a, false);
  const uint32_t filtered = t.RootNode()->TotalHeight;
  t.ReinitNode(a, false);
  EXPECT_EQ(t.RootNode()->TotalHeight, filtered);
  TInvariantChecker(t).Check();
}

// Assign takes the settings through their setters (the rows are recreated, never copied); a read-only tree
// takes nothing.
TEST(TArborixBaseTree, AssignCopiesTheSettingsAndRecreatesTheTopLevel) {
  TArborixBaseTree source;
  source.SetBiDiMode(bdRightToLeft);
  source.SetDefaultNodeHeight(30);
  source.SetIndent(22);
  source.SetMargin(6);
  source.SetNodeDataSize(16);
  source.SetRootNodeCount(4);
  source.SetEmptyListMessage("No hosts");
  source.SetSelectionCurveRadius(3);
  source.SetImagesWidth(20);
  source.ChangeDelay = 50;
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    TArborixBaseTree t;
    t.SetRootNodeCount(1);
    if (readOnly) t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() + toReadOnly);
    t.Assign(source);
    const bool copied = !readOnly;
    EXPECT_EQ(t.BiDiMode() == bdRightToLeft, copied);
    EXPECT_EQ(t.DefaultNodeHeight() == 30u, copied);
    EXPECT_EQ(t.Indent() == 22u, copied);
    EXPECT_EQ(t.Margin() == 6, copied);
    EXPECT_EQ(t.NodeDataSize() == 16, copied);
    EXPECT_EQ(t.RootNodeCount(), copied ? 4u : 1u);
    EXPECT_EQ(t.EmptyListMessage() == "No hosts", copied);
    EXPECT_EQ(t.SelectionCurveRadius() == 3u, copied);
    EXPECT_EQ(t.ImagesWidth() == 20, copied);
    EXPECT_EQ(t.ChangeDelay == 50u, copied);
    if (copied) {
      EXPECT_FALSE(t.GetFirstNoInit()->Has(vsInitialized));
      EXPECT_EQ(t.GetFirstNoInit()->NodeHeight, 30u);
    }
  }
}

// Validating the root initialises nothing but its subtree, and that only when asked to go down.
TEST(TArborixBaseTree, ValidatingTheRootInitialisesOnlyWhenRecursive) {
  TArborixBaseTree t;
  int inits = 0;
  t.OnInitNode = [&](TArborixBaseTree*, PArborixNode Parent, PArborixNode, TArborixNodeInitStates& S) {
    ++inits;
    if (!Parent) S.Include(ivsHasChildren);
  };
  t.OnInitChildren = [](TArborixBaseTree*, PArborixNode, uint32_t& Count) { Count = 2; };
  t.SetRootNodeCount(3);
  t.ValidateNode(nullptr, false);
  EXPECT_EQ(inits, 0);
  t.ValidateNode(nullptr, true);
  EXPECT_EQ(inits, 3 + 3 * 2);
  EXPECT_EQ(t.RootNode()->TotalCount, 1u + 3 + 3 * 2);
}

TEST(TArborixBaseTree, QueriesOnNilAndTheRoot) {
  TArborixBaseTree t;
  t.SetRootNodeCount(1);
  PArborixNode n = t.GetFirst();
  t.SetChildCount(n, 2);
  EXPECT_FALSE(t.HasAsParent(n, n));
  EXPECT_TRUE(t.HasAsParent(n->FirstChild, n));
  EXPECT_EQ(t.CountVisibleChildren(n), 0u);  // collapsed
  EXPECT_EQ(t.NodeParent(n), nullptr);
  EXPECT_EQ(t.NodeParent(n->FirstChild), n);
  EXPECT_EQ(t.GetNodeLevel(n->FirstChild), 1u);
  EXPECT_EQ(t.GetNodeLevel(nullptr), 0u);
  EXPECT_EQ(t.NodeHeight(nullptr), 0u);
  EXPECT_FALSE(t.Expanded(nullptr));
  EXPECT_EQ(TArborixBaseTree::TreeFromNode(n->LastChild), &t);
}

TEST(TArborixBaseTree, MovesKeepOrderAndFocus) {
  TArborixBaseTree t;
  t.SetRootNodeCount(3);
  PArborixNode a = t.GetFirst(), b = t.GetNext(a), c = t.GetNext(b);
  t.MoveTo(c, nullptr, amAddChildLast);  // nil target: first of the top level
  EXPECT_EQ(t.GetFirst(), c);
  t.MoveTo(a, a, amInsertAfter);  // nothing
  EXPECT_EQ(t.GetNext(c), a);
  t.SetChildCount(b, 3);
  std::vector<PArborixNode> kids{b->FirstChild, b->FirstChild->NextSibling, b->LastChild};
  t.SetFocusedNode(kids[1]);
  t.MoveTo(b, a, amAddChildFirst, true);
  EXPECT_EQ(a->FirstChild, kids[0]);
  EXPECT_EQ(a->FirstChild->NextSibling, kids[1]);
  EXPECT_EQ(a->LastChild, kids[2]);
  EXPECT_EQ(t.FocusedNode(), kids[1]);
  // Children moved after a node keep their order too.
  t.MoveTo(a, c, amInsertAfter, true);
  EXPECT_EQ(t.GetNextSibling(c), kids[0]);
  EXPECT_EQ(t.GetNextSibling(kids[0]), kids[1]);
  TInvariantChecker(t).Check();
}

TEST(TArborixBaseTree, DeletingTheFocusedNodeFocusesNothing) {
  TArborixBaseTree t;
  std::vector<PArborixNode> changes;
  t.OnFocusChanged = [&](TArborixBaseTree*, PArborixNode N, TColumnIndex) { changes.push_back(N); };
  t.SetRootNodeCount(2);
  PArborixNode a = t.GetFirst();
  t.SetFocusedNode(a);
  changes.clear();
  t.DeleteNode(a);
  EXPECT_EQ(t.FocusedNode(), nullptr);
  EXPECT_EQ(changes, (std::vector<PArborixNode>{nullptr}));
}

TEST(TArborixBaseTree, DeleteChildrenCollapsesTheNode) {
  TArborixBaseTree t;
  t.SetRootNodeCount(1);
  PArborixNode a = t.GetFirst();
  t.SetChildCount(a, 3);
  t.ToggleNode(a);
  t.DeleteChildren(a);
  EXPECT_FALSE(a->Has(vsExpanded));
  EXPECT_EQ(a->TotalHeight, a->NodeHeight);
  t.SetChildCount(a, 1);
  t.SetFiltered(a, true);
  t.DeleteChildren(a);
  EXPECT_EQ(a->TotalHeight, 0u);
}

TEST(TArborixBaseTree, AlwaysSelectNodeSelectsTheNextSiblingAfterDeletion) {
  TArborixBaseTree t;
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + toAlwaysSelectNode);
  t.SetRootNodeCount(3);
  PArborixNode a = t.GetFirst(), b = t.GetNext(a);
  t.SetSelected(a, true);
  t.DeleteNode(a);
  EXPECT_TRUE(b->Has(vsSelected));
  EXPECT_EQ(t.SelectedCount(), 1);
  // A child's parent is selected when the child goes.
  t.SetChildCount(b, 1);
  t.ClearSelection();
  t.SetSelected(b->FirstChild, true);
  t.DeleteNode(b->FirstChild);
  EXPECT_TRUE(b->Has(vsSelected));
}

// ---- Change notification.

TEST(TArborixBaseTree, DelayedChangesCoalesce) {
  TArborixBaseTree t;
  TFakeHost host;
  host.Attach(t);
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + toMultiSelect);
  std::vector<PArborixNode> changes;
  t.OnChange = [&](TArborixBaseTree*, PArborixNode N) { changes.push_back(N); };
  t.SetRootNodeCount(5);
  t.ChangeDelay = 200;
  PArborixNode last = nullptr;
  for (PArborixNode n = t.GetFirst(); n; n = t.GetNext(n)) {
    t.SetSelected(n, true);
    last = n;
  }
  EXPECT_TRUE(changes.empty());
  EXPECT_EQ(host.Timers.at(ChangeTimer), 200u);
  ASSERT_TRUE(host.FireTimer(ChangeTimer));
  EXPECT_EQ(changes, (std::vector<PArborixNode>{last}));
  EXPECT_FALSE(host.Timers.count(ChangeTimer));
  // Without a delay every change reports at once.
  t.ChangeDelay = 0;
  changes.clear();
  t.ClearSelection();
  for (PArborixNode n = t.GetFirst(); n; n = t.GetNext(n)) t.SetSelected(n, true);
  EXPECT_EQ(changes.size(), 6u);
  // Inside an update nothing reports before EndUpdate.
  changes.clear();
  t.BeginUpdate();
  t.ClearSelection();
  EXPECT_TRUE(changes.empty());
  t.EndUpdate();
  EXPECT_EQ(changes.size(), 1u);
}

TEST(TArborixBaseTree, DelayedStructureChangesAccumulate) {
  TArborixBaseTree t;
  TFakeHost host;
  host.Attach(t);
  std::vector<TChangeReason> reasons;
  t.OnStructureChange = [&](TArborixBaseTree*, PArborixNode, TChangeReason R) { reasons.push_back(R); };
  t.SetRootNodeCount(2);
  reasons.clear();
  t.ChangeDelay = 100;
  t.AddChild(nullptr);
  t.DeleteNode(t.GetFirst());
  EXPECT_TRUE(reasons.empty());
  ASSERT_TRUE(host.FireTimer(StructureChangeTimer));
  EXPECT_EQ(reasons, (std::vector<TChangeReason>{crAccumulated}));
}

// A node without a menu of its own asks its parents in turn until one gives a menu, a handler stops the
// asking, or the top level was asked.
TEST(TArborixBaseTree, PopupMenusAreAskedUpTheBranch) {
  TArborixBaseTree t;
  t.SetRootNodeCount(1);
  PArborixNode top = t.GetFirst();
  t.SetChildCount(top, 1);
  PArborixNode mid = top->FirstChild;
  t.SetChildCount(mid, 1);
  PArborixNode leaf = mid->FirstChild;
  std::vector<PArborixNode> asked;
  bool stopAt = false;
  t.OnGetPopupMenu = [&](TArborixBaseTree*, PArborixNode N, TColumnIndex, TPoint, bool& AskParent,
                         TArborixPopupMenu*&) {
    asked.push_back(N);
    if (stopAt) AskParent = false;
  };
  EXPECT_EQ(t.DoGetPopupMenu(leaf, 0, TPoint{}), nullptr);
  EXPECT_EQ(asked, (std::vector<PArborixNode>{leaf, mid, top}));
  asked.clear();
  stopAt = true;
  t.DoGetPopupMenu(leaf, 0, TPoint{});
  EXPECT_EQ(asked, (std::vector<PArborixNode>{leaf}));
}

// Focus may move into a column only when the column takes focus, unless the handler allows it anyway.
TEST(TArborixBaseTree, FocusChangingIsAskedWithTheColumnsAnswer) {
  TArborixBaseTree t;
  t.Header().Columns().Add();
  t.Header().Columns().Add()->SetOptions(t.Header().Columns()[1]->Options() - coAllowFocus);
  t.SetRootNodeCount(1);
  std::vector<bool> offered;
  bool allow = false;
  t.OnFocusChanging = [&](TArborixBaseTree*, PArborixNode, PArborixNode, TColumnIndex, TColumnIndex,
                          bool& Allowed) {
    offered.push_back(Allowed);
    if (allow) Allowed = true;
  };
  EXPECT_FALSE(t.DoFocusChanging(nullptr, t.GetFirst(), 0, 1));
  EXPECT_TRUE(t.DoFocusChanging(nullptr, t.GetFirst(), 1, 0));
  allow = true;
  EXPECT_TRUE(t.DoFocusChanging(nullptr, t.GetFirst(), 0, 1));
  EXPECT_EQ(offered, (std::vector<bool>{false, true, false}));
}

TEST(TArborixBaseTree, StateChangeHandlersMayChangeStatesAgain) {
  TArborixBaseTree t;
  int calls = 0;
  t.OnStateChange = [&](TArborixBaseTree* Sender, TArborixTreeStates Enter, TArborixTreeStates) {
    ++calls;
    // Re-entering the state lock from inside its holder must not deadlock.
    if (Enter.Contains(tsIterating)) Sender->DoStateChange({tsHint});
  };
  t.DoStateChange({tsIterating});
  EXPECT_TRUE(t.TreeStates().Contains(tsHint));
  EXPECT_EQ(calls, 2);
  t.DoStateChange({tsIterating});  // already in: no event
  EXPECT_EQ(calls, 2);
}

// ---- Walks.

TEST(TArborixBaseTree, WalksInTreeAndChildrenAboveOrder) {
  TArborixBaseTree t;
  EXPECT_EQ(t.GetFirst(), nullptr);
  EXPECT_EQ(t.GetNext(nullptr), nullptr);
  EXPECT_EQ(t.GetLast(), nullptr);
  EXPECT_EQ(t.GetFirstVisible(), nullptr);
  t.SetRootNodeCount(2);
  PArborixNode a = t.GetFirst(), b = t.GetNext(a);
  t.SetChildCount(a, 2);
  PArborixNode a1 = a->FirstChild, a2 = a->LastChild;
  auto walk = [&](bool Above) {
    std::vector<PArborixNode> v;
    for (PArborixNode n = t.GetFirst(Above); n; n = t.GetNext(n, Above)) v.push_back(n);
    return v;
  };
  EXPECT_EQ(walk(false), (std::vector<PArborixNode>{a, a1, a2, b}));
  EXPECT_EQ(t.GetPrevious(b), a2);
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() + toChildrenAbove);
  EXPECT_EQ(walk(true), (std::vector<PArborixNode>{a1, a2, a, b}));
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() - toChildrenAbove);
  // Collapsed: the visible walk skips the children, the full walk does not.
  EXPECT_EQ(t.GetNextVisible(a), b);
  EXPECT_EQ(t.GetNext(a), a1);
  t.ToggleNode(a);
  t.SetFiltered(a, true);
  EXPECT_EQ(t.GetFirstVisible(), a1);
  EXPECT_EQ(t.GetFirstVisible(nullptr, true, true), a);
  t.SetFiltered(a1, true);
  EXPECT_EQ(t.GetFirstVisibleChild(a), a2);
  EXPECT_EQ(t.CompareNodePositions(a1, a), 1);
  EXPECT_EQ(t.CompareNodePositions(a, a1), -1);
  EXPECT_LT(t.CompareNodePositions(a1, b), 0);
  EXPECT_EQ(t.GetLastVisible(), b);
  EXPECT_EQ(t.GetPreviousVisible(b), a2);
  EXPECT_EQ(t.GetPreviousVisible(a2), nullptr);  // a1 and a are filtered
}

// GetNextLevel finds the next node of a level in tree order, from nodes above, on and below that level,
// across subtrees that hold no node of the level.
TEST(TArborixBaseTree, NextLevelIsTheNextNodeOfThatLevelInTreeOrder) {
  TArborixBaseTree t;
  std::mt19937 rng(5);
  // Four levels, uneven: some subtrees stop early, so a search must pass over them.
  t.SetRootNodeCount(8);
  for (PArborixNode a = t.GetFirst(); a; a = a->NextSibling) {
    if (rng() % 4 == 0) continue;
    t.SetChildCount(a, 1 + rng() % 3);
    for (PArborixNode b = a->FirstChild; b; b = b->NextSibling) {
      if (rng() % 2) t.SetChildCount(b, 1 + rng() % 2);
      for (PArborixNode c = b->FirstChild; c; c = c->NextSibling)
        if (rng() % 2) t.SetChildCount(c, 1);
    }
  }
  std::vector<PArborixNode> order;
  for (PArborixNode n = t.GetFirst(); n; n = t.GetNext(n)) order.push_back(n);
  ASSERT_GT(order.size(), 20u);
  for (uint32_t level = 0; level < 4; ++level) {
    EXPECT_EQ(t.GetFirstLevel(level), *std::find_if(order.begin(), order.end(), [&](PArborixNode n) {
                return t.GetNodeLevel(n) == level;
              }));
    for (size_t i = 0; i < order.size(); ++i) {
      PArborixNode expected = nullptr;
      for (size_t j = i + 1; j < order.size() && !expected; ++j)
        if (t.GetNodeLevel(order[j]) == level) expected = order[j];
      ASSERT_EQ(t.GetNextLevel(order[i], level), expected)
          << "node " << i << " (level " << t.GetNodeLevel(order[i]) << "), level " << level;
    }
  }
  EXPECT_EQ(t.GetNextLevel(nullptr, 0), nullptr);
}

// With the sibling constraint only siblings of the anchor join the selection, however they are added.
TEST(TArborixBaseTree, TheSiblingConstraintKeepsTheSelectionAmongSiblings) {
  TArborixBaseTree t;
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + toMultiSelect +
                                      toSiblingSelectConstraint);
  t.SetRootNodeCount(2);
  PArborixNode a = t.GetFirst(), b = a->NextSibling;
  t.SetChildCount(a, 3);
  t.SetChildCount(b, 2);
  PArborixNode a1 = a->FirstChild, a2 = a1->NextSibling, a3 = a->LastChild, b1 = b->FirstChild;
  t.SetSelected(a2, true);
  t.SetSelected(b1, true);  // a cousin: refused
  t.SetSelected(a, true);   // the parent: refused
  t.SetSelected(a1, true);
  EXPECT_FALSE(b1->Has(vsSelected));
  EXPECT_FALSE(a->Has(vsSelected));
  // An array with siblings and strangers mixed: only the siblings join.
  PArborixNode batch[] = {b, a3, b->LastChild};
  EXPECT_TRUE(t.AddToSelection(batch, 3, false));
  std::vector<PArborixNode> expected{a1, a2, a3};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(t.SelectionArray(), expected);
  // Without the constraint the same cousin joins.
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() - toSiblingSelectConstraint);
  t.SetSelected(b1, true);
  EXPECT_TRUE(b1->Has(vsSelected));
}

// A node removed from the selection inside an update, selected again and deselected, leaves no entry
// behind; deleting it afterwards leaves nothing for ClearSelection to write through.
TEST(TArborixBaseTree, AnEntryRemovedInsideAnUpdateNeverOutlivesItsNode) {
  for (const bool deleteAfter : {false, true}) {
    SCOPED_TRACE(deleteAfter ? "then deleted" : "kept");
    TArborixBaseTree t;
    t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + toMultiSelect);
    t.SetRootNodeCount(3);
    PArborixNode a = t.GetFirst(), b = t.GetNext(a);
    t.SetSelected(b, true);
    t.BeginUpdate();
    t.SetSelected(a, true);
    t.InternalRemoveFromSelection(a);
    EXPECT_EQ(t.SelectedCount(), 1);
    t.SetSelected(a, true);
    EXPECT_EQ(t.SelectedCount(), 2);
    t.SetSelected(a, false);
    EXPECT_FALSE(a->Has(vsSelected));
    EXPECT_EQ(t.SelectedCount(), 1);
    t.EndUpdate();
    EXPECT_EQ(t.SelectionArray(), (std::vector<PArborixNode>{b}));
    EXPECT_EQ(t.SelectedCount(), 1);
    if (deleteAfter) {
      // Once more marked inside an update, then deleted before the update packs the list.
      t.SetSelected(a, true);
      t.BeginUpdate();
      t.InternalRemoveFromSelection(a);
      t.DeleteNode(a);
      t.EndUpdate();
      EXPECT_EQ(t.SelectionArray(), (std::vector<PArborixNode>{b}));
      // Deleting a selected node removes it from the list.
      t.DeleteNode(b);
      EXPECT_TRUE(t.SelectionArray().empty());
      EXPECT_EQ(t.SelectedCount(), 0);
    }
    t.ClearSelection();
    EXPECT_EQ(t.SelectedCount(), 0);
    EXPECT_TRUE(t.SelectionArray().empty());
  }
}

// A node is in the selection list at most once, whatever order its entries were added and removed in.
TEST(TArborixBaseTree, TheSelectionListHoldsEachNodeOnce) {
  TArborixBaseTree t;
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + toMultiSelect);
  t.SetRootNodeCount(4);
  std::vector<PArborixNode> nodes;
  for (PArborixNode n = t.GetFirst(); n; n = t.GetNext(n)) nodes.push_back(n);
  std::mt19937 random(7);
  for (int step = 0; step < 400; ++step) {
    const bool bracket = step % 3 == 0;
    if (bracket) t.BeginUpdate();
    for (int k = 0; k < 4; ++k) {
      PArborixNode n = nodes[random() % nodes.size()];
      switch (random() % 4) {
        case 0:
          t.SetSelected(n, true);
          break;
        case 1:
          t.SetSelected(n, false);
          break;
        case 2:
          t.InternalRemoveFromSelection(n);
          break;
        default:
          t.AddToSelection(&n, 1, false);
          break;
      }
      int32_t selected = 0;
      for (PArborixNode m : nodes) selected += m->Has(vsSelected) ? 1 : 0;
      ASSERT_EQ(t.SelectedCount(), selected) << "step " << step;
    }
    if (bracket) t.EndUpdate();
    std::vector<PArborixNode> expected;
    for (PArborixNode m : nodes)
      if (m->Has(vsSelected)) expected.push_back(m);
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(t.SelectionArray(), expected) << "step " << step;
  }
}

TEST(TArborixBaseTree, SelectedWalkFollowsTreeOrderNotHandles) {
  TArborixBaseTree t;
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() + toMultiSelect);
  t.SetRootNodeCount(3);
  EXPECT_EQ(t.GetFirstSelected(), nullptr);
  PArborixNode a = t.GetFirst(), b = t.GetNext(a), c = t.GetNext(b);
  t.SetSelected(c, true);
  t.SetSelected(a, true);
  t.SetSelected(b, true);
  std::vector<PArborixNode> sorted{a, b, c};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(t.SelectionArray(), sorted);
  EXPECT_EQ(t.GetSortedSelection(false), (std::vector<PArborixNode>{a, b, c}));
  EXPECT_EQ(t.GetFirstSelected(), a);
  std::vector<PArborixNode> seen;
  for (PArborixNode n : t.SelectedNodes()) seen.push_back(n);
  EXPECT_EQ(seen, (std::vector<PArborixNode>{a, b, c}));
}

TEST(TArborixBaseTree, EnumerationsMatchTheWalks) {
  TArborixBaseTree t;
  t.SetRootNodeCount(3);
  PArborixNode a = t.GetFirst();
  t.SetChildCount(a, 2);
  t.ToggleNode(a);
  t.SetFiltered(t.GetNext(a->LastChild), true);
  std::vector<PArborixNode> all, visible, walkVisible;
  for (PArborixNode n : t.Nodes()) all.push_back(n);
  for (PArborixNode n : t.VisibleNodes()) visible.push_back(n);
  for (PArborixNode n = t.GetFirstVisible(); n; n = t.GetNextVisible(n)) walkVisible.push_back(n);
  EXPECT_EQ(all.size(), 5u);
  EXPECT_EQ(visible.size(), 4u);
  EXPECT_EQ(visible, walkVisible);
}

// ---- Sorting.

class TSortFixture : public testing::Test {
 protected:
  void SetUp() override {
    Tree.SetNodeDataSize(sizeof(int64_t));
    Tree.OnCompareNodes = [this](TArborixBaseTree*, PArborixNode A, PArborixNode B, TColumnIndex,
                                 int32_t& R) {
      ++Comparisons;
      if (ThrowAt && Comparisons == ThrowAt) throw std::runtime_error("compare failed");
      R = static_cast<int32_t>(Key(A) / 10 - Key(B) / 10);
    };
  }
  int64_t Key(PArborixNode N) { return *Tree.GetNodeData<int64_t>(N); }
  void Fill(std::vector<int64_t> Keys) {
    Tree.SetRootNodeCount(static_cast<uint32_t>(Keys.size()));
    size_t i = 0;
    for (PArborixNode n = Tree.GetFirstNoInit(); n; n = Tree.GetNextNoInit(n))
      *Tree.GetNodeData<int64_t>(n) = Keys[i++];
  }
  std::vector<int64_t> Keys() {
    std::vector<int64_t> k;
    for (PArborixNode n = Tree.GetFirstNoInit(); n; n = Tree.GetNextNoInit(n)) k.push_back(Key(n));
    return k;
  }
  TArborixBaseTree Tree;
  int Comparisons = 0;
  int ThrowAt = 0;
};

// Keys compare by tens: 11 and 12 are equal and keep their order. A short list is merged from its ordered
// runs; a long one of random keys, in far more runs, goes through the full merge sort: both keep equal rows
// in their order in both directions.
TEST_F(TSortFixture, StableInBothDirections) {
  Fill({21, 11, 31, 12, 22});
  Tree.Sort(nullptr, NoColumn, sdAscending);
  EXPECT_EQ(Keys(), (std::vector<int64_t>{11, 12, 21, 22, 31}));
  uint32_t index = 0;
  for (PArborixNode n = Tree.GetFirstNoInit(); n; n = Tree.GetNextNoInit(n)) EXPECT_EQ(n->Index, index++);
  Tree.Sort(nullptr, NoColumn, sdDescending);
  EXPECT_EQ(Keys(), (std::vector<int64_t>{31, 21, 22, 11, 12}));
  Tree.Sort(nullptr, NoColumn, sdNone);  // every value but ascending sorts descending
  EXPECT_EQ(Keys(), (std::vector<int64_t>{31, 21, 22, 11, 12}));

  // Random keys, each direction from the same random order; then the sorted list the other way round (one
  // run per key class, merged).
  std::mt19937 rng(4);
  std::vector<int64_t> keys;
  for (int i = 0; i < 3000; ++i) keys.push_back(static_cast<int64_t>(rng() % 400));
  for (const TSortDirection d : {sdAscending, sdDescending}) {
    for (const bool again : {false, true}) {
      const TSortDirection way = again ? (d == sdAscending ? sdDescending : sdAscending) : d;
      SCOPED_TRACE(testing::Message() << (d == sdAscending ? "ascending" : "descending")
                                      << (again ? ", then the other way" : ""));
      if (!again) Fill(keys);
      std::vector<int64_t> expected = Keys();
      std::stable_sort(expected.begin(), expected.end(), [way](int64_t A, int64_t B) {
        return way == sdAscending ? A / 10 < B / 10 : A / 10 > B / 10;
      });
      Tree.Sort(nullptr, NoColumn, way);
      EXPECT_EQ(Keys(), expected);
      TInvariantChecker(Tree).Check();
    }
  }
}

TEST_F(TSortFixture, SingleNodeAndColumnBelowMinusOneSortNothing) {
  int operations = 0;
  Tree.OnStartOperation = [&](TArborixBaseTree*, TArborixOperationKind) { ++operations; };
  Fill({1});
  Tree.SortTree(NoColumn, sdAscending);
  EXPECT_EQ(operations, 0);
  Fill({30, 20, 10});
  Tree.SortTree(-2, sdAscending);
  EXPECT_EQ(Keys(), (std::vector<int64_t>{30, 20, 10}));
  EXPECT_TRUE(Tree.TreeStates().Contains(tsValidationNeeded));
}

// A comparison that raises anywhere in a sort (the confirming pass, a merge of runs, the full merge sort)
// leaves the list whole and in its old order.
TEST_F(TSortFixture, AComparisonThatThrowsLeavesTheListAsItWas) {
  std::mt19937 rng(12);
  std::vector<int64_t> few, many;
  for (int i = 0; i < 40; ++i) few.push_back((i * 37) % 100);
  for (int i = 0; i < 400; ++i) many.push_back(static_cast<int64_t>(rng() % 1000));
  for (const auto& keys : {few, many}) {
    for (int at = 1; at < 3000; at += at < 120 ? 7 : 97) {
      SCOPED_TRACE(testing::Message() << keys.size() << " rows, throw at comparison " << at);
      Fill(keys);
      Comparisons = 0;
      ThrowAt = at;
      bool threw = false;
      try {
        Tree.Sort(nullptr, NoColumn, at % 2 ? sdAscending : sdDescending);
      } catch (const std::runtime_error&) {
        threw = true;
      }
      ThrowAt = 0;
      if (threw) {
        EXPECT_EQ(Keys(), keys);
      }
      TInvariantChecker(Tree).Check();
      EXPECT_EQ(Tree.UpdateCount(), 0u);
      Tree.Clear();
      if (!threw) break;
    }
  }
}

// A sorted list with rows appended (as an auto-sorted list gets them) ends in the merge sort's order, ties
// included, after about one comparison per row; a comparison that throws on the way changes nothing.
TEST_F(TSortFixture, RowsAppendedToASortedListGoToTheirPlaces) {
  std::mt19937 rng(9);
  for (int round = 0; round < 60; ++round) {
    const bool ascending = round % 2 == 0;
    const size_t sorted = 1 + rng() % 300, appended = round % 20;
    SCOPED_TRACE(testing::Message() << sorted << " sorted, " << appended << " appended, "
                                    << (ascending ? "ascending" : "descending"));
    std::vector<int64_t> keys;
    for (size_t i = 0; i < sorted; ++i) keys.push_back(static_cast<int64_t>(rng() % 200));
    // Compared by tens, with the units telling equal keys apart.
    auto less = [&](int64_t A, int64_t B) { return ascending ? A / 10 < B / 10 : A / 10 > B / 10; };
    std::stable_sort(keys.begin(), keys.end(), less);
    for (size_t i = 0; i < appended; ++i) keys.push_back(static_cast<int64_t>(rng() % 200));
    std::vector<int64_t> expected = keys;
    std::stable_sort(expected.begin(), expected.end(), less);
    Fill(keys);
    Comparisons = 0;
    Tree.Sort(nullptr, NoColumn, ascending ? sdAscending : sdDescending);
    ASSERT_EQ(Keys(), expected);
    TInvariantChecker(Tree).Check();
    const int needed = Comparisons;
    if (appended <= 1) {
      EXPECT_LE(needed, static_cast<int>(keys.size() + 12));
    }
    if (needed > static_cast<int>(sorted) && appended <= 16 && round % 3 == 0) {
      // Once more with a comparison that throws while the appended rows are placed.
      Fill(keys);
      Comparisons = 0;
      ThrowAt = static_cast<int>(sorted) + 1;
      EXPECT_THROW(Tree.Sort(nullptr, NoColumn, ascending ? sdAscending : sdDescending), std::runtime_error);
      ThrowAt = 0;
      EXPECT_EQ(Keys(), keys);
      TInvariantChecker(Tree).Check();
    }
    Tree.Clear();
  }
}

TEST_F(TSortFixture, AutoSortSortsOnceAtTheEndOfAnUpdate) {
  TArborixStringTree t;
  t.Header().Columns().Add();
  t.Header().SetSortColumn(0);
  int sorts = 0;
  t.OnStartOperation = [&](TArborixBaseTree*, TArborixOperationKind K) { sorts += K == okSortTree; };
  t.BeginUpdate();
  for (int i = 0; i < 100; ++i) t.AddChild(nullptr);
  EXPECT_EQ(sorts, 0);
  t.EndUpdate();
  EXPECT_EQ(sorts, 1);
}

// With automatic sorting, a collapsed branch is left as it is by a sort of the tree and sorted when it is
// expanded.
TEST_F(TSortFixture, AutoSortSortsACollapsedBranchWhenItIsExpanded) {
  Tree.Header().Columns().Add();
  Fill({20, 10});
  PArborixNode top = Tree.GetFirstNoInit();
  Tree.SetChildCount(top, 3);
  const int64_t childKeys[] = {30, 10, 20};
  int i = 0;
  for (PArborixNode c = top->FirstChild; c; c = c->NextSibling)
    *Tree.GetNodeData<int64_t>(c) = childKeys[i++];
  Tree.Header().SetSortColumn(0);
  EXPECT_EQ(Keys(), (std::vector<int64_t>{10, 20, 30, 10, 20}));
  Tree.SetExpanded(Tree.GetLastChild(nullptr), true);
  EXPECT_EQ(Keys(), (std::vector<int64_t>{10, 20, 10, 20, 30}));
}

// An auto-sorted list of keys in a window, compared as above; a new row takes NextKey when it is initialised.
// Expected() is what a full stable sort gives.
class TSortedListFixture : public TSortFixture {
 public:
  using TSortFixture::Keys;
  using TSortFixture::Tree;
  void SetUp() override {
    TSortFixture::SetUp();
    Tree.OnInitNode = [this](TArborixBaseTree*, PArborixNode, PArborixNode N, TArborixNodeInitStates&) {
      *Tree.GetNodeData<int64_t>(N) = NextKey;
    };
    Tree.OnStartOperation = [this](TArborixBaseTree*, TArborixOperationKind K) {
      Started += K == okSortNode;
    };
    Tree.OnEndOperation = [this](TArborixBaseTree*, TArborixOperationKind K) { Ended += K == okSortNode; };
    Tree.Header().Columns().Add();
    Tree.TreeOptions().SetSelectionOptions(Tree.TreeOptions().SelectionOptions() + toMultiSelect);
  }
  // Rows random keys below KeyRange, sorted by the header's first column; with a window the worker's cache is
  // waited for.
  void FillSorted(uint32_t Rows, int64_t KeyRange, TSortDirection Direction, bool Window, uint32_t Seed) {
    if (Window) Host.Attach(Tree);
    std::mt19937 rng(Seed);
    Tree.BeginUpdate();
    Tree.SetRootNodeCount(Rows);
    for (PArborixNode n = Tree.GetFirstNoInit(); n; n = n->NextSibling) {
      NextKey = static_cast<int64_t>(rng() % KeyRange);
      Tree.InitNode(n);
    }
    Tree.EndUpdate();
    Tree.Header().SetSortDirection(Direction);
    Tree.Header().SetSortColumn(0);
    if (Window) {
      ASSERT_TRUE(WaitForCache(Host, Tree));
    }
  }
  bool Less(int64_t A, int64_t B) const {
    return Tree.Header().SortDirection() == sdAscending ? A / 10 < B / 10 : A / 10 > B / 10;
  }
  // The list as a full stable sort of its present order with Appended behind it leaves it.
  std::vector<int64_t> Expected(std::vector<int64_t> Appended = {}) {
    std::vector<int64_t> k = Keys();
    k.insert(k.end(), Appended.begin(), Appended.end());
    std::stable_sort(k.begin(), k.end(), [this](int64_t A, int64_t B) { return Less(A, B); });
    return k;
  }
  PArborixNode NodeAt(uint32_t Index) {
    PArborixNode n = Tree.GetFirstNoInit();
    while (n && Index--) n = n->NextSibling;
    return n;
  }

  TFakeHost Host{300, 200};
  int64_t NextKey = 0;
  int Started = 0, Ended = 0;
};

// Rows added to and deleted from an auto-sorted list: after each step the list is what a full stable sort
// gives, each addition reports one sort, costs one pass of comparisons over the list and a search of a few
// more, keeps the window's position cache in use, and leaves the selection, focus and links as they were.
TEST_F(TSortedListFixture, AddedRowsTakeTheirPlacesAfterOnePassOfComparisons) {
  struct TCase {
    const char* Name;
    TSortDirection Direction;
    bool Window;  // a window and a position cache (the list is long enough)
    uint32_t Rows;
  };
  const TCase cases[] = {
      {"ascending, cached", sdAscending, true, 12000},
      {"descending, cached", sdDescending, true, 12000},
      {"ascending, no window", sdAscending, false, 400},
      {"descending, no window", sdDescending, false, 400},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Tree.Clear();
    Host.Detach();
    FillSorted(c.Rows, 3000, c.Direction, c.Window, 5);
    ASSERT_EQ(Keys(), Expected());
    std::mt19937 rng(6);
    std::vector<PArborixNode> selected;
    for (int i = 0; i < 5; ++i) selected.push_back(NodeAt(static_cast<uint32_t>(rng() % c.Rows)));
    Tree.SetFocusedNode(selected[2]);
    for (PArborixNode n : selected) Tree.SetSelected(n, true);
    const int32_t selectedCount = Tree.SelectedCount();
    ASSERT_GE(selectedCount, 4);
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE(step);
      if (rng() % 4 == 0) {
        PArborixNode doomed = NodeAt(static_cast<uint32_t>(rng() % Tree.RootNode()->ChildCount));
        if (doomed->Has(vsSelected)) continue;
        std::vector<int64_t> expected = Keys();
        expected.erase(expected.begin() + doomed->Index);
        Tree.DeleteNode(doomed);
        ASSERT_EQ(Keys(), expected);
        continue;
      }
      // Keys past either end now and then: the row goes to the front or the back.
      NextKey = step % 10 == 0   ? 3000 + step
                : step % 10 == 1 ? -1 - step
                                 : static_cast<int64_t>(rng() % 3000);
      const std::vector<int64_t> expected = Expected({NextKey});
      const bool belongsLast = !Less(NextKey, Keys().back());
      Comparisons = Started = Ended = 0;
      PArborixNode added = Tree.AddChild(nullptr);
      ASSERT_EQ(Keys(), expected);
      EXPECT_EQ(Key(added), NextKey);
      EXPECT_EQ(Started, 1);
      EXPECT_EQ(Ended, 1);
      // The pass confirms the order of every neighbouring pair; a row that belongs at the end needs nothing
      // more, any other a search of the samples and of the rows between two of them.
      const int pass = static_cast<int>(Tree.RootNode()->ChildCount) - 1;
      if (belongsLast) {
        EXPECT_EQ(Comparisons, pass);
      } else {
        EXPECT_GT(Comparisons, pass);
        EXPECT_LE(Comparisons, pass + 40);
      }
      if (c.Window) {
        ASSERT_TRUE(Tree.TreeStates().Contains(tsUseCache));
        if (step % 16 == 0) ExpectCacheMatchesAWalk(Tree);
      }
    }
    for (PArborixNode n : selected) EXPECT_TRUE(n->Has(vsSelected));
    EXPECT_EQ(Tree.SelectedCount(), selectedCount);
    EXPECT_EQ(Tree.FocusedNode(), selected[2]);
    TInvariantChecker(Tree).Check();
  }
}

// The tree holds no keys: whatever the application changed, with or without telling the tree, the next row
// added to an auto-sorted list leaves it as a full stable sort of its present order does.
TEST_F(TSortedListFixture, AnAddedRowLeavesTheOrderAFullSortGives) {
  struct TCase {
    const char* Name;
    std::function<void(TSortedListFixture&)> Change;
  };
  // A key changed behind the tree's back (the node's data written directly).
  auto setKey = [](PArborixNode (*Where)(TSortedListFixture&), int64_t Key) {
    return [Where, Key](TSortedListFixture& F) { *F.Tree.GetNodeData<int64_t>(Where(F)) = Key; };
  };
  auto first = [](TSortedListFixture& F) { return F.NodeAt(0); };
  auto middle = [](TSortedListFixture& F) { return F.NodeAt(F.Tree.RootNode()->ChildCount / 2); };
  auto last = [](TSortedListFixture& F) { return F.Tree.RootNode()->LastChild; };
  const TCase cases[] = {
      {"the first key set far above the others", setKey(first, 100000)},
      {"the first key set far below the others", setKey(first, -100000)},
      {"a middle key set far above the others", setKey(middle, 100000)},
      {"a middle key set far below the others", setKey(middle, -100000)},
      {"the last key set far above the others", setKey(last, 100000)},
      {"the last key set far below the others", setKey(last, -100000)},
      {"two keys changed",
       [](TSortedListFixture& F) {
         *F.Tree.GetNodeData<int64_t>(F.NodeAt(5)) = 100000;
         *F.Tree.GetNodeData<int64_t>(F.NodeAt(F.Tree.RootNode()->ChildCount - 5)) = -100000;
       }},
      {"every key reversed",
       [](TSortedListFixture& F) {
         for (PArborixNode n = F.Tree.GetFirstNoInit(); n; n = n->NextSibling)
           *F.Tree.GetNodeData<int64_t>(n) = -*F.Tree.GetNodeData<int64_t>(n);
       }},
      {"a key changed and its node initialised again",
       [](TSortedListFixture& F) {
         F.NextKey = 99999;
         F.Tree.ReinitNode(F.NodeAt(3), false);
       }},
      {"a row moved to the front",
       [](TSortedListFixture& F) {
         F.Tree.MoveTo(F.Tree.RootNode()->LastChild, F.NodeAt(0), amInsertBefore);
       }},
      {"a row moved behind the first",
       [](TSortedListFixture& F) {
         F.Tree.MoveTo(F.Tree.RootNode()->LastChild, F.NodeAt(0), amInsertAfter);
       }},
      {"sorted the other way by an explicit call",
       [](TSortedListFixture& F) { F.Tree.Sort(nullptr, 0, sdDescending, false); }},
      {"a key changed inside an update",
       [](TSortedListFixture& F) {
         F.Tree.BeginUpdate();
         *F.Tree.GetNodeData<int64_t>(F.NodeAt(2)) = 88888;
         F.Tree.EndUpdate();
       }},
  };
  for (const TSortDirection direction : {sdAscending, sdDescending}) {
    for (const bool window : {false, true}) {
      for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.Name << (direction == sdAscending ? ", ascending" : ", descending")
                     << (window ? ", cached" : ""));
        Tree.Clear();
        Host.Detach();
        FillSorted(window ? 6000 : 300, 1000, direction, window, 8);
        c.Change(*this);
        NextKey = 500;
        const std::vector<int64_t> expected = Expected({NextKey});
        Tree.AddChild(nullptr);
        ASSERT_EQ(Keys(), expected);
        TInvariantChecker(Tree).Check();
        if (window && Tree.TreeStates().Contains(tsUseCache)) ExpectCacheMatchesAWalk(Tree);
      }
    }
  }
}

// A sort with initialisation initialises every row it compares, also one that was reset after the list was
// sorted (the row then goes where its new key belongs); so does the sort after an added row.
TEST_F(TSortedListFixture, ARowResetIsInitialisedAgainBeforeTheSortComparesIt) {
  FillSorted(300, 1000, sdAscending, false, 3);
  for (const bool add : {false, true}) {
    SCOPED_TRACE(add ? "sorted by an added row" : "sorted");
    PArborixNode reset = NodeAt(3);
    Tree.ResetNode(reset);
    ASSERT_FALSE(reset->Has(vsInitialized));
    NextKey = add ? 6000 : 5000;  // past every other key
    std::vector<int64_t> expected = Keys();
    expected.erase(expected.begin() + 3);
    expected.push_back(NextKey);
    if (add) {
      expected.push_back(NextKey);
      Tree.AddChild(nullptr);
    } else {
      Tree.Sort(nullptr, 0, sdAscending, true);
    }
    EXPECT_TRUE(reset->Has(vsInitialized));
    EXPECT_EQ(Key(reset), NextKey);
    EXPECT_EQ(Keys(), expected);
    TInvariantChecker(Tree).Check();
  }
}

TEST(TArborixOptions, DefaultsOfANewStringTree) {
  TArborixStringTree t;
  auto& o = t.StringTreeOptions();
  EXPECT_EQ(o.PaintOptions().Bits(), 6833u);
  EXPECT_EQ(o.AutoOptions().Bits(), 857u);
  EXPECT_EQ(o.SelectionOptions().Bits(), 580u);
  EXPECT_EQ(o.MiscOptions().Bits(), 10u);
  EXPECT_EQ(o.StringOptions().Bits(), 2u);
  EXPECT_TRUE(o.AnimationOptions().Empty());
  EXPECT_EQ(t.Colors().OddRowColor(), clNone);
  EXPECT_EQ(t.Colors().EvenRowColor(), clNone);
  // Fixed indent brings the root lines with it.
  o.SetPaintOptions(o.PaintOptions() - toShowRoot + toFixedIndent);
  EXPECT_TRUE(o.PaintOptions().Contains(toShowRoot));
  // Switching multi-selection either way clears the selection.
  t.SetRootNodeCount(2);
  t.SetSelected(t.GetFirst(), true);
  o.SetSelectionOptions(o.SelectionOptions() + toMultiSelect);
  EXPECT_EQ(t.SelectedCount(), 0);
}

}  // namespace
