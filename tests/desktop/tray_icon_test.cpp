// The tray icon in a real system tray: the harness's fake tray manager on the test desktop.
#include "desktop/tray_icon.h"

#include "tests/support/display.h"
#include "tests/support/wx_app.h"
#include "tests/support/x_client.h"
#include "tests/support/x_fakes.h"

#include <gtest/gtest.h>
#include <wx/iconbndl.h>
#include <wx/image.h>
#include <wx/menu.h>

#include <algorithm>
#include <atomic>

namespace {

// One solid colour in the sizes a tray asks for.
wxIconBundle SolidIcon(unsigned char R, unsigned char G, unsigned char B,
                       std::initializer_list<int> Sizes = {16, 22, 24, 32}) {
  wxIconBundle bundle;
  for (int size : Sizes) {
    wxImage image(size, size);
    image.SetRGB(wxRect(0, 0, size, size), R, G, B);
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    bundle.AddIcon(icon);
  }
  return bundle;
}

// A popup menu window of the toolkit that is on the screen.
bool PopupMenuShown(TXClient& X) {
  return X.FindWindow([&](TXWindow W) {
    if (!X.Viewable(W)) return false;
    const std::vector<std::string> types = X.AtomNames(W, "_NET_WM_WINDOW_TYPE");
    return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_POPUP_MENU") != types.end();
  }) != 0;
}

}  // namespace

TEST(TTrayIcon, ShowsClicksOpensItsMenuAndComesBackWithTheTray) {
  REQUIRE_TEST_WX_APP();
  TXClient x;
  TFakeTray tray({.Rect = {1000, 0, 24, 24}, .IconSize = 24, .Color = 0x505050});
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  EXPECT_TRUE(TCustomTrayIcon::IsSupported());

  TTrayIcon icon;
  EXPECT_FALSE(icon.Visible());
  EXPECT_EQ(icon.GetIconSize().Width, 16);
  int clicks = 0;
  icon.OnClick = [&](TCustomTrayIcon& Sender) {
    EXPECT_EQ(&Sender, &icon);
    ++clicks;
  };
  wxMenu menu;
  menu.Append(wxID_ANY, "Show");
  menu.Append(wxID_EXIT, "Exit");
  icon.PopupMenu = &menu;
  icon.SetIcon(SolidIcon(220, 20, 60));
  PumpFor(100);
  EXPECT_TRUE(tray.Icons().empty());  // hidden until shown

  icon.SetVisible(true);
  ASSERT_TRUE(tray.WaitForIcons(1)) << x.SaveScreenshot("tray-icon-not-docked");
  TXRect where = tray.Icons()[0].Rect;
  ASSERT_TRUE(WaitUntil([&] { return x.PixelAt(where.CenterX(), where.CenterY()) == 0xdc143c; }))
      << std::hex << x.PixelAt(where.CenterX(), where.CenterY()) << " "
      << x.SaveScreenshot("tray-icon-image");

  // One click, one OnClick.
  x.Click(where.CenterX(), where.CenterY());
  ASSERT_TRUE(WaitUntil([&] { return clicks >= 1; })) << x.SaveScreenshot("tray-icon-click");
  PumpFor(300);
  EXPECT_EQ(clicks, 1);

  // The right button opens the menu (the toolkit waits in it until it closes); Escape closes it.
  std::atomic<bool> menuSeen{false};
  TXBackground closer([&](TXClient& X) {
    menuSeen = PollUntil([&] { return PopupMenuShown(X); });
    X.KeyTap("Escape");
  });
  x.Click(where.CenterX(), where.CenterY(), 3);
  ASSERT_TRUE(WaitUntil([&] { return closer.Done(); }));
  closer.Join();
  EXPECT_TRUE(menuSeen) << x.SaveScreenshot("tray-icon-menu");
  ASSERT_TRUE(WaitUntil([&] { return !PopupMenuShown(x); }));
  EXPECT_EQ(clicks, 1);

  // The tray's host dies and comes back: the icon docks again by itself.
  tray.Kill();
  EXPECT_FALSE(TCustomTrayIcon::IsSupported());
  ASSERT_TRUE(tray.Restart()) << tray.Error();
  ASSERT_TRUE(tray.WaitForIcons(1)) << x.SaveScreenshot("tray-icon-not-back");
  where = tray.Icons()[0].Rect;
  x.Click(where.CenterX(), where.CenterY());
  ASSERT_TRUE(WaitUntil([&] { return clicks == 2; }));

  // A new image reaches the tray.
  icon.SetIcon(SolidIcon(30, 144, 255));
  ASSERT_TRUE(WaitUntil([&] { return x.PixelAt(where.CenterX(), where.CenterY()) == 0x1e90ff; }));

  // Hidden again: the icon leaves the tray.
  icon.SetVisible(false);
  EXPECT_FALSE(icon.Visible());
  ASSERT_TRUE(WaitUntil([&] { return tray.Icons().empty(); }));
  icon.SetVisible(true);
  ASSERT_TRUE(tray.WaitForIcons(1));
}

// The icon is drawn at the size the toolkit shows it in the tray's slot (the largest standard icon size that
// fits) and centred there: a picture with a one-pixel frame of another colour shows that the image is
// neither a smaller one in the middle or in a corner, nor one scaled by the toolkit.
TEST(TTrayIcon, IsDrawnAtTheSizeOfItsSlot) {
  REQUIRE_TEST_WX_APP();
  TXClient x;
  const struct {
    int Slot, Drawn;
  } cases[] = {
      {24, 24},
      {32, 32},
      {28, 24},  // between two standard sizes: the smaller one, centred with 2 pixels around it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Slot);
    TFakeTray tray({.Rect = {1000, 0, 2 * c.Slot, c.Slot}, .IconSize = c.Slot, .Color = 0x505050});
    ASSERT_TRUE(tray.Ok()) << tray.Error();
    TTrayIcon icon;
    std::vector<int> asked;
    icon.DrawIcon = [&](int Size) {
      asked.push_back(Size);
      wxImage image(Size, Size);
      image.SetRGB(wxRect(0, 0, Size, Size), 255, 215, 0);
      image.SetRGB(wxRect(1, 1, Size - 2, Size - 2), 30, 144, 255);
      return wxBitmap(image);
    };
    icon.SetIcon(SolidIcon(220, 20, 60));
    icon.SetVisible(true);
    ASSERT_TRUE(tray.WaitForIcons(1));
    const TXRect where = tray.Icons()[0].Rect;
    EXPECT_EQ(where.W, c.Slot);
    EXPECT_EQ(where.H, c.Slot);
    ASSERT_TRUE(WaitUntil([&] { return icon.SlotSize() == c.Slot; }));
    const int m = (c.Slot - c.Drawn) / 2, last = m + c.Drawn - 1;
    const struct {
      int X, Y;
      uint32_t Color;
    } probes[] = {
        {m, m, 0xffd700},  // the image's corners are the frame
        {last, m, 0xffd700},
        {m, last, 0xffd700},
        {last, last, 0xffd700},
        {m + 1, m + 1, 0x1e90ff},  // just inside the frame
        {last - 1, last - 1, 0x1e90ff},
        {c.Slot / 2, c.Slot / 2, 0x1e90ff},
        {m - 1, c.Slot / 2, 0x505050},   // around the image (for a smaller one): the tray
        {c.Slot, c.Slot / 2, 0x505050},  // the next slot: the tray
    };
    ASSERT_TRUE(WaitUntil([&] {
      return std::all_of(std::begin(probes), std::end(probes), [&](const auto& P) {
        return P.X < 0 || x.PixelAt(where.X + P.X, where.Y + P.Y) == P.Color;
      });
    })) << x.SaveScreenshot("tray-icon-slot-" + std::to_string(c.Slot));
    EXPECT_EQ(asked.back(), c.Drawn);
  }
}

// Without a drawing function the bundle's nearest larger image is scaled to the size shown.
TEST(TTrayIcon, ABundleWithoutTheShownSizeIsScaledToIt) {
  REQUIRE_TEST_WX_APP();
  TXClient x;
  TFakeTray tray({.Rect = {1000, 0, 32, 32}, .IconSize = 32, .Color = 0x505050});
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  TTrayIcon icon;
  wxIconBundle bundle = SolidIcon(220, 20, 60, {16});
  bundle.AddIcon(SolidIcon(30, 144, 255, {48}).GetIconByIndex(0));
  icon.SetIcon(bundle);
  icon.SetVisible(true);
  ASSERT_TRUE(tray.WaitForIcons(1));
  const TXRect where = tray.Icons()[0].Rect;
  ASSERT_TRUE(WaitUntil([&] {
    return x.PixelAt(where.X, where.Y) == 0x1e90ff &&
           x.PixelAt(where.Right() - 1, where.Bottom() - 1) == 0x1e90ff;
  })) << x.SaveScreenshot("tray-icon-scaled");
}

TEST(TTrayIcon, NoTrayManagerMeansNotSupported) {
  REQUIRE_TEST_DESKTOP();
  EXPECT_FALSE(TCustomTrayIcon::IsSupported());
  {
    TFakeTray tray;
    ASSERT_TRUE(tray.Ok()) << tray.Error();
    EXPECT_TRUE(TCustomTrayIcon::IsSupported());
  }
  EXPECT_FALSE(TCustomTrayIcon::IsSupported());
}

TEST(TTrayIcon, DestroyingTheIconTakesItOutOfTheTray) {
  REQUIRE_TEST_WX_APP();
  TFakeTray tray;
  ASSERT_TRUE(tray.Ok()) << tray.Error();
  {
    TTrayIcon icon;
    icon.SetIcon(SolidIcon(0, 128, 0));
    icon.SetVisible(true);
    ASSERT_TRUE(tray.WaitForIcons(1));
  }
  ASSERT_TRUE(WaitUntil([&] { return tray.Icons().empty(); }));
}
