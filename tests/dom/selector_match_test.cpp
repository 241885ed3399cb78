// Tests of selector matching: combinators, structural pseudo-classes, attributes, forms, evaluation flags,
// and the bounds on work (deep selectors over deep trees, long child lists, nth arithmetic near the limits).
#include "render/css/css_selector.h"
#include "render/css/css_tokenizer.h"
#include "render/dom/el_misc.h"
#include "tests/dom/styled_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::unique_ptr<TLumoraCssSelector> Selector(std::string_view Text) {
  const TLumoraCssTokenList tokens = TokenizeCssValues(Text, ppComponentValues, nullptr);
  TLumoraCssSelectorList list = ParseSelectorList(tokens, 0, 0);
  return list.size() == 1 ? std::move(list[0]) : nullptr;
}

// The ids of the elements of Root's subtree that the selector matches, space-separated.
std::string Select(TLumoraElement* Root, std::string_view Text) {
  auto s = Selector(Text);
  if (!s) return "<invalid>";
  std::vector<TLumoraElement*> found;
  Root->SelectAll(*s, found);
  std::string ids;
  for (TLumoraElement* e : found) {
    if (!ids.empty()) ids += ' ';
    ids += e->GetAttribute("id", "?");
  }
  return ids;
}

// <div id=d><section id=s><p id=p1/></section><h1 id=h/><!-- --> <p id=p2/><p id=p3 class="x"/></div>
class TMatchTree : public testing::Test {
 protected:
  void SetUp() override {
    root = t.Tag("html", nullptr, {{"id", "root"}, {"lang", "en-GB"}});
    div = t.Tag("div", root, {{"id", "d"}});
    TLumoraHtmlTag* s = t.Tag("section", div, {{"id", "s"}});
    t.Tag("p", s, {{"id", "p1"}});
    t.Tag("h1", div, {{"id", "h"}});
    t.Doc.AddElement(std::make_unique<TLumoraElComment>(&t.Doc));
    div->AppendChild(t.Doc.Elements().back());
    t.Text(" ", div);
    t.Tag("p", div, {{"id", "p2"}});
    t.Tag("p", div, {{"id", "p3"}, {"class", "x"}});
    ul = t.Tag("ul", root, {{"id", "ul"}});
    for (int i = 1; i <= 5; ++i)
      t.Tag("li", ul, {{"id", "li" + std::to_string(i)}, {"class", i % 2 ? "x" : "y"}});
    t.Doc.SetRoot(root);
  }
  TStyledTree t;
  TLumoraHtmlTag* root = nullptr;
  TLumoraHtmlTag* div = nullptr;
  TLumoraHtmlTag* ul = nullptr;
};

TEST_F(TMatchTree, CombinatorsAndStructure) {
  const struct {
    const char* Selector;
    const char* Ids;
  } cases[] = {
      {"div p", "p1 p2 p3"},
      {"div > p", "p2 p3"},
      {"h1 + p", "p2"},  // the comment and the white space between do not count
      {"h1 ~ p", "p2 p3"},
      {"section ~ p", "p2 p3"},
      {"li:nth-child(2n+1)", "li1 li3 li5"},
      {"li:nth-child(0n+0)", ""},
      {"li:nth-child(-n+2)", "li1 li2"},
      {"li:nth-last-child(2)", "li4"},
      {"li:nth-child(2 of .x)", "li3"},
      {"li:nth-last-child(1 of .y)", "li4"},
      {"p:first-child", "p1"},
      {"div > :first-child", "s"},
      {"p:last-child", "p1 p3"},
      {"p:first-of-type", "p1 p2"},
      {"p:last-of-type", "p1 p3"},
      {"h1:only-of-type", "h"},
      {"p:only-child", "p1"},
      {"li:nth-of-type(3)", "li3"},
      {":not(.x)", "root d s p1 h p2 ul li2 li4"},
      {":is(h1, .y)", "h li2 li4"},
      {"[lang|=en]", "root"},
      {"[id^=li][id$='3']", "li3"},
      {"[class~=x]", "p3 li1 li3 li5"},
      {"[class~='']", ""},
      {"[id*=i]", "li1 li2 li3 li4 li5"},
      {":lang(en)", "root d s p1 h p2 p3 ul li1 li2 li3 li4 li5"},
      {":root", ""},  // not set here: the document puts it on the root at a restyle
      {"ul :empty", "li1 li2 li3 li4 li5"},
      {"div :empty", "p1 h p2 p3"},
      {"html > div ~ ul > li.x + li", "li2 li4"},
      // Combinators inside :not() and :is(), also in a compound matched while the outer selector's own
      // combinators are being followed.
      {"ul > li:not(ul > .x)", "li2 li4"},
      {"div :is(section > p, h1 ~ .x)", "p1 p3"},
      {"section:is(div > *) > p", "p1"},
      {":is(html > ul) > li:not(:is(ul > .x) + li) ~ .y", "li2 li4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Selector);
    EXPECT_EQ(Select(root, c.Selector), c.Ids);
  }
}

TEST_F(TMatchTree, PseudoClassesAssumedWithoutEvaluationAndFlagged) {
  auto hover = Selector("li:hover");
  TLumoraElement* li = ul->GetChildren()[0];
  EXPECT_EQ(li->MatchSelector(*hover, false), mfMatched | mfPseudoClassAssumed);
  EXPECT_EQ(li->MatchSelector(*hover, true), mfNoMatch);
  auto descendant = Selector("ul:hover li");
  EXPECT_EQ(li->MatchSelector(*descendant, false), mfMatched | mfPseudoClassAssumed);
  auto before = Selector("li::before");
  EXPECT_EQ(li->MatchSelector(*before, true), mfMatched | mfBefore);
  auto bare = Selector("::after");
  EXPECT_EQ(li->MatchSelector(*bare, true), mfNoMatch);  // only ::after boxes themselves
}

TEST(TLumoraSelectorMatch, DisabledFormControlsAndLegends) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* fieldset = t.Tag("fieldset", root, {{"disabled", ""}});
  TLumoraHtmlTag* legend1 = t.Tag("legend", fieldset);
  TLumoraHtmlTag* inLegend1 = t.Tag("input", legend1);
  TLumoraHtmlTag* legend2 = t.Tag("legend", fieldset);
  TLumoraHtmlTag* inLegend2 = t.Tag("input", legend2);
  TLumoraHtmlTag* direct = t.Tag("input", fieldset);
  TLumoraHtmlTag* own = t.Tag("button", root, {{"disabled", ""}});
  TLumoraHtmlTag* plain = t.Tag("input", root);
  TLumoraHtmlTag* div = t.Tag("div", root, {{"disabled", ""}});
  EXPECT_FALSE(inLegend1->IsDisabled());
  EXPECT_TRUE(inLegend2->IsDisabled());
  EXPECT_TRUE(direct->IsDisabled());
  EXPECT_TRUE(own->IsDisabled());
  EXPECT_FALSE(plain->IsDisabled());
  EXPECT_FALSE(div->IsDisabled());  // not a form control
  auto enabled = Selector(":enabled");
  EXPECT_TRUE(plain->MatchSelector(*enabled, true));
  EXPECT_FALSE(div->MatchSelector(*enabled, true));
}

TEST(TLumoraSelectorMatch, TypeAttributeValuesCompareWithoutCase) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* input = t.Tag("input", root, {{"type", "CheckBox"}, {"name", "Box"}});
  EXPECT_TRUE(input->MatchSelector(*Selector("[type=checkbox]"), true));
  EXPECT_FALSE(input->MatchSelector(*Selector("[name=box]"), true));
  EXPECT_TRUE(input->MatchSelector(*Selector("[name=box i]"), true));
}

TEST(TLumoraSelectorMatch, QuirksModeLowersClassesAndIds) {
  for (const bool quirks : {false, true}) {
    SCOPED_TRACE(quirks);
    TStyledTree t;
    t.Doc.SetMode(quirks ? qmQuirks : qmNoQuirks);
    TLumoraHtmlTag* root = t.Tag("html");
    TLumoraHtmlTag* p = t.Tag("p", root, {{"class", "Big big"}, {"ID", "Main"}});
    EXPECT_EQ(p->ClassNames().size(), 2u);
    EXPECT_EQ(p->ClassNames()[0], quirks ? "big" : "Big");
    EXPECT_EQ(p->GetIdAttributeId(), InternStringId(quirks ? "main" : "Main"));
    EXPECT_EQ(p->GetAttribute("id", "none"), "none");  // stored under the name as written
    const TLumoraCssTokenList tokens = TokenizeCssValues(".Big", ppComponentValues, nullptr);
    TLumoraCssSelectorList list = ParseSelectorList(tokens, 0, quirks ? qmQuirks : qmNoQuirks);
    EXPECT_TRUE(p->MatchSelector(*list[0], true));
  }
}

TEST(TLumoraSelectorMatch, DeepSelectorOverDeepNestingEndsQuickly) {
  // Without stopping at a left part that failed up to the root, this tries about 10^20 paths.
  TStyledTree t;
  TLumoraHtmlTag* e = t.Tag("html");
  for (int i = 0; i < 500; ++i) e = t.Tag("div", e);
  TLumoraHtmlTag* span = t.Tag("span", e);
  auto s = Selector(".x div div div div div div div div div span");
  EXPECT_EQ(span->MatchSelector(*s, true), mfNoMatch);
  // The same selector matches once an ancestor far up carries the class.
  static_cast<TLumoraHtmlTag*>(t.Doc.Root()->GetChildren()[0])->SetAttribute("class", "x");
  EXPECT_EQ(span->MatchSelector(*s, true), mfMatched);
  auto sibling = Selector(".x ~ div div div div div div div div div span");
  EXPECT_EQ(span->MatchSelector(*sibling, true), mfNoMatch);
}

TEST(TLumoraSelectorMatch, LongChildListsAndNthLimits) {
  TStyledTree t;
  TLumoraHtmlTag* table = t.Tag("table");
  std::vector<TLumoraHtmlTag*> rows;
  for (int i = 0; i < 20000; ++i) rows.push_back(t.Tag("tr", table));
  auto even = Selector("tr:nth-child(even)");
  int matched = 0;
  for (TLumoraHtmlTag* r : rows) matched += r->MatchSelector(*even, true) ? 1 : 0;
  EXPECT_EQ(matched, 10000);
  // j − b and d × a stay exact in 64 bits: -2147483648n+2147483647 matches only j = 2147483647, not 1.
  EXPECT_FALSE(table->IsNthChild(rows[0], -2147483647 - 1, 2147483647, false, nullptr));
  EXPECT_TRUE(table->IsNthChild(rows[1], 2147483647, 2, false, nullptr));
  EXPECT_FALSE(table->IsNthChild(rows[2], 2147483647, -2147483647 - 1, false, nullptr));
  // Inserting a row renumbers.
  TLumoraHtmlTag* extra = t.Tag("tr");
  table->InsertChildBefore(extra, rows[0]);
  EXPECT_TRUE(table->IsNthChild(rows[0], 0, 2, false, nullptr));
}

}  // namespace
