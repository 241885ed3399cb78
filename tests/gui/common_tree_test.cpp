// The program's string tree: feature switches, row objects, collected lines, text order, the copy/save popup
// (its items, states and commands, through the clipboard as another program reads it and through real
// files), Ctrl+C, a real right click, and columns stretched to the window on resize.
#include "gui/common_tree.h"

#include "gui/view_messages.h"
#include "render/view/wx/actions.h"
#include "tests/gui/views_fixture.h"
#include "tests/support/display.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_client.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/menu.h>
#include <wx/settings.h>

#include <atomic>
#include <filesystem>

// Xlib's macros come last.
#include <X11/keysym.h>

namespace {

// A grid of texts: Rows[i][c] is row i's text in column c. Each row's object is its text list, so the texts
// move with the rows when they are sorted.
using TRows = std::vector<std::vector<std::string>>;
// Callers hand over a shared table because the hooks outlive this call: the text and init
// callbacks run whenever the tree needs a row. Each node keeps a raw pointer to an inner vector,
// so a test may replace the texts of a row in place, but adding rows to the outer vector could
// move them and leave the nodes pointing at freed memory.
void FillTree(TCommonStringTree& Tree, const std::vector<std::string>& Captions,
              std::shared_ptr<TRows> Rows) {
  TArborixColumns& columns = Tree.Header().Columns();
  columns.Clear();
  for (const std::string& c : Captions) {
    TArborixColumn* col = columns.Add();
    col->SetText(c);
    col->SetWidth(120);
  }
  // The index is read here only, when a node is initialised. From then on the row is found through
  // the stored pointer, so the hooks have to be in place before the root count below creates the
  // nodes.
  Tree.OnInitNode = [&Tree, Rows](TArborixBaseTree*, PArborixNode, PArborixNode N, TArborixNodeInitStates&) {
    Tree.SetNodeObject(N, &(*Rows)[N->Index]);
  };
  Tree.OnGetText = [&Tree](TArborixBaseTree*, PArborixNode N, TColumnIndex C, TArborixTextType,
                           std::string& S) {
    const auto* row = Tree.GetNodeObjectAs<std::vector<std::string>>(N);
    // A column that is negative or past the end of the row's list gives the text of column 0: for
    // a row of three texts, column 3 yields the same as column 0. A row therefore needs at least
    // one text, as at(0) throws on an empty list.
    S = C >= 0 && static_cast<size_t>(C) < row->size() ? (*row)[static_cast<size_t>(C)] : row->at(0);
  };
  Tree.Clear();
  Tree.SetRootNodeCount(static_cast<uint32_t>(Rows->size()));
}

// Walks the nodes in tree order and returns the first with this Index, or null when there is none.
// FillTree creates only top-level rows, so an index names one row.
PArborixNode Row(TCommonStringTree& Tree, uint32_t Index) {
  for (PArborixNode n = Tree.GetFirst(); n; n = Tree.GetNext(n))
    if (n->Index == Index) return n;
  return nullptr;
}

std::vector<std::string> Lines(TCommonStringTree& Tree, bool SelectedOnly, TColumnIndex Column) {
  std::vector<std::string> lines;
  Tree.CollectLines(SelectedOnly, lines, Column);
  return lines;
}

// The actions are reached by name through the popup's action list, so the tests that use this call
// DefaultPopup first.
TLumoraAction& ActionOf(TCommonStringTree& Tree, const char* Name) {
  TLumoraAction* a = Tree.PopupActions()->Find(Name);
  EXPECT_NE(a, nullptr) << Name;
  return *a;
}

// The action's state is worked out when it is updated, so Enabled alone could still give the
// answer from before a selection or a Clear.
bool EnabledAfterUpdate(TCommonStringTree& Tree, const char* Name) {
  TLumoraAction& a = ActionOf(Tree, Name);
  a.Update();
  return a.Enabled();
}

// The label text comes without mnemonics and shortcut, so "Copy Line" compares equal although its
// full label ends with "Ctrl+C". Separators have no label and are written as "-".
std::vector<std::string> MenuLabels(wxMenu* Menu) {
  std::vector<std::string> labels;
  for (wxMenuItem* item : Menu->GetMenuItems())
    labels.push_back(item->IsSeparator() ? "-" : item->GetItemLabelText().utf8_string());
  return labels;
}

// A popup menu window of the toolkit on the screen.
bool PopupMenuShown(TXClient& X) {
  // The search yields a window id, 0 when nothing matches. Windows that exist but are not on the
  // screen are passed over first, so a menu kept hidden by the toolkit does not count as shown.
  return X.FindWindow([&](TXWindow W) {
    if (!X.Viewable(W)) return false;
    const std::vector<std::string> types = X.AtomNames(W, "_NET_WM_WINDOW_TYPE");
    return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_POPUP_MENU") != types.end();
  }) != 0;
}

// Messages the views show, kept instead of shown.
struct TMessageCatcher {
  // The sink holds a pointer to this object, which is why the destructor takes it away again and
  // why the object has to stay where it was built. Kinds and Texts grow together: entry i of both
  // belongs to the same message.
  TMessageCatcher() {
    SetViewMessageSink([this](TViewMessageKind Kind, const std::string& Text) {
      Kinds.push_back(Kind);
      Texts.push_back(Text);
    });
  }
  ~TMessageCatcher() { SetViewMessageSink(nullptr); }
  std::vector<TViewMessageKind> Kinds;
  std::vector<std::string> Texts;
};

}  // namespace

TEST(TCommonStringTree, ConstructionGivesRowsAnObjectAndFitsColumnsOnDividerDoubleClick) {
  TCommonStringTree tree;
  // The node's data area is just large enough for one pointer, the row object. A larger or smaller
  // size would mean that something else had claimed the space.
  EXPECT_EQ(tree.NodeDataSize(), static_cast<int32_t>(sizeof(void*)));
  EXPECT_TRUE(tree.Header().Options().Contains(hoDblClickResize));
  tree.SetRootNodeCount(2);
  PArborixNode first = tree.GetFirst();
  // Only the address of this variable matters, as the tree hands back the pointer it was given and
  // the test compares identity.
  int target = 7;
  EXPECT_EQ(tree.GetNodeObject(first), nullptr);
  tree.SetNodeObject(first, &target);
  EXPECT_EQ(tree.GetNodeObjectAs<int>(first), &target);
  EXPECT_EQ(tree.GetNodeObject(tree.GetNext(first)), nullptr);
  // The root has no data area: nothing is stored and nothing read.
  tree.SetNodeObject(tree.RootNode(), &target);
  EXPECT_EQ(tree.GetNodeObject(tree.RootNode()), nullptr);
  EXPECT_EQ(tree.GetNodeObject(nullptr), nullptr);
}

TEST(TCommonStringTree, EachFeatureSetsItsOptions) {
  struct TCase {
    const char* Name;
    TTreeFeatures Features;
    std::function<bool(TCommonStringTree&)> Holds;
  };
  // Besides what a feature switches on, several cases check what must stay off, so that one
  // feature does not silently bring another with it.
  const TCase cases[] = {
      {"nothing: the root's lines go",
       {},
       [](TCommonStringTree& T) {
         return !T.StringTreeOptions().PaintOptions().Contains(toShowRoot) && T.DragMode == dmManual &&
                !T.Header().Options().Contains(hoVisible);
       }},
      {"drag reorder",
       {tfDragReorder},
       [](TCommonStringTree& T) {
         return T.DragMode == dmAutomatic &&
                !T.StringTreeOptions().AutoOptions().Contains(toAutoDeleteMovedNodes) &&
                T.StringTreeOptions().MiscOptions().Contains(toFullRowDrag);
       }},
      {"header click sort",
       {tfHeaderClickSort},
       [](TCommonStringTree& T) {
         // A sort by header click needs a header to click, so this feature shows the header
         // without tfHeaderVisible being asked for. The last case checks the other direction: a
         // visible header alone does not sort.
         return T.Header().Options().Contains(hoHeaderClickAutoSort) &&
                T.Header().Options().Contains(hoVisible);
       }},
      {"show root keeps the root's lines",
       {tfShowRoot},
       [](TCommonStringTree& T) { return T.StringTreeOptions().PaintOptions().Contains(toShowRoot); }},
      {"check boxes",
       {tfCheckBoxes},
       [](TCommonStringTree& T) { return T.StringTreeOptions().MiscOptions().Contains(toCheckSupport); }},
      {"multi select: no right-click select",
       {tfMultiSelect},
       [](TCommonStringTree& T) {
         // Without selection on right click, the popup opens over an unchanged selection. The
         // right-click test further down depends on this to find "Copy" disabled.
         return T.StringTreeOptions().SelectionOptions().Contains(toMultiSelect) &&
                !T.StringTreeOptions().SelectionOptions().Contains(toRightClickSelect);
       }},
      {"header visible",
       {tfHeaderVisible},
       [](TCommonStringTree& T) {
         return T.Header().Options().Contains(hoVisible) &&
                !T.Header().Options().Contains(hoHeaderClickAutoSort);
       }},
  };
  // Features add up over calls, so each case starts with a new tree. A shared one would carry the
  // options of the earlier cases into the later checks.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCommonStringTree tree;
    tree.SetFeatures(c.Features);
    EXPECT_TRUE(c.Features == tree.Features());
    EXPECT_TRUE(c.Holds(tree));
  }
  // A later call adds; it never takes back what an earlier one set.
  TCommonStringTree tree;
  tree.SetFeatures({tfMultiSelect, tfDragReorder});
  tree.SetFeatures({tfShowRoot});
  EXPECT_TRUE(tree.StringTreeOptions().SelectionOptions().Contains(toMultiSelect));
  EXPECT_EQ(tree.DragMode, dmAutomatic);
}

TEST(TCommonStringTree, CollectsLinesOfRowsAndColumns) {
  TCommonStringTree tree;
  auto rows = std::make_shared<TRows>(
      TRows{{"alpha", "10.0.0.1", "5 ms"}, {"beta", "10.0.0.2", "7 ms"}, {"gamma", "10.0.0.3", "9 ms"}});
  FillTree(tree, {"Name", "Address", "Latency"}, rows);
  // Hiding the last column tells two rules apart: a whole line still holds its text, and asking
  // for column 2 by number still returns it.
  tree.Header().Columns()[2]->SetVisible(false);
  EXPECT_EQ(
      Lines(tree, false, NoColumn),
      (std::vector<std::string>{"alpha\t10.0.0.1\t5 ms", "beta\t10.0.0.2\t7 ms", "gamma\t10.0.0.3\t9 ms"}))
      << "hidden columns count in whole lines";
  EXPECT_EQ(Lines(tree, false, 2), (std::vector<std::string>{"5 ms", "7 ms", "9 ms"}))
      << "a hidden column alone";
  // The option is added to the present set instead of replacing it. Two rows can then be selected
  // at once, which the next lines need.
  tree.StringTreeOptions().SetSelectionOptions(tree.StringTreeOptions().SelectionOptions() + toMultiSelect);
  // Row 2 is selected before row 0 on purpose. The result lists row 0 first, which shows that
  // lines follow the tree and not the order of selecting.
  tree.SetSelected(Row(tree, 2), true);
  tree.SetSelected(Row(tree, 0), true);
  EXPECT_EQ(Lines(tree, true, 1), (std::vector<std::string>{"10.0.0.1", "10.0.0.3"})) << "tree order";
  // Rows hidden by the text filter are not visible rows.
  tree.FilterByText("BETA");
  // The filter text is in capitals and the row's text is not, so this also shows that the filter
  // ignores case.
  EXPECT_EQ(Lines(tree, false, 0), (std::vector<std::string>{"beta"}));
  tree.FilterByText("");

  // One column: the line is that column's text alone, without a TAB.
  TCommonStringTree single;
  // The rows still hold three texts each, but this tree has one column. The header's columns
  // decide what is collected, not the length of the row.
  FillTree(single, {"Name"}, rows);
  EXPECT_EQ(Lines(single, false, NoColumn), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  // No columns at all: column 0 is the tree's text.
  TCommonStringTree bare;
  // This tree has neither columns nor row objects, so the hook looks its text up by the node's
  // index. The captured shared pointer keeps the table alive for it.
  bare.OnGetText = [rows](TArborixBaseTree*, PArborixNode N, TColumnIndex, TArborixTextType, std::string& S) {
    S = (*rows)[N->Index][0];
  };
  bare.SetRootNodeCount(2);
  EXPECT_EQ(Lines(bare, false, NoColumn), (std::vector<std::string>{"alpha", "beta"}));
}

TEST(TCommonStringTree, TextOrderIgnoresAsciiCaseAndPutsPrefixesFirst) {
  struct TCase {
    const char* A;
    const char* B;
    int Sign;
  };
  // The pair "ä" and "a" depends on bytes being compared as unsigned: "ä" begins with 0xC3 in
  // UTF-8 and "a" folds to 0x41, so "ä" is greater. As signed values 0xC3 would be negative and
  // the order would turn round.
  const TCase cases[] = {
      {"Alpha", "alpha", 0}, {"ALPHA", "alphb", -1}, {"alp", "alpha", -1},
      {"", "a", -1},         {"Zed", "_x", -1},  // letters fold to upper case, which sorts before "_"
      {"ä", "a", 1},                             // other bytes compare as they are
      {"b", "A", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
    const int r = CompareTextFolded(c.A, c.B);
    // Only the sign of the result counts, so it is reduced to -1, 0 or 1: for r = -3 this is 0 - 1
    // = -1. The comparison with swapped arguments must give the opposite sign, because a sort
    // needs a consistent order.
    EXPECT_EQ((r > 0) - (r < 0), c.Sign);
    const int back = CompareTextFolded(c.B, c.A);
    EXPECT_EQ((back > 0) - (back < 0), -c.Sign);
  }

  TCommonStringTree tree;
  // "Alpha" stands before "alpha" here and the two are equal when folded, so their order after the
  // sort shows whether equal rows are left as they were.
  auto rows = std::make_shared<TRows>(TRows{{"beta"}, {"Alpha"}, {"_x"}, {"alpha"}, {"alp"}, {"Zed"}});
  FillTree(tree, {"Name"}, rows);
  tree.SortTree(0, sdAscending);
  std::vector<std::string> order;
  for (PArborixNode n = tree.GetFirst(); n; n = tree.GetNext(n)) order.push_back(tree.GetText(n, 0));
  EXPECT_EQ(order, (std::vector<std::string>{"alp", "Alpha", "alpha", "beta", "Zed", "_x"}))
      << "equal texts keep their order";

  // A view that compares rows itself is never compared by text.
  int textCalls = 0;
  // Replaces FillTree's text hook with one that also counts its calls.
  tree.OnGetText = [&tree, &textCalls](TArborixBaseTree*, PArborixNode N, TColumnIndex, TArborixTextType,
                                       std::string& S) {
    ++textCalls;
    S = tree.GetNodeObjectAs<std::vector<std::string>>(N)->at(0);
  };
  // Compares by index alone, in reverse, so the order can be decided without reading any text.
  tree.OnCompareNodes = [](TArborixBaseTree*, PArborixNode A, PArborixNode B, TColumnIndex, int32_t& R) {
    R = static_cast<int32_t>(B->Index) - static_cast<int32_t>(A->Index);
  };
  // The count restarts directly before the sort, so that only text requests made by the sort
  // itself are seen.
  textCalls = 0;
  tree.SortTree(0, sdAscending);
  EXPECT_EQ(textCalls, 0);
}

// Puts a tree with three rows and three columns into a real window, with the popup, multi-select
// and header features on. Rows are in place before the frame is shown. Tests that need other
// columns refill the tree before they first ask for the popup.
class TCommonTreeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_VIEWS_SESSION();
    Frame = std::make_unique<TTestFrame>(wxSize(560, 300));
    Tree = &AddTreeWindow(Frame->Page, &Window);
    // The "ü" in the last row makes the clipboard and file tests cover text beyond ASCII.
    Rows = std::make_shared<TRows>(
        TRows{{"alpha", "10.0.0.1", "5 ms"}, {"beta", "10.0.0.2", "7 ms"}, {"gamma ü", "10.0.0.3", "9 ms"}});
    Tree->SetFeatures({tfDefaultPopupMenu, tfMultiSelect, tfHeaderVisible});
    FillTree(*Tree, {"Name", "Address", "Latency"}, Rows);
    ASSERT_TRUE(Frame->Show());
  }
  void TearDown() override { Frame.reset(); }

  std::unique_ptr<TTestFrame> Frame;
  // Window and Tree are plain pointers to what was added to the frame's page. They are not owned
  // here and must not be used after TearDown has dropped Frame.
  TArborixTreeWindow* Window = nullptr;
  TCommonStringTree* Tree = nullptr;
  std::shared_ptr<TRows> Rows;
};

TEST_F(TCommonTreeWindow, DefaultPopupIsBuiltOnceWithAnItemPerColumn) {
  EXPECT_FALSE(Tree->PopupBuilt());
  TArborixBaseTree& base = *Tree;
  // Asks for the menu the way a right click on empty space does, with no node and no column. The
  // default menu does not exist until this first request, as the checks before and after it show.
  TArborixPopupMenu* menu = base.DoGetPopupMenu(nullptr, NoColumn, TPoint{5, 5});
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(Tree->PopupBuilt());
  EXPECT_EQ(MenuLabels(Tree->DefaultPopupMenu()),
            (std::vector<std::string>{"Copy", "Copy All", "Save to File..."}));
  wxMenu* copy = Tree->DefaultPopupMenu()->FindItemByPosition(0)->GetSubMenu();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(MenuLabels(copy), (std::vector<std::string>{"Copy Line", "-", "Name", "Address", "Latency"}));
  // The full label is needed here, since the plain label text leaves out the shortcut.
  EXPECT_TRUE(copy->FindItemByPosition(0)->GetItemLabel().utf8_string().ends_with("Ctrl+C"));
  // Filled once: later captions and columns do not reach it.
  Tree->Header().Columns()[0]->SetText("Host");
  EXPECT_EQ(base.DoGetPopupMenu(nullptr, NoColumn, TPoint{5, 5}), menu);
  EXPECT_EQ(MenuLabels(copy)[2], "Name");

  // A menu of the view's own wins; without the feature there is none.
  TArborixWxMenu own(nullptr);
  // The handler refers to the local menu, so it is removed below before that menu goes out of
  // scope.
  Tree->OnGetPopupMenu = [&](TArborixBaseTree*, PArborixNode, TColumnIndex, TPoint, bool&,
                             TArborixPopupMenu*& M) { M = &own; };
  EXPECT_EQ(base.DoGetPopupMenu(Tree->GetFirst(), 0, TPoint{5, 5}), &own);
  Tree->OnGetPopupMenu = nullptr;
  TCommonStringTree plain;
  EXPECT_EQ(static_cast<TArborixBaseTree&>(plain).DoGetPopupMenu(nullptr, NoColumn, TPoint{}), nullptr);
}

TEST_F(TCommonTreeWindow, OneColumnHasOnlyCopyLine) {
  // The popup takes its column items from the header once, when it is built. The refill therefore
  // has to come before DefaultPopup, or the menu would still list three columns.
  FillTree(*Tree, {"Name"}, Rows);
  Tree->DefaultPopup();
  wxMenu* copy = Tree->DefaultPopupMenu()->FindItemByPosition(0)->GetSubMenu();
  EXPECT_EQ(MenuLabels(copy), (std::vector<std::string>{"Copy Line"}));
  Tree->SetSelected(Row(*Tree, 1), true);
  ActionOf(*Tree, "CopyLine").Execute();
  EXPECT_EQ(Session().ClipboardText(), "beta");
}

TEST_F(TCommonTreeWindow, CopyItemsNeedASelectionAndTheOthersARow) {
  Tree->DefaultPopup();
  // The number in "CopyColumn0" is the column's index, so 0 is "Name" and 2 is "Latency".
  for (const char* name : {"Copy", "CopyLine", "CopyColumn0", "CopyColumn2"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(EnabledAfterUpdate(*Tree, name));
  }
  EXPECT_TRUE(EnabledAfterUpdate(*Tree, "CopyAll"));
  EXPECT_TRUE(EnabledAfterUpdate(*Tree, "SaveToFile"));
  Tree->SetSelected(Row(*Tree, 0), true);
  EXPECT_TRUE(EnabledAfterUpdate(*Tree, "Copy"));
  EXPECT_TRUE(EnabledAfterUpdate(*Tree, "CopyColumn1"));
  // Removing the rows takes the selection with them. "CopyAll" and "SaveToFile", which were
  // enabled without a selection, must now be disabled too.
  Tree->Clear();
  for (const char* name : {"Copy", "CopyLine", "CopyAll", "SaveToFile"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(EnabledAfterUpdate(*Tree, name));
  }
  // A disabled action does nothing when run.
  EXPECT_FALSE(ActionOf(*Tree, "CopyAll").Execute());
}

TEST_F(TCommonTreeWindow, CopiesLinesColumnsAndEverythingToTheClipboard) {
  Tree->DefaultPopup();
  Tree->SetSelected(Row(*Tree, 2), true);
  Tree->SetSelected(Row(*Tree, 0), true);
  ASSERT_TRUE(ActionOf(*Tree, "CopyLine").Execute());
  // Columns are joined with TABs and rows with line breaks, with none after the last row. The
  // saved file differs in this, as each of its lines ends with a break.
  EXPECT_EQ(Session().ClipboardText(), "alpha\t10.0.0.1\t5 ms\ngamma ü\t10.0.0.3\t9 ms");
  ASSERT_TRUE(ActionOf(*Tree, "CopyColumn1").Execute());
  EXPECT_EQ(Session().ClipboardText(), "10.0.0.1\n10.0.0.3");
  ASSERT_TRUE(ActionOf(*Tree, "CopyAll").Execute());
  EXPECT_EQ(Session().ClipboardText(),
            "alpha\t10.0.0.1\t5 ms\nbeta\t10.0.0.2\t7 ms\ngamma ü\t10.0.0.3\t9 ms");
  // Blanks and line breaks at either end of the whole text go.
  (*Rows)[0] = {"  ", "", ""};
  Tree->Invalidate();
  // Rows 0 and 2 are still selected, so the collected text is two blanks, a line break and "gamma
  // ü". Trimming the whole text leaves "gamma ü" alone; trimming line by line would have left an
  // empty first line.
  ASSERT_TRUE(ActionOf(*Tree, "CopyColumn0").Execute());
  EXPECT_EQ(Session().ClipboardText(), "gamma ü");
}

TEST_F(TCommonTreeWindow, CtrlCCopiesTheSelection) {
  // Key presses go to the window that has the focus, and the short pump lets the focus change take
  // effect before the click and the key.
  Window->SetFocus();
  Session().Pump(50);
  const int header = Tree->Header().Height();
  Session().Click(Window, 40, header + 25 + 12);  // the second row
  ASSERT_TRUE(Session().WaitUntil([&] { return Tree->SelectedCount() == 1; }));
  Session().Key('c', {XK_Control_L});
  // The key travels through the X server and comes back as an event, so the clipboard is polled
  // instead of read once.
  EXPECT_TRUE(Session().WaitUntil([&] { return Session().ClipboardText() == "beta\t10.0.0.2\t7 ms"; }))
      << Session().ClipboardText();
}

TEST_F(TCommonTreeWindow, ARightClickShowsTheDefaultMenu) {
  // The popup menu holds the toolkit in its own loop: a second connection waits for the menu window and
  // picks "Copy All" with the keyboard, as a person would. A right click does not select in a tree of
  // several selectable rows.
  std::atomic<bool> menuSeen{false};
  TXBackground picker([&](TXClient& X) {
    menuSeen = PollUntil([&] { return PopupMenuShown(X); });
    if (!menuSeen) {
      // Closes a menu that may have opened too late for the poll, so that its loop does not hold
      // the test.
      X.KeyTap("Escape");
      return;
    }
    // "Copy" is disabled without a selection: the first key goes to "Copy All".
    for (const char* key : {"Down", "Return"}) {
      X.KeyTap(key);
      // Gives the menu time to move its highlight before Return arrives. Return on an item that is
      // not yet highlighted would choose nothing.
      usleep(150000);
    }
  });
  Session().Click(Window, 60, Tree->Header().Height() + 12, 3);
  // The wait keeps this thread handling events until the helper is done. Joining straight away
  // would block the thread that has to run the menu.
  ASSERT_TRUE(Session().WaitUntil([&] { return picker.Done(); }));
  picker.Join();
  ASSERT_TRUE(menuSeen);
  EXPECT_TRUE(Session().WaitUntil([&] {
    return Session().ClipboardText() ==
           "alpha\t10.0.0.1\t5 ms\nbeta\t10.0.0.2\t7 ms\ngamma ü\t10.0.0.3\t9 ms";
  })) << Session().ClipboardText();
}

TEST_F(TCommonTreeWindow, SavesEveryVisibleRowAsUtf8Lines) {
  TTempDir dir;
  const std::string file = dir.File("hosts.txt");
  TMessageCatcher messages;
  // Stands in for the file dialog and returns the path it would have given.
  Tree->OnChooseSaveFile = [&] { return file; };
  Tree->DefaultPopup();
  ASSERT_TRUE(ActionOf(*Tree, "SaveToFile").Execute());
  EXPECT_EQ(ReadFileText(file), "alpha\t10.0.0.1\t5 ms\nbeta\t10.0.0.2\t7 ms\ngamma ü\t10.0.0.3\t9 ms\n");
  EXPECT_TRUE(messages.Texts.empty());
  // A cancelled dialog writes nothing.
  std::filesystem::remove(file);
  // An empty path is how a cancelled dialog reports itself. The earlier file was removed first, so
  // a new one could only come from this second run.
  Tree->OnChooseSaveFile = [] { return std::string(); };
  ActionOf(*Tree, "SaveToFile").Execute();
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(TCommonTreeWindow, AFileThatCannotBeWrittenIsReported) {
  TTempDir dir;
  const std::string folder = dir.File("read-only");
  std::filesystem::create_directory(folder);
  chmod(folder.c_str(), 0555);
  // Permissions do not stop the superuser: then a kernel folder where nobody may make files stands in.
  const std::string file = geteuid() == 0 ? "/proc/pulsarin-views.txt" : folder + "/hosts.txt";
  TMessageCatcher messages;
  // The failure comes back as false and as one message through the sink. The reason after the last
  // colon is left open in the check below, since it depends on the system.
  EXPECT_FALSE(Tree->SaveToFile(file));
  ASSERT_EQ(messages.Texts.size(), 1u);
  EXPECT_EQ(messages.Kinds[0], vmkError);
  EXPECT_TRUE(messages.Texts[0].starts_with("Could not save the file " + file + ": ")) << messages.Texts[0];
  EXPECT_FALSE(std::filesystem::exists(file));
  chmod(folder.c_str(), 0755);
}

TEST_F(TCommonTreeWindow, ColumnsFillTheWindowLessOneScrollBar) {
  TArborixColumns& columns = Tree->Header().Columns();
  // The limits leave column 1 between 60 and 200 pixels. When the window is wide, column 0, which
  // has no maximum set here, has to take the rest.
  columns[1]->SetMinWidth(60);
  columns[1]->SetMaxWidth(200);
  columns[2]->SetVisible(false);
  const int hiddenWidth = columns[2]->Width();
  auto visibleSum = [&] {
    int sum = 0;
    for (TColumnIndex c = 0; c < columns.Count(); ++c)
      if (columns[c]->Visible()) sum += columns[c]->Width();
    return sum;
  };
  // The width of a vertical scroll bar stays free although three rows need none: with a client of
  // 700 and a bar of 16, the visible columns add up to 684.
  const int bar = wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, Window);
  for (int width : {700, 420, 900}) {
    SCOPED_TRACE(width);
    Frame->Frame->SetClientSize(width, 300);
    // The resize arrives as an event, so the sum is polled. It is compared with the client width
    // the tree window really has, not with the width asked of the frame.
    ASSERT_TRUE(Session().WaitUntil([&] {
      return Window->GetClientSize().GetWidth() > 0 &&
             visibleSum() == Window->GetClientSize().GetWidth() - bar;
    })) << visibleSum()
        << " for a client of " << Window->GetClientSize().GetWidth();
    EXPECT_LE(columns[1]->Width(), 200);
  }
  // Too narrow for the minimum widths: the columns stop at them.
  columns[0]->SetMinWidth(150);
  // The minimum widths add up to 150 + 60 = 210, more than the 160 on offer, so the sum can no
  // longer match the window.
  Frame->Frame->SetClientSize(160, 300);
  // The result of this wait is not checked, because the expectations below report the widths
  // themselves.
  Session().WaitUntil([&] {
    return Window->GetClientSize().GetWidth() < 200 && columns[0]->Width() == 150 &&
           columns[1]->Width() == 60;
  });
  EXPECT_EQ(columns[0]->Width(), 150);
  EXPECT_EQ(columns[1]->Width(), 60);
  EXPECT_EQ(columns[2]->Width(), hiddenWidth) << "hidden columns keep their width";
}
