// Named character references and the repair of numeric references.
#include "render/dom/html_entities.h"

#include <gtest/gtest.h>

#include <string>

// Checks the lookup of named character references and the repair of numeric ones by calling the
// functions directly, with no parser or tree involved. Names are passed without "&" and ";".
TEST(HtmlEntities, TableHoldsTheStandardsList) {
  EXPECT_EQ(EntityTableSize(), 2125u);
  EXPECT_EQ(LegacyEntityCount(), 106u);
}

TEST(HtmlEntities, LookupEntity) {
  struct TCase {
    const char* Name;
    bool Found;
    int32_t First, Second;
  } cases[] = {
      {"amp", true, 0x26, 0},
      {"AMP", true, 0x26, 0},
      {"Amp", false, 0, 0},  // names are case-sensitive
      {"NotEqualTilde", true, 0x2242, 0x338},
      {"fjlig", true, 0x66, 0x6A},
      {"CounterClockwiseContourIntegral", true, 0x2233, 0},  // the longest name
      {"amp;", false, 0, 0},                                 // stored without the semicolon
      {"notin", true, 0x2209, 0},
      {"", false, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Starts at -1, which no case expects, so a field that a successful lookup failed to set would
    // show, even a second code point of 0.
    TLumoraEntityData data{-1, -1};
    ASSERT_EQ(LookupEntity(c.Name, data), c.Found);
    if (!c.Found) continue;
    EXPECT_EQ(data.CodePoint1, c.First);
    EXPECT_EQ(data.CodePoint2, c.Second);
  }
}

TEST(HtmlEntities, IsLegacyEntity) {
  EXPECT_TRUE(IsLegacyEntity("not"));
  EXPECT_TRUE(IsLegacyEntity("nbsp"));
  EXPECT_TRUE(IsLegacyEntity("AMP"));
  EXPECT_TRUE(IsLegacyEntity("yuml"));
  EXPECT_FALSE(IsLegacyEntity("notin"));
  EXPECT_FALSE(IsLegacyEntity("apos"));  // in the table, but only with a semicolon
  EXPECT_FALSE(IsLegacyEntity("not;"));
}

TEST(HtmlEntities, FixNumericReference) {
  struct TCase {
    // Values from 0x80 to 0x9F are read as windows-1252 where it has a character (0x80 becomes the
    // euro sign, 0x20AC) and kept where it has none (0x81). Zero, surrogates and values above
    // 0x10FFFF become 0xFFFD.
    uint32_t Value, Expected;
  } cases[] = {
      {0x80, 0x20AC}, {0x81, 0x81},     {0x8D, 0x8D},     {0x9F, 0x178},        {0x9E, 0x17E},
      {0, 0xFFFD},    {0xD800, 0xFFFD}, {0xDFFF, 0xFFFD}, {0x110000, 0xFFFD},   {0xFFFE, 0xFFFE},
      {0x0D, 0x0D},   {0x7F, 0x7F},     {0x41, 0x41},     {0x10FFFF, 0x10FFFF}, {0xA0, 0xA0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_EQ(FixNumericReference(c.Value), c.Expected);
  }
}
