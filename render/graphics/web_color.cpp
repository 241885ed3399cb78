// The rendering engine's colour value: parsing, names, hexadecimal, mixing, HSL and luminance.
#include "render/graphics/web_color.h"

#include "base/format.h"
#include "base/threads.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

// Colours enter here as text and end as bytes. The table is parsed once, on the first name lookup,
// into a hash map that later lookups only read; TryParseWebColor tries the current-colour keyword,
// then hexadecimal, then that map. Names must be lower case, since a lookup folds its argument and
// then wants an exact match. Widget colours take a separate path through ColorToRGB, whose
// resolver is the one piece of state that changes at run time and is guarded by a lock. Six digits
// mean an opaque colour, eight carry their own alpha.
const TDefColor kDefColors[149] = {
    {"transparent", "00000000"},
    {"aliceblue", "F0F8FF"},
    {"antiquewhite", "FAEBD7"},
    {"aqua", "00FFFF"},
    {"aquamarine", "7FFFD4"},
    {"azure", "F0FFFF"},
    {"beige", "F5F5DC"},
    {"bisque", "FFE4C4"},
    {"black", "000000"},
    {"blanchedalmond", "FFEBCD"},
    {"blue", "0000FF"},
    {"blueviolet", "8A2BE2"},
    {"brown", "A52A2A"},
    {"burlywood", "DEB887"},
    {"cadetblue", "5F9EA0"},
    {"chartreuse", "7FFF00"},
    {"chocolate", "D2691E"},
    {"coral", "FF7F50"},
    {"cornflowerblue", "6495ED"},
    {"cornsilk", "FFF8DC"},
    {"crimson", "DC143C"},
    {"cyan", "00FFFF"},
    {"darkblue", "00008B"},
    {"darkcyan", "008B8B"},
    {"darkgoldenrod", "B8860B"},
    {"darkgray", "A9A9A9"},
    {"darkgreen", "006400"},
    {"darkgrey", "A9A9A9"},
    {"darkkhaki", "BDB76B"},
    {"darkmagenta", "8B008B"},
    {"darkolivegreen", "556B2F"},
    {"darkorange", "FF8C00"},
    {"darkorchid", "9932CC"},
    {"darkred", "8B0000"},
    {"darksalmon", "E9967A"},
    {"darkseagreen", "8FBC8F"},
    {"darkslateblue", "483D8B"},
    {"darkslategray", "2F4F4F"},
    {"darkslategrey", "2F4F4F"},
    {"darkturquoise", "00CED1"},
    {"darkviolet", "9400D3"},
    {"deeppink", "FF1493"},
    {"deepskyblue", "00BFFF"},
    {"dimgray", "696969"},
    {"dimgrey", "696969"},
    {"dodgerblue", "1E90FF"},
    {"firebrick", "B22222"},
    {"floralwhite", "FFFAF0"},
    {"forestgreen", "228B22"},
    {"fuchsia", "FF00FF"},
    {"gainsboro", "DCDCDC"},
    {"ghostwhite", "F8F8FF"},
    {"gold", "FFD700"},
    {"goldenrod", "DAA520"},
    {"gray", "808080"},
    {"green", "008000"},
    {"greenyellow", "ADFF2F"},
    {"grey", "808080"},
    {"honeydew", "F0FFF0"},
    {"hotpink", "FF69B4"},
    {"indianred", "CD5C5C"},
    {"indigo", "4B0082"},
    {"ivory", "FFFFF0"},
    {"khaki", "F0E68C"},
    {"lavender", "E6E6FA"},
    {"lavenderblush", "FFF0F5"},
    {"lawngreen", "7CFC00"},
    {"lemonchiffon", "FFFACD"},
    {"lightblue", "ADD8E6"},
    {"lightcoral", "F08080"},
    {"lightcyan", "E0FFFF"},
    {"lightgoldenrodyellow", "FAFAD2"},
    {"lightgray", "D3D3D3"},
    {"lightgreen", "90EE90"},
    {"lightgrey", "D3D3D3"},
    {"lightpink", "FFB6C1"},
    {"lightsalmon", "FFA07A"},
    {"lightseagreen", "20B2AA"},
    {"lightskyblue", "87CEFA"},
    {"lightslategray", "778899"},
    {"lightslategrey", "778899"},
    {"lightsteelblue", "B0C4DE"},
    {"lightyellow", "FFFFE0"},
    {"lime", "00FF00"},
    {"limegreen", "32CD32"},
    {"linen", "FAF0E6"},
    {"magenta", "FF00FF"},
    {"maroon", "800000"},
    {"mediumaquamarine", "66CDAA"},
    {"mediumblue", "0000CD"},
    {"mediumorchid", "BA55D3"},
    // Deliberately kept at this value (not 9370DB).
    {"mediumpurple", "9370D8"},
    {"mediumseagreen", "3CB371"},
    {"mediumslateblue", "7B68EE"},
    {"mediumspringgreen", "00FA9A"},
    {"mediumturquoise", "48D1CC"},
    {"mediumvioletred", "C71585"},
    {"midnightblue", "191970"},
    {"mintcream", "F5FFFA"},
    {"mistyrose", "FFE4E1"},
    {"moccasin", "FFE4B5"},
    {"navajowhite", "FFDEAD"},
    {"navy", "000080"},
    {"oldlace", "FDF5E6"},
    {"olive", "808000"},
    {"olivedrab", "6B8E23"},
    {"orange", "FFA500"},
    {"orangered", "FF4500"},
    {"orchid", "DA70D6"},
    {"palegoldenrod", "EEE8AA"},
    {"palegreen", "98FB98"},
    {"paleturquoise", "AFEEEE"},
    // Deliberately kept at this value (not DB7093), like mediumpurple.
    {"palevioletred", "D87093"},
    {"papayawhip", "FFEFD5"},
    {"peachpuff", "FFDAB9"},
    {"peru", "CD853F"},
    {"pink", "FFC0CB"},
    {"plum", "DDA0DD"},
    {"powderblue", "B0E0E6"},
    {"purple", "800080"},
    {"rebeccapurple", "663399"},
    {"red", "FF0000"},
    {"rosybrown", "BC8F8F"},
    {"royalblue", "4169E1"},
    {"saddlebrown", "8B4513"},
    {"salmon", "FA8072"},
    {"sandybrown", "F4A460"},
    {"seagreen", "2E8B57"},
    {"seashell", "FFF5EE"},
    {"sienna", "A0522D"},
    {"silver", "C0C0C0"},
    {"skyblue", "87CEEB"},
    {"slateblue", "6A5ACD"},
    {"slategray", "708090"},
    {"slategrey", "708090"},
    {"snow", "FFFAFA"},
    {"springgreen", "00FF7F"},
    {"steelblue", "4682B4"},
    {"tan", "D2B48C"},
    {"teal", "008080"},
    {"thistle", "D8BFD8"},
    {"tomato", "FF6347"},
    {"turquoise", "40E0D0"},
    {"violet", "EE82EE"},
    {"wheat", "F5DEB3"},
    {"white", "FFFFFF"},
    {"whitesmoke", "F5F5F5"},
    {"yellow", "FFFF00"},
    {"yellowgreen", "9ACD32"},
};

namespace {

// Gives -1 for anything but a hexadecimal digit, which TryParseHexColor tests for before it
// computes with the result.
int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

uint8_t RoundChannel(double V) {
  // Halves go to the even neighbour under the default rounding mode: 126.5 gives 126 and 127.5
  // gives 128. The clamp has to come before the cast, because converting a double outside the
  // target's range is undefined.
  const double r = std::nearbyint(V);
  return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
}

// The map's keys are views of the string literals in kDefColors, which live as long as the
// program, so no name is copied.
struct TNamedColors {
  std::unordered_map<std::string_view, TLumoraWebColor> Map;
  TNamedColors() {
    // More than the table's 149 entries, so filling the map does not rehash it.
    Map.reserve(160);
    for (const TDefColor& d : kDefColors) {
      TLumoraWebColor c;
      if (!TryParseHexColor(d.Rgb, c)) continue;
      Map.emplace(d.Name, c);  // the first entry of a name wins
    }
  }
};

const TNamedColors& NamedColors() {
  // Built on the first call; the language makes that initialisation thread-safe, and since the map
  // is constant afterwards, readers need no lock.
  static const TNamedColors names;
  return names;
}

// The default light palette of the system colours, by index, until the desktop layer installs the live one.
constexpr uint32_t kSystemPalette[] = {
    0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
    0x000000, 0x000000, 0xB4B4B4, 0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0,
    0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
    0xE1FFFF, 0x000000, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0,
};

// Colour lookups share this lock, and only installing a resolver takes it exclusively.
TSharedMutex gResolverLock;
std::function<uint32_t(int)> gResolver GUARDED_BY(gResolverLock);

}  // namespace

void SetSystemColorResolver(std::function<uint32_t(int Index)> Resolver) {
  TLockGuard lock(gResolverLock);
  gResolver = std::move(Resolver);
}

uint32_t ColorToRGB(TColor Color) {
  const auto v = static_cast<uint32_t>(Color);
  // Only a top byte of exactly $FF marks a system colour. clNone and clDefault have other top
  // bytes and would come out of the last line as white and black, so a caller has to replace them
  // beforehand.
  if ((v & 0xFF000000u) == 0xFF000000u) {
    const int index = static_cast<int>(v & 0xFF);
    {
      // The resolver runs while the shared lock is held, so it must not itself call
      // SetSystemColorResolver, which waits for the exclusive lock.
      TSharedLockGuard lock(gResolverLock);
      if (gResolver) return gResolver(index) & 0x00FFFFFFu;
    }
    // The built-in palette covers indices 0 to 30; a higher one gives black. clBtnFace has index
    // 15 and so yields 0xF0F0F0.
    if (index < static_cast<int>(std::size(kSystemPalette))) return kSystemPalette[index];
    return 0;
  }
  return v & 0x00FFFFFFu;
}

TLumoraWebColor WebColorFromTColor(TColor Color, uint8_t Alpha) {
  const uint32_t rgb = ColorToRGB(Color);
  // A TColor keeps red in its lowest byte, the reverse of RRGGBB text: 0xD77800 becomes R 0x00, G
  // 0x78, B 0xD7.
  return TLumoraWebColor::Create(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF, Alpha);
}

std::string TLumoraWebColor::ToHex(const TLumoraWebColor& C) {
  if (C.A != 0) return Format("%.2X%.2X%.2X%.2X", {C.R, C.G, C.B, C.A});
  return Format("%.2X%.2X%.2X", {C.R, C.G, C.B});
}

TLumoraWebColor TLumoraWebColor::Mix(const TLumoraWebColor& C1, const TLumoraWebColor& C2, double T) {
  if (!(T > 0)) T = 0;  // NaN counts as 0
  if (T > 1) T = 1;
  // The difference is taken in double, so a falling channel does not wrap. From 10 to 20 at T 0.25
  // the value is 12.5, which rounds to 12. Alpha is mixed like the others, and the result never
  // carries the current-colour marker.
  auto ch = [T](uint8_t a, uint8_t b) { return RoundChannel((static_cast<double>(b) - a) * T + a); };
  return Create(ch(C1.R, C2.R), ch(C1.G, C2.G), ch(C1.B, C2.B), ch(C1.A, C2.A));
}

bool TryParseHexColor(std::string_view Text, TLumoraWebColor& C) {
  std::string_view d = Text;
  if (!d.empty() && d[0] == '#') d.remove_prefix(1);
  if (d.size() != 3 && d.size() != 4 && d.size() != 6 && d.size() != 8) return false;
  // Alpha starts at 255 and stays there when the text has only three or six digits.
  uint8_t v[4] = {0, 0, 0, 255};
  // All digits are checked before any is used, so a bad one leaves C untouched and no -1 reaches
  // the arithmetic below.
  for (char c : d)
    if (HexDigit(c) < 0) return false;
  if (d.size() <= 4) {
    // Multiplying by 17 doubles the digit: 8 becomes 0x88, or 136, so "f80" gives 255, 136, 0.
    for (size_t i = 0; i < d.size(); ++i) v[i] = static_cast<uint8_t>(HexDigit(d[i]) * 17);
  } else {
    for (size_t i = 0; i < d.size() / 2; ++i)
      v[i] = static_cast<uint8_t>(HexDigit(d[2 * i]) * 16 + HexDigit(d[2 * i + 1]));
  }
  C = TLumoraWebColor::Create(v[0], v[1], v[2], v[3]);
  return true;
}

bool TryGetNamedColor(std::string_view Name, TLumoraWebColor& C) {
  std::string lower(Name);
  // Folds ASCII letters by hand, so the user's locale cannot change which names match.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  const auto& map = NamedColors().Map;
  const auto it = map.find(lower);
  if (it == map.end()) {
    C = TLumoraWebColor::Transparent();
    return false;
  }
  C = it->second;
  return true;
}

bool TryParseWebColor(std::string_view Text, TLumoraWebColor& C) {
  auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; };
  while (!Text.empty() && blank(Text.front())) Text.remove_prefix(1);
  while (!Text.empty() && blank(Text.back())) Text.remove_suffix(1);
  if (Text.empty()) return false;
  // "currentcolor" has 12 characters, so other lengths skip the comparison. A name of the same
  // length, such as "midnightblue", fails it and goes on to the lookups below.
  if (Text.size() == 12) {
    bool same = true;
    static constexpr std::string_view kCurrent = "currentcolor";
    for (size_t i = 0; i < 12 && same; ++i) {
      char c = Text[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      same = c == kCurrent[i];
    }
    if (same) {
      TLumoraWebColor::SetCurrentColor(C);
      return true;
    }
  }
  // A failed hexadecimal parse leaves C alone; it is the name lookup after it that sets C to
  // transparent when nothing matches.
  if (TryParseHexColor(Text, C)) return true;
  return TryGetNamedColor(Text, C);
}

void HslToRgb(double Hue, double Saturation, double Lightness, double& R, double& G, double& B) {
  // NaN, the infinities and huge values count as hue 0, so the reduction below works on a finite
  // number.
  if (std::isnan(Hue) || std::fabs(Hue) > 1e9) Hue = 0;
  // The floor brings negative hues into range as well: -30 becomes -30 + 360 = 330.
  Hue = Hue - std::floor(Hue / 360) * 360;
  if (Hue < 0) Hue += 360;
  auto clamp01 = [](double v) { return std::isnan(v) ? 0.0 : (v < 0 ? 0.0 : (v > 1 ? 1.0 : v)); };
  const double s = clamp01(Saturation / 100);
  const double l = clamp01(Lightness / 100);
  // One curve serves all three channels, which differ only in their offset n, counted in steps of
  // 30 degrees. For hue 0, saturation 100 and lightness 50, a is 0.5: n = 0 gives k = 0 and 0.5 +
  // 0.5 = 1, while n = 8 and n = 4 both give 0.5 - 0.5 = 0, which is pure red.
  auto f = [&](double n) {
    double k = n + Hue / 30;
    k = k - std::floor(k / 12) * 12;
    const double a = s * std::min(l, 1 - l);
    return l - a * std::max(-1.0, std::min({k - 3, 9 - k, 1.0}));
  };
  R = f(0);
  G = f(8);
  B = f(4);
}

void RgbToHsl(uint8_t R, uint8_t G, uint8_t B, double& Hue, double& Saturation, double& Lightness) {
  const double r = R / 255.0, g = G / 255.0, b = B / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) / 2;
  double h = 0, s = 0;
  // Greys keep hue and saturation 0; without this test d would be 0 and the divisions by it would
  // fail.
  if (mx != mn) {
    const double d = mx - mn;
    // Neither divisor can be 0 here: the channels differ, so mx + mn is above 0 and 2 - mx - mn is
    // too.
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // The largest channel picks a third of the colour circle, and the difference of the other two
    // the place within it. Adding 6 where green is below blue keeps the hue from going negative:
    // (255, 0, 128) gives about 5.498, or 329.9 degrees.
    if (r == mx)
      h = (g - b) / d + (g < b ? 6 : 0);
    else if (g == mx)
      h = (b - r) / d + 2;
    else
      h = (r - g) / d + 4;
    h *= 60;
  }
  Hue = h;
  Saturation = s * 100;
  Lightness = l * 100;
}

double RelativeLuminance(const TLumoraWebColor& C) {
  // Undoes the sRGB transfer curve, because the weights below apply to linear light; near black
  // the curve is a straight line.
  auto lin = [](uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  // The weights add up to 1, so white gives 1. Alpha is ignored, and the current-colour marker
  // counts as black.
  return 0.2126 * lin(C.R) + 0.7152 * lin(C.G) + 0.0722 * lin(C.B);
}

double ContrastRatio(const TLumoraWebColor& A, const TLumoraWebColor& B) {
  const double a = RelativeLuminance(A), b = RelativeLuminance(B);
  // Taking the larger luminance on top makes the order of the arguments irrelevant, and the 0.05
  // keeps the divisor above 0 for black. Grey 808080 on white gives 1.05 / 0.266, about 3.95.
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}
