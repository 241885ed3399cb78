// pulsarin-dev views-demo as a person sees it: the window opens on the table of the file's hosts, which the
// live host manager pings (the loopback row turns online), and the tiles page shows a card per host.
#include "tests/support/app_driver.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Pixels of the rectangle within Tol of the colour (every channel).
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

TEST(DevViewsDemo, ShowsLiveHostsInTheTableAndAsTiles) {
  const char* old = std::getenv("ASAN_OPTIONS");
  const std::string saved = old ? old : "";
  TScopedEnv asan("ASAN_OPTIONS", saved.empty() ? std::string("detect_leaks=0") : saved + ":detect_leaks=0");
  TAppDriver driver;
  if (!driver.Ok()) GTEST_SKIP() << driver.Error();
  TTempDir dir;
  WriteFileText(dir.File("hosts.txt"), "# demo hosts\n127.0.0.1   loopback\n127.0.0.2 second\n");
  driver.Launch({BinaryDir() + "/tools/pulsarin-dev", "views-demo", "--hosts", dir.File("hosts.txt"),
                 "--quit-after", "30000"});
  ASSERT_TRUE(driver.WaitForWindow("Views demo")) << driver.Output();
  // The online image (a green dot) shows in the table once the first replies are in.
  TTestImage shot;
  bool online = false;
  for (int i = 0; i < 60 && !online; ++i) {
    ASSERT_TRUE(driver.Screenshot(shot, 0, 0, 300, 200));
    online = CountNear(shot, 0x63, 0xBE, 0x1E, 30) >= 20;
  }
  EXPECT_TRUE(online) << driver.Output();
  // The tiles page: online cards have the scheme's base colour with a green frame.
  ASSERT_TRUE(driver.Xdo({"key", "ctrl+Next"}));
  bool cards = false;
  for (int i = 0; i < 30 && !cards; ++i) {
    ASSERT_TRUE(driver.Screenshot(shot, 0, 60, 500, 200));
    cards = CountNear(shot, 0x63, 0xBE, 0x1E, 60) >= 100;
  }
  EXPECT_TRUE(cards);

  EXPECT_TRUE(driver.Running()) << driver.Output();
}
