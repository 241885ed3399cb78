// The built-in graph colour schemes and the scheme in use.
#include "gui/color_schemes.h"

#include "base/strings.h"
#include "core/setting_table.h"
#include "core/settings.h"
#include "desktop/os_util.h"

#include <algorithm>

namespace {

// A stored colour (a system colour as it is: painting resolves it), or Default when the key is absent or
// the value is no colour.
TColor ReadSchemeColor(const TSettingsManager& Settings, std::string_view Key, TColor Default) {
  // Default serves twice: ReadColor gives it back for an absent key, and the test below puts it in
  // place of a value that is no colour.
  const TColor c = Settings.ReadColor(Key, Default);
  return IsSettingColour(c) ? c : Default;
}

}  // namespace

const std::vector<TGraphColorScheme>& GraphColorSchemes() {
  // The values follow the constructor's order: latency, jitter, loss, background, grid, text. The
  // static vector lives until the program ends, so pointers to its elements may be kept.
  static const std::vector<TGraphColorScheme> schemes = {
      {"Citrus", 0x00A5FF, 0x32CD9A, 0x4444EF, 0x808080, 0x666666, 0xFFFFFF},
      {"Frost", 0xDEAB00, 0xDE1081, 0x2626DC, 0xFFFFFF, 0xDDDDDD, 0x888888},
      {"Springtime", 0x39CEA6, 0xE5B01A, 0x3E3EE5, 0xF8FEFF, 0xDDDDDD, 0x888C8B},
      {"Retro", 0x907801, 0x225DE9, 0x3030C5, 0xD7E5E7, 0xCCCCCC, 0x414140},
      {"Cranberry", 0x336666, 0x4100C2, 0x5D18BE, 0xFFFFFF, 0xDDDDDD, 0x7777BB},
      {"Ocean", 0xC4BE19, 0x7BD4CB, 0x7171F8, 0x6C403F, 0xAA5555, 0xCCBBAA},
      {"Sunset", 0x006FFF, 0x00F6FF, 0x5555FF, 0x000000, 0x555555, 0xAAAAAA},
  };
  return schemes;
}

const TGraphColorScheme* FindColorScheme(std::string_view Name) {
  for (const TGraphColorScheme& s : GraphColorSchemes())
    if (SameText(s.Name, Name)) return &s;
  return nullptr;
}

// Both names must match entries of the table, or CurrentColorScheme falls through to the first
// scheme.
std::string DefaultColorSchemeName() { return GetOSUtil().IsDarkTheme() ? "Sunset" : "Citrus"; }

std::unique_ptr<TGraphColorScheme> CurrentColorScheme(const TSettingsManager& Settings) {
  const std::string defaultName = DefaultColorSchemeName();
  const std::string name = Settings.ReadString("COLOR_SCHEME", defaultName);
  // Three steps make sure there is a base: the stored name, the default for the desktop theme,
  // then the first entry. An unknown name on a dark desktop therefore gives "Sunset".
  const TGraphColorScheme* base = FindColorScheme(name);
  if (!base) base = FindColorScheme(defaultName);
  if (!base) base = &GraphColorSchemes().front();
  // The overrides go into a copy, which leaves the shared table untouched while base still
  // supplies the defaults. With "Frost" and no LOSS_COLOR stored, the loss colour stays 0x2626DC.
  auto scheme = std::make_unique<TGraphColorScheme>(*base);
  scheme->Name = "Custom";
  scheme->TextColor = ReadSchemeColor(Settings, "TEXT_COLOR", base->TextColor);
  scheme->GridColor = ReadSchemeColor(Settings, "GRID_COLOR", base->GridColor);
  scheme->BackColor = ReadSchemeColor(Settings, "BACK_COLOR", base->BackColor);
  scheme->LossColor = ReadSchemeColor(Settings, "LOSS_COLOR", base->LossColor);
  scheme->JitterColor = ReadSchemeColor(Settings, "JITTER_COLOR", base->JitterColor);
  scheme->LatencyColor = ReadSchemeColor(Settings, "LATENCY_COLOR", base->LatencyColor);
  return scheme;
}

std::unique_ptr<TGraphColorScheme> CurrentColorScheme() { return CurrentColorScheme(GetSettingsManager()); }

std::string GraphFontName(const TSettingsManager& Settings) {
  return Settings.ReadString("GRAPH_FONT_NAME", "");
}

std::string GraphFontName() { return GraphFontName(GetSettingsManager()); }

double GraphFontScale(const TSettingsManager& Settings) {
  // The divisor is a floating-point number so that the fraction survives: 150 gives 1.5, where
  // integer division would give 1.
  return Settings.ReadInteger(ksGraphFontScale) / 100.0;
}

double GraphFontScale() { return GraphFontScale(GetSettingsManager()); }
