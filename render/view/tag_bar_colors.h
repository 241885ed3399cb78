// The colour rules of the tag bar: every colour a tag pill, the empty message and the scroll bars are painted
// in, derived from a tag's own colour and the control's background.
//
// All functions are pure. Hue is in degrees, saturation and lightness in percent (0 to 100); luminance is
// the sRGB relative luminance (0 to 1). "Dark" always means IsDarkColor of the control's background.
#pragma once

#include "render/graphics/default_tag_palette.h"
#include "render/graphics/web_color.h"

#include <cstdint>

void TagRgbToHsl(uint8_t R, uint8_t G, uint8_t B, float& Hue, float& Saturation, float& Lightness);
// Each channel × 255 rounded half to even and held within 0..255, whatever the inputs (NaN included).
TLumoraWebColor TagHslToColor(float Hue, float Saturation, float Lightness, uint8_t Alpha);
TLumoraWebColor TagMixColor(const TLumoraWebColor& A, const TLumoraWebColor& B, float T);
TLumoraWebColor TagWithAlpha(const TLumoraWebColor& Color, uint8_t Alpha);
float TagLuminance(const TLumoraWebColor& Color);
// Not fully transparent and a luminance of at most 0.22 (grey 128 is dark, grey 130 is not).
bool IsDarkColor(const TLumoraWebColor& Color);
// The colour's hue, its saturation capped at MaxSaturation, the given lightness; opaque.
TLumoraWebColor ToneColor(const TLumoraWebColor& Color, float MaxSaturation, float Lightness);

// Pill fills of the unchecked states and of a disabled bar.
TLumoraWebColor NormalFillColor(const TLumoraWebColor& Color, bool DarkBackground);
TLumoraWebColor HoverFillColor(const TLumoraWebColor& Color, bool DarkBackground);
TLumoraWebColor PressedFillColor(const TLumoraWebColor& Color, bool DarkBackground);
TLumoraWebColor DisabledFillColor(const TLumoraWebColor& Color, bool DarkBackground);
// Filled: near-black on light tag colours (luminance above 0.5), else white. Not filled: a deep (light
// background) or pale (dark background) tone of the tag colour.
TLumoraWebColor PillTextColor(const TLumoraWebColor& Color, bool Filled, bool DarkBackground);
TLumoraWebColor PillBorderColor(const TLumoraWebColor& Color);
TLumoraWebColor CheckedBorderColor(const TLumoraWebColor& Color);
// Half-way towards white on a dark colour, towards black otherwise (the empty message on the background).
TLumoraWebColor MutedContrastColor(const TLumoraWebColor& Color);
// The scroll-bar thumb and track greys for a background.
TLumoraWebColor ScrollArrowColor(const TLumoraWebColor& Background);
TLumoraWebColor ScrollButtonColor(const TLumoraWebColor& Background);
