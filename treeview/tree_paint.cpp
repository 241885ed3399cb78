// Tree painting: each paint rectangle is drawn off-screen through the drawing canvas (rows top to bottom,
// cells in display order) and presented in one copy.
#include "treeview/base_tree.h"

#include <algorithm>
#include <cmath>

namespace {

// The width (or, with Height, the height) of List's images at RequestedWidth; 0 without a list.
int32_t ImageSize(const TArborixImageList* List, int32_t RequestedWidth, bool Height) {
  if (!List) return 0;
  int32_t w, h;
  List->SizeAt(RequestedWidth, w, h);
  return Height ? h : w;
}

// Moves the drawing canvas's origin (the transform is saved with SaveState).
void Translate(TLumoraDrawingCanvas& C, float DX, float DY) {
  if (C.Canvas()) C.Canvas()->ConcatTransform(1, 0, 0, 1, DX, DY);
}

void FillRect(TLumoraDrawingCanvas& C, const TRect& R, const TLumoraWebColor& Color) {
  if (IsRectEmpty(R)) return;
  C.SetFillColor(Color);
  C.FillRect(static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Width()),
             static_cast<float>(R.Height()));
}

// Fills and outlines R with the brush and pen colours, corners rounded by Radius.
void FillOutline(TLumoraDrawingCanvas& C, const TRect& R, const TLumoraWebColor& Brush,
                 const TLumoraWebColor& Pen, float Radius) {
  C.Brush().Color = Brush;
  C.Brush().Clear = false;
  C.Pen().Color = Pen;
  C.Pen().Width = 1;
  C.Pen().Style = 0;
  // A line one pixel wide is centred on its coordinates, so the half pixel puts it onto whole
  // pixels. A rectangle from 0 to 10 is outlined from 0.5 to 9.5 and covers pixels 0 to 9.
  const float x = static_cast<float>(R.Left) + 0.5f, y = static_cast<float>(R.Top) + 0.5f;
  const float w = static_cast<float>(std::max(0, R.Width() - 1)),
              h = static_cast<float>(std::max(0, R.Height() - 1));
  if (Radius > 0)
    C.RoundRect(x, y, w, h, Radius);
  else
    C.Rectangle(x, y, w, h);
}

const int32_t kCheckGlyphs[6][2][4] = {
    // check box rows (disabled normal, disabled hot, enabled normal, enabled hot), radio rows
    {{12, 12, 9, 10}, {4, 4, 1, 2}},      {{12, 12, 11, 11}, {4, 4, 3, 3}},
    {{16, 16, 13, 14}, {8, 8, 5, 6}},     {{16, 16, 15, 15}, {8, 8, 7, 7}},
    {{20, 20, 17, 18}, {20, 20, 17, 18}}, {{20, 20, 19, 19}, {20, 20, 19, 19}},
};

}  // namespace

// The size is made odd so that the button has a middle pixel: 13 at 96 dots per inch, 15 instead
// of 16 at 120, and 19 instead of 20 at 144.
void TArborixBaseTree::GetButtonSize(int32_t& Width, int32_t& Height) const {
  int32_t s = MulDiv(13, Font_.PixelsPerInch, 96);
  if (s % 2 == 0) --s;
  Width = Height = s;
}

int32_t TArborixBaseTree::GetCheckImageWidth() const { return Scaled(16); }
int32_t TArborixBaseTree::GetCheckImageHeight() const { return Scaled(16); }

int32_t TArborixBaseTree::GetImagesWidth() const { return ImageSize(Images_, ImagesWidth_, false); }

int32_t TArborixBaseTree::GetImagesHeight() const { return ImageSize(Images_, ImagesWidth_, true); }

int32_t TArborixBaseTree::GetStateImagesWidth() const {
  return ImageSize(StateImages_, StateImagesWidth_, false);
}

int32_t TArborixBaseTree::GetStateImagesHeight() const {
  return ImageSize(StateImages_, StateImagesWidth_, true);
}

int32_t TArborixBaseTree::CheckGlyphIndex(PArborixNode Node, TCheckType CheckType, TCheckState CheckState,
                                          bool Enabled) const {
  bool hot = false;
  // With a node, the three arguments are replaced by the node's own state; they count only when
  // Node is null, and then the glyph is not hot.
  if (Node) {
    CheckType = Node->CheckType;
    CheckState = Node->CheckState;
    Enabled = !Node->Has(vsDisabled) && IsEnabled();
    hot = Node == CurrentHotNode_;
  }
  // -1 tells PaintTree to reserve no room and to paint no check box.
  if (CheckType == ctNone) return -1;
  const int32_t kind = CheckType == ctRadioButton ? 1 : 0;
  // Disabled glyphs are in columns 0 and 1 and enabled ones in 2 and 3, the odd column being the
  // hot one. The table has six rows, so CheckState must lie between 0 and 5.
  const int32_t column = (Enabled ? 2 : 0) + (hot ? 1 : 0);
  return kCheckGlyphs[CheckState][kind][column];
}

bool TArborixBaseTree::NodeHasImage(PArborixNode Node, TArborixImageKind Kind, TColumnIndex Column) {
  if (!Node) return false;
  if (!Node->Has(vsInitialized)) InitNode(Node);
  bool ghosted = false;
  // Starts at -1, so a lookup that sets no index counts as no image.
  int32_t index = -1;
  DoGetImageIndex(Node, Kind, Column, ghosted, index);
  return index >= 0;
}

// Reports no content width. With a NodeWidth of 0 the highlight in PaintCellSelection shrinks to
// nothing, unless full row selection or grid extensions make it take the whole cell.
int32_t TArborixBaseTree::MeasureCellWidth(PArborixNode, TColumnIndex, TLumoraDrawingCanvas*) { return 0; }

int32_t TArborixBaseTree::MeasureStaticTextWidth(PArborixNode, TColumnIndex, TLumoraDrawingCanvas*) {
  return 0;
}

// Without a handler every cell counts as empty; PaintTree then leaves out the vertical grid line
// of cells that run from right to left.
bool TArborixBaseTree::DoGetCellIsEmpty(PArborixNode Node, TColumnIndex Column) {
  bool empty = true;
  if (OnGetCellIsEmpty) OnGetCellIsEmpty(this, Node, Column, empty);
  return empty;
}

void TArborixBaseTree::GetTextInfo(PArborixNode, TColumnIndex, TArborixFont& AFont, TRect& R,
                                   std::string& Text) {
  R = TRect{};
  Text.clear();
  AFont = Font_;
}

void TArborixBaseTree::MeasureItemHeight(TLumoraDrawingCanvas& Canvas, PArborixNode Node) {
  // Each node is measured once until something clears the flag, and on the main thread only.
  if (Node->Has(vsHeightMeasured) || !MainThread()) return;
  // The flag is set before the measuring, so a call that comes back here for the same node returns
  // at once.
  Node->Include(vsHeightMeasured);
  if (!TreeOptions_->MiscOptions().Contains(toVariableNodeHeight)) return;
  FontToLumora(Canvas, Font_);
  // The handler starts from the present height, so one that changes nothing leaves the row as it
  // is.
  int32_t h = Node->NodeHeight;
  DoMeasureItem(Canvas, Node, h);
  // Going through SetNodeHeight carries the change into the totals of the ancestors. A negative
  // result counts as 0.
  SetNodeHeight(Node, static_cast<uint32_t>(std::max(h, 0)));
}

// Gives the position of a top-level node among the visible top-level nodes, for striping. 0 means
// the first row, but is also the answer for other nodes and for hidden ones.
uint32_t TArborixBaseTree::GetRootRowIndex(PArborixNode Node) {
  if (!Node || Node == RootNode_ || Node->Parent != RootNode_) return 0;
  if (RowIndexMapStale_) {
    // All numbers are rebuilt in one pass and looked up afterwards, which spares a walk over the
    // siblings for each painted row. Code that adds, removes, moves or hides top-level nodes has
    // to mark the map stale.
    RowIndexMap_.clear();
    uint32_t index = 0;
    for (PArborixNode run = RootNode_->FirstChild; run; run = run->NextSibling)
      if (IsVisible(run)) RowIndexMap_[run] = index++;
    RowIndexMapStale_ = false;
  }
  auto it = RowIndexMap_.find(Node);
  return it == RowIndexMap_.end() ? 0 : it->second;
}

// ---- The paint entry.

void TArborixBaseTree::Paint(TLumoraDeviceContext DC, const TRect& R) {
  PaintScale_ = std::max(1.0, static_cast<double>(Host_ ? Host_->DeviceScale() : 1.0f));
  Renderer_->Dark = TTreeRenderer::IsDarkBackground();
  int32_t rtlShift = 0;
  if (UseRightToLeftAlignment() && Header_->UseColumns()) rtlShift = GetVisibleClientWidthShift(false);
  if (IsRectEmpty(R)) return;
  const int32_t fixedWidth = Header_->Columns().GetVisibleFixedWidth();
  const bool headerVisible = Header_->Options().Contains(hoVisible);
  const int32_t header = headerVisible ? Header_->Height() : 0;
  if (headerVisible) {
    TRect h;
    // The header is painted when R touches it, and then over its whole rectangle, moved by the
    // horizontal scroll offset.
    if (IntersectRect(h, HeaderRect_, R)) Header_->Columns().PaintHeader(DC, HeaderRect_, -EffectiveOffsetX_);
  }
  const TArborixCellPaintOptions all{cpoColumnColor, cpoFocusRect, cpoSelection, cpoDropMark, cpoGridLines};
  // Without fixed columns one pass is enough. From here on window is in content coordinates, while
  // target stays in those of the client area.
  if (fixedWidth == 0) {
    TRect window = R;
    TPoint target = R.TopLeft();
    if (headerVisible) {
      // With a header of 20, R from 0 to 100 gives window 0 to 80 at target 20. R from 50 to 100
      // gives window 30 to 80, and the target stays at 50.
      if (header > window.Top) {
        window.Top = 0;
        target.Y = header;
      } else {
        window.Top -= header;
      }
      window.Bottom -= header;
    }
    // R lies entirely within the header, so there are no rows to paint.
    if (window.Bottom <= window.Top) return;
    OffsetRect(window, EffectiveOffsetX_ - rtlShift, -OffsetY_);
    PaintTree(DC, window, target, all);
    return;
  }
  TRect client = GetClientRect();
  OffsetRect(client, 0, header);
  TRect area;
  // Fixed columns (they do not scroll horizontally).
  TRect fixedPart = client;
  fixedPart.Right = std::min(fixedPart.Right, fixedWidth);
  if (IntersectRect(area, fixedPart, R)) {
    const TPoint target = area.TopLeft();
    TRect window = area;
    // The horizontal scroll offset is left out here; that is what keeps these columns in place
    // while the others move.
    OffsetRect(window, -rtlShift, -OffsetY_ - header);
    PaintTree(DC, window, target, all);
  }
  // If the fixed columns are wider than the client area, nothing is left for the scrolling ones.
  if (fixedWidth <= client.Width()) {
    TRect scrolled = client;
    // The scrolling part starts at the right edge of the fixed columns, so columns scrolled below
    // them are cut off there.
    scrolled.Left = fixedWidth;
    if (IntersectRect(area, scrolled, R)) {
      const TPoint target = area.TopLeft();
      TRect window = area;
      OffsetRect(window, EffectiveOffsetX_ - rtlShift, -OffsetY_ - header);
      PaintTree(DC, window, target, all);
    }
  }
}

void TArborixBaseTree::PaintTree(TLumoraDeviceContext Target, TRect Window, TPoint TargetPos,
                                 TArborixCellPaintOptions PaintOptions) {
  // A paint requested from a handler while this one runs is dropped, since both would draw into
  // the same bitmap.
  if (IsRectEmpty(Window) || HasState(tsPainting)) return;
  DoStateChange({tsPainting});
  // Leaves tsPainting on every way out, including the early return below and exceptions. If the
  // state stayed, the check above would refuse each later paint.
  struct TLeave {
    TArborixBaseTree* T;
    ~TLeave() { T->DoStateChange({}, {tsPainting}); }
  } leave{this};
  const TLumoraWebColor background = ColorToWebColor(Color_, 255);
  TLumoraDrawingCanvas* canvas =
      PaintBitmap_->BeginPaint(Target, Window.Width(), Window.Height(), background, 1.0f);
  if (!canvas) return;
  // Ends the drawing when an exception cuts the paint short. Done is set just before the regular
  // EndDraw, so that it is not ended twice.
  struct TEndDraw {
    TLumoraBitmap* B;
    bool Done = false;
    ~TEndDraw() {
      if (!Done) B->EndDraw();
    }
  } endDraw{PaintBitmap_.get()};
  TLumoraDrawingCanvas& c = *canvas;
  // The bitmap covers the window alone, so its corner is made to stand for TargetPos; the code
  // that follows can use the target's coordinates.
  Translate(c, static_cast<float>(-TargetPos.X), static_cast<float>(-TargetPos.Y));
  FontToLumora(c, Font_);
  if (OnBeforePaint) OnBeforePaint(this, c);

  TRect selectRect = NormalizeRect(CurrentSelRect_);
  // The rectangle is drawn only while the left button is held, and it needs a host to ask.
  const bool drawRubberBand =
      HasState(tsDrawSelecting) && !IsRectEmpty(selectRect) && Host_ && Host_->IsKeyDown(VK_LBUTTON);
  // Rows reach at least across the client area, even when the content is narrower.
  const int32_t maximumRight = std::max(ClientWidth(), static_cast<int32_t>(RangeX_));
  TRect itemRect{0, 0, maximumRight, 0};
  const bool hasImages = Images_ != nullptr, hasStateImages = StateImages_ != nullptr;
  const bool checkSupport = TreeOptions_->MiscOptions().Contains(toCheckSupport);
  const bool useColumns = Header_->UseColumns();
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  // PaintOptions was passed by value, so what is excluded here holds for this paint alone.
  if (paint.Contains(toAlwaysHideSelection) || (!IsFocused() && paint.Contains(toHideSelection)))
    PaintOptions.Exclude(cpoSelection);
  if (paint.Contains(toHideFocusRect)) PaintOptions.Exclude(cpoFocusRect);

  int32_t nodeTop;
  // Finds the row that covers the window's top line, together with that row's own top. Without one
  // nodeTop becomes the window's top, and the whole height goes to PaintBelowRows.
  PArborixNode node = GetNodeAt(0, Window.Top, false, nodeTop);
  nodeTop -= VisibleHeaderHeight();
  if (!node) nodeTop = Window.Top;
  // From here on the selection rectangle is relative to the top of the current row; it is moved up
  // by each row's height at the end of the loop.
  if (drawRubberBand) OffsetRect(selectRect, 0, -nodeTop);
  // The first row may begin above the window: with its top at 100, a window from 110 and a target
  // of 20, it starts at 10, and the part above 20 falls outside the bitmap.
  TRect targetRect{TargetPos.X, TargetPos.Y + nodeTop - Window.Top, TargetPos.X + Window.Width(), 0};
  targetRect.Bottom = targetRect.Top;
  const int32_t targetBottom = TargetPos.Y + Window.Height();
  int32_t buttonWidth, buttonHeight;
  GetButtonSize(buttonWidth, buttonHeight);
  const int32_t indent = static_cast<int32_t>(Indent_);
  // Centres the button within one indent: with an indent of 18 and a button of 13 it is 2.5,
  // rounded to 2, plus 1, so 3. This value stays in use for all rows with toFixedIndent.
  int32_t buttonX = RoundHalfEven((indent - buttonWidth) * 0.5) + 1;
  std::vector<TArborixLineType> lineImage;
  const TArborixColumns& cols = Header_->Columns();

  while (node && targetRect.Top < targetBottom) {
    // lineImage comes back with one entry per indent level, so its size also gives the levels by
    // which the content is moved.
    const int32_t levels = ComputeLineImages(node, lineImage);
    (void)levels;
    const int32_t levelCount = static_cast<int32_t>(lineImage.size());
    // The button sits in the innermost level: with three levels of 18 it is at 36 + 3 = 39.
    if (!paint.Contains(toFixedIndent))
      buttonX = indent * (levelCount - 1) + RoundHalfEven((indent - buttonWidth) * 0.5) + 1;
    // Initialising and measuring can both change the height, so they come before it is read for
    // the layout of this row.
    if (!node->Has(vsInitialized)) InitNode(node);
    MeasureItemHeight(c, node);
    const int32_t nodeHeight = node->NodeHeight;
    TArborixCellPaintInfo info;
    info.Canvas = &c;
    info.Node = node;
    info.BrushOrigin = TPoint{Window.Left & 1, nodeTop & 1};
    targetRect.Bottom = targetRect.Top + nodeHeight;

    // Row painting.
    c.SaveState();
    // Within a row, y counts from the row's top and x is a content coordinate, so column bounds
    // can be used without correction.
    Translate(c, static_cast<float>(TargetPos.X - Window.Left), static_cast<float>(targetRect.Top));
    c.ClipRect(static_cast<float>(Window.Left), 0, static_cast<float>(Window.Width()),
               static_cast<float>(nodeHeight));
    FontToLumora(c, Font_);
    itemRect.Bottom = nodeHeight;
    int32_t vAlign, vButtonAlign;
    ComputeRowAnchors(hasImages, hasStateImages, node, vAlign, vButtonAlign);
    bool customDraw = false;
    // A handler that sets customDraw has painted the row itself. Erasing, cells, OnAfterItemPaint
    // and the drop mark are then skipped, but the selection rectangle is still drawn.
    if (OnBeforeItemPaint) OnBeforeItemPaint(this, c, node, itemRect, customDraw);
    try {
      if (!customDraw) {
        info.PaintOptions = PaintOptions;
        // Called once for the full width before the cells, so each cell draws over a background
        // that is already complete.
        EraseRow(info, true, TRect{Window.Left, targetRect.Top, Window.Right, targetRect.Bottom});
        info.CellRect = itemRect;
        info.Column = NoColumn;
        if (useColumns) InitFirstColumn(info);
        const TColumnIndex mainColumn = Header_->MainColumn();
        for (;;) {
          if (useColumns) {
            info.Column = cols.ColumnAtPosition(info.Position);
            if (info.Column < 0) break;
            info.BidiMode = cols[info.Column]->BiDiMode();
            info.Alignment = cols[info.Column]->Alignment();
          } else {
            info.Column = NoColumn;
            info.BidiMode = BiDiMode_;
            info.Alignment = Alignment_;
          }
          if (!useColumns && Window.Right <= info.CellRect.Left) break;
          info.PaintOptions = PaintOptions;
          // The column's colour is left out where it would cover something that must show: the
          // full row selection painted by EraseRow, or the tree's own colour for columns with
          // coParentColor.
          if (!useColumns ||
              (node->Has(vsSelected) && TreeOptions_->SelectionOptions().Contains(toFullRowSelect) &&
               PaintOptions.Contains(cpoSelection)) ||
              cols[info.Column]->Options().Contains(coParentColor))
            info.PaintOptions.Exclude(cpoColumnColor);
          const bool isMainColumn = info.Column == mainColumn;
          // In cells that run from right to left, left and right alignment change places; centred
          // text stays centred.
          if (info.BidiMode != bdLeftToRight) {
            if (info.Alignment == taLeftJustify)
              info.Alignment = taRightJustify;
            else if (info.Alignment == taRightJustify)
              info.Alignment = taLeftJustify;
          }
          TColumnIndex nextNonEmpty;
          // An invisible column is passed over and supplies just the column that follows it.
          if (useColumns && !cols[info.Column]->Visible()) {
            nextNonEmpty = cols.GetNextVisibleColumn(info.Column);
          } else {
            nextNonEmpty = SpanCellRect(info);
            // A cell that ends left of the window is not painted, but the loop still goes on from
            // it to the next column.
            if (Window.Left < info.CellRect.Right) {
              // Cell painting.
              c.SaveState();
              info.NodeWidth = MeasureCellWidth(node, info.Column, &c);
              info.ContentRect = info.CellRect;
              if (info.BidiMode != bdLeftToRight)
                info.ContentRect.Right -= Margin_;
              else
                info.ContentRect.Left += Margin_;
              // Takes room for an image from the side where the text starts and leaves a gap of 2.
              // An image 16 wide at 4 moves the content to 22; with vAlign 13 and a height of 16
              // its top is 5.
              auto place = [&](TArborixCellImageInfo& slot, int32_t w, int32_t h) {
                if (info.BidiMode == bdLeftToRight) {
                  slot.XPos = info.ContentRect.Left;
                  info.ContentRect.Left += w + 2;
                } else {
                  slot.XPos = info.ContentRect.Right - w;
                  info.ContentRect.Right -= w + 2;
                }
                slot.YPos = info.ContentRect.Top + vAlign - h / 2;
              };
              // info is reused from cell to cell, so the previous column's images must be cleared.
              for (auto& slot : info.ImageInfo) slot = TArborixCellImageInfo{};
              // The order of the next three blocks is the order on screen: check box, state image,
              // then the normal image next to the text. Each one narrows ContentRect for the next.
              if (checkSupport && isMainColumn) {
                info.ImageInfo[2].Index = CheckGlyphIndex(node, ctNone, csUncheckedNormal, true);
                if (info.ImageInfo[2].Index >= 0)
                  place(info.ImageInfo[2], GetCheckImageWidth(), GetCheckImageHeight());
              }
              if (hasStateImages) {
                FetchImageSlot(info, ikState, 1, StateImages_);
                if (info.ImageInfo[1].Index >= 0)
                  place(info.ImageInfo[1], GetStateImagesWidth(), GetStateImagesHeight());
              }
              if (hasImages) {
                FetchImageSlot(info, node->Has(vsSelected) ? ikSelected : ikNormal, 0, Images_);
                if (info.ImageInfo[0].Index >= 0)
                  PlaceImage(info.ImageInfo[0].Images, info.BidiMode, vAlign, info.ContentRect,
                             info.ImageInfo[0], info.ImageInfo[0].Images == Images_ ? ImagesWidth_ : 0);
              }
              // The images were placed from the edge of the cell; now they move together with the
              // text past the tree lines and the button. Cells outside the main column have no
              // indent.
              if (isMainColumn || !useColumns)
                AdjustContentByIndent(info, paint.Contains(toFixedIndent) ? 1 : levelCount);
              // The clip is set when images and indent have been worked out, so that nothing the
              // cell draws, in handlers either, runs into its neighbours.
              if (useColumns)
                c.ClipRect(static_cast<float>(info.CellRect.Left), static_cast<float>(info.CellRect.Top),
                           static_cast<float>(info.CellRect.Width()),
                           static_cast<float>(info.CellRect.Height()));
              if (PaintOptions.Contains(cpoGridLines) && paint.Contains(toShowHorzGridLines)) {
                // DrawHorzLine and DrawVertLine take their colour from the canvas font, so it has
                // to be set before they are called.
                c.Font().Color = ColorToWebColor(Colors_->GridLineColor(), 255);
                // In band mode the main column's line starts after the indent, at 54 with three
                // levels of 18; PaintLineImages draws the part within the indent.
                if (LineMode_ == lmBands && (isMainColumn || !useColumns)) {
                  const int32_t d = (paint.Contains(toFixedIndent) ? 1 : levelCount) * indent;
                  if (info.BidiMode != bdLeftToRight)
                    DrawHorzLine(info, info.CellRect.Left, info.CellRect.Right - d - 1,
                                 info.CellRect.Bottom - 1);
                  else
                    DrawHorzLine(info, info.CellRect.Left + d, info.CellRect.Right - 1,
                                 info.CellRect.Bottom - 1);
                } else {
                  DrawHorzLine(info, info.CellRect.Left, info.CellRect.Right, info.CellRect.Bottom - 1);
                }
                // The line's pixels are taken out of the rectangles, so that the selection and
                // column colour painted next do not cover it.
                --info.CellRect.Bottom;
                --info.ContentRect.Bottom;
              }
              if (useColumns && PaintOptions.Contains(cpoGridLines) && paint.Contains(toShowVertGridLines)) {
                const bool isLastColumn = static_cast<int32_t>(info.Position) + 1 == cols.Count();
                // With automatic sizing the last column gets no line at its outer edge.
                if (!(isLastColumn && Header_->Options().Contains(hoAutoResize))) {
                  if (info.BidiMode == bdLeftToRight || !DoGetCellIsEmpty(node, info.Column)) {
                    c.Font().Color = ColorToWebColor(Colors_->GridLineColor(), 255);
                    DrawVertLine(info, info.CellRect.Top, info.CellRect.Bottom, info.CellRect.Right - 1);
                  }
                }
                // The pixel is given up whether or not the line was drawn, so that the content of
                // all cells is laid out alike.
                --info.CellRect.Right;
                --info.ContentRect.Right;
              }
              // Comes after the grid lines and before lines, button, images and text, which have
              // to lie on top of the highlight.
              PaintCellSelection(info);
              if (isMainColumn || !useColumns) {
                if (paint.Contains(toShowTreeLines))
                  PaintLineImages(info, vAlign, paint.Contains(toFixedIndent) ? 1 : levelCount, lineImage);
                // A node whose children are all hidden keeps its button unless toAutoHideButtons
                // is set.
                if (paint.Contains(toShowButtons) && node->Has(vsHasChildren) &&
                    (!node->Has(vsAllChildrenHidden) ||
                     !TreeOptions_->AutoOptions().Contains(toAutoHideButtons)))
                  PaintExpandButton(c, node, info.Column, info.CellRect, buttonX, vButtonAlign,
                                    info.BidiMode);
                if (info.ImageInfo[2].Index >= 0) PaintCheckBox(c, info.ImageInfo[2], node->Has(vsSelected));
              }
              if (info.ImageInfo[1].Index >= 0) PaintSlotImage(info, 1, false);
              // Only the normal image carries an overlay; the state image is drawn without one.
              if (info.ImageInfo[0].Index >= 0) PaintSlotImage(info, 0, true);
              PaintCellContent(info);
              DoAfterCellPaint(c, node, info.Column, info.CellRect);
              c.RestoreState();
            }
          }
          // Without columns the row consists of a single cell.
          if (!useColumns) break;
          // Columns are visited in display order, so once a cell starts beyond the window's right
          // edge the rest of the row lies outside as well.
          if (Window.Right <= info.CellRect.Left || nextNonEmpty <= InvalidColumn) break;
          info.Position = cols[nextNonEmpty]->Position();
          if (cols[nextNonEmpty]->Visible()) {
            int32_t l, r;
            cols[nextNonEmpty]->GetAbsoluteBounds(l, r);
            info.CellRect.Left = l;
            info.CellRect.Right = r;
            // The cell just painted may have given its last line to the grid, so the full height
            // is restored for the next one.
            info.CellRect.Bottom = nodeHeight;
            info.ContentRect.Bottom = nodeHeight;
          }
        }
        if (OnAfterItemPaint) OnAfterItemPaint(this, c, node, itemRect);
        // Drawn after all cells, since the mark runs across the whole row.
        if (node == DropTargetNode_ && paint.Contains(toShowDropmark) && PaintOptions.Contains(cpoDropMark))
          PaintDropMark(c, node, itemRect);
      }
      // The selection rectangle is drawn piece by piece: each row draws it at its own offset, and
      // the row's clip lets its share through.
      if (drawRubberBand) PaintRubberBand(c, selectRect);
    } catch (...) {
      c.RestoreState();
      throw;
    }
    c.RestoreState();
    nodeTop += nodeHeight;
    targetRect.Top += nodeHeight;
    if (drawRubberBand) OffsetRect(selectRect, 0, -nodeHeight);
    // When the window is full the next node is not looked up, as nothing of it would be painted.
    if (targetRect.Top >= targetBottom) break;
    node = GetNextVisible(node, true);
  }
  // Rows that end above the window's bottom leave an area that still needs columns, grid lines and
  // the selection rectangle.
  if (targetRect.Top < targetBottom)
    PaintBelowRows(c, Window, TargetPos, targetRect.Top, targetBottom, selectRect, drawRubberBand,
                   PaintOptions);
  PaintEmptyListMessage(c, Window, TargetPos);
  if (OnAfterPaint) OnAfterPaint(this, c);
  // Set before EndDraw so that the guard above stays out of it. Drawing has to be finished before
  // the bitmap can be copied to the target.
  endDraw.Done = true;
  PaintBitmap_->EndDraw();
  PaintBitmap_->PresentTo(Target, TargetPos.X, TargetPos.Y, Window.Width(), Window.Height(), true);
}

// Sets the edges and the position of the first cell. If no column is visible the position becomes
// 0 and CellRect keeps the edges it had; PaintTree's loop passes over the invisible columns by
// itself.
bool TArborixBaseTree::InitFirstColumn(TArborixCellPaintInfo& PaintInfo) {
  const TArborixColumns& cols = Header_->Columns();
  const TColumnIndex first = cols.GetFirstVisibleColumn();
  if (first > InvalidColumn) {
    int32_t l, r;
    cols[first]->GetAbsoluteBounds(l, r);
    PaintInfo.CellRect.Left = l;
    PaintInfo.CellRect.Right = r;
    PaintInfo.Position = cols[first]->Position();
    return true;
  }
  PaintInfo.Position = 0;
  return false;
}

void TArborixBaseTree::PaintBelowRows(TLumoraDrawingCanvas& Canvas, const TRect& Window, TPoint Target,
                                      int32_t TargetTop, int32_t TargetBottom, const TRect& SelectRect,
                                      bool DrawRubberBand, TArborixCellPaintOptions PaintOptions) {
  Canvas.SaveState();
  // Here x counts from the window's left edge, not from the content's as in the rows, so
  // Window.Left is subtracted from column bounds and from the selection rectangle.
  Translate(Canvas, static_cast<float>(Target.X), static_cast<float>(TargetTop));
  const TRect r{0, 0, Window.Width(), TargetBottom - TargetTop};
  Canvas.ClipRect(0, 0, static_cast<float>(r.Right), static_cast<float>(r.Bottom));
  bool handled = false;
  // A handler that sets handled replaces the column colours and grid lines, but not the selection
  // rectangle.
  if (OnPaintBackground) OnPaintBackground(this, Canvas, r, handled);
  const TArborixColumns& cols = Header_->Columns();
  if (!handled && cols.Count() > 0) {
    const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
    const TColumnIndex last = cols.GetLastVisibleColumn();
    for (TColumnIndex index : cols.PositionToIndex()) {
      TArborixColumn* col = cols[index];
      if (!col->Visible()) continue;
      int32_t l, rr;
      col->GetAbsoluteBounds(l, rr);
      // A column with the tree's colour needs no fill, because the bitmap was opened with that
      // background.
      if (!col->Options().Contains(coParentColor))
        FillRect(Canvas, TRect{l - Window.Left, 0, rr - Window.Left, r.Bottom},
                 ColorToWebColor(col->Color(), 255));
      // Lines below the last row need both options. The last visible column goes without one under
      // automatic sizing, as it does in the rows.
      if (PaintOptions.Contains(cpoGridLines) && paint.Contains(toFullVertGridLines) &&
          paint.Contains(toShowVertGridLines) &&
          !(Header_->Options().Contains(hoAutoResize) && index == last)) {
        Canvas.SetStrokeColor(ColorToWebColor(Colors_->GridLineColor(), 255), 1, 2);
        // The last pixel of the column, so that the line continues the one in the rows: a column
        // ending at 100 in a window starting at 0 has it at 99.5.
        const float x = static_cast<float>(rr - 1 - Window.Left) + 0.5f;
        Canvas.Line(x, 0, x, static_cast<float>(r.Bottom));
      }
    }
  }
  if (DrawRubberBand) {
    TRect band = SelectRect;
    OffsetRect(band, -Window.Left, 0);
    PaintRubberBand(Canvas, band);
  }
  Canvas.RestoreState();
}

void TArborixBaseTree::PaintEmptyListMessage(TLumoraDrawingCanvas& Canvas, const TRect& Window,
                                             TPoint Target) {
  // Only a list without rows says it is empty: rows that are all filtered out or hidden still exist, and the
  // application says itself why none shows.
  if (EmptyListMessage_.empty() || RootNode_->ChildCount > 0) return;
  FontToLumora(Canvas, Font_);
  Canvas.Font().Color = ColorToWebColor(clGrayText, 255);
  TLumoraTextStyle style = BuildTextStyle(taCenter, UseRightToLeftReading(), false);
  TRect r = GetClientRect();
  // The height of a visible header is taken off the space in which the text is laid out.
  if (Header_->Options().Contains(hoVisible)) r.Bottom -= Header_->Height();
  TLumoraTextBlockMetrics m;
  // Target less Window is where the content's corner lies, so the block scrolls with the content,
  // and partial paints each show their piece of the same text.
  Canvas.DrawTextBlock(static_cast<float>(Target.X - Window.Left), static_cast<float>(Target.Y - Window.Top),
                       static_cast<float>(r.Width()), static_cast<float>(std::max(0, r.Height())),
                       EmptyListMessage_, style, m);
}

void TArborixBaseTree::EraseRow(TArborixCellPaintInfo& PaintInfo, bool Offset, TRect R) {
  TLumoraDrawingCanvas& c = *PaintInfo.Canvas;
  PArborixNode node = PaintInfo.Node;
  TColor colour = Color_;
  TEraseAction action = eaDefault;
  // The row arrives in target coordinates and is moved to begin at 0, because PaintTree has
  // already set the origin to the row's top.
  if (Offset) OffsetRect(R, 0, -R.Top);
  // The handler may choose another colour or another action. A changed colour also switches off
  // the striping below.
  if (OnBeforeItemErase) OnBeforeItemErase(this, c, node, R, colour, action);
  // Striping numbers the top-level rows; without stripe colours no row number is needed.
  if (colour == Color_ && (Colors_->OddRowColor() != clNone || Colors_->EvenRowColor() != clNone)) {
    // A whole subtree takes the stripe of its top-level node, so the colour changes between
    // top-level nodes and not from row to row.
    PArborixNode top = node;
    while (top->Parent != RootNode_) top = top->Parent;
    const uint32_t index = GetRootRowIndex(top);
    // The index starts at 0, so even indexes are the first, third and fifth row and take the odd
    // colour. If just one of the two colours is set, the other rows keep the tree's.
    if (index % 2 == 0) {
      if (Colors_->OddRowColor() != clNone) colour = Colors_->OddRowColor();
    } else if (Colors_->EvenRowColor() != clNone) {
      colour = Colors_->EvenRowColor();
    }
  }
  const TLumoraWebColor fill = ColorToWebColor(colour, 255);
  // eaColor fills the row without a selection, eaDefault adds the selection, and with other
  // actions nothing is filled here.
  if (action == eaColor) {
    FillRect(c, R, fill);
  } else if (action == eaDefault) {
    FillRect(c, R, fill);
    const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
    // The full row selection is laid under all cells at once. A blended one is left to
    // PaintCellSelection, because it has to lie on top of what is below it.
    if (PaintInfo.PaintOptions.Contains(cpoSelection) &&
        TreeOptions_->SelectionOptions().Contains(toFullRowSelect) && node->Has(vsSelected) &&
        !paint.Contains(toUseBlendedSelection)) {
      // The last line of the row is kept in the row's colour, so that the selection does not reach
      // under the grid line.
      if (paint.Contains(toShowHorzGridLines)) {
        FillRect(c, TRect{R.Left, R.Bottom - 1, R.Right, R.Bottom}, fill);
        --R.Bottom;
      }
      // In popup mode the tree shows the colours of a focused one although the focus is elsewhere.
      const bool focused = IsFocused() || paint.Contains(toPopupMode);
      FillOutline(c, R,
                  ColorToWebColor(
                      focused ? Colors_->FocusedSelectionColor() : Colors_->UnfocusedSelectionColor(), 255),
                  ColorToWebColor(focused ? Colors_->FocusedSelectionBorderColor()
                                          : Colors_->UnfocusedSelectionBorderColor(),
                                  255),
                  static_cast<float>(SelectionCurveRadius_) * 0.5f);
    }
  }
  if (OnAfterItemErase) OnAfterItemErase(this, c, node, R);
}

void TArborixBaseTree::PaintCellSelection(TArborixCellPaintInfo& PaintInfo) {
  TLumoraDrawingCanvas& c = *PaintInfo.Canvas;
  PArborixNode node = PaintInfo.Node;
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  const TArborixSelectionOptions sel = TreeOptions_->SelectionOptions();
  const bool gridExt = TreeOptions_->MiscOptions().Contains(toGridExtensions);
  // The column's colour comes first, so that the highlight and the focus frame below are drawn
  // over it.
  if (PaintInfo.PaintOptions.Contains(cpoColumnColor) && Header_->Columns().IsValidColumn(PaintInfo.Column))
    FillRect(c, PaintInfo.CellRect, ColorToWebColor(Header_->Columns()[PaintInfo.Column]->Color(), 255));
  DoBeforeCellPaint(c, node, PaintInfo.Column, cpmPaint, PaintInfo.CellRect, PaintInfo.ContentRect);
  TRect r = PaintInfo.ContentRect;
  // Without grid extensions the rectangle shrinks to the content's width. With content from 20 to
  // 120 and a width of 40 it is 20 to 60 for left, 80 to 120 for right and 50 to 90 for centred
  // alignment. Wider content takes the whole space.
  if (!gridExt) {
    const int32_t w = PaintInfo.NodeWidth;
    switch (PaintInfo.Alignment) {
      case taLeftJustify:
        r.Right = std::min(r.Right, r.Left + w);
        break;
      case taRightJustify:
        if (r.Width() > w) r.Left = r.Right - w;
        break;
      case taCenter:
        if (r.Width() > w) {
          r.Left = (r.Left + r.Right - w) / 2;
          r.Right = r.Left + w;
        }
        break;
    }
  }
  // Without full row selection only the cell in the focused column can be highlighted.
  if ((PaintInfo.Column == FocusedColumn_ || sel.Contains(toFullRowSelect)) &&
      PaintInfo.PaintOptions.Contains(cpoSelection)) {
    bool highlight = false;
    TLumoraWebColor brush, pen;
    const bool focused = IsFocused() || paint.Contains(toPopupMode);
    // The drop target's colours win over the selection. A drop above or below an unselected node
    // gives no highlight, since PaintDropMark shows that position.
    if (node == DropTargetNode_ && (LastDropMode_ == dmOnNode || node->Has(vsSelected))) {
      brush = ColorToWebColor(Colors_->DropTargetColor(), 255);
      pen = ColorToWebColor(Colors_->DropTargetBorderColor(), 255);
      highlight = true;
    } else if (node->Has(vsSelected)) {
      brush = ColorToWebColor(focused ? Colors_->FocusedSelectionColor() : Colors_->UnfocusedSelectionColor(),
                              255);
      pen = ColorToWebColor(
          focused ? Colors_->FocusedSelectionBorderColor() : Colors_->UnfocusedSelectionBorderColor(), 255);
      highlight = true;
    }
    if (highlight) {
      // Full row selection and grid extensions colour the whole cell; otherwise the highlight ends
      // with the text.
      TRect h = gridExt || sel.Contains(toFullRowSelect) ? PaintInfo.CellRect : r;
      if (!IsRectEmpty(h)) {
        if (paint.Contains(toUseBlendedSelection))
          FillRect(c, h, TLumoraWebColor::WithAlpha(brush, SelectionBlendFactor));
        else
          FillOutline(c, h, brush, pen, static_cast<float>(SelectionCurveRadius_) * 0.5f);
      }
    }
  }
  // The frame belongs to the focused column alone, even when full row selection highlights every
  // cell.
  if (PaintInfo.PaintOptions.Contains(cpoFocusRect) && (IsFocused() || paint.Contains(toPopupMode)) &&
      node == FocusedNode_ && PaintInfo.Column == FocusedColumn_)
    DrawFrameRect(c, gridExt ? PaintInfo.CellRect : r, TLumoraWebColor::Create(0x80, 0x80, 0x80), true);
}

// VAlign receives the line on which a row's images are centred and VButtonAlign the top of the
// expand button, both counted from the row's top.
void TArborixBaseTree::ComputeRowAnchors(bool HasImages, bool HasStateImages, PArborixNode Node,
                                         int32_t& VAlign, int32_t& VButtonAlign) {
  const int32_t height = Node->NodeHeight, align = Node->Align;
  int32_t bw, bh;
  GetButtonSize(bw, bh);
  switch (NodeAlignment_) {
    case naFromBottom:
      // Here Align is a distance in pixels from the bottom edge: 10 in a row of 25 gives 15.
      VAlign = height - align;
      break;
    case naFromTop:
      VAlign = align;
      break;
    default:
      if (HasImages || HasStateImages) {
        const int32_t h = HasImages ? GetImagesHeight() : GetStateImagesHeight();
        // The percentage is applied to the free space, so 0 puts the image at the top and 100 at
        // the bottom. A row of 25 with an image of 16 and 50 percent gives 5 + 8 = 13, and the
        // image starts at 5.
        VAlign = MulDiv(height - h, align, 100) + h / 2;
      } else if (TreeOptions_->PaintOptions().Contains(toShowButtons)) {
        VAlign = MulDiv(height - bh, align, 100) + bh / 2;
      } else {
        VAlign = MulDiv(height, align, 100);
      }
  }
  // The button's middle pixel falls on VAlign - 1, the line on which PaintLineImages draws the
  // horizontal tree lines: VAlign 13 and a button of 13 give a top of 6 and a middle of 12.
  VButtonAlign = VAlign - bh / 2 - (bh & 1);
}

void TArborixBaseTree::AdjustContentByIndent(TArborixCellPaintInfo& PaintInfo, int32_t Levels) {
  const int32_t d = Levels * static_cast<int32_t>(Indent_);
  const bool rtl = PaintInfo.BidiMode != bdLeftToRight;
  if (rtl)
    PaintInfo.ContentRect.Right -= d;
  else
    PaintInfo.ContentRect.Left += d;
  // The overlay in slot 3 is left out, because PaintSlotImage draws it at the position of the
  // image it covers.
  for (int i = 0; i < 3; ++i) PaintInfo.ImageInfo[i].XPos += rtl ? -d : d;
}

void TArborixBaseTree::PlaceImage(TArborixImageList* ImageList, TBiDiMode BidiMode, int32_t VAlign,
                                  TRect& ContentRect, TArborixCellImageInfo& ImageInfo,
                                  int32_t ListWidthSetting) {
  int32_t w = 0, h = 0;
  // Like the place helper in PaintTree, but with the size taken from the list that will be drawn,
  // which may be one supplied for this node. Without a list the size is 0 and only the gap of 2 is
  // taken.
  if (ImageList) ImageList->SizeAt(ListWidthSetting, w, h);
  if (BidiMode == bdLeftToRight) {
    ImageInfo.XPos = ContentRect.Left;
    ContentRect.Left += w + 2;
  } else {
    ImageInfo.XPos = ContentRect.Right - w;
    ContentRect.Right -= w + 2;
  }
  ImageInfo.YPos = ContentRect.Top + VAlign - h / 2;
}

// CellRect is left alone, so a cell covers just its own column. PaintTree goes on with the column
// returned here, so returning a later one would skip the cells in between.
TColumnIndex TArborixBaseTree::SpanCellRect(TArborixCellPaintInfo& PaintInfo) {
  return Header_->UseColumns() ? Header_->Columns().GetNextVisibleColumn(PaintInfo.Column) : InvalidColumn;
}

void TArborixBaseTree::FetchImageSlot(TArborixCellPaintInfo& PaintInfo, TArborixImageKind Kind,
                                      int32_t InfoIndex, TArborixImageList* DefaultImages) {
  TArborixCellImageInfo& slot = PaintInfo.ImageInfo[InfoIndex];
  // Cleared before the lookup, so that a slot for which no index is supplied stays at -1 and is
  // neither placed nor painted.
  slot.Index = -1;
  slot.Ghosted = false;
  TArborixImageList* list = DoGetImageIndex(PaintInfo.Node, Kind, PaintInfo.Column, slot.Ghosted, slot.Index);
  // A list returned for this node goes before the tree's own; the slot remembers it because the
  // width to draw at depends on the list.
  slot.Images = list ? list : DefaultImages;
}

void TArborixBaseTree::PaintCheckBox(TLumoraDrawingCanvas& Canvas, const TArborixCellImageInfo& ImageInfo,
                                     bool Selected) {
  (void)Selected;
  // The check box can have a light or dark look of its own. The renderer's setting is changed for
  // this one glyph and put back, because buttons and other parts follow the background.
  const bool saved = Renderer_->Dark;
  if (CheckImageKind_ == ckLight) Renderer_->Dark = false;
  if (CheckImageKind_ == ckDark) Renderer_->Dark = true;
  Renderer_->DrawCheckGlyph(Canvas,
                            TRect{ImageInfo.XPos, ImageInfo.YPos, ImageInfo.XPos + GetCheckImageWidth(),
                                  ImageInfo.YPos + GetCheckImageHeight()},
                            ImageInfo.Index);
  Renderer_->Dark = saved;
}

void TArborixBaseTree::PaintSlotImage(TArborixCellPaintInfo& PaintInfo, int32_t InfoIndex, bool DoOverlay) {
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  const bool ghostingAllowed = IsFocused() || paint.Contains(toGhostedIfUnfocused);
  // Slot 3 is written on every call, so an overlay fetched for another image cannot be drawn again
  // with this one.
  if (DoOverlay)
    FetchImageSlot(PaintInfo, ikOverlay, 3, Images_);
  else
    PaintInfo.ImageInfo[3].Index = -1;
  const TArborixCellImageInfo& slot = PaintInfo.ImageInfo[InfoIndex];
  PArborixNode node = PaintInfo.Node;
  int32_t mode = 0;
  // A disabled node or tree takes precedence over the ghosted and selected look.
  if (node->Has(vsDisabled) || !IsEnabled())
    mode = 1;
  else if (paint.Contains(toUseBlendedImages) && ghostingAllowed &&
           (slot.Ghosted ||
            (node->Has(vsSelected) && !TreeOptions_->SelectionOptions().Contains(toFullRowSelect) &&
             !TreeOptions_->MiscOptions().Contains(toGridExtensions))))
    mode = 3;
  // The requested widths belong to the tree's own lists; any other list is drawn with 0.
  const int32_t width = slot.Images == Images_        ? ImagesWidth_
                        : slot.Images == StateImages_ ? StateImagesWidth_
                                                      : 0;
  ImageCache_->Draw(*PaintInfo.Canvas, slot.Images, width, slot.Index, slot.XPos, slot.YPos, mode);
  const TArborixCellImageInfo& overlay = PaintInfo.ImageInfo[3];
  // The overlay uses the image's position, not its own, and is drawn without blending or disabled
  // look.
  if (overlay.Index >= 0)
    ImageCache_->Draw(*PaintInfo.Canvas, overlay.Images, overlay.Images == Images_ ? ImagesWidth_ : 0,
                      overlay.Index, slot.XPos, slot.YPos, 0);
}

void TArborixBaseTree::PaintExpandButton(TLumoraDrawingCanvas& Canvas, PArborixNode Node, TColumnIndex Column,
                                         const TRect& R, int32_t ButtonX, int32_t ButtonY,
                                         TBiDiMode BidiMode) {
  (void)Column;
  if (!Renderer_) return;
  const bool hot =
      TreeOptions_->PaintOptions().Contains(toHotTrack) && Node == CurrentHotNode_ && HotOnButton_;
  int32_t w, h;
  GetButtonSize(w, h);
  // From right to left the button is mirrored at the right edge: with R.Right 200, ButtonX 3 and a
  // width of 13 it starts at 184.
  const int32_t left = BidiMode == bdLeftToRight ? R.Left + ButtonX : R.Right - ButtonX - w;
  Renderer_->DrawExpandButton(Canvas, TRect{left, R.Top + ButtonY, left + w, R.Top + ButtonY + h},
                              Node->Has(vsExpanded), hot);
}

// Fills one entry per indent level, the outermost first and the node's own last, and returns the
// number of selected ancestors. PaintTree uses the length as the depth even when no lines are
// shown.
int32_t TArborixBaseTree::ComputeLineImages(PArborixNode Node, std::vector<TArborixLineType>& LineImage) {
  const TArborixPaintOptions paint = TreeOptions_->PaintOptions();
  // With toShowRoot a top-level node has a level of its own; without it the list is empty for such
  // nodes, and each child level starts one indent further out.
  int32_t count = paint.Contains(toShowRoot) ? 1 : 0;
  int32_t selected = 0;
  for (PArborixNode p = Node->Parent; p != RootNode_; p = p->Parent) {
    ++count;
    if (p->Has(vsSelected)) ++selected;
  }
  LineImage.assign(static_cast<size_t>(count), ltNone);
  if (!paint.Contains(toShowTreeLines) || count == 0) return selected;
  const bool topLevel = Node->Parent == RootNode_;
  // With the children above their parent the lines lead the other way, so here the previous
  // siblings decide whether a line continues upwards.
  if (paint.Contains(toChildrenAbove)) {
    int32_t i = count - 1;
    if (i >= 0) {
      if (HasVisiblePreviousSibling(Node))
        LineImage[i] = topLevel && !HasVisibleNextSibling(Node) ? ltTopRight : ltTopDownRight;
      else
        LineImage[i] = !topLevel || HasVisibleNextSibling(Node) ? ltBottomRight : ltRight;
    }
    --i;
    for (PArborixNode p = Node->Parent; p != RootNode_ && i >= 0; p = p->Parent, --i)
      LineImage[i] = HasVisiblePreviousSibling(p) ? ltTopDown : ltNone;
    return selected;
  }
  if (!topLevel) {
    int32_t i = count - 1;
    // The node's own level gets a tee if a sibling follows and a corner if it is the last one.
    LineImage[i] = HasVisibleNextSibling(Node) ? ltTopDownRight : ltTopRight;
    --i;
    // Each ancestor with a later visible sibling gets a line passing through, because that sibling
    // is still to come further down. The top-level ancestor is left to the block below, which
    // depends on toShowRootTreeLines.
    for (PArborixNode p = Node->Parent; p->Parent != RootNode_ && i >= 0; p = p->Parent, --i)
      LineImage[i] = HasVisibleNextSibling(p) ? ltTopDown : ltNone;
  }
  if (paint.Contains(toShowRoot) && paint.Contains(toShowRootTreeLines) && paint.Contains(toShowTreeLines)) {
    if (topLevel) {
      // A single visible top-level node gets just a dash, the first of several a line going down,
      // the last one a line coming from above, and those in between both.
      const bool first = IsFirstVisibleChild(RootNode_, Node), last = IsLastVisibleChild(RootNode_, Node);
      LineImage[0] = first && last ? ltRight : first ? ltBottomRight : last ? ltTopRight : ltTopDownRight;
    } else {
      PArborixNode top = Node;
      while (top->Parent != RootNode_) top = top->Parent;
      // Deeper nodes carry the line of the top level past them as long as another top-level node
      // follows.
      LineImage[0] = HasVisibleNextSibling(top) ? ltTopDown : ltNone;
    }
  }
  return selected;
}

void TArborixBaseTree::PaintLineImages(TArborixCellPaintInfo& PaintInfo, int32_t VAlignment,
                                       int32_t IndentSize, const std::vector<TArborixLineType>& LineImage) {
  const bool rtl = PaintInfo.BidiMode != bdLeftToRight;
  const int32_t indent = static_cast<int32_t>(Indent_);
  // From right to left the levels begin at the cell's right edge and go leftwards.
  int32_t x = rtl ? PaintInfo.CellRect.Right - indent : PaintInfo.CellRect.Left;
  const int32_t step = rtl ? -indent : indent;
  const int32_t height = PaintInfo.Node->NodeHeight;
  const bool showRoot = TreeOptions_->PaintOptions().Contains(toShowRoot);
  // With toFixedIndent the caller passes 1, so a single level is drawn however deep the node is.
  const int32_t n = std::min<int32_t>(IndentSize, static_cast<int32_t>(LineImage.size()));
  if (LineMode_ == lmNormal) {
    PaintInfo.Canvas->Font().Color = ColorToWebColor(Colors_->TreeLineColor(), 255);
    for (int32_t i = 0; i < n; ++i) {
      // The handler may move this one segment; x keeps the regular spacing for the levels after
      // it. The level it is given starts at 0 with toShowRoot and at 1 without.
      int32_t px = x;
      if (OnBeforeDrawTreeLine) OnBeforeDrawTreeLine(this, PaintInfo.Node, i + (showRoot ? 0 : 1), px);
      DrawLineSegment(PaintInfo, px, PaintInfo.CellRect.Top, height, VAlignment - 1, LineImage[i], rtl);
      x += step;
    }
    return;
  }
  // The bands are made of grid lines, so they go when those are switched off.
  if (!PaintInfo.PaintOptions.Contains(cpoGridLines)) return;
  std::vector<TArborixLineType> bands(LineImage.size(), ltNone);
  // Goes from the innermost level outwards, because an outer level may take over the band already
  // found for the one to its right.
  for (int32_t i = static_cast<int32_t>(LineImage.size()) - 1; i >= 0; --i) {
    // Below an expanded node the band has to stay open towards its children, so the node's level
    // gets the side line and no bottom.
    if (i == static_cast<int32_t>(LineImage.size()) - 1 && PaintInfo.Node->Has(vsExpanded) &&
        !PaintInfo.Node->Has(vsAllChildrenHidden)) {
      bands[i] = ltLeft;
      continue;
    }
    switch (LineImage[i]) {
      case ltNone:
      case ltTopDown: {
        // With a pass-through line followed by a last child's corner, the outer level copies the
        // closing band, so both end in this row. Followed by a tee, the outer level keeps its side
        // line and goes on.
        const bool nextNone = i + 1 >= static_cast<int32_t>(LineImage.size()) || LineImage[i + 1] == ltNone ||
                              LineImage[i + 1] == ltTopRight;
        bands[i] = nextNone ? (i + 1 < static_cast<int32_t>(bands.size()) ? bands[i + 1] : ltNone) : ltLeft;
        break;
      }
      case ltBottomRight:
      case ltTopDownRight:
      case ltRight:
      case ltTopRight:
        bands[i] = ltLeftBottom;
        break;
      default:
        bands[i] = ltNone;
    }
  }
  PaintInfo.Canvas->Font().Color = ColorToWebColor(Colors_->GridLineColor(), 255);
  for (int32_t i = 0; i < n; ++i) {
    int32_t px = x;
    if (OnBeforeDrawTreeLine) OnBeforeDrawTreeLine(this, PaintInfo.Node, i + (showRoot ? 0 : 1), px);
    // One pixel less than the row, so the bottom of a band falls on the same pixel line as the
    // horizontal grid line PaintTree draws in the rest of the cell.
    DrawLineSegment(PaintInfo, px, PaintInfo.CellRect.Top, height - 1, VAlignment - 1, bands[i], rtl);
    x += step;
  }
}

void TArborixBaseTree::DrawLineSegment(TArborixCellPaintInfo& PaintInfo, int32_t X, int32_t Y, int32_t H,
                                       int32_t VAlign, TArborixLineType Style, bool Reverse) {
  const int32_t indent = static_cast<int32_t>(Indent_);
  // The vertical part runs through the middle of the level, at 9 for an indent of 18, and the
  // horizontal part goes from there to the side where the content lies.
  const int32_t half = RoundHalfEven(indent * 0.5);
  const int32_t mid = X + half;
  const int32_t hEnd = Reverse ? X : X + indent;
  const int32_t cy = Y + VAlign;
  const int32_t bottom = Y + H;
  // From right to left the end lies left of the middle, so the two are put in ascending order
  // first.
  auto horz = [&](int32_t a, int32_t b, int32_t y) {
    DrawHorzLine(PaintInfo, std::min(a, b), std::max(a, b), y);
  };
  switch (Style) {
    case ltNone:
      break;
    case ltBottomRight:
      DrawVertLine(PaintInfo, cy, bottom, mid);
      horz(mid, hEnd, cy);
      break;
    case ltTopDown:
      DrawVertLine(PaintInfo, Y, bottom, mid);
      break;
    case ltTopDownRight:
      DrawVertLine(PaintInfo, Y, bottom, mid);
      horz(mid, hEnd, cy);
      break;
    case ltRight:
      horz(mid, hEnd, cy);
      break;
    case ltTopRight:
      DrawVertLine(PaintInfo, Y, cy, mid);
      horz(mid, hEnd, cy);
      break;
    case ltLeft:
      // A band's side line lies on the outer edge of the level, the right one when reading from
      // right to left.
      DrawVertLine(PaintInfo, Y, bottom, Reverse ? X + indent : X);
      break;
    case ltLeftBottom:
      DrawVertLine(PaintInfo, Y, bottom, Reverse ? X + indent : X);
      DrawHorzLine(PaintInfo, X, X + indent, bottom);
      break;
  }
}

void TArborixBaseTree::DrawHorzLine(TArborixCellPaintInfo& PaintInfo, int32_t Left, int32_t Right,
                                    int32_t Top) {
  TLumoraDrawingCanvas& c = *PaintInfo.Canvas;
  // Setting the stroke colour changes the canvas, so pen and brush are kept and put back; handlers
  // and later drawing then find them as they were.
  const TLumoraPen saved = c.Pen();
  const TLumoraBrush savedBrush = c.Brush();
  c.SetStrokeColor(c.Font().Color, 1, 2);
  // Top names a pixel line; the half puts the stroke onto its middle, so that it does not spread
  // over two lines.
  c.Line(static_cast<float>(Left), static_cast<float>(Top) + 0.5f, static_cast<float>(Right),
         static_cast<float>(Top) + 0.5f);
  c.Pen() = saved;
  c.Brush() = savedBrush;
}

void TArborixBaseTree::DrawVertLine(TArborixCellPaintInfo& PaintInfo, int32_t Top, int32_t Bottom,
                                    int32_t Left) {
  TLumoraDrawingCanvas& c = *PaintInfo.Canvas;
  const TLumoraPen saved = c.Pen();
  const TLumoraBrush savedBrush = c.Brush();
  c.SetStrokeColor(c.Font().Color, 1, 2);
  c.Line(static_cast<float>(Left) + 0.5f, static_cast<float>(Top), static_cast<float>(Left) + 0.5f,
         static_cast<float>(Bottom));
  c.Pen() = saved;
  c.Brush() = savedBrush;
}

void TArborixBaseTree::PaintDropMark(TLumoraDrawingCanvas& Canvas, PArborixNode Node, const TRect& R) {
  (void)Node;
  // Only positions between rows have a mark. A drop onto the node itself is shown by the colours
  // in PaintCellSelection.
  if (LastDropMode_ == dmAbove || LastDropMode_ == dmBelow)
    Renderer_->DrawNodeDropMark(Canvas, R, LastDropMode_ == dmAbove,
                                ColorToWebColor(Colors_->DropMarkColor(), 255));
}

void TArborixBaseTree::PaintColumnDropMark(TLumoraDrawingCanvas& Canvas, const TRect& R,
                                           TArborixDropMarkMode Mode) {
  if (Mode == dmmNone) return;
  // The arrow measures 24 by 24 and keeps 4 pixels from the edge: in a rectangle from 0 to 100 it
  // lies at 4 to 28 on the left or at 72 to 96 on the right.
  const int32_t x = Mode == dmmLeft ? R.Left + 4 : R.Right - 28;
  const int32_t y = (R.Top + R.Bottom - 24) / 2;
  Renderer_->DrawColumnDropArrow(Canvas, TRect{x, y, x + 24, y + 24}, Mode == dmmLeft);
}

void TArborixBaseTree::PaintRubberBand(TLumoraDrawingCanvas& Canvas, const TRect& R) {
  // The fill comes before the frame so that the frame keeps its full colour. SelectionBlendFactor
  // serves as the fill's alpha, so the rows remain readable through it.
  if (DrawSelectionMode == smBlendedRectangle || HasState(tsUseThemes)) {
    FillRect(Canvas, R, ColorToWebColor(Colors_->SelectionRectangleBlendColor(), SelectionBlendFactor));
    DrawFrameRect(Canvas, R, ColorToWebColor(Colors_->SelectionRectangleBorderColor(), 255), false);
  } else {
    DrawFrameRect(Canvas, R, TLumoraWebColor::Create(0x80, 0x80, 0x80), true);
  }
}
