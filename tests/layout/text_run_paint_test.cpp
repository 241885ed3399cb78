// Tests of text runs painting themselves: text in the parent's colour, decorations run by run, clipping.
#include "tests/layout/layout_tree.h"

#include <gtest/gtest.h>

namespace {

TEST(TLumoraTextRunPaint, TextAndDecorations) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("ab cd", p);
  t.Layout("p{color:red;text-decoration:underline line-through}");
  t.Host.Calls.clear();
  TLumoraPosition clip;
  t.Root()->PaintStacked(nullptr, 0, 0, clip, true);
  std::vector<std::string> expected = {
      "DrawText \"ab\" 0,0 16x20 #FF0000FF",  "DrawLine 0,18 16,18 #FF0000FF 1 0",
      "DrawLine 0,12 16,12 #FF0000FF 1 0",    "DrawText \" \" 16,0 8x20 #FF0000FF",
      "DrawLine 16,18 24,18 #FF0000FF 1 0",   "DrawLine 16,12 24,12 #FF0000FF 1 0",
      "DrawText \"cd\" 24,0 16x20 #FF0000FF", "DrawLine 24,18 40,18 #FF0000FF 1 0",
      "DrawLine 24,12 40,12 #FF0000FF 1 0",
  };
  EXPECT_EQ(t.Host.Calls, expected);
  // A clip that misses the runs paints nothing.
  t.Host.Calls.clear();
  t.Root()->PaintStacked(nullptr, 0, 0, TLumoraPosition::Create(0, 100, 50, 50), true);
  EXPECT_TRUE(t.Host.Calls.empty());
}

}  // namespace

namespace {

TEST(TLumoraTextQueries, ElementAtPointAndNearestText) {
  TLayoutTree t;
  TLumoraHtmlTag* html = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", html);
  t.Words("ab cd", p);
  TLumoraHtmlTag* q = t.Tag("p", html);
  t.Words("far", q);
  t.Layout("p+p{margin-top:100px;margin-left:500px}");
  const auto& runs = p->GetChildren();
  EXPECT_EQ(t.Root()->ElementAtPoint(26, 5), runs[2]);  // inside "cd"
  EXPECT_EQ(t.Root()->ElementAtPoint(100, 5), nullptr);
  // Below the first line: the nearest by rows first (10,000 per pixel of height), then by columns.
  EXPECT_EQ(t.Root()->FindNearestText(300, 21), runs[2]);
  EXPECT_EQ(t.Root()->FindNearestText(5, 119), q->GetChildren()[0]);
}

}  // namespace
