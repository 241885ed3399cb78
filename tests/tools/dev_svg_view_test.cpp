// pulsarin-dev svg-view as a person sees it: an animated picture opens in a live view that moves on its own
// and stands still while paused.
#include "tests/support/app_driver.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <string>

TEST(DevSvgView, ShowsALiveAnimatedPicture) {
  TAppDriver driver;
  if (!driver.Ok()) GTEST_SKIP() << driver.Error();
  TTempDir dir;
  // A bar that sweeps across the picture once a second.
  WriteFileText(dir.File("sweep.svg"),
                "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
                "<rect width='100' height='100' fill='#ffffff'/>"
                "<rect width='10' height='100' fill='#ff0000'>"
                "<animate attributeName='x' values='0;90' dur='1s' repeatCount='indefinite'/></rect></svg>");
  driver.Launch({DevTool(), "svg-view", dir.File("sweep.svg"), "--quit-after", kDemoQuitAfterMs});
  ASSERT_TRUE(driver.WaitForWindow("SVG view: " + dir.File("sweep.svg"))) << driver.Output();
  // Frames differ while it runs.
  TTestImage a, b;
  bool moved = false;
  for (int i = 0; i < 40 && !moved; ++i) {
    ASSERT_TRUE(driver.Screenshot(a, 0, 0, 480, 360));
    ASSERT_TRUE(driver.Screenshot(b, 0, 0, 480, 360));
    moved = CompareImages(a, b, 8).PixelsOverTolerance > 100;
  }
  EXPECT_TRUE(moved) << "the picture did not move";
  // Paused (P): it stands still.
  ASSERT_TRUE(driver.Xdo({"key", "p"}));
  bool still = false;
  for (int i = 0; i < 40 && !still; ++i) {
    ASSERT_TRUE(driver.Screenshot(a, 0, 0, 480, 360));
    ASSERT_TRUE(driver.Screenshot(b, 0, 0, 480, 360));
    still = CompareImages(a, b, 8).PixelsOverTolerance == 0;
  }
  EXPECT_TRUE(still) << "the picture kept moving while paused";
  EXPECT_TRUE(driver.Running()) << driver.Output();
}

TEST(DevSvgView, RefusesWhatItCannotOpen) {
  std::string log;
  EXPECT_EQ(RunProgram({DevTool(), "svg-view"}, &log), 2);
  EXPECT_EQ(RunProgram({DevTool(), "svg-view", "/nonexistent/x.svg"}, &log), 1);
  EXPECT_EQ(RunProgram({DevTool(), "svg-view", "@NO_SUCH_SVG"}, &log), 1);
}
