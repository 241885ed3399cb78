// Tests of the cascade: origins, importance, specificity, source order, the style attribute, used-selector
// records and the dynamic restyle after hover and focus changes.
#include "render/dom/cascade.h"

#include "render/css/css_properties.h"
#include "render/css/style.h"
#include "tests/dom/styled_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// A div whose align attribute is presentational (as a table cell's is): a new one under Parent.
TLumoraHtmlTag* AlignedDiv(TStyledTree& T, TLumoraHtmlTag* Parent) {
  class TAligned : public TLumoraHtmlTag {
   public:
    using TLumoraHtmlTag::TLumoraHtmlTag;
    void ParseOwnAttributes() override {
      if (HasAttribute("align")) AddAlignAttribute(MutableStyle(), GetAttribute("align", ""));
    }
  };
  auto* div = static_cast<TLumoraHtmlTag*>(T.Doc.AddElement(std::make_unique<TAligned>(&T.Doc)));
  div->SetTagName("div");
  Parent->AppendChild(div);
  return div;
}

TEST(TLumoraCascade, OriginsImportanceSpecificityAndOrder) {
  const struct {
    const char* Name;
    const char* Master;
    const char* Author;
    const char* User;
    const char* StyleAttr;
    const char* Expected;  // the computed colour of the p
  } cases[] = {
      {"style attribute wins", "p{color:red}", "p{color:blue}", "", "color:green", "008000FF"},
      {"important author beats attribute", "p{color:red}", "p{color:blue!important}", "", "color:green",
       "0000FFFF"},
      {"important master beats the rest", "p{color:red!important}", "p{color:blue}", "", "color:green",
       "FF0000FF"},
      {"important author beats important master", "p{color:red!important}", "p{color:blue!important}", "", "",
       "0000FFFF"},
      {"user after author", "", "p{color:blue}", "p{color:olive}", "", "808000FF"},
      {"later of equal specificity", "", "p{color:blue} p{color:red}", "", "", "FF0000FF"},
      {"more specific earlier rule", "", "#x{color:blue} p{color:red}", "", "", "0000FFFF"},
      {"class beats type", "", ".c{color:blue} p{color:red}", "", "", "0000FFFF"},
      {"master only", "p{color:red}", "", "", "", "FF0000FF"},
      {"inherited from the parent", "div{color:lime}", "", "", "", "00FF00FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStyledTree t;
    TLumoraHtmlTag* div = t.Tag("div");
    std::initializer_list<std::pair<std::string, std::string>> none{};
    TLumoraHtmlTag* p = t.Tag("p", div, none);
    p->SetAttribute("id", "x");
    p->SetAttribute("class", "c");
    if (*c.StyleAttr) p->SetAttribute("style", c.StyleAttr);
    t.SetCss(c.Master, c.Author, c.User);
    t.Restyle();
    EXPECT_EQ(Hex(p->GetCss().Color), c.Expected);
  }
}

TEST(TLumoraCascade, HoverRestylesExactlyTheElementsWhoseRecordsFlip) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* div1 = t.Tag("div", root);
  TLumoraHtmlTag* p1 = t.Tag("p", div1);
  TLumoraHtmlTag* a1 = t.Tag("a", p1);
  TLumoraHtmlTag* div2 = t.Tag("div", root);
  TLumoraHtmlTag* p2 = t.Tag("p", div2);
  TLumoraHtmlTag* a2 = t.Tag("a", p2);
  t.SetCss("", "a:hover{color:red} div:hover p{color:blue}");
  t.Restyle();
  // Both rules are recorded structurally, not applied.
  ASSERT_NE(a1->GetUsedSelectors(), nullptr);
  EXPECT_FALSE(a1->GetUsedSelectors()->front().Applied);
  EXPECT_FALSE(UsedSelectorsChanged(a1));

  ASSERT_TRUE(a1->MouseOver());  // a1, p1, div1, root hovered
  std::vector<TLumoraElement*> flipped;
  for (TLumoraElement* e : {root, div1, p1, a1, div2, p2, a2})
    if (UsedSelectorsChanged(e)) flipped.push_back(e);
  EXPECT_EQ(flipped, (std::vector<TLumoraElement*>{p1, a1}));
  EXPECT_TRUE(UpdateDynamicStyles(root));
  EXPECT_EQ(Hex(a1->GetCss().Color), "FF0000FF");
  EXPECT_EQ(Hex(p1->GetCss().Color), "0000FFFF");
  EXPECT_EQ(Hex(a2->GetCss().Color), "000000FF");
  EXPECT_EQ(Hex(p2->GetCss().Color), "000000FF");
  EXPECT_FALSE(UpdateDynamicStyles(root));  // nothing flips a second time

  EXPECT_TRUE(a1->MouseLeave());
  EXPECT_TRUE(UpdateDynamicStyles(root));
  EXPECT_EQ(Hex(a1->GetCss().Color), "000000FF");
  EXPECT_EQ(Hex(p1->GetCss().Color), "000000FF");
}

TEST(TLumoraCascade, DynamicRefreshKeepsPresentationalDeclarationsBelowAuthorAboveMaster) {
  // The master rule comes before the presentational attribute at a full restyle; a hover refresh keeps
  // that order (the attribute still wins over the master rule, the author hover rule over both).
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* div = AlignedDiv(t, root);
  div->SetAttribute("align", "center");
  t.SetCss("div{text-align:right}", "div:hover{color:red}");
  t.Restyle();
  EXPECT_EQ(div->GetCss().TextAlign, 4);  // -webkit-center
  div->MouseOver();
  EXPECT_TRUE(UpdateDynamicStyles(root));
  EXPECT_EQ(Hex(div->GetCss().Color), "FF0000FF");
  EXPECT_EQ(div->GetCss().TextAlign, 4);
}

// Elements that merge the same rules read one merged block from the first sheet on; what one of them adds
// itself (a presentational attribute, a style attribute) goes into a copy of its own, and a restyle with a
// changed sheet merges afresh.
TEST(TLumoraCascade, ElementsMergingTheSameRulesShareTheResultAndKeepTheirOwnAdditions) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  std::vector<TLumoraHtmlTag*> d;
  for (int i = 0; i < 4; ++i) d.push_back(AlignedDiv(t, root));
  d[2]->SetAttribute("align", "center");
  d[3]->SetAttribute("style", "color:green");
  t.SetCss("div{text-align:right; margin-left:1px}", "div{color:red}");
  t.Restyle();
  EXPECT_EQ(&d[0]->Style(), &d[1]->Style());
  EXPECT_NE(&d[2]->Style(), &d[0]->Style());
  EXPECT_NE(&d[3]->Style(), &d[0]->Style());
  for (TLumoraHtmlTag* e : d) EXPECT_EQ(e->GetCss().MarginLeft.GetValue(), 1);
  EXPECT_EQ(d[2]->GetCss().TextAlign, 4);  // -webkit-center
  for (int i : {0, 1, 3}) EXPECT_EQ(d[i]->GetCss().TextAlign, d[0]->GetCss().TextAlign);
  EXPECT_NE(d[0]->GetCss().TextAlign, 4);
  for (int i : {0, 1, 2}) EXPECT_EQ(Hex(d[i]->GetCss().Color), "FF0000FF");
  EXPECT_EQ(Hex(d[3]->GetCss().Color), "008000FF");

  t.SetCss("div{text-align:right; margin-left:2px}", "div{color:blue}");
  t.Restyle();
  for (TLumoraHtmlTag* e : d) EXPECT_EQ(e->GetCss().MarginLeft.GetValue(), 2);
  for (int i : {0, 1, 2}) EXPECT_EQ(Hex(d[i]->GetCss().Color), "0000FFFF");
  EXPECT_EQ(Hex(d[3]->GetCss().Color), "008000FF");
  EXPECT_EQ(d[2]->GetCss().TextAlign, 4);
}

TEST(TLumoraCascade, FocusTurnsFocusWithinOnUpTheChain) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* form = t.Tag("form", root);
  TLumoraHtmlTag* input = t.Tag("input", form);
  t.SetCss("", "form:focus-within{color:red} input:focus{color:blue}");
  t.Restyle();
  EXPECT_TRUE(input->SetPseudoClass(lsid_focus, true));
  for (TLumoraHtmlTag* e : {root, form, input}) EXPECT_TRUE(e->HasPseudoClass(lsid_focus_within));
  EXPECT_TRUE(UpdateDynamicStyles(root));
  EXPECT_EQ(Hex(form->GetCss().Color), "FF0000FF");
  EXPECT_EQ(Hex(input->GetCss().Color), "0000FFFF");
  EXPECT_TRUE(input->SetPseudoClass(lsid_focus, false));
  for (TLumoraHtmlTag* e : {root, form, input}) EXPECT_FALSE(e->HasPseudoClass(lsid_focus_within));
}

TEST(TLumoraCascade, AClassNamedTwiceIsGatheredOnce) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", root, {{"class", "a b a"}});
  t.SetCss("", ".a{color:red} .b{color:blue} .a.b{margin-left:1px}");
  t.Restyle();
  ASSERT_NE(p->GetUsedSelectors(), nullptr);
  // .a, .b and .a.b once each (without the mend .a and .a.b came twice).
  EXPECT_EQ(p->GetUsedSelectors()->size(), 3u);
  EXPECT_EQ(Hex(p->GetCss().Color), "0000FFFF");
}

TEST(TLumoraCascade, RuleWithoutIndexUsesTagAndFirstClass) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", root, {{"class", "x"}});
  TLumoraHtmlTag* q = t.Tag("p", root);
  TLumoraStylesheet sheet;  // never indexed
  sheet.ParseStylesheet("p.x{color:red} *{margin-left:2px}", "", 0, nullptr, true);
  root->ApplyStylesheet(sheet);
  root->ComputeStyle(true);
  EXPECT_EQ(Hex(p->GetCss().Color), "FF0000FF");
  EXPECT_EQ(Hex(q->GetCss().Color), "000000FF");
  EXPECT_EQ(q->GetCss().MarginLeft.GetValue(), 2);
}

TEST(TLumoraCascade, MediaListsThatDoNotMatchAreRecordedButNotApplied) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", root);
  t.SetCss("", "@media (max-width: 100px) { p{color:red} } @media (min-width: 100px) { p{margin-top:3px} }");
  t.Restyle();
  EXPECT_EQ(Hex(p->GetCss().Color), "000000FF");
  EXPECT_EQ(p->GetCss().MarginTop.GetValue(), 3);
  ASSERT_NE(p->GetUsedSelectors(), nullptr);
  EXPECT_EQ(p->GetUsedSelectors()->size(), 2u);
}

// A root with a paragraph of kLinks links, styled by Master and Author.
constexpr int kLinks = 6;
struct TLinks {
  TStyledTree T;
  TLumoraHtmlTag* Root = T.Tag("html");
  TLumoraHtmlTag* P = T.Tag("p", Root);
  std::vector<TLumoraHtmlTag*> A;
  TLinks(const char* Master, const char* Author) {
    for (int i = 0; i < kLinks; ++i) A.push_back(T.Tag("a", P));
    T.SetCss(Master, Author);
    T.Restyle();
  }
};

// A random tree of elements (a few tags, ids and classes) and random selectors over the same names.
class TRandomCascade {
 public:
  explicit TRandomCascade(unsigned Seed) : FRng(Seed) {}

  void Fill(TStyledTree& T, TLumoraHtmlTag* Parent, int Depth) {
    for (int i = 0, n = 1 + Pick(4); i < n; ++i) {
      std::initializer_list<std::pair<std::string, std::string>> none{};
      TLumoraHtmlTag* e = T.Tag(kTags[Pick(std::size(kTags))], Parent, none);
      if (Pick(4) == 0) e->SetAttribute("id", "i" + std::to_string(Pick(6)));
      std::string classes;
      for (int k = Pick(3); k > 0; --k) classes += "c" + std::to_string(Pick(5)) + " ";
      if (!classes.empty()) e->SetAttribute("class", classes);
      if (Depth > 0 && Pick(3) != 0) Fill(T, e, Depth - 1);
    }
  }

  std::string Rules(int Count) {
    static const char* const kCombinators[] = {" ", " > ", " + ", " ~ "};
    std::string css;
    for (int r = 0; r < Count; ++r) {
      std::string selector;
      for (int c = 0, n = 1 + Pick(4); c < n; ++c) {
        if (c > 0) selector += kCombinators[Pick(5) < 3 ? Pick(2) : Pick(4)];
        selector += Compound();
      }
      css += selector + "{color:red}\n";
    }
    return css;
  }

 private:
  static constexpr const char* kTags[] = {"div", "p", "span", "section", "ul", "li"};
  int Pick(size_t N) { return static_cast<int>(FRng() % N); }

  std::string Compound() {
    std::string s;
    if (Pick(2) == 0) s += kTags[Pick(std::size(kTags))];
    if (Pick(4) == 0) s += "#i" + std::to_string(Pick(6));
    for (int k = Pick(3); k > 0; --k) s += ".c" + std::to_string(Pick(5));
    switch (Pick(8)) {
      case 0:
        s += ":hover";
        break;
      case 1:
        s += ":first-child";
        break;
      case 2:
        s += ":not(.c" + std::to_string(Pick(5)) + ")";
        break;
      case 3:
        s += ":is(#i" + std::to_string(Pick(6)) + ", .c" + std::to_string(Pick(5)) + ")";
        break;
      default:
        break;
    }
    return s.empty() ? "*" : s;
  }

  std::mt19937 FRng;
};

// What the cascade recorded on every element: each used selector and whether its rule was applied.
std::vector<std::vector<std::pair<const TLumoraCssSelector*, bool>>> Records(TStyledTree& T) {
  T.Restyle();
  std::vector<std::vector<std::pair<const TLumoraCssSelector*, bool>>> all;
  for (TLumoraElement* e : T.Doc.Elements()) {
    auto& list = all.emplace_back();
    if (const auto* used = e->GetUsedSelectors())
      for (const TLumoraUsedSelector& u : *used) list.emplace_back(u.Selector, u.Applied);
  }
  return all;
}

// The ancestor filter refuses only rules that could not match: random selectors over random trees match
// the same elements, record for record, with the filter and without it, and the filter does refuse some.
TEST(TLumoraCascade, TheAncestorFilterChangesNoMatch) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    TRandomCascade random(seed);
    TStyledTree t;
    random.Fill(t, t.Tag("html"), 6);
    t.SetCss("", random.Rules(150));
    const int64_t start = CascadeSelectorsMatched();
    const auto filtered = Records(t);
    const int64_t withFilter = CascadeSelectorsMatched() - start;
    SetCascadeAncestorFilter(false);
    const auto unfiltered = Records(t);
    SetCascadeAncestorFilter(true);
    const int64_t withoutFilter = CascadeSelectorsMatched() - start - withFilter;
    ASSERT_EQ(filtered.size(), unfiltered.size());
    for (size_t i = 0; i < filtered.size(); ++i) EXPECT_EQ(filtered[i], unfiltered[i]) << "element " << i;
    EXPECT_LT(withFilter, withoutFilter);
  }
}

// 200 rules "#absentN div" and one ".here div" over 50 divs in a body of class here: only the last rule is
// matched against the divs (each div once), the others are refused by the filter before any walk, and the
// rule that can match still applies.
TEST(TLumoraCascade, RulesNamingNoAncestorAreRefusedBeforeMatching) {
  TStyledTree t;
  TLumoraHtmlTag* body = t.Tag("body", t.Tag("html"), {{"class", "here"}});
  std::vector<TLumoraHtmlTag*> divs;
  for (int i = 0; i < 50; ++i) divs.push_back(t.Tag("div", body));
  std::string css;
  for (int i = 0; i < 200; ++i) css += "#absent" + std::to_string(i) + " div{color:red}";
  css += ".here div{color:blue}";
  t.SetCss("", css);
  const int64_t start = CascadeSelectorsMatched();
  t.Restyle();
  EXPECT_EQ(CascadeSelectorsMatched() - start, 50);
  for (TLumoraHtmlTag* d : divs) EXPECT_EQ(Hex(d->GetComputedCss().Color), "0000FFFF");
}

}  // namespace

TEST(TLumoraCascade, ElementsStyledAlikeShareOneRecordAndARestyleChangesOnlyItsOwn) {
  TLinks links("p{display:block; margin:1em 0} a{display:inline}", "a:hover{color:red} .hot{font-size:30px}");
  TStyledTree& t = links.T;
  TLumoraHtmlTag* root = links.Root;
  std::vector<TLumoraHtmlTag*>& a = links.A;
  const TLumoraCssProperties* common = &a[0]->GetCss();
  for (TLumoraHtmlTag* e : a) EXPECT_EQ(&e->GetCss(), common);
  EXPECT_EQ(common->ShareCount, static_cast<uint32_t>(kLinks));
  const size_t records = t.Doc.StyleRecordCount();  // the root, the paragraph and the links
  EXPECT_EQ(records, 3u);

  // Each change reaches one link; the others keep reading the common record with its values.
  const struct {
    const char* Name;
    int Link;
    std::function<void()> Change;
    std::function<bool(const TLumoraCssProperties&)> Changed;
  } cases[] = {
      {"hover", 1,
       [&] {
         ASSERT_TRUE(a[1]->MouseOver());
         UpdateDynamicStyles(root);
       },
       [](const TLumoraCssProperties& C) { return Hex(C.Color) == "FF0000FF"; }},
      {"class", 2,
       [&] {
         a[2]->SetAttribute("class", "hot");
         t.Restyle();
       },
       [](const TLumoraCssProperties& C) { return C.GetFontSize() == 30; }},
      {"style attribute", 3,
       [&] {
         a[3]->SetAttribute("style", "margin-left: 7px");
         t.Restyle();
       },
       [](const TLumoraCssProperties& C) { return C.MarginLeft.GetValue() == 7; }},
      {"hidden box", 4, [&] { a[4]->HideBox(); },
       [](const TLumoraCssProperties& C) { return C.Display == ldNone; }},
      {"written", 5, [&] { a[5]->MutableCss().Cursor = "pointer"; },
       [](const TLumoraCssProperties& C) { return C.Cursor == "pointer"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Change();
    EXPECT_TRUE(c.Changed(a[static_cast<size_t>(c.Link)]->GetCss()));
    for (int i = 0; i < kLinks; ++i) {
      if (i == c.Link) continue;
      EXPECT_FALSE(c.Changed(a[static_cast<size_t>(i)]->GetCss())) << "link " << i;
    }
    EXPECT_FALSE(c.Changed(*common));
    EXPECT_EQ(&a[0]->GetCss(), common);
  }

  // Undone, every link reads the common record again and the table holds no record nobody reads.
  ASSERT_TRUE(a[1]->MouseLeave());
  a[2]->SetAttribute("class", "");
  a[3]->SetAttribute("style", "");
  t.Restyle();
  for (TLumoraHtmlTag* e : a) EXPECT_EQ(&e->GetCss(), common);
  EXPECT_EQ(common->ShareCount, static_cast<uint32_t>(kLinks));
  EXPECT_EQ(t.Doc.StyleRecordCount(), records);
}

TEST(TLumoraCascade, ElementsDeclaredAlikeShareOneBlockAndARestyleChangesOnlyItsOwn) {
  TLinks links("p{display:block} a{display:inline}",
               "a:hover{color:red} .hot{font-size:30px} .v{--gap:4px; margin-left:var(--gap)}");
  TStyledTree& t = links.T;
  TLumoraHtmlTag* root = links.Root;
  std::vector<TLumoraHtmlTag*>& a = links.A;
  const TLumoraStyle* common = &a[0]->Style();
  for (TLumoraHtmlTag* e : a) EXPECT_EQ(&e->Style(), common);
  EXPECT_EQ(common->GetProperty(lsid_display).IntValue, a[0]->GetCss().Display);
  const size_t blocks = t.Doc.DeclarationBlockCount();  // the paragraph's and the links'
  EXPECT_EQ(blocks, 2u);

  // Each change reaches one link's declarations; the links not changed so far keep reading one block (a full
  // restyle builds a new one: link 0, never changed, holds it), which does not declare what changed.
  const auto declares = [](const TLumoraStyle& S, int32_t Id) { return S.GetProperty(Id).Kind != pvNone; };
  const struct {
    const char* Name;
    int Link;
    std::function<void()> Change;
    int32_t Property;  // declared for the changed link only
  } cases[] = {
      {"hover", 1,
       [&] {
         ASSERT_TRUE(a[1]->MouseOver());
         UpdateDynamicStyles(root);
       },
       lsid_color},
      {"class", 2,
       [&] {
         a[2]->SetAttribute("class", "hot");
         t.Restyle();
       },
       lsid_font_size},
      {"style attribute", 3,
       [&] {
         a[3]->SetAttribute("style", "margin-top: 7px");
         t.Restyle();
       },
       lsid_margin_top},
      {"var()", 4,
       [&] {
         a[4]->SetAttribute("class", "v");
         t.Restyle();
       },
       lsid_margin_left},
      {"written", 5, [&] { a[5]->MutableStyle().AddPropertyText(lsid_padding_top, "2px", "", false); },
       lsid_padding_top},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Change();
    EXPECT_TRUE(declares(a[static_cast<size_t>(c.Link)]->Style(), c.Property));
    for (int i = 0; i < kLinks; ++i) {
      if (i != 0 && i <= c.Link) continue;  // changed by this case or an earlier one
      EXPECT_EQ(&a[static_cast<size_t>(i)]->Style(), &a[0]->Style()) << "link " << i;
    }
    EXPECT_FALSE(declares(a[0]->Style(), c.Property));
  }
  EXPECT_EQ(a[4]->GetCss().MarginLeft.GetValue(), 4);  // substituted in its own block
  EXPECT_EQ(a[0]->GetCss().MarginLeft.GetValue(), 0);

  // Undone, every link reads one block again and the table holds no block nobody reads.
  ASSERT_TRUE(a[1]->MouseLeave());
  for (int i : {2, 3, 4}) a[static_cast<size_t>(i)]->SetAttribute(i == 3 ? "style" : "class", "");
  t.Restyle();
  for (TLumoraHtmlTag* e : a) EXPECT_EQ(&e->Style(), &a[0]->Style());
  EXPECT_EQ(t.Doc.DeclarationBlockCount(), blocks);
}

// Elements with the same style attribute read one parse of it; each still gets its own cascade (a sheet's
// important value wins in one of them only), and a restyle after the attribute changed parses the new text.
TEST(TLumoraHtmlTag, OneParseOfEachStyleAttributeText) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* a = t.Tag("div", root, {{"style", "color: rgb(1, 2, 3); width: 7px"}});
  TLumoraHtmlTag* b = t.Tag("div", root, {{"class", "k"}, {"style", "color: rgb(1, 2, 3); width: 7px"}});
  t.Tag("div", b, {{"style", "color: rgb(1, 2, 3); width: 7px"}});
  t.SetCss("div{display:block}", ".k{width: 9px !important}");
  t.Restyle();
  EXPECT_EQ(t.Doc.StyleAttributeBlockCount(), 1u);
  for (TLumoraHtmlTag* e : {a, b}) EXPECT_EQ(e->GetCss().Color, TLumoraWebColor::Create(1, 2, 3, 255));
  EXPECT_EQ(a->GetCss().Width.GetValue(), 7);
  EXPECT_EQ(b->GetCss().Width.GetValue(), 9);
  a->SetAttribute("style", "width: 8px");
  t.Restyle();
  EXPECT_EQ(a->GetCss().Width.GetValue(), 8);
  EXPECT_EQ(a->GetCss().Color, TLumoraWebColor::Black());
  EXPECT_EQ(t.Doc.StyleAttributeBlockCount(), 2u);
}

// A full table keeps its texts: a new text is parsed for the element that has it, and a kept one still
// reads its block.
TEST(TLumoraHtmlTag, StyleAttributeTextsPastTheTableAreParsedInPlace) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* kept = t.Tag("div", root, {{"style", "width: 0px"}});
  TLumoraHtmlTag* extra = t.Tag("div", root, {{"style", "width: 5000px; color: rgb(1, 2, 3)"}});
  t.SetCss("div{display:block}", "");
  const TLumoraStyle* first = t.Doc.ParsedStyleAttribute("width: 0px");
  ASSERT_NE(first, nullptr);
  for (size_t i = 1; i < TLumoraDocumentBase::kMaxStyleAttributeBlocks; ++i)
    ASSERT_NE(t.Doc.ParsedStyleAttribute("width: " + std::to_string(i) + "px"), nullptr);
  EXPECT_EQ(t.Doc.ParsedStyleAttribute("width: 4096px"), nullptr);
  t.Restyle();
  EXPECT_EQ(t.Doc.StyleAttributeBlockCount(), TLumoraDocumentBase::kMaxStyleAttributeBlocks);
  EXPECT_EQ(t.Doc.ParsedStyleAttribute("width: 0px"), first);
  EXPECT_EQ(kept->GetCss().Width.GetValue(), 0);
  EXPECT_EQ(extra->GetCss().Width.GetValue(), 5000);
  EXPECT_EQ(extra->GetCss().Color, TLumoraWebColor::Create(1, 2, 3, 255));
}

TEST(TLumoraCssProperties, CopiesCompareEqualAndEveryKindOfValueTellsRecordsApart) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* div = t.Tag("div", root);
  t.SetCss("",
           "div{display:grid; grid-template-columns: 10px 1fr; margin: 1px 2px; color: teal;"
           "background: linear-gradient(red, blue), url(a.png) no-repeat 5px 6px; transform: rotate(10deg);"
           "font-family: serif; content: 'x'}");
  t.Restyle();
  const TLumoraCssProperties& css = div->GetCss();
  std::unique_ptr<TLumoraCssProperties> copy = css.Clone();
  EXPECT_TRUE(copy->SameValues(css));
  EXPECT_EQ(copy->ValuesHash(), css.ValuesHash());
  EXPECT_NE(copy->Background.get(), css.Background.get());  // copied, not linked
  ASSERT_EQ(copy->Background->Images.size(), 2u);

  // One change of each kind: a keyword, a length, a bit of a float, a colour, a string, a list entry,
  // a list's length, a gradient stop deep inside the background, an owned list going away.
  const struct {
    const char* Name;
    std::function<void(TLumoraCssProperties&)> Change;
  } cases[] = {
      {"keyword", [](TLumoraCssProperties& C) { C.TextAlign = 2; }},
      {"length", [](TLumoraCssProperties& C) { C.MarginLeft.SetValue(3, cssUnitsPx); }},
      {"negative zero", [](TLumoraCssProperties& C) { C.AspectRatio = -0.0f; }},  // 0 == -0, but not bitwise
      {"colour", [](TLumoraCssProperties& C) { C.Color.G ^= 1; }},
      {"string", [](TLumoraCssProperties& C) { C.Content += "y"; }},
      {"grid track", [](TLumoraCssProperties& C) { C.GridTemplateColumns->at(0).SetValue(11, cssUnitsPx); }},
      {"no grid tracks", [](TLumoraCssProperties& C) { C.GridTemplateColumns.reset(); }},
      {"transform", [](TLumoraCssProperties& C) { C.TransformOps.at(0).A += 1; }},
      {"gradient stop",
       [](TLumoraCssProperties& C) { C.Background->Images.at(0)->Gradient->Stops.at(0).Color.R ^= 1; }},
      {"background layers", [](TLumoraCssProperties& C) { C.Background->Repeats.push_back(0); }},
      {"font metrics", [](TLumoraCssProperties& C) { C.FontMetrics.Ascent += 1; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TLumoraCssProperties> changed = css.Clone();
    c.Change(*changed);
    EXPECT_FALSE(changed->SameValues(css));
    EXPECT_FALSE(css.SameValues(*changed));
    EXPECT_TRUE(copy->SameValues(css));  // the original is untouched
    // Written over in place (a record used again), it takes every value back: lists regrow, owned lists
    // come back.
    changed->CopyValues(css);
    EXPECT_TRUE(changed->SameValues(css));
    EXPECT_EQ(changed->ValuesHash(), css.ValuesHash());
  }
  // And the other way: the rich record written over with the initial values loses its lists and tracks.
  const TLumoraCssProperties initial;
  copy->CopyValues(initial);
  EXPECT_TRUE(copy->SameValues(initial));
  EXPECT_FALSE(copy->GridTemplateColumns);
  EXPECT_TRUE(copy->Background->Images.empty());
}
