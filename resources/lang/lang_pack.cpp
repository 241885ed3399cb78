// lang_pack: builds the LANGUAGES resource from the translation sources in resources/lang/*.lang.
//
// The sources hold one block per English text, so that a text and all its translations are written (and
// merged) in one place:
//
//   ; Probe summaries                     <- a comment, copied into every language section
//   TCP %d refused                        <- an English text, at the start of the line
//     de = TCP %d: Verbindung abgelehnt   <- its translations, indented: language code, "=", text
//     ru = TCP %d: соединение отклонено
//   Imported %d hosts.
//     ru{one} = Импортирован %d узел.     <- a plural form: the code followed by the category or count
//     ru{few} = Импортировано %d узла.
//     ru = Импортировано %d узлов.
//
// Lines starting with "#" are notes for the source's readers only; blank lines are ignored. The output has
// one section per language in the fixed order below; English maps every text to itself. Format errors
// (an unknown language code, a text the resource format cannot carry, a duplicate) stop the build with the
// file and line; whether every language has every text is checked by the test of the resource.
//
// Usage: lang_pack OUTPUT SOURCE...
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct TLang {
  std::string_view Code;
  std::string_view Section;
};
constexpr TLang kLanguages[] = {
    {"en", "English"},
    {"ru", "Russian"},
    {"fr", "French"},
    {"es", "Spanish"},
    {"it", "Italian"},
    {"pt", "Portuguese"},
    {"pl", "Polish"},
    {"de", "German"},
    {"nl", "Dutch"},
    {"sv", "Swedish"},
    {"no", "Norwegian"},
    {"da", "Danish"},
    {"fi", "Finnish"},
    {"cs", "Czech"},
    {"hu", "Hungarian"},
    {"ro", "Romanian"},
    {"bg", "Bulgarian"},
    {"sk", "Slovak"},
    {"sl", "Slovenian"},
    {"el", "Greek"},
    {"tr", "Turkish"},
    {"uk", "Ukrainian"},
    {"ja", "Japanese"},
    {"ko", "Korean"},
    {"zh-CN", "Chinese (Simplified)"},
    {"zh-TW", "Chinese (Traditional)"},
};
constexpr size_t kLanguageCount = sizeof kLanguages / sizeof kLanguages[0];

struct TLine {
  std::string Suffix;  // "" or "{...}"
  std::string Text;
};

// One comment or one English text with its translations.
struct TItem {
  bool Comment = false;
  std::string Text;                                       // the comment line, or the English text
  std::vector<std::vector<TLine>> Lines{kLanguageCount};  // per language, in source order
};

bool IsBlank(char C) { return static_cast<unsigned char>(C) <= 32; }

std::string_view Trim(std::string_view S) {
  while (!S.empty() && IsBlank(S.front())) S.remove_prefix(1);
  while (!S.empty() && IsBlank(S.back())) S.remove_suffix(1);
  return S;
}

bool ValidSuffix(std::string_view S) {
  if (S.empty()) return true;
  if (S.size() < 3 || S.front() != '{' || S.back() != '}') return false;
  const std::string_view inner = S.substr(1, S.size() - 2);
  if (inner == "zero" || inner == "one" || inner == "two" || inner == "few" || inner == "many") return true;
  size_t i = inner[0] == '-' ? 1 : 0;
  if (i == inner.size()) return false;
  for (; i < inner.size(); ++i)
    if (inner[i] < '0' || inner[i] > '9') return false;
  return true;
}

class TPacker {
 public:
  bool Read(const std::string& Path) {
    std::ifstream in(Path, std::ios::binary);
    if (!in) return Fail(Path, 0, "cannot be read");
    std::string line;
    int number = 0;
    TItem* current = nullptr;
    while (std::getline(in, line)) {
      ++number;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
      const std::string_view text = Trim(line);
      if (text.empty() || text[0] == '#') continue;
      if (text[0] == ';') {
        if (IsBlank(line[0])) return Fail(Path, number, "a comment starts at the beginning of its line");
        Items_.push_back(TItem{true, std::string(text), {}});
        current = nullptr;
        continue;
      }
      if (!IsBlank(line[0])) {
        if (line != text) return Fail(Path, number, "an English text may not end in blanks");
        if (text[0] == '[') return Fail(Path, number, "an English text may not start with \"[\"");
        if (text.find('=') != std::string_view::npos)
          return Fail(Path, number, "an English text may not contain \"=\"");
        if (text.find('{') != std::string_view::npos && text.back() == '}')
          return Fail(Path, number, "an English text may not end in a suffix in braces");
        if (text.ends_with("...")) return Fail(Path, number, "an English text may not end in \"...\"");
        if (!Keys_.insert(std::string(text)).second)
          return Fail(Path, number, "\"" + std::string(text) + "\" is already defined");
        Items_.push_back(TItem{false, std::string(text), std::vector<std::vector<TLine>>(kLanguageCount)});
        current = &Items_.back();
        continue;
      }
      if (!current) return Fail(Path, number, "a translation needs an English text above it");
      const size_t eq = text.find('=');
      if (eq == std::string_view::npos) return Fail(Path, number, "expected \"code = translation\"");
      const std::string_view left = Trim(text.substr(0, eq));
      const std::string_view value = Trim(text.substr(eq + 1));
      const size_t brace = left.find('{');
      const std::string_view code = left.substr(0, brace);
      const std::string_view suffix =
          brace == std::string_view::npos ? std::string_view() : left.substr(brace);
      size_t lang = 0;
      while (lang < kLanguageCount && kLanguages[lang].Code != code) ++lang;
      if (lang == kLanguageCount)
        return Fail(Path, number, "unknown language code \"" + std::string(code) + "\"");
      if (!ValidSuffix(suffix))
        return Fail(Path, number, "bad plural suffix \"" + std::string(suffix) + "\"");
      if (lang == 0 && suffix.empty())
        return Fail(Path, number, "English maps the text to itself; only its exact counts may be given");
      if (value.empty()) return Fail(Path, number, "an empty translation; leave the line out instead");
      if (value[0] == '[' || value[0] == ';')
        return Fail(Path, number, "a translation may not start with \"[\" or \";\"");
      for (const TLine& l : current->Lines[lang])
        if (l.Suffix == suffix) return Fail(Path, number, "a second " + std::string(left) + " for this text");
      current->Lines[lang].push_back(TLine{std::string(suffix), std::string(value)});
    }
    return true;
  }

  std::string Output() const {
    std::ostringstream out;
    out << "; The user-interface texts of Pulsarin in every language.\n"
           "; Built from resources/lang/*.lang; edit those files, not this one.\n";
    for (size_t lang = 0; lang < kLanguageCount; ++lang) {
      out << "\n[" << kLanguages[lang].Section << "]\n";
      for (const TItem& item : Items_) {
        if (item.Comment) {
          out << item.Text << '\n';
          continue;
        }
        for (const TLine& l : item.Lines[lang])
          if (!l.Suffix.empty()) out << item.Text << l.Suffix << " = " << l.Text << '\n';
        if (lang == 0) {
          out << item.Text << " = " << item.Text << '\n';
          continue;
        }
        for (const TLine& l : item.Lines[lang])
          if (l.Suffix.empty()) out << item.Text << " = " << l.Text << '\n';
      }
    }
    return out.str();
  }

 private:
  bool Fail(const std::string& Path, int Line, const std::string& Message) {
    std::cerr << Path;
    if (Line > 0) std::cerr << ':' << Line;
    std::cerr << ": " << Message << '\n';
    return false;
  }

  std::vector<TItem> Items_;
  std::set<std::string> Keys_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: lang_pack OUTPUT SOURCE...\n";
    return 2;
  }
  TPacker packer;
  for (int i = 2; i < argc; ++i)
    if (!packer.Read(argv[i])) return 1;
  const std::string text = packer.Output();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << argv[1] << ": cannot be written\n";
    return 1;
  }
  return 0;
}
