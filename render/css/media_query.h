// Media queries: the features a host reports and against which media query lists are evaluated.
#pragma once

#include <cstdint>

// Media-type codes: 0 unrecognised, then the position in "all;print;screen;tty;tv;projection;handheld;
// braille;embossed;aural;speech" counted from 1.
enum : uint8_t {
  mtUnknown = 0,
  mtAll = 1,
  mtPrint = 2,
  mtScreen = 3,
  mtTty = 4,
  mtTv = 5,
  mtProjection = 6,
  mtHandheld = 7,
  mtBraille = 8,
  mtEmbossed = 9,
  mtAural = 10,
  mtSpeech = 11,
};

// What the host reports about its output (TLumoraContainer::GetMediaFeatures). Sizes are CSS pixels.
struct TLumoraMediaFeatures {
  uint8_t MediaType = mtUnknown;
  float Width = 0;  // the viewport
  float Height = 0;
  float DeviceWidth = 0;  // the output device
  float DeviceHeight = 0;
  int32_t Color = 0;       // bits per colour component; 0 on a monochrome device
  int32_t ColorIndex = 0;  // entries of the colour lookup table; 0 without one
  int32_t Monochrome = 0;  // bits per pixel of a monochrome device; 0 otherwise
  float Resolution = 0;    // dots per inch
  bool DarkColorScheme = false;

  void Clear() { *this = TLumoraMediaFeatures{}; }
};
