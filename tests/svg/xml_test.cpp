// The SVG renderer's XML reader, the SVG sniffing test and the DOCTYPE entity expansion.
#include "render/svg/simple_xml.h"
#include "render/svg/svg_renderer.h"
#include "tests/svg/recording_renderer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A compact form of a tree: elements as name[attr=value ...](children), text nodes quoted.
std::string Dump(const TDOMNode* N) {
  if (N->NodeType == TDOMNode::ntText) return "'" + N->NodeValue + "'";
  const auto* e = static_cast<const TDOMElement*>(N);
  std::string s = e->TagName;
  if (!e->AttrNames.empty()) {
    s += '[';
    for (size_t i = 0; i < e->AttrNames.size(); ++i) {
      if (i) s += ' ';
      s += e->AttrNames[i] + "=" + e->AttrValues[i];
    }
    s += ']';
  }
  if (e->FirstChild) {
    s += '(';
    for (const TDOMNode* c = e->FirstChild; c; c = c->NextSibling) {
      if (c != e->FirstChild) s += ',';
      s += Dump(c);
    }
    s += ')';
  }
  return s;
}

std::string DumpXml(std::string_view Text) {
  std::unique_ptr<TXMLDocument> doc = ParseXml(Text);
  return doc ? Dump(doc->DocumentElement()) : "nil";
}

}  // namespace

TEST(ParseXml, Trees) {
  struct {
    const char* Xml;
    const char* Tree;
  } cases[] = {
      {"<svg/>", "svg"},
      {"<svg><text>&lt;&#x41;&#66;&amp;</text></svg>", "svg(text('<AB&'))"},
      // Unknown and upper-case names stay as written; so do empty and zero references.
      {"<t>&LT;&nbsp;&#0;&#;</t>", "t('&LT;&nbsp;&#0;&#;')"},
      {"<t>&#xD800;&#1114112;</t>", "t('\xEF\xBF\xBD\xEF\xBF\xBD')"},
      {"<t>a & b</t>", "t('a & b')"},
      {"<t a='x&y'/>", "t[a=x&y]"},
      {"<t>&amp</t>", "t('&amp')"},
      // A name longer than 33 bytes is not looked up.
      {"<t>&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;</t>", "t('&aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa;')"},
      {"<t>&quot;&apos;&#x1F600;</t>", "t('\"'\xF0\x9F\x98\x80')"},
      {"<rect width=100/>", "rect[width= 100=100]"},
      {"<svg>a < b</svg>", "svg('a ',' b')"},
      {"<svg:rect xlink:href=\"#a\"/>", "rect[href=#a]"},
      {"<linearGradient gradientUnits='x'/>", "lineargradient[gradientUnits=x]"},
      {"<r a='1' a='2' disabled/>", "r[a=1 a=2 disabled=disabled]"},
      {"<svg>\n  <g>\n    <rect/>\n  </g>\n</svg>", "svg(g(rect))"},
      {"<text>a<tspan>b</tspan> <tspan>c</tspan></text>", "text('a',tspan('b'),' ',tspan('c'))"},
      {"<g><![CDATA[   ]]></g>", "g('   ')"},
      {"<g><![CDATA[<&>]]>x</g>", "g('<&>','x')"},
      {"<g><![CDATA[]]></g>", "g"},
      {"<g><rect></g><circle/></g>", "g(rect,circle)"},
      {"<g><!-- <rect/> --><?pi x?><!DECL a><c/></g>", "g(c)"},
      {"abc<svg>", "nil"},
      {"", "nil"},
      {"   ", "nil"},
      {"\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><!DOCTYPE svg [<!ENTITY a 'b'>]>\n<svg/>", "svg"},
      {"<svg/><other/>", "svg"},
      {"<svg><g>", "svg(g)"},
      {"<svg><!-- open", "svg"},
      {"<svg><![CDATA[open", "svg('open')"},
      {"<svg a=\"\xFF\"/>", "svg[a=\xEF\xBF\xBD]"},
      {"<g =x y='1'/>", "g[x=x y=1]"},
      {"<g a = 'v' />", "g[a=v]"},
      {"<g a='unterminated/>", "g[a=unterminated/>]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Xml);
    EXPECT_EQ(DumpXml(c.Xml), c.Tree);
  }
}

TEST(ParseXml, GetAttributeIsCaseSensitiveAndTakesTheFirst) {
  std::unique_ptr<TXMLDocument> doc = ParseXml("<svg viewBox='0 0 1 1' a='1' a='2' e=''/>");
  ASSERT_TRUE(doc);
  const TDOMElement* root = doc->DocumentElement();
  EXPECT_EQ(root->GetAttribute("viewBox"), "0 0 1 1");
  EXPECT_EQ(root->GetAttribute("viewbox"), "");
  EXPECT_EQ(root->GetAttribute("a"), "1");
  EXPECT_EQ(root->GetAttribute("e"), "");
  EXPECT_EQ(root->GetAttribute("missing"), "");
}

TEST(ParseXml, LinksSiblingsAndParents) {
  std::unique_ptr<TXMLDocument> doc = ParseXml("<r><a/><b/><c/></r>");
  ASSERT_TRUE(doc);
  const TDOMElement* r = doc->DocumentElement();
  const TDOMNode* a = r->FirstChild;
  const TDOMNode* c = r->LastChild;
  ASSERT_TRUE(a && c);
  EXPECT_EQ(a->PreviousSibling, nullptr);
  EXPECT_EQ(a->NextSibling->NextSibling, c);
  EXPECT_EQ(c->PreviousSibling->PreviousSibling, a);
  EXPECT_EQ(c->NextSibling, nullptr);
  EXPECT_EQ(a->ParentNode, r);
  EXPECT_EQ(static_cast<const TDOMElement*>(c)->TagName, "c");
}

// 300 nested groups: the root and 256 levels of g are kept; the deepest has no children; reading goes on
// after the end tag of the g at that level.
TEST(ParseXml, NestingStopsAt256Levels) {
  std::string xml = "<svg>";
  for (int i = 0; i < 300; ++i) xml += "<g id='g" + std::to_string(i) + "'>";
  xml += "<rect/>";
  for (int i = 0; i < 300; ++i) xml += "</g>";
  xml += "<circle/></svg>";
  std::unique_ptr<TXMLDocument> doc = ParseXml(xml);
  ASSERT_TRUE(doc);
  const TDOMNode* n = doc->DocumentElement();
  int levels = 0;
  while (n->FirstChild && n->FirstChild->NodeType == TDOMNode::ntElement &&
         static_cast<const TDOMElement*>(n->FirstChild)->TagName == "g") {
    n = n->FirstChild;
    ++levels;
  }
  EXPECT_EQ(levels, 256);
  EXPECT_EQ(n->FirstChild, nullptr);
  EXPECT_EQ(static_cast<const TDOMElement*>(n)->GetAttribute("id"), "g255");
  // The skipped content ends with the deepest kept g; the end tags after it close the kept levels and the
  // circle lands in the root.
  const auto* last = static_cast<const TDOMElement*>(doc->DocumentElement()->LastChild);
  EXPECT_EQ(last->TagName, "circle");
}

TEST(ParseXml, SkippedContentStepsOverQuotedBracketsAndEmptyTags) {
  std::string xml = "<svg>";
  for (int i = 0; i < 256; ++i) xml += "<g>";
  xml += "<g><a t='>'/><b x=\"/\"><c/></b><!-- </g> --><![CDATA[</g>]]></g>";
  for (int i = 0; i < 256; ++i) xml += "</g>";
  xml += "<end/></svg>";
  std::unique_ptr<TXMLDocument> doc = ParseXml(xml);
  ASSERT_TRUE(doc);
  EXPECT_EQ(static_cast<const TDOMElement*>(doc->DocumentElement()->LastChild)->TagName, "end");
}

TEST(IsSvgText, Cases) {
  struct {
    const char* Text;
    bool Svg;
  } cases[] = {
      {"<svg>", true},
      {"<SVG>", true},
      {"  \n<svg xmlns='x'/>", true},
      {"\xEF\xBB\xBF<?xml version='1.0'?><!-- c --><!DOCTYPE svg [<!ENTITY a \"]>\"> <!-- ] > -->]><SVG",
       true},
      {"<!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' 'x'><svg/>", true},
      {"<svg:svg>", true},
      {"<svgx>", true},
      {"<html><svg>", false},
      {"abc<svg>", false},
      {"<sv", false},
      {"<!-- only a comment -->", false},
      {"<?xml?>", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(IsSvgText(c.Text), c.Svg);
  }
  EXPECT_FALSE(IsSvgData(nullptr, 10));
  EXPECT_FALSE(IsSvgData("<svg>", 0));
  EXPECT_TRUE(IsSvgData("<svg>", 5));
  // Only the first 4096 bytes count.
  const std::string late = std::string(4096, ' ') + "<svg>";
  EXPECT_TRUE(IsSvgText(late));
  EXPECT_FALSE(IsSvgData(late.data(), static_cast<int64_t>(late.size())));
}

TEST(ExpandDoctypeEntities, Cases) {
  struct {
    const char* Svg;
    const char* Text;  // the text content of the root
  } cases[] = {
      {"<!DOCTYPE svg [<!ENTITY w \"world\">]><svg>hello &w;</svg>", "hello world"},
      {"<!DOCTYPE svg [<!ENTITY x SYSTEM 'f.txt'>]><svg>&x;</svg>", "&x;"},
      {"<!DOCTYPE svg [<!ENTITY % p 'v'>]><svg>&p;</svg>", "&p;"},
      // A later entity expands inside an earlier one's value; an earlier one does not.
      {"<!DOCTYPE svg [<!ENTITY a 'x&b;'><!ENTITY b 'y'>]><svg>&a;</svg>", "xy"},
      {"<!DOCTYPE svg [<!ENTITY b 'y'><!ENTITY a 'x&b;'>]><svg>&a;</svg>", "x&b;"},
      // Markup in a value becomes markup.
      {"<!DOCTYPE svg [<!ENTITY r '<g>in</g>'>]><svg>&r;</svg>", "in"},
      // A ">" inside the subset does not end the declaration.
      {"<!DOCTYPE svg [<!ENTITY gt2 '>>'>]><svg>&gt2;</svg>", ">>"},
      {"<!DOCTYPE svg [<!ENTITY E 'up'><!ENTITY e 'low'>]><svg>&E;&e;</svg>", "uplow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Svg);
    TRecordingRenderer r;
    r.Load(c.Svg);
    EXPECT_EQ(r.CollectText(r.Root()), c.Text);
  }
}

TEST(ExpandDoctypeEntities, LeavesTheDeclarationItselfAlone) {
  std::string text = "<!DOCTYPE svg [<!ENTITY a 'x'><!-- &a; -->]><svg>&a;</svg>";
  const size_t start = 0, end = text.find("]>") + 1;
  ExpandDoctypeEntities(text, start, end);
  EXPECT_EQ(text, "<!DOCTYPE svg [<!ENTITY a 'x'><!-- &a; -->]><svg>x</svg>");
  // No subset, or a subset outside the declaration: nothing.
  std::string plain = "<!DOCTYPE svg><svg>[&a;]</svg>";
  ExpandDoctypeEntities(plain, 0, 13);
  EXPECT_EQ(plain, "<!DOCTYPE svg><svg>[&a;]</svg>");
}

// A value of 1,000 characters referenced 2,000 times: 1,048 references fit the budget of 1,048,576
// characters; the later ones stay as written.
TEST(ExpandDoctypeEntities, StopsAtTheBudget) {
  std::string text = "<!DOCTYPE svg [<!ENTITY k '" + std::string(1000, 'k') + "'>]><svg>";
  for (int i = 0; i < 2000; ++i) text += "&k;";
  text += "</svg>";
  const size_t end = text.find("]>") + 1;
  ExpandDoctypeEntities(text, 0, end);
  size_t refs = 0;
  for (size_t p = text.find("&k;"); p != std::string::npos; p = text.find("&k;", p + 1)) ++refs;
  EXPECT_EQ(refs, 2000u - 1048u);
  EXPECT_EQ(text.size(), end + 1 + 5 + 1048u * 1000 + (2000 - 1048) * 3 + 6);
}

// A classic entity bomb: each level references the one before ten times.
TEST(ExpandDoctypeEntities, BombStopsAtTheBudget) {
  std::string subset = "<!ENTITY l0 'lol'>";
  for (int i = 1; i <= 9; ++i) {
    subset += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) subset += "&l" + std::to_string(i - 1) + ";";
    subset += "'>";
  }
  // References to the top level are expanded by the passes of the levels below it, in declaration order:
  // declare the levels from the top down so that each pass multiplies the text.
  std::string reversed = "<!ENTITY l9 '";
  for (int k = 0; k < 10; ++k) reversed += "&l8;";
  reversed += "'>";
  for (int i = 8; i >= 1; --i) {
    reversed += "<!ENTITY l" + std::to_string(i) + " '";
    for (int k = 0; k < 10; ++k) reversed += "&l" + std::to_string(i - 1) + ";";
    reversed += "'>";
  }
  reversed += "<!ENTITY l0 'lol'>";
  for (const std::string& s : {subset, reversed}) {
    const std::string svg = "<!DOCTYPE svg [" + s + "]><svg><text>&l9;</text></svg>";
    TRecordingRenderer r;
    r.Load(svg);
    const std::string text = r.CollectText(r.Root());
    // Whatever the order, no more than the budget was inserted (plus the references left as written).
    EXPECT_LE(text.size(), static_cast<size_t>(MaxEntityExpansion) + svg.size());
  }
}

// A million references to an empty entity cost nothing from the budget; rebuilding the text once per
// reference would take hours.
TEST(ExpandDoctypeEntities, AMillionEmptyReferences) {
  std::string text = "<!DOCTYPE svg [<!ENTITY e ''>]><svg>";
  text.reserve(text.size() + 3000000 + 10);
  for (int i = 0; i < 1000000; ++i) text += "&e;";
  text += "x</svg>";
  TRecordingRenderer r;
  r.Load(text);
  EXPECT_EQ(r.CollectText(r.Root()), "x");
}
