// The positions of a parent's children that the structural pseudo-classes read.
#pragma once

#include "render/css/string_id.h"
#include "render/dom/html_tag.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

inline bool IsGeneratedBox(const TLumoraElement* E) {
  const int32_t tag = E->GetTagId();
  return tag == lsid__tag_before || tag == lsid__tag_after;
}

// Text runs, comments and ::before/::after boxes do not count as siblings for the structural tests.
inline bool CountsAsSibling(const TLumoraElement* E) {
  return !IsTextRun(E) && !E->IsComment() && !IsGeneratedBox(E);
}

// Positions of a parent's children for the structural pseudo-classes: 1-based among the children that
// count, and among those with the same tag, from the start and from the end; 0 for children that do not
// count. Rebuilt when the child list has changed since.
struct TNthCache {
  uint64_t Generation = 0;
  std::vector<int32_t> Pos, PosOfType, LastPos, LastPosOfType;
  int32_t Total = 0;
  std::unordered_map<int32_t, int32_t> TotalByTag;

  void Build(const std::vector<TLumoraElement*>& Children) {
    const size_t n = Children.size();
    Pos.assign(n, 0);
    PosOfType.assign(n, 0);
    LastPos.assign(n, 0);
    LastPosOfType.assign(n, 0);
    Total = 0;
    TotalByTag.clear();
    for (size_t i = 0; i < n; ++i) {
      if (!CountsAsSibling(Children[i])) continue;
      Pos[i] = ++Total;
      PosOfType[i] = ++TotalByTag[Children[i]->GetTagId()];
    }
    for (size_t i = 0; i < n; ++i) {
      if (!Pos[i]) continue;
      LastPos[i] = Total - Pos[i] + 1;
      LastPosOfType[i] = TotalByTag[Children[i]->GetTagId()] - PosOfType[i] + 1;
    }
  }
};
