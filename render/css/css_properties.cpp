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

// Walk picks its branch with these traits. They match the bare type only, so Walk strips const
// first: a const vector would otherwise count as a plain class and find no WalkMembers.
template <class T>
struct TIsVector : std::false_type {};
template <class T>
struct TIsVector<std::vector<T>> : std::true_type {};
template <class T>
struct TIsOwned : std::false_type {};
template <class T>
struct TIsOwned<std::unique_ptr<T>> : std::true_type {};
// Ignores const, so one WalkMembers per record serves the copy, where A is writable, as well as
// the comparison and the hash, where A is const.
template <class T, class U>
concept IsA = std::same_as<std::remove_const_t<T>, U>;

// The bit pattern tells apart what == does not: 0.0f and -0.0f differ here, while a NaN matches a
// NaN with the same bits. A type that is neither four nor eight bytes wide does not compile.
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
    // A font handle is copied as an address, so both records then borrow the same font object.
    A = B;
  }
  template <class T>
  bool Size(std::vector<T>& A, const std::vector<T>& B) {
    // Resizing keeps the elements both lists have room for, and the walk then overwrites them in
    // place. With three elements in A and two in B, the third is destroyed and the first two keep
    // their storage.
    A.resize(B.size());
    return true;
  }
  template <class T>
  bool Present(std::unique_ptr<T>& A, const std::unique_ptr<T>& B) {
    // A null source empties the target too, and the false result keeps Walk from dereferencing
    // either pointer.
    if (!B) {
      A.reset();
      return false;
    }
    // An object A already owns is reused. A new one starts with default values, which the walk
    // then overwrites.
    if (!A) A = std::make_unique<T>();
    return true;
  }
};

// Same stays true while every value of A equals B's (numbers bit for bit).
struct TCompareValues {
  bool Same = true;
  template <class T>
  void Leaf(const T& A, const T& B) {
    // Plain == would make a record holding a NaN differ from its own clone. THashValues mixes the
    // same bits, so values that count as equal here also hash alike.
    if constexpr (std::is_floating_point_v<T>)
      Same = Same && Bits(A) == Bits(B);
    else
      Same = Same && A == B;
  }
  template <class T>
  bool Size(const std::vector<T>& A, const std::vector<T>& B) {
    // The false result for unequal lengths also protects the walk, which indexes A up to B's
    // length. Once Same is false, later lists are not entered at all.
    Same = Same && A.size() == B.size();
    return Same;
  }
  template <class T>
  bool Present(const std::unique_ptr<T>& A, const std::unique_ptr<T>& B) {
    // Compares only whether each side has an object: both null or both set counts as equal so far.
    Same = Same && !A == !B;
    // Two null pointers leave Same true but still return false, because there is nothing to enter.
    return Same && B;
  }
};

// Mixes every value of B into Hash (walked with A and B the same record).
struct THashValues {
  size_t Hash = 0;
  // The running hash feeds back into each step, so the order of the values matters. A zero changes
  // the hash too, because the constant is added to it.
  void Mix(size_t V) { Hash ^= V + 0x9e3779b97f4a7c15ULL + (Hash << 6) + (Hash >> 2); }
  template <class T>
  void Leaf(const T&, const T& B) {
    // Each branch follows what TCompareValues treats as equal: strings by content, floating-point
    // numbers by bits, pointers by address. Because of the addresses, a hash is meaningful only
    // within the running process.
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
    // The length goes in before the elements to mark where a list ends. Without it, neighbouring
    // lists {1} {2, 3} and {1, 2} {3} would feed in the same sequence.
    Mix(B.size());
    return true;
  }
  template <class T>
  bool Present(const std::unique_ptr<T>&, const std::unique_ptr<T>& B) {
    // Keeps a null pointer apart from an empty object: a null GridTemplateColumns mixes 0, while
    // an empty track list mixes 1 and then its length 0.
    Mix(B ? 1 : 0);
    return B != nullptr;
  }
};

// Declared ahead because WalkFields calls Walk and Walk gets back to WalkFields through
// WalkMembers. The type_identity_t keeps B out of deduction, so A alone decides T: writable for a
// copy, const for a comparison or hash, with B readable either way.
template <class Op, class T>
void Walk(Op& O, T& A, const std::type_identity_t<T>& B);

// Walks the members Fields (pointers to members of T) of A and B in step.
template <class Op, class T, class... M>
void WalkFields(Op& O, T& A, const std::type_identity_t<T>& B, M... Fields) {
  (Walk(O, A.*Fields, B.*Fields), ...);
}

template <class Op, IsA<TLumoraWebColor> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraWebColor;
  WalkFields(O, A, B, &Rec::R, &Rec::G, &Rec::B, &Rec::A, &Rec::IsCurrentColor);
}

template <class Op, IsA<TLumoraCssLength> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraCssLength;
  // Every part of a length counts, so two lengths with the same Value but different Units are
  // different values.
  WalkFields(O, A, B, &Rec::Value, &Rec::Percent, &Rec::Keyword, &Rec::Units, &Rec::KeywordFlag,
             &Rec::MathKind, &Rec::MathArgCount, &Rec::MathPx, &Rec::MathPercent);
}

template <class Op, IsA<TLumoraCssSize> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraCssSize;
  WalkFields(O, A, B, &Rec::Width, &Rec::Height);
}

template <class Op, IsA<TLumoraFontMetrics> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraFontMetrics;
  WalkFields(O, A, B, &Rec::FontSize, &Rec::Height, &Rec::Ascent, &Rec::Descent, &Rec::LineGap, &Rec::XHeight,
             &Rec::ChWidth, &Rec::SubShift, &Rec::SuperShift, &Rec::Valid);
}

template <class Op, IsA<TLumoraTransformOp> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraTransformOp;
  // Rec::A and Rec::B are the members of the transform function, not the two records passed in as
  // A and B.
  WalkFields(O, A, B, &Rec::Kind, &Rec::TranslateX, &Rec::TranslateY, &Rec::A, &Rec::B, &Rec::C, &Rec::D,
             &Rec::E, &Rec::F);
}

template <class Op, IsA<TLumoraGradientColorStop> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraGradientColorStop;
  WalkFields(O, A, B, &Rec::IsHint, &Rec::Color, &Rec::Position, &Rec::HasPosition, &Rec::Angle,
             &Rec::HasAngle);
}

template <class Op, IsA<TLumoraGradient> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraGradient;
  WalkFields(O, A, B, &Rec::Kind, &Rec::Flags, &Rec::Angle, &Rec::Stops, &Rec::PositionX, &Rec::PositionY,
             &Rec::Shape, &Rec::SizeKeyword, &Rec::SizeX, &Rec::SizeY, &Rec::FromAngle, &Rec::ColorSpace,
             &Rec::HueMethod);
}

template <class Op, IsA<TLumoraCssImage> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraCssImage;
  WalkFields(O, A, B, &Rec::Kind, &Rec::Url, &Rec::Gradient);
}

template <class Op, IsA<TLumoraBackground> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraBackground;
  WalkFields(O, A, B, &Rec::Images, &Rec::BaseUrl, &Rec::Color, &Rec::Attachments, &Rec::PositionsX,
             &Rec::PositionsY, &Rec::Sizes, &Rec::Repeats, &Rec::Clips, &Rec::Origins);
}

// Every value field of the record, in declaration order.
template <class Op, IsA<TLumoraCssProperties> T>
void WalkMembers(Op& O, T& A, const std::type_identity_t<T>& B) {
  using Rec = TLumoraCssProperties;
  // ComputeContext, ShareCount and ShareHash are absent, which is what keeps them out of copies,
  // comparisons and hashes. A value field left out would still compile, but Clone would give it
  // its default and SameValues would overlook a difference in it.
  WalkFields(O, A, B, &Rec::Position, &Rec::Display, &Rec::Visibility, &Rec::UserSelect, &Rec::TextAlign,
             &Rec::Overflow, &Rec::OverflowX, &Rec::WhiteSpace, &Rec::Appearance, &Rec::BoxSizing,
             &Rec::VerticalAlign, &Rec::Float, &Rec::Clear, &Rec::TextTransform, &Rec::OverflowWrap,
             &Rec::BorderCollapse, &Rec::TableLayout, &Rec::CaptionSide, &Rec::ListStyleType,
             &Rec::ListStylePosition, &Rec::FontStyle, &Rec::FontVariant, &Rec::FlexDirection, &Rec::FlexWrap,
             &Rec::JustifyContent, &Rec::AlignItems, &Rec::AlignSelf, &Rec::AlignContent, &Rec::JustifyItems,
             &Rec::JustifySelf, &Rec::Width, &Rec::Height, &Rec::MinWidth, &Rec::MinHeight, &Rec::MaxWidth,
             &Rec::MaxHeight, &Rec::TextIndent, &Rec::BorderSpacingX, &Rec::BorderSpacingY, &Rec::FontSize,
             &Rec::FontWeight, &Rec::TextDecorationThickness, &Rec::ZIndex, &Rec::FlexBasis, &Rec::RowGap,
             &Rec::ColumnGap, &Rec::GridTemplateColumns, &Rec::GridTemplateRows, &Rec::GridColumnStart,
             &Rec::GridColumnEnd, &Rec::GridRowStart, &Rec::GridRowEnd, &Rec::MarginLeft, &Rec::MarginRight,
             &Rec::MarginTop, &Rec::MarginBottom, &Rec::PaddingLeft, &Rec::PaddingRight, &Rec::PaddingTop,
             &Rec::PaddingBottom, &Rec::BorderLeftWidth, &Rec::BorderLeftStyle, &Rec::BorderLeftColor,
             &Rec::BorderTopWidth, &Rec::BorderTopStyle, &Rec::BorderTopColor, &Rec::BorderRightWidth,
             &Rec::BorderRightStyle, &Rec::BorderRightColor, &Rec::BorderBottomWidth, &Rec::BorderBottomStyle,
             &Rec::BorderBottomColor, &Rec::BorderTopLeftRadiusX, &Rec::BorderTopLeftRadiusY,
             &Rec::BorderTopRightRadiusX, &Rec::BorderTopRightRadiusY, &Rec::BorderBottomRightRadiusX,
             &Rec::BorderBottomRightRadiusY, &Rec::BorderBottomLeftRadiusX, &Rec::BorderBottomLeftRadiusY,
             &Rec::Left, &Rec::Top, &Rec::Right, &Rec::Bottom, &Rec::OutlineWidth, &Rec::OutlineStyle,
             &Rec::OutlineColor, &Rec::Color, &Rec::TextDecorationColor, &Rec::TextEmphasisColor,
             &Rec::Opacity, &Rec::FlexGrow, &Rec::FlexShrink, &Rec::AspectRatio, &Rec::TextDecorationLine,
             &Rec::Order, &Rec::Font, &Rec::FontFamily, &Rec::FontMetrics, &Rec::TextDecorationStyle,
             &Rec::TextEmphasisStyle, &Rec::TextEmphasisPosition, &Rec::Background, &Rec::ListStyleImage,
             &Rec::ListStyleImageBaseUrl, &Rec::Content, &Rec::Cursor, &Rec::Transform, &Rec::TransformOrigin,
             &Rec::TransformOps, &Rec::TransformOriginX, &Rec::TransformOriginY, &Rec::LineHeight,
             &Rec::LineHeightPx);
}

// Lists and owned objects are entered when the operation says so, arrays element by element, records
// member by member (a record type without a WalkMembers does not compile), the rest are leaves.
template <class Op, class T>
void Walk(Op& O, T& A, const std::type_identity_t<T>& B) {
  using V = std::remove_const_t<T>;
  // The order of the tests matters: vectors and unique_ptrs are classes too, so they have to be
  // caught before the class branch. Strings are kept out of that branch and end up as leaves.
  if constexpr (TIsVector<V>::value) {
    // B's length bounds both lists: once Size returns true, A has been resized to it, found equal
    // to it, or is the same list.
    if (O.Size(A, B))
      for (size_t i = 0; i < B.size(); ++i) Walk(O, A[i], B[i]);
  } else if constexpr (TIsOwned<V>::value) {
    if (O.Present(A, B)) Walk(O, *A, *B);
  } else if constexpr (std::is_array_v<V>) {
    // The length is part of the type, so the operation is not asked about it.
    for (size_t i = 0; i < std::extent_v<V>; ++i) Walk(O, A[i], B[i]);
  } else if constexpr (std::is_class_v<V> && !std::is_same_v<V, std::string>) {
    WalkMembers(O, A, B);
  } else {
    O.Leaf(A, B);
  }
}

}  // namespace

// Background exists from the start and stays: a copy between two records finds an object on both
// sides, so TCopyValues fills the existing one and does not reset it.
TLumoraCssProperties::TLumoraCssProperties() : Background(std::make_unique<TLumoraBackground>()) {}

TLumoraCssProperties::~TLumoraCssProperties() = default;

std::unique_ptr<TLumoraCssProperties> TLumoraCssProperties::Clone() const {
  // A fresh record keeps the default bookkeeping: CopyValues leaves it alone.
  auto copy = std::make_unique<TLumoraCssProperties>();
  copy->CopyValues(*this);
  return copy;
}

void TLumoraCssProperties::CopyValues(const TLumoraCssProperties& From) {
  if (this == &From) return;
  TCopyValues op;
  Walk(op, *this, From);
}

bool TLumoraCssProperties::SameValues(const TLumoraCssProperties& Other) const {
  // Agrees with the walk, since compared by bits even a NaN equals itself.
  if (this == &Other) return true;
  TCompareValues op;
  // A difference does not end the walk, but from then on leaves are no longer compared and lists
  // and owned objects are skipped.
  Walk(op, *this, Other);
  return op.Same;
}

size_t TLumoraCssProperties::ValuesHash() const {
  THashValues op;
  // The record stands on both sides because Walk needs two, and THashValues reads only the second.
  Walk(op, *this, *this);
  return op.Hash;
}

int32_t TLumoraCssProperties::GetZIndex() const {
  // In the default rounding mode 2.5 gives 2 and 3.5 gives 4. The widening to double matters for
  // the limits below, as a float cannot hold 2147483647 exactly.
  const double v = std::nearbyint(static_cast<double>(ZIndex.GetValue()));
  // A NaN fails both range tests below and would reach the integer cast, whose result is then
  // undefined.
  if (std::isnan(v)) return 0;
  // The limits, which also catch the infinities, come before the cast because casting an
  // out-of-range number is undefined.
  if (v >= 2147483647.0) return 2147483647;
  // The lower limit mirrors the upper one, so the result can be negated without overflow.
  if (v <= -2147483647.0) return -2147483647;
  return static_cast<int32_t>(v);
}

float TLumoraCssProperties::GetLineHeight() const {
  const float font = FontMetrics.Height;
  // If either number is NaN the font's height is returned, which may then be NaN itself.
  if (std::isnan(font) || std::isnan(LineHeightPx)) return font;
  // With a font height of 18, a LineHeightPx of 24 gives 24, while 12 or the initial 0 gives 18.
  return LineHeightPx > font ? LineHeightPx : font;
}

void GetCssBorders(const TLumoraCssProperties& Css, TLumoraCssBorders& Borders) {
  Borders.Left = TLumoraCssBorderSide{Css.BorderLeftWidth, Css.BorderLeftStyle, Css.BorderLeftColor};
  Borders.Top = TLumoraCssBorderSide{Css.BorderTopWidth, Css.BorderTopStyle, Css.BorderTopColor};
  Borders.Right = TLumoraCssBorderSide{Css.BorderRightWidth, Css.BorderRightStyle, Css.BorderRightColor};
  Borders.Bottom = TLumoraCssBorderSide{Css.BorderBottomWidth, Css.BorderBottomStyle, Css.BorderBottomColor};
  // Corners run clockwise from the top left, X before Y, so corner k fills entries 2k and 2k + 1:
  // the bottom right, corner 2, is in 4 and 5.
  Borders.Radii[0] = Css.BorderTopLeftRadiusX;
  Borders.Radii[1] = Css.BorderTopLeftRadiusY;
  Borders.Radii[2] = Css.BorderTopRightRadiusX;
  Borders.Radii[3] = Css.BorderTopRightRadiusY;
  Borders.Radii[4] = Css.BorderBottomRightRadiusX;
  Borders.Radii[5] = Css.BorderBottomRightRadiusY;
  Borders.Radii[6] = Css.BorderBottomLeftRadiusX;
  Borders.Radii[7] = Css.BorderBottomLeftRadiusY;
}
