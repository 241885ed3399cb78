// TLanguage: the translator of every user-visible text, and the process-wide instance behind GetLanguage.
//
// Texts are written in English in the code and translated at run time with the English text as the key.
// The translations live in the text resource LANGUAGES, one section per language:
//
//   [German]
//   ; comment lines group the entries and carry notes for translators
//   Unresolved = Name nicht aufgelöst
//   Imported %d hosts.{one} = %d Host importiert.
//   Imported %d hosts. = %d Hosts importiert.
//
// A line starting with "[" opens a section named by the line without its first and last character; ";"
// starts a comment; any other line with "=" is an entry whose key (before the first "=") and value are
// trimmed of bytes up to 32. Lines without "=" and entries before the first section are ignored. A plural
// variant is the plural English text followed by a suffix in braces: an exact count ("{0}", "{-1}") or the
// category of the language's plural rule ("{one}", "{two}", "{few}", "{many}"); the plain key holds the
// remaining form.
//
// The translator lives in the monitoring core because the core's own texts (latencies, probe summaries,
// dates) are translated; the desktop and the windows above reach the same instance through GetLanguage.
// Code that keeps texts in a table marks each with LangKey so that the resource check finds them.
#pragma once

#include "base/format.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The resource is missing or holds a duplicate section or key.
class ELanguageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum TPluralCategory : uint8_t { pcZero, pcOne, pcTwo, pcFew, pcMany, pcOther };

// The suffix that marks a category's entry ("{one}"); empty for pcOther, whose form is the plain key.
std::string_view PluralSuffix(TPluralCategory Category);

struct TLanguageRule {
  const char* Language;
  uint8_t Rule;
};

// The 26 languages of the resource, in its section order, with their plural rule:
// 0 no plural (East Asian), 1 one for n = 1, 2 one for n = 0 or 1, 3 Russian and Ukrainian, 4 Polish,
// 5 Czech and Slovak, 6 Romanian, 7 Slovenian.
extern const TLanguageRule LanguageRules[26];

// The rule of a language name (exact match); 1 for a name not in LanguageRules.
uint8_t GetPluralRule(std::string_view Name);
// The category rule Rule gives to the count N (its absolute value decides). Never pcZero.
TPluralCategory PluralCategoryOf(uint8_t Rule, int64_t N);

// The language name for a locale text as the environment gives it ("de_DE.UTF-8", "zh_TW", "pt", "nb_NO",
// "sr_RS@latin"): the section name of the resource, or "English" for anything else.
std::string LanguageOfLocale(std::string_view Locale);

// Translation of English texts by the selected section of the resource.
//
// State: the sections (name → entries) are set by Parse and only read afterwards; the selection
// (CurrentLanguage, its entries and PluralRule) changes only in SetLanguage and Parse. Both are guarded by
// one reader/writer lock, so texts may be translated on any thread while the GUI thread changes the
// language. Keys match exactly, letter case included.
class TLanguage {
 public:
  struct TKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view S) const noexcept { return std::hash<std::string_view>{}(S); }
  };
  using TStrings = std::unordered_map<std::string, std::string, TKeyHash, std::equal_to<>>;

  // Loads the resource LANGUAGES and selects the system language. Raises ELanguageError when the resource
  // is missing or holds a duplicate.
  TLanguage();
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  // The translation of S in the current language, S itself when there is none. A text ending in "..." is
  // looked up without the dots, which the result then carries again ("Settings..." → "Einstellungen...").
  std::string Translate(std::string_view S) const;
  // The form of a counted text for N. Singular and Plural are the English forms; Plural is the key. An entry
  // for the exact count (Plural + "{N}", sign included) wins; then, except in English, the entry of N's
  // category and the plain key; else Singular when |N| = 1 and Plural otherwise.
  std::string PluralText(std::string_view Singular, std::string_view Plural, int64_t N) const;
  // PluralText formatted with N as its only argument.
  std::string FormatPlural(std::string_view Singular, std::string_view Plural, int64_t N) const;
  // PluralText formatted with the caller's arguments ("Add %1:s to %0:d hosts").
  std::string FormatPluralArgs(std::string_view Singular, std::string_view Plural, int64_t N,
                               std::initializer_list<TFormatArg> Args) const;

  // Selects a language: a name equal to the current one changes nothing; an unknown name selects English
  // when the resource has it (and otherwise keeps the selection).
  void SetLanguage(std::string_view Name);
  // The language name for the user's locale: the first entry of LANGUAGE unless the locale is C or POSIX,
  // else LC_ALL, LC_MESSAGES or LANG (the first that is set); "English" when nothing matches.
  std::string GetSystemLanguage() const;
  // Every section name, sorted without regard to ASCII letter case.
  std::vector<std::string> GetLanguageNames() const;
  // The selected section's name; empty before the first selection.
  std::string CurrentLanguage() const;
  bool IsEnglish() const;
  uint8_t PluralRule() const;
  TPluralCategory GetPluralCategory(int64_t N) const;

  // Replaces every section by those of Text (the resource format), then selects the language that was
  // selected before (English when the new text lacks it). Raises ELanguageError "Duplicates not allowed in
  // dictionary" for a second section of one name or a second key within a section, and then changes
  // nothing.
  void Parse(std::string_view Text);
  // The entries of a section, or null when there is none. Valid until the next Parse.
  const TStrings* Section(std::string_view Name) const;

 private:
  // Reads the resource and selects the system language.
  void Load();
  void SelectLocked(std::string_view Name);
  const std::string* FindLocked(std::string_view Key) const;

  mutable std::shared_mutex M_;
  std::map<std::string, std::unique_ptr<TStrings>, std::less<>> Sections_;
  std::string CurrentLanguage_;
  const TStrings* CurrentStrings_ = nullptr;
  uint8_t PluralRule_ = 1;
};

// The process-wide translator, created (and the resource read) on the first call.
TLanguage& GetLanguage();

// Marks a text kept in a table that reaches Translate later, so that the resource check finds it.
constexpr const char* LangKey(const char* Text) { return Text; }
