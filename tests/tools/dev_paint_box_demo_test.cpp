// pulsarin-dev paint-box-demo as a person sees it: the window opens with its coloured panels and boxes, and
// Ctrl+T switches the theme, which the boxes without a colour of their own follow.
#include "tests/support/app_driver.h"
#include "tests/support/image_compare.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <string>

TEST(DevPaintBoxDemo, OpensAndFollowsAThemeSwitch) {
  TAppDriver driver;
  if (!driver.Ok()) GTEST_SKIP() << driver.Error();
  driver.Launch({BinaryDir() + "/tools/pulsarin-dev", "paint-box-demo", "--quit-after", kDemoQuitAfterMs});
  ASSERT_TRUE(driver.WaitForWindow("Paint box demo")) << driver.Output();
  TTestImage before;
  ASSERT_TRUE(driver.Screenshot(before, 0, 0, 760, 620));
  // The panel with a colour of its own ($00C0E0F0), at its right end; the form beside the first boxes.
  EXPECT_EQ(Rgb(before, 740, 455), "240,224,192");
  const std::string lightForm = Rgb(before, 740, 60);
  // A direct box on the window-coloured panel: its card is blue.
  EXPECT_EQ(Rgb(before, 150, 160), "33,150,243");
  ASSERT_TRUE(driver.Xdo({"key", "ctrl+t"}));
  TTestImage after;
  bool changed = false;
  for (int i = 0; i < 30 && !changed; ++i) {
    ASSERT_TRUE(driver.Screenshot(after, 0, 0, 760, 620));
    changed = Rgb(after, 740, 60) != lightForm;
  }
  EXPECT_TRUE(changed) << "the form kept " << lightForm;
  EXPECT_EQ(Rgb(after, 740, 455), "240,224,192");  // its own colour stays
  EXPECT_TRUE(driver.Running()) << driver.Output();
}
