// The HTML view's engine object without a window: scrolling by wheel, keys and the scroll bar, the bar's
// geometry and fading from the recorded drawing calls, zoom, "#" links and the wheel pause after them,
// selection and clicks, copying, loading from inside a handler, and bad text.
#include "render/view/wx/html_view_core.h"

#include "render/css/string_id.h"
#include "render/dom/html_tag.h"
#include "render/graphics/types.h"
#include "render/layout/render_item.h"
#include "render/view/document.h"
#include "render/view/keys.h"
#include "render/view/native_container.h"
#include "tests/support/wx_app.h"
#include "tests/view/fixed_font_canvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A core over a recording canvas in a view of Width × Height device pixels at scale 1.
struct TCoreFixture {
  TFixedFontCanvas Canvas;
  std::unique_ptr<TLumoraHtmlViewCore> Core;
  float Width = 400;
  float Height = 600;
  int64_t Clock = 1000;
  int Invalidations = 0;
  std::string Copied;
  int Copies = 0;

  TCoreFixture() {
    Core = std::make_unique<TLumoraHtmlViewCore>(&Canvas);
    Core->OnGetClientWidth = [this] { return Width; };
    Core->OnGetClientHeight = [this] { return Height; };
    Core->OnGetScaleFactor = [] { return 1.0; };
    Core->OnInvalidate = [this] { ++Invalidations; };
    Core->OnCopyText = [this](const std::string& Text) {
      Copied = Text;
      ++Copies;
    };
    Core->Clock = [this] { return Clock; };
  }

  // Loads and lays out (the first paint).
  void Load(const std::string& Html) {
    Core->LoadFromString(Html, "");
    Core->Resize();
    Paint();
  }
  void Paint() {
    Canvas.Ops.clear();
    Core->Paint(nullptr, TLumoraPosition::Create(0, 0, Width, Height));
  }
  std::vector<TDrawOp> Thumbs() const { return Canvas.OpsOf("FillRoundRect"); }
  // Links the page follows reach the application: they are recorded in Followed.
  std::vector<std::string> Followed;
  void RecordFollowedLinks() {
    Core->OnAnchorClick = [this](TLumoraElement*, const std::string& Url) { Followed.push_back(Url); };
  }
  // One line: "before " (7 characters of 8 px, so the link starts near x 69), the link "link" (id "a") to
  // next.html, " after"; links are recorded.
  void LoadLinkLine() {
    Load(
        "<html><body style=\"margin:0\"><p style=\"margin:0\">before <a id=\"a\" href=\"next.html\">link</a>"
        " after</p></body></html>");
    RecordFollowedLinks();
  }
};

std::string TallPage(int Height) {
  return "<html><body style=\"margin:0\"><div style=\"height:" + std::to_string(Height) +
         "px\"></div></body></html>";
}

}  // namespace

TEST(TLumoraHtmlViewCore, WheelScrollsFortyPixelsPerNotch) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load(TallPage(1000));
  ASSERT_EQ(f.Core->ContentHeight(), 1000);
  ASSERT_EQ(f.Core->MaxScroll(), 400);
  const struct {
    float Start;
    int32_t Delta;
    float Expected;
  } cases[] = {
      {0, -120, 40},                   // a notch towards the user scrolls down
      {400, -120, 400},                // at the end: unchanged, still handled
      {0, -60, 20},                    // a half notch (smooth scrolling) scrolls half as far
      {100, 120, 60},   {20, 240, 0},  // never above the top
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Start << " " << c.Delta);
    f.Core->SetScrollY(c.Start);
    EXPECT_TRUE(f.Core->MouseWheel(c.Delta, false, 10, 10));
    EXPECT_EQ(f.Core->ScrollY(), c.Expected);
  }
}

// The paint events bracket the drawing frame: the canvas is free again when OnAfterPaint runs.
TEST(TLumoraHtmlViewCore, WheelOverAFixedBoxOfAScrolledPageScrollsTheBox) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load(
      "<html><body style=\"margin:0\"><div style=\"height:3000px\"></div>"
      "<div id=\"fixed\" style=\"position:fixed;left:0;top:0;width:100px;height:100px;overflow:auto\">"
      "<div style=\"height:300px\"></div></div></body></html>");
  f.Core->SetScrollY(500);
  ASSERT_EQ(f.Core->ScrollY(), 500);
  TLumoraDocument* doc = f.Core->Document();
  ASSERT_NE(doc, nullptr);
  auto* box = static_cast<TLumoraRenderItem*>(doc->GetElementById("fixed")->GetFirstRenderItem());
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->ScrollView(), nullptr);
  // The box stays at the top of the view however far the page is scrolled: it takes the wheel there.
  EXPECT_TRUE(f.Core->MouseWheel(-120, false, 10, 10));
  EXPECT_EQ(box->ScrollY(), 40);
  EXPECT_EQ(f.Core->ScrollY(), 500);
  // Beside it the page scrolls.
  EXPECT_TRUE(f.Core->MouseWheel(-120, false, 200, 10));
  EXPECT_EQ(box->ScrollY(), 40);
  EXPECT_EQ(f.Core->ScrollY(), 540);
}

TEST(TLumoraHtmlViewCore, PaintEventsBracketTheDrawingFrame) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load(TallPage(100));
  std::vector<std::string> seen;
  auto last = [&] { return f.Canvas.Ops.empty() ? std::string("none") : f.Canvas.Ops.back().Kind; };
  f.Core->OnBeforePaint = [&] { seen.push_back("before after " + last()); };
  f.Core->OnAfterPaint = [&] { seen.push_back("after after " + last()); };
  f.Paint();
  const std::vector<std::string> expected = {"before after none", "after after EndDraw"};
  EXPECT_EQ(seen, expected);
}

TEST(TLumoraHtmlViewCore, KeysScroll) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load(TallPage(1000));
  const struct {
    float Start;
    uint16_t Key;
    float Expected;
  } cases[] = {
      {0, vkNext, 400},  // a page down is 600, held at the maximum
      {400, vkPrior, 0}, {300, vkPrior, 0}, {0, vkEnd, 400}, {250, vkHome, 0},
      {0, vkDown, 40},   {100, vkUp, 60},   {20, vkUp, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Start << " key " << c.Key);
    f.Core->SetScrollY(c.Start);
    EXPECT_TRUE(f.Core->KeyDown(c.Key, {}, false));
    EXPECT_EQ(f.Core->ScrollY(), c.Expected);
  }
  EXPECT_FALSE(f.Core->KeyDown('Q', {}, false));
}

TEST(TLumoraHtmlViewCore, ScrollbarGeometryAndFade) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load(TallPage(3000));
  // No bar before the first scroll or approach: it starts faded out.
  EXPECT_TRUE(f.Thumbs().empty());
  TLumoraScrollbarGeometry g = f.Core->ScrollbarGeometry(400, 600);
  EXPECT_FLOAT_EQ(g.TrackHeight, 596);
  EXPECT_FLOAT_EQ(g.ThumbLength, 119.2f);
  EXPECT_FLOAT_EQ(g.ThumbTop, 2);

  f.Core->SetScrollY(1100);
  EXPECT_TRUE(f.Core->MouseWheel(-300, false, 10, 10));  // two and a half notches: +100
  EXPECT_EQ(f.Core->ScrollY(), 1200);
  EXPECT_EQ(f.Core->ScrollbarOpacity(), 1.0f);
  EXPECT_TRUE(f.Core->FadeTimer().Enabled());
  f.Paint();
  std::vector<TDrawOp> thumbs = f.Thumbs();
  ASSERT_EQ(thumbs.size(), 1u);
  EXPECT_FLOAT_EQ(thumbs[0].X, 394);
  EXPECT_NEAR(thumbs[0].Y, 240.4, 1e-3);
  EXPECT_FLOAT_EQ(thumbs[0].W, 4);
  EXPECT_NEAR(thumbs[0].H, 119.2, 1e-3);
  EXPECT_EQ(thumbs[0].Color.A, 160);
  EXPECT_FLOAT_EQ(thumbs[0].Radius, 2);

  // Ten fade steps of a tenth each, then the timer stops and nothing is drawn.
  for (int i = 1; i <= 10; ++i) {
    SCOPED_TRACE(i);
    f.Core->FadeTick();
    f.Paint();
    thumbs = f.Thumbs();
    if (i < 10) {
      ASSERT_EQ(thumbs.size(), 1u);
      EXPECT_EQ(thumbs[0].Color.A, static_cast<int>(std::lround(160 * (10 - i) / 10.0)));
    } else {
      EXPECT_TRUE(thumbs.empty());
    }
  }
  EXPECT_FALSE(f.Core->FadeTimer().Enabled());

  // The pointer near the right edge shows the bar and holds it; leaving starts the fade.
  f.Core->MouseMove(390, 300);
  EXPECT_TRUE(f.Core->PointerNearScrollbar());
  EXPECT_EQ(f.Core->ScrollbarOpacity(), 1.0f);
  EXPECT_FALSE(f.Core->FadeTimer().Enabled());
  f.Core->FadeTick();
  EXPECT_EQ(f.Core->ScrollbarOpacity(), 1.0f);
  f.Core->MouseMove(200, 300);
  EXPECT_FALSE(f.Core->PointerNearScrollbar());
  EXPECT_TRUE(f.Core->FadeTimer().Enabled());
}

TEST(TLumoraHtmlViewCore, NoBarWhenThePageFits) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Core->Scrollbar().ShowMode = 0;
  f.Load(TallPage(500));
  EXPECT_TRUE(f.Thumbs().empty());
  EXPECT_TRUE(f.Core->MouseWheel(-120, false, 10, 10));
  EXPECT_EQ(f.Core->ScrollY(), 0);
  f.Load(TallPage(700));
  EXPECT_EQ(f.Thumbs().size(), 1u);  // mode 0: always shown when taller
}

TEST(TLumoraHtmlViewCore, TrackAndThumb) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Core->Scrollbar().ShowMode = 0;
  f.Load(TallPage(1000));
  // The thumb is 600/1000 × 596 = 357.6 long; at 0 it spans 2 .. 359.6.
  f.Core->SetScrollY(300);                  // thumb top 2 + 300/400 × 238.4 = 180.8
  f.Core->MouseDown(true, false, 396, 20);  // on the track above the thumb: one view up, held at 0
  EXPECT_EQ(f.Core->ScrollY(), 0);
  f.Core->MouseUp(true, 396, 20);
  f.Core->MouseDown(true, false, 396, 500);  // below the thumb: one view down, held at the end
  EXPECT_EQ(f.Core->ScrollY(), 400);
  f.Core->MouseUp(true, 396, 500);

  f.Core->SetScrollY(0);
  f.Core->MouseDown(true, false, 396, 102);  // on the thumb, 100 px below its top
  EXPECT_TRUE(f.Core->ThumbDragging());
  f.Core->MouseMove(200, 102 + 119);  // half the free track (238.4) down
  EXPECT_NEAR(f.Core->ScrollY(), 119.0f / 238.4f * 400, 1e-3);
  f.Core->MouseMove(200, 2000);
  EXPECT_EQ(f.Core->ScrollY(), 400);
  f.Core->MouseMove(200, -500);
  EXPECT_EQ(f.Core->ScrollY(), 0);
  f.Core->MouseUp(true, 200, -500);
  EXPECT_FALSE(f.Core->ThumbDragging());
}

TEST(TLumoraHtmlViewCore, ZoomLimitsAndSnapsBackToOne) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load(TallPage(100));
  f.Core->SetZoom(5);
  EXPECT_EQ(f.Core->Zoom(), 4);
  f.Core->SetZoom(0.1);
  EXPECT_EQ(f.Core->Zoom(), 0.25);
  f.Core->SetZoom(1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.Core->MouseWheel(-120, /*Ctrl=*/true, 0, 0));
  EXPECT_NEAR(f.Core->Zoom(), 1 / (1.1 * 1.1 * 1.1), 1e-12);
  for (int i = 0; i < 3; ++i) f.Core->MouseWheel(120, true, 0, 0);
  EXPECT_EQ(f.Core->Zoom(), 1.0);  // exactly
  f.Core->SetZoom(2);
  EXPECT_TRUE(f.Core->KeyDown('0', {}, /*Ctrl=*/true));
  EXPECT_EQ(f.Core->Zoom(), 1.0);
  // Setting the same zoom asks for no new layout.
  f.Paint();
  ASSERT_FALSE(f.Core->LayoutPending());
  f.Core->SetZoom(1.0);
  EXPECT_FALSE(f.Core->LayoutPending());
  // The view is measured in CSS pixels of the zoomed page.
  f.Core->SetZoom(2);
  EXPECT_EQ(f.Core->ViewHeight(), 300);
}

TEST(TLumoraHtmlViewCore, ZoomReadsTheMediaOfTheZoomedView) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;  // 400 device pixels wide
  f.Load(
      "<html><head><style>@media (max-width: 300px) { #wide { display: none } }</style></head>"
      "<body><p id=\"wide\">wide</p></body></html>");
  TLumoraDocument* doc = f.Core->Document();
  ASSERT_NE(doc, nullptr);
  TLumoraElement* p = doc->GetElementById("wide");
  ASSERT_NE(p, nullptr);
  EXPECT_NE(p->GetComputedCss().Display, ldNone);
  // At zoom 2 the view is 200 CSS pixels wide.
  f.Core->SetZoom(2);
  f.Paint();
  p = doc->GetElementById("wide");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetComputedCss().Display, ldNone);
  f.Core->SetZoom(1);
  f.Paint();
  EXPECT_NE(doc->GetElementById("wide")->GetComputedCss().Display, ldNone);
}

TEST(TLumoraHtmlViewCore, FragmentLinksScrollInsideThePage) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load(
      "<html><body style=\"margin:0\"><div style=\"height:300px\"></div><p id=\"target\" "
      "style=\"margin:0;height:10px\"></p><div style=\"height:200px\"></div><p id=\"caf\xC3\xA9\" "
      "style=\"margin:0;height:10px\"></p><div style=\"height:1000px\"></div></body></html>");
  f.RecordFollowedLinks();
  f.Core->AnchorClick(nullptr, "#target");
  EXPECT_EQ(f.Core->ScrollY(), 300);
  EXPECT_EQ(f.Core->FragmentJumpTime(), 1000);
  f.Core->AnchorClick(nullptr, "#caf%C3%A9");
  EXPECT_EQ(f.Core->ScrollY(), 510);
  f.Core->AnchorClick(nullptr, "#nowhere");
  EXPECT_EQ(f.Core->ScrollY(), 510);
  EXPECT_TRUE(f.Followed.empty());  // "#" links never reach the application
  f.Core->AnchorClick(nullptr, "#");
  f.Core->AnchorClick(nullptr, "other.html");
  EXPECT_EQ(f.Followed, (std::vector<std::string>{"#", "other.html"}));

  // The wheel rests for 200 ms after the jump.
  f.Clock = 1000 + 199;
  EXPECT_TRUE(f.Core->MouseWheel(-120, false, 10, 10));
  EXPECT_EQ(f.Core->ScrollY(), 510);
  f.Clock = 1000 + 200;
  EXPECT_TRUE(f.Core->MouseWheel(-120, false, 10, 10));
  EXPECT_EQ(f.Core->ScrollY(), 550);
  EXPECT_EQ(f.Core->FragmentJumpTime(), 0);
}

TEST(TLumoraHtmlViewCore, TargetBelowTheLastScreenfulScrollsToTheEnd) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load(
      "<html><body style=\"margin:0\"><div style=\"height:900px\"></div><p id=\"end\" "
      "style=\"margin:0;height:10px\"></p></body></html>");
  f.Core->AnchorClick(nullptr, "#end");
  EXPECT_EQ(f.Core->ScrollY(), 310);
}

TEST(TLumoraHtmlViewCore, TabWithNothingFocusableIsNotTaken) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load("<p>text only</p>");
  EXPECT_FALSE(f.Core->KeyDown(vkTab, {}, false));
  EXPECT_FALSE(f.Core->KeyDown(vkTab, TShiftState{ssShift}, false));
}

TEST(TLumoraHtmlViewCore, CopyAndSelectAll) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load("<p>one two</p><p>three</p>");
  EXPECT_TRUE(f.Core->KeyDown('C', {}, true));  // handled, nothing to copy
  EXPECT_EQ(f.Copies, 0);
  EXPECT_TRUE(f.Core->KeyDown('A', {}, true));
  EXPECT_TRUE(f.Core->KeyDown('C', {}, true));
  EXPECT_EQ(f.Copies, 1);
  EXPECT_EQ(f.Copied, "one two\nthree");
}

TEST(TLumoraHtmlViewCore, DragSelectsWithoutFollowingAndAClickFollows) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.LoadLinkLine();
  const int32_t linkX = 80, y = 8;
  f.Core->MouseDown(true, false, 2, y);
  f.Core->MouseMove(40, y);
  f.Core->MouseMove(linkX, y);
  f.Core->MouseUp(true, linkX, y);
  EXPECT_TRUE(f.Followed.empty());
  ASSERT_NE(f.Core->Document(), nullptr);
  EXPECT_TRUE(f.Core->Document()->HasSelection());

  f.Core->MouseDown(true, false, linkX, y);
  EXPECT_FALSE(f.Core->Document()->HasSelection());  // a new press clears it
  f.Core->MouseUp(true, linkX, y);
  EXPECT_EQ(f.Followed, (std::vector<std::string>{"next.html"}));
}

TEST(TLumoraHtmlViewCore, APressThatBecameASelectionEndsWithoutAClick) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.LoadLinkLine();
  // Press on the link's first letter and select within the link: no click, but the press is over.
  const int32_t y = 8;
  f.Core->MouseDown(true, false, 72, y);
  TLumoraDocument* doc = f.Core->Document();
  ASSERT_NE(doc, nullptr);
  auto* link = dynamic_cast<TLumoraHtmlTag*>(doc->GetElementById("a"));
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->HasPseudoClass(lsid_active));
  f.Core->MouseMove(98, y);
  f.Core->MouseUp(true, 98, y);
  EXPECT_TRUE(f.Followed.empty());
  EXPECT_EQ(doc->GetSelectedText(), "lin");
  EXPECT_FALSE(link->HasPseudoClass(lsid_active));
  EXPECT_EQ(doc->PressedElement(), nullptr);
}

TEST(TLumoraHtmlViewCore, AClickThatMovesInsideOneCharacterStillFollowsTheLink) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.LoadLinkLine();
  // A hand that shakes a little between press and release: the pointer stays on the same character of the
  // link, so nothing is selected and the click stands.
  const int32_t y = 8;
  f.Core->MouseDown(true, false, 79, y);
  f.Core->MouseMove(79, y);
  f.Core->MouseMove(80, y);
  ASSERT_NE(f.Core->Document(), nullptr);
  EXPECT_FALSE(f.Core->Document()->HasSelection());
  EXPECT_EQ(f.Core->Document()->GetSelectedText(), "");
  f.Core->MouseUp(true, 80, y);
  EXPECT_EQ(f.Followed, (std::vector<std::string>{"next.html"}));
}

TEST(TLumoraHtmlViewCore, APageLoadedFromAHandlerOutlivesTheHandler) {
  REQUIRE_TEST_WX_APP();
  // A handler that runs inside the wheel (the scroll position changed) loads another page: the old one is
  // parked until the wheel handling has returned (a leak or use-after-free shows under the sanitizers).
  TCoreFixture f;
  f.Load(TallPage(1000));
  TLumoraDocument* first = f.Core->Document();
  size_t parkedInHandler = 0;
  int loads = 0;
  f.Core->OnScrollChanged = [&] {
    if (loads++ > 0) return;
    f.Core->LoadFromString("<p>second</p>", "");
    parkedInHandler = f.Core->DeferredCount();
  };
  EXPECT_TRUE(f.Core->MouseWheel(-120, false, 10, 10));
  EXPECT_EQ(parkedInHandler, 1u);
  EXPECT_EQ(f.Core->DeferredCount(), 0u);
  ASSERT_NE(f.Core->Document(), nullptr);
  EXPECT_NE(f.Core->Document(), first);
  EXPECT_EQ(f.Core->ScrollY(), 0);
}

TEST(TLumoraHtmlViewCore, APageLoadedFromALinkHandlerOutlivesTheHandler) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load("<html><body style=\"margin:0\"><a href=\"next.html\">link link link</a></body></html>");
  TLumoraDocument* first = f.Core->Document();
  size_t parkedInHandler = 0;
  f.Core->OnAnchorClick = [&](TLumoraElement*, const std::string&) {
    f.Core->LoadFromString("<p>second</p>", "");
    parkedInHandler = f.Core->DeferredCount();
  };
  f.Core->MouseDown(true, false, 10, 8);
  f.Core->MouseUp(true, 10, 8);
  EXPECT_EQ(parkedInHandler, 1u);  // the old page was still on the call stack
  EXPECT_EQ(f.Core->DeferredCount(), 0u);
  EXPECT_NE(f.Core->Document(), first);
  ASSERT_NE(f.Core->Document(), nullptr);
}

TEST(TLumoraHtmlViewCore, BinaryContentRaisesAndLeavesNoPage) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load("<p>fine</p>");
  ASSERT_NE(f.Core->Document(), nullptr);
  EXPECT_THROW(f.Core->LoadFromString(std::string("<p>a\0b</p>", 10), ""), ELumoraBinaryContent);
  EXPECT_EQ(f.Core->Document(), nullptr);
  EXPECT_EQ(f.Core->ScrollY(), 0);
  EXPECT_EQ(f.Core->Lines().size(), 1u);
  f.Paint();  // only the background
}

TEST(TLumoraHtmlViewCore, AResizeKeepingTheCssSizeLaysNothingOut) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  f.Load(TallPage(1000));
  ASSERT_FALSE(f.Core->LayoutPending());
  f.Width = 400.3f;  // rounds to the same CSS width
  f.Core->Resize();
  EXPECT_FALSE(f.Core->LayoutPending());
  f.Width = 300;
  f.Core->Resize();
  EXPECT_TRUE(f.Core->LayoutPending());
}

TEST(TLumoraHtmlViewCore, SelectionAutoScrollsAtTheEdges) {
  REQUIRE_TEST_WX_APP();
  TCoreFixture f;
  std::string page = "<html><body style=\"margin:0\">";
  for (int i = 0; i < 80; ++i) page += "<p style=\"margin:0\">line " + std::to_string(i) + "</p>";
  f.Load(page + "</body></html>");
  ASSERT_GT(f.Core->MaxScroll(), 400);
  f.Core->SetScrollY(400);
  f.Core->MouseDown(true, false, 5, 300);
  ASSERT_TRUE(f.Core->Selecting());
  f.Core->MouseMove(5, 5);  // into the top band
  EXPECT_EQ(f.Core->AutoScrollVelocity(), -20);
  EXPECT_TRUE(f.Core->AutoScrollTimer().Enabled());
  f.Core->AutoScrollTick();
  EXPECT_EQ(f.Core->ScrollY(), 380);
  // Sideways moves of 3 px or more speed it up to 80 px a tick.
  f.Core->MouseMove(8, 5);
  f.Core->MouseMove(11, 5);
  f.Core->MouseMove(14, 5);
  f.Core->MouseMove(17, 5);
  EXPECT_EQ(f.Core->AutoScrollVelocity(), -80);
  f.Core->AutoScrollTick();
  EXPECT_EQ(f.Core->ScrollY(), 300);
  EXPECT_EQ(f.Core->AutoScrollVelocity(), -60);  // then it decays a step per tick
  f.Core->MouseMove(17, 300);                    // the middle band stops it
  EXPECT_FALSE(f.Core->AutoScrollTimer().Enabled());
  f.Core->MouseUp(true, 17, 300);
  EXPECT_FALSE(f.Core->Selecting());
  EXPECT_TRUE(f.Core->Document()->HasSelection());
}
