// The translator stand-in: language names and the system language.
#include "core/lang.h"

#include "base/strings.h"

#include <cstdlib>

namespace {
// Looks up language names in a fixed table and keeps the name of the current language.
// GetSystemLanguage searches the table by locale code, SetLanguage by name. Neither calls the
// other, so detecting the system language leaves the current one as it was. Only the current name
// is shared state, read and written under the lock.
struct TLanguageName {
  const char* Code;  // locale prefix: language, or language_TERRITORY where the territory matters
  const char* Name;
};

// Most specific codes first.
constexpr TLanguageName kLanguages[] = {
    {"zh_TW", "Chinese (Traditional)"},
    {"zh_HK", "Chinese (Traditional)"},
    {"pt_BR", "Portuguese (Brazil)"},
    {"zh", "Chinese (Simplified)"},
    {"en", "English"},
    {"de", "German"},
    {"fr", "French"},
    {"es", "Spanish"},
    {"it", "Italian"},
    {"pt", "Portuguese"},
    {"nl", "Dutch"},
    {"pl", "Polish"},
    {"ru", "Russian"},
    {"uk", "Ukrainian"},
    {"cs", "Czech"},
    {"sk", "Slovak"},
    {"sv", "Swedish"},
    {"da", "Danish"},
    {"fi", "Finnish"},
    {"nb", "Norwegian"},
    {"no", "Norwegian"},
    {"tr", "Turkish"},
    {"el", "Greek"},
    {"hu", "Hungarian"},
    {"ro", "Romanian"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
};

}  // namespace

std::string TLanguage::Translate(std::string_view Text) const { return std::string(Text); }

std::string TLanguage::GetSystemLanguage() const {
  const char* value = nullptr;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    value = std::getenv(var);
    // An empty variable counts as unset, so the search moves on to the next one.
    if (value && *value) break;
  }
  if (!value || !*value) return "English";
  const std::string_view locale(value);
  for (const TLanguageName& l : kLanguages) {
    const std::string_view code(l.Code);
    // The code must end where a locale part ends: "pt_PT.UTF-8" fails "pt_BR", then matches "pt"
    // because "_" follows. Without that test a longer language code could match a two-letter one.
    if (locale.substr(0, code.size()) == code &&
        (locale.size() == code.size() || locale[code.size()] == '_' || locale[code.size()] == '.' ||
         locale[code.size()] == '@'))
      return l.Name;
  }
  return "English";
}

void TLanguage::SetLanguage(std::string_view Name) {
  TLockGuard lock(M_);
  // Set first, so a name that matches no entry leaves English.
  Current_ = "English";
  for (const TLanguageName& l : kLanguages)
    if (SameText(Name, l.Name)) Current_ = l.Name;
}

std::string TLanguage::Language() const {
  TLockGuard lock(M_);
  return Current_;
}

TLanguage& GetLanguage() {
  static TLanguage language;
  return language;
}
