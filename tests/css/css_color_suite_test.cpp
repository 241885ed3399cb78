// ParseColorToken against the colour files of the public CSS parsing suite (color3.json and
// color3_hsl.json): each input as one component value, channels within 1 of the expected value × 255
// after the engine's clamping to 0..255 is applied to the expected side. The cases where the engine
// departs from CSS Color Level 3 are listed with their reason; a listed case must still differ.
#include "core/json.h"
#include "core/unicode_text.h"
#include "render/css/css_parser.h"
#include "render/css/css_values.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

namespace {

// The suite's answer: nothing (invalid), the current colour, or four channels 0..1.
struct TExpected {
  bool Valid = false;
  bool Current = false;
  double Rgba[4] = {0, 0, 0, 0};
};

TExpected Expected(const TJsonNode& N) {
  TExpected e;
  if (N.Kind() == jkString) {
    e.Valid = e.Current = true;
  } else if (N.Kind() == jkArray) {
    e.Valid = true;
    for (int32_t i = 0; i < 4; ++i) e.Rgba[i] = std::stod(Utf16ToUtf8(N.GetChild(i)->GetNumberText()));
  }
  return e;
}

std::optional<TLumoraWebColor> Ours(const std::string& Css) {
  TLumoraCssTokenList list = TokenizeCssValues(Css, ppComponentValues, nullptr);
  TrimWhitespaceTokens(list);
  TLumoraWebColor c;
  if (list.size() != 1 || !ParseColorToken(list[0].get(), c)) return std::nullopt;
  return c;
}

bool Same(const TExpected& E, const std::optional<TLumoraWebColor>& A) {
  if (!E.Valid || !A) return E.Valid == A.has_value();
  if (E.Current) return A->IsCurrentColor;
  if (A->IsCurrentColor) return false;
  const uint8_t got[4] = {A->R, A->G, A->B, A->A};
  for (int i = 0; i < 4; ++i) {
    const double want = std::clamp(E.Rgba[i] * 255, 0.0, 255.0);
    if (std::fabs(want - got[i]) > 1.0) return false;
  }
  return true;
}

const std::map<std::string, std::string>& ColorExpectedFailures() {
  static const std::map<std::string, std::string> list = {
#include "tests/css/css_color_suite_xfail.inc"
  };
  return list;
}

TEST(CssParsingSuite, Colors) {
  const std::string dir = SharedTestDataDir() + "css-parsing-tests/";
  ASSERT_TRUE(std::filesystem::is_directory(dir)) << "the CSS parsing suite is missing: " << dir;
  int cases = 0;
  for (const char* file : {"color3.json", "color3_hsl.json"}) {
    SCOPED_TRACE(file);
    TJsonDocument doc;
    doc.ParseUtf8(ReadFileText(dir + file));
    const TJsonNode* root = doc.Root();
    ASSERT_NE(root, nullptr);
    for (int32_t i = 0; i + 1 < root->Count(); i += 2) {
      const std::string input = Utf16ToUtf8(root->GetChild(i)->GetString());
      const TExpected expected = Expected(*root->GetChild(i + 1));
      const std::optional<TLumoraWebColor> actual = Ours(input);
      const bool same = Same(expected, actual);
      ++cases;
      if (ColorExpectedFailures().contains(input)) {
        EXPECT_FALSE(same) << "listed as an expected failure but passes: " << input;
        continue;
      }
      EXPECT_TRUE(same) << "case \"" << input << "\": "
                        << (actual ? "#" + TLumoraWebColor::ToHex(*actual) +
                                         (actual->IsCurrentColor ? " current" : "")
                                   : std::string("nothing"));
    }
  }
  EXPECT_GT(cases, 1000);
}

}  // namespace
