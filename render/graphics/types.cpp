// Geometry records, layout records, the binary-content test and 2D matrices.
#include "render/graphics/types.h"

#include <cmath>
#include <numbers>

namespace {
// Narrowing comes last: the geometry here is computed in double, so a sum of several terms is
// rounded to float once and not after each step.
float F(double V) { return static_cast<float>(V); }
double Rad(double Degrees) { return Degrees * std::numbers::pi / 180.0; }
}  // namespace

float TLumoraPosition::Right() const { return F(static_cast<double>(X) + Width); }
float TLumoraPosition::Bottom() const { return F(static_cast<double>(Y) + Height); }

bool TLumoraPosition::DoesIntersect(const TLumoraPosition& B) const {
  return X <= B.Right() && B.X <= Right() && Y <= B.Bottom() && B.Y <= Bottom();
}

bool TLumoraPosition::IsPointInside(float PX, float PY) const {
  return PX >= X && PX < Right() && PY >= Y && PY < Bottom();
}

void TLumoraPosition::RoundToPixels() {
  const double x = std::nearbyint(X), y = std::nearbyint(Y);
  // The far edges are rounded from the old position and size, and the new sizes follow from the
  // rounded edges, so boxes that touched still touch. X 0.4 with Width 10.2 gives edges 0 and 11,
  // hence Width 11; rounding the width itself would give 10.
  const double r = std::nearbyint(static_cast<double>(X) + Width);
  const double b = std::nearbyint(static_cast<double>(Y) + Height);
  X = F(x);
  Y = F(y);
  Width = F(r - x);
  Height = F(b - y);
}

void TLumoraPosition::Inflate(const TLumoraMargins& M) {
  X = F(static_cast<double>(X) - M.Left);
  Y = F(static_cast<double>(Y) - M.Top);
  Width = F(static_cast<double>(Width) + M.Left + M.Right);
  Height = F(static_cast<double>(Height) + M.Top + M.Bottom);
}

void TLumoraPosition::Deflate(const TLumoraMargins& M) {
  X = F(static_cast<double>(X) + M.Left);
  Y = F(static_cast<double>(Y) + M.Top);
  Width = F(static_cast<double>(Width) - M.Left - M.Right);
  Height = F(static_cast<double>(Height) - M.Top - M.Bottom);
}

void TLumoraBlockConstraints::Init() {
  using V = TLumoraConstraintValue;
  // A default-constructed record holds fixed zeros throughout; Init is what turns the sizes into
  // auto and the limits into none.
  Width = RenderWidth = Height = V::Create(0, V::ckAuto);
  MinWidth = MaxWidth = MinHeight = MaxHeight = V::Create(0, V::ckNone);
  ContextIndex = 0;
  SizeMode = 0;
}

void TLumoraBlockConstraints::WithWidth(const TLumoraBlockConstraints& Source, TLumoraBlockConstraints& Dest,
                                        float NewWidth, uint32_t Flags) {
  const TLumoraBlockConstraints src = Source;  // Dest may be Source
  Dest = src;
  // Only the values change, the kinds stay. Width 200 with RenderWidth 180 and a NewWidth of 300
  // gives 300 - (200 - 180) = 280.
  Dest.RenderWidth.Value =
      F(static_cast<double>(NewWidth) - (static_cast<double>(src.Width.Value) - src.RenderWidth.Value));
  Dest.Width.Value = NewWidth;
  Dest.SizeMode = Flags | (src.SizeMode & 4);
}

void TLumoraBlockConstraints::WithSize(const TLumoraBlockConstraints& Source, TLumoraBlockConstraints& Dest,
                                       float NewWidth, float NewHeight, uint32_t Flags) {
  WithWidth(Source, Dest, NewWidth, Flags);
  Dest.Height.Value = NewHeight;
}

bool IsBinaryContent(std::string_view Text) {
  const size_t n = Text.size() < 4096 ? Text.size() : 4096;
  for (size_t i = 0; i < n; ++i) {
    // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
    // pass the b <= 8 test, so UTF-8 text would count as binary.
    const auto b = static_cast<uint8_t>(Text[i]);
    if (b <= 8 || (b >= 14 && b <= 31)) return true;
  }
  return false;
}

TLumoraMatrix MatrixIdentity() { return TLumoraMatrix{}; }

TLumoraMatrix MatrixMultiply(const TLumoraMatrix& M, const TLumoraMatrix& N) {
  using D = double;
  TLumoraMatrix r;
  r.M11 = F(D(M.M11) * N.M11 + D(M.M21) * N.M12);
  r.M12 = F(D(M.M12) * N.M11 + D(M.M22) * N.M12);
  r.M21 = F(D(M.M11) * N.M21 + D(M.M21) * N.M22);
  r.M22 = F(D(M.M12) * N.M21 + D(M.M22) * N.M22);
  // N's translation passes through M's linear part, so the order matters: M scaling by 2 and N
  // moving by 10 give DX 20, the reverse gives 10.
  r.DX = F(D(M.M11) * N.DX + D(M.M21) * N.DY + M.DX);
  r.DY = F(D(M.M12) * N.DX + D(M.M22) * N.DY + M.DY);
  return r;
}

void MatrixTransformPoint(const TLumoraMatrix& M, float X, float Y, float& OutX, float& OutY) {
  const double x = X, y = Y;
  OutX = F(M.M11 * x + M.M21 * y + M.DX);
  OutY = F(M.M12 * x + M.M22 * y + M.DY);
}

bool MatrixInvert(const TLumoraMatrix& M, TLumoraMatrix& R) {
  const double det = static_cast<double>(M.M11) * M.M22 - static_cast<double>(M.M12) * M.M21;
  if (!(std::fabs(det) >= 1e-9)) return false;  // NaN fails too
  // The result is built in a local, so R may be the same object as M.
  TLumoraMatrix r;
  r.M11 = F(M.M22 / det);
  r.M12 = F(-M.M12 / det);
  r.M21 = F(-M.M21 / det);
  r.M22 = F(M.M11 / det);
  // Undoes the translation in the inverted scale: for a scale of 2 and DX 10, det is 4 and DX
  // becomes -10 * 2 / 4 = -5, which takes 2x + 10 back to x.
  r.DX = F((static_cast<double>(M.DY) * M.M21 - static_cast<double>(M.DX) * M.M22) / det);
  r.DY = F((static_cast<double>(M.DX) * M.M12 - static_cast<double>(M.DY) * M.M11) / det);
  R = r;
  return true;
}

TLumoraMatrix MatrixTranslate(float TX, float TY) { return TLumoraMatrix{1, 0, 0, 1, TX, TY}; }
TLumoraMatrix MatrixScale(float SX, float SY) { return TLumoraMatrix{SX, 0, 0, SY, 0, 0}; }

TLumoraMatrix MatrixRotate(float Angle) {
  const double a = Rad(Angle);
  const double c = std::cos(a), s = std::sin(a);
  return TLumoraMatrix{F(c), F(s), F(-s), F(c), 0, 0};
}

TLumoraMatrix MatrixRotateAt(float Angle, float CX, float CY) {
  // Applied from right to left: the centre moves to the origin, the rotation happens there, and
  // the centre moves back, so (CX, CY) stays in place.
  return MatrixMultiply(MatrixMultiply(MatrixTranslate(CX, CY), MatrixRotate(Angle)),
                        MatrixTranslate(-CX, -CY));
}

TLumoraMatrix MatrixSkew(float AngleX, float AngleY) {
  // AngleX fills M21, the share of y added to x: at 45 degrees (0, 10) goes to about (10, 10).
  return TLumoraMatrix{1, F(std::tan(Rad(AngleY))), F(std::tan(Rad(AngleX))), 1, 0, 0};
}
