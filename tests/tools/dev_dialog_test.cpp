// pulsarin-dev dialog as a person uses it: each dialog opens on a temporary home with the sample tags, and
// what it answered is printed when it closes.
#include "tests/support/app_driver.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

TEST(DevDialog, EachDialogOpensAndReportsHowItClosed) {
  const struct {
    const char* Which;
    const char* Title;
    const char* Keys;  // what closes it
    const char* Answer;
  } cases[] = {
      {"tags", "Tags", "Return", "add:"},
      {"probes", "Probes - example.org", "Escape", "cancelled"},
      {"settings", "Settings", "Escape", "cancelled"},
      {"host", "Add Host", "Escape", "cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Which);
    TAppDriver driver;
    if (!driver.Ok()) GTEST_SKIP() << driver.Error();
    driver.Launch({BinaryDir() + "/tools/pulsarin-dev", "dialog", c.Which});
    ASSERT_TRUE(driver.WaitForWindow(c.Title)) << driver.Output();
    ASSERT_TRUE(driver.Xdo({"key", c.Keys}));
    EXPECT_TRUE(driver.WaitForOutput(c.Answer)) << driver.Output();
  }
}

TEST(DevDialog, WrongArgumentsGiveTheUsage) {
  std::string out;
  EXPECT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "dialog", "nothing"}, &out), 2);
  EXPECT_NE(out.find("host|probes|tags|settings"), std::string::npos) << out;
}
