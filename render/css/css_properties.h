// The computed style of one element: every value layout and painting read, inherited, defaulted and, where
// the unit allows, converted to pixels.
//
// Elements whose styles come out the same read one record: the document keeps each distinct record once
// and counts its readers (TLumoraDocumentBase::ShareStyle), and an element that restyles takes a private copy
// first (the style computation reads elements, so it lives in the document-model library). Keyword fields
// hold the keyword's position in the property's keyword list. Every value field is listed once in
// css_properties.cpp, which copies, compares and hashes records through that list: a new field goes there
// too.
#pragma once

#include "render/css/background.h"
#include "render/graphics/css_length.h"
#include "render/graphics/types.h"
#include "render/graphics/web_color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TLumoraFontObject;
using TLumoraFontHandle = TLumoraFontObject*;
struct TLumoraLengthContext;

// Display codes (positions in the display keyword list).
enum : uint8_t {
  ldNone = 0,
  ldBlock = 1,
  ldInline = 2,
  ldInlineBlock = 3,
  ldInlineTable = 4,
  ldListItem = 5,
  ldTable = 6,
  ldTableCaption = 7,
  ldTableCell = 8,
  ldTableColumn = 9,
  ldTableColumnGroup = 10,
  ldTableFooterGroup = 11,
  ldTableHeaderGroup = 12,
  ldTableRow = 13,
  ldTableRowGroup = 14,
  ldInlineText = 15,  // text runs only
  ldFlex = 16,
  ldInlineFlex = 17,
  ldGrid = 18,
  ldInlineGrid = 19,
  ldFlowRoot = 20,
};

// Position codes.
enum : uint8_t { lpStatic = 0, lpRelative = 1, lpAbsolute = 2, lpFixed = 3, lpSticky = 4 };

// One 2-D transform function. Kind 0 translate (TranslateX, TranslateY), 1 scale (A = x, B = y), 2 rotate
// (A = degrees clockwise), 3 skew (A along x, B along y, degrees), 4 matrix (a, b, c, d, e, f; e and f in
// pixels). Entries a kind does not use are 0.
struct TLumoraTransformOp {
  uint8_t Kind = 0;
  TLumoraCssLength TranslateX;
  TLumoraCssLength TranslateY;
  float A = 0, B = 0, C = 0, D = 0, E = 0, F = 0;
};
// In the order of the text: the first function applies outermost.
using TLumoraTransformOps = std::vector<TLumoraTransformOp>;

class TLumoraCssProperties {
 public:
  // Every field at its initial value (the comments give the values the style computation stores when
  // nothing is declared and nothing is inherited).
  TLumoraCssProperties();
  ~TLumoraCssProperties();
  TLumoraCssProperties(const TLumoraCssProperties&) = delete;
  TLumoraCssProperties& operator=(const TLumoraCssProperties&) = delete;

  uint8_t Position = lpStatic;
  uint8_t Display = ldInline;
  uint8_t Visibility = 0;  // visible
  uint8_t UserSelect = 0;  // auto
  uint8_t TextAlign = 0;   // left
  uint8_t Overflow = 0;    // the vertical overflow (overflow-y is stored under overflow); visible
  uint8_t OverflowX = 0;   // defaults to this element's Overflow
  uint8_t WhiteSpace = 0;
  uint8_t Appearance = 0;
  uint8_t BoxSizing = 0;  // content-box
  uint8_t VerticalAlign = 0;
  uint8_t Float = 0;
  uint8_t Clear = 0;
  uint8_t TextTransform = 0;
  uint8_t OverflowWrap = 0;
  uint8_t BorderCollapse = 1;  // separate
  uint8_t TableLayout = 0;
  uint8_t CaptionSide = 0;
  uint8_t ListStyleType = 0;      // none until computed (the computed default is 2, disc)
  uint8_t ListStylePosition = 1;  // outside
  uint8_t FontStyle = 0;
  uint8_t FontVariant = 0;
  uint8_t FlexDirection = 0;
  uint8_t FlexWrap = 0;
  uint8_t JustifyContent = 1;  // flex-start
  uint8_t AlignItems = 2;      // stretch until computed (the computed default is 1, normal)
  uint8_t AlignSelf = 0;
  uint8_t AlignContent = 7;  // stretch
  uint8_t JustifyItems = 1;  // normal
  uint8_t JustifySelf = 0;

  TLumoraCssLength Width;  // keyword 0 auto when computed
  TLumoraCssLength Height;
  TLumoraCssLength MinWidth;
  TLumoraCssLength MinHeight;
  TLumoraCssLength MaxWidth;  // keyword 0 none when computed
  TLumoraCssLength MaxHeight;
  TLumoraCssLength TextIndent;
  TLumoraCssLength BorderSpacingX;
  TLumoraCssLength BorderSpacingY;
  TLumoraCssLength FontSize;
  TLumoraCssLength FontWeight;
  TLumoraCssLength TextDecorationThickness;
  TLumoraCssLength ZIndex;  // keyword auto when computed
  TLumoraCssLength FlexBasis;
  TLumoraCssLength RowGap;
  TLumoraCssLength ColumnGap;
  std::unique_ptr<std::vector<TLumoraCssLength>> GridTemplateColumns;  // null until a grid declares one
  std::unique_ptr<std::vector<TLumoraCssLength>> GridTemplateRows;
  TLumoraCssLength GridColumnStart;
  TLumoraCssLength GridColumnEnd;
  TLumoraCssLength GridRowStart;
  TLumoraCssLength GridRowEnd;
  TLumoraCssLength MarginLeft, MarginRight, MarginTop, MarginBottom;
  TLumoraCssLength PaddingLeft, PaddingRight, PaddingTop, PaddingBottom;
  TLumoraCssLength BorderLeftWidth;
  uint8_t BorderLeftStyle = 0;
  TLumoraWebColor BorderLeftColor;
  TLumoraCssLength BorderTopWidth;
  uint8_t BorderTopStyle = 0;
  TLumoraWebColor BorderTopColor;
  TLumoraCssLength BorderRightWidth;
  uint8_t BorderRightStyle = 0;
  TLumoraWebColor BorderRightColor;
  TLumoraCssLength BorderBottomWidth;
  uint8_t BorderBottomStyle = 0;
  TLumoraWebColor BorderBottomColor;
  TLumoraCssLength BorderTopLeftRadiusX, BorderTopLeftRadiusY;
  TLumoraCssLength BorderTopRightRadiusX, BorderTopRightRadiusY;
  TLumoraCssLength BorderBottomRightRadiusX, BorderBottomRightRadiusY;
  TLumoraCssLength BorderBottomLeftRadiusX, BorderBottomLeftRadiusY;
  TLumoraCssLength Left, Top, Right, Bottom;
  float OutlineWidth = 0;  // pixels
  uint8_t OutlineStyle = 0;
  TLumoraWebColor OutlineColor;
  TLumoraWebColor Color;
  TLumoraWebColor TextDecorationColor;
  TLumoraWebColor TextEmphasisColor;
  float Opacity = 1.0f;
  float FlexGrow = 0;
  float FlexShrink = 1.0f;
  float AspectRatio = 0;           // 0 none
  int32_t TextDecorationLine = 0;  // bits: 1 underline, 2 overline, 4 line-through
  int32_t Order = 0;
  TLumoraFontHandle Font = nullptr;  // borrowed from the document's font cache
  std::string FontFamily;
  TLumoraFontMetrics FontMetrics;
  uint8_t TextDecorationStyle = 0;
  std::string TextEmphasisStyle;
  int32_t TextEmphasisPosition = 0;
  std::unique_ptr<TLumoraBackground> Background;  // never null
  std::string ListStyleImage;
  std::string ListStyleImageBaseUrl;
  std::string Content;  // the declared text
  std::string Cursor;
  std::string Transform;        // the declared text
  std::string TransformOrigin;  // the declared text
  TLumoraTransformOps TransformOps;
  TLumoraCssLength TransformOriginX, TransformOriginY;
  TLumoraCssLength LineHeight;  // keyword 0 normal when computed
  float LineHeightPx = 0;
  // Set only while the style computation runs.
  const TLumoraLengthContext* ComputeContext = nullptr;
  // Bookkeeping of the document's table of shared records, not values: how many elements read this record
  // through the table (0 for a record outside it) and its ValuesHash from when it went in.
  uint32_t ShareCount = 0;
  size_t ShareHash = 0;

  // A new record outside any table with every value of this one (backgrounds, grid tracks and transform
  // lists copied, not linked).
  std::unique_ptr<TLumoraCssProperties> Clone() const;
  // Writes every value of From into this record, keeping the storage its strings, lists and background
  // already have (so a record used again costs no allocation); the bookkeeping fields are left alone.
  void CopyValues(const TLumoraCssProperties& From);
  // Every value equals Other's, numbers bit for bit, so that either record gives every reader the same
  // results. The bookkeeping fields and ComputeContext are not values.
  bool SameValues(const TLumoraCssProperties& Other) const;
  // A hash of what SameValues compares.
  size_t ValuesHash() const;

  bool HasTransforms() const { return !TransformOps.empty(); }
  // ZIndex's number rounded half to even (0 for auto): at least -2147483647, at most 2147483647, NaN 0.
  int32_t GetZIndex() const;
  float GetFontSize() const { return FontSize.GetValue(); }
  void SetFontSize(float X) { FontSize.SetValue(X, cssUnitsNone); }
  // The larger of the font's line height and LineHeightPx (the font's when they do not compare).
  float GetLineHeight() const;
};

// The computed borders as the graphics layer's record (TLumoraBorders::FromCss, CssBordersVisible).
void GetCssBorders(const TLumoraCssProperties& Css, TLumoraCssBorders& Borders);
