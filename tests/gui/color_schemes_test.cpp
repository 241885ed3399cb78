// The graph colour schemes: the built-in list, the default by desktop theme, the scheme in use from the
// settings with overridden colours (system colours painted as the desktop's), and the graph font settings.
#include "gui/color_schemes.h"

#include "base/date_time.h"
#include "core/settings.h"
#include "gui/graphs.h"
#include "tests/core/db_test_util.h"
#include "tests/gui/graph_canvases.h"
#include "tests/support/scoped_env.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

namespace {

using TColorSchemeTest = TCoreDBTest;

void ExpectColors(const TGraphColorScheme& Actual, const TGraphColorScheme& Expected) {
  EXPECT_EQ(Actual.LatencyColor, Expected.LatencyColor);
  EXPECT_EQ(Actual.JitterColor, Expected.JitterColor);
  EXPECT_EQ(Actual.LossColor, Expected.LossColor);
  EXPECT_EQ(Actual.BackColor, Expected.BackColor);
  EXPECT_EQ(Actual.GridColor, Expected.GridColor);
  EXPECT_EQ(Actual.TextColor, Expected.TextColor);
}

}  // namespace

TEST(GraphColorSchemes, BuiltInSchemesInListOrder) {
  std::vector<std::string> names;
  for (const TGraphColorScheme& s : GraphColorSchemes()) names.push_back(s.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"Citrus", "Frost", "Springtime", "Retro", "Cranberry", "Ocean",
                                             "Sunset"}));
  const TGraphColorScheme& ocean = GraphColorSchemes()[5];
  ExpectColors(ocean, TGraphColorScheme("", 0xC4BE19, 0x7BD4CB, 0x7171F8, 0x6C403F, 0xAA5555, 0xCCBBAA));
}

TEST(GraphColorSchemes, FindIgnoresAsciiCaseOnly) {
  const struct {
    const char* Name;
    const char* Found;  // nullptr: none
  } cases[] = {
      {"Ocean", "Ocean"},
      {"oCEAN", "Ocean"},
      {"SUNSET", "Sunset"},
      {"Ocean ", nullptr},
      {" Ocean", nullptr},
      {"Oce", nullptr},
      {"", nullptr},
      {"Custom", nullptr},
      {"\xC3\x96"
       "cean",
       nullptr},  // a non-ASCII letter is not folded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TGraphColorScheme* s = FindColorScheme(c.Name);
    if (!c.Found) {
      EXPECT_EQ(s, nullptr);
    } else {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->Name, c.Found);
    }
  }
}

TEST(GraphColorSchemes, DefaultFollowsTheDesktopTheme) {
  const struct {
    const char* GtkTheme;  // nullptr: not set
    const char* Default;
  } cases[] = {
      {nullptr, "Citrus"},        {"Adwaita", "Citrus"},       {"Adwaita:dark", "Sunset"},
      {"Adwaita:DARK", "Sunset"}, {"Adwaita:light", "Citrus"}, {"dark", "Citrus"},  // a theme named "dark"
      {"Adwaita-dark", "Sunset"},  // a dark theme by its name, as the desktop's settings write it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.GtkTheme ? c.GtkTheme : "(unset)");
    TScopedEnv theme("GTK_THEME", c.GtkTheme);
    EXPECT_EQ(DefaultColorSchemeName(), c.Default);
  }
}

TEST_F(TColorSchemeTest, NoSettingsGiveTheDefaultSchemeNamedCustom) {
  for (const char* theme : {static_cast<const char*>(nullptr), "Adwaita:dark"}) {
    SCOPED_TRACE(theme ? theme : "light");
    TScopedEnv env("GTK_THEME", theme);
    const auto scheme = CurrentColorScheme();
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(scheme->Name, "Custom");
    ExpectColors(*scheme, *FindColorScheme(theme ? "Sunset" : "Citrus"));
  }
}

TEST_F(TColorSchemeTest, StoredNameChoosesTheBaseScheme) {
  TScopedEnv env("GTK_THEME", nullptr);
  const struct {
    const char* Stored;
    const char* Base;
  } cases[] = {
      {"Ocean", "Ocean"},   {"ocean", "Ocean"},  // letter case does not matter
      {"Retro", "Retro"},   {"Neon", "Citrus"},  // no such scheme: the default
      {"Custom", "Citrus"},                      // the name of the scheme in use is not a built-in scheme
      {"", "Citrus"},
  };
  TSettingsManager& settings = GetSettingsManager();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    settings.WriteString("COLOR_SCHEME", c.Stored);
    const auto scheme = CurrentColorScheme(settings);
    EXPECT_EQ(scheme->Name, "Custom");
    ExpectColors(*scheme, *FindColorScheme(c.Base));
  }
}

TEST_F(TColorSchemeTest, StoredColoursOverrideTheScheme) {
  TScopedEnv env("GTK_THEME", nullptr);
  TSettingsManager& settings = GetSettingsManager();
  settings.WriteString("COLOR_SCHEME", "Frost");
  settings.WriteColor("BACK_COLOR", 0x123456);
  auto scheme = CurrentColorScheme(settings);
  TGraphColorScheme expected = *FindColorScheme("Frost");
  expected.BackColor = 0x123456;
  ExpectColors(*scheme, expected);

  // The same override applies to whatever scheme is chosen, and every colour can be overridden.
  settings.WriteString("COLOR_SCHEME", "Sunset");
  const char* keys[] = {"LATENCY_COLOR", "JITTER_COLOR", "LOSS_COLOR", "GRID_COLOR", "TEXT_COLOR"};
  for (int i = 0; i < 5; ++i) settings.WriteColor(keys[i], 0x010101 * (i + 1));
  scheme = CurrentColorScheme(settings);
  ExpectColors(*scheme, TGraphColorScheme("", 0x010101, 0x020202, 0x030303, 0x123456, 0x040404, 0x050505));
}

TEST_F(TColorSchemeTest, SystemColoursAreKeptAndValuesThatAreNoColourCountAsAbsent) {
  TScopedEnv env("GTK_THEME", nullptr);
  TSettingsManager& settings = GetSettingsManager();
  const TGraphColorScheme& citrus = *FindColorScheme("Citrus");
  const struct {
    const char* Stored;
    TColor Back;
  } cases[] = {
      {"0", 0x000000},             // black is a colour
      {"16777215", 0xFFFFFF},      // so is white
      {"$00FF8000", 0xFF8000},     // hexadecimal as stored by some imports
      {"-16777201", clBtnFace},    // clBtnFace ($FF00000F) as a signed number: a system colour
      {"$FF00000F", clBtnFace},    //
      {"-16777216", clScrollBar},  // the first system colour
      {"-16777186", static_cast<TColor>(0xFF00001E)},  // the last one
      {"-16777185", citrus.BackColor},                 // no system colour has index 31
      {"16777216", citrus.BackColor},                  // just above $FFFFFF
      {"-1", citrus.BackColor},                        // $FFFFFFFF
      {"536870912", citrus.BackColor},                 // clDefault
      {"grey", citrus.BackColor},
      {"", citrus.BackColor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    settings.WriteString("BACK_COLOR", c.Stored);
    EXPECT_EQ(CurrentColorScheme(settings)->BackColor, c.Back);
  }
}

TEST_F(TColorSchemeTest, ImportedDatabaseWithASystemColour) {
  // A settings table as another installation left it: the system colour is read as it is.
  REQUIRE_SQLITE_TOOL();
  GetSettingsManager();  // creates the database and its tables
  FreeSettingsManager();
  RunSqlite(DbPath(),
            "INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('COLOR_SCHEME', 'ocean'), "
            "('GRID_COLOR', '-16777201'), ('TEXT_COLOR', '255');");
  const auto scheme = CurrentColorScheme();
  TGraphColorScheme expected = *FindColorScheme("Ocean");
  expected.GridColor = clBtnFace;
  expected.TextColor = 255;
  ExpectColors(*scheme, expected);
}

TEST_F(TColorSchemeTest, AStoredSystemColourIsPaintedAsTheDesktopsColour) {
  if (!TestFontsError().empty()) GTEST_SKIP() << TestFontsError();
  TScopedEnv env("GTK_THEME", nullptr);
  // The desktop's button face, as the theme reader installs it.
  SetSystemColorResolver([](int Index) -> uint32_t { return Index == 15 ? 0x3C5A78 : 0; });
  struct TRemove {
    ~TRemove() { SetSystemColorResolver(nullptr); }
  } remove;
  GetSettingsManager().WriteString("BACK_COLOR", "-16777201");
  const auto scheme = CurrentColorScheme();
  TLatencyGraphRenderer g(*scheme);
  const TDateTime end = EncodeDateTime(2026, 3, 2, 10, 5, 30);
  TGraphCapture img(386, 300, 0x000000, [&](TLumoraDrawingCanvas& d) {
    g.Draw(d, TLumoraRect{0, 0, 386, 300}, nullptr, nullptr, end - 5 * kOneMinute, end, 0);
  });
  ASSERT_TRUE(img.Ok());
  EXPECT_EQ(img.At(1, 298), Opaque(0x3C5A78));
  EXPECT_EQ(img.At(200, 150), Opaque(0x3C5A78));
}

TEST_F(TColorSchemeTest, GraphFontSettings) {
  TSettingsManager& settings = GetSettingsManager();
  EXPECT_EQ(GraphFontName(settings), "");
  EXPECT_DOUBLE_EQ(GraphFontScale(settings), 1.0);
  settings.WriteString("GRAPH_FONT_NAME", "DejaVu Sans Mono");
  EXPECT_EQ(GraphFontName(), "DejaVu Sans Mono");
  const struct {
    const char* Stored;
    double Scale;
  } cases[] = {{"20", 0.5},   {"50", 0.5}, {"125", 1.25}, {"300", 3.0},
               {"1000", 3.0}, {"-5", 0.5}, {"abc", 1.0},  {"", 1.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    settings.WriteString("GRAPH_FONT_SCALE", c.Stored);
    EXPECT_DOUBLE_EQ(GraphFontScale(), c.Scale);
  }
}
