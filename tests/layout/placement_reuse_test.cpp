// Tests of the placements a layout pass keeps and reuses, and of the probes of shrink-to-fit boxes: random
// trees of nested flex containers, tables, blocks, inline blocks, floats and text, and pages chosen for what
// they ask of the kept placements and of the probes, come out box for box the same with reuse on as laid out
// afresh everywhere. Nested shrink-to-fit boxes take work linear in their depth, and past the budget of fresh
// layouts every box is still placed. (The work nested flex containers and tables take is counted in
// flex_test.cpp; the long random search is the layout_reuse fuzz target's.)
#include "tests/layout/random_layout_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

std::function<uint32_t()> Seeded(unsigned Seed) {
  return [rng = std::mt19937(Seed)]() mutable { return static_cast<uint32_t>(rng()); };
}

// Kept measurements and layouts answer a placement only when laying the box out again would give the same
// result; a tree laid out with them must match, box for box, the tree laid out afresh at every placement.
// The trees: the first twenty seeds, and seeds that were among the first two of a thousand to lay out
// otherwise when a check was taken out once (of the edges a kept layout was made with, of the boxes a
// size-only layout restored, of the relative shift a record keeps; of a probe's threshold, its fit tests,
// its style check). The long search for more is the layout_reuse fuzz target's.
TEST(TLumoraPlacementReuse, RandomTreesLayOutAsWithoutReuse) {
  const struct {
    unsigned Seed;
    float Width;
  } trees[] = {{1, 500},  {1, 137},  {2, 500},   {2, 137},   {3, 500},   {3, 137},  {4, 500},  {4, 137},
               {5, 500},  {5, 137},  {6, 500},   {6, 137},   {7, 500},   {7, 137},  {8, 500},  {8, 137},
               {9, 500},  {9, 137},  {10, 500},  {10, 137},  {11, 500},  {11, 137}, {12, 500}, {12, 137},
               {13, 500}, {13, 137}, {14, 500},  {14, 137},  {15, 500},  {15, 137}, {16, 500}, {16, 137},
               {17, 500}, {17, 137}, {18, 500},  {18, 137},  {19, 500},  {19, 137}, {20, 500}, {20, 137},
               {29, 500}, {29, 137}, {258, 500}, {258, 137}, {559, 500}, {559, 137}};
  for (const auto& tree : trees) {
    SCOPED_TRACE(testing::Message() << "seed " << tree.Seed << " width " << tree.Width);
    const std::vector<TLumoraPosition> reused = LayOutRandomTree(Seeded(tree.Seed), 4, tree.Width, false);
    const std::vector<TLumoraPosition> fresh = LayOutRandomTree(Seeded(tree.Seed), 4, tree.Width, true);
    const int64_t i = FirstDifferentBox(reused, fresh);
    ASSERT_EQ(reused.size(), fresh.size());
    if (i >= 0)
      ADD_FAILURE() << "element " << i << ": " << Str(reused[i]) << " with reuse, " << Str(fresh[i])
                    << " afresh";
  }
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
    return RandomTreeBoxes(t);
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
        return RandomTreeBoxes(t);
      },
      &reused);
  ASSERT_GT(reused.size(), 3u);
  EXPECT_EQ(reused[3].Height, 22);  // the flex item
}

// The boxes of every element of a tree laid out with kRandomTreeSheet: a flex row whose second item holds,
// inside a block, what Inner adds; the first item makes the line 100 px tall, to which the second is
// stretched.
std::vector<TLumoraPosition> LayOutInStretchedItem(
    const std::function<void(TLayoutTree&, TLumoraElement*)>& Inner) {
  TLayoutTree t;
  TLumoraElement* row = t.Tag("section", t.Tag("html"));
  t.Tag("div", row, {{"style", "width:10px;height:100px"}});
  Inner(t, t.Tag("div", t.Tag("div", row)));
  return RandomTreeBoxes(t);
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

// Depth boxes of span (styled by Css), one inside the other under a div in an html root, each holding a
// letter and a space, then (when Badge) an empty inline block of 10 px, before the next; returns them,
// outermost first.
std::vector<TLumoraHtmlTag*> NestSpans(TLayoutTree& T, int Depth, bool Badge = false) {
  TLumoraElement* parent = T.Tag("div", T.Tag("html"));
  std::vector<TLumoraHtmlTag*> spans;
  for (int i = 0; i < Depth; ++i) {
    spans.push_back(T.Tag("span", parent));
    T.Words(std::string(1, static_cast<char>('a' + i % 26)) + " ", spans.back());
    if (Badge) T.Tag("i", spans.back(), {{"style", "display:inline-block;width:10px"}});
    parent = spans.back();
  }
  return spans;
}

// Nested shrink-to-fit boxes are each as wide as their content: the innermost its letter and border (10 px),
// each other the next one inside plus its letter, its space (an inline block follows it on the line; a
// float goes to the line's start, leaving the space at its end, where it is dropped) and its border. Laid
// out in its room a box reports its max-content width, so each is laid out at that width only, whatever
// room each layout of the box around gives it: the boxes laid out grow with the depth, not with a power of
// it (doubling the depth about doubles them). An inline block of a width of its own inside each box
// reports that width in any room, and changes nothing.
TEST(TLumoraPlacementReuse, NestedShrinkToFitBoxesTakeWorkLinearInTheirDepth) {
  const struct {
    const char* Name;
    const char* Css;
    bool Badge;
    float Innermost;  // the innermost box's width
    float Step;       // what each level adds to the width
  } cases[] = {
      {"inline blocks", "span{display:inline-block;border:1px solid}", false, 10, 18},
      {"floats", "span{float:left;border:1px solid}", false, 10, 10},
      {"inline blocks holding a fixed-width inline block", "span{display:inline-block;border:1px solid}",
       true, 28, 28},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    int64_t counts[2] = {};
    for (int i = 0; i < 2; ++i) {
      const int depth = 20 << i;
      SCOPED_TRACE(depth);
      TLayoutTree t;
      const std::vector<TLumoraHtmlTag*> spans = NestSpans(t, depth, c.Badge);
      t.Layout(c.Css, 2000);
      counts[i] = LastLayoutPlaceCount();
      for (int level = 0; level < depth; ++level)
        EXPECT_EQ(TLayoutTree::Box(spans[level]).Width,
                  c.Innermost + c.Step * static_cast<float>(depth - 1 - level))
            << "level " << level;
    }
    EXPECT_LE(counts[1], 5 * counts[0] / 2) << counts[0] << " boxes at 20 levels, " << counts[1] << " at 40";
  }
}

// Pages chosen for what a probe must see through, or give up on, laid out wide (the boxes fit their
// content: the probes answer) and at a width where a test the probe saw pass would fail, or where the
// box's layout follows the room otherwise, with kept placements and afresh: box for box the same.
TEST(TLumoraPlacementReuse, ShrinkToFitPagesLayOutAsWithoutReuse) {
  using TBuild = std::function<void(TLayoutTree&, TLumoraElement*)>;
  const struct {
    const char* Name;
    float Narrow;  // a width that asks what the row says
    TBuild Build;
  } cases[] = {
      {"a float beside the text of an inline block", 45,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P);
         T.Words("ffff", T.Tag("div", s, {{"style", "float:left"}}));
         T.Words("aa bb cc dd", s);
       }},
      {"a space and a line break beside a float that ends between the lines", 45,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P);
         T.Tag("div", s, {{"style", "float:left;width:30px;height:25px"}});
         T.Words("aa ", s);
         T.Kind("br", s);
         T.Words("bbbbbbbb", s);
       }},
      {"a fixed-width block inside nested inline blocks", 45,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", T.Tag("span", P));
         T.Words("a ", s);
         T.Words("w w w w w w", T.Tag("div", s, {{"style", "width:50px"}}));
       }},
      {"a block with a maximum width in pixels", 30,
       [](TLayoutTree& T, TLumoraElement* P) {
         T.Words("aa bb", T.Tag("div", T.Tag("span", P), {{"style", "max-width:40px;min-width:20px"}}));
       }},
      {"text that does not wrap", 45,
       [](TLayoutTree& T, TLumoraElement* P) {
         T.Words("aa bb cc dd ee", T.Tag("span", P, {{"style", "white-space:nowrap"}}));
       }},
      {"aligned and justified lines", 45,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* right = T.Tag("span", P, {{"style", "text-align:right"}});
         T.Words("aa bb ", right);
         T.Kind("br", right);
         T.Words("c", right);
         T.Words("aaaa bb cc dd eeee", T.Tag("span", P, {{"style", "text-align:justify;max-width:70px"}}));
       }},
      {"inline boxes with edges around inline blocks", 45,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* b = T.Tag("b", T.Tag("span", P), {{"style", "padding:0 3px;margin:0 2px"}});
         T.Words("x ", b);
         T.Words("y z", T.Tag("span", b));
       }},
      // A percentage of the probe room is far wider than one of a narrow room: no probe answers.
      {"a small percentage deep inside", 800,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", T.Tag("span", P));
         T.Words("xx yy", T.Tag("b", s, {{"style", "padding-left:0.02%"}}));
         T.Words(" zz", s);
       }},
      // Where a right float stands follows the room, and the room it reports is taken from the probe
      // room less the float's place, which loses the float's width's last bits there: no probe answers.
      {"a right float", 800,
       [](TLayoutTree& T, TLumoraElement* P) {
         T.Words("rr", T.Tag("div", T.Tag("span", P), {{"style", "float:right;font-size:13.3px"}}));
       }},
      // A line that does not wrap, beside a float, takes an inline block that the room beside the float
      // cannot hold on the next line instead.
      {"a line that does not wrap beside a float", 60,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P, {{"style", "white-space:nowrap"}});
         T.Words("ff", T.Tag("div", s, {{"style", "float:left"}}));
         T.Words("aa ", s);
         T.Words("cccccc", T.Tag("span", s));
       }},
      // 64 px of floats side by side in 50 px: the second one goes below the first.
      {"two floats side by side", 50,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P);
         T.Words("aaaa", T.Tag("div", s, {{"style", "float:left"}}));
         T.Words("bbbb", T.Tag("div", s, {{"style", "float:left"}}));
       }},
      // A float met on the line a cleared break opened: 88 px of float and words in 80 px, so the float
      // goes below the line instead.
      {"a float met after a cleared break", 80,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P);
         T.Words("a", s);
         T.Kind("br", s, {{"style", "clear:left"}});
         T.Words("bbbb cccc", s);
         T.Words("ff", T.Tag("div", s, {{"style", "float:left"}}));
       }},
      // A block that makes a formatting context does not fit beside the tall float in 70 px: it goes below
      // it, and so do the words after it, which leave the float's side.
      {"a block that makes a formatting context beside a float", 70,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P);
         T.Words("ff", T.Tag("div", s, {{"style", "float:left;height:100px"}}));
         T.Tag("div", s, {{"style", "overflow:hidden;width:60px;height:10px"}});
         T.Words("xxxxxx", T.Tag("div", s));
       }},
      // An inline block first on a line beside a float: 34 px in the 24 px the float leaves.
      {"an inline block beside a float", 40,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P);
         T.Words("ff", T.Tag("div", s, {{"style", "float:left;height:30px"}}));
         T.Words("cccc", T.Tag("span", s, {{"style", "border:1px solid"}}));
       }},
      // The line after a break starts beside a float: 48 px in the 34 px it leaves.
      {"a line after a break beside a float", 50,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P);
         T.Words("ff", T.Tag("div", s, {{"style", "float:left;height:50px"}}));
         T.Words("a", s);
         T.Kind("br", s);
         T.Words("bbbbbb", s);
       }},
      // An inline block taller than the line reaches the second float, which starts below the line's top:
      // the line needs room beside it over the inline block's height.
      {"a tall inline block beside a lower float", 60,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P);
         T.Words("f", T.Tag("div", s, {{"style", "float:left;height:20px"}}));
         T.Words("gggg", T.Tag("div", s, {{"style", "float:left;clear:left;height:30px"}}));
         T.Words("a ", s);
         T.Words("cc", T.Tag("span", s, {{"style", "height:40px;border:1px solid"}}));
       }},
      // The inline block inside needs more room than its width: its line moves below the lower float
      // unless it has room beside it over the height of the taller inline block in it.
      {"an inline block whose threshold is wider than it", 55,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* inner = T.Tag("span", T.Tag("span", P));
         T.Words("f", T.Tag("div", inner, {{"style", "float:left;height:20px"}}));
         T.Words("gggg", T.Tag("div", inner, {{"style", "float:left;clear:left;height:30px"}}));
         T.Words("a ", inner);
         T.Words("cc", T.Tag("span", inner, {{"style", "height:40px;border:1px solid"}}));
       }},
      // Laid out in 66 px an inline block with a maximum width of 60 px breaks its 72 px of words and reports
      // 32 px: its width follows its room.
      {"an inline block with a maximum width in pixels", 66,
       [](TLayoutTree& T, TLumoraElement* P) {
         T.Words("aaaa bbbb", T.Tag("span", T.Tag("span", P), {{"style", "max-width:60px"}}));
       }},
      // Rooms narrowed by more than half the probe room no longer look like the box's own: no probe answers
      // for content that wide.
      {"a float wider than the probe room's quarter", 800,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* s = T.Tag("span", P);
         T.Tag("div", s, {{"style", "float:left;width:300000px;height:10px"}});
         T.Words("aa bb", s);
       }},
      {"floats in floats that clear", 45,
       [](TLayoutTree& T, TLumoraElement* P) {
         TLumoraElement* f = T.Tag("div", P, {{"style", "float:left;border:1px solid"}});
         T.Words("a ", f);
         T.Words("bb", T.Tag("div", f, {{"style", "float:left"}}));
         T.Words("cccc", T.Tag("div", f, {{"style", "float:left;clear:left"}}));
         T.Words("dd ee", f);
       }},
  };
  for (const auto& c : cases)
    for (const float width : {800.0f, c.Narrow}) {
      SCOPED_TRACE(testing::Message() << c.Name << ", " << width << " px");
      ExpectSameAsAfresh([&] {
        TLayoutTree t;
        TLumoraElement* page =
            t.Tag("div", t.Tag("html"), {{"style", "width:" + std::to_string(width) + "px"}});
        c.Build(t, page);
        return RandomTreeBoxes(t);
      });
    }
}

// Sixteen nested inline blocks whose text-indent is a percentage (of nothing: 0%), which no probe sees
// through: each is laid out in its room and again at its width, so the fresh layouts double with every
// level. With a budget of 200 the layout stops laying a box out more than twice once the budget is spent
// (a box placed again keeps its last layout and moves) and ends soon after, with every box still placed
// around the one inside it, never narrower than laid out without a budget.
TEST(TLumoraPlacementReuse, PastTheBudgetEveryBoxIsStillPlaced) {
  constexpr int kDepth = 16;
  constexpr int64_t kBudget = 200;
  const char* css = "span{display:inline-block;border:1px solid;text-indent:0%}";
  std::vector<float> widths;
  {
    TLayoutTree t;
    const std::vector<TLumoraHtmlTag*> spans = NestSpans(t, kDepth);
    t.Layout(css);
    ASSERT_GT(LastLayoutPlaceCount(), 10 * kBudget);  // the page runs past the budget
    for (TLumoraHtmlTag* s : spans) widths.push_back(TLayoutTree::Box(s).Width);
  }
  TLayoutTree t;
  const std::vector<TLumoraHtmlTag*> spans = NestSpans(t, kDepth);
  SetLayoutPlaceBudget(kBudget);
  t.Layout(css);
  SetLayoutPlaceBudget(kMaxPlacesPerLayout);
  EXPECT_LT(LastLayoutPlaceCount(), kBudget + 4 * kDepth);
  for (int level = 0; level < kDepth; ++level) {
    SCOPED_TRACE(level);
    const TLumoraPosition box = TLayoutTree::Box(spans[level]);
    EXPECT_GE(box.Width, widths[level]);
    if (level + 1 == kDepth) continue;
    const TLumoraPosition inner = TLayoutTree::Box(spans[level + 1]);
    EXPECT_GT(inner.X, box.X);
    EXPECT_LE(inner.X + inner.Width, box.X + box.Width);
    EXPECT_GT(inner.Y, box.Y);
    EXPECT_LT(inner.Y + inner.Height, box.Y + box.Height);
  }
}

}  // namespace
