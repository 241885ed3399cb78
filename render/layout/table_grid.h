// The cell grid of a table: rows of cells with their column and row spans, the columns and rows with their
// sizes and positions, and the column- and row-sizing arithmetic of table layout.
//
// Cells are added row by row (AddRow, then AddCell for each cell of the row); a cell lands in the first
// column not taken by a row span from above and covers its column span with placeholders. Only the cells
// are stored (row by row, each row left to right): a placeholder is counted, never kept, so a wide grid of
// few cells costs its cells. BuildGrid then squares the grid (every row as wide as the widest) and gathers
// the column and row border widths and the column widths given by single-column cells.
//
// Limits, held while the grid is built: column spans 1..1000, row spans 1..65534 and never past the end of
// their row group (ClampRowSpans), at most 1,000,000 extra spanned columns in all, at most 1,000,000 rows
// and at most 1,000,000 cells and placeholders: once the budget is spent, later cells (and rows) are left
// out of the grid and are not laid out.
#pragma once

#include "render/graphics/css_length.h"
#include "render/graphics/types.h"

#include <cstdint>
#include <vector>

class TLumoraRenderItem;

struct TLumoraTableCell {
  TLumoraRenderItem* Item = nullptr;
  int32_t ColSpan = 1;
  int32_t RowSpan = 1;
  float MinWidth = 0;
  float MaxWidth = 0;
  TLumoraMargins Borders;
  TLumoraCssLength CssWidth;
  TLumoraCssLength CssHeight;
  // Margins, paddings and borders the cell's box adds to its CSS width (set by the table).
  float WidthExtra = 0;
  // Grid position of the cell's first column and row.
  int32_t Col = 0;
  int32_t Row = 0;
};

struct TLumoraTableColumn {
  float MinWidth = 0;
  float MaxWidth = 0;
  float Width = 0;
  float BorderLeft = 0;  // the smallest non-zero left border of the column's cells
  float BorderRight = 0;
  float Left = 0;
  float Right = 0;
  TLumoraCssLength CssWidth = TLumoraCssLength::CreateKeyword(0);
  // When CssWidth came from a cell's own width (not a percentage): what the cell's box adds to it (fixed
  // layout gives the column the cell's whole width).
  float CssWidthExtra = 0;
};

struct TLumoraTableRow {
  float Height = 0;
  float BorderTop = 0;
  float BorderBottom = 0;
  float Top = 0;
  float Bottom = 0;
  float BaseHeight = 0;
  TLumoraRenderItem* Item = nullptr;
  TLumoraCssLength CssHeight = TLumoraCssLength::CreateKeyword(0);
};

// A length as the grid keeps it: a plain number limited to ±10,000,000 (units kept); keywords, calc() and
// min()/max()/clamp() unchanged.
TLumoraCssLength ClampGridLength(const TLumoraCssLength& Length);
// RoundPosition: ±10,000,000 at the limits, else the nearest integer, halves to even.
float RoundTablePosition(float X);

class TLumoraTableGrid {
 public:
  static constexpr int32_t kMaxColSpan = 1000;
  static constexpr int32_t kMaxRowSpan = 65534;
  static constexpr int64_t kMaxExtraSpan = 1000000;
  static constexpr int64_t kMaxCells = 1000000;
  static constexpr int64_t kMaxRows = 1000000;

  TLumoraTableGrid() = default;
  // A large column list's buffer is kept for the next table on this thread.
  ~TLumoraTableGrid();
  TLumoraTableGrid(const TLumoraTableGrid&) = delete;
  TLumoraTableGrid& operator=(const TLumoraTableGrid&) = delete;

  // ---- Building
  // Makes room for Rows rows and Cells cells at once (each limited by its budget), before they are added.
  void Reserve(size_t Rows, size_t Cells);
  // Starts a new row; false (the row and its cells left out) once the row or cell budget is spent.
  bool AddRow(TLumoraRenderItem* RowItem, const TLumoraCssLength& CssHeight);
  // Adds a cell to the last row; false when it was left out (no row, or the cell budget is spent).
  bool AddCell(TLumoraRenderItem* CellItem, int32_t ColSpan, int32_t RowSpan, const TLumoraMargins& Borders,
               const TLumoraCssLength& CssWidth, const TLumoraCssLength& CssHeight, float WidthExtra = 0);
  // Row spans end at the rows added so far.
  void ClampRowSpans();
  void BuildGrid();

  // ---- Reading
  int32_t RowCount() const { return FRowCount; }
  int32_t ColCount() const { return FColCount; }
  // The cell whose first column and row are (Col, Row); null for a placeholder and outside the grid.
  TLumoraTableCell* GetCell(int32_t Col, int32_t Row);
  // Every cell with an item, rows top-down, columns left to right.
  std::vector<TLumoraTableCell>& Cells() { return FCells; }
  const std::vector<TLumoraTableCell>& Cells() const { return FCells; }
  TLumoraTableColumn& Column(int32_t I) { return FColumns[static_cast<size_t>(I)]; }
  TLumoraTableRow& Row(int32_t I) { return FRows[static_cast<size_t>(I)]; }
  std::vector<TLumoraTableColumn>& Columns() { return FColumns; }
  std::vector<TLumoraTableRow>& Rows() { return FRows; }
  // Kind 0 MinWidth, 1 MaxWidth, 2 Width.
  float GetColumnValue(int32_t Col, int32_t Kind) const;
  void SetColumnValue(int32_t Col, int32_t Kind, float Value);
  // Slots of one row, ColCount() of them once the grid is built: -1 a placeholder, else the index into
  // Cells(). Made on each call (the grid keeps its cells, not a slot per column).
  std::vector<int32_t> RowSlots(int32_t Row) const;
  int64_t SlotCount() const { return FSlotTotal; }

  std::vector<TLumoraRenderItem*> Captions;
  float TopCaptionsHeight = 0;
  float BottomCaptionsHeight = 0;
  bool HasPercentColumn = false;

  // ---- Sizing
  // Spreads Amount over columns First..Last by their maxima (Kind as GetColumnValue).
  void DistributeSpan(float Amount, int32_t First, int32_t Last, int32_t Kind);
  // The columns' widths; returns the table's content width (spacing not included).
  float CalcColumnWidths(float Avail, bool AutoWidth, bool FixedLayout, float& MinSum, float& MaxSum);
  void DistributeExtra(float Amount, int32_t First, int32_t Last);
  void DistributeToAutoColumns(float Amount, int32_t First, int32_t Last);
  // TableBorders: the table's border widths.
  void CalcColumnPositions(const TLumoraMargins& TableBorders, bool Separate, float Spacing);
  void DistributeRowHeights(float Target);
  void CalcRowPositions(const TLumoraMargins& TableBorders, bool Separate, float Spacing);

 private:
  // The first cell of Row in FCells (cells are kept row by row, each row left to right); FCells.size() past
  // the last row.
  size_t FirstCellOfRow(int32_t Row) const;

  int32_t FRowCount = 0;
  int32_t FColCount = 0;
  // Per row added: the slots it has so far (cells, their spans and the placeholders under row spans from
  // above), so the next cell's column. Only the cells themselves are stored.
  std::vector<int32_t> FRowWidths;
  std::vector<TLumoraTableCell> FCells;
  std::vector<TLumoraTableColumn> FColumns;
  std::vector<TLumoraTableRow> FRows;
  std::vector<int32_t> FRowSpanEnd;
  size_t FCellsChecked = 0;  // cells before this one had their row spans clamped
  int64_t FExtraSpanTotal = 0;
  int64_t FSlotTotal = 0;
  int32_t FMaxRowSpanEnd = 0;
};
