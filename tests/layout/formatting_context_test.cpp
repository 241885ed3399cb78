// Tests of the float register: edges, caches, FindLineY, clearance, removal and widths.
#include "render/layout/formatting_context.h"

#include <gtest/gtest.h>

namespace {

TLumoraFloatedBox Float(float X, float Y, float W, float H, TLumoraElementFloat Side,
                        TLumoraElementClear Clear = ecNone, int32_t Context = 0) {
  TLumoraFloatedBox b;
  b.Pos = TLumoraPosition::Create(X, Y, W, H);
  b.FloatSide = Side;
  b.ClearSide = Clear;
  b.Context = Context;
  b.MinWidth = W;
  return b;
}

TEST(TLumoraFormattingContext, WithoutFloats) {
  TLumoraFormattingContext c;
  EXPECT_EQ(c.GetLeftEdge(10), 0);
  EXPECT_EQ(c.GetRightEdge(10, 300), 300);
  EXPECT_EQ(c.FindLineY(10, 500, 300), 10);
  for (uint8_t clear : {ecNone, ecLeft, ecRight, ecBoth}) EXPECT_EQ(c.GetClearY(clear, efNone, 7), 7);
}

TEST(TLumoraFormattingContext, EdgesCoverTopInclusiveBottomExclusive) {
  TLumoraFormattingContext c;
  c.AddFloat(Float(0, 0, 100, 100, efLeft));
  c.AddFloat(Float(250, 0, 50, 40, efRight));
  const struct {
    float Y, Left, Right;
  } cases[] = {{0, 100, 250}, {39.9f, 100, 250}, {40, 100, 300}, {99.9f, 100, 300}, {100, 0, 300}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Y);
    float l, r;
    c.GetLineEdges(k.Y, 300, l, r);
    EXPECT_FLOAT_EQ(l, k.Left);
    EXPECT_FLOAT_EQ(r, k.Right);
  }
}

// A line 20 high is shortened by every float beside any part of it: one that starts below the line's top
// but before its bottom counts, one that ends at the top or starts at the bottom does not. The cache keeps
// the answers for a height and for a band apart.
TEST(TLumoraFormattingContext, EdgesOverALinesHeight) {
  TLumoraFormattingContext c;
  c.AddFloat(Float(0, 0, 30, 40, efLeft));
  c.AddFloat(Float(0, 50, 60, 20, efLeft));
  c.AddFloat(Float(250, 45, 50, 10, efRight));
  const struct {
    float Y, Height, Left, Right;
  } cases[] = {{20, 20, 30, 300}, {20, 0, 30, 300},     {31, 20, 60, 250}, {31, 0, 30, 300},
               {40, 10, 0, 250},  {40, 10.5f, 60, 250}, {55, 20, 60, 300}, {70, 20, 0, 300}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.Y << " " << k.Height);
    float l, r;
    c.GetLineEdges(k.Y, 300, l, r, k.Height);
    EXPECT_FLOAT_EQ(l, k.Left);
    EXPECT_FLOAT_EQ(r, k.Right);
  }
  // 200 wide over 20: down to 50 the band meets the 60 px float and the right one (190 left); the first
  // height that has it is 55, where the right float ends but the lower left one still reaches (240 left).
  // At single heights 40 already has it.
  EXPECT_FLOAT_EQ(c.FindLineY(31, 200, 300, 20), 55);
  EXPECT_FLOAT_EQ(c.FindLineY(31, 200, 300), 40);
  EXPECT_FLOAT_EQ(c.FindLineY(31, 250, 300, 20), 70);
}

TEST(TLumoraFormattingContext, OffsetsAndCachedRightLimits) {
  TLumoraFormattingContext c;
  c.AddFloat(Float(0, 0, 100, 50, efLeft));
  const auto outer = c.PushOffset(30, 10);  // a block whose content box starts at (30, 10)
  EXPECT_FLOAT_EQ(c.GetLeftEdge(0), 70);
  EXPECT_FLOAT_EQ(c.GetLeftEdge(40), 0);  // absolute y 50: below the float
  // No right float covers y: the cached answer gives each call its own limit back, negative included.
  EXPECT_FLOAT_EQ(c.GetRightEdge(0, 200), 200);
  EXPECT_FLOAT_EQ(c.GetRightEdge(0, -5), -5);
  c.PopOffset(outer);
  c.AddFloat(Float(200, 0, 50, 50, efRight));
  EXPECT_FLOAT_EQ(c.GetRightEdge(0, 300), 200);
  EXPECT_FLOAT_EQ(c.GetRightEdge(0, 150), 150);  // cached 200 combined with the smaller limit
}

// Nested blocks laid out again and again leave the offset exactly as it was, so a float's edge does not
// depend on how many times the blocks inside were laid out.
TEST(TLumoraFormattingContext, PopRestoresTheOffsetExactly) {
  TLumoraFormattingContext c;
  c.PushOffset(0.1f, 0.3f);
  c.AddFloat(Float(0, 0, 2, 10, efLeft));
  const float edge = c.GetLeftEdge(5);
  for (int i = 0; i < 100; ++i) {
    const auto before = c.PushOffset(4.7653f + static_cast<float>(i), 1.37f);
    c.PopOffset(before);
  }
  EXPECT_EQ(c.GetLeftEdge(5), edge);
}

TEST(TLumoraFormattingContext, OrderOfEqualEdgesAndFindLineY) {
  TLumoraFormattingContext c;
  TLumoraFloatedBox a = Float(0, 0, 100, 30, efLeft);
  TLumoraFloatedBox b = Float(0, 10, 100, 60, efLeft);
  int tagA = 1, tagB = 2;
  a.Element = &tagA;
  b.Element = &tagB;
  c.AddFloat(a);
  c.AddFloat(b);
  ASSERT_EQ(c.LeftFloats().size(), 2u);
  EXPECT_EQ(c.LeftFloats()[0].Element, &tagA);    // equal right edges: the earlier stays first
  EXPECT_FLOAT_EQ(c.FindLineY(0, 250, 300), 70);  // below both floats
  EXPECT_FLOAT_EQ(c.FindLineY(0, 150, 300), 0);   // the top edge at 0 is a candidate with 200 free
  // Nothing fits: the largest bottom at or below y.
  EXPECT_FLOAT_EQ(c.FindLineY(0, 1000, 300), 70);
}

TEST(TLumoraFormattingContext, ClearanceAndFloatGroups) {
  TLumoraFormattingContext c;
  c.AddFloat(Float(200, 0, 50, 80, efRight));
  EXPECT_FLOAT_EQ(c.GetClearY(ecLeft, efNone, 10), 10);  // only right floats
  EXPECT_FLOAT_EQ(c.GetClearY(ecRight, efNone, 10), 80);
  EXPECT_FLOAT_EQ(c.GetClearY(ecBoth, efNone, 10), 80);
  c.AddFloat(Float(0, 200, 50, 10, efLeft, ecLeft));
  // A later float of either side, clearing or not, may not start above an earlier float; a block may.
  EXPECT_FLOAT_EQ(c.GetClearY(ecNone, efLeft, 0), 200);
  EXPECT_FLOAT_EQ(c.GetClearY(ecNone, efRight, 0), 200);
  EXPECT_FLOAT_EQ(c.GetClearY(ecRight, efLeft, 0), 200);
  EXPECT_FLOAT_EQ(c.GetClearY(ecNone, efNone, 0), 0);
  EXPECT_FLOAT_EQ(c.GetClearY(ecNone, efRight, 250), 250);
}

TEST(TLumoraFormattingContext, RemovalAndWidthsByContext) {
  TLumoraFormattingContext c;
  c.AddFloat(Float(0, 0, 40, 20, efLeft, ecNone, 1));
  c.AddFloat(Float(40, 0, 60, 20, efLeft, ecNone, 2));
  c.AddFloat(Float(250, 0, 50, 20, efRight, ecNone, 2));
  EXPECT_FLOAT_EQ(c.GetLeftFloatsWidth(5, 2), 60);
  EXPECT_FLOAT_EQ(c.GetRightLimit(5, 300, 2), 250);
  c.RemoveFloatsFrom(2);
  EXPECT_EQ(c.LeftFloats().size(), 1u);
  EXPECT_TRUE(c.RightFloats().empty());
  EXPECT_FLOAT_EQ(c.GetLeftEdge(5), 40);  // the cache was invalidated
  c.RemoveFloatsFrom(-1);
  EXPECT_TRUE(c.LeftFloats().empty());
  EXPECT_FLOAT_EQ(c.GetLeftEdge(5), 0);
  // One float by its element, on either side; the others stay.
  int element = 0;  // stands for a render item: only its address is compared
  TLumoraFloatedBox a = Float(0, 0, 70, 20, efLeft), b = Float(0, 0, 30, 20, efLeft),
                    r = Float(250, 0, 50, 20, efRight);
  a.Element = r.Element = &element;
  c.AddFloat(a);
  c.AddFloat(b);
  c.AddFloat(r);
  EXPECT_FLOAT_EQ(c.GetLeftEdge(5), 70);
  EXPECT_FLOAT_EQ(c.GetRightEdge(5, 300), 250);
  c.RemoveFloat(static_cast<const TLumoraRenderItem*>(static_cast<void*>(&element)));
  EXPECT_FLOAT_EQ(c.GetLeftEdge(5), 30);
  EXPECT_FLOAT_EQ(c.GetRightEdge(5, 300), 300);
}

}  // namespace
