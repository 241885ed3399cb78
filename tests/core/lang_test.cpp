#include "core/lang.h"

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {
// Sets the locale variables for a scope (null removes one) and puts the old values back.
class TScopedLocaleEnv {
 public:
  TScopedLocaleEnv(const char* LcAll, const char* LcMessages, const char* Lang)
      : LcAll_("LC_ALL", LcAll), LcMessages_("LC_MESSAGES", LcMessages), Lang_("LANG", Lang) {}

 private:
  TScopedEnv LcAll_, LcMessages_, Lang_;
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
