// Tests of the native host on the Cairo/Pango canvas: text measures, caret hits, case mapping, the
// environment it reports and the animations it keeps.
#include "render/view/native_container.h"

#include "render/dom/element.h"
#include "render/graphics/encoding.h"
#include "render/graphics/engine.h"
#include "render/view/document.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace {

// These tests build a host on the canvas from CreateDefaultCanvas and compare its answers with the
// canvas itself, with a slow reference scan or with fixed values. The canvas is declared before
// the host in each test, so it outlives the host that holds its address. Tests that measure text
// start with this macro, which must stand directly in the test body because GTEST_SKIP returns
// from the function it is in. The animation test plays the part of the view: it installs hooks
// that own the cursors and checks the handles the host passes through.
#define REQUIRE_FONTS() \
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError()

// Init runs first so that the fields not set here, such as weight and style, hold its values
// rather than whatever was in memory.
TLumoraFontDescription DejaVu(float Size) {
  TLumoraFontDescription d;
  TLumoraFontDescription::Init(d);
  d.Family = "DejaVu Sans";
  d.Size = Size;
  return d;
}

// The caret position as a scan over every prefix would give it.
int32_t ScanCharIndexAtX(TLumoraContainer& Host, std::string_view Text, TLumoraFontHandle Font, float X) {
  // The scan starts with the caret before the first character: distance |X|, index 0. For a
  // negative X no later stop is nearer, so 0 stays the answer.
  float best = std::fabs(X);
  int32_t index = 0;
  // The position is 1-based and Utf8NextCodePoint moves it past a whole code point, so pos - 1 is
  // the byte length of the prefix just passed. For a leading "é" of two bytes pos goes from 1 to 3
  // and the prefix is 2 bytes; a caret stop never falls inside a character.
  for (size_t pos = 1; pos <= Text.size();) {
    Utf8NextCodePoint(Text, pos);
    const float d = std::fabs(X - Host.TextWidth(Text.substr(0, pos - 1), Font));
    // The strict comparison leaves a tie with the earlier stop. With stops at 10 and 20 and X = 15
    // both distances are 5, and the index of the stop at 10 is kept.
    if (d < best) {
      best = d;
      index = static_cast<int32_t>(pos - 1);
    }
  }
  return index;
}

TEST(TLumoraNativeContainer, CharIndexAtXOnPangoMatchesAScan) {
  REQUIRE_FONTS();
  const std::unique_ptr<TLumoraCanvas> canvasOwner = CreateDefaultCanvas();
  TLumoraCanvas& canvas = *canvasOwner;
  TLumoraNativeContainer host(&canvas);
  TLumoraDocument doc(&host);
  TLumoraFontMetrics m;
  TLumoraFontHandle font = doc.GetFont(DejaVu(16), m);
  ASSERT_NE(font, nullptr);
  EXPECT_GT(m.Height, 0);
  // The samples cover plain letters, pairs that may be kerned, combining accents and precomposed
  // accents. The literal is split after \x81 because a hexadecimal escape takes in every
  // hexadecimal digit that follows, and "fe" would become part of it.
  const char* texts[] = {"Pulsarin", "Wave AVAV",
                         "ca\xCC\x81"
                         "fe\xCC\x81",
                         "\xC3\xA9t\xC3\xA9 42"};
  for (const char* text : texts) {
    const float width = host.TextWidth(text, font);
    ASSERT_GT(width, 0);
    // The sweep begins 4 pixels left of the text and ends up to 4 pixels past it, so both clamped
    // ends are compared too. A step of 0.75 is exact in binary, so x gathers no rounding error.
    for (float x = -4; x <= width + 4; x += 0.75f) {
      SCOPED_TRACE(testing::Message() << text << " at " << x);
      EXPECT_EQ(host.CharIndexAtX(text, font, x), ScanCharIndexAtX(host, text, font, x));
    }
  }
  // Past the end: the byte length, unless the text ends in a zero-width mark (the earlier stop is as near).
  EXPECT_EQ(host.CharIndexAtX("Pulsarin", font, 500), 8);
  // The bytes add up as "ca" 2, mark 4, "fe" 6, mark 8. Stops 6 and 8 lie at the same x, so the
  // answer is 6.
  EXPECT_EQ(host.CharIndexAtX("ca\xCC\x81"
                              "fe\xCC\x81",
                              font, 500),
            6);
}

TEST(TLumoraNativeContainer, TextGoesThroughTheCanvas) {
  REQUIRE_FONTS();
  const std::unique_ptr<TLumoraCanvas> canvasOwner = CreateDefaultCanvas();
  TLumoraCanvas& canvas = *canvasOwner;
  TLumoraNativeContainer host(&canvas);
  TLumoraFontMetrics m;
  TLumoraFontHandle font = host.CreateFont(DejaVu(20), nullptr, m);
  ASSERT_NE(font, nullptr);
  EXPECT_FLOAT_EQ(m.FontSize, 20);
  EXPECT_EQ(host.TextWidth("", font), 0);
  // The host's width must be the canvas's own measure, with nothing added or rounded on the way.
  EXPECT_FLOAT_EQ(host.TextWidth("abc", font), canvas.MeasureText("abc", font));
  EXPECT_GT(host.TextWidth("abc", font), host.TextWidth("ab", font));
  // At 96 pixels and 72 points to the inch, 12 points are 12 * 96 / 72 = 16 pixels.
  EXPECT_FLOAT_EQ(host.PtToPx(12), 16);
  host.DeleteFont(font);
}

TEST(TLumoraNativeContainer, TransformText) {
  const std::unique_ptr<TLumoraCanvas> canvasOwner = CreateDefaultCanvas();
  TLumoraCanvas& canvas = *canvasOwner;
  TLumoraNativeContainer host(&canvas);
  // Transform codes are 1 for capitalize, 2 for uppercase and 3 for lowercase; 0 and the unknown 9
  // must leave the text alone. In the malformed case the lone byte FF comes out of uppercasing as
  // U+FFFD, the bytes EF BF BD.
  const struct {
    const char* Name;
    const char* Text;
    uint8_t Transform;
    const char* Expected;
  } cases[] = {
      {"capitalize words", "hello big\tworld\nagain", 1, "Hello Big\tWorld\nAgain"},
      {"capitalize keeps the rest", "hELLO wORLD", 1, "HELLO WORLD"},
      {"a digit starts a word", "4ever young", 1, "4ever Young"},
      {"capitalize beyond ASCII", "\xC3\xA9t\xC3\xA9 \xCF\x89", 1, "\xC3\x89t\xC3\xA9 \xCE\xA9"},
      {"uppercase",
       "stra\xC3\x9F"
       "e",
       2, "STRASSE"},  // full case mapping: ß becomes SS
      {"lowercase", "\xC3\x89T\xC3\x89 ABC", 3, "\xC3\xA9t\xC3\xA9 abc"},
      {"none", "MiXeD", 0, "MiXeD"},
      {"unknown code", "MiXeD", 9, "MiXeD"},
      {"malformed input",
       "a\xFF"
       "b",
       2,
       "A\xEF\xBF\xBD"
       "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // TransformText rewrites its argument in place, so each case works on a copy of the table's
    // text.
    std::string text = c.Text;
    host.TransformText(text, c.Transform);
    EXPECT_EQ(text, c.Expected);
  }
}

TEST(TLumoraNativeContainer, Environment) {
  const std::unique_ptr<TLumoraCanvas> canvasOwner = CreateDefaultCanvas();
  TLumoraCanvas& canvas = *canvasOwner;
  TLumoraNativeContainer host(&canvas);
  EXPECT_EQ(host.GetDefaultFontSize(), 16);
  EXPECT_EQ(host.GetDefaultFontName(), "serif");
  // These two fields are the only size the test supplies; the viewport, the device size and the
  // client rectangle below must all follow from them.
  host.ClientWidth = 640;
  host.ClientHeight = 480;
  TLumoraMediaFeatures f;
  host.GetMediaFeatures(f);
  EXPECT_EQ(f.MediaType, mtScreen);
  EXPECT_EQ(f.Width, 640);
  EXPECT_EQ(f.Height, 480);
  EXPECT_EQ(f.DeviceWidth, 640);
  EXPECT_EQ(f.DeviceHeight, 480);
  EXPECT_EQ(f.Color, 8);
  EXPECT_EQ(f.ColorIndex, 0);
  EXPECT_EQ(f.Monochrome, 0);
  EXPECT_EQ(f.Resolution, 96);
  EXPECT_FALSE(f.DarkColorScheme);  // automatic without the widget library: light
  // Light gives the same answer as automatic did, so it is the later dark step that shows the
  // setting is read.
  host.ColorScheme = lcsLight;
  host.GetMediaFeatures(f);
  EXPECT_FALSE(f.DarkColorScheme);
  host.ColorScheme = lcsDark;
  host.GetMediaFeatures(f);
  EXPECT_TRUE(f.DarkColorScheme);

  TLumoraPosition r;
  host.GetClientRect(r);
  EXPECT_EQ(r.X, 0);
  EXPECT_EQ(r.Width, 640);
  EXPECT_EQ(r.Height, 480);
  // Both strings start non-empty so that the call has to write them; culture must be emptied, not
  // just left alone.
  std::string language = "x", culture = "y";
  host.GetLanguage(language, culture);
  EXPECT_EQ(language, "en");
  EXPECT_EQ(culture, "");
  EXPECT_EQ(host.CreateElement("div", {}, nullptr), nullptr);

  int captions = 0;
  host.CaptionChangedHook = [&](TLumoraNativeContainer&) { ++captions; };
  host.SetCaption("Title");
  EXPECT_EQ(host.Caption(), "Title");
  EXPECT_EQ(captions, 1);
  host.SetBaseUrl("file:///x/");
  EXPECT_EQ(host.BaseUrl(), "file:///x/");
  host.SetCursor("pointer");
  EXPECT_EQ(host.Cursor(), "pointer");
  // With no hook the click counts as not handled; once a hook is set, its return value is the
  // host's answer. The null element is merely passed along.
  EXPECT_FALSE(host.OnElementClick(nullptr));
  host.ElementClickHook = [](TLumoraNativeContainer&, TLumoraElement*) { return true; };
  EXPECT_TRUE(host.OnElementClick(nullptr));
  std::string clicked;
  host.AnchorClickHook = [&](TLumoraNativeContainer&, TLumoraElement*, std::string_view Url) {
    clicked = Url;
  };
  host.OnAnchorClick("https://example.test/", nullptr);
  EXPECT_EQ(clicked, "https://example.test/");
  // The old text must go even though the import finds nothing to load, or a caller would apply
  // stale rules.
  std::string css = "old", base = "b";
  host.ImportCss(css, "a.css", base);
  EXPECT_EQ(css, "");
}

class TOneEventTimeline : public TLumoraSvgAnimTimeline {
 public:
  // One event at time 1, then none: T = 0.5 gives 1, while T = 1 already gives INFINITY, so the
  // same event is not announced twice.
  double NextEventTime(double T) const override { return T < 1 ? 1 : INFINITY; }
};

TEST(TLumoraNativeContainer, AnimationsRunUntilStopped) {
  const std::unique_ptr<TLumoraCanvas> canvasOwner = CreateDefaultCanvas();
  TLumoraCanvas& canvas = *canvasOwner;
  TLumoraNativeContainer host(&canvas);
  TLumoraAnimatedImage image;
  // Without the view's hooks nothing plays (and the timeline is freed).
  EXPECT_EQ(host.StartRasterAnimation(nullptr, &image), 0u);
  EXPECT_EQ(host.StartTimelineAnimation(nullptr, std::make_unique<TOneEventTimeline>()), 0u);
  host.StopImageAnimation(1);

  // The view plays them: it makes the cursors and stops them when asked.
  std::map<TLumoraAnimationHandle, std::unique_ptr<TLumoraAnimationCursorBase>> cursors;
  // The cursor's address serves as its handle, which makes handles of live cursors distinct and
  // keeps 0 free for "none". It must be read before the move, which leaves Cursor empty.
  auto keep = [&](std::unique_ptr<TLumoraAnimationCursorBase> Cursor) {
    const auto handle = reinterpret_cast<TLumoraAnimationHandle>(Cursor.get());
    cursors.emplace(handle, std::move(Cursor));
    return handle;
  };
  host.StartFrameAnimationHook = [&](TLumoraNativeContainer&, TLumoraElement* Owner,
                                     TLumoraAnimatedImage* Animation) {
    return keep(std::make_unique<TLumoraAnimationCursor>(Owner, Animation, AnimationClockMs()));
  };
  host.StartTimelineHook = [&](TLumoraNativeContainer&, TLumoraElement* Owner,
                               std::unique_ptr<TLumoraSvgAnimTimeline> Timeline) {
    return keep(
        std::make_unique<TLumoraTimedAnimationCursor>(Owner, AnimationClockMs(), std::move(Timeline)));
  };
  // Erasing the entry destroys the cursor, since the map is its owner.
  host.StopAnimationHook = [&](TLumoraNativeContainer&, TLumoraAnimationHandle Cursor) {
    cursors.erase(Cursor);
  };
  const TLumoraAnimationHandle raster = host.StartRasterAnimation(nullptr, &image);
  const TLumoraAnimationHandle timeline =
      host.StartTimelineAnimation(nullptr, std::make_unique<TOneEventTimeline>());
  EXPECT_NE(raster, 0u);
  EXPECT_NE(timeline, 0u);
  EXPECT_NE(raster, timeline);
  EXPECT_EQ(cursors.size(), 2u);
  // The lookup throws if the host returned anything but the hook's handle, and the cast tells
  // which of the two hooks was called.
  EXPECT_NE(dynamic_cast<TLumoraAnimationCursor*>(cursors.at(raster).get()), nullptr);
  EXPECT_NE(dynamic_cast<TLumoraTimedAnimationCursor*>(cursors.at(timeline).get()), nullptr);
  host.StopImageAnimation(raster);
  host.StopImageAnimation(0);  // none: the view is not asked
  EXPECT_EQ(cursors.size(), 1u);
  // The hook is installed by now and would return a non-zero handle, so 0 means the host turned
  // the null image away itself.
  EXPECT_EQ(host.StartRasterAnimation(nullptr, nullptr), 0u);
}

// Drawing through the host lands on the canvas: a solid fill clipped to its clip box.
TEST(TLumoraNativeContainer, SolidFillIsClipped) {
  const std::unique_ptr<TLumoraCanvas> canvasOwner = CreateDefaultCanvas();
  TLumoraCanvas& canvas = *canvasOwner;
  TLumoraNativeContainer host(&canvas);
  canvas.BeginPixelCapture(20, 20, TLumoraWebColor::White());
  TLumoraBackgroundLayer layer;
  layer.BorderBox = TLumoraPosition::Create(0, 0, 20, 20);
  // The clip box covers pixels 5 to 14 in both directions: (10, 10) lies inside it, and (2, 2)
  // lies in the border box but outside the clip.
  layer.ClipBox = TLumoraPosition::Create(5, 5, 10, 10);
  host.DrawSolidFill(nullptr, layer, TLumoraWebColor::Create(255, 0, 0));
  host.DrawSolidFill(nullptr, layer, TLumoraWebColor::Create(0, 0, 255, 0));  // alpha 0 paints nothing
  uint8_t* px = nullptr;
  int32_t w = 0, h = 0, stride = 0;
  // The pixels are read while the capture is still open. The buffer stays valid after
  // EndPixelCapture and is given back to the canvas once the last pixel has been checked.
  ASSERT_TRUE(canvas.ReadCapturedPixels(px, w, h, stride));
  canvas.EndPixelCapture();
  // Rows are stepped by stride, not by width * 4, because a row may carry padding. With a stride
  // of 80, pixel (10, 10) starts at byte 10 * 80 + 10 * 4 = 840.
  auto at = [&](int X, int Y) { return px + Y * stride + X * 4; };  // B, G, R, A
  EXPECT_EQ(at(10, 10)[2], 255);
  EXPECT_EQ(at(10, 10)[0], 0);
  // Blue is the telling channel here: red paint would make it 0, whereas the red channel is 255 in
  // both red and white.
  EXPECT_EQ(at(2, 2)[0], 255);  // outside the clip: still white
  EXPECT_EQ(at(2, 2)[2], 255);
  canvas.FreePixelBuffer(px);
}

}  // namespace
