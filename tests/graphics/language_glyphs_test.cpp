// The fonts of the machine draw every shipped language: each language's texts, taken from the translation
// sources, laid out with Pango in the desktop's sans-serif face, need no glyph that no installed font has
// (those would show as boxes): Latin, Greek and Cyrillic, Chinese, Japanese and Korean, and the emoji of the
// About box.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace {

// Every text of the sources in resources/lang by language code ("en" for the English texts, "de", "ja", ...),
// joined by lines.
std::map<std::string, std::string> TranslationsByLanguage() {
  std::map<std::string, std::string> texts;
  const std::filesystem::path folder = std::filesystem::path(PULSARIN_SOURCE_DIR) / "resources" / "lang";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".lang") continue;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#' || line[0] == ';') continue;
      // An English text stands alone on its line; a translation line is two spaces, the language code,
      // " = " and the text.
      if (line[0] != ' ') {
        texts["en"] += line + "\n";
        continue;
      }
      if (line.rfind("  ", 0) != 0) continue;
      const size_t eq = line.find(" = ");
      if (eq == std::string::npos) continue;
      const std::string code = line.substr(2, eq - 2);
      if (code.empty() || code.find(' ') != std::string::npos) continue;
      texts[code] += line.substr(eq + 3) + "\n";
    }
  }
  return texts;
}

}  // namespace

TEST(TLanguageGlyphs, EveryShippedLanguageIsDrawnWithoutMissingGlyphs) {
  const std::map<std::string, std::string> texts = TranslationsByLanguage();
  ASSERT_GE(texts.size(), 25u);
  ASSERT_TRUE(texts.count("ja") && texts.count("zh-TW") && texts.count("ko") && texts.count("el"));
  // The machine's fonts as the desktop's fontconfig file has them (this test process itself draws with a
  // pinned set); PULSARIN_DESKTOP_FONTCONFIG names another file for a check by hand.
  const char* file = std::getenv("PULSARIN_DESKTOP_FONTCONFIG");
  FcConfig* config = FcConfigCreate();
  ASSERT_TRUE(FcConfigParseAndLoad(
      config, reinterpret_cast<const FcChar8*>(file ? file : "/etc/fonts/fonts.conf"), FcTrue));
  ASSERT_TRUE(FcConfigBuildFonts(config));
  std::unique_ptr<PangoFontMap, decltype(&g_object_unref)> fonts(
      pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT), &g_object_unref);
  ASSERT_TRUE(fonts && PANGO_IS_FC_FONT_MAP(fonts.get()));
  pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fonts.get()), config);
  FcConfigDestroy(config);  // the font map holds its own reference
  std::unique_ptr<PangoContext, decltype(&g_object_unref)> context(pango_font_map_create_context(fonts.get()),
                                                                   &g_object_unref);
  std::unique_ptr<PangoLayout, decltype(&g_object_unref)> layout(pango_layout_new(context.get()),
                                                                 &g_object_unref);
  std::unique_ptr<PangoFontDescription, decltype(&pango_font_description_free)> font(
      pango_font_description_from_string("Sans 10"), &pango_font_description_free);
  pango_layout_set_font_description(layout.get(), font.get());
  auto unknown = [&](const std::string& Text) {
    pango_layout_set_text(layout.get(), Text.data(), static_cast<int>(Text.size()));
    return pango_layout_get_unknown_glyphs_count(layout.get());
  };
  for (const auto& [code, text] : texts) {
    SCOPED_TRACE(code);
    // The texts one by one: the first that shows a box is named.
    std::string first;
    for (size_t start = 0; start < text.size() && first.empty();) {
      const size_t end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      if (unknown(line) > 0) first = line;
      start = end + 1;
    }
    EXPECT_EQ(first, "") << "no installed font has some of the characters of this " << code
                         << " text (scripts/install-deps installs the Noto fonts)";
  }
}
