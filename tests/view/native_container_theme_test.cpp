// Tests of the colour scheme the native host reports to media queries: its own setting, or in automatic
// mode the window colour of the running desktop theme.
#include "render/view/native_container.h"
#include "render/view/wx/system_colors.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wx_app.h"
#include "tests/view/recording_host_canvas.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace {

bool Dark(TLumoraNativeContainer& Host) {
  TLumoraMediaFeatures f;
  Host.GetMediaFeatures(f);
  return f.DarkColorScheme;
}

TEST(TLumoraNativeContainer, IsDarkWindowColor) {
  const struct {
    uint8_t R, G, B;
    bool Dark;
  } cases[] = {
      {64, 64, 64, true},     {255, 255, 255, false}, {0, 0, 0, true}, {127, 127, 127, true},  // 0.498
      {128, 128, 128, false},                                                                  // 0.502
      {0, 255, 0, false},   // green weighs 0.7152
      {255, 0, 255, true},  // red and blue together 0.2848
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B));
    EXPECT_EQ(TLumoraNativeContainer::IsDarkWindowColor(c.R, c.G, c.B), c.Dark);
  }
}

TEST(TLumoraNativeContainer, AutomaticSchemeFollowsADarkGtkTheme) {
  if (wxTheApp) GTEST_SKIP() << "the toolkit already runs in this process";
  TScopedEnv theme("GTK_THEME", "Adwaita:dark");
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  EXPECT_FALSE(Dark(host));  // no widget library yet: light
  REQUIRE_TEST_WX_APP();
  RefreshSystemColors();
  EXPECT_TRUE(TLumoraNativeContainer::IsSystemDarkMode());
  EXPECT_TRUE(Dark(host));
  host.ColorScheme = lcsLight;
  EXPECT_FALSE(Dark(host));
  host.ColorScheme = lcsDark;
  EXPECT_TRUE(Dark(host));

  // The toolkit stays up for the rest of the process: later tests expect its default theme.
  theme.Set(nullptr);
  GtkSettings* settings = gtk_settings_get_default();
  g_object_set(settings, "gtk-theme-name", "HighContrast", nullptr);
  g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
  PumpFor(50);
  EXPECT_FALSE(TLumoraNativeContainer::IsSystemDarkMode());
}

TEST(TLumoraNativeContainer, AutomaticSchemeFollowsALightGtkTheme) {
  if (wxTheApp) GTEST_SKIP() << "the toolkit already runs in this process";
  TScopedEnv theme("GTK_THEME", "Adwaita");
  REQUIRE_TEST_WX_APP();
  RefreshSystemColors();
  TRecordingHostCanvas canvas;
  TLumoraNativeContainer host(&canvas);
  EXPECT_FALSE(TLumoraNativeContainer::IsSystemDarkMode());
  EXPECT_FALSE(Dark(host));
  host.ColorScheme = lcsDark;
  EXPECT_TRUE(Dark(host));
}

}  // namespace
