/*
 * Checks a fixed-size set of enum values, partly at compile time and partly at run time:
 * membership, union, difference, intersection, counting and conversion to and from a plain bit
 * mask. One enum member has the number 70, so the cases also reach storage beyond the first word.
 */
#include "base/enum_set.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {
enum TColour : uint8_t { cRed, cGreen, cBlue, cFar = 70 };
using TColours = TEnumSet<TColour, 80>;
}  // namespace

// These checks are constant expressions, so building a set and Contains must stay constexpr.
static_assert(std::is_trivially_copyable_v<TColours>);
static_assert(TColours{cRed, cBlue}.Contains(cBlue));
static_assert(!TColours{cRed}.Contains(cGreen));

TEST(TEnumSet, SetAlgebra) {
  TColours a{cRed, cGreen};
  TColours b{cGreen, cBlue, cFar};
  EXPECT_EQ(a + b, (TColours{cRed, cGreen, cBlue, cFar}));
  EXPECT_EQ(a - b, TColours{cRed});
  EXPECT_EQ(a * b, TColours{cGreen});
  EXPECT_TRUE((a + b).ContainsAll(b));
  EXPECT_FALSE(a.ContainsAll(b));
  EXPECT_TRUE(a.Intersects(b));
  EXPECT_EQ((a + b).Count(), 4u);
  a -= cRed;
  a -= cGreen;
  EXPECT_TRUE(a.Empty());
}

TEST(TEnumSet, MembersBeyondTheFirstWord) {
  TColours s;
  s += cFar;
  EXPECT_TRUE(s.Contains(cFar));
  EXPECT_EQ(s.Bits(), 0u);  // member 70 lives in the second word
}

TEST(TEnumSet, BitsRoundTrip) {
  using TSmall = TEnumSet<TColour, 3>;
  const TSmall s{cRed, cBlue};
  EXPECT_EQ(s.Bits(), 0b101u);
  EXPECT_EQ(TSmall::FromBits(0xFF), (TSmall{cRed, cGreen, cBlue}));  // bits past the last member are dropped
}
