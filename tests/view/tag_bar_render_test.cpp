// Measuring, painting and hit-testing one tag pill, on a canvas with a fixed advance of 8 px per character.
#include "render/view/tag_bar_render.h"

#include "render/view/tag_bar_colors.h"
#include "tests/view/fixed_font_canvas.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Fixture that gives each test a fresh recording canvas and one 13 px font. Tests measure a pill
// first, then hand the same metrics to painting or hit-testing, so the geometry checked in one
// step is the geometry used in the next.
class TagPill : public testing::Test {
 protected:
  void SetUp() override {
    TLumoraFontDescription d;
    TLumoraFontDescription::Init(d);
    d.Size = 13;
    // The call yields the handle and fills Metrics as well: measuring takes only the handle,
    // painting takes both.
    Font = Canvas.CreateFont(d, Metrics);
  }
  // The handle goes back to the canvas that made it, which is still alive here because it is a
  // member of the fixture.
  void TearDown() override { Canvas.DeleteFont(Font); }

  // The defaults describe a plain unflagged pill of row height 20, so a test names only what it
  // varies. Note the order: H comes last here but before the flags and shape in MeasureTagPill.
  TLumoraTagPillMetrics Measure(std::string_view Text, std::string_view Lead = {},
                                std::string_view Trail = {}, uint8_t Flags = 0,
                                TLumoraTagShape Shape = tsPill, float H = 20) {
    TLumoraTagPillMetrics m;
    MeasureTagPill(m, &Canvas, Font, Text, Lead, Trail, H, Flags, Shape);
    return m;
  }

  TFixedFontCanvas Canvas;
  TLumoraFontHandle Font = nullptr;
  TLumoraFontMetrics Metrics;
};

// Turns a box into "x,y,width,height" so that table rows can state it as text. %g keeps six
// significant digits, which hides float noise: 48.8f prints as 48.8. An empty box gives "empty"
// whatever its coordinates.
std::string Box(const TLumoraPosition& P) {
  if (P.IsEmpty()) return "empty";
  char b[96];
  std::snprintf(b, sizeof b, "%g,%g,%g,%g", P.X, P.Y, P.Width, P.Height);
  return b;
}

// Writes red, green, blue and alpha as decimal numbers, so colours compare as text and a failure
// shows readable values.
std::string Str(const TLumoraWebColor& C) {
  return std::to_string(C.R) + "," + std::to_string(C.G) + "," + std::to_string(C.B) + "," +
         std::to_string(C.A);
}

}  // namespace

// Row height 20: side padding 7, gaps 4, cross 11, swatch 10, key/value separator 4.9 on each side.
TEST_F(TagPill, MeasuringTable) {
  // Expected positions run left to right from the pill's own left edge. The last row traces them
  // together: 7 + 8 (lead) + 4 = text at 19; 19 + 8 (k) + 4.9 = divider 31.9; 31.9 + 4.9 + 8 (v) +
  // 4 = trail at 48.8; 48.8 + 8 + 4 = cross at 60.8; 60.8 + 11 + 7 = width 78.8.
  struct {
    const char* Name;
    const char* Text;
    const char* Lead;
    const char* Trail;
    uint8_t Flags;
    // DividerX is 0 for a name that is not split. In a split one TextWidth covers the key alone,
    // so "env: prod" has 24, not 72.
    float Width, TextX, TextWidth, DividerX;
    const char* Key;
    const char* Value;
    const char* LeadBox;
    const char* TrailBox;
    const char* DismissBox;
  } cases[] = {
      {"plain name", "abc", "", "", 0, 38, 7, 24, 0, "", "", "empty", "empty", "empty"},
      // 7 + 24 (env) + 4.9 = divider 35.9; value at 40.8, 32 wide; 7 after it.
      {"key:value split", "env: prod", "", "", 0, 79.8f, 7, 24, 35.9f, "env", "prod", "empty", "empty",
       "empty"},
      {"colon first: whole", ":prod", "", "", 0, 54, 7, 40, 0, "", "", "empty", "empty", "empty"},
      {"empty value: whole", "env: ", "", "", 0, 54, 7, 40, 0, "", "", "empty", "empty", "empty"},
      {"blank key: whole", " :x", "", "", 0, 38, 7, 24, 0, "", "", "empty", "empty", "empty"},
      {"edited: never split", "a:b", "", "", tpfEditing, 38, 7, 24, 0, "", "", "empty", "empty", "empty"},
      {"only the first colon splits", "a:b:c", "", "", 0, 55.8f, 7, 8, 19.9f, "a", "b:c", "empty", "empty",
       "empty"},
      {"swatch without lead icon", "ab", "", "", tpfSwatch, 44, 21, 16, 0, "", "", "7,0,10,20", "empty",
       "empty"},
      {"lead icon wins over swatch", "ab", "*", "", tpfSwatch, 42, 19, 16, 0, "", "", "7,0,8,20", "empty",
       "empty"},
      {"trail icon", "ab", "", "**", 0, 50, 7, 16, 0, "", "", "empty", "27,0,16,20", "empty"},
      {"dismiss cross", "ab", "", "", tpfDismiss, 45, 7, 16, 0, "", "", "empty", "empty", "27,0,11,20"},
      {"everything", "k:v", "*", "#", tpfDismiss | tpfSwatch, 78.8f, 19, 8, 31.9f, "k", "v", "7,0,8,20",
       "48.8,0,8,20", "60.8,0,11,20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TLumoraTagPillMetrics m = Measure(c.Text, c.Lead, c.Trail, c.Flags);
    // Fractional parts such as the 4.9 separators are sums of floats, so these compare with a
    // tolerance while the whole row height compares exactly.
    EXPECT_NEAR(m.Width, c.Width, 1e-4);
    EXPECT_EQ(m.Height, 20);
    EXPECT_NEAR(m.TextX, c.TextX, 1e-4);
    EXPECT_NEAR(m.TextWidth, c.TextWidth, 1e-4);
    EXPECT_NEAR(m.DividerX, c.DividerX, 1e-4);
    EXPECT_EQ(m.KeyText, c.Key);
    EXPECT_EQ(m.ValueText, c.Value);
    EXPECT_EQ(Box(m.LeadBox), c.LeadBox);
    EXPECT_EQ(Box(m.TrailBox), c.TrailBox);
    EXPECT_EQ(Box(m.DismissBox), c.DismissBox);
    // The boxes are relative to the pill, not to the bar: the pill box starts at 0,0, and the
    // position is supplied only when painting.
    EXPECT_EQ(m.PillBox.X, 0);
    EXPECT_EQ(m.PillBox.Y, 0);
    EXPECT_EQ(m.PillBox.Height, 20);
    EXPECT_EQ(m.PillBox.Width, m.Width);
  }
}

TEST_F(TagPill, PlusButtonPerShape) {
  // A circle of the row height with tsPill; the text plus a quarter row on each side otherwise.
  TLumoraTagPillMetrics m = Measure("+", "", "", tpfButton, tsPill, 26);
  EXPECT_EQ(m.Width, 26);
  // The sign is centred in the circle: (26 - 8) / 2 = 9.
  EXPECT_EQ(m.TextX, 9);
  EXPECT_EQ(m.TextWidth, 8);
  EXPECT_TRUE(m.DismissBox.IsEmpty());
  m = Measure("+", "", "", tpfButton, tsRect, 26);
  // A quarter of 26 is 6.5, taken on both sides of the 8 px sign: 13 more.
  EXPECT_EQ(m.Width, 8 + 13);
  EXPECT_EQ(m.TextX, 6.5f);
  // The dismiss flag has no effect on a button: the width stays 21 and no cross box appears.
  m = Measure("+", "", "", tpfButton | tpfDismiss, tsRoundedRect, 26);
  EXPECT_EQ(m.Width, 21);
  EXPECT_TRUE(m.DismissBox.IsEmpty());
  // A button is never split.
  m = Measure("a:b", "", "", tpfButton, tsRect, 20);
  EXPECT_EQ(m.DividerX, 0);
  EXPECT_EQ(m.TextWidth, 24);
}

TEST_F(TagPill, TextStartsAtPaddingWithoutLeadItem) {
  // The padding scales with the row height: 3.5 at 10, 9.1 at 26 and 13.65 at 39.
  for (float h : {10.0f, 26.0f, 39.0f}) {
    SCOPED_TRACE(h);
    EXPECT_NEAR(Measure("x", "", "", 0, tsPill, h).TextX, 0.35f * h, 1e-5);
  }
}

TEST_F(TagPill, HitPartsInTestOrder) {
  const TLumoraTagPillMetrics m = Measure("ab", "", "", tpfDismiss | tpfSwatch);
  // Pill 59 wide: swatch 7..17, text 21..37, cross 41..52.
  ASSERT_NEAR(m.Width, 59, 1e-4);
  // Points are relative to the pill. Left and top edges belong to a box, right and bottom edges do
  // not, hence 59 and 20 fall outside. The cross lies within the pill, so it has to be tested
  // before the body or it could never be hit.
  struct {
    float X, Y;
    uint8_t Part;
    const char* Why;
  } cases[] = {
      {45, 10, thpDismiss, "inside both the pill and the cross: the cross"},
      {41, 0, thpDismiss, "the cross's top-left corner"},
      {10, 10, thpLead, "the swatch"},
      {25, 10, thpBody, "the name"},
      {1, 1, thpBody, "the padding"},
      {58.9f, 19.9f, thpBody, "just inside the bottom-right corner"},
      {59, 10, thpNone, "just outside the right edge"},
      {10, 20, thpNone, "the bottom edge is outside"},
      {-0.1f, 5, thpNone, "left of the pill"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    EXPECT_EQ(HitTestTagPill(c.X, c.Y, m), c.Part);
  }
  const TLumoraTagPillMetrics plain = Measure("ab");
  EXPECT_EQ(HitTestTagPill(8, 10, plain), thpBody);  // no swatch box: the body
}

TEST_F(TagPill, UncheckedAndCheckedRings) {
  const TLumoraWebColor tag = TLumoraWebColor::Create(33, 150, 243), white = TLumoraWebColor::White();
  const TLumoraTagPillMetrics m = Measure("ab", "", "", 0, tsPill, 20);
  // Painted at 10,5 rather than at the origin, so that a missing offset would show in the recorded
  // coordinates.
  PaintTagPill(&Canvas, Font, Metrics, "ab", "", "", 10, 5, 20, tag, white, tpsNormal, tsPill, 0, m);
  std::vector<TDrawOp> fills = Canvas.OpsOf("FillRoundRect");
  ASSERT_EQ(fills.size(), 2u);
  // A 1.5-wide ring of the tag colour at alpha 200 around the background.
  EXPECT_EQ(Str(fills[0].Color), "33,150,243,200");
  EXPECT_EQ(fills[0].X, 10);
  EXPECT_EQ(fills[0].W, m.Width);
  EXPECT_EQ(fills[0].Radius, 10);
  EXPECT_EQ(Str(fills[1].Color), "255,255,255,255");
  // The inner fill is the outer one shrunk by the ring on each side: x 10 + 1.5, height 20 - 3,
  // radius 10 - 1.5.
  EXPECT_EQ(fills[1].X, 11.5f);
  EXPECT_EQ(fills[1].H, 17);
  EXPECT_EQ(fills[1].Radius, 8.5f);
  std::vector<TDrawOp> texts = Canvas.OpsOf("DrawText");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].Text, "ab");
  EXPECT_EQ(Str(texts[0].Color), Str(PillTextColor(tag, false, false)));
  // The text line is centred in the row by the font's height.
  EXPECT_NEAR(texts[0].Y, 5 + (20 - Metrics.Height) / 2, 1e-4);

  // The canvas keeps adding to its record, so without this the counts below would include the
  // first pill.
  Canvas.Ops.clear();
  // The metrics measured for tsPill are reused: the corners follow the shape passed to painting,
  // here square.
  PaintTagPill(&Canvas, Font, Metrics, "ab", "", "", 10, 5, 20, tag, white, tpsChecked, tsRect, 0, m);
  fills = Canvas.OpsOf("FillRoundRect");
  ASSERT_EQ(fills.size(), 2u);
  // Checked: filled with the tag colour inside a 1.0-wide ring at alpha 80, white text.
  EXPECT_EQ(Str(fills[0].Color), "33,150,243,80");
  EXPECT_EQ(fills[0].Radius, 0);
  EXPECT_EQ(Str(fills[1].Color), "33,150,243,255");
  EXPECT_EQ(fills[1].X, 11);
  EXPECT_EQ(Str(Canvas.OpsOf("DrawText")[0].Color), "255,255,255,255");
}

TEST_F(TagPill, StateFills) {
  const TLumoraWebColor tag = TLumoraWebColor::Create(244, 67, 54), bg = TLumoraWebColor::White();
  const TLumoraTagPillMetrics m = Measure("ab");
  struct {
    uint8_t State;
    TLumoraWebColor Fill;
  } cases[] = {
      {tpsNormal, bg},
      {tpsHover, HoverFillColor(tag, false)},
      {tpsPressed, PressedFillColor(tag, false)},
      {tpsChecked, tag},
      {tpsCheckedHover, TLumoraWebColor::Mix(tag, TLumoraWebColor::White(), 0.15)},
      {tpsCheckedPressed, TLumoraWebColor::Mix(tag, TLumoraWebColor::Black(), 0.15)},
      {tpsDisabled, DisabledFillColor(tag, false)},
      {tpsEditing, NormalFillColor(tag, false)},
  };
  for (const auto& c : cases) {
    // Cast because a uint8_t would print as a character.
    SCOPED_TRACE(static_cast<int>(c.State));
    Canvas.Ops.clear();
    PaintTagPill(&Canvas, Font, Metrics, "ab", "", "", 0, 0, 20, tag, bg, c.State, tsPill, 0, m);
    const std::vector<TDrawOp> fills = Canvas.OpsOf("FillRoundRect");
    ASSERT_EQ(fills.size(), 2u);
    // The ring is drawn first and the state's fill over it, so index 1 is the fill under test.
    EXPECT_EQ(Str(fills[1].Color), Str(c.Fill));
    // Relies on the order of the state constants: normal, hover and pressed come up to tpsPressed
    // and get the strong ring, the others the faint one.
    EXPECT_EQ(fills[0].Color.A, c.State <= tpsPressed ? 200 : 80);
  }
}

TEST_F(TagPill, SplitPillSwatchAndCross) {
  const TLumoraWebColor tag = TLumoraWebColor::Create(76, 175, 80), bg = TLumoraWebColor::White();
  const uint8_t flags = tpfDismiss | tpfSwatch;
  const TLumoraTagPillMetrics m = Measure("os: linux", "", "", flags);
  // The checks below make sense only for a split name. Here the divider is at 21 + 16 + 4.9 =
  // 41.9.
  ASSERT_GT(m.DividerX, 0);
  PaintTagPill(&Canvas, Font, Metrics, "os: linux", "", "", 0, 0, 20, tag, bg, tpsNormal, tsPill, flags, m);
  const std::vector<TDrawOp> fills = Canvas.OpsOf("FillRoundRect");
  // Ring, key part (normal fill: the pill is split), value part (background), swatch border and swatch.
  ASSERT_EQ(fills.size(), 5u);
  EXPECT_EQ(Str(fills[1].Color), Str(NormalFillColor(tag, false)));
  // The key part runs from the inside of the 1.5 ring to the divider. Its right corners and the
  // value part's left corners are square, so the two meet without a notch.
  EXPECT_EQ(fills[1].W, m.DividerX - 1.5f);
  EXPECT_EQ(fills[1].Radii.TopRightX, 0);
  EXPECT_EQ(fills[1].Radii.TopLeftX, 8.5f);
  EXPECT_EQ(Str(fills[2].Color), "255,255,255,255");
  EXPECT_EQ(fills[2].X, m.DividerX);
  EXPECT_EQ(fills[2].Radii.TopLeftX, 0);
  EXPECT_EQ(Str(fills[3].Color), Str(TLumoraWebColor::Mix(tag, TLumoraWebColor::Black(), 0.15)));
  EXPECT_EQ(Str(fills[4].Color), Str(tag));
  EXPECT_EQ(fills[4].W, 8);  // the swatch 10 wide less a 1 px border
  const std::vector<TDrawOp> texts = Canvas.OpsOf("DrawText");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].Text, "os");
  EXPECT_EQ(texts[1].Text, "linux");
  const std::vector<TDrawOp> lines = Canvas.OpsOf("DrawLine");
  ASSERT_EQ(lines.size(), 2u);  // the cross, in the value colour
  EXPECT_EQ(Str(lines[0].Color), Str(PillTextColor(tag, false, false)));
  EXPECT_EQ(lines[0].LineWidth, 1.5f);
  const float cx = m.DismissBox.X + m.DismissBox.Width / 2;
  // The middle of the stroke has to fall on the middle of the cross box.
  EXPECT_NEAR((lines[0].X + lines[0].W) / 2, cx, 1e-4);  // X and W hold x1 and x2

  // Checked split pill: the value part keeps a background inset of its own.
  Canvas.Ops.clear();
  PaintTagPill(&Canvas, Font, Metrics, "os: linux", "", "", 0, 0, 20, tag, bg, tpsChecked, tsRect, flags, m);
  const std::vector<TDrawOp> checked = Canvas.OpsOf("FillRoundRect");
  // One fill more than unchecked: the value part is first filled with the tag colour, then gets
  // the inset on top.
  ASSERT_EQ(checked.size(), 6u);
  EXPECT_EQ(Str(checked[2].Color), Str(tag));
  EXPECT_EQ(Str(checked[3].Color), "255,255,255,255");
  // The inset leaves 3 px above and below: 20 - 2 × 3 = 14.
  EXPECT_EQ(checked[3].Y, 3);
  EXPECT_EQ(checked[3].H, 14);
}
