// Tables: the table box over its cell grid, row groups, columns and column groups, rows.
//
// Normalisation builds the grid from the table's children in the order of the CSS table model (header
// groups first, then row groups, rows and captions as written, footer groups last), reading colspan and
// rowspan of the cells and the width and span attributes of col and colgroup elements. Layout measures the
// cells, sizes the columns (automatic or fixed table layout, spanning cells, border-spacing or collapsed
// borders), lays every cell out at its column width, sizes the rows (specified heights, row spans, the
// table's height and min-height), places the cells with their vertical alignment, the captions above and
// below, the rows, row groups and column boxes, and reports the table's width.
//
// Coordinates: like every render item, each box is relative to its parent's content box: a row group to the
// table, a row to its group (or to the table), a cell to its row. The grid's column and row positions are in
// the table's content-box coordinates.
#pragma once

#include "render/layout/render_item.h"
#include "render/layout/table_grid.h"

#include <memory>
#include <vector>

class TLumoraRenderTable : public TLumoraRenderItem {
 public:
  using TLumoraRenderItem::TLumoraRenderItem;
  ~TLumoraRenderTable() override;

  float Layout(float X, float Y, const TLumoraBlockConstraints& Constraints,
               TLumoraFormattingContext* Context, bool Relayout) override;
  void Paint(TLumoraDrawContext Canvas, float X, float Y, const TLumoraPosition& Clip, int32_t Phase,
             int32_t ZIndex) override;
  TLumoraElement* HitTestPhase(float X, float Y, float ClientX, float ClientY, int32_t Phase, int32_t ZIndex,
                               const TLumoraHitTestFilter& Filter) override;
  std::unique_ptr<TLumoraRenderItem> Normalize() override;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
  float GetTopCaptionsHeight() const override { return FGrid ? FGrid->TopCaptionsHeight : 0; }
  float GetBottomCaptionsHeight() const override { return FGrid ? FGrid->BottomCaptionsHeight : 0; }
  float ContentFirstBaseline() const override;
  // Cells lay out in contexts of their own.
  bool IgnoresFormattingContext() const override { return true; }

  TLumoraTableGrid* Grid() const { return FGrid.get(); }
  float SpacingX() const { return FSpacingX; }
  float SpacingY() const { return FSpacingY; }

 private:
  void AddRowGroup(TLumoraRenderItem* Group);
  void AddRow(TLumoraRenderItem* Row);
  // Mode 0 reads the width attributes of columns, 1 positions the column boxes (OffsetY below the top
  // captions), 2 paints the column groups' backgrounds, 3 the columns'.
  void WalkColumns(int32_t Mode, float OffsetY, TLumoraDrawContext Canvas = nullptr, float X = 0, float Y = 0,
                   const TLumoraPosition* Clip = nullptr);
  // The origin of Item's parent content box in the table's content-box coordinates; Static: where layout
  // put the rows and groups, before their relative offsets.
  TLumoraPointF ParentOrigin(const TLumoraRenderItem* Item, bool Static = false) const;

  std::unique_ptr<TLumoraTableGrid> FGrid;
  // The cells spanning columns, in column order; kept from one layout to the next and cleared, not freed
  // (one pointer a spanning cell).
  std::vector<const TLumoraTableCell*> FSpanning;
  float FSpacingX = 0;
  float FSpacingY = 0;
};

// Row groups, columns and column groups.
class TLumoraRenderTablePart : public TLumoraRenderItem {
 public:
  using TLumoraRenderItem::TLumoraRenderItem;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
};

class TLumoraRenderTableRow : public TLumoraRenderItem {
 public:
  using TLumoraRenderItem::TLumoraRenderItem;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
  // One box per cell: the cell's border-box columns, its margin box's rows grown by the row's vertical
  // paddings and borders; in the coordinates the row's content box is in.
  void GetBoxes(std::vector<TLumoraPosition>& List) const override;
};

// The integer attribute Name of Element, 1 by default (also for text that is not a number and for 0),
// limited to 1..Limit.
int32_t GetSpanAttribute(const TLumoraElement* Element, std::string_view Name, int32_t Limit);
// A column-only anonymous box: made by the table fix-up, with children that are all columns, column groups
// or such boxes.
bool IsColumnOnlyBox(const TLumoraRenderItem* Item);

// Registers the table, table-part and table-row item classes (RegisterLayoutClasses calls it).
void RegisterTableClasses();
