// The shared colour tokens and style sheets, and text resources.
#include "gui/shared_style.h"

#include <gtest/gtest.h>

// Pins the exact text of the style output and the resource lookup. One flag picks the light or
// dark variable block, and the joined sheet is checked against those same two blocks, so literal
// colours are fixed only in this first test.
TEST(SharedStyle, VariablesInTableOrderWithLowerCaseHex) {
  const std::string light = BuildStyleVariables(false);
  EXPECT_TRUE(light.starts_with("html{--accent:#4f8a00;--link:#0070a8;")) << light;
  EXPECT_TRUE(light.ends_with(";--bad-bg:#fceeec;--bad-bd:#efbbb4;}")) << light;
  const std::string dark = BuildStyleVariables(true);
  EXPECT_NE(dark.find("--chip:#3c3c3c;"), std::string::npos);
  EXPECT_NE(light.find("--chip:#e6e6e6;"), std::string::npos);
  EXPECT_EQ(StyleTokenColor(stOrangeInk, true), 0xffb066u);
  EXPECT_EQ(StyleTokenColor(stOrangeInk, false), 0xa84b00u);
}

TEST(SharedStyle, SharedSheetHasTheDarkValuesUnderTheMediaQuery) {
  // The light block stands outside the media query and serves as the default. The dark block must
  // come second: both set the same variables on html, and at equal specificity the later rule
  // wins.
  EXPECT_EQ(SharedStyleSheet(), BuildStyleVariables(false) + "@media (prefers-color-scheme: dark){" +
                                    BuildStyleVariables(true) + "}");
}

TEST(SharedStyle, DialogSheetStartsAndEnds) {
  const std::string_view sheet = DialogStyleSheet();
  EXPECT_TRUE(sheet.starts_with("body{margin:0}a{color:var(--link);text-decoration:none}a:hover{"));
  EXPECT_NE(sheet.find(".row>img{width:32px;height:32px;flex:none}.row>div{"), std::string_view::npos);
  EXPECT_EQ(sheet.back(), '}');
}

TEST(SharedStyle, ResourceTextIsTrimmedAndMissingIsEmpty) {
  EXPECT_EQ(LoadResourceText("no-such-resource"), "");
  const std::string icon = LoadResourceText("STATUS_ONLINE_SVG");
  ASSERT_FALSE(icon.empty());
  EXPECT_EQ(icon.front(), '<');
  EXPECT_EQ(icon.back(), '>');
}
