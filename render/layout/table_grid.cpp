// The cell grid of a table and its column and row arithmetic.
#include "render/layout/table_grid.h"

#include "render/layout/recycled_buffers.h"

#include <algorithm>
#include <cmath>

namespace {

// Places a table's cells on a grid, then computes column widths, row heights and the positions
// that follow from them. While rows and cells are appended, FSlotTotal is charged for cells, their
// column spans and the columns covered from above. BuildGrid then fixes the grid's size and
// creates the column records, so calls that use columns come after it. CalcColumnWidths works from
// the columns' minima and maxima, which must be filled in before it. Positions read finished
// sizes: CalcColumnWidths goes before CalcColumnPositions, and DistributeRowHeights before
// CalcRowPositions.
constexpr float kLimit = 10000000.0f;

bool IsAuto(const TLumoraCssLength& L) { return L.IsKeyword(); }
bool IsPercent(const TLumoraCssLength& L) { return !L.IsKeyword() && L.GetUnits() == cssUnitsPercentage; }

// The smallest non-zero value (0 meaning not set yet).
void TakeSmallest(float& Field, float Value) {
  // Borders of 3, 0 and 2 leave 2: a zero border neither wins nor resets the field.
  if (Value > 0 && (Field == 0 || Value < Field)) Field = Value;
}

}  // namespace

TLumoraCssLength ClampGridLength(const TLumoraCssLength& Length) {
  if (Length.IsKeyword() || Length.GetUnits() == cssUnitsCalc || Length.IsMathFunction()) return Length;
  TLumoraCssLength l = Length;
  l.SetValue(std::clamp(Length.GetValue(), -kLimit, kLimit), Length.GetUnits());
  return l;
}

float RoundTablePosition(float X) {
  if (X >= kLimit) return kLimit;
  if (X < -kLimit) return -kLimit;
  return std::nearbyint(X);  // the default rounding mode rounds halves to even
}

// ---- Building

void TLumoraTableGrid::Reserve(size_t Rows, size_t Cells) {
  Rows = std::min(Rows, static_cast<size_t>(kMaxRows));
  FRowWidths.reserve(Rows);
  FRows.reserve(Rows);
  FCells.reserve(std::min(Cells, static_cast<size_t>(kMaxCells)));
}

bool TLumoraTableGrid::AddRow(TLumoraRenderItem* RowItem, const TLumoraCssLength& CssHeight) {
  // Rows without cells use no slots, so the row count needs its own limit beside the slot budget.
  if (static_cast<int64_t>(FRowWidths.size()) >= kMaxRows || FSlotTotal >= kMaxCells) return false;
  // FRowWidths and FRows grow together, so one index serves both.
  FRowWidths.push_back(0);
  TLumoraTableRow row;
  row.Item = RowItem;
  row.CssHeight = ClampGridLength(CssHeight);
  FRows.push_back(row);
  return true;
}

bool TLumoraTableGrid::AddCell(TLumoraRenderItem* CellItem, int32_t ColSpan, int32_t RowSpan,
                               const TLumoraMargins& Borders, const TLumoraCssLength& CssWidth,
                               const TLumoraCssLength& CssHeight, float WidthExtra) {
  if (FRowWidths.empty() || FSlotTotal >= kMaxCells) return false;
  int32_t& width = FRowWidths.back();
  const int32_t row = static_cast<int32_t>(FRowWidths.size()) - 1;
  // Columns taken by row spans from above get placeholders; each counts against the cell budget, so the
  // walk ends with the budget. The run of taken columns is counted in one pass over the span ends.
  size_t end = static_cast<size_t>(width);  // never negative: it starts at 0 and only grows
  while (end < FRowSpanEnd.size() && row < FRowSpanEnd[end]) ++end;
  const int64_t taken = static_cast<int64_t>(end) - width;
  // If the taken columns use up the budget, no slot is left for the cell. With 999,998 slots used
  // and 5 columns taken, the row grows by the 2 that remain and the cell is refused.
  if (taken > 0 && FSlotTotal + taken >= kMaxCells) {
    width += static_cast<int32_t>(kMaxCells - FSlotTotal);
    FSlotTotal = kMaxCells;
    return false;
  }
  width += static_cast<int32_t>(taken);
  FSlotTotal += taken;
  // A span of 0 or less becomes 1, and only the columns beyond the first are charged to the extra
  // budget. With 4 left in it, a ColSpan of 10 becomes 4 and uses 3; from then on each cell gets a
  // span of 1.
  int64_t span = std::max<int64_t>(1, std::min<int64_t>(ColSpan, kMaxExtraSpan - FExtraSpanTotal));
  // At least one slot is free at this point, so the span stays 1 or more.
  span = std::min(span, kMaxCells - FSlotTotal);
  FExtraSpanTotal += span - 1;
  TLumoraTableCell cell;
  cell.Item = CellItem;
  cell.ColSpan = static_cast<int32_t>(span);
  cell.RowSpan = std::max(1, RowSpan);
  cell.Borders = Borders;
  cell.CssWidth = ClampGridLength(CssWidth);
  cell.CssHeight = ClampGridLength(CssHeight);
  cell.WidthExtra = WidthExtra;
  cell.Col = width;
  cell.Row = row;
  width += static_cast<int32_t>(span);
  FSlotTotal += span;
  // FRowSpanEnd holds, per column, the first row below the span. A cell in row 4 with a RowSpan of
  // 3 stores 7, so rows 5 and 6 find the column taken and row 7 finds it free. Where spans
  // overlap, the one reaching further down counts.
  if (cell.RowSpan >= 2) {
    const size_t end = static_cast<size_t>(cell.Col) + static_cast<size_t>(span);
    if (FRowSpanEnd.size() < end) FRowSpanEnd.resize(end, 0);
    // The sum is made in 64 bits because a huge RowSpan would overflow int32_t.
    const int32_t until = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, int64_t{row} + cell.RowSpan));
    for (size_t c = static_cast<size_t>(cell.Col); c < end; ++c)
      FRowSpanEnd[c] = std::max(FRowSpanEnd[c], until);
    FMaxRowSpanEnd = std::max(FMaxRowSpanEnd, until);
  }
  FCells.push_back(cell);
  return true;
}

// Cuts both the recorded span ends and the cells' own RowSpan at the current row count. With 3
// rows added, a cell in row 2 spanning 5 rows is left with 1. It has to run before the next
// group's first AddRow, or that row would be counted in and find its columns still taken.
// FCellsChecked lets a later call skip the cells already handled.
void TLumoraTableGrid::ClampRowSpans() {
  const int32_t n = static_cast<int32_t>(FRowWidths.size());
  if (FMaxRowSpanEnd > n) {
    for (int32_t& e : FRowSpanEnd) e = std::min(e, n);
    FMaxRowSpanEnd = n;
  }
  for (size_t i = FCellsChecked; i < FCells.size(); ++i) {
    TLumoraTableCell& c = FCells[i];
    if (int64_t{c.Row} + c.RowSpan > n) c.RowSpan = n - c.Row;
  }
  FCellsChecked = FCells.size();
}

TLumoraTableGrid::~TLumoraTableGrid() { TRecycledBuffers<TLumoraTableColumn>::Keep(FColumns); }

void TLumoraTableGrid::BuildGrid() {
  FRowCount = static_cast<int32_t>(FRowWidths.size());
  int32_t widest = 0;
  for (int32_t w : FRowWidths) widest = std::max(widest, w);
  FColCount = widest;
  // Rows times columns is kept within kMaxCells: 2,000 rows whose widest has 1,500 slots are cut
  // to 500 columns.
  if (FRowCount > 0 && FColCount > kMaxCells / FRowCount) {
    FColCount = static_cast<int32_t>(std::max<int64_t>(1, kMaxCells / FRowCount));
    // Cells beyond the limit leave the grid; spans crossing it end at it. The checked mark counts the
    // checked cells that stay.
    const auto beyond = [&](const TLumoraTableCell& c) { return c.Col >= FColCount; };
    // Counted before the erase, while the first FCellsChecked entries are still the checked ones.
    FCellsChecked -=
        static_cast<size_t>(std::count_if(FCells.begin(), FCells.begin() + FCellsChecked, beyond));
    std::erase_if(FCells, beyond);
    // The cells that stay start left of the limit, so their spans remain at least 1.
    for (TLumoraTableCell& c : FCells) c.ColSpan = std::min(c.ColSpan, FColCount - c.Col);
    for (int32_t& w : FRowWidths) w = std::min(w, FColCount);
  }
  TRecycledBuffers<TLumoraTableColumn>::Reserve(FColumns, static_cast<size_t>(FColCount));
  FColumns.assign(static_cast<size_t>(FColCount), TLumoraTableColumn{});
  for (const TLumoraTableCell& c : FCells) {
    if (!c.Item) continue;
    // Right and bottom borders belong to the last column and row the cell covers. The row is
    // limited too, since a span may still reach past the end if ClampRowSpans was not called after
    // the cell was added.
    const int32_t lastCol = std::min(FColCount, c.Col + c.ColSpan) - 1;
    const int32_t lastRow = std::min(FRowCount, c.Row + c.RowSpan) - 1;
    TakeSmallest(Column(c.Col).BorderLeft, c.Borders.Left);
    TakeSmallest(Column(lastCol).BorderRight, c.Borders.Right);
    TakeSmallest(Row(c.Row).BorderTop, c.Borders.Top);
    TakeSmallest(Row(lastRow).BorderBottom, c.Borders.Bottom);
    // The first single-column cell with a width of its own, in row order, decides for the column:
    // after a cell of 100, one of 150 further down changes nothing.
    if (c.ColSpan == 1 && !IsAuto(c.CssWidth) && IsAuto(Column(c.Col).CssWidth)) {
      Column(c.Col).CssWidth = c.CssWidth;
      Column(c.Col).CssWidthExtra = IsPercent(c.CssWidth) ? 0 : c.WidthExtra;
    }
  }
}

// The binary search needs FCells ordered by Row. That holds because AddCell appends to the last
// row only and the erase in BuildGrid keeps the order.
size_t TLumoraTableGrid::FirstCellOfRow(int32_t Row) const {
  return static_cast<size_t>(
      std::lower_bound(FCells.begin(), FCells.end(), Row,
                       [](const TLumoraTableCell& c, int32_t R) { return c.Row < R; }) -
      FCells.begin());
}

// The counts are 0 until BuildGrid runs, so before it the result is null. The pointer leads into
// FCells and may dangle once cells are added or the grid is rebuilt.
TLumoraTableCell* TLumoraTableGrid::GetCell(int32_t Col, int32_t Row) {
  if (Row < 0 || Row >= FRowCount || Col < 0 || Col >= FColCount) return nullptr;
  for (size_t i = FirstCellOfRow(Row); i < FCells.size() && FCells[i].Row == Row; ++i)
    if (FCells[i].Col == Col) return &FCells[i];
  return nullptr;
}

std::vector<int32_t> TLumoraTableGrid::RowSlots(int32_t Row) const {
  // Before BuildGrid the row's own slots; after it every row has ColCount() of them.
  std::vector<int32_t> slots(static_cast<size_t>(std::max(FColCount, FRowWidths[static_cast<size_t>(Row)])),
                             -1);
  for (size_t i = FirstCellOfRow(Row); i < FCells.size() && FCells[i].Row == Row; ++i)
    slots[static_cast<size_t>(FCells[i].Col)] = static_cast<int32_t>(i);
  return slots;
}

float TLumoraTableGrid::GetColumnValue(int32_t Col, int32_t Kind) const {
  const TLumoraTableColumn& c = FColumns[static_cast<size_t>(Col)];
  return Kind == 0 ? c.MinWidth : Kind == 1 ? c.MaxWidth : c.Width;
}

void TLumoraTableGrid::SetColumnValue(int32_t Col, int32_t Kind, float Value) {
  TLumoraTableColumn& c = FColumns[static_cast<size_t>(Col)];
  (Kind == 0 ? c.MinWidth : Kind == 1 ? c.MaxWidth : c.Width) = Value;
}

// ---- Sizing

void TLumoraTableGrid::DistributeSpan(float Amount, int32_t First, int32_t Last, int32_t Kind) {
  if (First > Last) return;
  double total = 0;
  // Summed before any column changes, because with Kind 1 the loop below alters the very maxima it
  // shares by.
  for (int32_t i = First; i <= Last; ++i) total += Column(i).MaxWidth;
  const int32_t count = Last - First + 1;
  double given = 0;
  for (int32_t i = First; i <= Last; ++i) {
    // An Amount of 90 over maxima of 100 and 200 gives 30 and 60; if all maxima are 0, each gets
    // 45.
    const double share = total == 0 ? double{Amount} / count : double{Amount} * Column(i).MaxWidth / total;
    SetColumnValue(i, Kind, static_cast<float>(GetColumnValue(i, Kind) + share));
    given += share;
  }
  // A shortfall from rounding goes to the first column.
  if (Amount > given)
    SetColumnValue(First, Kind, static_cast<float>(GetColumnValue(First, Kind) + (Amount - given)));
}

// Fixed layout takes widths from CSS alone. Otherwise auto columns start at their minimum and the
// others at their CSS width, and the sum is compared with Avail: a surplus is spread over the
// columns, while a shortage is met by resizing the percentage columns only.
float TLumoraTableGrid::CalcColumnWidths(float Avail, bool AutoWidth, bool FixedLayout, float& MinSum,
                                         float& MaxSum) {
  HasPercentColumn = false;
  const int32_t n = FColCount;
  auto sumWidths = [&]() {
    double s = 0;
    for (const auto& c : FColumns) s += c.Width;
    return static_cast<float>(s);
  };
  if (FixedLayout) {
    double sum = 0;
    int32_t autos = 0;
    for (auto& c : FColumns) {
      if (IsAuto(c.CssWidth)) {
        c.Width = 0;
        ++autos;
      } else {
        if (IsPercent(c.CssWidth)) HasPercentColumn = true;
        c.Width = c.CssWidth.CalcPercent(Avail) + c.CssWidthExtra;
        sum += c.Width;
      }
    }
    if (autos > 0 && Avail > sum) {
      // With 400 available and one column of 100, two auto columns get 150 each. Without a surplus
      // they stay at 0.
      const float each = static_cast<float>((Avail - sum) / autos);
      for (auto& c : FColumns)
        if (IsAuto(c.CssWidth)) c.Width = each;
    }
    // Fixed layout reports Avail itself, even where the columns add up to something else.
    MinSum = MaxSum = Avail;
    return Avail;
  }
  double minSum = 0, maxSum = 0, autoMin = 0, autoMax = 0;
  for (auto& c : FColumns) {
    minSum += c.MinWidth;
    maxSum += c.MaxWidth;
    if (IsAuto(c.CssWidth)) {
      c.Width = c.MinWidth;
      autoMin += c.MinWidth;
      autoMax += c.MaxWidth;
    } else {
      if (IsPercent(c.CssWidth)) HasPercentColumn = true;
      // A CSS width below the column's minimum is raised to it.
      c.Width = std::max(c.CssWidth.CalcPercent(Avail), c.MinWidth);
    }
  }
  MinSum = static_cast<float>(minSum);
  MaxSum = static_cast<float>(maxSum);
  const float total = sumWidths();
  if (Avail == total) return total;
  if (Avail > total) {
    // The right side is the sum with auto columns at their maxima. For a total of 300 with auto
    // minima of 100 and maxima of 250 it is 450.
    if (Avail >= total - autoMin + autoMax) {
      for (auto& c : FColumns)
        if (IsAuto(c.CssWidth)) c.Width = c.MaxWidth;
      const float t2 = sumWidths();
      // An auto-width table without percentage columns stops at the maxima instead of filling
      // Avail.
      if (Avail == t2 || (AutoWidth && !HasPercentColumn)) return t2;
      DistributeToAutoColumns(Avail - t2, 0, n - 1);
      return sumWidths();
    }
    DistributeExtra(Avail - total, 0, n - 1);
    return sumWidths();
  }
  // Too narrow: percentage columns are scaled to fill what the others leave, each at least its minimum.
  double fixed = 0, pct = 0;
  for (const auto& c : FColumns) {
    if (IsPercent(c.CssWidth))
      pct += c.CssWidth.GetValue();
    else
      fixed += c.Width;
  }
  // Without percentages nothing can give way, and the returned width exceeds Avail.
  if (pct <= 0) return total;
  // Percentages are rescaled to add up to 100: 20 and 30 become 40 and 60.
  const double scale = 100.0 / pct;
  double room = Avail - fixed;
  for (const auto& c : FColumns) {
    if (!IsPercent(c.CssWidth)) continue;
    const double p = c.CssWidth.GetValue() * scale;
    // The room grows until each share covers its column's minimum. A minimum of 90 at 40 percent
    // needs 225, so a room of 200 becomes 225 and the columns get 90 and 135. This also lifts a
    // room that is negative because the other columns already exceed Avail.
    if (p > 0) room = std::max(room, c.MinWidth * 100.0 / p);
  }
  double result = fixed;
  for (auto& c : FColumns) {
    if (!IsPercent(c.CssWidth)) continue;
    const double p = c.CssWidth.GetValue() * scale;
    c.Width = static_cast<float>(room * p / 100.0);
    result += c.Width;
  }
  return static_cast<float>(result);
}

void TLumoraTableGrid::DistributeToAutoColumns(float Amount, int32_t First, int32_t Last) {
  double sumMax = 0;
  int32_t lastAuto = -1;
  for (int32_t i = First; i <= Last; ++i)
    if (IsAuto(Column(i).CssWidth)) {
      sumMax += Column(i).MaxWidth;
      lastAuto = i;
    }
  if (lastAuto < 0 || sumMax == 0) {
    DistributeExtra(Amount, First, Last);
    return;
  }
  double given = 0;
  for (int32_t i = First; i <= Last; ++i) {
    TLumoraTableColumn& c = Column(i);
    if (!IsAuto(c.CssWidth)) continue;
    // The last auto column takes what is left rather than its computed share, so rounding cannot
    // change the total.
    if (i == lastAuto) {
      c.Width = static_cast<float>(c.Width + (Amount - given));
    } else {
      const double share = double{Amount} * c.MaxWidth / sumMax;
      c.Width = static_cast<float>(c.Width + share);
      given += share;
    }
  }
}

// Spreads Amount in proportion to each column's distance between minimum and maximum. Each pass
// hands on only what it could not place, which for a negative Amount happens when columns stop at
// their minimum.
void TLumoraTableGrid::DistributeExtra(float Amount, int32_t First, int32_t Last) {
  double amount = Amount;
  for (int pass = 0; pass < 3; ++pass) {
    // The pass's columns: auto widths, then percentages, then all.
    auto inSet = [&](int32_t I) {
      const TLumoraCssLength& w = Column(I).CssWidth;
      return pass == 2 || (pass == 0 && IsAuto(w)) || (pass == 1 && IsPercent(w));
    };
    int32_t front = -1, back = -1;
    double range = 0;
    for (int32_t i = First; i <= Last; ++i)
      if (inSet(i)) {
        if (front < 0) front = i;
        back = i;
        range += Column(i).MaxWidth - Column(i).MinWidth;
      }
    if (front < 0) continue;
    double given = 0;
    if (range != 0) {
      for (int32_t i = front; i <= back; ++i) {
        if (!inSet(i)) continue;
        TLumoraTableColumn& c = Column(i);
        const double share = (c.MaxWidth - c.MinWidth) / range * amount;
        if (c.Width + share < c.MinWidth) {
          // Only the part actually taken is counted: a column at 110 with a minimum of 100 asked
          // to lose 25 gives 10, and 15 stays open.
          given += c.MinWidth - c.Width;
          c.Width = c.MinWidth;
        } else {
          c.Width = static_cast<float>(c.Width + share);
          given += share;
        }
      }
      // From the second pass on, the first column of the set absorbs the remainder, so nothing is
      // handed on.
      if (pass >= 1 && amount - given != 0) {
        Column(front).Width = static_cast<float>(Column(front).Width + (amount - given));
        given = amount;
      }
    } else {
      // With no distance between minima and maxima there is nothing to weight by, and the last
      // column of the set takes it all.
      Column(back).Width = static_cast<float>(Column(back).Width + amount);
      given = amount;
    }
    amount -= given;
    // A tiny rounding residue must not start another pass.
    if (std::fabs(amount) < 1e-4) return;
  }
}

void TLumoraTableGrid::CalcColumnPositions(const TLumoraMargins& TableBorders, bool Separate, float Spacing) {
  if (FColumns.empty()) return;
  // With collapsed borders the first column starts outside the content edge, by the smaller of the
  // two borders that meet there.
  double x = Separate ? Spacing : -std::min(TableBorders.Left, FColumns.front().BorderLeft);
  for (size_t i = 0; i < FColumns.size(); ++i) {
    TLumoraTableColumn& c = FColumns[i];
    // Neighbours overlap by the smaller of their facing borders: with 3 and 2, a first column
    // ending at 100 puts the next one at 98.
    if (!Separate && i > 0) x -= std::min(c.BorderLeft, FColumns[i - 1].BorderRight);
    c.Left = RoundTablePosition(static_cast<float>(x));
    // The running position stays unrounded, so rounding errors don't add up: two widths of 10.4
    // from 0 end at 10 and 21.
    x += c.Width;
    c.Right = RoundTablePosition(static_cast<float>(x));
    if (Separate) x += Spacing;
  }
}

void TLumoraTableGrid::CalcRowPositions(const TLumoraMargins& TableBorders, bool Separate, float Spacing) {
  if (FRows.empty()) return;
  double y = Separate ? Spacing : -std::min(TableBorders.Top, FRows.front().BorderTop);
  for (size_t i = 0; i < FRows.size(); ++i) {
    TLumoraTableRow& r = FRows[i];
    if (!Separate && i > 0) y -= std::min(r.BorderTop, FRows[i - 1].BorderBottom);
    r.Top = RoundTablePosition(static_cast<float>(y));
    r.Bottom = RoundTablePosition(static_cast<float>(y + r.Height));
    // Unlike columns, rows continue from the rounded edge: two heights of 10.4 from 0 end at 10
    // and 20.
    y = double{r.Bottom} + (Separate ? Spacing : 0);
  }
}

void TLumoraTableGrid::DistributeRowHeights(float Target) {
  double sum = 0;
  for (TLumoraTableRow& r : FRows) {
    if (!IsAuto(r.CssHeight) && !IsPercent(r.CssHeight))
      r.Height = std::max(r.Height, r.CssHeight.CalcPercent(0));
    // The height before any stretching, below which the give-back further down won't go.
    r.BaseHeight = r.Height;
    sum += r.Height;
  }
  // Rows are stretched to reach Target but not shrunk to it.
  if (FRows.empty() || Target <= sum) return;
  double extra = Target - sum;
  int32_t autos = 0;
  for (TLumoraTableRow& r : FRows) {
    if (IsAuto(r.CssHeight)) {
      ++autos;
    } else if (IsPercent(r.CssHeight)) {
      // With a Target of 300 and two rows of 50, one auto and one of 50 percent, the latter grows
      // to 150 and the auto row gets the remaining 100.
      const float h = std::max(r.CssHeight.CalcPercent(Target), r.BaseHeight);
      extra -= h - r.Height;
      r.Height = h;
      if (extra <= 0) break;
    }
  }
  if (extra < 0) {
    // The percentages asked for too much, so the excess is taken back from the bottom row upwards.
    // With a Target of 200 and rows of 20 set to 60 and 80 percent, the heights become 120 and
    // 160, and the second falls back to 80.
    for (size_t i = FRows.size(); i-- > 0 && extra < 0;) {
      TLumoraTableRow& r = FRows[i];
      const double take = std::min(-extra, double{r.Height} - r.BaseHeight);
      if (take <= 0) continue;
      r.Height = static_cast<float>(r.Height - take);
      extra += take;
    }
  } else if (extra > 0) {
    if (autos == 0) {
      for (TLumoraTableRow& r : FRows) r.Height = static_cast<float>(r.Height + extra / FRows.size());
    } else {
      for (TLumoraTableRow& r : FRows)
        if (IsAuto(r.CssHeight)) r.Height = static_cast<float>(r.Height + extra / autos);
    }
  }
}
