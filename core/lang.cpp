// The translator: the LANGUAGES resource, plural rules and the user's language.
#include "core/lang.h"

#include "base/strings.h"
#include "resources/resources.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

const TLanguageRule LanguageRules[26] = {
    {"English", 1},
    {"Russian", 3},
    {"French", 2},
    {"Spanish", 1},
    {"Italian", 1},
    {"Portuguese", 2},
    {"Polish", 4},
    {"German", 1},
    {"Dutch", 1},
    {"Swedish", 1},
    {"Norwegian", 1},
    {"Danish", 1},
    {"Finnish", 1},
    {"Czech", 5},
    {"Hungarian", 1},
    {"Romanian", 6},
    {"Bulgarian", 1},
    {"Slovak", 5},
    {"Slovenian", 7},
    {"Greek", 1},
    {"Turkish", 1},
    {"Ukrainian", 3},
    {"Japanese", 0},
    {"Korean", 0},
    {"Chinese (Simplified)", 0},
    {"Chinese (Traditional)", 0},
};

namespace {

constexpr std::string_view kEnglish = "English";
constexpr std::string_view kEllipsis = "...";

uint64_t Magnitude(int64_t N) { return N < 0 ? 0 - static_cast<uint64_t>(N) : static_cast<uint64_t>(N); }

// Language codes of the locale names the environment uses, and the resource section each one selects.
struct TLocaleLanguage {
  std::string_view Code;
  std::string_view Name;
};
constexpr TLocaleLanguage kLocaleLanguages[] = {
    {"en", "English"},    {"ru", "Russian"},   {"fr", "French"},    {"es", "Spanish"},   {"it", "Italian"},
    {"pt", "Portuguese"}, {"pl", "Polish"},    {"de", "German"},    {"nl", "Dutch"},     {"sv", "Swedish"},
    {"nb", "Norwegian"},  {"nn", "Norwegian"}, {"no", "Norwegian"}, {"da", "Danish"},    {"fi", "Finnish"},
    {"cs", "Czech"},      {"hu", "Hungarian"}, {"ro", "Romanian"},  {"bg", "Bulgarian"}, {"sk", "Slovak"},
    {"sl", "Slovenian"},  {"el", "Greek"},     {"tr", "Turkish"},   {"uk", "Ukrainian"}, {"ja", "Japanese"},
    {"ko", "Korean"},
};

// The section for a locale, or empty when its language has none.
std::string_view KnownLanguageOfLocale(std::string_view Locale) {
  // language[_territory][.codeset][@modifier]; a script may follow the language ("zh_Hant_TW", "zh-Hant").
  const size_t end = Locale.find_first_of(".@");
  const std::string_view id = Locale.substr(0, end);
  const size_t split = id.find_first_of("_-");
  const std::string language = LowerCase(id.substr(0, split));
  if (language == "zh") {
    std::string_view rest = split == std::string_view::npos ? std::string_view() : id.substr(split + 1);
    while (!rest.empty()) {
      const size_t next = rest.find_first_of("_-");
      const std::string_view part = rest.substr(0, next);
      if (SameText(part, "TW") || SameText(part, "HK") || SameText(part, "MO") || SameText(part, "Hant"))
        return "Chinese (Traditional)";
      rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
    }
    return "Chinese (Simplified)";
  }
  for (const TLocaleLanguage& l : kLocaleLanguages)
    if (language == l.Code) return l.Name;
  return {};
}

bool IsPlainCLocale(std::string_view Locale) {
  return Locale.empty() || Locale == "C" || Locale == "POSIX" || Locale.starts_with("C.");
}

std::string_view Env(const char* Name) {
  const char* v = std::getenv(Name);
  return v ? std::string_view(v) : std::string_view();
}

// Splits a text into lines at LF, CR LF and a lone CR.
std::vector<std::string_view> SplitLines(std::string_view Text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\n' && Text[i] != '\r') continue;
    lines.push_back(Text.substr(start, i - start));
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < Text.size()) lines.push_back(Text.substr(start));
  return lines;
}

}  // namespace

std::string_view PluralSuffix(TPluralCategory Category) {
  switch (Category) {
    case pcZero:
      return "{zero}";
    case pcOne:
      return "{one}";
    case pcTwo:
      return "{two}";
    case pcFew:
      return "{few}";
    case pcMany:
      return "{many}";
    case pcOther:
      break;
  }
  return {};
}

uint8_t GetPluralRule(std::string_view Name) {
  for (const TLanguageRule& r : LanguageRules)
    if (Name == r.Language) return r.Rule;
  return 1;
}

TPluralCategory PluralCategoryOf(uint8_t Rule, int64_t N) {
  const uint64_t n = Magnitude(N);
  const uint64_t n10 = n % 10, n100 = n % 100;
  const bool slavicFew = n10 >= 2 && n10 <= 4 && !(n100 >= 12 && n100 <= 14);
  switch (Rule) {
    case 0:
      return pcOther;
    case 2:
      return n <= 1 ? pcOne : pcOther;
    case 3:
      if (n10 == 1 && n100 != 11) return pcOne;
      return slavicFew ? pcFew : pcMany;
    case 4:
      if (n == 1) return pcOne;
      return slavicFew ? pcFew : pcMany;
    case 5:
      if (n == 1) return pcOne;
      return n >= 2 && n <= 4 ? pcFew : pcOther;
    case 6:
      if (n == 1) return pcOne;
      return n == 0 || (n100 >= 1 && n100 <= 19) ? pcFew : pcOther;
    case 7:
      if (n100 == 1) return pcOne;
      if (n100 == 2) return pcTwo;
      return n100 == 3 || n100 == 4 ? pcFew : pcOther;
    default:  // rule 1, and any number outside the table
      return n == 1 ? pcOne : pcOther;
  }
}

std::string LanguageOfLocale(std::string_view Locale) {
  const std::string_view name = KnownLanguageOfLocale(Locale);
  return std::string(name.empty() ? kEnglish : name);
}

TLanguage::TLanguage() { Load(); }

void TLanguage::Load() {
  if (!ResourceExists("LANGUAGES")) throw ELanguageError("Resource LANGUAGES not found");
  const std::span<const uint8_t> data = FindResource("LANGUAGES");
  Parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
  SetLanguage(GetSystemLanguage());
}

void TLanguage::Parse(std::string_view Text) {
  if (Text.starts_with("\xEF\xBB\xBF")) Text.remove_prefix(3);
  std::map<std::string, std::unique_ptr<TStrings>, std::less<>> sections;
  TStrings* current = nullptr;
  for (const std::string_view line : SplitLines(Text)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      const std::string_view name = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string_view();
      auto [it, added] = sections.try_emplace(std::string(name), std::make_unique<TStrings>());
      if (!added) throw ELanguageError("Duplicates not allowed in dictionary");
      current = it->second.get();
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || !current) continue;
    if (!current->try_emplace(std::string(Trim(line.substr(0, eq))), Trim(line.substr(eq + 1))).second)
      throw ELanguageError("Duplicates not allowed in dictionary");
  }
  std::unique_lock<std::shared_mutex> lock(M_);
  const std::string previous = std::move(CurrentLanguage_);
  CurrentLanguage_.clear();
  CurrentStrings_ = nullptr;
  Sections_ = std::move(sections);
  if (!previous.empty()) SelectLocked(previous);
}

void TLanguage::SelectLocked(std::string_view Name) {
  if (Name == CurrentLanguage_) return;
  if (auto it = Sections_.find(Name); it != Sections_.end()) {
    CurrentLanguage_ = it->first;
    CurrentStrings_ = it->second.get();
  } else if (auto en = Sections_.find(kEnglish); en != Sections_.end()) {
    CurrentLanguage_ = en->first;
    CurrentStrings_ = en->second.get();
  }
  PluralRule_ = GetPluralRule(CurrentLanguage_);
}

void TLanguage::SetLanguage(std::string_view Name) {
  std::unique_lock<std::shared_mutex> lock(M_);
  SelectLocked(Name);
}

const std::string* TLanguage::FindLocked(std::string_view Key) const {
  if (!CurrentStrings_) return nullptr;
  auto it = CurrentStrings_->find(Key);
  return it == CurrentStrings_->end() ? nullptr : &it->second;
}

std::string TLanguage::Translate(std::string_view S) const {
  const bool dots = S.ends_with(kEllipsis);
  const std::string_view key = dots ? S.substr(0, S.size() - kEllipsis.size()) : S;
  std::string result;
  {
    std::shared_lock<std::shared_mutex> lock(M_);
    const std::string* v = FindLocked(key);
    result = v ? *v : std::string(key);
  }
  if (dots) result += kEllipsis;
  return result;
}

std::string TLanguage::PluralText(std::string_view Singular, std::string_view Plural, int64_t N) const {
  std::string key(Plural);
  key += '{';
  key += IntToStr(N);
  key += '}';
  std::shared_lock<std::shared_mutex> lock(M_);
  if (const std::string* v = FindLocked(key)) return *v;
  if (CurrentLanguage_ != kEnglish) {
    const TPluralCategory c = PluralCategoryOf(PluralRule_, N);
    if (c != pcOther) {
      key.assign(Plural);
      key += PluralSuffix(c);
      if (const std::string* v = FindLocked(key)) return *v;
    }
    if (const std::string* v = FindLocked(Plural)) return *v;
  }
  return std::string(Magnitude(N) == 1 ? Singular : Plural);
}

std::string TLanguage::FormatPlural(std::string_view Singular, std::string_view Plural, int64_t N) const {
  return Format(PluralText(Singular, Plural, N), {static_cast<long long>(N)});
}

std::string TLanguage::FormatPluralArgs(std::string_view Singular, std::string_view Plural, int64_t N,
                                        std::initializer_list<TFormatArg> Args) const {
  return Format(PluralText(Singular, Plural, N), Args);
}

std::string TLanguage::GetSystemLanguage() const {
  std::string_view locale;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    locale = Env(name);
    if (!locale.empty()) break;
  }
  // LANGUAGE is a priority list ("de_AT:de:en"); like the system's own message catalogues, it is ignored
  // when the locale is the plain C locale.
  if (!IsPlainCLocale(locale)) {
    std::string_view list = Env("LANGUAGE");
    while (!list.empty()) {
      const size_t colon = list.find(':');
      const std::string_view entry = list.substr(0, colon);
      if (!entry.empty()) {
        const std::string_view name = KnownLanguageOfLocale(entry);
        if (!name.empty()) return std::string(name);
      }
      list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
  }
  return LanguageOfLocale(locale);
}

std::vector<std::string> TLanguage::GetLanguageNames() const {
  std::vector<std::string> names;
  {
    std::shared_lock<std::shared_mutex> lock(M_);
    for (const auto& [name, strings] : Sections_) names.push_back(name);
  }
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string& A, const std::string& B) { return CompareText(A, B) < 0; });
  return names;
}

std::string TLanguage::CurrentLanguage() const {
  std::shared_lock<std::shared_mutex> lock(M_);
  return CurrentLanguage_;
}

bool TLanguage::IsEnglish() const {
  std::shared_lock<std::shared_mutex> lock(M_);
  return CurrentLanguage_ == kEnglish;
}

uint8_t TLanguage::PluralRule() const {
  std::shared_lock<std::shared_mutex> lock(M_);
  return PluralRule_;
}

TPluralCategory TLanguage::GetPluralCategory(int64_t N) const { return PluralCategoryOf(PluralRule(), N); }

const TLanguage::TStrings* TLanguage::Section(std::string_view Name) const {
  std::shared_lock<std::shared_mutex> lock(M_);
  auto it = Sections_.find(Name);
  return it == Sections_.end() ? nullptr : it->second.get();
}

TLanguage& GetLanguage() {
  static TLanguage language;
  return language;
}
