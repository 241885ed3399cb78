// Tests of the document's part below the views: element ownership, fonts, lengths, language and focus.
#include "render/dom/document_base.h"

#include "render/css/string_id.h"
#include "tests/dom/test_element.h"
#include "tests/support/engine/fake_host.h"
#include "tests/support/engine/font_key_changes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

namespace {

// A document that logs the elements it is asked to forget.
class TLoggingDocument : public TLumoraDocumentBase {
 public:
  // The log is held by reference and elements write to it when they are freed, so a test must
  // declare the log before the document. Members of the test then go in reverse order, and the log
  // is still there when the document frees what is left.
  TLoggingDocument(TLumoraContainer* Container, std::vector<std::string>& Log)
      : TLumoraDocumentBase(Container), Log_(Log) {}
  void ForgetElement(TLumoraElement* Element) override {
    // Written before the base call, so a "forget" entry precedes whatever the base does with the
    // element.
    Log_.push_back("forget " + Element->DebugDescription());
    TLumoraDocumentBase::ForgetElement(Element);
  }

 private:
  std::vector<std::string>& Log_;
};

// Two trees are built: r with children a and b, where a holds a1 and a2, and a lone element, keep,
// that must survive.
TEST(TLumoraDocumentBase, RemoveElementFreesChildrenFirstLastToFirst) {
  TFakeHost host;
  std::vector<std::string> log;
  TLoggingDocument doc(&host, log);
  TTestElement* r = AddTestElement(doc, "r", nullptr, &log);
  TTestElement* a = AddTestElement(doc, "a", r, &log);
  AddTestElement(doc, "a1", a, &log);
  AddTestElement(doc, "a2", a, &log);
  AddTestElement(doc, "b", r, &log);
  TTestElement* keep = AddTestElement(doc, "keep", nullptr, &log);
  // Focus sits on a nested element while hover and root are on the removed one, so the checks
  // below cover pointers to both.
  doc.SetFocusedElement(a);
  doc.SetHoverElement(r);
  doc.SetRoot(r);
  // Setting the focus has already logged entries for a; they are dropped so that the comparison
  // sees the removal alone.
  log.clear();

  doc.RemoveElement(r);
  // Each subtree is finished before its parent, and siblings go from last to first: b, then a2, a1
  // and a, then r. There is no "a -focus" or "a blur" here, so removal drops the focus without the
  // calls that SetFocusedElement makes.
  EXPECT_EQ(log, (std::vector<std::string>{"forget b", "free b", "forget a2", "free a2", "forget a1",
                                           "free a1", "forget a", "free a", "forget r", "free r"}));
  EXPECT_EQ(doc.FocusedElement(), nullptr);
  EXPECT_EQ(doc.HoverElement(), nullptr);
  EXPECT_EQ(doc.Root(), nullptr);
  EXPECT_EQ(doc.Elements(), (std::vector<TLumoraElement*>{keep}));
  EXPECT_TRUE(doc.OwnsElement(keep));
  // The element behind this pointer is already freed, so the answer has to come from the address,
  // without reading through it.
  EXPECT_FALSE(doc.OwnsElement(a));
}

TEST(TLumoraDocumentBase, RemoveElementLeavesChildrenItDoesNotOwn) {
  std::vector<std::string> log;
  TLoggingDocument doc(nullptr, log);
  TTestElement* box = AddTestElement(doc, "box", nullptr, &log);
  // A generated box's content: linked under the box but owned elsewhere.
  auto content = std::make_unique<TTestElement>(&doc, "content", &log);
  // AppendChild takes a plain pointer and links it; the unique_ptr in this test stays the owner.
  box->AppendChild(content.get());
  log.clear();
  doc.RemoveElement(box);
  // The linked content is forgotten, so the document keeps no pointer to it, but there is no "free
  // content" entry: freeing it is left to its owner. Freeing it here would make the reset below a
  // second delete.
  EXPECT_EQ(log, (std::vector<std::string>{"forget content", "forget box", "free box"}));
  content.reset();
  EXPECT_EQ(log.back(), "free content");
}

TEST(TLumoraDocumentBase, ElementsKeepRegistrationOrderThroughRemovals) {
  TLumoraDocumentBase doc(nullptr);
  std::vector<TLumoraElement*> all;
  for (int i = 0; i < 10; ++i) all.push_back(AddTestElement(doc, "e" + std::to_string(i)));
  // The removed entries of the vector dangle from here on, so the checks use indexes 0, 3, 6 and
  // 9.
  for (int i : {1, 2, 4, 5, 7, 8}) doc.RemoveElement(all[static_cast<size_t>(i)]);  // compacts on the way
  EXPECT_EQ(doc.Elements(), (std::vector<TLumoraElement*>{all[0], all[3], all[6], all[9]}));
  EXPECT_EQ(doc.ElementCount(), 4u);
  TLumoraElement* late = AddTestElement(doc, "late");
  doc.RemoveElement(all[3]);
  // A new element goes to the end of the order even though places were freed before it by the
  // removals.
  EXPECT_EQ(doc.Elements(), (std::vector<TLumoraElement*>{all[0], all[6], all[9], late}));
  // A null element registers nothing.
  EXPECT_EQ(doc.AddElement(nullptr), nullptr);
}

// The inner scope ends the document's life while the log is still alive. The comparison ignores
// order, because unlike RemoveElement, freeing the whole document is not held to children before
// parents.
TEST(TLumoraDocumentBase, ElementsAreFreedWithTheDocument) {
  std::vector<std::string> log;
  {
    TLumoraDocumentBase doc(nullptr);
    TTestElement* p = AddTestElement(doc, "p", nullptr, &log);
    AddTestElement(doc, "c", p, &log);
  }
  EXPECT_THAT(log, testing::UnorderedElementsAre("free p", "free c"));
}

// Makes equal requests for equal arguments: Init fills the description first, then the family,
// size and weight are set over it.
TLumoraFontDescription Font(float Size, int32_t Weight = 400) {
  TLumoraFontDescription d;
  TLumoraFontDescription::Init(d);
  d.Family = "serif";
  d.Size = Size;
  d.Weight = Weight;
  return d;
}

TEST(TLumoraDocumentBase, FontCache) {
  TFakeHost host;
  {
    TLumoraDocumentBase doc(&host);
    TLumoraFontMetrics m;
    // A value that no font here has, so the zero below shows that GetFont wrote to the metrics and
    // did not just leave them alone.
    m.Height = 99;
    EXPECT_EQ(doc.GetFont(Font(0), m), nullptr);  // size 0: no font, zero metrics
    EXPECT_EQ(m.Height, 0);
    EXPECT_EQ(host.FontsCreated, 0);

    TLumoraFontHandle f16 = doc.GetFont(Font(16), m);
    ASSERT_NE(f16, nullptr);
    EXPECT_EQ(m.Height, 20);
    // A fresh metrics object shows that a font found in the cache still fills in the caller's
    // metrics.
    TLumoraFontMetrics again;
    EXPECT_EQ(doc.GetFont(Font(16), again), f16);
    EXPECT_EQ(again.Height, 20);
    TLumoraFontDescription decorated = Font(16);
    decorated.DecorationLine = 1;  // decorations are not part of the key
    EXPECT_EQ(doc.GetFont(decorated, again), f16);
    EXPECT_NE(doc.GetFont(Font(16, 700), m), f16);
    EXPECT_NE(doc.GetFont(Font(20), m), f16);
    // Five requests with a size have led to three fonts: 16 px at weight 400, 16 px at 700 and 20
    // px at 400. The other two were answered from the cache.
    EXPECT_EQ(host.FontsCreated, 3);
    EXPECT_EQ(host.FontsDeleted, 0);
  }
  EXPECT_EQ(host.FontsDeleted, 3);  // given back when the document is freed

  TLumoraDocumentBase hostless(nullptr);
  TLumoraFontMetrics m;
  // With no host there is nobody to make a font, so the request gives null instead of failing.
  EXPECT_EQ(hostless.GetFont(Font(16), m), nullptr);
  EXPECT_EQ(m.FontSize, 0);
}

// The document answers a request like the one before without making the key again: one change to any field
// of the key between two requests still gives another font, and the same request the same font.
TEST(TLumoraDocumentBase, FontRequestsInARowDifferByEveryKeyField) {
  TFakeHost host;
  TLumoraDocumentBase doc(&host);
  const TLumoraFontDescription base = Font(16);
  TLumoraFontMetrics m;
  const TLumoraFontHandle first = doc.GetFont(base, m);
  ASSERT_NE(first, nullptr);
  // Each round asks for the changed font twice and then for the base font again. Ending on the
  // base matters: the next changed request then differs from the one just before it in a single
  // field, which is the case a too narrow comparison would miss.
  for (const auto& [name, change] : FontKeyChanges()) {
    SCOPED_TRACE(name);
    TLumoraFontDescription other = base;
    change(other);
    const TLumoraFontHandle changed = doc.GetFont(other, m);
    EXPECT_NE(changed, first);
    EXPECT_EQ(doc.GetFont(other, m), changed);
    EXPECT_EQ(doc.GetFont(base, m), first);
  }
  // A decoration is not part of the key: the same font.
  TLumoraFontDescription underlined = base;
  underlined.DecorationLine = 1;
  EXPECT_EQ(doc.GetFont(underlined, m), first);
}

TEST(TLumoraDocumentBase, ToPixels) {
  TLumoraDocumentBase doc(nullptr);
  TLumoraMediaFeatures media;
  // One vw is 8 px and one vh is 6 px here, so 50vw is 400, 10vmin is 60 and 10vmax is 80.
  media.Width = 800;
  media.Height = 600;
  doc.SetMedia(media);
  TLumoraFontMetrics fm;
  // The three metrics differ so that em, ex and ch cannot be mixed up unnoticed: 2em is 32, 2ex is
  // 16 and 2ch is 18.
  fm.FontSize = 16;
  fm.XHeight = 8;
  fm.ChWidth = 9;
  const struct {
    const char* Name;
    TLumoraCssLength Length;
    // What percentages refer to. calc(10, 50) on 300 is 10 + 150 = 160; the min() compares 50% =
    // 150 with 40 and gives 40; the clamp() holds 10% = 30 between 10 and 40.
    float Base;
    float Expected;
  } cases[] = {
      {"keyword", TLumoraCssLength::CreateKeyword(0), 100, 0},
      {"px", TLumoraCssLength::Create(12.5f, cssUnitsPx), 0, 12.5f},
      {"bare number", TLumoraCssLength::Create(3, cssUnitsNone), 0, 3},
      {"fr", TLumoraCssLength::Create(2, cssUnitsFr), 0, 2},
      {"calc: both parts, the percentage of the base", TLumoraCssLength::CreateCalc(10, 50), 300, 160},
      {"calc with no base: the absolute part", TLumoraCssLength::CreateCalc(10, 50), 0, 10},
      {"min() against the base", TLumoraCssLength::CreateMath(mkMin, {0, 40}, {50, 0}), 300, 40},
      {"clamp() against the base", TLumoraCssLength::CreateMath(mkClamp, {10, 0, 40}, {0, 10, 0}), 300, 30},
      {"percentage", TLumoraCssLength::Create(50, cssUnitsPercentage), 300, 150},
      {"in", TLumoraCssLength::Create(1, cssUnitsIn), 0, 96},
      {"cm", TLumoraCssLength::Create(2.54f, cssUnitsCm), 0, 96},
      {"mm", TLumoraCssLength::Create(25.4f, cssUnitsMm), 0, 96},
      {"pt", TLumoraCssLength::Create(12, cssUnitsPt), 0, 16},
      {"pc", TLumoraCssLength::Create(1, cssUnitsPc), 0, 16},
      {"em", TLumoraCssLength::Create(2, cssUnitsEm), 0, 32},
      {"ex", TLumoraCssLength::Create(2, cssUnitsEx), 0, 16},
      {"ch", TLumoraCssLength::Create(2, cssUnitsCh), 0, 18},
      {"rem without a root", TLumoraCssLength::Create(1.5f, cssUnitsRem), 0, 24},
      {"vw", TLumoraCssLength::Create(50, cssUnitsVw), 0, 400},
      {"vh", TLumoraCssLength::Create(50, cssUnitsVh), 0, 300},
      {"vmin", TLumoraCssLength::Create(10, cssUnitsVmin), 0, 60},
      {"vmax", TLumoraCssLength::Create(10, cssUnitsVmax), 0, 80},
      {"cqw as vw", TLumoraCssLength::Create(10, cssUnitsCqw), 0, 80},
      {"cqb as vh", TLumoraCssLength::Create(10, cssUnitsCqb), 0, 60},
      {"huge px clamped", TLumoraCssLength::Create(1e9f, cssUnitsPx), 0, 10000000},
      {"huge em clamped", TLumoraCssLength::Create(-1e9f, cssUnitsEm), 0, -10000000},
      {"NaN", TLumoraCssLength::Create(NAN, cssUnitsPx), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Compared with a small tolerance, since lengths such as 2.54 cm have no exact float value.
    EXPECT_FLOAT_EQ(doc.ToPixels(c.Length, fm, c.Base), c.Expected);
  }
  TTestElement* root = AddTestElement(doc, "html");
  root->MutableCss().SetFontSize(20);
  doc.SetRoot(root);
  // With a root in place rem follows the root's font size, 20, and not the 16 of the metrics
  // passed in.
  EXPECT_EQ(doc.ToPixels(TLumoraCssLength::Create(1, cssUnitsRem), fm, 0), 20);
}

TEST(TLumoraDocumentBase, MatchLang) {
  TLumoraDocumentBase doc(nullptr);
  EXPECT_FALSE(doc.MatchLang("en"));  // no root
  TTestElement* root = AddTestElement(doc, "html");
  doc.SetRoot(root);
  EXPECT_FALSE(doc.MatchLang("en"));  // no lang attribute
  // Mixed case on purpose: the comparison ignores case on both sides.
  root->Lang = "EN-us";
  const struct {
    const char* Language;
    // A language matches if it equals the attribute or is a prefix of it that ends at a hyphen. So
    // "en" fits "EN-us", while "e" stops inside a word, "us" is not at the start and "en-us-x" is
    // longer than the attribute.
    bool Expected;
  } cases[] = {{"en", true}, {"EN", true},       {"en-US", true}, {"us", false},
               {"e", false}, {"en-us-x", false}, {"eng", false},  {"", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Language);
    EXPECT_EQ(doc.MatchLang(c.Language), c.Expected);
  }
  root->Lang = "eng";
  // The prefix rule from the other side: "en" begins "eng", but no hyphen follows it.
  EXPECT_FALSE(doc.MatchLang("en"));
}

TEST(TLumoraDocumentBase, GetElementById) {
  TLumoraDocumentBase doc(nullptr);
  TTestElement* anonymous = AddTestElement(doc, "anonymous");
  // This element and the ::before box below carry the wanted id and were registered earlier, yet
  // the search must pass over both.
  anonymous->TagId = -1;
  anonymous->IdAttribute = InternStringId("main");
  TTestElement* before = AddTestElement(doc, "before");
  before->TagId = lsid__tag_before;
  before->IdAttribute = InternStringId("main");
  TTestElement* first = AddTestElement(doc, "first");
  first->IdAttribute = InternStringId("main");
  TTestElement* second = AddTestElement(doc, "second");
  second->IdAttribute = InternStringId("main");
  TTestElement* upper = AddTestElement(doc, "upper");
  upper->IdAttribute = InternStringId("Top");

  // Of two ordinary elements with the same id, the one registered first is found.
  EXPECT_EQ(doc.GetElementById("main"), first);
  EXPECT_EQ(doc.GetElementById("Main"), nullptr);  // ids are case-sensitive
  EXPECT_EQ(doc.GetElementById("Top"), upper);
  EXPECT_EQ(doc.GetElementById("nothing"), nullptr);
  doc.SetMode(qmQuirks);
  EXPECT_EQ(doc.GetElementById("MAIN"), first);  // lowered first in quirks mode
  // Quirks mode lowers the requested id but not the stored one: "Top" is looked up as "top", which
  // no element has.
  EXPECT_EQ(doc.GetElementById("Top"), nullptr);
}

TEST(TLumoraDocumentBase, SetFocusedElementMovesFocus) {
  std::vector<std::string> log;
  TLumoraDocumentBase doc(nullptr);
  TTestElement* a = AddTestElement(doc, "a", nullptr, &log);
  TTestElement* b = AddTestElement(doc, "b", nullptr, &log);
  doc.SetFocusedElement(a);
  doc.SetFocusedElement(a);  // no change, no calls
  doc.SetFocusedElement(b);
  doc.SetFocusedElement(nullptr);
  // The old element loses the focus completely, with its state cleared and then its blur call,
  // before the new one gains it.
  EXPECT_EQ(log, (std::vector<std::string>{"a +focus", "a focus", "a -focus", "a blur", "b +focus", "b focus",
                                           "b -focus", "b blur"}));
  EXPECT_EQ(doc.FocusedElement(), nullptr);
}

TEST(TLumoraDocumentBase, StylesheetsAndRenderBookkeeping) {
  TLumoraDocumentBase doc(nullptr);
  doc.AddStylesheet("", "base", "screen");  // empty texts add nothing
  doc.AddStylesheet("p{}", "http://x/", "print");
  // Stops the test here if the count is wrong, since the next lines index the list.
  ASSERT_EQ(doc.CssSources().size(), 1u);
  EXPECT_EQ(doc.CssSources()[0].Text, "p{}");
  EXPECT_EQ(doc.CssSources()[0].BaseUrl, "http://x/");
  EXPECT_EQ(doc.CssSources()[0].Media, "print");
  doc.AddFixedBox(TLumoraPosition::Create(1, 2, 3, 4));
  EXPECT_EQ(doc.FixedBoxes().size(), 1u);
  doc.ClearFixedBoxes();
  EXPECT_TRUE(doc.FixedBoxes().empty());
  // Nothing has been rendered, so there is no root item, and a null element has no selection range
  // either.
  EXPECT_EQ(doc.GetRootRender(), nullptr);
  int32_t start = 5, end = 6;
  EXPECT_FALSE(doc.GetSelectionRange(nullptr, start, end));
}

}  // namespace
