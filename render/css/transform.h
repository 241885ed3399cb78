// The transform and transform-origin texts as 2-D operations and an origin.
//
// Only 2-D effects are kept: 3-D functions are reduced to their 2-D part (translate3d, scale3d, rotate3d
// about the z axis, the 2-D part of matrix3d) or approximated (rotateX and rotateY as a scale), and the rest
// (perspective, translateZ, ...) is dropped. Malformed text never fails: unknown functions and functions
// with too few arguments are skipped, numbers that do not read give 0 and lengths 0 px, and reading stops at
// the first name without "(".
#pragma once

#include "render/css/css_properties.h"

#include <string_view>

// Comma-separated arguments, names and units in any ASCII case.
TLumoraTransformOps ParseTransformList(std::string_view Text);
// Keywords (left, right, top, bottom, center) as percentages, other words as lengths; 50 % 50 % by default.
void ParseTransformOrigin(std::string_view Text, TLumoraCssLength& X, TLumoraCssLength& Y);
