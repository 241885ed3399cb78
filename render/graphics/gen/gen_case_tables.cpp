// Build-time generator of the case mapping tables, read from the build machine's Unicode Character Database.
//
// usage: gen_case_tables UnicodeData.txt SpecialCasing.txt DerivedCoreProperties.txt OUT.inc
// Writes, each sorted by code point:
//   kUpperCaseMap, kLowerCaseMap    the simple mappings (UnicodeData.txt fields 12 and 13), one character
//                                   to one character;
//   kUpperSpecial, kLowerSpecial    the unconditional one-to-many mappings of SpecialCasing.txt (ß → SS);
//                                   the language-dependent and context-dependent rows are left out;
//   kCasedRanges, kCaseIgnorableRanges   the properties Cased and Case_Ignorable, for the final sigma.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using TMap = std::vector<std::pair<uint32_t, uint32_t>>;
using TRanges = std::vector<std::pair<uint32_t, uint32_t>>;
struct TSpecial {
  uint32_t From;
  std::vector<uint32_t> To;
};

std::string Strip(const std::string& S) {
  const size_t a = S.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  const size_t b = S.find_last_not_of(" \t");
  return S.substr(a, b - a + 1);
}

std::vector<std::string> Fields(const std::string& Line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    const size_t semi = Line.find(';', start);
    out.push_back(Strip(Line.substr(start, semi == std::string::npos ? std::string::npos : semi - start)));
    if (semi == std::string::npos) return out;
    start = semi + 1;
  }
}

bool ParseHex(const std::string& Text, uint32_t& Value) {
  if (Text.empty() || Text.size() > 6) return false;
  Value = 0;
  for (const char c : Text) {
    uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F')
      d = static_cast<uint32_t>(c - 'A' + 10);
    else
      return false;
    Value = Value * 16 + d;
  }
  return Value <= 0x10FFFF;
}

bool ParseHexList(const std::string& Text, std::vector<uint32_t>& Values) {
  std::istringstream in(Text);
  std::string word;
  Values.clear();
  while (in >> word) {
    uint32_t v;
    if (!ParseHex(word, v)) return false;
    Values.push_back(v);
  }
  return !Values.empty() && Values.size() <= 3;
}

std::string WithoutComment(std::string Line) {
  const size_t hash = Line.find('#');
  if (hash != std::string::npos) Line.resize(hash);
  return Line;
}

bool Fail(const std::string& What) {
  std::cerr << "gen_case_tables: " << What << "\n";
  return false;
}

bool ReadUnicodeData(const char* Path, TMap& Upper, TMap& Lower) {
  std::ifstream in(Path);
  if (!in) return Fail(std::string("cannot read ") + Path);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(line);
    if (f.size() < 14) continue;
    uint32_t cp = 0, mapped = 0;
    if (!ParseHex(f[0], cp)) return Fail("bad line: " + line);
    if (!f[12].empty()) {
      if (!ParseHex(f[12], mapped)) return Fail("bad line: " + line);
      Upper.emplace_back(cp, mapped);
    }
    if (!f[13].empty()) {
      if (!ParseHex(f[13], mapped)) return Fail("bad line: " + line);
      Lower.emplace_back(cp, mapped);
    }
  }
  if (Upper.empty() || Lower.empty()) return Fail(std::string("no case mappings in ") + Path);
  return true;
}

// Rows: code; lower; title; upper; (condition list;) # comment. Only rows without conditions are taken.
bool ReadSpecialCasing(const char* Path, std::vector<TSpecial>& Upper, std::vector<TSpecial>& Lower) {
  std::ifstream in(Path);
  if (!in) return Fail(std::string("cannot read ") + Path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f = Fields(WithoutComment(line));
    if (f.size() < 5) continue;
    if (f.size() > 5 && !f[4].empty()) continue;  // a condition: language or context
    uint32_t cp = 0;
    std::vector<uint32_t> lower, upper;
    if (!ParseHex(f[0], cp) || !ParseHexList(f[1], lower) || !ParseHexList(f[3], upper))
      return Fail("bad line: " + line);
    if (upper.size() > 1) Upper.push_back({cp, upper});
    if (lower.size() > 1) Lower.push_back({cp, lower});
  }
  if (Upper.empty()) return Fail(std::string("no special casing in ") + Path);
  return true;
}

bool ReadProperty(const char* Path, const std::string& Name, TRanges& Ranges) {
  std::ifstream in(Path);
  if (!in) return Fail(std::string("cannot read ") + Path);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = Fields(WithoutComment(line));
    if (f.size() < 2 || f[1] != Name) continue;
    uint32_t lo = 0, hi = 0;
    const size_t dots = f[0].find("..");
    if (!ParseHex(f[0].substr(0, dots), lo) ||
        (dots != std::string::npos && !ParseHex(f[0].substr(dots + 2), hi)))
      return Fail("bad line: " + line);
    Ranges.emplace_back(lo, dots == std::string::npos ? lo : hi);
  }
  if (Ranges.empty()) return Fail("no " + Name + " in " + Path);
  std::sort(Ranges.begin(), Ranges.end());
  TRanges merged;
  for (const auto& r : Ranges) {
    if (!merged.empty() && r.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  Ranges = std::move(merged);
  return true;
}

void WritePairs(std::ofstream& Out, const char* Type, const char* Name, const TMap& Map) {
  Out << "static constexpr " << Type << " " << Name << "[] = {\n";
  char buf[64];
  for (const auto& [a, b] : Map) {
    std::snprintf(buf, sizeof buf, "    {0x%04X, 0x%04X},\n", a, b);
    Out << buf;
  }
  Out << "};\n";
}

void WriteSpecial(std::ofstream& Out, const char* Name, std::vector<TSpecial> Map) {
  std::sort(Map.begin(), Map.end(), [](const TSpecial& A, const TSpecial& B) { return A.From < B.From; });
  Out << "static constexpr TSpecialCase " << Name << "[] = {\n";
  char buf[96];
  for (const TSpecial& s : Map) {
    std::snprintf(buf, sizeof buf, "    {0x%04X, %zu, {0x%04X, 0x%04X, 0x%04X}},\n", s.From, s.To.size(),
                  s.To[0], s.To.size() > 1 ? s.To[1] : 0, s.To.size() > 2 ? s.To[2] : 0);
    Out << buf;
  }
  Out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr
        << "usage: gen_case_tables UnicodeData.txt SpecialCasing.txt DerivedCoreProperties.txt OUT.inc\n";
    return 2;
  }
  TMap upper, lower;
  std::vector<TSpecial> upperSpecial, lowerSpecial;
  TRanges cased, ignorable;
  if (!ReadUnicodeData(argv[1], upper, lower) || !ReadSpecialCasing(argv[2], upperSpecial, lowerSpecial) ||
      !ReadProperty(argv[3], "Cased", cased) || !ReadProperty(argv[3], "Case_Ignorable", ignorable))
    return 1;
  std::sort(upper.begin(), upper.end());
  std::sort(lower.begin(), lower.end());
  std::ofstream out(argv[4]);
  out << "// Generated at build time from the Unicode Character Database; do not edit.\n";
  WritePairs(out, "TCaseMapping", "kUpperCaseMap", upper);
  WritePairs(out, "TCaseMapping", "kLowerCaseMap", lower);
  WriteSpecial(out, "kUpperSpecial", upperSpecial);
  WriteSpecial(out, "kLowerSpecial", lowerSpecial);
  WritePairs(out, "TCaseRange", "kCasedRanges", cased);
  WritePairs(out, "TCaseRange", "kCaseIgnorableRanges", ignorable);
  return out.good() ? 0 : 1;
}
