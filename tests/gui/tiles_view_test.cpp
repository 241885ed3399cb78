// The tiles: card colours by status, hover and selection; sizes and the font scale; long names and tag
// squares; the quick filter on mixed-case Unicode names; the selection kept by host across updates and
// filters; real clicks, right clicks and hovering; the empty-list label; cards of live hosts.
#include "gui/tiles_view.h"

#include "core/settings.h"
#include "gui/color_schemes.h"
#include "render/graphics/wx/bitmap_wx.h"
#include "tests/gui/graph_canvases.h"
#include "tests/gui/views_fixture.h"
#include "tests/support/display.h"
#include "tests/support/x_client.h"

#include <gtk/gtk.h>
#include <wx/menu.h>
#include <wx/stattext.h>

#include <atomic>

namespace {

class TTilesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_VIEWS_SESSION();
    Frame = std::make_unique<TTestFrame>(wxSize(640, 420));
    Menu = std::make_unique<wxMenu>();
    Menu->Append(wxID_ANY, "Edit...");
    Helper = std::make_unique<TTilesViewHelper>(Frame->Page, Menu.get());
    Helper->OnSelectionChange = [this] { ++SelectionChanges; };
  }
  void TearDown() override {
    Helper.reset();
    Frame.reset();
  }
  bool Show() { return Frame->Show(); }
  // Count hosts online, shown as small cards.
  bool ShowSmallCards(int32_t Count) {
    auto list = std::make_unique<THostSnapshotList>();
    for (int32_t i = 1; i <= Count; ++i) list->push_back(MakeSnapshot(i, "10.0.0." + std::to_string(i)));
    Helper->Update(std::move(list));
    Helper->SetTileSize(0);
    return Show();
  }
  wxWindow* Box() { return Helper->ScrollBox(); }
  wxPoint Centre(int Position) {
    const wxRect r = Helper->TileRect(Position);
    return wxPoint(r.x + r.width / 2, r.y + r.height / 2);
  }
  int32_t SelectedID() {
    const THostSnapshot* s = Helper->SelectedSnapshot();
    return s ? s->ID : -1;
  }
  std::vector<int32_t> ShownIDs() {
    std::vector<int32_t> ids;
    for (size_t i : Helper->VisibleIndexes()) ids.push_back((*Helper->Snapshots())[i].ID);
    return ids;
  }
  // One card painted alone at the design size of the tile size (font scale 1), on the scheme's background.
  TGraphCapture Paint(int Position, const TColor Background) {
    const wxSize size = Helper->TileOuterSize();
    return TGraphCapture(size.x, size.y, Background, [&](TLumoraDrawingCanvas& C) {
      Helper->PaintTile(C, Position, static_cast<float>(size.x), static_cast<float>(size.y));
    });
  }

  std::unique_ptr<TTestFrame> Frame;
  std::unique_ptr<wxMenu> Menu;
  std::unique_ptr<TTilesViewHelper> Helper;
  int SelectionChanges = 0;
};

TPx Mixed(TColor Base, TColor Toward, double T) {
  const TLumoraWebColor m =
      TLumoraWebColor::Mix(WebColorFromTColor(Base, 255), WebColorFromTColor(Toward, 255), T);
  return TPx{m.R, m.G, m.B, 255};
}

// A screen pixel (0xRRGGBB) within 3 of a colour in every channel.
bool NearRgb(int64_t Rgb, const TPx& P) {
  return Rgb >= 0 && std::abs(static_cast<int>(Rgb >> 16 & 0xFF) - P.R) <= 3 &&
         std::abs(static_cast<int>(Rgb >> 8 & 0xFF) - P.G) <= 3 &&
         std::abs(static_cast<int>(Rgb & 0xFF) - P.B) <= 3;
}

}  // namespace

TEST_F(TTilesFixture, CardColoursFollowTheStatusAtEverySize) {
  Helper->Update(
      MakeList({MakeSnapshot(1, "10.0.0.1", "", hsOnline), MakeSnapshot(2, "10.0.0.2", "", hsDegraded),
                MakeSnapshot(3, "10.0.0.3", "", hsOffline), MakeSnapshot(4, "10.0.0.4", "", hsUnknown)}));
  const TColor base = Helper->Scheme().BackColor;
  struct TCase {
    int Position;
    TPx Fill;
    TPx Border;      // the frame's colour on its centre line
    bool WideFrame;  // the frame still covers the card's third pixel column
  };
  const TCase cases[] = {
      {0, Opaque(base), Blend(StatusColor(hsOnline), 120, base), false},
      {1, Mixed(base, 0x1AC6FF, 40.0 / 255), Opaque(0x1AC6FF), false},
      {2, Mixed(base, 0x2953E7, 50.0 / 255), Opaque(0x2953E7), true},
      {3, Opaque(base), Blend(Helper->Scheme().GridColor, 100, base), false},
  };
  for (int size : {0, 1, 2}) {
    Helper->SetTileSize(size);
    for (const TCase& c : cases) {
      SCOPED_TRACE("size " + std::to_string(size) + " card " + std::to_string(c.Position));
      const TGraphCapture card = Paint(c.Position, base);
      ASSERT_TRUE(card.Ok());
      const int midY = Helper->TileOuterSize().y / 2;
      EXPECT_TRUE(card.Near(6 + 5, midY, c.Fill, 3)) << card.At(11, midY) << " wanted " << c.Fill;
      if (c.Position == 0 || c.Position == 3) {
        // A faint frame of 1.5 pixels centred on x 6.5: its middle pixel is near the frame colour.
        EXPECT_TRUE(card.Near(6, midY, c.Border, 40)) << card.At(6, midY) << " wanted " << c.Border;
      } else {
        EXPECT_TRUE(card.Near(6, midY, c.Border, 12)) << card.At(6, midY) << " wanted " << c.Border;
      }
      // The opaque frames: degraded is 2 pixels wide, offline 4, so only offline covers pixel 7 fully.
      if (c.Position == 1 || c.Position == 2) {
        EXPECT_EQ(card.Near(7, midY, c.Border, 12), c.WideFrame) << card.At(7, midY);
      }
    }
  }
  // An offline card is redder than a degraded one.
  const TPx degraded = Mixed(base, 0x1AC6FF, 40.0 / 255), offline = Mixed(base, 0x2953E7, 50.0 / 255);
  EXPECT_GT(offline.R - offline.G, degraded.R - degraded.G);
}

TEST_F(TTilesFixture, HoverLightensAndSelectionOutlines) {
  Helper->Update(MakeList({MakeSnapshot(1, "10.0.0.1", "", hsOffline), MakeSnapshot(2, "10.0.0.2")}));
  ASSERT_TRUE(Show());
  const TColor base = Helper->Scheme().BackColor;
  const TPx plain = Mixed(base, 0x2953E7, 50.0 / 255);
  const int midY = Helper->TileOuterSize().y / 2;
  EXPECT_TRUE(Paint(0, base).Near(11, midY, plain, 3));

  // The pointer over the first card: its fill is lighter by 15 a channel; leaving the box ends it.
  const wxPoint c0 = Centre(0);
  Session().MoveTo(Box(), c0.x, c0.y + 25);
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->HoverIndex() == 0; }));
  const TPx light{std::min(255, plain.R + 15), std::min(255, plain.G + 15), std::min(255, plain.B + 15), 255};
  EXPECT_TRUE(Paint(0, base).Near(11, midY, light, 3)) << Paint(0, base).At(11, midY);
  const wxRect r0 = Helper->TileRect(0);
  const TTestImage shot = Session().Grab(Box());
  EXPECT_TRUE(NearRgb(PixelAt(shot, r0.x + 11, r0.y + midY), light))
      << std::hex << PixelAt(shot, r0.x + 11, r0.y + midY);
  Session().MoveTo(Box(), Helper->TileRect(1).GetRight() + 60, 5);
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->HoverIndex() == -1; }));

  // A click selects: an outline in the highlight colour around the card.
  const wxPoint c1 = Centre(1);
  Session().Click(Box(), c1.x, c1.y);
  ASSERT_TRUE(Session().WaitUntil([&] { return SelectedID() == 2; }));
  EXPECT_EQ(SelectionChanges, 1);
  const TGraphCapture selected = Paint(1, base);
  const TLumoraWebColor hl = WebColorFromTColor(clHighlight, 255);
  EXPECT_TRUE(selected.Near(2, midY, TPx{hl.R, hl.G, hl.B, 255}, 30)) << selected.At(2, midY);
  EXPECT_FALSE(Paint(0, base).Near(2, midY, TPx{hl.R, hl.G, hl.B, 255}, 30));
  // Clicking the selected card keeps it.
  Session().Click(Box(), c1.x, c1.y);
  Session().Pump(50);
  EXPECT_EQ(SelectedID(), 2);
  EXPECT_EQ(Helper->SelectedIDs(), (std::vector<int32_t>{2}));
}

TEST_F(TTilesFixture, LongNamesAreShortenedAndTagSquaresYieldToTheName) {
  Helper->SetTileSize(1);  // medium: the name's room is 134 design pixels, 2 tag squares need 19
  THostSnapshot longName = MakeSnapshot(1, "10.0.0.1", "a-very-long-host-name-for-a-card.example");
  longName.TagColors = {0x0000FF, 0x0000FF};
  THostSnapshot shortName = MakeSnapshot(2, "10.0.0.2", "db");
  shortName.TagColors = {0x0000FF, 0x0000FF};
  Helper->Update(MakeList({longName, shortName}));
  TGraphRecorder recorder;
  const wxSize size = Helper->TileOuterSize();
  recorder.Record(static_cast<float>(size.x), static_cast<float>(size.y), [&](TLumoraDrawingCanvas& C) {
    Helper->PaintTile(C, 0, static_cast<float>(size.x), static_cast<float>(size.y));
  });
  ASSERT_FALSE(recorder.Texts.empty());
  const std::string drawn = recorder.Texts[0].Text;
  EXPECT_TRUE(drawn.ends_with("\u2026")) << drawn;
  EXPECT_LE(7.0f * static_cast<float>(drawn.size() - 2), 134.0f) << drawn;  // "…" is three bytes
  EXPECT_TRUE(std::string(longName.DisplayName).starts_with(drawn.substr(0, drawn.size() - 3)));

  // Red squares at the right end for the short name, none beside the long one.
  const TColor base = Helper->Scheme().BackColor;
  auto redPixels = [&](int Position) {
    const TGraphCapture card = Paint(Position, base);
    return card.Count(size.x / 2, 0, size.x / 2, 40, TPx{255, 0, 0, 255}, 30);
  };
  EXPECT_GE(redPixels(1), 2 * 6 * 6);
  EXPECT_EQ(redPixels(0), 0);
}

TEST_F(TTilesFixture, TheFilterIgnoresLetterCaseInEveryScript) {
  Helper->Update(MakeList({MakeSnapshot(1, "10.0.0.1", "Straße-Router"), MakeSnapshot(2, "10.1.0.2", "ЁЛКА"),
                           MakeSnapshot(3, "10.1.0.3", "Café"), MakeSnapshot(4, "fd00::CAFE", "")}));
  ASSERT_TRUE(Show());
  struct TCase {
    const char* Filter;
    std::vector<int32_t> Shown;
  };
  const TCase cases[] = {
      {"STRASSE", {1}},   // ß upper-cases to SS
      {"ёлка", {2}},      //
      {"  café\t", {3}},  // trimmed; "CAFÉ" is not "CAFE"
      {"caf", {3, 4}},    // "CAFE" is in an address
      {"10.1.", {2, 3}},  // addresses
      {"", {1, 2, 3, 4}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter);
    Helper->SetFilterText(c.Filter);
    EXPECT_EQ(ShownIDs(), c.Shown);
    EXPECT_TRUE(Box()->IsShown());
    EXPECT_FALSE(Helper->EmptyLabel()->IsShownOnScreen());
  }
  // Nothing matches: only the label shows, with the text the main window set.
  Helper->SetEmptyMessage("No hosts have this status.");
  Helper->SetFilterText("nothing like it");
  EXPECT_TRUE(ShownIDs().empty());
  Session().Pump(50);
  EXPECT_FALSE(Box()->IsShown());
  EXPECT_TRUE(Helper->EmptyLabel()->IsShownOnScreen());
  EXPECT_EQ(Helper->EmptyLabel()->GetLabel().utf8_string(), "No hosts have this status.");
}

TEST_F(TTilesFixture, TheSelectionFollowsItsHost) {
  Helper->Update(MakeList({MakeSnapshot(1, "alpha"), MakeSnapshot(2, "bravo"), MakeSnapshot(3, "charlie")}));
  ASSERT_TRUE(Show());
  const wxPoint c1 = Centre(1);
  Session().Click(Box(), c1.x, c1.y);
  ASSERT_TRUE(Session().WaitUntil([&] { return SelectedID() == 2; }));
  // An update in another order: the same host stays selected at its new place, without an event.
  Helper->Update(MakeList({MakeSnapshot(3, "charlie"), MakeSnapshot(1, "alpha"), MakeSnapshot(2, "bravo")}));
  EXPECT_EQ(Helper->SelectedIndex(), 2);
  EXPECT_EQ(SelectedID(), 2);
  EXPECT_EQ(SelectionChanges, 1);
  // A filter that keeps it moves it; one that hides it ends the selection, also after the filter goes.
  Helper->SetFilterText("BRAVO");
  EXPECT_EQ(Helper->SelectedIndex(), 0);
  EXPECT_EQ(SelectedID(), 2);
  Helper->SetFilterText("alpha");
  EXPECT_EQ(Helper->SelectedIndex(), -1);
  EXPECT_EQ(Helper->SelectedSnapshot(), nullptr);
  EXPECT_TRUE(Helper->SelectedIDs().empty());
  Helper->SetFilterText("");
  EXPECT_EQ(SelectedID(), -1) << "the host at the old position is not selected instead";
  // The host leaves the list: no selection either.
  Session().Click(Box(), Centre(0).x, Centre(0).y);
  ASSERT_TRUE(Session().WaitUntil([&] { return SelectedID() == 3; }));
  Helper->Update(MakeList({MakeSnapshot(1, "alpha"), MakeSnapshot(2, "bravo")}));
  EXPECT_EQ(SelectedID(), -1);
  // Sizes change the cards only.
  Session().Click(Box(), Centre(1).x, Centre(1).y);
  ASSERT_TRUE(Session().WaitUntil([&] { return SelectedID() == 2; }));
  Helper->SetTileSize(2);
  Helper->SetTileSize(0);
  EXPECT_EQ(SelectedID(), 2);
  EXPECT_EQ(ShownIDs(), (std::vector<int32_t>{1, 2}));
}

TEST_F(TTilesFixture, ARightClickSelectsTheCardBeforeItsMenu) {
  Helper->Update(MakeList({MakeSnapshot(1, "alpha"), MakeSnapshot(2, "bravo")}));
  ASSERT_TRUE(Show());
  Session().Click(Box(), Centre(0).x, Centre(0).y);
  ASSERT_TRUE(Session().WaitUntil([&] { return SelectedID() == 1; }));
  std::atomic<bool> menuSeen{false};
  std::atomic<int32_t> selectedWhileOpen{-2};
  TXBackground closer([&](TXClient& X) {
    menuSeen = PollUntil([&] {
      return X.FindWindow([&](TXWindow W) {
        if (!X.Viewable(W)) return false;
        for (const std::string& t : X.AtomNames(W, "_NET_WM_WINDOW_TYPE"))
          if (t == "_NET_WM_WINDOW_TYPE_POPUP_MENU") return true;
        return false;
      }) != 0;
    });
    X.KeyTap("Escape");
  });
  // The menu opens on the release; the selection is already the clicked card while it shows.
  Menu->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& E) {
    selectedWhileOpen = SelectedID();
    E.Skip();
  });
  Session().Click(Box(), Centre(1).x, Centre(1).y, 3);
  ASSERT_TRUE(Session().WaitUntil([&] { return closer.Done(); }));
  closer.Join();
  EXPECT_TRUE(menuSeen);
  EXPECT_EQ(SelectedID(), 2);
  EXPECT_EQ(SelectionChanges, 2);
  // A right click on the selected card changes nothing before its menu.
  TXBackground closer2([&](TXClient& X) {
    PollUntil([&] { return false; }, 600);
    X.KeyTap("Escape");
  });
  Session().Click(Box(), Centre(1).x, Centre(1).y, 3);
  ASSERT_TRUE(Session().WaitUntil([&] { return closer2.Done(); }));
  closer2.Join();
  EXPECT_EQ(SelectionChanges, 2);
}

TEST_F(TTilesFixture, SizesAndTheFontScaleSetTheCardSize) {
  Helper->Update(MakeList({MakeSnapshot(1, "alpha")}));
  ASSERT_TRUE(Show());
  const double dpi = GetDpiScale(Box());
  struct TCase {
    int Size, W, H;
  };
  for (const TCase& c : {TCase{0, 120, 70}, TCase{1, 180, 110}, TCase{2, 240, 150}}) {
    SCOPED_TRACE(c.Size);
    Helper->SetTileSize(c.Size);
    EXPECT_EQ(Helper->TileOuterSize(),
              wxSize(static_cast<int>(std::lround(c.W * dpi)), static_cast<int>(std::lround(c.H * dpi))));
    EXPECT_EQ(Helper->TileRect(0).GetTopLeft(), wxPoint(4, 4));
  }
  Helper->SetTileSize(7);
  EXPECT_EQ(Helper->TileSize(), 2) << "other sizes are ignored";
  // A font scale of 200 % doubles every design length, the card's size too.
  GetSettingsManager().WriteInteger("GRAPH_FONT_SCALE", 200);
  Helper->ApplyColorScheme();
  EXPECT_EQ(Helper->FontScale(), 2.0);
  EXPECT_EQ(Helper->TileOuterSize(),
            wxSize(static_cast<int>(std::lround(480 * dpi)), static_cast<int>(std::lround(300 * dpi))));
  GetSettingsManager().WriteInteger("GRAPH_FONT_SCALE", 100);
  Helper->ApplyColorScheme();
}

TEST_F(TTilesFixture, CardsFlowAndWrapAtTheWidth) {
  ASSERT_TRUE(ShowSmallCards(40));
  const wxSize tile = Helper->TileOuterSize();
  const int columns = Box()->GetClientSize().x / (tile.x + 8);
  ASSERT_GE(columns, 2);
  EXPECT_EQ(Helper->TileRect(1).GetTopLeft(), wxPoint(4 + tile.x + 8, 4));
  EXPECT_EQ(Helper->TileRect(columns).GetTopLeft(), wxPoint(4, 4 + tile.y + 8));
  EXPECT_EQ(Helper->TileAt(wxPoint(2, 10)), -1) << "the spacing belongs to no card";
  EXPECT_EQ(Helper->TileAt(Centre(columns + 1)), columns + 1);
  // The wheel scrolls: the cards move up and the hit test follows them.
  const int before = Helper->TileRect(0).y;
  Session().Wheel(Box(), 50, 50, -2);
  ASSERT_TRUE(Session().WaitUntil([&] { return Helper->TileRect(0).y < before; }));
  EXPECT_EQ(Helper->TileAt(Centre(columns + 1)), columns + 1);
}

// ---- Live hosts.

TEST_F(TTilesFixture, CardsOfLiveHostsShowTheirStatus) {
  TLiveMonitor live;
  if (const std::string why = live.Prepare(); !why.empty()) GTEST_SKIP() << why;
  const int32_t up = live.Manager().AddHost("127.0.0.1", "loopback")->ID;
  const int32_t down = live.Manager().AddHost("fd03::2", "silent")->ID;
  ASSERT_TRUE(live.StartInA());
  ASSERT_TRUE(Show());
  auto statusOf = [&](int32_t ID) {
    for (const THostSnapshot& s : *Helper->Snapshots())
      if (s.ID == ID) return s.Status;
    return hsUnknown;
  };
  ASSERT_TRUE(Session().WaitUntil([&] {
    Helper->Update(live.Snapshots());
    return statusOf(up) == hsOnline && statusOf(down) == hsOffline;
  }));
  Session().Pump(100);
  const TTestImage shot = Session().Grab(Box());
  const TColor base = Helper->Scheme().BackColor;
  const int midY = Helper->TileOuterSize().y / 2;
  const TPx offline = Mixed(base, 0x2953E7, 50.0 / 255);
  const wxRect r0 = Helper->TileRect(0), r1 = Helper->TileRect(1);
  EXPECT_TRUE(NearRgb(PixelAt(shot, r0.x + 11, r0.y + midY), Opaque(base)));
  EXPECT_TRUE(NearRgb(PixelAt(shot, r1.x + 11, r1.y + midY), offline));
  Helper.reset();
}

// Scrolled past the end by the toolkit's own scrolling (the wheel over the scroll bar at the right edge, and
// a touchpad's smooth scroll that the scrolled window takes): the bottom shows the cards and the page's
// background, with no glow over them.
TEST_F(TTilesFixture, ScrollingPastTheEndShowsNoGlow) {
  ASSERT_TRUE(ShowSmallCards(40));
  const TTestImage top = Session().Grab(Box());
  const int64_t background = PixelAt(top, 1, 1);
  const int last = static_cast<int>(Helper->VisibleIndexes().size()) - 1;
  // Below the last row of cards, and the spacing column left of the first card, short of the scroll bar
  // (wide while the pointer is over it).
  auto glowFree = [&](const TTestImage& Shot) {
    const wxRect card = Helper->TileRect(last);
    for (int y = std::max(0, card.GetBottom() + 2); y < Shot.Height; ++y)
      for (int x = 0; x < Shot.Width - 24; ++x)
        if (PixelAt(Shot, x, y) != background) return false;
    for (int y = std::max(0, Shot.Height - 60); y < Shot.Height; ++y)
      for (int x = 0; x < 3; ++x)
        if (PixelAt(Shot, x, y) != background) return false;
    return true;
  };
  // The wheel over the scroll bar.
  Session().Wheel(Box(), Box()->GetClientSize().x - 3, Box()->GetClientSize().y / 2, -40);
  // Smooth scrolling, as a touchpad gives it, to the scrolled window.
  GdkWindow* window = gtk_widget_get_window(Box()->GetHandle());
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  for (int i = 0; i < 20; ++i) {
    GdkEvent* e = gdk_event_new(GDK_SCROLL);
    e->scroll.window = GDK_WINDOW(g_object_ref(window));
    e->scroll.send_event = TRUE;
    e->scroll.time = GDK_CURRENT_TIME;
    e->scroll.x = 50;
    e->scroll.y = 50;
    e->scroll.direction = GDK_SCROLL_SMOOTH;
    e->scroll.delta_y = 3;
    gdk_event_set_device(e, pointer);
    gtk_main_do_event(e);
    gdk_event_free(e);
  }
  // Once the last card shows at the end of the page, painted where it now is:
  TTestImage shot;
  ASSERT_TRUE(Session().WaitUntil([&] {
    const wxRect card = Helper->TileRect(last);
    if (card.GetBottom() >= Box()->GetClientSize().y) return false;
    shot = Session().Grab(Box());
    return PixelAt(shot, card.x + card.width / 2, card.y + card.height / 2) != background;
  }));
  EXPECT_TRUE(glowFree(shot)) << "bottom left " << std::hex << PixelAt(shot, 1, shot.Height - 2) << " "
                              << TXClient().SaveScreenshot("tiles-glow");
}
