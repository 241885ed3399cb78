// Named character references: the generated table and its two dictionaries.
#include "render/dom/html_entities.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// Answers questions about HTML character references from compiled-in tables. LookupEntity and
// IsLegacyEntity go through two hash containers, each filled from its table when first asked for
// and then only read. FixNumericReference needs neither of them; it repairs a number by range
// checks and a small replacement table.
struct TLumoraEntityRecord {
  std::string_view Name;
  int32_t CodePoint1;
  int32_t CodePoint2;
};

#include "html_entities_table.inc"

// The counts size the containers and are what the two size functions report, so they must match
// the tables.
static_assert(std::size(kEntityTable) == kEntityCount);
static_assert(std::size(kLegacyEntityNames) == kLegacyEntityCount);

// The dictionaries are made once, with room for every entry, on the first lookup.
const std::unordered_map<std::string_view, TLumoraEntityData>& EntityDictionary() {
  // Initialisation of a function-local static runs once even when several threads make the first
  // call. The keys are views, so the names are not copied.
  static const std::unordered_map<std::string_view, TLumoraEntityData> dictionary = [] {
    std::unordered_map<std::string_view, TLumoraEntityData> d;
    d.reserve(kEntityCount);
    for (const TLumoraEntityRecord& r : kEntityTable)
      d.emplace(r.Name, TLumoraEntityData{r.CodePoint1, r.CodePoint2});
    return d;
  }();
  return dictionary;
}

const std::unordered_set<std::string_view>& LegacyEntitySet() {
  static const std::unordered_set<std::string_view> set = [] {
    std::unordered_set<std::string_view> s;
    s.reserve(kLegacyEntityCount);
    for (std::string_view n : kLegacyEntityNames) s.insert(n);
    return s;
  }();
  return set;
}

// What the numeric references 0x80 to 0x9F stand for (Windows-1252; undefined positions map to themselves).
constexpr uint16_t kC1Replacements[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

bool LookupEntity(std::string_view Name, TLumoraEntityData& Data) {
  const auto& d = EntityDictionary();
  const auto it = d.find(Name);
  // On a miss Data keeps what the caller had in it.
  if (it == d.end()) return false;
  Data = it->second;
  return true;
}

bool IsLegacyEntity(std::string_view Name) { return LegacyEntitySet().contains(Name); }

uint32_t FixNumericReference(uint32_t Value) {
  // The offset from 0x80 is the index: 0x85 reads entry 5 and gives 0x2026.
  if (Value >= 0x80 && Value <= 0x9F) return kC1Replacements[Value - 0x80];
  if (Value == 0 || Value > 0x10FFFF || (Value >= 0xD800 && Value <= 0xDFFF)) return 0xFFFD;
  return Value;
}

size_t EntityTableSize() { return kEntityCount; }
size_t LegacyEntityCount() { return kLegacyEntityCount; }
