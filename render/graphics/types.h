// Small value records of the rendering engine: points, rectangles, edges, font metrics, layout records,
// CSS unit codes, the binary-content test and 2D affine matrices.
//
// All lengths are floating-point CSS pixels (96 per inch). Every record is a plain value copied by
// assignment.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

// The most pixels of any one bitmap the engine makes or decodes: surfaces, captures, images, decoded frames
// and animation canvases (64 Mi pixels, 256 MiB at four bytes each).
inline constexpr int64_t kLumoraMaxPixels = 67108864;

struct TLumoraPointF {
  float X = 0;
  float Y = 0;
  static TLumoraPointF Create(float X, float Y) { return TLumoraPointF{X, Y}; }
};
inline TLumoraPointF PointF(float X, float Y) { return TLumoraPointF{X, Y}; }

struct TLumoraMargins {
  float Left = 0;
  float Right = 0;
  float Top = 0;
  float Bottom = 0;
  float Width() const { return Left + Right; }
  float Height() const { return Top + Bottom; }
  void Clear() { *this = TLumoraMargins{}; }
};

// A rectangle; Right is X + Width and Bottom is Y + Height.
struct TLumoraPosition {
  float X = 0;
  float Y = 0;
  float Width = 0;
  float Height = 0;

  static TLumoraPosition Create(float X, float Y, float Width, float Height) {
    return TLumoraPosition{X, Y, Width, Height};
  }
  float Right() const;
  float Bottom() const;
  void MoveTo(float NewX, float NewY) {
    X = NewX;
    Y = NewY;
  }
  void Clear() { *this = TLumoraPosition{}; }
  // Both sizes 0 (a 0 × 5 rectangle is not empty).
  bool IsEmpty() const { return Width == 0 && Height == 0; }
  // Closed edges: rectangles that only touch intersect.
  bool DoesIntersect(const TLumoraPosition& Other) const;
  // Half-open: the right and bottom edges are outside.
  bool IsPointInside(float PX, float PY) const;
  // Rounds the edges (not the sizes) to whole pixels, half to even.
  void RoundToPixels();
  void Inflate(const TLumoraMargins& M);
  void Deflate(const TLumoraMargins& M);
};

// A font's vertical metrics. Ascent and Descent each hold half of the font's line gap (LineGap), so that
// Height is their sum; the glyphs' own area (an inline box's content area) is Height - LineGap, from
// LineGap / 2 below the top.
struct TLumoraFontMetrics {
  float FontSize = 0;
  float Height = 0;
  float Ascent = 0;
  float Descent = 0;
  float LineGap = 0;
  float XHeight = 0;
  float ChWidth = 0;
  float SubShift = 0;
  float SuperShift = 0;
  bool Valid = false;

  // The distance of the baseline from the bottom of a line box.
  float BaseLine() const { return Descent; }
  void ComputeScriptShifts() {
    SubShift = 0.25f * Ascent;
    SuperShift = 0.35f * Ascent;
  }
  void Clear() { *this = TLumoraFontMetrics{}; }
};

enum TLumoraElementFloat : uint8_t { efNone, efLeft, efRight };
enum TLumoraElementClear : uint8_t { ecNone, ecLeft, ecRight, ecBoth };
enum TLumoraColorScheme : uint8_t { lcsAuto, lcsLight, lcsDark };

enum TLumoraCssUnits : uint8_t {
  cssUnitsNone,
  cssUnitsPercentage,
  cssUnitsIn,
  cssUnitsCm,
  cssUnitsMm,
  cssUnitsEm,
  cssUnitsEx,
  cssUnitsPt,
  cssUnitsPc,
  cssUnitsPx,
  cssUnitsVw,
  cssUnitsVh,
  cssUnitsVmin,
  cssUnitsVmax,
  cssUnitsRem,
  cssUnitsCh,
  cssUnitsFr,
  cssUnitsCqw,
  cssUnitsCqh,
  cssUnitsCqi,
  cssUnitsCqb,
  cssUnitsCqmin,
  cssUnitsCqmax,
  cssUnitsCalc,
};

// The layout engine's floated box; Element points at its render item and is not owned.
struct TLumoraFloatedBox {
  TLumoraPosition Pos;
  TLumoraElementFloat FloatSide = efNone;
  TLumoraElementClear ClearSide = ecNone;
  void* Element = nullptr;
  int32_t Context = 0;
  float MinWidth = 0;
};

struct TLumoraConstraintValue {
  enum : uint8_t { ckFixed = 0, ckPercent = 1, ckAuto = 2, ckNone = 3 };
  float Value = 0;
  uint8_t Kind = ckFixed;
  static TLumoraConstraintValue Create(float Value, uint8_t Kind) {
    return TLumoraConstraintValue{Value, Kind};
  }
};

struct TLumoraBlockConstraints {
  TLumoraConstraintValue Width;
  TLumoraConstraintValue RenderWidth;
  TLumoraConstraintValue MinWidth;
  TLumoraConstraintValue MaxWidth;
  TLumoraConstraintValue Height;
  TLumoraConstraintValue MinHeight;
  TLumoraConstraintValue MaxHeight;
  int32_t ContextIndex = 0;
  // Flags: 1 the width is the box's own, 2 so is the height, 4 a content measurement (passed down to
  // everything inside), 8 a flex item measured at this width although a length basis sizes it.
  uint32_t SizeMode = 0;

  void Init();
  // Dest is Source with a new width; the render width keeps its distance from the width; SizeMode becomes
  // Flags plus Source's flag 4.
  static void WithWidth(const TLumoraBlockConstraints& Source, TLumoraBlockConstraints& Dest, float NewWidth,
                        uint32_t Flags);
  static void WithSize(const TLumoraBlockConstraints& Source, TLumoraBlockConstraints& Dest, float NewWidth,
                       float NewHeight, uint32_t Flags);
};

// One remembered answer about a band of heights [Key, Key + Band) (a single height when Band is 0).
struct TLumoraCachedLineValue {
  float Key = 0;
  float Band = 0;
  float Value = 0;
  bool IsValid = false;
  bool IsDefault = false;
  void Clear() { *this = TLumoraCachedLineValue{}; }
  void Invalidate() { IsValid = IsDefault = false; }
  bool Holds(float AtKey, float AtBand) const { return IsValid && Key == AtKey && Band == AtBand; }
  void SetValue(float NewKey, float NewValue, float NewBand = 0) {
    Key = NewKey;
    Band = NewBand;
    Value = NewValue;
    IsValid = true;
  }
};

struct TLumoraBaselineOffset {
  float Offset = 0;
  uint8_t Kind = 0;  // 0 none, 1 measured from the top, 2 measured from the bottom
  void Clear() { *this = TLumoraBaselineOffset{}; }
  static TLumoraBaselineOffset Create(float Offset, uint8_t Kind) {
    return TLumoraBaselineOffset{Offset, Kind};
  }
  float OffsetFromTop(float BoxHeight) const { return Kind == 1 ? Offset : BoxHeight - Offset; }
  void Shift(float A, float B) {
    if (Kind == 1)
      Offset = -A;
    else if (Kind == 2)
      Offset = B;
  }
  void LimitTop(float& Top) const {
    if (Kind == 0 && Offset < Top) Top = Offset;
  }
};

class TLumoraOptionalFloat {
 public:
  static TLumoraOptionalFloat CreateDefault(float V) {
    TLumoraOptionalFloat r;
    r.Value_ = V;
    r.IsDefault_ = true;
    return r;
  }
  void Assign(float V) {
    Value_ = V;
    IsDefault_ = false;
  }
  bool IsDefault() const { return IsDefault_; }
  float Value() const { return Value_; }

 private:
  float Value_ = 0;
  bool IsDefault_ = false;
};

// Raised by the document loader for content that is not text.
class ELumoraBinaryContent : public std::runtime_error {
 public:
  ELumoraBinaryContent() : std::runtime_error("Binary content") {}
};

// True when one of the first 4096 bytes is a control byte other than TAB, LF, VT, FF and CR.
bool IsBinaryContent(std::string_view Text);

// A 2D affine transform: (x, y) maps to (M11·x + M21·y + DX, M12·x + M22·y + DY).
struct TLumoraMatrix {
  float M11 = 1;
  float M12 = 0;
  float M21 = 0;
  float M22 = 1;
  float DX = 0;
  float DY = 0;
};

TLumoraMatrix MatrixIdentity();
// N first, then M.
TLumoraMatrix MatrixMultiply(const TLumoraMatrix& M, const TLumoraMatrix& N);
void MatrixTransformPoint(const TLumoraMatrix& M, float X, float Y, float& OutX, float& OutY);
// False (R untouched) when the determinant's magnitude is below 1e-9.
bool MatrixInvert(const TLumoraMatrix& M, TLumoraMatrix& R);
TLumoraMatrix MatrixTranslate(float TX, float TY);
TLumoraMatrix MatrixScale(float SX, float SY);
// Angles in degrees.
TLumoraMatrix MatrixRotate(float Angle);
TLumoraMatrix MatrixRotateAt(float Angle, float CX, float CY);
TLumoraMatrix MatrixSkew(float AngleX, float AngleY);
