/*
 * Checks the printf-like formatter and the string helpers, mostly against tables of expected text.
 * The arguments of Format carry their types, so a conversion that does not fit its argument stays
 * in the output as written. The string tests cover integer parsing, ASCII case folding, trimming
 * and splitting.
 */
#include "base/format.h"

#include "base/strings.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(Format, Conversions) {
  struct {
    std::string Got;
    const char* Expected;
  } cases[] = {
      {Format("%d ms", {42}), "42 ms"},
      {Format("%.1f s", {1.25}), "1.2 s"},  // the binary value of 1.25 is exact: ties to even
      {Format("%.1f s", {1.35}), "1.4 s"},  // 1.35 is stored a little above
      {Format("%.0f%%", {99.5}), "100%"},
      {Format("%s [%d]: %s", {"connect", 111, "Connection refused"}), "connect [111]: Connection refused"},
      {Format("%5d|%-5d|%05d", {42, 42, -42}), "   42|42   |-0042"},
      {Format("%x %X %08x", {255, 255u, 48879}), "ff FF 0000beef"},
      {Format("%.3s", {"abcdef"}), "abc"},
      {Format("%*d", {4, 7}), "   7"},
      {Format("%d", {-9223372036854775807LL - 1}), "-9223372036854775808"},
      {Format("%u", {18446744073709551615ULL}), "18446744073709551615"},
      {Format("%e", {12345.678}), "1.234568e+04"},
      {Format("%c", {65}), "A"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected);
}

TEST(Format, MismatchedOrMissingArgumentsStayLiteral) {
  // The first %d takes the only argument and the second finds none left, so it is copied through.
  EXPECT_EQ(Format("%d and %d", {1}), "1 and %d");
  EXPECT_EQ(Format("%d", {"text"}), "%d");
  EXPECT_EQ(Format("100%"), "100%");
}

TEST(Format, ArgumentIndexes) {
  struct {
    std::string Got;
    const char* Expected;
  } cases[] = {
      {Format("Add %1:s to %0:d hosts", {3, "web"}), "Add web to 3 hosts"},
      {Format("%1:s %s %0:s", {"a", "b", "c"}), "b c a"},  // an unindexed conversion goes on after the index
      {Format("%0:5d|%0:-5d|", {42}), "   42|42   |"},     // flags and width after the index
      {Format("%2:s", {"a", "b"}), "%2:s"},                // no such argument: the conversion stays literal
      {Format("%99999999999999999999:d", {1}), "%99999999999999999999:d"},
      {Format("%10d", {7}), "         7"},  // digits without a colon are still a width
      {Format("%1:d", {1, "x"}), "%1:d"},   // the indexed argument has the wrong type
  };
  for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected);
}

TEST(Format, IgnoresTheProcessLocale) {
  // setlocale returns null when the German locale is not installed; the checks then run under the
  // locale already set. The setting is process-wide, so it is set to C afterwards to keep a
  // decimal comma out of later tests.
  const char* de = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  EXPECT_EQ(Format("%.2f", {3.5}), "3.50");
  EXPECT_EQ(FloatToStr(0.5), "0.5");
  if (de) std::setlocale(LC_NUMERIC, "C");
}

TEST(Strings, IntegerParsing) {
  struct {
    const char* Text;
    std::optional<int64_t> Expected;
  } cases[] = {
      {"0", 0},
      {"-15", -15},
      {"+7", 7},
      {"$FF", 255},
      {"0x10", 16},
      {"9223372036854775807", 9223372036854775807LL},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775808", -9223372036854775807LL - 1},
      {" 1", std::nullopt},
      {"1.5", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    // nullopt marks refused text. The digits 9223372036854775808 are 2^63, one past the largest
    // int64_t, so they are accepted only with a minus sign.
    EXPECT_EQ(TryStrToInt64(c.Text), c.Expected);
  }
  // 4294967296 is 2^32: it fits in 64 bits but would become 0 if cut to 32, so getting the default
  // shows that the range is checked.
  EXPECT_EQ(StrToIntDef("4294967296", -1), -1);  // out of int range
}

TEST(Strings, CaseAndTrim) {
  EXPECT_TRUE(SameText("Pulsarin", "PULSARIN"));
  EXPECT_FALSE(SameText("straße", "STRASSE"));  // only ASCII folds
  // In plain byte order a (97) sorts after A (65), so the result is negative only when case is
  // ignored.
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_EQ(Trim("\t a b \r\n"), "a b");
  EXPECT_EQ(SplitString("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
}
