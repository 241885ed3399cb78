// Which children of a parent hold which CSS counters, for the nearest-earlier-sibling lookup.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

class TLumoraElement;

// Valid while the parent's child generation is unchanged. Positions are indexes into the child list;
// Holders keeps, per counter name, the positions of the children whose own counters hold it, ascending.
// A child whose counter went away may stay listed: lookups check the holder they find and rebuild.
struct TCounterHolderIndex {
  uint64_t Generation = 0;
  bool Valid = false;
  std::unordered_map<const TLumoraElement*, int32_t> Position;
  std::unordered_map<int32_t, std::vector<int32_t>> Holders;
};
