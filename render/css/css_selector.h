// Selectors: the parsed form of selector lists that matching reads, and the record an element keeps of the
// selectors that matched it.
#pragma once

#include <memory>
#include <vector>

class TLumoraCssSelector;

// An owning list of selectors.
using TLumoraCssSelectorList = std::vector<std::unique_ptr<TLumoraCssSelector>>;

// A selector that matched an element structurally at the last cascade, kept by the element to re-check
// after a hover, active or focus change. Applied: the selector's rule was applied when last matched.
struct TLumoraUsedSelector {
  TLumoraCssSelector* Selector = nullptr;  // not owned
  bool Applied = false;
  static TLumoraUsedSelector Create(TLumoraCssSelector* Selector, bool Applied) {
    return TLumoraUsedSelector{Selector, Applied};
  }
};
