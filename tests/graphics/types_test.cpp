// Tests for the geometry records, layout records, binary-content test and matrices.
#include "render/graphics/types.h"

#include <gtest/gtest.h>

#include <string>

// The edges are rounded, not the sizes, so two boxes that share an edge still share it afterwards.
// The price is that a size can change by a pixel: here 1 × 1 becomes 2 × 0.
TEST(TLumoraPosition, RoundsEdgesHalfToEven) {
  auto p = TLumoraPosition::Create(0.5f, 1.5f, 1.0f, 1.0f);
  p.RoundToPixels();
  EXPECT_EQ(p.X, 0);
  EXPECT_EQ(p.Y, 2);
  EXPECT_EQ(p.Width, 2);   // right edge 1.5 → 2
  EXPECT_EQ(p.Height, 0);  // bottom edge 2.5 → 2
}

// Touching counts as intersecting, but a point on the right or bottom edge is outside, so a point
// on the border of two adjoining boxes belongs to one of them. IsEmpty needs both sides to be 0.
TEST(TLumoraPosition, IntersectionAndInsideTests) {
  const auto a = TLumoraPosition::Create(0, 0, 10, 10);
  EXPECT_TRUE(a.DoesIntersect(TLumoraPosition::Create(10, 0, 5, 5)));   // shares an edge
  EXPECT_TRUE(a.DoesIntersect(TLumoraPosition::Create(10, 10, 1, 1)));  // shares a corner
  EXPECT_FALSE(a.DoesIntersect(TLumoraPosition::Create(10.5f, 0, 5, 5)));
  EXPECT_TRUE(a.IsPointInside(0, 0));
  EXPECT_FALSE(a.IsPointInside(10, 5));
  EXPECT_FALSE(a.IsPointInside(5, 10));
  EXPECT_FALSE(TLumoraPosition::Create(0, 0, 0, 5).IsEmpty());
  EXPECT_TRUE(TLumoraPosition::Create(3, 4, 0, 0).IsEmpty());
  auto b = a;
  // The margins are listed left, right, top, bottom: X = 0 − 1, Y = 0 − 3, width = 10 + 1 + 2 and
  // height = 10 + 3 + 4.
  b.Inflate(TLumoraMargins{1, 2, 3, 4});
  EXPECT_EQ(b.X, -1);
  EXPECT_EQ(b.Y, -3);
  EXPECT_EQ(b.Width, 13);
  EXPECT_EQ(b.Height, 17);
  b.Deflate(TLumoraMargins{1, 2, 3, 4});
  EXPECT_EQ(b.X, 0);
  EXPECT_EQ(b.Width, 10);
  EXPECT_EQ(b.Right(), 10);
}

// The gap between Width and RenderWidth, 200 − 180 = 20, is carried over: 300 − 20 = 280. In
// SizeMode the 4 stays and the low bits are replaced by the new mode, so 5 becomes 4 | 2 = 6.
TEST(TLumoraBlockConstraints, WithWidthKeepsTheRenderWidthDistance) {
  TLumoraBlockConstraints s;
  s.Init();
  EXPECT_EQ(s.Width.Kind, TLumoraConstraintValue::ckAuto);
  EXPECT_EQ(s.MaxHeight.Kind, TLumoraConstraintValue::ckNone);
  s.Width = TLumoraConstraintValue::Create(200, TLumoraConstraintValue::ckFixed);
  s.RenderWidth = TLumoraConstraintValue::Create(180, TLumoraConstraintValue::ckFixed);
  s.SizeMode = 4 | 1;
  TLumoraBlockConstraints d;
  TLumoraBlockConstraints::WithWidth(s, d, 300, 2);
  EXPECT_EQ(d.RenderWidth.Value, 280);
  EXPECT_EQ(d.Width.Value, 300);
  EXPECT_EQ(d.SizeMode, 6u);
  // Source and target are the same record here, so the gap must be taken from the old widths
  // before Width is overwritten.
  TLumoraBlockConstraints::WithSize(s, s, 300, 50, 0);  // in place
  EXPECT_EQ(s.RenderWidth.Value, 280);
  EXPECT_EQ(s.Height.Value, 50);
  EXPECT_EQ(s.Height.Kind, TLumoraConstraintValue::ckAuto);
}

TEST(TLumoraBaselineOffset, Operations) {
  auto b = TLumoraBaselineOffset::Create(5, 1);
  EXPECT_EQ(b.OffsetFromTop(20), 5);
  b.Shift(3, 4);
  EXPECT_EQ(b.Offset, -3);
  // With 2 as the second argument the offset counts from the bottom: 20 − 5 = 15. With 1, above,
  // it counts from the top.
  b = TLumoraBaselineOffset::Create(5, 2);
  EXPECT_EQ(b.OffsetFromTop(20), 15);
  float top = 10;
  TLumoraBaselineOffset::Create(4, 0).LimitTop(top);
  EXPECT_EQ(top, 4);
}

// A control byte at index 4096 goes unnoticed, so the check covers at most the first 4096 bytes.
// Tab, line breaks, vertical tab, form feed and the high bytes of UTF-8 count as text, and so does
// empty input.
TEST(IsBinaryContent, Cases) {
  std::string late(5000, 'a');
  late[4096] = '\0';  // byte 4097
  EXPECT_FALSE(IsBinaryContent(late));
  std::string esc(20, 'a');
  esc[9] = 27;
  EXPECT_TRUE(IsBinaryContent(esc));
  EXPECT_FALSE(IsBinaryContent("Grüße, \xE4\xB8\xAD\t\r\n\v\f"));
  EXPECT_FALSE(IsBinaryContent(""));
  EXPECT_TRUE(IsBinaryContent(std::string("a\x01", 2)));
}

TEST(TLumoraMatrix, Operations) {
  TLumoraMatrix r = MatrixTranslate(1, 2);
  const TLumoraMatrix before = r;
  // A scale of 0 has no inverse. The failed call must leave the output matrix as it was.
  EXPECT_FALSE(MatrixInvert(MatrixScale(0, 1), r));
  EXPECT_EQ(r.DX, before.DX);
  ASSERT_TRUE(MatrixInvert(MatrixTranslate(5, 7), r));
  EXPECT_FLOAT_EQ(r.DX, -5);
  EXPECT_FLOAT_EQ(r.DY, -7);
  EXPECT_FLOAT_EQ(r.M11, 1);

  float x, y;
  // Relative to the centre, (10, 0) turns into (0, 10), which is clockwise when y points down.
  MatrixTransformPoint(MatrixRotateAt(90, 10, 10), 20, 10, x, y);
  EXPECT_NEAR(x, 10, 1e-5);
  EXPECT_NEAR(y, 20, 1e-5);

  // N first, then M.
  MatrixTransformPoint(MatrixMultiply(MatrixTranslate(10, 0), MatrixScale(2, 3)), 1, 1, x, y);
  // The second argument acts first: (1, 1) is scaled to (2, 3), then moved to (12, 3). The other
  // order would give x = 22.
  EXPECT_FLOAT_EQ(x, 12);
  EXPECT_FLOAT_EQ(y, 3);

  // A general matrix times its inverse is the identity within a tolerance.
  const TLumoraMatrix m =
      MatrixMultiply(MatrixSkew(20, -10), MatrixMultiply(MatrixRotate(33), MatrixScale(3, 0.5f)));
  TLumoraMatrix inv;
  ASSERT_TRUE(MatrixInvert(m, inv));
  const TLumoraMatrix id = MatrixMultiply(m, inv);
  EXPECT_NEAR(id.M11, 1, 1e-5);
  EXPECT_NEAR(id.M12, 0, 1e-5);
  EXPECT_NEAR(id.M21, 0, 1e-5);
  EXPECT_NEAR(id.M22, 1, 1e-5);

  // A skew of 45 degrees adds y × tan 45° to x: 0 + 2 = 2.
  MatrixTransformPoint(MatrixSkew(45, 0), 0, 2, x, y);
  EXPECT_NEAR(x, 2, 1e-5);
  EXPECT_NEAR(y, 2, 1e-5);
}
