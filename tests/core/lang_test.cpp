/*
 * Checks TLanguage end to end: reading a resource text, selecting a language, picking plural
 * forms, translating, naming the system language and reading from several threads. Most lookups
 * run against kResource, parsed once into the instance that Loaded() hands out. That instance
 * keeps its selection from one test to the next, so the tests that select a language on it go back
 * to English at the end. Tests that parse other text, or that switch languages under running
 * threads, build their own TLanguage. Cases mostly stand in tables, with SCOPED_TRACE naming the
 * row that failed.
 */
#include "core/lang.h"

#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace {

// The enum value is the index, so the names must stay in the numeric order of TPluralCategory, and
// C must be one of these six. Comparing names instead of numbers makes a failed check readable.
const char* CategoryName(TPluralCategory C) {
  static const char* const kNames[] = {"zero", "one", "two", "few", "many", "other"};
  return kNames[C];
}

// A small resource with the plural entries of "Imported %d hosts." in languages of several rules.
constexpr const char* kResource =
    "; a comment before any section\n"
    "Ignored = entry before the first section\n"
    "[English]\n"
    "Settings = Settings\n"
    "Imported %d hosts. = Imported %d hosts.\n"
    "Imported %d hosts.{0} = No hosts were imported.\n"
    "[German]\n"
    "Settings = Einstellungen\n"
    "Imported %d hosts.{one} = %d Host importiert.\n"
    "Imported %d hosts. = %d Hosts importiert.\n"
    "Imported %d hosts.{-1} = minus eins\n"
    "Add %1:s to %0:d hosts. = %1:s zu %0:d Hosts hinzufügen.\n"
    "Add %1:s to %0:d hosts.{one} = %1:s zu %0:d Host hinzufügen.\n"
    "[Russian]\n"
    "Imported %d hosts.{one} = Импортирован %d узел.\n"
    "Imported %d hosts.{few} = Импортировано %d узла.\n"
    "Imported %d hosts. = Импортировано %d узлов.\n"
    "[Slovenian]\n"
    "Imported %d hosts.{one} = one\n"
    "Imported %d hosts.{two} = two\n"
    "Imported %d hosts.{few} = few\n"
    "Imported %d hosts. = other\n"
    "[Japanese]\n"
    "Imported %d hosts. = %d 台のホストをインポートしました。\n";

// The static initializer parses on the first call only, and later calls return the same object
// with whatever selection it then has. It is held by pointer and not deleted, so no destructor
// runs at exit.
TLanguage& Loaded() {
  static TLanguage* lang = [] {
    auto* l = new TLanguage;
    l->Parse(kResource);
    return l;
  }();
  return *lang;
}

}  // namespace

// Works on language names alone: GetPluralRule turns the name into a rule, and PluralCategoryOf
// applies that rule to the count, with no resource parsed. The rows sit on the edges of the rules.
// Russian 21 is "one" but 11 and 111 are "many", since endings in 11 are excepted. Romanian 101 is
// "few" because its last two digits, 01, fall in 1 to 19, while 120 ends in 20 and is "other".
// Czech looks at the whole number, so 22 is "other" where Polish has "few".
TEST(TLanguage, PluralCategoriesOfEveryRule) {
  struct TCase {
    const char* Language;
    int64_t N;
    TPluralCategory Expected;
  } cases[] = {
      {"Russian", 1, pcOne},
      {"Russian", 2, pcFew},
      {"Russian", 5, pcMany},
      {"Russian", 11, pcMany},
      {"Russian", 21, pcOne},
      {"Russian", 22, pcFew},
      {"Russian", 25, pcMany},
      {"Russian", 111, pcMany},
      {"Russian", 0, pcMany},
      {"Ukrainian", -21, pcOne},  // the absolute value decides
      {"Polish", 1, pcOne},
      {"Polish", 22, pcFew},
      {"Polish", 12, pcMany},
      {"Polish", 0, pcMany},
      {"Polish", 21, pcMany},  // unlike Russian, 21 is not "one"
      {"Romanian", 0, pcFew},
      {"Romanian", 1, pcOne},
      {"Romanian", 19, pcFew},
      {"Romanian", 20, pcOther},
      {"Romanian", 101, pcFew},
      {"Romanian", 120, pcOther},
      {"Slovenian", 1, pcOne},
      {"Slovenian", 2, pcTwo},
      {"Slovenian", 3, pcFew},
      {"Slovenian", 5, pcOther},
      {"Slovenian", 101, pcOne},
      {"Slovenian", 102, pcTwo},
      {"Slovenian", 104, pcFew},
      {"Slovenian", 0, pcOther},
      {"Czech", 1, pcOne},
      {"Slovak", 4, pcFew},
      {"Czech", 5, pcOther},
      {"Czech", 22, pcOther},
      {"French", 0, pcOne},
      {"French", 1, pcOne},
      {"Portuguese", 2, pcOther},
      {"English", 1, pcOne},
      {"English", 0, pcOther},
      {"English", -1, pcOne},
      {"German", 2, pcOther},
      {"Japanese", 1, pcOther},
      {"Chinese (Traditional)", 1, pcOther},
      {"Klingon", 1, pcOne},                                     // a name without a rule counts as rule 1
      {"Russian", std::numeric_limits<int64_t>::min(), pcMany},  // 9223372036854775808: no overflow
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + std::to_string(c.N));
    EXPECT_STREQ(CategoryName(PluralCategoryOf(GetPluralRule(c.Language), c.N)), CategoryName(c.Expected));
  }
}

// The key is the English plural text, tried first with the count in braces, then with the
// category, then bare. German 0 has no "{0}" entry and its category is "other", so the bare key
// answers. English 1 has no "{one}" entry in kResource, and the singular argument is returned.
TEST(TLanguage, PluralTextLooksUpExactCountThenCategoryThenPlainKey) {
  TLanguage& lang = Loaded();
  struct TCase {
    const char* Language;
    int64_t N;
    const char* Expected;
  } cases[] = {
      {"English", 1, "Imported %d host."},
      {"English", 2, "Imported %d hosts."},
      {"English", -1, "Imported %d host."},       // |N| = 1
      {"English", 0, "No hosts were imported."},  // an exact count wins in English too
      {"German", 1, "%d Host importiert."},
      {"German", 7, "%d Hosts importiert."},
      {"German", -1, "minus eins"},           // the exact key carries the sign
      {"German", 0, "%d Hosts importiert."},  // "{0}" exists only in English
      {"Russian", 21, "Импортирован %d узел."},
      {"Russian", 3, "Импортировано %d узла."},
      {"Russian", 11, "Импортировано %d узлов."},  // "many" is the plain key
      {"Slovenian", 102, "two"},
      {"Slovenian", 3, "few"},
      {"Slovenian", 5, "other"},
      {"Japanese", 1, "%d 台のホストをインポートしました。"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + std::to_string(c.N));
    lang.SetLanguage(c.Language);
    EXPECT_EQ(lang.PluralText("Imported %d host.", "Imported %d hosts.", c.N), c.Expected);
  }
  // A language without the text falls back to the English forms.
  lang.SetLanguage("Japanese");
  // The fallback also uses the English rule: Japanese puts 1 in "other", yet the singular argument
  // is expected here.
  EXPECT_EQ(lang.PluralText("%d file", "%d files", 1), "%d file");
  EXPECT_EQ(lang.PluralText("%d file", "%d files", 3), "%d files");
  lang.SetLanguage("English");
}

// The count picks the form, then the arguments are filled in. FormatPluralArgs takes the count
// apart from the arguments, so it is passed twice: once to choose the form and once as argument 0.
// The German text names argument 1 before argument 0, which shows that placeholders go by index
// and not by position: {4, "web"} gives "web zu 4 Hosts".
TEST(TLanguage, FormatPluralFillsTheChosenForm) {
  TLanguage& lang = Loaded();
  lang.SetLanguage("Russian");
  EXPECT_EQ(lang.FormatPlural("Imported %d host.", "Imported %d hosts.", 22), "Импортировано 22 узла.");
  lang.SetLanguage("German");
  EXPECT_EQ(lang.FormatPluralArgs("Add %1:s to %0:d host.", "Add %1:s to %0:d hosts.", 1, {1, "web"}),
            "web zu 1 Host hinzufügen.");
  EXPECT_EQ(lang.FormatPluralArgs("Add %1:s to %0:d host.", "Add %1:s to %0:d hosts.", 4, {4, "web"}),
            "web zu 4 Hosts hinzufügen.");
  lang.SetLanguage("English");
  EXPECT_EQ(lang.FormatPlural("Imported %d host.", "Imported %d hosts.", 1), "Imported 1 host.");
}

// Three trailing dots are set aside for the lookup and put back on the result, so "Settings..."
// needs no entry of its own. Four dots leave "Settings." as the key, and with no match the text
// comes back unchanged, as it does for "..." alone.
TEST(TLanguage, TranslateKeepsTrailingDots) {
  TLanguage& lang = Loaded();
  lang.SetLanguage("German");
  struct TCase {
    const char *Text, *Expected;
  } cases[] = {
      {"Settings", "Einstellungen"},
      {"Settings...", "Einstellungen..."},
      {"...", "..."},
      {"Settings....", "Settings...."},  // the key "Settings." has no entry
      {"Unknown text", "Unknown text"},
      {"settings", "settings"},  // keys match with their letter case
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(lang.Translate(c.Text), c.Expected);
  }
  // The instance is shared, so a selection left on German would carry over into later tests.
  lang.SetLanguage("English");
}

// Uses its own instance because the second Parse replaces all sections.
TEST(TLanguage, SetLanguageFallsBackToEnglish) {
  TLanguage lang;
  lang.Parse(kResource);
  lang.SetLanguage("German");
  EXPECT_EQ(lang.CurrentLanguage(), "German");
  EXPECT_EQ(lang.PluralRule(), 1);
  lang.SetLanguage("Russian");
  EXPECT_EQ(lang.PluralRule(), 3);
  EXPECT_EQ(lang.GetPluralCategory(22), pcFew);
  lang.SetLanguage("german");  // names match exactly
  EXPECT_EQ(lang.CurrentLanguage(), "English");
  EXPECT_TRUE(lang.IsEnglish());

  // Without an English section an unknown name keeps the selection.
  lang.Parse("[German]\nSettings = Einstellungen\n");
  // Parse drops the old sections, so a selected language that the new text lacks leaves an empty
  // name.
  EXPECT_EQ(lang.CurrentLanguage(), "");  // English was selected, and is gone
  lang.SetLanguage("German");
  lang.SetLanguage("Klingon");
  EXPECT_EQ(lang.CurrentLanguage(), "German");
  // The refused name must leave the German texts in use as well as the German name.
  EXPECT_EQ(lang.Translate("Settings"), "Einstellungen");
}

// The text mixes line ends on purpose: "\r\n", a lone "\r" and "\n" each end a line. The leading
// bytes are a UTF-8 byte order mark, which must not hide the first "[". An entry splits at its
// first "=" and both sides are trimmed, so later equals signs stay in the value.
TEST(TLanguage, ParseReadsTheResourceFormat) {
  TLanguage lang;
  lang.Parse(
      "\xEF\xBB\xBF[A]\r\n"
      "  key one  =  value = with equals \t\r"
      "; Comment = not an entry\n"
      " [B]\n"  // not a section: the line does not start with "["
      "line without equals sign\n"
      "\n"
      "[B]\n"
      "key one=b\n"
      "=empty key\n");
  const TLanguage::TStrings* a = lang.Section("A");
  ASSERT_NE(a, nullptr);
  // The comment line holds an "=", so reading it as an entry would make this 2.
  EXPECT_EQ(a->size(), 1u);
  EXPECT_EQ(a->at("key one"), "value = with equals");
  const TLanguage::TStrings* b = lang.Section("B");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->at("key one"), "b");
  EXPECT_EQ(b->at(""), "empty key");
  EXPECT_EQ(lang.Section(" [B"), nullptr);
  EXPECT_EQ(lang.GetLanguageNames(), (std::vector<std::string>{"A", "B"}));
}

// Parse must finish reading before it replaces anything. Had a refused text been installed, even
// in part, the German section would be gone, since none of these texts has one. One object serves
// all rows, so each row also starts from what the previous failure left behind.
TEST(TLanguage, DuplicatesAreRefusedAndChangeNothing) {
  TLanguage lang;
  lang.Parse(kResource);
  lang.SetLanguage("German");
  struct TCase {
    const char* Text;
  } cases[] = {
      {"[English]\na = a\n[English]\n"},
      {"[English]\na = a\na = b\n"},
      {"[English]\na = a\n a  = b\n"},  // the same key once trimmed
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      lang.Parse(c.Text);
      ADD_FAILURE() << "no error";
    } catch (const ELanguageError& e) {
      EXPECT_STREQ(e.what(), "Duplicates not allowed in dictionary");
    }
    EXPECT_EQ(lang.CurrentLanguage(), "German");
    EXPECT_EQ(lang.Translate("Settings"), "Einstellungen");
  }
}

// Plain byte order would put the capitals first: Alpha, Gamma, alpha2, beta.
TEST(TLanguage, LanguageNamesSortWithoutLetterCase) {
  TLanguage lang;
  lang.Parse("[beta]\n[Alpha]\n[Gamma]\n[alpha2]\n");
  EXPECT_EQ(lang.GetLanguageNames(), (std::vector<std::string>{"Alpha", "alpha2", "beta", "Gamma"}));
}

// A null column stands for an unset variable. The locale is the first non-empty one of LC_ALL,
// LC_MESSAGES and LANG. LANGUAGE, a list separated by colons, goes before it unless that locale is
// unset, C or POSIX. French is expected although kResource has no such section, so a returned name
// does not prove that its texts are loaded.
TEST(TLanguage, SystemLanguageFromTheEnvironment) {
  struct TCase {
    const char *Language, *LcAll, *LcMessages, *Lang, *Expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", "German"},
      {nullptr, nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", "French"},
      {nullptr, "ja_JP.UTF-8", "fr_CA.UTF-8", "de_DE.UTF-8", "Japanese"},
      {nullptr, "", nullptr, "ko_KR.UTF-8", "Korean"},  // an empty variable counts as unset
      {"uk:ru", nullptr, nullptr, "de_DE.UTF-8", "Ukrainian"},
      {"eo:sl_SI:de", nullptr, nullptr, "de_DE.UTF-8",
       "Slovenian"},  // entries without a section are passed over
      {"eo", nullptr, nullptr, "de_DE.UTF-8", "German"},
      {"it", nullptr, nullptr, "C", "English"},  // LANGUAGE does not apply to the C locale
      {"it", "POSIX", nullptr, "de_DE.UTF-8", "English"},
      {"it", nullptr, nullptr, "C.UTF-8", "English"},
      {"it", nullptr, nullptr, nullptr, "English"},
      {nullptr, nullptr, nullptr, "zh_TW.UTF-8", "Chinese (Traditional)"},
      {nullptr, nullptr, nullptr, "zh_HK.Big5", "Chinese (Traditional)"},
      {nullptr, nullptr, nullptr, "zh_MO", "Chinese (Traditional)"},
      {"zh-Hant", nullptr, nullptr, "en_US.UTF-8", "Chinese (Traditional)"},
      {nullptr, nullptr, nullptr, "zh_CN.UTF-8", "Chinese (Simplified)"},
      {nullptr, nullptr, nullptr, "zh_SG.UTF-8", "Chinese (Simplified)"},
      {nullptr, nullptr, nullptr, "pt_BR.UTF-8", "Portuguese"},
      {nullptr, nullptr, nullptr, "pt_PT@euro", "Portuguese"},
      {nullptr, nullptr, nullptr, "nb_NO.UTF-8", "Norwegian"},
      {nullptr, nullptr, nullptr, "nn_NO", "Norwegian"},
      {nullptr, nullptr, nullptr, "no", "Norwegian"},
      {nullptr, nullptr, nullptr, "el_GR.UTF-8", "Greek"},
      {nullptr, nullptr, nullptr, "bg_BG.UTF-8", "Bulgarian"},
      {nullptr, nullptr, nullptr, "sl_SI.UTF-8", "Slovenian"},
      {nullptr, nullptr, nullptr, "sr_RS@latin", "English"},
      {nullptr, nullptr, nullptr, "dee_XX", "English"},  // "de" must be the whole language code
      {nullptr, nullptr, nullptr, nullptr, "English"},
  };
  TLanguage& lang = Loaded();
  for (const TCase& c : cases) {
    // Null columns are shown as "-", because a std::string cannot be built from a null pointer.
    SCOPED_TRACE(std::string(c.Expected) + " from " + (c.Language ? c.Language : "-") + " " +
                 (c.LcAll ? c.LcAll : "-") + " " + (c.LcMessages ? c.LcMessages : "-") + " " +
                 (c.Lang ? c.Lang : "-"));
    // All four variables are covered in each row, so the environment of the test run cannot decide
    // a result. They are named objects so that they live until the call below has read the
    // variables.
    TScopedEnv language("LANGUAGE", c.Language), lcAll("LC_ALL", c.LcAll),
        lcMessages("LC_MESSAGES", c.LcMessages), lang_("LANG", c.Lang);
    EXPECT_EQ(lang.GetSystemLanguage(), c.Expected);
  }
}

// Three readers translate while this thread switches the language 2000 times. Any reader may see
// the old or the new selection, but must get a whole text from one of them.
TEST(TLanguage, TextsAreTranslatedOnAnyThreadWhileTheLanguageChanges) {
  TLanguage lang;
  lang.Parse(kResource);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t)
    readers.emplace_back([&] {
      while (!stop) {
        const std::string s = lang.Translate("Settings");
        // Russian has no "Settings" entry and gives the English text, so only these two results
        // are possible. Readers just count mismatches, and the check is made after they have
        // ended.
        if (s != "Settings" && s != "Einstellungen") ++bad;
        // The result is dropped; the call is there to run the plural lookup during the switches
        // too.
        lang.PluralText("Imported %d host.", "Imported %d hosts.", 21);
      }
    });
  for (int i = 0; i < 2000; ++i) lang.SetLanguage(i % 2 ? "German" : "Russian");
  // Must come before the joins, as the readers loop until they see it. The joins in turn must come
  // before the locals go, since the threads hold references to them.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad.load(), 0);
}
