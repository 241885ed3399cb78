// The document: building (tag factory, text runs, titles, the first cascade), anonymous table boxes,
// invalidation and restyles, lengths and languages, pointer input, focus, the wheel, the selection and its
// text, element lookup. Headless, on the fixed-advance fake host (16 px text: 8 px per Latin letter).
#include "render/view/document.h"

#include "base/strings.h"
#include "render/css/string_id.h"
#include "render/dom/el_image.h"
#include "render/dom/el_input.h"
#include "render/dom/el_misc.h"
#include "render/dom/el_progress.h"
#include "render/dom/el_svg.h"
#include "render/dom/el_table.h"
#include "render/dom/el_text_input.h"
#include "render/dom/html_tag.h"
#include "render/dom/render_item_base.h"
#include "render/dom/text_element.h"
#include "render/layout/render_block.h"
#include "render/layout/render_item.h"
#include "render/layout/scroll_view.h"
#include "render/view/default_style_sheet.h"
#include "tests/support/engine/fake_host.h"
#include "tests/view/element_lookup.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace {

// ---- Element kinds of the tests, made by the host's CreateElement hook

// Takes the focus.
class TFocusable : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  bool CanFocus() const override { return true; }
  bool KeyDown(int32_t Key, TLumoraShiftState) override {
    Keys.push_back(Key);
    return Key == 13;
  }
  std::vector<int32_t> Keys;
};

// Asks for an invalidation while its render item is made (during a rebuild).
class TInvalidating : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  std::unique_ptr<TLumoraRenderItemBase> CreateRenderItem(TLumoraRenderItemBase* Parent) override {
    Document->Invalidate();
    return TLumoraHtmlTag::CreateRenderItem(Parent);
  }
};

// A scroll box that scrolls itself by the wheel (a text area does).
class TWheelTaker : public TLumoraHtmlTag {
 public:
  using TLumoraHtmlTag::TLumoraHtmlTag;
  bool MouseWheel(int32_t Delta) override {
    Wheel += Delta;
    return true;
  }
  int32_t Wheel = 0;
};

class TTestHost : public TFakeHost {
 public:
  std::vector<std::string> Events;  // "enter TAG" / "leave TAG"
  std::unique_ptr<TLumoraElement> CreateElement(std::string_view Tag,
                                                const std::vector<TLumoraHtmlAttribute>&,
                                                TLumoraDocumentBase* Document) override {
    if (Tag == "x-focus") return std::make_unique<TFocusable>(Document);
    if (Tag == "x-invalidating") return std::make_unique<TInvalidating>(Document);
    if (Tag == "x-wheel") return std::make_unique<TWheelTaker>(Document);
    return nullptr;
  }
  void OnMouseEvent(TLumoraElement* Element, int32_t Event) override {
    Events.push_back((Event == 0 ? "enter " : "leave ") + (Element ? Element->GetTagName() : std::string()));
  }
};

std::unique_ptr<TLumoraDocument> Load(TLumoraContainer& Host, std::string_view Html, float Width = 800) {
  auto doc = TLumoraDocument::CreateFromString(Html, &Host, std::nullopt, "");
  doc->Render(Width);
  return doc;
}

// The text runs of an element's subtree, in order.
std::vector<TLumoraElement*> Runs(const TLumoraElement* E) {
  std::vector<TLumoraElement*> runs;
  std::function<void(const TLumoraElement*)> walk = [&](const TLumoraElement* X) {
    for (TLumoraElement* c : X->GetChildren()) {
      if (c->IsText()) runs.push_back(c);
      walk(c);
    }
  };
  walk(E);
  return runs;
}

// A point inside a laid-out run, Offset letters (8 px each) from its left edge, plus one pixel.
TLumoraPointF PointIn(const TLumoraElement* Run, int Offset = 0) {
  auto* item = static_cast<TLumoraRenderItem*>(Run->GetFirstRenderItem());
  EXPECT_NE(item, nullptr);
  if (!item) return {};
  const TLumoraPosition p = item->GetAbsolutePosition();
  return TLumoraPointF{p.X + static_cast<float>(Offset) * 8 + 1, p.Y + p.Height / 2};
}

TLumoraPointF Center(const TLumoraElement* E) {
  auto* item = static_cast<TLumoraRenderItem*>(E->GetFirstRenderItem());
  EXPECT_NE(item, nullptr);
  if (!item) return {};
  const TLumoraPosition p = item->GetAbsolutePosition();
  return TLumoraPointF{p.X + p.Width / 2, p.Y + p.Height / 2};
}

bool Has(const TLumoraElement* E, int32_t PseudoClass) {
  auto* tag = dynamic_cast<const TLumoraHtmlTag*>(E);
  return tag && tag->HasPseudoClass(PseudoClass);
}

// ---- The tag factory

// The class the tag table names for each kind.
std::type_index ClassOf(TLumoraElementKind Kind) {
  static const std::map<TLumoraElementKind, std::type_index> kClasses = {
      {ekHtmlTag, typeid(TLumoraHtmlTag)},
      {ekBreak, typeid(TLumoraElBreak)},
      {ekPara, typeid(TLumoraElPara)},
      {ekImage, typeid(TLumoraElImage)},
      {ekVideo, typeid(TLumoraElVideo)},
      {ekTable, typeid(TLumoraElTable)},
      {ekTd, typeid(TLumoraElTd)},
      {ekLink, typeid(TLumoraElLink)},
      {ekTitle, typeid(TLumoraElTitle)},
      {ekAnchor, typeid(TLumoraElAnchor)},
      {ekTr, typeid(TLumoraElTr)},
      {ekStyle, typeid(TLumoraElStyle)},
      {ekBase, typeid(TLumoraElBase)},
      {ekBody, typeid(TLumoraElBody)},
      {ekHr, typeid(TLumoraElHr)},
      {ekSvg, typeid(TLumoraElSvg)},
      {ekDiv, typeid(TLumoraElDiv)},
      {ekScript, typeid(TLumoraElScript)},
      {ekFont, typeid(TLumoraElFont)},
      {ekOl, typeid(TLumoraElOl)},
      {ekUl, typeid(TLumoraElUl)},
      {ekDetails, typeid(TLumoraElDetails)},
      {ekSummary, typeid(TLumoraElSummary)},
      {ekLabel, typeid(TLumoraElLabel)},
      {ekButton, typeid(TLumoraElButton)},
      {ekTextArea, typeid(TLumoraElTextArea)},
      {ekProgress, typeid(TLumoraElProgress)},
      {ekMeter, typeid(TLumoraElMeter)},
      {ekCheckbox, typeid(TLumoraElCheckbox)},
      {ekRadio, typeid(TLumoraElRadio)},
      {ekRange, typeid(TLumoraElRange)},
      {ekTextInput, typeid(TLumoraElTextInput)},
      {ekInputButton, typeid(TLumoraElInputButton)},
  };
  return kClasses.at(Kind);
}

TEST(TLumoraDocument, FactoryTable) {
  struct TCase {
    const char* Tag;
    std::vector<TLumoraHtmlAttribute> Attributes;
    bool TitleSuppressed;
    TLumoraElementKind Kind;
  };
  const TCase cases[] = {
      {"br", {}, false, ekBreak},
      {"p", {}, false, ekPara},
      {"img", {}, false, ekImage},
      {"video", {}, false, ekVideo},
      {"audio", {}, false, ekVideo},
      {"td", {}, false, ekTd},
      {"th", {}, false, ekTd},
      {"title", {}, false, ekTitle},
      {"title", {}, true, ekHtmlTag},  // a second title, or one inside svg
      {"a", {}, false, ekAnchor},
      {"details", {}, false, ekDetails},
      {"summary", {}, false, ekSummary},
      {"meter", {}, false, ekMeter},
      {"span", {}, false, ekHtmlTag},
      {"DIV", {}, false, ekHtmlTag},  // compared exactly: the parser gives lower case
      {"input", {}, false, ekTextInput},
      {"input", {{"type", ""}}, false, ekTextInput},
      {"input", {{"type", "EMAIL"}}, false, ekTextInput},  // the type is lower-cased
      {"input", {{"type", "Number"}}, false, ekTextInput},
      {"input", {{"type", "checkbox"}}, false, ekCheckbox},
      {"input", {{"type", "RADIO"}}, false, ekRadio},
      {"input", {{"type", "range"}}, false, ekRange},
      {"input", {{"type", "Submit"}}, false, ekInputButton},
      {"input", {{"type", "reset"}}, false, ekInputButton},
      {"input", {{"type", "file"}}, false, ekHtmlTag},
      {"input", {{"type", "hidden"}}, false, ekHtmlTag},
      {"input", {{"type", "text "}}, false, ekHtmlTag},                          // not one of the words
      {"input", {{"type", "radio"}, {"type", "button"}}, false, ekInputButton},  // the later value
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Tag << " " << c.Attributes.size() << " " << c.TitleSuppressed);
    EXPECT_EQ(TLumoraDocument::ElementKindOf(c.Tag, c.Attributes, c.TitleSuppressed), c.Kind);
    // The document's factory makes that class (suppressed titles: TitlesAndWholeTexts, from a real page).
    if (c.TitleSuppressed) continue;
    TFakeHost host;
    TLumoraDocument doc(&host);
    TLumoraElement* e = doc.CreateElement(c.Tag, c.Attributes);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(std::type_index(typeid(*e)), ClassOf(c.Kind));
    EXPECT_EQ(e->GetTagName(), LowerCase(c.Tag));  // tag names are kept in lower case
  }
}

TEST(TLumoraDocument, HostElementsComeFirst) {
  TTestHost host;
  auto doc = Load(host, "<body><x-focus id=f class=k>x</x-focus><span id=s></span>");
  auto* f = ById(*doc, "f");
  EXPECT_NE(dynamic_cast<TFocusable*>(f), nullptr);
  EXPECT_EQ(f->GetTagName(), "x-focus");
  EXPECT_EQ(f->GetAttribute("class", ""), "k");
  EXPECT_EQ(dynamic_cast<TFocusable*>(ById(*doc, "s")), nullptr);
}

TEST(TLumoraDocument, TitlesAndWholeTexts) {
  TFakeHost host;
  auto doc = Load(host,
                  "<html><head><title id=t1>Page  title</title><title id=t2>second</title>"
                  "<style id=st>p { color: red }</style><script id=sc>var a = 1;</script></head>"
                  "<body><svg><title id=t3>inside svg</title></svg><p id=p>two words</p></body></html>");
  EXPECT_EQ(doc->TitleElement(), ById(*doc, "t1"));
  // Text inside title, style and script stays one run; elsewhere it is cut into words and spaces.
  ASSERT_EQ(Runs(ById(*doc, "t1")).size(), 1u);
  EXPECT_EQ(Runs(ById(*doc, "t1"))[0]->GetText(), "Page  title");
  EXPECT_EQ(Runs(ById(*doc, "p")).size(), 3u);
  EXPECT_EQ(doc->CssSources().size(), 1u);
  EXPECT_EQ(doc->CssSources()[0].Text, "p { color: red }");
  // The second title and the one inside svg are plain; the factory made the kinds' classes.
  EXPECT_EQ(TLumoraDocument::ElementKindOf("title", {}, true), ekHtmlTag);
  EXPECT_NE(dynamic_cast<TLumoraElTitle*>(ById(*doc, "t1")), nullptr);
  EXPECT_EQ(dynamic_cast<TLumoraElTitle*>(ById(*doc, "t2")), nullptr);
  EXPECT_EQ(dynamic_cast<TLumoraElTitle*>(ById(*doc, "t3")), nullptr);
  EXPECT_NE(dynamic_cast<TLumoraElPara*>(ById(*doc, "p")), nullptr);
  // Forgetting the title element clears the reference.
  doc->RemoveElement(ById(*doc, "t1"));
  EXPECT_EQ(doc->TitleElement(), nullptr);
}

TEST(TLumoraDocument, RootIsTheLastTopLevelElementAndAnEmptyPageHasNone) {
  TFakeHost host;
  auto doc = Load(host, "<!-- c --><html><body>x</body></html><!-- after -->");
  ASSERT_NE(doc->Root(), nullptr);
  EXPECT_EQ(doc->Root()->GetTagName(), "html");
  EXPECT_TRUE(Has(doc->Root(), lsid_root));

  TLumoraDocument empty(&host);
  EXPECT_EQ(empty.Render(800), 0);
  EXPECT_FALSE(empty.MouseMove(1, 1, 1, 1));
  EXPECT_FALSE(empty.MouseWheel(1, 1, -120));
  EXPECT_FALSE(empty.FocusNext());
  empty.SelectAll();
  EXPECT_EQ(empty.GetSelectedText(), "");
  empty.Paint(nullptr, 0, 0, TLumoraPosition{});
}

TEST(TLumoraDocument, WithoutAHostTextIsNotSplit) {
  auto doc = TLumoraDocument::CreateFromString("<p id=p>two words</p>", nullptr, std::nullopt, "");
  ASSERT_EQ(Runs(ById(*doc, "p")).size(), 1u);
  EXPECT_EQ(doc->Media().Width, 0);
  EXPECT_EQ(doc->Render(800), 16);  // the body's margins alone: text without fonts measures nothing
}

TEST(TLumoraDocument, QuirksTableRuleOnlyInQuirksMode) {
  TFakeHost host;
  struct TCase {
    const char* Html;
    TLumoraQuirksMode Mode;
  };
  const TCase cases[] = {
      {"<table><tr><td>x</td></tr></table>", qmQuirks},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"x\"><table></table>",
       qmLimitedQuirks},
      {"<!DOCTYPE html><table></table>", qmNoQuirks},
  };
  TLumoraStylesheet plain;
  plain.ParseStylesheet(DefaultStyleSheet(), "", qmNoQuirks, nullptr, true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Html);
    auto doc = Load(host, c.Html);
    EXPECT_EQ(doc->Mode(), c.Mode);
    EXPECT_EQ(doc->MasterSheet().SelectorCount(), plain.SelectorCount() + (c.Mode == qmQuirks ? 4 : 0));
  }
}

TEST(TLumoraDocument, GivenMasterAndUserSheets) {
  TFakeHost host;
  auto doc = TLumoraDocument::CreateFromString("<p id=p>x</p>", &host, "p { display: block; color: red }",
                                               "p { color: blue }");
  EXPECT_EQ(ById(*doc, "p")->GetComputedCss().Color, TLumoraWebColor::Create(0, 0, 255, 255));
  // No built-in sheet: body has no margin.
  EXPECT_EQ(doc->Root()->GetChildren().back()->GetComputedCss().MarginTop.GetValue(), 0);
}

// Documents of the same master text share one parsed sheet, which outlives the first of them; a master text
// with media rules is parsed for each document, since its media state follows that document's viewport.
TEST(TLumoraDocument, MasterSheetsAreSharedUnlessTheyHoldMediaRules) {
  TFakeHost host;
  const char* master = "p { display: block; color: red }";
  auto first = TLumoraDocument::CreateFromString("<p id=p>x</p>", &host, master, "");
  auto second = TLumoraDocument::CreateFromString("<p id=p>y</p>", &host, master, "");
  EXPECT_EQ(&first->MasterSheet(), &second->MasterSheet());
  first.reset();
  second->Restyle();
  EXPECT_EQ(ById(*second, "p")->GetComputedCss().Color, TLumoraWebColor::Create(255, 0, 0, 255));

  const char* responsive = "p { display: block; color: red } @media (max-width: 500px) { p { color: blue } }";
  host.ClientWidth = 600;
  auto wide = TLumoraDocument::CreateFromString("<p id=p>x</p>", &host, responsive, "");
  host.ClientWidth = 400;
  auto narrow = TLumoraDocument::CreateFromString("<p id=p>x</p>", &host, responsive, "");
  EXPECT_NE(&wide->MasterSheet(), &narrow->MasterSheet());
  EXPECT_EQ(ById(*narrow, "p")->GetComputedCss().Color, TLumoraWebColor::Create(0, 0, 255, 255));
  host.ClientWidth = 600;
  wide->Restyle();
  EXPECT_EQ(ById(*wide, "p")->GetComputedCss().Color, TLumoraWebColor::Create(255, 0, 0, 255));
}

// ---- Anonymous table boxes

// Table item classes for documents built before layout registers its own: plain blocks, enough to see the
// structure the fix-up makes. Restored afterwards.
class TableClasses {
 public:
  TableClasses() {
    for (TLumoraRenderItemClass c : {ricTable, ricTablePart, ricTableRow}) {
      Saved_.push_back(RenderItemClass(c));
      if (!RenderItemClass(c))
        RegisterRenderItemClass(c, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
          return std::make_unique<TLumoraRenderBlock>(E);
        });
    }
  }
  ~TableClasses() {
    size_t i = 0;
    for (TLumoraRenderItemClass c : {ricTable, ricTablePart, ricTableRow})
      RegisterRenderItemClass(c, Saved_[i++]);
  }

 private:
  std::vector<TLumoraRenderItemFactory> Saved_;
};

uint8_t DisplayOf(const TLumoraRenderItemBase* Item) { return Item->Element()->GetComputedCss().Display; }

// The chain of displays from Item up to (not including) the item of Stop.
std::vector<int> DisplaysUpTo(const TLumoraRenderItemBase* Item, const TLumoraElement* Stop) {
  std::vector<int> chain;
  for (const TLumoraRenderItemBase* i = Item->Parent(); i && i->Element() != Stop; i = i->Parent())
    chain.push_back(DisplayOf(i));
  return chain;
}

TEST(TLumoraDocument, AnonymousBoxes) {
  TableClasses classes;
  TFakeHost host;
  const char* html =
      "<!DOCTYPE html><body>"
      "<div id=d1><span id=row style='display:table-row'>a</span></div>"
      "<div id=d2 style='display:table'><span id=cell style='display:table-cell'>b</span></div>"
      "<div id=d3 style='display:table'> <span id=loose>c</span></div>";
  auto doc = Load(host, html);
  // A row inside a block: an anonymous row group and an anonymous table around it; its text in a cell.
  const TLumoraElement* row = ById(*doc, "row");
  const TLumoraRenderItemBase* rowItem = row->GetFirstRenderItem();
  ASSERT_NE(rowItem, nullptr);
  EXPECT_EQ(DisplaysUpTo(rowItem, ById(*doc, "d1")), (std::vector<int>{ldTableRowGroup, ldTable}));
  EXPECT_TRUE(rowItem->Parent()->Element()->IsAnonymousBox());
  EXPECT_EQ(rowItem->Parent()->Element()->GetTagId(), -1);
  const TLumoraRenderItemBase* aItem = Runs(row)[0]->GetFirstRenderItem();
  EXPECT_EQ(DisplayOf(aItem->Parent()), ldTableCell);
  EXPECT_EQ(aItem->Parent()->Element()->GetTagName(), "table_cell");
  // A cell directly in a table: an anonymous row inside an anonymous row group.
  const TLumoraRenderItemBase* cellItem = ById(*doc, "cell")->GetFirstRenderItem();
  EXPECT_EQ(DisplaysUpTo(cellItem, ById(*doc, "d2")), (std::vector<int>{ldTableRow, ldTableRowGroup}));
  // White space before the first improper child of a table stays outside the wrapped run.
  const TLumoraRenderItemBase* table3 = ById(*doc, "d3")->GetFirstRenderItem();
  std::vector<const TLumoraRenderItemBase*> kids;
  std::function<void(const TLumoraRenderItemBase*)> find = [&](const TLumoraRenderItemBase* I) {
    for (const auto& c : I->Children()) {
      if (c->Element() && c->Element()->IsSpace()) kids.push_back(c.get());
      find(c.get());
    }
  };
  find(table3);
  ASSERT_EQ(kids.size(), 1u);
  EXPECT_EQ(DisplaysUpTo(kids[0], ById(*doc, "d3")), std::vector<int>{});
  const TLumoraRenderItemBase* loose = ById(*doc, "loose")->GetFirstRenderItem();
  EXPECT_EQ(DisplaysUpTo(loose, ById(*doc, "d3")),
            (std::vector<int>{ldTableCell, ldTableRow, ldTableRowGroup}));
}

TEST(TLumoraDocument, RebuildFreesTheOldAnonymousBoxes) {
  TableClasses classes;
  TFakeHost host;
  auto doc = Load(host, "<!DOCTYPE html><div><span style='display:table-cell'>a</span> <i>b</i></div>");
  const size_t count = doc->ElementCount();
  int anonymous = 0;
  for (TLumoraElement* e : doc->Elements()) anonymous += e->IsAnonymousBox();
  EXPECT_EQ(anonymous, 3);  // table, row group, row
  for (int i = 0; i < 3; ++i) {
    doc->Invalidate();
    EXPECT_TRUE(doc->InvalidatePending());
    doc->Render(800);
    EXPECT_FALSE(doc->InvalidatePending());
    EXPECT_EQ(doc->ElementCount(), count);
  }
  doc->Restyle();
  EXPECT_EQ(doc->ElementCount(), count);
}

TEST(TLumoraDocument, AnonymousCellsAreFreedToo) {
  TableClasses classes;
  TFakeHost host;
  auto doc = Load(host, "<!DOCTYPE html><div style='display:table-row'>a</div>");
  const size_t count = doc->ElementCount();
  doc->Invalidate();
  doc->Render(800);
  doc->Restyle();
  doc->Render(800);
  EXPECT_EQ(doc->ElementCount(), count);
}

// ---- Invalidation and restyles

TEST(TLumoraDocument, InvalidateOncePerCycleAndNotWhileRendering) {
  TTestHost host;
  auto doc = Load(host, "<!DOCTYPE html><body><x-invalidating>x</x-invalidating>");
  int changes = 0;
  doc->OnChange = [&](TLumoraDocument&) { ++changes; };
  doc->Invalidate();
  doc->Invalidate();
  EXPECT_EQ(changes, 1);
  // The rebuild clears the flag; the element's Invalidate during it is ignored.
  doc->Render(800);
  EXPECT_FALSE(doc->InvalidatePending());
  EXPECT_EQ(changes, 1);
  // A restyle calls OnChange once and ignores the element's Invalidate too.
  doc->Restyle();
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(doc->InvalidatePending());
  doc->Invalidate();
  EXPECT_EQ(changes, 3);
}

TEST(TLumoraDocument, RequestRestyleWaitsForTheEventScope) {
  TFakeHost host;
  auto doc = Load(host, "<p>x</p>");
  int changes = 0;
  doc->OnChange = [&](TLumoraDocument&) { ++changes; };
  doc->BeginUpdate();
  doc->BeginUpdate();
  doc->RequestRestyle();
  doc->RequestRestyle();
  EXPECT_TRUE(doc->RestylePending());
  doc->EndUpdate();
  EXPECT_EQ(changes, 0);
  doc->EndUpdate();
  EXPECT_FALSE(doc->RestylePending());
  EXPECT_EQ(changes, 1);
  doc->RequestRestyle();  // outside a scope: at once
  EXPECT_EQ(changes, 2);
}

TEST(TLumoraDocument, RestyleRereadsStyleElements) {
  TFakeHost host;
  auto doc = Load(host, "<!DOCTYPE html><style id=st>p { color: red }</style><p id=p>x</p>");
  TLumoraElement* p = ById(*doc, "p");
  EXPECT_EQ(p->GetComputedCss().Color, TLumoraWebColor::Create(255, 0, 0, 255));
  // More text in the style element: the next restyle reads it.
  TLumoraElement* style = nullptr;
  for (TLumoraElement* e : doc->Elements())
    if (e->GetTagId() == lsid_style) style = e;
  ASSERT_NE(style, nullptr);
  style->AppendChild(doc->AddElement(std::make_unique<TLumoraElText>(doc.get(), " p { color: lime }")));
  doc->Restyle();
  EXPECT_EQ(p->GetComputedCss().Color, TLumoraWebColor::Create(0, 255, 0, 255));
  EXPECT_EQ(doc->CssSources().size(), 1u);
}

TEST(TLumoraDocument, MediaChanged) {
  TFakeHost host;
  auto doc =
      Load(host, "<!DOCTYPE html><style>@media (max-width: 500px) { p { color: red } }</style><p id=p>x</p>");
  EXPECT_FALSE(doc->MediaChanged());
  host.ClientWidth = 600;
  EXPECT_FALSE(doc->MediaChanged());
  host.ClientWidth = 400;
  EXPECT_TRUE(doc->MediaChanged());
  doc->Restyle();
  EXPECT_FALSE(doc->MediaChanged());
  EXPECT_EQ(ById(*doc, "p")->GetComputedCss().Color, TLumoraWebColor::Create(255, 0, 0, 255));
}

TEST(TLumoraDocument, ToPixels) {
  TFakeHost host;
  auto doc = Load(host, "<!DOCTYPE html><html style='font-size:20px'><body>x");
  TLumoraFontMetrics m;
  m.FontSize = 16;
  m.XHeight = 7;
  m.ChWidth = 9;
  TLumoraMediaFeatures media = doc->Media();
  media.Width = 800;
  media.Height = 600;
  doc->SetMedia(media);
  struct TCase {
    float Value;
    TLumoraCssUnits Units;
    float Pixels;
  };
  const TCase cases[] = {
      {2, cssUnitsEm, 32},          {1, cssUnitsRem, 20}, {50, cssUnitsVw, 400},
      {12, cssUnitsPt, 16},         {1, cssUnitsIn, 96},  {2.54f, cssUnitsCm, 96},
      {25.4f, cssUnitsMm, 96},      {1, cssUnitsPc, 16},  {2, cssUnitsEx, 14},
      {2, cssUnitsCh, 18},          {10, cssUnitsVh, 60}, {10, cssUnitsVmin, 60},
      {10, cssUnitsVmax, 80},       {7, cssUnitsPx, 7},   {50, cssUnitsPercentage, 50},
      {1e9f, cssUnitsPx, 10000000},  // clamped
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Value << " unit " << c.Units);
    TLumoraCssLength length;
    length.SetValue(c.Value, c.Units);
    EXPECT_NEAR(doc->ToPixels(length, m, 100), c.Pixels, 1e-3);
  }
  TLumoraDocument bare(&host);
  TLumoraCssLength rem;
  rem.SetValue(1, cssUnitsRem);
  EXPECT_EQ(bare.ToPixels(rem, m, 0), 16);  // no root: 16 px
}

TEST(TLumoraDocument, MatchLang) {
  TFakeHost host;
  auto doc = Load(host, "<html lang=EN-us><body>x");
  struct TCase {
    const char* Language;
    bool Match;
  };
  const TCase cases[] = {{"en", true}, {"en-US", true},    {"EN-US", true}, {"us", false},
                         {"e", false}, {"en-us-x", false}, {"", false}};
  for (const TCase& c : cases) EXPECT_EQ(doc->MatchLang(c.Language), c.Match) << c.Language;
  auto none = Load(host, "<html><body>x");
  EXPECT_FALSE(none->MatchLang("en"));
  auto eng = Load(host, "<html lang=eng><body>x");
  EXPECT_FALSE(eng->MatchLang("en"));
}

// ---- Pointer

TEST(TLumoraDocument, HoverMovesAlongTheChains) {
  TTestHost host;
  auto doc = Load(host, "<!DOCTYPE html><body><p id=p>text <a id=a>link</a> more</p>");
  TLumoraElement* p = ById(*doc, "p");
  TLumoraElement* a = ById(*doc, "a");
  const TLumoraPointF onLink = PointIn(Runs(a)[0], 1);
  EXPECT_TRUE(doc->MouseMove(onLink.X, onLink.Y, onLink.X, onLink.Y));
  EXPECT_TRUE(Has(a, lsid_hover));
  EXPECT_TRUE(Has(p, lsid_hover));
  EXPECT_EQ(host.Events, (std::vector<std::string>{"enter a"}));  // text is hit as its element
  // Onto the paragraph's own text: the link loses hover, the paragraph keeps it.
  const TLumoraPointF onMore = PointIn(Runs(p).back(), 1);
  doc->MouseMove(onMore.X, onMore.Y, onMore.X, onMore.Y);
  EXPECT_FALSE(Has(a, lsid_hover));
  EXPECT_TRUE(Has(p, lsid_hover));
  EXPECT_EQ(host.Events.size(), 3u);
  // Leaving the view clears it all and resets the cursor.
  host.Cursor = "x";
  EXPECT_TRUE(doc->MouseLeave());
  EXPECT_FALSE(Has(p, lsid_hover));
  EXPECT_EQ(doc->HoverElement(), nullptr);
  EXPECT_EQ(host.Cursor, "auto");
}

TEST(TLumoraDocument, CursorFollowsTheElement) {
  TFakeHost host;
  auto doc = Load(host, "<!DOCTYPE html><body style='margin:0'><p style='cursor:move;margin:0'>x</p>");
  doc->MouseMove(2, 8, 2, 8);
  EXPECT_EQ(host.Cursor, "move");
  doc->MouseMove(400, 300, 400, 300);  // below everything but the root
  EXPECT_NE(host.Cursor, "move");
}

TEST(TLumoraDocument, PressAndReleaseClickInside) {
  TFakeHost host;
  auto doc = Load(host, "<!DOCTYPE html><body><p id=p>one</p><p id=q>two</p>");
  const TLumoraPointF one = PointIn(Runs(ById(*doc, "p"))[0]);
  const TLumoraPointF two = PointIn(Runs(ById(*doc, "q"))[0]);
  EXPECT_TRUE(doc->MouseDown(one.X, one.Y, one.X, one.Y));
  EXPECT_TRUE(Has(ById(*doc, "p"), lsid_active));
  EXPECT_EQ(doc->MouseDownPoint().X, one.X);
  EXPECT_TRUE(doc->MouseUp(one.X, one.Y, one.X, one.Y));
  EXPECT_FALSE(Has(ById(*doc, "p"), lsid_active));
  ASSERT_FALSE(host.Clicks.empty());  // the click went to the host, innermost first
  EXPECT_NE(host.Clicks[0].find("p"), std::string::npos);
  // Released over another element: no click.
  host.Clicks.clear();
  doc->MouseDown(one.X, one.Y, one.X, one.Y);
  doc->MouseUp(two.X, two.Y, two.X, two.Y);
  EXPECT_TRUE(host.Clicks.empty());
  EXPECT_EQ(doc->PressedElement(), nullptr);
}

// A click on a summary's ::before triangle: the summary toggles its details, whose restyle frees that very
// triangle box. The restyle runs after the event, never under it (run under ASan).
TEST(TLumoraDocument, SummaryTriangleClickOpensTheDetails) {
  TFakeHost host;
  auto doc = Load(host,
                  "<!DOCTYPE html><body style='margin:0'>"
                  "<details id=d><summary id=s>Title</summary><p id=b>Body</p></details>");
  auto* details = dynamic_cast<TLumoraHtmlTag*>(ById(*doc, "d"));
  ASSERT_NE(details, nullptr);
  TLumoraElement* summary = ById(*doc, "s");
  TLumoraElement* body = ById(*doc, "b");
  ASSERT_FALSE(summary->GetChildren().empty());
  TLumoraElement* triangle = summary->GetChildren().front();
  ASSERT_EQ(triangle->GetTagId(), lsid__tag_before);
  EXPECT_EQ(triangle->GetTextContent(),
            "\xE2\x96\xB8");  // right-pointing while closed (the escape eats the space)
  EXPECT_EQ(body->GetFirstRenderItem(), nullptr);
  const TLumoraPointF at = Center(triangle);
  ASSERT_EQ(doc->HitTest(at.X, at.Y, at.X, at.Y), triangle);
  int changes = 0;
  doc->OnChange = [&](TLumoraDocument&) { ++changes; };
  doc->MouseDown(at.X, at.Y, at.X, at.Y);
  EXPECT_TRUE(doc->MouseUp(at.X, at.Y, at.X, at.Y));
  EXPECT_FALSE(doc->RestylePending());
  EXPECT_EQ(changes, 1);  // the restyle ran once, after the release
  EXPECT_TRUE(details->HasAttribute("open"));
  EXPECT_EQ(doc->PressedElement(), nullptr);
  ASSERT_FALSE(summary->GetChildren().empty());
  triangle = summary->GetChildren().front();
  ASSERT_EQ(triangle->GetTagId(), lsid__tag_before);
  EXPECT_EQ(triangle->GetTextContent(), "\xE2\x96\xBE");  // down-pointing while open
  doc->Render(800);
  EXPECT_NE(body->GetFirstRenderItem(), nullptr);
  // And closed again by a click on the new triangle.
  const TLumoraPointF again = Center(triangle);
  doc->MouseDown(again.X, again.Y, again.X, again.Y);
  doc->MouseUp(again.X, again.Y, again.X, again.Y);
  EXPECT_FALSE(details->HasAttribute("open"));
  doc->Render(800);
  EXPECT_EQ(body->GetFirstRenderItem(), nullptr);
}

// ---- Wheel

TEST(TLumoraDocument, WheelGoesToTheInnermostBoxThatCanScroll) {
  TTestHost host;
  auto doc =
      Load(host,
           "<!DOCTYPE html><body style='margin:0'>"
           "<div id=outer style='height:100px;overflow:auto'>"
           "<div id=inner style='height:60px;overflow:auto'><div id=tall style='height:140px'></div></div>"
           "<div style='height:200px'></div></div>"
           "<x-wheel id=w style='display:block;height:20px'></x-wheel>");
  auto* outer = static_cast<TLumoraRenderItem*>(ById(*doc, "outer")->GetFirstRenderItem());
  auto* inner = static_cast<TLumoraRenderItem*>(ById(*doc, "inner")->GetFirstRenderItem());
  ASSERT_NE(outer->ScrollView(), nullptr);
  ASSERT_NE(inner->ScrollView(), nullptr);
  // Two notches towards the user scroll the inner box to its bottom (80 of 80).
  EXPECT_TRUE(doc->MouseWheel(10, 30, -120));
  EXPECT_EQ(inner->ScrollY(), 40);
  EXPECT_TRUE(doc->MouseWheel(10, 30, -120));
  EXPECT_EQ(inner->ScrollY(), 80);
  EXPECT_EQ(outer->ScrollY(), 0);
  // At its bottom the inner box passes the wheel on to the outer one.
  EXPECT_TRUE(doc->MouseWheel(10, 30, -120));
  EXPECT_EQ(inner->ScrollY(), 80);
  EXPECT_EQ(outer->ScrollY(), 40);
  // Upwards the inner box (now showing its last 20 px at the top of the outer one) takes it again.
  EXPECT_TRUE(doc->MouseWheel(10, 10, 60));
  EXPECT_EQ(inner->ScrollY(), 60);
  EXPECT_EQ(outer->ScrollY(), 40);
  // A box that scrolls nowhere: the page's turn.
  EXPECT_FALSE(doc->MouseWheel(10, 300, -120));
  // An element that takes the wheel itself comes first.
  auto* w = static_cast<TWheelTaker*>(ById(*doc, "w"));
  const TLumoraPointF wc = Center(w);
  EXPECT_TRUE(doc->MouseWheel(wc.X, wc.Y, -240));
  EXPECT_EQ(w->Wheel, -240);
}

// ---- Focus and keys

TEST(TLumoraDocument, TabOrderWithoutWrapping) {
  TTestHost host;
  auto doc = Load(host,
                  "<!DOCTYPE html><body><x-focus id=a>a</x-focus><div style='display:none'>"
                  "<x-focus id=hidden>h</x-focus></div><x-focus id=b>b</x-focus>");
  TLumoraElement* a = ById(*doc, "a");
  TLumoraElement* b = ById(*doc, "b");
  EXPECT_TRUE(doc->FocusNext());
  EXPECT_EQ(doc->GetFocusedElement(), a);
  EXPECT_TRUE(Has(a, lsid_focus));
  // Shift+Tab from the first focusable element: nothing changes.
  EXPECT_FALSE(doc->FocusPrevious());
  EXPECT_EQ(doc->GetFocusedElement(), a);
  EXPECT_TRUE(doc->FocusNext());  // skips the hidden one
  EXPECT_EQ(doc->GetFocusedElement(), b);
  EXPECT_FALSE(Has(a, lsid_focus));
  EXPECT_FALSE(doc->FocusNext());
  EXPECT_EQ(doc->GetFocusedElement(), b);
  EXPECT_TRUE(doc->FocusPrevious());
  EXPECT_EQ(doc->GetFocusedElement(), a);
  // Keys go to the focused element.
  EXPECT_TRUE(doc->KeyDown(13, {}));
  EXPECT_FALSE(doc->KeyDown(65, {}));
  EXPECT_EQ(static_cast<TFocusable*>(a)->Keys, (std::vector<int32_t>{13, 65}));
  // Nothing focused from the end backwards: the last one.
  doc->SetFocusedElement(nullptr);
  EXPECT_FALSE(doc->KeyDown(13, {}));
  EXPECT_TRUE(doc->FocusPrevious());
  EXPECT_EQ(doc->GetFocusedElement(), b);
}

TEST(TLumoraDocument, PressElsewhereRemovesTheFocus) {
  TTestHost host;
  auto doc =
      Load(host, "<!DOCTYPE html><body><x-focus id=a style='display:block'>a</x-focus><p id=p>text</p>");
  doc->SetFocusedElement(ById(*doc, "a"));
  const TLumoraPointF at = PointIn(Runs(ById(*doc, "p"))[0]);
  doc->MouseDown(at.X, at.Y, at.X, at.Y);
  EXPECT_EQ(doc->GetFocusedElement(), nullptr);
}

TEST(TLumoraDocument, TabWithNothingFocusable) {
  TFakeHost host;
  auto doc = Load(host, "<p>text</p>");
  EXPECT_FALSE(doc->FocusNext());
  EXPECT_FALSE(doc->FocusPrevious());
  EXPECT_FALSE(doc->KeyPress("a"));
  EXPECT_FALSE(doc->DoubleClickFocused());
}

// ---- Selection

TEST(TLumoraDocument, SelectionFromMidWordToMidWord) {
  TFakeHost host;
  auto doc = Load(host, "<!DOCTYPE html><body><p id=p>alpha beta gamma</p>");
  const std::vector<TLumoraElement*> runs = Runs(ById(*doc, "p"));
  ASSERT_EQ(runs.size(), 5u);
  const TLumoraPointF from = PointIn(runs[0], 2);  // al|pha
  const TLumoraPointF to = PointIn(runs[2], 2);    // be|ta
  doc->BeginSelection(from.X, from.Y, from.X, from.Y);
  EXPECT_EQ(doc->SelAnchorOffset(), 2);
  EXPECT_TRUE(doc->ExtendSelection(to.X, to.Y, to.X, to.Y));
  EXPECT_FALSE(doc->ExtendSelection(to.X, to.Y, to.X, to.Y));  // no change
  doc->EndSelection();
  EXPECT_TRUE(doc->HasSelection());
  EXPECT_EQ(doc->GetSelectedText(), "pha be");
  int32_t s = 0, e = 0;
  EXPECT_TRUE(doc->GetSelectionRange(runs[0], s, e));
  EXPECT_EQ(s, 2);
  EXPECT_EQ(e, 5);
  EXPECT_TRUE(doc->GetSelectionRange(runs[1], s, e));
  EXPECT_TRUE(doc->GetSelectionRange(runs[2], s, e));
  EXPECT_EQ(s, 0);
  EXPECT_EQ(e, 2);
  EXPECT_FALSE(doc->GetSelectionRange(runs[4], s, e));
  // Backwards gives the same text.
  doc->BeginSelection(to.X, to.Y, to.X, to.Y);
  doc->ExtendSelection(from.X, from.Y, from.X, from.Y);
  EXPECT_EQ(doc->GetSelectedText(), "pha be");
  // Inside one run.
  const TLumoraPointF a1 = PointIn(runs[4], 1), a4 = PointIn(runs[4], 4);
  doc->BeginSelection(a4.X, a4.Y, a4.X, a4.Y);
  doc->ExtendSelection(a1.X, a1.Y, a1.X, a1.Y);
  EXPECT_EQ(doc->GetSelectedText(), "amm");
  doc->ClearSelection();
  EXPECT_FALSE(doc->HasSelection());
  EXPECT_EQ(doc->GetSelectedText(), "");
  // Ends that meet select nothing, also across the border of two runs.
  doc->BeginSelection(a1.X, a1.Y, a1.X, a1.Y);
  EXPECT_TRUE(doc->ExtendSelection(a1.X, a1.Y, a1.X, a1.Y));
  EXPECT_FALSE(doc->HasSelection());
  TLumoraPointF endOfAlpha = PointIn(runs[0], 4);  // 1 px short of the end: offset 5
  endOfAlpha.X += 6;
  const TLumoraPointF startOfSpace = PointIn(runs[1], 0);  // offset 0 of the next run
  doc->BeginSelection(endOfAlpha.X, endOfAlpha.Y, endOfAlpha.X, endOfAlpha.Y);
  EXPECT_EQ(doc->SelAnchorOffset(), 5);
  EXPECT_TRUE(doc->ExtendSelection(startOfSpace.X, startOfSpace.Y, startOfSpace.X, startOfSpace.Y));
  EXPECT_EQ(doc->SelFocus(), runs[1]);
  EXPECT_EQ(doc->GetSelectedText(), "");
  EXPECT_FALSE(doc->HasSelection());
}

TEST(TLumoraDocument, SelectedTextTable) {
  TFakeHost host;
  struct TCase {
    const char* Html;
    const char* Text;
  };
  const TCase cases[] = {
      {"<p>one</p>\n<p>two</p>", "one\ntwo"},  // two paragraphs: one line feed
      {"<p>one<br>two</p>", "one\ntwo"},       // text after br on a new line
      {"<p>one<br><br>two</p>", "one\n\ntwo"},
      {"<br><p>one</p>", "one"},  // a br before any text counts nothing
      {"<p>one <span style='user-select:none'>two</span> three</p>", "one three"},
      {"<p>one <span style='visibility:hidden'>two</span> three</p>", "one three"},
      {"<p>one <span style='display:none'>two</span> three</p>", "one three"},
      {"<pre>a  b\nc</pre>", "a  b\nc"},
      {"<p style='white-space:pre-line'>a \nb</p>", "a\nb"},
      {"<p>a   b</p>", "a b"},
      {"<p><b>bold</b>text</p>", "boldtext"},
      {"<div>x<div>y</div>z</div>", "x\ny\nz"},
      {"\n<h1>one</h1>", "one"},  // white space of the body before the first block: no empty first line
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Html);
    auto doc = Load(host, std::string("<!DOCTYPE html><body>") + c.Html + "</body>");
    doc->SelectAll();
    EXPECT_EQ(doc->GetSelectedText(), c.Text);
  }
}

TEST(TLumoraDocument, WordSelectionByDoubleClickAndDrag) {
  TFakeHost host;
  auto doc = Load(host, "<!DOCTYPE html><body><p id=p>alpha beta gamma</p>");
  const std::vector<TLumoraElement*> runs = Runs(ById(*doc, "p"));
  const TLumoraPointF beta = PointIn(runs[2], 1);
  EXPECT_TRUE(doc->SelectWordAt(beta.X, beta.Y));
  EXPECT_EQ(doc->GetSelectedText(), "beta");
  EXPECT_TRUE(doc->Selecting());
  const TLumoraPointF gamma = PointIn(runs[4], 3);
  EXPECT_TRUE(doc->ExtendWordSelection(gamma.X, gamma.Y, gamma.X, gamma.Y));
  EXPECT_EQ(doc->GetSelectedText(), "beta gamma");
  const TLumoraPointF alpha = PointIn(runs[0], 0);
  EXPECT_TRUE(doc->ExtendWordSelection(alpha.X, alpha.Y, alpha.X, alpha.Y));
  EXPECT_EQ(doc->GetSelectedText(), "alpha beta");
  EXPECT_EQ(doc->SelAnchor(), runs[0]);
  EXPECT_TRUE(doc->ExtendWordSelection(beta.X, beta.Y, beta.X, beta.Y));
  EXPECT_EQ(doc->GetSelectedText(), "beta");
  // A double click on white space selects nothing.
  const TLumoraPointF space = PointIn(runs[1], 0);
  EXPECT_FALSE(doc->SelectWordAt(space.X, space.Y));
  // Nor on unselectable text (a double click there stays a click).
  auto fixed =
      Load(host, "<!DOCTYPE html><body><p id=p style='user-select:none'><a href=x>alpha</a> beta</p>");
  const std::vector<TLumoraElement*> words = Runs(ById(*fixed, "p"));
  ASSERT_FALSE(words.empty());
  const TLumoraPointF word = PointIn(words.back(), 1);
  EXPECT_FALSE(fixed->SelectWordAt(word.X, word.Y));
  EXPECT_FALSE(fixed->HasSelection());
}

TEST(TLumoraDocument, SelectAllOnAPageWithoutTextAndRestyleClearsIt) {
  TFakeHost host;
  auto empty = Load(host, "<!DOCTYPE html><body><div></div>");
  empty->SelectAll();
  EXPECT_FALSE(empty->HasSelection());
  auto doc = Load(host, "<!DOCTYPE html><body><p>text</p>");
  doc->SelectAll();
  EXPECT_TRUE(doc->HasSelection());
  doc->Restyle();
  EXPECT_FALSE(doc->HasSelection());
  EXPECT_EQ(doc->SelAnchor(), nullptr);
}

TEST(TLumoraDocument, SelectionIsPainted) {
  TRecordingHost host;
  auto doc = TLumoraDocument::CreateFromString(
      "<!DOCTYPE html><body style='margin:0'><p style='margin:0'>ab</p>", &host, std::nullopt, "");
  doc->Render(800);
  doc->SelectAll();
  host.Calls.clear();
  doc->Paint(nullptr, 0, 0, TLumoraPosition::Create(0, 0, 800, 600));
  bool band = false;
  for (const std::string& call : host.Calls)
    if (call.rfind("FillRect 0,0 16x20", 0) == 0) band = true;
  EXPECT_TRUE(band) << testing::PrintToString(host.Calls);
}

// The page's canvas background comes from the root's box even when the root itself is hidden; the
// hidden root's content is not painted.
TEST(TLumoraDocument, HiddenRootStillPaintsTheCanvasBackground) {
  TRecordingHost host;
  auto doc = TLumoraDocument::CreateFromString(
      "<!DOCTYPE html><html style='visibility:hidden;background:#00ff00'><body>text", &host, std::nullopt,
      "");
  doc->Render(800);
  host.Calls.clear();
  doc->Paint(nullptr, 0, 0, TLumoraPosition::Create(0, 0, 800, 600));
  bool canvas = false, text = false;
  for (const std::string& call : host.Calls) {
    if (call.rfind("DrawSolidFill", 0) == 0 && call.find("00FF00") != std::string::npos) canvas = true;
    if (call.rfind("DrawText", 0) == 0) text = true;
  }
  EXPECT_TRUE(canvas) << testing::PrintToString(host.Calls);
  EXPECT_FALSE(text) << testing::PrintToString(host.Calls);
}

// ---- Lookup

TEST(TLumoraDocument, FindAnchor) {
  TFakeHost host;
  auto doc = Load(
      host, "<!DOCTYPE html><body><a name=top id=first>x</a><p id=caf\xC3\xA9>y</p><a name=Bottom>z</a>");
  EXPECT_EQ(doc->FindAnchor("first"), ById(*doc, "first"));
  EXPECT_EQ(doc->FindAnchor("top"), ById(*doc, "first"));
  EXPECT_NE(doc->FindAnchor("Bottom"), nullptr);
  EXPECT_EQ(doc->FindAnchor("bottom"), nullptr);  // names are compared exactly
  EXPECT_NE(doc->FindAnchor("caf\xC3\xA9"), nullptr);
  EXPECT_EQ(doc->FindAnchor("nowhere"), nullptr);
  // In quirks mode ids are compared lower-cased.
  auto quirks = Load(host, "<body><p id=Mixed>x</p>");
  EXPECT_NE(quirks->GetElementById("MIXED"), nullptr);
}

// An element node's attributes become one entry per name, where the name first occurs, with the value of its
// last occurrence: in a short list and in a long one (found through a set of the names rather than pair by
// pair).
TEST(TLumoraDocument, RepeatedAttributeNamesKeepTheLaterValue) {
  for (const int count : {3, 60}) {
    SCOPED_TRACE(count);
    std::vector<TLumoraHtmlAttribute> attributes;
    for (int i = 0; i < count; ++i) attributes.push_back({"a" + std::to_string(i), "first"});
    attributes.push_back({"a1", "second"});
    attributes.push_back({"id", "x"});
    attributes.push_back({"a1", "third"});
    TFakeHost host;
    TLumoraDocument doc(&host);
    auto* e = dynamic_cast<TLumoraHtmlTag*>(doc.CreateElement("div", attributes));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Attributes().size(), static_cast<size_t>(count + 1));
    EXPECT_EQ(e->GetAttribute("a1", ""), "third");
    EXPECT_EQ(e->GetAttribute("a0", ""), "first");
    EXPECT_EQ(e->GetIdAttributeId(), InternStringId("x"));
  }
}

}  // namespace
