// The CSS value parsers: one or a few component values to typed values (lengths under acceptance masks,
// calc(), min(), max() and clamp(), angles, colours, URLs, positions, sizes, border and font parts, grid
// track sizes).
//
// The property grammar and the shorthands are built from these. Each is a pure function of its input
// (the math routines also read the calc base in force, TLumoraCalcBaseScope); none stores anything, and
// each answers false on input it does not take. Token lists are component values without whitespace
// tokens unless a routine says otherwise.
#pragma once

#include "render/css/css_tokenizer.h"
#include "render/graphics/css_length.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The length acceptance mask of ParseLengthToken.
enum : uint32_t {
  lmDimension = 1,    // a number with a unit, and math functions
  lmPercentage = 2,   // percentages, and math functions
  lmNumber = 4,       // unitless numbers other than 0
  lmInteger = 8,      // unitless integers other than 0
  lmNonNegative = 16  // negative values refused
};

// The base against which math functions resolve font- and viewport-relative units, in CSS pixels.
struct TLumoraCalcBase {
  float Em = 0;
  float Rem = 0;
  float Ex = 0;
  float Ch = 0;
  float ViewportWidth = 0;
  float ViewportHeight = 0;
};

// The calc base in force (null without one: math functions with relative units then fail to parse).
const TLumoraCalcBase* CurrentCalcBase();
// Puts a calc base in force for its lifetime and restores the previous one afterwards.
class TLumoraCalcBaseScope {
 public:
  explicit TLumoraCalcBaseScope(const TLumoraCalcBase* Base);
  ~TLumoraCalcBaseScope();
  TLumoraCalcBaseScope(const TLumoraCalcBaseScope&) = delete;
  TLumoraCalcBaseScope& operator=(const TLumoraCalcBaseScope&) = delete;

 private:
  const TLumoraCalcBase* Previous_;
};

// The unit words in unit-code order from 1 ("%" is cssUnitsPercentage).
inline constexpr std::string_view kCssUnitList =
    "%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr;cqw;cqh;cqi;cqb;cqmin;cqmax";

// ---- Token access
// The token at Index; null out of range.
TLumoraCssToken* TokenOrNil(TLumoraCssTokenSpan List, int32_t Index);
// The ident's lowered text ("--" names as written); empty for other tokens and null.
std::string IdentOf(const TLumoraCssToken* Token);
// The delimiter character (1 to 127); 0 for anything else.
int32_t DelimOf(const TLumoraCssToken* Token);
// The 0-based position of Word in a ";"-separated List; -1 when absent (or Word is empty).
int32_t KeywordIndex(std::string_view Word, std::string_view List);

// ---- Lengths and numbers
// A length under Mask (lm* bits); KeywordList (";"-separated, may be empty) gives keyword lengths.
bool ParseLengthToken(const TLumoraCssToken* Token, TLumoraCssLength& Length, uint32_t Mask,
                      std::string_view KeywordList = {});
// The arguments of calc().
bool EvaluateCalc(TLumoraCssTokenSpan Arguments, bool NonNegative, bool AllowNumber,
                  TLumoraCssLength& Length);
// min(), max() and clamp(): at most three terms after folding.
bool ParseMathFunction(std::string_view Name, TLumoraCssTokenSpan Arguments, TLumoraCssLength& Length);
bool IsMathFunctionName(std::string_view Name);
// Limit above Limit, -Limit below -Limit, else X (NaN stays NaN).
float ClampAbs(float X, float Limit);

// ---- Keywords
// N := Offset + the ident's position in List.
bool ParseKeywordToken(const TLumoraCssToken* Token, int32_t& N, std::string_view List, int32_t Offset = 0);
bool IsKeywordOneOf(const TLumoraCssLength& Length, int32_t A, int32_t B);

// ---- Angles, colours, URLs
// Degrees from deg, grad, rad, turn, the number 0, and (AllowPercent) percentages of a full turn.
bool ParseAngleToken(const TLumoraCssToken* Token, float& Degrees, bool AllowPercent);
// A hash, a colour name, currentcolor (the current-colour marker), or rgb()/rgba()/hsl()/hsla().
bool ParseColorToken(const TLumoraCssToken* Token, TLumoraWebColor& Color);
// The comma syntax and the space and slash syntax (mixed too). Arguments may hold whitespace tokens.
bool ParseColorFunction(std::string_view Name, TLumoraCssTokenSpan Arguments, TLumoraWebColor& Color);
// A colour, or auto/currentcolor as the current-colour marker.
bool ParseDecorationColor(const TLumoraCssToken* Token, TLumoraWebColor& Color);
// url(x), or url("x")/src("x"); the address trimmed of blanks.
bool ParseUrlToken(const TLumoraCssToken* Token, std::string& Url);
// none (the empty address) or a URL.
bool ParseImageOrNone(const TLumoraCssToken* Token, std::string& Url);
// none, a URL, or a gradient function (not parsed here).
bool IsBackgroundImageToken(const TLumoraCssToken* Token);

// ---- Positions and sizes (keywords left 0, right 1, top 2, bottom 3, center 4)
inline constexpr std::string_view kPositionKeywords = "left;right;top;bottom;center";
bool ParsePositionPair(TLumoraCssTokenSpan List, int32_t& Index, TLumoraCssLength& X, TLumoraCssLength& Y,
                       bool KeywordsToPercent);
bool ParsePositionAndSize(TLumoraCssTokenSpan List, int32_t& Index, TLumoraCssLength& X, TLumoraCssLength& Y,
                          TLumoraCssSize& Size);
// Width keywords 0 auto, 1 cover, 2 contain.
bool ParseBackgroundSizeLayer(TLumoraCssTokenSpan List, int32_t& Index, TLumoraCssSize& Size);

// ---- Border and box parts
inline constexpr std::string_view kBorderStyleKeywords =
    "none;hidden;dotted;dashed;solid;double;groove;ridge;inset;outset";
// thin, medium, thick as 1, 3, 5 px; otherwise a non-negative length.
bool ParseBorderWidthToken(const TLumoraCssToken* Token, TLumoraCssLength& Length);
// Width, style and colour in any order, each at most once (defaults 3 px, none, the current-colour marker).
bool ParseBorderParts(TLumoraCssTokenSpan List, TLumoraCssLength& Width, int32_t& Style,
                      TLumoraWebColor& Color);
bool ParseOneOrTwoLengths(TLumoraCssTokenSpan List, TLumoraCssLength& A, TLumoraCssLength& B, uint32_t Mask);
// One to four values; the count, or 0 when the count is outside 1..4 or a token fails.
int32_t ParseOneToFourLengths(TLumoraCssTokenSpan List, TLumoraCssLength (&Items)[4], uint32_t Mask,
                              std::string_view KeywordList = {});
int32_t ParseOneToFourKeywords(TLumoraCssTokenSpan List, int32_t (&Items)[4], std::string_view KeywordList);
int32_t ParseOneToFourColors(TLumoraCssTokenSpan List, TLumoraWebColor (&Items)[4]);
int32_t ParseOneToFourBorderWidths(TLumoraCssTokenSpan List, TLumoraCssLength (&Items)[4]);

// ---- Fonts
inline constexpr std::string_view kFontSizeKeywords =
    "xx-small;x-small;small;medium;large;x-large;xx-large;smaller;larger";
// normal, bold, bolder, lighter as keywords 0 to 3, or a unitless number from 1 to 1000.
bool ParseFontWeightToken(const TLumoraCssToken* Token, TLumoraCssLength& Length);
// Style, variant and weight in any order, at most three tokens; true when a token was taken.
bool ParseFontPrefix(TLumoraCssTokenSpan List, int32_t& Index, int32_t& Style, int32_t& Variant,
                     TLumoraCssLength& Weight);
bool IsFamilyIdent(const TLumoraCssToken* Token);
// The families from StartIndex, joined with "," (names holding "," or '"' quoted, quotes doubled).
bool ParseFontFamilyList(TLumoraCssTokenSpan List, int32_t StartIndex, std::string& Families);

// ---- Grid
// The keyword that marks a minmax() triple (marker, min, max) in a track list.
inline constexpr int32_t kMinMaxTrackMarker = 32766;
// Appends one track size, or a minmax() triple.
bool ParseTrackSize(const TLumoraCssToken* Token, std::vector<TLumoraCssLength>& Tracks);
