// Tests of stylesheets: rules and orders, at-rules, @supports, @font-face, the selector index and media.
#include "render/css/stylesheet.h"

#include "render/css/string_id.h"
#include "tests/css/css_test_util.h"

#include <gtest/gtest.h>

namespace {

std::unique_ptr<TLumoraStylesheet> Sheet(std::string_view Css, uint8_t Quirks = 0) {
  auto s = std::make_unique<TLumoraStylesheet>();
  s->ParseStylesheet(Css, "http://x/", Quirks, nullptr, true);
  return s;
}

TEST(TLumoraStylesheet, RulesAndOrders) {
  auto s = Sheet("a, b {color: red} c {}");
  ASSERT_EQ(s->Selectors().size(), 3u);
  EXPECT_EQ(s->Styles().size(), 2u);
  EXPECT_EQ(s->Selectors()[0]->Order, 0);
  EXPECT_EQ(s->Selectors()[1]->Order, 1);
  EXPECT_EQ(s->Selectors()[0]->Style, s->Selectors()[1]->Style);
  EXPECT_EQ(s->Selectors()[0]->Style->GetProperty(lsid_color).Kind, pvColor);
  EXPECT_EQ(s->Selectors()[0]->Media, nullptr);
  EXPECT_EQ(s->Selectors()[0]->Specificity.D, 1);  // specificity computed on adding

  auto dropped = Sheet("a, :unknown-thing {color: red}");
  EXPECT_TRUE(dropped->Selectors().empty());
  EXPECT_TRUE(dropped->Styles().empty());  // no declaration block either

  // Orders keep counting across texts, so a later style element wins ties.
  s->ParseStylesheet("d {}", "", 0, nullptr, true);
  EXPECT_EQ(s->Selectors().back()->Order, 3);
  EXPECT_EQ(s->SelectorCount(), 4);
}

TEST(TLumoraStylesheet, AtRules) {
  EXPECT_TRUE(Sheet("@charset \"utf-8\"; @import url(a.css); @unknown x { a {} }")->Selectors().empty());
  auto layer = Sheet("x {} @layer base { a {} } y {} @layer a, b;");
  ASSERT_EQ(layer->Selectors().size(), 3u);
  EXPECT_EQ(layer->Selectors()[1]->Compound->TagId, lsid_a);  // in source order

  auto media =
      Sheet("@media print { a {} } @media screen { @media (min-width: 100px) { b {} } } @media { c {} }");
  ASSERT_EQ(media->Selectors().size(), 3u);
  ASSERT_NE(media->Selectors()[0]->Media, nullptr);
  EXPECT_EQ(media->Selectors()[0]->Media->Lists().size(), 1u);
  EXPECT_EQ(media->Selectors()[1]->Media->Lists().size(), 2u);  // both enclosing lists
  media->UpdateMedia(Screen());
  EXPECT_FALSE(media->Selectors()[0]->Media->IsActive());
  EXPECT_TRUE(media->Selectors()[1]->Media->IsActive());
  EXPECT_TRUE(media->Selectors()[2]->Media->IsActive());  // an empty prelude matches everything
  EXPECT_FALSE(media->Selectors()[0]->Media->IsActive());
}

TEST(TLumoraStylesheet, Supports) {
  const struct {
    const char* Condition;
    bool Added;
  } cases[] = {
      {"(display: grid)", true},
      {"not (display: foo)", true},
      {"(display: foo)", false},
      {"selector(a > b)", true},
      {"selector(::first-line)", false},
      {"(a: b) and (c: d) or (e: f)", false},
      {"(colour: red)", false},  // an unknown property
      {"(color: red) and (width: 1px)", true},
      {"(color: red) or (width: nope)", true},
      {"((color: red))", true},
      {"(color: red) (width: 1px)", false},
      {"", false},
      {"not", false},
      {"(--x: anything)", true},
      {"f(x)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Condition);
    EXPECT_EQ(Sheet(std::string("@supports ") + c.Condition + " { a {} }")->Selectors().size(),
              c.Added ? 1u : 0u);
  }
  // Deep nesting stops at the depth limit rather than recursing without end.
  std::string deep = "@supports ";
  for (int i = 0; i < 300; ++i) deep += "(";
  deep += "color: red";
  for (int i = 0; i < 300; ++i) deep += ")";
  EXPECT_TRUE(Sheet(deep + " { a {} }")->Selectors().empty());
}

TEST(TLumoraStylesheet, FontFacesOnlyWhenCollected) {
  const char* css = "@font-face { font-family: Brand; src: url(brand.ttf) format('truetype') }";
  EXPECT_TRUE(Sheet(css)->Styles().empty());
  std::vector<std::unique_ptr<TLumoraFontFaceEntry>> entries;
  TLumoraStylesheet s;
  s.FontFaces = &entries;
  s.ParseStylesheet(css, "http://fonts/", 0, nullptr, true);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]->Family, "Brand");
  EXPECT_EQ(entries[0]->BaseUrl, "http://fonts/");
  s.FontFaces = nullptr;
  s.ParseStylesheet(css, "", 0, nullptr, true);
  EXPECT_EQ(entries.size(), 1u);
}

TEST(TLumoraStylesheet, IndexPlacement) {
  auto s = Sheet("#x.y {} .y.z {} div.y {} div {} * {} :hover {} [x] {} div > #x {} #x > div {} #X {}");
  EXPECT_EQ(s->SelectorsById(InternStringId("x")), nullptr);  // not indexed yet
  s->BuildSelectorIndex();
  ASSERT_NE(s->SelectorsById(InternStringId("x")), nullptr);
  EXPECT_EQ(s->SelectorsById(InternStringId("x"))->size(), 2u);     // #x.y and div > #x
  EXPECT_EQ(s->SelectorsByClass(InternStringId("y"))->size(), 2u);  // .y.z and div.y
  EXPECT_EQ(s->SelectorsByTag(lsid_div)->size(), 2u);               // div and #x > div
  EXPECT_EQ(s->UniversalSelectors()->size(), 3u);                   // *, :hover, [x]
  EXPECT_EQ(s->SelectorsById(InternStringId("X"))->size(), 1u);     // ids keep their case
  EXPECT_EQ(s->SelectorsByClass(InternStringId("z")), nullptr);     // only the first class
  EXPECT_EQ(s->SelectorsByTag(lsid_span), nullptr);
  EXPECT_TRUE(s->Indexed());
  // In quirks mode ids and classes are lowered.
  auto q = Sheet("#X {}", 1);
  q->BuildSelectorIndex();
  EXPECT_NE(q->SelectorsById(InternStringId("x")), nullptr);
}

// Each list comes in cascade order, every entry with the names its selector asks of its ancestors (for the
// cascade's ancestor filter).
TEST(TLumoraStylesheet, IndexListsKeepCascadeOrderAndAncestorNames) {
  auto s = Sheet("div {a:b} div.c {a:b} div {a:b} p div {a:b} #x > div {a:b} .a .b div {a:b}");
  s->BuildSelectorIndex();
  const auto* divs = s->SelectorsByTag(lsid_div);
  ASSERT_NE(divs, nullptr);
  ASSERT_EQ(divs->size(), 5u);
  const auto type = [](int32_t T) { return AncestorNameHash(ankType, T); };
  const auto name = [](TLumoraAncestorNameKind K, const char* N) {
    return AncestorNameHash(K, InternStringId(N));
  };
  const struct {
    int32_t Order;
    TLumoraAncestorHashes Hashes;
  } expected[] = {
      {0, {}},  // equal specificity: source order
      {2, {}},
      {3, {type(lsid_p)}},                              // p div is more specific
      {5, {name(ankClass, "b"), name(ankClass, "a")}},  // two classes
      {4, {name(ankId, "x")}},                          // an id outweighs them
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*divs)[i].Selector->Order, expected[i].Order);
    EXPECT_EQ((*divs)[i].AncestorHashes, expected[i].Hashes);
  }
}

TEST(TLumoraStylesheet, MediaOfTheElementAndChanges) {
  auto plain = Sheet("a {}");
  EXPECT_FALSE(plain->MediaChanged(Screen(400), Screen(1000)));
  plain->UpdateMedia(Screen());

  TLumoraStylesheet s;
  auto media = std::make_unique<TLumoraMediaQueryListList>();
  media->Add(ParseMediaQueryList("(min-width: 600px)"));
  TLumoraMediaQueryListList* outer = media.get();
  s.ParseStylesheet("a {} @media (max-width: 900px) { b {} }", "", 0, std::move(media), true);
  ASSERT_EQ(s.Selectors().size(), 2u);
  EXPECT_EQ(s.Selectors()[0]->Media, outer);
  EXPECT_EQ(s.Selectors()[1]->Media->Lists().size(), 2u);  // the element's list and the rule's
  EXPECT_FALSE(s.MediaChanged(Screen(700), Screen(800)));
  EXPECT_TRUE(s.MediaChanged(Screen(700), Screen(500)));
  EXPECT_TRUE(s.MediaChanged(Screen(700), Screen(1000)));
  s.UpdateMedia(Screen(1000));
  EXPECT_TRUE(s.Selectors()[0]->Media->IsActive());
  EXPECT_FALSE(s.Selectors()[1]->Media->IsActive());
}

}  // namespace
