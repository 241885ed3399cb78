// Tests of var() substitution: inheritance, fallbacks, invalid calls, cycles, the limits, text substitution.
#include "render/dom/custom_properties.h"

#include "tests/dom/styled_tree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct TVarTree {
  TStyledTree t;
  TLumoraHtmlTag* parent;
  TLumoraHtmlTag* child;
  TVarTree(std::string_view ParentStyle, std::string_view ChildStyle) {
    TLumoraHtmlTag* root = t.Tag("html");
    parent = t.Tag("div", root, {{"style", std::string(ParentStyle)}});
    child = t.Tag("p", parent, {{"style", std::string(ChildStyle)}});
    t.SetCss("", "");
    t.Restyle();
  }
  const TLumoraPropertyValue& Value(int32_t Id) const { return child->Style().GetProperty(Id); }
};

TEST(TLumoraVarSubstitution, Declarations) {
  const struct {
    const char* Parent;
    const char* Child;
    const char* Color;  // computed colour of the child
    bool Unparsed;      // color still holds var()
  } cases[] = {
      {"--c: red", "color: var(--c)", "FF0000FF", false},
      {"", "color: var(--missing)", "000000FF", true},
      {"", "color: var(--missing, blue)", "0000FFFF", false},
      {"", "color: var(--missing,)", "000000FF", true},  // an empty value stores nothing
      {"", "--a: var(--b); --b: var(--a); color: var(--a)", "000000FF", true},
      {"", "--a: var(--a); color: var(--a, red)", "000000FF", true},
      {"--x: green", "color: var(--x 1px)", "000000FF", true},
      {"--x: green", "color: var(x)", "000000FF", true},
      {"--f: foo(); --g: blue", "color: var(--f, var(--g))", "0000FFFF", false},  // --f not stored
      {"--c: red", "--c: lime; color: var(--c)", "00FF00FF", false},
      {"--inner: 0,0,255", "color: rgb(var(--inner))", "0000FFFF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Parent) + " / " + c.Child);
    TVarTree v(c.Parent, c.Child);
    EXPECT_EQ(Hex(v.child->GetCss().Color), c.Color);
    EXPECT_EQ(v.Value(lsid_color).HasVar, c.Unparsed);
  }
}

TEST(TLumoraVarSubstitution, InsideFunctionsAndAtTheDeclarationsOrder) {
  TVarTree v("--w: 20px", "width: calc(var(--w) + 10px); margin-left: 1px");
  EXPECT_FLOAT_EQ(v.child->GetCss().Width.GetValue(), 30);
  // The substituted declaration keeps its place: a later normal declaration still wins over it.
  TVarTree later("--c: red", "color: var(--c); color: blue");
  EXPECT_EQ(Hex(later.child->GetCss().Color), "0000FFFF");
  TVarTree empty("--e:", "margin-left: var(--e) 4px");
  EXPECT_FLOAT_EQ(empty.child->GetCss().MarginLeft.GetValue(), 4);
}

TEST(TLumoraVarSubstitution, ChainsHitTheVisitedLimit) {
  // The stack holds the declaring property and one id per link: the chain of 254 links still resolves,
  // the one of 255 finds the stack full (256 ids).
  for (const int n : {200, 253, 254, 255, 256, 257}) {
    SCOPED_TRACE(n);
    std::string style;
    for (int i = 0; i < n; ++i)
      style += "--v" + std::to_string(i) + ": var(--v" + std::to_string(i + 1) + ");";
    style += "--v" + std::to_string(n) + ": red; color: var(--v0)";
    TVarTree v("", style);
    EXPECT_EQ(Hex(v.child->GetCss().Color), n < 255 ? "FF0000FF" : "000000FF");
  }
}

TEST(TLumoraVarSubstitution, BudgetBoundsExponentialExpansion) {
  // Each level doubles the tokens: 2^20 tokens would be substituted without the budget.
  std::string style = "--l0: 1px;";
  for (int i = 1; i <= 20; ++i)
    style += "--l" + std::to_string(i) + ": var(--l" + std::to_string(i - 1) + ") var(--l" +
             std::to_string(i - 1) + ");";
  style += "margin-left: var(--l20)";
  TVarTree v("", style);
  EXPECT_TRUE(v.Value(lsid_margin_left).HasVar);
}

TEST(TLumoraVarSubstitution, TextKeepsTokensApart) {
  TVarTree v("--x: 1px 2px; --n: 1 2; --i: a b; --s: 'q'", "");
  const struct {
    const char* Text;
    const char* Expected;
  } cases[] = {
      {"var(--x)", "1px 2px"},  // joined directly this would read back as one token, 1px2px
      {"var(--n)", "1 2"},
      {"var(--i)", "a b"},
      {"var(--s)var(--s)", "'q''q'"},
      {"f(var(--x))", "f(1px 2px)"},
      {"no calls here", "no calls here"},
      {"a VAR(--n) b", "a 1 2 b"},
      {"var(--none, 3px)", "3px"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(SubstituteVarsInText(c.Text, v.child), c.Expected);
  }
}

TEST(TLumoraVarSubstitution, UrlsResolveAgainstTheDeclaringSheet) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", root);
  t.Author->ParseStylesheet("html{--img: url(a.png)}", "http://sheet/", 0, nullptr, true);
  t.Author->ParseStylesheet("p{list-style-image: var(--img)}", "http://page/", 0, nullptr, true);
  t.Author->BuildSelectorIndex();
  t.Restyle();
  EXPECT_EQ(p->GetCss().ListStyleImage, "a.png");
  EXPECT_EQ(p->GetCss().ListStyleImageBaseUrl, "http://sheet/");
}

}  // namespace
