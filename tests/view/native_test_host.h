// The native host as its tests drive it: a clock the test sets, program resources the test supplies, and
// the @font-face rules of the asking document given directly.
#pragma once

#include "render/css/font_face.h"
#include "render/view/native_container.h"

#include <map>
#include <string>

class TTestNativeContainer : public TLumoraNativeContainer {
 public:
  using TLumoraNativeContainer::TLumoraNativeContainer;

  uint64_t Now = 1000000;                        // the failure memory's clock, in milliseconds
  std::map<std::string, TBytes> Resources;       // "@NAME" images, by the upper-case name
  TLumoraFontFaceRegistry* FontFaces = nullptr;  // the rules of every document that asks

 protected:
  uint64_t ClockMs() const override { return Now; }
  std::span<const uint8_t> ResourceBytes(std::string_view Name) const override {
    const auto it = Resources.find(std::string(Name));
    return it != Resources.end() ? std::span<const uint8_t>(it->second) : std::span<const uint8_t>();
  }
  TLumoraFontFaceRegistry* FontFaceRegistryOf(TLumoraDocumentBase*) const override { return FontFaces; }
};
