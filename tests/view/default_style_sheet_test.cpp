// The built-in user-agent sheet: its text rule by rule against the reference table, every declaration
// understood by the CSS parser, and what it gives elements.
#include "render/view/default_style_sheet.h"

#include "render/css/string_id.h"
#include "render/css/style.h"
#include "render/css/stylesheet.h"
#include "render/view/document.h"
#include "tests/support/engine/fake_host.h"
#include "tests/view/element_lookup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The reference: number, selector list, declarations as they read in the sheet's description (normalised
// spacing, "; " between declarations, no final ";").
struct TRuleRow {
  // Shown in failure traces only. Rows are matched to the sheet by position, so renumbering a row
  // moves no comparison.
  int Number;
  // Compared character for character with the text before " {", so the spacing after commas and
  // the quotes in attribute selectors count. The parse test also counts its commas to get the
  // number of selectors, so a comma inside an attribute value would be counted as one selector too
  // many.
  const char* Selector;
  // Cut at every semicolon by SplitDeclarations, which knows nothing of quotes: a value such as a
  // content string must not hold one. A doubled backslash here is a single one in the CSS, which
  // then reads it as its own escape.
  const char* Declarations;
};
// Row order is part of what is checked: row i must be the sheet's rule i. It matters for the
// cascade too. table[border] and table[border^="0"] have the same specificity, so border="0" ends
// up without a border only because row 41 follows row 40; rows 42 and 43 do the same for the
// cells.
const TRuleRow kReference[] = {
    {1, "html", "display: block; color: black"},
    {2, "head", "display: none"},
    {3, "meta", "display: none"},
    {4, "template", "display: none"},
    {5, "title", "display: none"},
    {6, "link", "display: none"},
    {7, "style", "display: none"},
    {8, "script", "display: none"},
    {9, "body", "display: block; margin: 8px"},
    {10, "p", "display: block; margin-top: 1em; margin-bottom: 1em"},
    {11, "b, strong", "display: inline; font-weight: bold"},
    {12, "i, em, cite", "display: inline; font-style: italic"},
    {13, "ins, u", "text-decoration: underline"},
    {14, "del, s, strike", "text-decoration: line-through"},
    {15, "center", "text-align: -webkit-center; display: block"},
    {16, "a:link", "text-decoration: underline; color: #00f; cursor: pointer"},
    {17, "h1, h2, h3, h4, h5, h6, div", "display: block"},
    {18, "h1", "font-weight: bold; margin-top: 0.67em; margin-bottom: 0.67em; font-size: 2em"},
    {19, "h2", "font-weight: bold; margin-top: 0.83em; margin-bottom: 0.83em; font-size: 1.5em"},
    {20, "h3", "font-weight: bold; margin-top: 1em; margin-bottom: 1em; font-size: 1.17em"},
    {21, "h4", "font-weight: bold; margin-top: 1.33em; margin-bottom: 1.33em"},
    {22, "h5", "font-weight: bold; margin-top: 1.67em; margin-bottom: 1.67em; font-size: .83em"},
    {23, "h6", "font-weight: bold; margin-top: 2.33em; margin-bottom: 2.33em; font-size: .67em"},
    {24, "br", "display: inline-block"},
    {25, "br[clear=\"all\"]", "clear: both"},
    {26, "br[clear=\"left\"]", "clear: left"},
    {27, "br[clear=\"right\"]", "clear: right"},
    {28, "span", "display: inline"},
    {29, "img", "display: inline-block"},
    {30, "img[align=\"right\"]", "float: right"},
    {31, "img[align=\"left\"]", "float: left"},
    {32, "hr",
     "display: block; margin-top: 0.5em; margin-bottom: 0.5em; margin-left: auto; margin-right: auto; "
     "border-style: inset; border-width: 1px"},
    {33, "table",
     "display: table; border-collapse: separate; border-spacing: 2px; border-top-color: gray; "
     "border-left-color: gray; border-bottom-color: black; border-right-color: black"},
    {34, "tbody", "display: table-row-group; vertical-align: middle"},
    {35, "thead", "display: table-header-group; vertical-align: middle"},
    {36, "tfoot", "display: table-footer-group; vertical-align: middle"},
    {37, "tr", "display: table-row; vertical-align: inherit; border-color: inherit"},
    {38, "td, th", "display: table-cell; vertical-align: inherit; border-width: 1px; padding: 1px"},
    {39, "th", "font-weight: bold"},
    {40, "table[border]", "border-style: outset"},
    {41, "table[border^=\"0\"]", "border-style: none"},
    {42, "table[border] td, table[border] th", "border-style: inset"},
    {43, "table[border^=\"0\"] td, table[border^=\"0\"] th", "border-style: none"},
    {44, "table[align=left]", "float: left"},
    {45, "table[align=right]", "float: right"},
    {46, "table[align=center]", "margin-left: auto; margin-right: auto"},
    {47, "colgroup", "display: table-column-group"},
    {48, "col", "display: table-column"},
    {49, "caption", "display: table-caption; text-align: center"},
    {50, "td[nowrap], th[nowrap]", "white-space: nowrap"},
    {51, "tt, code, kbd, samp", "font-family: monospace"},
    {52, "pre, xmp, plaintext, listing",
     "display: block; font-family: monospace; white-space: pre; margin: 1em 0"},
    {53, "ul, menu, dir",
     "display: block; list-style-type: disc; margin-top: 1em; margin-bottom: 1em; margin-left: 0; "
     "margin-right: 0; padding-left: 40px"},
    {54, "ol",
     "display: block; list-style-type: decimal; margin-top: 1em; margin-bottom: 1em; margin-left: 0; "
     "margin-right: 0; padding-left: 40px"},
    {55, "li", "display: list-item"},
    {56, "ul ul, ol ul", "list-style-type: circle"},
    {57, "ol ol ul, ol ul ul, ul ol ul, ul ul ul", "list-style-type: square"},
    {58, "dd", "display: block; margin-left: 40px"},
    {59, "dl", "display: block; margin-top: 1em; margin-bottom: 1em; margin-left: 0; margin-right: 0"},
    {60, "dt", "display: block"},
    {61, "ol ul, ul ol, ul ul, ol ol", "margin-top: 0; margin-bottom: 0"},
    {62, "blockquote",
     "display: block; margin-top: 1em; margin-bottom: 1em; margin-left: 40px; margin-right: 40px"},
    {63, "fieldset",
     "display: block; margin-left: 2px; margin-right: 2px; padding-top: 0.35em; padding-bottom: 0.625em; "
     "padding-left: 0.75em; padding-right: 0.75em; border: 2px groove #c0c0c0"},
    {64, "legend", "display: block; padding-left: 2px; padding-right: 2px"},
    {65, "form", "display: block; margin-top: 0em"},
    {66, "option, datalist", "display: none"},
    {67, "input, textarea, keygen, select, button, isindex",
     "font-family: sans-serif; font-size: 13.333px; margin: 0em; color: initial; line-height: normal; "
     "text-transform: none; text-indent: 0; text-shadow: none; display: inline-block; box-sizing: "
     "border-box"},
    {68, "input[type=\"hidden\"]", "display: none"},
    {69, "input[type=\"checkbox\"], input[type=\"radio\"]", "vertical-align: middle"},
    {70, "progress, meter", "display: inline-block; vertical-align: -0.2em"},
    {71, "button, input[type=\"submit\"], input[type=\"button\"], input[type=\"reset\"]",
     "padding: 4px 14px; cursor: default; vertical-align: middle"},
    {72, "input[type=\"text\"], input[type=\"password\"]",
     "padding: 2px 4px; cursor: text; vertical-align: middle"},
    {73, "textarea", "padding: 4px; cursor: text; vertical-align: middle"},
    {74, "address", "display: block; font-style: italic"},
    {75, "article, aside, footer, header, hgroup, nav, section", "display: block"},
    {76, "sub", "vertical-align: sub; font-size: smaller"},
    {77, "sup", "vertical-align: super; font-size: smaller"},
    {78, "small", "font-size: smaller"},
    {79, "dfn, var", "font-style: italic"},
    {80, "abbr[title]", "text-decoration: underline dotted"},
    {81, "mark", "background-color: yellow; color: black"},
    {82, "q::before", "content: \"\\201C\""},
    {83, "q::after", "content: \"\\201D\""},
    {84, "figure",
     "display: block; margin-top: 1em; margin-bottom: 1em; margin-left: 40px; margin-right: 40px"},
    {85, "figcaption", "display: block"},
    {86, "details", "display: block"},
    {87, "summary", "display: block; cursor: pointer"},
    {88, "summary::before", "content: \"\\25B8 \""},
    {89, "details[open] > summary::before", "content: \"\\25BE \""},
};

// Returns the declarations as trimmed copies, without their semicolons: "display: block; margin:
// 8px" gives "display: block" and "margin: 8px". Both tests use it, one to rebuild the sheet's
// spacing and one to parse each declaration alone.
std::vector<std::string> SplitDeclarations(std::string_view Text) {
  std::vector<std::string> list;
  while (!Text.empty()) {
    const size_t end = Text.find(';');
    // With no semicolon left, end is npos and substr takes the whole rest, so the last declaration
    // needs no final ";".
    std::string_view d = Text.substr(0, end);
    while (!d.empty() && d.front() == ' ') d.remove_prefix(1);
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    // An empty piece, as left by a doubled semicolon, is dropped instead of becoming an empty
    // declaration.
    if (!d.empty()) list.emplace_back(d);
    // Has to come before the remove_prefix below: npos + 1 wraps to 0, nothing would be removed
    // and the loop would never end.
    if (end == std::string_view::npos) break;
    Text.remove_prefix(end + 1);
  }
  return list;
}

// One parsed rule: every declared property with its value kind and value in a comparable text.
std::vector<std::string> Describe(const TLumoraStyle& Style) {
  std::vector<std::string> out;
  // Entries follow the order in which Values() yields them, and the caller compares the lists as
  // they are, so a difference in order fails as well as a difference in value.
  for (const auto& [id, v] : Style.Values()) {
    // Every value field is written whatever the kind, so two values that differ only in kind or in
    // unit still give different texts. std::to_string prints floating-point numbers with six
    // decimals; a smaller difference does not show.
    std::string s = StringIdToName(id) + "=" + std::to_string(v.Kind) + ":" + std::to_string(v.IntValue) +
                    ":" + std::to_string(v.FloatValue) + ":" + std::to_string(v.Length.GetValue()) + "/" +
                    std::to_string(v.Length.GetUnits()) + ":" + TLumoraWebColor::ToHex(v.Color) + ":" +
                    v.StrValue;
    // Both list pointers may be null. The "|" before each item keeps the one-item list "ab" apart
    // from the two items "a" and "b", but a null list and an empty one read the same.
    if (v.StringList)
      for (const std::string& t : *v.StringList) s += "|" + t;
    if (v.IntList)
      for (int32_t n : *v.IntList) s += "|" + std::to_string(n);
    out.push_back(s);
  }
  return out;
}

// Checks the text only, with no parser involved: the sheet is cut into rules, and each is compared
// with its row by selector and by the exact spacing of its body. A reformatted sheet fails here
// even when its meaning is unchanged.
TEST(DefaultStyleSheet, TextIsTheReferenceRuleByRule) {
  const std::string& text = DefaultStyleSheet();
  // rfind with position 0 can match only at the start, so this is a prefix test that does not
  // search the rest of the sheet.
  EXPECT_EQ(text.rfind("html {  display: block;  color: black;}", 0), 0u);
  // Cut the text at the closing braces (no value of the sheet holds a brace).
  std::vector<std::string> rules;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('}', at);
    // Also fails on anything after the last brace, even a single newline, since the loop runs
    // until the text is used up.
    ASSERT_NE(end, std::string::npos) << "unterminated rule at " << at;
    rules.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  // Fatal on purpose: the loop below indexes kReference by the rule's position and would run past
  // its end if the sheet had more rules.
  ASSERT_EQ(rules.size(), std::size(kReference));
  for (size_t i = 0; i < rules.size(); ++i) {
    const TRuleRow& row = kReference[i];
    SCOPED_TRACE(testing::Message() << "rule " << row.Number << ": " << rules[i]);
    const std::string& rule = rules[i];
    const size_t open = rule.find(" {");
    ASSERT_NE(open, std::string::npos);
    EXPECT_EQ(rule.substr(0, open), row.Selector);
    // The 3 stands for the " {" in front and the "}" at the end. For "head {  display: none;}", 23
    // characters with open at 4, this takes 16 characters from position 6: "  display: none;".
    const std::string body = rule.substr(open + 2, rule.size() - open - 3);
    // Two spaces before each declaration, ";" after each, nothing else.
    std::string expected;
    for (const std::string& d : SplitDeclarations(row.Declarations)) expected += "  " + d + ";";
    EXPECT_EQ(body, expected);
  }
}

// Declarations of the sheet that the CSS layer does not take yet (no text shadows, no "initial" colour, no
// length for vertical-align): they stay in the text, which is the sheet as it should be, and are dropped.
const std::string kNotUnderstood[] = {"color: initial", "text-shadow: none", "vertical-align: -0.2em"};

// Three checks that cover each other's gaps: the whole sheet against each row parsed alone, each
// declaration by itself, and the number of selectors.
TEST(DefaultStyleSheet, ParsesBackRuleByRule) {
  TLumoraStylesheet sheet;
  sheet.ParseStylesheet(DefaultStyleSheet(), "", qmNoQuirks, nullptr, true);
  sheet.BuildSelectorIndex();
  // A selector list yields one style, not one per selector: "b, strong" is a single entry. That
  // keeps Styles()[i] in step with row i.
  ASSERT_EQ(sheet.Styles().size(), std::size(kReference));
  int selectors = 0;
  for (size_t i = 0; i < std::size(kReference); ++i) {
    const TRuleRow& row = kReference[i];
    SCOPED_TRACE(testing::Message() << "rule " << row.Number << ": " << row.Selector);
    // The reference row parsed on its own gives the same declarations.
    TLumoraStylesheet alone;
    alone.ParseStylesheet(std::string(row.Selector) + " {" + row.Declarations + "}", "", qmNoQuirks, nullptr,
                          true);
    ASSERT_EQ(alone.Styles().size(), 1u);
    // Cannot notice a declaration the parser drops, because it is then missing on both sides. The
    // loop below is there for that.
    EXPECT_EQ(Describe(*sheet.Styles()[i]), Describe(*alone.Styles()[0]));
    // Every declaration is understood: alone, each one declares something.
    for (const std::string& d : SplitDeclarations(row.Declarations)) {
      // A fresh style each time, so Count() speaks for this declaration alone.
      TLumoraStyle one;
      one.Parse(d, "");
      // Matched by exact text, so respelling one of these declarations in the table means changing
      // the list as well. The zero count is checked too: once the parser accepts a listed
      // declaration, the test fails until the entry is removed.
      if (std::find(std::begin(kNotUnderstood), std::end(kNotUnderstood), d) != std::end(kNotUnderstood))
        EXPECT_EQ(one.Count(), 0u) << d << " is understood now: take it off the list";
      else
        EXPECT_GT(one.Count(), 0u) << d;
    }
    // Every selector of the list is kept.
    for (const char* c = row.Selector; *c; ++c) selectors += *c == ',';
    // One more selector than commas: "h1, h2, h3, h4, h5, h6, div" has six commas and seven
    // selectors.
    ++selectors;
  }
  // Compared once for the whole sheet, so a mismatch does not tell which rule lost or gained a
  // selector.
  EXPECT_EQ(sheet.SelectorCount(), selectors);
}

// Index of Keyword in Property's keyword list.
int32_t KeywordIndex(int32_t Property, std::string_view Keyword) {
  // The list is keywords joined by semicolons, counted from 0: in "a;b;c", "b" gives 1. A keyword
  // that is not in the list gives -1.
  std::string_view list = KeywordListOf(Property);
  for (int32_t i = 0;; ++i) {
    const size_t end = list.find(';');
    // Compared before the end test below, so the last keyword, which has no semicolon after it, is
    // still found. Whole entries must be equal; a prefix does not match.
    if (list.substr(0, end) == Keyword) return i;
    if (end == std::string_view::npos) return -1;
    list.remove_prefix(end + 1);
  }
}

// Follows the sheet through to computed values on a small document: selectors, cascade and
// shorthands work together here, where the other tests look at text and declarations only.
TEST(DefaultStyleSheet, ComputedStyles) {
  // Declared before the document, which is given its address, so that it is destroyed after it.
  TFakeHost host;
  auto doc = TLumoraDocument::CreateFromString(
      "<!DOCTYPE html><body id=b><a id=a href='x'>link</a><input id=h type=hidden>"
      "<details><summary id=s>more</summary></details><option id=o>x</option>"
      "<table id=t0 border=0><tr><td id=c0>x</td></tr></table>"
      "<table id=t1 border=1><tr><td id=c1>x</td></tr></table>",
      &host, std::nullopt, "");
  const TLumoraCssProperties& body = ById(*doc, "b")->GetComputedCss();
  EXPECT_EQ(body.Display, ldBlock);
  // The sheet has the single shorthand "margin: 8px" for body, which must reach all four sides.
  for (const TLumoraCssLength* m :
       {&body.MarginTop, &body.MarginRight, &body.MarginBottom, &body.MarginLeft}) {
    EXPECT_EQ(m->GetValue(), 8);
    EXPECT_EQ(m->GetUnits(), cssUnitsPx);
  }
  // A link: #00f, underlined, the pointer cursor.
  const TLumoraCssProperties& link = ById(*doc, "a")->GetComputedCss();
  // The three-digit #00f doubles each digit to 0000ff, hence 255 for blue. The rule is for a:link,
  // so the anchor in the markup needs its href.
  EXPECT_EQ(link.Color.R, 0);
  EXPECT_EQ(link.Color.G, 0);
  EXPECT_EQ(link.Color.B, 255);
  // Looks at the lowest bit only; other line bits would not fail the test.
  EXPECT_EQ(link.TextDecorationLine & 1, 1);
  EXPECT_EQ(link.Cursor, "pointer");
  // Two rules set display here: the general input rule says inline-block, and input[type="hidden"]
  // wins through its higher specificity.
  EXPECT_EQ(ById(*doc, "h")->GetComputedCss().Display, ldNone);
  EXPECT_EQ(ById(*doc, "o")->GetComputedCss().Display, ldNone);
  const TLumoraCssProperties& summary = ById(*doc, "s")->GetComputedCss();
  EXPECT_EQ(summary.Display, ldBlock);
  EXPECT_EQ(summary.Cursor, "pointer");
  // border="0": no borders on the table or its cells; any other value: outset table, inset cells.
  const int32_t none = KeywordIndex(lsid_border_top_style, "none");
  const int32_t inset = KeywordIndex(lsid_border_top_style, "inset");
  const int32_t outset = KeywordIndex(lsid_border_top_style, "outset");
  // A keyword missing from the list would give -1 and make the comparisons below meaningless, so
  // the test stops here.
  ASSERT_GE(inset, 0);
  ASSERT_GE(outset, 0);
  // border=0 matches table[border] as well, so this holds only while the "none" rule comes after
  // the "outset" one.
  EXPECT_EQ(ById(*doc, "t0")->GetComputedCss().BorderTopStyle, none);
  EXPECT_EQ(ById(*doc, "c0")->GetComputedCss().BorderLeftStyle, none);
  // The value 1 does not begin with 0, so only the table[border] rules apply: outset for the
  // table, inset for its cell.
  EXPECT_EQ(ById(*doc, "t1")->GetComputedCss().BorderTopStyle, outset);
  EXPECT_EQ(ById(*doc, "c1")->GetComputedCss().BorderLeftStyle, inset);
  EXPECT_EQ(ById(*doc, "t1")->GetComputedCss().Display, ldTable);
  EXPECT_EQ(ById(*doc, "c1")->GetComputedCss().Display, ldTableCell);
}

}  // namespace
