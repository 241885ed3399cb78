// Tests of scroll views: ranges, clamping and scrolling.
#include "render/layout/scroll_view.h"

#include <gtest/gtest.h>

namespace {

TEST(TLumoraScrollView, RangesAndScrolling) {
  TLumoraScrollView v(TLumoraPosition::Create(0, 0, 100, 200), 100, 500);
  EXPECT_FLOAT_EQ(v.GetMaxScrollY(), 300);
  // The return value is the distance moved, not the new offset: 1000 is cut to 300, then 10 more
  // at the end gives 0.
  EXPECT_FLOAT_EQ(v.ScrollByY(1000), 300);
  EXPECT_FLOAT_EQ(v.ScrollByY(10), 0);
  EXPECT_FALSE(v.CanScrollY(10));
  EXPECT_TRUE(v.CanScrollY(-10));
  // The offset is still 300 here, while the new range is 250 - 200 = 50.
  v.Update(TLumoraPosition::Create(0, 0, 100, 200), 100, 250);
  EXPECT_FLOAT_EQ(v.GetScrollY(), 50);  // pulled back into range
}

TEST(TLumoraScrollView, EmptyContentNeverScrolls) {
  // Content narrower than the view must not give a negative range (0 - 100) that would let -5
  // through.
  TLumoraScrollView v(TLumoraPosition::Create(0, 0, 100, 200), 0, 0);
  EXPECT_FALSE(v.CanScrollX(-5));
  EXPECT_FALSE(v.CanScrollX(5));
  EXPECT_FLOAT_EQ(v.ScrollByX(5), 0);
}

}  // namespace
