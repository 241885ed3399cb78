// Tests of CSS counters: resets, increments, scope through siblings and ancestors, counter() and
// counters(), the 32-bit limits, and the undo and redo of a dynamic refresh.
#include "render/dom/cascade.h"
#include "render/dom/el_before_after.h"
#include "tests/dom/kind_tree.h"

#include <gtest/gtest.h>

namespace {

// The text of Element's ::before box ('' without one).
std::string BeforeText(TLumoraHtmlTag* Element) {
  TLumoraElement* box = Element->GetBeforeBox(false);
  return box ? box->GetTextContent() : std::string();
}

int32_t Counter(const TLumoraElement* E, std::string_view Name) {
  const auto* c = E->GetCounters();
  if (!c) return -12345;
  const auto it = c->find(NameToStringId(Name));
  return it == c->end() ? -12345 : it->second;
}

TEST(CssCounters, NumbersListItemsAndNestedLists) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* body = t.Kind("body", html);
  auto* ol = t.Kind("ol", body);
  std::vector<TLumoraHtmlTag*> items;
  for (int i = 0; i < 3; ++i) items.push_back(t.Kind("li", ol));
  auto* inner = t.Kind("ol", items[0]);
  auto* n1 = t.Kind("li", inner);
  auto* n2 = t.Kind("li", inner);
  t.SetCss("",
           "ol { counter-reset: item } li { counter-increment: item } li::before { content: counter(item) }");
  t.Restyle();
  EXPECT_EQ(BeforeText(items[0]), "1");
  EXPECT_EQ(BeforeText(items[1]), "2");
  EXPECT_EQ(BeforeText(items[2]), "3");
  EXPECT_EQ(BeforeText(n1), "1");
  EXPECT_EQ(BeforeText(n2), "2");
  t.SetCss("",
           "ol { counter-reset: item } li { counter-increment: item } "
           "li::before { content: counters(item, \".\") }");
  t.Restyle();
  EXPECT_EQ(BeforeText(n1), "1.1");
  EXPECT_EQ(BeforeText(n2), "1.2");
  EXPECT_EQ(BeforeText(items[2]), "3");
}

TEST(CssCounters, IncrementWithoutResetInstantiatesOnTheParent) {
  TKindTree t;
  auto* root = t.Kind("html");
  auto* div = t.Kind("div", root);
  std::vector<TLumoraHtmlTag*> ps;
  for (int i = 0; i < 3; ++i) ps.push_back(t.Kind("p", div));
  t.SetCss("", "p { counter-increment: c } p::before { content: counter(c) }");
  t.Restyle();
  EXPECT_EQ(Counter(div, "c"), 3);
  EXPECT_EQ(BeforeText(ps[0]), "1");
  EXPECT_EQ(BeforeText(ps[2]), "3");
}

TEST(CssCounters, ResetsAndFormats) {
  const struct {
    const char* Css;
    const char* Text;
  } cases[] = {
      {"p { counter-reset: c 5 } p::before { content: counter(c) }", "5"},
      {"p { counter-reset: c x } p::before { content: counter(c) \"/\" counter(x) }", "0/0"},
      {"p { counter-reset: c -3 } p::before { content: counter(c) }", "-3"},
      {"p { counter-reset: c 4 } p::before { content: counter(c, upper-roman) }", "IV"},
      // Style names are exact: any other spelling is decimal.
      {"p { counter-reset: c 4 } p::before { content: counter(c, Upper-Roman) }", "4"},
      {"p { counter-reset: c 28 } p::before { content: counter(c, lower-alpha) }", "ab"},
      // counters() without a separator gives nothing; a counter nobody made reads 0.
      {"p { counter-reset: c 4 } p::before { content: \"[\" counters(c) \"]\" }", "[]"},
      {"p::before { content: counter(nothing) }", "0"},
      {"p::before { content: counters(nothing, \".\", upper-roman) }", "0"},
      // "none" is just a name here.
      {"p { counter-reset: none } p::before { content: counter(none) }", "0"},
      // Two rules both increment: both amounts count (the content rule sorts after both).
      {"p { counter-increment: c 2 } p.x { counter-increment: c 3 } html p.x::before { content: counter(c) }",
       "5"},
      // A rule that sorts after the box's content is merged after it: the box shows the value before.
      {"p::before { content: counter(c) } .x { counter-increment: c }", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Css);
    TKindTree t;
    auto* root = t.Kind("html");
    auto* p = t.Kind("p", root, {{"class", "x"}});
    t.SetCss("", c.Css);
    t.Restyle();
    EXPECT_EQ(BeforeText(p), c.Text);
  }
}

TEST(CssCounters, ValuesSaturateAtTheThirtyTwoBitLimits) {
  // Without the limit, 2147483647 + 1 would wrap to -2147483648.
  TKindTree t;
  auto* root = t.Kind("html");
  auto* p = t.Kind("p", root);
  auto* q = t.Kind("p", root, {{"class", "down"}});
  t.SetCss(
      "",
      "html { counter-reset: c 2147483647 d -2147483648 } p { counter-increment: c } "
      ".down { counter-increment: d -5 c 2147483647 } p::before { content: counter(c) \" \" counter(d) }");
  t.Restyle();
  EXPECT_EQ(BeforeText(p), "2147483647 -2147483648");
  EXPECT_EQ(BeforeText(q), "2147483647 -2147483648");
  // An increment written beyond the 32-bit range is read at the limit.
  TKindTree u;
  auto* r = u.Kind("html");
  auto* e = u.Kind("p", r);
  u.SetCss("", "p { counter-increment: c 99999999999 } p::before { content: counter(c) }");
  u.Restyle();
  EXPECT_EQ(BeforeText(e), "2147483647");
}

TEST(CssCounters, SiblingScopeFollowsTheNearestHolder) {
  // p2 resets c: p3 and p4 count from it; p1 counts on the parent's instance. Rules merge in cascade order,
  // so p2's increment (p, then p::before) reaches the parent's counter before its own reset (.r) is made.
  TKindTree t;
  auto* root = t.Kind("html");
  auto* div = t.Kind("div", root);
  auto* p1 = t.Kind("p", div);
  auto* p2 = t.Kind("p", div, {{"class", "r"}});
  auto* p3 = t.Kind("p", div);
  auto* p4 = t.Kind("p", div);
  t.SetCss("",
           "div { counter-reset: c 10 } .r { counter-reset: c 100 } p { counter-increment: c } "
           "p::before { content: counter(c) }");
  t.Restyle();
  EXPECT_EQ(BeforeText(p1), "11");
  EXPECT_EQ(BeforeText(p2), "12");
  EXPECT_EQ(BeforeText(p3), "101");
  EXPECT_EQ(BeforeText(p4), "102");
  EXPECT_EQ(Counter(div, "c"), 12);
  int32_t value = 0;
  EXPECT_EQ(p4->FindCounterInPrevSiblings(NameToStringId("c"), value), p2);
  EXPECT_EQ(value, 102);
  EXPECT_EQ(p1->FindCounterInPrevSiblings(NameToStringId("c"), value), nullptr);
  EXPECT_EQ(value, 0);
}

TEST(CssCounters, LongListsNumberInOnePass) {
  // 100,000 items: each item finds the list's counter through the parent's holder index instead of a walk
  // over every earlier sibling (which made this quadratic).
  TKindTree t;
  auto* root = t.Kind("html");
  auto* ol = t.Kind("ol", root);
  const int n = 100000;
  TLumoraHtmlTag* last = nullptr;
  for (int i = 0; i < n; ++i) last = t.Kind("li", ol);
  t.SetCss("",
           "ol { counter-reset: item } li { counter-increment: item } li:last-child::before "
           "{ content: counter(item) }");
  t.Restyle();
  EXPECT_EQ(Counter(ol, "item"), n);
  EXPECT_EQ(BeforeText(last), "100000");
}

TEST(CssCounters, DynamicRefreshUndoesAndRedoesIncrements) {
  TKindTree t;
  auto* root = t.Kind("html");
  auto* ol = t.Kind("ol", root);
  t.Kind("li", ol);
  auto* li2 = t.Kind("li", ol);
  t.Kind("li", ol);
  t.SetCss(
      "", "ol { counter-reset: item } li { counter-increment: item } li:hover { counter-increment: item 5 }");
  t.Restyle();
  EXPECT_EQ(Counter(ol, "item"), 3);
  ASSERT_TRUE(li2->MouseOver());
  EXPECT_TRUE(UpdateDynamicStyles(t.Doc.Root()));
  EXPECT_EQ(Counter(ol, "item"), 8);  // li2's 1 taken back, then 1 + 5 applied
  ASSERT_TRUE(li2->MouseLeave());
  EXPECT_TRUE(UpdateDynamicStyles(t.Doc.Root()));
  EXPECT_EQ(Counter(ol, "item"), 3);
}

TEST(CssCounters, DynamicRefreshMovesResets) {
  // A reset that appears on hover: the element's own counter is set; when it goes, the counter goes.
  TKindTree t;
  auto* root = t.Kind("html");
  auto* div = t.Kind("div", root);
  t.SetCss("", "div { counter-reset: a 1 } div:hover { counter-reset: a 1 b 7 }");
  t.Restyle();
  EXPECT_EQ(Counter(div, "a"), 1);
  EXPECT_EQ(Counter(div, "b"), -12345);
  ASSERT_TRUE(div->MouseOver());
  UpdateDynamicStyles(t.Doc.Root());
  EXPECT_EQ(Counter(div, "a"), 1);
  EXPECT_EQ(Counter(div, "b"), 7);
  ASSERT_TRUE(div->MouseLeave());
  UpdateDynamicStyles(t.Doc.Root());
  EXPECT_EQ(Counter(div, "a"), 1);
  EXPECT_EQ(Counter(div, "b"), -12345);
}

}  // namespace
