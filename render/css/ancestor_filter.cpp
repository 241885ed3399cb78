// The ancestor filter and the ancestor hashes of selectors.
#include "render/css/ancestor_filter.h"

#include "render/css/css_selector.h"
#include "render/css/string_id.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint8_t kCounterLimit = std::numeric_limits<uint8_t>::max();

}  // namespace

uint32_t AncestorNameHash(TLumoraAncestorNameKind Kind, int32_t NameId) {
  // A multiplicative mix of the id and its kind; the two slots the filter reads are its low 24 bits.
  uint64_t x = (static_cast<uint64_t>(static_cast<uint32_t>(NameId)) << 2) | Kind;
  x *= 0x9E3779B97F4A7C15ull;
  const uint32_t h = static_cast<uint32_t>(x >> 32);
  return h == 0 ? 1 : h;
}

TLumoraAncestorHashes SelectorAncestorHashes(const TLumoraCssSelector& Selector) {
  // Gathered by kind, each kind in order from the subject outwards, then taken ids first.
  TLumoraAncestorHashes ids{}, classes{}, types{};
  size_t nIds = 0, nClasses = 0, nTypes = 0;
  auto add = [](TLumoraAncestorHashes& List, size_t& N, uint32_t H) {
    if (N < List.size() && std::find(List.begin(), List.begin() + N, H) == List.begin() + N) List[N++] = H;
  };
  for (const TLumoraCssSelector* s = &Selector; s->Left; s = s->Left.get()) {
    if (s->Combinator != scDescendant && s->Combinator != scChild) continue;
    const TLumoraCompoundSelector* c = s->Left->Compound.get();
    if (!c) continue;
    for (const auto& item : c->Items) {
      if (item->Kind == skId) add(ids, nIds, AncestorNameHash(ankId, item->NameId));
      if (item->Kind == skClass) add(classes, nClasses, AncestorNameHash(ankClass, item->NameId));
    }
    if (c->TagId != StarStringId()) add(types, nTypes, AncestorNameHash(ankType, c->TagId));
  }
  TLumoraAncestorHashes out{};
  size_t n = 0;
  for (const auto& [list, count] :
       {std::pair{&ids, nIds}, std::pair{&classes, nClasses}, std::pair{&types, nTypes}})
    for (size_t i = 0; i < count && n < out.size(); ++i) out[n++] = (*list)[i];
  return out;
}

void TLumoraAncestorFilter::Push(uint32_t Hash) {
  for (const uint32_t slot : {Slot1(Hash), Slot2(Hash)})
    if (Counters_[slot] < kCounterLimit) ++Counters_[slot];
}

void TLumoraAncestorFilter::Pop(uint32_t Hash) {
  // A counter at its limit may stand for more names than it counted: it stays.
  for (const uint32_t slot : {Slot1(Hash), Slot2(Hash)})
    if (Counters_[slot] < kCounterLimit && Counters_[slot] > 0) --Counters_[slot];
}
