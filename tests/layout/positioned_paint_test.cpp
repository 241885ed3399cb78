// Tests of positioned boxes, stacking order in painting and hit testing, transforms and overflow.
#include "render/layout/scroll_view.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

namespace {

std::string Id(const TLumoraElement* E) { return E ? E->GetAttribute("id", "?") : "null"; }

TEST(TLumoraPositioned, AbsoluteBoxesInTheirContainingBlock) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* cb = t.Tag("div", html, {{"id", "cb"}});
  TLumoraHtmlTag* stretch = t.Tag("div", cb, {{"id", "s"}});
  TLumoraHtmlTag* centred = t.Tag("div", cb, {{"id", "c"}});
  TLumoraHtmlTag* flow = t.Tag("div", cb, {{"id", "f"}});
  TLumoraHtmlTag* stat = t.Tag("div", cb, {{"id", "st"}});
  TLumoraHtmlTag* limited = t.Tag("div", cb, {{"id", "m"}});
  t.Layout(
      "#cb{position:relative;width:300px;height:200px;margin-left:50px}"
      "#s{position:absolute;left:10px;right:20px;top:5px;height:10px}"
      "#c{position:absolute;left:0;right:0;width:100px;margin:0 auto;top:50px;height:10px}"
      "#f{height:30px}"
      "#st{position:absolute;width:20px;height:20px}"
      "#m{position:absolute;left:0;right:0;max-width:50%;top:100px;height:10px}");
  EXPECT_EQ(Str(TLayoutTree::Box(stretch)), "60,5 270x10");
  EXPECT_EQ(Str(TLayoutTree::Box(centred)), "150,50 100x10");
  EXPECT_EQ(Str(TLayoutTree::Box(stat)), "50,30 20x20");  // where it would stand in the flow
  EXPECT_EQ(Str(TLayoutTree::Box(limited)), "50,100 150x10");
  EXPECT_EQ(Str(TLayoutTree::Box(flow)), "50,0 300x30");
}

// An auto width shrinks within what is left of the containing block beside the offset that is set, and the
// height follows the lines at that width: the box does not end past the block.
TEST(TLumoraPositioned, AutoWidthShrinksBesideItsOffset) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* cb = t.Tag("div", html, {{"id", "cb"}});
  const char* ids[] = {"l", "r", "st"};
  TLumoraHtmlTag* boxes[3];
  for (int i = 0; i < 3; ++i) {
    boxes[i] = t.Tag("div", cb, {{"id", ids[i]}});
    t.Words("aaaa bbbb cccc dddd eeee", boxes[i]);
  }
  t.Layout(
      "#cb{position:relative;width:120px;height:300px}"
      "#l{position:absolute;left:10px;top:0} #r{position:absolute;right:30px;top:100px}"
      "#st{position:absolute;top:200px}");
  // Each letter is 8 px. In 110 px (and in 90) the words go "aaaa bbbb" / "cccc dddd" / "eeee".
  EXPECT_EQ(Str(TLayoutTree::Box(boxes[0])), "10,0 72x60");
  EXPECT_EQ(Str(TLayoutTree::Box(boxes[1])), "18,100 72x60");
  // At the static position the whole 120 px are left: "aaaa bbbb cccc" / "dddd eeee".
  EXPECT_EQ(Str(TLayoutTree::Box(boxes[2])), "0,200 112x40");
}

TEST(TLumoraPositioned, ZIndexOrderIsStable) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  const char* zs[] = {"2", "-1", "0", "2"};
  for (int i = 0; i < 4; ++i)
    t.Tag("div", html, {{"id", "z" + std::to_string(i)}, {"style", std::string("z-index:") + zs[i]}});
  t.Layout("div{position:absolute;left:0;top:0;width:10px;height:10px}");
  const auto* list = t.Root()->PositionedItems();
  ASSERT_NE(list, nullptr);
  std::string order;
  for (const TLumoraRenderItem* i : *list) order += Id(i->Element()) + " ";
  EXPECT_EQ(order, "z1 z2 z0 z3 ");
  // The later of two equal z-indexes is on top.
  EXPECT_EQ(Id(t.Root()->HitTest(5, 5, 5, 5, nullptr)), "z3");
}

TEST(TLumoraPositioned, HitTestOrderTransformsAndOverflow) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html", nullptr, {{"id", "html"}});
  TLumoraHtmlTag* below = t.Tag("div", html, {{"id", "below"}});
  t.Tag("div", html, {{"id", "neg"}});
  TLumoraHtmlTag* gone = t.Tag("div", html, {{"id", "gone"}});
  TLumoraHtmlTag* clipx = t.Tag("div", html, {{"id", "clipx"}});
  t.Tag("div", clipx, {{"id", "wide"}});
  (void)below;
  (void)gone;
  t.Layout(
      "#below{height:50px}"
      "#neg{position:absolute;z-index:-1;left:0;top:0;width:100px;height:200px}"
      "#gone{position:absolute;left:200px;top:300px;width:50px;height:50px;transform:scale(1,0.0000000001)}"
      "#clipx{overflow-x:hidden;width:100px;height:20px}"
      "#wide{width:300px;height:60px}");
  EXPECT_EQ(Id(t.Root()->HitTest(10, 10, 10, 10, nullptr)), "below");     // the in-flow block above z -1
  EXPECT_EQ(Id(t.Root()->HitTest(10, 150, 10, 150, nullptr)), "neg");     // only the negative layer there
  EXPECT_EQ(Id(t.Root()->HitTest(210, 310, 210, 310, nullptr)), "null");  // degenerate: not hit
  EXPECT_EQ(Id(t.Root()->HitTest(50, 100, 50, 100, nullptr)), "wide");    // below the box: not clipped
  EXPECT_EQ(Id(t.Root()->HitTest(150, 60, 150, 60, nullptr)), "html");    // right of it: clipped
}

TEST(TLumoraPositioned, FixedBoxesAreHitAtTheirViewportPosition) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html", nullptr, {{"id", "html"}});
  t.Tag("div", html, {{"id", "tall"}});
  t.Tag("div", html, {{"id", "fix"}});
  t.Layout("#tall{height:2000px} #fix{position:fixed;right:0;top:0;width:40px;height:40px}");
  // Scrolled down by 1000: the page point is 1000 lower, the viewport point the same.
  EXPECT_EQ(Id(t.Root()->HitTest(780, 1010, 780, 10, nullptr)), "fix");
  EXPECT_EQ(Id(t.Root()->HitTest(780, 10, 780, 1010, nullptr)), "tall");
}

TEST(TLumoraPositioned, DegenerateTransforms) {
  const struct {
    TLumoraMatrix M;
    bool Degenerate;
  } cases[] = {
      {MatrixScale(1, 0), true},          {MatrixScale(1, 1e-10f), true}, {MatrixTranslate(2e7f, 0), true},
      {MatrixScale(1e-6f, 1e-6f), false}, {MatrixRotate(30), false},
  };
  for (const auto& c : cases) EXPECT_EQ(TLumoraRenderItem::IsDegenerateTransform(c.M), c.Degenerate);
}

TEST(TLumoraPositioned, ScrollingBoxesGetScrollViews) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* box = t.Tag("div", html, {{"id", "a"}});
  t.Tag("div", box, {{"id", "tall"}});
  TLumoraHtmlTag* hidden = t.Tag("div", html, {{"id", "h"}});
  t.Tag("div", hidden, {{"id", "big"}});
  t.Layout(
      "#a{overflow:auto;height:200px} #tall{height:500px} #h{overflow:hidden;height:10px} "
      "#big{height:900px}");
  float right = 0, bottom = 0;
  t.Root()->UpdateOverflow(right, bottom, 0, 0);
  EXPECT_FLOAT_EQ(bottom, 210);  // the hidden box gives only its own margin box
  auto* item = static_cast<TLumoraRenderItem*>(box->GetFirstRenderItem());
  ASSERT_NE(item->ScrollView(), nullptr);
  EXPECT_FLOAT_EQ(item->ScrollView()->GetMaxScrollY(), 300);
  EXPECT_FLOAT_EQ(item->ScrollView()->ScrollByY(1000), 300);
  // After scrolling, a point near the box's top hits content 300 px further down.
  EXPECT_EQ(Id(t.Root()->HitTest(10, 10, 10, 10, nullptr)), "tall");
}

// Sticky boxes painted with the page scrolled: a header with top 0 stays at the viewport's top while its
// parent is in view and stops at the parent's bottom; a footer with bottom 0 stays at the viewport's
// bottom but not above its parent's top. Hit testing finds them where they were painted.
TEST(TLumoraPositioned, StickyBoxesWhileScrolling) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html", nullptr, {{"id", "html"}});
  t.Tag("div", html, {{"id", "above"}});
  TLumoraHtmlTag* p = t.Tag("div", html, {{"id", "p"}});
  t.Tag("div", p, {{"id", "head"}});
  TLumoraHtmlTag* q = t.Tag("div", html, {{"id", "q"}});
  t.Tag("div", q, {{"id", "fill"}});
  t.Tag("div", q, {{"id", "foot"}});
  t.Tag("div", html, {{"id", "below"}});
  t.Layout(
      "#above{height:100px} #p{height:300px} #q{height:300px} #fill{height:200px} #below{height:2000px}"
      "#head{position:sticky;top:0;height:20px;background:red}"
      "#foot{position:sticky;bottom:0;height:20px;background:blue}");
  // The page: #p from 100 to 400 with #head at its top, #q from 400 to 700 with #foot at 600 (to 620).
  const struct {
    float Scroll, ClientHeight;
    float HeadY, FootY;  // where each is painted in the viewport
  } cases[] = {
      {0, 600, 100, 580},   // the header in its place; the footer lifted 20 px into the viewport
      {150, 600, 0, 450},   // the header held at the top; the footer in view in its place
      {385, 600, -5, 215},  // the header's bottom meets its parent's (400 - 385 = 15)
      {600, 600, -220, 0},  // the header scrolled away with its parent
      {0, 300, 100, 400},   // the footer lifted no higher than its parent's top, below a short viewport
      {150, 300, 0, 280},   // the footer at the bottom of the short viewport
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Scroll << " in " << c.ClientHeight);
    t.Host.ClientHeight = c.ClientHeight;
    t.Host.Calls.clear();
    t.Root()->PaintStacked(nullptr, 0, -c.Scroll, TLumoraPosition{}, true);
    std::vector<std::string> fills;
    for (const std::string& call : t.Host.Calls)
      if (call.rfind("DrawSolidFill", 0) == 0) fills.push_back(call.substr(0, call.find(" clip")));
    EXPECT_EQ(fills, (std::vector<std::string>{
                         "DrawSolidFill " + Str(TLumoraPosition::Create(0, c.HeadY, 800, 20)),
                         "DrawSolidFill " + Str(TLumoraPosition::Create(0, c.FootY, 800, 20))}));
    // A point 5 px into each painted box, in page coordinates.
    EXPECT_EQ(Id(t.Root()->HitTest(10, c.Scroll + c.HeadY + 5, 10, c.HeadY + 5, nullptr)), "head");
    EXPECT_EQ(Id(t.Root()->HitTest(10, c.Scroll + c.FootY + 5, 10, c.FootY + 5, nullptr)), "foot");
  }
}

TEST(TLumoraPositioned, ThumbLengths) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* box = t.Tag("div", html);
  t.Tag("div", box);
  t.Layout("html>div{overflow:auto;height:200px;width:100px} div>div{height:800px}");
  float right = 0, bottom = 0;
  t.Root()->UpdateOverflow(right, bottom, 0, 0);
  auto* item = static_cast<TLumoraRenderItem*>(box->GetFirstRenderItem());
  ASSERT_NE(item->ScrollView(), nullptr);
  EXPECT_FLOAT_EQ(item->ScrollView()->GetMaxScrollY(), 600);  // 200² / (600 + 200) = 50 px thumb
}

}  // namespace

namespace {

TEST(TLumoraPaintOrder, PhasesAndTransforms) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("flow", p);
  TLumoraHtmlTag* f = t.Tag("div", p, {{"id", "f"}});
  t.Words("float", f);
  TLumoraHtmlTag* a = t.Tag("div", html, {{"id", "a"}});
  t.Words("top", a);
  TLumoraHtmlTag* n = t.Tag("div", html, {{"id", "n"}});
  t.Words("under", n);
  TLumoraHtmlTag* r = t.Tag("div", html, {{"id", "r"}});
  t.Words("turned", r);
  t.Layout(
      "#f{float:left;width:60px} #a{position:absolute;z-index:2;left:0;top:100px}"
      " #n{position:absolute;z-index:-3;left:0;top:120px} #r{transform:rotate(90deg);opacity:0.5}");
  t.Host.Calls.clear();
  TLumoraPosition clip;
  t.Root()->PaintStacked(nullptr, 0, 0, clip, true);
  std::string texts;
  size_t firstTransform = 0, push = 0;
  for (size_t k = 0; k < t.Host.Calls.size(); ++k) {
    const std::string& c = t.Host.Calls[k];
    if (c.rfind("ApplyTransform", 0) == 0 && !firstTransform) {
      firstTransform = k;
      EXPECT_NE(c.find(",430,-370"), std::string::npos) << c;  // a quarter turn about the box's centre
    }
    if (c.rfind("PushOpacity", 0) == 0) push = k;
    if (c.rfind("DrawText", 0) == 0 || c.rfind("PushOpacity", 0) == 0)
      texts += c.substr(0, c.find(' ', c.find(' ') + 1)) + "\n";
  }
  EXPECT_LT(firstTransform, push);
  // Negative z first, then the opacity group (painted whole in the block phase), floats, inline content,
  // positive z.
  EXPECT_EQ(texts,
            "DrawText \"under\"\n"
            "PushOpacity 0.5\n"
            "DrawText \"turned\"\n"
            "DrawText \"float\"\n"
            "DrawText \"flow\"\n"
            "DrawText \"top\"\n");
}

}  // namespace
