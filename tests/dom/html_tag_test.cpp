// Tests of elements with a tag: attributes and classes, tree operations, presentational-attribute helpers,
// clicks, background propagation, text runs.
#include "render/dom/html_tag.h"

#include "render/css/css_properties.h"
#include "render/graphics/borders.h"
#include "tests/dom/styled_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace {

TEST(TLumoraHtmlTag, ClassesKeepDuplicatesSorted) {
  TStyledTree t;
  TLumoraHtmlTag* p = t.Tag("p", nullptr, {{"class", " b  a\tb "}});
  EXPECT_EQ(p->ClassNames(), (std::vector<std::string>{"b", "a", "b"}));
  ASSERT_EQ(p->ClassIds().size(), 3u);
  EXPECT_TRUE(std::is_sorted(p->ClassIds().begin(), p->ClassIds().end()));
  EXPECT_TRUE(p->HasClass(InternStringId("a")));
  EXPECT_FALSE(p->HasClass(InternStringId("A")));
  p->SetAttribute("class", "");
  EXPECT_TRUE(p->ClassIds().empty());
  EXPECT_EQ(p->GetTagName(), "p");
  p->SetTagName("DIV");
  EXPECT_EQ(p->GetTagId(), lsid_div);
}

TEST(TLumoraHtmlTag, PresenceUsesAValueNoAttributeHas) {
  TStyledTree t;
  TLumoraHtmlTag* input = t.Tag("input", nullptr, {{"disabled", ""}});
  EXPECT_TRUE(input->HasAttribute("disabled"));
  EXPECT_EQ(input->GetAttribute("disabled", "\x01"), "");
  EXPECT_EQ(input->GetAttribute("checked", "\x01"), "\x01");
  EXPECT_TRUE(input->RemoveAttribute("disabled"));
  EXPECT_FALSE(input->RemoveAttribute("disabled"));
}

TEST(TLumoraHtmlTag, TreeOperations) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* a = t.Tag("a", root);
  TLumoraHtmlTag* c = t.Tag("c", root);
  TLumoraHtmlTag* b = t.Tag("b");
  EXPECT_TRUE(root->InsertChildBefore(b, c));
  EXPECT_EQ(root->GetChildren(), (std::vector<TLumoraElement*>{a, b, c}));
  EXPECT_FALSE(root->InsertChildBefore(t.Tag("x"), t.Tag("y")));  // not a child
  EXPECT_FALSE(root->InsertChildBefore(nullptr, a));
  EXPECT_TRUE(root->RemoveChild(b));
  EXPECT_EQ(b->GetParent(), nullptr);
  EXPECT_FALSE(root->RemoveChild(b));
  const size_t before = t.Doc.ElementCount();
  t.Text("word", a);
  a->SetTextContent("new");
  EXPECT_EQ(a->GetTextContent(), "new");
  EXPECT_EQ(t.Doc.ElementCount(), before + 1);  // the old run freed, the new one registered
  root->ClearChildren();
  EXPECT_TRUE(root->GetChildren().empty());
  EXPECT_FALSE(t.Doc.OwnsElement(a));
}

TEST(TLumoraHtmlTag, AttributeNumbers) {
  const struct {
    const char* Text;
    bool IntOk;
    int32_t Int;
    bool LengthOk;
    float Length;
    bool Percent;
  } cases[] = {
      {" 12px ", true, 12, true, 12, false},
      {"-3", false, 7, false, 0, false},
      {"abc", false, 7, false, 0, false},
      {"50%", true, 50, true, 50, true},
      {"2.5", true, 2, true, 2.5f, false},
      {"\t.5\n", false, 7, true, 0.5f, false},
      {"99999999999", false, 7, true, 1e11f, false},
  };
  // "." is the decimal separator whatever the process locale says.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    int32_t n = 7;
    EXPECT_EQ(ParseIntAttribute(c.Text, n), c.IntOk);
    EXPECT_EQ(n, c.IntOk ? c.Int : 7);
    float v = 0;
    bool percent = false;
    EXPECT_EQ(ParseLengthAttribute(c.Text, v, percent), c.LengthOk);
    if (c.LengthOk) {
      EXPECT_FLOAT_EQ(v, c.Length);
      EXPECT_EQ(percent, c.Percent);
    }
  }
  float v = 0;
  bool percent = false;
  EXPECT_FALSE(ParseNonZeroLengthAttribute("0", v, percent));
  std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(TLumoraHtmlTag, PresentationalDeclarations) {
  TLumoraStyle s;
  AddPxAttribute(s, lsid_width, "12");
  AddLengthAttribute(s, lsid_height, "40%");
  AddPxAttributeOrDefault(s, lsid_margin_left, "x", 5);
  AddNonZeroLengthAttribute(s, lsid_margin_top, "0");
  AddAlignAttribute(s, "Center");
  EXPECT_FLOAT_EQ(s.GetProperty(lsid_width).Length.GetValue(), 12);
  EXPECT_EQ(s.GetProperty(lsid_height).Length.GetUnits(), cssUnitsPercentage);
  EXPECT_FLOAT_EQ(s.GetProperty(lsid_margin_left).Length.GetValue(), 5);
  EXPECT_EQ(s.GetProperty(lsid_margin_top).Kind, pvNone);
  EXPECT_EQ(s.GetProperty(lsid_text_align).IntValue,
            2);  // "Center" is not mapped: plain center, not -webkit-
  AddAlignAttribute(s, "right");
  EXPECT_EQ(s.GetProperty(lsid_text_align).IntValue, 6);  // -webkit-right
}

TEST(TLumoraHtmlTag, ClicksBubbleToTheHostBelowTheRoot) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* body = t.Tag("body", root);
  TLumoraHtmlTag* span = t.Tag("span", body);
  span->Click();
  EXPECT_EQ(t.Host.Clicks, (std::vector<std::string>{"element span [html_tag]", "element body [html_tag]"}));
  t.Host.Clicks.clear();
  t.Host.HandleClicks = true;
  EXPECT_TRUE(span->MouseDown());
  EXPECT_TRUE(root->HasPseudoClass(lsid_active));
  EXPECT_TRUE(span->MouseUp(/*IsClick=*/true));
  EXPECT_FALSE(root->HasPseudoClass(lsid_active));
  EXPECT_EQ(t.Host.Clicks, (std::vector<std::string>{"element span [html_tag]"}));
  // A text run passes presses to its parent.
  TLumoraElText* word = t.Text("w", span);
  EXPECT_TRUE(word->MouseDown());
  EXPECT_TRUE(span->HasPseudoClass(lsid_active));
}

TEST(TLumoraHtmlTag, BordersRecordForTheGraphicsLayer) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", root, {{"style", "border: 2px solid red; border-top-left-radius: 4px 6px"}});
  t.SetCss("", "");
  t.Restyle();
  TLumoraCssBorders css;
  GetCssBorders(p->GetCss(), css);
  EXPECT_TRUE(CssBordersVisible(css));
  TLumoraBorders borders;
  borders.FromCss(css);
  EXPECT_FLOAT_EQ(borders.Top.Width, 2);
  EXPECT_EQ(Hex(borders.Left.Color), "FF0000FF");
  EXPECT_FLOAT_EQ(css.Radii[1].GetValue(), 6);
  GetCssBorders(root->GetCss(), css);
  EXPECT_FALSE(CssBordersVisible(css));
}

TEST(TLumoraElText, MeasuresWhatItShows) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* p = t.Tag("p", root, {{"style", "text-transform: uppercase; white-space: normal"}});
  TLumoraElText* word = t.Text("ab\tc", p);
  auto* spaces =
      static_cast<TLumoraElSpace*>(t.Doc.AddElement(std::make_unique<TLumoraElSpace>(&t.Doc, "   ")));
  p->AppendChild(spaces);
  TLumoraHtmlTag* pre = t.Tag("pre", root, {{"style", "white-space: pre"}});
  auto* feed = static_cast<TLumoraElSpace*>(t.Doc.AddElement(std::make_unique<TLumoraElSpace>(&t.Doc, "\n")));
  pre->AppendChild(feed);
  auto* kept =
      static_cast<TLumoraElSpace*>(t.Doc.AddElement(std::make_unique<TLumoraElSpace>(&t.Doc, "   ")));
  pre->AppendChild(kept);
  t.SetCss("", "");
  t.Restyle();
  EXPECT_EQ(word->GetText(), "AB    C");  // ASCII upper case from the fake host, the tab as four spaces
  EXPECT_EQ(word->GetTextContent(), "ab\tc");
  EXPECT_FLOAT_EQ(word->Width(), 7 * 8);
  EXPECT_FLOAT_EQ(word->Height(), 20);
  EXPECT_TRUE(spaces->IsCollapsibleSpace());
  EXPECT_FLOAT_EQ(spaces->Width(), 8);
  EXPECT_TRUE(feed->IsBreak());
  EXPECT_FLOAT_EQ(feed->Width(), 0);
  EXPECT_FALSE(kept->IsCollapsibleSpace());
  EXPECT_FLOAT_EQ(kept->Width(), 24);
  EXPECT_EQ(word->DebugDescription(), "text: \"ab\\tc\"");
}

TEST(TLumoraElText, KeepsItsTextByteForByte) {
  const struct {
    const char* Name;
    std::string Text;
  } cases[] = {
      {"empty", ""},
      {"one byte", "a"},
      {"fifteen bytes, the most kept in place", "abcdefghijklmno"},
      {"sixteen bytes, the fewest on the heap", "abcdefghijklmnop"},
      {"a long word", std::string(1000, 'w')},
      // Bytes the in-place size marker must not be confused with.
      {"zero bytes inside", std::string("a\0b\0", 4)},
      {"high bytes at the end", "\xC3\xA9t\xC3\xA9 caf\xC3\xA9\xE2\x80\x94"},
      {"a line feed", "\n"},
  };
  TStyledTree t;
  TLumoraHtmlTag* p = t.Tag("p", t.Tag("html"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* run =
        static_cast<TLumoraElText*>(t.Doc.AddElement(std::make_unique<TLumoraElText>(&t.Doc, c.Text)));
    p->AppendChild(run);
    EXPECT_EQ(run->SourceText(), c.Text);
    EXPECT_EQ(run->GetText(), c.Text);
    std::string content = "<";
    run->AppendTextContent(content);
    EXPECT_EQ(content, "<" + c.Text);
  }
  t.SetCss("", "");
  t.Restyle();
  // Styled under white-space normal: the runs' text is still what was given (line feeds go only from the
  // displayed text).
  std::string all;
  p->AppendTextContent(all);
  std::string expected;
  for (const auto& c : cases) expected += c.Text;
  EXPECT_EQ(all, expected);
}

TEST(TLumoraElText, DisplayTextComesAndGoesWithTheStyle) {
  // Each run's source text, and what it shows under text-transform uppercase in a pre element (tabs
  // become four spaces there as well).
  const struct {
    const char* Name;
    const char* Source;
    const char* Upper;
  } cases[] = {
      {"a short word", "word", "WORD"},
      {"a long word", "internationalisation", "INTERNATIONALISATION"},
      {"a word with a tab", "a\tb", "A    B"},
      {"a long word with a tab", "internationalisation\tx", "INTERNATIONALISATION    X"},
  };
  TStyledTree t;
  TLumoraHtmlTag* pre = t.Tag("pre", t.Tag("html"));
  std::vector<TLumoraElText*> runs;
  for (const auto& c : cases) runs.push_back(t.Text(c.Source, pre));
  t.SetCss("pre { white-space: pre }", "pre { text-transform: uppercase }");
  t.Restyle();
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    EXPECT_EQ(runs[i]->GetText(), cases[i].Upper);
    EXPECT_EQ(runs[i]->SourceText(), cases[i].Source);
  }
  // Restyled without the transform: the display text goes (but for the tabs), the source stays.
  t.SetCss("pre { white-space: pre }", "");
  t.Restyle();
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].Name);
    std::string shown = cases[i].Source;
    if (const size_t tab = shown.find('\t'); tab != std::string::npos) shown.replace(tab, 1, "    ");
    EXPECT_EQ(runs[i]->GetText(), shown);
    EXPECT_EQ(runs[i]->SourceText(), cases[i].Source);
    EXPECT_EQ(runs[i]->UseDisplayText(), shown != cases[i].Source);
  }
}

TEST(TLumoraElText, RunsShareOneRecordPerSetOfValuesTakenFromTheParent) {
  TStyledTree t;
  TLumoraHtmlTag* root = t.Tag("html");
  TLumoraHtmlTag* red = t.Tag("p", root, {{"style", "color: red"}});
  // Colour is read from the parent when painting, so it does not make a record of its own.
  TLumoraHtmlTag* blue = t.Tag("p", root, {{"style", "color: blue"}});
  TLumoraHtmlTag* big = t.Tag("p", root, {{"style", "font-size: 30px"}});
  TLumoraHtmlTag* moved = t.Tag("span", root, {{"style", "position: relative; left: 5px"}});
  TLumoraElText* one = t.Text("one", red);
  TLumoraElText* two = t.Text("two", red);
  TLumoraElText* other = t.Text("x", blue);
  TLumoraElText* large = t.Text("y", big);
  TLumoraElText* shifted = t.Text("z", moved);
  t.SetCss("", "");
  t.Restyle();
  EXPECT_EQ(&one->GetCss(), &two->GetCss());
  EXPECT_EQ(&one->GetCss(), &other->GetCss());
  EXPECT_NE(&one->GetCss(), &large->GetCss());
  EXPECT_EQ(one->GetCss().Display, ldInlineText);
  EXPECT_EQ(one->GetCss().Font, red->GetCss().Font);
  EXPECT_FLOAT_EQ(large->GetCss().GetFontSize(), 30);
  EXPECT_FLOAT_EQ(large->Height(), 30 * 5 / 4.0f);
  EXPECT_EQ(one->GetCss().Position, lpStatic);
  EXPECT_EQ(shifted->GetCss().Position, lpRelative);
  EXPECT_FLOAT_EQ(shifted->GetCss().Left.GetValue(), 5);

  // A hidden run (a closed details element's content) keeps its font; the others stay shown, and the next
  // restyle shows it again without making new records.
  one->HideBox();
  EXPECT_EQ(one->GetCss().Display, ldNone);
  EXPECT_EQ(one->GetCss().Font, red->GetCss().Font);
  EXPECT_EQ(two->GetCss().Display, ldInlineText);
  const size_t records = t.Doc.SharedStyleCount();
  t.Restyle();
  EXPECT_EQ(&one->GetCss(), &two->GetCss());
  EXPECT_EQ(t.Doc.SharedStyleCount(), records);

  // Without a document a run keeps a record of its own.
  TLumoraElText alone(nullptr, "w");
  alone.SetParent(big);
  alone.ComputeStyle(/*Recursive=*/false);
  EXPECT_EQ(alone.GetCss().Font, big->GetCss().Font);
  EXPECT_NE(&alone.GetCss(), &large->GetCss());
  alone.HideBox();
  EXPECT_EQ(alone.GetCss().Display, ldNone);
  EXPECT_EQ(large->GetCss().Display, ldInlineText);
}

TEST(TLumoraElText, HangulRunsJoin) {
  TLumoraElText a(nullptr, "\xED\x95\x9C");  // a Hangul syllable
  TLumoraElText b(nullptr, "\xEA\xB8\x80");
  TLumoraElText latin(nullptr, "x");
  TLumoraElText ideograph(nullptr, "\xE4\xB8\xAD");
  TLumoraElSpace space(nullptr, " ");
  EXPECT_TRUE(b.JoinsWith(&a));
  EXPECT_TRUE(latin.JoinsWith(&a));
  EXPECT_FALSE(latin.JoinsWith(&ideograph));
  EXPECT_FALSE(a.JoinsWith(&space));
}

// Two word pieces that meet without white space (a word cut by an element boundary) stay on one line
// unless the characters that meet give a break opportunity.
TEST(TLumoraElText, WordPiecesJoinUnlessABreakMayFallBetweenThem) {
  struct TCase {
    const char* Earlier;
    const char* Later;
    bool Joins;
  };
  const TCase cases[] = {
      {"quick", "ly", true},   // one word in two elements
      {"quickly", ".", true},  // a full stop never starts a line
      {"quickly", ",", true},
      {"word", ")", true},
      {"(", "word", true},  // nor does a line end after an opening bracket
      {"x", "x", true},
      {"well-", "known", false},     // a line may end after a hyphen
      {"-", "5", true},              // but not before a number it signs
      {"\xE4\xB8\xAD", "x", false},  // ideographs break on either side
      {"x", "\xE4\xB8\xAD", false},
      {"\xE4\xB8\xAD", "\xE3\x80\x82", true},   // an ideographic full stop stays with its sentence
      {"\xE4\xB8\xAD", "\xEF\xBC\x8C", true},   // so does a fullwidth comma
      {"\xEF\xBC\x8C", "\xE4\xB8\xAD", false},  // after which the ideographs break again
      {"\xEA\xB0\x80", "\xEA\xB0\x80", true},   // Hangul words are cut by spaces only
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Earlier) + "|" + c.Later);
    TLumoraElText earlier(nullptr, c.Earlier), later(nullptr, c.Later);
    EXPECT_EQ(later.JoinsWith(&earlier), c.Joins);
  }
  TLumoraElText word(nullptr, "x");
  TLumoraElSpace space(nullptr, " ");
  EXPECT_FALSE(word.JoinsWith(&space));
  EXPECT_FALSE(space.JoinsWith(&word));
}

// Setting an attribute map at once builds the same store, class list and id as setting its attributes one
// after another: sorted by name, with the last of the names that read as class or id (without case)
// deciding those; a name given twice keeps its later value.
TEST(TLumoraHtmlTag, AttributesSetAtOnceAsOneByOne) {
  std::vector<TLumoraHtmlAttribute> many;
  for (int i = 39; i >= 0; --i) many.push_back({"a" + std::to_string(i), "v" + std::to_string(i)});
  const struct {
    const char* Name;
    std::vector<TLumoraHtmlAttribute> Map;
  } cases[] = {
      {"none", {}},
      {"class and id", {{"id", "main"}, {"title", "t"}, {"class", "b a"}}},
      {"the last class-like name decides", {{"class", "x"}, {"data-k", "1"}, {"CLASS", "y z"}, {"Id", "q"}}},
      {"forty names in reverse order", many},
      {"a name twice", {{"b", "1"}, {"a", "2"}, {"b", "3"}, {"class", "c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TStyledTree t;
    TLumoraHtmlTag* atOnce = t.Tag("div");
    TLumoraHtmlTag* oneByOne = t.Tag("div", atOnce);
    atOnce->SetAttributes(c.Map);
    for (const TLumoraHtmlAttribute& a : c.Map) oneByOne->SetAttribute(a.Name, a.Value);
    EXPECT_EQ(atOnce->Attributes(), oneByOne->Attributes());
    EXPECT_TRUE(std::is_sorted(atOnce->Attributes().begin(), atOnce->Attributes().end()));
    EXPECT_EQ(atOnce->ClassNames(), oneByOne->ClassNames());
    EXPECT_EQ(atOnce->ClassIds(), oneByOne->ClassIds());
    EXPECT_EQ(atOnce->GetIdAttributeId(), oneByOne->GetIdAttributeId());
    for (const TLumoraHtmlAttribute& a : c.Map)
      EXPECT_EQ(atOnce->GetAttribute(a.Name, "\x01"), oneByOne->GetAttribute(a.Name, "\x01")) << a.Name;
  }
}

}  // namespace
