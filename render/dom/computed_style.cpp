// The style computation and its font step.
#include "render/dom/computed_style.h"

#include "render/css/css_properties.h"
#include "render/css/css_values.h"
#include "render/css/length_context.h"
#include "render/css/string_id.h"
#include "render/css/transform.h"
#include "render/dom/background_paint.h"
#include "render/dom/container.h"
#include "render/dom/document_base.h"
#include "render/dom/html_tag.h"
#include "render/dom/length_context_init.h"
#include "render/graphics/font_description.h"

#include <algorithm>
#include <cmath>

namespace {

// A record at the initial values, standing in for a missing parent (the getters ignore it then).
const TLumoraCssProperties& NoParent() {
  // Function-local static, built once on first use, so every caller shares one record and may hold
  // the reference as long as it likes. It must stay unmodified.
  static const TLumoraCssProperties kInitial;
  return kInitial;
}

// What a keyword number means depends on the property it is used for: 3 is the default of
// font-size below, while 0 is the default of width or z-index.
TLumoraCssLength Keyword(int32_t K) { return TLumoraCssLength::CreateKeyword(K); }
TLumoraCssLength Px(float V) { return TLumoraCssLength::Create(V, cssUnitsPx); }
TLumoraCssLength Number(float V) { return TLumoraCssLength::Create(V, cssUnitsNone); }

// The inline and block forms both count, so turning an inline-flex item into flex later in
// ComputeStyle does not change the answer.
bool IsFlexContainer(uint8_t Display) { return Display == ldFlex || Display == ldInlineFlex; }
bool IsGridContainer(uint8_t Display) { return Display == ldGrid || Display == ldInlineGrid; }

// inline-table becomes table; inline, inline-block and the table-internal displays become block.
uint8_t RemapA(uint8_t Display) {
  if (Display == ldInlineTable) return ldTable;
  // The range test relies on the table-internal displays being declared contiguously, from
  // ldTableCaption to ldTableRowGroup. Inserting an unrelated display between them would turn it
  // into block too.
  if (Display == ldInline || Display == ldInlineBlock ||
      (Display >= ldTableCaption && Display <= ldTableRowGroup))
    return ldBlock;
  return Display;
}

// The display of a flex or grid item.
uint8_t Blockify(uint8_t Display, bool GridItem) {
  switch (Display) {
    case ldInline:
    case ldInlineBlock:
      return ldBlock;
    case ldInlineTable:
      return ldTable;
    case ldInlineFlex:
      return ldFlex;
    case ldInlineGrid:
      return GridItem ? ldGrid : ldInlineGrid;
    default:
      // Displays not listed pass through, so an item with display none stays none.
      return Display;
  }
}

// The keyword size table for base sizes 9 to 16 px: xx-small to xx-large.
constexpr int kKeywordSizes[8][7] = {
    {9, 9, 9, 9, 11, 14, 18},    {9, 9, 9, 10, 12, 15, 20},   {9, 9, 9, 11, 13, 17, 22},
    {9, 9, 10, 12, 14, 18, 24},  {9, 9, 10, 13, 16, 20, 26},  {9, 9, 11, 14, 17, 21, 28},
    {9, 10, 12, 15, 17, 23, 30}, {9, 10, 13, 16, 18, 24, 32},
};

// Maps a font-size keyword to pixels. Keywords 0 to 6 are absolute and depend on Base alone; 7 and
// 8 are relative and depend on ParentSize alone. With Base 16, keyword 3 reads row 7 and gives 16,
// and keyword 5 gives 24. With Base 13, the monospace base, keyword 3 reads row 4 and gives 13.
float KeywordFontSize(int32_t K, float Base, float ParentSize) {
  // Base is rounded to the nearest table row, so 16.4 still uses the row for 16, while 17 lands on
  // row 8 and takes the ratios below.
  const double row = std::nearbyint(static_cast<double>(Base) - 9);
  if (row >= 0 && row <= 7) {
    if (K >= 0 && K <= 6) return static_cast<float>(kKeywordSizes[static_cast<int>(row)][K]);
  } else {
    // Outside the table the sizes are fixed ratios of Base: for Base 20, keyword 0 gives 12 and
    // keyword 6 gives 40. Base is a float, so multiplying it first keeps the divisions from
    // truncating.
    switch (K) {
      case 0:
        return Base * 3 / 5;
      case 1:
        return Base * 3 / 4;
      case 2:
        return Base * 8 / 9;
      case 3:
        return Base;
      case 4:
        return Base * 6 / 5;
      case 5:
        return Base * 3 / 2;
      case 6:
        return Base * 2;
      default:
        break;
    }
  }
  // Both paths above fall through to here for keywords outside 0 to 6. A parent at 24 px gives 20
  // for keyword 7 and 28.8 for keyword 8; any other number keeps the parent's size.
  if (K == 7) return ParentSize / 1.2f;
  if (K == 8) return ParentSize * 1.2f;
  return ParentSize;
}

// Relies on the container units being declared contiguously, from cssUnitsCqw to cssUnitsCqmax.
bool IsContainerUnit(TLumoraCssUnits U) { return U >= cssUnitsCqw && U <= cssUnitsCqmax; }

// The width container-query units of a font size refer to: the nearest ancestor with a pixel width (or a
// positive pixel max-width), else the viewport.
float ContainerWidth(const TLumoraElement& Element, float ViewportWidth) {
  // The search starts at the parent, so the element's own width plays no part. It reads computed
  // records, which means the ancestors must have been computed before this element.
  for (const TLumoraElement* a = Element.GetParent(); a; a = a->GetParent()) {
    const TLumoraCssProperties& c = a->GetComputedCss();
    if (!c.Width.IsKeyword() && c.Width.GetUnits() == cssUnitsPx) {
      const float w = c.Width.GetValue();
      // The first ancestor with a pixel width ends the search even when that width is zero or
      // negative; the viewport is then used instead of a wider ancestor.
      return w > 0 ? w : ViewportWidth;
    }
    // Max-width counts only where the same ancestor has no pixel width. A keyword width with
    // max-width 600px gives 600, and a max-width of 0 is passed over so the climb goes on.
    if (!c.MaxWidth.IsKeyword() && c.MaxWidth.GetUnits() == cssUnitsPx && c.MaxWidth.GetValue() > 0)
      return c.MaxWidth.GetValue();
  }
  return ViewportWidth;
}

// Converts a container unit to pixels, with CW as the container width and VH as the viewport
// height, which stands for the block axis. With CW 400 and VH 800, 5cqw and 5cqmin give 20, while
// 5cqh and 5cqmax give 40.
float ContainerUnitSize(const TLumoraCssLength& L, float CW, float VH) {
  const double v = L.GetValue();
  switch (L.GetUnits()) {
    case cssUnitsCqw:
    case cssUnitsCqi:
      return static_cast<float>(v * CW / 100);
    case cssUnitsCqh:
    case cssUnitsCqb:
      return static_cast<float>(v * VH / 100);
    case cssUnitsCqmin:
      return static_cast<float>(v * std::min(CW, VH) / 100);
    // This branch is meant for cqmax but takes any other unit as well, so callers check
    // IsContainerUnit first.
    default:
      return static_cast<float>(v * std::max(CW, VH) / 100);
  }
}

// Border widths: keywords and percentages stay; other lengths become whole pixels, a width strictly
// between 0 and 1 becoming 1.
void NormalizeBorderWidth(TLumoraCssLength& W, const TLumoraCssProperties& Css,
                          const TLumoraLengthContext& Ctx) {
  if (W.IsKeyword() || W.GetUnits() == cssUnitsPercentage) return;
  const float px = LengthToPx(W, Css.FontMetrics, Ctx);
  // Keeps thin borders visible: 0.4 becomes 1, 2.7 becomes 2 and 0 stays 0. The result is always
  // stored in pixels, whatever unit was declared.
  W.SetValue(px > 0 && px < 1 ? 1.0f : std::floor(px), cssUnitsPx);
}

}  // namespace

// Works in a fixed order: family, size, weight and style, decorations, emphasis, then the font
// itself. It reads Css.Color, Display, Float and Position, so the caller sets those first. It
// leaves FontMetrics filled in, and lengths relative to the font cannot be converted before that.
void ComputeFont(TLumoraCssProperties& Css, TLumoraHtmlTag& E, TLumoraDocumentBase* Document) {
  TLumoraLengthContext local;
  // Inside ComputeStyle the context is already built and only borrowed here. A caller that left
  // ComputeContext null gets one built locally, which is not stored in Css.
  const TLumoraLengthContext* ctx = Css.ComputeContext;
  if (!ctx) {
    InitLengthContext(&E, local);
    ctx = &local;
  }
  const TLumoraElement* parent = E.GetParent();
  const TLumoraCssProperties& p = parent ? parent->GetComputedCss() : NoParent();
  TLumoraContainer* host = Document ? Document->Container() : nullptr;

  // The family comes before the size because a monospace family changes the keyword base and the
  // scaling of an inherited size.
  Css.FontFamily =
      E.GetStringProperty(lsid_font_family, true, host ? host->GetDefaultFontName() : "serif", p.FontFamily);
  const float d = host ? host->GetDefaultFontSize() : 16;
  // This is the size that percentages, em and the relative keywords refer to. Without a parent it
  // is the default size, not the size held in the initial record.
  const float ps = parent ? p.GetFontSize() : d;

  // Math in font-size is resolved ahead of the element's other deferred math, because its em is
  // the parent's size and not the element's own. With a parent at 16 px, calc(2em + 4px) comes to
  // 36. It has to happen before the declared size is read below.
  if (E.Style().GetProperty(lsid_font_size).DeferredCalc) {
    TLumoraCalcBase base;
    base.Em = ps;
    base.Rem = ctx->RootFontSize;
    base.ViewportWidth = ctx->Media.Width;
    base.ViewportHeight = ctx->Media.Height;
    E.MutableStyle().ResolveDeferredCalc(lsid_font_size, base);
  }
  const TLumoraCssLength declared = E.GetLengthProperty(lsid_font_size, true, Keyword(3), p.FontSize);
  // Tells a length declared on this element from an inherited size. Both arrive in declared
  // looking alike, but only the inherited one may be rescaled for monospace below.
  const bool ownLength = E.Style().GetProperty(lsid_font_size).Kind == pvLength;
  double s;
  const bool fromKeyword = declared.IsKeyword();
  if (fromKeyword) {
    // Monospace text uses base 13 whatever the default size is, so keyword 5 gives 20 px there
    // against 24 px at a default of 16.
    const float base = IsMonospaceFamily(Css.FontFamily) ? 13 : d;
    s = KeywordFontSize(declared.GetKeyword(), base, ps);
  } else if (declared.GetUnits() == cssUnitsPercentage) {
    s = declared.CalcPercent(ps);
  } else if (IsContainerUnit(declared.GetUnits())) {
    s = ContainerUnitSize(declared, ContainerWidth(E, ctx->Media.Width), ctx->Media.Height);
  } else {
    // An em in font-size counts against the parent, so the metrics handed over carry the parent's
    // size: 1.5em under a 20 px parent gives 30. Css.FontMetrics cannot serve here, since this
    // element's font is not chosen yet.
    TLumoraFontMetrics m;
    m.FontSize = ps;
    m.XHeight = ps;
    s = LengthToPx(declared, m, *ctx);
  }
  // An inherited size is rescaled when the family switches between monospace and other text: 16
  // becomes 13 on the way in and 13 becomes 16 on the way back. Keyword sizes are left out because
  // their base already allowed for the family, and scaling again would apply it twice.
  if (parent && !fromKeyword && !ownLength) {
    const bool mono = IsMonospaceFamily(Css.FontFamily), parentMono = IsMonospaceFamily(p.FontFamily);
    if (mono && !parentMono) s = s * 13 / 16;
    if (parentMono && !mono) s = s * 16 / 13;
  }
  // NaN is tested explicitly because it compares false with everything and would slip past both
  // limits. This follows the scaling, so the stored size is always between 0 and 10000.
  if (std::isnan(s) || s < 0) s = 0;
  if (s > 10000) s = 10000;
  Css.SetFontSize(static_cast<float>(s));

  // An undeclared weight takes the parent's, and keyword 0 is the fallback. Whatever form was
  // declared, the result is stored as a number.
  const TLumoraCssLength weight = E.GetLengthProperty(lsid_font_weight, true, Keyword(0), p.FontWeight);
  float w = weight.GetValue();
  if (weight.IsKeyword()) {
    // The parent's weight can be read as a number because this function stores it as one. Without
    // a parent, the relative keywords start from 400.
    const double pw = parent ? std::nearbyint(static_cast<double>(p.FontWeight.GetValue())) : 400;
    switch (weight.GetKeyword()) {
      case 0:
        w = 400;
        break;
      case 1:
        w = 700;
        break;
      case 2:
        // Heavier than the parent, in steps: 300 gives 400, 400 gives 700 and 700 gives 900.
        w = pw < 400 ? 400 : pw < 600 ? 700 : 900;
        break;
      case 3:
        // Lighter than the parent, in steps: 400 gives 100, 700 gives 400 and 900 gives 700.
        w = pw < 600 ? 100 : pw < 800 ? 400 : 700;
        break;
      default:
        w = 400;
        break;
    }
  }
  // Storing the resolved number keeps a relative keyword from being applied again further down: a
  // child that merely inherits from a 700 parent stays 700 and does not rise to 900.
  Css.FontWeight = Number(w);
  Css.FontStyle = static_cast<uint8_t>(E.GetIntProperty(lsid_font_style, true, 0, p.FontStyle));
  Css.FontVariant = static_cast<uint8_t>(E.GetIntProperty(lsid_font_variant, true, 0, p.FontVariant));

  // Decorations travel down unless the box is an atomic inline, a float or out of flow.
  const uint8_t dis = Css.Display;
  bool g = !(dis == ldInlineBlock || dis == ldInlineTable || dis == ldInlineFlex || Css.Float != efNone);
  if (g && (Css.Position == lpAbsolute || Css.Position == lpFixed)) g = false;
  Css.TextDecorationLine = E.GetIntProperty(lsid_text_decoration_line, g, 0, p.TextDecorationLine);
  // The lines are bit flags that add up: a parent with 1 and an element with 2 give 3. An element
  // therefore cannot remove a line its parent passes down, even by declaring none.
  if (g && parent) Css.TextDecorationLine |= p.TextDecorationLine;
  if (Css.TextDecorationLine != 0) {
    Css.TextDecorationThickness =
        E.GetLengthProperty(lsid_text_decoration_thickness, g, Keyword(0), p.TextDecorationThickness);
    Css.TextDecorationStyle =
        static_cast<uint8_t>(E.GetIntProperty(lsid_text_decoration_style, g, 0, p.TextDecorationStyle));
    TLumoraWebColor c = E.GetColorProperty(lsid_text_decoration_color, g, TLumoraWebColor::CurrentColor(),
                                           p.TextDecorationColor);
    // The current colour is replaced by a real one before it is stored, so descendants inherit the
    // colour of the element that set the decoration. A red underline stays red beneath a child
    // with blue text.
    if (c.IsCurrentColor) c = Css.Color;
    Css.TextDecorationColor = c;
  } else {
    // With no lines, the colour goes back to the current-colour marker. A child that starts its
    // own decoration then resolves it against its own text colour.
    Css.TextDecorationThickness = Keyword(0);
    Css.TextDecorationColor = TLumoraWebColor::CurrentColor();
  }
  Css.TextEmphasisStyle = E.GetStringProperty(lsid_text_emphasis_style, true, "", p.TextEmphasisStyle);
  Css.TextEmphasisPosition = E.GetIntProperty(lsid_text_emphasis_position, true, 0, p.TextEmphasisPosition);
  TLumoraWebColor ec = E.GetColorProperty(lsid_text_emphasis_color, true, TLumoraWebColor::CurrentColor(),
                                          p.TextEmphasisColor);
  // Resolved before storing, as for decorations, so that a child inherits a fixed colour instead
  // of a marker it would read against its own text.
  if (ec.IsCurrentColor) ec = Css.Color;
  Css.TextEmphasisColor = ec;
  if (parent) {
    const std::string& es = Css.TextEmphasisStyle;
    if (es.empty() || es == "initial" || es == "unset") Css.TextEmphasisStyle = p.TextEmphasisStyle;
    if (TLumoraWebColor::Equals(Css.TextEmphasisColor, TLumoraWebColor::Black()))
      Css.TextEmphasisColor = p.TextEmphasisColor;
    Css.TextEmphasisPosition |= p.TextEmphasisPosition;
  }

  TLumoraFontDescription desc;
  TLumoraFontDescription::Init(desc);
  desc.Family = Css.FontFamily;
  // The font is requested at a whole pixel size, while the size stored in Css keeps its fraction:
  // 13.6 is stored as such, but a 14 px font is asked for.
  desc.Size = static_cast<float>(std::nearbyint(s));
  desc.Style = Css.FontStyle;
  desc.Variant = Css.FontVariant;
  desc.Weight = static_cast<int32_t>(std::nearbyint(static_cast<double>(w)));
  desc.DecorationLine = static_cast<uint32_t>(Css.TextDecorationLine);
  desc.DecorationThickness = Css.TextDecorationThickness;
  desc.DecorationStyle = Css.TextDecorationStyle;
  desc.DecorationColor = Css.TextDecorationColor;
  desc.EmphasisStyle = Css.TextEmphasisStyle;
  desc.EmphasisColor = Css.TextEmphasisColor;
  desc.EmphasisPosition = Css.TextEmphasisPosition;
  if (Document) {
    Css.Font = Document->GetFont(desc, Css.FontMetrics);
  } else {
    // Without a document there is no font to measure, so the metrics are estimated from the size:
    // 16 gives a height of 16 and both an x-height and a ch width of 8.
    const float size = static_cast<float>(s);
    Css.Font = nullptr;
    Css.FontMetrics.Clear();
    Css.FontMetrics.FontSize = size;
    Css.FontMetrics.Height = size;
    Css.FontMetrics.XHeight = size / 2;
    Css.FontMetrics.ChWidth = size / 2;
  }
}

// Computes one element's whole record from its declarations and its parent's computed record, so a
// tree has to be computed from the top down. The steps depend on each other: colour, position,
// float and display feed the font, the font's metrics feed the lengths, and the display decides
// which flex and grid fields are read.
void ComputeStyle(TLumoraCssProperties& Css, TLumoraHtmlTag& E, TLumoraDocumentBase* Document) {
  TLumoraLengthContext ctx;
  InitLengthContext(&E, ctx);
  // Points at a local, shared with ComputeFont so that it does not build its own. It must be
  // cleared before returning; an early return added below would leave the record with a dangling
  // pointer.
  Css.ComputeContext = &ctx;
  const TLumoraElement* parent = E.GetParent();
  const TLumoraCssProperties& p = parent ? parent->GetComputedCss() : NoParent();
  // Values are narrowed to one byte, the width of the keyword fields.
  auto keyword = [&](int32_t Id, bool Inherited, int32_t Default, uint8_t ParentField) {
    return static_cast<uint8_t>(E.GetIntProperty(Id, Inherited, Default, ParentField));
  };
  // Uses this element's font metrics, so it may only be called once ComputeFont has run.
  auto normalize = [&](TLumoraCssLength& L) { NormalizeLength(L, Css.FontMetrics, ctx); };
  // For colours that do not inherit. A missing one falls back to the text colour, which is why
  // Css.Color is set before any use of this.
  auto resolveColor = [&](int32_t Id) {
    TLumoraWebColor c = E.GetColorProperty(Id, false, TLumoraWebColor::CurrentColor(), TLumoraWebColor{});
    return c.IsCurrentColor ? Css.Color : c;
  };

  // 2-3. Colour and the keyword bytes.
  Css.Color = E.GetColorProperty(lsid_color, true, TLumoraWebColor::Black(), p.Color);
  Css.Position = keyword(lsid_position, false, lpStatic, p.Position);
  Css.Display = keyword(lsid_display, false, ldInline, p.Display);
  Css.Visibility = keyword(lsid_visibility, true, 0, p.Visibility);
  Css.UserSelect = keyword(lsid_user_select, true, 0, p.UserSelect);
  Css.Float = keyword(lsid_float, false, 0, p.Float);
  Css.Clear = keyword(lsid_clear, false, 0, p.Clear);
  Css.Appearance = keyword(lsid_appearance, false, 0, p.Appearance);
  Css.BoxSizing = keyword(lsid_box_sizing, false, 0, p.BoxSizing);
  Css.Overflow = keyword(lsid_overflow, false, 0, p.Overflow);
  // The general overflow is the default for the horizontal one, so it has to be read first. An
  // explicit overflow-x still wins.
  Css.OverflowX = keyword(lsid_overflow_x, false, Css.Overflow, p.OverflowX);
  Css.TextAlign = keyword(lsid_text_align, true, 0, p.TextAlign);
  Css.VerticalAlign = keyword(lsid_vertical_align, false, 0, p.VerticalAlign);
  Css.TextTransform = keyword(lsid_text_transform, true, 0, p.TextTransform);
  Css.WhiteSpace = keyword(lsid_white_space, true, 0, p.WhiteSpace);
  Css.OverflowWrap = keyword(lsid_overflow_wrap, true, 0, p.OverflowWrap);
  Css.CaptionSide = keyword(lsid_caption_side, true, 0, p.CaptionSide);

  // 4. Display and float.
  if (Css.Display == ldNone) {
    // Testing none first keeps a hidden element from being remapped by the branches below.
    Css.Float = efNone;
  } else if (Css.Position == lpAbsolute || Css.Position == lpFixed) {
    // Position is tested before float, so an absolute or fixed box never floats: position absolute
    // with float left ends up with no float, and its inline display becomes block.
    Css.Float = efNone;
    Css.Display = RemapA(Css.Display);
  } else if (Css.Float != efNone) {
    Css.Display = RemapA(Css.Display);
  } else if (E.IsRoot()) {
    Css.Display = RemapA(Css.Display);
    // RemapA does not name list-item, so the root needs this extra step to become a block.
    if (Css.Display == ldListItem) Css.Display = ldBlock;
  } else if (E.IsReplaced() && Css.Display == ldInline) {
    // Reached only by replaced elements in normal flow, since the branches above have dealt with
    // positioned, floated and root ones.
    Css.Display = ldInlineBlock;
  }

  // 5-6. The font, then the math that waited for it.
  ComputeFont(Css, E, Document);
  // From here on em is the element's own font size, unlike in the font-size step. At 20 px,
  // calc(2em) in a width comes to 40.
  TLumoraCalcBase base;
  base.Em = Css.FontMetrics.FontSize;
  base.Rem = ctx.RootFontSize;
  base.Ex = Css.FontMetrics.XHeight;
  base.Ch = Css.FontMetrics.ChWidth;
  base.ViewportWidth = ctx.Media.Width;
  base.ViewportHeight = ctx.Media.Height;
  // This runs before the first length is read, so the reads below meet resolved values. The check
  // avoids asking for a mutable style when nothing is waiting.
  if (E.Style().HasDeferredCalc()) E.MutableStyle().ResolveAllDeferredCalc(base);

  // 7-9. Sizes, margins, paddings.
  auto length = [&](int32_t Id, bool Inherited, const TLumoraCssLength& Default,
                    const TLumoraCssLength& Parent, TLumoraCssLength& Field) {
    // Reads the property and stores it normalised against this element's font, so what a child
    // later inherits is the parent's normalised value and not the text of the declaration.
    Field = E.GetLengthProperty(Id, Inherited, Default, Parent);
    normalize(Field);
  };
  // Sizes default to a keyword and not to 0 px, which keeps a size that was never declared
  // distinct from a declared zero. Margins and paddings below have no such case and default to 0
  // px.
  length(lsid_width, false, Keyword(0), p.Width, Css.Width);
  length(lsid_height, false, Keyword(0), p.Height, Css.Height);
  length(lsid_min_width, false, Keyword(0), p.MinWidth, Css.MinWidth);
  length(lsid_min_height, false, Keyword(0), p.MinHeight, Css.MinHeight);
  length(lsid_max_width, false, Keyword(0), p.MaxWidth, Css.MaxWidth);
  length(lsid_max_height, false, Keyword(0), p.MaxHeight, Css.MaxHeight);
  length(lsid_margin_left, false, Px(0), p.MarginLeft, Css.MarginLeft);
  length(lsid_margin_right, false, Px(0), p.MarginRight, Css.MarginRight);
  length(lsid_margin_top, false, Px(0), p.MarginTop, Css.MarginTop);
  length(lsid_margin_bottom, false, Px(0), p.MarginBottom, Css.MarginBottom);
  length(lsid_padding_left, false, Px(0), p.PaddingLeft, Css.PaddingLeft);
  length(lsid_padding_right, false, Px(0), p.PaddingRight, Css.PaddingRight);
  length(lsid_padding_top, false, Px(0), p.PaddingTop, Css.PaddingTop);
  length(lsid_padding_bottom, false, Px(0), p.PaddingBottom, Css.PaddingBottom);

  // 10-12. Borders.
  Css.BorderLeftColor = resolveColor(lsid_border_left_color);
  Css.BorderRightColor = resolveColor(lsid_border_right_color);
  Css.BorderTopColor = resolveColor(lsid_border_top_color);
  Css.BorderBottomColor = resolveColor(lsid_border_bottom_color);
  Css.BorderLeftStyle = keyword(lsid_border_left_style, false, 0, p.BorderLeftStyle);
  Css.BorderRightStyle = keyword(lsid_border_right_style, false, 0, p.BorderRightStyle);
  Css.BorderTopStyle = keyword(lsid_border_top_style, false, 0, p.BorderTopStyle);
  Css.BorderBottomStyle = keyword(lsid_border_bottom_style, false, 0, p.BorderBottomStyle);
  auto borderWidth = [&](int32_t Id, uint8_t Style, const TLumoraCssLength& Parent, TLumoraCssLength& Field) {
    Field = E.GetLengthProperty(Id, false, Px(3), Parent);
    // A style of 0 or 1 draws no border, so its width is zero whatever was declared: border-width
    // 5px with no style gives 0. The styles are therefore read before the widths.
    if (Style <= 1) Field = Number(0);
    NormalizeBorderWidth(Field, Css, ctx);
  };
  borderWidth(lsid_border_left_width, Css.BorderLeftStyle, p.BorderLeftWidth, Css.BorderLeftWidth);
  borderWidth(lsid_border_right_width, Css.BorderRightStyle, p.BorderRightWidth, Css.BorderRightWidth);
  borderWidth(lsid_border_top_width, Css.BorderTopStyle, p.BorderTopWidth, Css.BorderTopWidth);
  borderWidth(lsid_border_bottom_width, Css.BorderBottomStyle, p.BorderBottomWidth, Css.BorderBottomWidth);

  // 13. Corner radii.
  length(lsid_border_top_left_radius_x, false, Px(0), p.BorderTopLeftRadiusX, Css.BorderTopLeftRadiusX);
  length(lsid_border_top_left_radius_y, false, Px(0), p.BorderTopLeftRadiusY, Css.BorderTopLeftRadiusY);
  length(lsid_border_top_right_radius_x, false, Px(0), p.BorderTopRightRadiusX, Css.BorderTopRightRadiusX);
  length(lsid_border_top_right_radius_y, false, Px(0), p.BorderTopRightRadiusY, Css.BorderTopRightRadiusY);
  length(lsid_border_bottom_left_radius_x, false, Px(0), p.BorderBottomLeftRadiusX,
         Css.BorderBottomLeftRadiusX);
  length(lsid_border_bottom_left_radius_y, false, Px(0), p.BorderBottomLeftRadiusY,
         Css.BorderBottomLeftRadiusY);
  length(lsid_border_bottom_right_radius_x, false, Px(0), p.BorderBottomRightRadiusX,
         Css.BorderBottomRightRadiusX);
  length(lsid_border_bottom_right_radius_y, false, Px(0), p.BorderBottomRightRadiusY,
         Css.BorderBottomRightRadiusY);

  // 14. Outline.
  Css.OutlineStyle = keyword(lsid_outline_style, false, 0, p.OutlineStyle);
  if (Css.OutlineStyle >= 2) {
    // The outline width is kept as a plain pixel number, so the parent's value is wrapped as a
    // length here and the result unwrapped below. It does not go through NormalizeBorderWidth, so
    // the whole-pixel rule of borders does not apply.
    TLumoraCssLength w = E.GetLengthProperty(lsid_outline_width, false, Px(3), Px(p.OutlineWidth));
    normalize(w);
    Css.OutlineWidth = LengthToPx(w, Css.FontMetrics, ctx);
  } else {
    Css.OutlineWidth = 0;
  }
  Css.OutlineColor = resolveColor(lsid_outline_color);

  // 15-18. Tables, offsets, z-index.
  Css.BorderCollapse = keyword(lsid_border_collapse, true, 1, p.BorderCollapse);
  Css.TableLayout = keyword(lsid_table_layout, false, 0, p.TableLayout);
  // Spacing inherits, and the parent's field is already normalised, so a cell with a smaller font
  // keeps the table's spacing instead of working out its own.
  length(lsid__lumora_border_spacing_x, true, Px(0), p.BorderSpacingX, Css.BorderSpacingX);
  length(lsid__lumora_border_spacing_y, true, Px(0), p.BorderSpacingY, Css.BorderSpacingY);
  length(lsid_left, false, Keyword(0), p.Left, Css.Left);
  length(lsid_right, false, Keyword(0), p.Right, Css.Right);
  length(lsid_top, false, Keyword(0), p.Top, Css.Top);
  length(lsid_bottom, false, Keyword(0), p.Bottom, Css.Bottom);
  // Left without normalising because it is a plain number. The keyword default keeps an undeclared
  // z-index apart from a declared 0.
  Css.ZIndex = E.GetLengthProperty(lsid_z_index, false, Keyword(0), p.ZIndex);

  // 19. Texts kept as declared, and the transform parsed from them.
  Css.Content = E.GetStringProperty(lsid_content, false, "", p.Content);
  Css.Cursor = E.GetStringProperty(lsid_cursor, true, "auto", p.Cursor);
  Css.Transform = E.GetStringProperty(lsid_transform, false, "", p.Transform);
  // Parsed again from the text at each computation, so the operations cannot lag behind the
  // declaration.
  Css.TransformOps = ParseTransformList(Css.Transform);
  Css.TransformOrigin = E.GetStringProperty(lsid_transform_origin, false, "", p.TransformOrigin);
  ParseTransformOrigin(Css.TransformOrigin, Css.TransformOriginX, Css.TransformOriginY);

  // 20-21. Text indent and line height.
  length(lsid_text_indent, true, Px(0), p.TextIndent, Css.TextIndent);
  Css.LineHeight = E.GetLengthProperty(lsid_line_height, true, Keyword(0), p.LineHeight);
  const float fontSize = Css.GetFontSize();
  if (Css.LineHeight.IsKeyword()) {
    Css.LineHeightPx = Css.FontMetrics.Height;
  } else if (Css.LineHeight.GetUnits() == cssUnitsNone) {
    // The plain number stays in LineHeight, so children multiply it by their own size: 1.5 gives
    // 30 px at 20 px, and a child at 10 px gets 15.
    Css.LineHeightPx = static_cast<float>(static_cast<double>(fontSize) * Css.LineHeight.GetValue());
  } else if (Css.LineHeight.GetUnits() == cssUnitsPercentage) {
    Css.LineHeightPx = static_cast<float>(static_cast<double>(fontSize) * Css.LineHeight.GetValue() / 100);
    // A percentage is replaced by its pixel result, so children inherit that: 150% at 20 px gives
    // 30 px, and a child at 10 px still gets 30.
    Css.LineHeight = Px(Css.LineHeightPx);
  } else {
    Css.LineHeightPx = LengthToPx(Css.LineHeight, Css.FontMetrics, ctx);
    Css.LineHeight = Px(Css.LineHeightPx);
  }

  // 22. Lists.
  Css.ListStyleType = keyword(lsid_list_style_type, true, 2, p.ListStyleType);
  Css.ListStylePosition = keyword(lsid_list_style_position, true, 1, p.ListStylePosition);
  Css.ListStyleImage = E.GetStringProperty(lsid_list_style_image, true, "", p.ListStyleImage);
  if (!Css.ListStyleImage.empty()) {
    // The base URL is inherited along with the image, so a relative address still resolves against
    // the place that declared it. As both inherit, a descendant that only inherits the image makes
    // this load request too.
    Css.ListStyleImageBaseUrl =
        E.GetStringProperty(lsid_list_style_image_baseurl, true, "", p.ListStyleImageBaseUrl);
    if (TLumoraContainer* host = Document ? Document->Container() : nullptr)
      host->LoadImage(Css.ListStyleImage, Css.ListStyleImageBaseUrl, true);
  }

  // 23. Order, opacity, aspect ratio.
  Css.Order = E.GetIntProperty(lsid_order, false, 0, p.Order);
  Css.Opacity = E.GetFloatProperty(lsid_opacity, false, 1.0f, p.Opacity);
  float ratio = E.GetFloatProperty(lsid_aspect_ratio, false, 0, p.AspectRatio);
  // Written as a negated test so that NaN ends up as 0 along with zero and negative ratios; 0
  // means no ratio. Valid ratios are limited to 0.001 to 1000, so 5000 becomes 1000.
  if (!(ratio > 0))
    ratio = 0;
  else
    ratio = std::clamp(ratio, 0.001f, 1000.0f);
  Css.AspectRatio = ratio;

  // 24. The background.
  ComputeBackground(Css, E, Document);

  // 25. Flex containers and items.
  if (IsFlexContainer(Css.Display)) {
    // Read only for flex containers; for other displays these assignments are skipped and the
    // fields keep what the record held.
    Css.FlexDirection = keyword(lsid_flex_direction, false, 0, p.FlexDirection);
    Css.FlexWrap = keyword(lsid_flex_wrap, false, 0, p.FlexWrap);
    Css.JustifyContent = keyword(lsid_justify_content, false, 1, p.JustifyContent);
    Css.AlignItems = keyword(lsid_align_items, false, 1, p.AlignItems);
    Css.AlignContent = keyword(lsid_align_content, false, 7, p.AlignContent);
    length(lsid_row_gap, false, Px(0), p.RowGap, Css.RowGap);
    length(lsid_column_gap, false, Px(0), p.ColumnGap, Css.ColumnGap);
  }
  Css.AlignSelf = keyword(lsid_align_self, false, 0, p.AlignSelf);
  if (parent && IsFlexContainer(p.Display)) {
    Css.FlexGrow = E.GetFloatProperty(lsid_flex_grow, false, 0, p.FlexGrow);
    Css.FlexShrink = E.GetFloatProperty(lsid_flex_shrink, false, 1.0f, p.FlexShrink);
    Css.FlexBasis = E.GetLengthProperty(lsid_flex_basis, false, Keyword(0), p.FlexBasis);
    // A flex basis needs a unit unless it is zero: a bare 5 falls back to keyword 0, while a bare
    // 0 is kept.
    if (!Css.FlexBasis.IsKeyword() && Css.FlexBasis.GetUnits() == cssUnitsNone &&
        Css.FlexBasis.GetValue() != 0)
      Css.FlexBasis = Keyword(0);
    normalize(Css.FlexBasis);
    // Changed only now, after the font step, so the decoration rule in ComputeFont saw the earlier
    // display: an inline-block item still stops its parent's decorations although it ends up as
    // block.
    Css.Display = Blockify(Css.Display, /*GridItem=*/false);
  }

  // 26. Grid containers and items. A container whose track declaration went away gets no tracks.
  if (IsGridContainer(Css.Display)) {
    auto tracks = [&](int32_t Id, std::unique_ptr<std::vector<TLumoraCssLength>>& Field) {
      const std::vector<TLumoraCssLength>* declared = E.GetObjectProperty(Id);
      if (!declared) {
        Field.reset();
        return;
      }
      // The record owns its own copy of the tracks. The loop below rewrites each length for this
      // element's font, and doing that on the declared list would alter the declaration itself.
      Field = std::make_unique<std::vector<TLumoraCssLength>>(*declared);
      for (TLumoraCssLength& l : *Field) normalize(l);
    };
    tracks(lsid_grid_template_columns, Css.GridTemplateColumns);
    tracks(lsid_grid_template_rows, Css.GridTemplateRows);
    Css.JustifyItems = keyword(lsid_justify_items, false, 1, p.JustifyItems);
    Css.AlignItems = keyword(lsid_align_items, false, 1, p.AlignItems);
    Css.AlignContent = keyword(lsid_align_content, false, 7, p.AlignContent);
    Css.JustifyContent = keyword(lsid_justify_content, false, 1, p.JustifyContent);
    length(lsid_row_gap, false, Px(0), p.RowGap, Css.RowGap);
    length(lsid_column_gap, false, Px(0), p.ColumnGap, Css.ColumnGap);
  }
  if (parent && IsGridContainer(p.Display)) {
    // Grid lines are stored as declared, without normalising, since they hold line positions and
    // not distances.
    Css.GridColumnStart = E.GetLengthProperty(lsid_grid_column_start, false, Keyword(0), p.GridColumnStart);
    Css.GridColumnEnd = E.GetLengthProperty(lsid_grid_column_end, false, Keyword(0), p.GridColumnEnd);
    Css.GridRowStart = E.GetLengthProperty(lsid_grid_row_start, false, Keyword(0), p.GridRowStart);
    Css.GridRowEnd = E.GetLengthProperty(lsid_grid_row_end, false, Keyword(0), p.GridRowEnd);
    Css.AlignSelf = keyword(lsid_align_self, false, 0, p.AlignSelf);
    Css.JustifySelf = keyword(lsid_justify_self, false, 0, p.JustifySelf);
    Css.Display = Blockify(Css.Display, /*GridItem=*/true);
  }
  // The context dies with this call, so the record must not keep its address.
  Css.ComputeContext = nullptr;
}
