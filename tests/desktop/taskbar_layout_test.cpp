// The panel widget's layout with fake text widths, and its painting off-screen.
#include "core/types.h"
#include "desktop/taskbar_form.h"
#include "render/graphics/bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// Six pixels per byte; a 14-pixel text height gives 16-pixel lines.
float FakeWidth(std::string_view Text) { return 6.0f * Text.size(); }

THostSnapshot Host(std::string Name, THostStatus Status, int SortOrder, int Latency = 12, bool Enabled = true,
                   bool Paused = false) {
  THostSnapshot s;
  s.DisplayName = std::move(Name);
  s.Status = Status;
  s.SortOrder = SortOrder;
  s.LastLatency = Latency;
  s.Enabled = Enabled;
  s.Paused = Paused;
  return s;
}

TTaskbarWidgetLayout Layout(const THostSnapshotList* List, int W, int H, bool Vertical = false,
                            int Anchor = 1, float Dpi = 1.0f) {
  return LayoutTaskbarWidget(List, W, H, Vertical, Anchor, 14.0f, FakeWidth, Dpi);
}

std::vector<std::string> ShownNames(const TTaskbarWidgetLayout& L) {
  std::vector<std::string> v;
  for (const TTaskbarWidgetEntry& e : L.Shown) v.push_back(e.Snapshot->DisplayText());
  return v;
}

}  // namespace

TEST(TaskbarWidgetLayout, GripAndContentFollowTheAnchorAndOrientation) {
  struct TCase {
    const char* Name;
    bool Vertical;
    int Anchor;
    TLumoraRect Grip, Content;
  } cases[] = {
      {"horizontal, anchored right: grip on the left", false, 1, {0, 0, 10, 30}, {10, 0, 200, 30}},
      {"horizontal, anchored left: grip on the right", false, 0, {190, 0, 200, 30}, {0, 0, 190, 30}},
      {"horizontal, any other anchor: right", false, 7, {190, 0, 200, 30}, {0, 0, 190, 30}},
      {"vertical: always the top", true, 0, {0, 0, 200, 10}, {0, 10, 200, 30}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TTaskbarWidgetLayout l = Layout(nullptr, 200, 30, c.Vertical, c.Anchor);
    EXPECT_EQ(l.Grip.Left, c.Grip.Left);
    EXPECT_EQ(l.Grip.Top, c.Grip.Top);
    EXPECT_EQ(l.Grip.Right, c.Grip.Right);
    EXPECT_EQ(l.Grip.Bottom, c.Grip.Bottom);
    EXPECT_EQ(l.Content.Left, c.Content.Left);
    EXPECT_EQ(l.Content.Top, c.Content.Top);
    EXPECT_EQ(l.Content.Right, c.Content.Right);
    EXPECT_EQ(l.Content.Bottom, c.Content.Bottom);
    EXPECT_EQ(l.LineHeight, 16);
  }
}

TEST(TaskbarWidgetLayout, SummaryWithoutSnapshotsOrActiveHosts) {
  TTaskbarWidgetLayout l = Layout(nullptr, 200, 40);
  EXPECT_FALSE(l.ListMode);
  EXPECT_EQ(l.ActiveCount, 0);
  EXPECT_EQ(std::vector<int>(l.Counts, l.Counts + 4), (std::vector<int>{0, 0, 0, 0}));

  const THostSnapshotList inactive = {Host("a", hsOnline, 1, 5, /*Enabled=*/false),
                                      Host("b", hsOffline, 2, 5, true, /*Paused=*/true)};
  l = Layout(&inactive, 200, 40);
  EXPECT_FALSE(l.ListMode);
  EXPECT_EQ(std::vector<int>(l.Counts, l.Counts + 4), (std::vector<int>{0, 0, 0, 2}));

  // Paused and disabled hosts are never listed; they count in the grey cell.
  const THostSnapshotList mixed = {Host("on", hsOnline, 1),
                                   Host("off", hsOffline, 2),
                                   Host("deg", hsDegraded, 3),
                                   Host("unk", hsUnknown, 4),
                                   Host("paused", hsOnline, 5, 5, true, true),
                                   Host("disabled", hsOffline, 6, 5, false)};
  l = Layout(&mixed, 400, 64);
  EXPECT_TRUE(l.ListMode);
  EXPECT_EQ(l.ActiveCount, 4);
  EXPECT_EQ(std::vector<int>(l.Counts, l.Counts + 4), (std::vector<int>{1, 1, 1, 3}));
  EXPECT_EQ(ShownNames(l), (std::vector<std::string>{"on", "off", "deg", "unk"}));  // sort order
}

TEST(TaskbarWidgetLayout, TwentyHostsInThreeRowsAndTwoColumnsShowTheWorstSix) {
  THostSnapshotList hosts;
  // Sort orders 0..19; statuses cycle so that every group has members.
  const THostStatus cycle[4] = {hsOnline, hsUnknown, hsDegraded, hsOffline};
  for (int i = 0; i < 20; ++i)
    hosts.push_back(Host("h" + std::string(i < 10 ? "0" : "") + std::to_string(i), cycle[i % 4], i));
  // Content 190 × 48: 3 rows of 16; entries 18 + 30 + 34 = 82 wide; MinW = 30 + 22 + 36 + 6 = 94.
  const TTaskbarWidgetLayout l = Layout(&hosts, 200, 48);
  EXPECT_EQ(l.Rows, 3);
  EXPECT_EQ(l.MinWidth, 94);
  EXPECT_EQ(l.Columns, 2);
  EXPECT_EQ(l.RowsInUse, 3);
  ASSERT_EQ(l.Shown.size(), 6u);
  // Offline (3, 7, 11, 15, 19) first, then degraded (2, ...), each in sort order.
  EXPECT_EQ(ShownNames(l), (std::vector<std::string>{"h03", "h07", "h11", "h15", "h19", "h02"}));
  EXPECT_TRUE(l.ListMode);
  // Two columns of 82 in 190 - 10 = 180: the last one takes what is left.
  EXPECT_EQ(l.ColumnWidth, (std::vector<int>{82, 98}));
  EXPECT_EQ(l.ColumnLeft, (std::vector<int>{10, 102}));
}

TEST(TaskbarWidgetLayout, TheSortIsTheSelectionSortOfTheWidget) {
  // Equal ranks and sort orders: the selection sort swaps "zero" into the first place, which moves "first"
  // behind its twin "second"; the widget shows them in that order (a stable sort would keep "first" ahead).
  THostSnapshotList hosts = {Host("first", hsOffline, 1), Host("second", hsOffline, 1),
                             Host("zero", hsOffline, 0), Host("third", hsOnline, 5)};
  // Two rows, one column: capacity 2 < 4, so sorted by rank then sort order.
  const TTaskbarWidgetLayout l = Layout(&hosts, 110, 32);
  ASSERT_EQ(l.Rows * l.Columns, 2);
  EXPECT_EQ(ShownNames(l), (std::vector<std::string>{"zero", "second"}));
  // Without the cut (room for all four) the widget's order is the sort order alone, ties in list order.
  THostSnapshotList few = {Host("b", hsOnline, 2), Host("a1", hsOffline, 1), Host("a2", hsOnline, 1)};
  const TTaskbarWidgetLayout all = Layout(&few, 110, 48);
  EXPECT_EQ(ShownNames(all), (std::vector<std::string>{"a1", "a2", "b"}));
}

TEST(TaskbarWidgetLayout, NarrowWidgetsShowTheSummary) {
  const THostSnapshotList hosts = {Host("a", hsOnline, 1)};
  EXPECT_TRUE(Layout(&hosts, 90, 40, false, 1).ListMode);         // content 80
  EXPECT_FALSE(Layout(&hosts, 89, 40, false, 1).ListMode);        // content 79
  EXPECT_FALSE(Layout(&hosts, 90, 40, false, 1, 1.5f).ListMode);  // 120 at 144 dpi
  EXPECT_TRUE(Layout(&hosts, 130, 40, false, 1, 1.5f).ListMode);
  // Vertical widgets measure their height.
  EXPECT_FALSE(Layout(&hosts, 300, 89, true).ListMode);
  EXPECT_TRUE(Layout(&hosts, 40, 90, true).ListMode);
  // Narrower than the grip and without an active host: still the summary (nothing to share out).
  const THostSnapshotList paused = {Host("p", hsOnline, 1, 12, true, /*Paused=*/true)};
  for (const THostSnapshotList* list : {static_cast<const THostSnapshotList*>(nullptr), &paused})
    for (int width : {1, 5, 9})
      for (int anchor : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "width " << width << ", anchor " << anchor);
        const TTaskbarWidgetLayout l = Layout(list, width, 40, false, anchor);
        EXPECT_FALSE(l.ListMode);
        EXPECT_EQ(l.Counts[3], list ? 1 : 0);
        EXPECT_EQ(l.ColumnWidth, (std::vector<int>{0}));
      }
}

TEST(TaskbarWidgetLayout, ColumnsShrinkToTheWidthThereIs) {
  // Entries "aaaaaaaaaa" + "12 ms": 60 + 30 + 34 = 124 wide; one row of 16.
  THostSnapshotList hosts;
  for (int i = 0; i < 3; ++i) hosts.push_back(Host("aaaaaaaaa" + std::to_string(i), hsOnline, i));
  // Content 290: C = 1 (A = 124, 290 - 10 - 124 = 156 >= 94), C = 2 (A = 248: 32 < 94, stop).
  TTaskbarWidgetLayout l = Layout(&hosts, 300, 16);
  EXPECT_EQ(l.Columns, 2);
  ASSERT_EQ(l.Shown.size(), 2u);  // capacity 2
  // T = 248 > V = 280? No: the last column grows by 32.
  EXPECT_EQ(l.ColumnWidth, (std::vector<int>{124, 156}));
  // Content 200: C = 2 (A = 124, 66 < 94: stop at once, so C stays 1).
  l = Layout(&hosts, 210, 16);
  EXPECT_EQ(l.Columns, 1);
  EXPECT_EQ(l.ColumnWidth, (std::vector<int>{200}));
  // Too narrow for even one entry: the only column is what there is.
  l = Layout(&hosts, 100, 16);
  EXPECT_EQ(l.ColumnWidth, (std::vector<int>{90}));
}

TEST(TaskbarWidgetPaint, DotsGripSeparatorsAndSummary) {
  THostSnapshotList hosts = {Host("online", hsOnline, 1), Host("offline", hsOffline, 2, -1),
                             Host("degraded", hsDegraded, 3, 1500)};
  const int w = 400, h = 40;
  TLumoraBitmap bitmap(w, h);
  TLumoraDrawingCanvas* c = bitmap.BeginDrawCleared(TLumoraWebColor::Create(0, 0, 0, 255));
  ASSERT_NE(c, nullptr);
  c->SetFont("DejaVu Sans", 12, TLumoraWebColor::White(), false);
  const TTaskbarWidgetLayout l = LayoutTaskbarWidget(
      &hosts, w, h, false, 1, c->TextHeight(), [c](std::string_view T) { return c->TextWidth(T); }, 1.0f);
  ASSERT_TRUE(l.ListMode);
  PaintTaskbarWidget(*c, l, /*GripHot=*/true);
  bitmap.EndDraw();
  auto rgb = [&](int X, int Y) {
    const uint8_t* p = bitmap.ScanLine(Y) + X * 4;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  };
  // The grip: $1AC6FF (red FF, green C6, blue 1A) inside the left 10 pixels, 2 pixels in.
  EXPECT_EQ(rgb(5, 20), 0xFFC61Au);
  EXPECT_EQ(rgb(0, 20), 0u);
  // The dots: at X[c] + 11.5 in each row, in the status colours (TColor is $BBGGRR).
  const int lh = l.LineHeight, y0 = l.Content.Top + (l.Content.Bottom - l.Content.Top - l.RowsInUse * lh) / 2;
  for (int i = 0; i < static_cast<int>(l.Shown.size()); ++i) {
    SCOPED_TRACE(i);
    const int col = i / l.RowsInUse, row = i % l.RowsInUse;
    const uint32_t dot = rgb(l.ColumnLeft[col] + 11, y0 + row * lh + lh / 2);
    const uint32_t want = static_cast<uint32_t>(StatusColor(l.Shown[i].Snapshot->Status));
    EXPECT_EQ(dot, ((want & 0xFF) << 16) | (want & 0xFF00) | ((want >> 16) & 0xFF));
  }
  // A separator line left of every column but the first: white at alpha 80 over black.
  for (int col = 1; col < l.Columns; ++col) {
    const uint32_t line = rgb(l.ColumnLeft[col] - 5, h / 2);
    EXPECT_NEAR(static_cast<int>(line & 0xFF), 80, 3);
  }
}

TEST(TaskbarWidgetPaint, SummaryCells) {
  const THostSnapshotList hosts = {Host("a", hsOffline, 1), Host("b", hsOffline, 2), Host("c", hsOnline, 3)};
  TLumoraBitmap bitmap(60, 40);
  TLumoraDrawingCanvas* c = bitmap.BeginDrawCleared(TLumoraWebColor::Create(0, 0, 0, 255));
  ASSERT_NE(c, nullptr);
  c->SetFont("DejaVu Sans", 12, TLumoraWebColor::White(), false);
  const TTaskbarWidgetLayout l = LayoutTaskbarWidget(
      &hosts, 60, 40, false, 1, c->TextHeight(), [c](std::string_view T) { return c->TextWidth(T); }, 1.0f);
  ASSERT_FALSE(l.ListMode);  // 50 pixels of content are too few for the list
  EXPECT_EQ(std::vector<int>(l.Counts, l.Counts + 4), (std::vector<int>{2, 0, 1, 0}));
  int cw = 0;
  for (int n : l.Counts) cw = std::max(cw, static_cast<int>(std::nearbyint(c->TextWidth(std::to_string(n)))));
  cw += 16;
  PaintTaskbarWidget(*c, l, false);
  bitmap.EndDraw();
  auto rgb = [&](int X, int Y) {
    const uint8_t* p = bitmap.ScanLine(Y) + X * 4;
    return (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
  };
  // Cell 0 (offline, $2953E7 -> E7 53 29) at the top left of the centred block.
  const int x0 = l.Content.Left + (l.Content.Right - l.Content.Left - (2 * cw + 18)) / 2;
  const int y0 = l.Content.Top + (l.Content.Bottom - l.Content.Top - 2 * l.LineHeight) / 2;
  EXPECT_EQ(rgb(x0 + 5, y0 + l.LineHeight / 2), 0xE75329u);
  EXPECT_EQ(rgb(x0 + cw + 18 + 5, y0 + l.LineHeight / 2), 0xFFC61Au);                 // degraded
  EXPECT_EQ(rgb(x0 + 5, y0 + l.LineHeight + l.LineHeight / 2), 0x63BE1Eu);            // online
  EXPECT_EQ(rgb(x0 + cw + 18 + 5, y0 + l.LineHeight + l.LineHeight / 2), 0x8C8C8Cu);  // other
}

// A realistic host name, in the widget's default width (100 pixels with its 10-pixel grip) and wider, in the
// desktop's usual font: the name is what gives way. It is shortened with an ellipsis to its box, which ends
// 12 pixels before the latency, and uses that box; the latency always shows whole, ending 6 pixels before
// the column's right edge; a column as wide as the entry shows the whole name; a latency that leaves no room
// leaves only the dot and the latency.
TEST(TaskbarWidgetPaint, ARealisticNameGivesWayToTheLatency) {
  const std::string name = "gateway.fritz.box";
  const struct {
    int Width, Latency;
    bool Whole, Drawn;
  } cases[] = {
      {100, 3, false, true},                            // the default width: a few letters and the ellipsis
      {100, 1500, false, true},                         // a longer latency takes from the name
      {150, 12, false, true},   {230, 12, true, true},  // room for the entry
      {60, 250, false, false},  // no room at all (the summary would show; the list is asked for here)
  };
  const float fontSize = 10 * 96 / 72.0f;  // the usual desktop font, 10 points
  // The columns with white ink (the name) and with the status colour's ink (the latency) in a painted row.
  struct TInk {
    int NameLeft = -1, NameRight = -1, LatencyLeft = -1, LatencyRight = -1;
  };
  auto inkOf = [](TLumoraBitmap& B, int Width, int Height) {
    TInk ink;
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x) {
        const uint8_t* p = B.ScanLine(y) + x * 4;  // blue, green, red
        if (p[0] > 200 && p[1] > 200 && p[2] > 200) {
          if (ink.NameLeft < 0 || x < ink.NameLeft) ink.NameLeft = x;
          ink.NameRight = std::max(ink.NameRight, x);
        } else if (p[1] > 120 && p[2] < 120 && x > 20) {  // online green ($1EBE63), right of the dot
          if (ink.LatencyLeft < 0 || x < ink.LatencyLeft) ink.LatencyLeft = x;
          ink.LatencyRight = std::max(ink.LatencyRight, x);
        }
      }
    return ink;
  };
  // The whole name's ink width, drawn alone.
  int wholeInk = 0;
  {
    TLumoraBitmap b(400, 30);
    TLumoraDrawingCanvas* c = b.BeginDrawCleared(TLumoraWebColor::Create(0, 0, 0, 255));
    ASSERT_NE(c, nullptr);
    c->SetFont("DejaVu Sans", fontSize, TLumoraWebColor::White(), false);
    c->TextOut(0, 0, name);
    b.EndDraw();
    const TInk ink = inkOf(b, 400, 30);
    wholeInk = ink.NameRight - ink.NameLeft + 1;
  }
  for (const auto& t : cases) {
    SCOPED_TRACE(t.Width);
    SCOPED_TRACE(t.Latency);
    const THostSnapshotList hosts = {Host(name, hsOnline, 1, t.Latency)};
    const int h = 28;
    TLumoraBitmap bitmap(t.Width, h);
    TLumoraDrawingCanvas* c = bitmap.BeginDrawCleared(TLumoraWebColor::Create(0, 0, 0, 255));
    ASSERT_NE(c, nullptr);
    c->SetFont("DejaVu Sans", fontSize, TLumoraWebColor::White(), false);
    TTaskbarWidgetLayout l = LayoutTaskbarWidget(
        &hosts, t.Width, h, false, 1, c->TextHeight(), [c](std::string_view T) { return c->TextWidth(T); },
        1.0f);
    l.ListMode = true;
    const int x = l.ColumnLeft[0], w = l.ColumnWidth[0];
    const int lw = static_cast<int>(std::nearbyint(c->TextWidth(FormatLatency(t.Latency))));
    const int boxLeft = x + 22, boxRight = x + w - lw - 12;
    const int ellipsis = static_cast<int>(std::ceil(c->TextWidth("\xE2\x80\xA6")));
    const int widestLetter = static_cast<int>(std::ceil(c->TextWidth("W")));
    PaintTaskbarWidget(*c, l, false);
    bitmap.EndDraw();
    const TInk ink = inkOf(bitmap, t.Width, h);

    // The latency right-aligned 6 pixels in from the column's edge (its last ink a pixel or two before, as a
    // glyph's side bearing leaves).
    ASSERT_GE(ink.LatencyLeft, 0);
    EXPECT_LE(ink.LatencyRight, x + w - 6);
    EXPECT_GE(ink.LatencyRight, x + w - 6 - 3);
    if (!t.Drawn) {
      EXPECT_LT(ink.NameLeft, 0) << "a name drawn in no room";
      continue;
    }
    EXPECT_GE(ink.LatencyRight - ink.LatencyLeft + 1, lw - 3);  // whole
    ASSERT_GE(ink.NameLeft, boxLeft);
    EXPECT_LE(ink.NameRight, boxRight) << "the name runs into the latency's room";
    const int used = ink.NameRight - ink.NameLeft + 1;
    if (t.Whole) {
      EXPECT_EQ(used, wholeInk);
    } else {
      EXPECT_LT(used, wholeInk);
      // Shortened only as far as the box needs: less than one letter and the ellipsis is left over.
      EXPECT_GT(used, boxRight - boxLeft - widestLetter - ellipsis);
    }
  }
}
