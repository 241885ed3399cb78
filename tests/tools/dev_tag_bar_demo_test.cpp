// pulsarin-dev tag-bar-demo as a person uses it: the window opens with its three bars, a click on the filter
// bar's first tag checks it (the event is logged) and the pill fills with the tag's colour.
#include "tests/support/app_driver.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

// The blue of the first sample tag (33, 150, 243), as its ring (alpha 200 over a light form) or its fill.
bool Bluish(const uint8_t* P) { return P[2] > 200 && P[0] < 120 && P[1] > 130 && P[1] < 195; }

}  // namespace

TEST(DevTagBarDemo, FilterClickChecksATag) {
  TAppDriver driver;
  if (!driver.Ok()) GTEST_SKIP() << driver.Error();
  driver.Launch({BinaryDir() + "/tools/pulsarin-dev", "tag-bar-demo", "--quit-after", kDemoQuitAfterMs});
  ASSERT_TRUE(driver.WaitForWindow("Tag bar demo")) << driver.Output();
  TTestImage screen;
  ASSERT_TRUE(driver.Screenshot(screen, 0, 0, 720, 560));
  // The filter bar's first pill: the first blue pixel from the top, near the left edge.
  int px = -1, py = -1;
  for (int y = 0; y < 200 && py < 0; ++y)
    for (int x = 0; x < 120; ++x)
      if (Bluish(screen.Pixel(x, y))) {
        px = x;
        py = y;
        break;
      }
  ASSERT_GE(py, 0) << "no tag pill on the screen";
  int ox = 0, oy = 0;
  ASSERT_TRUE(driver.WindowOrigin(ox, oy));
  ASSERT_TRUE(
      driver.Xdo({"mousemove", std::to_string(ox + px + 12), std::to_string(oy + py + 10), "click", "1"}));
  bool logged = false;
  for (int i = 0; i < 50 && !logged; ++i) {
    logged = driver.Output().find("filter: checked 1 (web) on") != std::string::npos;
    if (!logged) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(logged) << driver.Output();
  // Checked: the pill is filled (hovered: the tag colour a little lighter); move away and look.
  ASSERT_TRUE(driver.Xdo({"mousemove", std::to_string(ox + 700), std::to_string(oy + 540)}));
  ASSERT_TRUE(driver.Screenshot(screen, 0, 0, 720, 560));
  EXPECT_TRUE(Bluish(screen.Pixel(px + 12, py + 4)));
  EXPECT_TRUE(driver.Running()) << driver.Output();
}
