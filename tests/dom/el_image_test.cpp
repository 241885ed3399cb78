// Tests of pictures: attributes, alt text and its wrapping, intrinsic sizes, animation through the host,
// video posters.
#include "render/dom/el_image.h"

#include "tests/dom/kind_tree.h"

#include <gtest/gtest.h>

namespace {

TEST(ElImage, AlignAndSpaceAttributes) {
  const struct {
    const char* Align;
    int32_t Float;     // efNone, efLeft, efRight
    int32_t Vertical;  // the vertical-align keyword, -1 for none declared
  } cases[] = {
      {"AbsMiddle", efNone, KeywordIndex("middle", KeywordListOf(lsid_vertical_align))},
      {"texttop", efNone, KeywordIndex("text-top", KeywordListOf(lsid_vertical_align))},
      {"absbottom", efNone, KeywordIndex("bottom", KeywordListOf(lsid_vertical_align))},
      {"left", efLeft, -1},
      {"RIGHT", efRight, -1},
      {"justify", efNone, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Align);
    TKindTree t;
    auto* img =
        t.Kind<TLumoraElImage>("img", t.Kind("html"), {{"align", c.Align}, {"hspace", "5"}, {"vspace", "x"}});
    t.SetCss("", "");
    t.Restyle();
    EXPECT_EQ(img->GetComputedCss().Float, c.Float);
    const TLumoraPropertyValue& v = img->Style().GetProperty(lsid_vertical_align);
    if (c.Vertical < 0)
      EXPECT_EQ(v.Kind, pvNone);
    else
      EXPECT_EQ(v.IntValue, c.Vertical);
    EXPECT_EQ(img->GetComputedCss().MarginLeft.GetValue(), 5);
    EXPECT_EQ(img->GetComputedCss().MarginRight.GetValue(), 5);
    EXPECT_EQ(img->Style().GetProperty(lsid_margin_top).Kind, pvNone);  // vspace "x" adds nothing
  }
}

TEST(ElImage, AltTextSizes) {
  // The fake font at 16 px: 8 px per character, lines 20 px high.
  const struct {
    const char* Css;
    const char* Alt;
    float W, H;
  } cases[] = {
      {"", "abc", 24, 20},
      // "a b c" is 40 px: at max-width 24 px it wraps into "a b" (exactly 24, which fits) and "c".
      {"img { max-width: 24px }", "a b c", 24, 40},
      // A word wider than the limit keeps a line of its own.
      {"img { max-width: 20px }", "abcdef g", 20, 40},
      {"img { width: 100px }", "abc", 100, 20},
      // A percentage height is not used; a length height is.
      {"img { height: 50% }", "abc", 24, 20},
      {"img { height: 50px }", "abc", 24, 50},
      {"", "", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Css) + " / " + c.Alt);
    TKindTree t;
    auto* img = t.Kind<TLumoraElImage>("img", t.Kind("html"), {{"src", "missing.png"}, {"alt", c.Alt}});
    t.SetCss("", c.Css);
    t.Restyle();
    TLumoraSize size;
    img->GetIntrinsicSize(size, 500);
    EXPECT_EQ(size.Width, c.W);
    EXPECT_EQ(size.Height, c.H);
  }
}

TEST(ElImage, WrapAltText) {
  TKindTree t;
  auto* img = t.Kind<TLumoraElImage>("img", t.Kind("html"), {{"alt", "a  b c"}});
  t.SetCss("", "");
  t.Restyle();
  int32_t lines = 0;
  // Two spaces in a row make an empty word, which is skipped.
  EXPECT_EQ(img->WrapAltText(24, t.Host, lines), "a b\nc");
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(img->WrapAltText(1000, t.Host, lines), "a  b c");
  EXPECT_EQ(lines, 1);
}

TEST(ElImage, PictureSizeAndLoading) {
  TKindTree t;
  t.Host.ImageSizes["a.png"] = TLumoraSize{100, 50};
  auto* img = t.Kind<TLumoraElImage>("img", t.Kind("html"), {{"src", "a.png"}, {"alt", "alt"}});
  t.SetCss("", "");
  t.Restyle();
  TLumoraSize size;
  img->GetIntrinsicSize(size, 500);
  EXPECT_EQ(size.Width, 100);
  EXPECT_EQ(size.Height, 50);
  ASSERT_FALSE(t.Host.Loads.empty());
  EXPECT_EQ(t.Host.Loads.back(), "a.png");
  EXPECT_TRUE(img->IsReplaced());
  EXPECT_EQ(img->DebugDescription(), "img src=\"a.png\"");
}

TEST(ElImage, AnimationStartsStopsAndContinues) {
  TKindTree t;
  t.Host.AnimatedSources.insert("anim.gif");
  auto* img = t.Kind<TLumoraElImage>("img", t.Kind("html"), {{"src", "anim.gif"}});
  t.SetCss("", "");
  t.Restyle();
  EXPECT_NE(img->Animation(), 0u);
  EXPECT_EQ(t.Host.RunningAnimations(), 1u);
  // The same source again keeps the running animation.
  t.Restyle();
  EXPECT_EQ(t.Host.Animations, (std::vector<std::string>{"start img src=\"anim.gif\""}));
  // A still picture stops it.
  img->SetAttribute("src", "still.png");
  t.Restyle();
  EXPECT_EQ(img->Animation(), 0u);
  EXPECT_EQ(t.Host.RunningAnimations(), 0u);
  EXPECT_EQ(t.Host.Animations.back(), "stop");
  // Back to the animation, then the element goes: stopped with it.
  img->SetAttribute("src", "anim.gif");
  t.Restyle();
  EXPECT_EQ(t.Host.RunningAnimations(), 1u);
  t.Doc.RemoveElement(t.Doc.Root());
  EXPECT_EQ(t.Host.RunningAnimations(), 0u);
}

TEST(ElImage, VideoPoster) {
  TKindTree t;
  auto* html = t.Kind("html");
  auto* both = t.Kind<TLumoraElImage>("video", html, {{"src", "v.webm"}, {"poster", "p.png"}});
  auto* poster = t.Kind<TLumoraElImage>("video", html, {{"poster", "p.png"}});
  auto* audio = t.Kind<TLumoraElImage>("audio", html, {{"src", ""}, {"poster", "a.png"}});
  t.SetCss("", "");
  t.Restyle();
  EXPECT_EQ(both->Src(), "v.webm");
  EXPECT_EQ(poster->Src(), "p.png");
  EXPECT_EQ(audio->Src(), "a.png");
  EXPECT_EQ(poster->DebugDescription(), "video poster=\"p.png\"");
}

}  // namespace
