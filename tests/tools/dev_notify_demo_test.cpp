// pulsarin-dev notify-demo as a person sees it: the demo window opens and a notification shows beside it
// without taking the keyboard focus from it.
#include "tests/support/app_driver.h"
#include "tests/support/display.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_client.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

TEST(DevNotifyDemo, ShowsANotificationThatLeavesTheFocusAlone) {
  TAppDriver driver;
  if (!driver.Ok()) GTEST_SKIP() << driver.Error();
  driver.Launch({BinaryDir() + "/tools/pulsarin-dev", "notify-demo", "--quit-after", kDemoQuitAfterMs});
  // The notification closes itself after five seconds: it is looked for as soon as the program starts, not
  // after the demo window has finished painting (which takes longer than that on a slow machine).
  TXClient x;
  const TXWindow note = x.WaitForWindow(
      [&](TXWindow W) {
        const std::vector<std::string> types = x.AtomNames(W, "_NET_WM_WINDOW_TYPE");
        return std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_NOTIFICATION") != types.end() &&
               x.Viewable(W);
      },
      20000);
  ASSERT_NE(note, 0u) << driver.Output();
  const std::optional<TXRect> r = x.Rect(note);
  ASSERT_TRUE(r.has_value());
  // No panel on the test desktop: the lower right corner of the screen, 8 pixels in.
  EXPECT_EQ(r->Right(), x.ScreenWidth() - 8);
  EXPECT_EQ(r->Bottom(), x.ScreenHeight() - 8);
  ASSERT_TRUE(driver.WaitForWindow("Notification demo")) << driver.Output();
  std::string active;
  ASSERT_EQ(RunProgram({"xdotool", "getactivewindow", "getwindowname"}, &active), 0);
  EXPECT_EQ(active, "Notification demo\n");
  EXPECT_TRUE(driver.Running()) << driver.Output();
}
