// Font requests, their cache keys and family resolution.
#include "render/graphics/font_description.h"

#include "base/strings.h"

#include <bit>
#include <charconv>
#include <unordered_map>

// Resets font requests, builds and compares their cache keys, and picks an installed face for a
// CSS family list. ResolveFontFamily walks the list in order: MapGenericFontFamily turns a generic
// name into a concrete face, FirstAvailable tries that face and then its entries from
// SubstituteFontFamilies, and MapLegacyFontFamily gets its turn only when these fail. What is
// installed is learned solely through the caller's IsAvailable callback. Names are lowered before
// they are looked up, so the names compared against and the table's keys must be written in lower
// case.
void TLumoraFontDescription::Init(TLumoraFontDescription& Desc) {
  Desc.Family.clear();
  Desc.Size = 0;
  Desc.Style = 0;
  Desc.Variant = 0;
  Desc.Weight = 400;
  Desc.DecorationLine = 0;
  Desc.DecorationStyle = 0;
  Desc.DecorationColor = TLumoraWebColor::CurrentColor();
  Desc.EmphasisStyle.clear();
  Desc.EmphasisColor = TLumoraWebColor::CurrentColor();
  Desc.EmphasisPosition = 0;
}

// CacheKey and SameKey list the same fields: a field added to one goes into the other.
std::string TLumoraFontDescription::CacheKey(const TLumoraFontDescription& D) {
  char size[32];
  // Gives the shortest text that reads back as the same float, whatever the locale: 12.5 becomes
  // "12.5". No terminating zero is written, so the append below needs res.ptr as the end.
  const auto res = std::to_chars(size, size + sizeof size, D.Size);
  std::string key = D.Family;
  key += ":sz=";
  key.append(size, res.ptr);
  key += ":st=" + std::to_string(D.Style);
  key += ":va=" + std::to_string(D.Variant);
  key += ":w=" + std::to_string(D.Weight);
  key += ":ephs=" + D.EmphasisStyle;
  key += ":ephc=" + TLumoraWebColor::ToHex(D.EmphasisColor);
  key += ":ephp=" + std::to_string(D.EmphasisPosition);
  return key;
}

// The size compares bit for bit (the key writes every float apart); the colours by value, as the key writes
// them (the current-colour mark is not in it).
bool TLumoraFontDescription::SameKey(const TLumoraFontDescription& A, const TLumoraFontDescription& B) {
  // Comparing sizes with == would disagree with the key for zeros: 0.0 and -0.0 are equal as
  // floats, but are written "0" and "-0".
  return A.Family == B.Family && std::bit_cast<uint32_t>(A.Size) == std::bit_cast<uint32_t>(B.Size) &&
         A.Style == B.Style && A.Variant == B.Variant && A.Weight == B.Weight &&
         A.EmphasisStyle == B.EmphasisStyle && A.EmphasisColor == B.EmphasisColor &&
         A.EmphasisPosition == B.EmphasisPosition;
}

std::string MapGenericFontFamily(std::string_view Name) {
  const std::string l = LowerCase(Name);
  if (l == "monospace") return "Consolas";
  if (l == "sans-serif" || l == "system-ui") return "Segoe UI";
  if (l == "serif") return "Times New Roman";
  if (l == "cursive") return "Comic Sans MS";
  if (l == "fantasy") return "Impact";
  return std::string(Name);
}

std::string MapLegacyFontFamily(std::string_view Name) {
  const std::string l = LowerCase(Name);
  if (l == "courier") return "Courier New";
  if (l == "helvetica") return "Arial";
  if (l == "times" || l == "ms serif") return "Times New Roman";
  if (l == "ms sans serif") return "Microsoft Sans Serif";
  // The empty text makes FirstAvailable give up without asking IsAvailable.
  return {};
}

const std::vector<std::string>& SubstituteFontFamilies(std::string_view Name) {
  // Metric-compatible families first where they exist (Liberation for Arial, Times New Roman and Courier
  // New; Carlito and Caladea for Calibri and Cambria), then the nearest in look.
  static const std::unordered_map<std::string, std::vector<std::string>> table = {
      {"segoe ui", {"Noto Sans", "DejaVu Sans", "Liberation Sans"}},
      {"arial", {"Liberation Sans", "Arimo", "DejaVu Sans"}},
      {"microsoft sans serif", {"Liberation Sans", "DejaVu Sans"}},
      {"tahoma", {"DejaVu Sans", "Liberation Sans"}},
      {"verdana", {"DejaVu Sans", "Liberation Sans"}},
      {"calibri", {"Carlito", "Liberation Sans", "DejaVu Sans"}},
      {"times new roman", {"Liberation Serif", "Tinos", "DejaVu Serif"}},
      {"georgia", {"DejaVu Serif", "Liberation Serif"}},
      {"cambria", {"Caladea", "Liberation Serif", "DejaVu Serif"}},
      {"consolas", {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"}},
      {"courier new", {"Liberation Mono", "Cousine", "DejaVu Sans Mono"}},
      {"lucida console", {"DejaVu Sans Mono", "Liberation Mono"}},
      {"comic sans ms", {"Comic Neue", "DejaVu Sans", "Liberation Sans"}},
      {"impact", {"DejaVu Sans Condensed", "DejaVu Sans", "Liberation Sans"}},
      {"segoe ui emoji", {"Noto Color Emoji", "DejaVu Sans"}},
      {"segoe ui symbol", {"DejaVu Sans", "Noto Sans Symbols"}},
  };
  // Static like the table, because the function returns a reference that must outlive the call.
  static const std::vector<std::string> none;
  const auto it = table.find(LowerCase(Name));
  return it == table.end() ? none : it->second;
}

namespace {

// Face itself when available, else its first available stand-in; empty when none.
std::string FirstAvailable(const std::string& Face, const TLumoraFontAvailable& IsAvailable) {
  if (Face.empty()) return {};
  if (IsAvailable(Face)) return Face;
  for (const std::string& s : SubstituteFontFamilies(Face))
    if (IsAvailable(s)) return s;
  return {};
}

}  // namespace

std::string ResolveFontFamily(std::string_view FamilyList, const TLumoraFontAvailable& IsAvailable) {
  size_t start = 0;
  for (;;) {
    const size_t comma = FamilyList.find(',', start);
    std::string_view item = Trim(
        FamilyList.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // The length test keeps size() - 2 from wrapping around on a lone quote; an empty pair of
    // quotes becomes an empty item.
    if (item.size() > 1 && (item.front() == '\'' || item.front() == '"'))
      item = item.substr(1, item.size() - 2);
    const std::string g = MapGenericFontFamily(item);
    // Empty items, as between two commas, are passed over.
    if (!g.empty()) {
      std::string face = FirstAvailable(g, IsAvailable);
      if (!face.empty()) return face;
      face = FirstAvailable(MapLegacyFontFamily(g), IsAvailable);
      if (!face.empty()) return face;
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  for (const char* fallback : {"Segoe UI", "Arial"}) {
    const std::string face = FirstAvailable(fallback, IsAvailable);
    if (!face.empty()) return face;
  }
  // Returned without being available, so that the caller still gets a face name to ask for.
  return "Arial";
}

// Skips leading blanks and quotes, then takes the text up to the next comma or quote:
// "\"Monospace\", Arial" gives true, "Arial, monospace" false, since later items are not looked
// at.
bool IsMonospaceFamily(std::string_view FamilyList) {
  size_t i = 0;
  while (i < FamilyList.size() &&
         (FamilyList[i] == ' ' || FamilyList[i] == '\t' || FamilyList[i] == '"' || FamilyList[i] == '\''))
    ++i;
  size_t e = i;
  while (e < FamilyList.size() && FamilyList[e] != ',' && FamilyList[e] != '"' && FamilyList[e] != '\'') ++e;
  // Trim removes blanks left before the comma, as in "monospace , Arial".
  return SameText(Trim(FamilyList.substr(i, e - i)), "monospace");
}
