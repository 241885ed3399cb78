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
