// The program's shared look for HTML views: the 20 colour tokens with their light and dark values, the style
// sheet that declares them as CSS variables (dark values under prefers-color-scheme: dark), the style sheet
// of the content classes of the message box and the About box, and the reader of text resources.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum TStyleToken : uint8_t {
  stAccent,
  stLink,
  stTrack,
  stOrange,
  stOrangeInk,
  stRed,
  stFillInfo,
  stFillGood,
  stFillBad,
  stFillDim,
  stChip,
  stNoteInk,
  stPlainBg,
  stPlainBd,
  stAttnBg,
  stAttnBd,
  stGoodBg,
  stGoodBd,
  stBadBg,
  stBadBd,
};
constexpr size_t kStyleTokenCount = 20;

// One token: the CSS variable's name without "--", and its colours as $RRGGBB.
struct TStyleTokenDef {
  std::string_view CssName;
  uint32_t Light;
  uint32_t Dark;
};
extern const TStyleTokenDef StyleTokens[kStyleTokenCount];

// The token's colour for the light or dark scheme, as $RRGGBB.
uint32_t StyleTokenColor(TStyleToken Token, bool Dark);
// "html{--accent:#4f8a00;--link:#0070a8;...}" with every token in table order.
std::string BuildStyleVariables(bool Dark);
// The light variables, then the dark ones inside "@media (prefers-color-scheme: dark){...}".
const std::string& SharedStyleSheet();
// The content classes of dialogs (.row, .note, .bar, ...), one rule after another without spaces.
std::string_view DialogStyleSheet();
// The text of the program's resource Name without the characters below 33 at either end; empty when there
// is no such resource.
std::string LoadResourceText(std::string_view Name);
