#include "base/date_time.h"

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

TEST(TDateTime, EncodesKnownDayNumbers) {
  struct {
    int Y, M, D;
    double Expected;
  } cases[] = {
      {1899, 12, 30, 0},      // the epoch
      {1900, 1, 1, 2},        //
      {1970, 1, 1, 25569},    // the Unix epoch
      {2000, 2, 29, 36585},   // a leap day in a year divisible by 400
      {2024, 12, 31, 45657},  //
      {1, 1, 1, -693593},     // the first day
      {9999, 12, 31, 2958465},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Y << "-" << c.M << "-" << c.D);
    EXPECT_EQ(EncodeDateTime(c.Y, c.M, c.D), c.Expected);
    const TDateTimeParts p = DecodeDateTime(c.Expected);
    EXPECT_EQ(p.Year, c.Y);
    EXPECT_EQ(p.Month, c.M);
    EXPECT_EQ(p.Day, c.D);
  }
}

TEST(TDateTime, RefusesInvalidFields) {
  TDateTime r = 7;
  EXPECT_FALSE(TryEncodeDateTime({1900, 2, 29}, r));  // 1900 is not a leap year
  EXPECT_FALSE(TryEncodeDateTime({2023, 13, 1}, r));
  EXPECT_FALSE(TryEncodeDateTime({2023, 1, 1, 24}, r));
  EXPECT_FALSE(TryEncodeDateTime({10000, 1, 1}, r));
  EXPECT_EQ(r, 7);
}

TEST(TDateTime, TextRoundTrip) {
  const TDateTime t = EncodeDateTime(2026, 3, 9, 10, 59, 59, 999);
  // Seconds are truncated after rounding to the millisecond.
  EXPECT_EQ(DateTimeToText(t), "2026-03-09 10:59:59");
  TDateTime back = 0;
  ASSERT_TRUE(TextToDateTime("2026-03-09 10:59:59", back));
  EXPECT_NEAR(back, EncodeDateTime(2026, 3, 9, 10, 59, 59), 1e-9);
  // A value a hair below a full second still prints that second.
  EXPECT_EQ(DateTimeToText(EncodeDateTime(2026, 3, 9, 11, 0, 0) - 1e-10), "2026-03-09 11:00:00");
}

TEST(TDateTime, ParsesAcceptedFormsOnly) {
  struct {
    const char* Text;
    bool Ok;
  } cases[] = {
      {"2026-12-14", true},
      {"2026-12-14 08:15:00", true},
      {"2026-12-14T08:15:00", true},
      {"2026-12-14 08:15:00.250", true},
      {"2026-12-14 08:15", false},
      {"2026-12-32 00:00:00", false},
      {"2026/12/14", false},
      {"", false},
      {"2026-12-14 08:15:00 ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TDateTime r = 0;
    EXPECT_EQ(TextToDateTime(c.Text, r), c.Ok);
  }
}

TEST(TDateTime, NegativeValuesKeepTheirTimeOfDay) {
  // 1899-12-29 06:00 is stored as -1.25: the day counts back, the fraction is still the time of day.
  const TDateTime t = EncodeDateTime(1899, 12, 29, 6, 0, 0);
  EXPECT_DOUBLE_EQ(t, -1.25);
  const TDateTimeParts p = DecodeDateTime(t);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 6);
}

TEST(TDateTime, UnixConversionsInUtc) {
  EXPECT_DOUBLE_EQ(UnixToDateTime(0, /*Local=*/false), 25569.0);
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2001, 9, 9, 1, 46, 40), /*Local=*/false), 1000000000);
}

TEST(TDateTime, LocalConversionsFollowTheZone) {
  TScopedEnv tz("TZ", "UTC-02:00");
  EXPECT_EQ(DateTimeToText(UnixToDateTime(0, /*Local=*/true)), "1970-01-01 02:00:00");
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1970, 1, 1, 2), /*Local=*/true), 0);
}

TEST(TDateTime, TickCountNeverGoesBack) {
  uint64_t last = GetTickCount64();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = GetTickCount64();
    ASSERT_GE(now, last);
    last = now;
  }
}
