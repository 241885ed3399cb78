// Grid containers: items, placement, track sizing and alignment.
#include "render/layout/render_grid.h"

#include "render/css/css_properties.h"
#include "render/css/css_values.h"
#include "render/dom/document_base.h"
#include "render/dom/html_tag.h"
#include "render/layout/container_items.h"
#include "render/layout/recycled_buffers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <limits>

namespace {

using CV = TLumoraConstraintValue;

// Doubles as a mark: a track whose limit is still this large is flexible and not yet frozen.
// SizeTracks freezes one by lowering its limit to its base.
constexpr float kInfinite = 1e9f;
// Occupancy is marked only while rows x columns stays within this many cells.
constexpr int64_t kCellBudget = 10000000;
// What one placement may spend on occupancy words read and written (each test and mark costs at least
// one). A word holds 64 cells and the searches jump over the positions a track-by-track search tests one
// by one, so placements spend a small part of what such a search would.
constexpr int64_t kWorkBudget = 10000000;
// Also the bound behind the 999 and 1000 in ResolveLinePair, so definite lines, explicit lists and
// the spans of auto-placed items end within the same range.
constexpr int32_t kMaxTracks = 1000;

// Alignment codes ("auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end").
enum : int32_t { gaAuto = 0, gaNormal = 1, gaStretch = 2, gaCenter = 4, gaStart = 5, gaEnd = 6 };

bool IsFr(const TLumoraCssLength& L) { return !L.IsKeyword() && L.GetUnits() == cssUnitsFr; }

// A track size keyword: 0 auto, 1 min-content, 2 max-content; -1 for a length.
int32_t KeywordOf(const TLumoraCssLength& L) { return L.IsKeyword() ? L.GetKeyword() : -1; }

// The column or row span of an item that is not placed yet: end - start when placed, N for span N, 1.
int32_t SpanOf(int32_t Start, int32_t End) {
  if (Start >= 0) return std::max(1, End - Start);
  if (Start <= -2 && Start > -100000) return -Start;
  if (End <= -2 && End > -100000) return -End;
  return 1;
}

// An implicit track: sized auto.
TLumoraGridTrack ImplicitTrack() {
  TLumoraGridTrack t;
  t.Size = TLumoraCssLength::CreateKeyword(0);
  return t;
}

// What comes off a grid area to give the width to lay the item out with. Under box-sizing 1 that
// width already includes paddings and borders, so just the margins are taken.
float HFrame(const TLumoraRenderItem* R) {
  return R->Css().BoxSizing == 1 ? R->Margins().Width() : R->LeftOutline() + R->RightOutline();
}
float VFrame(const TLumoraRenderItem* R) {
  return R->Css().BoxSizing == 1 ? R->Margins().Height() : R->TopOutline() + R->BottomOutline();
}

}  // namespace

// ---- Occupancy

namespace {

// The bits of word W that lie in the columns [C1, C2) (C1 < C2).
uint64_t WordMask(int32_t W, int32_t C1, int32_t C2) {
  // For columns 60 to 69 (C1 = 60, C2 = 70) word 0 gets bits 60 to 63 and word 1 gets bits 0 to 5.
  // W must be one of the words the range touches, or the shifts mean nothing.
  const int32_t lo = W == C1 / 64 ? C1 % 64 : 0, hi = W == (C2 - 1) / 64 ? (C2 - 1) % 64 : 63;
  return (~uint64_t{0} << lo) & (~uint64_t{0} >> (63 - hi));
}

}  // namespace

// A band is a run of rows with identical cells, lasting until the next band starts. With starts 0,
// 3 and 7, row 5 lies in band 1. Row must not lie above the first band, since the subtraction
// would then wrap around.
size_t TLumoraGridOccupancy::BandOf(int32_t Row) const {
  const auto after = std::upper_bound(FBands.begin(), FBands.end(), Row,
                                      [](int32_t R, const TBand& B) { return R < B.Start; });
  return static_cast<size_t>(after - FBands.begin()) - 1;
}

// Makes a band begin exactly at Row and returns its index, so that marking from there on leaves
// the rows above untouched. The new band starts as a copy, because its rows hold the same cells
// until one half is changed.
size_t TLumoraGridOccupancy::Split(int32_t Row) {
  const size_t i = BandOf(Row);
  if (FBands[i].Start == Row) return i;
  // Bands refer to their words by offset, not by pointer, since growing FWords may move them. The
  // copy goes at the end, so existing offsets stay right even though the band itself is inserted
  // in the middle.
  const int32_t offset = static_cast<int32_t>(FWords.size());
  FWords.resize(FWords.size() + static_cast<size_t>(FStride));
  std::copy_n(FWords.begin() + FBands[i].Offset, FStride, FWords.begin() + offset);
  FBands.insert(FBands.begin() + static_cast<ptrdiff_t>(i) + 1, TBand{Row, offset});
  return i + 1;
}

// Grows the extent and does not shrink it. Columns come in whole words: 70 columns take 2 words a
// band.
void TLumoraGridOccupancy::EnsureSize(int32_t Rows, int32_t Columns) {
  const int32_t stride = (std::max(FColumns, Columns) + 63) / 64;
  if (stride > FStride) {
    // A wider stride changes where each band's words lie, so they are copied to a new array in
    // band order. The added words are zero, meaning free.
    std::vector<uint64_t> words(FBands.size() * static_cast<size_t>(stride), 0);
    for (size_t i = 0; i < FBands.size(); ++i) {
      std::copy_n(FWords.begin() + FBands[i].Offset, FStride,
                  words.begin() + static_cast<ptrdiff_t>(i) * stride);
      FBands[i].Offset = static_cast<int32_t>(i) * stride;
    }
    FWords = std::move(words);
    FStride = stride;
  }
  if (Rows > FRows) {
    // New rows are free: they join a last band that is free too, or make one.
    const bool lastFree =
        !FBands.empty() && std::all_of(Cells(FBands.size() - 1), Cells(FBands.size() - 1) + FStride,
                                       [](uint64_t W) { return W == 0; });
    if (!lastFree) {
      // The offset is read before the resize that creates the words it points to.
      FBands.push_back(TBand{FRows, static_cast<int32_t>(FWords.size())});
      FWords.resize(FWords.size() + static_cast<size_t>(FStride), 0);
    }
    FRows = Rows;
  }
  FColumns = std::max(FColumns, Columns);
}

// Marks rows Row1 to Row2 - 1 and columns Col1 to Col2 - 1. Marking rows 2 to 4 of a free extent
// of 10 rows leaves three bands, starting at 0, 2 and 5. A tall area costs no more than a low one
// unless it crosses other bands.
void TLumoraGridOccupancy::Mark(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2, int64_t& Work) {
  EnsureSize(Row2, Col2);
  const int32_t c1 = std::max(0, Col1), r1 = std::max(0, Row1);
  if (c1 >= Col2 || r1 >= Row2) return;
  const size_t first = Split(r1);
  // Row2 lies below r1, so this split inserts after the first band and its index stays valid. At
  // the end of the extent there is nothing to split off.
  const size_t last = Row2 < FRows ? Split(Row2) : FBands.size();
  for (size_t i = first; i < last; ++i) {
    uint64_t* cells = FWords.data() + FBands[i].Offset;
    for (int32_t w = c1 / 64; w <= (Col2 - 1) / 64; ++w) cells[w] |= WordMask(w, c1, Col2);
    Work += (Col2 - 1) / 64 - c1 / 64 + 1;
  }
}

// Searches upwards, so the first hit is the lowest occupied row, or -1 if the area is free. Rows
// of a band are alike, so a hit in a band of rows 2 to 4 gives row 4, unless the area ends above
// it. Parts outside the extent count as free.
int32_t TLumoraGridOccupancy::LastOccupiedRow(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2,
                                              int64_t& Work) const {
  const int32_t r1 = std::max(0, Row1), r2 = std::min(Row2, FRows);
  const int32_t c1 = std::max(0, Col1), c2 = std::min(Col2, FColumns);
  if (c1 >= c2 || r1 >= r2) return -1;
  const int32_t w1 = c1 / 64, w2 = (c2 - 1) / 64;
  for (size_t i = BandOf(r2 - 1) + 1, stop = BandOf(r1); i-- > stop;) {
    const uint64_t* cells = Cells(i);
    for (int32_t w = w1; w <= w2; ++w) {
      ++Work;
      if (cells[w] & WordMask(w, c1, c2)) return std::min(BandEnd(i), r2) - 1;
    }
  }
  return -1;
}

int32_t TLumoraGridOccupancy::LastOccupiedColumn(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2,
                                                 int32_t& Row, int64_t& Work) const {
  const int32_t r1 = std::max(0, Row1), r2 = std::min(Row2, FRows);
  const int32_t c1 = std::max(0, Col1), c2 = std::min(Col2, FColumns);
  int32_t best = -1;
  Row = -1;
  if (c1 >= c2 || r1 >= r2) return -1;
  const int32_t w1 = c1 / 64, w2 = (c2 - 1) / 64;
  // Upwards from the lowest band: a band takes over only with a column further right, so Row ends as the
  // lowest row where the rightmost column is marked.
  for (size_t i = BandOf(r2 - 1) + 1, stop = BandOf(r1); i-- > stop && best < c2 - 1;) {
    const uint64_t* cells = Cells(i);
    // Words run from right to left, and the search stops at those that cannot hold a column beyond
    // the best one found so far.
    for (int32_t w = w2; w >= w1 && w * 64 + 63 > best; --w) {
      ++Work;
      if (const uint64_t bits = cells[w] & WordMask(w, c1, c2)) {
        // The highest set bit is the rightmost column: bit 5 of word 1 has 58 zeros above it, and
        // 64 + 63 - 58 = 69.
        const int32_t column = w * 64 + 63 - std::countl_zero(bits);
        if (column > best) {
          best = column;
          Row = std::min(BandEnd(i), r2) - 1;
        }
        break;
      }
    }
  }
  return best;
}

// Columns is a bit set. Returns the first row from From on where at least one of its columns is
// free, with Limit as the ceiling. Whole bands are tested at once, since a column free in one row
// of a band is free in all of them.
int32_t TLumoraGridOccupancy::FirstRowFreeInAny(const std::vector<uint64_t>& Columns, int32_t From,
                                                int32_t Limit, int64_t& Work) const {
  const int32_t words = std::min(static_cast<int32_t>(Columns.size()), FStride);
  const int32_t from = std::max(0, From), end = std::min(Limit, FRows);
  // A column past the extent's words is free everywhere.
  if (std::any_of(Columns.begin() + words, Columns.end(), [](uint64_t W) { return W != 0; }) && From < Limit)
    return From;
  if (from < end) {
    for (size_t i = BandOf(from); i < FBands.size() && FBands[i].Start < end; ++i) {
      const uint64_t* cells = Cells(i);
      for (int32_t w = 0; w < words; ++w) {
        if (!Columns[static_cast<size_t>(w)]) continue;
        ++Work;
        // A bit set in Columns but clear in the band is a free column. The search may have begun
        // in the middle of this band, hence the maximum.
        if (Columns[static_cast<size_t>(w)] & ~cells[w]) return std::max(from, FBands[i].Start);
      }
    }
  }
  // Nothing was free within the extent. Rows below it are unmarked, so the answer is its end or
  // Limit, whichever comes first.
  return std::max(From, end);
}

// ---- Lines and spans

int32_t ResolveGridLine(const TLumoraCssLength& L) {
  // Packs a line value into one integer: 3 becomes line index 2, -2 stays as a span of 2, and -1
  // in fr units becomes -100001, the first line counted from the end. Everything else is -1, auto.
  // Values are clamped before rounding, so huge ones cannot overflow.
  if (L.IsKeyword()) return -1;
  const float v = L.GetValue();
  if (L.GetUnits() == cssUnitsFr)
    return v <= -1 ? static_cast<int32_t>(std::lround(std::max(v, -1001.0f))) - 100000 : -1;
  if (v >= 1) return static_cast<int32_t>(std::lround(std::min(v, 1001.0f))) - 1;
  if (v <= -1) return static_cast<int32_t>(std::lround(std::max(v, -1000.0f)));
  return -1;
}

// Turns the codes into a half-open range of tracks where at least one side is a line. If neither
// is, both codes stay negative and PlaceItems chooses the position.
void ResolveLinePair(int32_t& Start, int32_t& End, int32_t TrackCount) {
  auto fromEnd = [&](int32_t& Code) {
    // With 3 explicit tracks, -100001 gives 3, the line after the last track, and -100004 gives 0.
    // Counting back further stops at 0.
    if (Code <= -100001) Code = std::max(0, TrackCount + 1 - (-(Code + 100000)));
  };
  fromEnd(Start);
  fromEnd(End);
  if (Start >= 0 && End >= 0 && End < Start) std::swap(Start, End);
  if (Start < 0 && End >= 0) {
    const int32_t span = Start == -1 ? 1 : -Start;
    // An end of 4 with a span of 2 starts at 2. Near the first line the span is cut short: an end
    // of 1 with a span of 3 covers just track 0.
    Start = std::max(0, End - span);
  } else if (Start >= 0 && End < 0) {
    End = Start + (End == -1 ? 1 : -End);
  }
  if (Start >= 0) {
    Start = std::min(Start, 999);
    End = std::min(End, 1000);
    // Equal lines, and ranges emptied by the clamps, still cover one track, so a placed item has
    // Start < End.
    if (Start >= End) End = Start + 1;
  }
}

// Goes by positions, so it takes in the gaps between the tracks but not one after the last: two
// tracks of 100 with a gap of 10 give 210. Space that DistributeColumns puts between columns
// counts as well.
float GridSpanSize(const std::vector<TLumoraGridTrack>& Tracks, int32_t Start, int32_t End) {
  Start = std::max(Start, 0);
  End = std::min(End, static_cast<int32_t>(Tracks.size()));
  if (Start >= End) return 0;
  const TLumoraGridTrack& last = Tracks[static_cast<size_t>(End - 1)];
  return last.Position + last.Base - Tracks[static_cast<size_t>(Start)].Position;
}

// An index past the last track gives the end edge of the grid.
float GridTrackStart(const std::vector<TLumoraGridTrack>& Tracks, int32_t Index) {
  if (Tracks.empty()) return 0;
  if (Index >= static_cast<int32_t>(Tracks.size())) return Tracks.back().Position + Tracks.back().Base;
  return Tracks[static_cast<size_t>(std::max(0, Index))].Position;
}

// ---- The container

TLumoraRenderGrid::~TLumoraRenderGrid() {
  // The track arrays are handed to TRecycledBuffers, the same helper that BuildTracks and
  // PlaceOrReuse call to reserve room for them.
  TRecycledBuffers<TLumoraGridTrack>::Keep(FColumns);
  TRecycledBuffers<TLumoraGridTrack>::Keep(FRows);
}

std::unique_ptr<TLumoraRenderItem> TLumoraRenderGrid::Clone() const {
  return std::make_unique<TLumoraRenderGrid>(FElement);
}

std::unique_ptr<TLumoraRenderItem> TLumoraRenderGrid::Normalize() {
  TLumoraRenderItems children = FChildren.Take();
  for (auto& r :
       MakeContainerItems(std::move(children), this, [](const TLumoraElement& E) { return E.IsSpace(); }))
    FChildren.push_back(std::move(r));
  if (FElement) FElement->AddRenderItem(this);
  return nullptr;
}

// Builds the items anew for each layout, with their line codes unresolved, which is the form
// PlaceOrReuse compares. The result caches used by PlaceCached live in the items and so do not
// outlast one layout.
void TLumoraRenderGrid::CollectItems() {
  FItems.clear();
  const TLumoraCssProperties& css = Css();
  for (size_t i = 0; i < FChildren.size(); ++i) {
    TLumoraRenderItem* r = Child(i);
    if (!r->Element() || r->Css().Display == ldNone || IsOutOfFlow(r)) continue;
    const TLumoraCssProperties& cc = r->Css();
    TLumoraGridItem* item = &FItems.emplace_back(r, static_cast<int32_t>(i));
    item->ColumnStart = ResolveGridLine(cc.GridColumnStart);
    item->ColumnEnd = ResolveGridLine(cc.GridColumnEnd);
    item->RowStart = ResolveGridLine(cc.GridRowStart);
    item->RowEnd = ResolveGridLine(cc.GridRowEnd);
    item->JustifySelf = cc.JustifySelf != gaAuto ? cc.JustifySelf : css.JustifyItems;
    item->AlignSelf = cc.AlignSelf != gaAuto ? cc.AlignSelf : css.AlignItems;
    if (item->JustifySelf == gaNormal) item->JustifySelf = gaStretch;
    if (item->AlignSelf == gaNormal) item->AlignSelf = gaStretch;
    const bool ml = cc.MarginLeft.IsKeyword(), mr = cc.MarginRight.IsKeyword();
    const bool mt = cc.MarginTop.IsKeyword(), mb = cc.MarginBottom.IsKeyword();
    item->AutoMarginX = ml || mr;
    item->AutoMarginY = mt || mb;
    // Stretching is decided before auto margins replace the alignment codes below. An auto margin
    // takes the free space itself, so it rules out stretching on its axis.
    item->StretchX = item->JustifySelf == gaStretch && !item->AutoMarginX;
    item->StretchY = cc.Height.IsKeyword() && item->AlignSelf == gaStretch && !item->AutoMarginY;
    // Auto margins act as an alignment: both centre the item, a lone one before it pushes it to
    // the end, and a lone one after it keeps it at the start.
    if (item->AutoMarginY) item->AlignSelf = mt && mb ? gaCenter : mt ? gaEnd : gaStart;
    if (item->AutoMarginX) item->JustifySelf = ml && mr ? gaCenter : ml ? gaEnd : gaStart;
  }
}

void TLumoraRenderGrid::BuildTracks() {
  // The explicit tracks are written over the first ones, and the places of the last layout's explicit tracks
  // after them become implicit again; the implicit tracks after those are left for PlaceOrReuse.
  auto build = [](const std::vector<TLumoraCssLength>* Template, std::vector<TLumoraGridTrack>& Tracks,
                  int32_t& Explicit) {
    static const std::vector<TLumoraCssLength> kNone;
    const std::vector<TLumoraCssLength>& list = Template ? *Template : kNone;
    TRecycledBuffers<TLumoraGridTrack>::Reserve(Tracks,
                                                std::min(list.size(), static_cast<size_t>(kMaxTracks)));
    size_t count = 0;
    // i walks the list entries and count the tracks made. They differ because a minmax track takes
    // three entries: the marker, the minimum and the maximum.
    for (size_t i = 0; i < list.size() && count < static_cast<size_t>(kMaxTracks); ++count) {
      const TLumoraCssLength& e = list[i];
      TLumoraGridTrack t;
      if (e.IsKeyword() && e.GetKeyword() == kMinMaxTrackMarker && i + 2 < list.size()) {
        t.Min = list[i + 1];
        t.Max = list[i + 2];
        t.Size = t.Max;
        t.IsMinMax = true;
        i += 3;
      } else {
        t.Size = e;
        ++i;
      }
      if (count < Tracks.size())
        Tracks[count] = t;
      else
        Tracks.push_back(t);
    }
    const size_t formerEnd = std::min(static_cast<size_t>(Explicit), Tracks.size());
    // If the template went from 4 tracks to 2, places 2 and 3 still hold the old sizes; they are
    // reset to auto in case items reach them as implicit tracks.
    if (count < formerEnd)
      std::fill(Tracks.begin() + static_cast<std::ptrdiff_t>(count),
                Tracks.begin() + static_cast<std::ptrdiff_t>(formerEnd), ImplicitTrack());
    Explicit = static_cast<int32_t>(count);
  };
  build(Css().GridTemplateColumns.get(), FColumns, FExplicitColumns);
  build(Css().GridTemplateRows.get(), FRows, FExplicitRows);
}

// Charges at least 1, so a search that read no words still uses up budget and the placement loops
// stay bounded.
void TLumoraRenderGrid::Charge(int64_t Work) { FBudget -= std::max<int64_t>(Work, 1); }

// -1 means the area is free, or that the budget is spent. In the second case placement goes on
// without looking and items may overlap.
int32_t TLumoraRenderGrid::BlockingRow(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2) {
  if (FBudget <= 0) return -1;
  int64_t work = 0;
  const int32_t row = FOccupancy.LastOccupiedRow(Row1, Col1, Row2, Col2, work);
  Charge(work);
  return row;
}

int32_t TLumoraRenderGrid::BlockingColumn(int32_t Row1, int32_t Col1, int32_t Row2, int32_t Col2,
                                          int32_t& Row) {
  Row = -1;
  if (FBudget <= 0) return -1;
  int64_t work = 0;
  const int32_t column = FOccupancy.LastOccupiedColumn(Row1, Col1, Row2, Col2, Row, work);
  Charge(work);
  return column;
}

// Does not check the budget itself; the caller does before asking.
int32_t TLumoraRenderGrid::RowLeavingAny(const std::vector<uint64_t>& Columns, int32_t From, int32_t Limit) {
  int64_t work = 0;
  const int32_t row = FOccupancy.FirstRowFreeInAny(Columns, From, Limit, work);
  Charge(work);
  return row;
}

// The extents are raised before the limits are tested, so an item whose cells are not marked still
// gets tracks to lie in. Later searches just do not see it.
void TLumoraRenderGrid::MarkArea(TLumoraGridItem& I) {
  FPlacedColumns = std::max(FPlacedColumns, I.ColumnEnd);
  FPlacedRows = std::max(FPlacedRows, I.RowEnd);
  const int64_t rows = std::max(FOccupancy.Rows(), I.RowEnd),
                cols = std::max(FOccupancy.Columns(), I.ColumnEnd);
  if (rows * cols > kCellBudget || FBudget <= 0) return;
  int64_t work = 0;
  FOccupancy.Mark(I.RowStart, I.ColumnStart, I.RowEnd, I.ColumnEnd, work);
  Charge(work);
}

// Places the items in three passes, from most to least constrained: both lines known, then a known
// row, then the rest from a cursor that moves forwards. An item is marked as soon as it is placed,
// so later ones avoid it. The result is written into the items' line fields.
void TLumoraRenderGrid::PlaceItems() {
  FBudget = kWorkBudget;
  const int32_t explicitCols = FExplicitColumns;
  const int32_t explicitRows = FExplicitRows;
  FPlacedColumns = explicitCols;
  FPlacedRows = explicitRows;
  for (auto& it : FItems) {
    ResolveLinePair(it.ColumnStart, it.ColumnEnd, explicitCols);
    ResolveLinePair(it.RowStart, it.RowEnd, explicitRows);
  }
  for (auto& it : FItems)
    if (it.RowStart >= 0 && it.ColumnStart >= 0) MarkArea(it);
  // At least one column, so the searches have somewhere to start and the division for maxRows
  // below is defined.
  int32_t columnCount = std::max(1, FPlacedColumns);
  // A definite row: the first column from the start where the item fits, at most ColumnCount.
  for (auto& it : FItems) {
    if (it.RowStart < 0 || it.ColumnStart >= 0) continue;
    const int32_t s = SpanOf(it.ColumnStart, it.ColumnEnd);
    int32_t j = 0, blockRow = 0;
    while (j < columnCount) {
      // With columns 0 to 2 taken and a span of 2, the search from 0 is blocked at column 1, the
      // one from 2 at column 2, and the item lands on 3. If nothing is free it starts at
      // columnCount, in new implicit columns.
      const int32_t x = BlockingColumn(it.RowStart, j, it.RowEnd, j + s, blockRow);
      if (x < 0) break;
      j = std::min(x + 1, columnCount);  // every start up to x overlaps column x
    }
    // Moves the start back where the span would run past the track limit.
    j = std::max(0, std::min(j, kMaxTracks - s));
    it.ColumnStart = j;
    it.ColumnEnd = j + s;
    MarkArea(it);
    columnCount = std::max(columnCount, FPlacedColumns);
  }
  // An auto row: onwards from the cursor, row by row.
  int32_t cursorRow = 0, cursorCol = 0;
  std::vector<uint64_t> running;  // columns, one bit each
  for (auto& it : FItems) {
    if (it.RowStart >= 0) continue;
    const int32_t cs = std::min(SpanOf(it.ColumnStart, it.ColumnEnd), kMaxTracks);
    const int32_t rs = SpanOf(it.RowStart, it.RowEnd);
    columnCount = std::max(columnCount, cs);
    // Bounds the rows so that rows times columns keeps within reach of the cell budget: 1 column
    // allows 100000 rows, 500 columns 20000.
    const int32_t maxRows =
        static_cast<int32_t>(std::min<int64_t>(100000, std::max<int64_t>(1000, kCellBudget / columnCount)));
    int32_t row = cursorRow, col = 0;
    if (it.ColumnStart < 0) {
      // The search gives up on the last row from which a next one is still below maxRows.
      const int32_t lastRow = maxRows - rs - 1;
      int32_t c = cursorCol;
      // The first row where a start of this row could fit again: every start tried here overlaps a
      // blocking cell, and the first row whose area leaves that cell behind is the one after it, or, for a
      // cell on the area's last row, the row where its column's run of marked cells ends (the columns of
      // such cells are gathered in running). Only known when the row was searched from column 0.
      bool wholeRow = c == 0;
      int32_t nextRow = std::numeric_limits<int32_t>::max();
      bool found = false, anyRunning = false;
      while (true) {
        if (c + cs > columnCount) {
          if (row >= lastRow) break;
          // Once the budget is spent every area counts as free: no row is skipped unseen.
          if (wholeRow && anyRunning)
            nextRow = std::min(nextRow, FBudget > 0 ? RowLeavingAny(running, row + rs, nextRow) : row + 1);
          // A row entered at the cursor was not tried to the left of it, so no jump can be
          // justified and the search goes on with the next row.
          const int32_t to = wholeRow ? nextRow : row + 1;
          if (to > lastRow) {
            row = lastRow;
            break;
          }
          row = to;
          c = 0;
          wholeRow = true;
          nextRow = std::numeric_limits<int32_t>::max();
          if (anyRunning) std::fill(running.begin(), running.end(), 0);
          anyRunning = false;
          continue;
        }
        int32_t y = 0;
        const int32_t x = BlockingColumn(row, c, row + rs, c + cs, y);
        if (x < 0) {
          found = true;
          break;
        }
        // Starts c..x all overlap the cell (y, x), in every row up to y.
        if (y == row + rs - 1) {
          if (running.size() <= static_cast<size_t>(x / 64))
            running.resize(static_cast<size_t>(x / 64) + 1, 0);
          running[static_cast<size_t>(x / 64)] |= uint64_t{1} << (x % 64);
          anyRunning = true;
        } else {
          nextRow = std::min(nextRow, y + 1);
        }
        // BlockingColumn gives the rightmost marked column, so starts up to x would all hit it and
        // can be skipped.
        c = x + 1;
      }
      if (anyRunning) std::fill(running.begin(), running.end(), 0);
      col = found ? c : 0;
    } else {
      col = it.ColumnStart;
      // The cursor does not go back: with the cursor at row 2, column 3, an item fixed to column 1
      // is searched for from row 3 on.
      if (col < cursorCol) ++row;
      while (row + rs < maxRows) {
        const int32_t y = BlockingRow(row, col, row + rs, it.ColumnEnd);
        if (y < 0) break;
        row = std::min(y + 1, maxRows - rs);  // every row up to y overlaps it
      }
    }
    // The last resort when the search gave up: the area is kept within maxRows, even if that
    // overlaps other items.
    row = std::max(0, std::min(row, maxRows - rs));
    it.RowStart = row;
    it.RowEnd = row + rs;
    if (it.ColumnStart < 0) {
      it.ColumnStart = col;
      it.ColumnEnd = col + cs;
    }
    MarkArea(it);
    columnCount = std::max(columnCount, FPlacedColumns);
    // The cursor is set to the item's own start, not behind it. Its cells are now marked, so the
    // next search moves past them by itself.
    cursorRow = row;
    cursorCol = it.ColumnStart;
  }
  // The placement is kept (PlaceOrReuse) and the next one starts afresh: the cells are not needed again.
  FOccupancy = TLumoraGridOccupancy();
}

// Placement depends on the items' lines and spans and on the explicit track counts, not on any
// width. While those are unchanged, the kept result is copied back and the search is skipped. The
// columns and rows are then fitted to what the items reach.
void TLumoraRenderGrid::PlaceOrReuse() {
  auto itemLines = [this]() {
    std::vector<int32_t> lines;
    lines.reserve(FItems.size() * 4);
    for (const auto& it : FItems)
      lines.insert(lines.end(), {it.ColumnStart, it.ColumnEnd, it.RowStart, it.RowEnd});
    return lines;
  };
  // Compared in place: reusing the placement (every other width, every measurement) allocates nothing.
  auto sameLines = [this]() {
    if (FKept.Lines.size() != FItems.size() * 4) return false;
    const int32_t* kept = FKept.Lines.data();
    for (const auto& it : FItems) {
      if (kept[0] != it.ColumnStart || kept[1] != it.ColumnEnd || kept[2] != it.RowStart ||
          kept[3] != it.RowEnd)
        return false;
      kept += 4;
    }
    return true;
  };
  if (FPlacementCount > 0 && FKept.ExplicitColumns == FExplicitColumns &&
      FKept.ExplicitRows == FExplicitRows && sameLines()) {
    // Four values an item, in the order itemLines writes them; both must change together.
    const int32_t* placed = FKept.Placed.data();
    for (auto& it : FItems) {
      it.ColumnStart = placed[0];
      it.ColumnEnd = placed[1];
      it.RowStart = placed[2];
      it.RowEnd = placed[3];
      placed += 4;
    }
  } else {
    // Taken before PlaceItems, which overwrites the codes in the items. Taken later, the key would
    // hold resolved lines and could fail to match the next layout's unresolved ones.
    std::vector<int32_t> lines = itemLines();
    PlaceItems();
    ++FPlacementCount;
    FPlacementWork = kWorkBudget - FBudget;
    FKept.ExplicitColumns = FExplicitColumns;
    FKept.ExplicitRows = FExplicitRows;
    FKept.Columns = FPlacedColumns;
    FKept.Rows = FPlacedRows;
    FKept.Lines = std::move(lines);
    FKept.Placed = itemLines();
  }
  // Implicit tracks up to the last line an item reaches. Those the last layout left after the explicit ones
  // stay (BuildTracks made former explicit places implicit again); only new places are written. What else a
  // kept track holds is the last layout's sizing, which SizeTracks sets again before it is read.
  auto fit = [](std::vector<TLumoraGridTrack>& Tracks, int32_t Count) {
    // Surplus tracks are cut off first, so the last resize can only add tracks, each of them auto.
    const size_t count = static_cast<size_t>(Count);
    if (Tracks.size() > count) Tracks.resize(count);
    TRecycledBuffers<TLumoraGridTrack>::Reserve(Tracks, count);
    Tracks.resize(count, ImplicitTrack());
  };
  fit(FColumns, FKept.Columns);
  fit(FRows, FKept.Rows);
}

// Lays the item out unless its last layout had the same width, height and mode. There is one entry
// an item, because the item can hold just one layout: a hit means its boxes are already in the
// wanted state. C is not part of the key, so it must stay the same within a layout.
float TLumoraRenderGrid::PlaceCached(TLumoraGridItem& I, float Width, float Height, int32_t Mode,
                                     const TLumoraBlockConstraints& C) {
  if (I.CacheValid && I.CacheWidth == Width && I.CacheHeight == Height && I.CacheMode == Mode)
    return I.CacheResult;
  TLumoraBlockConstraints w;
  TLumoraBlockConstraints::WithWidth(C, w, Width, static_cast<uint32_t>(Mode));
  // -1e9 is the callers' mark for an auto height.
  if (Height != -1e9f)
    w.Height = CV::Create(Height, CV::ckFixed);
  else
    w.Height = CV::Create(0, CV::ckAuto);
  I.CacheResult = I.Item->Place(0, 0, w, FContext, false);
  I.CacheValid = true;
  I.CacheWidth = Width;
  I.CacheHeight = Height;
  I.CacheMode = Mode;
  return I.CacheResult;
}

float TLumoraRenderGrid::MeasureItem(TLumoraGridItem& I, float Width, const TLumoraBlockConstraints& C) {
  return PlaceCached(I, Width, -1e9f, 4, C);
}

// Sets the widths that SizeTracks reads as column contributions. The first pass avoids layouts by
// letting one measurement serve as both minimum and maximum where it can; the second replaces such
// minimums with real ones. Returns whether anything was measured, so the caller knows if sizing
// again can help.
bool TLumoraRenderGrid::MeasureItems(bool FirstPass, const TLumoraBlockConstraints& C) {
  bool ran = false;
  const int32_t n = static_cast<int32_t>(FColumns.size());
  for (auto& it : FItems) {
    TLumoraGridItem& I = it;
    if (!FirstPass) {
      // Set by the first pass for items whose minimum was merely copied from their maximum. A
      // maximum of 0 leaves nothing to reduce.
      if (!I.MinContentFinal && I.MaxContentWidth > 0) {
        I.MinContentWidth = std::min(I.MaxContentWidth, MeasureItem(I, 0, C));
        I.MinContentFinal = true;
        ran = true;
      }
      continue;
    }
    // An item that spans just tracks with fixed sizes keeps these zeros and is not measured here,
    // since such tracks ask nothing of their content.
    I.MinContentWidth = I.MaxContentWidth = 0;
    I.MinContentFinal = true;
    bool a = false, f = false, in = false, mc = false;
    for (int32_t k = std::max(I.ColumnStart, 0); k < std::min(I.ColumnEnd, n); ++k) {
      const TLumoraGridTrack& t = FColumns[static_cast<size_t>(k)];
      const TLumoraCssLength& mx = t.IsMinMax ? t.Max : t.Size;
      const TLumoraCssLength& mn = t.IsMinMax ? t.Min : t.Size;
      a = a || mx.IsKeyword();
      f = f || IsFr(mx);
      in = in || mn.IsKeyword() || IsFr(mn);
      mc = mc || KeywordOf(mx) == 1;
    }
    // Measured in the whole room less the item's frame. The minimum gets the same value for now,
    // flagged as not final, which saves a layout at width 0 whenever the columns turn out to fit.
    if (a) {
      const float w = MeasureItem(I, C.RenderWidth.Value - HFrame(I.Item), C);
      I.MaxContentWidth = I.MinContentWidth = w;
      I.MinContentFinal = false;
      ran = true;
    }
    // The true minimum is needed at once where the two may differ in effect: an intrinsic minimum
    // beside a flexible maximum or under a fixed one, as in minmax(auto, 200px), or a min-content
    // maximum.
    if ((in && (f || !a)) || mc) {
      const float w = MeasureItem(I, 0, C);
      if (a)
        I.MinContentWidth = std::min(w, I.MaxContentWidth);
      else
        I.MinContentWidth = I.MaxContentWidth = w;
      I.MinContentFinal = true;
      ran = true;
    }
    // An item in flexible columns also gives its max-content width: the fraction a flexible track asks
    // of its content (what the grid reports to a box that shrinks to it) and a max-content minimum read it.
    if (f && !a) {
      I.MaxContentWidth =
          std::max(I.MinContentWidth, MeasureItem(I, C.RenderWidth.Value - HFrame(I.Item), C));
      ran = true;
    }
  }
  return ran;
}

// Sizes one axis: start values from the track definitions, growth to the items' contributions,
// growth up to the limits, then the flexible or stretched share of what is left, and last the
// positions. For columns it returns the width their content asks for, for rows 0. It rewrites
// Position, so any distribution of columns must follow it.
float TLumoraRenderGrid::SizeTracks(bool ColumnsAxis, float Available, bool Definite, bool Stretch) {
  std::vector<TLumoraGridTrack>& tracks = ColumnsAxis ? FColumns : FRows;
  const float gap = ContainerGapPx(ColumnsAxis ? Css().ColumnGap : Css().RowGap);
  const int32_t n = static_cast<int32_t>(tracks.size());
  if (n == 0) return 0;
  const double gaps = (n - 1) * double{gap};
  const TLumoraDocumentBase* doc = FElement->GetDocument();
  auto px = [&](const TLumoraCssLength& L) {
    const float v = doc ? doc->ToPixels(L, Css().FontMetrics, Available) : L.CalcPercent(Available);
    return std::max(0.0f, v);
  };
  // A percentage of an indefinite size cannot be computed, so such a track is sized by its content
  // like an auto one.
  auto intrinsic = [&](const TLumoraCssLength& L) {
    return L.IsKeyword() || IsFr(L) || (!Definite && L.DependsOnPercent());
  };
  for (TLumoraGridTrack& t : tracks) {
    const TLumoraCssLength& mn = t.IsMinMax ? t.Min : t.Size;
    const TLumoraCssLength& mx = t.IsMinMax ? t.Max : t.Size;
    // A factor of 0 does not make a track flexible: 0fr falls through to the intrinsic case.
    t.Flex = IsFr(mx) && mx.GetValue() > 0 ? mx.GetValue() : 0;
    t.MinIsIntrinsic = intrinsic(mn);
    t.MaxIsIntrinsic = t.Flex == 0 && intrinsic(mx);
    t.Base = t.MinIsIntrinsic ? 0 : px(mn);
    // The limit starts no lower than the base, so minmax(100px, 50px) stays at 100.
    t.Limit = t.Flex > 0 ? kInfinite : t.MaxIsIntrinsic ? t.Base : std::max(px(mx), t.Base);
  }
  // Item contributions: single-track items first, then those spanning several.
  for (int round = 0; round < 2; ++round) {
    for (const auto& it : FItems) {
      const int32_t s = ColumnsAxis ? it.ColumnStart : it.RowStart;
      const int32_t e = ColumnsAxis ? it.ColumnEnd : it.RowEnd;
      if (s < 0 || e > n || e <= s) continue;
      if ((round == 0) != (e - s == 1)) continue;
      // Rows have one contribution, the outer height from the layout before, so the caller must
      // lay the items out first.
      const float minC = ColumnsAxis ? it.MinContentWidth : it.OuterHeight;
      const float maxC = ColumnsAxis ? it.MaxContentWidth : it.OuterHeight;
      bool crossesFlex = false;
      for (int32_t k = s; k < e; ++k) crossesFlex = crossesFlex || tracks[static_cast<size_t>(k)].Flex > 0;
      // An item across several tracks, some of them flexible, puts its whole demand on the
      // flexible ones and leaves the others alone.
      const bool flexOnly = round == 1 && crossesFlex;
      // The gaps inside the span are room the item already has, so they count before any track has
      // to grow.
      double a = (e - s - 1) * double{gap}, l = a;
      int32_t nMin = 0, nMax = 0;
      for (int32_t k = s; k < e; ++k) {
        const TLumoraGridTrack& t = tracks[static_cast<size_t>(k)];
        a += t.Base;
        l += t.Limit;
        if (t.MinIsIntrinsic && (!flexOnly || t.Flex > 0)) ++nMin;
        if (t.MaxIsIntrinsic) ++nMax;
      }
      for (int32_t k = s; k < e; ++k) {
        TLumoraGridTrack& t = tracks[static_cast<size_t>(k)];
        // A max-content minimum grows to the maximum contribution, a min-content maximum only to the
        // minimum one.
        const float wantBase = KeywordOf(t.IsMinMax ? t.Min : t.Size) == 2 ? maxC : minC;
        const float wantLimit = KeywordOf(t.IsMinMax ? t.Max : t.Size) == 1 ? minC : maxC;
        // The shortfall is split evenly, measured before any track of the span grows. Two auto
        // tracks at 30 and 50 with a gap of 10 hold 90; an item wanting 150 adds 30 to each,
        // giving 60 + 80 + 10.
        if (t.MinIsIntrinsic && (!flexOnly || t.Flex > 0) && a < wantBase && nMin > 0)
          t.Base = static_cast<float>(t.Base + (wantBase - a) / nMin);
        if (!flexOnly && t.MaxIsIntrinsic && l < wantLimit && nMax > 0)
          t.Limit = static_cast<float>(t.Limit + (wantLimit - l) / nMax);
        t.Limit = std::max(t.Limit, t.Base);
      }
    }
  }
  auto sumBase = [&](bool OnlyOthers) {
    double s = 0;
    for (const TLumoraGridTrack& t : tracks)
      if (!OnlyOthers || t.Limit < kInfinite) s += t.Base;
    return s;
  };
  if (Definite) {
    // Tracks stop at their limits, so what they leave over is shared again. With 100 free and room
    // for 20 and 200, the first round gives 20 and 50 and the second gives the remaining 30 to the
    // other track.
    for (int32_t round = 0; round <= n; ++round) {
      const double free = Available - gaps - sumBase(false);
      int32_t count = 0;
      for (const TLumoraGridTrack& t : tracks)
        if (t.Flex == 0 && t.Base < t.Limit) ++count;
      if (count == 0 || free <= 0.01) break;
      for (TLumoraGridTrack& t : tracks)
        if (t.Flex == 0 && t.Base < t.Limit)
          t.Base = static_cast<float>(t.Base + std::min(free / count, double{t.Limit} - t.Base));
    }
  } else {
    // An indefinite size sets no bound to the growth, so the tracks go straight to their limits.
    for (TLumoraGridTrack& t : tracks)
      if (t.Flex == 0) t.Base = t.Limit;
  }
  bool anyFlex = false;
  for (const TLumoraGridTrack& t : tracks) anyFlex = anyFlex || t.Flex > 0;
  // What the columns take from their content: the sizes so far, before the free space is shared out, with
  // flexible columns at the fraction their own items ask for (the one an indefinite size uses) and never past
  // the size they get. A box that shrinks to the grid reads this, not the stretched total.
  double content = gaps;
  std::vector<float> flexContent;
  if (ColumnsAxis) {
    // The width that one fr would need for flexible columns to hold their content: an item of 240
    // across 1fr and 2fr without a gap asks for 80. Factor sums below 1 count as 1, so a small
    // factor does not inflate the demand.
    double contentFraction = 0;
    if (anyFlex) {
      for (const TLumoraGridTrack& t : tracks)
        if (t.Flex > 0) contentFraction = std::max(contentFraction, t.Base / std::max(double{t.Flex}, 1.0));
      for (const auto& it : FItems) {
        if (it.ColumnStart < 0 || it.ColumnEnd > n || it.ColumnEnd <= it.ColumnStart) continue;
        double flex = 0, rest = (it.ColumnEnd - it.ColumnStart - 1) * double{gap};
        for (int32_t k = it.ColumnStart; k < it.ColumnEnd; ++k) {
          const TLumoraGridTrack& t = tracks[static_cast<size_t>(k)];
          if (t.Flex > 0)
            flex += t.Flex;
          else
            rest += t.Base;
        }
        if (flex > 0)
          contentFraction = std::max(contentFraction, (it.MaxContentWidth - rest) / std::max(flex, 1.0));
      }
    }
    // One entry for each flexible track, in track order; the loop at the end reads them back in
    // the same order.
    for (const TLumoraGridTrack& t : tracks)
      if (t.Flex > 0)
        flexContent.push_back(std::max(t.Base, static_cast<float>(t.Flex * contentFraction)));
      else
        content += t.Base;
  }
  if (anyFlex && Definite) {
    double fraction = 0;
    // A flexible track does not go below its base. In 300 without gaps, two 1fr tracks would get
    // 150; if the first has a base of 200 it is frozen there, and the next round gives the second
    // 100.
    for (int32_t guard = 0; guard <= n; ++guard) {
      double flexSum = 0;
      bool any = false;
      for (const TLumoraGridTrack& t : tracks)
        if (t.Limit >= kInfinite) {
          flexSum += t.Flex;
          any = true;
        }
      if (!any) break;
      // Dividing by at least 1 means that factors adding up to less than 1 leave space over: a
      // lone 0.5fr takes half.
      fraction = std::max(0.0, Available - gaps - sumBase(true)) / std::max(flexSum, 1.0);
      bool left = false;
      for (TLumoraGridTrack& t : tracks)
        if (t.Limit >= kInfinite && t.Base > t.Flex * fraction) {
          t.Limit = t.Base;
          left = true;
        }
      if (!left) break;
    }
    for (TLumoraGridTrack& t : tracks)
      if (t.Limit >= kInfinite) t.Base = static_cast<float>(t.Flex * fraction);
  } else if (anyFlex) {
    // With no size to divide, the track that asks for the most per fr sets the fraction, and the
    // rest follow in proportion.
    double fraction = 0;
    for (const TLumoraGridTrack& t : tracks)
      if (t.Flex > 0) fraction = std::max(fraction, t.Base / std::max(double{t.Flex}, 1.0));
    for (TLumoraGridTrack& t : tracks)
      if (t.Flex > 0) t.Base = std::max(t.Base, static_cast<float>(t.Flex * fraction));
  } else if (Definite && Stretch) {
    // Reached only without flexible tracks, which would have taken the space already. Three auto
    // tracks share 90 as 30 each.
    const double free = Available - gaps - sumBase(false);
    int32_t count = 0;
    // Only auto maxima stretch (min-content and max-content tracks keep their size).
    auto stretches = [](const TLumoraGridTrack& T) {
      const int32_t k = KeywordOf(T.IsMinMax ? T.Max : T.Size);
      return T.MaxIsIntrinsic && k != 1 && k != 2;
    };
    for (const TLumoraGridTrack& t : tracks) count += stretches(t) ? 1 : 0;
    if (free > 0 && count > 0)
      for (TLumoraGridTrack& t : tracks)
        if (stretches(t)) t.Base = static_cast<float>(t.Base + free / count);
  }
  double pos = 0;
  for (TLumoraGridTrack& t : tracks) {
    t.Position = static_cast<float>(pos);
    pos += double{t.Base} + gap;
  }
  if (!ColumnsAxis) return 0;
  // Flexible columns count with what their content asks for, unless they got less.
  size_t flexIndex = 0;
  for (const TLumoraGridTrack& t : tracks)
    if (t.Flex > 0) content += std::min(t.Base, flexContent[flexIndex++]);
  return static_cast<float>(content);
}

// Moves the columns without resizing them. It must run before the items are laid out, because an
// item across several columns also gets the space put between them.
void TLumoraRenderGrid::DistributeColumns(float Available) {
  const int32_t n = static_cast<int32_t>(FColumns.size());
  if (n == 0) return;
  const float free = Available - GridSpanSize(FColumns, 0, n);
  if (free <= 0) return;
  // "normal;flex-start;flex-end;center;space-between;space-around;start;end;left;right;space-evenly;stretch"
  const int32_t j = Css().JustifyContent;
  // With 120 free and three columns, the moves are 0, 60, 120 for space-between, 20, 60, 100 for
  // space-around and 30, 60, 90 for space-evenly.
  for (int32_t i = 0; i < n; ++i) {
    double move = 0;
    switch (j) {
      case 2:
      case 7:
      case 9:
        move = free;
        break;
      case 3:
        move = free / 2.0;
        break;
      case 4:
        move = n > 1 ? i * double{free} / (n - 1) : 0;
        break;
      case 5:
        move = free / (2.0 * n) + i * double{free} / n;
        break;
      case 10:
        move = (i + 1) * double{free} / (n + 1);
        break;
      default:
        break;
    }
    FColumns[static_cast<size_t>(i)].Position =
        static_cast<float>(FColumns[static_cast<size_t>(i)].Position + move);
  }
}

// Lays the item out at the width of its area. Before the rows are sized (Final false) the height
// is left to the content, so that the rows can be measured; afterwards a stretched or relative
// height is taken from the area. Where nothing is imposed both calls have the same key, and the
// second costs nothing.
float TLumoraRenderGrid::LayoutItem(TLumoraGridItem& I, bool Final, const TLumoraBlockConstraints& C) {
  const TLumoraCssProperties& cc = I.Item->Css();
  const float areaW = GridSpanSize(FColumns, I.ColumnStart, I.ColumnEnd);
  const float areaH = GridSpanSize(FRows, I.RowStart, I.RowEnd);
  int32_t mode = Final && I.StretchY ? 2 : 0;
  // Bit 1 stretches an auto width to the area and bit 4 shrinks it to the content. An item with a
  // width of its own gets neither.
  if (cc.Width.IsKeyword()) mode |= I.StretchX ? 1 : 4;
  const bool imposeHeight =
      Final && (I.StretchY || (!cc.Height.IsKeyword() && cc.Height.GetUnits() != cssUnitsPx));
  const float w = areaW - HFrame(I.Item);
  const float h = imposeHeight ? areaH - VFrame(I.Item) : -1e9f;
  return PlaceCached(I, w, h, mode, C);
}

void TLumoraRenderGrid::PositionGridItems() {
  for (const auto& it : FItems) {
    TLumoraRenderItem* r = it.Item;
    const float ax = GridTrackStart(FColumns, it.ColumnStart), ay = GridTrackStart(FRows, it.RowStart);
    const float aw = GridSpanSize(FColumns, it.ColumnStart, it.ColumnEnd);
    const float ah = GridSpanSize(FRows, it.RowStart, it.RowEnd);
    const float w = r->MarginBoxWidth(), h = r->MarginBoxHeight();
    int32_t align = it.AlignSelf, justify = it.JustifySelf;
    // Auto margins cannot be negative: an item larger than its area starts at the area's edge and
    // overflows at the end, while an explicit centre would overflow on both sides.
    if (it.AutoMarginY && h > ah) align = gaStart;
    if (it.AutoMarginX && w > aw) justify = gaStart;
    auto offset = [](int32_t A, float Area, float Size) -> float {
      if (A == gaCenter) return (Area - Size) / 2;
      // 8 and 10 are self-end and flex-end, treated like end. Codes not named here, stretch and
      // baseline among them, stay at the start.
      if (A == gaEnd || A == 8 || A == 10) return Area - Size;
      return 0;
    };
    // Offsets refer to the margin box, whereas the stored position is that of the content box, so
    // the outline is added.
    r->Position().X = ax + offset(justify, aw, w) + r->LeftOutline();
    r->Position().Y = ay + offset(align, ah, h) + r->TopOutline();
    // A relative offset resolves against the grid area, the item's containing block.
    TLumoraBlockConstraints area;
    area.Init();
    area.Width = TLumoraConstraintValue::Create(aw, TLumoraConstraintValue::ckFixed);
    area.Height = TLumoraConstraintValue::Create(ah, TLumoraConstraintValue::ckFixed);
    r->ReapplyRelativeShift(area);
  }
}

// Runs the steps in the order they depend on each other: items, tracks, placement, column sizes, a
// first layout for the heights, row sizes, a final layout, positions. Columns must be final before
// any height is measured, since the heights depend on the widths. Returns the width the content
// asks for, not the width of the stretched tracks.
float TLumoraRenderGrid::LayoutContent(float X, float Y, bool, const TLumoraBlockConstraints& C,
                                       TLumoraFormattingContext* Context) {
  // Held for PlaceCached during this call and cleared at the end, so the measuring methods can be
  // used only from within it.
  FContext = Context;
  const TLumoraCssProperties& css = Css();
  const float W = C.RenderWidth.Value;
  const float vCorr = css.BoxSizing == 1 ? Edges().Paddings.Height() + Edges().Borders.Height() : 0;
  float H = 0;
  bool indefinite = false;
  // The limits already hold the content box (box-sizing taken off); the height does not yet.
  if (C.Height.Kind == CV::ckAuto && C.MinHeight.Kind == CV::ckNone) {
    // Without a height or a minimum, the rows are sized by their content. A minimum alone counts
    // as a definite height.
    indefinite = true;
  } else {
    if (C.Height.Kind != CV::ckAuto) {
      H = C.Height.Value - vCorr;
      if (C.MaxHeight.Kind != CV::ckNone) H = std::min(H, C.MaxHeight.Value);
    }
    if (C.MinHeight.Kind != CV::ckNone) H = std::max(H, C.MinHeight.Value);
  }
  CollectItems();
  BuildTracks();
  PlaceOrReuse();
  const bool notMeasuring = (C.SizeMode & 4) == 0;
  const bool stretch = notMeasuring && (css.JustifyContent == 0 || css.JustifyContent == 1);
  MeasureItems(true, C);
  float contentWidth = SizeTracks(true, W, true, stretch);
  const int32_t cols = static_cast<int32_t>(FColumns.size());
  // The columns overflow, so minimums copied from maximums may be too large. They are measured
  // now, and the columns are sized again only if a measurement ran. The half pixel keeps rounding
  // from triggering this.
  if (W + 0.5f < GridSpanSize(FColumns, 0, cols) && MeasureItems(false, C))
    contentWidth = SizeTracks(true, W, true, stretch);
  if (notMeasuring) DistributeColumns(W);
  for (auto& it : FItems) {
    LayoutItem(it, false, C);
    const TLumoraRenderItem* r = it.Item;
    it.OuterHeight = r->Pos().Height + r->TopOutline() + r->BottomOutline();
  }
  SizeTracks(false, H, !indefinite, false);
  bool rerun = false;
  for (auto& it : FItems) {
    LayoutItem(it, true, C);
    const TLumoraRenderItem* r = it.Item;
    const float outer = r->Pos().Height + r->TopOutline() + r->BottomOutline();
    // An imposed height or another mode can change what the item needs. If it is now taller than
    // its rows, its new height goes back into the row sizes; the 0.01 ignores rounding.
    if (GridSpanSize(FRows, it.RowStart, it.RowEnd) + 0.01f < outer) {
      it.OuterHeight = outer;
      rerun = true;
    }
  }
  if (rerun) {
    SizeTracks(false, H, !indefinite, false);
    // Items whose area kept its size are answered from the cache, so this repeats just the layouts
    // that changed.
    for (auto& it : FItems) LayoutItem(it, true, C);
  }
  PositionGridItems();
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (IsOutOfFlow(Child(i))) Child(i)->Place(0, 0, C, Context, false);
  // The end of the last row, without a gap after it. A grid without rows has no height.
  FPos.Height = FRows.empty() ? 0 : FRows.back().Position + FRows.back().Base;
  FPos.MoveTo(X, Y);
  FPos.X += LeftOutline();
  FPos.Y += TopOutline();
  FContext = nullptr;
  return contentWidth;
}

void RegisterGridClasses() {
  RegisterRenderItemClass(ricGrid, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
    return std::make_unique<TLumoraRenderGrid>(E);
  });
}
