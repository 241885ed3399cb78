// The form HTML view: the body rule from the font, sizing to the content, the wheel taken; the legend window.
#include "gui/form_html_view.h"

#include "gui/legend.h"
#include "gui/status_images.h"
#include "netlib/crypto/base64.h"
#include "render/svg/svg_renderer_canvas.h"
#include "render/view/document.h"
#include "tests/support/gui/gui_session.h"
#include "tests/support/image_compare.h"
#include "tests/support/temp_dir.h"
#include "treeview/painting.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include <cstdlib>

TEST(FormHtmlView, BodyRuleFromTheFont) {
  if (!TGuiSession::Get().Ok()) GTEST_SKIP() << TGuiSession::Get().Error();
  // Points become pixels at 96 per inch: 9 * 96 / 72 = 12, and 12 points give 16 below. The face
  // name "default" is no real family, so only the generic sans-serif is written, while a named
  // face is quoted and followed by sans-serif as a fallback.
  wxFont font(wxFontInfo(9).FaceName("default"));
  EXPECT_TRUE(BodyCssFor(font).starts_with("font:12px sans-serif;color:#")) << BodyCssFor(font);
  wxFont named(wxFontInfo(12).FaceName("DejaVu Sans"));
  EXPECT_TRUE(BodyCssFor(named).starts_with("font:16px \"DejaVu Sans\",sans-serif;color:#"))
      << BodyCssFor(named);
  // No font at all: 12 px.
  EXPECT_TRUE(BodyCssFor(wxNullFont).starts_with("font:12px sans-serif;")) << BodyCssFor(wxNullFont);
}

TEST(FormHtmlView, SizesItselfAndTakesTheWheel) {
  TGuiSession& s = TGuiSession::Get();
  if (!s.Ok()) GTEST_SKIP() << s.Error();
  auto* frame = new wxFrame(nullptr, wxID_ANY, "form view", wxPoint(0, 0), wxSize(400, 400));
  auto* panel = new wxPanel(frame);
  auto* view = new TFormHtmlView(panel, wxID_ANY, wxPoint(0, 0), wxSize(300, 20));
  view->SetHtml("<div style=\"height:130px\">tall</div>", ".x{}");
  // The body's margins are 8 px above and 8 px below, so the height goes from the 20 given to 130
  // + 16 = 146. The frame has not been shown yet, so the size must come from setting the HTML and
  // not from a first paint.
  EXPECT_EQ(view->GetClientSize().y, 130 + 16);  // with the body's default margins
  EXPECT_FALSE(view->AcceptsFocusFromKeyboard());
  EXPECT_EQ(view->Color(), clDefault);
  EXPECT_NE(view->Lines().front().find("--accent:"), std::string::npos);
  ASSERT_TRUE(s.ShowAndWait(frame));
  bool wheelReachedPanel = false;
  // Records a wheel event that gets past the view to its parent. Together with the scroll position
  // of 0, this shows that the view takes the event but does not move its content.
  panel->Bind(wxEVT_MOUSEWHEEL, [&](wxMouseEvent&) { wheelReachedPanel = true; });
  s.Wheel(view, 10, 10, -1);
  // The simulated wheel turn arrives through the event loop, so it has to be processed before the
  // flag means anything.
  s.Pump(30);
  EXPECT_FALSE(wheelReachedPanel);
  EXPECT_EQ(view->Core().ScrollY(), 0);
  // Destroying a top-level window is deferred, so the loop runs once more to let it really go
  // before the test ends.
  frame->Destroy();
  s.Pump(10);
}

TEST(FormHtmlView, LegendMarkersKeepTheStatusColours) {
  if (!TGuiSession::Get().Ok()) GTEST_SKIP() << TGuiSession::Get().Error();
  RegisterSvgImageRenderer();  // as the program does at start: the status images are SVG resources
  auto images = MakeStatusImageList(32);
  TTempDir dir;
  // Online is green, degraded yellow and offline red, as in the table: red well above blue.
  struct TCase {
    int32_t Index;
    bool Green;
  };
  for (const TCase c : {TCase{0, true}, TCase{1, false}, TCase{2, false}}) {
    SCOPED_TRACE(c.Index);
    const std::string uri = StatusImageDataUri(*images, c.Index);
    ASSERT_TRUE(uri.starts_with("data:image/png;base64,"));
    TBytes png;
    // The prefix "data:image/png;base64," is 22 characters long; the rest is the encoded picture.
    Base64Decode(std::string_view(uri).substr(22), png);
    const std::string file = dir.File("marker.png");
    FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
    TTestImage image;
    std::string error;
    ASSERT_TRUE(ReadPng(file, image, error)) << error;
    int warm = 0, cold = 0, green = 0;
    for (int y = 0; y < image.Height; ++y)
      for (int x = 0; x < image.Width; ++x) {
        const uint8_t* p = image.Pixel(x, y);
        // Skips pixels that are clearly see-through, such as the softened edges, whose colours say
        // little.
        if (p[3] < 200) continue;
        // The channels are red, green, blue and alpha. A pixel of 200, 180, 40 is warm, since 200
        // > 140, but not green, since 180 is not above 260. A pixel of 40, 180, 60 is green, as
        // 180 exceeds both 100 and 120.
        if (p[0] > p[2] + 100) ++warm;
        if (p[2] > p[0] + 100) ++cold;
        if (p[1] > p[0] + 60 && p[1] > p[2] + 60) ++green;
      }
    if (c.Green) {
      EXPECT_GT(green, 50);
    } else {
      EXPECT_GT(warm, 50);
    }
    // Catches red and blue being swapped on the way to the PNG: yellow or red would then turn into
    // pixels with far more blue than red.
    EXPECT_EQ(cold, 0);
  }
}

TEST(FormHtmlView, LegendClosesWithEscapeAndGoesAway) {
  TGuiSession& s = TGuiSession::Get();
  if (!s.Ok()) GTEST_SKIP() << s.Error();
  auto images = MakeStatusImageList(16);  // drawn again at 32 px
  auto* legend = new TfmLegend(nullptr, *images);
  EXPECT_EQ(legend->GetTitle(), "Legend");
  // The markers are 32-pixel PNGs (the width in the PNG header).
  const std::string& html = legend->Html();
  const size_t uri = html.find("data:image/png;base64,");
  ASSERT_NE(uri, std::string::npos);
  const size_t start = uri + 22;
  TBytes png;
  // The encoded data ends at the double quote that closes the attribute, so the search for it
  // begins after the prefix.
  Base64Decode(std::string_view(html).substr(start, html.find('"', start) - start), png);
  ASSERT_GT(png.size(), 24u);
  // A PNG has an 8-byte signature, then 4 bytes of length and 4 of type before the width, which is
  // stored at bytes 16 to 19 with the highest first. The bytes 0, 0, 0, 32 give 32.
  EXPECT_EQ((png[16] << 24) | (png[17] << 16) | (png[18] << 8) | png[19], 32);
  ASSERT_NE(legend->View()->GetDocument(), nullptr);
  bool destroyed = false;
  legend->Bind(wxEVT_DESTROY, [&](wxWindowDestroyEvent& E) {
    // Destroy events of child windows also travel up to this handler, so only the one for the
    // legend itself counts.
    if (E.GetWindow() == legend) destroyed = true;
    E.Skip();
  });
  ASSERT_TRUE(s.ShowAndWait(legend));
  // A window can be shown before its content is drawn, so the picture is taken only after a first
  // paint.
  ASSERT_TRUE(s.WaitUntil([&] { return legend->View()->PaintCount() > 0; }));
  s.Pump(50);
  // The markers are drawn in colour: status icons, bars and swatches.
  const TTestImage shot = s.Grab(legend->View());
  int coloured = 0;
  for (int y = 0; y < shot.Height; ++y)
    for (int x = 0; x < shot.Width; ++x) {
      const uint8_t* p = shot.Pixel(x, y);
      // Grey has equal channels, so black text and its grey edges do not count. A pixel of 40,
      // 180, 60 does, with a difference of 140 between red and green.
      if (std::abs(p[0] - p[1]) > 60 || std::abs(p[1] - p[2]) > 60) ++coloured;
    }
  EXPECT_GT(coloured, 200);
  EXPECT_GT(legend->View()->GetClientSize().y, 200);  // fourteen entries and three titles
  s.Key(XK_Escape);
  // The legend deletes itself, so from here on the pointer must not be used; the flag is a local
  // of the test for that reason.
  EXPECT_TRUE(s.WaitUntil([&] { return destroyed; }));
}
