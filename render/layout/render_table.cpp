// Tables: grid building, sizing and placement, painting and hit testing.
#include "render/layout/render_table.h"

#include "render/css/css_properties.h"
#include "render/dom/document_base.h"
#include "render/graphics/css_length.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

using CV = TLumoraConstraintValue;

// An item without an element reads as not displayed, so the tests below pass over it without a
// null check.
uint8_t DisplayOf(const TLumoraRenderItem* I) {
  return I->Element() ? I->Css().Display : static_cast<uint8_t>(ldNone);
}

bool IsRowGroup(uint8_t D) {
  return D == ldTableRowGroup || D == ldTableHeaderGroup || D == ldTableFooterGroup;
}

// Normalises the child at Index of Parent and puts a replacement in its place; returns the child now there.
TLumoraRenderItem* NormalizeChild(TLumoraRenderItem* Parent, size_t Index) {
  auto& slot = Parent->MutableChildren()[Index];
  auto* child = static_cast<TLumoraRenderItem*>(slot.get());
  if (std::unique_ptr<TLumoraRenderItem> replacement = child->Normalize()) {
    // The parent is set before the move. Assigning the slot destroys the old child, so callers
    // must go on with the returned pointer.
    replacement->SetParent(Parent);
    slot = std::move(replacement);
  }
  return static_cast<TLumoraRenderItem*>(slot.get());
}

// A length of the grid: absolute and font-relative units in pixels, percentages and calc() as they are.
TLumoraCssLength GridLength(const TLumoraRenderItem* Item, const TLumoraCssLength& L) {
  // Percentages and calculated lengths must wait, as the width they refer to is known only at
  // layout.
  if (L.IsKeyword() || L.GetUnits() == cssUnitsPercentage || L.GetUnits() == cssUnitsCalc ||
      L.IsMathFunction())
    return L;
  const TLumoraDocumentBase* doc = Item->Element()->GetDocument();
  return TLumoraCssLength::Create(doc ? doc->ToPixels(L, Item->Css().FontMetrics, 0) : L.GetValue(),
                                  cssUnitsPx);
}

float HOutline(const TLumoraRenderItem* I) { return I->LeftOutline() + I->RightOutline(); }

// What a cell's box adds to its CSS width: margins, and paddings and borders unless it is border-box.
float CellWidthExtra(const TLumoraRenderItem* Cell) {
  float extra = Cell->Margins().Width();
  if (Cell->Css().BoxSizing != 1) extra += Cell->Paddings().Width() + Cell->Borders().Width();
  return extra;
}
float VOutline(const TLumoraRenderItem* I) { return I->TopOutline() + I->BottomOutline(); }

// Without a document the mode counts as standard.
bool IsQuirks(const TLumoraElement* E) {
  const TLumoraDocumentBase* doc = E->GetDocument();
  return doc && doc->Mode() == qmQuirks;
}

void ShiftBy(TLumoraRenderItem* I, float DX, float DY) {
  I->Position().X += DX;
  I->Position().Y += DY;
}

}  // namespace

// Reads the leading digits after white space and ignores what follows: " 12px" gives 12. No
// digits, a sign or zero give 1, and larger numbers stop at Limit.
int32_t GetSpanAttribute(const TLumoraElement* Element, std::string_view Name, int32_t Limit) {
  const std::string text = Element->GetAttribute(Name, "");
  size_t i = 0;
  while (i < text.size() &&
         (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' || text[i] == '\f'))
    ++i;
  int64_t v = 0;
  bool digits = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    digits = true;
    // The running value is capped at every digit, so a very long number cannot overflow the
    // multiplication.
    v = std::min<int64_t>(v * 10 + (text[i] - '0'), int64_t{1} << 40);
  }
  if (!digits || v == 0) return 1;
  return static_cast<int32_t>(std::min<int64_t>(v, Limit));
}

// True for an anonymous box that holds nothing but columns, column groups or further boxes of that
// sort. AddRow leaves such a box out of the rows and WalkColumns looks inside it. A childless box
// is not one.
bool IsColumnOnlyBox(const TLumoraRenderItem* Item) {
  if (!Item->Element() || !Item->Element()->IsAnonymousBox() || Item->ChildCount() == 0) return false;
  for (size_t i = 0; i < Item->ChildCount(); ++i) {
    const TLumoraRenderItem* c = Item->Child(i);
    const uint8_t d = DisplayOf(c);
    if (d != ldTableColumn && d != ldTableColumnGroup && !IsColumnOnlyBox(c)) return false;
  }
  return true;
}

// ---- Parts and rows

std::unique_ptr<TLumoraRenderItem> TLumoraRenderTablePart::Clone() const {
  return std::make_unique<TLumoraRenderTablePart>(FElement);
}

std::unique_ptr<TLumoraRenderItem> TLumoraRenderTableRow::Clone() const {
  return std::make_unique<TLumoraRenderTableRow>(FElement);
}

void TLumoraRenderTableRow::GetBoxes(std::vector<TLumoraPosition>& List) const {
  List.clear();
  const float vOut = Edges().Paddings.Height() + Edges().Borders.Height();
  for (size_t i = 0; i < ChildCount(); ++i) {
    const TLumoraRenderItem* c = Child(i);
    if (DisplayOf(c) != ldTableCell) continue;
    const TLumoraPosition b = c->BorderBox();
    const TLumoraPosition m = c->MarginBox();
    // Cells are relative to the row, so its position is added. Each box is as wide as the cell's
    // border box but as high as its margin box plus the row's own paddings and borders; the
    // spacing between cells belongs to no box.
    List.push_back(TLumoraPosition::Create(
        FPos.X + b.X, FPos.Y + m.Y - Edges().Paddings.Top - Edges().Borders.Top, b.Width, m.Height + vOut));
  }
}

// ---- The table: grid

TLumoraRenderTable::~TLumoraRenderTable() = default;

std::unique_ptr<TLumoraRenderItem> TLumoraRenderTable::Clone() const {
  return std::make_unique<TLumoraRenderTable>(FElement);
}

void TLumoraRenderTable::AddRow(TLumoraRenderItem* Row) {
  if (IsColumnOnlyBox(Row)) return;
  if (FElement) Row->Element()->AddRenderItem(Row);
  // When the grid does not take the row, its cells are neither normalised nor added.
  if (!FGrid->AddRow(Row, GridLength(Row, Row->Css().Height))) return;
  for (size_t i = 0; i < Row->ChildCount(); ++i) {
    if (DisplayOf(Row->Child(i)) != ldTableCell) continue;
    // Must come before the attributes and lengths are read: the grid keeps the pointer, and
    // normalising can replace the cell.
    TLumoraRenderItem* cell = NormalizeChild(Row, i);
    const TLumoraElement* e = cell->Element();
    const int32_t colspan = GetSpanAttribute(e, "colspan", TLumoraTableGrid::kMaxColSpan);
    const int32_t rowspan = GetSpanAttribute(e, "rowspan", TLumoraTableGrid::kMaxRowSpan);
    if (!FGrid->AddCell(cell, colspan, rowspan, cell->Borders(), GridLength(cell, cell->Css().Width),
                        GridLength(cell, cell->Css().Height), CellWidthExtra(cell)))
      cell->SetSkip(true);  // left out of the grid: neither laid out nor painted
  }
}

void TLumoraRenderTable::AddRowGroup(TLumoraRenderItem* Group) {
  Group->Element()->AddRenderItem(Group);
  // The spans are clamped before the group's first row and again after its last one, marking both
  // boundaries to the grid.
  FGrid->ClampRowSpans();
  for (size_t i = 0; i < Group->ChildCount(); ++i)
    if (DisplayOf(Group->Child(i)) == ldTableRow) AddRow(Group->Child(i));
  FGrid->ClampRowSpans();
}

std::unique_ptr<TLumoraRenderItem> TLumoraRenderTable::Normalize() {
  // Starts from a fresh grid on each call. Layout does nothing and returns 0 until this has run,
  // and painting and hit testing also leave early without a grid.
  FGrid = std::make_unique<TLumoraTableGrid>();
  if (FElement) FElement->AddRenderItem(this);
  // The grid's lists are sized once: the rows (direct or in groups) and the cells they hold.
  size_t rowCount = 0, cellCount = 0;
  auto countRow = [&](const TLumoraRenderItem* Row) {
    ++rowCount;
    for (size_t k = 0; k < Row->ChildCount(); ++k) cellCount += DisplayOf(Row->Child(k)) == ldTableCell;
  };
  for (size_t i = 0; i < FChildren.size(); ++i) {
    const uint8_t d = DisplayOf(Child(i));
    if (d == ldTableRow) countRow(Child(i));
    if (IsRowGroup(d))
      for (size_t k = 0; k < Child(i)->ChildCount(); ++k)
        if (DisplayOf(Child(i)->Child(k)) == ldTableRow) countRow(Child(i)->Child(k));
  }
  FGrid->Reserve(rowCount, cellCount);
  // Rows enter the grid in display order, not tree order: header groups in this pass, bodies and
  // direct rows in the next, footers last. A footer written before the body still ends up at the
  // bottom.
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (DisplayOf(Child(i)) == ldTableHeaderGroup) AddRowGroup(Child(i));
  for (size_t i = 0; i < FChildren.size(); ++i) {
    const uint8_t d = DisplayOf(Child(i));
    if (d == ldTableRowGroup) {
      AddRowGroup(Child(i));
    } else if (d == ldTableRow) {
      FGrid->ClampRowSpans();
      AddRow(Child(i));
      FGrid->ClampRowSpans();
    } else if (d == ldTableCaption) {
      // The pointer returned by NormalizeChild is stored, as the original child may be gone.
      FGrid->Captions.push_back(NormalizeChild(this, i));
    } else if (d == ldTableColumn || d == ldTableColumnGroup) {
      Child(i)->Element()->AddRenderItem(Child(i));
      // The columns of a group are registered with their elements too, since they are not children
      // of the table.
      for (size_t k = 0; k < Child(i)->ChildCount(); ++k)
        Child(i)->Child(k)->Element()->AddRenderItem(Child(i)->Child(k));
    }
  }
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (DisplayOf(Child(i)) == ldTableFooterGroup) AddRowGroup(Child(i));
  // Columns exist only once the grid is built, so the width attributes can be handed out only
  // after this.
  FGrid->BuildGrid();
  WalkColumns(0, 0);
  const TLumoraCssProperties& css = Css();
  // Collapsed borders leave both spacings at 0, so the spacing terms in Layout vanish without a
  // separate case.
  FSpacingX = FSpacingY = 0;
  if (css.BorderCollapse == 1) {
    const TLumoraDocumentBase* doc = FElement->GetDocument();
    FSpacingX = doc ? doc->ToPixels(css.BorderSpacingX, css.FontMetrics, 0) : css.BorderSpacingX.GetValue();
    FSpacingY = doc ? doc->ToPixels(css.BorderSpacingY, css.FontMetrics, 0) : css.BorderSpacingY.GetValue();
  }
  return nullptr;
}

// One walk serves four jobs, so columns are counted alike in each. Mode 0 hands width attributes
// to the grid, 1 positions the column boxes, 2 paints the column groups and 3 the columns. The
// index runs ahead by each column's span.
void TLumoraRenderTable::WalkColumns(int32_t Mode, float OffsetY, TLumoraDrawContext Canvas, float X, float Y,
                                     const TLumoraPosition* Clip) {
  TLumoraTableGrid& g = *FGrid;
  int32_t index = 0;
  auto paint = [&](TLumoraRenderItem* Item) {
    const TLumoraPosition& p = Item->Pos();
    // Columns beyond the grid were given empty boxes by mode 1 and drop out here.
    if (p.Width <= 0 || p.Height <= 0 || !Item->IsVisible()) return;
    const TLumoraPointF o = ParentOrigin(Item);  // a column inside a group is relative to the group
    TLumoraPosition abs = p;
    abs.X += X + o.X;
    abs.Y += Y + o.Y;
    if (Clip && !Clip->IsEmpty() && !abs.DoesIntersect(*Clip)) return;
    Item->Element()->DrawBackground(Canvas, X + o.X, Y + o.Y, Clip ? *Clip : TLumoraPosition{}, Item);
  };
  auto column = [&](TLumoraRenderItem* Item, bool GroupAsColumn) {
    const int32_t span = GetSpanAttribute(Item->Element(), "span", 1000);
    if (Mode == 0) {
      std::string w = Item->Element()->GetAttribute("width", "");
      const size_t a = w.find_first_not_of(" \n\r\t\f"), b = w.find_last_not_of(" \n\r\t\f");
      // White space is trimmed by hand; an attribute of blanks only becomes empty and is ignored,
      // like one that does not parse.
      w = a == std::string::npos ? std::string() : w.substr(a, b - a + 1);
      const bool percent = !w.empty() && w.back() == '%';
      if (percent) w.pop_back();
      float v = 0;
      if (!w.empty() && ParseCssNumber(w, v)) {
        const TLumoraCssLength len = TLumoraCssLength::Create(std::clamp(v, -10000000.0f, 10000000.0f),
                                                              percent ? cssUnitsPercentage : cssUnitsPx);
        // Columns that already have a width keep it, so a width from the cells wins over the
        // column element. The loop also stops at the last real column.
        for (int32_t k = index; k < index + span && k < g.ColCount(); ++k)
          if (g.Column(k).CssWidth.IsKeyword()) g.Column(k).CssWidth = len;
      }
    } else if (Mode == 1) {
      TLumoraPosition& p = Item->Position();
      p = TLumoraPosition{};
      if (index < g.ColCount() && g.RowCount() > 0) {
        // The span is cut at the grid's edge: index 2 with span 5 in a grid of 3 columns ends at
        // column 2.
        const int32_t last = std::min(index + span, g.ColCount()) - 1;
        p.X = g.Column(index).Left;
        // Vertically the column box runs from the top of the first row to the bottom of the last,
        // so rows must be placed before mode 1.
        p.Width = g.Column(last).Right - p.X;
        p.Y = g.Row(0).Top + OffsetY;
        p.Height = g.Row(g.RowCount() - 1).Bottom - g.Row(0).Top;
      }
    } else if (Mode == 3 && !GroupAsColumn) {
      paint(Item);
    }
    index += span;
  };
  // A lambda cannot name itself, so it gets itself as an argument to descend into anonymous boxes.
  auto walk = [&](auto& Self, TLumoraRenderItem* Parent) -> void {
    for (size_t i = 0; i < Parent->ChildCount(); ++i) {
      TLumoraRenderItem* c = Parent->Child(i);
      const uint8_t d = DisplayOf(c);
      if (d == ldTableColumnGroup) {
        // Painting a group needs no column index, so its children are not counted in this mode.
        if (Mode == 2) {
          paint(c);
          continue;
        }
        const int32_t first = index;
        bool any = false;
        for (size_t k = 0; k < c->ChildCount(); ++k)
          if (DisplayOf(c->Child(k)) == ldTableColumn) {
            any = true;
            column(c->Child(k), false);
          }
        // A group without columns stands for as many columns as its own span attribute says.
        if (!any) {
          column(c, true);
        } else if (Mode == 1) {
          // The group covers the columns its children covered; the children are relative to it.
          TLumoraPosition& p = c->Position();
          p = TLumoraPosition{};
          if (first < g.ColCount() && g.RowCount() > 0) {
            const int32_t last = std::min(index, g.ColCount()) - 1;
            p.X = g.Column(first).Left;
            p.Width = g.Column(last).Right - p.X;
            p.Y = g.Row(0).Top + OffsetY;
            p.Height = g.Row(g.RowCount() - 1).Bottom - g.Row(0).Top;
          }
          // The children were positioned relative to the table a moment ago; subtracting the
          // group's corner makes them relative to the group, which is what ParentOrigin adds back
          // when painting.
          for (size_t k = 0; k < c->ChildCount(); ++k) ShiftBy(c->Child(k), -p.X, -p.Y);
        }
      } else if (d == ldTableColumn) {
        column(c, false);
      } else if (IsColumnOnlyBox(c)) {
        // Such a box has no position of its own to record; only the columns inside it are counted.
        Self(Self, c);
      }
    }
  };
  walk(walk, this);
}

// ---- Layout

float TLumoraRenderTable::Layout(float X, float Y, const TLumoraBlockConstraints& CB,
                                 TLumoraFormattingContext*, bool) {
  if (!FGrid) return 0;
  TLumoraTableGrid& g = *FGrid;
  const TLumoraCssProperties& css = Css();
  const bool separate = css.BorderCollapse == 1;
  TLumoraBlockConstraints c;
  CalcChildConstraints(CB, c);
  const int32_t cols = g.ColCount(), rows = g.RowCount();
  // Horizontal room the spacing (or, collapsed, minus the overlapping borders) takes.
  double hs = 0;
  if (separate) {
    // There is one gap more than there are columns: 3 columns at spacing 2 take 8.
    hs = (cols + 1.0) * FSpacingX;
  } else if (cols > 0) {
    // Collapsed borders overlap, so the amount is negative and leaves the columns more room. With
    // table and column borders of 1 and 3 columns it is -4: two outer edges and two inner ones.
    hs = -std::min(Edges().Borders.Left, g.Column(0).BorderLeft) -
         std::min(Edges().Borders.Right, g.Column(cols - 1).BorderRight);
    for (int32_t i = 1; i < cols; ++i) hs -= std::min(g.Column(i).BorderLeft, g.Column(i - 1).BorderRight);
  }
  const float avail = static_cast<float>(c.RenderWidth.Value - hs);
  // Cells' minimum and maximum widths.
  TLumoraBlockConstraints w;
  // A single column in a table of given width simply takes all the room, so measuring minimum and
  // maximum can be skipped in the other branch.
  if (cols > 1 || c.Width.Kind == CV::ckAuto) {
    for (TLumoraTableCell& cell : g.Cells()) {
      TLumoraRenderItem* item = cell.Item;
      if (!item) continue;
      const TLumoraCssLength& cw = g.Column(cell.Col).CssWidth;
      if (cw.IsKeyword() || cw.GetUnits() == cssUnitsPercentage) {
        // The cell is placed twice to measure it: first with room for its outline alone, which
        // yields the narrowest width its content allows, then with the whole room for the widest
        // it asks for.
        TLumoraBlockConstraints::WithWidth(c, w, HOutline(item), 4);
        cell.MinWidth = item->Place(0, 0, w, nullptr, false);
        // A spanning cell also has the spacing between its columns.
        const float room = avail + (std::min(cols, cell.Col + cell.ColSpan) - 1 - cell.Col) * FSpacingX;
        TLumoraBlockConstraints::WithWidth(c, w, room, 4);
        cell.MaxWidth = item->Place(0, 0, w, nullptr, false);
      } else {
        // A cell's own width is that of its content box (border-box cells: of the border box); a width
        // from a column element is the column's whole width.
        float len = cw.CalcPercent(c.Width.Value);
        // Only a width set on the cell itself gets the extra; a width of 50 with paddings of 5 on
        // each side then takes 60 of the column.
        if (!cell.CssWidth.IsKeyword()) len += CellWidthExtra(item);
        TLumoraBlockConstraints::WithWidth(c, w, len, 0);
        // A given width fixes both limits, but content that needs more wins: 50 asked and 80
        // needed gives 80.
        cell.MinWidth = cell.MaxWidth = std::max(len, item->Place(0, 0, w, nullptr, false));
        item->Position().Width = cell.MinWidth - HOutline(item);
      }
    }
  } else {
    for (TLumoraTableCell& cell : g.Cells()) {
      if (!cell.Item) continue;
      TLumoraBlockConstraints::WithWidth(c, w, avail, 0);
      cell.MinWidth = cell.MaxWidth = cell.Item->Place(0, 0, w, nullptr, false);
      cell.Item->Position().Width = cell.MinWidth - HOutline(cell.Item);
    }
  }
  for (int32_t i = 0; i < cols; ++i) g.Column(i).MinWidth = g.Column(i).MaxWidth = 0;
  // Cells of one column set the limits first; spanning cells afterwards add only what is still
  // missing.
  for (const TLumoraTableCell& cell : g.Cells()) {
    if (!cell.Item || cell.ColSpan != 1) continue;
    TLumoraTableColumn& col = g.Column(cell.Col);
    col.MinWidth = std::max(col.MinWidth, cell.MinWidth);
    col.MaxWidth = std::max(col.MaxWidth, cell.MaxWidth);
  }
  // Spanning cells, in column order and row order.
  FSpanning.clear();
  // The list holds pointers into the grid's cells, so those cells must not be added or moved while
  // it is in use.
  for (const TLumoraTableCell& cell : g.Cells())
    if (cell.Item && cell.ColSpan > 1) FSpanning.push_back(&cell);
  // The cells lie in row order in the grid's list, so their places there break ties.
  std::sort(FSpanning.begin(), FSpanning.end(), [](const TLumoraTableCell* A, const TLumoraTableCell* B) {
    return A->Col != B->Col ? A->Col < B->Col : A < B;
  });
  for (const TLumoraTableCell* cell : FSpanning) {
    const int32_t first = cell->Col, last = std::min(cols, cell->Col + cell->ColSpan) - 1;
    // The spacing between the spanned columns is part of the cell's width.
    double minSum = (last - first) * double{FSpacingX}, maxSum = minSum;
    // With minima of 30 and 40, spacing 2 and a cell that needs 100, the columns offer 72 and the
    // missing 28 is spread over them. The maxima get the same treatment.
    for (int32_t i = first; i <= last; ++i) minSum += g.Column(i).MinWidth;
    if (minSum < cell->MinWidth)
      g.DistributeSpan(static_cast<float>(cell->MinWidth - minSum), first, last, 0);
    for (int32_t i = first; i <= last; ++i) maxSum += g.Column(i).MaxWidth;
    if (maxSum < cell->MaxWidth)
      g.DistributeSpan(static_cast<float>(cell->MaxWidth - maxSum), first, last, 1);
  }
  float minSum = 0, maxSum = 0;
  // The column widths are worked out without spacing or overlap. Adding hs back afterwards gives
  // the table's own content width and limits.
  float tableWidth =
      g.CalcColumnWidths(avail, c.Width.Kind == CV::ckAuto, css.TableLayout == 1, minSum, maxSum);
  minSum = static_cast<float>(minSum + hs);
  maxSum = static_cast<float>(maxSum + hs);
  tableWidth = static_cast<float>(tableWidth + hs);
  g.CalcColumnPositions(Edges().Borders, separate, FSpacingX);
  // Cells at their column widths; row heights.
  for (int32_t r = 0; r < rows; ++r) g.Row(r).Height = 0;
  const bool quirks = IsQuirks(FElement);
  for (const TLumoraTableCell& cell : g.Cells()) {
    TLumoraRenderItem* item = cell.Item;
    if (!item) continue;
    const int32_t first = cell.Col, last = std::min(cols, cell.Col + cell.ColSpan) - 1;
    // The cell's box follows the column edges, not the sum of the widths; the two can differ by a
    // fraction, or by more where borders overlap.
    const float u = g.Column(last).Right - g.Column(first).Left;
    double sum = (last - first) * double{FSpacingX};
    for (int32_t i = first; i <= last; ++i) sum += g.Column(i).Width;
    // If the widths add up to less than a pixel more than the edges show, the content is laid out
    // in the larger width, so a lost fraction does not force a line break. For 66.8 against 66 the
    // content gets 66.8 and the box 66.
    const float layoutWidth = (sum - u >= 0 && sum - u < 1) ? static_cast<float>(sum) : u;
    TLumoraBlockConstraints::WithWidth(c, w, layoutWidth, 0);
    item->Place(g.Column(first).Left, 0, w, nullptr, true);
    item->Position().Width = u - HOutline(item);
    float h = 0;
    const TLumoraCssLength& ch = cell.CssHeight;
    // Percentage heights do not add to the row's height at this stage.
    if (!ch.IsKeyword() && ch.GetUnits() != cssUnitsPercentage) {
      h = ch.CalcPercent(0);
      // In quirks mode the cell's height already counts as its full height, so the outline is not
      // added.
      if (!quirks && item->Css().BoxSizing != 1) h += VOutline(item);
    }
    // Cells over several rows are left for the next loop, which needs the finished heights of the
    // single-row cells.
    if (cell.RowSpan <= 1)
      g.Row(cell.Row).Height = std::max(g.Row(cell.Row).Height, std::max(item->MarginBoxHeight(), h));
  }
  // Cells spanning rows, once every row has the height of its single-row cells.
  for (const TLumoraTableCell& spanning : g.Cells()) {
    if (!spanning.Item || spanning.RowSpan <= 1) continue;
    const TLumoraTableCell* cell = &spanning;
    const int32_t last = std::min(rows, cell->Row + cell->RowSpan) - 1;
    if (last == cell->Row) continue;
    // The spacing between the spanned rows is part of the cell's height.
    double sum = (last - cell->Row) * double{FSpacingY};
    for (int32_t r = cell->Row; r <= last; ++r) sum += g.Row(r).Height;
    const float need = cell->Item->MarginBoxHeight();
    // All missing height goes to the last spanned row. Rows of 20 and 20 with spacing 2 offer 42;
    // a cell of 60 raises the last row to 38. Later cells already see the higher row.
    if (sum < need) g.Row(last).Height = static_cast<float>(g.Row(last).Height + (need - sum));
  }
  double vs = 0;
  if (separate) {
    // Same reckoning as for the columns: gaps above, between and below the rows, or a negative
    // amount for overlapping collapsed borders.
    vs = (rows + 1.0) * FSpacingY;
  } else if (rows > 0) {
    vs = -std::min(Edges().Borders.Top, g.Row(0).BorderTop) -
         std::min(Edges().Borders.Bottom, g.Row(rows - 1).BorderBottom);
    for (int32_t r = 1; r < rows; ++r) vs -= std::min(g.Row(r).BorderTop, g.Row(r - 1).BorderBottom);
  }
  // The table's own constraints already lost its margins, borders and paddings.
  float t1 = 0;
  // A height of 0 is treated like auto.
  if (c.Height.Kind != CV::ckAuto && c.Height.Value > 0) t1 = c.Height.Value;
  float t2 = 0;
  if (!css.MinHeight.IsKeyword()) {
    const TLumoraDocumentBase* doc = FElement->GetDocument();
    // A percentage goes through ReadContainingHeight, an absolute length does not need it.
    const float base = css.MinHeight.DependsOnPercent() ? ReadContainingHeight(CB.Height) : CB.Height.Value;
    t2 = doc ? doc->ToPixels(css.MinHeight, css.FontMetrics, base) : css.MinHeight.CalcPercent(base);
  }
  // The larger of height and min-height is aimed at, less the room the spacing takes, because the
  // grid distributes row heights only.
  g.DistributeRowHeights(static_cast<float>(std::max(t1, t2) - vs));
  g.CalcRowPositions(Edges().Borders, separate, FSpacingY);
  // Cells placed over their rows, with their vertical alignment.
  float rowsBottom = 0;
  for (const TLumoraTableCell& cell : g.Cells()) {
    TLumoraRenderItem* item = cell.Item;
    if (!item) continue;
    const int32_t last = std::min(rows, cell.Row + cell.RowSpan) - 1;
    TLumoraPosition& p = item->Position();
    p.Y = g.Row(cell.Row).Top + item->TopOutline();
    // The cell stretches from its first row's top to its last row's bottom, and its own outline
    // comes off to leave the content height.
    p.Height = g.Row(last).Bottom - g.Row(cell.Row).Top - VOutline(item);
    rowsBottom = std::max(rowsBottom, g.Row(last).Bottom);
    // Runs after the final height is set, since the alignment depends on the free space in the
    // cell.
    item->ApplyLegacyAlignment();
  }
  // The last gap belongs to the table's height; with collapsed borders the shared part of the
  // bottom border is taken off instead.
  if (separate)
    rowsBottom += FSpacingY;
  else if (rows > 0)
    rowsBottom -= std::min(Edges().Borders.Bottom, g.Row(rows - 1).BorderBottom);
  // Captions above and below the grid, as wide as the table's border box.
  const float captionWidth = Edges().Borders.Left + tableWidth + Edges().Borders.Right;
  // Positions are relative to the content box, so captions start above it at the border edge. With
  // a border of 3 and a caption of 20, top ends at 17 and the captions' height comes out as 20.
  float top = -Edges().Borders.Top;
  for (TLumoraRenderItem* cap : g.Captions) {
    if (cap->Css().CaptionSide == 1) continue;
    TLumoraBlockConstraints::WithWidth(c, w, captionWidth, 0);
    cap->Place(-Edges().Borders.Left, top, w, nullptr, false);
    top += cap->MarginBoxHeight();
  }
  const float topCaptions = top + Edges().Borders.Top;
  g.TopCaptionsHeight = topCaptions;
  if (topCaptions != 0) {
    // The grid was laid out as if there were no captions and now moves down as a whole. Columns
    // take their place from the rows later and need no shift here.
    for (int32_t r = 0; r < rows; ++r) g.Row(r).Top += topCaptions, g.Row(r).Bottom += topCaptions;
    for (const TLumoraTableCell& cell : g.Cells())
      if (cell.Item) cell.Item->ShiftY(topCaptions);
  }
  g.BottomCaptionsHeight = 0;
  for (TLumoraRenderItem* cap : g.Captions) {
    if (cap->Css().CaptionSide != 1) continue;
    TLumoraBlockConstraints::WithWidth(c, w, captionWidth, 0);
    cap->Place(-Edges().Borders.Left, rowsBottom + topCaptions + g.BottomCaptionsHeight, w, nullptr, false);
    g.BottomCaptionsHeight += cap->MarginBoxHeight();
  }
  // Rows and row groups over their cells; cells relative to their rows, rows to their groups.
  if (cols > 0 && rows > 0) {
    const float left = g.Column(0).Left, width = g.Column(cols - 1).Right - left;
    for (int32_t r = 0; r < rows; ++r) {
      TLumoraTableRow& row = g.Row(r);
      // Up to the conversion further down, rows and cells are both measured from the table's
      // content box.
      row.Item->Position() = TLumoraPosition::Create(left, row.Top, width, row.Bottom - row.Top);
    }
    for (size_t i = 0; i < FChildren.size(); ++i) {
      TLumoraRenderItem* group = Child(i);
      if (!IsRowGroup(DisplayOf(group))) continue;
      TLumoraRenderItem* firstRow = nullptr;
      TLumoraRenderItem* lastRow = nullptr;
      for (size_t k = 0; k < group->ChildCount(); ++k) {
        TLumoraRenderItem* r = group->Child(k);
        // Rows left out have no valid position and must not set the group's extent.
        if (DisplayOf(r) != ldTableRow || r->Skip()) continue;
        if (!firstRow) firstRow = r;
        lastRow = r;
      }
      if (!firstRow) {
        group->Position() = TLumoraPosition{};
        continue;
      }
      const TLumoraPosition& f = firstRow->Pos();
      // The group reaches from the top of its first row to the bottom of its last one, spacing
      // between them included.
      group->Position() = TLumoraPosition::Create(f.X, f.Y, f.Width, lastRow->Pos().Bottom() - f.Y);
    }
  } else {
    // No grid to put them on: empty boxes, set afresh like the others (relative offsets follow).
    for (int32_t r = 0; r < rows; ++r) g.Row(r).Item->Position() = TLumoraPosition{};
    for (size_t i = 0; i < FChildren.size(); ++i)
      if (IsRowGroup(DisplayOf(Child(i)))) Child(i)->Position() = TLumoraPosition{};
  }
  // Cells go first, while their rows are still measured from the table. With group, row and cell
  // at 40, 50 and 52, the cell becomes 2 and then the row 10; the other way round the cell would
  // lose only 10.
  for (const TLumoraTableCell& cell : g.Cells())
    if (cell.Item) ShiftBy(cell.Item, -cell.Item->ParentItem()->Pos().X, -cell.Item->ParentItem()->Pos().Y);
  for (int32_t r = 0; r < rows; ++r) {
    TLumoraRenderItem* row = g.Row(r).Item;
    const TLumoraRenderItem* parent = row->ParentItem();
    // A row directly in the table is already relative to the right parent.
    if (parent != this) ShiftBy(row, -parent->Pos().X, -parent->Pos().Y);
  }
  // Relatively positioned row groups, rows and cells move with what they hold; the grid, the columns and
  // the table's height stay where layout put them. Their positions were just set afresh.
  TLumoraBlockConstraints cb;
  TLumoraBlockConstraints::WithWidth(c, cb, tableWidth, 1);
  cb.Height = CV::Create(0, CV::ckAuto);
  for (size_t i = 0; i < FChildren.size(); ++i)
    if (IsRowGroup(DisplayOf(Child(i)))) Child(i)->ReapplyRelativeShift(cb);
  for (int32_t r = 0; r < rows; ++r) g.Row(r).Item->ReapplyRelativeShift(cb);
  for (const TLumoraTableCell& cell : g.Cells())
    if (cell.Item) cell.Item->ReapplyRelativeShift(cb);
  WalkColumns(1, 0);  // the rows already include the top captions
  FPos.X = X + LeftOutline();
  FPos.Y = Y + TopOutline();
  FPos.Width = tableWidth;
  // Both sets of captions are part of the table's height; rowsBottom was taken before the top ones
  // moved the rows down, so they are added here.
  FPos.Height = rowsBottom + topCaptions + g.BottomCaptionsHeight;
  // Without a fixed width or percentage columns the table reports no more than its maximum content
  // width, even if the columns were made wider. This lets a surrounding box that shrinks to fit
  // stay narrow.
  const float used =
      (c.Width.Kind == CV::ckFixed || g.HasPercentColumn) ? tableWidth : std::min(tableWidth, maxSum);
  return used + LeftOutline() + RightOutline();
}

float TLumoraRenderTable::ContentFirstBaseline() const {
  // The baseline of the first row's first cell, else the bottom of the border box.
  if (FGrid)
    for (const TLumoraTableCell& cell : FGrid->Cells())
      if (cell.Item && cell.Row == 0) {
        // Where layout put the cell and its row: relative offsets move them only where they are painted.
        const TLumoraRenderItem* it = cell.Item;
        const float y = ParentOrigin(it, /*Static=*/true).Y + it->StaticY() - it->TopOutline();
        // The static position less the top outline is the top of the cell's margin box, from which
        // its baseline is counted. Top captions are already contained in it.
        return Edges().Margins.Top + Edges().Borders.Top + Edges().Paddings.Top + y + it->GetFirstBaseline();
      }
  return TLumoraRenderItem::ContentFirstBaseline();
}

// ---- Painting and hit testing

TLumoraPointF TLumoraRenderTable::ParentOrigin(const TLumoraRenderItem* Item, bool Static) const {
  TLumoraPointF o;
  // Adds up the boxes between the item and the table: row and group for a cell, nothing for a
  // direct row. The Static form ignores relative offsets vertically.
  for (const TLumoraRenderItem* p = Item->ParentItem(); p && p != this; p = p->ParentItem()) {
    o.X += p->Pos().X;
    o.Y += Static ? p->StaticY() : p->Pos().Y;
  }
  return o;
}

// Replaces the generic walk over the children: captions and cells come from the grid's lists,
// while rows, groups and columns contribute backgrounds only. The layers run from column groups
// through columns, row groups and rows to the cells on top.
void TLumoraRenderTable::Paint(TLumoraDrawContext Canvas, float X, float Y, const TLumoraPosition& Clip,
                               int32_t Phase, int32_t ZIndex) {
  if (!FGrid || !FElement) return;
  const float ox = X + FPos.X, oy = Y + FPos.Y;
  for (TLumoraRenderItem* cap : FGrid->Captions) {
    if (cap->Skip()) continue;
    if (Phase == ppBlock && cap->IsVisible()) cap->Element()->Draw(Canvas, ox, oy, Clip, cap);
    cap->Paint(Canvas, ox, oy, Clip, Phase, ZIndex);
  }
  if (Phase == ppBlock) {
    WalkColumns(2, 0, Canvas, ox, oy, &Clip);
    WalkColumns(3, 0, Canvas, ox, oy, &Clip);
    for (size_t i = 0; i < FChildren.size(); ++i) {
      TLumoraRenderItem* group = Child(i);
      if (IsRowGroup(DisplayOf(group)) && group->IsVisible())
        group->Element()->DrawBackground(Canvas, ox, oy, Clip, group);
    }
    for (int32_t r = 0; r < FGrid->RowCount(); ++r) {
      TLumoraRenderItem* row = FGrid->Row(r).Item;
      // An invisible row loses only its background; its cells are painted from the list below and
      // decide for themselves.
      if (!row->IsVisible()) continue;
      const TLumoraPointF o = ParentOrigin(row);
      row->Element()->DrawBackground(Canvas, ox + o.X, oy + o.Y, Clip, row);
    }
  }
  for (const TLumoraTableCell& cell : FGrid->Cells()) {
    TLumoraRenderItem* item = cell.Item;
    if (!item || item->Skip()) continue;
    // Cells are stored relative to their row, so the origins of row and group must be added before
    // drawing.
    const TLumoraPointF o = ParentOrigin(item);
    // The cell's own box is drawn once, in the block phase, but its content is asked in every
    // phase.
    if (Phase == ppBlock && item->IsVisible()) item->Element()->Draw(Canvas, ox + o.X, oy + o.Y, Clip, item);
    item->Paint(Canvas, ox + o.X, oy + o.Y, Clip, Phase, ZIndex);
  }
}

// Only captions and cells are asked. A point in the spacing, or on a row's background, finds
// nothing here and falls to the table itself at the end of HitTest.
TLumoraElement* TLumoraRenderTable::HitTestPhase(float X, float Y, float ClientX, float ClientY,
                                                 int32_t Phase, int32_t ZIndex,
                                                 const TLumoraHitTestFilter& Filter) {
  if (!FGrid || IsPointClippedOut(X, Y)) return nullptr;
  const float px = X - FPos.X + ScrollX(), py = Y - FPos.Y + ScrollY();
  auto ask = [&](TLumoraRenderItem* C) -> TLumoraElement* {
    if (C->Skip() || !C->Element() || C->Css().Display == ldNone || C->HasDegenerateTransform())
      return nullptr;
    const TLumoraPointF o = ParentOrigin(C);
    // The steps of Paint undone in reverse: first the offset of row and group, then the item's
    // transform.
    float cx = px - o.X, cy = py - o.Y;
    C->MapPointThroughInverse(cx, cy);
    if (TLumoraElement* r = C->HitTestPhase(cx, cy, ClientX, ClientY, Phase, ZIndex, Filter)) return r;
    // The item itself answers only in the block phase, after its content, matching the phase in
    // which it was drawn.
    if (Phase == ppBlock && C->IsPointInside(cx, cy) && (!Filter || Filter(C))) return C->Element();
    return nullptr;
  };
  for (size_t i = FGrid->Captions.size(); i-- > 0;)
    if (TLumoraElement* r = ask(FGrid->Captions[i])) return r;
  const auto& cells = FGrid->Cells();
  // Backwards, so a cell painted later and overlapping an earlier one is found first.
  for (size_t i = cells.size(); i-- > 0;)
    if (cells[i].Item)
      if (TLumoraElement* r = ask(cells[i].Item)) return r;
  return nullptr;
}

void RegisterTableClasses() {
  // Each class id gets a factory that builds the matching box for an element, so the code creating
  // boxes need not know the table types.
  RegisterRenderItemClass(ricTable, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
    return std::make_unique<TLumoraRenderTable>(E);
  });
  RegisterRenderItemClass(ricTablePart, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
    return std::make_unique<TLumoraRenderTablePart>(E);
  });
  RegisterRenderItemClass(ricTableRow, [](TLumoraElement* E) -> std::unique_ptr<TLumoraRenderItemBase> {
    return std::make_unique<TLumoraRenderTableRow>(E);
  });
}
