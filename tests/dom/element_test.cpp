// Tests of the element tree's base: display tests, the render-item mapping and generated boxes.
#include "render/dom/element.h"

#include "render/dom/render_item_base.h"
#include "tests/dom/test_element.h"
#include "tests/support/engine/fake_host.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Indexed by render item class, so the order must follow the enumeration. A class added at the end
// without a name here would read as null.
const char* const kClassNames[ricCount] = {"block",     "inline", "table", "table-part",
                                           "table-row", "flex",   "grid"};

// An item that remembers which class it was made for. That is how the tests see which factory the
// element tree picked.
class TTestItem : public TLumoraRenderItemBase {
 public:
  // The parameter has the member's name; in the initialiser the outer name is the member and the
  // inner one the parameter.
  TTestItem(TLumoraElement* Element, TLumoraRenderItemClass Class)
      : TLumoraRenderItemBase(Element), Class(Class) {}
  TLumoraRenderItemClass Class;
};

// A factory receives just the element, so the class is fixed as a template argument and each class
// gets a plain function of its own.
template <TLumoraRenderItemClass C>
std::unique_ptr<TLumoraRenderItemBase> MakeTestItem(TLumoraElement* Element) {
  return std::make_unique<TTestItem>(Element, C);
}

// Registers the test item classes for one test and unregisters them afterwards.
class TElementTreeTest : public testing::Test {
 protected:
  // The factories are registered globally and not per document, so they are set up anew for each
  // test, which may then replace one freely.
  void SetUp() override {
    RegisterRenderItemClass(ricBlock, MakeTestItem<ricBlock>);
    RegisterRenderItemClass(ricInline, MakeTestItem<ricInline>);
    RegisterRenderItemClass(ricTable, MakeTestItem<ricTable>);
    RegisterRenderItemClass(ricTablePart, MakeTestItem<ricTablePart>);
    RegisterRenderItemClass(ricTableRow, MakeTestItem<ricTableRow>);
    RegisterRenderItemClass(ricFlex, MakeTestItem<ricFlex>);
    RegisterRenderItemClass(ricGrid, MakeTestItem<ricGrid>);
  }
  // The registry and the hook outlive the fixture. Leaving them set would let one test's factories
  // or generated boxes show up in the next.
  void TearDown() override {
    for (int c = 0; c < ricCount; ++c)
      RegisterRenderItemClass(static_cast<TLumoraRenderItemClass>(c), nullptr);
    CreatePseudoElementHook = nullptr;
  }

  // Declared before the document, which holds a pointer to it: members are destroyed in reverse
  // order, so the host is still alive when the document goes and hands things back to it.
  TFakeHost Host;
  TLumoraDocumentBase Doc{&Host};
};

TEST_F(TElementTreeTest, CreateRenderItemByDisplay) {
  const struct {
    uint8_t Display;
    const char* Class;  // null: no item
    // Decided by the display value and not by the item's class. A caption and a cell get a plain
    // block item and are still listed, while an ordinary block is not.
    bool Tabular;
  } cases[] = {
      {ldNone, nullptr, false},
      {ldBlock, "block", false},
      {ldInline, "inline", false},
      {ldInlineBlock, "block", false},
      {ldInlineTable, "table", true},
      {ldListItem, "block", false},
      {ldTable, "table", true},
      {ldTableCaption, "block", true},
      {ldTableCell, "block", true},
      {ldTableColumn, "table-part", true},
      {ldTableColumnGroup, "table-part", true},
      {ldTableFooterGroup, "table-part", true},
      {ldTableHeaderGroup, "table-part", true},
      {ldTableRow, "table-row", true},
      {ldTableRowGroup, "table-part", true},
      {ldInlineText, "inline", false},
      {ldFlex, "flex", false},
      {ldInlineFlex, "flex", false},
      {ldGrid, "grid", false},
      {ldInlineGrid, "grid", false},
      {ldFlowRoot, "block", false},
      {21, nullptr, false},  // past the list
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Display));
    // The document is shared by all the cases, so items listed by an earlier case would otherwise
    // be counted in this one.
    Doc.ClearTabularItems();
    TTestElement* e = AddTestElement(Doc, "e");
    e->MutableCss().Display = c.Display;
    std::unique_ptr<TLumoraRenderItemBase> item = e->CreateRenderItem(nullptr);
    if (!c.Class) {
      EXPECT_EQ(item, nullptr);
      // A display without an item must also leave no entry behind in the list.
      EXPECT_TRUE(Doc.TabularItems().empty());
      continue;
    }
    ASSERT_NE(item, nullptr);
    // The cast holds because every factory registered by the fixture makes a TTestItem.
    EXPECT_STREQ(kClassNames[static_cast<TTestItem*>(item.get())->Class], c.Class);
    EXPECT_EQ(item->Element(), e);
    EXPECT_EQ(Doc.TabularItems().size(), c.Tabular ? 1u : 0u);
    if (c.Tabular) {
      EXPECT_EQ(Doc.TabularItems()[0], item.get());
    }
  }
}

TEST_F(TElementTreeTest, CreateRenderItemBuildsTheSubtree) {
  TTestElement* root = AddTestElement(Doc, "root");
  root->MutableCss().Display = ldBlock;
  TTestElement* a = AddTestElement(Doc, "a", root);
  a->MutableCss().Display = ldInline;
  TTestElement* hidden = AddTestElement(Doc, "hidden", root);
  hidden->MutableCss().Display = ldNone;
  // Shows that the walk stops at a hidden element and does not go on to look at its descendants.
  TTestElement* inner = AddTestElement(Doc, "inner", hidden);  // displayed, but under display none
  inner->MutableCss().Display = ldBlock;
  TTestElement* b = AddTestElement(Doc, "b", root);
  b->MutableCss().Display = ldBlock;

  // Given as the parent but not as the owner: the new item points to it, while the caller holds
  // the item. It is declared first so that it outlives the item.
  TTestItem parent(nullptr, ricBlock);
  std::unique_ptr<TLumoraRenderItemBase> item = root->CreateRenderItem(&parent);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Parent(), &parent);
  // The hidden child leaves no gap or empty entry, so the items of a and b are neighbours.
  ASSERT_EQ(item->Children().size(), 2u);
  EXPECT_EQ(item->Children()[0]->Element(), a);
  EXPECT_EQ(item->Children()[1]->Element(), b);
  EXPECT_EQ(item->Children()[0]->Parent(), item.get());
  EXPECT_TRUE(item->Children()[1]->Children().empty());
}

TEST_F(TElementTreeTest, AnUnregisteredClassGivesNoItem) {
  // Undoes one registration made by the fixture. The result must be null, with no other class used
  // in its place.
  RegisterRenderItemClass(ricGrid, nullptr);
  TTestElement* e = AddTestElement(Doc, "grid");
  e->MutableCss().Display = ldGrid;
  EXPECT_EQ(e->CreateRenderItem(nullptr), nullptr);
}

TEST_F(TElementTreeTest, DeepRenderTreesAreFreedWithoutRecursion) {
  auto root = std::make_unique<TTestItem>(nullptr, ricBlock);
  TLumoraRenderItemBase* last = root.get();
  for (int i = 0; i < 200000; ++i) {
    auto child = std::make_unique<TTestItem>(nullptr, ricBlock);
    // Taken before the move, since the unique_ptr is empty afterwards. Keeping a pointer to the
    // tail makes the chain without walking down from the root each time.
    TLumoraRenderItemBase* next = child.get();
    last->AddChild(std::move(child));
    last = next;
  }
  // The chain is 200000 items deep with one child each, so a destructor that nests one call per
  // level would need that many stack frames.
  root.reset();  // would exhaust the stack if each item freed its children recursively
}

// Sets the computed values the display tests read.
struct TDisplayCase {
  const char* Name;
  uint8_t Display;
  uint8_t Float;
  uint8_t Position;
  uint8_t Overflow;
  int ParentDisplay;  // -1: the element is the root
  // The expected answers, in the order of the checks in the loop. The cases fill them by position,
  // so a new flag must go in at the same place in each row.
  bool NormalFlow, InlineLevel, Atomic, BlockLevel, Positioned, Floated, Context;
};

TEST_F(TElementTreeTest, DisplayTests) {
  const TDisplayCase cases[] = {
      {"block in block", ldBlock, 0, lpStatic, 0, ldBlock, true, false, false, true, false, false, false},
      {"block in flex", ldBlock, 0, lpStatic, 0, ldFlex, true, false, false, true, false, false, true},
      {"block in inline-flex", ldBlock, 0, lpStatic, 0, ldInlineFlex, true, false, false, true, false, false,
       true},
      {"block in grid", ldBlock, 0, lpStatic, 0, ldGrid, true, false, false, true, false, false, true},
      {"block in inline-grid", ldBlock, 0, lpStatic, 0, ldInlineGrid, true, false, false, true, false, false,
       true},
      {"inline in grid", ldInline, 0, lpStatic, 0, ldGrid, true, true, false, false, false, false, false},
      {"floated block", ldBlock, efLeft, lpStatic, 0, ldBlock, true, false, false, true, false, true, true},
      {"absolute block", ldBlock, 0, lpAbsolute, 0, ldBlock, false, false, false, true, true, false, true},
      {"fixed block", ldBlock, 0, lpFixed, 0, ldBlock, false, false, false, true, true, false, true},
      {"relative block", ldBlock, 0, lpRelative, 0, ldBlock, true, false, false, true, true, false, false},
      {"sticky block", ldBlock, 0, lpSticky, 0, ldBlock, true, false, false, true, true, false, false},
      {"overflow hidden", ldBlock, 0, lpStatic, 1, ldBlock, true, false, false, true, false, false, true},
      {"the root", ldBlock, 0, lpStatic, 0, -1, true, false, false, true, false, false, true},
      {"inline", ldInline, 0, lpStatic, 0, ldBlock, true, true, false, false, false, false, false},
      {"inline-block", ldInlineBlock, 0, lpStatic, 0, ldBlock, true, true, true, false, false, false, true},
      {"inline-table", ldInlineTable, 0, lpStatic, 0, ldBlock, true, true, true, false, false, false, false},
      {"inline-text", ldInlineText, 0, lpStatic, 0, ldBlock, true, true, false, false, false, false, false},
      {"inline-flex", ldInlineFlex, 0, lpStatic, 0, ldBlock, true, true, true, false, false, false, true},
      {"inline-grid", ldInlineGrid, 0, lpStatic, 0, ldBlock, true, true, true, false, false, false, true},
      {"list-item", ldListItem, 0, lpStatic, 0, ldBlock, true, false, false, true, false, false, false},
      {"table", ldTable, 0, lpStatic, 0, ldBlock, true, false, false, true, false, false, false},
      {"table-caption", ldTableCaption, 0, lpStatic, 0, ldTable, true, false, false, false, false, false,
       true},
      {"table-cell", ldTableCell, 0, lpStatic, 0, ldTableRow, true, false, false, false, false, false, true},
      {"table-row", ldTableRow, 0, lpStatic, 0, ldTable, true, false, false, false, false, false, false},
      {"flex", ldFlex, 0, lpStatic, 0, ldBlock, true, false, false, true, false, false, true},
      {"grid", ldGrid, 0, lpStatic, 0, ldBlock, true, false, false, true, false, false, true},
      {"flow-root", ldFlowRoot, 0, lpStatic, 0, ldBlock, true, false, false, true, false, false, true},
      {"display none", ldNone, 0, lpStatic, 0, ldBlock, false, false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTestElement* parent = AddTestElement(Doc, "parent");
    // Without a parent the element is itself a root. The spare parent is still made, so the rest
    // of the loop needs no special case.
    TTestElement* e = AddTestElement(Doc, "e", c.ParentDisplay >= 0 ? parent : nullptr);
    parent->MutableCss().Display = static_cast<uint8_t>(c.ParentDisplay >= 0 ? c.ParentDisplay : 0);
    TLumoraCssProperties& css = e->MutableCss();
    css.Display = c.Display;
    css.Float = c.Float;
    css.Position = c.Position;
    css.Overflow = c.Overflow;
    // Absolute and fixed boxes and display none are out of the flow. A floated box still counts as
    // in it, so callers that place floats apart have to ask IsFloated as well.
    EXPECT_EQ(e->IsInNormalFlow(), c.NormalFlow);
    EXPECT_EQ(e->IsInlineLevel(), c.InlineLevel);
    // Holds for the inline forms of block, table, flex and grid, which sit in a line as one unit.
    // Plain inline boxes and text are inline-level but not atomic.
    EXPECT_EQ(e->IsAtomicInline(), c.Atomic);
    // Goes by display alone: a floated or absolute block still answers true. Captions, cells and
    // rows are neither block-level nor inline-level.
    EXPECT_EQ(e->IsBlockLevel(), c.BlockLevel);
    // Any position other than static counts, so relative and sticky boxes are positioned while
    // they stay in the flow.
    EXPECT_EQ(e->IsPositioned(), c.Positioned);
    EXPECT_EQ(e->IsFloated(), c.Floated);
    // Several causes lead to true: being the root, floating, absolute or fixed position, hidden
    // overflow, certain displays such as inline-block, table-cell and flow-root, or being a block
    // child of a flex or grid container. An inline child of a grid does not qualify, and neither
    // do table and inline-table by themselves.
    EXPECT_EQ(e->EstablishesFormattingContext(), c.Context);
  }
}

TEST_F(TElementTreeTest, SkippableChildren) {
  TTestElement* e = AddTestElement(Doc, "e");
  EXPECT_FALSE(e->IsSkippable());
  e->Space = true;
  EXPECT_TRUE(e->IsSkippable());
  // Each cause is switched off before the next is tried, so a true answer can come from one cause
  // alone.
  e->Space = false;
  e->Comment = true;
  EXPECT_TRUE(e->IsSkippable());
  e->Comment = false;
  e->MutableCss().Display = ldNone;
  EXPECT_TRUE(e->IsSkippable());
}

TEST_F(TElementTreeTest, HasAncestorLooksAboveItself) {
  TTestElement* root = AddTestElement(Doc, "root");
  TTestElement* mid = AddTestElement(Doc, "mid", root);
  TTestElement* leaf = AddTestElement(Doc, "leaf", mid);
  TTestElement* other = AddTestElement(Doc, "other", root);
  EXPECT_TRUE(leaf->HasAncestor(root));
  EXPECT_TRUE(leaf->HasAncestor(mid));
  // The search starts at the parent, so an element is not its own ancestor.
  EXPECT_FALSE(leaf->HasAncestor(leaf));
  EXPECT_FALSE(leaf->HasAncestor(other));
  // The parent chain ends in null, and asking for null must not count that end as a match.
  EXPECT_FALSE(root->HasAncestor(nullptr));
  EXPECT_TRUE(root->IsRoot());
  EXPECT_FALSE(leaf->IsRoot());
}

TEST_F(TElementTreeTest, NeutralBodies) {
  // Uses the base class itself and not the test element, so the checks below reach the default
  // bodies that real kinds override.
  TLumoraElement* e = Doc.AddElement(std::make_unique<TLumoraElement>(&Doc));
  // Minus one stands for no tag and, on the next line, for no id.
  EXPECT_EQ(e->GetTagId(), -1);
  EXPECT_EQ(e->GetIdAttributeId(), -1);
  EXPECT_EQ(e->GetAttribute("x", "dflt"), "dflt");
  EXPECT_EQ(e->GetTextContent(), "");
  EXPECT_EQ(e->DebugDescription(), "element");
  // The base class takes no children. The refused element still belongs to the document, which
  // frees it.
  EXPECT_FALSE(e->AppendChild(AddTestElement(Doc, "c")));
  EXPECT_TRUE(e->GetChildren().empty());
  e->MutableCss().Cursor = "pointer";
  EXPECT_EQ(e->GetCursor(1, 2), "pointer");
  EXPECT_EQ(e->GetBackground(false), nullptr);
  EXPECT_EQ(e->GetDocument(), &Doc);
  // The item lives on the stack and the element is given its address, so the list has to be
  // cleared before the item goes out of scope, as it is below.
  TTestItem item(e, ricBlock);
  e->AddRenderItem(&item);
  EXPECT_EQ(e->GetRenderItems().size(), 1u);
  e->ClearRenderItems();
  EXPECT_EQ(e->GetFirstRenderItem(), nullptr);
}

TEST_F(TElementTreeTest, GeneratedBoxesThroughTheHook) {
  TTestElement* e = AddTestElement(Doc, "e");
  TTestElement* child = AddTestElement(Doc, "child", e);
  EXPECT_EQ(e->CreateBeforeBox(), nullptr);  // no hook: nothing changes
  EXPECT_EQ(e->CreateAfterBox(), nullptr);
  EXPECT_EQ(e->GetChildren().size(), 1u);

  // The hook makes the element and the caller links it in. Here the document owns the new box, so
  // the child list holds a pointer and nothing more.
  CreatePseudoElementHook = [](TLumoraDocumentBase* Document, bool IsBefore) -> TLumoraElement* {
    return AddTestElement(*Document, IsBefore ? "before" : "after");
  };
  TLumoraElement* before = e->CreateBeforeBox();
  TLumoraElement* after = e->CreateAfterBox();
  ASSERT_EQ(e->GetChildren().size(), 3u);
  // The before box goes in front of the existing child and the after box behind it, whichever is
  // created first.
  EXPECT_EQ(e->GetChildren()[0], before);
  EXPECT_EQ(e->GetChildren()[1], child);
  EXPECT_EQ(e->GetChildren()[2], after);
  EXPECT_EQ(before->GetParent(), e);

  TTestElement* empty = AddTestElement(Doc, "empty");
  TLumoraElement* only = empty->CreateBeforeBox();  // no children: appended
  ASSERT_EQ(empty->GetChildren().size(), 1u);
  EXPECT_EQ(empty->GetChildren()[0], only);

  // A hook may decline by returning null; the child list must then stay as it was, with no null
  // entry added.
  CreatePseudoElementHook = [](TLumoraDocumentBase*, bool) -> TLumoraElement* { return nullptr; };
  EXPECT_EQ(e->CreateAfterBox(), nullptr);
  EXPECT_EQ(e->GetChildren().size(), 3u);
}

TEST(TLumoraCssProperties, InitialValuesAndGetters) {
  TLumoraCssProperties css;
  EXPECT_EQ(css.Display, ldInline);
  EXPECT_EQ(css.BorderCollapse, 1);
  EXPECT_EQ(css.ListStyleType, 0);
  EXPECT_EQ(css.ListStylePosition, 1);
  EXPECT_EQ(css.JustifyContent, 1);
  EXPECT_EQ(css.AlignItems, 2);
  EXPECT_EQ(css.AlignContent, 7);
  EXPECT_EQ(css.JustifyItems, 1);
  EXPECT_EQ(css.Opacity, 1.0f);
  EXPECT_EQ(css.FlexShrink, 1.0f);
  // The background exists from the start, so code may read it without a test, whereas the grid
  // templates are null until something sets them.
  ASSERT_NE(css.Background, nullptr);
  EXPECT_EQ(css.GridTemplateColumns, nullptr);
  EXPECT_FALSE(css.HasTransforms());

  const struct {
    float Z;
    int32_t Expected;
  } z[] = {{2.5f, 2}, {3.5f, 4}, {-2.5f, -2}, {3e9f, 2147483647}, {-3e9f, -2147483647}, {NAN, 0}};
  // Rounds to the nearest whole number with ties going to the even one: 2.5 gives 2 and 3.5 gives
  // 4. Values out of range are held at 2147483647 on either side, so the lowest result is
  // -2147483647, and NaN gives 0.
  for (const auto& c : z) {
    SCOPED_TRACE(c.Z);
    css.ZIndex = TLumoraCssLength::Create(c.Z, cssUnitsNone);
    EXPECT_EQ(css.GetZIndex(), c.Expected);
  }
  css.ZIndex = TLumoraCssLength::CreateKeyword(0);  // auto
  EXPECT_EQ(css.GetZIndex(), 0);

  // The font's height is a lower limit for the line height: 30 stays 30, but 10 is raised to 20.
  // NaN also ends at 20, so an unusable value cannot spread into the layout.
  css.FontMetrics.Height = 20;
  css.LineHeightPx = 30;
  EXPECT_EQ(css.GetLineHeight(), 30);
  css.LineHeightPx = 10;
  EXPECT_EQ(css.GetLineHeight(), 20);
  css.LineHeightPx = NAN;
  EXPECT_EQ(css.GetLineHeight(), 20);
  css.SetFontSize(13);
  EXPECT_EQ(css.GetFontSize(), 13);
}

}  // namespace
