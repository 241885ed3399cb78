// The process-wide name table.
#include "render/css/string_id.h"

#include "base/strings.h"

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>

namespace {

// The header expands the same include into the enumeration, so the text at index i belongs to
// identifier i.
const char* const kFixedNames[] = {
#define LUMORA_STRING_ID(Name) "lsid_" #Name,
#include "render/css/string_id_names.inc"
#undef LUMORA_STRING_ID
};
static_assert(std::size(kFixedNames) == kFixedStringIdCount);

// With is_transparent here and std::equal_to<> in Ids, a lookup by string_view builds no temporary
// std::string.
struct TNameHash {
  using is_transparent = void;
  size_t operator()(std::string_view S) const { return std::hash<std::string_view>()(S); }
};

// Lasting names by identifier (a deque, so that references handed out stay valid as it grows), the names
// documents brought by identifier, and identifiers by name. See string_id.h for which names last.
struct TDocumentName {
  std::string Name;
  bool Lasting = false;  // asked for in a lasting scope: kept when the documents' names go
};

struct TStringTable {
  std::deque<std::string> Names;
  std::unordered_map<int32_t, TDocumentName> DocumentNames;
  std::unordered_map<std::string, int32_t, TNameHash, std::equal_to<>> Ids;
  // Grows with each document name and is not reset when they are dropped, so a stale identifier
  // cannot come to name something new.
  int32_t NextDocumentId = kFirstDocumentStringId;
  int32_t Documents = 0;
  int32_t LastingScopes = 0;
  int32_t EmptyId = -1;
  int32_t StarId = -1;
};

int32_t Intern(TStringTable& T, std::string_view Name) {
  if (auto it = T.Ids.find(Name); it != T.Ids.end()) {
    // A document name asked for in a lasting scope keeps the identifier that may already be stored
    // elsewhere. The mark alone changes, and ReleaseDocumentStringIds then skips the name.
    if (T.LastingScopes > 0 && it->second >= kFirstDocumentStringId)
      T.DocumentNames.at(it->second).Lasting = true;
    return it->second;
  }
  // Once NextDocumentId reaches INT32_MAX, new names go to the lasting table below instead of
  // overflowing the counter.
  if (T.Documents > 0 && T.LastingScopes == 0 && T.NextDocumentId < INT32_MAX) {
    const int32_t id = T.NextDocumentId++;
    T.Ids.emplace(Name, id);
    T.DocumentNames.emplace(id, TDocumentName{std::string(Name)});
    return id;
  }
  // The identifier is the index the name is about to take in Names, which is how StringIdToName
  // finds it.
  const auto id = static_cast<int32_t>(T.Names.size());
  T.Names.emplace_back(Name);
  T.Ids.emplace(T.Names.back(), id);
  return id;
}

bool HasUpperAscii(std::string_view S) {
  for (char c : S)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

bool IsCustomPropertyName(std::string_view Name) { return Name.size() > 2 && Name.starts_with("--"); }

TStringTable BuildTable() {
  TStringTable t;
  // Fixed names go in first, so that each lands at the index equal to its enumerator. Intern may
  // append only after that.
  for (int32_t i = 0; i < kFixedStringIdCount; ++i) {
    std::string name = StringIdEnumName(i);
    t.Names.push_back(name);
    t.Ids.emplace(std::move(name), i);
  }
  // Intern is given t directly: calling StringTable() here would re-enter the static that is still
  // being built.
  t.EmptyId = Intern(t, "");
  t.StarId = Intern(t, "*");
  return t;
}

TStringTable& StringTable() {
  static TStringTable table = BuildTable();
  return table;
}

}  // namespace

void InitStringIds() { StringTable(); }

std::string StringIdEnumName(int32_t Id) {
  if (Id < 0 || Id >= kFixedStringIdCount) return {};
  std::string_view member = kFixedNames[Id];
  // For example "lsid_background_color" gives "background-color".
  if (member.size() > 5 && member.starts_with("lsid_")) member.remove_prefix(5);
  std::string name(member);
  for (char& c : name)
    if (c == '_') c = '-';
  return name;
}

int32_t InternStringId(std::string_view Name) { return Intern(StringTable(), Name); }

int32_t NameToStringId(std::string_view Name) {
  // A name without capitals is looked up as it stands, which saves the lowered copy.
  if (IsCustomPropertyName(Name) || !HasUpperAscii(Name)) return Intern(StringTable(), Name);
  return Intern(StringTable(), LowerCase(Name));
}

const std::string& StringIdToName(int32_t Id) {
  static const std::string kEmpty;
  const TStringTable& t = StringTable();
  if (Id >= kFirstDocumentStringId) {
    const auto it = t.DocumentNames.find(Id);
    return it == t.DocumentNames.end() ? kEmpty : it->second.Name;
  }
  if (Id < 0 || static_cast<size_t>(Id) >= t.Names.size()) return kEmpty;
  return t.Names[static_cast<size_t>(Id)];
}

void RetainDocumentStringIds() { ++StringTable().Documents; }

void ReleaseDocumentStringIds() {
  TStringTable& t = StringTable();
  // A release without a matching retain is ignored. With two documents alive, the first release
  // leaves the count at 1 and drops nothing.
  if (t.Documents == 0 || --t.Documents > 0) return;
  for (auto it = t.DocumentNames.begin(); it != t.DocumentNames.end();) {
    if (it->second.Lasting) {
      ++it;
      continue;
    }
    // Ids must be cleaned first, while the name that serves as its key still exists; the next line
    // destroys that text.
    t.Ids.erase(it->second.Name);
    it = t.DocumentNames.erase(it);
  }
}

size_t DocumentStringIdCount() {
  size_t n = 0;
  for (const auto& [id, name] : StringTable().DocumentNames) n += name.Lasting ? 0 : 1;
  return n;
}

// A count and not a flag, so that scopes can nest: the inner one ending leaves the outer one in
// force.
TLumoraLastingStringIds::TLumoraLastingStringIds() { ++StringTable().LastingScopes; }
TLumoraLastingStringIds::~TLumoraLastingStringIds() { --StringTable().LastingScopes; }

bool IsPropertyName(std::string_view Name) {
  if (IsCustomPropertyName(Name)) return true;
  const TStringTable& t = StringTable();
  const auto it = HasUpperAscii(Name) ? t.Ids.find(LowerCase(Name)) : t.Ids.find(Name);
  // This range test relies on the property names standing together in the include.
  return it != t.Ids.end() && it->second >= kFirstPropertyStringId && it->second <= kLastPropertyStringId;
}

int32_t EmptyStringId() { return StringTable().EmptyId; }
int32_t StarStringId() { return StringTable().StarId; }
