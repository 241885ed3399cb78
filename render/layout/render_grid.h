// Grid containers (display grid and inline-grid): children placed into column and row tracks from
// grid-template-columns and grid-template-rows, tracks sized from fixed sizes, fractions and the items'
// content, items aligned in their areas.
//
// Supported: explicit and negative line numbers and spans, row-major sparse auto-placement, implicit auto
// tracks, minmax(), fr, auto / min-content / max-content track sizes, gaps, justify-content on columns,
// justify-self / align-self with auto margins. Not supported: named lines and areas, grid-auto-flow,
// grid-auto-rows / -columns, dense packing, align-content, baseline alignment. Percentages in gaps read as
// plain numbers.
//
// Limits: at most 1000 explicit tracks per axis, lines 0..1000, spans up to 1000, implicit rows up to a
// bound that keeps rows x columns within 10,000,000, occupancy marked only within that many cells, and a
// budget of 10,000,000 occupancy words read or written per placement; past a limit items are placed
// without marking (they may overlap) rather than failing.
//
// Auto-placement jumps: an area that collides moves the cursor past the blocking cell (the column after
// the rightmost marked one, the row after the lowest), and a row where nothing fits moves on to the first
// row whose areas leave one of its blocking cells behind (past the run of marked cells below it, for a
// cell on an area's last row). Every skipped position holds a blocking cell, so the result is the one a
// track-by-track search gives.
#pragma once

#include "render/layout/render_block.h"

#include <cstdint>
#include <memory>
#include <vector>

struct TLumoraGridTrack {
  TLumoraCssLength Size;
  TLumoraCssLength Min;
  TLumoraCssLength Max;
  bool IsMinMax = false;
  float Base = 0;
  float Position = 0;
  float Limit = 0;  // 1e9: infinite
  float Flex = 0;
  bool MinIsIntrinsic = false;
  bool MaxIsIntrinsic = false;
};

struct TLumoraGridItem {
  TLumoraGridItem(TLumoraRenderItem* Child, int32_t ChildIndex) : Item(Child), Index(ChildIndex) {}
  TLumoraRenderItem* Item;
  int32_t RowStart = -1, RowEnd = -1, ColumnStart = -1, ColumnEnd = -1;
  int32_t Index;
  float MinContentWidth = 0;
  float MaxContentWidth = 0;
  float OuterHeight = 0;
  bool MinContentFinal = false;
  int32_t JustifySelf = 0;
  int32_t AlignSelf = 0;
  bool StretchX = false, StretchY = false, AutoMarginX = false, AutoMarginY = false;
  bool CacheValid = false;
  float CacheWidth = 0, CacheHeight = 0, CacheResult = 0;
  int32_t CacheMode = 0;
};

// The cells that placed items take: one bit per cell, in bands of consecutive rows whose cells are alike
// (an item a thousand rows tall makes a band or two, not a thousand rows), each band a run of 64-bit
// words. Rows() x Columns() is the extent marked so far; cells outside it are free. The searches ask which
// cell blocks an area (the rightmost column, the lowest row), so that auto-placement can jump past it instead
// of stepping one track at a time. The queries add the number of words they read or write to Work.
class TLumoraGridOccupancy {
 public:
  // Raises the extent to at least Rows x Columns; new cells are free, marked ones stay marked.
  void EnsureSize(int32_t Rows, int32_t Columns);
  // Marks the half-open rectangle (ensuring the size first).
  void Mark(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int64_t& Work);
  void Mark(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2) {
    int64_t work = 0;
    Mark(Row1, Col1, Row2, Col2, work);
  }
  // The lowest row of the rectangle that holds a marked cell; -1 when the rectangle is free.
  int32_t LastOccupiedRow(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int64_t& Work) const;
  // The rightmost column of the rectangle that holds a marked cell, with (Row) the lowest row of the
  // rectangle where that column is marked; -1 when the rectangle is free.
  int32_t LastOccupiedColumn(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int32_t& Row,
                             int64_t& Work) const;
  // The first row from From (before Limit) where one of the columns (bits of Columns) is free; Limit when
  // there is none. Rows past the extent are free.
  int32_t FirstRowFreeInAny(const std::vector<uint64_t>& Columns, int32_t From, int32_t Limit,
                            int64_t& Work) const;
  int32_t Rows() const { return FRows; }
  int32_t Columns() const { return FColumns; }

 private:
  // Band i holds the rows from its Start to the next band's (the last one to FRows); its cells are the
  // FStride words of FWords at Offset. Bands are ordered by Start, the first starts at row 0, and they
  // cover the extent's rows.
  struct TBand {
    int32_t Start;
    int32_t Offset;
  };
  int32_t BandEnd(size_t I) const { return I + 1 < FBands.size() ? FBands[I + 1].Start : FRows; }
  // The band holding Row (0 <= Row < FRows).
  size_t BandOf(int32_t Row) const;
  // Makes Row (0 <= Row < FRows) the first row of a band and returns that band.
  size_t Split(int32_t Row);
  const uint64_t* Cells(size_t I) const { return FWords.data() + FBands[I].Offset; }

  std::vector<TBand> FBands;
  std::vector<uint64_t> FWords;
  int32_t FRows = 0, FColumns = 0, FStride = 0;
};

// A computed grid line as a line code: -1 auto; 0..1000 an explicit line; -2..-1000 span N as -N; the k-th
// line from the end as -100000 - k.
int32_t ResolveGridLine(const TLumoraCssLength& Length);
// Start and end codes of one axis made concrete where they can be (TrackCount: the explicit tracks).
void ResolveLinePair(int32_t& Start, int32_t& End, int32_t TrackCount);
// From the end of track Start to the end of track End - 1, gaps inside included; 0 when empty.
float GridSpanSize(const std::vector<TLumoraGridTrack>& Tracks, int32_t Start, int32_t End);
float GridTrackStart(const std::vector<TLumoraGridTrack>& Tracks, int32_t Index);

class TLumoraRenderGrid : public TLumoraRenderBlock {
 public:
  using TLumoraRenderBlock::TLumoraRenderBlock;
  ~TLumoraRenderGrid() override;

  std::unique_ptr<TLumoraRenderItem> Normalize() override;
  std::unique_ptr<TLumoraRenderItem> Clone() const override;
  float LayoutContent(float X, float Y, bool Relayout, const TLumoraBlockConstraints& Constraints,
                      TLumoraFormattingContext* Context) override;

  const std::vector<TLumoraGridTrack>& Columns() const { return FColumns; }
  const std::vector<TLumoraGridTrack>& Rows() const { return FRows; }
  const std::vector<TLumoraGridItem>& Items() const { return FItems; }
  // How many times this grid has placed its items. Placement does not depend on sizes: a layout keeps the
  // last one while the items' lines and the templates' track counts are what they were.
  int64_t PlacementCount() const { return FPlacementCount; }
  // The occupancy words the last placement read and wrote (its budget is 10,000,000).
  int64_t PlacementWork() const { return FPlacementWork; }

 private:
  void CollectItems();
  void BuildTracks();
  void PlaceItems();
  bool MeasureItems(bool FirstPass, const TLumoraBlockConstraints& C);
  // Sizes one axis's tracks. For the columns, returns what they take from their content (gaps included):
  // the total before the free space is shared out, flexible columns held to what their items ask for; 0 for
  // the rows.
  float SizeTracks(bool ColumnsAxis, float Available, bool Definite, bool Stretch);
  void DistributeColumns(float Available);
  float LayoutItem(TLumoraGridItem& Item, bool Final, const TLumoraBlockConstraints& C);
  float MeasureItem(TLumoraGridItem& Item, float Width, const TLumoraBlockConstraints& C);
  float PlaceCached(TLumoraGridItem& Item, float Width, float Height, int32_t Mode,
                    const TLumoraBlockConstraints& C);
  void PositionGridItems();
  // Places the items afresh, or puts back the kept placement when it was made from the same lines.
  void PlaceOrReuse();
  void MarkArea(TLumoraGridItem& Item);
  // The searches' occupancy tests, paid from the placement's work budget; once it has run out, every area
  // counts as free (-1).
  int32_t BlockingRow(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2);
  int32_t BlockingColumn(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int32_t& Row);
  // The first row from From (before Limit) where one of the columns is free; asked only while the budget
  // lasts (past it the search steps row by row, every area free).
  int32_t RowLeavingAny(const std::vector<uint64_t>& Columns, int32_t From, int32_t Limit);
  // Pays Work (at least one) from the budget.
  void Charge(int64_t Work);

  std::vector<TLumoraGridItem> FItems;  // made afresh by each layout, in the room of the last one
  // Each layout writes the explicit tracks over the first ones and keeps the implicit tracks after them that
  // the last layout made, so that a grid of thousands of implicit tracks does not write them all again.
  std::vector<TLumoraGridTrack> FColumns;
  std::vector<TLumoraGridTrack> FRows;
  // This layout's explicit tracks, first in the lists; implicit tracks follow them.
  int32_t FExplicitColumns = 0, FExplicitRows = 0;
  TLumoraGridOccupancy FOccupancy;
  int64_t FBudget = 0;
  int32_t FPlacedColumns = 0, FPlacedRows = 0;  // the tracks a placement reaches, implicit ones included
  // The last placement and what it was made from (none before the first: FPlacementCount); PlaceOrReuse
  // replaces it when the number of items, an item's line codes or an explicit track count differ from the
  // kept ones (a restyle or a new child), and puts it back otherwise (another width, a parent's measurement).
  struct TKeptPlacement {
    int32_t ExplicitColumns = 0, ExplicitRows = 0;
    int32_t Columns = 0, Rows = 0;  // the tracks after placement, implicit ones included
    std::vector<int32_t> Lines;     // the items' four line codes before placement, in item order
    std::vector<int32_t> Placed;    // and after it
  } FKept;
  int64_t FPlacementCount = 0;
  int64_t FPlacementWork = 0;
  TLumoraFormattingContext* FContext = nullptr;
};

// Registers the grid container class (RegisterLayoutClasses calls it).
void RegisterGridClasses();
