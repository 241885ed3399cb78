// pulsarin-dev html-view and msgbox as a person uses them: a page opens in a live view that scrolls by key
// and copies what is selected; a message box shows and its answer is printed.
#include "tests/support/app_driver.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>

#include <string>

TEST(DevHtmlView, ScrollsByKey) {
  TAppDriver driver;
  if (!driver.Ok()) GTEST_SKIP() << driver.Error();
  TTempDir dir;
  std::string page = "<html><body style='margin:0;background:#fff'>";
  for (int i = 0; i < 40; ++i)
    page += "<div style='height:50px;background:" + std::string(i % 2 ? "#ff0000" : "#0000ff") + "'></div>";
  WriteFileText(dir.File("page.html"), page + "</body></html>");
  driver.Launch({DevTool(), "html-view", dir.File("page.html"), "--quit-after", kDemoQuitAfterMs});
  ASSERT_TRUE(driver.WaitForWindow("HTML view: " + dir.File("page.html"))) << driver.Output();
  TTestImage top, scrolled;
  ASSERT_TRUE(driver.Screenshot(top, 100, 10, 1, 1));
  ASSERT_GT(top.Pixel(0, 0)[2], 200) << "the first band is blue";
  ASSERT_TRUE(driver.Xdo({"key", "Down"}));  // 40 px: the first (blue) band is replaced by the red one
  EXPECT_TRUE(driver.WatchUntil(scrolled, 100, 10, 1, 1, [](const TTestImage& I) {
    return I.Pixel(0, 0)[0] > 200;
  })) << "the page did not scroll";
  EXPECT_TRUE(driver.Running()) << driver.Output();
}

TEST(DevMsgBox, ShowsABoxAndPrintsTheAnswer) {
  TAppDriver driver;
  if (!driver.Ok()) GTEST_SKIP() << driver.Error();
  driver.Launch({DevTool(), "msgbox", "--kind", "error", "--title", "Msgbox test", "--button", "Retry",
                 "--button", "Give up", "Could not connect"});
  ASSERT_TRUE(driver.WaitForWindow("Msgbox test")) << driver.Output();
  ASSERT_TRUE(driver.Xdo({"key", "Escape"}));  // the last button is the cancel button
  EXPECT_TRUE(driver.WaitForOutput("button=1 option=-1 checked=0")) << driver.Output();
}

TEST(DevMsgBox, RefusesBadArguments) {
  std::string log;
  EXPECT_EQ(RunProgram({DevTool(), "msgbox"}, &log), 2);
  EXPECT_EQ(RunProgram({DevTool(), "msgbox", "--kind", "nonsense", "x"}, &log), 2);
  EXPECT_EQ(RunProgram({DevTool(), "html-view"}, &log), 2);
  EXPECT_EQ(RunProgram({DevTool(), "html-view", "/nonexistent/page.html"}, &log), 1);
}
