// Tests of block layout: widths, margins and their collapsing, floats and clearance, line breaking.
#include "render/layout/block_context.h"
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

namespace {

TEST(TLumoraBlockLayout, SiblingMarginsCollapse) {
  const struct {
    float Bottom, Top, Gap;
  } cases[] = {{20, 30, 30}, {30, 20, 30}, {20, -10, 10}, {-10, 20, 20}, {-10, -10, -20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Bottom << " " << c.Top);
    TLayoutTree t;
    TLumoraHtmlTag* html = t.Tag("html");
    TLumoraHtmlTag* a = t.Tag("div", html);
    TLumoraHtmlTag* b = t.Tag("div", html);
    t.Layout("div{height:10px} div:first-child{margin-bottom:" + std::to_string(c.Bottom) +
             "px} div+div{margin-top:" + std::to_string(c.Top) + "px}");
    EXPECT_FLOAT_EQ(TLayoutTree::Box(b).Y - (TLayoutTree::Box(a).Y + 10), c.Gap);
  }
}

TEST(TLumoraBlockLayout, WidthsAndAutoMargins) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* a = t.Tag("div", html, {{"id", "a"}});
  TLumoraHtmlTag* b = t.Tag("div", html, {{"id", "b"}});
  TLumoraHtmlTag* c = t.Tag("div", html, {{"id", "c"}});
  t.Layout(
      "#a{width:200px;margin:0 auto;height:5px} #b{padding:10px;border:2px solid;height:5px}"
      " #c{width:900px;margin-left:auto;height:5px}");
  EXPECT_EQ(Str(TLayoutTree::Box(a)), "300,0 200x5");
  EXPECT_EQ(Str(TLayoutTree::Box(b)), "0,5 800x29");
  EXPECT_EQ(Str(TLayoutTree::Box(c)), "0,34 900x5");
}

TEST(TLumoraBlockLayout, TextBreaksIntoLines) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("aaaa bbbb cccc", p);
  t.Layout("p{width:80px}");
  // Each letter is 8 px at 16 px; a line is 20 px high (the fake font's height).
  EXPECT_EQ(Str(TLayoutTree::Box(p)), "0,0 80x40");
  const TLumoraElement* third = p->GetChildren()[4];
  EXPECT_EQ(Str(TLayoutTree::Box(third)), "0,20 32x20");
}

TEST(TLumoraBlockLayout, FloatsAndClear) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* f = t.Tag("div", html, {{"id", "f"}});
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("aa", p);
  TLumoraHtmlTag* cl = t.Tag("div", html, {{"id", "c"}});
  t.Layout("#f{float:left;width:100px;height:50px} #c{clear:left;height:5px}");
  EXPECT_EQ(Str(TLayoutTree::Box(f)), "0,0 100x50");
  EXPECT_EQ(Str(TLayoutTree::Box(p->GetChildren()[0])), "100,0 16x20");
  EXPECT_EQ(TLayoutTree::Box(cl).Y, 50);
}

}  // namespace
