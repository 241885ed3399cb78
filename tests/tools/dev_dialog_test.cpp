// pulsarin-dev dialog as a person uses it: each dialog opens on a temporary home with the sample tags, and
// what it answered is printed when it closes.
#include "tests/support/app_driver.h"
#include "tests/support/net_support.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

struct TDialogCase {
  const char* Which;
  const char* Title;
  const char* Keys;  // what closes it
  const char* Answer;
};

// Each dialog a test of its own, so that their starts run side by side.
class DevDialogEach : public testing::TestWithParam<TDialogCase> {};

TEST_P(DevDialogEach, OpensAndReportsHowItClosed) {
  const TDialogCase& c = GetParam();
  TAppDriver driver;
  if (!driver.Ok()) GTEST_SKIP() << driver.Error();
  driver.Launch({BinaryDir() + "/tools/pulsarin-dev", "dialog", c.Which});
  ASSERT_TRUE(driver.WaitForWindow(c.Title)) << driver.Output();
  ASSERT_TRUE(driver.Xdo({"key", c.Keys}));
  EXPECT_TRUE(driver.WaitForOutput(c.Answer)) << driver.Output();
}

INSTANTIATE_TEST_SUITE_P(Dialogs, DevDialogEach,
                         testing::Values(TDialogCase{"tags", "Tags", "Return", "add:"},
                                         TDialogCase{"probes", "Probes - example.org", "Escape", "cancelled"},
                                         TDialogCase{"settings", "Settings", "Escape", "cancelled"},
                                         TDialogCase{"host", "Add Host", "Escape", "cancelled"}),
                         [](const testing::TestParamInfo<TDialogCase>& I) {
                           return std::string(I.param.Which);
                         });

TEST(DevDialog, WrongArgumentsGiveTheUsage) {
  std::string out;
  EXPECT_EQ(RunProgram({BinaryDir() + "/tools/pulsarin-dev", "dialog", "nothing"}, &out), 2);
  EXPECT_NE(out.find("host|probes|tags|settings"), std::string::npos) << out;
}
