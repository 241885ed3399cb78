// Pins the fonts that a test binary which draws text sees: a fontconfig file whose only font folder holds
// links to a fixed set of the fonts scripts/install-deps installs (DejaVu Sans, Sans Mono and Serif;
// Liberation Sans and Mono). Liberation Serif is left out on purpose: the graphics memory-font test adds it.
//
// The pinning is a global test environment, registered in every binary that calls TestFontsError().
#pragma once

#include <string>

inline const char* kDejaVuSansFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char* kLiberationSerifFile = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

// Sets FONTCONFIG_FILE for the whole test process before anything reads fonts (a global test environment).
// Empty when the fonts are missing; tests that need them skip with this reason.
const std::string& TestFontsError();
