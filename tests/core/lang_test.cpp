#include "core/lang.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// Sets the locale variables for a scope and puts the old values back.
class TScopedLocaleEnv {
 public:
  TScopedLocaleEnv(const char* LcAll, const char* LcMessages, const char* Lang) {
    const char* values[3] = {LcAll, LcMessages, Lang};
    for (int i = 0; i < 3; ++i) {
      const char* old = std::getenv(kNames[i]);
      Had_[i] = old != nullptr;
      Old_[i] = old ? old : "";
      if (values[i])
        setenv(kNames[i], values[i], 1);
      else
        unsetenv(kNames[i]);
    }
  }
  ~TScopedLocaleEnv() {
    for (int i = 0; i < 3; ++i) {
      if (Had_[i])
        setenv(kNames[i], Old_[i].c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
  bool Had_[3];
  std::string Old_[3];
};
}  // namespace

TEST(TLanguage, SystemLanguageFromTheLocaleVariables) {
  struct TCase {
    const char *LcAll, *LcMessages, *Lang, *Expected;
  } cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", "German"},
      {nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "French"},
      {"ja_JP.UTF-8", "fr_CA.UTF-8", "de_DE.UTF-8", "Japanese"},
      {nullptr, nullptr, "zh_TW.UTF-8", "Chinese (Traditional)"},
      {nullptr, nullptr, "zh_CN.UTF-8", "Chinese (Simplified)"},
      {nullptr, nullptr, "pt_BR", "Portuguese (Brazil)"},
      {nullptr, nullptr, "pt_PT.UTF-8", "Portuguese"},
      {nullptr, nullptr, "C.UTF-8", "English"},
      {nullptr, nullptr, "dee_XX", "English"},  // "de" must be the whole language code
      {nullptr, nullptr, nullptr, "English"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected);
    TScopedLocaleEnv env(c.LcAll, c.LcMessages, c.Lang);
    EXPECT_EQ(GetLanguage().GetSystemLanguage(), c.Expected);
  }
}

TEST(TLanguage, UnknownNamesSelectEnglish) {
  TLanguage lang;
  lang.SetLanguage("german");
  EXPECT_EQ(lang.Language(), "German");
  lang.SetLanguage("Klingon");
  EXPECT_EQ(lang.Language(), "English");
  EXPECT_EQ(lang.Translate("Settings..."), "Settings...");
}
