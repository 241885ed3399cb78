// pulsarin-dev views-demo as a person sees it: the window opens on the table of the file's hosts, which the
// live host manager pings (the loopback row turns online); a click on a row shows its graph in the detail
// panel below; the tiles page shows a card per host; on the route page a typed address is traced.
#include "tests/support/app_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Pixels of the image within Tol of the colour (every channel).
int CountNear(const TTestImage& I, int R, int G, int B, int Tol) {
  int n = 0;
  for (int y = 0; y < I.Height; ++y)
    for (int x = 0; x < I.Width; ++x) {
      const uint8_t* p = I.Pixel(x, y);
      if (std::abs(p[0] - R) <= Tol && std::abs(p[1] - G) <= Tol && std::abs(p[2] - B) <= Tol) ++n;
    }
  return n;
}

}  // namespace

TEST(DevViewsDemo, ShowsLiveHostsInEveryView) {
  TAppDriver driver;
  if (!driver.Ok()) GTEST_SKIP() << driver.Error();
  TTempDir dir;
  WriteFileText(dir.File("hosts.txt"), "# demo hosts\n127.0.0.1   loopback\n127.0.0.2 second\n");
  driver.Launch({BinaryDir() + "/tools/pulsarin-dev", "views-demo", "--hosts", dir.File("hosts.txt"),
                 "--quit-after", kDemoQuitAfterMs});
  ASSERT_TRUE(driver.WaitForWindow("Views demo")) << driver.Output();
  // The online image (a green dot) shows in the table once the first replies are in.
  TTestImage shot;
  bool online = false;
  for (int i = 0; i < 60 && !online; ++i) {
    ASSERT_TRUE(driver.Screenshot(shot, 0, 0, 300, 200));
    online = CountNear(shot, 0x63, 0xBE, 0x1E, 30) >= 20;
  }
  EXPECT_TRUE(online) << driver.Output();
  int ox = 0, oy = 0;
  ASSERT_TRUE(driver.WindowOrigin(ox, oy));
  auto click = [&](int X, int Y) {
    return driver.Xdo({"mousemove", std::to_string(ox + X), std::to_string(oy + Y), "click", "1"});
  };

  // A click on the first row: the detail panel shows the host, its heat strip's newest cell rated green.
  ASSERT_TRUE(click(60, 99));
  bool strip = false;
  for (int i = 0; i < 60 && !strip; ++i) {
    ASSERT_TRUE(driver.Screenshot(shot, 0, 636, 1000, 18));
    strip = CountNear(shot, 0x63, 0xBE, 0x1E, 60) >= 100;
  }
  EXPECT_TRUE(strip);

  // The tiles page (its tab): online cards have a green frame.
  ASSERT_TRUE(click(101, 5));
  bool cards = false;
  for (int i = 0; i < 30 && !cards; ++i) {
    ASSERT_TRUE(driver.Screenshot(shot, 0, 60, 500, 200));
    cards = CountNear(shot, 0x63, 0xBE, 0x1E, 60) >= 100;
  }
  EXPECT_TRUE(cards);

  // The route page: a typed address is traced; its one hop answers (a green image in the grid).
  ASSERT_TRUE(click(167, 5));
  ASSERT_TRUE(click(60, 42));
  ASSERT_TRUE(driver.Xdo({"type", "127.0.0.1"}));
  ASSERT_TRUE(driver.Xdo({"key", "Return"}));
  bool hop = false;
  for (int i = 0; i < 60 && !hop; ++i) {
    ASSERT_TRUE(driver.Screenshot(shot, 0, 70, 300, 200));
    hop = CountNear(shot, 0x63, 0xBE, 0x1E, 30) >= 20;
  }
  EXPECT_TRUE(hop);
  EXPECT_TRUE(driver.Running()) << driver.Output();
}
