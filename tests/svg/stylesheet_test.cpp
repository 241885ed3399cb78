// SVG style sheets and the document index.
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

namespace {

// The fill colour the element with id "t" gets from its own declarations, read through the renderer's
// declaration text (the state computation reads the same text).
std::string DeclaredFill(const std::string& Body) {
  TRecordingRenderer r;
  // Body lands directly under the root, so a rect in it has no g or a element above it unless the
  // case writes one.
  r.Load("<svg>" + Body + "</svg>");
  const TDOMElement* t = r.FindById("t");
  EXPECT_NE(t, nullptr);
  // A missing element also yields "", the value expected where no rule matches, so the check above
  // is what makes a lost "t" fail.
  return t ? TLumoraSvgRendererBase::GetDeclarationValue(r.GetElementStyleText(t), "fill") : "";
}

}  // namespace

// Ancestor parts of a selector are not checked: "g .a" colours a rect that has no g above it. Tag
// and class names match in either case while ids must match exactly, and a bare * reaches nothing.
TEST(SvgStyleSheet, Selectors) {
  struct {
    const char* Body;
    // The last fill that reached the element, without "!important", or "" if none did. With
    // class='a b' the text for b follows the text for a, so blue wins whichever of the two rules
    // the sheet writes first.
    const char* Fill;
  } cases[] = {
      {"<style>g .a { fill: red }</style><rect id='t' class='a'/>", "red"},
      {"<style>.A { fill: red }</style><rect id='t' class='a'/>", "red"},
      {"<style>.a { fill: red }</style><rect id='t' class='A'/>", "red"},
      {"<style>#T { fill: red }</style><rect id='t'/>", ""},
      {"<style>#t { fill: red }</style><rect id='t'/>", "red"},
      {"<style>.a { fill: red } .b { fill: blue }</style><rect id='t' class='a b'/>", "blue"},
      {"<style>.b { fill: blue } .a { fill: red }</style><rect id='t' class='a b'/>", "blue"},
      {"<style>.a { fill: red }</style><rect id='t' class='  a'/>", "red"},
      {"<style>rect { fill: red !important }</style><rect id='t' style='fill:green'/>", "green"},
      {"<style>rect { fill: red !IMPORTANT }</style><rect id='t'/>", "red"},
      {"<style>rect:hover { fill: red }</style><rect id='t'/>", ""},
      {"<style>[x] { fill: red }</style><rect id='t' x='1'/>", ""},
      {"<style>* { fill: red }</style><rect id='t'/>", ""},
      {"<style>a:hover .x { fill: red }</style><rect id='t' class='x'/>", ""},
      {"<style>@media print { rect { fill: red } } rect { fill: blue }</style><rect id='t'/>", "blue"},
      {"<style>@import url(x.css); rect { fill: blue }</style><rect id='t'/>", "blue"},
      {"<style>rect, circle { fill: red }</style><circle id='t'/>", "red"},
      {"<style>rect.big { fill: red }</style><rect id='t' class='big'/>", "red"},
      {"<style>rect.big { fill: red }</style><circle id='t' class='big'/>", ""},
      {"<style>RECT { fill: red }</style><rect id='t'/>", "red"},
      {"<style>rect { fill: red } rect { fill: blue }</style><rect id='t'/>", "blue"},
      {"<style>/* c */ rect { fill: red }</style><rect id='t'/>", "red"},
      {"<style>rect /* x */ { fill: red }</style><rect id='t'/>", ""},
      {"<style>g > rect { fill: red }</style><rect id='t'/>", "red"},
      {"<style>g>rect { fill: red }</style><rect id='t'/>", ""},
      {"<style>g\n.a { fill: red }</style><rect id='t' class='a'/>", "red"},
      {"<style>rect { }</style><rect id='t'/>", ""},
      {"<style>rect { fill: red </style><rect id='t'/>", ""},
      {"<style><![CDATA[ rect { fill: red } ]]></style><rect id='t'/>", "red"},
      {"<rect id='t'/><style>rect { fill: red }</style>", "red"},
      {"<defs><style>rect { fill: red }</style></defs><rect id='t'/>", "red"},
      {"<style>rect { fill: red }</style><style>rect { fill: blue }</style><rect id='t'/>", "blue"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Body);
    EXPECT_EQ(DeclaredFill(c.Body), c.Fill);
  }
}

// Precedence: tag rules, then class and tag-and-class rules in attribute order, then id rules, then the
// style attribute.
TEST(SvgStyleSheet, ElementStyleTextOrder) {
  TRecordingRenderer r;
  // Each value identifies its rule, so the joined text shows the source of every part. The sheet's
  // own order is 4, 3, 2, 1, 2b, which differs from the expected one.
  r.Load(
      "<svg><style>#t{a:4} rect.c2{a:3} .c1{a:2} rect{a:1} .c2{a:2b}</style>"
      "<rect id='t' class='c1 c2' style='a:5'/></svg>");
  // Repeated properties are all kept, and a reader that takes the last one gets a:5. The plain .c2
  // rule (2b) comes before rect.c2 (3) although the sheet writes it later.
  EXPECT_EQ(r.GetElementStyleText(r.FindById("t")), "a:1;a:2;a:2b;a:3;a:4;a:5");
}

TEST(SvgStyleSheet, Declarations) {
  TLumoraSvgPropertyMap map;
  // Names are trimmed and lowercased, so the second fill replaces "Red" under the same key. Empty
  // pieces and "junk", which has no colon, do no harm to the declarations around them.
  TLumoraSvgRendererBase::ParseDeclarations(map, " Fill : Red ; stroke:blue;;junk; fill: green ;x:");
  EXPECT_EQ(map.at("fill"), "green");
  EXPECT_EQ(map.at("stroke"), "blue");
  // An empty value and an absent name both read as "", so callers cannot tell them apart through
  // this lookup.
  EXPECT_EQ(TLumoraSvgRendererBase::LookupProperty(map, "x"), "");
  EXPECT_EQ(TLumoraSvgRendererBase::LookupProperty(map, "missing"), "");
  EXPECT_EQ(TLumoraSvgRendererBase::GetDeclarationValue("fill:red;FILL:blue", "Fill"), "blue");
  // A ";" inside a value splits it.
  EXPECT_EQ(TLumoraSvgRendererBase::GetDeclarationValue("mask:url(data:x;base64,AA)", "mask"), "url(data:x");
}

TEST(SvgStyleSheet, IdIndex) {
  TRecordingRenderer r;
  r.Load("<svg id='root'><g id='a'/><g><rect id='a'/></g><circle id=''/></svg>");
  // Stops the test here on null, because the next check dereferences the result.
  ASSERT_NE(r.FindById("a"), nullptr);
  EXPECT_EQ(r.FindById("a")->TagName, "rect");  // the later of two wins
  EXPECT_EQ(r.FindById("root"), r.Root());
  // The entries are "root" and "a": the duplicate shares one key and the empty id is not indexed.
  EXPECT_EQ(r.IdMap().size(), 2u);
}

TEST(SvgStyleSheet, ClearReleasesTheDocument) {
  TRecordingRenderer r;
  r.Load("<svg><style>rect{fill:red}</style><g id='a'/></svg>");
  // Shows that the sheet did produce rules, without which the emptiness check after Clear would
  // prove nothing.
  EXPECT_FALSE(r.StyleRules().empty());
  r.Clear();
  EXPECT_EQ(r.Root(), nullptr);
  EXPECT_EQ(r.Document(), nullptr);
  EXPECT_TRUE(r.IdMap().empty());
  EXPECT_TRUE(r.StyleRules().empty());
}
