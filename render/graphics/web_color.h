// The rendering engine's colour value and its text forms.
//
// Every part of the program that paints passes colours as TLumoraWebColor: straight (not premultiplied)
// red, green, blue and alpha bytes, plus a marker for the CSS keyword "currentcolor" that whoever resolves
// styles replaces by the element's text colour.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The widget library's 32-bit colour: $00BBGGRR for plain colours; a value with the top byte $FF names a
// system colour by its index in the low byte (clBtnFace is $FF00000F).
using TColor = int32_t;

// The widget library's colours the controls name: plain colours and system colours (top byte $FF, the index
// in the low byte being the widget library's system-colour number). clNone and clDefault are not colours: a
// control with either takes its parent's colour.
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clScrollBar = static_cast<TColor>(0xFF000000);
inline constexpr TColor clWindow = static_cast<TColor>(0xFF000005);
inline constexpr TColor clWindowText = static_cast<TColor>(0xFF000008);
inline constexpr TColor clHighlight = static_cast<TColor>(0xFF00000D);
inline constexpr TColor clHighlightText = static_cast<TColor>(0xFF00000E);
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000F);
inline constexpr TColor clBtnShadow = static_cast<TColor>(0xFF000010);
inline constexpr TColor clGrayText = static_cast<TColor>(0xFF000011);
inline constexpr TColor clBtnText = static_cast<TColor>(0xFF000012);
inline constexpr TColor clInfoText = static_cast<TColor>(0xFF000017);
inline constexpr TColor clInfoBk = static_cast<TColor>(0xFF000018);
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

struct TLumoraWebColor {
  uint8_t R = 0;
  uint8_t G = 0;
  uint8_t B = 0;
  uint8_t A = 0;
  bool IsCurrentColor = false;

  static TLumoraWebColor Create(uint8_t R, uint8_t G, uint8_t B, uint8_t A = 255) {
    return TLumoraWebColor{R, G, B, A, false};
  }
  static TLumoraWebColor Transparent() { return Create(0, 0, 0, 0); }
  static TLumoraWebColor Black() { return Create(0, 0, 0, 255); }
  static TLumoraWebColor White() { return Create(255, 255, 255, 255); }
  // The current-colour marker: opaque black with IsCurrentColor set.
  static void SetCurrentColor(TLumoraWebColor& C) { C = TLumoraWebColor{0, 0, 0, 255, true}; }
  static TLumoraWebColor CurrentColor() { return TLumoraWebColor{0, 0, 0, 255, true}; }

  // R, G, B and A compared; the current-colour marker is not (it equals opaque black).
  static bool Equals(const TLumoraWebColor& C1, const TLumoraWebColor& C2) {
    return C1.R == C2.R && C1.G == C2.G && C1.B == C2.B && C1.A == C2.A;
  }
  static bool NotEquals(const TLumoraWebColor& C1, const TLumoraWebColor& C2) { return !Equals(C1, C2); }
  friend bool operator==(const TLumoraWebColor& C1, const TLumoraWebColor& C2) { return Equals(C1, C2); }

  // Upper-case hexadecimal without "#": RRGGBBAA, or RRGGBB when the colour is fully transparent.
  static std::string ToHex(const TLumoraWebColor& C);
  // From C1 (T = 0) to C2 (T = 1); T clamped to 0..1; each channel rounded half to even.
  static TLumoraWebColor Mix(const TLumoraWebColor& C1, const TLumoraWebColor& C2, double T);
  static TLumoraWebColor WithAlpha(const TLumoraWebColor& C, uint8_t A) { return Create(C.R, C.G, C.B, A); }
};

// Resolves a TColor to $00BBGGRR. Plain colours pass unchanged (top byte cleared); system colours go through
// the resolver the desktop layer installs with SetSystemColorResolver, or a built-in light palette before
// that.
uint32_t ColorToRGB(TColor Color);
// Installs (or with an empty function removes) the system-colour lookup: it gets the system colour's index
// (the low byte) and returns $00BBGGRR. Called once by the desktop layer at start-up.
void SetSystemColorResolver(std::function<uint32_t(int Index)> Resolver);

TLumoraWebColor WebColorFromTColor(TColor Color, uint8_t Alpha);

// "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", with or without "#". False leaves C untouched.
bool TryParseHexColor(std::string_view Text, TLumoraWebColor& C);
// One of the 148 CSS colour names or "transparent", any ASCII case. False sets C to (0, 0, 0, 0).
bool TryGetNamedColor(std::string_view Name, TLumoraWebColor& C);
// An attribute or property value: trimmed, then "currentcolor", hexadecimal or a colour name. Empty text
// gives false with C untouched; any other failure sets C to (0, 0, 0, 0). rgb() and hsl() are the CSS
// parser's business.
bool TryParseWebColor(std::string_view Text, TLumoraWebColor& C);

// Hue in degrees, saturation and lightness in percent; channels come back as 0.0-1.0.
void HslToRgb(double Hue, double Saturation, double Lightness, double& R, double& G, double& B);
// Hue in degrees 0-360, saturation and lightness in percent 0-100.
void RgbToHsl(uint8_t R, uint8_t G, uint8_t B, double& Hue, double& Saturation, double& Lightness);
// The sRGB relative luminance, 0.0-1.0.
double RelativeLuminance(const TLumoraWebColor& C);
// The contrast ratio of two opaque colours, (L1 + 0.05) / (L2 + 0.05) with L1 the lighter one's relative
// luminance: 1 for equal colours, 21 for black on white. Text reads well from 4.5.
double ContrastRatio(const TLumoraWebColor& A, const TLumoraWebColor& B);

// The named-colour table as shipped (name, six or eight hexadecimal digits), "transparent" first.
struct TDefColor {
  const char* Name;
  const char* Rgb;
};
extern const TDefColor kDefColors[149];
