// The HTML tree builder's own rules: the node tree, pending text, the depth filter, the list of active
// formatting elements, foster parenting, foreign content, the quirks decision and the insertion modes'
// particular cases.
#include "render/dom/html_parser.h"

#include "render/dom/html_tree_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

std::string Tree(const std::string& Html) { return HtmlTreeToText(*ParseHtml(Html)); }

// The printed tree of body's children, without the "| " and the body's own indent.
std::string BodyTree(const std::string& Html) {
  const std::string all = Tree(Html);
  const size_t body = all.find("|   <body>\n");
  if (body == std::string::npos) return "(no body)\n" + all;
  std::string out;
  size_t pos = body + 11;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    std::string line = all.substr(pos, end - pos);
    pos = end + 1;
    if (line.starts_with("| ")) {
      if (line.size() < 6 || line.compare(2, 4, "    ") != 0) break;  // back at the level of body
      line = line.substr(6);
    }
    out += line + "\n";
  }
  return out;
}

const TLumoraHtmlNode* Body(const TLumoraHtmlNode& Document) {
  for (const auto& child : Document.Children())
    if (child->Kind() == nkElement)
      for (const auto& c : child->Children())
        if (c->Name == "body") return c.get();
  return nullptr;
}

int MaxDepth(const TLumoraHtmlNode& Node) {
  int best = 0;
  std::vector<std::pair<const TLumoraHtmlNode*, int>> pending{{&Node, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    best = std::max(best, depth);
    for (const auto& c : node->Children()) pending.emplace_back(c.get(), depth + 1);
  }
  return best;
}

int CountElements(const TLumoraHtmlNode& Node, const std::string& Name) {
  int n = Node.Kind() == nkElement && Node.Name == Name ? 1 : 0;
  for (const auto& c : Node.Children()) n += CountElements(*c, Name);
  return n;
}

std::string Repeat(const std::string& S, int N) {
  std::string r;
  for (int i = 0; i < N; ++i) r += S;
  return r;
}

}  // namespace

TEST(TLumoraHtmlNode, TreeOperations) {
  TLumoraHtmlNode root(nkElement);
  TLumoraHtmlNode* a = root.AppendChild(std::make_unique<TLumoraHtmlNode>(nkElement));
  TLumoraHtmlNode* c = root.AppendChild(std::make_unique<TLumoraHtmlNode>(nkText));
  a->Name = "a";
  c->Data = "c";
  TLumoraHtmlNode* b = root.InsertBefore(std::make_unique<TLumoraHtmlNode>(nkComment), c);
  ASSERT_EQ(root.Children().size(), 3u);
  EXPECT_EQ(root.Children()[1].get(), b);
  EXPECT_EQ(b->Parent(), &root);

  TLumoraHtmlNode stranger(nkElement);
  TLumoraHtmlNode* d = root.InsertBefore(std::make_unique<TLumoraHtmlNode>(nkText), &stranger);
  EXPECT_EQ(root.Children().back().get(), d);  // a reference that is no child: appended

  std::unique_ptr<TLumoraHtmlNode> taken = root.RemoveChild(b);
  ASSERT_EQ(taken.get(), b);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_EQ(root.RemoveChild(b), nullptr);
  EXPECT_EQ(root.Children().size(), 3u);

  TLumoraHtmlNode other(nkElement);
  other.MoveChildren(root);
  EXPECT_TRUE(root.Children().empty());
  ASSERT_EQ(other.Children().size(), 3u);
  EXPECT_EQ(a->Parent(), &other);

  a->Attributes = {{"x", "1"}, {"y", "2"}, {"x", "3"}};
  a->Namespace = nsSvg;
  a->AppendChild(std::make_unique<TLumoraHtmlNode>(nkText));
  const std::unique_ptr<TLumoraHtmlNode> clone = a->CloneNode();
  EXPECT_EQ(clone->Kind(), nkElement);
  EXPECT_EQ(clone->Name, "a");
  EXPECT_EQ(clone->Namespace, nsSvg);
  EXPECT_EQ(clone->Attributes.size(), 3u);
  EXPECT_TRUE(clone->Children().empty());
  EXPECT_EQ(clone->Parent(), nullptr);
  EXPECT_EQ(clone->GetAttribute("x"), "1");  // the first of that name
  EXPECT_EQ(clone->GetAttribute("z"), "");
  EXPECT_TRUE(clone->HasAttribute("y"));
  EXPECT_FALSE(clone->HasAttribute("X"));
}

TEST(TLumoraHtmlNode, DeepTreesAreFreedWithoutRecursion) {
  auto root = std::make_unique<TLumoraHtmlNode>(nkDocument);
  TLumoraHtmlNode* node = root.get();
  for (int i = 0; i < 300000; ++i) node = node->AppendChild(std::make_unique<TLumoraHtmlNode>(nkElement));
  root.reset();  // would overflow the stack if the destructor recursed
  SUCCEED();
}

TEST(ParseHtml, EmptyText) {
  const std::unique_ptr<TLumoraHtmlNode> doc = ParseHtml("");
  EXPECT_EQ(doc->Kind(), nkDocument);
  EXPECT_EQ(doc->QuirksMode, qmQuirks);
  EXPECT_EQ(HtmlTreeToText(*doc), "| <html>\n|   <head>\n|   <body>\n");
  ASSERT_EQ(doc->Children().size(), 1u);
  EXPECT_EQ(doc->Children()[0]->Parent(), doc.get());
}

TEST(ParseHtml, DocumentHoldsOneElement) {
  for (const char* html :
       {"<!--a--><!DOCTYPE html><!--b--><html></html><!--c-->", "<frameset></frameset>", "</html></html>x",
        "<html><html>", "<!DOCTYPE html><body></body></html>\n<!--d-->"}) {
    SCOPED_TRACE(html);
    const std::unique_ptr<TLumoraHtmlNode> doc = ParseHtml(html);
    int elements = 0;
    for (const auto& c : doc->Children()) {
      EXPECT_TRUE(c->Kind() == nkElement || c->Kind() == nkComment);
      elements += c->Kind() == nkElement;
    }
    EXPECT_EQ(elements, 1);
  }
}

TEST(ParseHtml, ByteOrderMarkIsSkipped) {
  const std::unique_ptr<TLumoraHtmlNode> doc = ParseHtml("\xEF\xBB\xBF<!DOCTYPE html><p>x");
  EXPECT_EQ(doc->QuirksMode, qmNoQuirks);
  EXPECT_EQ(BodyTree("\xEF\xBB\xBF<!DOCTYPE html><p>x"), "<p>\n  \"x\"\n");
  // Only at the very start.
  EXPECT_EQ(BodyTree("<p>\xEF\xBB\xBF"), "<p>\n  \"\xEF\xBB\xBF\"\n");
}

TEST(ParseHtml, PendingText) {
  // A comment flushes the text before it.
  EXPECT_EQ(BodyTree("a<!--c-->b"), "\"a\"\n<!-- c -->\n\"b\"\n");
  // Runs separated by an ignored end tag or a dropped start tag make one node.
  EXPECT_EQ(BodyTree("a</span>b"), "\"ab\"\n");
  EXPECT_EQ(BodyTree("a<head>b</head>c"), "\"abc\"\n");
  EXPECT_EQ(BodyTree("a&amp;b"), "\"a&b\"\n");

  // White space makes a node of its own kind, which text joining it turns into text.
  std::unique_ptr<TLumoraHtmlNode> doc = ParseHtml("<p> \n\t</p>");
  const TLumoraHtmlNode* p = Body(*doc)->Children()[0].get();
  ASSERT_EQ(p->Children().size(), 1u);
  EXPECT_EQ(p->Children()[0]->Kind(), nkWhitespace);
  EXPECT_EQ(p->Children()[0]->Data, " \n\t");

  doc = ParseHtml("<p>  </x>x");
  p = Body(*doc)->Children()[0].get();
  ASSERT_EQ(p->Children().size(), 1u);
  EXPECT_EQ(p->Children()[0]->Kind(), nkText);
  EXPECT_EQ(p->Children()[0]->Data, "  x");

  doc = ParseHtml("<p>x<b>  </b>");
  p = Body(*doc)->Children()[0].get();
  EXPECT_EQ(p->Children()[0]->Kind(), nkText);
  EXPECT_EQ(p->Children()[1]->Children()[0]->Kind(), nkWhitespace);
}

TEST(ParseHtml, WhitespaceStaysInTheElementThatCharactersClose) {
  // Characters that close the head or a column group leave the white space before them where it was.
  EXPECT_EQ(Tree("<head> x"), "| <html>\n|   <head>\n|     \" \"\n|   <body>\n|     \"x\"\n");
  EXPECT_EQ(BodyTree("<table><colgroup> x</table>"), "\"x\"\n<table>\n  <colgroup>\n    \" \"\n");
}

TEST(ParseHtml, DepthFilter) {
  // 600 nested divs in the body: 510 are made (with html and body the stack holds 512), the other 90 start
  // tags are dropped and 64 of their names recorded; the first 64 end tags are dropped with those records,
  // the rest close the divs from the innermost outwards.
  const std::unique_ptr<TLumoraHtmlNode> doc =
      ParseHtml("<body>" + Repeat("<div>", 600) + "x" + Repeat("</div>", 600) + "after");
  EXPECT_EQ(CountElements(*doc, "div"), 510);
  const TLumoraHtmlNode* body = Body(*doc);
  ASSERT_EQ(body->Children().size(), 2u);
  EXPECT_EQ(body->Children()[1]->Data, "after");
  const TLumoraHtmlNode* node = body->Children()[0].get();
  int depth = 1;
  while (!node->Children().empty() && node->Children()[0]->Kind() == nkElement) {
    node = node->Children()[0].get();
    ++depth;
  }
  EXPECT_EQ(depth, 510);
  ASSERT_EQ(node->Children().size(), 1u);
  EXPECT_EQ(node->Children()[0]->Data, "x");

  // Only 536 end tags for 510 divs: the first 64 are taken by the records.
  std::unique_ptr<TLumoraHtmlNode> doc2 =
      ParseHtml("<body>" + Repeat("<div>", 600) + Repeat("</div>", 570) + "inside");
  const TLumoraHtmlNode* div = Body(*doc2)->Children()[0].get();
  for (int i = 1; i < 4; ++i) div = div->Children()[0].get();  // 506 of 510 closed: the text is in the 4th
  EXPECT_EQ(div->Children().back()->Data, "inside");

  // At the limit void and text elements still open, up to 520.
  const std::unique_ptr<TLumoraHtmlNode> doc3 = ParseHtml(
      "<body>" + Repeat("<div>", 510) + "<img><br><span><title>t</title>" + Repeat("<textarea>", 1));
  EXPECT_EQ(CountElements(*doc3, "img"), 1);
  EXPECT_EQ(CountElements(*doc3, "br"), 1);
  EXPECT_EQ(CountElements(*doc3, "span"), 0);
  EXPECT_EQ(CountElements(*doc3, "title"), 1);
  EXPECT_EQ(CountElements(*doc3, "textarea"), 1);
}

TEST(ParseHtml, DeepInputStaysWithinTheCaps) {
  // Every open element is a child of an open element, so no node lies deeper than the 520 open elements
  // (plus a text leaf); the document node is depth 0.
  const std::string inputs[] = {
      Repeat("<div>", 5000),
      Repeat("<b>", 5000),
      Repeat("<a><div>x</a>", 3000),
      Repeat("<b><u><div>x</b></u>", 3000),
      Repeat("<table><td>", 3000),
      "<svg>" + Repeat("<g>", 5000),
      Repeat("<template>", 3000),
      "<body>" + Repeat("<div>", 509) + Repeat("<img><col><input><br>", 100) + Repeat("<p><b><i>x", 100),
  };
  for (const std::string& input : inputs) {
    SCOPED_TRACE(input.substr(0, 40));
    EXPECT_LE(MaxDepth(*ParseHtml(input)), 521);
  }
}

TEST(ParseHtml, ActiveFormattingElements) {
  // Five nested b: only the last three are in the list, so only three are reconstructed.
  EXPECT_EQ(BodyTree("<p><b><b><b><b><b>x</p>y"),
            "<p>\n  <b>\n    <b>\n      <b>\n        <b>\n          <b>\n            \"x\"\n"
            "<b>\n  <b>\n    <b>\n      \"y\"\n");
  // Four b, three b end tags, a span, then a b end tag: the last end tag finds no b in the list and is
  // ignored, so the first b stays open and holds what follows.
  EXPECT_EQ(BodyTree("<b><b><b><b>1</b></b></b><span>2</b>3"),
            "<b>\n  <b>\n    <b>\n      <b>\n        \"1\"\n  <span>\n    \"23\"\n");
  // Different attributes make different entries; the list keeps the last 16.
  std::string html = "<p>";
  for (int i = 0; i < 20; ++i) html += "<b id=" + std::to_string(i) + ">";
  const std::unique_ptr<TLumoraHtmlNode> doc = ParseHtml(html + "</p>y");
  EXPECT_EQ(CountElements(*doc, "b"), 20 + 16);
  // The adoption agency moves text under a clone.
  EXPECT_EQ(BodyTree("<b>1<p>2</b>3</p>"), "<b>\n  \"1\"\n<p>\n  <b>\n    \"2\"\n  \"3\"\n");
  EXPECT_EQ(BodyTree("<a>1<a>2"), "<a>\n  \"1\"\n<a>\n  \"2\"\n");
}

TEST(ParseHtml, FosterParenting) {
  // Text directly in a table goes before it as a node of its own, even after a text node.
  const std::unique_ptr<TLumoraHtmlNode> doc = ParseHtml("a<table>b<tr><td>c</td></tr>d</table>");
  const TLumoraHtmlNode* body = Body(*doc);
  ASSERT_EQ(body->Children().size(), 4u);
  EXPECT_EQ(body->Children()[0]->Data, "a");
  EXPECT_EQ(body->Children()[1]->Data, "b");
  EXPECT_EQ(body->Children()[2]->Data, "d");
  EXPECT_EQ(body->Children()[3]->Name, "table");
  // White space directly in a table stays there.
  EXPECT_EQ(BodyTree("<table> <tr> <td>x</td> </tr> </table>"),
            "<table>\n  \" \"\n  <tbody>\n    <tr>\n      \" \"\n      <td>\n        \"x\"\n      \" \"\n    "
            "\" \"\n");
  // Elements go before the table too.
  EXPECT_EQ(BodyTree("<table><div>x</div><tr><td>y"),
            "<div>\n  \"x\"\n<table>\n  <tbody>\n    <tr>\n      <td>\n        \"y\"\n");
}

TEST(ParseHtml, ForeignContent) {
  EXPECT_EQ(BodyTree("<svg viewbox='0 0 1 1' zoomandpan=x><linearGradient gradientunits='u'/></svg>"),
            "<svg svg>\n  viewBox=\"0 0 1 1\"\n  zoomandpan=\"x\"\n  <svg lineargradient>\n"
            "    gradientUnits=\"u\"\n");
  EXPECT_EQ(BodyTree("<math definitionurl=x><mi>a<b>b</b></mi></math>"),
            "<math math>\n  definitionURL=\"x\"\n  <math mi>\n    \"a\"\n    <b>\n      \"b\"\n");
  // A tag that cannot be SVG leaves the svg element.
  EXPECT_EQ(BodyTree("<svg><g><p>x"), "<svg svg>\n  <svg g>\n<p>\n  \"x\"\n");
  EXPECT_EQ(BodyTree("<svg><font color=red>x"), "<svg svg>\n<font>\n  color=\"red\"\n  \"x\"\n");
  EXPECT_EQ(BodyTree("<svg><font>x"), "<svg svg>\n  <svg font>\n    \"x\"\n");
  // HTML inside foreignObject, and CDATA in SVG text.
  EXPECT_EQ(BodyTree("<svg><foreignObject><p>x</p></foreignObject><![CDATA[a<b]]></svg>y"),
            "<svg svg>\n  <svg foreignobject>\n    <p>\n      \"x\"\n  \"a<b\"\n\"y\"\n");
  EXPECT_EQ(BodyTree("<math><annotation-xml encoding=TEXT/HTML><p>x"),
            "<math math>\n  <math annotation-xml>\n    encoding=\"TEXT/HTML\"\n    <p>\n      \"x\"\n");
  // End tags match without case; self-closing foreign elements close at once.
  EXPECT_EQ(BodyTree("<svg><rect/><G>a</g>b</SVG>c"),
            "<svg svg>\n  <svg rect>\n  <svg g>\n    \"a\"\n  \"b\"\n\"c\"\n");
  // A NUL in foreign text reads as U+FFFD; in HTML text it is dropped.
  EXPECT_EQ(BodyTree(std::string("<svg>a\0b</svg>a\0b", 18)),
            "<svg svg>\n  \"a\xEF\xBF\xBD"
            "b\"\n\"ab\"\n");
}

TEST(ParseHtml, QuirksDecision) {
  struct TCase {
    const char* Html;
    TLumoraQuirksMode Mode;
  } cases[] = {
      {"<p>", qmQuirks},  // no DOCTYPE
      {"<!DOCTYPE html>", qmNoQuirks},
      {"<!doctype HTML>", qmNoQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
       "\"http://www.w3.org/TR/html4/loose.dtd\">",
       qmLimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" \"\">", qmQuirks},  // empty = missing
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">", qmLimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Frameset//EN\" \"x\">", qmLimitedQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", qmNoQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\">", qmNoQuirks},
      {"<!DOCTYPE svg>", qmQuirks},
      {"<!DOCTYPE html bogus>", qmQuirks},  // force-quirks
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 2.0//EN\">", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//ietf//dtd html 3.2//en\">", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3O//DTD W3 HTML Strict 3.0//EN//\">", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"HTML\">", qmQuirks},
      {"<!DOCTYPE html SYSTEM \"http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//Netscape Comm. Corp.//DTD Strict HTML//EN\">", qmQuirks},
      // Only the standard's longer list has these.
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 2.1E//EN\">", qmNoQuirks},
      {"<!DOCTYPE html PUBLIC \"-//IETF//DTD HTML 3//EN\">", qmNoQuirks},
      {"<!-- x --><!DOCTYPE html>", qmNoQuirks},
      {" \n<!DOCTYPE html>", qmNoQuirks},
      {"x<!DOCTYPE html>", qmQuirks},  // too late
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Html);
    EXPECT_EQ(ParseHtml(c.Html)->QuirksMode, c.Mode);
  }
}

TEST(ParseHtml, TableInParagraphDependsOnQuirks) {
  EXPECT_EQ(BodyTree("<p><table>"), "<p>\n  <table>\n");
  EXPECT_EQ(BodyTree("<!DOCTYPE html><p><table>"), "<p>\n<table>\n");
  EXPECT_EQ(BodyTree("<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\"><p><table>"),
            "<p>\n<table>\n");
}

TEST(ParseHtml, LineFeedAfterPreListingTextarea) {
  EXPECT_EQ(BodyTree("<pre>\n\nx</pre>"), "<pre>\n  \"\nx\"\n");
  EXPECT_EQ(BodyTree("<listing>\r\nx</listing>"), "<listing>\n  \"x\"\n");
  EXPECT_EQ(BodyTree("<textarea>\n\nx</textarea>"), "<textarea>\n  \"\nx\"\n");
  EXPECT_EQ(BodyTree("<pre>x\n</pre>"), "<pre>\n  \"x\n\"\n");
  EXPECT_EQ(BodyTree("<pre><!---->\nx</pre>"), "<pre>\n  <!--  -->\n  \"\nx\"\n");
}

TEST(ParseHtml, BodyAndFrameset) {
  EXPECT_EQ(Tree("<body a=1 b=2>x<body b=3 c=4>"),
            "| <html>\n|   <head>\n|   <body>\n|     a=\"1\"\n|     b=\"2\"\n|     c=\"4\"\n|     \"x\"\n");
  EXPECT_EQ(Tree("<html a=1><body><html b=2 a=3>"),
            "| <html>\n|   a=\"1\"\n|   b=\"2\"\n|   <head>\n|   <body>\n");
  // Text in the body clears frameset-ok: the frameset is ignored.
  EXPECT_EQ(BodyTree("x<frameset><frame>"), "\"x\"\n");
  // Before any content the frameset replaces the body.
  EXPECT_EQ(BodyTree("<body><frameset>"), "");  // a body start tag clears frameset-ok too
  EXPECT_EQ(Tree("<b><form><frameset><frame></frameset>"),
            "| <html>\n|   <head>\n|   <frameset>\n|     <frame>\n");
  EXPECT_EQ(Tree("<frameset> <frame>x</frameset> <noframes>a</noframes><!--c-->"),
            "| <html>\n|   <head>\n|   <frameset>\n|     \" \"\n|     <frame>\n|   \" \"\n|   <noframes>\n"
            "|     \"a\"\n|   <!-- c -->\n");
}

TEST(ParseHtml, Templates) {
  // Cells in a template are the template's children.
  EXPECT_EQ(Tree("<template><td>a</td><td>b</template>"),
            "| <html>\n|   <head>\n|     <template>\n|       <td>\n|         \"a\"\n|       <td>\n"
            "|         \"b\"\n|   <body>\n");
  // After the template's end tag the mode that held before it is back: the row goes into the table.
  EXPECT_EQ(BodyTree("<table><template><td>x</template><tr><td>y"),
            "<table>\n  <template>\n    <td>\n      \"x\"\n  <tbody>\n    <tr>\n      <td>\n        \"y\"\n");
  // Text and formatting stay inside the template.
  EXPECT_EQ(BodyTree("<body><template><b>x</template>y"), "<template>\n  <b>\n    \"x\"\n\"y\"\n");
}

TEST(ParseHtml, Select) {
  EXPECT_EQ(BodyTree("<select><option>a<option>b</select>"),
            "<select>\n  <option>\n    \"a\"\n  <option>\n    \"b\"\n");
  EXPECT_EQ(BodyTree("<select><option>a<input>b"), "<select>\n  <option>\n    \"a\"\n<input>\n\"b\"\n");
  EXPECT_EQ(BodyTree("<select><optgroup><option>a</optgroup><option>b<hr>c"),
            "<select>\n  <optgroup>\n    <option>\n      \"a\"\n  <option>\n    \"b\"\n  <hr>\n  \"c\"\n");
  // A cell's end tag closes the select in it; the text after the cell is foster-parented.
  EXPECT_EQ(BodyTree("<table><tr><td><select><option>a</td>b"),
            "\"b\"\n<table>\n  <tbody>\n    <tr>\n      <td>\n        <select>\n          <option>\n"
            "            \"a\"\n");
}

TEST(ParseHtml, ParticularStartTags) {
  EXPECT_EQ(BodyTree("<image src=x>"), "<img>\n  src=\"x\"\n");
  EXPECT_EQ(BodyTree("<p>a<h1>b<h2>c"), "<p>\n  \"a\"\n<h1>\n  \"b\"\n<h2>\n  \"c\"\n");
  EXPECT_EQ(BodyTree("<li>a<li>b<dd>c<dt>d"),
            "<li>\n  \"a\"\n<li>\n  \"b\"\n  <dd>\n    \"c\"\n  <dt>\n    \"d\"\n");
  EXPECT_EQ(BodyTree("<form><form><input></form>x"), "<form>\n  <input>\n\"x\"\n");
  EXPECT_EQ(BodyTree("<p>a</p></p>"), "<p>\n  \"a\"\n<p>\n");
  EXPECT_EQ(BodyTree("</br>"), "<br>\n");
  EXPECT_EQ(BodyTree("<p><noscript><b>x</b></noscript>"), "<p>\n  <noscript>\n    <b>\n      \"x\"\n");
  EXPECT_EQ(BodyTree("<plaintext></plaintext>&amp;"), "<plaintext>\n  \"</plaintext>&amp;\"\n");
  EXPECT_EQ(BodyTree("<xmp><b>&amp;</xmp>"), "<xmp>\n  \"<b>&amp;\"\n");
  EXPECT_EQ(BodyTree("<ruby>a<rb>b<rt>c<rp>d</ruby>"),
            "<ruby>\n  \"a\"\n  <rb>\n    \"b\"\n  <rt>\n    \"c\"\n  <rp>\n    \"d\"\n");
}

TEST(ParseHtml, Head) {
  EXPECT_EQ(Tree("<title>a&amp;<b></title><style>b&amp;</style><noscript><link></noscript><meta>"),
            "| <html>\n|   <head>\n|     <title>\n|       \"a&<b>\"\n|     <style>\n|       \"b&amp;\"\n"
            "|     <noscript>\n|       <link>\n|     <meta>\n|   <body>\n");
  // A head element after the head is reopened for head tags only while before the body.
  EXPECT_EQ(Tree("<head></head><link>x"), "| <html>\n|   <head>\n|     <link>\n|   <body>\n|     \"x\"\n");
}

TEST(ParseHtml, CommentsAfterTheBody) {
  EXPECT_EQ(Tree("<body></body><!--a--></html><!--b-->"),
            "| <html>\n|   <head>\n|   <body>\n|   <!-- a -->\n| <!-- b -->\n");
}

TEST(ParseHtml, UnclosedEverything) {
  // Whatever is open at the end is closed; the tree is complete.
  for (const char* html :
       {"<table><tr><td><select><option>", "<svg><desc><math><mi>", "<title>x", "<script>x",
        "<template><template><tr>", "<a><b><table><td><a>", "<!--", "<!DOCTYPE", "<head><noscript>",
        "<frameset><frameset>", "<textarea>", "<body><plaintext>"}) {
    SCOPED_TRACE(html);
    const std::unique_ptr<TLumoraHtmlNode> doc = ParseHtml(html);
    ASSERT_FALSE(doc->Children().empty());
  }
}
