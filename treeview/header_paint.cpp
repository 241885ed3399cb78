// Header painting: background, group row, cells with glyph, caption, sort glyph and drop mark, composed in
// the collection's off-screen bitmap and presented in one copy.
#include "render/graphics/bitmap.h"
#include "treeview/base_tree.h"
#include "treeview/header.h"

#include <algorithm>
#include <cmath>

namespace {

// Does nothing for an empty R, so callers may pass rectangles that have shrunk to nothing, such as
// the separator of a very low cell. The canvas keeps Color as its fill colour afterwards.
void Fill(TLumoraDrawingCanvas& C, const TRect& R, const TLumoraWebColor& Color) {
  if (IsRectEmpty(R)) return;
  C.SetFillColor(Color);
  C.FillRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
             static_cast<float>(R.Height()));
}

// The slot is the space the layout reserves, not the size of the glyph. PaintColumnCell draws the
// glyph only kSortSlotHeight + 2 = 11 pixels wide at the slot's left edge, and the other 18 pixels
// stay free. Its test for a header glyph that overlaps the sort glyph uses the full slot.
constexpr int32_t kSortSlotWidth = 29;
constexpr int32_t kSortSlotHeight = 9;

// The alpha of the highlight laid over a hot cell, and over a pressed one.
constexpr uint8_t kHotShade = 16, kPressedShade = 32;

// The contrast a hot caption keeps against its cell: what text needs to read well.
constexpr double kReadableContrast = 4.5;

// A hot caption in Hot where that reads on Background; else Hot moved toward Normal (the caption's colour
// when not hot) in eighths until it does, or Normal itself. A desktop's grey for disabled text, which the
// hot colour is by default, can be far paler than the grey it stands for on other systems.
TLumoraWebColor ReadableHotColor(const TLumoraWebColor& Hot, const TLumoraWebColor& Normal,
                                 const TLumoraWebColor& Background) {
  // Step 0 tests Hot unchanged and step 7 is seven eighths of the way to Normal. Dividing by 8.0
  // keeps the fraction, which an integer division would turn into 0 at each step.
  for (int step = 0; step < 8; ++step) {
    const TLumoraWebColor c = TLumoraWebColor::Mix(Hot, Normal, step / 8.0);
    if (ContrastRatio(c, Background) >= kReadableContrast) return c;
  }
  // Normal is returned without a test, so the contrast is not guaranteed when the caption's own
  // colour is already weak on Background.
  return Normal;
}

}  // namespace

// Paints in two passes, the scrolled columns first and then the fixed ones, each through
// PaintHeaderRow with its own source area. Until the final copy all coordinates are those of the
// bitmap, which starts at 0, 0; R.Left and R.Top count only in PresentTo. If BeginPaint gives no
// canvas, nothing is drawn.
void TArborixColumns::PaintHeader(TLumoraDeviceContext Target, const TRect& R, int32_t HorizontalOffset) {
  if (IsRectEmpty(R)) return;
  TArborixBaseTree* tree = Header_->Treeview();
  TLumoraDrawingCanvas* canvas = HeaderBitmap_->BeginPaint(Target, R.Width(), R.Height(),
                                                           ColorToWebColor(Header_->Background(), 255), 1.0f);
  if (!canvas) return;
  // Limited to the header's width, so that fixed columns wider than the window leave the scrolled
  // pass an empty area and not one of negative width.
  const int32_t fixedW = std::min(GetVisibleFixedWidth(), R.Width());
  const int32_t rtlShift = tree->UseRightToLeftAlignment() ? tree->GetVisibleClientWidthShift(false) : 0;
  try {
    // HorizontalOffset is zero or negative when scrolled right. With a width of 500, 100 pixels of
    // fixed columns and an offset of -40, the source area is 140..540 and lands at x = 100, so a
    // column whose Left is 140 touches the fixed area.
    PaintHeaderRow(*canvas, TRect{fixedW - HorizontalOffset, 0, R.Width() - HorizontalOffset, R.Height()},
                   TPoint{fixedW, 0}, rtlShift);
    if (fixedW > 0) PaintHeaderRow(*canvas, TRect{0, 0, fixedW, R.Height()}, TPoint{0, 0}, rtlShift);
  } catch (...) {
    // Application events run inside the passes and may throw. The drawing begun by BeginPaint must
    // still be ended, and the half-painted bitmap is not presented.
    HeaderBitmap_->EndDraw();
    throw;
  }
  HeaderBitmap_->EndDraw();
  HeaderBitmap_->PresentTo(Target, R.Left, R.Top, R.Width(), R.Height(), true);
}

// Shared by the row's own background, the group cells and the column cells, so all of them get the
// same face and bottom line.
void TArborixColumns::DrawHeaderCellBackground(TLumoraDrawingCanvas& Canvas, const TRect& R, bool Hot,
                                               bool Pressed, bool Separator) {
  // The opaque face comes first because the highlight is translucent: without it, the shade would
  // be laid over whatever was painted there before.
  Fill(Canvas, R, ColorToWebColor(Header_->Background(), 255));
  if (Hot || Pressed) Fill(Canvas, R, ColorToWebColor(clHighlight, Pressed ? kPressedShade : kHotShade));
  const TLumoraWebColor line = ColorToWebColor(clBtnShadow, 100);
  Fill(Canvas, TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom}, line);
  // The separator keeps 4 pixels clear above and below: in a cell of height 25 it runs from 4 to
  // 21. Below a height of 8 it becomes empty and Fill skips it.
  if (Separator)
    Fill(Canvas, TRect{R.Right - 1, R.Top + 4, R.Right, R.Top + 4 + std::max(0, R.Height() - 8)}, line);
}

// Joins neighbouring visible columns with equal GroupText into one cell in the upper half of the
// header. With widths 50, 60, 40 and texts A, A, B, the cells are 0..110 and 110..150. Equal texts
// separated by a visible column with another text give separate cells.
void TArborixColumns::PaintGroupRow(TLumoraDrawingCanvas& Canvas, const TRect& R, TPoint Target,
                                    int32_t RTLShift, bool FixedPart) {
  TArborixBaseTree* tree = Header_->Treeview();
  const int32_t half = Header_->Height() / 2;
  const int32_t fixedWidth = GetVisibleFixedWidth();
  size_t p = 0;
  const size_t n = PositionToIndex_.size();
  while (p < n) {
    TArborixColumn* first = Items(PositionToIndex_[p]);
    if (!first->Visible()) {
      ++p;
      continue;
    }
    const std::string& text = first->GroupText();
    int32_t left = first->Left(), right = first->Left() + first->Width();
    size_t q = p + 1;
    // Hidden columns neither end a run nor widen it. The loop stops at the first visible column
    // with a different text, and that column starts the next run, so p always advances.
    for (; q < n; ++q) {
      TArborixColumn* c = Items(PositionToIndex_[q]);
      if (!c->Visible()) continue;
      if (c->GroupText() != text) break;
      right = c->Left() + c->Width();
    }
    p = q;
    // A run without text gets no group cell. Its columns are still painted in the lower half only,
    // so the row's background shows above them.
    if (text.empty()) continue;
    // In the fixed pass a run that crosses the fixed edge is cut there, so its caption is centred
    // in the part that stays in view: a run 0..110 with 50 fixed pixels becomes 0..50. In the
    // scrolled pass the run keeps its full width and the clip hides the rest.
    if (FixedPart) {
      if (left >= fixedWidth) continue;
      if (right > fixedWidth) right = fixedWidth;
    }
    TRect cell{Target.X + left + RTLShift - R.Left, 0, Target.X + right + RTLShift - R.Left, half};
    DrawHeaderCellBackground(Canvas, cell, false, false, true);
    FontToLumora(Canvas, Header_->Font());
    Canvas.Font().Style |= dfsBold;
    TColor colour = Header_->Font().Color;
    if (colour == clDefault) colour = tree->Font().Color;
    Canvas.Font().Color = ColorToWebColor(colour, 255);
    TLumoraTextBlockMetrics m;
    Canvas.DrawTextBlock(static_cast<float>(cell.Left + 4), static_cast<float>(cell.Top + 2),
                         static_cast<float>(std::max(0, cell.Width() - 8)),
                         static_cast<float>(std::max(0, cell.Height() - 4)), text,
                         BuildTextStyle(taCenter, false, false), m);
  }
}

// R is in the coordinates of the columns' Left, Target in those of the canvas, so a column appears
// at Target.X + Left + RTLShift - R.Left. The canvas state is saved once for the row and once more
// around each cell; each path out must restore both.
void TArborixColumns::PaintHeaderRow(TLumoraDrawingCanvas& Canvas, const TRect& R, TPoint Target,
                                     int32_t RTLShift) {
  TArborixBaseTree* tree = Header_->Treeview();
  // The cache belongs to the header bitmap's canvas; a foreign canvas gets a cache of its own for this call.
  std::unique_ptr<TTreeImageCache> temporary;
  TTreeImageCache* cache = ImageCache_.get();
  if (Canvas.Canvas() != HeaderBitmap_->Canvas()) {
    temporary = std::make_unique<TTreeImageCache>(Canvas.Canvas());
    cache = temporary.get();
  }
  const int32_t targetWidth = R.Width();
  Canvas.SaveState();
  // This clip keeps a partly scrolled column from painting outside its pass, for example into the
  // area of the fixed columns.
  Canvas.ClipRect(static_cast<float>(Target.X), static_cast<float>(Target.Y), static_cast<float>(targetWidth),
                  static_cast<float>(R.Height()));
  FontToLumora(Canvas, Header_->Font());
  const TRect row{Target.X, Target.Y, Target.X + targetWidth, Target.Y + R.Height()};
  bool rowDrawn = false;
  if (AdvancedOwnerDraw()) {
    THeaderPaintInfo info;
    info.TargetCanvas = &Canvas;
    info.PaintRectangle = row;
    info.IsEnabled = !tree->Host() || tree->Host()->Enabled();
    THeaderPaintElements elements;
    // This first query concerns the row as a whole, with Column null, and only hpeBackground is
    // honoured in the answer. The other elements are asked for again with each cell.
    tree->OnHeaderDrawQueryElements(Header_, info, elements);
    if (elements.Contains(hpeBackground)) {
      tree->OnAdvancedHeaderDraw(Header_, info, {hpeBackground});
      rowDrawn = true;
    }
  }
  if (!rowDrawn) DrawHeaderCellBackground(Canvas, row, false, false, false);
  const bool group = Header_->HasGroupRow();
  // The last argument recognises the fixed pass by its area: it starts at 0 on both sides and ends
  // within the fixed width. Without fixed columns that width is 0, so the whole row counts as
  // scrolled and no run is cut.
  if (group)
    PaintGroupRow(Canvas, R, Target, RTLShift,
                  Target.X == 0 && R.Left == 0 && R.Right <= GetVisibleFixedWidth());
  // Walks in display order, where Left never decreases. The first cell beyond the right edge can
  // therefore end the loop, while cells left of the area, such as the fixed columns in the
  // scrolled pass, are only skipped.
  for (TColumnIndex index : PositionToIndex_) {
    TArborixColumn* col = Items(index);
    if (!col->Visible()) continue;
    TRect cell{Target.X + col->Left() + RTLShift - R.Left, Target.Y, 0, Target.Y + Header_->Height()};
    cell.Right = cell.Left + col->Width();
    if (cell.Left >= Target.X + targetWidth) break;
    // As soon as one group exists, all columns move to the lower half, including those without a
    // group text. With a height of 25, groups take 0..12 and cells 12..25.
    if (group) cell.Top += Header_->Height() / 2;
    if (cell.Right <= Target.X) continue;
    Canvas.SaveState();
    Canvas.ClipRect(static_cast<float>(cell.Left), static_cast<float>(cell.Top),
                    static_cast<float>(cell.Width()), static_cast<float>(cell.Height()));
    try {
      PaintColumnCell(Canvas, *col, cell, *cache);
    } catch (...) {
      // Two restores: the first undoes the cell's state, the second the row's.
      Canvas.RestoreState();
      Canvas.RestoreState();
      throw;
    }
    Canvas.RestoreState();
  }
  Canvas.RestoreState();
}

// Callers invoke both events without testing them again, so this must be true before either is
// called. PaintColumnCell also relies on its set of own elements staying empty when this is false.
bool TArborixColumns::AdvancedOwnerDraw() const {
  const TArborixBaseTree* tree = Header_->Treeview();
  return Header_->Options().Contains(hoOwnerDraw) && tree->OnAdvancedHeaderDraw &&
         tree->OnHeaderDrawQueryElements;
}

// Settles the cell's state first, then paints from back to front: background, header glyph,
// caption, sort glyph, drop mark, and last the elements the application took over. Relies on
// PaintHeaderRow having clipped the canvas to Cell.
void TArborixColumns::PaintColumnCell(TLumoraDrawingCanvas& Canvas, TArborixColumn& Column, const TRect& Cell,
                                      TTreeImageCache& Cache) {
  TArborixBaseTree* tree = Header_->Treeview();
  const TColumnIndex index = Column.Index();
  const TArborixHeaderOptions options = Header_->Options();
  const bool enabled = Column.Options().Contains(coEnabled) && (!tree->Host() || tree->Host()->Enabled());
  const bool hover = enabled && index == HoverIndex && options.Contains(hoHotTrack) &&
                     !Header_->States.Contains(hsColumnDrag);
  // A press that hit the check box does not make the cell look pressed.
  const bool pressed = index == DownIndex && !CheckBoxHit;
  TArborixDropMarkMode dropMark = dmmNone;
  // The column being dragged gets no mark when it is itself the drop target.
  if (Column.Options().Contains(coShowDropMark) && index == DropTarget && index != DragIndex)
    dropMark = DropBefore ? dmmLeft : dmmRight;
  bool showRightBorder = true;
  if (Header_->Style() != hsThickButtons && options.Contains(hoAutoResize) &&
      GetNextVisibleColumn(index) <= InvalidColumn)
    showRightBorder = false;
  TArborixImageList* images = Header_->Images();
  // A check box takes precedence over an image. Without one, this also establishes that the image
  // list exists and holds the index, which the drawing below relies on when it uses images.
  const bool showGlyph =
      options.Contains(hoShowImages) &&
      (Column.CheckBox() || (images && Column.ImageIndex() >= 0 && Column.ImageIndex() < images->Count()));
  const bool showSort = options.Contains(hoShowSortGlyphs) && index == Header_->SortColumn() &&
                        Header_->SortDirection() != sdNone;
  THeaderPaintInfo info;
  info.TargetCanvas = &Canvas;
  info.Column = &Column;
  info.PaintRectangle = Cell;
  info.IsHoverIndex = hover;
  info.IsDownIndex = pressed;
  info.IsEnabled = enabled;
  info.ShowHeaderGlyph = showGlyph;
  info.ShowSortGlyph = showSort;
  info.ShowRightBorder = showRightBorder;
  info.DropMark = dropMark;
  // The elements the application draws itself (advanced mode only).
  THeaderPaintElements own;
  const bool advanced = AdvancedOwnerDraw();
  if (advanced) tree->OnHeaderDrawQueryElements(Header_, info, own);
  // Cleared before any early return, so a cell that shows no glyph in this paint does not keep a
  // stale ImageRect marked as valid.
  Column.HasImage = false;
  // The simple owner-draw event replaces the whole cell. The layout is then not computed, so
  // CaptionText keeps its earlier value.
  if (!advanced && Column.Style() == vsOwnerDraw && options.Contains(hoOwnerDraw) && tree->OnHeaderDraw) {
    tree->OnHeaderDraw(Header_, Canvas, &Column, Cell, hover, pressed, dropMark);
    return;
  }
  // The background event comes before the layout, so the text rectangle and glyph positions in
  // info are not filled in yet.
  if (own.Contains(hpeBackground))
    tree->OnAdvancedHeaderDraw(Header_, info, {hpeBackground});
  else
    DrawHeaderCellBackground(Canvas, Cell, hover, pressed, showRightBorder);
  TRect inner = Cell;
  InflateRect(inner, -2, -2);
  TPoint glyphPos, sortPos, sortSize;
  TRect text;
  // Must precede the caption's painting, since it also sets the CaptionText that is drawn below.
  Column.ComputeHeaderLayout(Canvas, inner, showGlyph, showSort, glyphPos, sortPos, sortSize, text);
  // A pressed cell shifts its content by one pixel right and down. This is done before info is
  // filled, so the application gets the shifted positions as well.
  if (pressed) {
    OffsetRect(text, 1, 1);
    glyphPos.X += 1;
    glyphPos.Y += 1;
    sortPos.X += 1;
    sortPos.Y += 1;
  }
  info.TextRectangle = text;
  info.GlyphPos = glyphPos;
  info.SortGlyphPos = sortPos;
  if (showGlyph) {
    int32_t gw, gh;
    if (Column.CheckBox()) {
      gw = tree->GetCheckImageWidth();
      gh = tree->GetCheckImageHeight();
    } else {
      images->SizeAt(Header_->ImagesWidth(), gw, gh);
    }
    Column.ImageRect = TRect{glyphPos.X, glyphPos.Y, glyphPos.X + gw, glyphPos.Y + gh};
    // A glyph that starts left of the cell, reaches below it or overlaps the sort slot is left out
    // entirely. With the slot at 60..89, a glyph at 50..66 is not drawn.
    Column.HasImage =
        Column.ImageRect.Left >= Cell.Left && Column.ImageRect.Bottom <= Cell.Bottom &&
        (!showSort || Column.ImageRect.Right <= sortPos.X || Column.ImageRect.Left >= sortPos.X + sortSize.X);
    if (Column.HasImage && !own.Contains(hpeHeaderGlyph)) {
      if (Column.CheckBox()) {
        const int32_t glyph =
            tree->CheckGlyphIndex(nullptr, Column.CheckType(), Column.CheckState(), enabled);
        tree->Renderer().DrawCheckGlyph(Canvas, Column.ImageRect, glyph);
      } else {
        Cache.Draw(Canvas, images, Header_->ImagesWidth(), Column.ImageIndex(), glyphPos.X, glyphPos.Y,
                   enabled ? 0 : 1);
      }
    }
  }
  if (!own.Contains(hpeText) && !Column.CaptionText().empty() && !IsRectEmpty(text)) {
    TAlignment align = Column.CaptionAlignment();
    const bool rtl = Column.BiDiMode() != bdLeftToRight;
    if (rtl)
      align = align == taLeftJustify ? taRightJustify : align == taRightJustify ? taLeftJustify : taCenter;
    FontToLumora(Canvas, Header_->Font());
    auto resolved = [&](TColor C) { return ColorToWebColor(C == clDefault ? tree->Font().Color : C, 255); };
    TLumoraWebColor colour = resolved(!enabled ? clGrayText : Header_->Font().Color);
    if (enabled && hover) {
      // Rebuilds the colour the hot cell has after DrawHeaderCellBackground: an alpha of 16 is a
      // mix of 16 / 255, about 6 percent highlight. The shades must stay the same in both places,
      // or the contrast is measured against the wrong colour.
      const TLumoraWebColor face = ColorToWebColor(Header_->Background(), 255);
      const TLumoraWebColor cell = TLumoraWebColor::Mix(face, ColorToWebColor(clHighlight, 255),
                                                        (pressed ? kPressedShade : kHotShade) / 255.0);
      colour = ReadableHotColor(resolved(tree->Colors().HeaderHotColor()), colour, cell);
    }
    Canvas.Font().Color = colour;
    // Captions are plain text, whatever they contain.
    TLumoraTextBlockMetrics m;
    Canvas.DrawTextBlock(static_cast<float>(text.Left), static_cast<float>(text.Top),
                         static_cast<float>(text.Width()), static_cast<float>(text.Height()),
                         Column.CaptionText(),
                         BuildTextStyle(align, rtl, Column.Options().Contains(coWrapCaption)), m);
  }
  if (showSort && !own.Contains(hpeSortGlyph))
    tree->Renderer().DrawSortGlyph(
        Canvas, TRect{sortPos.X, sortPos.Y, sortPos.X + sortSize.Y + 2, sortPos.Y + sortSize.Y},
        Header_->SortDirection() == sdDescending);
  if (dropMark != dmmNone && !own.Contains(hpeDropMark)) tree->PaintColumnDropMark(Canvas, Cell, dropMark);
  // The background is taken out because its event has already run. The rest goes out in one call,
  // even for elements this cell does not show, so the handler has to look at the Show flags and
  // DropMark in info.
  const THeaderPaintElements foreground = own - THeaderPaintElements{hpeBackground};
  if (!foreground.Empty()) tree->OnAdvancedHeaderDraw(Header_, info, foreground);
}

// Computes in coordinates relative to C and adds C's corner only at the end. Beyond its output
// parameters it sets CaptionText_. The steps depend on each other: measure, place by alignment,
// then clamp, with the text giving way to both glyphs.
void TArborixColumn::ComputeHeaderLayout(TLumoraDrawingCanvas& Canvas, const TRect& C, bool ShowHeaderGlyph,
                                         bool ShowSortGlyph, TPoint& GlyphPos, TPoint& SortGlyphPos,
                                         TPoint& SortGlyphSize, TRect& TextBounds) {
  GlyphPos = C.TopLeft();
  SortGlyphPos = C.TopLeft();
  SortGlyphSize = TPoint{};
  TextBounds = TRect{};
  const bool hasCaption = !Text_.empty();
  if (!ShowHeaderGlyph && !ShowSortGlyph && !hasCaption) {
    CaptionText_.clear();
    return;
  }
  // From here on the position is relative to C. Keeping C's corner in it would add the corner
  // twice at the end.
  SortGlyphPos = TPoint{};
  TArborixBaseTree* tree = Tree();
  TArborixHeader* header = Header();
  TAlignment align = CaptionAlignment();
  const bool rtl = BiDiMode_ != bdLeftToRight;
  if (rtl)
    align = align == taLeftJustify ? taRightJustify : align == taRightJustify ? taLeftJustify : taCenter;
  const int32_t w = C.Width(), h = C.Height();
  TPoint g{0, 0};
  if (ShowHeaderGlyph) {
    if (CheckBox_) {
      g = TPoint{tree->GetCheckImageWidth(), tree->GetCheckImageHeight()};
    } else if (header->Images()) {
      header->Images()->SizeAt(header->ImagesWidth(), g.X, g.Y);
    }
  }
  const int32_t slotW = ShowSortGlyph ? kSortSlotWidth : 0;
  if (ShowSortGlyph) {
    SortGlyphSize = TPoint{kSortSlotWidth, kSortSlotHeight};
    SortGlyphPos.Y = (h - kSortSlotHeight) / 2;
  }
  int32_t textW = 0, textH = 0, gap = 0;
  const bool sideGlyph = ShowHeaderGlyph && (Layout_ == blGlyphLeft || Layout_ == blGlyphRight);
  if (hasCaption) {
    CaptionText_ = Text_;
    // With w = 100, margin 4, spacing 3, a sort slot and a 16 pixel glyph at the side, this gives
    // 63, then 60, then 41. The lower bound of 1 keeps the wrapping width positive in very narrow
    // columns.
    int32_t avail = std::max(1, w - 2 * Margin_ - slotW);
    if (ShowSortGlyph) avail -= Spacing_;
    if (sideGlyph) avail -= Spacing_ + g.X;
    avail = std::max(1, avail);
    FontToLumora(Canvas, header->Font());
    TLumoraTextBlockMetrics m;
    const bool wrap = Options_.Contains(coWrapCaption);
    TLumoraTextStyle style = BuildTextStyle(align, rtl, wrap);
    style.Ellipsis = false;
    Canvas.MeasureTextBlock(CaptionText_, wrap ? static_cast<float>(avail) : 1e6f, 1e6f, style, m);
    // Wrapped text takes the full available width, whatever its lines need. Unwrapped text takes
    // its measured width, rounded up, plus 2 spare pixels, and may be wider than the cell until
    // the final clamps cut it.
    textW = wrap ? avail : static_cast<int32_t>(std::ceil(m.Width)) + 2;
    textH = static_cast<int32_t>(std::ceil(m.Height));
    gap = Spacing_;
  } else {
    CaptionText_.clear();
  }
  TPoint glyph{0, 0};
  TPoint textPos{0, 0};
  const bool onlySort = ShowSortGlyph && !hasCaption && !ShowHeaderGlyph;
  if (!onlySort) {
    if (!ShowHeaderGlyph || sideGlyph) {
      glyph.Y = (h - g.Y) / 2;
      textPos.Y = std::max(-5, (h - textH) / 2);
    } else if (Layout_ == blGlyphTop) {
      // Glyph, spacing and text are centred as one block. With h = 60, a glyph 16 high, text 14
      // high and spacing 3, the glyph starts at 13 and the text at 32.
      glyph.Y = (h - g.Y - textH - Spacing_) / 2;
      textPos.Y = glyph.Y + g.Y + Spacing_;
    } else {
      textPos.Y = (h - g.Y - textH - Spacing_) / 2;
      glyph.Y = textPos.Y + textH + Spacing_;
    }
    switch (align) {
      case taLeftJustify: {
        // x moves from the left margin rightwards past each part. With margin 4, spacing 3 and a
        // 16 pixel glyph on the left, the glyph is at 4 and the text at 23.
        int32_t x = Margin_;
        if (ShowSortGlyph && rtl) {
          SortGlyphPos.X = x;
          x += slotW + Spacing_;
        }
        if (sideGlyph) {
          if (Layout_ == blGlyphLeft) {
            glyph.X = x;
            x += g.X + Spacing_;
          }
          textPos.X = x;
          x += textW + gap;
          if (Layout_ == blGlyphRight) glyph.X = x;
        } else {
          textPos.X = x;
          glyph.X = std::max(x, (w - g.X) / 2);
          x += textW + gap;
        }
        if (ShowSortGlyph && !rtl) SortGlyphPos.X = x;
        break;
      }
      case taCenter: {
        if (sideGlyph) {
          // With w = 150, a 16 pixel glyph, spacing 3 and text 60 wide, the block is 79 wide and
          // starts at 35; with the glyph on the left, the text starts at 54.
          const int32_t block = g.X + (hasCaption ? Spacing_ : 0) + textW;
          int32_t x = (w - block) / 2;
          if (Layout_ == blGlyphLeft) {
            glyph.X = x;
            textPos.X = x + g.X + (hasCaption ? Spacing_ : 0);
          } else {
            textPos.X = x;
            glyph.X = x + textW + (hasCaption ? Spacing_ : 0);
          }
          if (ShowSortGlyph) SortGlyphPos.X = rtl ? x - slotW - Spacing_ : x + block + Spacing_;
        } else {
          glyph.X = (w - g.X) / 2;
          textPos.X = (w - textW) / 2 - (ShowSortGlyph ? slotW / 2 : 0);
          if (ShowSortGlyph)
            SortGlyphPos.X = rtl ? textPos.X - slotW - Spacing_ : textPos.X + textW + Spacing_;
        }
        break;
      }
      case taRightJustify: {
        // Here x moves from the right margin leftwards, so each width is subtracted before the
        // position is stored. With w = 150, a sort slot, text 60 wide and a 16 pixel glyph on the
        // left, the slot is at 117, the text at 54 and the glyph at 35.
        int32_t x = w - Margin_;
        if (ShowSortGlyph && !rtl) {
          x -= slotW;
          SortGlyphPos.X = x;
          x -= Spacing_;
        }
        if (sideGlyph) {
          if (Layout_ == blGlyphRight) {
            x -= g.X;
            glyph.X = x;
            x -= Spacing_;
          }
          x -= textW;
          textPos.X = x;
          if (Layout_ == blGlyphLeft) {
            x -= Spacing_ + g.X;
            glyph.X = x;
          }
        } else {
          glyph.X = std::min((w - g.X) / 2, x - g.X);
          textPos.X = x - textW;
        }
        if (ShowSortGlyph && rtl) SortGlyphPos.X = Margin_;
        break;
      }
    }
  }
  // Final clamps.
  int32_t leftLimit = Margin_, rightLimit = w - Margin_;
  // The sort glyph's final place is the trailing edge, right or left by reading direction,
  // whatever the alignment chose. With w = 100 and the defaults the slot starts at 67 and the rest
  // must end at 64.
  if (ShowSortGlyph) {
    if (!rtl) {
      SortGlyphPos.X = std::max(Margin_, w - Margin_ - slotW);
      rightLimit -= slotW + Spacing_;
    } else {
      SortGlyphPos.X = Margin_;
      leftLimit += slotW + Spacing_;
    }
  }
  if (ShowHeaderGlyph) {
    // The right limit is applied before the left one, so in a cell too narrow for both the glyph
    // keeps to the left limit.
    if (glyph.X + g.X > rightLimit) glyph.X = rightLimit - g.X;
    if (glyph.X < leftLimit) glyph.X = leftLimit;
    if (sideGlyph) {
      if (Layout_ == blGlyphRight)
        rightLimit = std::min(rightLimit, glyph.X - Spacing_);
      else
        leftLimit = std::max(leftLimit, glyph.X + g.X + Spacing_);
    }
    // Done after the text limits were derived from the glyph, so this shift of 2 pixels moves the
    // glyph alone and not the caption.
    if (!(Index() == header->MainColumn() && !CheckBox_)) glyph.X -= 2;
  }
  if (hasCaption) {
    // In a narrow cell Right can end up left of Left: with w = 30 and a sort slot the limits are 4
    // and -6. PaintColumnCell therefore tests for an empty rectangle before it draws the caption.
    TextBounds.Left = std::max(leftLimit, textPos.X);
    TextBounds.Right = std::min(rightLimit, textPos.X + textW);
    TextBounds.Top = std::max(0, textPos.Y);
    TextBounds.Bottom = std::min(h, textPos.Y + textH);
    OffsetRect(TextBounds, C.Left, C.Top);
  }
  GlyphPos = TPoint{C.Left + glyph.X, C.Top + glyph.Y};
  SortGlyphPos = TPoint{C.Left + SortGlyphPos.X, C.Top + SortGlyphPos.Y};
}
