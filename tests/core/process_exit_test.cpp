// What happens when the program ends with monitoring still running: the process-wide host manager must stop
// its ping threads before the settings store and the database it reads are freed.
#include "core/host_manager.h"
#include "core/ping_provider.h"
#include "core/settings.h"
#include "core/storage.h"
#include "tests/core/db_test_util.h"
#include "tests/core/fake_net.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr const char* kChildDirVariable = "PULSARIN_EXIT_TEST_DATA_HOME";

// The child's part: monitoring of one host whose echo blocks until it is cancelled; the cancelled echo writes
// a setting. Then the test returns and the process ends through the end of main, without stopping anything.
void RunAsChild(const std::string& DataHome) {
  setenv("XDG_DATA_HOME", DataHome.c_str(), 1);
  auto net = std::make_shared<TFakeNet>();
  // A plain pointer: a script holding the shared one would keep Net alive forever (a leak LeakSanitizer
  // reports as the child's exit status).
  TFakeNet* self = net.get();
  net->Script = [self](const TIPAddr&, uint32_t, int) {
    if (self->Block(20000)) GetSettingsManager().WriteString("EXIT_MARK", "stopped in time");
    return TPingReply{kPingNoReply, 0, 0};
  };
  // The manager is the first process-wide object made, as in the program, whose main window makes it first.
  THostManager& m = GetHostManager();
  m.ProviderFactory = [net] {
    return std::make_unique<TPingProvider>(std::make_unique<TFakePing>(net),
                                           std::make_unique<TFakeHostInfo>(net));
  };
  GetSettingsManager().WriteInteger("TIMEOUT", 20000);
  GetSettingsManager().WriteInteger("PING_INTERVAL", 20000);
  m.AddHost("10.0.0.1", "");
  m.Start();
  ASSERT_TRUE(net->WaitForCalls(1));
  std::printf("child-monitoring\n");
  std::fflush(stdout);
}

}  // namespace

// The test runs this binary again with only itself selected and the variable set; that second run plays the
// child, a fresh process that shares no process-wide objects with this one.
TEST(TProcessExit, TheHostManagerStopsItsThreadsBeforeTheSettingsAndTheDatabaseGo) {
  if (const char* dir = std::getenv(kChildDirVariable)) return RunAsChild(dir);
  REQUIRE_SQLITE_TOOL();
  TTempDir dataHome;
  const testing::TestInfo* self = testing::UnitTest::GetInstance()->current_test_info();
  TPeerProcess child(
      {"/proc/self/exe", std::string("--gtest_filter=") + self->test_suite_name() + "." + self->name()},
      {{kChildDirVariable, dataHome.Path()}});
  ASSERT_TRUE(child.WaitForOutput("child-monitoring")) << child.Output();
  const int status = child.WaitForExit();
  ASSERT_NE(status, -1) << "the child did not end\n" << child.Output();
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status) << "\n"
                                 << child.Output();
  ASSERT_EQ(WEXITSTATUS(status), 0) << child.Output();
  EXPECT_EQ(RunSqlite(dataHome.Path() + "/Quorvane/Pulsarin/Pulsarin.db",
                      "SELECT VALUE FROM SETTING WHERE NAME = 'EXIT_MARK';"),
            "stopped in time\n")
      << "the ping thread ran on after the settings were saved and freed";
}
