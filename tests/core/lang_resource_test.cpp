// The shipped LANGUAGES resource: every language has every text, the plural forms its rule needs and the
// same placeholders as the English text, and every text the sources translate is in it.
#include "core/lang.h"
#include "core/types.h"
#include "core/unicode_text.h"
#include "resources/resources.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// --- The resource's structure -------------------------------------------------------------------------

struct TSection {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Entries;  // in file order
};

std::string_view TrimText(std::string_view S) {
  while (!S.empty() && static_cast<unsigned char>(S.front()) <= 32) S.remove_prefix(1);
  while (!S.empty() && static_cast<unsigned char>(S.back()) <= 32) S.remove_suffix(1);
  return S;
}

std::vector<TSection> ReadSections(std::string_view Text) {
  std::vector<TSection> sections;
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = Text.size();
    const std::string_view line = Text.substr(start, end - start);
    start = end + 1;
    if (end < Text.size() && Text[end] == '\r' && start < Text.size() && Text[start] == '\n') ++start;
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos || sections.empty()) continue;
    sections.back().Entries.emplace_back(TrimText(line.substr(0, eq)), TrimText(line.substr(eq + 1)));
  }
  return sections;
}

// Splits "text{suffix}" into the text and the suffix; a text without a suffix in braces has none.
std::pair<std::string, std::string> SplitSuffix(const std::string& Key) {
  if (Key.empty() || Key.back() != '}') return {Key, ""};
  const size_t brace = Key.rfind('{');
  if (brace == std::string::npos) return {Key, ""};
  return {Key.substr(0, brace), Key.substr(brace)};
}

bool IsCategorySuffix(const std::string& S) {
  return S == "{zero}" || S == "{one}" || S == "{two}" || S == "{few}" || S == "{many}";
}

bool IsCountSuffix(const std::string& S) {
  if (S.size() < 3) return false;
  size_t i = S[1] == '-' ? 2 : 1;
  if (i == S.size() - 1) return false;
  for (; i < S.size() - 1; ++i)
    if (S[i] < '0' || S[i] > '9') return false;
  return true;
}

std::set<std::string> RequiredCategories(uint8_t Rule) {
  switch (Rule) {
    case 0:
      return {};
    case 1:
    case 2:
      return {"{one}"};
    case 7:
      return {"{one}", "{two}", "{few}"};
    default:
      return {"{one}", "{few}"};
  }
}

// The placeholders of a format text as (argument index, conversion without the index), sorted by index, so
// that a translation may reorder indexed arguments but not change what each one is.
std::vector<std::pair<int, std::string>> Placeholders(std::string_view Text) {
  std::vector<std::pair<int, std::string>> result;
  int next = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '%') continue;
    if (i + 1 < Text.size() && Text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    int index = -1;
    size_t k = j;
    while (k < Text.size() && Text[k] >= '0' && Text[k] <= '9') ++k;
    if (k > j && k < Text.size() && Text[k] == ':') {
      index = std::stoi(std::string(Text.substr(j, k - j)));
      j = k + 1;
    }
    const size_t specStart = j;
    while (j < Text.size() &&
           std::string_view("-0+ #*.0123456789lhzj").find(Text[j]) != std::string_view::npos)
      ++j;
    if (j >= Text.size()) {
      result.emplace_back(index < 0 ? next : index, std::string(Text.substr(specStart)) + "<unfinished>");
      break;
    }
    if (index >= 0) next = index;
    result.emplace_back(next++, std::string(Text.substr(specStart, j + 1 - specStart)));
    i = j;
  }
  std::stable_sort(result.begin(), result.end());
  return result;
}

std::string PlaceholderText(const std::vector<std::pair<int, std::string>>& P) {
  std::string s;
  for (const auto& [index, conversion] : P) s += "%" + std::to_string(index) + ":" + conversion + " ";
  return s;
}

// Everything wrong with a resource text, one line per fault; empty when it is sound.
std::vector<std::string> CheckResource(std::string_view Text, std::set<std::string>* EnglishKeys = nullptr,
                                       std::set<std::string>* PluralKeys = nullptr) {
  std::vector<std::string> problems;
  const std::vector<TSection> sections = ReadSections(Text);
  // Section names and order.
  std::vector<std::string> expected, got;
  for (const TLanguageRule& r : LanguageRules) expected.push_back(r.Language);
  for (const TSection& s : sections) got.push_back(s.Name);
  if (got != expected) {
    std::string g;
    for (const std::string& n : got) g += "[" + n + "]";
    problems.push_back("sections are not the 26 languages in order: " + g);
  }
  // Duplicates make the load fail.
  try {
    TLanguage lang;
    lang.Parse(Text);
  } catch (const std::exception& e) {
    problems.push_back(std::string("the resource does not load: ") + e.what());
  }
  const TSection* english = nullptr;
  for (const TSection& s : sections)
    if (s.Name == "English") english = &s;
  if (!english) {
    problems.push_back("no English section");
    return problems;
  }
  // English maps each text to itself; its keys are the set every section must have.
  std::set<std::string> keys, plural;
  for (const auto& [key, value] : english->Entries) {
    const auto [text, suffix] = SplitSuffix(key);
    if (suffix.empty()) {
      keys.insert(key);
      if (value != key) problems.push_back("English: \"" + key + "\" is not mapped to itself");
      if (key.ends_with("...")) problems.push_back("English: \"" + key + "\" ends in \"...\"");
    } else if (IsCategorySuffix(suffix)) {
      problems.push_back("English: \"" + key + "\": English has no plural categories, only exact counts");
    }
  }
  for (const TSection& s : sections)
    for (const auto& [key, value] : s.Entries) {
      const auto [text, suffix] = SplitSuffix(key);
      if (IsCategorySuffix(suffix)) plural.insert(text);
    }
  for (const TSection& s : sections) {
    const uint8_t rule = GetPluralRule(s.Name);
    std::set<std::string> plain;
    std::map<std::string, std::set<std::string>> categories;
    for (const auto& [key, value] : s.Entries) {
      const auto [text, suffix] = SplitSuffix(key);
      const std::string where = s.Name + ": \"" + key + "\"";
      if (!keys.count(text)) {
        problems.push_back(where + " is not an English text");
        continue;
      }
      if (suffix.empty())
        plain.insert(text);
      else if (IsCategorySuffix(suffix))
        categories[text].insert(suffix);
      else if (!IsCountSuffix(suffix))
        problems.push_back(where + " has an unknown suffix");
      if (value.empty()) problems.push_back(where + " has an empty translation");
      if (Placeholders(value) != Placeholders(text))
        problems.push_back(where + " has the placeholders " + PlaceholderText(Placeholders(value)) +
                           "instead of " + PlaceholderText(Placeholders(text)));
    }
    for (const std::string& k : keys)
      if (!plain.count(k)) problems.push_back(s.Name + ": \"" + k + "\" is missing");
    if (s.Name == "English") continue;
    const std::set<std::string> required = RequiredCategories(rule);
    for (const std::string& k : plural) {
      const std::set<std::string>& have = categories[k];
      if (have != required) {
        std::string h, r;
        for (const std::string& c : have) h += c;
        for (const std::string& c : required) r += c;
        problems.push_back(s.Name + ": \"" + k + "\" has the plural forms " + (h.empty() ? "(none)" : h) +
                           " instead of " + (r.empty() ? "(none)" : r));
      }
    }
  }
  if (EnglishKeys) *EnglishKeys = std::move(keys);
  if (PluralKeys) *PluralKeys = std::move(plural);
  return problems;
}

// --- Texts the sources translate ------------------------------------------------------------------------

// The source with comments blanked out (string and character literals kept), so that line numbers stay.
std::string WithoutComments(const std::string& S) {
  std::string out = S;
  size_t i = 0;
  while (i < out.size()) {
    const char c = out[i];
    if (c == '\'' && i > 0 && std::isalnum(static_cast<unsigned char>(out[i - 1]))) {
      ++i;  // a digit separator (1'000), not a character literal
    } else if (c == '"' || c == '\'') {
      if (c == '"' && i > 0 && out[i - 1] == 'R') {  // raw string: R"delim( ... )delim"
        const size_t open = out.find('(', i);
        if (open == std::string::npos) break;
        const std::string close = ")" + out.substr(i + 1, open - i - 1) + "\"";
        const size_t end = out.find(close, open);
        i = end == std::string::npos ? out.size() : end + close.size();
        continue;
      }
      for (++i; i < out.size() && out[i] != c; ++i)
        if (out[i] == '\\') ++i;
      ++i;
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (c == '/' && i + 1 < out.size() && out[i + 1] == '*') {
      while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/'))
        if (out[i] != '\n')
          out[i++] = ' ';
        else
          ++i;
      if (i < out.size()) out[i] = out[i + 1] = ' ';
      i += 2;
    } else {
      ++i;
    }
  }
  return out;
}

size_t SkipBlanks(const std::string& S, size_t I) {
  while (I < S.size() && static_cast<unsigned char>(S[I]) <= 32) ++I;
  return I;
}

// Reads one string literal, or several adjacent ones joined, at I; false when there is none there.
bool ReadLiteral(const std::string& S, size_t& I, std::string& Out) {
  size_t i = SkipBlanks(S, I);
  if (S.compare(i, 3, "u8\"") == 0) i += 2;
  if (i >= S.size() || S[i] != '"') return false;
  Out.clear();
  while (i < S.size() && S[i] == '"') {
    for (++i; i < S.size() && S[i] != '"'; ++i) {
      if (S[i] != '\\') {
        Out += S[i];
        continue;
      }
      const char e = S[++i];
      switch (e) {
        case 'n':
          Out += '\n';
          break;
        case 't':
          Out += '\t';
          break;
        case 'r':
          Out += '\r';
          break;
        case 'x': {
          int v = 0;
          while (i + 1 < S.size() && std::isxdigit(static_cast<unsigned char>(S[i + 1])))
            v = v * 16 + std::stoi(std::string(1, S[++i]), nullptr, 16);
          Out += static_cast<char>(v);
          break;
        }
        default:
          if (e >= '0' && e <= '7') {
            int v = e - '0';
            for (int n = 0; n < 2 && i + 1 < S.size() && S[i + 1] >= '0' && S[i + 1] <= '7'; ++n)
              v = v * 8 + (S[++i] - '0');
            Out += static_cast<char>(v);
          } else {
            Out += e;
          }
      }
    }
    i = SkipBlanks(S, i + 1);
    if (S.compare(i, 3, "u8\"") == 0) i += 2;
  }
  I = i;
  return true;
}

struct TUse {
  std::string Where;  // file:line
  std::string Call;
  std::string Text;      // Translate, LangKey: the text; plural calls: the plural text
  std::string Singular;  // plural calls only
};

std::vector<TUse> FindUses(const std::string& File, const std::string& Source) {
  static const char* const kCalls[] = {"Translate", "PluralText", "FormatPlural", "FormatPluralArgs",
                                       "LangKey"};
  std::vector<TUse> uses;
  const std::string s = WithoutComments(Source);
  for (const char* call : kCalls) {
    const std::string name(call);
    for (size_t at = s.find(name); at != std::string::npos; at = s.find(name, at + 1)) {
      if (at > 0 && (std::isalnum(static_cast<unsigned char>(s[at - 1])) || s[at - 1] == '_')) continue;
      size_t i = SkipBlanks(s, at + name.size());
      if (i >= s.size() || s[i] != '(') continue;
      ++i;
      TUse use{File + ":" + std::to_string(1 + std::count(s.begin(), s.begin() + at, '\n')), name, "", ""};
      std::string first;
      if (!ReadLiteral(s, i, first)) continue;
      if (name == "Translate" || name == "LangKey") {
        use.Text = first;
      } else {
        if (i >= s.size() || s[i] != ',') continue;
        ++i;
        if (!ReadLiteral(s, i, use.Text)) continue;
        use.Singular = first;
      }
      uses.push_back(std::move(use));
    }
  }
  return uses;
}

// Every .cpp and .h of the program's own folders (not the tests, fuzzers or benchmarks).
std::vector<TUse> FindUsesInSources() {
  namespace fs = std::filesystem;
  std::vector<TUse> uses;
  const fs::path root(PULSARIN_SOURCE_DIR);
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (it->is_directory()) {
      if (name.starts_with(".") || name.starts_with("build") || name == "tests" || name == "fuzz" ||
          name == "bench" || fs::exists(p / "CMakeCache.txt"))
        it.disable_recursion_pending();
      continue;
    }
    if (p.extension() != ".cpp" && p.extension() != ".h") continue;
    const std::string relative = fs::relative(p, root).string();
    for (TUse& u : FindUses(relative, ReadFileText(p.string()))) uses.push_back(std::move(u));
  }
  return uses;
}

std::vector<std::string> CheckUses(const std::vector<TUse>& Uses, const std::set<std::string>& EnglishKeys,
                                   const std::set<std::string>& PluralKeys) {
  std::vector<std::string> problems;
  for (const TUse& u : Uses) {
    std::string key = u.Text;
    // A LangKey text is translated later, by Translate, which looks it up without its dots too.
    if ((u.Call == "Translate" || u.Call == "LangKey") && key.ends_with("...")) key.resize(key.size() - 3);
    if (!EnglishKeys.count(key)) {
      problems.push_back(u.Where + ": " + u.Call + " of \"" + key + "\": not in the English section");
      continue;
    }
    if (u.Singular.empty()) continue;
    if (!PluralKeys.count(key))
      problems.push_back(u.Where + ": \"" + key + "\" has no plural forms in the resource");
    if (Placeholders(u.Singular) != Placeholders(u.Text))
      problems.push_back(u.Where + ": the singular \"" + u.Singular +
                         "\" and the plural differ in placeholders");
  }
  return problems;
}

std::string ShippedResource() {
  const auto data = FindResource("LANGUAGES");
  return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

std::string Joined(const std::vector<std::string>& Lines) {
  std::string s;
  for (const std::string& l : Lines) s += l + "\n";
  return s;
}

// --- One name per status ---------------------------------------------------------------------------

// A letter without its case, for the scripts of the shipped languages (Latin, Greek, Cyrillic); other
// characters as they are.
char16_t FoldCase(char16_t C) {
  if ((C >= u'A' && C <= u'Z') || (C >= 0xC0 && C <= 0xDE && C != 0xD7) || (C >= 0x391 && C <= 0x3A9) ||
      (C >= 0x410 && C <= 0x42F))
    return static_cast<char16_t>(C + 0x20);
  if (C >= 0x400 && C <= 0x40F) return static_cast<char16_t>(C + 0x50);
  if (C >= 0x100 && C <= 0x17F && C % 2 == 0) return static_cast<char16_t>(C + 1);
  return C;
}

std::vector<std::u16string> FoldedWords(std::string_view Text) {
  std::vector<std::u16string> words(1);
  for (char16_t c : Utf8ToUtf16(Text)) {
    if (c == u' ' || c == 0xA0) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += FoldCase(c);
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// Two names are one term when a word of each starts alike: the whole of a word of one or two letters, else
// at least four letters (or all but the last of a shorter word), so that inflections pass ("Dégradé",
// "Dégradés"; "Ухудшено", "С ухудшением") and two different words do not ("Eingeschränkt",
// "Beeinträchtigt").
bool SameTerm(std::string_view A, std::string_view B) {
  for (const std::u16string& x : FoldedWords(A))
    for (const std::u16string& y : FoldedWords(B)) {
      const size_t shorter = std::min(x.size(), y.size());
      size_t common = 0;
      while (common < shorter && x[common] == y[common]) ++common;
      const size_t need = shorter <= 2 ? shorter : std::min<size_t>(4, shorter - 1);
      if (common > 0 && common >= need) return true;
    }
  return false;
}

// Every text that starts with a status's English name and a colon ("Degraded:", the status line's
// "Degraded: %d", the legend's "Degraded: over %d ms, ...") names that status before its colon in every
// language; a line for each language in which two of them name one status differently.
std::vector<std::string> CheckStatusTerms(std::string_view Resource) {
  static const char* const kStatuses[] = {"Online", "Degraded", "Offline", "Paused", "Good", "Critical"};
  std::vector<std::string> problems;
  for (const TSection& section : ReadSections(Resource)) {
    for (const char* status : kStatuses) {
      const std::string prefix = std::string(status) + ":";
      std::string firstKey, firstName;
      for (const auto& [key, value] : section.Entries) {
        if (key.rfind(prefix, 0) != 0) continue;
        // The name: the translation up to its colon (a full-width one in Chinese, a spaced one in French).
        size_t colon = value.find(':');
        const size_t wide = value.find("\xEF\xBC\x9A");
        if (wide != std::string::npos && (colon == std::string::npos || wide < colon)) colon = wide;
        const std::string name(TrimText(std::string_view(value).substr(0, colon)));
        if (firstKey.empty()) {
          firstKey = key;
          firstName = name;
        } else if (!SameTerm(firstName, name)) {
          problems.push_back(section.Name + ": " + status + " is \"" + firstName + "\" in \"" + firstKey +
                             "\" but \"" + name + "\" in \"" + key + "\"");
        }
      }
    }
  }
  return problems;
}

// A sound resource of all 26 sections with one plain and one plural text, for the checker's own test.
std::string SoundResource(const std::string& Extra = "", const std::string& ExtraLanguage = "") {
  std::string s;
  for (const TLanguageRule& r : LanguageRules) {
    const std::string name = r.Language;
    s += "[" + name + "]\nHosts = Hosts\n";
    const std::string p = "%d hosts";
    if (name != "English")
      for (const std::string& c : RequiredCategories(r.Rule)) s += p + c + " = %d x\n";
    s += p + " = " + p + "\n";
    if (name == ExtraLanguage) s += Extra;
  }
  return s;
}

}  // namespace

TEST(LanguageResource, ShippedResourceIsComplete) {
  std::set<std::string> keys, plural;
  const std::vector<std::string> problems = CheckResource(ShippedResource(), &keys, &plural);
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << Joined(problems);
  EXPECT_FALSE(keys.empty());
}

TEST(LanguageResource, EveryTranslatedTextOfTheSourcesIsInIt) {
  std::set<std::string> keys, plural;
  CheckResource(ShippedResource(), &keys, &plural);
  const std::vector<TUse> uses = FindUsesInSources();
  // The core's own texts are among those found, so the scan itself works.
  EXPECT_TRUE(std::any_of(uses.begin(), uses.end(), [](const TUse& U) { return U.Text == "%d ms"; }));
  EXPECT_TRUE(std::any_of(uses.begin(), uses.end(), [](const TUse& U) { return U.Text == "%d Dec"; }));
  const std::vector<std::string> problems = CheckUses(uses, keys, plural);
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << Joined(problems);
}

TEST(LanguageResource, CheckerFindsEachKindOfFault) {
  ASSERT_TRUE(CheckResource(SoundResource()).empty()) << Joined(CheckResource(SoundResource()));
  struct TCase {
    std::string Text;
    const char* Expected;  // a part of the reported line
  } cases[] = {
      {SoundResource("Other = Andere\n", "German"), "German: \"Other\" is not an English text"},
      {SoundResource("%d hosts{two} = %d y\n", "Russian"), "Russian: \"%d hosts\" has the plural forms"},
      {SoundResource("Hosts{few} = x\n", "Czech"), "\"Hosts\" has the plural forms (none) instead of {one}"},
      {SoundResource("%d hosts{7} = sieben\n", "German"), "German: \"%d hosts{7}\" has the placeholders"},
      {SoundResource("%d hosts{7} = %d sieben\n", "German"), nullptr},  // exact counts are allowed
      {SoundResource("%d hosts{one} = %d y\n", "English"), "English has no plural categories"},
      {SoundResource("Hosts = Hosts\n", "Polish"), "does not load: Duplicates not allowed in dictionary"},
      {SoundResource() + "[Klingon]\n", "sections are not the 26 languages in order"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Expected ? c.Expected : "(sound)");
    const std::string problems = Joined(CheckResource(c.Text));
    if (c.Expected)
      EXPECT_NE(problems.find(c.Expected), std::string::npos) << problems;
    else
      EXPECT_EQ(problems, "");
  }
  // A section with a text missing, and placeholders changed or reordered.
  std::string missing = SoundResource();
  missing.replace(missing.find("[Greek]\nHosts = Hosts\n"), 22, "[Greek]\n");
  EXPECT_NE(Joined(CheckResource(missing)).find("Greek: \"Hosts\" is missing"), std::string::npos);
  EXPECT_EQ(Placeholders("%1:s to %0:d"), Placeholders("%0:d, %1:s"));
  EXPECT_NE(Placeholders("%s to %d"), Placeholders("%d to %s"));
  EXPECT_NE(Placeholders("%.1f s"), Placeholders("%.2f s"));
  EXPECT_EQ(Placeholders("100%% of %d"), Placeholders("%d: 100%%"));
}

TEST(LanguageResource, SourceScanFindsLiteralCalls) {
  const std::string source = R"src(
    // Translate("commented out")
    auto a = lang.Translate("Settings...");
    auto b = GetLanguage().FormatPlural("%d host", "%d "
                                        "hosts", n);
    auto c = MatrixTranslate(1, 2);
    auto d = Translate(variable);
    const char* e = LangKey("Tab\there \x41\101");
    /* PluralText("x", "y", 1) */
  )src";
  const std::vector<TUse> uses = FindUses("f.cpp", source);
  ASSERT_EQ(uses.size(), 3u);
  std::map<std::string, const TUse*> byCall;
  for (const TUse& u : uses) byCall[u.Call] = &u;
  EXPECT_EQ(byCall["Translate"]->Text, "Settings...");
  EXPECT_EQ(byCall["Translate"]->Where, "f.cpp:3");
  EXPECT_EQ(byCall["FormatPlural"]->Singular, "%d host");
  EXPECT_EQ(byCall["FormatPlural"]->Text, "%d hosts");
  EXPECT_EQ(byCall["LangKey"]->Text, "Tab\there AA");
  const std::vector<std::string> problems = CheckUses(uses, {"Settings", "%d hosts"}, {"%d hosts"});
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("LangKey of \"Tab\there AA\": not in the English section"), std::string::npos);
}

TEST(LanguageResource, TheProcessTranslatorReadsIt) {
  TLanguage& lang = GetLanguage();
  const std::vector<std::string> names = lang.GetLanguageNames();
  EXPECT_EQ(names.size(), 26u);
  EXPECT_EQ(names.front(), "Bulgarian");
  EXPECT_EQ(lang.CurrentLanguage(), "English");  // the tests run in the C locale
  lang.SetLanguage("German");
  EXPECT_EQ(FormatLatency(1500), "1.5 s");
  EXPECT_EQ(lang.Translate("Unresolved"), "Name nicht aufgelöst");
  lang.SetLanguage("Japanese");
  EXPECT_EQ(FormatLatency(1500), "1.5 秒");
  lang.SetLanguage("English");
  EXPECT_EQ(FormatLatency(1500), "1.5 s");
}

TEST(LanguageResource, EachStatusHasOneNamePerLanguage) {
  const std::vector<std::string> problems = CheckStatusTerms(ShippedResource());
  EXPECT_TRUE(problems.empty()) << problems.size() << " problems:\n" << Joined(problems);

  const struct {
    const char* Text;
    bool Fault;
  } cases[] = {
      {"[German]\nDegraded: = Eingeschränkt:\nDegraded: %d = Beeinträchtigt: %d\n", true},
      {"[German]\nDegraded: = Beeinträchtigt:\nDegraded: %d = Beeinträchtigt: %d\n", false},
      // Inflected forms of one word, the case of its first letter aside.
      {"[French]\nDegraded: = Dégradé :\nDegraded: %d = Dégradés : %d\n", false},
      {"[Russian]\nDegraded: = Ухудшено:\nDegraded: %d = С ухудшением: %d\n", false},
      // Two words of one language for one status, and a name before a full-width colon.
      {"[Dutch]\nDegraded: = Verminderd:\nDegraded: %d = Verslechterd: %d\n", true},
      {"[Korean]\nGood: = 양호:\nGood: up to %d ms = 좋음: %d\n", true},
      {"[Chinese]\nOnline: = 在线：\nOnline: %d = 在线：%d\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(!CheckStatusTerms(c.Text).empty(), c.Fault) << Joined(CheckStatusTerms(c.Text));
  }
}
