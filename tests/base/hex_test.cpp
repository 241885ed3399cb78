/*
 * Checks that each byte becomes two hex digits, leading zeros included, from a container or a
 * pointer and length.
 */
#include "base/hex.h"

#include <gtest/gtest.h>

TEST(HexText, TwoDigitsPerByteInEitherCase) {
  const TBytes data = {0x00, 0x01, 0x7F, 0x80, 0xAB, 0xFF};
  EXPECT_EQ(HexText(data), "00017F80ABFF");
  EXPECT_EQ(HexText(data, /*Lower=*/true), "00017f80abff");
  EXPECT_EQ(HexText(TBytes{}), "");
  EXPECT_EQ(HexText(data.data() + 4, 2), "ABFF");
}
