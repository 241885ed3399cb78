// Tests of the simple element kinds: presentational attributes, document-level effects (caption, base URL,
// stylesheet links, style elements) and details with summary.
#include "render/dom/el_misc.h"
#include "render/dom/text_element.h"
#include "tests/dom/kind_tree.h"

#include <gtest/gtest.h>

namespace {

TEST(ElementKinds, FactoryMakesKindsByTagName) {
  TKindTree t;
  auto* html = t.Kind("html");
  EXPECT_TRUE(t.Kind<TLumoraElBody>("body", html));
  EXPECT_TRUE(t.Kind<TLumoraElBreak>("br", html));
  EXPECT_TRUE(t.Kind<TLumoraElPara>("p", html));
  EXPECT_TRUE(t.Kind<TLumoraElDetails>("details", html));
  EXPECT_TRUE(t.Kind<TLumoraElSummary>("summary", html));
  EXPECT_TRUE(t.Kind<TLumoraElHr>("hr", html));
  auto* span = t.Kind("span", html);
  // Has to stop on null, because the next line reads the tag name. A tag without a class of its
  // own still gets an element that keeps its name.
  ASSERT_TRUE(span);
  EXPECT_EQ(span->GetTagName(), "span");
  // A title inside svg stays a plain element.
  std::unique_ptr<TLumoraElement> svgTitle = CreateElementKind("title", {}, &t.Doc, /*SvgTitle=*/true);
  // The same tag name without the flag gives the title class; here the cast must fail while the
  // name stays "title".
  EXPECT_FALSE(dynamic_cast<TLumoraElTitle*>(svgTitle.get()));
  EXPECT_EQ(svgTitle->GetTagName(), "title");
}

TEST(ElementKinds, FontSizeAttribute) {
  // Sizes count from 1, x-small, and a signed value is added to 3, medium: "+1" is 4, large, and
  // "-2" is 1, x-small. Results past the end are held at xx-large, as with "9" and "+9", and text
  // that is not a number gives medium.
  const struct {
    const char* Size;
    const char* Keyword;
    float Px;  // at a 16 px default
  } cases[] = {
      {"+1", "large", 18},  {"-2", "x-small", 10}, {"9", "xx-large", 32},  {"x", "medium", 16},
      {"1", "x-small", 10}, {"2", "small", 13},    {"+9", "xx-large", 32}, {"-x", "medium", 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    // The mapping is checked on its own first, then again below through a styled element, so a
    // failure shows which half is wrong.
    EXPECT_EQ(FontSizeKeyword(c.Size), c.Keyword);
    TKindTree t;
    auto* html = t.Kind("html");
    auto* font = t.Kind("font", html, {{"size", c.Size}, {"color", "f00"}, {"face", "Lumora Sans"}});
    t.SetCss("", "");
    t.Restyle();
    EXPECT_EQ(font->GetComputedCss().GetFontSize(), c.Px);
    EXPECT_EQ(Hex(font->GetComputedCss().Color), "0F0000FF");  // legacy colour: 3 digits as 0d 0d 0d
    EXPECT_EQ(font->GetComputedCss().FontFamily, "Lumora Sans");
  }
}

TEST(ElementKinds, HorizontalRuleAttributes) {
  struct TCase {
    // Brace-initialising the array directly keeps the lists' backing storage alive as long as the
    // array. A copy of a TCase would not extend it, so the cases must not be moved into a
    // container that outlives them.
    std::initializer_list<std::pair<std::string, std::string>> Attributes;
    uint8_t Style;  // top border style
    // The size less 2, but not below 0: "5" gives 3, "2" gives 0 and "1" gives 0 too.
    float Height;   // -1: not set (auto)
    float BottomWidth;
    const char* Background;
  };
  // Without a border style the computed border widths are 0.
  const TCase cases[] = {
      {{{"size", "1"}, {"noshade", ""}}, bsSolid, 0, 0, "000000"},  // the bottom border taken away
      {{{"size", "5"}}, bsNone, 3, 0, "000000"},
      {{{"size", "2"}, {"color", "aabbcc"}}, bsSolid, 0, 3, "AABBCCFF"},
      {{{"width", "50%"}}, bsNone, -1, 0, "000000"},
  };
  for (const auto& c : cases) {
    TKindTree t;
    auto* html = t.Kind("html");
    auto* hr = t.Kind("hr", html, c.Attributes);
    // The sheet gives a width but no style, so a bottom width of 3 appears just where an attribute
    // made the border solid. With noshade and size 1 it is 0 although the top border is solid.
    t.SetCss("hr { border-width: 3px }", "");
    t.Restyle();
    const TLumoraCssProperties& css = hr->GetComputedCss();
    EXPECT_EQ(css.BorderTopStyle, c.Style);
    // An unset height is a keyword and has no number to compare.
    if (c.Height < 0)
      EXPECT_TRUE(css.Height.IsKeyword());
    else
      EXPECT_EQ(css.Height.GetValue(), c.Height);
    EXPECT_EQ(css.BorderBottomWidth.GetValue(), c.BottomWidth);
    EXPECT_EQ(Hex(css.Background->Color), c.Background);
  }
  TKindTree t;
  auto* hr = t.Kind("hr", t.Kind("html"), {{"width", "50%"}});
  t.SetCss("", "");
  t.Restyle();
  // The percentage is kept as declared and is not turned into pixels during styling.
  EXPECT_EQ(hr->GetComputedCss().Width.GetUnits(), cssUnitsPercentage);
  EXPECT_EQ(hr->GetComputedCss().Width.GetValue(), 50);
}

TEST(ElementKinds, ListTypes) {
  const struct {
    const char* Tag;
    const char* Type;
    // Types are case-sensitive, since "I" and "i" or "A" and "a" choose different styles. An
    // unknown type adds no declaration, so whatever applied before stays.
    uint8_t Style;
  } cases[] = {
      {"ol", "I", 20},     {"ol", "i", 17},     {"ol", "A", 18},
      {"ol", "a", 14},     {"ol", "1", 6},      {"ol", "x", 2},     // nothing added: the default disc stays
      {"ul", "square", 3}, {"ul", "circle", 1}, {"ul", "Disc", 6},  // case-sensitive: nothing added (the
                                                                    // sheet's decimal stays)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Tag) + " " + c.Type);
    TKindTree t;
    auto* list = t.Kind(c.Tag, t.Kind("html"), {{"type", c.Type}, {"align", "center"}});
    // For ul the sheet sets decimal, so that a refused type can be told from an accepted one.
    // Without it "Disc" would end as disc either way, because that is the default.
    t.SetCss(std::string_view(c.Tag) == "ul" ? "ul { list-style-type: decimal }" : "", "");
    t.Restyle();
    EXPECT_EQ(list->GetComputedCss().ListStyleType, c.Style);
  }
}

TEST(ElementKinds, BodyColoursAndOverflow) {
  TKindTree t;
  auto* html = t.Kind("html");
  // Three digits are a legacy colour: #0a0b0c, as the colour routine reads them.
  auto* body = t.Kind("body", html, {{"bgcolor", "abc"}, {"text", "#102030"}});
  // Overflow is set on the body alone, which is the case where the root takes it over.
  t.SetCss("", "body { overflow: hidden }");
  t.Restyle();
  EXPECT_EQ(Hex(body->GetComputedCss().Background->Color), "0A0B0CFF");
  EXPECT_EQ(Hex(body->GetComputedCss().Color), "102030FF");
  // The root shows its overflow, so the body does not clip.
  EXPECT_EQ(body->GetComputedCss().Overflow, 0);
  // The root now hides its overflow itself, so the body keeps its own value and clips. Both sheets
  // are replaced and the tree is styled again for this.
  t.SetCss("", "html, body { overflow: hidden }");
  t.Restyle();
  EXPECT_EQ(body->GetComputedCss().Overflow, 1);
}

TEST(ElementKinds, DivAndParagraphAlign) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* div = t.Kind("div", html, {{"align", "center"}});
  auto* p = t.Kind("p", html, {{"align", "right"}});
  t.SetCss("", "");
  t.Restyle();
  // The align attribute becomes the -webkit- form of the keyword, which also aligns block
  // children, and not plain center. The declared value is read here, and its index is looked up by
  // name so the test does not depend on the list's order.
  EXPECT_EQ(div->Style().GetProperty(lsid_text_align).IntValue,
            KeywordIndex("-webkit-center", KeywordListOf(lsid_text_align)));
  EXPECT_EQ(p->Style().GetProperty(lsid_text_align).IntValue,
            KeywordIndex("-webkit-right", KeywordListOf(lsid_text_align)));
}

TEST(ElementKinds, TitleAndBaseReachTheHost) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* head = t.Kind("head", html);
  auto* title = t.Kind("title", head);
  // The caption comes from the title's text child, which must be in the tree before the restyle
  // that passes it on.
  title->AppendChild(t.Doc.AddElement(std::make_unique<TLumoraElText>(&t.Doc, "The page")));
  t.Kind("base", head, {{"href", "http://example.invalid/dir/"}});
  t.Kind("base", head, {{"href", ""}});  // an empty href changes nothing
  t.Host.Caption = "old";
  t.SetCss("", "");
  t.Restyle();
  EXPECT_EQ(t.Host.Caption, "The page");
  EXPECT_EQ(t.Host.BaseUrl, "http://example.invalid/dir/");
  // An empty title still sets the caption.
  TKindTree u;
  u.Kind("title", u.Kind("html"));
  // A non-empty caption beforehand separates "set to empty" from "never set".
  u.Host.Caption = "old";
  u.SetCss("", "");
  u.Restyle();
  EXPECT_EQ(u.Host.Caption, "");
}

TEST(ElementKinds, StylesheetLinks) {
  const struct {
    const char* Rel;
    const char* Href;
    bool Imported;
  } cases[] = {
      {"stylesheet", "a.css", true},
      {"Stylesheet", "a.css", false},  // exactly "stylesheet"
      {"icon", "a.css", false},
      {"stylesheet", "", false},
      {"stylesheet", "missing.css", false},  // the host has no text for it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Rel) + " " + c.Href);
    TKindTree t;
    // The fake host has text for this one address, so a request for any other file comes back
    // without a stylesheet.
    t.Host.Stylesheets["a.css"] = "p { color: red }";
    t.Kind("link", t.Kind("html"), {{"rel", c.Rel}, {"href", c.Href}, {"media", "print"}});
    t.SetCss("", "");
    t.Restyle();
    ASSERT_EQ(t.Doc.CssSources().size(), c.Imported ? 1u : 0u);
    // A link that is not imported goes to the host instead, and this includes a stylesheet whose
    // text could not be had. Each link therefore ends up in exactly one of the two places.
    EXPECT_EQ(t.Host.Links.size(), c.Imported ? 0u : 1u);
    if (c.Imported) {
      EXPECT_EQ(t.Doc.CssSources()[0].Text, "p { color: red }");
      // The sheet's own address becomes its base, so relative addresses inside it resolve against
      // the sheet and not the page.
      EXPECT_EQ(t.Doc.CssSources()[0].BaseUrl, "a.css");
      EXPECT_EQ(t.Doc.CssSources()[0].Media, "print");
    }
  }
}

TEST(ElementKinds, StyleTextJoined) {
  TKindTree t;
  auto* html = t.Kind("html");
  TLumoraElement* style = t.Doc.AddElement(CreateElementKind("style", {}, &t.Doc));
  style->SetAttribute("media", "screen");
  html->AppendChild(style);
  // The text is split as a parser might split it, into word, space and word. The pieces must be
  // joined in child order, with the space kept, into a single source.
  style->AppendChild(t.Doc.AddElement(std::make_unique<TLumoraElText>(&t.Doc, "p {")));
  style->AppendChild(t.Doc.AddElement(std::make_unique<TLumoraElSpace>(&t.Doc, " ")));
  style->AppendChild(t.Doc.AddElement(std::make_unique<TLumoraElText>(&t.Doc, "color: red }")));
  // An element child is refused.
  EXPECT_FALSE(style->AppendChild(t.Doc.AddElement(CreateElementKind("b", {}, &t.Doc))));
  t.SetCss("", "");
  t.Restyle();
  // One source, not one for each text child.
  ASSERT_EQ(t.Doc.CssSources().size(), 1u);
  EXPECT_EQ(t.Doc.CssSources()[0].Text, "p { color: red }");
  EXPECT_EQ(t.Doc.CssSources()[0].Media, "screen");
}

TEST(ElementKinds, DetailsShowOnlyTheirSummaryWhenClosed) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* details = t.Kind<TLumoraElDetails>("details", html);
  auto* summary = t.Kind("summary", details);
  auto* text = t.Text("loose text", details);
  auto* p = t.Kind("p", details);
  // Gives the three elements a block display, so a display of none on the paragraph can come just
  // from the closed details.
  t.SetCss("details, summary, p { display: block }", "");
  t.Restyle();
  EXPECT_FALSE(details->Open());
  EXPECT_EQ(summary->GetComputedCss().Display, ldBlock);
  // The paragraph and the loose text are hidden while the summary keeps its display.
  EXPECT_EQ(p->GetComputedCss().Display, ldNone);
  EXPECT_EQ(text->GetComputedCss().Display, ldNone);
  // A click on the summary opens it (the restyle request goes to the document).
  summary->Click();
  EXPECT_TRUE(details->Open());
  // The state and the attribute change together, so style rules that test for the attribute see
  // the click as well.
  EXPECT_TRUE(details->HasAttribute("open"));
  EXPECT_TRUE(t.Host.Clicks.empty());  // the host is not told
  // The click changes the state; the computed display follows at the next restyle.
  t.Restyle();
  EXPECT_EQ(p->GetComputedCss().Display, ldBlock);
  EXPECT_EQ(text->GetComputedCss().Display, ldInlineText);
  summary->Click();
  EXPECT_FALSE(details->Open());
  EXPECT_FALSE(details->HasAttribute("open"));
  // A summary outside details clicks like any element.
  auto* lone = t.Kind("summary", html);
  lone->Click();
  // The count covers the whole test, so it also shows that neither click on the summary inside
  // details reached the host.
  EXPECT_EQ(t.Host.Clicks.size(), 1u);
}

}  // namespace
