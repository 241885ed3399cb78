// Tests of the status, group and quality helpers and their texts.
#include "core/types.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(TConnectionQuality, Table) {
  struct TCase {
    int Latency;
    double Loss;
    int Good;
    TConnectionQuality Expected;
  } cases[] = {
      {-1, 0, 50, cqBad},
      {25, 0, 50, cqExcellent},
      {26, 0, 50, cqGood},
      {201, 0, 50, cqPoor},
      {501, 0, 50, cqBad},
      {500, 0, 50, cqPoor},
      {25, 0.1, 50, cqGood},
      {50, 0.5, 50, cqFair},
      {500, 4.9, 50, cqPoor},
      {0, 5, 50, cqBad},
      {0, 2, 50, cqPoor},
      {51, 0, 50, cqFair},
      {25, 0, 51, cqExcellent},  // half of an odd threshold keeps its fraction: 25.5 is the limit
      {26, 0, 51, cqGood},
      {10, std::numeric_limits<double>::quiet_NaN(), 50, cqExcellent},  // NaN compares false everywhere
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Latency) + " ms, " + std::to_string(c.Loss) + " %");
    // The worse of the latency and loss grades decides, so 25 ms is cqExcellent without loss but
    // cqGood at 0.1 %. The latency limits are inclusive: with 50 as the good limit, 25 ms is still
    // cqExcellent, and with 500 as the last limit, 500 ms is cqPoor and 501 ms cqBad.
    EXPECT_EQ(ConnectionQualityOf(c.Latency, c.Loss, c.Good, 200, 500), c.Expected);
  }
}

TEST(TStatusGroup, OfStatus) {
  // The pause flag wins over the status: without it, status 3 is sgOffline.
  EXPECT_EQ(StatusGroupOf(3, true), sgPaused);
  EXPECT_EQ(StatusGroupOf(0, false), sgAll);
  // A status outside 1..3 falls into the same group as 0.
  EXPECT_EQ(StatusGroupOf(7, false), sgAll);
  EXPECT_EQ(StatusGroupOf(1, false), sgOnline);
  EXPECT_EQ(StatusGroupOf(2, false), sgDegraded);
  EXPECT_EQ(StatusGroupOf(3, false), sgOffline);
}

TEST(StatusColor, ColoursAndHtml) {
  EXPECT_EQ(StatusColor(1), 0x1EBE63);
  EXPECT_EQ(StatusColor(2), 0x1AC6FF);
  EXPECT_EQ(StatusColor(3), 0x2953E7);
  EXPECT_EQ(StatusColor(0), 0x8C8C8C);
  EXPECT_EQ(StatusColor(9), 0x8C8C8C);
  // Colours are held as 0xBBGGRR, so HTML output swaps the outer bytes: 0x1AC6FF becomes #FFC61A.
  EXPECT_EQ(ColorToHtml(0x1AC6FF), "#FFC61A");
  EXPECT_EQ(ColorToHtml(StatusColor(1)), "#63BE1E");
  EXPECT_EQ(ColorToHtml(0), "#000000");
  EXPECT_EQ(QualityBars(cqExcellent), 5);
  EXPECT_EQ(QualityBars(cqGood), 4);
  EXPECT_EQ(QualityBars(cqFair), 3);
  EXPECT_EQ(QualityBars(cqPoor), 2);
  EXPECT_EQ(QualityBars(cqBad), 1);
  // A value outside the enumeration gets the lowest bar count.
  EXPECT_EQ(QualityBars(static_cast<TConnectionQuality>(17)), 1);
}

TEST(FormatLatency, Texts) {
  // A negative latency gives an em dash, written here as its UTF-8 bytes.
  EXPECT_EQ(FormatLatency(-1), "\xE2\x80\x94");
  EXPECT_EQ(FormatLatency(0), "0 ms");
  EXPECT_EQ(FormatLatency(999), "999 ms");
  EXPECT_EQ(FormatLatency(1000), "1.0 s");
  EXPECT_EQ(FormatLatency(1500), "1.5 s");
  EXPECT_EQ(FormatLatency(12345), "12.3 s");
}

TEST(FormatLoss, Texts) {
  EXPECT_EQ(FormatLoss(0), "0%");
  EXPECT_EQ(FormatLoss(0.0001), "<1%");
  // Apart from exactly 0, a value below 1 reads "<1%", negative ones included.
  EXPECT_EQ(FormatLoss(-3), "<1%");
  EXPECT_EQ(FormatLoss(1), "1%");
  EXPECT_EQ(FormatLoss(3.3333), "3%");
  EXPECT_EQ(FormatLoss(100), "100%");
  // NaN fails each comparison and so reaches the number formatting.
  EXPECT_EQ(FormatLoss(std::nan("")), "NAN%");
}

TEST(FormatDayMonth, Texts) {
  EXPECT_EQ(FormatDayMonth(EncodeDateTime(2026, 1, 5, 13, 0, 0)), "5 Jan");
  EXPECT_EQ(FormatDayMonth(EncodeDateTime(2026, 12, 31)), "31 Dec");
}

}  // namespace
