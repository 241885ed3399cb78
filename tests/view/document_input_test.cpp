// The document's pointer routing: hover, press and release with click, and restyles asked for while an
// event is routed.
#include "render/css/string_id.h"
#include "render/dom/el_misc.h"
#include "render/view/document.h"
#include "tests/support/engine/fake_host.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kMaster =
    "html,body,details,summary,p,div{display:block} body{margin:0} summary::before{content:\"> \"}"
    "details[open] summary::before{content:\"v \"}";

// A click on a summary's ::before triangle toggles its details. The restyle it asks for frees the box the
// click went through, so it must wait until the event is done (AddressSanitizer sees a use after free
// otherwise).
TEST(DocumentInput, SummaryTriangleClickTogglesOnceTheEventIsDone) {
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc = TLumoraDocument::CreateFromString(
      "<html><body><details id=d><summary id=s>More</summary><p id=p>Body</p></details></body></html>", &host,
      kMaster, "");
  doc->Render(800, 600);
  auto* details = dynamic_cast<TLumoraElDetails*>(doc->GetElementById("d"));
  ASSERT_TRUE(details);
  TLumoraElement* before = static_cast<TLumoraHtmlTag*>(doc->GetElementById("s"))->GetBeforeBox(false);
  ASSERT_TRUE(before);
  ASSERT_FALSE(before->GetChildren().empty());
  EXPECT_EQ(doc->GetElementById("p")->GetComputedCss().Display, ldNone);
  int restyles = 0;
  doc->OnRestyle = [&](TLumoraDocument&) { ++restyles; };

  // The triangle is the first glyph of the line (8 px wide in the fake font).
  TLumoraElement* hit = doc->HitTest(2, 4, 2, 4);
  ASSERT_TRUE(hit);
  EXPECT_TRUE(hit == before || hit->GetParent() == before) << hit->DebugDescription();
  doc->PointerDown(2, 4, 2, 4);
  EXPECT_EQ(restyles, 0);
  EXPECT_TRUE(doc->PointerUp(2, 4, 2, 4));
  EXPECT_EQ(restyles, 1);
  EXPECT_TRUE(details->HasAttribute("open"));
  EXPECT_EQ(doc->GetElementById("p")->GetComputedCss().Display, ldBlock);
  doc->Render(800, 600);

  // And closed again the same way, through the new triangle.
  doc->PointerDown(2, 4, 2, 4);
  EXPECT_TRUE(doc->PointerUp(2, 4, 2, 4));
  EXPECT_EQ(restyles, 2);
  EXPECT_FALSE(details->HasAttribute("open"));
  EXPECT_EQ(doc->GetElementById("p")->GetComputedCss().Display, ldNone);
}

// A press and a release on different elements is no click; hover follows the pointer and leaves with it.
TEST(DocumentInput, ClickNeedsPressAndReleaseOnTheSameElement) {
  TFakeHost host;
  std::unique_ptr<TLumoraDocument> doc =
      TLumoraDocument::CreateFromString("<html><body><p id=a>One</p><div id=b>Two</div></body></html>", &host,
                                        kMaster, "p,div{height:20px;margin:0}");
  doc->Render(800, 600);
  auto* a = static_cast<TLumoraHtmlTag*>(doc->GetElementById("a"));
  auto* b = static_cast<TLumoraHtmlTag*>(doc->GetElementById("b"));
  doc->PointerDown(2, 5, 2, 5);
  doc->PointerUp(2, 25, 2, 25);
  EXPECT_TRUE(host.Clicks.empty());
  doc->PointerDown(2, 25, 2, 25);
  doc->PointerUp(2, 30, 2, 30);
  ASSERT_FALSE(host.Clicks.empty());
  EXPECT_EQ(host.Clicks.front(), "element div [html_tag]");
  doc->PointerMove(2, 5, 2, 5);
  EXPECT_TRUE(a->HasPseudoClass(lsid_hover));
  doc->PointerMove(2, 25, 2, 25);
  EXPECT_FALSE(a->HasPseudoClass(lsid_hover));
  EXPECT_TRUE(b->HasPseudoClass(lsid_hover));
  doc->PointerLeave();
  EXPECT_FALSE(b->HasPseudoClass(lsid_hover));
}

}  // namespace
