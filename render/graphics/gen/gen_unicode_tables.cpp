// Build-time generator of the Unicode tables the graphics layer needs, read from the Unicode Character
// Database text files of the build machine.
//
// usage: gen_unicode_tables GraphemeBreakProperty.txt OUT.inc
// Writes the grapheme-extend ranges (properties Extend, SpacingMark and ZWJ), sorted, with adjacent and
// overlapping ranges merged, and the database version taken from the file's first line.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: gen_unicode_tables GraphemeBreakProperty.txt OUT.inc\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "gen_unicode_tables: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::string line, version = "unknown";
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  bool first = true;
  while (std::getline(in, line)) {
    if (first) {
      first = false;
      // "# GraphemeBreakProperty-15.0.0.txt"
      const size_t dash = line.find('-'), dot = line.rfind(".txt");
      if (line.rfind("# GraphemeBreakProperty-", 0) == 0 && dash != std::string::npos &&
          dot != std::string::npos)
        version = line.substr(dash + 1, dot - dash - 1);
    }
    const size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    const size_t semi = line.find(';');
    if (semi == std::string::npos) continue;
    std::string cps = line.substr(0, semi), prop = line.substr(semi + 1);
    std::istringstream ps(prop);
    ps >> prop;
    if (prop != "Extend" && prop != "SpacingMark" && prop != "ZWJ") continue;
    uint32_t lo = 0, hi = 0;
    const size_t dots = cps.find("..");
    try {
      lo = static_cast<uint32_t>(std::stoul(cps.substr(0, dots), nullptr, 16));
      hi = dots == std::string::npos ? lo
                                     : static_cast<uint32_t>(std::stoul(cps.substr(dots + 2), nullptr, 16));
    } catch (const std::exception&) {
      std::cerr << "gen_unicode_tables: bad line: " << line << "\n";
      return 1;
    }
    ranges.emplace_back(lo, hi);
  }
  if (ranges.empty()) {
    std::cerr << "gen_unicode_tables: no grapheme-extend ranges in " << argv[1] << "\n";
    return 1;
  }
  std::sort(ranges.begin(), ranges.end());
  std::vector<std::pair<uint32_t, uint32_t>> merged;
  for (const auto& r : ranges) {
    if (!merged.empty() && r.first <= merged.back().second + 1)
      merged.back().second = std::max(merged.back().second, r.second);
    else
      merged.push_back(r);
  }
  std::ofstream out(argv[2]);
  out << "// Generated at build time from GraphemeBreakProperty.txt; do not edit.\n";
  out << "#define LUMORA_UCD_VERSION \"" << version << "\"\n";
  out << "static constexpr TCodePointRange kGraphemeExtend[] = {\n";
  char buf[64];
  for (const auto& r : merged) {
    std::snprintf(buf, sizeof buf, "    {0x%04X, 0x%04X},\n", r.first, r.second);
    out << buf;
  }
  out << "};\n";
  return out.good() ? 0 : 1;
}
