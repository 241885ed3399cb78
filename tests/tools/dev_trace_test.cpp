// pulsarin-dev trace through a route of namespaces, with the hops' names from the namespace's own hosts file.
#include "tests/support/net_support.h"
#include "tests/support/route_chain.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/dev_tool.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

// Files in /etc/netns/NAME/ replace those of /etc for programs started with "ip netns exec NAME".
class TNetnsEtc {
 public:
  // The error_code overload reports failure through Ok() instead of throwing, so a test without
  // write access to /etc/netns can skip. A directory that already exists counts as success.
  explicit TNetnsEtc(const std::string& Ns) : Dir_("/etc/netns/" + Ns) {
    std::error_code ec;
    std::filesystem::create_directories(Dir_, ec);
    Ok_ = !ec;
  }
  // Removes the whole directory, with everything in it, and ignores errors because a destructor
  // must not throw.
  ~TNetnsEtc() {
    std::error_code ec;
    std::filesystem::remove_all(Dir_, ec);
  }
  bool Ok() const { return Ok_; }
  void Write(const std::string& Name, const std::string& Text) { WriteFileText(Dir_ + "/" + Name, Text); }

 private:
  std::string Dir_;
  bool Ok_ = false;
};

TEST(DevTrace, PrintsTheHopsAsTheyComeThenPassesAndNames) {
  if (access(DevTool().c_str(), X_OK) != 0) GTEST_SKIP() << "pulsarin-dev is not built";
  TRouteChain chain;
  PULSARIN_REQUIRE_ROUTE_CHAIN(chain);
  ASSERT_TRUE(chain.Silence(chain.R2)) << chain.Error();
  // Declared after chain, so it is destroyed first. The files must be in place before Exec starts
  // the program that reads them.
  TNetnsEtc etc(chain.A.Name());
  if (!etc.Ok()) GTEST_SKIP() << "cannot write /etc/netns";
  etc.Write("hosts",
            "127.0.0.1 localhost\n10.202.1.254 first-router.pulsarin.test\n"
            "10.202.3.1 far-end.pulsarin.test\n");
  // Limits a lookup that the hosts file cannot answer to one attempt of one second.
  etc.Write("resolv.conf", "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n");
  std::string out;
  // Exit code 0 is expected although the second hop stays silent, since the target still answers.
  EXPECT_EQ(
      chain.A.Exec({DevTool(), "trace", "10.202.3.1", "--timeout", "300", "--passes", "2", "--pause", "0"},
                   &out),
      0)
      << out;
  // The match ends after the address, so the rest of the hop's line is left unchecked.
  EXPECT_NE(out.find("route to 10.202.3.1 (10.202.3.1), at most 30 hops\n"
                     " 1  10.202.1.254  "),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" 2  *  *  no answer\n 3  10.202.3.1  "), std::string::npos) << out;
  // One string across the line break also proves that pass 1 directly follows the summary.
  EXPECT_NE(out.find("target reached in 3 hops\npass 1:  "), std::string::npos) << out;
  EXPECT_NE(out.find("\npass 2:  "), std::string::npos) << out;
  EXPECT_NE(out.find(" 1  10.202.1.254  name: first-router.pulsarin.test\n"), std::string::npos) << out;
  EXPECT_NE(out.find(" 3  10.202.3.1  name: far-end.pulsarin.test\n"), std::string::npos) << out;
}

TEST(DevTrace, BadArguments) {
  if (access(DevTool().c_str(), X_OK) != 0) GTEST_SKIP() << "pulsarin-dev is not built";
  std::string out;
  // Exit code 2 marks a usage error: here no target, then 31 hops where 30 is the most, an option
  // without its value, and a second target.
  EXPECT_EQ(RunProgram({DevTool(), "trace"}, &out), 2) << out;
  EXPECT_EQ(RunProgram({DevTool(), "trace", "127.0.0.1", "--max-hops", "31"}, &out), 2) << out;
  EXPECT_EQ(RunProgram({DevTool(), "trace", "127.0.0.1", "--timeout"}, &out), 2) << out;
  EXPECT_EQ(RunProgram({DevTool(), "trace", "127.0.0.1", "127.0.0.2"}, &out), 2) << out;
}

}  // namespace
