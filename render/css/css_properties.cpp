// The computed-style record's construction and value getters.
#include "render/css/css_properties.h"

#include "render/css/gradient.h"

#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <string>
#include <type_traits>

namespace {

template <class T>
struct TIsVector : std::false_type {};
template <class T>
struct TIsVector<std::vector<T>> : std::true_type {};
template <class T>
struct TIsOwned : std::false_type {};
template <class T>
struct TIsOwned<std::unique_ptr<T>> : std::true_type {};
template <class T, class U>
concept IsA = std::same_as<std::remove_const_t<T>, U>;

template <class T>
auto Bits(T X) {
  return std::bit_cast<std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>(X);
}

// The three operations walked over two records' values in step (Walk): the walk asks the operation about
// each list's length (Size) and each owned object's presence (Present) before it enters them, and hands it
// every number, keyword, pointer and string (Leaf).

// Writes B's values into A.
struct TCopyValues {
  template <class T>
  void Leaf(T& A, const T& B) {
    A = B;
  }
  template <class T>
  bool Size(std::vector<T>& A, const std::vector<T>& B) {
    A.resize(B.size());
    return true;
  }
  template <class T>
  bool Present(std::unique_ptr<T>& A, const std::unique_ptr<T>& B) {
    if (!B) {
      A.reset();
      return false;
    }
    if (!A) A = std::make_unique<T>();
    return true;
  }
};

// Same stays true while every value of A equals B's (numbers bit for bit).
struct TCompareValues {
  bool Same = true;
  template <class T>
  void Leaf(const T& A, const T& B) {
    if constexpr (std::is_floating_point_v<T>)
      Same = Same && Bits(A) == Bits(B);
    else
      Same = Same && A == B;
  }
  template <class T>
  bool Size(const std::vector<T>& A, const std::vector<T>& B) {
    Same = Same && A.size() == B.size();
    return Same;
  }
  template <class T>
  bool Present(const std::unique_ptr<T>& A, const std::unique_ptr<T>& B) {
    Same = Same && !A == !B;
    return Same && B;
  }
};

// Mixes every value of B into Hash (walked with A and B the same record).
struct THashValues {
  size_t Hash = 0;
  void Mix(size_t V) { Hash ^= V + 0x9e3779b97f4a7c15ULL + (Hash << 6) + (Hash >> 2); }
  template <class T>
  void Leaf(const T&, const T& B) {
    if constexpr (std::is_same_v<T, std::string>)
      Mix(std::hash<std::string>{}(B));
    else if constexpr (std::is_floating_point_v<T>)
      Mix(static_cast<size_t>(Bits(B)));
    else if constexpr (std::is_pointer_v<T>)
      Mix(reinterpret_cast<uintptr_t>(B));
    else
      Mix(static_cast<size_t>(B));
  }
  template <class T>
  bool Size(const std::vector<T>&, const std::vector<T>& B) {
    Mix(B.size());
    return true;
  }
  template <class T>
  bool Present(const std::unique_ptr<T>&, const std::unique_ptr<T>& B) {
    Mix(B ? 1 : 0);
    return B != nullptr;
  }
};

template <class Op, class T>
void Walk(Op& O, T& A, const std::type_identity_t<T>& B);

template <class Op, IsA<TLumoraWebColor> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.R, B.R);
  Walk(O, A.G, B.G);
  Walk(O, A.B, B.B);
  Walk(O, A.A, B.A);
  Walk(O, A.IsCurrentColor, B.IsCurrentColor);
}

template <class Op, IsA<TLumoraCssLength> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.Value, B.Value);
  Walk(O, A.Percent, B.Percent);
  Walk(O, A.Keyword, B.Keyword);
  Walk(O, A.Units, B.Units);
  Walk(O, A.KeywordFlag, B.KeywordFlag);
  Walk(O, A.MathKind, B.MathKind);
  Walk(O, A.MathArgCount, B.MathArgCount);
  Walk(O, A.MathPx, B.MathPx);
  Walk(O, A.MathPercent, B.MathPercent);
}

template <class Op, IsA<TLumoraCssSize> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.Width, B.Width);
  Walk(O, A.Height, B.Height);
}

template <class Op, IsA<TLumoraFontMetrics> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.FontSize, B.FontSize);
  Walk(O, A.Height, B.Height);
  Walk(O, A.Ascent, B.Ascent);
  Walk(O, A.Descent, B.Descent);
  Walk(O, A.LineGap, B.LineGap);
  Walk(O, A.XHeight, B.XHeight);
  Walk(O, A.ChWidth, B.ChWidth);
  Walk(O, A.SubShift, B.SubShift);
  Walk(O, A.SuperShift, B.SuperShift);
  Walk(O, A.Valid, B.Valid);
}

template <class Op, IsA<TLumoraTransformOp> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.Kind, B.Kind);
  Walk(O, A.TranslateX, B.TranslateX);
  Walk(O, A.TranslateY, B.TranslateY);
  Walk(O, A.A, B.A);
  Walk(O, A.B, B.B);
  Walk(O, A.C, B.C);
  Walk(O, A.D, B.D);
  Walk(O, A.E, B.E);
  Walk(O, A.F, B.F);
}

template <class Op, IsA<TLumoraGradientColorStop> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.IsHint, B.IsHint);
  Walk(O, A.Color, B.Color);
  Walk(O, A.Position, B.Position);
  Walk(O, A.HasPosition, B.HasPosition);
  Walk(O, A.Angle, B.Angle);
  Walk(O, A.HasAngle, B.HasAngle);
}

template <class Op, IsA<TLumoraGradient> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.Kind, B.Kind);
  Walk(O, A.Flags, B.Flags);
  Walk(O, A.Angle, B.Angle);
  Walk(O, A.Stops, B.Stops);
  Walk(O, A.PositionX, B.PositionX);
  Walk(O, A.PositionY, B.PositionY);
  Walk(O, A.Shape, B.Shape);
  Walk(O, A.SizeKeyword, B.SizeKeyword);
  Walk(O, A.SizeX, B.SizeX);
  Walk(O, A.SizeY, B.SizeY);
  Walk(O, A.FromAngle, B.FromAngle);
  Walk(O, A.ColorSpace, B.ColorSpace);
  Walk(O, A.HueMethod, B.HueMethod);
}

template <class Op, IsA<TLumoraCssImage> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.Kind, B.Kind);
  Walk(O, A.Url, B.Url);
  Walk(O, A.Gradient, B.Gradient);
}

template <class Op, IsA<TLumoraBackground> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.Images, B.Images);
  Walk(O, A.BaseUrl, B.BaseUrl);
  Walk(O, A.Color, B.Color);
  Walk(O, A.Attachments, B.Attachments);
  Walk(O, A.PositionsX, B.PositionsX);
  Walk(O, A.PositionsY, B.PositionsY);
  Walk(O, A.Sizes, B.Sizes);
  Walk(O, A.Repeats, B.Repeats);
  Walk(O, A.Clips, B.Clips);
  Walk(O, A.Origins, B.Origins);
}

// Every value field of the record, in declaration order.
template <class Op, IsA<TLumoraCssProperties> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  Walk(O, A.Position, B.Position);
  Walk(O, A.Display, B.Display);
  Walk(O, A.Visibility, B.Visibility);
  Walk(O, A.UserSelect, B.UserSelect);
  Walk(O, A.TextAlign, B.TextAlign);
  Walk(O, A.Overflow, B.Overflow);
  Walk(O, A.OverflowX, B.OverflowX);
  Walk(O, A.WhiteSpace, B.WhiteSpace);
  Walk(O, A.Appearance, B.Appearance);
  Walk(O, A.BoxSizing, B.BoxSizing);
  Walk(O, A.VerticalAlign, B.VerticalAlign);
  Walk(O, A.Float, B.Float);
  Walk(O, A.Clear, B.Clear);
  Walk(O, A.TextTransform, B.TextTransform);
  Walk(O, A.OverflowWrap, B.OverflowWrap);
  Walk(O, A.BorderCollapse, B.BorderCollapse);
  Walk(O, A.TableLayout, B.TableLayout);
  Walk(O, A.CaptionSide, B.CaptionSide);
  Walk(O, A.ListStyleType, B.ListStyleType);
  Walk(O, A.ListStylePosition, B.ListStylePosition);
  Walk(O, A.FontStyle, B.FontStyle);
  Walk(O, A.FontVariant, B.FontVariant);
  Walk(O, A.FlexDirection, B.FlexDirection);
  Walk(O, A.FlexWrap, B.FlexWrap);
  Walk(O, A.JustifyContent, B.JustifyContent);
  Walk(O, A.AlignItems, B.AlignItems);
  Walk(O, A.AlignSelf, B.AlignSelf);
  Walk(O, A.AlignContent, B.AlignContent);
  Walk(O, A.JustifyItems, B.JustifyItems);
  Walk(O, A.JustifySelf, B.JustifySelf);
  Walk(O, A.Width, B.Width);
  Walk(O, A.Height, B.Height);
  Walk(O, A.MinWidth, B.MinWidth);
  Walk(O, A.MinHeight, B.MinHeight);
  Walk(O, A.MaxWidth, B.MaxWidth);
  Walk(O, A.MaxHeight, B.MaxHeight);
  Walk(O, A.TextIndent, B.TextIndent);
  Walk(O, A.BorderSpacingX, B.BorderSpacingX);
  Walk(O, A.BorderSpacingY, B.BorderSpacingY);
  Walk(O, A.FontSize, B.FontSize);
  Walk(O, A.FontWeight, B.FontWeight);
  Walk(O, A.TextDecorationThickness, B.TextDecorationThickness);
  Walk(O, A.ZIndex, B.ZIndex);
  Walk(O, A.FlexBasis, B.FlexBasis);
  Walk(O, A.RowGap, B.RowGap);
  Walk(O, A.ColumnGap, B.ColumnGap);
  Walk(O, A.GridTemplateColumns, B.GridTemplateColumns);
  Walk(O, A.GridTemplateRows, B.GridTemplateRows);
  Walk(O, A.GridColumnStart, B.GridColumnStart);
  Walk(O, A.GridColumnEnd, B.GridColumnEnd);
  Walk(O, A.GridRowStart, B.GridRowStart);
  Walk(O, A.GridRowEnd, B.GridRowEnd);
  Walk(O, A.MarginLeft, B.MarginLeft);
  Walk(O, A.MarginRight, B.MarginRight);
  Walk(O, A.MarginTop, B.MarginTop);
  Walk(O, A.MarginBottom, B.MarginBottom);
  Walk(O, A.PaddingLeft, B.PaddingLeft);
  Walk(O, A.PaddingRight, B.PaddingRight);
  Walk(O, A.PaddingTop, B.PaddingTop);
  Walk(O, A.PaddingBottom, B.PaddingBottom);
  Walk(O, A.BorderLeftWidth, B.BorderLeftWidth);
  Walk(O, A.BorderLeftStyle, B.BorderLeftStyle);
  Walk(O, A.BorderLeftColor, B.BorderLeftColor);
  Walk(O, A.BorderTopWidth, B.BorderTopWidth);
  Walk(O, A.BorderTopStyle, B.BorderTopStyle);
  Walk(O, A.BorderTopColor, B.BorderTopColor);
  Walk(O, A.BorderRightWidth, B.BorderRightWidth);
  Walk(O, A.BorderRightStyle, B.BorderRightStyle);
  Walk(O, A.BorderRightColor, B.BorderRightColor);
  Walk(O, A.BorderBottomWidth, B.BorderBottomWidth);
  Walk(O, A.BorderBottomStyle, B.BorderBottomStyle);
  Walk(O, A.BorderBottomColor, B.BorderBottomColor);
  Walk(O, A.BorderTopLeftRadiusX, B.BorderTopLeftRadiusX);
  Walk(O, A.BorderTopLeftRadiusY, B.BorderTopLeftRadiusY);
  Walk(O, A.BorderTopRightRadiusX, B.BorderTopRightRadiusX);
  Walk(O, A.BorderTopRightRadiusY, B.BorderTopRightRadiusY);
  Walk(O, A.BorderBottomRightRadiusX, B.BorderBottomRightRadiusX);
  Walk(O, A.BorderBottomRightRadiusY, B.BorderBottomRightRadiusY);
  Walk(O, A.BorderBottomLeftRadiusX, B.BorderBottomLeftRadiusX);
  Walk(O, A.BorderBottomLeftRadiusY, B.BorderBottomLeftRadiusY);
  Walk(O, A.Left, B.Left);
  Walk(O, A.Top, B.Top);
  Walk(O, A.Right, B.Right);
  Walk(O, A.Bottom, B.Bottom);
  Walk(O, A.OutlineWidth, B.OutlineWidth);
  Walk(O, A.OutlineStyle, B.OutlineStyle);
  Walk(O, A.OutlineColor, B.OutlineColor);
  Walk(O, A.Color, B.Color);
  Walk(O, A.TextDecorationColor, B.TextDecorationColor);
  Walk(O, A.TextEmphasisColor, B.TextEmphasisColor);
  Walk(O, A.Opacity, B.Opacity);
  Walk(O, A.FlexGrow, B.FlexGrow);
  Walk(O, A.FlexShrink, B.FlexShrink);
  Walk(O, A.AspectRatio, B.AspectRatio);
  Walk(O, A.TextDecorationLine, B.TextDecorationLine);
  Walk(O, A.Order, B.Order);
  Walk(O, A.Font, B.Font);
  Walk(O, A.FontFamily, B.FontFamily);
  Walk(O, A.FontMetrics, B.FontMetrics);
  Walk(O, A.TextDecorationStyle, B.TextDecorationStyle);
  Walk(O, A.TextEmphasisStyle, B.TextEmphasisStyle);
  Walk(O, A.TextEmphasisPosition, B.TextEmphasisPosition);
  Walk(O, A.Background, B.Background);
  Walk(O, A.ListStyleImage, B.ListStyleImage);
  Walk(O, A.ListStyleImageBaseUrl, B.ListStyleImageBaseUrl);
  Walk(O, A.Content, B.Content);
  Walk(O, A.Cursor, B.Cursor);
  Walk(O, A.Transform, B.Transform);
  Walk(O, A.TransformOrigin, B.TransformOrigin);
  Walk(O, A.TransformOps, B.TransformOps);
  Walk(O, A.TransformOriginX, B.TransformOriginX);
  Walk(O, A.TransformOriginY, B.TransformOriginY);
  Walk(O, A.LineHeight, B.LineHeight);
  Walk(O, A.LineHeightPx, B.LineHeightPx);
}

// Lists and owned objects are entered when the operation says so, arrays element by element, records
// member by member (a record type without a WalkMembers does not compile), the rest are leaves.
template <class Op, class T>
void Walk(Op& O, T& A, const std::type_identity_t<T>& B) {
  using V = std::remove_const_t<T>;
  if constexpr (TIsVector<V>::value) {
    if (O.Size(A, B))
      for (size_t i = 0; i < B.size(); ++i) Walk(O, A[i], B[i]);
  } else if constexpr (TIsOwned<V>::value) {
    if (O.Present(A, B)) Walk(O, *A, *B);
  } else if constexpr (std::is_array_v<V>) {
    for (size_t i = 0; i < std::extent_v<V>; ++i) Walk(O, A[i], B[i]);
  } else if constexpr (std::is_class_v<V> && !std::is_same_v<V, std::string>) {
    WalkMembers(O, A, B);
  } else {
    O.Leaf(A, B);
  }
}

}  // namespace

TLumoraCssProperties::TLumoraCssProperties() : Background(std::make_unique<TLumoraBackground>()) {}

TLumoraCssProperties::~TLumoraCssProperties() = default;

std::unique_ptr<TLumoraCssProperties> TLumoraCssProperties::Clone() const {
  auto copy = std::make_unique<TLumoraCssProperties>();
  TCopyValues op;
  Walk(op, *copy, *this);
  return copy;
}

bool TLumoraCssProperties::SameValues(const TLumoraCssProperties& Other) const {
  if (this == &Other) return true;
  TCompareValues op;
  Walk(op, *this, Other);
  return op.Same;
}

size_t TLumoraCssProperties::ValuesHash() const {
  THashValues op;
  Walk(op, *this, *this);
  return op.Hash;
}

int32_t TLumoraCssProperties::GetZIndex() const {
  const double v = std::nearbyint(static_cast<double>(ZIndex.GetValue()));
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647;
  if (v <= -2147483647.0) return -2147483647;
  return static_cast<int32_t>(v);
}

float TLumoraCssProperties::GetLineHeight() const {
  const float font = FontMetrics.Height;
  if (std::isnan(font) || std::isnan(LineHeightPx)) return font;
  return LineHeightPx > font ? LineHeightPx : font;
}

void GetCssBorders(const TLumoraCssProperties& Css, TLumoraCssBorders& Borders) {
  Borders.Left = TLumoraCssBorderSide{Css.BorderLeftWidth, Css.BorderLeftStyle, Css.BorderLeftColor};
  Borders.Top = TLumoraCssBorderSide{Css.BorderTopWidth, Css.BorderTopStyle, Css.BorderTopColor};
  Borders.Right = TLumoraCssBorderSide{Css.BorderRightWidth, Css.BorderRightStyle, Css.BorderRightColor};
  Borders.Bottom = TLumoraCssBorderSide{Css.BorderBottomWidth, Css.BorderBottomStyle, Css.BorderBottomColor};
  Borders.Radii[0] = Css.BorderTopLeftRadiusX;
  Borders.Radii[1] = Css.BorderTopLeftRadiusY;
  Borders.Radii[2] = Css.BorderTopRightRadiusX;
  Borders.Radii[3] = Css.BorderTopRightRadiusY;
  Borders.Radii[4] = Css.BorderBottomRightRadiusX;
  Borders.Radii[5] = Css.BorderBottomRightRadiusY;
  Borders.Radii[6] = Css.BorderBottomLeftRadiusX;
  Borders.Radii[7] = Css.BorderBottomLeftRadiusY;
}
