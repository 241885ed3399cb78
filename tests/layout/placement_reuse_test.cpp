// Tests of the placements a layout pass keeps and reuses: random trees of nested flex containers, tables,
// blocks, inline blocks and text come out box for box the same with reuse on as laid out afresh everywhere.
// (What the reuse saves, placements that grow linearly with the depth, is counted in flex_test.cpp.)
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr const char* kReuseSheet =
    "section{display:flex} table{display:table} tbody{display:table-row-group} tr{display:table-row} "
    "td{display:table-cell;padding:1px} span{display:inline-block} b{display:inline}";

// Builds a random tree from a seed: flex containers (section), blocks (div), inline blocks (span), tables
// of one row and text, some of it in (nested) inline boxes (b) that may hold a float or a block, with random
// sizes (pixels, percentages and content keywords), limits, edges, floats, relative offsets (on row groups,
// rows and cells too), text alignment and flex and alignment properties.
class TRandomTree {
 public:
  TRandomTree(TLayoutTree& T, unsigned Seed) : FT(T), FRng(Seed) {}

  void Fill(TLumoraElement* Parent, int Depth, bool InFlex) {
    for (int i = 0, n = 1 + Pick(3); i < n; ++i) {
      switch (Depth <= 0 ? 0 : Pick(7)) {
        case 0:
          Text(Parent, InFlex);
          break;
        case 1:
        case 2:
          Fill(FT.Tag("section", Parent, {{"style", Style(InFlex, true)}}), Depth - 1, true);
          break;
        case 3:
          Fill(FT.Tag("div", Parent, {{"style", Style(InFlex, false)}}), Depth - 1, false);
          break;
        case 4:
          if (InFlex) {
            Fill(FT.Tag("div", Parent, {{"style", Style(true, false)}}), Depth - 1, false);
          } else {
            // An inline block between words.
            FT.Words(Word() + " ", Parent);
            Fill(FT.Tag("span", Parent, {{"style", Style(false, false)}}), Depth - 1, false);
            FT.Words(" " + Word(), Parent);
          }
          break;
        default:
          Table(Parent, Depth, InFlex);
          break;
      }
    }
  }

 private:
  int Pick(int N) { return static_cast<int>(FRng() % static_cast<unsigned>(N)); }
  std::string Px(int Base, int Range) { return std::to_string(Base + Pick(Range)) + "px"; }
  // A length in pixels or, one time in three, a percentage.
  std::string Length(int Base, int Range) {
    return Pick(3) == 0 ? std::to_string(5 + Pick(90)) + "%" : Px(Base, Range);
  }
  std::string Word() { return std::string(1 + Pick(6), static_cast<char>('a' + Pick(3))); }

  std::string Style(bool FlexItem, bool Flex) {
    static const char* const kDirections[] = {"row", "column", "row-reverse", "column-reverse"};
    static const char* const kAligns[] = {"stretch", "center", "flex-start", "baseline", "flex-end"};
    static const char* const kJustify[] = {"center", "space-between", "flex-end", "space-around"};
    static const char* const kKeywords[] = {"max-content", "min-content", "fit-content"};
    std::string s;
    if (Pick(3) == 0)
      s += "width:" + Length(20, 200) + ";";
    else if (Pick(8) == 0)
      s += std::string("width:") + kKeywords[Pick(3)] + ";";
    if (Pick(8) == 0) s += "box-sizing:border-box;";
    if (Pick(8) == 0) s += "text-align:center;";
    if (!FlexItem && Pick(10) == 0) s += "float:left;";
    if (Flex && Pick(4) == 0) s += std::string("justify-content:") + kJustify[Pick(4)] + ";";
    if (Flex && Pick(6) == 0) s += "gap:3px;";
    if (Flex && Pick(6) == 0) s += "align-content:center;";
    if (Pick(4) == 0) s += "height:" + Length(10, 100) + ";";
    if (Pick(4) == 0) s += "min-height:" + Px(10, 60) + ";";
    if (Pick(6) == 0) s += "min-width:" + Length(10, 100) + ";";
    if (Pick(6) == 0) s += "max-width:" + Length(30, 200) + ";";
    if (Pick(5) == 0) s += Relative();
    if (Pick(3) == 0) s += "padding:" + (Pick(4) == 0 ? std::to_string(1 + Pick(5)) + "%" : Px(0, 5)) + ";";
    if (Pick(5) == 0) s += "border:" + Px(1, 3) + " solid;";
    if (Pick(8) == 0)
      s += "margin:auto;";
    else if (Pick(5) == 0)
      s += "margin:" + (Pick(3) == 0 ? std::to_string(1 + Pick(5)) + "%" : Px(0, 8)) + ";";
    if (Flex) {
      if (Pick(3) == 0) s += std::string("flex-direction:") + kDirections[Pick(4)] + ";";
      if (Pick(3) == 0) s += "flex-wrap:wrap;";
      if (Pick(3) == 0) s += std::string("align-items:") + kAligns[Pick(5)] + ";";
    }
    if (FlexItem) {
      if (Pick(3) == 0) s += std::string("align-self:") + kAligns[Pick(5)] + ";";
      if (Pick(3) == 0) s += "flex-grow:" + std::to_string(1 + Pick(2)) + ";";
      if (Pick(6) == 0) s += "flex-shrink:0;";
      if (Pick(5) == 0) s += "flex-basis:" + (Pick(2) == 0 ? std::string("0") : Length(10, 100)) + ";";
    }
    return s;
  }

  // position:relative with a horizontal and a vertical offset, or only one of them, in pixels (negative
  // too) or percentages.
  std::string Relative() {
    static const char* const kSides[] = {"left", "right", "top", "bottom"};
    std::string s = "position:relative;";
    for (int axis = 0; axis < 2; ++axis)
      if (Pick(4) != 0)
        s += std::string(kSides[axis * 2 + Pick(2)]) + ":" +
             (Pick(3) == 0 ? std::to_string(Pick(40)) + "%" : std::to_string(Pick(30) - 10) + "px") + ";";
    return s;
  }

  void Text(TLumoraElement* Parent, bool InFlex) {
    TLumoraElement* at = InFlex ? FT.Tag("div", Parent, {{"style", Style(true, false)}}) : Parent;
    // Words, some in an inline box, relative or not, that may hold another.
    for (int part = 0, parts = 1 + Pick(3); part < parts; ++part) {
      TLumoraElement* words = at;
      for (int depth = Pick(3); depth > 0; --depth)
        words = FT.Tag("b", words, {{"style", Pick(2) == 0 ? Relative() : std::string("padding:2px")}});
      std::string text;
      for (int w = 0, k = 1 + Pick(5); w < k; ++w) text += Word() + " ";
      FT.Words(text, words);
      // A float or a block amid the words of an inline box (the block splits the boxes around it); both
      // move with the boxes' offsets.
      if (words != at && Pick(3) == 0) {
        const std::string style = Pick(2) == 0 ? "float:left;" + Style(false, false) : Style(false, false);
        TLumoraElement* inner = FT.Tag("div", words, {{"style", style}});
        FT.Words(Word(), inner);
        FT.Words(" " + Word(), words);
      }
    }
  }

  void Table(TLumoraElement* Parent, int Depth, bool InFlex) {
    static const char* const kVertical[] = {"top", "middle", "bottom", "baseline"};
    TLumoraElement* table = FT.Tag("table", Parent, {{"style", Style(InFlex, false)}});
    TLumoraElement* group = FT.Tag("tbody", table, {{"style", Pick(5) == 0 ? Relative() : std::string()}});
    TLumoraElement* row = FT.Tag("tr", group, {{"style", Pick(4) == 0 ? Relative() : std::string()}});
    for (int c = 0, k = 1 + Pick(3); c < k; ++c) {
      std::string style = std::string("vertical-align:") + kVertical[Pick(4)] + ";";
      if (Pick(4) == 0) style += Relative();
      if (Pick(4) == 0) style += "width:" + Length(10, 100) + ";";
      if (Pick(5) == 0) style += "height:" + Px(10, 80) + ";";
      Fill(FT.Tag("td", row, {{"style", style}}), Depth - 1, false);
    }
  }

  TLayoutTree& FT;
  std::mt19937 FRng;
};

struct TReuseOff {
  TReuseOff() { SetPlacementReuse(false); }
  ~TReuseOff() { SetPlacementReuse(true); }
};

// Whether the element's box is painted: a space a line left out keeps whatever position it had.
bool Shown(const TLumoraElement* E) {
  const TLumoraRenderItemBase* item = E->GetFirstRenderItem();
  return item && !item->Skip();
}

// The border boxes of every element of the tree Seed makes, laid out in a Width px wide container, and the
// pieces of every inline box.
std::vector<TLumoraPosition> LayOutRandomTree(unsigned Seed, float Width) {
  TLayoutTree t;
  TLumoraElement* page = t.Tag("div", t.Tag("html"), {{"style", "width:" + std::to_string(Width) + "px"}});
  TRandomTree(t, Seed).Fill(page, 4, false);
  t.Layout(kReuseSheet);
  std::vector<TLumoraPosition> boxes;
  for (TLumoraElement* e : t.Doc.Elements()) {
    boxes.push_back(Shown(e) ? TLayoutTree::Box(e) : TLumoraPosition{});
    if (e->GetComputedCss().Display != ldInline) continue;
    for (TLumoraRenderItemBase* item : e->GetRenderItems()) {
      std::vector<TLumoraPosition> pieces;
      static_cast<TLumoraRenderItem*>(item)->GetBoxes(pieces);
      boxes.insert(boxes.end(), pieces.begin(), pieces.end());
    }
  }
  return boxes;
}

// Kept measurements and layouts answer a placement only when laying the box out again would give the same
// result; a tree laid out with them must match, box for box, the tree laid out afresh at every placement.
TEST(TLumoraPlacementReuse, RandomTreesLayOutAsWithoutReuse) {
  int differing = 0;
  for (float width : {500.0f, 137.0f})
    for (unsigned seed = 1; seed <= 300; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " width " << width);
      const std::vector<TLumoraPosition> reused = LayOutRandomTree(seed, width);
      std::vector<TLumoraPosition> fresh;
      {
        TReuseOff off;
        fresh = LayOutRandomTree(seed, width);
      }
      ASSERT_EQ(reused.size(), fresh.size());
      for (size_t i = 0; i < reused.size(); ++i)
        if (reused[i].X != fresh[i].X || reused[i].Y != fresh[i].Y || reused[i].Width != fresh[i].Width ||
            reused[i].Height != fresh[i].Height) {
          ADD_FAILURE() << "element " << i << ": " << Str(reused[i]) << " with reuse, " << Str(fresh[i])
                        << " afresh";
          ++differing;
          break;
        }
      ASSERT_LT(differing, 20);
    }
}

// Lays T out with kReuseSheet and gives the boxes of its elements (empty for those not shown).
std::vector<TLumoraPosition> LaidOutBoxes(TLayoutTree& T) {
  T.Layout(kReuseSheet);
  std::vector<TLumoraPosition> boxes;
  for (TLumoraElement* e : T.Doc.Elements())
    boxes.push_back(Shown(e) ? TLayoutTree::Box(e) : TLumoraPosition{});
  return boxes;
}

// Lays a tree out with kept placements and again afresh everywhere (LayOut builds and lays out a new one
// each time); the boxes must match. Reused, when given, receives those laid out with kept placements.
void ExpectSameAsAfresh(const std::function<std::vector<TLumoraPosition>()>& LayOut,
                        std::vector<TLumoraPosition>* Reused = nullptr) {
  const std::vector<TLumoraPosition> reused = LayOut();
  std::vector<TLumoraPosition> fresh;
  {
    TReuseOff off;
    fresh = LayOut();
  }
  ASSERT_EQ(reused.size(), fresh.size());
  for (size_t i = 0; i < reused.size(); ++i) EXPECT_EQ(Str(reused[i]), Str(fresh[i])) << "element " << i;
  if (Reused) *Reused = reused;
}

// A flex item measured inside its line keeps its baselines with the measurement; the line then gives its
// auto margins their room, which moves the top of its margin box. A baseline read from the kept
// measurement follows that margin as one read from the laid-out item does: the row aligning the item
// on its baseline comes out as tall as laid out afresh.
TEST(TLumoraPlacementReuse, AKeptBaselineFollowsAutoMarginsResolvedAfterIt) {
  ExpectSameAsAfresh([] {
    TLayoutTree t;
    TLumoraElement* reversed =
        t.Tag("section", t.Tag("div", t.Tag("html")), {{"style", "flex-direction:column-reverse"}});
    TLumoraElement* row = t.Tag("section", reversed);
    t.Tag("div", row, {{"style", "border:3px solid;align-self:baseline"}});
    TLumoraElement* inner = t.Tag("section", t.Tag("section", row, {{"style", "align-self:baseline"}}));
    t.Tag("div", inner, {{"style", "margin:auto"}});
    t.Words("cccccc", inner);
    return LaidOutBoxes(t);
  });
}

// A table cell's vertical alignment moves its content after the table placed it. A cell restored from a
// kept measurement moves its kept baselines by as much: the table's baseline, which is its first cell's,
// comes out where laying the cell out afresh puts it, and so does the line of the inline block holding the
// table (22 px: the middle-aligned cell sits 1 px down its 22 px row).
TEST(TLumoraPlacementReuse, AKeptBaselineFollowsACellsVerticalAlignment) {
  std::vector<TLumoraPosition> reused;
  ExpectSameAsAfresh(
      [] {
        TLayoutTree t;
        TLumoraElement* item = t.Tag("div", t.Tag("section", t.Tag("div", t.Tag("html"))));
        TLumoraElement* inlineBlock = t.Tag("span", item, {{"style", "height:17px"}});
        TLumoraElement* row = t.Tag("tr", t.Tag("tbody", t.Tag("table", inlineBlock)));
        t.Words("b", t.Tag("td", row, {{"style", "vertical-align:middle"}}));
        t.Words("c", t.Tag("div", t.Tag("td", row), {{"style", "border:1px solid"}}));
        t.Words("a", item);
        return LaidOutBoxes(t);
      },
      &reused);
  ASSERT_GT(reused.size(), 3u);
  EXPECT_EQ(reused[3].Height, 22);  // the flex item
}

// The boxes of every element of a tree laid out with kReuseSheet: a flex row whose second item holds, inside
// a block, what Inner adds; the first item makes the line 100 px tall, to which the second is stretched.
std::vector<TLumoraPosition> LayOutInStretchedItem(
    const std::function<void(TLayoutTree&, TLumoraElement*)>& Inner) {
  TLayoutTree t;
  TLumoraElement* row = t.Tag("section", t.Tag("html"));
  t.Tag("div", row, {{"style", "width:10px;height:100px"}});
  Inner(t, t.Tag("div", t.Tag("div", row)));
  return LaidOutBoxes(t);
}

// An item is sized under an auto height before it is stretched to the line; what lies inside sees the
// definite height above it (the viewport's, then the line's) through that auto height. A layout that
// resolved a percentage against it answers only for the same value: a box placed under another auto
// height is laid out again.
TEST(TLumoraPlacementReuse, PercentagesAgainstAnAutoHeightTieTheLayoutToIt) {
  const struct {
    const char* Name;
    std::function<void(TLayoutTree&, TLumoraElement*)> Inner;
  } cases[] = {
      {"min-height of a column flex item",
       [](TLayoutTree& T, TLumoraElement* P) {
         T.Words("x", T.Tag("div", T.Tag("section", P, {{"style", "flex-direction:column"}}),
                            {{"style", "min-height:50%"}}));
       }},
      {"min-height of a table",
       [](TLayoutTree& T, TLumoraElement* P) {
         T.Words("x",
                 T.Tag("td", T.Tag("tr", T.Tag("tbody", T.Tag("table", P, {{"style", "min-height:50%"}})))));
       }},
      {"a cell's height with a percentage in calc()",
       [](TLayoutTree& T, TLumoraElement* P) {
         T.Words("x", T.Tag("td", T.Tag("tr", T.Tag("tbody", T.Tag("table", P))),
                            {{"style", "height:calc(50% + 1px)"}}));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ExpectSameAsAfresh([&] { return LayOutInStretchedItem(c.Inner); });
  }
}

}  // namespace
