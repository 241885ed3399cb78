// Tests of line layout: white space, alignment and justification, indents, glued runs, empty lines, inline
// boxes over lines, the one-pass split of inline boxes around blocks, list numbers.
#include "render/layout/inline_context.h"
#include "render/layout/line_box.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The x of every word run of Parent (spaces left out) on the lines, "x@y" each.
std::string WordPositions(const TLumoraElement* Parent) {
  std::string s;
  for (const TLumoraElement* c : Parent->GetChildren()) {
    if (!c->IsText() || c->IsSpace()) continue;
    const TLumoraPosition p = TLayoutTree::Box(c);
    if (!s.empty()) s += ' ';
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g@%g", p.X, p.Y);
    s += buf;
  }
  return s;
}

TEST(TLumoraLineLayout, AlignmentAndJustification) {
  const struct {
    const char* Css;
    const char* Text;
    const char* Words;
  } cases[] = {
      {"p{width:100px;text-align:right}", "ab cd", "60@0 84@0"},
      {"p{width:100px;text-align:center}", "ab cd", "30@0 54@0"},
      // 300 wide, 248 used: the 52 px are spread (less than a quarter of 248); the last word ends at the
      // right edge. The last line is not justified.
      {"p{width:300px;text-align:justify}", "aaaaaaaaaaaaaaa aaaaaaaaaaaaaaa zzzzzzzzz", "0@0 180@0 0@20"},
      // 300 wide, 120 used: 180 px free is more than a quarter: left as it is.
      {"p{width:300px;text-align:justify}", "aaaaaaaaaaaaaaa zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz", "0@0 0@20"},
      {"p{width:80px;text-indent:20px}", "aaaa bbbb cccc", "20@0 0@20 40@20"},
      {"p{width:80px;white-space:nowrap}", "aaaa bbbb cccc", "0@0 40@0 80@0"},
      // An inside list marker indents the first line by one font size, on top of text-indent.
      {"p{width:80px;list-style-position:inside}", "aaaa bbbb cccc", "16@0 0@20 40@20"},
      {"p{width:80px;list-style-position:inside;text-indent:4px}", "aaaa bbbb cccc", "20@0 0@20 40@20"},
      {"p{width:80px;list-style:none inside}", "aaaa bbbb cccc", "0@0 40@0 0@20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TLayoutTree t;
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* p = t.Tag("p", html);
    t.Words(c.Text, p);
    t.Layout(c.Css);
    EXPECT_EQ(WordPositions(p), c.Words);
  }
}

TEST(TLumoraLineLayout, JustifiedLineSpreadsItsGaps) {
  // Five items (word, space, word, space, word) using 104 of a 110 px line: 6 px over four gaps of 1.5,
  // each item moved by the running total cut to whole pixels, the last one to the right edge.
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("aaaa aaa aaaa x", p);  // 32 + 8 + 24 + 8 + 32 = 104
  t.Layout("p{width:110px;text-align:justify}");
  const auto& kids = p->GetChildren();
  EXPECT_FLOAT_EQ(TLayoutTree::Box(kids[2]).X, 43);
  EXPECT_FLOAT_EQ(TLayoutTree::Box(kids[4]).Right(), 110);
  EXPECT_FLOAT_EQ(TLayoutTree::Box(kids[6]).Y, 20);  // the last line is not justified
  EXPECT_FLOAT_EQ(TLayoutTree::Box(kids[6]).X, 0);
}

TEST(TLumoraLineLayout, CollapsedSpacesAndEmptyBlocks) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("a   b", p);
  TLumoraHtmlTag* blank = t.Tag("p", html);
  t.Words("   ", blank);
  t.Layout("");
  EXPECT_EQ(WordPositions(p), "0@0 16@0");  // three spaces show as one
  EXPECT_FLOAT_EQ(TLayoutTree::Box(blank).Height, 0);
  auto* context = dynamic_cast<TLumoraRenderInlineContext*>(blank->GetFirstRenderItem());
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->LineCount(), 0u);
}

TEST(TLumoraLineLayout, InlineBoxFragmentsOverTwoLines) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  TLumoraHtmlTag* span = t.Tag("span", p);
  t.Words("aaaa bbbb cccc", span);
  t.Layout("p{width:80px}");
  std::vector<TLumoraPosition> boxes;
  span->GetFirstRenderItem()->GetBoxes(boxes);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Str(boxes[0]), "0,0 72x20");
  EXPECT_EQ(Str(boxes[1]), "0,20 32x20");
}

// A line aligned to the right ends with the right padding, border and margin of the inline box that closes
// it: the box's fragment (its margin box) reaches the line's right edge, its text ends before those edges.
TEST(TLumoraLineLayout, RightAlignedLineEndsWithTheClosingBoxEdges) {
  for (const char* align : {"right", "-webkit-right", "center"}) {
    SCOPED_TRACE(align);
    TLayoutTree t;
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* p = t.Tag("p", html);
    TLumoraHtmlTag* span = t.Tag("span", p);
    t.Words("ab", span);
    t.Layout(std::string("p{width:100px;text-align:") + align + "} span{padding-right:6px;margin-right:4px}");
    std::vector<TLumoraPosition> boxes;
    span->GetFirstRenderItem()->GetBoxes(boxes);
    ASSERT_EQ(boxes.size(), 1u);
    // 16 px of text and 10 px of edges: 74 px free (37 when centred).
    const float right = std::string_view(align) == "center" ? 63 : 100;
    EXPECT_FLOAT_EQ(boxes[0].X + boxes[0].Width, right);
    EXPECT_FLOAT_EQ(TLayoutTree::Box(span->GetChildren()[0]).Right(), right - 10);
  }
}

// Words inside relatively positioned inline boxes move by the offsets of every box around them, and only
// by those, however often their block is laid out (a stretched flex item, a measured table cell); so do a
// float and a block inside such boxes (the block splits the boxes around it).
TEST(TLumoraLineLayout, RelativeInlineBoxesMoveTheirWordsOnce) {
  const struct {
    std::vector<const char*> Around;  // the elements around the paragraph, outermost first
    const char* Css;
  } cases[] = {
      {{}, ""},
      {{"section"}, "section{display:flex;height:60px}"},  // stretched to the line
      {{"section"}, "section{display:flex;flex-direction:column;width:300px} p{align-self:stretch}"},
      {{"table", "tbody", "tr"},
       "table{display:table} tbody{display:table-row-group} tr{display:table-row} "
       "p{display:table-cell;vertical-align:middle;height:50px}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    // The boxes of every word; Shifted adds the offsets.
    auto words = [&](bool Shifted) {
      TLayoutTree t;
      TLumoraElement* at = t.Tag("html");
      for (const char* name : c.Around) at = t.Tag(name, at);
      TLumoraHtmlTag* p = t.Tag("p", at);
      t.Words("aa ", p);
      TLumoraHtmlTag* span = t.Tag("span", p);
      t.Words("bb ", span);
      t.Words("ff", t.Tag("i", span));
      TLumoraHtmlTag* b = t.Tag("b", span);
      t.Words("cc dd", b);
      t.Words("gg", t.Tag("div", b));
      t.Words(" ee", p);
      const std::string sheet =
          std::string(c.Css) + " p{width:200px} span,b{display:inline} i{float:left;width:30px;height:10px}";
      t.Layout(Shifted
                   ? sheet + " span{position:relative;left:10px;top:3px} b{position:relative;left:5%;top:1px}"
                   : sheet);
      std::vector<std::pair<std::string, TLumoraPosition>> out;
      for (TLumoraElement* e : t.Doc.Elements())
        if (e->IsText() && !e->IsSpace()) out.emplace_back(e->GetParent()->GetTagName(), TLayoutTree::Box(e));
      return out;
    };
    const auto still = words(false), moved = words(true);
    ASSERT_EQ(still.size(), 7u);
    ASSERT_EQ(moved.size(), still.size());
    for (size_t i = 0; i < still.size(); ++i) {
      const std::string& in = still[i].first;
      // b's 5% is of the paragraph's 200 px; the float (i) is in span, the block (div) in b.
      const bool inSpan = in == "span" || in == "i", inB = in == "b" || in == "div";
      const float dx = inSpan ? 10 : inB ? 20 : 0, dy = inSpan ? 3 : inB ? 4 : 0;
      TLumoraPosition want = still[i].second;
      want.X += dx;
      want.Y += dy;
      EXPECT_EQ(Str(moved[i].second), Str(want)) << "word " << i << " in " << in;
    }
  }
}

TEST(TLumoraLineLayout, HangulRunsMoveTogether) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  // A word, a space, then two Hangul syllables that must stay together: 48 + 8 + 32 > 80, so both move.
  t.Words("aaaaaa \xED\x95\x9C\xEA\xB8\x80", p);
  t.Layout("p{width:80px}");
  const auto& kids = p->GetChildren();
  ASSERT_EQ(kids.size(), 4u);
  EXPECT_FLOAT_EQ(TLayoutTree::Box(kids[2]).Y, 20);
  EXPECT_FLOAT_EQ(TLayoutTree::Box(kids[3]).Y, 20);
  EXPECT_FLOAT_EQ(TLayoutTree::Box(kids[3]).X, 16);
}

TEST(TLumoraLineLayout, InlineSplitAroundManyBlocksInOnePass) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* body = t.Tag("body", html);
  TLumoraHtmlTag* span = t.Tag("span", body);
  const int n = 10000;
  for (int i = 0; i < n; ++i) {
    TLumoraHtmlTag* div = t.Tag("div", span);
    if (i == 0) t.Words("x", div);
  }
  t.Layout("div{height:1px}");
  // left part, then block and part after each block: 2n + 1 items.
  const auto* bodyItem = static_cast<const TLumoraRenderItem*>(body->GetFirstRenderItem());
  ASSERT_NE(bodyItem, nullptr);
  EXPECT_EQ(bodyItem->ChildCount(), static_cast<size_t>(2 * n + 1));
  EXPECT_FLOAT_EQ(TLayoutTree::Box(body).Height, n);
}

TEST(TLumoraLineLayout, ListNumbersSaturate) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* ol = t.Tag("ol", html, {{"start", "2147483646"}});
  std::vector<TLumoraHtmlTag*> items;
  for (int i = 0; i < 4; ++i) items.push_back(t.Tag("li", ol));
  t.Layout("ol{list-style-type:decimal} li:nth-child(2){list-style-type:disc}");
  EXPECT_EQ(items[0]->GetAttribute("list_index", ""), "2147483646");
  EXPECT_EQ(items[1]->GetAttribute("list_index", ""), "");  // a disc item counts but shows no number
  EXPECT_EQ(items[2]->GetAttribute("list_index", ""), "2147483647");
  EXPECT_EQ(items[3]->GetAttribute("list_index", ""), "2147483647");
}

TEST(TLumoraLineLayout, NestedInlineBlocksEachKeepTheirOwnLine) {
  // Every level "aa <inline-block> zz", the innermost "aa zz": each inline-block's lines are laid out
  // inside its parent's, eight levels deep, so no two levels may share their line buffers. Words are 8 px a
  // letter; level k starts at 24 k, and its "zz" follows its child, 40 + 48 (levels below - 1) wide.
  constexpr int kLevels = 8;
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  std::vector<TLumoraHtmlTag*> levels{p};
  for (int k = 1; k < kLevels; ++k) {
    TLumoraHtmlTag* parent = levels.back();
    t.Words("aa ", parent);
    levels.push_back(t.Tag("span", parent, {{"class", "b"}}));
    t.Words(" zz", parent);
  }
  t.Words("aa zz", levels.back());
  std::vector<std::string> expected;
  for (int k = 0; k < kLevels; ++k) {
    const int below = kLevels - 1 - k;
    const int zz = below == 0 ? 24 * k + 24 : 24 * k + 32 + 40 + 48 * (below - 1);
    expected.push_back(std::to_string(24 * k) + "@0 " + std::to_string(zz) + "@0");
  }
  // The second layout finds the buffers kept from the first.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    t.Layout("p{width:780px} .b{display:inline-block}");
    for (int k = 0; k < kLevels; ++k)
      EXPECT_EQ(WordPositions(levels[static_cast<size_t>(k)]), expected[k]) << k;
  }
}

TEST(TLumoraLineLayout, DeepNestingWithFloatsAndText) {
  TLayoutTree t;
  TLumoraHtmlTag* e = t.Tag("html");
  for (int i = 0; i < 510; ++i) {
    e = t.Tag("div", e);
    if (i % 50 == 0) {
      TLumoraHtmlTag* f = t.Tag("div", e, {{"class", "f"}});
      t.Words("float", f);
    }
    t.Words("some text", e);
  }
  t.Layout(".f{float:left;width:20px}");
  EXPECT_GT(t.Root()->Pos().Height, 0);
  TLumoraPosition clip;
  t.Root()->PaintStacked(nullptr, 0, 0, clip, true);
  EXPECT_NE(t.Root()->HitTest(5, 5, 5, 5, nullptr), nullptr);
}

}  // namespace

namespace {

TEST(TLumoraLineBox, RelocateKeepLeavesTheFirstItemAndRefitsTheRest) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("aa bb cc", p);  // runs of 16, 8, 16, 8, 16 px
  t.Layout("");
  const TLumoraLineStyle style{TLumoraCssLength::CreateKeyword(0), 20, TLumoraFontMetrics{}, 0, false};
  TLumoraLineBoxItems storage;
  TLumoraLineBox line(storage, style, 0, 0, 100);
  for (TLumoraElement* e : p->GetChildren())
    line.AddItem(TLumoraLineBoxItem(static_cast<TLumoraRenderItem*>(e->GetFirstRenderItem())));
  ASSERT_EQ(line.Items().size(), 5u);
  TLumoraLineBoxItems moved;
  line.RelocateKeep(60, 100, moved);               // 40 px left for everything after the first item
  EXPECT_FLOAT_EQ(line.Items()[0].GetLeft(), 0);   // stays where it is
  EXPECT_FLOAT_EQ(line.Items()[1].GetLeft(), 76);  // moved right by the change of the left edge
  EXPECT_FLOAT_EQ(line.Items()[2].GetLeft(), 84);
  EXPECT_EQ(line.Items().size(), 4u);  // the space (8) fits, "cc" (16) would pass 100
  EXPECT_EQ(moved.size(), 1u);
}

TEST(TLumoraLineBox, TrailingSpaceDoesNotCountForAlignment) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("ab ", p);
  t.Layout("p{text-align:right;width:100px}");
  // The trailing space of the last line does not count for right alignment.
  EXPECT_FLOAT_EQ(TLayoutTree::Box(p->GetChildren()[0]).X, 84);
}

}  // namespace
