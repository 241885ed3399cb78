// The colour rules of the tag bar.
#include "render/view/tag_bar_colors.h"

#include <cmath>

// Derives the tag bar's colours from a tag colour and a background. The tonal rules run through
// ToneColor, which goes from RGB to HSL, limits saturation, replaces lightness and converts back;
// the border rules only change alpha. Luminance, not HSL lightness, decides between dark and light
// variants. No state is kept, so the functions can be called in any order.
void TagRgbToHsl(uint8_t R, uint8_t G, uint8_t B, float& Hue, float& Saturation, float& Lightness) {
  double h = 0, s = 0, l = 0;
  RgbToHsl(R, G, B, h, s, l);
  Hue = static_cast<float>(h);
  Saturation = static_cast<float>(s);
  Lightness = static_cast<float>(l);
}

TLumoraWebColor TagHslToColor(float Hue, float Saturation, float Lightness, uint8_t Alpha) {
  double r = 0, g = 0, b = 0;
  HslToRgb(Hue, Saturation, Lightness, r, g, b);
  auto channel = [](double V) -> uint8_t {
    const double c = std::nearbyint(V * 255);
    // Both range tests come before the cast, because converting an out-of-range double to uint8_t
    // is undefined. An input of 0.5 gives 127.5 and rounds to the even 128.
    if (!(c > 0)) return 0;  // NaN too
    return c >= 255 ? 255 : static_cast<uint8_t>(c);
  };
  return TLumoraWebColor::Create(channel(r), channel(g), channel(b), Alpha);
}

TLumoraWebColor TagMixColor(const TLumoraWebColor& A, const TLumoraWebColor& B, float T) {
  return TLumoraWebColor::Mix(A, B, T);
}

TLumoraWebColor TagWithAlpha(const TLumoraWebColor& Color, uint8_t Alpha) {
  return TLumoraWebColor::WithAlpha(Color, Alpha);
}

float TagLuminance(const TLumoraWebColor& Color) { return static_cast<float>(RelativeLuminance(Color)); }

bool IsDarkColor(const TLumoraWebColor& Color) { return Color.A != 0 && TagLuminance(Color) <= 0.22f; }

TLumoraWebColor ToneColor(const TLumoraWebColor& Color, float MaxSaturation, float Lightness) {
  float h = 0, s = 0, l = 0;
  TagRgbToHsl(Color.R, Color.G, Color.B, h, s, l);
  // A cap, not a target: with a limit of 45, a saturation of 80 becomes 45 while 30 stays 30, so
  // greyish tags don't turn vivid.
  if (s > MaxSaturation) s = MaxSaturation;
  return TagHslToColor(h, s, Lightness, 255);
}

// Lightness runs 92, 85, 75 for normal, hover and pressed on a light background and 22, 28, 36 on
// a dark one. Keep both series in step so that each state stands out more than the last.
TLumoraWebColor NormalFillColor(const TLumoraWebColor& Color, bool DarkBackground) {
  return ToneColor(Color, 45, DarkBackground ? 22 : 92);
}

TLumoraWebColor HoverFillColor(const TLumoraWebColor& Color, bool DarkBackground) {
  return ToneColor(Color, 55, DarkBackground ? 28 : 85);
}

TLumoraWebColor PressedFillColor(const TLumoraWebColor& Color, bool DarkBackground) {
  return ToneColor(Color, 60, DarkBackground ? 36 : 75);
}

TLumoraWebColor DisabledFillColor(const TLumoraWebColor& Color, bool DarkBackground) {
  float h = 0, s = 0, l = 0;
  TagRgbToHsl(Color.R, Color.G, Color.B, h, s, l);
  // Saturation is set here, not capped, so disabled tags differ from each other only in hue.
  return TagHslToColor(h, 10, DarkBackground ? 24 : 90, 255);
}

TLumoraWebColor PillTextColor(const TLumoraWebColor& Color, bool Filled, bool DarkBackground) {
  if (Filled)
    return TagLuminance(Color) > 0.5f ? TLumoraWebColor::Create(30, 30, 30, 255) : TLumoraWebColor::White();
  return ToneColor(Color, 70, DarkBackground ? 85 : 25);
}

TLumoraWebColor PillBorderColor(const TLumoraWebColor& Color) { return TagWithAlpha(Color, 200); }

TLumoraWebColor CheckedBorderColor(const TLumoraWebColor& Color) { return TagWithAlpha(Color, 80); }

TLumoraWebColor MutedContrastColor(const TLumoraWebColor& Color) {
  return TagMixColor(Color, IsDarkColor(Color) ? TLumoraWebColor::White() : TLumoraWebColor::Black(), 0.5f);
}

namespace {
// The limit is 0.5, not IsDarkColor's 0.22: grey 160, with a luminance near 0.35, isn't dark but
// still gets the light grey 208.
uint8_t ScrollGrey(const TLumoraWebColor& Background) { return TagLuminance(Background) > 0.5f ? 128 : 208; }
}  // namespace

TLumoraWebColor ScrollArrowColor(const TLumoraWebColor& Background) {
  const uint8_t g = ScrollGrey(Background);
  return TLumoraWebColor::Create(g, g, g, 160);
}

TLumoraWebColor ScrollButtonColor(const TLumoraWebColor& Background) {
  const uint8_t g = ScrollGrey(Background);
  return TLumoraWebColor::Create(g, g, g, 24);
}
