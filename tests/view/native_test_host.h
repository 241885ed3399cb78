// The native host as its tests drive it: a clock the test sets and program resources the test supplies.
#pragma once

#include "render/view/native_container.h"

#include <map>
#include <string>

class TTestNativeContainer : public TLumoraNativeContainer {
 public:
  using TLumoraNativeContainer::TLumoraNativeContainer;

  uint64_t Now = 1000000;                   // the failure memory's clock, in milliseconds
  std::map<std::string, TBytes> Resources;  // "@NAME" images, by the upper-case name

 protected:
  uint64_t ClockMs() const override { return Now; }
  std::span<const uint8_t> ResourceBytes(std::string_view Name) const override {
    const auto it = Resources.find(std::string(Name));
    return it != Resources.end() ? std::span<const uint8_t>(it->second) : std::span<const uint8_t>();
  }
};
