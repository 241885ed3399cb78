// The ancestor filter: a counting Bloom filter of the ids, classes and types of the elements above the one
// being styled, and the hashes a selector asks of its ancestors, so that a rule whose ancestor part names an
// id, class or type that no ancestor has is refused without walking up the tree.
//
// The cascade keeps one filter while it styles a tree top down: an element's names go in (Push) before its
// children are styled and come out (Pop) after. A rule is kept with the hashes of at most
// kMaxAncestorHashes names from the compounds its descendant and child combinators reach (ids first, then
// classes, then types); MayMatch is false only when one of them is certainly missing. Every answer of false
// is exact: a counter is never below the number of names in the filter that set it (a counter that
// reaches its limit stays there).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class TLumoraCssSelector;

// Kinds of names the filter holds (they share one table of interned names, so the kind is hashed too).
enum TLumoraAncestorNameKind : uint8_t { ankType = 1, ankId = 2, ankClass = 3 };

inline constexpr size_t kMaxAncestorHashes = 4;

// The names a rule asks of its ancestors, as hashes; 0 ends the list.
using TLumoraAncestorHashes = std::array<uint32_t, kMaxAncestorHashes>;

// The hash of an interned name of a kind; never 0.
uint32_t AncestorNameHash(TLumoraAncestorNameKind Kind, int32_t NameId);

// The names Selector asks of its ancestors: the ids, classes and types of the compounds left of a
// descendant or child combinator (those left of a sibling combinator are siblings, not ancestors), at most
// kMaxAncestorHashes of them, ids before classes before types.
TLumoraAncestorHashes SelectorAncestorHashes(const TLumoraCssSelector& Selector);

class TLumoraAncestorFilter {
 public:
  TLumoraAncestorFilter() { Clear(); }
  void Clear() { Counters_.fill(0); }
  void Push(uint32_t Hash);
  // Hash must have been pushed and not popped since.
  void Pop(uint32_t Hash);
  // False when some name of Hashes is in none of the pushed elements.
  bool MayMatch(const TLumoraAncestorHashes& Hashes) const {
    for (const uint32_t h : Hashes) {
      if (h == 0) return true;
      if (Counters_[Slot1(h)] == 0 || Counters_[Slot2(h)] == 0) return false;
    }
    return true;
  }

 private:
  static constexpr uint32_t kBits = 12;
  static constexpr uint32_t kMask = (1u << kBits) - 1;
  static uint32_t Slot1(uint32_t H) { return H & kMask; }
  static uint32_t Slot2(uint32_t H) { return (H >> kBits) & kMask; }
  std::array<uint8_t, 1u << kBits> Counters_;
};
