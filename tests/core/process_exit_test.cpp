// What happens when the program ends with monitoring still running: the process-wide host manager must stop
// its ping threads before the settings store and the database it reads are freed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/host_manager.h"
#include "core/ping_provider.h"
#include "core/settings.h"
#include "core/storage.h"
#include "tests/core/db_test_util.h"
#include "tests/core/fake_net.h"

namespace {

// The child: monitoring of one host whose echo blocks until it is cancelled; the cancelled echo writes a
// setting. Then the process ends through exit(), without stopping anything itself.
[[noreturn]] void RunChildAndExit() {
  auto net = std::make_shared<TFakeNet>();
  net->Script = [net](const TIPAddr&, uint32_t, int) {
    if (net->Block(20000)) GetSettingsManager().WriteString("EXIT_MARK", "stopped in time");
    return TPingReply{kPingNoReply, 0, 0};
  };
  int code = 0;
  try {
    // The manager is the first singleton made, as in the program, where the main window makes it first.
    THostManager& m = GetHostManager();
    m.ProviderFactory = [net] {
      return std::make_unique<TPingProvider>(std::make_unique<TFakePing>(net), std::make_unique<TFakeHostInfo>(net));
    };
    GetSettingsManager().WriteInteger("TIMEOUT", 20000);
    GetSettingsManager().WriteInteger("PING_INTERVAL", 20000);
    m.AddHost("10.0.0.1", "");
    m.Start();
    if (!net->WaitForCalls(1)) code = 3;
  } catch (...) {
    code = 4;
  }
  std::exit(code);  // runs the process's finalizers, as the end of main does
}

}  // namespace

TEST(TProcessExit, TheHostManagerStopsItsThreadsBeforeTheSettingsAndTheDatabaseGo) {
  REQUIRE_SQLITE_TOOL();
  TTempXdgHome home;
  // The child starts with no singleton of this process made yet; this process's own are left alone.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) RunChildAndExit();
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  const std::string db = home.DataHome() + "/Quorvane/Pulsarin/Pulsarin.db";
  EXPECT_EQ(RunSqlite(db, "SELECT VALUE FROM SETTING WHERE NAME = 'EXIT_MARK';"), "stopped in time\n")
      << "the ping thread ran on after the settings were saved and freed";
}
